// GIF decoding from untrusted bytes: header walk, LZW data, every output
// depth with transparency, scaling, clipping and progressive display.
#include "bookfile/palette_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::PaletteImageDecoder d;
    if (!d.open(data, size, false) || d.source_kind() != quil::IMAGE_SOURCE_GIF || !d.is_valid())
        return 0;
    if (d.width() > 2048 || d.height() > 2048)
        return 0; // keeps each run's target small
    const int depths[] = {8, 1, 16};
    int pick = size % 3;
    int depth = depths[pick];
    int w = d.width(), h = d.height();
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 2 + 16);
    if (!d.configure_output(w, h, depth, out.data(), 0, nullptr, nullptr, false))
        return 0;
    d.set_options(pick == 1, true, true, true, false);
    if (pick == 2)
        d.set_scale(1, 2, 2, 3);
    d.decode(0, 0);
    return 0;
}
