// The main frame on the headless display: the pane rectangles for window
// sizes and pane states, the moves of a layout, the view switch, the start
// actions and the background instance that ends after its last one, the
// window layout kept in the settings file, and the order in which the
// frame takes its parts down (the start actions stopped and waited for
// before the services they use go).
#include "resources/string_ids.h"
#include "shell/main_frame.h"
#include "shell/volume_popup.h"

#include "core/files/path_text.h"
#include "core/time/date_time.h"
#include "platform/loop/event_loop.h"
#include "platform/sys/registry_store.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "shell/command_line.h"
#include "shell/settings_keys.h"
#include "shell/tests/shell_test_text.h"
#include "shell/update_schedule.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quil::main_frame_tests {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::wide;

// ---- the rectangles ----

struct LayoutCase {
    const char* label;
    IntRect client;
    PaneState state;
    // The five rectangles stand in the order in which PaneLayout declares them, which is top bar,
    // left pane, preview, toolbar, view. The rows of the table below depend on that order, because
    // they are filled by position.
    PaneLayout expected;
};

// Rectangles are compared as text, so a failed check prints both sets of edges. The fakes put the
// same text into their "move" lines, so the expected strings of the layout tests depend on this
// exact format.
std::string show(const IntRect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", "
        + std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// Builds a pane state from the few values the cases vary. The preview's visibility is not passed
// in but follows from its extent: 0 means closed, and an extent such as 70, half way through a
// slide, counts as visible.
PaneState state(bool top, bool left, bool toolbar, bool preview_bottom, int32_t extent)
{
    PaneState s;
    s.top_bar_visible = top;
    s.left_pane_visible = left;
    s.toolbar_visible = toolbar;
    s.preview_at_bottom = preview_bottom;
    s.preview_extent = extent;
    s.preview_visible = extent > 0;
    return s;
}

TEST(PaneLayout, RectanglesForTheWindowSizesAndPaneStates)
{
    // In the first row the top bar takes 60 pixels and the left pane starts one pixel further in,
    // at (1, 61). The toolbar is 25 high, from 61 to 86, and the view begins one pixel below it,
    // at 87. A closed preview still gets a rectangle, of no height at the bottom edge or of no
    // width at the right one. Hidden left panes and toolbars keep a rectangle too; what changes is
    // that the view, and for the left pane the toolbar as well, moves into the room they leave.
    const LayoutCase cases[] = {
        {"1024 x 768, every pane, preview closed", {0, 0, 1024, 768},
            state(true, true, true, true, 0),
            {{0, 0, 1024, 60}, {1, 61, 171, 767}, {0, 768, 1024, 768}, {171, 61, 1024, 86},
                {172, 87, 1024, 767}}},
        {"1024 x 768, preview open at the bottom", {0, 0, 1024, 768},
            state(true, true, true, true, PREVIEW_EXTENT_BOTTOM),
            {{0, 0, 1024, 60}, {1, 61, 171, 627}, {0, 628, 1024, 768}, {171, 61, 1024, 86},
                {172, 87, 1024, 627}}},
        {"1024 x 768, preview open at the right", {0, 0, 1024, 768},
            state(true, true, true, false, PREVIEW_EXTENT_RIGHT),
            {{0, 0, 1024, 60}, {1, 61, 171, 767}, {854, 60, 1024, 768}, {171, 61, 854, 86},
                {172, 87, 854, 767}}},
        {"800 x 600, preview half slid in at the bottom", {0, 0, 800, 600},
            state(true, true, true, true, 70),
            {{0, 0, 800, 60}, {1, 61, 171, 529}, {0, 530, 800, 600}, {171, 61, 800, 86},
                {172, 87, 800, 529}}},
        {"1920 x 1080, no top bar", {0, 0, 1920, 1080}, state(false, true, true, true, 0),
            {{0, 0, 1920, 0}, {1, 1, 171, 1079}, {0, 1080, 1920, 1080}, {171, 1, 1920, 26},
                {172, 27, 1920, 1079}}},
        {"1024 x 768, no left pane", {0, 0, 1024, 768}, state(true, false, true, true, 0),
            {{0, 0, 1024, 60}, {1, 61, 171, 767}, {0, 768, 1024, 768}, {0, 61, 1024, 86},
                {1, 87, 1024, 767}}},
        {"1024 x 768, no toolbar", {0, 0, 1024, 768}, state(true, true, false, true, 0),
            {{0, 0, 1024, 60}, {1, 61, 171, 767}, {0, 768, 1024, 768}, {171, 61, 1024, 86},
                {172, 61, 1024, 767}}},
        {"only the view, right preview closed", {0, 0, 640, 480},
            state(false, false, false, false, 0),
            {{0, 0, 640, 0}, {1, 1, 171, 479}, {640, 0, 640, 480}, {0, 1, 640, 26},
                {1, 1, 640, 479}}},
    };
    for (const LayoutCase& c : cases) {
        // The function is called without a frame or a window: the rectangles depend on the client
        // area and the pane state alone. The checks do not stop at the first difference, so one
        // run reports each wrong rectangle with its label.
        PaneLayout got = compute_pane_layout(c.client, c.state);
        EXPECT_EQ(show(got.top_bar), show(c.expected.top_bar)) << c.label;
        EXPECT_EQ(show(got.left_pane), show(c.expected.left_pane)) << c.label;
        EXPECT_EQ(show(got.preview), show(c.expected.preview)) << c.label;
        EXPECT_EQ(show(got.toolbar), show(c.expected.toolbar)) << c.label;
        EXPECT_EQ(show(got.view), show(c.expected.view)) << c.label;
    }
}

// ---- fakes that record what the frame does with them ----

class Log {
public:
    // The lock is needed because the lines come from two threads: the test's own, which runs the
    // message queue, and the one on which a start action runs its news update.
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(line);
    }
    // Hands out a copy made under the lock, so a test can search it while a start action goes on
    // adding lines. The copy does not grow afterwards; a test that waits for a line has to ask
    // again.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    // Returns the lines that begin with the prefix, in the order they were added. It reads through
    // lines() and takes no lock of its own, since the mutex is not recursive and a second lock on
    // the same thread would hang. Prefixes match plain text: "update " finds "update sync plan" as
    // well as "update begun".
    std::vector<std::string> starting(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Stands in for any pane interface that has this common set of methods. Moves and destruction go
// into the log, while show() only sets a flag, so tests read visibility through is_visible() and
// not from the log. The log is held by reference and must outlive the pane.
template <class Base> class FakePane : public Base {
public:
    FakePane(Log& log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    ~FakePane() override { m_log.add("destroy " + m_name); }
    // There is no real window behind the pane, so the place the frame gives it can be seen only in
    // the "move" line.
    WindowHandle window() const override { return nullptr; }
    bool is_visible() const override { return m_visible; }
    void show(bool visible) override { m_visible = visible; }
    void move(const IntRect& r) override
    {
        // The namespace is spelled out because the member show(bool) hides the free function that
        // formats a rectangle.
        m_log.add("move " + m_name + " " + main_frame_tests::show(r));
    }

protected:
    Log& m_log;
    std::string m_name;
    bool m_visible = true;
};

// The only pane fake with a real window inside: it creates a genuine MainToolbar as a child of the
// main window. Toolbar tests can therefore ask for real buttons and button rectangles, but moves
// of the toolbar leave no line in the log.
class FakeTopBar : public FakePane<FrameTopBar> {
public:
    using FakePane::FakePane;
    bool create(WindowHandle main_window) override { return m_toolbar.create(main_window); }
    MainToolbar* toolbar() override { return &m_toolbar; }
    void refresh_from_view() override { }
    void show_search_cue() override { }
    TopBarTasks* tasks() override { return nullptr; }

private:
    MainToolbar m_toolbar;
};

class FakePreview : public FakePane<FramePreviewPane> {
public:
    using FakePane::FakePane;
    bool create(WindowHandle) override { return true; }
    // The fixed answers describe a closed preview at the bottom. The frame tests rely on them: the
    // preview is laid out as an empty strip at the lower edge, and the menu radio group
    // 40153-40154 is set to 40153.
    bool at_bottom() const override { return true; }
    void set_bottom_layout(bool) override { }
    void set_full_extent(int32_t) override { }
    int32_t extent() const override { return 0; }
    void hide_at_once() override { }
    void slide_closed() override { }
};

class FakeLeftPane : public FakePane<FrameLeftPane> {
public:
    using FakePane::FakePane;
    bool create(WindowHandle) override { return true; }
    // Only the node kind is recorded; the two strings are dropped, so the log cannot tell apart
    // two selections of the same kind.
    void select_node(int32_t kind, const String&, const String&) override
    {
        m_log.add("select node " + std::to_string(kind));
    }
};

class FakeTray : public FrameTrayIcon {
public:
    explicit FakeTray(Log& log)
        : m_log(log)
    {
    }
    ~FakeTray() override { m_log.add("destroy tray icon"); }
    bool create(WindowHandle) override { return true; }
    void on_notify(uintptr_t, intptr_t) override { }

private:
    Log& m_log;
};

template <class Base> class FakeView : public Base {
public:
    // A view made without a button list reports no buttons, which is how the feeds view comes to
    // empty the toolbar.
    FakeView(Log& log, std::string name, std::vector<ToolbarButtonSpec> toolbar = {})
        : m_log(log)
        , m_name(std::move(name))
        , m_toolbar(std::move(toolbar))
    {
    }
    ~FakeView() override { m_log.add("destroy " + m_name); }
    // Always succeeds and records the creation. As views other than the library are made on first
    // use, counting the "create" lines shows whether a second visit reuses the view.
    bool create_window(WindowHandle, const IntRect&) override
    {
        m_log.add("create " + m_name);
        return true;
    }
    WindowHandle window() const override { return nullptr; }
    void show(bool visible) override { m_log.add((visible ? "show " : "hide ") + m_name); }
    void move(const IntRect& r) override
    {
        m_log.add("move " + m_name + " " + main_frame_tests::show(r));
    }
    void close() override { m_log.add("close " + m_name); }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return m_toolbar; }
    bool set_search_text(const String&) override { return true; }
    bool selected_file(String&, String&) override { return false; }
    int32_t mode() const override { return 0; }
    void update_details(bool) override { }

protected:
    Log& m_log;
    std::string m_name;
    std::vector<ToolbarButtonSpec> m_toolbar;
};

class FakeLibrary : public FakeView<FrameLibraryView> {
public:
    using FakeView::FakeView;
    void set_filters(const String&, const String&) override { }
    void set_category_from_view_kind(int32_t kind) override
    {
        m_log.add("library kind " + std::to_string(kind));
    }
    // The path is logged whether or not the book is accepted. Tests change the accepts flag
    // through a cast after the frame has built the view, because the frame makes the object
    // itself.
    bool add_file(const String& path) override
    {
        m_log.add("add " + test::utf8(path));
        return accepts;
    }
    void refresh() override { m_log.add("library refresh"); }
    bool accepts = true;
};

class FakeStore : public FakeView<FrameStoreView> {
public:
    using FakeView::FakeView;
    void set_pending_address(const String& address) override { m_address = address; }
    const String& pending_address() const override { return m_address; }

private:
    String m_address;
};

class FakeReaderHost : public FrameReaderHost {
public:
    explicit FakeReaderHost(Log& log)
        : m_log(log)
        , m_view(log, "reader view")
    {
    }
    // The destructor's body runs before the members are destroyed, so the log shows "destroy
    // reader view host" first and "destroy reader view" after it. The destruction test expects
    // that pair in this order.
    ~FakeReaderHost() override { m_log.add("destroy reader view host"); }
    bool create(WindowHandle) override { return true; }
    ViewWindow& view() override { return m_view; }
    bool open_book(const String& path) override
    {
        m_log.add("open " + test::utf8(path));
        return opens;
    }
    void apply_page_layout() override { }
    bool opens = true;
    void show_annotations_pane(bool shown) override { m_annotations = shown; }
    bool annotations_pane_shown() const override { return m_annotations; }
    // A page without a bookmark is what makes the menu test expect the item text "Add Bookmark".
    bool page_has_bookmark() override { return false; }
    bool execute_reader_command(int32_t command) override
    {
        m_log.add("reader command " + std::to_string(command));
        return true;
    }
    // The volume read and the volume set are one field. A test can put a value there for the frame
    // to read, and later find in the same place what the frame wrote.
    uint32_t volume() override { return set_to; }
    void set_volume(uint32_t value) override { set_to = value; }
    uint32_t set_to = 0;

private:
    Log& m_log;
    // Held by value, so the view lives as long as its host and keeps one address. Tests compare
    // that address with the frame's current view to see whether the reader is showing.
    FakeView<ViewWindow> m_view;
    bool m_annotations = false;
};

class FakeMenus : public FrameMenus {
public:
    explicit FakeMenus(Log& log)
        : m_log(log)
    {
    }
    ~FakeMenus() override { m_log.add("destroy menus"); }
    bool create(WindowHandle) override { return true; }
    void set_menu(bool shown) override { m_log.add(shown ? "menu bar on" : "menu bar off"); }
    void check_item(uint32_t command, bool checked) override
    {
        m_log.add("check " + std::to_string(command) + (checked ? " on" : " off"));
    }
    void set_radio(uint32_t first, uint32_t last, uint32_t chosen) override
    {
        // The group comes first and the chosen item last, as in "radio 40153-40154 40153", so one
        // prefix is enough to find all radio changes.
        m_log.add("radio " + std::to_string(first) + "-" + std::to_string(last) + " "
            + std::to_string(chosen));
    }
    void enable_item(uint32_t command, bool enabled) override
    {
        m_log.add("enable " + std::to_string(command) + (enabled ? " on" : " off"));
    }
    void set_item_text(uint32_t command, const String& text) override
    {
        m_log.add("text " + std::to_string(command) + " " + test::utf8(text));
    }
    void enable_commands_for_view(int32_t kind) override
    {
        m_log.add("enable for " + std::to_string(kind));
    }
    // Ctrl+Q (a key-down of 'Q') is the accelerator of command 40001.
    bool translate_accelerator(const Message& msg) override
    {
        // The command is sent and not posted, so it is handled inside this call. A posted one
        // would queue up behind the messages already waiting, among them the exit command of the
        // loop test. It goes to the top-level window because the key may have been pressed in a
        // child such as the toolbar.
        if (msg.message != WM_KEYDOWN || msg.wparam != 'Q')
            return false;
        (void)send_message(top_level_of(msg.window), WM_COMMAND, 40001, 0);
        // True tells the caller that the key was used up as an accelerator.
        return true;
    }
    MenuBarHost* bar_host() override { return nullptr; }

private:
    Log& m_log;
};

class FakeCommands : public FrameCommands {
public:
    explicit FakeCommands(Log& log)
        : m_log(log)
    {
    }
    // Records the command first and answers afterwards, so a declined command appears in the log
    // too. False is returned for the exit command alone, which leaves closing the window to the
    // frame.
    bool on_command(uintptr_t wparam, intptr_t) override
    {
        m_log.add("command " + std::to_string(wparam));
        return wparam != MENU_FILE_EXIT;
    }

private:
    Log& m_log;
};

// Builds the fakes for one frame and holds the switches that tests set beforehand. Parts made
// early, such as the library, take the switches as they stand when create_window() runs, so
// changing them later has no effect on that frame.
class FakeParts : public FramePartsFactory {
public:
    explicit FakeParts(Log& log)
        : m_log(log)
    {
    }
    std::unique_ptr<FrameReaderHost> make_reader_host(MainFrame&) override
    {
        return std::make_unique<FakeReaderHost>(m_log);
    }
    std::unique_ptr<FrameTopBar> make_top_bar(MainFrame&) override
    {
        return std::make_unique<FakeTopBar>(m_log, "top bar");
    }
    std::unique_ptr<FramePreviewPane> make_preview_pane(MainFrame&) override
    {
        return std::make_unique<FakePreview>(m_log, "preview pane");
    }
    std::unique_ptr<FrameTrayIcon> make_tray_icon(MainFrame&) override
    {
        return std::make_unique<FakeTray>(m_log);
    }
    std::unique_ptr<FrameLeftPane> make_left_pane(MainFrame&) override
    {
        return std::make_unique<FakeLeftPane>(m_log, "left pane");
    }
    std::unique_ptr<FrameLibraryView> make_library_view(MainFrame&) override
    {
        // A null part is how the factory reports a failure; the frame is expected to give up
        // creating its window.
        if (no_library)
            return nullptr;
        return std::make_unique<FakeLibrary>(m_log, "library view", library_toolbar);
    }
    std::unique_ptr<FrameStoreView> make_store_view(MainFrame&) override
    {
        return std::make_unique<FakeStore>(m_log, "store view");
    }
    std::unique_ptr<ViewWindow> make_newsstand_view(MainFrame&) override
    {
        return std::make_unique<FakeView<ViewWindow>>(m_log, "newsstand view");
    }
    std::unique_ptr<ViewWindow> make_feeds_view(MainFrame&) override
    {
        return std::make_unique<FakeView<ViewWindow>>(m_log, "feeds view");
    }
    std::unique_ptr<ViewWindow> make_device_list_view(MainFrame&) override
    {
        return std::make_unique<FakeView<ViewWindow>>(m_log, "device list view");
    }
    std::unique_ptr<ViewWindow> make_online_account_view(MainFrame&) override
    {
        return std::make_unique<FakeView<ViewWindow>>(m_log, "online account view");
    }

    std::unique_ptr<FrameMenus> make_menus(MainFrame&) override
    {
        return with_menus ? std::make_unique<FakeMenus>(m_log) : nullptr;
    }
    std::unique_ptr<FrameCommands> make_commands(MainFrame& frame) override
    {
        // This switch is looked at first, so the program's dispatch can be had without the menu
        // fakes. With neither switch set the frame gets no dispatch at all.
        if (program_commands)
            return FramePartsFactory::make_commands(frame);
        return with_menus ? std::make_unique<FakeCommands>(m_log) : nullptr;
    }

    int32_t run_options_sheet(MainFrame&, int32_t first_page) override
    {
        // No sheet is opened. The page number goes into the log, and the fixed answer 1 is what
        // run_options() is expected to pass back.
        m_log.add("options sheet from page " + std::to_string(first_page));
        return 1;
    }

    // Off by default, which keeps menu lines out of the logs that other tests compare in full,
    // such as the one of the destruction order.
    bool with_menus = false;
    // The program's own command dispatch in place of the recording one.
    bool program_commands = false;
    bool no_library = false;
    // A button, a spacer and a second button. The spacer counts as an entry, so the toolbar holds
    // three buttons, and what follows it is pushed to the right edge.
    std::vector<ToolbarButtonSpec> library_toolbar = {
        {0, 40146, TBSTATE_ENABLED, BTNS_AUTOSIZE, {0, 0}, 0, 5419},
        TOOLBAR_SPACER,
        {24, 40110, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN, {0, 0}, 0, 5020},
    };

private:
    Log& m_log;
};

class FakeDevices : public FrameDeviceManager {
public:
    explicit FakeDevices(Log& log)
        : m_log(log)
    {
    }
    ~FakeDevices() override { m_log.add("destroy device manager"); }
    void start() override { m_log.add("devices start"); }
    bool has_local_record() override { return local_record; }
    bool knows_vorazoza_device() override { return vorazoza; }
    // Both flags are read afresh at each call, so a test can set them on a running frame. The
    // defaults describe a computer that is in the device list and has no Vorazoza device.
    bool local_record = true;
    bool vorazoza = false;
    bool run_news_sync(const String& kind, const String& target) override
    {
        // The target stands in quotes so that an empty one would still be visible in the line.
        m_log.add("news sync " + test::utf8(kind) + " '" + test::utf8(target) + "'");
        return true;
    }
    void cancel_jobs() override { m_log.add("cancel jobs"); }
    void on_hotsync_started() override { }
    void on_hotsync_ended() override { }
    void on_conduit_ready(const PalmSyncInfo&) override { }
    void signal_conduit_ended() override { }
    bool on_timer(uintptr_t) override { return false; }
    bool on_device_change(uintptr_t, intptr_t) override { return false; }
    void on_registered_message(uint32_t, uintptr_t, intptr_t) override { }

private:
    Log& m_log;
};

// A news update that runs until it is stopped (or told to finish).
class FakeNews : public FrameNewsManager {
public:
    // With blocks set, the update holds on until stop_update() is called, which lets a test act
    // for certain while it is running. Without it the update ends by itself after a short pause.
    explicit FakeNews(Log& log, bool blocks)
        : m_log(log)
        , m_blocks(blocks)
    {
    }
    // Going away during an update gives a different line from going away after it. The destruction
    // test compares whole lines, so it fails if the frame does not wait for the start action
    // first.
    ~FakeNews() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_log.add(
            m_running ? "destroy news manager while its update runs" : "destroy news manager");
    }
    bool is_updating() override { return false; }
    // The flag is set under the lock that the waiting update checks it with, so the wake-up cannot
    // be lost. It also stays set: a stop that arrives before the update begins makes the later
    // wait return at once.
    void stop_update() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_log.add("stop update");
        m_stopped = true;
        m_wake.notify_all();
    }
    void update_all() override { }
    void update_sync_plan() override { m_log.add("update sync plan"); }
    // Runs on the start action's thread, not on the one that pumps messages; otherwise a blocking
    // update could never be stopped by the test. It may be called only while the object is alive,
    // as it uses the lock until its last line.
    void update_all_and_wait() override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_running = true;
        m_log.add("update begun");
        // The wait releases the lock while it sleeps, so stop_update() can get in. The predicate
        // also covers wake-ups without a cause.
        if (m_blocks)
            m_wake.wait(hold, [&] { return m_stopped; });
        // Work the update still does after it was stopped.
        hold.unlock();
        // The pause is made without the lock, so that a destructor called too early gets through
        // and finds m_running still set. If the lock were held, the destructor would simply wait
        // here and the mistake would stay hidden. The pause also widens the gap in which a frame
        // that stops the update but does not wait would be caught.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hold.lock();
        // Cleared in the same locked stretch that logs "update ended", so the destructor never
        // sees one without the other.
        m_running = false;
        m_log.add("update ended");
    }

private:
    Log& m_log;
    bool m_blocks;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
    bool m_running = false;
};

// For services of which only the destruction matters. The store list and the converter manager use
// it directly, while the web client derives from it to record its calls as well.
template <class Base> class Recorded : public Base {
public:
    Recorded(Log& log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    ~Recorded() override { m_log.add("destroy " + m_name); }

protected:
    Log& m_log;
    std::string m_name;
};

class FakeWeb : public Recorded<FrameWebClient> {
public:
    using Recorded::Recorded;
    void check_update(bool automatic) override
    {
        // A check that the user asked for and an automatic one share the prefix "check update".
        // Tests that count checks use the prefix, and the one about building the frame looks for
        // the full automatic line.
        m_log.add(std::string("check update") + (automatic ? " automatic" : ""));
    }
    void add_to_library() override { }
    void start_download(const String& address, DownloadKind kind) override
    {
        m_log.add("download " + std::to_string(int(kind)) + " " + test::utf8(address));
    }
};

class FakeServices : public FrameServiceFactory {
public:
    // The services are handed to a frame by reference, so a test declares them before the frame
    // and they are destroyed after it. One factory can serve several frames in turn.
    FakeServices(Log& log, bool news_blocks = false)
        : m_log(log)
        , m_news_blocks(news_blocks)
    {
    }
    std::unique_ptr<FrameDeviceManager> make_device_manager(MainFrame&) override
    {
        return std::make_unique<FakeDevices>(m_log);
    }
    // The fake does not use the device manager, but the signature shows the dependency: the news
    // manager is built on a living device manager, so it has to be destroyed before it.
    std::unique_ptr<FrameNewsManager> make_news_manager(MainFrame&, FrameDeviceManager&) override
    {
        return std::make_unique<FakeNews>(m_log, m_news_blocks);
    }
    std::unique_ptr<FrameStoreList> make_store_list(MainFrame&) override
    {
        return std::make_unique<Recorded<FrameStoreList>>(m_log, "store list");
    }
    std::unique_ptr<FrameWebClient> make_web_client(MainFrame&) override
    {
        return std::make_unique<FakeWeb>(m_log, "web client");
    }
    std::unique_ptr<FrameConverterManager> make_converter_manager(MainFrame&) override
    {
        return std::make_unique<Recorded<FrameConverterManager>>(m_log, "converter manager");
    }

private:
    Log& m_log;
    bool m_news_blocks;
};

// Gives each test its own folder, settings file and registry, a shared log and the fake parts.
// Tests make their frames themselves, because the switches and the start mode have to be set
// before the window is created.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        // The size matters to the tests of maximised windows, which expect exactly (0, 0, 1280,
        // 1024).
        set_default_work_area(IntRect {0, 0, 1280, 1024});
        m_folder = test::scratch_path("main-frame");
        fs::create_directories(m_folder);
        // The registry of these tests is their own.
        m_config = std::make_unique<test::ScopedEnv>(
            "XDG_CONFIG_HOME", (m_folder / "config").string().c_str());
        // Only the path is set; no file is written. A test therefore starts without stored
        // settings unless it writes some itself.
        m_settings = path_from_utf8((m_folder / "quilreader.xml").string());
    }
    void TearDown() override
    {
        // A closed main window posts the quit message: the queue is left
        // empty for the tests that follow.
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        // The environment setting points into the scratch folder, so it is ended before the folder
        // is deleted.
        m_config.reset();
        fs::remove_all(m_folder);
    }
    // Each frame of a test gets the same settings path. Making a second one after the first has
    // gone is how the tests play a restart of the program.
    std::unique_ptr<MainFrame> make_frame(FrameServiceFactory& services)
    {
        return std::make_unique<MainFrame>(services, m_parts, m_settings);
    }
    // A missing file reads as an empty string and not as an error. A check that some text is
    // absent therefore also holds if nothing was ever saved.
    std::string settings_text()
    {
        std::ifstream in(m_folder / "quilreader.xml", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void write_settings(const std::string& bytes)
    {
        std::ofstream(m_folder / "quilreader.xml", std::ios::binary) << bytes;
    }
    // Runs the queue until the predicate holds.
    template <class F>::testing::AssertionResult pump_until(F done)
    {
        return test::wait_until("the frame's answer", done, [] { (void)pump_messages(); });
    }

    // Declared ahead of m_parts, which takes a reference to it on construction, and so destroyed
    // after it.
    Log m_log;
    FakeParts m_parts {m_log};
    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_config;
    String m_settings;
};

// ---- building, layout and views ----

TEST_F(Frame, BuildsItsChildrenAndLaysThePanesOutInOrder)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    // The start mode comes before create_window() because it decides whether the window appears at
    // all. A normal start is shown, while a news update stays in the background.
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    EXPECT_EQ(frame->visibility(), VISIBILITY_SHOWN);
    EXPECT_TRUE(platform::is_window_visible(frame->window()));
    // Building: the sync plan, the library as the first view, then device
    // watching and the automatic update check.
    std::vector<std::string> lines = m_log.lines();
    // Gives the position of the first matching line, or the number of lines if there is none. A
    // missing right-hand line would thus pass a less-than check, so the last line of the chain is
    // also compared with the end below.
    auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("update sync plan"), at("create library view"));
    EXPECT_LT(at("library kind 4"), at("devices start"));
    EXPECT_LT(at("devices start"), at("check update automatic"));
    EXPECT_NE(at("check update automatic"), std::ptrdiff_t(lines.size()));
    ASSERT_EQ(frame->current_view(), frame->library_view());

    // Building the window has already laid the panes out, so the log is emptied to leave only the
    // moves of the call that follows.
    m_log.clear();
    frame->layout_panes(IntRect {0, 0, 1024, 768});
    // The toolbar is absent from this list because it is a real window that logs nothing. Its
    // place is read from the window system further down.
    EXPECT_EQ(m_log.starting("move "),
        (std::vector<std::string> {"move top bar (0, 0, 1024, 60)",
            "move left pane (1, 61, 171, 767)", "move preview pane (0, 768, 1024, 768)",
            "move library view (172, 87, 1024, 767)"}));
    EXPECT_EQ(show(frame->view_rect()), "(172, 87, 1024, 767)");
    IntRect bar;
    ASSERT_TRUE(get_window_rect(frame->toolbar()->window(), bar));
    // The window rectangle is in screen coordinates and the layout is in those of the main
    // window's client area, so the client origin is subtracted before the two are compared.
    IntPoint origin {0, 0};
    (void)client_to_screen(frame->window(), origin);
    EXPECT_EQ(show(IntRect {bar.left - origin.x, bar.top - origin.y, bar.right - origin.x,
                  bar.bottom - origin.y}),
        "(171, 61, 1024, 86)");
}

TEST_F(Frame, APartThatCannotBeBuiltFailsTheWindow)
{
    m_parts.no_library = true;
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    // The failure has to be reported by the return value and leave no window handle behind, as the
    // next check shows.
    EXPECT_FALSE(frame->create_window());
    EXPECT_EQ(frame->window(), nullptr);
    // What was built goes with the frame; no start action ran.
    frame.reset();
    EXPECT_TRUE(m_log.starting("update begun").empty());
    // The device manager had been built before the library view failed, so it must be destroyed,
    // and exactly once.
    EXPECT_EQ(m_log.starting("destroy device manager"),
        std::vector<std::string> {"destroy device manager"});
}

TEST_F(Frame, ShowsViewsByKindAndIgnoresOtherKinds)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    ViewWindow* library = frame->current_view();

    m_log.clear();
    EXPECT_FALSE(frame->show_view(3, wide(u""), wide(u"")));
    EXPECT_FALSE(frame->show_view(2048, wide(u""), wide(u"")));
    EXPECT_EQ(frame->current_view(), library);
    // A refused kind must have no effect at all: the current view is not hidden, no node is
    // selected and nothing is created.
    EXPECT_TRUE(m_log.lines().empty());

    // The store view is made on first use; an empty address keeps the one
    // it has.
    EXPECT_TRUE(frame->show_view(VIEW_STORE, wide(u""), wide(u"http://store.example/a")));
    EXPECT_EQ(m_log.starting("create "), std::vector<std::string> {"create store view"});
    EXPECT_EQ(m_log.starting("hide "), std::vector<std::string> {"hide library view"});
    EXPECT_TRUE(frame->show_view(VIEW_LIBRARY_EBOOKS, wide(u""), wide(u"")));
    EXPECT_TRUE(frame->show_view(VIEW_STORE, wide(u""), wide(u"")));
    // The log still holds the first visit, so one single "create" line after two visits means the
    // second one used the existing view.
    EXPECT_EQ(m_log.starting("create "), std::vector<std::string> {"create store view"});
    EXPECT_EQ(test::utf8(frame->store_view()->pending_address()), "http://store.example/a");
    EXPECT_EQ(m_log.starting("library kind"), std::vector<std::string> {"library kind 8"});
    // The tree follows each accepted switch, going back included. The kind 4 chosen while the
    // window was built is missing because the log was cleared after it.
    EXPECT_EQ(m_log.starting("select node"),
        (std::vector<std::string> {"select node 128", "select node 8", "select node 128"}));

    // Now Reading is the reader view host's view, made with the window.
    EXPECT_TRUE(frame->show_view(VIEW_NOW_READING, wide(u""), wide(u"")));
    EXPECT_EQ(frame->current_view(), &frame->reader_host()->view());
}

TEST_F(Frame, TheToolbarIsRebuiltFromTheViewShown)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    // Sets a known width for the check of the button's place. The toolbar runs from 171 to 1024
    // and is thus 853 wide, and button rectangles count from its own left edge.
    frame->layout_panes(IntRect {0, 0, 1024, 768});
    MainToolbar* bar = frame->toolbar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->buttons().size(), 3u);
    EXPECT_EQ(test::utf8(bar->buttons()[0].text), "Start reading");
    // The button after the spacer sits at the right edge.
    IntRect store;
    ASSERT_TRUE(bar->button_rect(40110, store));
    EXPECT_EQ(store.right, 1024 - 171);

    // A view without buttons empties the toolbar.
    ASSERT_TRUE(frame->show_view(VIEW_FEEDS, wide(u""), wide(u"")));
    // The buttons have to go although the feeds view supplies none to replace them; otherwise
    // commands of the library would stay on offer in a view they do not belong to.
    EXPECT_TRUE(bar->buttons().empty());
}

TEST_F(Frame, TheMenusFollowTheViewAndTheLayout)
{
    m_parts.with_menus = true;
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    // A snapshot of what was logged while the window was being built. The helper below searches
    // this copy, so later calls do not disturb it.
    std::vector<std::string> lines = m_log.lines();
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("radio 40153-40154 40153")) << "the preview pane at the bottom";
    EXPECT_TRUE(has("enable for 4"));
    EXPECT_TRUE(has("radio 40074-40158 40075")) << "My Library";
    EXPECT_TRUE(has("menu bar on"));
    EXPECT_TRUE(has("check 40037 on"));
    EXPECT_TRUE(has("check 40038 on"));
    EXPECT_TRUE(has("check 40095 off"));

    m_log.clear();
    ASSERT_TRUE(frame->show_view(VIEW_NOW_READING, wide(u""), wide(u"")));
    // After the clear, one view switch must set the radio group exactly once, so no item is marked
    // in passing.
    EXPECT_EQ(m_log.starting("radio"), std::vector<std::string> {"radio 40074-40158 40074"});
    EXPECT_EQ(m_log.starting("text"), std::vector<std::string> {"text 40105 Add Bookmark"});
    m_log.clear();
    ASSERT_TRUE(frame->show_view(VIEW_DEVICES, wide(u""), wide(u"")));
    ASSERT_TRUE(frame->show_view(VIEW_ONLINE_ACCOUNT, wide(u""), wide(u"")));
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    ASSERT_TRUE(frame->show_view(VIEW_STORE, wide(u""), wide(u"")));
    // The four marks come in the order of the switches above: devices, online account, newsstand,
    // store. The store's item 40158 is also the end of the group, so the range has to reach that
    // far for the mark to move off it again.
    EXPECT_EQ(m_log.starting("radio"),
        (std::vector<std::string> {"radio 40074-40158 40078", "radio 40074-40158 40077",
            "radio 40074-40158 40079", "radio 40074-40158 40158"}));

    frame->toggle_fullscreen();
    EXPECT_EQ(m_log.starting("menu bar"), std::vector<std::string> {"menu bar off"});
    frame->toggle_fullscreen();
    // The log was not cleared between the two toggles, so both changes are listed.
    EXPECT_EQ(
        m_log.starting("menu bar"), (std::vector<std::string> {"menu bar off", "menu bar on"}));
}

TEST_F(Frame, TheLoopGivesKeysToTheAcceleratorsAndCommandsToTheDispatch)
{
    m_parts.with_menus = true;
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    // The key goes to a child window on purpose. The accelerator has to work wherever the focus
    // is, and the command must still arrive at the main window.
    WindowHandle toolbar = frame->toolbar()->window();
    m_log.clear();
    ASSERT_TRUE(post_message(toolbar, WM_KEYDOWN, 'Q', 0));
    ASSERT_TRUE(post_message(frame->window(), WM_COMMAND, 40002, 0));
    // Exit is the dispatch's to decline here: the frame closes the window.
    ASSERT_TRUE(post_message(frame->window(), WM_COMMAND, MENU_FILE_EXIT, 0));
    // Returns only because the last posted command closes the window, which posts the quit
    // message. All three messages have to be in the queue before the call.
    frame->run_message_loop();
    EXPECT_EQ(m_log.starting("command"),
        (std::vector<std::string> {"command 40001", "command 40002", "command 40006"}));
    EXPECT_FALSE(is_window(frame->window()));
}

TEST_F(Frame, TheToolbarGetsTheVorazozaButtonWhenTheDeviceIsKnown)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    // Set after the window was built, so the toolbar so far knows nothing of the device and the
    // rebuild has to ask again.
    dynamic_cast<FakeDevices&>(*frame->device_manager()).vorazoza = true;
    frame->refresh_toolbar(true); // later: posted, rebuilt by the loop
    // Still the old three entries, which shows that the refresh does not happen inside the call.
    EXPECT_EQ(frame->toolbar()->buttons().size(), 3u);
    (void)pump_messages();
    const std::vector<ToolbarButton>& buttons = frame->toolbar()->buttons();
    // The new button is put in at index 1, behind the first button and ahead of the spacer, so it
    // lies on the left side of the toolbar.
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[1].command, CMD_RUN_DEVICE_PROGRAM);
    EXPECT_EQ(test::utf8(buttons[1].text), "Vorazoza");
    EXPECT_EQ(buttons[1].image, 26);
}

// ---- books, options and the update check ----

TEST_F(Frame, BooksOpenInTheReaderViewOrTheUserIsToldWhy)
{
    struct Case {
        const char* label;
        bool local_record, accepts, opens;
        bool result;
        std::u16string caption, text; // the message box, if any
    };
    const Case cases[] = {
        {"opened", true, true, true, true, u"", u""},
        {"not in the device list", false, true, true, false, u"Error",
            u"This Desktop PC is not in your Reading Device List"},
        {"refused by the library", true, false, true, false, u"Error",
            u"Error while adding this file to the Library"},
        {"the reader cannot open it", true, true, false, false, u"", u""},
    };
    FakeDialogKit kit;
    set_kit_backend(&kit);
    for (const Case& c : cases) {
        // The dialog fake serves all cases, so boxes left from the one before would spoil the
        // count.
        kit.boxes.clear();
        FakeServices services(m_log);
        auto frame = make_frame(services);
        frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(frame->create_window()) << c.label;
        // The fakes are reached through the frame, which made and owns them. The casts are to
        // references, so an unexpected type throws instead of giving a null pointer.
        dynamic_cast<FakeDevices&>(*frame->device_manager()).local_record = c.local_record;
        dynamic_cast<FakeLibrary&>(*frame->library_view()).accepts = c.accepts;
        dynamic_cast<FakeReaderHost&>(*frame->reader_host()).opens = c.opens;
        EXPECT_EQ(frame->add_and_open_file(wide(u"/books/a.quil")), c.result) << c.label;
        (void)pump_messages();
        // An opened book is shown in Now Reading, through a posted view command.
        EXPECT_EQ(frame->current_view() == &frame->reader_host()->view(), c.result) << c.label;
        // Two of the four cases expect no box: the opened book and the one the reader cannot open.
        // In the latter this call reports the failure by its result alone.
        if (c.text.empty()) {
            EXPECT_TRUE(kit.boxes.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(kit.boxes.size(), 1u) << c.label;
        EXPECT_EQ(kit.boxes[0].caption, c.caption) << c.label;
        EXPECT_EQ(kit.boxes[0].text, c.text) << c.label;
        EXPECT_TRUE(kit.boxes[0].style & 0x10) << c.label << ": the error icon";
    }
    set_kit_backend(nullptr);
}

TEST_F(Frame, TheVolumeSliderScalesItsRatioToTheFullVolume)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    struct Case {
        uint32_t numerator, denominator, volume;
    };
    // The scaling is numerator times 0xFFFF divided by the denominator, rounded down: for 1/2 that
    // is 65535 / 2 = 32767, or 0x7FFF.
    const Case cases[] = {
        {1, 2, 0x7FFF}, {100, 100, 0xFFFF}, {0, 100, 0},
        {30, 0, 30}, // no denominator: the numerator itself
        {3, 0xFFFF, 3}, // the full volume as denominator: the numerator itself
    };
    auto& host = dynamic_cast<FakeReaderHost&>(*frame->reader_host());
    for (const Case& c : cases) {
        frame->on_volume_changed(c.numerator, c.denominator);
        EXPECT_EQ(host.set_to, c.volume) << c.numerator << "/" << c.denominator;
    }
}

TEST_F(Frame, TheAudioButtonsRunTheControllersTrackCommandsAndTheSliderSetsTheVolume)
{
    // The program's own dispatch is used here because the mapping from toolbar commands to reader
    // commands is what is being tested; the recording fake would only log the numbers.
    m_parts.program_commands = true;
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    auto& host = dynamic_cast<FakeReaderHost&>(*frame->reader_host());
    m_log.clear();
    // The two number series run in opposite directions: 40148 becomes 115, 40149 becomes 114 and
    // 40150 becomes 113.
    for (uint32_t command : {40148u, 40149u, 40150u})
        EXPECT_TRUE(frame->on_command(command, 0)) << command;
    EXPECT_EQ(m_log.starting("reader command"),
        (std::vector<std::string> {
            "reader command 115", "reader command 114", "reader command 113"}));
    // The slider at the pointer below the toolbar, at the host's volume;
    // a click at its three quarters sets that.
    host.set_to = 0x4000;
    // Puts the pointer at a known place before the slider is opened there.
    deliver_mouse(frame->window(), WM_MOUSEMOVE, {300, 5}, 0);
    (void)frame->on_command(40151, 0);
    VolumePopup* slider = frame->volume_popup();
    ASSERT_TRUE(slider && slider->window());
    EXPECT_EQ(slider->value(), 0x4000u);
    deliver_mouse(slider->window(), WM_LBUTTONDOWN, {VolumePopup::WIDTH * 3 / 4, 5}, MK_LBUTTON);
    deliver_mouse(slider->window(), WM_LBUTTONUP, {VolumePopup::WIDTH * 3 / 4, 5}, 0);
    (void)pump_messages();
    // Three quarters of 0xFFFF is 49151, or 0xBFFF. The allowance of 0x0800, which is 2048 steps
    // or about three percent, takes up the rounding of pixel positions to volumes.
    EXPECT_NEAR(double(host.set_to), 0xBFFF, 0x0800);
    EXPECT_EQ(slider->value(), host.set_to);
}

TEST_F(Frame, TheOptionsSheetSavesTheSettingsAndRefreshesTheLibrary)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    m_log.clear();
    EXPECT_EQ(frame->run_options(2), 1);
    // The sheet, then the layout applied again, then the library refreshed.
    std::vector<std::string> lines = m_log.lines();
    // Stops the test before the lines are read by index, which would go past the end of a shorter
    // log.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "options sheet from page 2");
    EXPECT_EQ(lines[1].rfind("move top bar", 0), 0u);
    EXPECT_EQ(lines.back(), "library refresh");
    // Saved at once, not only when the program ends.
    EXPECT_NE(settings_text().find("topbar=\"1\""), std::string::npos) << settings_text();
}

TEST_F(Frame, TheUpdateCheckWaitsSevenDaysAfterTheLastUpdate)
{
    struct Case {
        const char* label;
        bool dated; // a last update date is stored
        // May be a fraction, and a negative number puts the date into the future.
        double days_ago;
        bool auto_update;
        bool checks;
    };
    const Case cases[] = {
        {"never updated", false, 0, true, true},
        {"updated six days ago", true, 6.5, true, false},
        {"updated eight days ago", true, 8, true, true},
        {"automatic updates off", false, 0, false, false},
        // The clock was set back: a date ahead of it does not put off the check.
        {"updated three days ahead", true, -3, true, true},
        {"updated a moment ahead", true, -0.01, true, true},
    };
    for (const Case& c : cases) {
        // The frame of the case before saved its settings when it was destroyed at the end of the
        // loop body. Without this removal its update date would carry over into a case that should
        // have none.
        fs::remove(m_folder / "quilreader.xml");
        {
            // The setters are static and work on the settings object that is alive at the time.
            // The inner block ends before the frame is made, so that this object has saved its
            // file and the frame can load it with one of its own.
            ReaderSettings settings(m_settings);
            ReaderSettings::set_bool(SECTION_GENERAL, KEY_AUTO_UPDATE, c.auto_update);
            if (c.dated) {
                DateTime when;
                when.set_now();
                // The date's value counts milliseconds and a day has 86400000 of them, so 6.5 days
                // ago takes off 561600000. The three days ahead are a subtraction of a negative
                // number and thus move the date forward.
                when.set_value(when.value() - c.days_ago * 86400000.0);
                ReaderSettings::set_date(SECTION_GENERAL, KEY_LAST_UPDATE_DATE, when);
            }
        }
        m_log.clear();
        FakeServices services(m_log);
        auto frame = make_frame(services);
        frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(frame->create_window()) << c.label;
        // The check is made while the window is being created, so the log can be read without
        // running the queue. At most one check is expected per start.
        EXPECT_EQ(m_log.starting("check update").size(), c.checks ? 1u : 0u) << c.label;
    }
}

// ---- start actions ----

TEST_F(Frame, ABackgroundNewsStartUpdatesStaysHiddenAndClosesItself)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_UPDATE_NEWS, wide(u"/updatenews"));
    ASSERT_TRUE(frame->create_window());
    // The handle is kept because the test goes on asking about this window after the frame has
    // closed it.
    WindowHandle window = frame->window();
    EXPECT_EQ(frame->visibility(), VISIBILITY_BACKGROUND);
    EXPECT_FALSE(platform::is_window_visible(window));
    // The start action ran the update; its end closed the hidden window.
    EXPECT_TRUE(pump_until([&] { return !is_window(window); }));
    EXPECT_EQ(m_log.starting("update "),
        (std::vector<std::string> {"update sync plan", "update begun", "update ended"}));
    // The settings are saved when the frame is destroyed, so the file can be judged only after
    // this.
    frame.reset();
    // A background start that was never shown saves no layout.
    EXPECT_EQ(settings_text().find("<Window"), std::string::npos) << settings_text();
}

TEST_F(Frame, ABackgroundNewsStartRecordsTheTimeOfItsUpdateForTheNotifier)
{
    // The registration made the reader's key; the record is written there.
    platform::RegistryKey key;
    ASSERT_TRUE(platform::registry_open_key(
        platform::RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY, true, key));
    // With the key there but no record in it, the answer is -1.
    EXPECT_EQ(last_update(), -1);
    // Milliseconds are divided by 60000 and the fraction is cut off, so 90000 becomes minute 1.
    // This is the same unit as the record, which lets the test bracket it between two readings of
    // the clock.
    auto minutes_now = [] {
        DateTime now;
        now.set_now();
        return int32_t(now.value() / 60000.0);
    };
    int32_t before = minutes_now();
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_UPDATE_NEWS, wide(u"/updatenews"));
    ASSERT_TRUE(frame->create_window());
    WindowHandle window = frame->window();
    ASSERT_TRUE(pump_until([&] { return !is_window(window); }));
    // Destroying the frame waits for its start actions, so nothing is still at work when the
    // record is read.
    frame.reset();
    int32_t recorded = last_update();
    EXPECT_GE(recorded, before);
    EXPECT_LE(recorded, minutes_now());
    // -1 takes the record away; without the key nothing is written.
    EXPECT_TRUE(set_last_update(-1));
    EXPECT_EQ(last_update(), -1);
    ASSERT_TRUE(
        platform::registry_delete_key(platform::RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY));
    EXPECT_FALSE(set_last_update(before));
    // The refused write must not have made the key again as a side effect.
    EXPECT_FALSE(
        platform::registry_key_exists(platform::RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY));
}

TEST_F(Frame, AHandOverWhileTheUpdateRunsKeepsTheWindowOpen)
{
    // The update blocks until it is stopped, so the hand-over below is sure to arrive while it is
    // running and not after its end.
    FakeServices services(m_log, true);
    auto frame = make_frame(services);
    frame->set_start_mode(START_UPDATE_NEWS, wide(u"/updatenews"));
    ASSERT_TRUE(frame->create_window());
    ASSERT_TRUE(pump_until([&] { return !m_log.starting("update begun").empty(); }));
    // The start mode is set a second time, now on a frame that already has a window. This is the
    // hand-over: the hidden window has to appear at once, before the update is finished.
    frame->set_start_mode(START_NORMAL, wide(u""));
    EXPECT_EQ(frame->visibility(), VISIBILITY_SHOWN);
    EXPECT_TRUE(platform::is_window_visible(frame->window()));
    frame->news_manager()->stop_update();
    ASSERT_TRUE(pump_until([&] { return !m_log.starting("update ended").empty(); }));
    // That something does not happen cannot be waited for. Running the queue several times gives a
    // close message posted at the end of the update the chance to arrive before the window is
    // checked.
    for (int i = 0; i < 10; ++i)
        (void)pump_messages();
    EXPECT_TRUE(is_window(frame->window()));
}

TEST_F(Frame, ASyncStartRunsTheDeviceJobWithItsTexts)
{
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_SYNC, wide(u"/sync Palm target"));
    ASSERT_TRUE(frame->create_window());
    ASSERT_TRUE(pump_until([&] { return !is_window(frame->window()); }));
    // The text after the switch is split at the space: "Palm" becomes the kind and "target" the
    // target of the job.
    EXPECT_EQ(m_log.starting("news sync"), std::vector<std::string> {"news sync Palm 'target'"});
}

// ---- closing ----

TEST_F(Frame, DestructionStopsAndWaitsForTheStartActionsBeforeTheServicesGo)
{
    FakeServices services(m_log, true);
    auto frame = make_frame(services);
    frame->set_start_mode(START_UPDATE_NEWS, wide(u"/updatenews"));
    ASSERT_TRUE(frame->create_window());
    // If the frame were destroyed before the update had begun, the test would say nothing about
    // waiting for it.
    ASSERT_TRUE(pump_until([&] { return !m_log.starting("update begun").empty(); }));
    m_log.clear();
    frame.reset();
    // The whole log is compared, so a line too many fails the test as well. "update ended" stands
    // before the first "destroy", which is the proof of the wait. The device manager goes last,
    // after the news manager that was built on it and after the views and panes.
    EXPECT_EQ(m_log.lines(),
        (std::vector<std::string> {"stop update", "cancel jobs", "update ended",
            "destroy news manager", "destroy store list", "destroy web client",
            "destroy converter manager", "destroy left pane", "destroy top bar",
            "destroy preview pane", "destroy library view", "destroy reader view host",
            "destroy reader view", "destroy tray icon", "destroy device manager"}));
}

TEST_F(Frame, ClosingSavesTheLayoutAndClosesTheViewsInOrder)
{
    FakeServices services(m_log);
    {
        auto frame = make_frame(services);
        frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(frame->create_window());
        ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
        ASSERT_TRUE(frame->show_view(VIEW_STORE, wide(u""), wide(u"")));
        ASSERT_TRUE(move_window(frame->window(), 30, 40, 900, 700, true));
        // Changed from its default so that the saved value can be told from one that was merely
        // never stored.
        frame->left_pane()->show(false);
        m_log.clear();
        ASSERT_TRUE(post_message(frame->window(), WM_CLOSE, 0, 0));
        ASSERT_TRUE(pump_until([&] { return !is_window(frame->window()); }));
        // Only views that exist are closed: the feeds, device and account views were never opened
        // and leave no line. The views made later go first, while the library and the reader,
        // which came with the window, go last.
        EXPECT_EQ(m_log.starting("close "),
            (std::vector<std::string> {"close store view", "close newsstand view",
                "close library view", "close reader view"}));
    }
    // The settings object saved the file when the frame went.
    std::string saved = settings_text();
    for (const char* part : {"maximized=\"0\"", "top=\"40\"", "left=\"30\"", "width=\"900\"",
             "height=\"700\"", "topbar=\"1\"", "leftpane=\"0\"", "annotationspane=\"0\""})
        EXPECT_NE(saved.find(part), std::string::npos) << part << " in " << saved;

    // The next start places the window there and hides the left pane.
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    IntRect r;
    ASSERT_TRUE(get_window_rect(frame->window(), r));
    // The file holds a width and a height, so the right edge is 30 + 900 = 930 and the lower one
    // 40 + 700 = 740.
    EXPECT_EQ(show(r), "(30, 40, 930, 740)");
    EXPECT_FALSE(frame->left_pane()->is_visible());
    EXPECT_TRUE(frame->top_bar()->is_visible());
}

TEST_F(Frame, AMaximizedWindowIgnoresTheStoredPlace)
{
    write_settings("<?xml version=\"1.0\"?><Settings><Window maximized=\"1\" top=\"40\" "
                   "left=\"30\" width=\"900\" height=\"700\"/></Settings>");
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    IntRect r;
    ASSERT_TRUE(get_window_rect(frame->window(), r));
    // The result is the whole work area of the fixture, not the stored place of 900 by 700.
    EXPECT_EQ(show(r), "(0, 0, 1280, 1024)");
}

TEST_F(Frame, AWindowTheUserMaximisedStartsMaximisedAndRestoresToItsPlace)
{
    FakeServices services(m_log);
    // Closes the window and then destroys the frame, because the next frame has to find a saved
    // file. A failed assertion inside leaves only this helper, not the test that called it.
    auto close = [&](std::unique_ptr<MainFrame>& frame) {
        ASSERT_TRUE(post_message(frame->window(), WM_CLOSE, 0, 0));
        ASSERT_TRUE(pump_until([&] { return !is_window(frame->window()); }));
        frame.reset();
    };
    {
        auto frame = make_frame(services);
        frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(frame->create_window());
        ASSERT_TRUE(move_window(frame->window(), 30, 40, 900, 700, true));
        close(frame);
    }
    {
        // The next time the user maximises it.
        auto frame = make_frame(services);
        frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(frame->create_window());
        show_window(frame->window(), SW_MAXIMIZE);
        close(frame);
    }
    // Saved maximised, with the place stored before.
    std::string saved = settings_text();
    // The size saved is still 900 and not the 1280 of the maximised window. Without that,
    // restoring in the next session would have no normal place to go back to.
    for (const char* part : {"maximized=\"1\"", "top=\"40\"", "width=\"900\""})
        EXPECT_NE(saved.find(part), std::string::npos) << part << " in " << saved;
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    EXPECT_TRUE(is_zoomed(frame->window()));
    IntRect r;
    ASSERT_TRUE(get_window_rect(frame->window(), r));
    EXPECT_EQ(show(r), "(0, 0, 1280, 1024)");
    // The window was created maximised in this session and never had its normal place on screen,
    // so the rectangle checked next can only come from the settings.
    show_window(frame->window(), SW_RESTORE);
    ASSERT_TRUE(get_window_rect(frame->window(), r));
    EXPECT_EQ(show(r), "(30, 40, 930, 740)");
    // Minimised, it keeps its place in the settings; a hand-over brings it back.
    show_window(frame->window(), SW_MINIMIZE);
    // Saving is called while the window is minimised, the moment at which its own rectangle would
    // be of no use. The checks at the end of the test show that the stored place survived.
    frame->save_layout();
    // The book does not exist, which does not matter here: the hand-over has to bring the window
    // back whether or not the file can be opened. It must return to its normal size and not to the
    // maximised one it was started with.
    frame->set_start_mode(START_OPEN_FILE, wide(u"/no/such/book.prc"));
    EXPECT_FALSE(is_iconic(frame->window()));
    EXPECT_FALSE(is_zoomed(frame->window()));
    close(frame);
    saved = settings_text();
    for (const char* part : {"maximized=\"0\"", "top=\"40\"", "width=\"900\""})
        EXPECT_NE(saved.find(part), std::string::npos) << part << " in " << saved;
}

TEST_F(Frame, FullScreenCoversTheMonitorAndLeavingItRestoresThePlaceExactly)
{
    set_default_work_area({0, 0, 1600, 860}); // a panel along the bottom
    // The screen is 40 pixels higher than the work area. Only with such a difference can covering
    // the monitor be told from merely being maximised.
    set_default_screen_area({0, 0, 1600, 900});
    FakeServices services(m_log);
    auto frame = make_frame(services);
    frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(frame->create_window());
    ASSERT_TRUE(move_window(frame->window(), 30, 40, 900, 700, true));
    frame->toggle_fullscreen();
    IntRect r;
    ASSERT_TRUE(get_window_rect(frame->window(), r));
    EXPECT_EQ(r, (IntRect {0, 0, 1600, 900})) << "the panel's strip is covered too";
    EXPECT_TRUE(is_fullscreen(frame->window()));
    // Full screen also puts the window above the others, and leaving it must take that away again,
    // as checked further down.
    EXPECT_TRUE(is_topmost(frame->window()));
    frame->toggle_fullscreen();
    ASSERT_TRUE(get_window_rect(frame->window(), r));
    EXPECT_EQ(r, (IntRect {30, 40, 930, 740}));
    EXPECT_FALSE(is_fullscreen(frame->window()));
    EXPECT_FALSE(is_topmost(frame->window()));
    EXPECT_TRUE(frame->top_bar()->is_visible());
    ASSERT_TRUE(post_message(frame->window(), WM_CLOSE, 0, 0));
    ASSERT_TRUE(pump_until([&] { return !is_window(frame->window()); }));
    // The fixture sets the work area anew for each test but not the screen area, so that is put
    // back here for the tests that follow.
    set_default_screen_area({0, 0, 1920, 1080});
}

TEST_F(Frame, FullScreenSavesTheLayoutBeforeAndNoneOnClose)
{
    FakeServices services(m_log);
    {
        auto frame = make_frame(services);
        frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(frame->create_window());
        ASSERT_TRUE(move_window(frame->window(), 30, 40, 900, 700, true));
        frame->toggle_fullscreen();
        EXPECT_TRUE(frame->is_fullscreen());
        // Hidden only for the time of full screen. This is what makes the saved value below
        // telling.
        EXPECT_FALSE(frame->top_bar()->is_visible());
        ASSERT_TRUE(post_message(frame->window(), WM_CLOSE, 0, 0));
        ASSERT_TRUE(pump_until([&] { return !is_window(frame->window()); }));
    }
    std::string saved = settings_text();
    EXPECT_NE(saved.find("width=\"900\""), std::string::npos) << saved;
    // The top bar was hidden when the window closed, yet it is saved as visible. The layout
    // therefore comes from the save made on entering full screen, and closing did not overwrite
    // it.
    EXPECT_NE(saved.find("topbar=\"1\""), std::string::npos) << saved;
}

} // namespace
} // namespace quil::main_frame_tests
