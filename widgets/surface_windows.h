// The two drawing-surface windows the shell builds: the caption surface, a
// child window showing a caption bar (title, subtitle, progress row), and
// the gauge pop-up, a pop-up window with one progress gauge the user sets
// by clicking, which closes when it loses the keyboard focus. User-interface
// thread only.
#pragma once

#include "widgets/composite_widgets.h"
#include "widgets/drawing_surface_window.h"

namespace quil {

// The parts live in a base made before the window and ended after it, so
// the window's teardown can still unhook them.
struct CaptionBarPart {
    caption::CaptionBar m_bar;
};
struct GaugePart {
    ProgressGauge m_gauge;
};

class CaptionSurface : private CaptionBarPart, public DrawingSurfaceWindow {
public:
    static constexpr int8_t FONT_SIZE = 13;
    static constexpr int32_t CORNER_RADIUS = 10;

    CaptionSurface();
    ~CaptionSurface() override;

    caption::CaptionBar& caption_bar() { return m_bar; }
    int32_t caption_height_for_width(int32_t width) { return m_bar.height_for_width(width); }
};

// Told once the pop-up has closed and its window is gone; the owner may end
// the pop-up from there.
class GaugePopupOwner {
public:
    virtual void gauge_popup_closed(class GaugePopup& popup) = 0;

protected:
    ~GaugePopupOwner() = default;
};

class GaugePopup : private GaugePart, public DrawingSurfaceWindow {
public:
    // Posted to itself on focus loss; its window is destroyed when it
    // arrives, outside the focus message.
    static constexpr uint32_t CLOSE_MESSAGE = 0x0400 + 0x51;

    explicit GaugePopup(GaugePopupOwner* owner = nullptr);
    ~GaugePopup() override;

    ProgressGauge& gauge() { return m_gauge; }
    bool is_closing() const { return m_closing; }
    intptr_t handle_message(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    GaugePopupOwner* m_owner;
    bool m_closing = false;
};

} // namespace quil
