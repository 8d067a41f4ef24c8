// The content list with a store's list of 10,000 rows: the XML list loaded,
// sorted by a column and painted (goal: under 150 ms together), and one
// keystroke of the search as the user types refiltering the rows (goal:
// under 20 ms).
#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "platform/ui/window_system.h"
#include "shell/content_list_view.h"
#include "shell/reader_settings.h"
#include "testsupport/content_list_window.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quil;
using namespace quil::platform;
namespace fs = std::filesystem;

constexpr int ROWS = 10000;

std::vector<ListViewColumn> store_columns()
{
    return {
        {0, 5395, u"Name", 250, true, 0, u"BenchColumnName"},
        {1, 5272, u"Author", 120, true, 0, u"BenchColumnAuthor"},
        {2, 5120, u"Rating", 90, true, 7, u"BenchColumnRating"},
        {3, 5392, u"FileSize", 60, true, 5, u"BenchColumnFileSize"},
        {4, 5274, u"Date", 90, true, 3, u"BenchColumnDate"},
        {5, 5402, u"Price", 60, true, 4, u"BenchColumnPrice"},
    };
}

// A store's list: titles and authors of real lengths, sizes, ratings,
// dates, prices with their currency and a cover link each.
std::string store_list()
{
    static const char* const WORDS[] = {"river", "night", "garden", "winter", "letters", "silver",
        "harbour", "empire", "quiet", "stone", "summer", "journey"};
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Catalog>\n";
    for (int i = 0; i < ROWS; ++i) {
        const char* a = WORDS[i % 12];
        const char* b = WORDS[(i * 7 + 3) % 12];
        xml += "<Item><Name>The " + std::string(a) + " of " + b + " " + std::to_string(i)
            + "</Name><Author>" + b + " " + a + "son</Author><Rating>" + std::to_string(i % 6)
            + "</Rating><FileSize>" + std::to_string(100 + (i * 37) % 5000) + "</FileSize><Date>"
            + std::to_string(12000 + i % 900) + "</Date><Price>" + std::to_string(i % 30) + ","
            + std::to_string(i % 100) + "</Price><Currency>USD</Currency><Cover href=\"covers/"
            + std::to_string(i) + ".jpg\"/></Item>\n";
    }
    return xml + "</Catalog>\n";
}

struct Bench {
    fs::path folder
        = fs::temp_directory_path() / ("bench-content-list-" + std::to_string(getpid()));
    std::unique_ptr<ReaderSettings> settings;
    std::unique_ptr<test::ContentListWindow> host;
    WindowHandle view = nullptr;
    ContentListView* list = nullptr;
    std::vector<ListViewColumn> columns = store_columns();
    String path;

    Bench()
    {
        fs::create_directories(folder);
        settings = std::make_unique<ReaderSettings>(
            path_from_utf8((folder / "quilreader.xml").string()));
        std::ofstream(folder / "list.xml", std::ios::binary) << store_list();
        path = path_from_utf8((folder / "list.xml").string());
        host = std::make_unique<test::ContentListWindow>(900, 700);
        view = host->window();
        list = host->list.get();
        list->load_column_settings(columns.data(), int32_t(columns.size()));
    }
    ~Bench()
    {
        host.reset();
        settings.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

void BM_LoadSortPaint(benchmark::State& state)
{
    Bench b;
    const int32_t column = int32_t(state.range(0));
    for (auto _ : state) {
        if (!b.list->load_xml(b.path, string_of(u"Item"))) {
            state.SkipWithError("the list did not load");
            break;
        }
        b.list->sort(column, true);
        (void)invalidate_rect(b.view, nullptr, true);
        paint_pending_windows();
        benchmark::DoNotOptimize(window_surface(b.view));
    }
    state.counters["rows"] = b.list->row_count();
}
// Columns: title (text), file size, date, price (currency).
BENCHMARK(BM_LoadSortPaint)
    ->Name("LoadSortPaint10000")
    ->Arg(0)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond);

// The three parts apart: the load alone, a sort of the loaded rows, a paint.
void BM_Part(benchmark::State& state)
{
    Bench b;
    (void)b.list->load_xml(b.path, string_of(u"Item"));
    bool up = false;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            (void)b.list->load_xml(b.path, string_of(u"Item"));
            break;
        case 1:
            b.list->sort(0, up = !up);
            break;
        default:
            (void)invalidate_rect(b.view, nullptr, true);
            paint_pending_windows();
            break;
        }
    }
}
BENCHMARK(BM_Part)
    ->Name("Load/Sort/Paint10000")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// One keystroke of a search typed into the search box: "the " to "the r"
// (the rows narrow to a twelfth) or back with Backspace (they come back);
// the other way is taken untimed. Searched in the title or in every text
// column.
void BM_SearchKeystroke(benchmark::State& state)
{
    Bench b;
    (void)b.list->load_xml(b.path, string_of(u"Item"));
    b.list->sort(0, true);
    const bool narrowing = state.range(0) == 0;
    const char16_t* field = state.range(1) ? u"Name" : nullptr;
    const String narrow = string_of(u"the r");
    const String wide = string_of(u"the ");
    for (auto _ : state) {
        state.PauseTiming();
        (void)b.list->search(narrowing ? wide : narrow, field);
        paint_pending_windows();
        state.ResumeTiming();
        (void)b.list->search(narrowing ? narrow : wide, field);
        paint_pending_windows();
    }
    state.counters["rows"] = b.list->row_count();
}
BENCHMARK(BM_SearchKeystroke)
    ->Name("SearchKeystroke10000")
    ->ArgNames({"backspace", "title"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
