// The library view on the headless display: where an added file ends up
// (kept in place in the library folder, copied under a free name from
// elsewhere, never over a book of the same name), the categories by value,
// command and view kind; and in the main frame over a library folder of
// four kinds of file: the categories' rows, the toolbar by the selected
// row, reading lists, the row menus, a subscription's update animation,
// book information asked and applied, deleting (the row goes only when the
// file is gone) and adding files.
#include "bookfile/annotation_store.h"
#include "bookfile/display_params.h"
#include "bookfile/exth_block.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "shell/frame_services.h"
#include "shell/left_pane.h"
#include "shell/library_view.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/tests/shell_test_text.h"
#include "shell/toolbar.h"
#include "shell/view_kinds.h"
#include "testsupport/book_fixture.h"
#include "testsupport/bytes.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/user_folders.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using test::utf8;

std::string added_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LibraryCategories, ValuesCommandsAndViewKindsAsOneTable)
{
    struct Case {
        int32_t value, first, last;
        uint32_t command;
        int32_t view_kind;
    } cases[] = {{0, 0, 767, 1001, VIEW_LIBRARY_ALL}, {2, 2, 2, 1002, VIEW_LIBRARY_EBOOKS},
        {257, 257, 257, 1003, VIEW_LIBRARY_ENEWS}, {512, 512, 767, 1004, VIEW_LIBRARY_EDOCS},
        {4, 4, 4, 1005, VIEW_LIBRARY_EAUDIO}};
    for (const Case& c : cases) {
        const LibraryCategory& by_value = category_of_value(c.value);
        EXPECT_EQ(by_value.first_kind, c.first) << c.value;
        EXPECT_EQ(by_value.last_kind, c.last) << c.value;
        EXPECT_EQ(by_value.command, c.command);
        EXPECT_EQ(category_of_view_kind(c.view_kind).value, c.value);
        ASSERT_NE(category_of_command(c.command), nullptr);
        EXPECT_EQ(category_of_command(c.command)->value, c.value);
    }
    EXPECT_EQ(category_of_value(7).value, 0);
    EXPECT_EQ(category_of_view_kind(128).value, 0);
    EXPECT_EQ(category_of_command(1006), nullptr);
    EXPECT_EQ(category_of_command(1000), nullptr);
}

class AddedFiles : public ::testing::Test {
protected:
    fs::path root = test::scratch_path("library-add");
    fs::path library = root / "My eBooks";
    fs::path elsewhere = root / "Downloads";
    void SetUp() override
    {
        fs::create_directories(library);
        fs::create_directories(elsewhere);
    }
    void TearDown() override
    {
        fs::permissions(library, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    String folder() { return string_of((library.u16string() + u"/")); }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
};

TEST_F(AddedFiles, ABookInTheLibraryStaysAndOneFromElsewhereIsCopiedUnderAFreeName)
{
    write(library / "kept.pdb", "kept");
    String placed(u"");
    ASSERT_TRUE(place_added_file(string_of((library / "kept.pdb").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (library / "kept.pdb").string());
    // Compared without case.
    fs::path upper = root / "MY EBOOKS";
    EXPECT_TRUE(place_added_file(string_of((upper / "kept.pdb").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (upper / "kept.pdb").string());

    write(library / "moby.pdb", "the library's own");
    write(library / "moby (2).pdb", "another");
    write(elsewhere / "moby.pdb", "downloaded");
    ASSERT_TRUE(
        place_added_file(string_of((elsewhere / "moby.pdb").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (library / "moby (3).pdb").string());
    EXPECT_EQ(added_bytes(library / "moby.pdb"), "the library's own");
    EXPECT_EQ(added_bytes(library / "moby (2).pdb"), "another");
    EXPECT_EQ(added_bytes(library / "moby (3).pdb"), "downloaded");
    EXPECT_TRUE(fs::exists(elsewhere / "moby.pdb"));

    write(elsewhere / "notes", "no extension");
    ASSERT_TRUE(place_added_file(string_of((elsewhere / "notes").u16string()), folder(), placed));
    EXPECT_EQ(utf8(placed), (library / "notes").string());
}

TEST_F(AddedFiles, ACopyThatFailsAddsNothing)
{
    write(elsewhere / "emma.pdb", "x");
    fs::permissions(library, fs::perms::owner_write, fs::perm_options::remove);
    if (std::ofstream(library / "probe"))
        GTEST_SKIP() << "the folder stays writable (root)";
    String placed(u"");
    EXPECT_FALSE(
        place_added_file(string_of((elsewhere / "emma.pdb").u16string()), folder(), placed));
    EXPECT_FALSE(
        place_added_file(string_of((elsewhere / "missing.pdb").u16string()), folder(), placed));
}

// ---- the view in the main frame ----

namespace frame_view {

using namespace platform;
using test::wide;

// A news manager whose update runs while the test says so.
class SwitchedNews : public FrameNewsManager {
public:
    bool is_updating() override { return running; }
    void stop_update() override { running = false; }
    void update_all() override { running = true; }
    void update_sync_plan() override { }
    void update_all_and_wait() override { }
    bool running = false;
};

// A web client that keeps the book-information queries it is given.
class QueryLog : public FrameWebClient {
public:
    void check_update(bool) override { }
    void start_download(const String&, DownloadKind) override { }
    void add_to_library() override { }
    void request_book_information(const String& query, bool quiet) override
    {
        queries.push_back({utf8(query), quiet});
    }
    std::vector<std::pair<std::string, bool>> queries;
};

class Services : public FrameServiceFactory {
public:
    std::unique_ptr<FrameNewsManager> make_news_manager(MainFrame&, FrameDeviceManager&) override
    {
        auto made = std::make_unique<SwitchedNews>();
        news = made.get();
        return made;
    }
    std::unique_ptr<FrameWebClient> make_web_client(MainFrame&) override
    {
        auto made = std::make_unique<QueryLog>();
        web = made.get();
        return made;
    }
    SwitchedNews* news = nullptr;
    QueryLog* web = nullptr;
};

// A library folder of a book of the program (kind 2), a PalmDoc document,
// a text file and a page (kinds 701 and 702), scanned by the frame's view.
class LibraryInFrame : public ::testing::Test {
protected:
    LibraryInFrame() = default;
    // many_files: the scratch folders lie in memory where they can.
    explicit LibraryInFrame(bool many_files)
        : m_many_files(many_files)
    {
    }
    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1280, 1024});
        fs::create_directories(library);
        test::BookBuilder book;
        book.text = "<html><body><p>The book of the library.</p></body></html>";
        book.spec.full_name = "Stored Book";
        book.spec.metadata.push_back({EXTH_STORE_ID_3, test::bytes("QS 12&3")});
        write(library / "stored.prc", book.image().build());
        write(library / "palm.pdb", test::palmdoc_document("A PalmDoc text.", false).build());
        std::ofstream(library / "notes.txt") << "Plain notes.";
        std::ofstream(library / "page.html") << "<html><body>A page.</body></html>";
        std::ofstream(m_folder / "quilreader.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
               "<Library ShowEmptyEbooksPane=\"0\" ShowEmptyEnewsPane=\"0\"/></Settings>\n";
        m_frame = std::make_unique<MainFrame>(services, default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(0, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
        view = dynamic_cast<LibraryView*>(m_frame->library_view());
        ASSERT_NE(view, nullptr);
        ASSERT_NE(services.news, nullptr);
        ASSERT_NE(services.web, nullptr);
    }
    void TearDown() override
    {
        pump_messages();
        m_frame.reset();
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        fs::permissions(library, fs::perms::owner_all, fs::perm_options::add);
    }
    static void write(const fs::path& path, const test::Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The shown rows' file names, in row order.
    std::vector<std::string> shown()
    {
        std::vector<std::string> names;
        ContentListView& list = *view->list();
        for (int32_t r = 0; r < list.row_count(); ++r)
            names.push_back(
                fs::path(utf8(static_cast<ContentListItem*>(list.item_at(r))->value(wide(u"File"))))
                    .filename()
                    .string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The file name is what follows the last '/', as fs::path's filename()
    // gives it: test code is built without optimisation, and the large
    // library asks 50,000 rows.
    int32_t row_of(const std::string& name)
    {
        ContentListView& list = *view->list();
        const String file = wide(u"File");
        for (int32_t r = 0; r < list.row_count(); ++r) {
            auto* item = static_cast<ContentListItem*>(list.item_at(r));
            const std::string path = utf8(item->value(file));
            const size_t slash = path.rfind('/');
            if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name)
                == 0)
                return r;
        }
        return -1;
    }
    ContentListItem& select(const std::string& name)
    {
        const int32_t row = row_of(name);
        EXPECT_GE(row, 0) << name;
        view->list()->select_row(std::max(row, 0));
        return *view->list()->selected_content_item();
    }
    LibraryModel& model() { return *m_frame->library_model(); }
    bool run(uint32_t command, intptr_t parameter = 0) { return view->command(command, parameter); }

    FakeDialogKit kit;
    Services services;
    const bool m_many_files = false;
    test::ScratchFolders m_scratch {"library-view",
        {{"XDG_DATA_HOME", "data"}, {"TMPDIR", "tmp"}, {"HOME", "home"},
            {"XDG_CONFIG_HOME", "config"}, {"XDG_DOCUMENTS_DIR", "docs"}},
        m_many_files};
    fs::path m_folder = m_scratch.root();
    fs::path library = m_folder / "docs" / "My eBooks";
    std::unique_ptr<MainFrame> m_frame;
    LibraryView* view = nullptr;
};

TEST_F(LibraryInFrame, EachCategoryShowsItsKindsByCommandAndByViewKind)
{
    struct Case {
        uint32_t command;
        int32_t view_kind;
        std::vector<std::string> rows;
        std::u16string title;
    } cases[] = {
        {1001, VIEW_LIBRARY_ALL, {"notes.txt", "page.html", "palm.pdb", "stored.prc"},
            u"My library - All"},
        {1002, VIEW_LIBRARY_EBOOKS, {"stored.prc"}, u"My library - eBooks"},
        {1003, VIEW_LIBRARY_ENEWS, {}, u"My library - eNews"},
        {1004, VIEW_LIBRARY_EDOCS, {"notes.txt", "page.html"}, u"My library - eDocs"},
        {1005, VIEW_LIBRARY_EAUDIO, {}, u"My library - eAudio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(run(c.command));
        EXPECT_EQ(shown(), c.rows);
        String title, status;
        view->get_titles(title, status);
        EXPECT_EQ(utf16_of(title), c.title);
        EXPECT_EQ(utf8(status), std::to_string(c.rows.size()) + " items");
        // The same category from the other end first, then by its kind.
        ASSERT_TRUE(run(c.command == 1001 ? 1002 : 1001));
        view->set_category_from_view_kind(c.view_kind);
        EXPECT_EQ(shown(), c.rows);
    }
    // Kinds that name no category change nothing; 1006 is no command.
    view->set_category_from_view_kind(VIEW_STORE);
    EXPECT_EQ(view->category(), 4);
    EXPECT_FALSE(run(1006));
}

TEST_F(LibraryInFrame, TheToolbarFollowsTheSelectedRowsTypeEDocsEvenInAll)
{
    auto commands = [&] {
        std::vector<uint32_t> out;
        for (const ToolbarButtonSpec& b : view->toolbar_buttons())
            out.push_back(b.command);
        return out;
    };
    const std::vector<uint32_t> all {40146, 40145, 40113, 40136};
    const std::vector<uint32_t> ebooks {40146, 40145, 40004, 0, 40110};
    const std::vector<uint32_t> edocs {40146, 40145, 0, 40054};
    ASSERT_TRUE(run(1001));
    struct Case {
        const char* row;
        std::vector<uint32_t> buttons;
    } cases[] = {{"stored.prc", ebooks}, {"notes.txt", edocs}, {"page.html", edocs}};
    for (const Case& c : cases) {
        select(c.row);
        EXPECT_EQ(commands(), c.buttons) << c.row;
    }
    // The PalmDoc document's kind (3) names no set of its own: All's, with
    // "Start reading" enabled for the row.
    select("palm.pdb");
    EXPECT_EQ(commands(), all);
    EXPECT_EQ(view->toolbar_buttons()[0].state & TBSTATE_INDETERMINATE, 0);
}

TEST_F(LibraryInFrame, ReadingListTogglesCountInThePaneAndTheFilteredListLosesItsRow)
{
    auto* pane = dynamic_cast<LeftPane*>(m_frame->left_pane());
    ASSERT_NE(pane, nullptr);
    auto count_of = [&](const std::u16string& name) {
        for (const auto& node : pane->reading_lists())
            if (utf16_of(node->caption) == name)
                return node->count;
        return -1;
    };
    ASSERT_TRUE(run(1001));
    // "(New List)" with a row: a new list holding the row's entry.
    BookEntry* stored = select("stored.prc").book_entry();
    ASSERT_TRUE(run(40004));
    EXPECT_TRUE(stored->in_reading_list(wide(u"New Reading List")));
    EXPECT_EQ(count_of(u"New Reading List"), 1);
    BookEntry* palm = select("palm.pdb").book_entry();
    ASSERT_TRUE(run(40004));
    EXPECT_TRUE(palm->in_reading_list(wide(u"New Reading List 2")));
    EXPECT_EQ(count_of(u"New Reading List 2"), 1);
    ASSERT_EQ(model().reading_list_count(), 2u);

    // 50001 is the second list: the entry joins it and its node counts one more.
    select("stored.prc");
    EXPECT_TRUE(run(50001));
    EXPECT_TRUE(stored->in_reading_list(wide(u"New Reading List 2")));
    EXPECT_EQ(count_of(u"New Reading List 2"), 2);
    // The list filter shows its rows; leaving the list takes the row away.
    view->set_filters(wide(u"New Reading List 2"), wide(u""));
    EXPECT_EQ(shown(), (std::vector<std::string> {"palm.pdb", "stored.prc"}));
    select("stored.prc");
    EXPECT_TRUE(run(50001));
    EXPECT_FALSE(stored->in_reading_list(wide(u"New Reading List 2")));
    EXPECT_EQ(count_of(u"New Reading List 2"), 1);
    EXPECT_EQ(shown(), (std::vector<std::string> {"palm.pdb"}));
    // Joining another list from the filtered view adds no row.
    select("palm.pdb");
    EXPECT_TRUE(run(50000));
    EXPECT_EQ(shown(), (std::vector<std::string> {"palm.pdb"}));
    EXPECT_EQ(count_of(u"New Reading List"), 2);
    // An id at the number of lists is an ordinary command (none of the view's).
    EXPECT_FALSE(run(50002));
}

TEST_F(LibraryInFrame, ARowPressedWhileItsRowsAreMadeAgainOrFlickedAwayIsStillDraggedOntoAList)
{
    auto* pane = dynamic_cast<LeftPane*>(m_frame->left_pane());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(run(1001));
    select("stored.prc");
    ASSERT_TRUE(run(40004)); // "New Reading List", holding stored.prc
    pump_messages();
    // Return takes the new list's name as it stands.
    deliver_key(WM_KEYDOWN, VK_RETURN);
    deliver_key(WM_KEYUP, VK_RETURN);
    pump_messages();
    ASSERT_EQ(list_view_editing_row(pane->window()), -1);
    // A point of a list's row in the main window's client area.
    auto in_frame = [&](WindowHandle list, int32_t row) {
        IntRect r;
        EXPECT_TRUE(list_view_item_rect(list, row, r));
        IntPoint p {r.left + 30, (r.top + r.bottom) / 2};
        EXPECT_TRUE(client_to_screen(list, p));
        EXPECT_TRUE(screen_to_client(m_frame->window(), p));
        return p;
    };
    int32_t node = -1;
    for (int32_t row = 0; row < pane->row_count(); ++row)
        if (SourceNode* n = pane->node_at(row); n && utf16_of(n->caption) == u"New Reading List")
            node = row;
    ASSERT_GE(node, 0);
    const IntPoint to = in_frame(pane->window(), node);
    const IntPoint from = in_frame(view->list()->window(), row_of("palm.pdb"));
    BookEntry* palm = select("palm.pdb").book_entry();

    // The press, then the library's folder rescanned (its watcher's report):
    // the view makes its rows again before the pointer moves.
    deliver_mouse(m_frame->window(), WM_LBUTTONDOWN, from, MK_LBUTTON);
    pump_messages();
    view->folder_rescanned(wide(u""));
    pump_messages();
    deliver_mouse(m_frame->window(), WM_MOUSEMOVE, {from.x + 20, from.y}, MK_LBUTTON);
    pump_messages();
    EXPECT_TRUE(view->is_dragging());
    EXPECT_EQ(view->dragged_entry(), palm);
    deliver_mouse(m_frame->window(), WM_MOUSEMOVE, to, MK_LBUTTON);
    deliver_mouse(m_frame->window(), WM_LBUTTONUP, to, 0);
    pump_messages();
    EXPECT_FALSE(view->is_dragging());
    EXPECT_TRUE(palm->in_reading_list(wide(u"New Reading List")));

    // A row flicked straight onto the node (the first move the program
    // hears is already there, as a busy desktop merges moves) joins it too.
    const IntPoint notes = in_frame(view->list()->window(), row_of("notes.txt"));
    BookEntry* notes_entry = select("notes.txt").book_entry();
    deliver_mouse(m_frame->window(), WM_LBUTTONDOWN, notes, MK_LBUTTON);
    pump_messages();
    deliver_mouse(m_frame->window(), WM_MOUSEMOVE, to, MK_LBUTTON);
    pump_messages();
    EXPECT_TRUE(view->is_dragging());
    deliver_mouse(m_frame->window(), WM_LBUTTONUP, to, 0);
    pump_messages();
    EXPECT_TRUE(notes_entry->in_reading_list(wide(u"New Reading List")));
}

TEST_F(LibraryInFrame, TheRowMenuMarksTheRatingAndTheListsAndGreysAnUpdatingSubscription)
{
    ASSERT_TRUE(model().add_reading_list(wide(u"Holiday")));
    ASSERT_TRUE(model().add_reading_list(wide(u"Work")));
    ASSERT_TRUE(run(1001));
    ContentListItem& row = select("stored.prc");
    ASSERT_TRUE(run(RATING_COMMAND_FIRST + 4));
    EXPECT_EQ(utf8(row.value(wide(u"Rating"))), "4");
    ASSERT_TRUE(row.book_entry()->add_to_reading_list(wide(u"Work"), true));

    std::unique_ptr<Menu> menu = view->item_menu(row);
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->items.size(), 5u);
    EXPECT_EQ(menu->items[0].command, 40146u);
    EXPECT_TRUE(menu->items[0].state & MFS_DEFAULT);
    Menu& ratings = *menu->items[3].submenu;
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(bool(ratings.items[k].state & MFS_CHECKED), k == 4) << k;
    Menu& lists = *menu->items[4].submenu;
    ASSERT_EQ(lists.items.size(), 4u); // "(New List)", a separator, the two lists
    EXPECT_EQ(lists.items[0].command, 40004u);
    EXPECT_EQ(lists.items[2].command, 50000u);
    EXPECT_EQ(lists.items[2].text, u"Holiday");
    EXPECT_FALSE(lists.items[2].state & MFS_CHECKED);
    EXPECT_EQ(lists.items[3].command, 50001u);
    EXPECT_TRUE(lists.items[3].state & MFS_CHECKED);
    EXPECT_NE(menu->find_command(40114), nullptr); // Get Book Information
    EXPECT_EQ(menu->find_command(40132), nullptr); // no Unsubscribe for a book

    // A subscription's row: menu 160, its items disabled while it updates.
    BookEntry* news_book = model().add_file(string_of((library / "palm.pdb").u16string()));
    ASSERT_NE(news_book, nullptr);
    ASSERT_TRUE(view->add_subscription_row(*news_book));
    EXPECT_FALSE(view->add_subscription_row(*news_book)); // never twice
    ContentListItem* subscription = nullptr;
    for (uint32_t i = 0; i < view->list()->item_count(); ++i)
        if (view->list()->item(i)->is_subscription())
            subscription = view->list()->item(i);
    ASSERT_NE(subscription, nullptr);
    for (bool updating : {false, true}) {
        SCOPED_TRACE(updating);
        services.news->running = updating;
        std::unique_ptr<Menu> news = view->item_menu(*subscription);
        ASSERT_NE(news, nullptr);
        EXPECT_EQ(news->items[1].command, 40133u);
        EXPECT_TRUE(news->find_command(40135)->state & MFS_GRAYED); // Repair, greyed always
        for (uint32_t command : {40146u, 40133u, 40132u})
            EXPECT_EQ(bool(news->find_command(command)->state & MFS_GRAYED), updating) << command;
    }
}

TEST_F(LibraryInFrame, AnUpdatingSubscriptionTurnsItsArrowsThenShowsTheUpdatedDot)
{
    ASSERT_TRUE(run(1001));
    BookEntry* news_book = model().add_file(string_of((library / "palm.pdb").u16string()));
    ASSERT_NE(news_book, nullptr);
    ASSERT_TRUE(view->add_subscription_row(*news_book));
    ContentListView& list = *view->list();
    int32_t news_row = -1, book_row = -1;
    for (int32_t r = 0; r < list.row_count(); ++r) {
        auto* item = static_cast<ContentListItem*>(list.item_at(r));
        if (item->is_subscription())
            news_row = r;
        else if (fs::path(utf8(item->value(wide(u"File")))).filename() == "stored.prc")
            book_row = r;
    }
    ASSERT_GE(news_row, 0);
    ASSERT_GE(book_row, 0);
    ASSERT_TRUE(list.set_item_image(book_row, 0));
    services.news->running = true;
    std::vector<int32_t> frames;
    for (int tick = 0; tick < 8; ++tick) {
        ASSERT_TRUE(view->on_timer(TIMER_NEWS_UPDATE));
        frames.push_back(list.item_image(news_row));
    }
    EXPECT_EQ(frames, (std::vector<int32_t> {2, 3, 4, 5, 6, 7, 2, 3}));
    EXPECT_EQ(list.item_image(book_row), 0);
    // The update over: the dot.
    services.news->running = false;
    ASSERT_TRUE(view->on_timer(TIMER_NEWS_UPDATE));
    EXPECT_EQ(list.item_image(news_row), 1);
    EXPECT_EQ(list.item_image(book_row), 0);
    // Another timer is not the view's; the toolbar request resets the images.
    EXPECT_FALSE(view->on_timer(TIMER_NEWS_UPDATE + 1));
    (void)view->toolbar_buttons();
    EXPECT_EQ(list.item_image(news_row), 0);
    // While its update runs, a subscription does not open.
    services.news->running = true;
    list.select_row(news_row);
    EXPECT_FALSE(view->open_selected());
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].text, u"The eNews file is not extracted yet.");
}

TEST_F(LibraryInFrame, BookInformationIsAskedByStoreIdOrGuidAndItsReplyFillsTheRows)
{
    ASSERT_TRUE(run(1002));
    ContentListItem& stored = select("stored.prc");
    // The book's store identifier, percent-coded.
    EXPECT_EQ(utf8(view->book_information_query(&stored)), "ID=QS%2012%263");
    ASSERT_TRUE(run(40114));
    ASSERT_EQ(services.web->queries.size(), 1u);
    EXPECT_EQ(services.web->queries[0], std::make_pair(std::string("ID=QS%2012%263"), false));
    // The Tools command: every shown book row, each term followed by "&", quietly.
    ASSERT_TRUE(run(1001));
    ASSERT_TRUE(run(40147));
    ASSERT_EQ(services.web->queries.size(), 2u);
    const std::string all = services.web->queries[1].first;
    EXPECT_TRUE(services.web->queries[1].second);
    size_t terms = 0;
    for (size_t at = all.find('&'); at != std::string::npos; at = all.find('&', at + 1))
        ++terms;
    EXPECT_EQ(terms, 4u) << all;
    EXPECT_EQ(all.back(), '&');
    EXPECT_NE(all.find("ID=QS%2012%263&"), std::string::npos) << all;
    // A book without a store identifier goes by its Guid.
    ContentListItem& palm = select("palm.pdb");
    String guid;
    ASSERT_TRUE(palm.book_entry()->guid(guid));
    String coded;
    ASSERT_TRUE(percent_code_string(guid, coded, true));
    EXPECT_EQ(utf8(view->book_information_query(&palm)), "GUID=" + utf8(coded));

    // The reply: an item naming the PalmDoc document by its Guid (cut at
    // ":" on our side, compared without case) and one naming nothing.
    std::string own = utf8(palm.value(wide(u"Guid")));
    own = own.substr(0, own.find(':'));
    std::string upper = own;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    fs::path reply = m_folder / "reply.xml";
    std::ofstream(reply) << "<?xml version=\"1.0\"?><Items><item><Guid>" << upper
                         << "</Guid><Publisher>Pequod &amp; Sons</Publisher><Genre>Sea</Genre>"
                            "<Author>Herman</Author><Language>en</Language>"
                            "<Abstract>A whale.</Abstract><Cover>http://x.example/c/moby.jpg"
                            "</Cover></item><Item><Guid></Guid><BookID></BookID>"
                            "<Author>Nobody</Author></Item></Items>";
    view->apply_book_information(string_of(reply.u16string()));
    EXPECT_EQ(utf8(palm.value(wide(u"Publisher"))), "Pequod & Sons");
    EXPECT_EQ(utf8(palm.value(wide(u"Genre"))), "Sea");
    EXPECT_EQ(utf8(palm.value(wide(u"Author"))), "Herman");
    EXPECT_EQ(utf8(palm.value(wide(u"Abstract"))), "A whale.");
    String cover;
    ASSERT_TRUE(palm.book_entry()->cover(cover));
    EXPECT_EQ(utf8(cover), "moby.jpg");
    // The empty Guid and BookID matched nothing.
    EXPECT_NE(utf8(select("stored.prc").value(wide(u"Author"))), "Nobody");
    // A reply that does not load changes nothing.
    std::ofstream(m_folder / "broken.xml") << "<Items><Item><Author>X";
    view->apply_book_information(string_of((m_folder / "broken.xml").u16string()));
    view->apply_book_information(string_of((m_folder / "missing.xml").u16string()));
    EXPECT_EQ(utf8(select("palm.pdb").value(wide(u"Author"))), "Herman");
}

TEST_F(LibraryInFrame, AReadingListAndTheOpenBooksLookBothOutliveTheProgram)
{
    // The library keeps its reading lists and the reading session its
    // display preferences in the one global parameter file: neither's
    // save may drop what the other changed while both were open.
    ASSERT_TRUE(m_frame->open_book(string_of((library / "stored.prc").u16string())));
    pump_messages();
    BookDisplayParams* params = m_frame->reader_host()->display_params();
    ASSERT_NE(params, nullptr);
    int32_t wanted = params->text_size() + std::max(1, params->size_step());
    if (wanted > params->largest_size())
        wanted = params->smallest_size();
    ASSERT_TRUE(params->set_text_size(wanted));
    ASSERT_TRUE(model().add_reading_list(wide(u"Holiday")));
    m_frame.reset();
    pump_messages();

    String data_folder;
    app_data_folder(data_folder);
    GlobalParameterFile file;
    ASSERT_FALSE(file.open_default(&data_folder, true));
    EXPECT_NE(file.find_category(u"Holiday", 7), ANNOTATION_NO_RECORD);
    BookDisplayParams stored;
    stored.attach(&file);
    ASSERT_TRUE(stored.load(false));
    EXPECT_EQ(stored.text_size(), wanted);
}

TEST_F(LibraryInFrame, DeleteAsksThenTheFileAndItsRowGo)
{
    ASSERT_TRUE(run(1001));
    select("notes.txt");
    // Declined: both stay.
    kit.then([&] { kit.press(IDCANCEL); });
    EXPECT_FALSE(run(40034));
    EXPECT_TRUE(fs::exists(library / "notes.txt"));
    EXPECT_NE(row_of("notes.txt"), -1);
    // Accepted: the file is gone, then its row; a row stays selected.
    kit.then([&] { kit.press(IDOK); });
    EXPECT_TRUE(run(40034));
    EXPECT_FALSE(fs::exists(library / "notes.txt"));
    EXPECT_EQ(row_of("notes.txt"), -1);
    EXPECT_GE(view->list()->selected_row(), 0);
    // The library refreshed while the question is open (its folder watcher
    // saw a change): the row the delete works on stays until it is answered.
    select("stored.prc");
    kit.then([&] {
        view->folder_rescanned(wide(u""));
        pump_messages();
        kit.press(IDOK);
    });
    EXPECT_TRUE(run(40034));
    EXPECT_FALSE(fs::exists(library / "stored.prc"));
    EXPECT_EQ(row_of("stored.prc"), -1);
    pump_messages();
    EXPECT_EQ(row_of("stored.prc"), -1);
    EXPECT_NE(row_of("page.html"), -1);
    // With "AskBeforeDelete" off, no question.
    ReaderSettings::set_bool(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, false);
    select("page.html");
    const size_t opened = kit.log.size();
    EXPECT_TRUE(run(40034));
    EXPECT_EQ(kit.log.size(), opened);
    EXPECT_FALSE(fs::exists(library / "page.html"));
    // A file that cannot go keeps its row and says why.
    select("palm.pdb");
    fs::permissions(library, fs::perms::owner_write, fs::perm_options::remove);
    if (std::ofstream(library / "probe"))
        GTEST_SKIP() << "the folder stays writable (root)";
    EXPECT_FALSE(run(40034));
    EXPECT_TRUE(fs::exists(library / "palm.pdb"));
    EXPECT_NE(row_of("palm.pdb"), -1);
}

TEST_F(LibraryInFrame, AnAddedFileFromElsewhereIsCopiedShownSelectedAndAskedAbout)
{
    fs::create_directories(m_folder / "downloads");
    std::ofstream(m_folder / "downloads" / "notes.txt") << "Other notes.";
    ASSERT_TRUE(run(1004));
    view->set_filters(wide(u"Holiday"), wide(u""));
    ASSERT_TRUE(view->add_file(string_of((m_folder / "downloads" / "notes.txt").u16string())));
    // The filters are cleared; the copy takes a free name beside the book of that name.
    EXPECT_TRUE(utf16_of(view->reading_list_filter()).empty());
    EXPECT_TRUE(fs::exists(library / "notes (2).txt"));
    EXPECT_EQ(added_bytes(library / "notes.txt"), "Plain notes.");
    ContentListItem* row = view->list()->selected_content_item();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(fs::path(utf8(row->value(wide(u"File")))).filename(), "notes (2).txt");
    ASSERT_EQ(services.web->queries.size(), 1u);
    EXPECT_TRUE(services.web->queries[0].second); // quietly
    // A file the library already holds is only shown.
    ASSERT_TRUE(view->add_file(string_of((library / "page.html").u16string())));
    EXPECT_EQ(
        fs::path(utf8(view->list()->selected_content_item()->value(wide(u"File")))).filename(),
        "page.html");
    // A file the library cannot take leaves no copy.
    std::ofstream(m_folder / "downloads" / "movie.avi") << "not a book";
    EXPECT_FALSE(view->add_file(string_of((m_folder / "downloads" / "movie.avi").u16string())));
    EXPECT_FALSE(fs::exists(library / "movie.avi"));
}

TEST_F(LibraryInFrame, ABookCopiedIntoTheLibraryFolderShowsWithoutARefresh)
{
    ASSERT_TRUE(run(1001));
    ASSERT_TRUE(test::wait_until(
        "the library's folders watched", [&] { return view->watching(); },
        [] { pump_messages(); }));
    select("palm.pdb");
    // Copied in whole beside the books, as a file manager does.
    fs::create_directories(m_folder / "incoming");
    test::PdbImage other = test::palmdoc_document("Another text.", false);
    other.name = "Arrived";
    write(m_folder / "incoming" / "arrived.pdb", other.build());
    fs::rename(m_folder / "incoming" / "arrived.pdb", library / "arrived.pdb");
    EXPECT_TRUE(test::wait_until(
        "the copied book's row", [&] { return row_of("arrived.pdb") >= 0; },
        [] { pump_messages(); }));
    // The row chosen before stays chosen.
    ContentListItem* chosen = view->list()->selected_content_item();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fs::path(utf8(chosen->value(wide(u"File")))).filename(), "palm.pdb");
    // And a book removed outside goes.
    fs::remove(library / "notes.txt");
    EXPECT_TRUE(test::wait_until(
        "the removed book's row gone", [&] { return row_of("notes.txt") < 0; },
        [] { pump_messages(); }));
}

// A library of 50,000 entries with a damaged annotation file and a title
// of every kind of character: the view lists every one, switches, searches
// and edits without a crash or a hang.
class LargeLibraryInFrame : public LibraryInFrame {
protected:
    LargeLibraryInFrame()
        : LibraryInFrame(true)
    {
    }
    void SetUp() override
    {
        fs::create_directories(library / "eBooks");
        // Plain paths and stdio: test code is built without optimisation,
        // where path objects and a stream for each of 50,000 files cost a
        // third of the files' making.
        const std::string shelves = (library / "eBooks" / "shelf ").string();
        for (int i = 0; i < LARGE_LIBRARY - 4; ++i) {
            const std::string shelf = shelves + std::to_string(i % 100);
            if (i < 100)
                fs::create_directories(shelf);
            const std::string number = std::to_string(i);
            const std::string text = "Note " + number + ".";
            std::FILE* note = std::fopen((shelf + "/note " + number + ".txt").c_str(), "wb");
            ASSERT_NE(note, nullptr);
            ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), note), text.size());
            ASSERT_EQ(std::fclose(note), 0);
        }
        // Beside the fixture's books: an annotation file of noise for one of them.
        std::ofstream(library / "stored.qst", std::ios::binary) << std::string(300, '\xFF');
        LibraryInFrame::SetUp();
    }
    static constexpr int LARGE_LIBRARY = 50000;
};

TEST_F(LargeLibraryInFrame, FiftyThousandEntriesListSwitchSearchAndTakeAnyTitle)
{
    ASSERT_TRUE(run(1001));
    EXPECT_EQ(view->list()->row_count(), LARGE_LIBRARY);
    ASSERT_TRUE(run(1004));
    EXPECT_EQ(view->list()->row_count(), LARGE_LIBRARY - 2);
    ASSERT_TRUE(run(1002));
    EXPECT_EQ(shown(), (std::vector<std::string> {"stored.prc"}));
    ASSERT_TRUE(run(1001));
    EXPECT_TRUE(view->set_search_text(wide(u"note 4999")));
    EXPECT_EQ(view->list()->row_count(), 7); // 4999 and 49990 to 49995
    EXPECT_TRUE(view->set_search_text(wide(u"")));
    EXPECT_EQ(view->list()->row_count(), LARGE_LIBRARY);
    // The book with the damaged annotation file is listed, and takes a
    // title of separators, control characters and 5,000 characters.
    ContentListItem& stored = select("stored.prc");
    std::u16string title = u"a;b\tc\r\nd\x01[e]\\f/g";
    title += std::u16string(5000, u'\u00e9');
    stored.set_text(wide(u"Name"), string_of(title));
    EXPECT_EQ(utf16_of(stored.value(wide(u"Name"))), title);
    std::unique_ptr<Menu> menu = view->item_menu(stored);
    EXPECT_NE(menu, nullptr);
    view->list()->refresh_selected();
}

} // namespace frame_view

} // namespace
} // namespace quil
