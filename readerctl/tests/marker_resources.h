// The marks of the lookup list's matches, drawn from a red icon of the
// resources.
#pragma once

#include "browser/tests/frame_fixture.h"
#include "platform/gfx/png_io.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quil::test {

// A resource source with the string table and one icon: a red square, made
// here as PNG bytes.
struct MarkerResources : TableResources {
    std::string png;
    uint32_t icon = 0;
    explicit MarkerResources(uint32_t id)
        : icon(id)
    {
        platform::Surface red(16, 16);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                red.row(y)[x] = 0xFFE00000u;
        // A name of this process's own: test programs that draw the marks
        // run side by side.
        const std::string path
            = scratch_path("lookup-mark-" + std::to_string(id)).string() + ".png";
        if (!platform::save_png(red, path))
            return;
        std::ifstream in(path, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
        std::remove(path.c_str());
    }
    bool icon_group(uint32_t id, std::vector<IconEntry>& out) override
    {
        out.clear();
        if (id != icon || png.empty())
            return false;
        IconEntry e;
        e.width = e.height = 16;
        e.data = reinterpret_cast<const uint8_t*>(png.data());
        e.size = png.size();
        out.push_back(e);
        return true;
    }
};

// The pixels of the rectangle that are that red.
inline int red_pixels(const platform::Surface* s, const Rect& r)
{
    int n = 0;
    for (int32_t y = r.y; s && y < r.bottom() && y < s->height(); ++y)
        for (int32_t x = r.x; x < r.right() && x < s->width(); ++x) {
            const uint32_t p = s->pixel(x, y);
            n += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
        }
    return n;
}

} // namespace quil::test
