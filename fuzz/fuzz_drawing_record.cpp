// Fuzz target: the input is taken as the drawing record of a drawing
// annotation, as an annotation file hands it to the overlay. A record that
// loads is shown in display rectangles of several sizes (none among them),
// its points are carried to the display and back, and it is written out and
// must read back as the same bytes.
#include "widgets/annotation_overlay.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size > (1u << 20))
        return -1;
    DrawingPage page(nullptr);
    if (!page.load(data, uint32_t(size), 1, 2, size >= 4 ? data[0] : 0))
        return 0;
    const Rect displays[]
        = {{0, 0, 300, 200}, {5, 7, 1, 1}, {0, 0, 0, 0}, {-20, -30, 0, 90}, {0, 0, 0x7FFFFFFF, 3}};
    for (const Rect& r : displays) {
        page.set_display_rect(r);
        for (uint32_t i = 0; i < page.point_count() && i < 64; ++i)
            (void)page.to_drawing(page.to_display(page.point(i)));
    }
    std::vector<uint8_t> out;
    uint32_t packed = 0;
    if (!page.save(out, packed))
        return 0;
    DrawingPage again(nullptr);
    if (!again.load(out.data(), uint32_t(out.size()), 1, 2, packed)
        || again.stroke_count() != page.stroke_count() || again.point_count() != page.point_count())
        std::abort();
    std::vector<uint8_t> twice;
    if (!again.save(twice, packed) || twice != out)
        std::abort();
    return 0;
}
