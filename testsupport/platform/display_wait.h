// Waits of the tests on a real display (GTK under Xvfb): GTK's events and
// the window queue run between the checks, so that what the display server
// answers reaches the program while the test waits for it; the screen is
// read back until it shows what the test looks for.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/native_controls.h"
#include "platform/ui/window_system.h"
#include "testsupport/wait_until.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace quil::test {

inline void pump_display()
{
    platform::gtk_pump(false);
}

// GTK and the queue run before the first check too, so that the check sees
// what the display has answered so far.
template <typename Done>
::testing::AssertionResult pump_until(
    std::string_view what, Done&& done, std::chrono::milliseconds bound = WAIT_BOUND)
{
    pump_display();
    return wait_until(what, done, pump_display, bound);
}

// Pictures of the whole screen until one passes the check; `screen` holds
// the last one taken.
template <typename Check>
::testing::AssertionResult wait_for_screen(std::string_view what, platform::Surface& screen,
    Check&& check, std::chrono::milliseconds bound = WAIT_BOUND)
{
    return pump_until(
        what, [&] { return platform::gtk_capture_screen(screen) && check(screen); }, bound);
}

// Whether b's pixel differs in colour from a's at a place of a (a pixel
// outside b counts as 0, as Surface::pixel gives it). For whole screens:
// row pointers, no call per pixel.
class ColourDiffer {
public:
    ColourDiffer(const platform::Surface& a, const platform::Surface& b)
        : m_a(a)
        , m_b(b)
        , m_b_width(b.width())
    {
    }
    void at_row(int32_t y)
    {
        m_ra = m_a.row(y);
        m_rb = y < m_b.height() ? m_b.row(y) : nullptr;
    }
    [[gnu::always_inline]] bool differs(int32_t x) const
    {
        const uint32_t other = m_rb && x < m_b_width ? m_rb[x] : 0;
        return (m_ra[x] ^ other) & 0xFFFFFF;
    }

private:
    const platform::Surface& m_a;
    const platform::Surface& m_b;
    const int32_t m_b_width;
    const uint32_t* m_ra = nullptr;
    const uint32_t* m_rb = nullptr;
};

// Whether two pictures of one size show the same colours (a display keeps
// no alpha).
inline bool same_colours(const platform::Surface& a, const platform::Surface& b)
{
    ColourDiffer differ(a, b);
    const int32_t width = a.width();
    for (int32_t y = 0; y < a.height(); ++y) {
        differ.at_row(y);
        for (int32_t x = 0; x < width; ++x)
            if (differ.differs(x))
                return false;
    }
    return true;
}

// Where native controls lie over a top-level window's client area (client
// coordinates): the display shows the toolkit's own widgets there (an
// edit's entry), which the window's surface does not hold.
inline std::vector<platform::IntRect> native_control_areas(platform::WindowHandle top)
{
    std::vector<platform::IntRect> areas;
    std::vector<platform::WindowHandle> open = platform::child_windows(top);
    while (!open.empty()) {
        const platform::WindowHandle w = open.back();
        open.pop_back();
        for (platform::WindowHandle c : platform::child_windows(w))
            open.push_back(c);
        platform::IntRect r;
        if (platform::native_control_kind(w) == platform::NativeControlKind::none
            || !platform::is_window_visible(w) || !platform::get_window_rect(w, r))
            continue;
        platform::IntPoint at {r.left, r.top};
        if (platform::screen_to_client(top, at))
            areas.push_back({at.x, at.y, at.x + r.width(), at.y + r.height()});
    }
    return areas;
}

// Whether two pictures of one size show the same colours outside the areas.
inline bool same_colours_outside(const platform::Surface& a, const platform::Surface& b,
    const std::vector<platform::IntRect>& areas)
{
    ColourDiffer differ(a, b);
    const int32_t width = a.width();
    for (int32_t y = 0; y < a.height(); ++y) {
        differ.at_row(y);
        for (int32_t x = 0; x < width; ++x) {
            // The areas are looked at only where the colours differ.
            if (!differ.differs(x))
                continue;
            const bool covered
                = std::any_of(areas.begin(), areas.end(), [&](const platform::IntRect& r) {
                      return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                  });
            if (!covered)
                return false;
        }
    }
    return true;
}

// The client area of a top-level window read back from the display once it
// shows what the program drew in the window's surface (the native controls
// over it aside): the program's last frame has reached the display server.
inline ::testing::AssertionResult wait_for_drawing(platform::WindowHandle top,
    platform::Surface& shot, std::chrono::milliseconds bound = WAIT_BOUND)
{
    return pump_until(
        "the window's drawing on the display",
        [&] {
            const platform::Surface* drawn = platform::window_surface(top);
            return drawn && platform::gtk_draw_count(top) > 0
                && platform::gtk_capture_window(top, shot) && shot.width() == drawn->width()
                && shot.height() == drawn->height()
                && same_colours_outside(shot, *drawn, native_control_areas(top));
        },
        bound);
}

} // namespace quil::test
