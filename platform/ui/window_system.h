// Windows as the program sees them: position and size, visibility, enabled
// state, text, keyboard focus, mouse capture, cursors, invalid areas and
// paint passes, device contexts, scrolling and the desktop work area.
//
// Every top-level or pop-up window owns a surface of its client size that
// it and its child windows paint into; a display backend (headless for
// tests, GTK on the desktop) shows those surfaces and feeds input back in
// through deliver_mouse and deliver_key. Without a backend the windows are
// headless. Windows belong to the user-interface thread.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/region.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/window.h"
#include "platform/ui/window_messages.h"

#include <cstdint>
#include <string>

namespace quil::platform {

// Cursor kinds of the system; the handle is the kind itself.
using CursorHandle = uintptr_t;
constexpr CursorHandle IDC_ARROW = 32512;
constexpr CursorHandle IDC_IBEAM = 32513;
constexpr CursorHandle IDC_WAIT = 32514;
constexpr CursorHandle IDC_HAND = 32649;

// Shows the window surfaces on a real display; the window system calls it
// after its own work, on the user-interface thread.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual void created(WindowHandle window) { }
    virtual void destroyed(WindowHandle window) { }
    virtual void shown(WindowHandle window, bool visible) { }
    virtual void moved(WindowHandle window) { }
    virtual void text_changed(WindowHandle window) { }
    // A part of a top-level window's surface must be shown again (client coordinates).
    virtual void invalidated(WindowHandle top, const IntRect& area) { }
    virtual void cursor_changed(WindowHandle top, CursorHandle cursor) { }
    virtual void focus_changed(WindowHandle window) { }
    virtual void capture_changed(WindowHandle window) { }
    virtual void topmost_changed(WindowHandle window) { }
    virtual void icon_changed(WindowHandle window) { }
    // A top-level window's shape or opacity changed (window_region,
    // window_alpha); a display shows what it can of them.
    virtual void shape_changed(WindowHandle window) { }
    // A top-level window was maximised, minimised or restored (is_zoomed,
    // is_iconic); its place has been set already.
    virtual void placement_changed(WindowHandle window) { }
    // A top-level window went into full screen or left it (is_fullscreen);
    // its place has been set already.
    virtual void fullscreen_changed(WindowHandle window) { }
    // The desktop work area in screen coordinates; false: use the default.
    virtual bool work_area(IntRect& out) { return false; }
    // The whole monitor a top-level window is on (the first monitor
    // without a window); false: use the default.
    virtual bool screen_area(WindowHandle window, IntRect& out) { return false; }
    // Where the pointer is on the screen now; false: the display cannot say.
    virtual bool pointer_position(IntPoint& out) { return false; }
    // A window's input context changed (platform/ui/input_method.h).
    virtual void input_context_changed(WindowHandle window) { }
};

// Installs the window system (once, before the first window). Safe to call again.
void init_window_system();
// Null returns to headless. The backend must outlive its use.
void set_display_backend(DisplayBackend* backend);
DisplayBackend* display_backend();

// Previous visibility. On a top-level window SW_MAXIMIZE fills the work
// area and keeps the window's place to come back to, SW_MINIMIZE makes it
// iconic, SW_RESTORE ends the minimised state (else the maximised one) and
// SW_SHOWNORMAL ends both.
bool show_window(WindowHandle window, int command);
bool is_zoomed(WindowHandle window); // maximised
bool is_iconic(WindowHandle window); // minimised
bool is_window_visible(WindowHandle window); // itself and every ancestor
bool move_window(
    WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool get_client_rect(WindowHandle window, IntRect& out);
// A top-level window's rectangle is the window's place on the screen and
// its client size (what move_window takes); its client area may lie below
// what the display shows above it (a menu bar). The display backend tells
// where the client area starts in the window; headless it is the window's
// top-left corner. Client points convert to and from the screen through it.
bool set_client_origin(WindowHandle top, IntPoint origin);
bool get_window_rect(WindowHandle window, IntRect& out); // screen coordinates
bool client_to_screen(WindowHandle window, IntPoint& p);
bool screen_to_client(WindowHandle window, IntPoint& p);
// The top-level (or pop-up) window that holds this one.
WindowHandle top_level_of(WindowHandle window);
// Children in stacking order, the top one first.
std::vector<WindowHandle> child_windows(WindowHandle window);

// Gives true when the window was disabled before.
bool enable_window(WindowHandle window, bool enable);
bool is_window_enabled(WindowHandle window);
bool set_window_text(WindowHandle window, const std::u16string& text);
std::u16string window_text(WindowHandle window);

// Focus and capture: each gives the window that held it before.
WindowHandle set_focus(WindowHandle window);
WindowHandle get_focus();
WindowHandle set_capture(WindowHandle window);
bool release_capture();
WindowHandle get_capture();

bool set_topmost(WindowHandle window, bool topmost);
bool is_topmost(WindowHandle window);

// Full screen: a top-level window covers its whole monitor, the desktop's
// panels and its own frame and title bar included; leaving puts it back at
// the place it had. False for a window that is not top-level.
bool set_fullscreen(WindowHandle window, bool fullscreen);
bool is_fullscreen(WindowHandle window);

// The picture the desktop shows for a top-level window (its frame, the
// task switcher); null for none.
bool set_window_icon(WindowHandle window, SurfaceRef icon);
SurfaceRef window_icon(WindowHandle window);

// The shape of a top-level or pop-up window (window coordinates): only its
// pixels show and take the pointer; what lies outside it shows through.
// Null gives the window back its whole rectangle. False for a child window.
bool set_window_region(WindowHandle window, const Region* region);
// Null for a window without a shape.
const Region* window_region(WindowHandle window);
// The opacity a top-level or pop-up window is shown with, 0 to 255. A
// display that cannot blend windows (no compositor) shows it opaque.
bool set_window_alpha(WindowHandle window, uint8_t alpha);
uint8_t window_alpha(WindowHandle window);

// Invalid areas. A null rect means the whole client area.
bool invalidate_rect(WindowHandle window, const IntRect* rect, bool erase);
bool validate_rect(WindowHandle window, const IntRect* rect);
// False when nothing is invalid.
bool get_update_rect(WindowHandle window, IntRect* out, bool erase);

struct PaintStruct {
    DeviceContext* dc = nullptr;
    bool erase = false;
    IntRect paint;
};
// Validates the window; sends WM_ERASEBKGND first when an erase is pending.
DeviceContext* begin_paint(WindowHandle window, PaintStruct& ps);
void end_paint(WindowHandle window, PaintStruct& ps);
// Sends WM_PAINT to the window when it has an invalid area, then to its children.
void update_window(WindowHandle window);
// Paints every window with an invalid area (what an idle loop does).
void paint_pending_windows();

// A context over the window's client area; release it with release_dc.
DeviceContext* get_dc(WindowHandle window);
void release_dc(WindowHandle window, DeviceContext* dc);
// The top-level window's surface (null for an unknown window).
const Surface* window_surface(WindowHandle top);

// Moves the pixels of the client area (or rect) by (dx, dy); with
// SW_INVALIDATE the uncovered part is invalidated (erased with SW_ERASE).
bool scroll_window_ex(WindowHandle window, int32_t dx, int32_t dy, const IntRect* rect,
    const IntRect* clip, IntRect* update, uint32_t flags);

// Cursors.
CursorHandle load_cursor(CursorHandle kind);
CursorHandle set_cursor(CursorHandle cursor); // previous
CursorHandle current_cursor();
CursorHandle set_class_cursor(WindowHandle window, CursorHandle cursor); // previous
// WM_MOUSELEAVE is posted once when the pointer leaves the window.
bool track_mouse_leave(WindowHandle window);

IntRect get_work_area(); // screen coordinates
// The whole monitor the window is on (null: the first), screen coordinates.
IntRect get_screen_area(WindowHandle window = nullptr);
// The pointer's place on the screen: what the display says, else where the
// last mouse input came from; false when neither is known.
bool get_cursor_pos(IntPoint& out);
// Headless screen: the work area used without a display.
void set_default_work_area(const IntRect& area);
// Headless screen: the monitor's rectangle used without a display.
void set_default_screen_area(const IntRect& area);

// The deepest visible, enabled window at a screen point below top (or top).
WindowHandle window_from_point(WindowHandle top, IntPoint screen);

// Input from a display: a mouse message (WM_MOUSEMOVE, button and wheel
// messages) at a point of the top-level window's client area, routed to the
// capture window or the window under the point and posted to it.
void deliver_mouse(
    WindowHandle top, uint32_t message, IntPoint client, uint32_t keys, int wheel = 0);
// WM_KEYDOWN, WM_KEYUP or WM_CHAR, posted to the focus window.
void deliver_key(uint32_t message, uint32_t key, intptr_t lparam = 0);
// Text the desktop's input method committed, for the focus window: one
// UTF-16 unit comes as WM_CHAR, as if typed; a longer text waits in the
// window's input context and WM_IME_COMPOSITION (GCS_RESULTSTR) is posted.
void deliver_text(const std::u16string& text);
// The display lost the pointer (it left the top-level window).
void deliver_pointer_left(WindowHandle top);
// The desktop maximised, minimised or restored a top-level window itself:
// is_zoomed and is_iconic follow, and a window leaving its own place keeps
// that place to come back to. The window's new size comes as a move of its
// own; nothing is shown back to the display.
void deliver_placement(WindowHandle top, bool maximized, bool minimized);

// Dispatches every queued message and paints the invalid windows; gives
// the number of messages handled. What tests and idle display loops run.
int pump_messages();

} // namespace quil::platform
