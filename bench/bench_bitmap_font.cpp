// Bitmap-face text speed: a font of the 95 printable codes (glyphs 7 x 10)
// written by the benchmark; runs of a line drawn by the renderer into an
// 8-bit target, and the same line through a window's drawing context.
#include "core/files/path_text.h"
#include "testsupport/bitmap_font_fixture.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"
#include "widgets/bitmap_font_renderer.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quil;

const std::u16string& sample_line()
{
    // A function static, so the string is built on the first call and both benchmarks time the
    // same text. The reference stays good until the program ends.
    static const std::u16string line = u"It was the best of times, it was the worst of times, it "
                                       u"was the age of wisdom, it was the age of foolishness.";
    return line;
}

// Glyphs from ' ' on (the fixture's records start at 'A'; this font starts
// at the space by rewriting the first code).
struct BenchFont {
    std::filesystem::path path = test::scratch_path("quil-bench-font") += ".pdb";
    BenchFont()
    {
        std::vector<test::GlyphSpec> glyphs;
        for (int c = 0; c < 95; ++c) {
            // One byte a pixel, 7 x 10 = 70; the vector has to follow if the glyph size in the
            // push below changes.
            std::vector<uint8_t> pixels(70);
            // Since 7 leaves 1 on division by 3, a pixel is inked when i + c divides by 3, about a
            // third of them. Code 0 inks pixels 0, 3, 6 and so on with the value 1; code 1 inks 2,
            // 5, 8 with 2. The 1 added keeps an inked pixel from being zero.
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint8_t((i * 7 + size_t(c)) % 3 == 0 ? 1 + c % 200 : 0);
            glyphs.push_back({7, 10, 0, 2, 1, 7, 0, pixels});
        }
        test::Bytes record = test::glyph_record(glyphs);
        // With the first code at 32, glyph 0 is the space and glyph 94 is '~'.
        test::put16(record, 4, ' ');
        test::PdbImage image;
        image.type = "Font";
        image.records = {test::header_record({{12}}, 1), record};
        test::Bytes file = image.build();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a benchmark opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    ~BenchFont() { std::filesystem::remove(path); }
    String name() const { return path_from_utf8(path.string()); }
};

void BM_BitmapRunIntoTarget(benchmark::State& state)
{
    // Declared before the renderer and so destroyed after it: the font file is removed once the
    // renderer is gone.
    BenchFont file;
    BitmapFontRenderer font;
    // Both calls report failure with a nonzero result, and a size is selected only after the font
    // has opened.
    if (font.open_font(file.name()) || font.select_size(12, false, false, 8)) {
        state.SkipWithError("font did not open");
        return;
    }
    const std::u16string& line = sample_line();
    // The run is drawn from x = 4, so the 8 extra pixels leave a margin of 4 on both sides of it.
    const int32_t width = font.run_width(line.data(), int32_t(line.size())) + 8;
    std::vector<uint8_t> target(size_t(width) * 20);
    for (auto _ : state) {
        // Binding is inside the loop and so part of the measured time. The target is not cleared
        // between rounds.
        font.bind_target(target.data(), width, 20, 8);
        font.draw_run(4, 0, line.data(), int32_t(line.size()), true);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_BitmapRunIntoTarget);

void BM_BitmapLineThroughDrawingContext(benchmark::State& state)
{
    BenchFont file;
    DrawingSurfaceWindow window {nullptr, true};
    window.create(nullptr, 0, 0, 1000, 40, false);
    // The window is shown and its waiting messages are handled before the loop, which keeps that
    // work out of the timing.
    platform::show_window(window.window_handle(), platform::SW_SHOWNA);
    platform::pump_messages();
    // The font goes in under number 9, the same number that set_font passes below; the two have to
    // change together.
    window.font_table().set_entry(9, file.name(), true);
    DrawingContext& dc = window.root_widget();
    const std::u16string& line = sample_line();
    for (auto _ : state) {
        // A round is a whole begin and end pair with the font chosen anew, so the figure covers
        // more than the text call.
        dc.begin_draw(false);
        dc.set_font({12, 0, 9});
        dc.draw_text(line.data(), int32_t(line.size()), {0, 10});
        dc.end_draw();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_BitmapLineThroughDrawingContext);

} // namespace

BENCHMARK_MAIN();
