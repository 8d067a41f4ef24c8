// The library view's dialogs.
#include "shell/library_dialogs.h"

#include "core/program/program_folders.h"
#include "core/text/grow_array.h"
#include "core/text/text_boundary.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "shell/content_list_view.h"
#include "shell/main_frame_parts.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/ui_helpers.h"
#include "shell/view_kinds.h"

#include <array>

namespace quil {

namespace {

// ---- General page ----
constexpr uint32_t GENERAL_TITLE = 1014;
constexpr uint32_t GENERAL_AUTHOR = 1015;
constexpr uint32_t GENERAL_PUBLISHER = 1016;
constexpr uint32_t GENERAL_ABSTRACT = 1025;
constexpr uint32_t GENERAL_GENRE = 1017;
constexpr uint32_t GENERAL_LANGUAGE = 1018;

// ---- Summary page ----
constexpr uint32_t SUMMARY_SIZE = 1042;
constexpr uint32_t SUMMARY_READING_TIME = 1039;
constexpr uint32_t SUMMARY_DATE_ADDED = 1037;
constexpr uint32_t SUMMARY_LAST_READ = 1038;
constexpr uint32_t SUMMARY_READ_COUNT = 1040;
constexpr uint32_t SUMMARY_PATH = 1041;
constexpr uint32_t SUMMARY_TYPE = 1043;
constexpr uint32_t SUMMARY_RESET = 1045;

// ---- delete confirmation ----
constexpr uint32_t DELETE_ICON = 1124;
constexpr uint32_t DELETE_TEXT = 1092;
constexpr uint32_t DELETE_DONT_ASK = 1041;
constexpr uint32_t ID_OK = 1, ID_CANCEL = 2;
// The system's question icon (IDI_QUESTION).
constexpr uint32_t ICON_QUESTION = 32514;
constexpr int32_t QUESTION_ICON_SIZE = 32;

// ---- welcome ----
constexpr uint32_t WELCOME_TITLE = 1089;
constexpr uint32_t WELCOME_BODY = 1127;
constexpr uint32_t WELCOME_ICON = 1124;
constexpr uint32_t WELCOME_GO = 1021;
constexpr uint32_t WELCOME_DONT_SHOW = 1125;
constexpr uint32_t ICON_NEWSSTAND = 203;
constexpr uint32_t ICON_STORE = 231;
constexpr int32_t WELCOME_ICON_SIZE = 48;

// Entry kinds with a file type of their own.
constexpr int32_t KIND_PALM_DOC = 3;
constexpr int32_t KIND_TEXT = 701;
constexpr int32_t KIND_HTML = 702;

// Pairs a control of a page with the resource string that captions it. The control ids belong to
// the dialog template, so a control renumbered there must be renumbered in the tables below as
// well.
struct LabelText {
    uint32_t control;
    uint32_t string_id;
};

constexpr std::array<LabelText, 6> GENERAL_LABELS {{{1049, STR_EBOOK_TITLE}, {1007, STR_AUTHOR},
    {1050, STR_PUBLISHER}, {1051, STR_GENRE}, {1052, STR_LANGUAGE}, {1053, STR_ABSTRACT}}};
constexpr std::array<LabelText, 7> SUMMARY_LABELS {{{1046, STR_FILE_SIZE}, {1008, STR_READING_TIME},
    {1009, STR_PURCHASE_DATE}, {1010, STR_LAST_READ_DATE}, {1011, STR_READ_COUNT},
    {1012, STR_FILE_LOCATION}, {1047, STR_FILE_TYPE}}};

// N is taken from the table passed, so the same loop serves the six General captions and the seven
// Summary ones. It needs the page's window, which is why both pages call it from on_init and not
// from their constructors.
template <size_t N>
void set_labels(platform::SheetPage& page, const std::array<LabelText, N>& labels)
{
    String colon = string_of(u":");
    for (const LabelText& label : labels) {
        set_item_text_res(page.window(), label.control, label.string_id, &colon);
        page.set_item_font(label.control);
    }
}

String row_value(ContentListItem& row, const char16_t* key)
{
    return row.value(string_of(key));
}

// Empty entries are skipped, so a blank genre or language in the model's list does not become a
// blank choice. Nothing is cleared first: a second call would append the choices again.
void fill_choices(WindowHandle page, uint32_t id, const StringArray& choices)
{
    for (uint32_t i = 0; i < choices.count(); ++i)
        if (!choices.at(i).is_empty())
            (void)combo_add(page, id, choices.at(i));
}

} // namespace

// The three kinds with a file type of their own are named; each other kind, such as 2 or 257,
// falls to the default text. A new kind needs a case here only when it should read differently.
uint32_t file_type_string(int32_t kind)
{
    switch (kind) {
    case KIND_PALM_DOC:
        return STR_PALM_DOC_PDB;
    case KIND_TEXT:
        return STR_TEXT_FILE;
    case KIND_HTML:
        return STR_HTML_FILE;
    default:
        return STR_QUILLSTONE_FILE;
    }
}

// ---- General ----

BookGeneralPage::BookGeneralPage(ContentListItem& row, LibraryModel* model)
    : SheetPage(STR_GENERAL_5361, dialog_template(DIALOG_BOOK_GENERAL))
    , m_row(row)
    , m_model(model)
{
}

// Fills the page from the row's values by key. Without a model the two choice lists stay empty,
// but the row's own genre and language are still shown.
void BookGeneralPage::on_init()
{
    WindowHandle page = window();
    set_labels(*this, GENERAL_LABELS);
    set_item_text(page, GENERAL_TITLE, row_value(m_row, u"Name"));
    set_item_text(page, GENERAL_AUTHOR, row_value(m_row, u"Author"));
    set_item_text(page, GENERAL_PUBLISHER, row_value(m_row, u"Publisher"));
    set_item_text(page, GENERAL_ABSTRACT, row_value(m_row, u"Abstract"));
    if (m_model) {
        StringArray genres, languages;
        (void)m_model->distinct_genres(genres);
        (void)m_model->distinct_languages(languages);
        fill_choices(page, GENERAL_GENRE, genres);
        fill_choices(page, GENERAL_LANGUAGE, languages);
    }
    // Set after the choices are in, so the fields end up with the row's own genre and language
    // rather than with something picked from the lists.
    set_item_text(page, GENERAL_GENRE, row_value(m_row, u"Genre"));
    set_item_text(page, GENERAL_LANGUAGE, row_value(m_row, u"Language"));
}

// The title is checked before the first write, so a refused page has changed nothing in the row.
// After that the six fields are read back one by one and compared with the row's present values.
bool BookGeneralPage::apply()
{
    WindowHandle page = window();
    String title(u"");
    get_item_text(page, GENERAL_TITLE, title);
    if (title.is_empty()) {
        (void)message_box(
            page, string_of(u"Error"), string_of(u"You need to enter a title"), platform::MB_OK);
        return false;
    }
    struct Field {
        uint32_t control;
        const char16_t* key;
    };
    // These pairs must match the ones on_init fills. A control paired with another key here would
    // write its text into the wrong value of the row.
    constexpr std::array<Field, 6> FIELDS {{{GENERAL_TITLE, u"Name"}, {GENERAL_AUTHOR, u"Author"},
        {GENERAL_PUBLISHER, u"Publisher"}, {GENERAL_ABSTRACT, u"Abstract"},
        {GENERAL_GENRE, u"Genre"}, {GENERAL_LANGUAGE, u"Language"}}};
    for (const Field& field : FIELDS) {
        String text(u"");
        get_item_text(page, field.control, text);
        String key = string_of(field.key);
        // Only what changed is written, so an unchanged field costs no write.
        if (!m_row.value(key).equals(text, false, true))
            m_row.set_text(key, text);
    }
    return true;
}

// ---- Summary ----

BookSummaryPage::BookSummaryPage(ContentListItem& row)
    : SheetPage(STR_SUMMARY, dialog_template(DIALOG_BOOK_SUMMARY))
    , m_row(row)
{
}

// Shows the row's facts as text. The dates, the reading time and the count come from the row as
// decimal strings, so they pass through parse_decimal wherever a formatter needs a number.
void BookSummaryPage::on_init()
{
    WindowHandle page = window();
    set_labels(*this, SUMMARY_LABELS);
    set_item_text(page, SUMMARY_READ_COUNT, row_value(m_row, u"ReadCount"));
    set_item_text(page, SUMMARY_PATH, row_value(m_row, u"File"));
    String text(u"");
    relative_date_text(parse_decimal(row_value(m_row, u"DateAdded")), text);
    set_item_text(page, SUMMARY_DATE_ADDED, text);
    // The same string is handed to one formatter after another, so it is emptied in between and no
    // earlier text can carry over into the next control.
    text = string_of(u"");
    relative_date_text(parse_decimal(row_value(m_row, u"LastReadDate")), text);
    set_item_text(page, SUMMARY_LAST_READ, text);
    text = string_of(u"");
    duration_text(int32_t(parse_decimal(row_value(m_row, u"ReadingTime"))), text);
    set_item_text(page, SUMMARY_READING_TIME, text);
    text = string_of(u"");
    // Widened to 64 bits before the multiplication: 5,000,000 KB is 5,120,000,000 bytes, which no
    // longer fits in 32 bits.
    text.set_byte_size_text(uint64_t(m_row.size_kb()) * 1024);
    set_item_text(page, SUMMARY_SIZE, text);
    BookEntry* entry = m_row.book_entry();
    // The entry's own kind is preferred; a row without an entry falls back on its "Type" value.
    int32_t kind = entry ? entry->kind() : int32_t(parse_decimal(row_value(m_row, u"Type")));
    set_item_text_res(page, SUMMARY_TYPE, file_type_string(kind));
}

// The low word of wparam is the control and the high word its notification code, so other
// notifications of the same button are ignored. The click changes just the number on the page and
// m_reset.
void BookSummaryPage::on_command(uintptr_t wparam, intptr_t)
{
    if (platform::low_word(wparam) != SUMMARY_RESET
        || platform::high_word(wparam) != platform::BN_CLICKED)
        return;
    // The count is written on OK, so Cancel leaves the file as it was.
    m_reset = true;
    set_item_number(window(), SUMMARY_READ_COUNT, 0);
}

// m_reset stays set once the button was clicked, so the zero is written when the sheet is applied.
// Without a click the stored count is not touched.
bool BookSummaryPage::apply()
{
    if (m_reset)
        m_row.set_integer(string_of(u"ReadCount"), 0);
    return true;
}

bool show_book_properties(
    WindowHandle owner, ContentListItem& row, LibraryModel* model, FrameReaderHost* reader)
{
    // Folders still waiting to be scanned are read first, so the genres and languages offered on
    // the General page include their books. The result is ignored because the sheet works without
    // them.
    if (model)
        (void)model->scan_pending_folders();
    String path = row.value(string_of(u"File"));
    // The path is copied before the sheet runs and used again to reopen the book. closed is true
    // only when the reader really had this book open, so a book that was not open is not opened
    // afterwards.
    bool closed = reader && !path.is_empty() && reader->close_book_if_open(path);
    // The pages are declared before the sheet, which is given their addresses. They are therefore
    // destroyed after it and stay alive for the whole run.
    BookGeneralPage general(row, model);
    BookSummaryPage summary(row);
    platform::PageSheet sheet(STR_QUILLSTONE_READER, 0, false, resource_text);
    sheet.add_page(&general);
    sheet.add_page(&summary);
    // The result is kept while the book is reopened, which happens after Cancel as well as after
    // OK.
    bool ok = sheet.run(owner, 0);
    if (closed)
        (void)reader->open_book(path);
    return ok;
}

// ---- delete confirmation ----

DeleteConfirmDialog::DeleteConfirmDialog()
    : ModalDialog(dialog_template(DIALOG_DELETE_BOOK), resource_text)
{
}

void DeleteConfirmDialog::on_init()
{
    WindowHandle dialog = window();
    set_item_text_res(dialog, DELETE_TEXT, STR_ARE_YOU_SURE_THAT_YOU_5307);
    set_item_text_res(dialog, DELETE_DONT_ASK, STR_DON_T_ASK_ME_AGAIN);
    set_item_text_res(dialog, ID_OK, STR_OK);
    set_item_text_res(dialog, ID_CANCEL, STR_CANCEL);
    set_item_icon_res(dialog, DELETE_ICON, ICON_QUESTION, QUESTION_ICON_SIZE);
    // The box starts unticked each time: this dialog appears only while the setting asks for it,
    // so a ticked box would contradict the stored value.
    set_item_check(dialog, DELETE_DONT_ASK, false);
}

// The box says "don't ask" and the setting says "ask", hence the negation: ticked stores false,
// and confirm_delete then returns true without a dialog from the next deletion on. Since this is
// the OK handler, a tick followed by Cancel stores nothing.
bool DeleteConfirmDialog::on_ok()
{
    ReaderSettings::set_bool(
        SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, !is_item_checked(window(), DELETE_DONT_ASK));
    return true;
}

// A setting that was never stored counts as true, so the user is asked by default.
bool confirm_delete(WindowHandle owner)
{
    if (!ReaderSettings::bool_or(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, true))
        return true;
    DeleteConfirmDialog dialog;
    return dialog.run(owner);
}

// ---- welcome ----

WelcomeVariant choose_welcome(
    int32_t category, const String& reading_list, const String& folders, WelcomeOnce& once)
{
    WelcomeVariant variant = WelcomeVariant::none;
    // The eBooks page needs both filters empty, since an empty reading list or device says nothing
    // about the library itself. The eNews branch below does not look at the filters.
    if ((category == CATEGORY_ALL || category == CATEGORY_EBOOKS) && reading_list.is_empty()
        && folders.is_empty()) {
        if (once.ebooks_shown)
            return WelcomeVariant::none;
        // The flag is set before the user's setting is read. With category 0 and no filters the
        // first call returns ebooks, or none if the setting forbids it, and later calls with the
        // same flags return none either way.
        once.ebooks_shown = true;
        variant = WelcomeVariant::ebooks;
    } else if (category == CATEGORY_ENEWS) {
        if (once.enews_shown)
            return WelcomeVariant::none;
        once.enews_shown = true;
        variant = WelcomeVariant::enews;
    } else {
        return WelcomeVariant::none;
    }
    const char16_t* key
        = variant == WelcomeVariant::enews ? KEY_SHOW_EMPTY_ENEWS_PANE : KEY_SHOW_EMPTY_EBOOKS_PANE;
    // A setting that was never stored counts as true, so the page shows until the user ticks "Do
    // not show again".
    return ReaderSettings::bool_or(SECTION_LIBRARY, key, true) ? variant : WelcomeVariant::none;
}

WelcomePage::WelcomePage(WelcomeVariant variant, String title, std::function<void(int32_t)> go)
    : WizardPage(dialog_template(DIALOG_WELCOME), 0, 0)
    , m_variant(variant)
    , m_title(std::move(title))
    , m_go(std::move(go))
{
}

bool WelcomePage::on_activate()
{
    // The sheet sets its buttons for each page shown; this one has Close only.
    if (platform::PropertySheetDialog* s = sheet()) {
        s->show_back(false, {});
        s->show_next(false, {});
        s->show_finish(false, {});
        // "Close" is the sheet's cancel button under another caption, which is why the page stores
        // its setting in on_cancel.
        s->show_cancel(true, u"Close");
    }
    return true;
}

void WelcomePage::on_init()
{
    WindowHandle page = window();
    set_item_text(page, WELCOME_TITLE, m_title);
    bool news = m_variant == WelcomeVariant::enews;
    set_item_text(page, WELCOME_BODY,
        string_of(news
                ? u"eNews are information feeds daily updated from Internet. You can find a lot "
                  u"of free eNews on Quillstone eNewsstand. When you subscribe to an eNews, it is "
                  u"automatically updated and synced with your mobile device via your PC. You can "
                  u"then read them on your mobile device."
                : u"You currenly do not have any eBooks in your local PC Library. You can find & "
                  u"download a lot of eBooks from a huge variety of publishers via the integrated "
                  u"eBookstore."));
    set_item_text(page, WELCOME_GO, string_of(news ? u"Goto eNewsstand" : u"Goto eBookstore"));
    set_item_icon_res(page, WELCOME_ICON, news ? ICON_NEWSSTAND : ICON_STORE, WELCOME_ICON_SIZE);
    set_item_text(page, WELCOME_DONT_SHOW, string_of(u"Do not show again"));
}

// The go function is called while the sheet is still running, so it should only request the view
// switch and not wait for it. Pressing cancel afterwards closes the sheet the same way as the
// Close button.
void WelcomePage::on_command(uint32_t id)
{
    if (id != WELCOME_GO)
        return;
    if (m_go)
        m_go(m_variant == WelcomeVariant::enews ? VIEW_NEWSSTAND : VIEW_STORE);
    if (platform::PropertySheetDialog* s = sheet())
        s->press_cancel();
}

// The key must be the one choose_welcome reads for the same variant. An unticked box stores true,
// which keeps the page enabled for later views.
void WelcomePage::on_cancel()
{
    const char16_t* key = m_variant == WelcomeVariant::enews ? KEY_SHOW_EMPTY_ENEWS_PANE
                                                             : KEY_SHOW_EMPTY_EBOOKS_PANE;
    ReaderSettings::set_bool(SECTION_LIBRARY, key, !is_item_checked(window(), WELCOME_DONT_SHOW));
}

void run_welcome(WindowHandle owner, WelcomeVariant variant, const String& title,
    std::function<void(int32_t)> go)
{
    if (variant == WelcomeVariant::none)
        return;
    // The page lives on this stack frame and the sheet is given its address, so both last exactly
    // for the modal run.
    WelcomePage page(variant, title, std::move(go));
    platform::PropertySheetDialog sheet(STR_QUILLSTONE_READER, 0, resource_text);
    sheet.add_page(&page);
    (void)sheet.run(owner);
}

} // namespace quil
