// The pane window: the window kit of the top bar and of the book preview
// pane. It registers the pane's window class, paints a vertical gradient,
// holds child controls that draw white text over that gradient (texts,
// pictures and owner-drawn icon buttons) and slides the pane in and out.
//
// The controls are small windows of the pane's own: a text shows its
// window text in its font (on one line, or wrapped at spaces to the
// control's width); a picture shows a bitmap centred; an icon button is a
// white square with the pane's 16 by 16 icon and sends WM_COMMAND (its id,
// the button) to the pane when clicked. User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

inline constexpr const char* TOP_BAR_CLASS = "StatusBarWND";
inline constexpr const char* PREVIEW_PANE_CLASS = "PreviewPaneWND";
inline constexpr uintptr_t TIMER_PANE_SLIDE = 121;
inline constexpr uint32_t PANE_SLIDE_MS = 10;
inline constexpr int32_t PANE_SLIDE_STEP = 10;

// The shell's two pane colours (COLORREF).
inline constexpr platform::ColorRef PANE_DARK_GREY = 0x6C6363;
inline constexpr platform::ColorRef PANE_LIGHT_GREY_BROWN = 0xA99C94;

struct PaneControl;

class PaneWindow {
public:
    PaneWindow();
    virtual ~PaneWindow();
    PaneWindow(const PaneWindow&) = delete;
    PaneWindow& operator=(const PaneWindow&) = delete;

    // False when the window is not created.
    bool create(platform::WindowHandle parent, int32_t left, int32_t top, int32_t right,
        int32_t bottom, bool top_bar_style);
    void destroy();
    // Animated: timer 121 moves the shown size 10 pixels a tick towards the
    // full size (show) or 0; at once: shown or hidden now.
    void slide(bool show, bool animate);
    bool is_visible() const;
    // Moves only when the rectangle changed.
    void move(int32_t left, int32_t top, int32_t right, int32_t bottom);

    platform::WindowHandle add_text_control(
        uint32_t id, const platform::LogFont& font, bool no_wrap);
    platform::WindowHandle add_picture_control(uint32_t id);
    platform::WindowHandle add_icon_button(uint32_t id, uint32_t icon);
    // The bitmap a picture control shows (none: nothing).
    void set_control_picture(uint32_t id, platform::SurfaceRef picture);
    platform::SurfaceRef control_picture(uint32_t id) const;
    // Width and height of the window's text; 0 by 0 when it cannot be measured.
    platform::IntPoint text_size(platform::WindowHandle window) const;
    // Every "&" doubled, so that it shows literally.
    void set_control_text(uint32_t id, const String& text);
    platform::WindowHandle control(uint32_t id) const;
    // The text the control shows (its "&&" read as "&").
    static std::u16string shown_text(platform::WindowHandle control);

    void set_background(const platform::Brush& brush) { m_brush = brush; }
    const platform::Brush& background() const { return m_brush; }
    // The icon of the icon buttons (loaded with the first one).
    const platform::SurfaceRef& button_icon() const { return m_button_icon; }
    platform::WindowHandle window() const { return m_window; }
    platform::WindowHandle parent() const { return m_parent; }
    void set_full_size(int32_t size) { m_full_size = size; }
    int32_t full_size() const { return m_full_size; }
    int32_t shown_size() const { return m_shown_size; }
    // Whether timer 121 runs.
    bool sliding() const { return m_sliding; }

protected:
    // The pane's operations, in their table order.
    virtual intptr_t window_proc(uint32_t message, uintptr_t wparam, intptr_t lparam);
    virtual void create_children() { }
    virtual void layout(int32_t left, int32_t top, int32_t right, int32_t bottom) { }

private:
    friend intptr_t pane_window_proc(platform::WindowHandle, uint32_t, uintptr_t, intptr_t);
    platform::WindowHandle add_control(std::unique_ptr<PaneControl> control);
    void on_slide_tick();

    platform::WindowHandle m_window = nullptr;
    platform::WindowHandle m_parent = nullptr;
    const char* m_class = nullptr;
    platform::Brush m_brush;
    platform::SurfaceRef m_button_icon;
    int32_t m_full_size = 0;
    int32_t m_step = 0;
    int32_t m_shown_size = 0;
    bool m_sliding = false;
    std::vector<std::unique_ptr<PaneControl>> m_controls;
};

intptr_t pane_window_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

} // namespace quil
