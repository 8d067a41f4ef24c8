// The sync plan's round of one book sent: a plan of 1,000 queued files
// (news books for every handheld and books for four handhelds, the shape
// the reader and the news manager write) opened, one add_file, saved and
// closed. Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include "core/files/path_text.h"
#include "devices/syncplan/sync_queue_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace quil;

namespace {

// The folder is created once, on the first call. The process id in its name keeps two runs at the
// same time from overwriting each other's plan.
std::filesystem::path plan_path()
{
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = std::filesystem::temp_directory_path()
            / ("quil-bench-sync-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir / "sync.xml";
}

void write_plan(int entries)
{
    // Truncating drops the entry that the pass before saved, so every pass opens a plan of the
    // same size.
    std::ofstream out(plan_path(), std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?> <SYNC_FILE>";
    for (int d = 0; d < 4; ++d)
        out << "<SYNC_DEVICE pid=\"HANDHELD" << d << "\" ebook_location=\"0\" sync_enews=\"1\">"
            << "</SYNC_DEVICE>";
    for (int i = 0; i < entries; ++i) {
        // Every tenth file is a news book with an empty pid and the action "sync"; the others go
        // to the four handhelds in turn. So 10 is "News/Daily 10.prc" for no single device, and 7
        // is "Book 7.prc" copied to HANDHELD3.
        const bool news = i % 10 == 0;
        out << "<FILE pid=\"" << (news ? std::string() : "HANDHELD" + std::to_string(i % 4))
            << "\" path=\"/home/reader/Documents/My eBooks/" << (news ? "News/Daily " : "Book ")
            << i << ".prc\" action=\"" << (news ? "sync" : "copy") << "\" pdb_name=\"Book_" << i
            << "\"></FILE>";
    }
    out << "</SYNC_FILE>";
}

void BM_SyncPlanOpenAddSave(benchmark::State& state)
{
    const String path = path_from_utf8(plan_path().string());
    // Kept across passes so that each one adds a new path. It is raised between the two names: the
    // first pass adds "New 0.prc" with the pdb_name "New_1".
    int n = 0;
    for (auto _ : state) {
        // Writing the plan and filling the entry stay outside the measurement; opening, adding and
        // saving are inside it.
        state.PauseTiming();
        write_plan(int(state.range(0)));
        SyncQueueEntry entry;
        entry.path = path_from_utf8(
            "/home/reader/Documents/My eBooks/New " + std::to_string(n++) + ".prc");
        entry.pdb_name = path_from_utf8("New_" + std::to_string(n));
        state.ResumeTiming();
        SyncQueueFile plan(path);
        if (!plan.open()) {
            state.SkipWithError("the plan did not open");
            break;
        }
        plan.add_file(entry, path_from_utf8("HANDHELD1"));
        if (!plan.save_and_close()) {
            state.SkipWithError("the plan was not saved");
            break;
        }
    }
}
BENCHMARK(BM_SyncPlanOpenAddSave)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main(), which runs the benchmarks of every file linked into the program. A second one
// in the same program would not link.
BENCHMARK_MAIN();
