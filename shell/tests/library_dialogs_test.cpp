// The library's dialogs on the headless kit over real books: the
// properties sheet (its texts, an empty title refused, OK writing the
// annotation file, Cancel and Reset leaving the disk untouched, the open
// book closed during the sheet and opened again), the delete question with
// "Don't ask me again.", and the welcome page once per view and "Do not
// show again".
#include "core/text/text_boundary.h"
#include "platform/ui/kit/fake_kit.h"
#include "resources/string_ids.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "shell/content_list_view.h"
#include "shell/library_dialogs.h"
#include "shell/main_frame_parts.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/startup.h"
#include "shell/tests/shell_test_text.h"
#include "shell/view_kinds.h"
#include "testsupport/book_fixture.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::utf8;
using test::wide;

// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // The map is keyed by full path, so comparing two snapshots with == catches a file added or
    // removed as well as one whose bytes changed. Folders are not recorded, so an empty folder
    // that comes or goes makes no difference.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) {
            // Binary mode and the stream buffer iterators keep every byte, white space included;
            // reading with >> would skip blanks and line ends.
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().string()]
                = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return files;
}

// Asks the control itself by message, so the answer is what the dialog shows. Only BST_CHECKED
// counts: an indeterminate box reads as not checked.
bool is_control_checked(WindowHandle control)
{
    return send_message(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Stands behind DialogReaderHost::view(), which has to return a reference to some view. Every
// answer is empty, zero or false.
class DialogNullView : public ViewWindow {
public:
    void close() override { }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return {}; }
    uint32_t search_flags() override { return 0; }
    void get_titles(String&, String&) override { }
    std::unique_ptr<Menu> search_scope_menu() override { return nullptr; }
    bool get_progress(ViewProgress&) override { return false; }
    int32_t search_field() override { return 0; }
    void set_search_field(int32_t) override { }
    bool set_search_text(const String&) override { return false; }
};

// The reader with one book open: closing and opening are logged.
class DialogReaderHost : public FrameReaderHost {
public:
    bool create(WindowHandle) override { return true; }
    ViewWindow& view() override { return m_view; }
    // Always succeeds, and makes the path the open book, so a later close_book_if_open() for the
    // same path matches again.
    bool open_book(const String& path) override
    {
        log.push_back("open " + utf8(path));
        open = utf8(path);
        return true;
    }
    bool close_book_if_open(const String& path) override
    {
        // The comparison is exact, letter for letter. A path that is not the open one leaves no
        // trace in the log, so an empty log means that nothing was closed.
        if (utf8(path) != open)
            return false;
        // Logged before the clear, because the entry is built from the path about to be forgotten.
        log.push_back("close " + open);
        open.clear();
        return true;
    }
    void apply_page_layout() override { }
    void show_annotations_pane(bool) override { }
    bool annotations_pane_shown() const override { return false; }
    bool page_has_bookmark() override { return false; }
    bool execute_reader_command(int32_t) override { return false; }
    uint32_t volume() override { return 0; }
    void set_volume(uint32_t) override { }
    // The open book's path as UTF-8, empty when none is open. A test may set it directly to start
    // with an open book and no "open" entry in the log.
    std::string open;
    std::vector<std::string> log;

private:
    DialogNullView m_view;
};

class DialogListOwner : public ContentListOwner {
public:
    WindowHandle owner_window() const override { return nullptr; }
};

// Each test gets its own folder, settings file, library and list. The folder is declared first and
// so destroyed last, after everything that keeps files in it.
class LibraryDialogs : public ::testing::Test {
protected:
    test::UserFolders folders {"library-dialogs"};
    FakeDialogKit kit;
    std::unique_ptr<ReaderSettings> settings;
    fs::path books;
    std::unique_ptr<LibraryModel> library;
    DialogListOwner owner;
    std::unique_ptr<ContentListView> list;

    void SetUp() override
    {
        install_process_services();
        // The settings file lies in the test's own folder, so an answer stored by one test is not
        // there for the next. The tests read the values back through the static functions of
        // ReaderSettings.
        settings = std::make_unique<ReaderSettings>(
            string_of((folders.root() / "quilreader.xml").u16string()));
        books = folders.root() / "books";
        fs::create_directories(books);
        library = std::make_unique<LibraryModel>(nullptr);
        list = std::make_unique<ContentListView>(owner);
    }
    void TearDown() override
    {
        // Reverse order of SetUp(): the rows were made from entries of the library, so the list
        // goes before the library, and the settings go last.
        list.reset();
        library.reset();
        settings.reset();
    }
    // A PalmDoc book in the folder, its entry in the library and its row.
    ContentListItem& add_book(const std::string& name, const std::string& title)
    {
        fs::path path = books / name;
        test::PdbImage image = test::palmdoc_document("Some text of " + title + ".", false);
        // The title goes into the database's name, which has to be set before build() turns the
        // image into bytes.
        image.name = title;
        test::Bytes bytes = image.build();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before add_file() reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        BookEntry* entry = library->add_file(string_of(path.u16string()));
        EXPECT_NE(entry, nullptr);
        list->add_item(std::make_unique<LibraryListItem>(*list, *entry));
        // The new row is the last item. The list owns it, so the reference holds while later books
        // are added and until the row is removed or the list is reset.
        return *list->item(list->item_count() - 1);
    }
    // What a fresh library reads of the book from its files.
    std::string stored_title(const std::string& name)
    {
        // A second model shares no entries with the fixture's library, so an edit that only
        // reached memory does not show up here. The result is empty when the file is not taken or
        // gives no title.
        LibraryModel fresh(nullptr);
        BookEntry* entry = fresh.add_file(string_of((books / name).u16string()));
        String title(u"");
        if (entry)
            (void)entry->title(title);
        return utf8(title);
    }
};

TEST_F(LibraryDialogs, PropertiesShowTheRowAndOkWritesTheEditsToTheAnnotationFile)
{
    ContentListItem& row = add_book("moby.pdb", "Moby");
    row.set_text(wide(u"Author"), wide(u"Herman"));
    // The sheet runs inside show_book_properties(), which returns only when it has ended. The
    // steps that work its controls are therefore queued beforehand.
    kit.then([&] {
        EXPECT_EQ(kit_text(kit.item(1014)), u"Moby");
        EXPECT_EQ(kit_text(kit.item(1015)), u"Herman");
        EXPECT_EQ(kit_text(kit.item(1049)), u"Ebook title:");
        EXPECT_EQ(control_font(kit.item(1049))->weight, FW_BOLD);
        // The dash and the accented letter lie outside ASCII, so the title also checks the way
        // from the edit field through the file and back.
        kit.type(1014, u"Moby-Dick; or, The Whale \u2014 \u00e9dition");
        kit.type(1016, u"Harper");
        // Pages count from 0, so this is the second one. Its controls are read after the switch.
        user_select_page(kit.top(), 1);
        EXPECT_EQ(kit_text(kit.item(1043)), u"Palm Doc (*.pdb)");
        EXPECT_EQ(kit_text(kit.item(1041)), (books / "moby.pdb").u16string());
        EXPECT_EQ(kit_text(kit.item(1046)), u"File size:");
        kit.press(IDOK);
    });
    EXPECT_TRUE(show_book_properties(nullptr, row, library.get(), nullptr));
    EXPECT_EQ(utf8(row.value(wide(u"Name"))), "Moby-Dick; or, The Whale \u2014 \u00e9dition");
    EXPECT_EQ(utf8(row.value(wide(u"Publisher"))), "Harper");
    EXPECT_EQ(stored_title("moby.pdb"), "Moby-Dick; or, The Whale \u2014 \u00e9dition");
}

TEST_F(LibraryDialogs, AnEmptyTitleIsRefusedAndCancelChangesNothingOnDisk)
{
    ContentListItem& row = add_book("emma.pdb", "Emma");
    row.set_integer(wide(u"ReadCount"), 4);
    // Taken after the book and its read count are set up, so that whatever the setup writes is not
    // taken for a change made by the sheet.
    auto before = snapshot(folders.root() / "books");
    kit.then([&] {
        kit.type(1014, u"");
        kit.press(IDOK);
    });
    // The queued steps run in order. This one finds the sheet still open after the refused OK,
    // then tries to leave the page with the title still empty.
    kit.then([&] {
        EXPECT_FALSE(dialog_ended(kit.top()));
        // ASSERT leaves only this step, not the whole test. It keeps boxes[0] from being read when
        // no message came up.
        ASSERT_EQ(kit.boxes.size(), 1u);
        EXPECT_EQ(kit.boxes[0].text, u"You need to enter a title");
        EXPECT_EQ(kit.boxes[0].caption, u"Error");
        kit.type(1015, u"Somebody");
        user_select_page(kit.top(), 1);
    });
    kit.then([&] {
        // Still refused: the sheet stays on the General page.
        user_select_page(kit.top(), 1);
        // With a title in the field again the switch is let through, and the second page can show
        // the row's count of 4.
        kit.type(1014, u"Emma");
        user_select_page(kit.top(), 1);
        EXPECT_EQ(kit_text(kit.item(1040)), u"4");
        kit.press(1045); // Reset
        EXPECT_EQ(kit_text(kit.item(1040)), u"0");
        kit.press(IDCANCEL);
    });
    EXPECT_FALSE(show_book_properties(nullptr, row, library.get(), nullptr));
    EXPECT_EQ(snapshot(folders.root() / "books"), before);
    // Reset turned the sheet's 4 into 0, but Cancel dropped that together with the typed author,
    // so the row keeps its own values.
    EXPECT_EQ(utf8(row.value(wide(u"ReadCount"))), "4");
    EXPECT_EQ(utf8(row.value(wide(u"Author"))), "");
}

TEST_F(LibraryDialogs, ResetWritesTheReadCountOnOk)
{
    ContentListItem& row = add_book("kim.pdb", "Kim");
    row.set_integer(wide(u"ReadCount"), 9);
    kit.then([&] {
        user_select_page(kit.top(), 1);
        kit.press(1045);
        kit.press(IDOK);
    });
    EXPECT_TRUE(show_book_properties(nullptr, row, library.get(), nullptr));
    // As in stored_title(), a fresh model is used so that the count comes from the files and not
    // from the entry the sheet worked on.
    LibraryModel fresh(nullptr);
    BookEntry* entry = fresh.add_file(string_of((books / "kim.pdb").u16string()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->read_count(), 0);
}

TEST_F(LibraryDialogs, TheOpenBookIsClosedDuringTheSheetAndOpenedAgain)
{
    ContentListItem& row = add_book("open.pdb", "Open");
    add_book("other.pdb", "Other");
    DialogReaderHost reader;
    std::string path = (books / "open.pdb").string();
    // Set directly, not through open_book(). It has to be spelled exactly as the entry's path, or
    // the host would not recognise the book as the open one.
    reader.open = path;
    // The book must come back after OK and after Cancel alike. The second pass also depends on the
    // first having opened it again.
    for (bool ok : {true, false}) {
        reader.log.clear();
        kit.then([&] {
            EXPECT_EQ(reader.open, ""); // closed while the sheet runs
            kit.press(ok ? IDOK : IDCANCEL);
        });
        EXPECT_EQ(show_book_properties(nullptr, row, library.get(), &reader), ok);
        EXPECT_EQ(reader.log, (std::vector<std::string> {"close " + path, "open " + path}));
    }
    // Another row's sheet leaves the open book alone.
    reader.log.clear();
    kit.then([&] { kit.press(IDCANCEL); });
    EXPECT_FALSE(show_book_properties(nullptr, *list->item(1), library.get(), &reader));
    EXPECT_TRUE(reader.log.empty());
}

TEST_F(LibraryDialogs, FileTypesByKind)
{
    // 3, 701 and 702 have texts of their own; 2, 0 and 257 share one.
    for (auto [kind, id] :
        {std::pair {3, STR_PALM_DOC_PDB}, {701, STR_TEXT_FILE}, {702, STR_HTML_FILE},
            {2, STR_QUILLSTONE_FILE}, {0, STR_QUILLSTONE_FILE}, {257, STR_QUILLSTONE_FILE}})
        EXPECT_EQ(file_type_string(kind), uint32_t(id)) << kind;
}

TEST_F(LibraryDialogs, DontAskMeAgainStopsTheQuestion)
{
    kit.then([&] {
        EXPECT_EQ(kit_text(kit.item(1092)),
            u"Are you sure that you want to delete this file from your library?");
        EXPECT_EQ(kit_text(kit.item(1041)), u"Don't ask me again.");
        EXPECT_FALSE(is_control_checked(kit.item(1041)));
        kit.press(IDCANCEL);
    });
    EXPECT_FALSE(confirm_delete(nullptr));
    bool ask = false;
    // get_bool() returning false means that no value is stored, which bool_or() could not tell
    // from a stored false. Cancel must not write an answer.
    EXPECT_FALSE(ReaderSettings::get_bool(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, ask));

    kit.then([&] { kit.press(IDOK); });
    EXPECT_TRUE(confirm_delete(nullptr));
    // The fallback is the opposite of the expected value here and below, so the check passes only
    // if the value was really stored.
    EXPECT_TRUE(ReaderSettings::bool_or(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, false));

    kit.then([&] {
        kit.press(1041);
        kit.press(IDOK);
    });
    EXPECT_TRUE(confirm_delete(nullptr));
    EXPECT_FALSE(ReaderSettings::bool_or(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, true));
    // The next delete asks nothing.
    size_t opened = kit.log.size();
    // No step is queued for this call. The unchanged kit log shows that no dialog opened, and the
    // answer is yes without one.
    EXPECT_TRUE(confirm_delete(nullptr));
    EXPECT_EQ(kit.log.size(), opened);
}

TEST_F(LibraryDialogs, WelcomeVariantsByCategoryAndFilterOncePerView)
{
    // "first" is the answer to the first question in a view; the second is none in every case. A
    // reading list or folder filter silences the eBooks page, while the eNews page still comes
    // with the list "Later" set.
    struct Case {
        int32_t category;
        const char16_t* list;
        const char16_t* folders;
        WelcomeVariant first;
    } cases[] = {
        {CATEGORY_ALL, u"", u"", WelcomeVariant::ebooks},
        {CATEGORY_EBOOKS, u"", u"", WelcomeVariant::ebooks},
        {CATEGORY_EBOOKS, u"Later", u"", WelcomeVariant::none},
        {CATEGORY_ALL, u"", u"/media/device", WelcomeVariant::none},
        {CATEGORY_ENEWS, u"", u"", WelcomeVariant::enews},
        {CATEGORY_ENEWS, u"Later", u"", WelcomeVariant::enews},
        {512, u"", u"", WelcomeVariant::none},
        {4, u"", u"", WelcomeVariant::none},
    };
    for (const Case& c : cases) {
        // A new record for each case, since a page shown in one case would silence it in the next.
        WelcomeOnce once;
        EXPECT_EQ(choose_welcome(c.category, wide(c.list), wide(c.folders), once), c.first)
            << c.category;
        EXPECT_EQ(
            choose_welcome(c.category, wide(c.list), wide(c.folders), once), WelcomeVariant::none)
            << c.category;
    }
    ReaderSettings::set_bool(SECTION_LIBRARY, KEY_SHOW_EMPTY_EBOOKS_PANE, false);
    WelcomeOnce once;
    EXPECT_EQ(choose_welcome(CATEGORY_ALL, wide(u""), wide(u""), once), WelcomeVariant::none);
    // The eBooks page counts as shown although the setting held it back. The eNews page has its
    // own mark and its own setting, so it still comes.
    EXPECT_TRUE(once.ebooks_shown);
    EXPECT_EQ(choose_welcome(CATEGORY_ENEWS, wide(u""), wide(u""), once), WelcomeVariant::enews);
}

TEST_F(LibraryDialogs, WelcomePageLeadsToTheStoreAndRemembersDoNotShowAgain)
{
    std::vector<int32_t> went;
    kit.then([&] {
        EXPECT_EQ(kit_text(kit.item(1089)), u"My library - All");
        EXPECT_EQ(kit_text(kit.item(1021)), u"Goto eBookstore");
        EXPECT_EQ(kit_text(kit.item(1125)), u"Do not show again");
        EXPECT_EQ(kit_text(get_dlg_item(kit.top(), IDCANCEL)), u"Close");
        EXPECT_FALSE(is_control_visible(get_dlg_item(kit.top(), ID_WIZBACK)));
        EXPECT_FALSE(is_control_visible(get_dlg_item(kit.top(), ID_WIZNEXT)));
        EXPECT_FALSE(is_control_visible(get_dlg_item(kit.top(), ID_WIZFINISH)));
        // This press also ends the page: no other step is queued, and run_welcome() returns.
        kit.press(1021);
    });
    run_welcome(nullptr, WelcomeVariant::ebooks, wide(u"My library - All"),
        [&](int32_t kind) { went.push_back(kind); });
    EXPECT_EQ(went, (std::vector<int32_t> {VIEW_STORE}));
    // Leaving with the box unticked stores true, just as OK does for the delete question.
    EXPECT_TRUE(ReaderSettings::bool_or(SECTION_LIBRARY, KEY_SHOW_EMPTY_EBOOKS_PANE, false));

    kit.then([&] {
        EXPECT_EQ(kit_text(kit.item(1021)), u"Goto eNewsstand");
        kit.press(1125);
        kit.press(IDCANCEL);
    });
    run_welcome(nullptr, WelcomeVariant::enews, wide(u"My library - eNews"),
        [&](int32_t kind) { went.push_back(kind); });
    // Close calls nothing, so the list still holds only the store from the first page.
    EXPECT_EQ(went.size(), 1u);
    EXPECT_FALSE(ReaderSettings::bool_or(SECTION_LIBRARY, KEY_SHOW_EMPTY_ENEWS_PANE, true));
    // An unused record rules out the once-per-view rule, so the stored setting alone must hold the
    // page back.
    WelcomeOnce once;
    EXPECT_EQ(choose_welcome(CATEGORY_ENEWS, wide(u""), wide(u""), once), WelcomeVariant::none);
}

} // namespace
} // namespace quil
