// A book opened in the main frame on the headless display: the Now Reading
// view comes to the front with the book's viewer window inside it, its
// pages turn with the keys and the wheel, the Orientation menu turns the
// view, a second book takes the first one's place, and a book that cannot
// be opened leaves a message in the view saying why.
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/menu_bar.h"
#include "shell/now_reading_view.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            utf16_string(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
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
    bool open(const std::string& path)
    {
        bool opened = m_frame->add_and_open_file(utf16_string(fs::path(path).u16string()));
        pump_messages();
        return opened;
    }
    WindowHandle view_window()
    {
        ContentView* view = m_frame->reader_host() ? &m_frame->reader_host()->view() : nullptr;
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
    std::unique_ptr<MainFrame> m_frame;
};

TEST_F(BookInTheFrame, WithoutABookTheViewSaysSo)
{
    ASSERT_TRUE(m_frame->show_view(VIEW_NOW_READING, wide(u""), wide(u"")));
    WindowHandle message = child_of_class(MESSAGE_CLASS);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(is_window_visible(message));
    EXPECT_EQ(window_text(message), u"No book is open.");
    EXPECT_EQ(child_of_class(VIEWER_CLASS), nullptr);
    EXPECT_GT(dark(view_pixels(), 0xC0), 50) << "the message is not drawn";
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

TEST_F(BookInTheFrame, TheOrientationMenuTurnsTheViewAndNormalBringsItBack)
{
    ASSERT_TRUE(open(write_book("turned.prc", book_text("Turned", 40))));
    Surface upright = view_pixels();
    for (uint32_t command : {40041u, 40042u, uint32_t(CMD_ORIENTATION_180)}) {
        send_message(m_frame->window(), WM_COMMAND, command, 0);
        Surface turned = view_pixels();
        EXPECT_GT(differing(upright, turned), 300) << command;
        EXPECT_GT(dark(turned), 300) << command;
        send_message(m_frame->window(), WM_COMMAND, CMD_ORIENTATION_NORMAL, 0);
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
        send_message(m_frame->window(), WM_COMMAND, CMD_ADD_BOOKMARK, 0);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A book shown before goes: the message takes the view.
        ASSERT_TRUE(open(good));
        EXPECT_FALSE(open(c.path));
        EXPECT_EQ(m_frame->current_view(), &m_frame->reader_host()->view());
        WindowHandle message = child_of_class(MESSAGE_CLASS);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(is_window_visible(message));
        EXPECT_FALSE(is_window_visible(child_of_class(VIEWER_CLASS)));
        EXPECT_EQ(test::utf8(utf16_string(window_text(message))), c.message);
        EXPECT_GT(dark(view_pixels(), 0xC0), 50) << "the message is not drawn";
    }
}

} // namespace
} // namespace quil
