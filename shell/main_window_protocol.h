// The main window's message protocol: every message the window of class
// "QuilDesktopReader" answers, what it does with it, the hand-over from a
// second start, the conduit's HotSync steps and the posted messages of the
// program's own workers.
//
// MainWindowProtocol is the window procedure's side of the application
// object. The parts it routes to (the frame's own operations, the top bar's
// tasks, the device manager, the news manager, the library view, the left
// pane, the tray icon, the web-service client) are reached through the
// small interfaces below; a part left null is a part the program does not
// have, and its messages are ignored.
//
// Runs on the user-interface thread. Workers and other processes reach it
// only by posting or sending messages.
#pragma once

#include "core/text/string.h"
#include "platform/loop/window.h"
#include "platform/ui/kit/kit_types.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quil {

class ProgressTask;

// The device kind of a Palm handheld.
inline constexpr int32_t DEVICE_KIND_PALM = 8;
// The main window's background (a COLORREF: red 0x45, green 0x45, blue 0x4e).
inline constexpr uint32_t MAIN_WINDOW_BACKGROUND = 0x4e4545;

// The handheld of the running conduit run.
struct PalmSyncInfo {
    int32_t kind = DEVICE_KIND_PALM;
    String name; // the HotSync user name
    String serial_number;
    String manufacturer;
    String model;
    String platform;
    String processor;
    uint32_t reader_values[3] = {0, 0, 0};

    PalmSyncInfo();
    // The device description, in the device interface's order; each text
    // is copied and true when not empty.
    int32_t device_kind() const { return kind; }
    bool get_name(String& out) const;
    bool get_processor(String& out) const;
    bool get_platform(String& out) const;
    bool get_model(String& out) const;
    bool get_manufacturer(String& out) const;
    bool get_serial_number(String& out) const;
    // The three values; true when the first is not 0.
    bool reader_version(uint32_t& first, uint32_t& second, uint32_t& third) const;
};

// The application object's own operations the protocol calls.
class FrameActions {
public:
    virtual ~FrameActions() = default;
    // WM_NCCREATE: builds the children; false fails the window's creation.
    virtual bool build_children(platform::WindowHandle window) = 0;
    virtual void set_start_mode(int32_t mode, const String& argument) = 0;
    // Whether the start action's thread started.
    virtual bool start_launch_action() = 0;
    virtual void layout_panes(int32_t width, int32_t height) = 0;
    // WM_SETFOCUS: true when a current view took the focus.
    virtual bool focus_current_view() = 0;
    // WM_CLOSE: save_layout and closing the views.
    virtual void close_frame() = 0;
    virtual bool on_command(uintptr_t wparam, intptr_t lparam) = 0;
    // False for a kind that names no view.
    virtual bool show_view(int32_t kind, const String& first, const String& second) = 0;
    virtual bool add_and_open_file(const String& path) = 0;
    virtual void refresh_toolbar() = 0;
};

// The top bar's background tasks.
class TopBarTasks {
public:
    virtual ~TopBarTasks() = default;
    // A new task of the bar (no owner view, not animated, percentage shown).
    virtual ProgressTask* begin_task() = 0;
    virtual void end_task(ProgressTask* task) = 0;
};

class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    virtual void on_hotsync_started() = 0;
    virtual void on_hotsync_ended() = 0;
    virtual void on_conduit_ready(const PalmSyncInfo& device) = 0;
    virtual void signal_conduit_ended() = 0;
    virtual bool on_timer(uintptr_t id) = 0;
    virtual bool on_device_change(uintptr_t wparam, intptr_t lparam) = 0;
    virtual void on_registered_message(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
};

class NewsActions {
public:
    virtual ~NewsActions() = default;
    virtual bool is_updating() = 0;
    virtual void stop_update() = 0;
    virtual void update_all() = 0;
    virtual void update_sync_plan() = 0;
    // The messages the news update posts to the main window; true when
    // the message was one.
    virtual bool on_news_message(uint32_t, uintptr_t, intptr_t) { return false; }
};

class LibraryActions {
public:
    virtual ~LibraryActions() = default;
    virtual void add_subscription(const String& path) = 0;
    virtual void redraw_shown_rows() = 0;
    virtual bool on_timer(uintptr_t id) = 0;
};

class LeftPaneActions {
public:
    virtual ~LeftPaneActions() = default;
    virtual void add_device_folder(const String& folder, const String& caption) = 0;
    virtual void remove_device_folder(const String& folder) = 0;
};

class TrayActions {
public:
    virtual ~TrayActions() = default;
    virtual void on_notify(uintptr_t icon, intptr_t mouse_message) = 0;
};

class DownloadActions {
public:
    virtual ~DownloadActions() = default;
    // The web-service client moves its finished downloads into the library.
    virtual void add_to_library() = 0;
};

// The frame's full-screen mode and the edge it paints over the window frame.
class FrameChrome {
public:
    virtual ~FrameChrome() = default;
    virtual bool is_fullscreen() = 0;
    // Whether full-screen mode was on.
    virtual bool leave_fullscreen() = 0;
    // Full screen: the strip of the caption and frame in the bar colour.
    virtual void paint_fullscreen_strip(platform::WindowHandle window) = 0;
    // Otherwise, after the default frame: the line under the menu bar.
    virtual void paint_menu_line(platform::WindowHandle window) = 0;
};

// The owner-drawn menu bar and its popups.
class MenuBarHost {
public:
    virtual ~MenuBarHost() = default;
    virtual void draw_item(intptr_t item) = 0;
    virtual void measure_item(intptr_t item) = 0;
    virtual void fill_popup_menu(uintptr_t menu, intptr_t position) = 0;
};

// WM_NOTIFY from the main toolbar and the left pane's list.
class NotifyTargets {
public:
    virtual ~NotifyTargets() = default;
    // The toolbar's control id.
    virtual uintptr_t toolbar_id() = 0;
    // True when the toolbar handled the notification; result is its answer.
    virtual bool toolbar_on_notify(intptr_t header, intptr_t& result) = 0;
    virtual intptr_t left_pane_on_notify(intptr_t header) = 0;
};

// A library row dragged onto the left pane.
class RowDrag {
public:
    virtual ~RowDrag() = default;
    virtual bool is_dragging() = 0;
    virtual void drag_over(int32_t x, int32_t y) = 0;
    virtual void drop(int32_t x, int32_t y) = 0;
    // The list releases the mouse and clears its drag flag.
    virtual void end_drag() = 0;
};

struct MainWindowParts {
    FrameActions* frame = nullptr;
    TopBarTasks* top_bar = nullptr;
    DeviceEvents* devices = nullptr;
    NewsActions* news = nullptr;
    LibraryActions* library = nullptr;
    LeftPaneActions* left_pane = nullptr;
    TrayActions* tray = nullptr;
    DownloadActions* downloads = nullptr;
    FrameChrome* chrome = nullptr;
    MenuBarHost* menus = nullptr;
    NotifyTargets* notify = nullptr;
    RowDrag* drag = nullptr;
    // The reader's message box (owner, text, caption, style).
    std::function<int32_t(platform::WindowHandle, const String&, const String&, int32_t)>
        message_box;
    // Activates the lookup popup with the clipboard flag; empty when none.
    std::function<void()> clipboard_lookup;
};

class MainWindowProtocol {
public:
    explicit MainWindowProtocol(const MainWindowParts& parts);
    ~MainWindowProtocol();
    MainWindowProtocol(const MainWindowProtocol&) = delete;
    MainWindowProtocol& operator=(const MainWindowProtocol&) = delete;

    // The frame's window procedure; the default procedure answers what it
    // leaves.
    intptr_t window_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

    // WM_CLOSE: the frame's closing steps.
    void close_frame();
    // The frame gives its parts once it has built them.
    void set_parts(const MainWindowParts& parts) { m_parts = parts; }

    platform::WindowHandle window() const { return m_window; }
    void set_window(platform::WindowHandle window) { m_window = window; }
    bool hotsync_running() const { return m_hotsync_running; }
    ProgressTask* hotsync_task() const { return m_task; }
    const PalmSyncInfo* palm_sync_info() const { return m_palm.get(); }

private:
    intptr_t on_copy_data(const void* record);
    bool on_private_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
    bool on_conduit_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // The frame, menu, notify and drag messages; true when answered with result.
    bool on_frame_message(platform::WindowHandle window, uint32_t message, uintptr_t wparam,
        intptr_t lparam, intptr_t& result);
    void end_hotsync_task();
    void begin_hotsync_task(const char16_t* text);
    void end_conduit_run();

    MainWindowParts m_parts;
    platform::WindowHandle m_window = nullptr;
    bool m_hotsync_running = false;
    ProgressTask* m_task = nullptr;
    std::unique_ptr<PalmSyncInfo> m_palm;
};

// What other processes of the user may send or post the main window besides
// WM_COPYDATA: the Exit command (a "/kill" from another start) and the
// conduit's messages. Nothing that carries a pointer.
bool accepts_remote_message(uint32_t message, uintptr_t wparam);

// The window procedure registered with the main window's class: binds the
// protocol given as the creation parameter at WM_NCCREATE and hands it
// every message until WM_CLOSE.
intptr_t main_window_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

} // namespace quil
