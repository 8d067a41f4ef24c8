// The reader's dictionary lookups: choosing the dictionaries, searching
// them, and the popups and entry views that answer a lookup.
#include "readerctl/reader_lookups.h"

#include "bookfile/annotation_store.h"
#include "bookfile/display_params.h"
#include "browser/browser_frame.h"
#include "browser/document_manager.h"
#include "browser/page_frame.h"
#include "browser/rich_text_list.h"
#include "browser/view_commands.h"
#include "core/files/path_text.h"
#include "database/entry_display.h"
#include "database/index_records.h"
#include "database/search_history.h"
#include "database/similar_words.h"
#include "platform/sys/clock_sys.h"
#include "platform/sys/file_posix.h"
#include "resources/string_ids.h"
#include "widgets/ui_resources.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

constexpr char16_t LOOKUP_KEY_TABLE[] = u"special_table=lookup_key";

// The scan starts at from because the list may already hold positions of dictionaries searched
// earlier. Those belong to other indexes, so an equal record and entry there means another entry
// and must not count as a duplicate.
bool contains(const PositionList& list, uint32_t from, const IndexPosition& p)
{
    for (uint32_t i = from; i < list.count(); ++i)
        if (list[i] == p)
            return true;
    return false;
}

// The document's table of the query, or none when it is no dictionary index.
Ref<BookDatabase> index_table(PageDocument& document, const char16_t* query)
{
    Ref<DataSource> part = document.open_part(SharedWString(query), 0);
    // open_part returns a general DataSource, so the kind has to be checked before the cast below.
    // A part of another kind is treated like a missing one.
    if (!part || part->source_kind() != BOOK_TABLE_KIND)
        return nullptr;
    return Ref<BookDatabase>(static_cast<BookDatabase*>(part.get()));
}

// The document's headword index, or none when it has no dictionary index.
Ref<BookDatabase> headword_index(PageDocument& document)
{
    return index_table(document, DEFAULT_TABLE);
}

// Only the primary language bits of the index language are compared. The answer decides how the
// table is searched in search_dictionaries and how its matches are printed in
// list_matches_in_dictionary.
bool has_lookup_keys(const BookDatabase& table)
{
    return (table.index_language() & PRIMARY_LANGUAGE_MASK) == LANGUAGE_LOOKUP_KEYS;
}

// A file written within this time may be written again without its write
// time changing (file systems keep it in steps of up to two seconds).
constexpr uint64_t SETTLE_100NS = 2 * 10'000'000ull;

bool same_text(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length() && a.compare(b, false) == 0;
}

SharedWString decimal(uint32_t n)
{
    SharedWString text;
    (void)text.append_int(int32_t(n));
    return text;
}

} // namespace

// Reduces the system language to the two values handled here: every French variant gives
// LANGUAGE_FRENCH, everything else LANGUAGE_ENGLISH. select_dictionaries compares the result with
// output_language to decide which dictionaries come first.
uint16_t user_language(uint16_t system_language)
{
    return (system_language & PRIMARY_LANGUAGE_MASK) == LANGUAGE_FRENCH ? LANGUAGE_FRENCH
                                                                        : LANGUAGE_ENGLISH;
}

// Returns indexes into the shelf, not paths. Say the text is English, the user language French and
// the shelf holds 0: English-English, 1: English-French, 2: French-English. Entry 2 is dropped for
// its input language. RC_LOOKUP_TRANSLATION then gives {1}, RC_LOOKUP_MONOLINGUAL gives {0}, and a
// command that is neither gives {1, 0}, as 1 explains in the user's language.
std::vector<int32_t> select_dictionaries(const std::vector<ShelfDictionary>& shelf,
    uint16_t language, int32_t command, uint16_t user_language)
{
    const uint16_t primary = language & PRIMARY_LANGUAGE_MASK;
    std::vector<int32_t> first, others;
    for (size_t i = 0; i < shelf.size(); ++i) {
        const ShelfDictionary& d = shelf[i];
        // Only the requested language is masked, so the shelf's input_language has to be a bare
        // primary language for the two to match.
        if (d.input_language != primary)
            continue;
        if (command == RC_LOOKUP_TRANSLATION && d.input_language == d.output_language)
            continue;
        if (command == RC_LOOKUP_MONOLINGUAL && d.input_language != d.output_language)
            continue;
        (d.output_language == user_language ? first : others).push_back(int32_t(i));
    }
    // Both groups were filled in shelf order and are joined in that order, so shelf order still
    // decides between dictionaries of equal rank.
    first.insert(first.end(), others.begin(), others.end());
    return first;
}

// Appends the word's matches to out and leaves what is already there alone; true means that at
// least one was added. It tries exact keys, then the forms lookup_word finds, and turns to similar
// words only when both gave nothing.
bool search_index(BookDatabase& table, const SharedWString& word, PositionList& out)
{
    if (word.is_empty())
        return false;
    const uint32_t before = out.count();
    IndexEntryReader reader(table);
    // An entry that refers to another stands for it; each entry once.
    auto add = [&](IndexPosition p) {
        // seek returns true on failure, and the position is then kept as it is. The lambda works
        // on its own copy of p, so following a redirect does not disturb the walk over equal keys
        // below, which steps on from the original position.
        if (reader.usable() && !reader.seek(p))
            (void)reader.follow_redirect(p);
        // The check comes after the redirect, so two keys that lead to one entry add it once, as
        // does a key found both by the exact search and by lookup_word.
        if (!contains(out, before, p))
            out.append(p);
    };
    // The word's own entries lead: the best match shows first.
    IndexPosition p;
    if (table.search_key(word.chars(), word.length(), p, false)) {
        // One headword can have several entries with the same key. search_key gives one position
        // and step_if_equal moves p on from there, returning true once there is no further equal
        // key.
        for (;;) {
            add(p);
            if (table.step_if_equal(p, true))
                break;
        }
    }
    PositionList forms(4);
    if (table.lookup_word(word.chars(), word.length(), forms, false, false, true))
        for (uint32_t i = 0; i < forms.count(); ++i)
            add(forms[i]);
    // Any real match ends the search here, so similar words are not mixed in with exact ones.
    if (out.count() > before)
        return true;
    std::vector<SimilarCandidate> similar;
    if (!table.find_similar(word.chars(), word.length(), similar, LOOKUP_SIMILAR_COUNT, false))
        return false;
    for (const SimilarCandidate& c : similar)
        add(c.position);
    return out.count() > before;
}

Ref<BookDatabase> lookup_key_table(PageDocument& document)
{
    return index_table(document, LOOKUP_KEY_TABLE);
}

// Keeps key_flags parallel to out, one flag per position. A nonzero flag marks a match reached
// through a lookup key, which list_matches_in_dictionary prints differently from a match on the
// headword itself.
bool search_with_lookup_keys(PageDocument& document, BookDatabase& table, const SharedWString& word,
    PositionList& out, std::vector<uint8_t>& key_flags)
{
    Ref<BookDatabase> keys = lookup_key_table(document);
    if (!keys) {
        // Without a lookup-key table the headwords are searched directly. The new positions get
        // flag 0: if out grows from 3 to 5, two zeros are appended to key_flags.
        const uint32_t before = out.count();
        const bool found = search_index(table, word, out);
        key_flags.resize(key_flags.size() + (out.count() - before), 0);
        return found;
    }
    Ref<BookDatabase> naming = table.naming_table();
    return table.search_lookup_keys(
        word.chars(), word.length(), out, key_flags, *keys, naming.get());
}

// Builds one string from the entry's grammar values. With the separators " " and ", " two groups
// read " noun, verb", so the result can be set straight after a headword. It is empty when the
// entry has no such tag or cannot be read.
SharedWString grammar_groups(BookDatabase& table, const IndexPosition& position,
    const char16_t* sep_first, const char16_t* sep_next)
{
    SharedWString out;
    IndexEntryReader reader(table);
    uint32_t bytes = 0, per_group = 0;
    // seek and find_tag return true on failure. The order matters: the reader must stand on the
    // entry before the tag is looked up, and read_values below then reads the values of the tag
    // found.
    if (!reader.usable() || reader.seek(position)
        || reader.find_tag(ENTRY_TAG_GRAMMAR, bytes, per_group))
        return out;
    bool first = true;
    uint32_t value = 0;
    // Each value is the number of a key in a linked table, which holds the group's name. A value
    // without a name is skipped before a separator is written, so it leaves no stray comma and the
    // first name printed still gets sep_first.
    while (!reader.read_values(&value, 1, true)) {
        SharedWString name;
        if (table.linked_key_text(int32_t(value), name) || name.is_empty())
            continue;
        (void)out.append(SharedWString(first ? sep_first : sep_next));
        (void)out.append(name);
        first = false;
    }
    return out;
}

// A candidate is negative when its dictionary could not be opened or has no headword index. With
// no candidates at all the result is true as well.
bool DictionarySearch::all_unusable() const
{
    return std::all_of(candidates.begin(), candidates.end(), [](int32_t c) { return c < 0; });
}

// ---- ReaderLookups ----

ReaderLookups::ReaderLookups(
    PageFrame& frame, LookupSurface& surface, DictionaryShelf* shelf, uint16_t user_language)
    : m_frame(frame)
    , m_surface(surface)
    , m_shelf(shelf)
    , m_user_language(user_language)
{
}

// The popup goes to the anchor stored earlier, so set_anchor has to be called before this.
bool ReaderLookups::lookup(int32_t command, const SharedWString& text, uint16_t language)
{
    return look_up(text, m_anchor, m_surface.preferred_dictionary(), language, command);
}

std::unique_ptr<PopupList> ReaderLookups::new_popup()
{
    auto popup = std::make_unique<LookupPopupList>(
        m_frame.drawing_context(), &m_frame, m_surface.string_resources(), false);
    popup->list().set_maximum_rect(m_frame.area());
    return popup;
}

void ReaderLookups::add_manual_search(PopupList& popup, const SharedWString& reference,
    const SharedWString& text, const SharedWString& label)
{
    (void)popup.add_lookup_item(reference, text, label);
}

// Opens the dictionary through the document manager in every case; m_kept is not a source of
// documents but holds references to them between lookups. If state is given it receives the file's
// size and times as they were before the open, so a change made during the open shows up as a
// difference next time.
Ref<PageDocument> ReaderLookups::open_dictionary(const SharedWString& path, KeptDictionary* state)
{
    OebLink link;
    if (!link.parse(path, false))
        return nullptr;
    DocumentManager* manager = m_frame.document_manager();
    if (!manager)
        return nullptr;
    KeptDictionary now;
    String file;
    platform::FileInfo info;
    // The state counts as known only if the link leads to a file that could be examined and is no
    // directory. An unknown state matches no kept entry, so the kept document is let go.
    now.known = document_file_path(link, file) && platform::file_info(path_to_utf8(file), info)
        && !info.is_directory;
    now.size = info.size;
    now.write_time = info.write_time;
    now.change_time = info.change_time;
    auto kept = std::find_if(m_kept.begin(), m_kept.end(),
        [&](const KeptDictionary& k) { return same_text(k.path, path); });
    // A file that changed since it was kept must not be answered from the old document. The kept
    // reference is dropped before the manager is asked, so that this object no longer holds the
    // outdated document open.
    if (kept != m_kept.end()
        && !(now.known && kept->size == now.size && kept->write_time == now.write_time
            && kept->change_time == now.change_time))
        m_kept.erase(kept);
    if (state)
        *state = std::move(now);
    return manager->open_quietly(link);
}

// Returns true only when an entry or a list of matches was shown. The popups that offer the store
// or a manual search are shown too, but with a false return.
bool ReaderLookups::look_up(const SharedWString& text, const Point& anchor,
    const SharedWString& preferred, uint16_t language, int32_t command)
{
    if (text.is_empty())
        return false;
    std::vector<SharedWString> paths;
    // A preferred dictionary is searched alone, whatever its languages and whatever the command;
    // the shelf is not consulted.
    if (!preferred.is_empty()) {
        paths.push_back(preferred);
    } else {
        const std::vector<ShelfDictionary> shelf
            = m_shelf ? m_shelf->dictionaries() : std::vector<ShelfDictionary>();
        for (int32_t i : select_dictionaries(shelf, language, command, m_user_language))
            paths.push_back(shelf[size_t(i)].path);
    }
    // Reached only without a preferred dictionary, when no shelf entry fits the language and the
    // command. The popup asks after the kind of dictionary that was wanted and offers the store's
    // address. If the link action cannot be made, the address still appears as an item without
    // one.
    if (paths.empty()) {
        std::unique_ptr<PopupList> popup = new_popup();
        RichTextList& list = popup->list();
        (void)list.add_item(
            resource_wstring(command == RC_LOOKUP_TRANSLATION ? STR_DO_YOU_HAVE_A_TRANSLATION
                                                              : STR_DO_YOU_HAVE_A_MONOLINGUAL),
            LOOKUP_ITEM_QUESTION, nullptr);
        (void)list.add_item(
            resource_wstring(STR_YOU_CAN_PURCHASE_MONOLINGUAL_AND), LOOKUP_ITEM_TEXT, nullptr);
        LinkActionRef store = make_counted<LinkAction>();
        const SharedWString address = resource_wstring(STR_HTTPS_WWW_QUILLSTONE_EXAMPLE_EBOOKSTORE);
        if (store)
            store->set_open_link(address);
        (void)list.add_item(address, LOOKUP_ITEM_QUESTION, store);
        m_surface.show_lookup_popup(std::move(popup), anchor);
        return false;
    }
    DictionarySearch results;
    (void)search_dictionaries(paths, text, results);
    // Tells dictionaries that could not be searched apart from a word that was not found: here
    // there is nothing to offer a manual search in, so a short message is flashed instead of a
    // popup.
    if (results.all_unusable()) {
        m_surface.flash_string(STR_SORRY_CAN_T_HELP);
        return false;
    }
    const size_t c = results.candidates.size(), m = results.matching.size();
    const uint32_t p = results.positions.count();
    if (m == 0) {
        std::unique_ptr<PopupList> popup = new_popup();
        // This counts the dictionaries asked for, not the usable ones. With two of which one is
        // unusable, the reader still gets the text that asks him to choose, and the usable one is
        // listed under its title.
        const bool one = c == 1;
        (void)popup->list().add_item(
            resource_wstring(one ? STR_NO_MATCHING_ENTRY : STR_NO_MATCHING_ENTRY_PLEASE_CHOOSE),
            LOOKUP_ITEM_NOTE, nullptr);
        bool first = true;
        // Unusable dictionaries are passed over. The line break goes before each title except the
        // first one listed, which need not be at index 0, hence the separate flag.
        for (size_t i = 0; i < c; ++i) {
            if (results.candidates[i] < 0)
                continue;
            const SharedWString& reference = results.paths[i];
            SharedWString label;
            if (!one) {
                if (!first)
                    (void)label.append(SharedWString(u"\n"));
                (void)label.append(results.titles[i]);
            }
            add_manual_search(*popup, reference, text, label);
            first = false;
        }
        m_surface.show_lookup_popup(std::move(popup), anchor);
        return false;
    }
    // A single match in a single dictionary needs no list and is shown at once. first_index is set
    // here, because search_dictionaries clears it only when a second dictionary matches.
    if (m == 1 && p == 1) {
        const SharedWString& reference = results.paths[size_t(results.matching[0])];
        return show_dictionary_entry(results.first_index->position_to_number(results.positions[0]),
            anchor, results.first_index.get(), reference, 0);
    }
    if (m == 1 && p > 1 && results.first_index) {
        const SharedWString& reference = results.paths[size_t(results.matching[0])];
        std::unique_ptr<PopupList> popup = list_matches_in_dictionary(
            *results.first_index, results.positions, results.key_flags, reference, text, false);
        if (!popup)
            return false;
        add_manual_search(*popup, reference, text, SharedWString());
        m_surface.show_lookup_popup(std::move(popup), anchor);
        return true;
    }
    // More than one dictionary matched, so the reader first picks a dictionary; its item carries
    // that dictionary's matches for show_matches.
    std::unique_ptr<PopupList> popup = list_matching_dictionaries(results, text, false);
    if (!popup)
        return false;
    m_surface.show_lookup_popup(std::move(popup), anchor);
    return true;
}

// Fills the parallel lists of results. candidates, paths and titles have one element per path,
// matching and match_counts one per dictionary with matches, and positions and key_flags one per
// match, run after run. If A has 2 matches, B cannot be opened and C has 3, then candidates is {0,
// -1, 2}, matching {0, 2}, match_counts {2, 3}, and positions 2 to 4 belong to C.
bool ReaderLookups::search_dictionaries(
    const std::vector<SharedWString>& paths, const SharedWString& text, DictionarySearch& results)
{
    // The dictionaries searched now are the ones kept for the next lookup.
    std::vector<KeptDictionary> kept;
    const uint64_t now = platform::system_time_100ns();
    for (size_t i = 0; i < paths.size(); ++i) {
        results.candidates.push_back(int32_t(i));
        results.paths.push_back(paths[i]);
        results.titles.emplace_back();
        KeptDictionary state;
        Ref<PageDocument> document = open_dictionary(paths[i], &state);
        Ref<BookDatabase> index = document ? headword_index(*document) : nullptr;
        // An unusable dictionary keeps its place in candidates, paths and titles, so one index i
        // serves all three.
        if (!document || !index) {
            results.candidates.back() = -1;
            continue;
        }
        // Times are in units of 100 ns, so the margin of 20,000,000 is two seconds. A file written
        // one second ago is searched but not kept, since another write could leave its times
        // unchanged; one written three seconds ago is kept.
        if (state.known && state.write_time + SETTLE_100NS < now) {
            state.path = paths[i];
            state.document = document;
            state.index = index;
            kept.push_back(std::move(state));
        }
        (void)document->title(results.titles.back());
        const uint32_t before = results.positions.count();
        const size_t flags_before = results.key_flags.size();
        const bool found = has_lookup_keys(*index)
            ? search_with_lookup_keys(*document, *index, text, results.positions, results.key_flags)
            : search_index(*index, text, results.positions);
        // search_index knows nothing of flags, so its matches get zeros here. Afterwards there is
        // exactly one flag per position, which the runs taken from key_flags by
        // list_matching_dictionaries rely on.
        results.key_flags.resize(flags_before + (results.positions.count() - before), 0);
        if (found) {
            const uint32_t added = results.positions.count() - before;
            results.matching.push_back(int32_t(i));
            results.match_counts.push_back(added);
            // One document and index are carried along only while a single dictionary has matched.
            // The second match clears both, since each position then belongs to an index of its
            // own.
            if (results.matching.size() == 1) {
                results.first_document = document;
                results.first_index = index;
            } else {
                results.first_document.reset();
                results.first_index.reset();
            }
        } else if (paths.size() == 1) {
            // When the only dictionary searched has no match, it is handed back all the same. A
            // set first_index is therefore no proof of a match; matching is.
            results.first_document = document;
            results.first_index = index;
        }
    }
    // The old list is replaced only after the loop, because open_dictionary compares files with it
    // while the loop runs. Dictionaries not searched this time lose their reference here.
    m_kept = std::move(kept);
    return !results.matching.empty();
}

std::unique_ptr<PopupList> ReaderLookups::list_matching_dictionaries(
    const DictionarySearch& results, const SharedWString& text, bool redirect)
{
    std::unique_ptr<PopupList> popup = new_popup();
    (void)popup->list().add_item(
        resource_wstring(STR_MATCHES_IN_MULTIPLE_DICTIONARIES), LOOKUP_ITEM_NOTE, nullptr);
    // Offset of the current dictionary's run in positions and key_flags. With match counts 2 and 3
    // the first run starts at 0 and the second at 2. This holds only as long as a dictionary
    // reported without matches adds no positions.
    uint32_t start = 0;
    for (size_t k = 0; k < results.matching.size(); ++k) {
        const size_t i = size_t(results.matching[k]);
        const uint32_t count = results.match_counts[k];
        SharedWString item;
        if (k > 0)
            (void)item.append(SharedWString(u"\n"));
        (void)item.append(results.titles[i]);
        if (!redirect) {
            (void)item.append(SharedWString(u" ("));
            (void)item.append(decimal(count));
            (void)item.append(SharedWString(u")"));
        }
        // The dictionary's run of the matches, as a link action of kind 9.
        std::vector<LinkEntry> entries(count);
        for (uint32_t n = 0; n < count; ++n)
            entries[n] = LinkEntry {uint32_t(results.positions[start + n].record),
                uint32_t(results.positions[start + n].entry)};
        LinkActionRef action = make_counted<LinkAction>();
        // A redirect names the dictionary by its title, any other list by its path; show_matches
        // passes the same flag to open_reference, which reads the reference accordingly.
        const SharedWString& reference = redirect ? results.titles[i] : results.paths[i];
        if (action
            && action->set_entry_list(entries, 0, count, reference, text,
                std::span<const uint8_t>(results.key_flags).subspan(start, count), redirect)) {
            // add_item returns true on failure. The list then ends early, and the popup is still
            // returned with what it has.
            if (popup->list().add_item(item, LOOKUP_ITEM_DICTIONARY, action))
                break;
        }
        // The offset moves on even if no item could be made for this dictionary, or the next one
        // would be given the wrong matches.
        start += count;
    }
    return popup;
}

// Builds one line per match: headword, then grammar groups, both with the same link action. The
// result is null only when the index has no owning document; matches that cannot be listed are
// left out.
std::unique_ptr<PopupList> ReaderLookups::list_matches_in_dictionary(BookDatabase& index,
    const PositionList& positions, std::span<const uint8_t> key_flags,
    const SharedWString& reference, const SharedWString& out, bool redirect)
{
    PageDocument* document = index.owner();
    if (!document)
        return nullptr;
    // In dictionaries of lookup keys every match reads as its headword's
    // display line; one found as a headword itself is led by its lookup
    // keys where the headword's template shows them (a field named as the
    // lookup-key table): the reader sees how the word he selected reads.
    const bool keyed = has_lookup_keys(index);
    // naming is declared before lines, which is given its bare pointer, so it is also released
    // after it.
    Ref<BookDatabase> naming = keyed ? index.naming_table() : nullptr;
    std::unique_ptr<DictionaryIndex> lines
        = keyed ? std::make_unique<DictionaryIndex>(&index, naming.get()) : nullptr;
    Ref<BookDatabase> keys = keyed ? lookup_key_table(*document) : nullptr;
    SharedWString key_field = keys ? keys->header().name : SharedWString();
    uint32_t field_code = 0;
    // If the naming rules give 255 for this field, its name is cleared, and headwords are then
    // printed with an empty key field.
    if (!key_field.is_empty()
        && naming_field(key_field.chars(), key_field.length(), naming.get(), &index, field_code)
            == 255)
        key_field = SharedWString();
    std::unique_ptr<PopupList> popup = new_popup();
    RichTextList& list = popup->list();
    bool titled = false;
    for (uint32_t i = 0; i < positions.count(); ++i) {
        const IndexPosition& p = positions[i];
        SharedWString headword;
        // key_flags may be shorter than positions, or empty as from show_index_matches. A match
        // without a flag counts as found by its headword.
        const bool through_key = i < key_flags.size() && key_flags[i] != 0;
        if (!lines)
            (void)index.key_text(p, headword);
        else if (through_key)
            lines->entry_text(headword, p);
        else
            lines->entry_text(headword, p, key_field.chars(), key_field.length());
        const SharedWString groups = grammar_groups(index, p, u" ", u", ");
        // The link action refers to the entry by number, so a position that yields no number
        // cannot be linked and gets no line.
        const int32_t number = index.position_to_number(p);
        if (number < 0)
            continue;
        LinkActionRef action = make_counted<LinkAction>();
        if (!action)
            break;
        if (redirect) {
            // The link names the dictionary by its title; the word is the title.
            if (!action->set_joined_texts(reference, headword, headword, SharedWString(), number,
                    uint16_t(index.index_language() & PRIMARY_LANGUAGE_MASK)))
                continue;
        } else {
            action->set_lookup(reference, number, out);
        }
        // The heading waits for the first match that can be listed, so a popup in which every
        // match was skipped has no heading over nothing.
        if (!titled) {
            (void)list.add_item(resource_wstring(STR_MULTIPLE_MATCHES), LOOKUP_ITEM_NOTE, nullptr);
            titled = true;
        }
        if (list.add_item(SharedWString(u"\n  "), LOOKUP_ITEM_TEXT, nullptr)
            || list.add_item(headword, LOOKUP_ITEM_HEADWORD, action)
            || list.add_item(groups, LOOKUP_ITEM_NOTE, action))
            break;
    }
    return popup;
}

// Tries the frame's own document first, then the shelf, and last a link resolved against the
// current location. A redirect skips the first two, because its reference is a title and not a
// link or path.
Ref<PageDocument> ReaderLookups::open_reference(const SharedWString& reference, bool redirect)
{
    SharedWString text;
    if (redirect)
        (void)text.append(SharedWString(REDIRECT_BY_TITLE));
    (void)text.append(reference);
    OebLink link;
    PageDocument* current = m_frame.document();
    // The frame's own document named by its link (a lookup list's similar
    // words name the dictionary it shows) is that document, wherever it lies.
    SharedWString own;
    if (!redirect && current && current->link().compose(own, false)
        && own.length() == reference.length() && own.compare(reference, false) == 0)
        return Ref<PageDocument>(current);
    // A dictionary of the library names itself by its own path, which the
    // folder rule of links inside the book shown does not apply to.
    if (!redirect && m_shelf) {
        // Going through open_dictionary rather than straight to the manager also drops a kept
        // document whose file has changed.
        for (const ShelfDictionary& d : m_shelf->dictionaries())
            if (d.path.length() == reference.length() && d.path.compare(reference, false) == 0)
                return open_dictionary(reference);
    }
    const OebLink base = current ? m_frame.location_link() : OebLink();
    if (!link.assign(text, current ? &base : nullptr))
        return nullptr;
    DocumentManager* manager = m_frame.document_manager();
    if (!manager)
        return nullptr;
    return manager->open_quietly(link);
}

// Shows one entry by its number, in one of three ways: a jump inside the current frame if the
// options ask for it, a popup if the entry has a preview, or else the dictionary opened at the
// entry's text. A given index is used as it is; reference is opened only without one.
bool ReaderLookups::show_dictionary_entry(int32_t entry, const Point& anchor, BookDatabase* index,
    const SharedWString& reference, uint32_t options)
{
    Ref<PageDocument> document;
    // These counted references hold the table and its document while the views below are opened,
    // whatever the caller does with its own.
    Ref<BookDatabase> table(index);
    if (table) {
        document = Ref<PageDocument>(table->owner());
    } else {
        document = open_reference(reference, false);
        table = document ? headword_index(*document) : nullptr;
    }
    if (!document || !table)
        return false;
    IndexPosition position = table->number_to_position(entry);
    if (position.record < 0 || position.entry < 0)
        return false;
    IndexEntryReader reader(*table);
    if (!reader.usable() || reader.seek(position))
        return false;
    // When a redirect is followed, position changes and the reader has to be moved to the target.
    // Without one the second seek is skipped and the reader stays on the entry.
    if (reader.follow_redirect(position) && reader.seek(position))
        return false;
    // Taken after the redirect, so the search history records the entry that was shown and not the
    // one that referred to it.
    const int32_t shown_number = table->position_to_number(position);
    uint32_t bytes = 0, per_group = 0, text_position = 0;
    // find_tag returns true when the tag is absent. Either preview tag is enough, and the short
    // one is looked for only if the full one is missing.
    const bool preview = !reader.find_tag(ENTRY_TAG_PREVIEW_FULL, bytes, per_group)
        || !reader.find_tag(ENTRY_TAG_PREVIEW_SHORT, bytes, per_group);
    const bool in_text = !reader.find_tag(ENTRY_TAG_TEXT_POSITION, bytes, per_group)
        && !reader.read_values(&text_position, 1, false);
    SharedWString link_text;
    (void)document->link().compose(link_text, true);
    bool shown = false;
    // A jump inside the frame needs a text position and the same document already in the frame.
    // Otherwise this fails outright and does not fall back to a popup.
    if (options & SHOW_ENTRY_IN_FRAME) {
        if (!in_text || m_frame.document() != document.get())
            return false;
        shown = m_frame.go_to_position(text_position);
    } else if (preview) {
        // The tag lookups above have used the reader, so it is put back on the entry before the
        // preview reads from it.
        std::unique_ptr<PopupList> popup = new_popup();
        (void)reader.seek(position);
        if (!popup->add_entry_preview(document.get(), link_text, reader))
            return false;
        m_surface.show_lookup_popup(std::move(popup), anchor);
        shown = true;
    } else if (in_text) {
        ViewCommand command(COMMAND_ATOM_GO_TO_POSITION, COMMAND_ATOM_DOCUMENT);
        const int32_t k = command.add_argument(decimal(text_position), int32_t(text_position));
        if (k < 0)
            return false;
        command.arguments[size_t(k)].numeric = true;
        shown = m_frame.open_link_with_command(document->link(), command);
    }
    if (shown)
        m_surface.add_search_history(link_text, table->index_language(), shown_number);
    return shown;
}

// Answers the link actions made by list_matching_dictionaries. One match goes straight to its
// entry, several are listed. A redirect leads to the entry by a link in the frame instead of a
// popup.
bool ReaderLookups::show_matches(std::span<const LinkEntry> positions,
    std::span<const uint8_t> key_flags, const SharedWString& looked_up,
    const SharedWString& reference, const Point& anchor, bool redirect)
{
    Ref<PageDocument> document = open_reference(reference, redirect);
    Ref<BookDatabase> index = document ? headword_index(*document) : nullptr;
    if (!index || positions.empty())
        return false;
    if (positions.size() == 1) {
        const int32_t number = index->position_to_number(
            IndexPosition {int32_t(positions[0].first), int32_t(positions[0].second)});
        return redirect ? redirect_to_entry(number, reference, *index)
                        : show_dictionary_entry(number, anchor, index.get(), reference, 0);
    }
    PositionList list(8);
    for (const LinkEntry& e : positions)
        list.append(IndexPosition {int32_t(e.first), int32_t(e.second)});
    std::unique_ptr<PopupList> popup
        = list_matches_in_dictionary(*index, list, key_flags, reference, looked_up, redirect);
    if (!popup)
        return false;
    // The manual search item is left out for a redirect, whose reference is a title.
    if (!redirect)
        add_manual_search(*popup, reference, looked_up, SharedWString());
    m_surface.show_lookup_popup(std::move(popup), anchor);
    return true;
}

bool ReaderLookups::redirect_to_entry(
    int32_t entry, const SharedWString& reference, BookDatabase& index)
{
    SharedWString text(REDIRECT_BY_TITLE);
    (void)text.append(reference);
    // The table's name is added so that the link leads to this index. A title T and a table named
    // words give the redirect prefix followed by T$table=words.
    if (!index.header().name.is_empty()) {
        (void)text.append(SharedWString(u"$table="));
        (void)text.append(index.header().name);
    }
    OebLink link;
    if (!link.parse(text, true))
        return false;
    ViewCommand command(COMMAND_ATOM_GO_TO_POSITION, COMMAND_ATOM_DOCUMENT);
    // Unlike in show_dictionary_entry, the argument of this command is the entry's number and not
    // a text position.
    const int32_t k = command.add_argument(decimal(uint32_t(entry)), entry);
    if (k < 0)
        return false;
    command.arguments[size_t(k)].numeric = true;
    return m_frame.open_link_with_command(link, command);
}

// Only whether options is empty matters here; any text at all asks for the entry in the frame
// itself.
bool ReaderLookups::show_entry(int32_t entry, const Point& anchor, const SharedWString& reference,
    const SharedWString& options)
{
    return show_dictionary_entry(
        entry, anchor, nullptr, reference, options.is_empty() ? 0 : SHOW_ENTRY_IN_FRAME);
}

// Lists matches found by someone else in a given table. No flags are passed, so each counts as
// found by its headword, and a single match is listed too instead of being opened.
bool ReaderLookups::show_index_matches(BookDatabase& table, const PositionList& matches,
    const SharedWString& reference, const SharedWString& out, const Point& anchor)
{
    std::unique_ptr<PopupList> popup
        = list_matches_in_dictionary(table, matches, {}, reference, out, false);
    if (!popup)
        return false;
    m_surface.show_lookup_popup(std::move(popup), anchor);
    return true;
}

// ---- the reader controller's lookups ----

namespace {

// Popups over the controller's surface, its flash, its window's history.
class ControllerLookupSurface : public LookupSurface {
public:
    explicit ControllerLookupSurface(ReaderController& controller)
        : m_controller(controller)
    {
    }
    // One popup at a time. The one it replaces may be running the item
    // that asked for the new one: it is hidden, and ends with the next.
    void show_lookup_popup(std::unique_ptr<PopupList> popup, const Point& anchor) override
    {
        if (!popup)
            return;
        if (m_shown)
            (void)m_shown->set_visible(false);
        // The move destroys the popup retired before. When C is shown after A and B, B is hidden
        // and kept while A is destroyed, so an item of B that asked for C can finish running.
        m_retired = std::move(m_shown);
        m_shown = std::move(popup);
        m_shown->set_anchor(anchor, false);
        (void)m_shown->set_visible(true);
    }
    void flash_string(uint32_t id) override { m_controller.flash_string(id); }
    // An empty string means that no preference could be had, and look_up then chooses from the
    // shelf. to_utf16 converts the path in place, so its byte length is halved to get the number
    // of characters: 10 bytes make 5.
    SharedWString preferred_dictionary() override
    {
        BookDisplayParams* display = m_controller.display();
        AnnotationStore* store = display ? display->annotation_store() : nullptr;
        String path;
        if (!store || store->preferred_dictionary(path) || !path.to_utf16())
            return SharedWString();
        return SharedWString(path.wide_data(), path.byte_length() / 2);
    }
    ResourceSource* string_resources() override { return m_controller.string_resources(); }
    void add_search_history(
        const SharedWString& dictionary_link, int32_t language, int32_t entry) override
    {
        BrowserFrame* frame = m_controller.browser_frame();
        if (HistoryStore* history = frame ? frame->history_store() : nullptr)
            history->add_entry(dictionary_link, language, entry);
    }

private:
    ReaderController& m_controller;
    std::unique_ptr<PopupList> m_shown;
    std::unique_ptr<PopupList> m_retired;
};

class ControllerLookups : public DictionaryLookups {
public:
    ControllerLookups(ReaderController& controller, PageFrame& frame)
        : m_surface(controller)
        , m_lookups(frame, m_surface, controller.environment().dictionaries,
              user_language(controller.environment().system_language))
    {
    }
    bool lookup(int32_t command, const SharedWString& text, uint16_t language) override
    {
        return m_lookups.lookup(command, text, language);
    }
    void set_anchor(const Point& anchor) override { m_lookups.set_anchor(anchor); }
    bool show_entry(int32_t entry, const Point& anchor, const SharedWString& reference,
        const SharedWString& options) override
    {
        return m_lookups.show_entry(entry, anchor, reference, options);
    }
    bool show_match_run(std::span<const LinkEntry> positions, std::span<const uint8_t> key_flags,
        const SharedWString& looked_up, const SharedWString& reference, const Point& anchor,
        bool redirect) override
    {
        return m_lookups.show_matches(positions, key_flags, looked_up, reference, anchor, redirect);
    }
    bool show_index_matches(BookDatabase& table, const PositionList& matches,
        const SharedWString& reference, const SharedWString& out, const Point& anchor) override
    {
        return m_lookups.show_index_matches(table, matches, reference, out, anchor);
    }

private:
    // Declared before m_lookups because m_lookups is constructed with a reference to it; members
    // are built in this order and destroyed in reverse.
    ControllerLookupSurface m_surface;
    ReaderLookups m_lookups;
};

} // namespace

// Returns null when the controller has no browser frame. The controller's two methods below test
// m_lookups for that and then return false.
std::unique_ptr<DictionaryLookups> make_dictionary_lookups(ReaderController& controller)
{
    BrowserFrame* frame = controller.browser_frame();
    if (!frame)
        return nullptr;
    return std::make_unique<ControllerLookups>(controller, *frame);
}

bool ReaderController::show_dictionary_entry(int32_t entry, const Point& anchor,
    const SharedWString& reference, const SharedWString& options)
{
    return m_lookups && m_lookups->show_entry(entry, anchor, reference, options);
}

bool ReaderController::show_matches(uint32_t count, std::span<const LinkEntry> positions,
    std::span<const uint8_t> key_flags, const SharedWString& looked_up,
    const SharedWString& reference, Widget* element, const Point& anchor, bool redirect)
{
    // The count is cut to the positions really present, as first(n) must not go past the end. With
    // a count of 5 and 4 positions n is 4; if there are only 3 flags, none are passed, and every
    // match counts as found by its headword.
    const size_t n = std::min<size_t>(count, positions.size());
    return m_lookups
        && m_lookups->show_match_run(positions.first(n),
            key_flags.size() >= n ? key_flags.first(n) : std::span<const uint8_t>(), looked_up,
            reference, anchor, redirect);
}

} // namespace quil
