// BMP decoding from untrusted bytes: header fields, palette and pixel
// offsets, uncompressed rows and RLE4/RLE8 runs, and the publisher's marking.
#include "bookfile/palette_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::PaletteImageDecoder d;
    if (!d.open(data, size, false) || d.source_kind() != quil::IMAGE_SOURCE_BMP || !d.is_valid())
        return 0;
    if (d.width() > 2048 || d.height() > 2048)
        return 0;
    int w = d.width(), h = d.height();
    int depth = size % 2 ? 4 : 8;
    std::vector<uint8_t> out(size_t(w) * size_t(h) + 16);
    if (d.configure_output(w, h, depth, out.data(), 0, nullptr, nullptr, false)) {
        d.set_options(false, true, size % 3 == 0, true, false);
        d.decode(0, 0);
    }
    quil::PaletteImageDecoder m;
    if (m.parse_for_marking(data, size)) {
        std::vector<uint8_t> marked(size + m.marking_extra_size());
        // Any answer will do: the target looks for crashes, hangs and leaks.
        (void)m.write_marked(marked.data());
    }
    return 0;
}
