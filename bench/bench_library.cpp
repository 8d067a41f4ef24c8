// Library scans over a folder of 10,000 books written here: the cold scan
// of a new library (each book's record 0 read once, no annotation files
// yet) and a rescan of the same folder with nothing changed. Counters: books
// a second, and the pages the scan faulted in per book (what it read of
// the mapped books, with its own allocations).
#include "bookfile/annotation_store.h"
#include "core/files/path_text.h"
#include "services/library_model.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quil;
namespace fs = std::filesystem;

// Generates a tree of small books on first use and shares it between both benchmarks through a
// function-local static, so the writing stays out of the timed loops. Each benchmark binds a
// LibraryModel to the shared store and data folder, scans, and compares the entry count with
// BOOKS, so that a scan which lost books is reported as an error instead of a speed. The cold scan
// makes a new model for each iteration; the rescan keeps one model that has been scanned before
// timing starts.
constexpr int BOOKS = 10000;

struct BenchLibrary {
    fs::path root = test::scratch_path("quil-bench-library");
    String data_folder;
    GlobalParameterFile store;

    BenchLibrary()
    {
        fs::create_directories(root / "data");
        // The 1 replaces a value already in the environment, so the rest of the process sees the
        // scratch folder as the documents folder.
        setenv("XDG_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
        for (int i = 0; i < BOOKS; ++i) {
            test::BookBuilder builder;
            builder.spec.full_name = "Benchmark Book " + std::to_string(i);
            // Lengths run from 6000 to 8999 bytes: book 3001 gets 6001 letters 'l'.
            builder.text = std::string(6000 + i % 3000, char('a' + i % 26));
            test::PdbImage image = builder.image();
            image.name = "Bench" + std::to_string(i);
            test::Bytes bytes = image.build();
            fs::path p = root / "docs" / "My eBooks" / "eBooks"
                / ("shelf" + std::to_string(i % 100)) / ("book" + std::to_string(i) + ".prc");
            fs::create_directories(p.parent_path());
            // The temporary stream is closed at the end of the statement, so each file is complete
            // before the next is begun.
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        data_folder = path_from_utf8((root / "data").string());
        if (store.open_default(&data_folder, false)) {
            std::fprintf(stderr, "bench_library: the reading-list store cannot be made\n");
            std::exit(1);
        }
    }
    ~BenchLibrary()
    {
        store.close();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root, ec);
    }
    void bind(LibraryModel& library) { library.bind(&store, data_folder); }
};

BenchLibrary& bench_library()
{
    static BenchLibrary library;
    return library;
}

// The total since the process began, so callers take a difference.
long page_faults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void BM_ScanCold(benchmark::State& state)
{
    BenchLibrary& books = bench_library();
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<LibraryModel>(nullptr);
        books.bind(*library);
        long before = page_faults();
        state.ResumeTiming();
        library->scan_pending_folders();
        state.PauseTiming();
        // Read before the model is freed, so that only the scan's faults are counted.
        faults += page_faults() - before;
        if (library->entry_count() != uint32_t(BOOKS))
            state.SkipWithError("not every book was found");
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BOOKS);
    state.counters["pages_per_book"]
        = benchmark::Counter(double(faults) / double(state.iterations()) / BOOKS);
}
BENCHMARK(BM_ScanCold)->Unit(benchmark::kMillisecond);

void BM_RescanUnchanged(benchmark::State& state)
{
    BenchLibrary& books = bench_library();
    LibraryModel library(nullptr);
    books.bind(library);
    // The first scan is done here, untimed, so the loop measures rescans alone.
    library.scan_pending_folders();
    for (auto _ : state) {
        library.rescan_all();
    }
    if (library.entry_count() != uint32_t(BOOKS))
        state.SkipWithError("not every book was found");
    state.SetItemsProcessed(state.iterations() * BOOKS);
}
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
