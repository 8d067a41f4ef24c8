// The WordNet dictionary book (every lemma of wordnet-base with its glosses,
// 147,000 headwords, the exception lists as inflection groups and 300,000
// synonym links): the text written, every index built by the index builder
// and the book written by the e-book writer, without compression and with
// PalmDoc compression. The goal is under 10 s for the whole book.
#include "publish/compiler/ebook_layout.h"
#include "testsupport/wordnet_book/wordnet_book.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace quil::testing_wordnet;

const WordNet& wordnet()
{
    static const WordNet w = [] {
        WordNet read = read_wordnet();
        if (!read.ok) {
            std::fprintf(stderr, "wordnet-base data missing in %s\n", wordnet_folder());
            std::abort();
        }
        return read;
    }();
    return w;
}

void BM_WordNetBook(benchmark::State& state)
{
    const WordNet& w = wordnet();
    const std::string path = (std::filesystem::temp_directory_path()
        / ("bench-wordnet-" + std::to_string(::getpid()) + ".prc"))
                                 .string();
    BookResult r;
    for (auto _ : state) {
        r = write_wordnet_book(w, nullptr, path, "WordNet", uint16_t(state.range(0)));
        if (!r.ok) {
            state.SkipWithError(r.why.c_str());
            break;
        }
    }
    state.counters["headwords"] = r.headwords;
    state.counters["book_MB"] = double(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_WordNetBook)
    ->Arg(quil::COMPRESSION_NONE_KIND)
    ->Arg(quil::COMPRESSION_PALMDOC_KIND)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
