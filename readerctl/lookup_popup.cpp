// The lookup popup: its window, its two pages and their external methods,
// the dictionaries it searches and the clipboard lookup.
#include "readerctl/lookup_popup.h"

#include "bookfile/oeb_link.h"
#include "browser/document_manager.h"
#include "core/files/path_text.h"
#include "core/text/string.h"
#include "core/text/text_boundary.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "platform/sys/dynlib_sys.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/window_system.h"
#include "readerctl/reader_lookups.h"
#include "resources/string_ids.h"

#include <algorithm>

namespace quil {

namespace {

using namespace platform;

constexpr uint32_t STYLE_OVERLAPPED_WINDOW = 0xCF0000;
constexpr uint32_t MESSAGE_CUT = 0x0300, MESSAGE_COPY = 0x0301, MESSAGE_PASTE = 0x0302;
constexpr uintptr_t CLIPBOARD_TIMER_ID = 1;

// Digits come off the low end and go in at the front: 105 yields 5, then 0, then 1. The loop body
// runs before the test, so zero gives "0" and not an empty text.
std::u16string decimal(uint64_t n)
{
    std::u16string out;
    do {
        out.insert(out.begin(), char16_t(u'0' + n % 10));
        n /= 10;
    } while (n);
    return out;
}

// The count is compared first, so a caller that gets true may index the arguments up to count - 1
// without another check.
bool all_of_kind(const std::vector<ExternalValue>& arguments, size_t count, ExternalValue::Kind k)
{
    return arguments.size() == count
        && std::all_of(arguments.begin(), arguments.end(),
            [k](const ExternalValue& v) { return v.kind == k; });
}

// The word at the start of the text, up to a tab, line feed, carriage
// return or space.
SharedWString first_word(const SharedWString& text)
{
    String narrowed;
    if (!text.to_string(narrowed))
        return SharedWString();
    narrowed.select_word_at_cursor();
    if (narrowed.range_empty())
        return SharedWString();
    // The range is measured in bytes and the text is UTF-16, two bytes a unit: a range of 10 bytes
    // is a word of 5 units.
    return SharedWString(
        reinterpret_cast<const char16_t*>(narrowed.range_data()), narrowed.range_byte_length() / 2);
}

// Reports of the document manager are off for one open.
Ref<PageDocument> open_quietly(DocumentManager& manager, const SharedWString& path)
{
    // A path that does not parse as a link gives null, the same answer callers must expect from a
    // failed open; both callers here skip that dictionary.
    OebLink link;
    if (!link.parse(path, false))
        return nullptr;
    return manager.open_quietly(link);
}

} // namespace

std::u16string clipboard_block_text(const char16_t* block, size_t units)
{
    if (!block)
        return {};
    // With no zero in the block, find stops at block + units and the whole block is taken. A block
    // of 'a', 'b', 0, 'c' with 4 units gives "ab".
    const char16_t* end = std::find(block, block + units, u'\0');
    return std::u16string(block, end);
}

// ---- the pages ----

LookupTopPage::LookupTopPage(LookupWindow& popup, WindowHandle parent)
    : BrowserHost(parent, 0,
        HOST_UI_DIALOG | HOST_UI_NO_HELP_MENU | HOST_UI_NO_BORDER | HOST_UI_NO_SCROLL_BARS,
        DOWNLOAD_DEFAULT)
    , m_popup(popup)
{
    // This must wait for the constructor's own body: while the BrowserHost part is being built, a
    // virtual call would not reach this class's on_external_call, and m_popup would not be bound
    // yet.
    send_initial_call();
}

void LookupTopPage::set_word(const SharedWString& word)
{
    // The page shows the word when it is loaded; its answer is not needed.
    (void)run_script_function(string_of(u"set_word"), {string_of(utf16_of(word))}, nullptr);
}

// Dispatch goes by name together with the number and kind of the arguments. A known name with the
// wrong arguments therefore falls through to EXTERNAL_NOT_IMPLEMENTED, just like an unknown name.
uint32_t LookupTopPage::on_external_call(const ExternalOrigin&, const String& called,
    const std::vector<ExternalValue>& arguments, ExternalValue* result)
{
    const std::u16string name = utf16_of(called);
    // The initial call: the names the page's script may call.
    if (name.empty() && arguments.empty() && !result) {
        for (const char16_t* declared : {u"lookup", u"set_dict", u"get_next_dict", u"goto_results"})
            add_external_method(string_of(declared));
        return EXTERNAL_OK;
    }
    // The script may call without wanting an answer, in which case result is null and the value is
    // dropped; the call still counts as handled.
    auto answer = [result](ExternalValue v) {
        if (result)
            *result = std::move(v);
        return EXTERNAL_OK;
    };
    // look_up calls set_word on this same page, so a script function runs while the page's own
    // external call is still being answered. The answer is true whether or not there were matches.
    if (same_external_name(name, u"lookup") && all_of_kind(arguments, 1, ExternalValue::TEXT)) {
        (void)m_popup.look_up(shared_of(arguments[0].text));
        return answer(ExternalValue::boolean(true));
    }
    if (same_external_name(name, u"set_dict") && all_of_kind(arguments, 1, ExternalValue::TEXT))
        return answer(ExternalValue::boolean(true));
    // A place for the result is required because next_dictionary moves the cursor on: a call that
    // could not receive the name would otherwise use it up.
    if (same_external_name(name, u"get_next_dict") && arguments.empty() && result)
        return answer(ExternalValue::string(utf16_of(m_popup.next_dictionary())));
    if (same_external_name(name, u"goto_results") && arguments.empty()) {
        (void)m_popup.show_results();
        return answer(ExternalValue::boolean(true));
    }
    return EXTERNAL_NOT_IMPLEMENTED;
}

LookupResultPage::LookupResultPage(LookupWindow& popup, WindowHandle parent)
    : BrowserHost(parent, 1, 0, DOWNLOAD_DEFAULT)
    , m_popup(popup)
{
    send_initial_call();
}

uint32_t LookupResultPage::on_external_call(const ExternalOrigin&, const String& called,
    const std::vector<ExternalValue>& arguments, ExternalValue* result)
{
    const std::u16string name = utf16_of(called);
    if (name.empty() && arguments.empty() && !result) {
        for (const char16_t* declared :
            {u"result_count", u"dic_count", u"dic_name", u"dic_entry_count", u"entry_name",
                u"entry_id", u"entry_gramgroup", u"show_definition"})
            add_external_method(string_of(declared));
        return EXTERNAL_OK;
    }
    // This is the popup's own list, not a copy. find_word clears and refills it, so group and
    // match numbers hold only until the next lookup.
    const std::vector<DictionaryMatches>& results = m_popup.results();
    auto answer = [result](ExternalValue v) {
        if (result)
            *result = std::move(v);
        return EXTERNAL_OK;
    };
    // Script numbers are signed, so negative ones are refused before the cast to size_t. Null
    // means that there is no such group.
    auto group_of = [&](const ExternalValue& g) -> const DictionaryMatches* {
        return g.number >= 0 && size_t(g.number) < results.size() ? &results[size_t(g.number)]
                                                                  : nullptr;
    };
    auto match_of = [&](const ExternalValue& g, const ExternalValue& m) -> const DictionaryMatch* {
        const DictionaryMatches* group = group_of(g);
        return group && m.number >= 0 && size_t(m.number) < group->matches.size()
            ? &group->matches[size_t(m.number)]
            : nullptr;
    };
    if (same_external_name(name, u"result_count") && arguments.empty() && result) {
        // Matches are summed over the dictionaries: groups of 2 and 3 matches answer "5". Counts
        // go to the script as decimal text, not as integers.
        uint64_t total = 0;
        for (const DictionaryMatches& group : results)
            total += group.matches.size();
        return answer(ExternalValue::string(decimal(total)));
    }
    if (same_external_name(name, u"dic_count") && arguments.empty() && result)
        return answer(ExternalValue::string(decimal(results.size())));
    if (same_external_name(name, u"dic_name")
        && all_of_kind(arguments, 1, ExternalValue::INTEGER)) {
        const DictionaryMatches* group = group_of(arguments[0]);
        // A group number out of range is still a handled call: the script receives a null value,
        // not an error code.
        return answer(group ? ExternalValue::string(utf16_of(group->name)) : ExternalValue::null());
    }
    if (same_external_name(name, u"dic_entry_count")
        && all_of_kind(arguments, 1, ExternalValue::INTEGER)) {
        const DictionaryMatches* group = group_of(arguments[0]);
        return answer(
            group ? ExternalValue::string(decimal(group->matches.size())) : ExternalValue::null());
    }
    const bool entry_call = same_external_name(name, u"entry_name")
        || same_external_name(name, u"entry_id") || same_external_name(name, u"entry_gramgroup");
    // The three entry methods share one check of the group and match pair, so the branches below
    // can use the match without testing it again.
    if (entry_call && all_of_kind(arguments, 2, ExternalValue::INTEGER)) {
        const DictionaryMatch* match = match_of(arguments[0], arguments[1]);
        if (!match)
            return answer(ExternalValue::null());
        if (same_external_name(name, u"entry_name"))
            return answer(ExternalValue::string(utf16_of(match->headword)));
        if (same_external_name(name, u"entry_gramgroup"))
            return answer(ExternalValue::string(utf16_of(match->grammar_groups)));
        // A match at 1000 or beyond has no identifier of its own.
        if (arguments[1].number >= int32_t(LOOKUP_GROUP_STEP))
            return answer(ExternalValue::null());
        // Match 15 of group 2 becomes "2015", which show_definition takes apart again. The limit
        // above keeps this unambiguous: match 1000 of group 0 would read "1000", which already
        // means match 0 of group 1.
        return answer(ExternalValue::string(decimal(
            uint64_t(arguments[0].number) * LOOKUP_GROUP_STEP + uint64_t(arguments[1].number))));
    }
    if (same_external_name(name, u"show_definition")
        && all_of_kind(arguments, 1, ExternalValue::TEXT))
        return answer(
            ExternalValue::boolean(m_popup.show_definition(shared_of(arguments[0].text))));
    return EXTERNAL_NOT_IMPLEMENTED;
}

// ---- the window ----

PointerPosition& screen_pointer()
{
    struct ScreenPointer final : PointerPosition {
        bool pointer(int32_t& x, int32_t& y) override
        {
            IntPoint at;
            if (!get_cursor_pos(at))
                return false;
            x = at.x, y = at.y;
            return true;
        }
    };
    // One object serves the whole program and is never deleted by its users; a popup built without
    // a pointer source keeps the address of this one.
    static ScreenPointer pointer;
    return pointer;
}

// No window is made here; create does that. The view and a given pointer source are kept by
// reference, not owned, so both must outlive the popup, while the folder is copied.
LookupWindow::LookupWindow(
    LookupReaderView& view, const std::u16string& folder, PointerPosition* pointer)
    : m_view(view)
    , m_folder(folder)
    , m_pointer(pointer ? pointer : &screen_pointer())
{
}

LookupWindow::~LookupWindow()
{
    // The pages' windows are children of the popup's: they go first.
    m_top.reset();
    m_result.reset();
    // Both pages are null by now. window_proc and lay_out test for that, so messages that arrive
    // while the window is being destroyed do not reach a deleted page.
    if (m_window) {
        if (m_clipboard_timer)
            (void)kill_timer(m_window, m_clipboard_timer);
        (void)destroy_window(m_window);
    }
    // The class can be unregistered only once its window is gone, so this comes last, and only
    // when this popup registered it.
    if (m_registered)
        (void)unregister_class(LOOKUP_CLASS_NAME);
}

// The folder may come with or without its final slash; both forms give the same path. An empty
// folder leaves the page path relative, with no slash put in front.
std::u16string LookupWindow::page_path(const char16_t* page) const
{
    std::u16string path = m_folder;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path + page;
}

bool LookupWindow::create(WindowHandle owner)
{
    init_window_system();
    WindowClass cls;
    cls.name = LOOKUP_CLASS_NAME;
    cls.proc = &LookupWindow::window_proc;
    if (!register_class(cls))
        return true;
    // Noted before the window is made, so that the destructor unregisters the class even when
    // create_window fails.
    m_registered = true;
    // The popup passes itself as the creation parameter, from which window_proc finds its object.
    // The child pages are built inside this call, during WM_NCCREATE, before it returns.
    m_window = create_window(LOOKUP_CLASS_NAME, LOOKUP_TITLE, STYLE_OVERLAPPED_WINDOW, 0, 0,
        LOOKUP_WIDTH, LOOKUP_HEIGHT, owner, this);
    return m_window == nullptr;
}

intptr_t LookupWindow::window_proc(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* popup = bound_window_object<LookupWindow>(window, message, lparam);
    // create_window has not returned yet, so create has not set m_window; build_children needs the
    // handle now as the parent of the children.
    if (popup && message == WM_NCCREATE)
        popup->m_window = window;
    // Windows can send messages before WM_NCCREATE, when no popup is bound to the window yet; they
    // get the default handling.
    if (!popup)
        return def_window_proc(window, message, wparam, lparam);
    LookupTopPage* top = popup->m_top.get();
    intptr_t result = 0;
    if (top && top->is_visible()
        && top->translate_accelerator(window, message, wparam, lparam, result))
        return result;
    return popup->handle(message, wparam, lparam);
}

intptr_t LookupWindow::handle(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    // The message goes on to the default procedure after the children are built, because its
    // answer decides whether the creation of the window continues.
    case WM_NCCREATE:
        build_children();
        break;
    case WM_SIZE:
        lay_out();
        break;
    // Answering here keeps the default procedure from destroying the window. Closing only hides
    // the popup, so its pages and dictionaries remain for the next activate.
    case WM_CLOSE:
        (void)show_window(m_window, SW_HIDE);
        return 0;
    case WM_COMMAND: {
        const uint32_t command = uint32_t(wparam & 0xFFFF);
        const uint32_t edit = command == MENU_EDIT_CUT ? MESSAGE_CUT
            : command == MENU_EDIT_COPY                ? MESSAGE_COPY
            : command == MENU_EDIT_PASTE               ? MESSAGE_PASTE
                                                       : 0;
        if (edit)
            (void)call_window_proc(m_window, edit, 0, 0);
        break;
    }
    case WM_TIMER:
        // Zero means that no timer is running, so it must not match a timer message whose
        // identifier is zero. Window timers repeat until killed; this one is stopped and forgotten
        // before the lookup, which makes it fire once per request.
        if (wparam == m_clipboard_timer && m_clipboard_timer) {
            (void)kill_timer(m_window, m_clipboard_timer);
            m_clipboard_timer = 0;
            (void)look_up_clipboard();
            return 0;
        }
        break;
    default:
        break;
    }
    return def_window_proc(m_window, message, wparam, lparam);
}

void LookupWindow::build_children()
{
    m_result_path = page_path(LOOKUP_RESULT_PAGE);
    m_result = std::make_unique<LookupResultPage>(*this, m_window);
    (void)m_view.create(m_window);
    // This needs the view created just above, for its document manager and library, and must
    // precede the top page, whose script can ask for the names through get_next_dict.
    collect_dictionaries();
    m_top = std::make_unique<LookupTopPage>(*this, m_window);
    if (m_top->set_visible(true))
        (void)m_top->navigate(string_of(page_path(LOOKUP_TOP_PAGE)));
    // The reader view and the result page occupy the same area, so one is hidden when the other is
    // shown; the popup starts with the result page.
    m_view.set_visible(false);
    (void)m_result->set_visible(true);
}

void LookupWindow::lay_out()
{
    IntRect r;
    if (!get_client_rect(m_window, r))
        return;
    if (m_top)
        m_top->move(r.left, r.top, r.right, r.top + LOOKUP_TOP_HEIGHT);
    // The top page keeps a fixed strip and the rest goes to both the view and the result page. In
    // a client area 250 high, the strip ends at 60 and the other two span 60 to 250.
    m_view.move(r.left, r.top + LOOKUP_TOP_HEIGHT, r.right, r.bottom);
    if (m_result)
        m_result->move(r.left, r.top + LOOKUP_TOP_HEIGHT, r.right, r.bottom);
}

void LookupWindow::collect_dictionaries()
{
    m_dictionaries.clear();
    // The cursor indexes the list just cleared, so it starts over with it.
    m_cursor = 0;
    DocumentManager* manager = m_view.documents();
    DictionaryShelf* library = m_view.library();
    if (!manager || !library)
        return;
    for (const ShelfDictionary& entry : library->dictionaries()) {
        // Each dictionary is opened once here for its title and released at the end of the round.
        // One that does not open is left out, and find_word never tries it.
        Ref<PageDocument> document = open_quietly(*manager, entry.path);
        if (!document)
            continue;
        DictionaryMatches dictionary;
        (void)document->title(dictionary.name);
        dictionary.path = entry.path;
        (void)dictionary.path.url_code(true, true);
        m_dictionaries.push_back(std::move(dictionary));
    }
}

// Each call hands out one name. With two dictionaries the third call and later ones give an empty
// text; the cursor goes back only when the dictionaries are collected again.
SharedWString LookupWindow::next_dictionary()
{
    if (m_cursor >= m_dictionaries.size())
        return SharedWString(u"");
    return m_dictionaries[m_cursor++].name;
}

bool LookupWindow::activate(bool from_clipboard)
{
    if (!m_window)
        return false;
    if (!from_clipboard) {
        (void)show_window(m_window, SW_SHOWNORMAL);
        return true;
    }
    int32_t x = 0, y = 0;
    IntRect r;
    // A pointer at (400, 300) puts the popup's corner at (400, 310), its size unchanged. If the
    // pointer or the window's rectangle cannot be read, the popup is shown where it stands.
    if (m_pointer && m_pointer->pointer(x, y) && get_window_rect(m_window, r))
        (void)move_window(m_window, x, y + LOOKUP_POINTER_GAP, r.width(), r.height(), true);
    (void)show_window(m_window, SW_SHOWNORMAL);
    // The other program puts its word on the clipboard meanwhile.
    if (m_clipboard_timer)
        (void)kill_timer(m_window, m_clipboard_timer);
    // With no callback given, the timer arrives as WM_TIMER in handle, which runs the lookup. A
    // pending timer was stopped above, so a second request within the pause restarts it instead of
    // causing two lookups.
    m_clipboard_timer = set_timer(m_window, CLIPBOARD_TIMER_ID, LOOKUP_CLIPBOARD_DELAY_MS, nullptr);
    return m_clipboard_timer != 0;
}

bool LookupWindow::look_up_clipboard()
{
    std::u16string block;
    if (!clipboard_text(block))
        return false;
    const std::u16string text = clipboard_block_text(block.data(), block.size());
    if (text.empty())
        return false;
    (void)look_up(shared_of(text));
    // True says only that the clipboard held text; a word without matches gives the same answer.
    return true;
}

bool LookupWindow::look_up(const SharedWString& text)
{
    IntRect r;
    const bool placed = m_window && get_window_rect(m_window, r);
    const SharedWString word = first_word(text);
    // The page is told even when the word is empty, so that it does not go on showing the previous
    // one. An empty word then ends the lookup with the earlier results left in place.
    if (m_top)
        m_top->set_word(word);
    if (word.is_empty())
        return true;
    // Only the height changes, to make room for the results; position and width are those read at
    // the start. Without a window this step is skipped and the search still runs.
    if (placed) {
        (void)set_topmost(m_window, true);
        (void)move_window(m_window, r.left, r.top, r.width(), LOOKUP_RESULTS_HEIGHT, true);
    }
    (void)find_word(word);
    (void)show_results();
    return true;
}

bool LookupWindow::find_word(const SharedWString& word)
{
    // Cleared before the first way out, so a lookup that fails leaves no matches of the previous
    // word behind.
    m_results.clear();
    DocumentManager* manager = m_view.documents();
    if (!manager)
        return false;
    for (const DictionaryMatches& dictionary : m_dictionaries) {
        // The stored path is percent-encoded, while opening needs the plain one. A copy is decoded
        // so that the list keeps the encoded form that show_dictionary_entry expects.
        SharedWString path = dictionary.path;
        (void)path.url_code(false, true);
        Ref<PageDocument> document = open_quietly(*manager, path);
        if (!document)
            continue;
        Ref<DataSource> part = document->open_part(SharedWString(DEFAULT_TABLE), 0);
        // The kind is what makes the static_cast below valid; a part of another kind must not get
        // past this test.
        if (!part || part->source_kind() != BOOK_TABLE_KIND)
            continue;
        BookDatabase& table = *static_cast<BookDatabase*>(part.get());
        PositionList found(8);
        if (!table.lookup_word(word.chars(), word.length(), found, false, false, true))
            continue;
        DictionaryMatches group;
        group.name = dictionary.name;
        group.path = dictionary.path;
        for (uint32_t i = 0; i < found.count(); ++i) {
            DictionaryMatch match;
            // key_text answers true on failure. The match is kept with an empty headword, since
            // its entry can still be opened by number.
            if (table.key_text(found[i], match.headword))
                match.headword.set_empty();
            // The entry's number is stored, not its position object, because it must serve
            // show_definition after this table has been released.
            match.entry_number = table.position_to_number(found[i]);
            match.grammar_groups = grammar_groups(table, found[i], u"", u",");
            group.matches.push_back(std::move(match));
        }
        // Only dictionaries with a match get here, so a group number is an index into the results
        // and not into m_dictionaries. If the first of three lacks the word, group 0 is the second
        // dictionary.
        m_results.push_back(std::move(group));
    }
    return !m_results.empty();
}

bool LookupWindow::show_definition(const SharedWString& identifier)
{
    uint32_t number = 0;
    if (identifier.is_empty() || !identifier.parse_unsigned(10, number))
        return false;
    // Undoes the numbering of entry_id: "2015" gives group 2, match 15. Both are checked against
    // the current results, since an identifier may come from an earlier lookup.
    const uint32_t group = number / LOOKUP_GROUP_STEP, match = number % LOOKUP_GROUP_STEP;
    if (group >= m_results.size() || match >= m_results[group].matches.size())
        return false;
    const bool shown = m_view.show_dictionary_entry(
        m_results[group].path, m_results[group].matches[match].entry_number);
    // The view replaces the result page even when the entry could not be shown; the return value
    // alone tells the script of that.
    m_view.set_visible(true);
    if (m_result)
        (void)m_result->set_visible(false);
    return shown;
}

bool LookupWindow::show_results()
{
    // The page is loaded anew so that its script reads the current matches, which is why look_up
    // fills the results before calling this.
    if (m_result) {
        (void)m_result->navigate(string_of(m_result_path));
        (void)m_result->set_visible(true);
    }
    m_view.set_visible(false);
    return true;
}

void set_lookup_hook(const std::u16string& program_folder, bool install)
{
    std::u16string path = program_folder;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    path += u"quilext";
    LibraryHandle library = load_library(path_to_utf8(path.c_str()));
    if (!library)
        return;
    using HookFunction = void (*)();
    // The function is called with no arguments and no result, so both exports of the library must
    // have exactly that form; the cast cannot check it.
    if (void* f = library_function(library, install ? "InstallHook" : "UninstallHook"))
        reinterpret_cast<HookFunction>(f)();
    // The library stays loaded: its hook may still be in use.
}

} // namespace quil
