// Selection speed: a 1920 x 1080 page of paragraphs in a 16 px face, laid
// out by the page formatter with the real fonts and drawn, then selected by
// dragging from its first word to its last, one mouse move after another
// (each sets the end anchor and flips the changed rows on screen), and the
// whole selection copied as text. A mouse move must stay well under 1 ms so
// that dragging keeps 60 frames a second.
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/selection.h"
#include "layout/tests/memory_source.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quil;

// The same size serves for the window, the formatter's view and the host's view_rect(), so layout,
// drawing and hit points share one coordinate space.
constexpr int32_t W = 1920, H = 1080;

const char16_t* const SAMPLE = u"It was the best of times, it was the <b>worst</b> of times, it "
                               u"was the age of wisdom, it was the age of foolishness, it was the "
                               u"epoch of belief, it was the epoch of <b>incredulity</b>, it was "
                               u"the season of Light, it was the season of Darkness, it was the "
                               u"spring of hope, it was the winter of despair. ";

class BenchHost : public PageDrawingHost, public SelectionHost {
public:
    // Holds the context by reference, so the window that owns it must outlive the host.
    explicit BenchHost(DrawingContext& dc)
        : m_dc(dc)
    {
    }
    DrawingContext* begin_draw() override { return m_dc.begin_draw(false); }
    void end_draw() override { m_dc.end_draw(); }
    Rect view_rect() override { return {0, 0, W, H}; }
    LaidOutPage* selection_page() override { return page; }
    // The host only hands the call on to the selector, so the selector pointer must be set before
    // anything can change the selection.
    void update_selection_shape(LaidOutPage& p, bool redraw) override
    {
        selector->update_selection_shape(p, redraw);
    }
    // Both pointers are filled in by Fixture after construction, since the selector is itself
    // built from this host. The page stays null when no laid-out page was found, and both
    // benchmarks test for that.
    LaidOutPage* page = nullptr;
    PageSelector* selector = nullptr;

private:
    DrawingContext& m_dc;
};

std::u16string sample_markup()
{
    std::u16string markup = u"<html><body>";
    // Twenty paragraphs of three samples each repeat the text 60 times; the bold words put style
    // changes inside the lines.
    for (int p = 0; p < 20; ++p) {
        markup += u"<p>";
        for (int i = 0; i < 3; ++i)
            markup += SAMPLE;
        markup += u"</p>";
    }
    return markup + u"</body></html>";
}

// Members are built in the order they are declared, and that order matters: measuring and host
// need the window, while drawing and selector need the host. Destruction runs the other way round,
// so no user outlives what it refers to.
struct Fixture {
    test::MemorySource source {sample_markup()};
    HtmlContentDocument document;
    DrawingSurfaceWindow window {nullptr, true};
    DrawingContextMeasuring measuring {window.root_widget()};
    PageFormatter formatter;
    BenchHost host {window.root_widget()};
    PageDrawing drawing {host, &formatter};
    PageSelector selector {host};
    // Points along the page's lines, first word to last.
    std::vector<Point> moves;

    Fixture()
    {
        window.create(nullptr, 0, 0, W, H, false);
        // The messages that come with showing the window are pumped here, so they do not fall into
        // the timed loops.
        platform::show_window(window.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        document.attach(&source, 0);
        formatter.attach_document(&document);
        // Measuring context, view, margins and default style are all given before start() and
        // relayout(), so the page is laid out with them from the beginning.
        formatter.set_measuring_widget(&measuring);
        formatter.set_view_rect({0, 0, W, H});
        formatter.set_margins(60, 40, 60, 40, true);
        formatter.set_default_style(StyleContext().initial, 16);
        formatter.start();
        formatter.relayout();
        const uint32_t current = uint32_t(formatter.current_page_offset());
        // The page is laid out first and looked up afterwards; the lookup fills host.page.
        formatter.ensure_next_record(current, LAYOUT_DISPLAY);
        formatter.find_laid_out_page(current, host.page, MOVE_NONE);
        host.selector = &selector;
        if (!host.page)
            return;
        // Draws the page once, so that the drag flips rows that are already on screen.
        drawing.draw_page(*host.page, false);
        // Eight moves along each line.
        for (FlowCursor c = host.page->flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FLOW_LINE) {
                const LineBox& line = *c.item<LineBox>();
                // The points divide the line into ninths and leave out both ends: a line at x = 60
                // with width 900 gives 160, 260 and so on up to 860, at half the line's height.
                for (int i = 1; i <= 8; ++i)
                    moves.push_back({line.x + line.width * i / 9, line.y + line.height / 2});
            }
    }
};

void BM_DragSelectWholePage(benchmark::State& state)
{
    Fixture f;
    if (!f.host.page || f.moves.empty()) {
        state.SkipWithError("no page");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        // Each pass over the moves starts a new selection at the first point. The clearing and the
        // start anchor are timed too, but they fall on just one iteration in each pass.
        if (i == 0) {
            f.selector.clear_selection();
            f.selector.anchor_at_point(f.moves[0], ANCHOR_START);
        }
        benchmark::DoNotOptimize(f.selector.anchor_at_point(f.moves[i], ANCHOR_END));
        // Wraps to 0 after the last move; with 400 moves, iteration 400 begins the next drag.
        i = (i + 1) % f.moves.size();
    }
    // The time of one iteration multiplied by this count gives the cost of a whole drag.
    state.counters["moves"] = double(f.moves.size());
}
BENCHMARK(BM_DragSelectWholePage)->Unit(benchmark::kMicrosecond);

void BM_ExtractWholePageText(benchmark::State& state)
{
    Fixture f;
    // The order of the tests matters: front() and back() are reached only when there are moves.
    // The last two tests also make the selection, once and outside the timed loop.
    if (!f.host.page || f.moves.empty()
        || !f.selector.anchor_at_point(f.moves.front(), ANCHOR_START)
        || !f.selector.anchor_at_point(f.moves.back(), ANCHOR_END)) {
        state.SkipWithError("no selection");
        return;
    }
    SharedWString text;
    uint16_t language = 0;
    for (auto _ : state) {
        f.selector.selected_text(text, language);
        benchmark::DoNotOptimize(text.length());
    }
    // Reads the text left by the last iteration; the selection does not change between iterations,
    // so one length stands for them all.
    state.counters["chars"] = double(text.length());
}
BENCHMARK(BM_ExtractWholePageText)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
