// Page drawing speed: a formatted 1920 x 1080 page of justified text in a
// 16 px face (runs, spaces, a bold word now and then, paragraph ends) drawn
// from its content flow, as the page view paints the page on show. The
// flow is filled here word by word with the drawing context's own widths.
#include "layout/page_drawing.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quil;

constexpr int32_t W = 1920, H = 1080;
constexpr int32_t MARGIN = 60, LINE_HEIGHT = 22, LINES_PER_PARAGRAPH = 7;

const char16_t* const SAMPLE = u"It was the best of times, it was the worst of times, it was the "
                               u"age of wisdom, it was the age of foolishness, it was the epoch "
                               u"of belief, it was the epoch of incredulity, it was the season of "
                               u"Light, it was the season of Darkness, it was the spring of hope, "
                               u"it was the winter of despair.";

class BenchHost : public PageDrawingHost {
public:
    explicit BenchHost(DrawingContext& dc)
        : m_dc(dc)
    {
    }
    DrawingContext* begin_draw() override { return m_dc.begin_draw(false); }
    void end_draw() override { m_dc.end_draw(); }
    Rect view_rect() override { return {0, 0, W, H}; }

private:
    DrawingContext& m_dc;
};

std::vector<std::u16string> sample_words()
{
    std::vector<std::u16string> words;
    std::u16string word;
    for (const char16_t* p = SAMPLE; *p; ++p) {
        if (*p == u' ') {
            words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    words.push_back(word);
    return words;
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
        page.record.text_style.font = {-16, 0, 1};
        fill_page();
    }

    // Greedy lines of whole words, justified, every run measured in its font.
    void fill_page()
    {
        DrawingContext& dc = window.root_widget();
        dc.begin_draw(false);
        TextStyle plain = page.record.text_style, bold = plain;
        bold.set_flag(TEXT_BOLD, true);
        dc.set_font(drawing.font_of(plain));
        Size space_size;
        dc.measure_text(u" ", 1, space_size);
        const uint8_t space = uint8_t(space_size.width);
        const int32_t baseline = dc.font_ascent() + 3;
        const std::vector<std::u16string> words = sample_words();
        uint32_t offset = 0;
        size_t next_word = 0;
        for (int32_t line = 0; (line + 1) * LINE_HEIGHT <= H - 2 * MARGIN; ++line) {
            struct Piece {
                TextRun run;
                bool bold;
            };
            std::vector<Piece> pieces;
            int32_t used = 0;
            const int32_t width = W - 2 * MARGIN;
            for (;;) {
                const std::u16string& w = words[next_word % words.size()];
                bool is_bold = next_word % 23 == 5;
                dc.set_font(drawing.font_of(is_bold ? bold : plain));
                Size s;
                dc.measure_text(w.data(), int32_t(w.size()), s);
                if (!pieces.empty() && used + s.width > width)
                    break;
                TextRun r;
                r.text = SharedWString(w.data(), uint32_t(w.size()));
                r.width = s.width;
                r.height = s.height;
                pieces.push_back({r, is_bold});
                used += s.width + space;
                ++next_word;
            }
            bool paragraph_end = line % LINES_PER_PARAGRAPH == LINES_PER_PARAGRAPH - 1;
            LineBox box;
            box.x = MARGIN;
            box.y = MARGIN + line * LINE_HEIGHT;
            box.width = width;
            box.height = LINE_HEIGHT;
            box.baseline = baseline;
            box.free_width = width - used + space;
            box.gap_count = int32_t(pieces.size());
            box.flags = paragraph_end ? LINE_ENDS_PARAGRAPH : LINE_WRAPPED;
            box.block.alignment = ALIGN_JUSTIFY;
            if (!page.flow.append_record(box, offset))
                break;
            for (Piece& p : pieces) {
                if (p.bold && !page.flow.append_style(bold, offset))
                    break;
                if (!page.flow.append_text(p.run, offset))
                    break;
                offset += uint32_t(p.run.text.length());
                if (p.bold && !page.flow.append_style(plain, offset))
                    break;
                BreakMark gap;
                gap.code = BREAK_SPACE;
                gap.value = space;
                if (!page.flow.append_record(gap, offset++))
                    break;
                ++runs;
            }
            if (paragraph_end) {
                BreakMark end;
                end.code = BREAK_PARAGRAPH;
                if (!page.flow.append_record(end, offset))
                    break;
            }
        }
        page.flow.set_end_offset(offset);
        page.record.end_offset = offset;
        dc.end_draw();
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
