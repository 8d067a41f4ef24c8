// The Now Reading view: the page rectangle of each layout, the annotations
// pane's strip, the toolbars of the document kinds, the ranges finds start
// with, and the view's commands as they reach the shown book.
#include "core/thread/progress_task.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/now_reading_view.h"
#include "shell/posted_strings.h"
#include "shell/string_text.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/scratch_path.h"
#include "widgets/scale_ratio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// The page keeps 10 pixels free on each side of the area. The paper layout then makes the width
// three quarters of the height: in 700 by 500 the height is 480, the width 360, and centring puts
// the left edge at (700 - 360) / 2 = 170. When 360 does not fit, as in the 300 wide area, the page
// takes the 280 that are left and keeps its full height. The last row moves the area by (100, 40),
// and the page must move with it.
TEST(PageRectangle, EachLayoutPlacesThePageInTheBookArea)
{
    struct Case {
        const char* label;
        int32_t layout;
        IntRect area;
        IntRect page;
    } cases[] = {
        {"paper book: three quarters of the height", LAYOUT_PAPER_BOOK, {0, 0, 700, 500},
            {170, 10, 530, 490}},
        {"paper book in a narrow area: the width", LAYOUT_PAPER_BOOK, {0, 0, 300, 500},
            {10, 10, 290, 490}},
        {"full width", LAYOUT_FULL_WIDTH, {0, 0, 700, 500}, {10, 10, 690, 490}},
        {"two pages", LAYOUT_TWO_PAGES, {0, 0, 700, 500}, {10, 10, 690, 490}},
        {"newspaper", LAYOUT_NEWSPAPER, {0, 0, 700, 500}, {10, 10, 690, 490}},
        {"an area away from the origin", LAYOUT_PAPER_BOOK, {100, 40, 800, 540},
            {270, 50, 630, 530}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_rectangle(c.layout, c.area), c.page) << c.label;
}

// With the pane shown, book_area cuts 200 pixels off the right edge, so 900 becomes 700.
// page_rectangle then works on the reduced area. The paper page is still 360 wide there, because
// its width comes from the height, which the pane leaves alone.
TEST(PageRectangle, TheAnnotationsPaneTakesTwoHundredPixelsAtTheRight)
{
    EXPECT_EQ(book_area({0, 0, 900, 500}, false), (IntRect {0, 0, 900, 500}));
    EXPECT_EQ(book_area({0, 0, 900, 500}, true), (IntRect {0, 0, 700, 500}));
    EXPECT_EQ(page_rectangle(LAYOUT_PAPER_BOOK, book_area({0, 0, 900, 500}, true)).width(), 360);
}

// The arrangement is the number the view hands to the book's set_page_arrangement. Paper book and
// full width differ only in the page's rectangle, so they share arrangement 1.
TEST(PageArrangement, OneForTheSinglePageLayouts)
{
    EXPECT_EQ(page_arrangement(LAYOUT_PAPER_BOOK), 1);
    EXPECT_EQ(page_arrangement(LAYOUT_FULL_WIDTH), 1);
    EXPECT_EQ(page_arrangement(LAYOUT_TWO_PAGES), 2);
    EXPECT_EQ(page_arrangement(LAYOUT_NEWSPAPER), 3);
}

// Reduces a toolbar to its command ids in button order, so a test can compare a whole table in one
// expectation and check styles, images and texts only where they matter.
std::vector<int32_t> commands_of(const std::vector<ToolbarButtonSpec>& buttons)
{
    std::vector<int32_t> out;
    for (const ToolbarButtonSpec& b : buttons)
        out.push_back(b.command);
    return out;
}

TEST(NowReadingToolbar, EachKindHasItsTable)
{
    // The two flags after the kind are the bookmark state and the playing state. The indices below
    // follow the command list: index 7 is command 40105, the bookmark button, and index 10 is
    // 40044.
    std::vector<ToolbarButtonSpec> book = now_reading_toolbar(SHOWN_BOOK, false, false);
    EXPECT_EQ(commands_of(book),
        (std::vector<int32_t> {
            40145, 40106, 40048, 40049, 40045, 40080, 40081, 40105, 40152, 40107, 40044, 2002}));
    EXPECT_EQ(book[0].style, 0x90);
    EXPECT_EQ(book[0].text_id, 5420u);
    EXPECT_EQ(book[9].style, 0x90);
    EXPECT_EQ(book[10].style, 0x12);
    EXPECT_EQ(book[2].style, 0x10);
    EXPECT_EQ(book[7].image, 7);
    EXPECT_EQ(book[7].text_id, 5002u);
    // A page with a bookmark: the button removes it.
    std::vector<ToolbarButtonSpec> marked = now_reading_toolbar(SHOWN_BOOK, true, false);
    EXPECT_EQ(marked[7].image, 29);
    EXPECT_EQ(marked[7].text_id, 5224u);
    // With nothing shown, the toolbar has the same commands as for a book, so it is never an empty
    // table.
    EXPECT_EQ(commands_of(now_reading_toolbar(SHOWN_NONE, false, false)), commands_of(book));

    EXPECT_EQ(commands_of(now_reading_toolbar(SHOWN_PAGES, false, false)),
        (std::vector<int32_t> {50000, 50001, 50002, 50003, 40045, 40044, 2002}));

    // Only the first audio button depends on the playing flag: its image and text change between
    // the two states.
    std::vector<ToolbarButtonSpec> paused = now_reading_toolbar(SHOWN_AUDIO, false, false);
    std::vector<ToolbarButtonSpec> playing = now_reading_toolbar(SHOWN_AUDIO, false, true);
    EXPECT_EQ(commands_of(paused), (std::vector<int32_t> {40149, 40148, 40150, 40151, 40019}));
    EXPECT_EQ(paused[0].image, 0);
    EXPECT_EQ(paused[0].text_id, 5277u);
    EXPECT_EQ(playing[0].image, 20);
    EXPECT_EQ(playing[0].text_id, 5276u);
}

// The second argument is the current position, here 5000. A find backwards ends at that position
// and a find forwards starts one past it, at 5001, so that a repeated find moves on instead of
// starting at the same place again. First and last ignore the position and give 0 for both ends.
TEST(FindStart, EachModeSearchesFromItsPlace)
{
    struct Case {
        int32_t mode;
        uint32_t from, to;
    } cases[] = {
        {FIND_MODE_FIRST, 0, 0},
        {FIND_MODE_LAST, 0, 0},
        {FIND_MODE_PREVIOUS, 0, 5000},
        {FIND_MODE_NEXT, 5001, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        FindStart s = find_start(c.mode, 5000);
        EXPECT_EQ(s.from, c.from) << c.mode;
        EXPECT_EQ(s.to, c.to) << c.mode;
    }
}

// A book that records what the view asks of it.
class RecordingBook : public ShownBook {
public:
    // Tests set these fields directly to script the book's answers. The defaults describe an open
    // book that has history to go back to and no bookmark on its page, which is the state each
    // fixture test starts from.
    int32_t kind = SHOWN_BOOK;
    bool back = true;
    bool bookmarked = false;
    // One entry for each recorded request, in the order made. Queries such as document_kind or
    // can_go_back leave no entry, so a test may compare the whole vector without counting how
    // often the view asks for state.
    std::vector<std::string> calls;
    std::u16string link = u"/books/one.prc";
    bool smoothing = false;
    // When set, the smoothing state lives in this outside variable instead of in the book. A test
    // can then still read it after the view has destroyed the book.
    bool* mirror = nullptr; // outlives the book
    FindResult find_result = FindResult::NOT_FOUND;

    BookAnnotationFile* annotation_store() override { return nullptr; }
    bool go_to_annotation(uint32_t) override { return false; }
    bool delete_annotation(uint32_t) override { return false; }
    int32_t document_kind() override { return kind; }
    bool execute(int32_t n) override
    {
        // Entries that begin with "reader" carry the number given to execute, which is the
        // reader's own command number and not the menu id the view received.
        calls.push_back("reader " + std::to_string(n));
        return true;
    }
    bool can_go_back() override { return back; }
    bool go_to_first_page() override
    {
        calls.push_back("first");
        return true;
    }
    bool go_to_last_page() override
    {
        calls.push_back("last");
        return true;
    }
    bool move_pages(int32_t by) override
    {
        calls.push_back("move " + std::to_string(by));
        return true;
    }
    bool page_has_bookmark() override { return bookmarked; }
    bool is_playing() override { return false; }
    FindResult find(const std::u16string&, int32_t& mode, bool, bool) override
    {
        // Only the mode is recorded; the text and both flags are dropped. The mode comes in by
        // reference and is left as it was, so the view keeps the mode it had.
        calls.push_back("find " + std::to_string(mode));
        return find_result;
    }
    std::u16string link_text() override { return link; }
    void close_document() override
    {
        calls.push_back("close");
        // Closing clears both the link and the kind, so that the view's later questions about an
        // open book get the answers of an empty reader.
        link.clear();
        kind = SHOWN_NONE;
    }
    void set_page_arrangement(int32_t a) override
    {
        calls.push_back("arrangement " + std::to_string(a));
    }
    void set_font_smoothing(bool on) override
    {
        smoothing = on;
        if (mirror)
            *mirror = on;
    }
    bool font_smoothing() override { return mirror ? *mirror : smoothing; }
};

// The reading side of a book: its pages, its audio and its sources.
class RecordingReading : public ShownReading {
public:
    // The ampersand here and the angle brackets in the track name are deliberate test data: both
    // must arrive escaped in the task's message.
    std::u16string book_title = u"Pride & Prejudice";
    bool page_view = true;
    int32_t count = 200, current = 12;
    int32_t length = 754, position = 65;
    std::u16string track = u"Chapter <1>";
    std::vector<std::u16string> sources, tracks;
    // The reading appends to the book's vector, so requests to either object appear in one
    // sequence. It is a reference, so the book must be alive whenever one of the recording methods
    // below runs.
    std::vector<std::string>& calls; // the book's

    explicit RecordingReading(std::vector<std::string>& book_calls)
        : calls(book_calls)
    {
    }
    std::u16string title() override { return book_title; }
    bool pages(int32_t& c, int32_t& p) override
    {
        // Both values are written even when page_view is false. A view that used them without
        // looking at the result would show wrong steps, which the "no page view" case of the
        // reading task test detects.
        c = count;
        p = current;
        return page_view;
    }
    bool go_to_page(int32_t page) override
    {
        calls.push_back("page " + std::to_string(page));
        return true;
    }
    int32_t audio_length() override { return length; }
    int32_t audio_position() override { return position; }
    bool seek_audio(int32_t seconds) override
    {
        calls.push_back("seek " + std::to_string(seconds));
        return true;
    }
    std::u16string track_name() override { return track; }
    std::vector<std::u16string> source_names() override { return sources; }
    std::vector<std::u16string> track_names() override { return tracks; }
    bool go_to_source(int32_t i) override
    {
        calls.push_back("source " + std::to_string(i));
        return true;
    }
    bool play_track(int32_t i) override
    {
        calls.push_back("track " + std::to_string(i));
        return true;
    }
};

// The top bar as the view sees it: tasks under a progress root that keeps
// their last messages, the formatters, and the search box's focus.
class RecordingTaskBar : public ViewTaskBar, public ProgressRoot {
public:
    struct Begun {
        ProgressTask* task;
        TopBarView* owner;
        bool animated;
        ProgressFormatter* formatter;
        bool secondary;
    };
    // Every task begun, with the arguments it was begun with. The entries are never removed, so
    // the size counts all tasks of the test, while the ended list tells which of them were
    // finished.
    std::vector<Begun> begun;
    std::vector<ProgressTask*> ended;
    std::vector<std::string> messages;
    progress::PageFormatter pages;
    TimeFormatter times;
    int focused = 0;

    ProgressTask* begin_task(
        TopBarView* owner, bool animated, ProgressFormatter* formatter, bool secondary) override
    {
        // The bar is its own progress root: the task becomes its child, and what the view writes
        // to the task comes back through on_message below.
        ProgressTask* task = add_child(100, 1.0, 0);
        begun.push_back({task, owner, animated, formatter, secondary});
        return task;
    }
    // Ending only notes the pointer and does not touch the task, so tests can compare the ended
    // pointers with those in begun.
    void end_task(ProgressTask* task) override { ended.push_back(task); }
    // The formatters are handed out by address, so a test can tell which one a task was begun with
    // by comparing pointers.
    ProgressFormatter* page_formatter() override { return &pages; }
    ProgressFormatter* time_formatter() override { return &times; }
    void focus_search() override { ++focused; }
    void on_message(ProgressTask*, int32_t, const String& text) override
    {
        messages.push_back(test::utf8(text));
    }
    // The task's (done, total).
    static std::pair<uint32_t, uint32_t> steps_of(ProgressTask* task)
    {
        uint32_t done = 0, total = 0;
        task->steps(&done, &total);
        return {done, total};
    }
};

// Builds a visible view of 900 by 500 with an open book of 200 pages at page 12, inside a plain
// main window. The view owns the book and the reading; m_book and m_reading are borrowed pointers
// that are valid only until TearDown resets m_view.
class ReaderView : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        m_folder = test::scratch_path("now-reading-view");
        fs::create_directories(m_folder);
        // The frame gets a file path in a scratch folder made for the test, which TearDown deletes
        // again.
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        // The registration's result is ignored, since SetUp runs for each test of the fixture and
        // registers the same class name every time.
        WindowClass cls;
        cls.name = "NowReadingTestMain";
        cls.proc = def_window_proc;
        (void)register_class(cls);
        m_main = create_window(
            "NowReadingTestMain", "", WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr);
        // The raw pointer is kept before the move below hands the book to the view. Moving the
        // unique_ptr does not move the book itself, so the reading's reference to its calls stays
        // valid.
        auto book = std::make_unique<RecordingBook>();
        m_book = book.get();
        auto reading = std::make_unique<RecordingReading>(m_book->calls);
        m_reading = reading.get();
        m_view = std::make_unique<ReaderViewHost>(*m_frame, std::move(book), std::move(reading));
        // The bar must be set before the view is shown, because showing it with a book begins the
        // reading task there.
        m_view->set_top_bar(&m_bar);
        ASSERT_TRUE(m_view->create_window(m_main, {0, 0, 900, 500}));
        m_view->move({0, 0, 900, 500});
        m_view->show(true);
    }
    void TearDown() override
    {
        // The frame has no window: what the view posted to it waits in the
        // thread's queue.
        Message m;
        // The queue belongs to the thread and not to the view, so messages left here could be read
        // by the next test. Only MSG_VIEW_COMMAND carries a posted string list in its parameters;
        // other messages are just removed.
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == MSG_VIEW_COMMAND) {
                StringArray texts;
                intptr_t kind = 0;
                take_posted_string_list(m.wparam, m.lparam, texts, kind);
            }
        // The view goes first, because it was built on the frame and its window lies in m_main.
        // The folder goes last, after the frame that was given a path in it.
        m_view.reset();
        (void)destroy_window(m_main);
        m_frame.reset();
        fs::remove_all(m_folder);
    }
    // Sends a command with 0 as its second argument, which stands for no place on the screen, as
    // when a command comes from the menu bar.
    bool command(uint32_t id) { return m_view->command(id, 0); }

    fs::path m_folder;
    std::unique_ptr<MainFrame> m_frame;
    WindowHandle m_main = nullptr;
    RecordingBook* m_book = nullptr;
    RecordingReading* m_reading = nullptr;
    RecordingTaskBar m_bar;
    std::unique_ptr<ReaderViewHost> m_view;
};

// Each menu id must cause exactly one request to the book. Most become a reader command number for
// execute; first and last page have methods of their own, and 40048 and 40049 move by two pages
// back or forward. An id the view does not know returns false.
TEST_F(ReaderView, ReadingCommandsGoToTheReaderController)
{
    struct Case {
        uint32_t command;
        std::string call;
    } cases[] = {
        {40039, "reader 79"},
        {40045, "reader 21"},
        {40046, "reader 20"},
        {40047, "first"},
        {40048, "move -2"},
        {40049, "move 2"},
        {40050, "last"},
        {40051, "reader 18"},
        {40080, "reader 11"},
        {40081, "reader 12"},
        {40105, "reader 16"},
        {40106, "reader 22"},
        {40131, "reader 111"},
        {40152, "reader 41"},
        {50000, "reader 28"},
        {50001, "reader 30"},
        {50002, "reader 27"},
        {50003, "reader 26"},
    };
    for (const Case& c : cases) {
        m_book->calls.clear();
        EXPECT_TRUE(command(c.command)) << c.command;
        EXPECT_EQ(m_book->calls, (std::vector<std::string> {c.call})) << c.command;
    }
    EXPECT_FALSE(command(39999));
}

// The view commands the view posted to the main window: (kind, texts).
std::vector<std::pair<intptr_t, int32_t>> posted_view_commands()
{
    std::vector<std::pair<intptr_t, int32_t>> out;
    Message m;
    // The filter from MSG_VIEW_COMMAND to itself picks out this message alone, and PM_REMOVE takes
    // it off the queue. A second call therefore returns only what was posted since the first,
    // which is why tests call it once beforehand and drop the result.
    while (peek_message(m, nullptr, MSG_VIEW_COMMAND, MSG_VIEW_COMMAND, PM_REMOVE)) {
        StringArray texts;
        intptr_t kind = 0;
        take_posted_string_list(m.wparam, m.lparam, texts, kind);
        out.emplace_back(kind, texts.count());
    }
    return out;
}

TEST_F(ReaderView, BackWithoutHistoryGoesToTheLibrary)
{
    (void)posted_view_commands();
    // Without history, the view asks nothing of the book and posts view command 4 without texts
    // instead. The command still counts as handled.
    m_book->back = false;
    EXPECT_TRUE(command(MENU_GO_TO_BACK));
    EXPECT_TRUE(m_book->calls.empty());
    EXPECT_EQ(posted_view_commands(), (std::vector<std::pair<intptr_t, int32_t>> {{4, 0}}));
}

TEST_F(ReaderView, ShownWithoutABookItTellsTheUserAndAsksForTheLibrarysEBooks)
{
    // SetUp has already shown the view with a book, so it is hidden first and its messages
    // dropped. The show below then meets an empty reader as if for the first time.
    m_view->show(false);
    (void)posted_view_commands();
    m_book->link.clear();
    m_book->kind = SHOWN_NONE;
    // The kit collects message boxes while it lives, so it has to exist before the view is shown.
    FakeDialogKit kit;
    m_view->show(true);
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].owner, m_frame->window());
    EXPECT_EQ(kit.boxes[0].text,
        u"There is no opened book yet. Please Go to the Library and open an eBook by double "
        u"clicking on it");
    EXPECT_EQ(kit.boxes[0].caption, u"Quillstone Reader");
    EXPECT_EQ(kit.boxes[0].style, uint32_t(MB_ICONINFORMATION));
    EXPECT_EQ(posted_view_commands(), (std::vector<std::pair<intptr_t, int32_t>> {{8, 0}}));
    // Nothing else: the view stays hidden and takes no command.
    EXPECT_FALSE(is_window_visible(m_view->window()));
    EXPECT_FALSE(m_view->annotations_pane().is_visible());
    EXPECT_FALSE(command(40049));
    // A book on its way: the view shows and waits for it, telling nothing.
    m_view->show(false);
    // The reader is still empty here, exactly as before. Only expect_book, called ahead of show,
    // makes the difference between the message with the view hidden and a view that is visible and
    // silent.
    m_view->expect_book();
    m_view->show(true);
    EXPECT_EQ(kit.boxes.size(), 1u);
    EXPECT_TRUE(posted_view_commands().empty());
    EXPECT_TRUE(is_window_visible(m_view->window()));
}

TEST_F(ReaderView, AHiddenViewTakesNoCommand)
{
    // A hidden view refuses both a reading command and a find command before it asks anything of
    // the book.
    m_view->show(false);
    EXPECT_FALSE(command(40049));
    EXPECT_FALSE(command(MENU_FIND_NEXT));
    EXPECT_TRUE(m_book->calls.empty());
}

TEST_F(ReaderView, FindCommandsSetTheModeAndTheScopeMenuMarksIt)
{
    struct Case {
        uint32_t command;
        int32_t mode;
    } cases[] = {
        {MENU_FIND_NEXT, FIND_MODE_NEXT},
        {MENU_FIND_PREVIOUS, FIND_MODE_PREVIOUS},
        {MENU_FIND_LAST, FIND_MODE_LAST},
        {MENU_FIND_FIRST, FIND_MODE_FIRST},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(command(c.command));
        EXPECT_EQ(m_view->find_mode(), c.mode);
        // The menu is fetched anew after each command, so its check mark has to come from the
        // view's current mode.
        std::unique_ptr<Menu> menu = m_view->search_scope_menu();
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->find_command(c.command)->state & MFS_CHECKED) << c.command;
    }
    // These two commands toggle. Whole word is sent once and ends on; match case is sent twice and
    // ends off again.
    ASSERT_TRUE(command(MENU_FIND_WHOLE_WORD));
    ASSERT_TRUE(command(MENU_FIND_MATCH_CASE));
    ASSERT_TRUE(command(MENU_FIND_MATCH_CASE));
    EXPECT_TRUE(m_view->whole_word());
    EXPECT_FALSE(m_view->case_sensitive());
    // An empty text searches nothing.
    EXPECT_FALSE(m_view->set_search_text(string_of(u"")));
    EXPECT_TRUE(m_book->calls.empty());
}

TEST_F(ReaderView, LayoutsAndThePanePlaceThePage)
{
    ASSERT_TRUE(command(MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO));
    EXPECT_EQ(m_view->layout(), LAYOUT_PAPER_BOOK);
    // Without the pane the book area is the full 900, so the 360 wide page starts at (900 - 360) /
    // 2 = 270.
    EXPECT_EQ(m_view->page_rect(), (IntRect {270, 10, 630, 490}));
    m_view->show_annotations_pane(true);
    EXPECT_TRUE(m_view->annotations_pane().is_visible());
    // The book area is 700 wide: the paper page is 360 wide in it.
    EXPECT_EQ(m_view->page_rect(), (IntRect {170, 10, 530, 490}));
    IntRect pane;
    ASSERT_TRUE(get_window_rect(m_view->annotations_pane().window(), pane));
    IntRect view;
    ASSERT_TRUE(get_window_rect(m_view->window(), view));
    // Window rectangles are in screen coordinates, so the pane's left edge is measured from the
    // view's. The pane takes the last 200 of 900 pixels and thus begins at 700.
    EXPECT_EQ(pane.left - view.left, 700);
    EXPECT_EQ(pane.width(), 200);
    EXPECT_EQ(pane.height(), 500);
    // Cleared so that only the request from the next layout command is compared, and not what the
    // paper layout asked for earlier.
    m_book->calls.clear();
    ASSERT_TRUE(command(MENU_LAYOUT_2_PAGE_DISPLAY));
    EXPECT_EQ(m_view->page_rect(), (IntRect {10, 10, 690, 490}));
    EXPECT_EQ(m_book->calls, (std::vector<std::string> {"arrangement 2"}));
}

TEST_F(ReaderView, TheOpenBookIsClosedOnlyWhenItsLinkIsNamed)
{
    String link;
    ASSERT_TRUE(m_view->open_book_link(link));
    EXPECT_EQ(utf16_of(link), u"/books/one.prc");
    // A different link must leave the book alone. The call further down succeeds with other upper
    // and lower case, so links are compared without regard to case.
    EXPECT_FALSE(m_view->close_book_if_open(string_of(u"/books/two.prc")));
    EXPECT_TRUE(m_book->calls.empty());
    // Read before the close, because the view forgets the task once the book is closed, and the
    // pointer is needed to check which task ended.
    ProgressTask* task = m_view->reading_task();
    EXPECT_TRUE(m_view->close_book_if_open(string_of(u"/BOOKS/One.PRC")));
    EXPECT_EQ(m_book->calls, (std::vector<std::string> {"close"}));
    EXPECT_FALSE(m_view->has_open_book());
    // Its reading task ends with it.
    EXPECT_EQ(m_view->reading_task(), nullptr);
    EXPECT_EQ(m_bar.ended, (std::vector<ProgressTask*> {task}));
}

TEST_F(ReaderView, TheCaptionOpensTheGoToPageDialogExceptForAudio)
{
    m_view->on_caption_click();
    // Reader command 18 is the one that menu command 40051 also runs. An audio book has no pages
    // to go to, so the click does nothing there.
    EXPECT_EQ(m_book->calls, (std::vector<std::string> {"reader 18"}));
    m_book->calls.clear();
    m_book->kind = SHOWN_AUDIO;
    m_view->on_caption_click();
    EXPECT_TRUE(m_book->calls.empty());
}

TEST_F(ReaderView, FontSmoothingIsOnWhileTheViewLivesAndRestoredAfter)
{
    // SetUp created the view, and that alone has turned smoothing on in the book.
    EXPECT_TRUE(m_book->smoothing);
    // The reader's surfaces (the book's display settings) keep the state.
    bool surfaces = false;
    auto book = std::make_unique<RecordingBook>();
    book->mirror = &surfaces;
    {
        // A second view with its own book in an inner scope: creating its window turns smoothing
        // on, and leaving the scope destroys the view. The mirror starts false, so false
        // afterwards is the state from before the view.
        ReaderViewHost other(*m_frame, std::move(book));
        ASSERT_TRUE(other.create_window(m_main, {0, 0, 400, 300}));
        EXPECT_TRUE(surfaces);
    }
    EXPECT_FALSE(surfaces);
}

TEST_F(ReaderView, TheToolbarFollowsTheShownKindAndBookmark)
{
    // The fields change without any notice to the view. toolbar_buttons has to ask the book on
    // each call to return the removing bookmark button here and the shorter table of the other
    // kind below.
    m_book->bookmarked = true;
    std::vector<ToolbarButtonSpec> buttons = m_view->toolbar_buttons();
    ASSERT_EQ(buttons.size(), 12u);
    EXPECT_EQ(buttons[7].text_id, 5224u);
    m_book->kind = SHOWN_PAGES;
    EXPECT_EQ(m_view->toolbar_buttons().size(), 7u);
}

TEST_F(ReaderView, ABookHasAReadingTaskWithItsPageAndEscapedTitle)
{
    // Shown with a book: one task of the view, numbered by pages, not animated.
    ASSERT_EQ(m_bar.begun.size(), 1u);
    const RecordingTaskBar::Begun& begun = m_bar.begun[0];
    EXPECT_EQ(begun.owner, static_cast<TopBarView*>(m_view.get()));
    EXPECT_FALSE(begun.animated);
    EXPECT_EQ(begun.formatter, &m_bar.pages);
    EXPECT_TRUE(begun.secondary);
    EXPECT_EQ(m_view->reading_task(), begun.task);
    EXPECT_EQ(RecordingTaskBar::steps_of(begun.task), (std::pair<uint32_t, uint32_t> {12, 200}));
    ASSERT_FALSE(m_bar.messages.empty());
    EXPECT_EQ(m_bar.messages.back(), "Pride &amp; Prejudice");

    // The rows run in order on one task, and the last depends on the one before it: with no page
    // view the values 10 and 1 are ignored, so the steps must still be the 90 of 90 set by the
    // third row. A page past the count is cut to the count, so 250 of 200 gives 200.
    struct Case {
        const char* label;
        int32_t count, current;
        bool page_view;
        std::pair<uint32_t, uint32_t> steps;
    } cases[] = {
        {"a page further", 200, 13, true, {13, 200}},
        {"a page past the count shows the last", 200, 250, true, {200, 200}},
        {"the last page of a shorter layout", 90, 90, true, {90, 90}},
        {"no page view: the values stay", 10, 1, false, {90, 90}},
    };
    for (const Case& c : cases) {
        m_reading->count = c.count;
        m_reading->current = c.current;
        m_reading->page_view = c.page_view;
        m_view->refresh_reading_task();
        EXPECT_EQ(RecordingTaskBar::steps_of(m_view->reading_task()), c.steps) << c.label;
        EXPECT_EQ(m_bar.messages.back(), "Pride &amp; Prejudice") << c.label;
    }
    // Refreshing keeps the one task.
    EXPECT_EQ(m_bar.begun.size(), 1u);
    EXPECT_TRUE(m_bar.ended.empty());
}

TEST_F(ReaderView, AnAudioBookShowsItsTimeAndTrack)
{
    m_book->kind = SHOWN_AUDIO;
    // The view notices the changed kind on a refresh. It then ends the page task and begins
    // another, since a task keeps the formatter it was begun with.
    m_view->refresh_reading_task();
    // The book's task ended with the change of kind; a new one counts time.
    ASSERT_EQ(m_bar.begun.size(), 2u);
    EXPECT_EQ(m_bar.ended, (std::vector<ProgressTask*> {m_bar.begun[0].task}));
    EXPECT_EQ(m_bar.begun[1].formatter, &m_bar.times);
    EXPECT_EQ(m_view->reading_task_kind(), SHOWN_AUDIO);
    EXPECT_EQ(RecordingTaskBar::steps_of(m_view->reading_task()),
        (std::pair<uint32_t, uint32_t> {65, 754}));
    EXPECT_EQ(m_bar.messages.back(), "Pride &amp; Prejudice - Chapter &lt;1&gt;");
    // Without a title the track alone; a length or position the player
    // does not know stays unknown.
    m_reading->book_title.clear();
    m_reading->length = -1;
    m_reading->position = 3;
    m_view->refresh_reading_task();
    EXPECT_EQ(m_bar.messages.back(), "Chapter &lt;1&gt;");
    EXPECT_EQ(RecordingTaskBar::steps_of(m_view->reading_task()),
        (std::pair<uint32_t, uint32_t> {3, UNKNOWN_STEPS}));
    m_reading->position = -1;
    m_view->refresh_reading_task();
    EXPECT_EQ(RecordingTaskBar::steps_of(m_view->reading_task()),
        (std::pair<uint32_t, uint32_t> {UNKNOWN_STEPS, UNKNOWN_STEPS}));
    EXPECT_EQ(m_bar.begun.size(), 2u);
}

TEST_F(ReaderView, OtherKindsHaveNoReadingTask)
{
    for (int32_t kind : {SHOWN_PAGES, SHOWN_NONE}) {
        m_bar.ended.clear();
        // In the first round this is the book's task, which must end. In the second round there is
        // no task any more, so there is nothing to compare.
        ProgressTask* before = m_view->reading_task();
        m_book->kind = kind;
        m_view->refresh_reading_task();
        EXPECT_EQ(m_view->reading_task(), nullptr) << kind;
        if (before) {
            EXPECT_EQ(m_bar.ended, (std::vector<ProgressTask*> {before})) << kind;
        }
    }
    EXPECT_EQ(m_bar.begun.size(), 1u);
    // A book again: a new task.
    m_book->kind = SHOWN_BOOK;
    m_view->refresh_reading_task();
    EXPECT_EQ(m_bar.begun.size(), 2u);
    EXPECT_EQ(m_view->reading_task(), m_bar.begun[1].task);
}

TEST_F(ReaderView, TheFramesNoticesRefreshTheTaskAfterTheirCommands)
{
    struct Case {
        int32_t command;
        bool refreshes;
    } cases[] = {
        {21, true}, {46, true}, {107, true}, {108, true}, {109, false}, {22, false}, {18, false}};
    for (const Case& c : cases) {
        // Each row sets a page of its own, such as 41 for command 21, and all stay below the count
        // of 200. The steps match only if this very command refreshed the task; otherwise they
        // still hold the page of an earlier row, for example 128 after command 109.
        m_reading->current = 20 + c.command;
        m_view->after_reader_command(c.command);
        const uint32_t done = RecordingTaskBar::steps_of(m_view->reading_task()).first;
        EXPECT_EQ(done == uint32_t(20 + c.command), c.refreshes) << c.command;
    }
    m_reading->current = 3;
    // This notice comes without a command number and refreshes every time.
    m_view->page_shown();
    EXPECT_EQ(RecordingTaskBar::steps_of(m_view->reading_task()).first, 3u);
}

TEST_F(ReaderView, TheIndicatorGoesToThePageOrTheSecondAtItsRatio)
{
    // The target is the ratio times the page count or the length in seconds: 1/4 of 200 is page
    // 50, and 1/2 of 754 is second 377. Pages count from 1, so a ratio of 0 goes to page 1 and not
    // to page 0.
    struct Case {
        int32_t kind;
        ScaleRatio ratio;
        std::string call;
    } cases[] = {
        {SHOWN_BOOK, {1, 4}, "page 50"},
        {SHOWN_BOOK, {100, 100}, "page 200"},
        {SHOWN_BOOK, {0, 100}, "page 1"},
        {SHOWN_AUDIO, {1, 2}, "seek 377"},
        {SHOWN_AUDIO, {30, 30}, "seek 754"},
    };
    for (const Case& c : cases) {
        m_book->kind = c.kind;
        m_view->refresh_reading_task();
        m_book->calls.clear();
        m_view->go_to_position(c.ratio);
        EXPECT_EQ(m_book->calls, (std::vector<std::string> {c.call})) << c.call;
    }
    // An audio book of unknown length does not seek.
    m_reading->length = -1;
    m_book->calls.clear();
    m_view->go_to_position({1, 2});
    EXPECT_TRUE(m_book->calls.empty());
}

TEST_F(ReaderView, AFindGivesTheFocusBackToTheSearchBox)
{
    // The book answers NOT_FOUND by default, which opens a message box; the kit catches it.
    FakeDialogKit kit;
    // An empty text is turned down before the search, so neither the book nor the focus is
    // touched. A real search returns the focus even when nothing was found.
    EXPECT_FALSE(m_view->set_search_text(string_of(u"")));
    EXPECT_EQ(m_bar.focused, 0);
    EXPECT_FALSE(m_view->set_search_text(string_of(u"word")));
    EXPECT_EQ(m_bar.focused, 1);
    EXPECT_EQ(m_book->calls, (std::vector<std::string> {"find 0"}));
}

// What a find tells: nothing for a match, "no matches" when the book was
// searched to its end, and that the search stopped when part of it could
// not be read.
TEST_F(ReaderView, AFindThatCannotReadTheBookSaysSoAndNotThatNothingMatched)
{
    struct Case {
        ShownBook::FindResult result;
        bool found;
        const char16_t* box; // null: no box
    } cases[] = {
        {ShownBook::FindResult::FOUND, true, nullptr},
        {ShownBook::FindResult::NOT_FOUND, false, u"No matches were found"},
        {ShownBook::FindResult::FAILED, false,
            u"The search stopped: a part of the book could not be read."},
    };
    for (const Case& c : cases) {
        // A new kit for each row, so the count of boxes starts from zero every time.
        FakeDialogKit kit;
        m_book->find_result = c.result;
        EXPECT_EQ(m_view->set_search_text(string_of(u"word")), c.found);
        if (!c.box) {
            EXPECT_TRUE(kit.boxes.empty());
            continue;
        }
        ASSERT_EQ(kit.boxes.size(), 1u);
        EXPECT_EQ(kit.boxes[0].text, c.box);
        EXPECT_EQ(kit.boxes[0].caption, u"Search results");
    }
}

TEST(SourcesPopup, SourcesThenTracksThenFirstPage)
{
    // Rows are numbered from 5000 through the sources and on through the tracks, so the one track
    // after three sources is 5003. A source without a name keeps its row, or the numbers after it
    // would point to the wrong entries. First page is 1, because 0 belongs to the separator and to
    // a dismissed popup.
    std::unique_ptr<Menu> menu = sources_popup({u"Novel", u"Notes", u""}, {u"Side A"});
    struct Row {
        uint32_t command;
        std::u16string text;
    };
    std::vector<Row> rows;
    for (const MenuItem& item : menu->items)
        rows.push_back({item.command, item.type & MFT_SEPARATOR ? u"-" : item.text});
    const std::vector<Row> expected = {{5000, u"Novel"}, {5001, u"Notes"}, {5002, u""},
        {5003, u"Side A"}, {0, u"-"}, {1, u"First page"}};
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].command, expected[i].command) << i;
        EXPECT_EQ(rows[i].text, expected[i].text) << i;
    }
}

TEST_F(ReaderView, TableOfContentsFromTheToolbarOffersTheSources)
{
    FakeMenus menus;
    const intptr_t at = intptr_t((uint32_t(300) << 16) | 120); // x 120, y 300
    m_reading->sources = {u"Novel", u"Notes", u"Index"};
    // The answer is turned back into an index: 5001 is source 1, and 5004 less 5000 and the three
    // sources is track 1. A dismissed popup answers 0 and leads to no request, yet the command
    // counts as handled.
    struct Case {
        const char* label;
        int32_t kind;
        uint32_t answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"First page", SHOWN_BOOK, 1, {"first"}},
        {"a source", SHOWN_BOOK, 5001, {"source 1"}},
        {"the last source", SHOWN_BOOK, 5002, {"source 2"}},
        {"dismissed", SHOWN_BOOK, 0, {}},
        {"a track of an audio book", SHOWN_AUDIO, 5004, {"track 1"}},
    };
    // The tracks are set for all rows, but the popup of a book must not list them; only the audio
    // row expects 5003 and 5004.
    m_reading->tracks = {u"Side A", u"Side B"};
    for (const Case& c : cases) {
        m_book->kind = c.kind;
        m_book->calls.clear();
        menus.popups.clear();
        // The answer is set beforehand, because the popup returns its choice within the command
        // call itself. TPM_RETURNCMD, checked below, makes it return the id instead of sending it
        // to the owner window.
        menus.answer_popup(c.answer);
        EXPECT_TRUE(m_view->command(MENU_GO_TO_TABLE_OF_CONTENTS, at)) << c.label;
        EXPECT_EQ(m_book->calls, c.calls) << c.label;
        ASSERT_EQ(menus.popups.size(), 1u) << c.label;
        EXPECT_EQ(menus.popups[0].x, 120);
        EXPECT_EQ(menus.popups[0].y, 300);
        EXPECT_TRUE(menus.popups[0].flags & TPM_RETURNCMD);
        EXPECT_EQ(menus.popups[0].owner, m_view->window());
        const std::vector<uint32_t> books = {5000, 5001, 5002, 0, 1};
        const std::vector<uint32_t> audio = {5000, 5001, 5002, 5003, 5004, 0, 1};
        EXPECT_EQ(menus.popups[0].commands, c.kind == SHOWN_AUDIO ? audio : books) << c.label;
    }
    // From the menu bar (no place), or with one source: the table of contents.
    m_book->kind = SHOWN_BOOK;
    m_book->calls.clear();
    menus.popups.clear();
    // Both calls must skip the popup: the first has no place to open it at, and the second has a
    // single source, which leaves nothing to choose. They run reader command 22, as menu command
    // 40106 does.
    EXPECT_TRUE(m_view->command(MENU_GO_TO_TABLE_OF_CONTENTS, 0));
    m_reading->sources = {u"Novel"};
    EXPECT_TRUE(m_view->command(MENU_GO_TO_TABLE_OF_CONTENTS, at));
    EXPECT_EQ(m_book->calls, (std::vector<std::string> {"reader 22", "reader 22"}));
    EXPECT_TRUE(menus.popups.empty());
}

} // namespace
} // namespace quil
