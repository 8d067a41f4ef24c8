// Fuzz target: the input is taken as a bitmap font file. A font that opens
// is asked for glyph sets of several sizes and styles, and each set that
// loads measures and draws runs of every code (underlined and not) into a
// small 8-bit target at places inside, across and beyond its edges; the
// target's guard bytes must stay untouched.
#include "core/files/path_text.h"
#include "fuzz/fuzz_memory_file.h"
#include "widgets/bitmap_font_renderer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size > (1u << 20))
        return 0;
    static fuzz::MemoryFile file("fuzz-bitmap-font");
    std::string name = file.hold(data, size);
    if (name.empty())
        return 0;
    BitmapFontRenderer font;
    if (font.open_font(path_from_utf8(name)))
        return 0;
    constexpr int32_t W = 40, H = 24, GUARD = 64;
    std::vector<uint8_t> buffer(size_t(W * H + 2 * GUARD), 0xA5);
    uint8_t* target = buffer.data() + GUARD;
    char16_t text[256];
    for (int i = 0; i < 256; ++i)
        text[i] = char16_t(i);
    const uint32_t sizes[] = {0, 8, 12, 255};
    for (uint32_t s : sizes)
        for (int style = 0; style < 4; ++style) {
            if (font.select_size(s, style & 1, style & 2, 8))
                continue;
            int32_t first = 0, inner = 0, last = 0;
            font.measure_run(text, 256, first, inner, last);
            font.bind_target(target, W, H, 8);
            const int32_t places[][2] = {{0, 0}, {-5, 3}, {30, 20}, {2, 23}, {-300, 0}, {0, -2}};
            for (const auto& p : places) {
                font.draw_run(p[0], p[1], text, 256, true);
                font.draw_run(p[0], p[1], text + 32, 64, false);
            }
            font.unbind_target();
        }
    for (int i = 0; i < GUARD; ++i)
        if (buffer[size_t(i)] != 0xA5 || buffer[buffer.size() - 1 - size_t(i)] != 0xA5)
            std::abort();
    return 0;
}
