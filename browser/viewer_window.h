// The viewer window: the top-level or child window in which a book or page
// is read. It owns no widgets: it shows one viewer entry (the root drawing
// context, the reader controller, the frame and the auto-scroller) and turns
// window messages into that entry's key events, pointer events, paint
// cycles and timer ticks, maps keys to key event codes, takes dropped files
// and handles the reader's application messages. User-interface thread only.
//
// The native window owns the object while it lives: open_viewer_window hands
// it over, and the window procedure deletes it when the window closes.
#pragma once

#include "browser/document_manager.h"
#include "core/thread/window_timers.h"
#include "platform/ui/window_system.h"
#include "widgets/auto_scroller.h"
#include "widgets/native_control.h"
#include "widgets/reader_command_numbers.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quil {

class ViewerWindow;

namespace platform {
struct DroppedFiles;
}

// What a viewer window asks of the entry it shows: the entry's widget tree
// and scroller, and the frame, controller and settings behind them.
class ViewerSite {
public:
    virtual DrawingContext& root() = 0;
    virtual AutoScroller& auto_scroller() = 0;
    virtual ScrollerController& scroller_controller() = 0;
    // The controller's timer table, bound to the window.
    virtual WindowTimers& timers() = 0;

    // Reading aloud: true when the frame was speaking (the speech is then stopped).
    virtual bool stop_speaking() { return false; }
    virtual void speech_notice(uintptr_t wparam, intptr_t lparam) { }

    // The frame.
    virtual bool prepare_view(bool has_link, bool fresh) { return true; }
    // The link opened in the frame: how it ended (a failure told already).
    virtual OpenResult open_link(const std::u16string& link) { return {}; }
    virtual bool open_dropped_file(const std::u16string& path) { return open_link(path).opened(); }
    virtual int frame_state() { return 0; }
    virtual bool is_command_checked(int command) { return false; }
    virtual std::u16string document_title() { return {}; }

    // The controller.
    virtual void reader_command(int command) { }
    virtual void user_action(uint32_t key) { }
    virtual void show_status_text(uint32_t text_id) { }
    virtual void delete_pending() { }
    // The controller's view widget paints the area.
    virtual void paint_view(const Rect& r) { root().paint(&r); }

    // Display parameters and reader settings.
    virtual bool accepts_dropped_files() { return true; }
    virtual bool enter_runs_user_action() { return false; }
    virtual bool field_navigation() { return false; }

    // The window is closing: the entry closes and goes.
    virtual void window_closed(ViewerWindow& window) { }

protected:
    virtual ~ViewerSite() = default;
};

class ViewerWindow {
public:
    static constexpr const char* CLASS_NAME = "Quillstone Reader";

    explicit ViewerWindow(ViewerSite* entry);
    virtual ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    virtual void show(bool visible);
    virtual void move_to(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void on_destroy();
    virtual void on_create();
    virtual void on_key_down(uint32_t virtual_key);
    virtual void on_paint();
    virtual void on_timer(uintptr_t id);
    virtual void on_button_down(const Point& p);
    virtual void on_button_up(const Point& p);
    virtual void on_mouse_move(uint32_t buttons, const Point& p);
    virtual void on_app_notice(int value) { }
    virtual void on_drop_files(const platform::DroppedFiles* drop);
    virtual void on_min_max_info(void* record) { }
    virtual bool draws_own_frame() { return false; }
    virtual bool on_frame_click(const Point& p, uintptr_t hit) { return false; }
    virtual void on_size();
    virtual bool on_command(uintptr_t wparam, intptr_t lparam) { return false; }
    virtual platform::IntRect client_rect();

    // Registers the window class (a second call does nothing).
    static void register_class();
    bool create_window(
        const Rect& r, const std::u16string& title, bool topmost, platform::WindowHandle parent);
    // Shows the window with its frame ready and the link, when one is
    // given, opened in it: how that open ended (no link: nothing opened).
    OpenResult show_viewer(const std::u16string& link, bool maximised, bool fresh);
    void set_title(const std::u16string& text);

    intptr_t handle_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
    platform::WindowHandle window_handle() const { return m_window; }
    ViewerSite* entry() const { return m_entry; }
    // The entry went first (its owner closed it): the window shows nothing more.
    void forget_entry() { m_entry = nullptr; }
    void set_own_frame(bool on) { m_own_frame = on; }
    void set_resize_handling(bool on) { m_resize_handling = on; }

    // One toggle for all viewer windows: every other hot-key message is ignored.
    static void reset_hot_key_toggle();

private:
    friend intptr_t viewer_window_proc(platform::WindowHandle, uint32_t, uintptr_t, intptr_t);
    // The key event of a window key; false for keys that give none.
    bool key_event(uint32_t virtual_key, KeyEvent& out);
    bool offer_key(const KeyEvent& e);

    void* m_menu = nullptr;
    uint32_t m_style = 0;
    platform::WindowHandle m_window = nullptr;
    bool m_resize_handling = true;
    bool m_own_frame = false;
    ViewerSite* m_entry = nullptr;
    bool m_refresh_pending = false;
    bool m_pointer_inside = false;
};

intptr_t viewer_window_proc(
    platform::WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Creates the window and hands the object to it; on failure the object is freed.
ViewerWindow* open_viewer_window(std::unique_ptr<ViewerWindow> window, const Rect& r,
    const std::u16string& title, bool topmost, platform::WindowHandle parent);

// The wheel event of a wheel delta: toward the reader (3) for a turn down,
// away (4) for a turn up, whatever the delta's size; none for no turn.
bool wheel_event(int32_t delta, uint32_t& code);

} // namespace quil
