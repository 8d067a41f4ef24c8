// Rich text list speed, with the platform's fonts in a headless window of
// 640 x 480. Measuring a popup of forty matches (the search for the shape
// that fits its maximum rectangle, every try laying the runs into lines)
// and then painting it must stay under 2 ms, so that a popup opens at once
// on the reader's click; adding an entry's preview text run by run up to
// the area budget, and a key moving the selection round the items with the
// highlight redrawn, must each stay well under 1 ms.
#include "browser/rich_text_list.h"
#include "layout/link_action.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

constexpr int32_t W = 640, H = 480;

struct Surface {
    DrawingSurfaceWindow window {nullptr, false};
    Surface() { (void)window.create(nullptr, 0, 0, W, H, false); }
};

Surface& surface()
{
    static Surface s;
    return s;
}

// A heading and forty headwords, each on its own line with a link action.
void fill_matches(RichTextList& list)
{
    (void)list.add_item(shared_of(u"Matches for the word:"), 2, nullptr);
    for (int i = 0; i < 40; ++i) {
        LinkActionRef action = make_counted<LinkAction>();
        action->set_goto_position(i * 100);
        (void)list.add_item(shared_of(u"\n"), RUN_SELECTABLE, nullptr);
        std::u16string word = u"headword number ";
        for (char c : std::to_string(i))
            word += char16_t(c);
        (void)list.add_item(shared_of(word), RUN_SELECTABLE, action);
    }
}

void BM_MeasureAndPaintMatches(benchmark::State& state)
{
    RichTextList list(nullptr, false);
    (void)list.set_parent(&surface().window.root_widget());
    list.set_maximum_rect({0, 0, W, H});
    fill_matches(list);
    for (auto _ : state) {
        const Size size = list.measure_with_margins();
        Rect rest;
        list.layout({0, 0, size.width, size.height}, rest);
        list.paint(nullptr);
        benchmark::DoNotOptimize(size);
    }
    list.detach();
}
BENCHMARK(BM_MeasureAndPaintMatches)->Unit(benchmark::kMicrosecond);

void BM_AddPreviewUpToTheBudget(benchmark::State& state)
{
    std::u16string sentence;
    for (int i = 0; i < 4; ++i)
        sentence += u"A word of the entry's text, read from the book, then some more. ";
    const SharedWString run = shared_of(sentence);
    RichTextList list(nullptr, false);
    (void)list.set_parent(&surface().window.root_widget());
    list.set_maximum_rect({0, 0, W, H});
    int64_t runs = 0;
    for (auto _ : state) {
        list.clear();
        list.set_maximum_rect({0, 0, W, H});
        uint32_t style = 0;
        while (!list.add_item(run, style, nullptr))
            style ^= 1;
        runs += list.run_count();
    }
    state.counters["runs"] = benchmark::Counter(double(runs), benchmark::Counter::kAvgIterations);
    list.detach();
}
BENCHMARK(BM_AddPreviewUpToTheBudget)->Unit(benchmark::kMicrosecond);

void BM_KeyRoundTheItems(benchmark::State& state)
{
    RichTextList list(nullptr, true);
    (void)list.set_parent(&surface().window.root_widget());
    list.set_enabled(true);
    list.set_maximum_rect({0, 0, W, H});
    fill_matches(list);
    Rect rest;
    list.layout({0, 0, W, H}, rest);
    list.paint(nullptr);
    int64_t moved = 0;
    for (auto _ : state) {
        moved += list.key({KEY_DOWN, 0}) && list.selected_item() >= 0;
        list.paint(nullptr);
    }
    state.counters["moved"] = benchmark::Counter(double(moved), benchmark::Counter::kAvgIterations);
    list.detach();
}
BENCHMARK(BM_KeyRoundTheItems)->Unit(benchmark::kMicrosecond);

} // namespace
