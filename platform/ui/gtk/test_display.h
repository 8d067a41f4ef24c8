// Test hook: a private X display (Xvfb) on a free display number, started
// and stopped by the test itself.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/loop/window.h"

#include <string>

namespace quil::platform {

// Test hook: resizes a top-level window's GtkWindow on the display server
// through a connection of its own, as the desktop or the user's drag would
// (the size includes the menu bar above the client area). False when the
// window is not on an X display.
bool resize_from_outside(WindowHandle top, int width, int height);
// Test hook: as a window manager maximises a window (or restores it): the
// maximised state in the window's _NET_WM_STATE, then the new place.
bool maximize_from_outside(WindowHandle top, bool maximized, int x, int y, int width, int height);

// How many pixels of two pictures of one size differ: what a display shows
// against what the headless window system drew.
inline int differing_pixels(const Surface& a, const Surface& b)
{
    int differing = 0;
    const int width = a.width(), b_width = b.width();
    for (int y = 0; y < a.height(); ++y) {
        // Row pointers (a pixel outside b counts as 0, as Surface::pixel gives it).
        const uint32_t* ra = a.row(y);
        const uint32_t* rb = y < b.height() ? b.row(y) : nullptr;
        for (int x = 0; x < width; ++x)
            differing += ra[x] != (rb && x < b_width ? rb[x] : 0);
    }
    return differing;
}

class TestDisplay {
public:
    TestDisplay() = default;
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;
    ~TestDisplay() { stop(); }

    // Starts Xvfb and points DISPLAY at it once it takes connections; false
    // when it cannot start (not installed, no free number, no answer within
    // half a minute).
    bool start(int width, int height);
    void stop();
    const std::string& name() const { return m_name; }

private:
    int m_pid = -1;
    std::string m_name;
    std::string m_old_display;
    bool m_had_display = false;
};

} // namespace quil::platform
