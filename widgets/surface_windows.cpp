// The caption surface and the gauge pop-up: their set-up, and the pop-up's
// closing on focus loss.
#include "widgets/surface_windows.h"

#include "core/text/string.h"
#include "platform/loop/event_loop.h"

namespace quil {

using namespace platform;

CaptionSurface::CaptionSurface()
    : DrawingSurfaceWindow(&m_bar, false)
{
    String face(u"Tahoma");
    int32_t index = font_table().add_face(face);
    caption::CaptionBar& bar = m_bar;
    bar.set_timers(&timers());
    bar.set_font({FONT_SIZE, 0, uint8_t(index)}, false);
    bar.set_gauge_interactive(false);
    bar.set_bar_colour(Colour::rgb(237, 243, 254), false);
    bar.set_background_colour(Colour::none(), false);
    bar.set_frame_colour(Colour::rgb(70, 70, 70), false);
    bar.set_fill_colour(Colour::none(), false);
    bar.set_text_colour(Colour::rgb(255, 255, 255), false);
    bar.set_gauge_style(1, true, false, false);
    bar.set_show_label2(false, false);
    bar.set_show_label3(false, false);
    bar.set_show_label1(true, false);
    bar.set_corner_radius(CORNER_RADIUS, false);
    bar.set_gauge_visible(false, false);
    bar.set_label1_alignment(ScrollingLabel::ALIGN_CENTRE, false);
}

CaptionSurface::~CaptionSurface()
{
    m_bar.set_timers(nullptr);
}

GaugePopup::GaugePopup(GaugePopupOwner* owner)
    : DrawingSurfaceWindow(&m_gauge, true)
    , m_owner(owner)
{
    m_gauge.set_interactive(true);
    m_gauge.set_bar_colour(Colour::rgb(180, 255, 255), false);
    m_gauge.set_background_colour(Colour::rgb(255, 255, 255), false);
    m_gauge.set_frame_colour(Colour::rgb(70, 70, 70), false);
    m_gauge.set_bar_shaded(true, false);
    m_gauge.set_background_shaded(true, false);
    m_gauge.set_inset(1, false);
}

GaugePopup::~GaugePopup() = default;

intptr_t GaugePopup::handle_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_KILLFOCUS && !m_closing) {
        // Nothing ends here: the window goes out of sight and is destroyed
        // when the posted notice comes back, after this message is done.
        m_closing = true;
        show(false);
        post_message(window_handle(), CLOSE_MESSAGE, 0, 0);
        return DrawingSurfaceWindow::handle_message(message, wparam, lparam);
    }
    if (message == CLOSE_MESSAGE && m_closing) {
        destroy_window_now();
        if (m_owner)
            m_owner->gauge_popup_closed(*this); // may end this object: touch nothing after
        return 0;
    }
    return DrawingSurfaceWindow::handle_message(message, wparam, lparam);
}

} // namespace quil
