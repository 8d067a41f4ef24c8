// A drawing-surface window: a plain window of class "QSTDrawingSurfWnd"
// that hosts one widget tree. It owns the tree's drawing context, a font
// table and a timer table, turns window messages into widget operations,
// paints the tree and keeps an optional textured background.
#pragma once

#include "core/thread/window_timers.h"
#include "widgets/drawing_context.h"
#include "widgets/font_table.h"

#include <cstdint>

namespace quil {

class DrawingSurfaceWindow {
public:
    static constexpr const char* CLASS_NAME = "QSTDrawingSurfWnd";

    DrawingSurfaceWindow(Widget* top, bool popup);
    virtual ~DrawingSurfaceWindow();
    DrawingSurfaceWindow(const DrawingSurfaceWindow&) = delete;
    DrawingSurfaceWindow& operator=(const DrawingSurfaceWindow&) = delete;

    virtual intptr_t handle_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
    virtual void after_create() { }
    virtual void after_resize() { }

    bool create(platform::WindowHandle parent, int32_t left, int32_t top, int32_t right,
        int32_t bottom, bool use_auto_scroller);
    void show(bool visible);
    void move_to(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // A solid or tiled brush; its origin is (0, -offset) so the texture
    // scrolls with the content.
    void set_background(const platform::Brush& brush, int32_t offset);
    void set_background_offset(int32_t offset);
    int32_t background_offset() const { return m_background_offset; }
    void clear_background();

    DrawingContext& root_widget() { return m_root; }
    platform::WindowHandle window_handle() const { return m_window; }
    FontTable& font_table() { return m_fonts; }
    WindowTimers& timers() { return m_timers; }
    bool button_down() const { return m_button_down; }
    bool is_popup() const { return m_popup; }

protected:
    // Destroys the window now; the object lives on without one.
    void destroy_window_now();

private:
    friend intptr_t drawing_surface_proc(platform::WindowHandle, uint32_t, uintptr_t, intptr_t);
    void rebuild_background();

    platform::WindowHandle m_window = nullptr;
    bool m_has_background = false;
    platform::Brush m_background;
    int32_t m_background_offset = 0;
    Widget* m_top = nullptr;
    DrawingContext m_root;
    WindowTimers m_timers;
    FontTable m_fonts;
    bool m_button_down = false;
    bool m_use_scroller = false;
    bool m_popup = false;
};

intptr_t drawing_surface_proc(
    platform::WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam);

} // namespace quil
