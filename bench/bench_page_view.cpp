// Page view speed: the mouse as the page view receives it over a 1920 x
// 1080 page laid out with the real fonts and drawn. Dragging from the
// page's first word to its last goes through the view's whole way (the
// point mapped, the selection started past the drag distance, the end
// anchor set and the changed rows flipped); moving the pointer without a
// button over a page of links hit-tests the page's active items for the
// cursor. Each mouse move must stay well under 1 ms so that dragging and
// pointing keep 60 frames a second.
#include "layout/html_content_document.h"
#include "layout/page_view.h"
#include "layout/tests/memory_source.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quil;

constexpr int32_t W = 1920, H = 1080;

const char16_t* const SAMPLE = u"It was the best of times, it was the <b>worst</b> of times, it "
                               u"was the age of wisdom, it was the age of foolishness, it was the "
                               u"epoch of belief, it was the epoch of <b>incredulity</b>, it was "
                               u"the season of Light, it was the season of Darkness, it was the "
                               u"spring of hope, it was the winter of despair. ";

// A frame that turns nothing and reports nowhere.
class QuietFrame : public PageViewHost {
public:
    Rect frame_area() override { return {0, 0, W, H}; }
    void fill_display_settings(PageDisplaySettings& out) override
    {
        out.default_style = StyleContext().initial;
        out.base_size = 16;
        out.horizontal_margin = 60;
        out.vertical_margin = 40;
    }
    bool move(int) override { return false; }
    bool go_to_first_page() override { return false; }
    bool go_to_last_page() override { return false; }
    bool back() override { return false; }
    bool scroll_table(int64_t, const Point&) override { return false; }
    bool change_font_size(int32_t) override { return false; }
    bool report_selection(const Selection&, const Point&) override { return true; }
    void activate_item(int32_t, const Point&) override { }
    void activate_current_item() override { }
    void move_focus_out(bool) override { }
    void run_page_scripts() override { }
    void repaint() override { }
    void page_turned(int, bool) override { }
};

std::u16string paragraphs(bool links)
{
    std::u16string markup = u"<html><body>";
    for (int p = 0; p < 20; ++p) {
        markup += u"<p>";
        for (int i = 0; i < 3; ++i) {
            if (links)
                markup += u"<a href=\"part" + std::u16string(1, char16_t(u'a' + i)) + u".htm\">";
            markup += SAMPLE;
            if (links)
                markup += u"</a> see ";
        }
        markup += u"</p>";
    }
    return markup + u"</body></html>";
}

struct Fixture {
    test::MemorySource source;
    HtmlContentDocument document;
    DrawingSurfaceWindow window {nullptr, true};
    PageFormatter formatter;
    QuietFrame frame;
    PageView view {frame};
    // Points along the page's lines, first word to last.
    std::vector<Point> moves;
    bool ready = false;

    explicit Fixture(bool links)
        : source(paragraphs(links))
    {
        window.create(nullptr, 0, 0, W, H, false);
        platform::show_window(window.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        view.set_drawing_context(&window.root_widget());
        view.set_parent(&window.root_widget());
        view.show(true);
        document.attach(&source, 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(view.measuring_widget());
        view.set_formatter(&formatter);
        view.apply_display_settings();
        Rect unused;
        view.layout({0, 0, W, H}, unused);
        if (!formatter.start() || !view.draw_current_page(false))
            return;
        LaidOutPage* page = nullptr;
        uint32_t start = 0;
        if (!formatter.current_record(start) || !formatter.find_laid_out_page(start, page, 0)
            || !page)
            return;
        // Eight moves along each line.
        for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FLOW_LINE) {
                const LineBox& line = *c.item<LineBox>();
                for (int i = 1; i <= 8; ++i)
                    moves.push_back({line.x + line.width * i / 9, line.y + line.height / 2});
            }
        ready = !moves.empty();
    }
    ~Fixture() { view.set_parent(nullptr); }
};

void BM_PageViewDragSelectsWholePage(benchmark::State& state)
{
    Fixture f(false);
    if (!f.ready) {
        state.SkipWithError("no page");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        if (i == 0) {
            // A new drag from the first word.
            f.view.mouse_up(f.moves.back());
            f.view.mouse_down(f.moves.front());
        }
        benchmark::DoNotOptimize(f.view.mouse_move(1, f.moves[i]));
        i = (i + 1) % f.moves.size();
    }
    f.view.mouse_up(f.moves.back());
    state.counters["moves"] = double(f.moves.size());
}
BENCHMARK(BM_PageViewDragSelectsWholePage)->Unit(benchmark::kMicrosecond);

void BM_PageViewPointerOverLinks(benchmark::State& state)
{
    Fixture f(true);
    if (!f.ready || f.view.item_count() == 0) {
        state.SkipWithError("no links");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.view.mouse_move(0, f.moves[i]));
        i = (i + 1) % f.moves.size();
    }
    state.counters["items"] = double(f.view.item_count());
}
BENCHMARK(BM_PageViewPointerOverLinks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
