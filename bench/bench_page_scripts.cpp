// Page script speed: a 1920 x 1080 page of paragraphs with twelve form
// controls and three links each, laid out with the real fonts and drawn.
// The controls each run a script of the size and shapes page scripts have
// when the page is shown (texts built from numbers, methods that update
// `this`, Math in loops, a word count), each compiled and run under the
// engine's bounds as the frame runs them: one iteration runs the whole
// page's scripts. Beside it, the page's active items built anew, as after
// every page turn or table scroll.
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/page_scripts.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/scripted_controls.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

constexpr int32_t W = 1920, H = 1080;
constexpr int CONTROLS = 12;

const char16_t* const PAGE_SCRIPT
    = u"function pad(n) { if (n < 10) return '0' + n; return '' + n; }\n"
      u"function Tally() { this.count = 0; this.sum = 0; this.add = tally_add; }\n"
      u"function tally_add(v) { this.count = this.count + 1; this.sum = this.sum + v; }\n"
      u"var t = new Tally();\n"
      u"for (var i = 0; i < 60; i++) { t.add(Math.floor(Math.sqrt(i * 7)) % 5); }\n"
      u"var label = '';\n"
      u"for (var k = 0; k < 24; k++) { label = label + pad(k) + ':' + pad(k * 7 % 60) + ' '; }\n"
      u"var words = 'the quick brown fox jumps over the lazy dog and the cat ';\n"
      u"var the = 0; var p = words.indexOf('the ');\n"
      u"while (p >= 0) { the = the + 1; p = words.indexOf('the ', p + 1); }\n"
      u"var parts = new Object(); var j = 0; var n = words.length; p = 0;\n"
      u"while (p < n) { var q = words.indexOf(' ', p); if (q < 0) q = n;\n"
      u"  parts[j] = words.substring(p, q); j = j + 1; p = q + 1; }\n"
      u"this.value = label.substring(0, 20); this.total = t.sum; this.the = the; this.words = j;\n";

// Every control runs the same script.
struct AllControls : PageScriptSource {
    bool page_script(ScriptObject&, int32_t, ScriptText& code) override
    {
        code = ScriptText(std::u16string_view(PAGE_SCRIPT));
        return true;
    }
};

std::u16string page_markup()
{
    std::u16string markup = u"<html><body>";
    for (int p = 0; p < CONTROLS; ++p)
        markup += u"<p>A paragraph of the page with its field <input name=f"
            + std::u16string(1, char16_t(u'a' + p))
            + u"> and <a href='one.htm'>some more words</a> after it, as forms on book pages "
              u"have them, with <a href='two.htm'>a link to the notes</a> and <a "
              u"href='three.htm'>another to the index of the book</a>.</p>";
    return markup + u"</body></html>";
}

class BenchDrawingHost : public PageDrawingHost {
public:
    explicit BenchDrawingHost(DrawingContext& dc)
        : m_dc(dc)
    {
    }
    DrawingContext* begin_draw() override { return m_dc.begin_draw(false); }
    void end_draw() override { m_dc.end_draw(); }
    Rect view_rect() override { return {0, 0, W, H}; }

private:
    DrawingContext& m_dc;
};

struct Fixture {
    test::MemorySource source {page_markup()};
    HtmlContentDocument document;
    DrawingSurfaceWindow window {nullptr, true};
    DrawingContextMeasuring measuring {window.root_widget()};
    test::ScriptedControlHost controls;
    PageFormatter formatter;
    BenchDrawingHost host {window.root_widget()};
    PageDrawing drawing {host, &formatter};
    // The script box of the page: its global a property object.
    ScriptHeap heap;
    ScriptEngine engine;
    ScriptValue global = SCRIPT_NONE;
    ScriptStack scope {heap};
    AllControls scripts;
    bool ready = false;

    Fixture()
    {
        window.create(nullptr, 0, 0, W, H, false);
        document.attach(&source, 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(&measuring);
        formatter.set_item_host(&controls);
        formatter.set_view_rect({0, 0, W, H});
        formatter.set_margins(60, 40, 60, 40, true);
        formatter.set_default_style(StyleContext().initial, 16);
        formatter.start();
        formatter.relayout();
        const uint32_t current = uint32_t(formatter.current_page_offset());
        formatter.ensure_next_record(current, LAYOUT_DISPLAY);
        LaidOutPage* page = nullptr;
        if (!formatter.find_laid_out_page(current, page, MOVE_NONE)
            || !drawing.draw_page(*page, false))
            return;
        if (engine.init_globals(heap, global, nullptr) != 0)
            return;
        scope.push(global, true);
        ready = controls.form.made.size() == size_t(CONTROLS);
    }
    ~Fixture()
    {
        // The controls' members live in the heap: they go before it.
        formatter.reset();
        controls.form.made.clear();
        scope.release_all();
        heap.release(global);
    }
};

void BM_RunPageScripts(benchmark::State& state)
{
    Fixture f;
    if (!f.ready) {
        state.SkipWithError("no page of controls");
        return;
    }
    PageScriptRunner runner(f.engine, f.heap, f.scope, f.scripts);
    for (auto _ : state)
        benchmark::DoNotOptimize(runner.run(f.formatter, 2));
    if (runner.failure_count() != 0) {
        const std::string why = "a page script failed with status "
            + std::to_string(runner.first_failure()) + " on line "
            + std::to_string(runner.last_error().line);
        state.SkipWithError(why.c_str());
    }
    state.counters["scripts"] = double(runner.run_count()) / double(state.iterations());
}
BENCHMARK(BM_RunPageScripts)->Unit(benchmark::kMicrosecond);

void BM_BuildActiveItems(benchmark::State& state)
{
    Fixture f;
    if (!f.ready) {
        state.SkipWithError("no page of controls");
        return;
    }
    ActiveItemList* items = nullptr;
    for (auto _ : state) {
        f.formatter.invalidate_current_page();
        benchmark::DoNotOptimize(f.formatter.current_page(items));
    }
    state.counters["items"] = items ? double(items->count()) : 0;
}
BENCHMARK(BM_BuildActiveItems)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
