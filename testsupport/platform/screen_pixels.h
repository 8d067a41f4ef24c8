// Pixel checks of screenshots read back from a display server: colours
// within a slack of what the program drew (the server may round them), and
// how many pixels of a rectangle have a colour.
#pragma once

#include "platform/gfx/surface.h"

#include <algorithm>
#include <cstdlib>

namespace quil::test {

// Inlined even in the test build: the checks run it for every pixel of a
// screen, many times while they wait. The pixel is 0xAARRGGBB, the colour
// 0x00BBGGRR.
[[gnu::always_inline]] inline bool near_colour(uint32_t argb, platform::ColorRef want, int slack)
{
    return std::abs(int((argb >> 16) & 0xFF) - int(want & 0xFF)) <= slack
        && std::abs(int((argb >> 8) & 0xFF) - int((want >> 8) & 0xFF)) <= slack
        && std::abs(int(argb & 0xFF) - int((want >> 16) & 0xFF)) <= slack;
}

// Pixels of the rectangle (cut to the surface) within the slack of the colour.
inline int count_near(
    const platform::Surface& s, const platform::IntRect& r, platform::ColorRef want, int slack = 8)
{
    int n = 0;
    const int32_t left = std::max(0, r.left), right = std::min(s.width(), r.right);
    const int32_t bottom = std::min(s.height(), r.bottom);
    for (int32_t y = std::max(0, r.top); y < bottom; ++y) {
        const uint32_t* row = s.row(y);
        for (int32_t x = left; x < right; ++x)
            n += near_colour(row[x], want, slack);
    }
    return n;
}

// The columns of text on a page: runs of pixel columns with dark pixels
// (smoothed text included) in the middle three fifths of the page's height,
// each parted from the next by at least `gap` pixel columns without any.
// A rule dark all the way down is no text.
inline int text_columns(const platform::Surface& page, int gap = 12)
{
    auto dark = [](uint32_t argb) {
        return (argb & 0xFF) < 0x80 && ((argb >> 8) & 0xFF) < 0x80 && ((argb >> 16) & 0xFF) < 0x80;
    };
    const int32_t top = page.height() / 5, bottom = page.height() * 4 / 5;
    int runs = 0, blank = gap;
    for (int32_t x = 0; x < page.width(); ++x) {
        int32_t n = 0;
        for (int32_t y = top; y < bottom; ++y)
            n += dark(page.pixel(x, y));
        const bool ink = n > 0 && n < bottom - top;
        if (ink && blank >= gap)
            ++runs;
        blank = ink ? 0 : blank + 1;
    }
    return runs;
}

} // namespace quil::test
