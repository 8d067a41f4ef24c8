// Page drawing speed: a formatted 1920 x 1080 page of justified paragraphs
// in a 16 px face, with a bold word now and then, laid out by the block flow
// with the real fonts and drawn from its content flow, as the page view
// paints the page on show.
#include "layout/block_flow.h"
#include "layout/html_content_document.h"
#include "layout/layout_pass.h"
#include "layout/page_drawing.h"
#include "layout/tests/memory_source.h"
#include "layout/text_measure.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

constexpr int32_t W = 1920, H = 1080, MARGIN = 60;
constexpr int8_t FACE_SIZE = 16;

const char16_t* const SAMPLE = u"It was the best of times, it was the <b>worst</b> of times, it "
                               u"was the age of wisdom, it was the age of foolishness, it was the "
                               u"epoch of belief, it was the epoch of <b>incredulity</b>, it was "
                               u"the season of Light, it was the season of Darkness, it was the "
                               u"spring of hope, it was the winter of despair. ";

class BenchHost : public PageDrawingHost {
public:
    explicit BenchHost(DrawingContext& dc)
        : m_dc(dc)
    {
    }
    DrawingContext* begin_draw() override { return m_dc.begin_draw(false); }
    void end_draw() override { m_dc.end_draw(); }
    Rect view_rect() override { return {0, 0, W, H}; }
    int8_t font_size_adjustment() override { return FACE_SIZE; }

private:
    DrawingContext& m_dc;
};

std::u16string sample_markup()
{
    std::u16string markup = u"<body>";
    for (int p = 0; p < 20; ++p) {
        markup += u"<p align=justify>";
        for (int i = 0; i < 3; ++i)
            markup += SAMPLE;
        markup += u"</p>";
    }
    return markup;
}

struct Fixture {
    DrawingSurfaceWindow window {nullptr, true};
    BenchHost host {window.root_widget()};
    PageDrawing drawing {host};
    LaidOutPage page;
    int64_t runs = 0;

    Fixture()
    {
        window.create(nullptr, 0, 0, W, H, false);
        platform::show_window(window.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        lay_out_page();
    }

    // One column of the page laid out from the markup with the window's fonts.
    void lay_out_page()
    {
        test::MemorySource source(sample_markup());
        HtmlContentDocument document;
        document.attach(&source, 0);
        document.seek(0, false);
        StyleContext styles;
        PageRecord record;
        record.text_style = styles.initial.text;
        record.block_style = styles.initial.block;
        DrawingContext& dc = window.root_widget();
        dc.begin_draw(false);
        DrawingMeasure measure(dc);
        LayoutFormatter formatter;
        formatter.measure = &measure;
        formatter.document = &document;
        formatter.styles = &styles;
        formatter.size_adjustment = FACE_SIZE;
        ContentFlow flow;
        flow.set_owner(&record);
        LayoutPass pass;
        pass.page = &record;
        pass.flow = &flow;
        pass.formatter = &formatter;
        LayoutArea area = LayoutArea::of({MARGIN, MARGIN, W - 2 * MARGIN, H - 2 * MARGIN});
        FlowCursor cursor = flow.cursor_at_start();
        bool more = false;
        if (!run_column(pass, area, cursor, more, false) || !finish_page(pass, cursor))
            flow.clear();
        dc.end_draw();
        flow.remove_range(cursor, flow.cursor_at_end()); // what belongs to the next page
        page.record.text_style = styles.initial.text;
        page.flow.take_from(flow);
        runs = page.flow.item_count(FLOW_TEXT);
    }
};

void BM_DrawFormattedPage(benchmark::State& state)
{
    Fixture f;
    f.drawing.draw_page(f.page, false); // glyphs rendered once, as after the first page
    for (auto _ : state)
        benchmark::DoNotOptimize(f.drawing.draw_page(f.page, false));
    state.counters["runs/page"] = benchmark::Counter(double(f.runs));
    state.SetItemsProcessed(int64_t(state.iterations()) * f.runs);
}
BENCHMARK(BM_DrawFormattedPage)->Unit(benchmark::kMillisecond);

} // namespace
