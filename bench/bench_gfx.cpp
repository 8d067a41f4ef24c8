// Drawing speed: a 1920 x 1080 window full of text in 12 px and 16 px faces
// (a typical page) through the drawing context, and a full-window scroll.
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

// Each benchmark opens a Page, a shown window of W by H, and draws it once before its timed loop.
// The text benchmark then redraws the whole page in every iteration and counts the characters
// drawn. The scroll benchmark draws nothing more and only shifts what is already in the window.
constexpr int W = 1920, H = 1080;

const std::u16string& sample_line()
{
    static const std::u16string line = u"It was the best of times, it was the worst of times, it "
                                       u"was the age of wisdom, it was the age "
                                       u"of foolishness, it was the epoch of belief, it was the "
                                       u"epoch of incredulity, it was the season "
                                       u"of Light, it was the season of Darkness, it was the "
                                       u"spring of hope, it was the winter of despair.";
    return line;
}

struct Page {
    DrawingSurfaceWindow window {nullptr, true};
    Page()
    {
        window.create(nullptr, 0, 0, W, H, false);
        platform::show_window(window.window_handle(), platform::SW_SHOWNA);
        // The messages queued by creating and showing the window are handled here, so they do not
        // fall into a timed loop.
        platform::pump_messages();
    }
    // Lines of text down the page, alternating 12 px and 16 px faces; gives
    // the number of characters drawn.
    int64_t draw_text_page()
    {
        DrawingContext& dc = window.root_widget();
        dc.begin_draw(false);
        dc.set_background_colour(Colour::rgb(255, 255, 255));
        dc.set_line_colour(Colour::rgb(255, 255, 255));
        dc.fill_background({0, 0, W, H});
        dc.set_fill_colour(Colour::none());
        dc.set_text_colour(Colour::rgb(0, 0, 0));
        const std::u16string& text = sample_line();
        int64_t chars = 0;
        int y = 4;
        // A line starts only above y = 1060, which leaves at least 20 pixels below its top.
        for (int line = 0; y < H - 20; ++line) {
            int8_t size = line % 3 == 2 ? -16 : -12;
            dc.set_font({size, 0, 1});
            // The width of 1904 with a start at x = 8 leaves 8 pixels free on either side. Only
            // the n characters that fit are drawn and counted.
            int32_t n = dc.fit_text(text.data(), int32_t(text.size()), W - 16);
            dc.draw_text(text.data(), n, {8, y});
            chars += n;
            // The step uses the metrics of the face just set, so it must follow set_font: an
            // ascent of 11 and a descent of 3 move y by 16.
            y += dc.font_ascent() + dc.font_descent() + 2;
        }
        dc.end_draw();
        return chars;
    }
};

void BM_TextPage(benchmark::State& state)
{
    Page page;
    page.draw_text_page(); // glyphs rendered once, as after the first page
    int64_t chars = 0;
    for (auto _ : state)
        chars += page.draw_text_page();
    state.counters["chars/page"] = benchmark::Counter(double(chars) / double(state.iterations()));
    // Items are characters here, so the reported rate is characters a second; the page drawn
    // before the loop is not counted.
    state.SetItemsProcessed(chars);
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond);

void BM_FullWindowScroll(benchmark::State& state)
{
    Page page;
    page.draw_text_page();
    platform::IntRect client {0, 0, W, H};
    for (auto _ : state) {
        // The loop neither draws nor pumps messages, so it times just this call and the fetch of
        // the window's surface.
        platform::scroll_window_ex(
            page.window.window_handle(), 0, -40, &client, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(platform::window_surface(page.window.window_handle()));
    }
}
BENCHMARK(BM_FullWindowScroll)->Unit(benchmark::kMillisecond);

} // namespace
