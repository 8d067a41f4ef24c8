// A whole book written from a 20 MB text (the licences of the system,
// repeated): the builder in the publisher's order, from the text to the
// saved file, with PalmDoc compression and without. Real time, since the
// part databases and the book go through the file system.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_licence_text.h"
#include "core/files/path_text.h"
#include "publish/compiler/ebook_builder.h"

using namespace quil;

namespace {

const std::vector<uint8_t>& text()
{
    return bench::licence_text_20mb();
}

void write_book(benchmark::State& state, uint16_t compression)
{
    const std::vector<uint8_t>& t = text();
    std::string path = (std::filesystem::temp_directory_path()
        / ("quil-bench-book-" + std::to_string(::getpid()) + ".prc"))
                           .string();
    for (auto _ : state) {
        EbookBuilder b;
        b.open_output(path_from_utf8(path), compression);
        b.set_full_name(String(u"Licences"));
        b.set_text_length(uint32_t(t.size()));
        b.set_book_type(2, 1252, 9);
        b.close_image_part();
        b.close_index_part();
        b.compress_text(t.data(), uint32_t(t.size()));
        bool written = b.write_book(true, t.data(), uint32_t(t.size()));
        if (!b.close_output() || !written)
            state.SkipWithError("the book was not written");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
    std::filesystem::remove(path);
}

void BM_BookWritePalmDoc20MB(benchmark::State& state)
{
    write_book(state, COMPRESSION_PALMDOC_KIND);
}
BENCHMARK(BM_BookWritePalmDoc20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BookWritePlain20MB(benchmark::State& state)
{
    write_book(state, COMPRESSION_NONE_KIND);
}
BENCHMARK(BM_BookWritePlain20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
