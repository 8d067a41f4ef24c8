// A book opened in the main frame on the headless display: the Now Reading
// view comes to the front with the book's viewer window inside it, its
// pages turn with the keys and the wheel, the Orientation menu turns the
// view, a second book takes the first one's place, and a book that cannot
// be opened leaves the book read before as it was, or without one a
// message in the view saying why. Without a book the
// view tells the user so and goes to the library; a book named at the
// start or handed over by a second start shows without that message.
#include "core/program/program_folders.h"
#include "database/page_document.h"
#include "layout/document_scanner.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"
#include "shell/book_viewer.h"
#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/menu_bar.h"
#include "shell/now_reading_view.h"
#include "shell/pane_window.h"
#include "shell/tests/session_links.h"
#include "shell/tests/shell_test_text.h"
#include "shell/top_bar.h"
#include "shell/top_bar_frame.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::wide;

constexpr char VIEWER_CLASS[] = "Quillstone Reader";
constexpr char MESSAGE_CLASS[] = "QuilBookMessage";
const std::u16string NO_BOOK_YET = u"There is no opened book yet. Please Go to the Library and "
                                   u"open an eBook by double clicking on it";

// The dialog kit playing the user, who looks at the main window while the
// box saying there is no book is up.
class LookingKit : public FakeDialogKit {
public:
    std::function<void()> on_box;

    int message_box(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
        uint32_t style) override
    {
        if (on_box && text == NO_BOOK_YET)
            on_box();
        return FakeDialogKit::message_box(owner, text, caption, style);
    }
};

std::string book_text(const std::string& word, int paragraphs)
{
    std::string text = "<html><body>";
    for (int k = 0; k < paragraphs; ++k)
        text += "<p>" + word + " paragraph " + std::to_string(k)
            + " runs over a few lines so that a page holds only some of them, and the "
              "reader turns to the next page for the rest of the fixture's words.</p>";
    return text + "</body></html>";
}

class BookInTheFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1024, 768});
        m_folder = test::scratch_path("book-viewer");
        fs::create_directories(m_folder / "data");
        fs::create_directories(m_folder / "tmp");
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        m_tmp = std::make_unique<test::ScopedEnv>("TMPDIR", (m_folder / "tmp").c_str());
        // The layout engine's scanners, as the program's start-up installs them.
        m_scanners = scanner_factory();
        set_scanner_factory(make_document_scanner);
        start(START_NORMAL, "");
    }
    // A main frame of the program as a start of this mode and argument makes it.
    void start(int32_t mode, const std::string& argument)
    {
        m_frame.reset();
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(mode, string_of(fs::path(argument).u16string()));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
    }
    // Runs the window's messages until the condition holds; false when it
    // still does not after a long while.
    static ::testing::AssertionResult pump_until(const std::function<bool()>& done)
    {
        ::testing::AssertionResult got
            = test::wait_until("the frame's answer", done, [] { pump_messages(); });
        pump_messages();
        return got;
    }
    ViewWindow* reader_view() { return &m_frame->reader_host()->view(); }
    ViewWindow* library_view() { return m_frame->library_view(); }
    std::u16string title()
    {
        return PaneWindow::shown_text(top_bar_of(m_frame->top_bar())->title_control());
    }
    bool book_shown()
    {
        WindowHandle viewer = child_of_class(VIEWER_CLASS);
        return m_frame->current_view() == reader_view() && viewer && is_window_visible(viewer);
    }
    // The box of a view shown without a book, the last one the user saw
    // (a damaged book is told by its own box before).
    void expect_no_book_box(const FakeDialogKit& kit)
    {
        std::string texts;
        int count = 0;
        for (const auto& box : kit.boxes) {
            texts += test::utf8(string_of(box.text)) + "\n";
            count += box.text == NO_BOOK_YET;
        }
        ASSERT_EQ(count, 1) << texts;
        ASSERT_EQ(kit.boxes.back().text, NO_BOOK_YET) << texts;
        EXPECT_EQ(kit.boxes.back().owner, m_frame->window());
        EXPECT_EQ(kit.boxes.back().caption, u"Quillstone Reader");
        EXPECT_EQ(kit.boxes.back().style, uint32_t(MB_ICONINFORMATION));
    }
    void TearDown() override
    {
        m_frame.reset();
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        m_tmp.reset();
        m_data.reset();
        set_scanner_factory(m_scanners);
        fs::remove_all(m_folder);
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string write_book(const std::string& name, const std::string& text)
    {
        test::BookBuilder b;
        b.text = text;
        test::Bytes bytes = b.image().build();
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Opens the book as a row of the library does (the frame's open); the
    // reader commands the opening queued for a timer (the page's keyboard
    // focus among them) have run when it returns, as they have before a
    // user's next step.
    bool open(const std::string& path)
    {
        bool opened = m_frame->open_book(string_of(fs::path(path).u16string()));
        pump_messages();
        auto* host = dynamic_cast<ReaderViewHost*>(m_frame->reader_host());
        ReaderSession* session = host && host->viewer() ? host->viewer()->session() : nullptr;
        if (opened && session) {
            EXPECT_TRUE(pump_until([&] { return test::commands_waiting(*session) == 0; }))
                << "the reader commands of the opening did not run";
        }
        return opened;
    }
    WindowHandle view_window()
    {
        ViewWindow* view = m_frame->reader_host() ? &m_frame->reader_host()->view() : nullptr;
        return view ? view->window() : nullptr;
    }
    // The view's child window of the class.
    WindowHandle child_of_class(const char* name)
    {
        for (WindowHandle h : child_windows(view_window()))
            if (window_class_name(h) == name)
                return h;
        return nullptr;
    }
    // What the screen shows of the view.
    Surface view_pixels()
    {
        pump_messages();
        Surface out;
        const Surface* s = window_surface(m_frame->window());
        const IntRect& v = m_frame->view_rect();
        if (!s)
            return out;
        out.resize(v.width(), v.height());
        for (int32_t y = 0; y < v.height(); ++y)
            for (int32_t x = 0; x < v.width(); ++x)
                out.row(y)[x] = s->pixel(v.left + x, v.top + y);
        return out;
    }
    static int differing(const Surface& a, const Surface& b)
    {
        int n = 0;
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width(); ++x)
                n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
        return n;
    }
    // Pixels darker than the threshold in every channel.
    static int dark(const Surface& a, uint32_t threshold = 0x40)
    {
        int n = 0;
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width(); ++x) {
                uint32_t p = a.pixel(x, y);
                n += ((p >> 16) & 0xFF) < threshold && ((p >> 8) & 0xFF) < threshold
                    && (p & 0xFF) < threshold;
            }
        return n;
    }
    void key(uint32_t vk)
    {
        deliver_key(WM_KEYDOWN, vk);
        deliver_key(WM_KEYUP, vk);
        pump_messages();
    }

    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_data, m_tmp;
    ScannerFactory m_scanners = nullptr;
    std::unique_ptr<MainFrame> m_frame;
};

TEST_F(BookInTheFrame, WithoutABookNowReadingTellsTheUserAndGoesToTheLibrarysEBooks)
{
    struct Route {
        const char* label;
        std::function<void()> go;
    } routes[] = {
        {"the view shown",
            [&] { (void)m_frame->show_view(VIEW_NOW_READING, wide(u""), wide(u"")); }},
        {"the menu's Now Reading",
            [&] {
                (void)send_message(m_frame->window(), WM_COMMAND, MENU_SOURCES_NOW_READING, 0);
            }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.label);
        ASSERT_TRUE(m_frame->show_view(VIEW_LIBRARY_ENEWS, wide(u""), wide(u"")));
        FakeDialogKit kit;
        route.go();
        pump_messages();
        expect_no_book_box(kit);
        EXPECT_EQ(m_frame->current_view(), library_view());
        EXPECT_EQ(title(), u"My library - eBooks");
        EXPECT_FALSE(is_window_visible(view_window()));
    }
    // With a book open the view shows it and tells nothing.
    FakeDialogKit kit;
    ASSERT_TRUE(open(write_book("open.prc", book_text("Open", 40))));
    ASSERT_TRUE(m_frame->show_view(VIEW_LIBRARY_ALL, wide(u""), wide(u"")));
    ASSERT_TRUE(m_frame->show_view(VIEW_NOW_READING, wide(u""), wide(u"")));
    pump_messages();
    EXPECT_TRUE(kit.boxes.empty());
    EXPECT_TRUE(book_shown());
}

TEST_F(BookInTheFrame, ABookNamedAtTheStartOrHandedOverShowsWithoutTheNoBookMessage)
{
    const std::string first = write_book("first.prc", book_text("First", 40));
    const std::string second = write_book("second.prc", book_text("Second", 40));
    FakeDialogKit kit;
    start(START_OPEN_FILE, first);
    ASSERT_TRUE(pump_until([&] { return book_shown(); }));
    String link;
    ASSERT_TRUE(dynamic_cast<ReaderViewHost&>(*m_frame->reader_host()).open_book_link(link));
    EXPECT_EQ(test::utf8(link), first);
    // A second start hands its book to this window.
    m_frame->set_start_mode(START_OPEN_FILE, string_of(fs::path(second).u16string()));
    ASSERT_TRUE(m_frame->start_launch_action());
    ASSERT_TRUE(pump_until([&] {
        String shown;
        return dynamic_cast<ReaderViewHost&>(*m_frame->reader_host()).open_book_link(shown)
            && test::utf8(shown) == second;
    }));
    EXPECT_TRUE(book_shown());
    EXPECT_TRUE(kit.boxes.empty()) << test::utf8(string_of(kit.boxes[0].text));
}

TEST_F(BookInTheFrame, AFileNamedAtTheStartThatTheLibraryCannotTakeIsToldThenTheLibraryShows)
{
    const std::string noise = write("noise.quil", std::string(300, '\x7f'));
    FakeDialogKit kit;
    start(START_OPEN_FILE, noise);
    ASSERT_TRUE(pump_until([&] { return m_frame->current_view() == library_view(); }));
    // The library's add said so; no view waits for the book, and no copy of
    // it is left in the library folder.
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].text, u"Error while adding this file to the Library");
    EXPECT_EQ(kit.boxes[0].caption, u"Error");
    EXPECT_EQ(kit.boxes[0].owner, m_frame->window());
    EXPECT_EQ(title(), u"My library - All");
    String folder;
    ASSERT_TRUE(library_folder(folder));
    EXPECT_FALSE(fs::exists(fs::path(test::utf8(folder)) / "noise.quil"));
    EXPECT_TRUE(fs::exists(noise));
}

TEST_F(BookInTheFrame, ANewsFileNamedAtTheStartSubscribesAndNowReadingTellsThereIsNoBook)
{
    // A subscription with nothing to fetch: its first update makes an
    // empty book and shows no message.
    const std::string news = write("daily.eNews",
        "<?xml version=\"1.0\"?><feedharbor-config><enews><title>Daily</title>"
        "<xsl:stylesheet>&lt;html&gt;&lt;/html&gt;</xsl:stylesheet></enews></feedharbor-config>");
    FakeDialogKit kit;
    start(START_OPEN_FILE, news);
    ASSERT_TRUE(pump_until([&] { return m_frame->current_view() == library_view(); }));
    expect_no_book_box(kit);
}

TEST_F(BookInTheFrame, TheBookShowsInTheViewAndItsPagesTurnWithKeysAndTheWheel)
{
    std::string book = write_book("first.prc", book_text("First", 40));
    ASSERT_TRUE(open(book));
    EXPECT_EQ(m_frame->current_view(), &m_frame->reader_host()->view());
    WindowHandle viewer = child_of_class(VIEWER_CLASS);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(is_window_visible(viewer));
    EXPECT_FALSE(is_window_visible(child_of_class(MESSAGE_CLASS)));
    // The viewer fills the layout's page rectangle of the view and has the
    // keyboard focus.
    IntRect inside, view;
    ASSERT_TRUE(get_client_rect(viewer, inside));
    ASSERT_TRUE(get_client_rect(view_window(), view));
    const IntRect page = page_rectangle(LAYOUT_FULL_WIDTH, view);
    EXPECT_EQ(inside.width(), page.width());
    EXPECT_EQ(inside.height(), page.height());
    EXPECT_EQ(get_focus(), viewer);

    Surface first = view_pixels();
    EXPECT_GT(dark(first), 300) << "the page shows no text";
    key(VK_NEXT);
    Surface second = view_pixels();
    EXPECT_GT(differing(first, second), 300) << "Page Down turned no page";
    key(VK_PRIOR);
    EXPECT_EQ(differing(first, view_pixels()), 0) << "Page Up did not come back";
    // The wheel towards the reader turns on, the other way back.
    send_message(viewer, WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(-WHEEL_DELTA))) << 16, 0);
    EXPECT_EQ(differing(second, view_pixels()), 0);
    send_message(viewer, WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(WHEEL_DELTA))) << 16, 0);
    EXPECT_EQ(differing(first, view_pixels()), 0);
    // A click at the page's right edge turns on, at its left edge back.
    IntRect r;
    ASSERT_TRUE(get_client_rect(viewer, r));
    auto click = [&](int32_t x) {
        send_message(viewer, WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(x, r.height() / 2));
        send_message(viewer, WM_LBUTTONUP, 0, make_lparam(x, r.height() / 2));
        return view_pixels();
    };
    EXPECT_EQ(differing(second, click(r.right - 4)), 0);
    EXPECT_EQ(differing(first, click(r.left + 4)), 0);
    // The focus given to the view goes on to the viewer.
    (void)set_focus(m_frame->window());
    EXPECT_EQ(get_focus(), viewer);
}

TEST_F(BookInTheFrame, TheAnnotationsPaneOpenAtExitIsShownAtTheNextStart)
{
    const std::string book = write_book("paned.prc", book_text("Paned", 40));
    ASSERT_TRUE(open(book));
    auto& host = dynamic_cast<ReaderViewHost&>(*m_frame->reader_host());
    ASSERT_FALSE(host.annotations_pane().is_visible());
    send_message(m_frame->window(), WM_COMMAND, MENU_VIEW_ANNOTATIONS_PANE, 0);
    pump_messages();
    ASSERT_TRUE(host.annotations_pane().is_visible());
    // Another book keeps the pane the reader opened.
    ASSERT_TRUE(open(write_book("other.prc", book_text("Other", 40))));
    EXPECT_TRUE(host.annotations_pane().is_visible());

    // The program ends with the pane open and starts again with the book.
    start(START_OPEN_FILE, book);
    ASSERT_TRUE(pump_until([&] { return book_shown(); }));
    auto& again = dynamic_cast<ReaderViewHost&>(*m_frame->reader_host());
    EXPECT_TRUE(again.annotations_pane_shown());
    EXPECT_TRUE(again.annotations_pane().is_visible());
    // The page leaves the pane its strip.
    IntRect viewer, pane;
    ASSERT_TRUE(get_window_rect(child_of_class(VIEWER_CLASS), viewer));
    ASSERT_TRUE(get_window_rect(again.annotations_pane().window(), pane));
    EXPECT_LE(viewer.right, pane.left);
    EXPECT_EQ(pane.width(), ANNOTATIONS_PANE_WIDTH);
}

TEST_F(BookInTheFrame, AClickInThePageTakesTheKeyboardBackFromTheSearchBox)
{
    ASSERT_TRUE(open(write_book("found.prc", book_text("Found", 40))));
    auto& host = dynamic_cast<ReaderViewHost&>(*m_frame->reader_host());
    WindowHandle viewer = child_of_class(VIEWER_CLASS);
    ASSERT_NE(viewer, nullptr);
    // A find leaves the keyboard in the search box, for the next find.
    FakeDialogKit kit;
    EXPECT_TRUE(host.set_search_text(string_of(u"paragraph 7 ")));
    // Also once the commands the page queued on its way to the match have run.
    ASSERT_TRUE(pump_until([&] { return test::commands_waiting(*host.viewer()->session()) == 0; }));
    WindowHandle box = top_bar_of(m_frame->top_bar())->search_box();
    ASSERT_EQ(get_focus(), box);
    Surface found = view_pixels();
    // A click in the middle of the page (no edge that turns it) gives the
    // keyboard to the page, whose keys turn it again.
    IntRect r;
    ASSERT_TRUE(get_client_rect(viewer, r));
    send_message(viewer, WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(r.width() / 2, r.height() / 2));
    send_message(viewer, WM_LBUTTONUP, 0, make_lparam(r.width() / 2, r.height() / 2));
    pump_messages();
    EXPECT_EQ(get_focus(), viewer);
    const Surface clicked = view_pixels(); // the match's selection is gone
    key(VK_NEXT);
    EXPECT_GT(differing(clicked, view_pixels()), 300) << "Page Down turned no page";
}

TEST_F(BookInTheFrame, TheOrientationMenuTurnsTheViewAndNormalBringsItBack)
{
    ASSERT_TRUE(open(write_book("turned.prc", book_text("Turned", 40))));
    Surface upright = view_pixels();
    for (uint32_t command : {40041u, 40042u, uint32_t(MENU_ORIENTATION_180)}) {
        send_message(m_frame->window(), WM_COMMAND, command, 0);
        Surface turned = view_pixels();
        EXPECT_GT(differing(upright, turned), 300) << command;
        EXPECT_GT(dark(turned), 300) << command;
        send_message(m_frame->window(), WM_COMMAND, MENU_ORIENTATION_NORMAL, 0);
        EXPECT_EQ(differing(upright, view_pixels()), 0) << command;
    }
}

TEST_F(BookInTheFrame, ASecondBookTakesTheFirstOnesPlace)
{
    ASSERT_TRUE(open(write_book("first.prc", book_text("First", 40))));
    WindowHandle viewer = child_of_class(VIEWER_CLASS);
    Surface first = view_pixels();
    ASSERT_TRUE(open(write_book("second.prc", book_text("Second", 40))));
    EXPECT_EQ(child_of_class(VIEWER_CLASS), viewer) << "one viewer window shows the book";
    EXPECT_GT(differing(first, view_pixels()), 100);
}

TEST_F(BookInTheFrame, AddBookmarkMarksThePageShownAndTheMarkStaysWithTheBook)
{
    std::string book = write_book("marked.prc", book_text("Marked", 40));
    ASSERT_TRUE(open(book));
    FrameReaderHost* host = m_frame->reader_host();
    ASSERT_NE(host, nullptr);
    auto add_bookmark = [&] {
        send_message(m_frame->window(), WM_COMMAND, MENU_TOOLS_ADD_BOOKMARK, 0);
        pump_messages();
        return host->page_has_bookmark();
    };
    EXPECT_FALSE(host->page_has_bookmark());
    // The menu's command adds the page's bookmark, takes it away and adds it again.
    EXPECT_TRUE(add_bookmark());
    EXPECT_FALSE(add_bookmark());
    EXPECT_TRUE(add_bookmark());
    key(VK_NEXT);
    EXPECT_FALSE(host->page_has_bookmark()) << "the next page holds no bookmark";
    // Another book, then this one again: its first page still holds it.
    ASSERT_TRUE(open(write_book("other.prc", book_text("Other", 40))));
    EXPECT_FALSE(host->page_has_bookmark());
    ASSERT_TRUE(open(book));
    key(VK_PRIOR);
    key(VK_HOME);
    EXPECT_TRUE(host->page_has_bookmark());
}

TEST_F(BookInTheFrame, ABookThatCannotBeOpenedLeavesAMessageSayingWhy)
{
    std::string good = write_book("good.prc", book_text("Good", 40));
    std::string locked = write_book("locked.prc", book_text("Locked", 4));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    bool root = ::access(locked.c_str(), R_OK) == 0; // root reads every file
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string missing = (m_folder / "missing.prc").string();
    const std::string noise = write("noise.quil", std::string(300, '\x7f'));
    std::vector<Case> cases = {
        {missing, "The book \"" + missing + "\" was not found."},
        {noise, "\"" + noise + "\" is not a book the reader can open."},
    };
    if (!root)
        cases.push_back({locked, "The book \"" + locked + "\" could not be read."});
    // No book is shown: at a fresh start, or after the book read was closed.
    struct Before {
        const char* label;
        std::function<void()> go;
    } befores[] = {
        {"a fresh start", [&] { start(START_NORMAL, ""); }},
        {"the book read closed",
            [&] {
                ASSERT_TRUE(open(good));
                ASSERT_TRUE(dynamic_cast<ReaderViewHost&>(*m_frame->reader_host())
                                .close_book_if_open(string_of(fs::path(good).u16string())));
            }},
    };
    for (const Before& before : befores)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(before.label) + ": " + c.path);
            before.go();
            // The message takes the view, which the user sees behind the
            // box that then leads to the library.
            LookingKit kit;
            bool looked = false;
            kit.on_box = [&] {
                looked = true;
                EXPECT_EQ(m_frame->current_view(), reader_view());
                WindowHandle message = child_of_class(MESSAGE_CLASS);
                ASSERT_NE(message, nullptr);
                EXPECT_TRUE(is_window_visible(message));
                EXPECT_FALSE(is_window_visible(child_of_class(VIEWER_CLASS)));
                EXPECT_EQ(test::utf8(string_of(window_text(message))), c.message);
                EXPECT_GT(dark(view_pixels(), 0xC0), 50) << "the message is not drawn";
            };
            EXPECT_FALSE(open(c.path));
            EXPECT_TRUE(looked);
            expect_no_book_box(kit);
            EXPECT_EQ(m_frame->current_view(), library_view());
        }
}

TEST_F(BookInTheFrame, ABookThatCannotBeOpenedLeavesTheBookShownBeforeAsItWas)
{
    const std::string kept = write_book("kept.prc", book_text("Kept", 80));
    test::PdbImage broken;
    broken.records.push_back(test::bytes("no record zero of a book"));
    const test::Bytes broken_bytes = broken.build();
    const std::string damaged
        = write("damaged.prc", std::string(broken_bytes.begin(), broken_bytes.end()));
    const std::string missing = (m_folder / "missing.prc").string();
    const std::string noise = write("noise.quil", std::string(300, '\x7f'));

    ASSERT_TRUE(open(kept));
    auto& host = dynamic_cast<ReaderViewHost&>(*m_frame->reader_host());
    host.show_annotations_pane(true);
    pump_messages();
    const Surface first = view_pixels();
    key(VK_NEXT);
    key(VK_NEXT);
    send_message(m_frame->window(), WM_COMMAND, MENU_TOOLS_ADD_BOOKMARK, 0);
    pump_messages();
    ASSERT_TRUE(host.page_has_bookmark());
    const AnnotationsPane& pane = host.annotations_pane();
    ASSERT_EQ(pane.items().size(), 1u);
    auto pane_rows = [&] {
        std::vector<std::pair<uint32_t, std::u16string>> rows;
        for (const AnnotationItem& item : pane.items())
            rows.emplace_back(item.id, item.text);
        return rows;
    };
    const auto rows = pane_rows();
    const Surface third = view_pixels();
    ASSERT_GT(differing(first, third), 300) << "no page was turned";
    ProgressTask* task = host.reading_task();
    ASSERT_NE(task, nullptr);

    // Whatever brings the bad book: the library, or a second start that
    // hands it over.
    auto from_library = [&](const std::string& path) { EXPECT_FALSE(open(path)); };
    auto from_second_start = [&](const std::string& path) {
        m_frame->set_start_mode(START_OPEN_FILE, string_of(fs::path(path).u16string()));
        ASSERT_TRUE(m_frame->start_launch_action());
    };
    struct Case {
        const char* label;
        std::string path;
        std::function<void(const std::string&)> bring;
        // The one box the user sees: the view's, or the book frame's own.
        std::u16string box;
        std::string error;
    } cases[] = {
        {"missing", missing, from_library,
            u"The book \"" + fs::path(missing).u16string() + u"\" was not found.",
            "reader: The book \"" + missing + "\" was not found.\n"},
        {"damaged", damaged, from_library, u"File corrupted",
            "reader: \"" + damaged + "\" is not a book the reader can open.\n"},
        {"not a book", noise, from_library, u"File corrupted",
            "reader: \"" + noise + "\" is not a book the reader can open.\n"},
        {"damaged, from a second start", damaged, from_second_start, u"File corrupted",
            "reader: \"" + damaged + "\" is not a book the reader can open.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDialogKit kit;
        ::testing::internal::CaptureStderr();
        c.bring(c.path);
        const bool told = pump_until([&] { return !kit.boxes.empty(); });
        pump_messages();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(told);
        ASSERT_EQ(kit.boxes.size(), 1u) << test::utf8(string_of(kit.boxes.back().text));
        EXPECT_EQ(kit.boxes[0].text, c.box);
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        // The book read stays at its page, with its pane and task, in the
        // Now Reading view.
        EXPECT_EQ(m_frame->current_view(), reader_view());
        EXPECT_TRUE(book_shown());
        EXPECT_FALSE(is_window_visible(child_of_class(MESSAGE_CLASS)));
        String link;
        ASSERT_TRUE(host.open_book_link(link));
        EXPECT_EQ(test::utf8(link), kept);
        EXPECT_EQ(differing(third, view_pixels()), 0) << "the page shown changed";
        EXPECT_TRUE(host.page_has_bookmark());
        EXPECT_TRUE(host.annotations_pane_shown());
        EXPECT_TRUE(pane.is_visible());
        EXPECT_EQ(pane_rows(), rows);
        EXPECT_EQ(host.reading_task(), task);
        EXPECT_EQ(get_focus(), child_of_class(VIEWER_CLASS));
    }
    // The view's own box is the main window's and says it is an error.
    FakeDialogKit kit;
    EXPECT_FALSE(open(missing));
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].owner, m_frame->window());
    EXPECT_EQ(kit.boxes[0].caption, u"Quillstone Reader");
    EXPECT_EQ(kit.boxes[0].style, uint32_t(MB_ICONERROR));
}

} // namespace
} // namespace quil
