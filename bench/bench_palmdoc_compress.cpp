// PalmDoc compression of a 20 MB text in 4096-byte records (the manual
// pages and licences of the system, repeated), beside txt2pdbdoc compressing
// the same text as the baseline.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_licence_text.h"
#include "publish/compiler/palmdoc_compress.h"

using namespace quil;

namespace {

const std::vector<uint8_t>& text()
{
    return bench::licence_text_20mb();
}

// One iteration compresses the whole text, and the rate is reported in input bytes, so it compares
// directly with the baseline's.
void BM_PalmDocCompress20MB(benchmark::State& state)
{
    const std::vector<uint8_t>& t = text();
    // Room for twice a record: a byte the format cannot store plainly takes a count byte before
    // it. Each record overwrites the last, as just the lengths are kept.
    std::vector<uint8_t> out(2 * 4096);
    size_t total = 0;
    // The last record takes what remains: 10,000 bytes would go as 4096, 4096 and 1808.
    for (auto _ : state)
        for (size_t at = 0; at < t.size(); at += 4096)
            total += palmdoc_compress(
                t.data() + at, out.data(), uint32_t(std::min<size_t>(4096, t.size() - at)));
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_PalmDocCompress20MB)->Unit(benchmark::kMillisecond);

void BM_Txt2pdbdocBaseline20MB(benchmark::State& state)
{
    // The process id keeps the files of benchmarks running at the same time apart.
    std::filesystem::path in = std::filesystem::temp_directory_path()
        / ("quil-bench-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::path out = in;
    out.replace_extension(".pdb");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // command reads it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(text().data()), std::streamsize(text().size()));
    std::string command
        = "txt2pdbdoc Bench " + in.string() + " " + out.string() + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("txt2pdbdoc failed (from the package list)");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}
// The work happens in a child process, whose time this process's CPU clock would miss, hence real
// time.
BENCHMARK(BM_Txt2pdbdocBaseline20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
