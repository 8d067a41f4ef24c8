// Page lists. Goals: over a 200,000-row source, paging forward repaints in
// under 2 ms and the list holds only its visible rows; a select over a
// 10,000-row record set opens its pop-up in under 20 ms.
//
// The sources are entry lists of dictionary-shaped headwords (a letter
// stem and a number, some with a grammar label) that, like a search result
// set, are walked lazily and do not know their count.
#include "browser/list_control.h"
#include "browser/record_set_select.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

// Nothing is stored per row: every text, icon and label is worked out from the row number, so
// 200,000 rows cost no more memory than ten. Rows run from 0 to m_n - 1; a step before the first
// gives at_row(-1), a step past the last at_row(-2).
class Headwords : public EntryList {
public:
    explicit Headwords(int32_t n)
        : m_n(n)
    {
    }
    EntryPosition previous(EntryPosition p) override
    {
        // Stepping back from the end lands on the last row, so a list can be walked backwards
        // without first being walked forwards.
        if (p.at_end)
            return EntryPosition::at_row(m_n - 1);
        return EntryPosition::at_row(p.at_start || p.row == 0 ? -1 : int32_t(p.row) - 1);
    }
    EntryPosition next(EntryPosition p) override
    {
        if (p.at_end)
            return p;
        // The sum is made in 64 bits so that adding one cannot overflow before the bound is
        // checked. With 200,000 rows, row 199,998 leads to 199,999, and from there n is 200,000,
        // which gives -2.
        const int64_t n = p.at_start ? 0 : int64_t(p.row) + 1;
        return EntryPosition::at_row(n < m_n ? int32_t(n) : -2);
    }
    void key_text(EntryPosition p, SharedWString& out) override
    {
        static const char* const STEMS[] = {"abandon", "lantern", "quill", "meadow", "harbour"};
        // Row 7 reads "quill7", since 7 % 5 is 2; the number keeps headwords distinct though the
        // five stems repeat.
        const std::string s = std::string(STEMS[p.row % 5]) + std::to_string(p.row);
        // Emptied first because the loop below appends, and the caller's string may still hold
        // another row's text.
        out = SharedWString();
        // Stems and digits are ASCII, so each char widens to exactly one UTF-16 unit.
        for (char c : s)
            (void)out.append_chars(std::u16string(1, char16_t(c)).c_str(), 1);
    }
    void display_text(EntryPosition p, SharedWString& out) override { key_text(p, out); }
    void entry_extra(EntryPosition, EntryExtra&) override { }
    int32_t icon(EntryPosition p) override { return p.row % 3 == 0 ? 403 : -1; }
    void short_id(EntryPosition p, SharedWString& out) override
    {
        out = p.row % 4 == 0 ? SharedWString(u"n.") : SharedWString();
    }
    int32_t ordinal(EntryPosition p) override { return p.as_row(); }
    EntryPosition position_at(int32_t o) override
    {
        // A number below zero gives the same -2 as one past the last row.
        return EntryPosition::at_row(o >= 0 && o < m_n ? o : -2);
    }

private:
    int32_t m_n;
};

void BM_PagingForwardThroughTwoHundredThousandRows(benchmark::State& state)
{
    // Declared before the list, and so destroyed after it: the list is handed a pointer to the
    // surface's timers.
    DrawingSurfaceWindow surface {nullptr, true};
    if (!surface.create(nullptr, 0, 0, 480, 640, false)) {
        state.SkipWithError("no window");
        return;
    }
    platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    ListControl list(&surface.timers());
    list.set_source(make_counted<Headwords>(200000));
    (void)list.set_parent(&surface.root_widget());
    (void)list.show(true);
    Rect rest;
    list.layout({0, 0, 480, 640}, rest);
    // One paint before the loop keeps the first drawing of the list out of the timed part.
    list.paint(nullptr);
    size_t most_rows = 0;
    for (auto _ : state) {
        if (!list.page_command(63))
            list.page_command(103); // the end of the source: from the start again
        // The peak over the whole run is kept, so one page that held too many rows shows in the
        // counter even if later pages let them go.
        most_rows = std::max(most_rows, list.rows().size());
    }
    state.counters["rows_held"] = double(most_rows);
    list.detach();
}
BENCHMARK(BM_PagingForwardThroughTwoHundredThousandRows)->Unit(benchmark::kMillisecond);

void BM_SelectOfTenThousandRowsOpensItsPopup(benchmark::State& state)
{
    DrawingSurfaceWindow surface {nullptr, true};
    if (!surface.create(nullptr, 0, 0, 800, 600, false)) {
        state.SkipWithError("no window");
        return;
    }
    platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    Ref<RecordSetSelect> select
        = make_counted<RecordSetSelect>(&surface.timers(), &surface.root_widget());
    select->set_rows(1);
    select->option_list().bind_source(make_counted<Headwords>(10000));
    select->apply_font(FontSpec {16, 0x80, 1});
    DrawingContext* dc = surface.root_widget().begin_draw(false);
    ObjectSizing sizing;
    bool restyle = false;
    int32_t descent = 0, kept[2] = {0, 0};
    (void)select->measure_for_text(sizing, *dc, restyle, descent, kept);
    surface.root_widget().end_draw();
    (void)select->Widget::set_parent(&surface.root_widget());
    // The size comes from the measuring above, which therefore has to run first, between
    // begin_draw and end_draw.
    select->set_rectangle({20, 20, sizing.natural.width, sizing.natural.height}, Colour::none(), 0);
    (void)select->show(true);
    for (auto _ : state) {
        if (!select->open_popup(true)) {
            // Leaves the loop rather than the function, so that the detach below still runs.
            state.SkipWithError("the pop-up did not open");
            break;
        }
        // Closing is kept off the clock, yet has to happen in each round so that the next
        // open_popup starts from a closed pop-up.
        state.PauseTiming();
        select->option_list().close_popup();
        state.ResumeTiming();
    }
    select->Widget::detach();
}
BENCHMARK(BM_SelectOfTenThousandRowsOpensItsPopup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
