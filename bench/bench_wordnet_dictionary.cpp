// The whole of WordNet (the 117,000 synsets of wordnet-base: nouns, verbs,
// adjectives and adverbs) written as a dictionary package in the book's
// dictionary markup, then compiled by the package build: every entry
// through the source compiler's dictionary handlers into the index builder,
// and the book written. The goal is under 60 s on one core. The lookup
// benchmark asks the reader's lookup for lemmas of the book and for words
// it lacks, one at a time; the goal is under 1 ms a lookup.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_index_access.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "readerctl/reader_lookups.h"
#include "testsupport/wordnet_book/wordnet_book.h"
#include "testsupport/wordnet_book/wordnet_markup.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace quil;
using namespace quil::testing_wordnet;

struct Built {
    WordNetSlice slice;
    std::filesystem::path folder;
    std::string package;
    std::string book;
    ~Built() { std::filesystem::remove_all(folder); }
};

Built& built()
{
    static Built b = [] {
        Built out;
        out.slice = read_wordnet_slice(0, true);
        if (!out.slice.ok) {
            std::fprintf(stderr, "wordnet-base data missing in %s\n", wordnet_folder());
            std::abort();
        }
        out.folder = std::filesystem::temp_directory_path()
            / ("bench-wordnet-dictionary-" + std::to_string(::getpid()));
        out.package = write_dictionary_package(out.slice, (out.folder / "pkg").string());
        out.book = (out.folder / "wordnet.prc").string();
        return out;
    }();
    return b;
}

bool build_book(const Built& b)
{
    std::string why;
    return build_dictionary_book(b.package, b.book, why);
}

void BM_WordNetDictionaryBuild(benchmark::State& state)
{
    Built& b = built();
    for (auto _ : state) {
        if (!build_book(b)) {
            state.SkipWithError("the package build failed");
            break;
        }
    }
    state.counters["synsets"] = b.slice.synsets;
    state.counters["entries"] = double(b.slice.entries.size());
    state.counters["source_MB"]
        = double(std::filesystem::file_size(b.folder / "pkg" / "dictionary.html")) / 1e6;
    state.counters["book_MB"] = double(std::filesystem::file_size(b.book)) / 1e6;
}

void BM_WordNetDictionaryLookup(benchmark::State& state)
{
    Built& b = built();
    if (!std::filesystem::exists(b.book) && !build_book(b)) {
        state.SkipWithError("the package build failed");
        return;
    }
    install_book_index_tables();
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(b.book), OPEN_READ_SHARED, 0, 0, &code);
    BookFileReader reader;
    if (!db || reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8) != BOOK_OK) {
        state.SkipWithError("the book does not open");
        return;
    }
    BookDatabase* words = reader.open_index_by_kind(0, nullptr);
    if (!words) {
        state.SkipWithError("no lookup index");
        return;
    }
    // Every 97th lemma and a word the dictionary lacks, in turn.
    std::vector<std::u16string> asked;
    for (size_t i = 0; i < b.slice.entries.size(); i += 97) {
        const std::string& lemma = b.slice.entries[i].lemma;
        asked.emplace_back(lemma.begin(), lemma.end());
        asked.push_back(u"qzxv" + asked.back());
    }
    size_t next = 0, found = 0;
    for (auto _ : state) {
        const std::u16string& w = asked[next++ % asked.size()];
        PositionList positions;
        found += search_index(*words, SharedWString(w.c_str(), uint32_t(w.size())), positions);
        benchmark::DoNotOptimize(positions);
    }
    state.counters["found_share"] = double(found) / double(std::max<size_t>(next, 1));
    book_index_tables().release_table(words);
}

} // namespace

BENCHMARK(BM_WordNetDictionaryBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WordNetDictionaryLookup)->Unit(benchmark::kMicrosecond);
