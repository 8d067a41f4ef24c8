// The main window's protocol with fake parts: the HotSync steps of the
// conduit through a fake top bar, the hand-over and conduit records of any
// length and content, the posted heap texts (and forged ones), and the
// window's binding from creation to close.
#include "shell/main_window_protocol.h"

#include "core/thread/progress_task.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/ipc.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_messages.h"
#include "shell/main_window_messages.h"
#include "shell/posted_strings.h"
#include "shell/tests/shell_test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;
using test::utf8;
using test::wide;

using Log = std::vector<std::string>;

// Each call that does visible work becomes one text line in the log, so a test can compare the
// whole order of calls across parts with a single list. All the fakes write to the same log.
class FakeFrame : public FrameActions {
public:
    explicit FakeFrame(Log& log)
        : m_log(log)
    {
    }
    // Cleared by a test to make creation fail: build_children then logs "build failed" and returns
    // false, and the window must not come into being.
    bool builds = true;
    bool build_children(WindowHandle) override
    {
        m_log.push_back(builds ? "build" : "build failed");
        return builds;
    }
    void set_start_mode(int32_t mode, const String& argument) override
    {
        m_log.push_back("mode " + std::to_string(mode) + " '" + utf8(argument) + "'");
    }
    bool start_launch_action() override
    {
        m_log.push_back("launch");
        return true;
    }
    void layout_panes(int32_t w, int32_t h) override
    {
        m_log.push_back("layout " + std::to_string(w) + "x" + std::to_string(h));
    }
    // Logs nothing, so a focus request leaves no trace in the expected lists.
    bool focus_current_view() override { return false; }
    void close_frame() override { m_log.push_back("close"); }
    bool on_command(uintptr_t id, intptr_t) override
    {
        m_log.push_back("command " + std::to_string(id));
        return true;
    }
    bool show_view(int32_t kind, const String& a, const String& b) override
    {
        m_log.push_back("view " + std::to_string(kind) + " '" + utf8(a) + "' '" + utf8(b) + "'");
        return true;
    }
    bool add_and_open_file(const String& path) override
    {
        m_log.push_back("open '" + utf8(path) + "'");
        return true;
    }
    void refresh_toolbar() override { m_log.push_back("toolbar"); }

private:
    Log& m_log;
};

// The top bar: tasks are children of its progress root, and what they are
// told to show is logged.
class FakeTopBar : public TopBarTasks, public ProgressRoot {
public:
    explicit FakeTopBar(Log& log)
        : m_log(log)
    {
    }
    // Hangs a fresh child under this root and hands it to the caller. A task that received no
    // progress is expected to report 0/1 when it ends.
    ProgressTask* begin_task() override
    {
        m_log.push_back("task begun");
        return add_child(1, 1.0, 0);
    }
    void end_task(ProgressTask* task) override
    {
        uint32_t done = 0, total = 0;
        // The steps are read before remove_child, so the log line never depends on a task that has
        // already been taken off its root.
        task->steps(&done, &total);
        m_log.push_back("task ended " + std::to_string(done) + "/" + std::to_string(total));
        remove_child(task);
    }
    void on_message(ProgressTask*, int32_t kind, const String& text) override
    {
        m_log.push_back("task text " + std::to_string(kind) + " '" + utf8(text) + "'");
    }

private:
    Log& m_log;
};

class FakeDevices : public DeviceEvents {
public:
    explicit FakeDevices(Log& log)
        : m_log(log)
    {
    }
    void on_hotsync_started() override { m_log.push_back("devices: hotsync started"); }
    void on_hotsync_ended() override { m_log.push_back("devices: hotsync ended"); }
    // Flattens what the conduit reported into one line while the device record is at hand. A value
    // the record cannot give prints as "-", "no cpu" or "no version", so a missing field shows in
    // the log too.
    void on_conduit_ready(const PalmSyncInfo& device) override
    {
        String name, platform_name, processor;
        // Left unset on purpose of the check below: the three numbers are read just when
        // reader_version returned true.
        uint32_t a, b, c;
        bool version = device.reader_version(a, b, c);
        m_log.push_back("devices: ready " + std::to_string(device.device_kind()) + " '"
            + (device.get_name(name) ? utf8(name) : "-") + "' '"
            + (device.get_platform(platform_name) ? utf8(platform_name) : "-") + "' "
            + (device.get_processor(processor) ? "cpu" : "no cpu") + " "
            + (version ? std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c)
                       : "no version"));
    }
    void signal_conduit_ended() override { m_log.push_back("devices: conduit ended"); }
    // Claims timer 124 alone and does not log, so timer routing is checked through the return
    // value of the sent message.
    bool on_timer(uintptr_t id) override { return id == 124; }
    bool on_device_change(uintptr_t, intptr_t) override { return true; }
    void on_registered_message(uint32_t message, uintptr_t, intptr_t) override
    {
        m_log.push_back("devices: registered " + std::to_string(message));
    }

private:
    Log& m_log;
};

class FakeNews : public NewsActions {
public:
    explicit FakeNews(Log& log)
        : m_log(log)
    {
    }
    // Set by the tests to choose between the two meanings of the update message: start an update,
    // or stop the running one.
    bool updating = false;
    bool is_updating() override { return updating; }
    void stop_update() override { m_log.push_back("news: stop"); }
    void update_all() override { m_log.push_back("news: update all"); }
    void update_sync_plan() override { m_log.push_back("news: sync plan"); }

private:
    Log& m_log;
};

// Plays two roles through one object, so the fixture passes the same pointer as both the library
// and the left pane, and the calls of both land in order in the log.
class FakeLibrary : public LibraryActions, public LeftPaneActions {
public:
    explicit FakeLibrary(Log& log)
        : m_log(log)
    {
    }
    void add_subscription(const String& path) override
    {
        m_log.push_back("subscribe '" + utf8(path) + "'");
    }
    void redraw_shown_rows() override { m_log.push_back("rows"); }
    // The counterpart of the device fake's timer: 123 is claimed here and 124 there, so the two
    // ids do not overlap.
    bool on_timer(uintptr_t id) override { return id == 123; }
    void add_device_folder(const String& folder, const String& caption) override
    {
        m_log.push_back("folder+ '" + utf8(folder) + "' '" + utf8(caption) + "'");
    }
    void remove_device_folder(const String& folder) override
    {
        m_log.push_back("folder- '" + utf8(folder) + "'");
    }

private:
    Log& m_log;
};

// The frame's chrome, menus, notifications and the row drag, in one fake.
class FakeChrome : public FrameChrome, public MenuBarHost, public NotifyTargets, public RowDrag {
public:
    explicit FakeChrome(Log& log)
        : m_log(log)
    {
    }
    bool fullscreen = false;
    bool dragging = false;
    bool is_fullscreen() override { return fullscreen; }
    // Logs even when full screen is already off, so a surplus call would show up as an extra line.
    // The return value is the state before the call.
    bool leave_fullscreen() override
    {
        m_log.push_back("leave fullscreen");
        bool was = fullscreen;
        fullscreen = false;
        return was;
    }
    void paint_fullscreen_strip(WindowHandle) override { m_log.push_back("strip"); }
    void paint_menu_line(WindowHandle) override { m_log.push_back("menu line"); }
    void draw_item(intptr_t) override { m_log.push_back("draw item"); }
    void measure_item(intptr_t) override { m_log.push_back("measure item"); }
    void fill_popup_menu(uintptr_t menu, intptr_t) override
    {
        m_log.push_back("fill popup " + std::to_string(menu));
    }
    uintptr_t toolbar_id() override { return 50; }
    // Sets the result to 9 even when it returns false for a code other than -1. A caller that used
    // the result without checking the return value would be caught by the test that expects 5.
    bool toolbar_on_notify(intptr_t header, intptr_t& result) override
    {
        auto* h = reinterpret_cast<const NotifyHeader*>(header);
        m_log.push_back("toolbar notify " + std::to_string(h->code));
        result = 9;
        return h->code == -1;
    }
    // Answers 5 for code -2 and 0 for others, so a reply of 5 proves the notification came through
    // here and not from the toolbar.
    intptr_t left_pane_on_notify(intptr_t header) override
    {
        auto* h = reinterpret_cast<const NotifyHeader*>(header);
        m_log.push_back("pane notify " + std::to_string(h->code));
        return h->code == -2 ? 5 : 0;
    }
    bool is_dragging() override { return dragging; }
    void drag_over(int32_t x, int32_t y) override
    {
        m_log.push_back("drag over " + std::to_string(x) + "," + std::to_string(y));
    }
    void drop(int32_t x, int32_t y) override
    {
        m_log.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
    }
    // Clears the flag as a real end of drag would, so a second button release finds no drag under
    // way.
    void end_drag() override
    {
        m_log.push_back("end drag");
        dragging = false;
    }

private:
    Log& m_log;
};

// Wires one protocol object to the fakes and puts it behind a real window, so the tests exercise
// the window procedure with sent and posted messages instead of calling the protocol directly.
class Protocol : public ::testing::Test {
protected:
    Protocol()
        : frame(log)
        , top_bar(log)
        , devices(log)
        , news(log)
        , library(log)
        , chrome(log)
    {
        MainWindowParts parts;
        parts.frame = &frame;
        parts.top_bar = &top_bar;
        parts.devices = &devices;
        parts.news = &news;
        parts.library = &library;
        parts.left_pane = &library;
        parts.chrome = &chrome;
        parts.menus = &chrome;
        parts.notify = &chrome;
        parts.drag = &chrome;
        // Stands in for a modal box, which would wait for a click and stall the run. It logs
        // style, caption and text and returns 1.
        parts.message_box
            = [this](WindowHandle, const String& text, const String& caption, int32_t style) {
                  log.push_back("box " + std::to_string(style) + " '" + utf8(caption) + "' '"
                      + utf8(text) + "'");
                  return 1;
              };
        protocol = std::make_unique<MainWindowProtocol>(parts);
    }
    void SetUp() override
    {
        WindowClass cls;
        cls.name = "QuilProtocolTest";
        cls.proc = main_window_proc;
        // A window class outlives the single test that registered it, so later tests in the same
        // process must skip the registration.
        if (!is_class_registered(cls.name))
            register_class(cls);
        // The protocol travels as the creation parameter, which is how the window procedure gets
        // hold of it while the window is still being created.
        window = create_window(cls.name, "", 0, 0, 0, 0, 0, nullptr, protocol.get());
        ASSERT_NE(window, nullptr);
        // Drops the lines logged during creation, so each test starts from an empty log.
        log.clear();
    }
    void TearDown() override
    {
        // Some tests destroy the window themselves, so the handle is checked first.
        if (is_window(window))
            destroy_window(window);
        // Destroying the window posts a quit message. Left in the thread's queue, it would turn up
        // in the next test.
        drain();
    }
    // Empties the queue without blocking, delivering each posted message to its window. The quit
    // message is taken out but not dispatched, since it belongs to no window.
    void drain()
    {
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                dispatch_message(m);
    }
    intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0)
    {
        return send_message(window, message, wparam, lparam);
    }
    intptr_t copy_data(uintptr_t kind, const void* data, uint32_t size)
    {
        // The record can live on the stack because sending is synchronous: the window procedure
        // has returned before this function does.
        CopyDataStruct record;
        record.dw_data = kind;
        record.cb_data = size;
        record.lp_data = data;
        return send(WM_COPYDATA, 0, intptr_t(&record));
    }

    // Must stay ahead of the fakes, which bind a reference to it in their constructors. Members
    // are destroyed in reverse order, so the log also outlives them.
    Log log;
    FakeFrame frame;
    FakeTopBar top_bar;
    FakeDevices devices;
    FakeNews news;
    FakeLibrary library;
    FakeChrome chrome;
    // Declared after the fakes so that it is destroyed before them, as it was given plain pointers
    // to them.
    std::unique_ptr<MainWindowProtocol> protocol;
    WindowHandle window = nullptr;
};

TEST_F(Protocol, ASuccessfulHotSyncThroughTheTopBar)
{
    // The HotSync's own start opens a first task. The session start that follows ends it at 0/1
    // and opens a second one for the conduit.
    send(QUIL_CONDUIT_NOTIFY);
    send(QUIL_CONDUIT_SESSION_START);
    // Five bytes with no terminator; the single byte E9 must arrive as one accented letter, which
    // the log shows as the UTF-8 pair C3 A9.
    copy_data(COPYDATA_USER_NAME, "Ann \xE9", 5);
    // The version comes in two messages: 2 and 1 here, then the build 77, which the ready line
    // joins as 2.1.77.
    send(QUIL_CONDUIT_APP_INFO, 2, 1);
    send(QUIL_CONDUIT_APP_INFO_BUILD, 77);
    send(QUIL_CONDUIT_READY);
    // The explicit length of 18 keeps the embedded zero (13 + 1 + 4 bytes). The shown text must
    // stop at that zero, so "tail" never appears.
    std::string status("Sending books\0tail", 18);
    copy_data(COPYDATA_STATUS_TEXT, status.data(), uint32_t(status.size()));
    // Sets a total of 10. The task is expected to end at 10/10, so a successful run closes with
    // its bar full.
    send(QUIL_CONDUIT_PROGRESS, 10, 4);
    send(QUIL_CONDUIT_SUCCEEDED);
    // The device record is gone as soon as the conduit has succeeded, before the HotSync itself is
    // reported as ended.
    EXPECT_EQ(protocol->palm_sync_info(), nullptr);
    send(QUIL_CONDUIT_NOTIFY_ENDED);
    EXPECT_EQ(log,
        (Log {
            "task begun",
            "task text 0 'Global Palm Sync started... Waiting for Quillstone conduit'",
            "devices: hotsync started",
            "task ended 0/1",
            "task begun",
            "task text 0 'Quillstone Palm Sync started'",
            "devices: ready 8 'Ann \xC3\xA9' 'Palm' no cpu 2.1.77",
            "task text 0 'Sending books'",
            "task text 0 'Quillstone Palm Sync successful'",
            "task ended 10/10",
            "devices: conduit ended",
            "devices: hotsync ended",
            "news: sync plan",
        }));
    EXPECT_FALSE(protocol->hotsync_running());
}

// The box is shown while the task is still open; the task ends and the conduit's end is signalled
// after it is dismissed. No progress was sent, hence 0/1.
TEST_F(Protocol, AFailedConduitRunIsShownInABox)
{
    send(QUIL_CONDUIT_SESSION_START);
    send(QUIL_CONDUIT_FAILED);
    EXPECT_EQ(log,
        (Log {
            "task begun",
            "task text 0 'Quillstone Palm Sync started'",
            "task text 0 'There were errors during Quillstone Palm Sync'",
            "box 2 'Palm Sync Error' 'The were errors during Palm Synchronization. Please check "
            "that you have enough memory on your Palm.'",
            "task ended 0/1",
            "devices: conduit ended",
        }));
}

// With no session started there is no task to show text or steps in and no device to describe, so
// the first five messages leave no line at all.
TEST_F(Protocol, ConduitMessagesWithoutTheirRunChangeNothing)
{
    copy_data(COPYDATA_STATUS_TEXT, "early", 6);
    copy_data(COPYDATA_USER_NAME, "nobody", 6);
    send(QUIL_CONDUIT_PROGRESS, 5, 5);
    send(QUIL_CONDUIT_APP_INFO, 1, 1);
    send(QUIL_CONDUIT_READY);
    // An end without a start: the device manager is not told the HotSync
    // ended, but the conduit's end is still signalled.
    send(QUIL_CONDUIT_NOTIFY_ENDED_TOO);
    send(QUIL_CONDUIT_SUCCEEDED);
    EXPECT_EQ(log, (Log {"news: sync plan", "devices: conduit ended"}));
}

// For kinds 0, 2 and 3 the expected outcome is a start mode with its argument, followed by the
// launch before the send returns. Lengths count bytes, while the text is made of two-byte units.
TEST_F(Protocol, HandOverRecordsOfAnyLengthAndContent)
{
    // The size passed below is 18 units times 2, so 36 bytes without a terminator. The quotes and
    // accented letters must come through unchanged.
    std::u16string path = u"/books/\u00e9t\u00e9 \"1\".prc";
    struct Case {
        const char* label;
        uintptr_t kind;
        const void* data;
        uint32_t size;
        Log expected;
    };
    // Odd sizes are rounded down to whole units: 3 bytes give 'a' and 1 byte gives an empty
    // argument. A null pointer counts as empty whatever length it claims, and kinds outside the
    // known ones log nothing.
    const Case cases[] = {
        {"mode 2 with a path", 2, path.data(), uint32_t(path.size() * 2),
            {"mode 2 '/books/\xC3\xA9t\xC3\xA9 \"1\".prc'", "launch"}},
        {"mode 3, no data", 3, nullptr, 0, {"mode 3 ''", "launch"}},
        {"a length without data", 0, nullptr, 4000, {"mode 0 ''", "launch"}},
        {"an odd length", 2, u"ab", 3, {"mode 2 'a'", "launch"}},
        {"one byte", 2, u"ab", 1, {"mode 2 ''", "launch"}},
        {"unknown kind", 4, u"ab", 4, {}},
        {"huge kind", uintptr_t(-1), u"ab", 4, {}},
        {"status text without data", COPYDATA_STATUS_TEXT, nullptr, 10, {}},
        {"user name of length 0", COPYDATA_USER_NAME, "x", 0, {}},
    };
    for (const Case& c : cases) {
        // Cleared per case, so a failure names the one record at fault through its label.
        log.clear();
        copy_data(c.kind, c.data, c.size);
        EXPECT_EQ(log, c.expected) << c.label;
    }
    // A conduit text with no terminator is read only as far as its length.
    send(QUIL_CONDUIT_SESSION_START);
    log.clear();
    // The fourth letter lies just past the length of 3 given below; a 'd' in the log would mean
    // the read went beyond the record.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    copy_data(COPYDATA_STATUS_TEXT, unterminated, 3);
    EXPECT_EQ(log, Log {"task text 0 'abc'"});
}

TEST_F(Protocol, PostedTextsReachTheirPartsAndForgedOnesAreEmpty)
{
    // Counts are compared with this starting value, not with zero, so copies held from elsewhere
    // do not disturb the test.
    uint32_t before = posted_copies_in_flight();
    StringArray texts;
    texts.append(wide(u"Favourites"));
    texts.append(wide(u"/media/dev/eBooks;/media/dev/News"));
    ASSERT_TRUE(post_string_list(window, MSG_VIEW_COMMAND, texts, 8));
    ASSERT_TRUE(post_string(window, MSG_OPEN_START_FILE, wide(u"/b/Book.quil")));
    // The extension decides the path: this one becomes a subscription, although it is in capitals,
    // while the .quil file is opened as a book.
    ASSERT_TRUE(post_string(window, MSG_OPEN_START_FILE, wide(u"/b/daily.ENEWS")));
    ASSERT_TRUE(
        post_two_strings(window, MSG_ADD_DEVICE_FOLDER, wide(u"/media/dev"), wide(u"Pocket")));
    ASSERT_TRUE(post_string(window, MSG_REMOVE_DEVICE_FOLDER, wide(u"/media/dev")));
    // The list counts as one copy however many texts it holds, and the pair as two: 1 + 1 + 1 + 2
    // + 1 = 6.
    EXPECT_EQ(posted_copies_in_flight(), before + 6);
    drain();
    // Delivery must free each copy; a count still above the start would be a leak.
    EXPECT_EQ(posted_copies_in_flight(), before);
    // Forged heap words (another process, a repeated message) are no texts.
    int on_stack = 0;
    // A valid address, but not one handed out by a post. An empty path is neither opened nor
    // subscribed to, so this message adds no line.
    post_message(window, MSG_OPEN_START_FILE, uintptr_t(&on_stack), 0);
    // The two folder texts become empty, yet the call is still made; likewise the view command
    // below keeps its kind 16 and gets two empty texts.
    post_message(window, MSG_ADD_DEVICE_FOLDER, 0x1234, 0x5678);
    post_message(window, MSG_VIEW_COMMAND, uintptr_t(&on_stack), 16);
    drain();
    EXPECT_EQ(log,
        (Log {
            "view 8 'Favourites' '/media/dev/eBooks;/media/dev/News'",
            "open '/b/Book.quil'",
            "subscribe '/b/daily.ENEWS'",
            "folder+ '/media/dev' 'Pocket'",
            "folder- '/media/dev'",
            "folder+ '' ''",
            "view 16 '' ''",
        }));
    // A copy whose message cannot be posted is freed at once.
    destroy_window(window);
    // The receiver is gone, so posting fails. The sender must then release the copy itself, as no
    // handler will ever run for it.
    EXPECT_FALSE(post_string(window, MSG_OPEN_START_FILE, wide(u"/lost")));
    EXPECT_EQ(posted_copies_in_flight(), before);
}

TEST_F(Protocol, RoutingOfTheWindowsOtherMessages)
{
    // Resizing already causes the first "layout 640x300"; the message with size 0 sent below must
    // produce the same line again, not "layout 0x0".
    ASSERT_TRUE(move_window(window, 0, 0, 640, 300, false));
    // The commands that show or hide a pane send the message with no size:
    // the panes still take the client rectangle.
    send(WM_SIZE, 0, 0);
    send(MSG_UPDATE_ENEWS);
    // The same message now means stop, so the log holds "update all" followed by "stop".
    news.updating = true;
    send(MSG_UPDATE_ENEWS);
    send(MSG_NEWS_ROWS_CHANGED);
    send(MSG_REFRESH_TOOLBAR);
    // Neither timer fake logs, so the answer 0 is the sole evidence here that the timers were
    // handled.
    EXPECT_EQ(send(WM_TIMER, 124), 0);
    EXPECT_EQ(send(WM_TIMER, 123), 0);
    EXPECT_EQ(send(WM_DEVICECHANGE, 7, 0), 1);
    // Window messages from 0xC000 to 0xFFFF are those registered by name at run time. This one is
    // 49443 in decimal, the number in the expected line.
    send(0xC123, 1, 2);
    send(MSG_CLIPBOARD_LOOKUP); // no lookup popup: nothing
    send(WM_COMMAND, 40006, 0);
    EXPECT_EQ(log,
        (Log {"layout 640x300", "layout 640x300", "news: update all", "news: stop", "rows",
            "toolbar", "devices: registered 49443", "command 40006"}));
}

TEST_F(Protocol, FullScreenMenusNotificationsAndTheRowDrag)
{
    // Outside full screen the frame paint adds the menu line, and a press on the frame leaves no
    // line in the log.
    EXPECT_EQ(send(WM_NCPAINT), 0);
    EXPECT_EQ(send(WM_NCLBUTTONDOWN), 0);
    chrome.fullscreen = true;
    // In full screen, activation paints the strip in place of the menu line.
    EXPECT_EQ(send(WM_NCACTIVATE), 1);
    EXPECT_EQ(send(WM_NCLBUTTONDBLCLK), 0);
    send(WM_NCLBUTTONUP);
    // Leaving full screen cleared the flag, so it is set again for the keys. The two key presses
    // together may leave full screen just once.
    chrome.fullscreen = true;
    send(WM_KEYDOWN, 'A');
    send(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(send(WM_DRAWITEM), 1);
    EXPECT_EQ(send(WM_MEASUREITEM), 1);
    send(WM_INITMENUPOPUP, 77, 0);
    // Id 50 matches toolbar_id, so the toolbar is asked first. Code -1 is handled there and gives
    // 9; code -2 is declined and goes on to the pane, which gives 5.
    NotifyHeader from_toolbar {nullptr, 50, -1};
    NotifyHeader unhandled_by_toolbar {nullptr, 50, -2};
    // Id 12 is not the toolbar's, so the log must show the pane alone being asked.
    NotifyHeader from_list {nullptr, 12, -3};
    EXPECT_EQ(send(WM_NOTIFY, 50, intptr_t(&from_toolbar)), 9);
    EXPECT_EQ(send(WM_NOTIFY, 50, intptr_t(&unhandled_by_toolbar)), 5);
    EXPECT_EQ(send(WM_NOTIFY, 12, intptr_t(&from_list)), 0);
    // Without a drag the move is ignored; the same move after the flag is set gives "drag over
    // 10,20", with x in the low word and y in the high one.
    send(WM_MOUSEMOVE, 0, (20 << 16) | 10);
    chrome.dragging = true;
    send(WM_MOUSEMOVE, 0, (20 << 16) | 10);
    // The low word is 0xFFFC and must be read as signed, giving -4 and not 65532. Such positions
    // occur when the pointer is left of the window during a drag.
    send(WM_LBUTTONUP, 0, (-4 & 0xFFFF) | (30 << 16));
    // The drag ended with the previous release, so this one must add neither a drop nor another
    // end.
    send(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(log,
        (Log {"menu line", "strip", "leave fullscreen", "leave fullscreen", "draw item",
            "measure item", "fill popup 77", "toolbar notify -1", "toolbar notify -2",
            "pane notify -2", "pane notify -3", "drag over 10,20", "drop -4,30", "end drag"}));
}

TEST_F(Protocol, TheFrameIsBoundFromCreationToClose)
{
    // The window this fixture made was built and its start action begun.
    log.clear();
    // The fake close_frame merely logs, so the window's destruction comes from the handling of the
    // close message itself.
    send(WM_CLOSE);
    EXPECT_FALSE(is_window(window));
    EXPECT_EQ(log, Log {"close"});
    // WM_DESTROY posted the quit message.
    Message m;
    bool quit = false;
    // Reads the queue by hand because drain() would discard the quit message that this test looks
    // for.
    while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
        quit = quit || m.message == WM_QUIT;
    EXPECT_TRUE(quit);

    // Reuses the protocol after its first window has gone. When the children cannot be built,
    // creation returns null and no launch follows.
    frame.builds = false;
    log.clear();
    EXPECT_EQ(
        create_window("QuilProtocolTest", "", 0, 0, 0, 0, 0, nullptr, protocol.get()), nullptr);
    EXPECT_EQ(log, Log {"build failed"});
}

} // namespace
} // namespace quil
