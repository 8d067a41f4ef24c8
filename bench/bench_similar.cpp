// Dictionary searches over 100,000 words of the system's American English
// word list, written with the similar-word index and English word rules:
// the 6 best similar words of one-edit misspellings, LIKE prefix patterns
// (jump to the range and walk every match) and infix patterns (a full scan);
// a brute-force edit-distance scan over the same words for comparison.
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/collation.h"
#include "database/pattern_match.h"
#include "database/similar_words.h"
#include "publish/compiler/index_writer.h"
#include "testsupport/word_list_line.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quil;

// A benchmark over tables that did not build would measure nothing: stop.
[[noreturn]] void set_up_failed(const char* what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

constexpr size_t WORDS = 100000;

const uint8_t* u8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::vector<std::string> load_words()
{
    std::vector<std::string> words;
    std::ifstream in("/usr/share/dict/american-english");
    std::string line;
    while (words.size() < WORDS && std::getline(in, line)) {
        std::string bytes;
        if (test::cp1252_word(line, bytes))
            words.push_back(bytes);
    }
    // Without the word list: pronounceable made-up words.
    std::mt19937 random(3);
    while (words.size() < WORDS) {
        std::string w;
        for (uint32_t n = 2 + random() % 5; n; --n)
            w += std::string(1, "bcdfghklmnprstvz"[random() % 16]) + "aeiou"[random() % 5];
        words.push_back(w);
    }
    return words;
}

struct Setup {
    std::vector<std::string> words = load_words();
    std::unique_ptr<RecordDatabase> db;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    std::vector<std::string> misspellings;
    std::vector<std::string> short_misspellings; // of 3- and 4-letter words
    std::vector<std::string> prefixes;
    Setup()
    {
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        IndexRecordWriter writer(1252, 0x409);
        writer.enable_similar_words(true, true);
        for (const std::string& w : words)
            writer.add_entry(u8(w), uint32_t(w.size()), false, nullptr, 0, nullptr);
        int32_t header = writer.write(*db);
        if (table->open_index(db.get(), header))
            set_up_failed("index open");
        std::mt19937 random(99);
        while (misspellings.size() < 256) {
            std::string w = words[random() % words.size()];
            if (w.size() < 4)
                continue;
            size_t p = random() % (w.size() - 1);
            switch (misspellings.size() % 4) {
            case 0:
                w.erase(p, 1);
                break;
            case 1:
                w.insert(p, 1, w[p]);
                break;
            case 2:
                std::swap(w[p], w[p + 1]);
                break;
            default:
                w[p] = char('a' + random() % 26);
            }
            misspellings.push_back(w);
            prefixes.push_back(words[random() % words.size()].substr(0, 3));
        }
        while (short_misspellings.size() < 256) {
            std::string w = words[random() % words.size()];
            if (w.size() < 3 || w.size() > 4)
                continue;
            w[random() % w.size()] = char('a' + random() % 26);
            short_misspellings.push_back(w);
        }
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_SimilarWords(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<SimilarCandidate> list;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const std::string& w = s.misspellings[i++ % s.misspellings.size()];
        s.table->similar_words(u8(w), uint32_t(w.size()), list, 6, false);
        found += list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["candidates"]
        = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SimilarWords)->Unit(benchmark::kMicrosecond);

// Short words have many neighbours and share their sound keys with many.
void BM_SimilarShortWords(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<SimilarCandidate> list;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& w = s.short_misspellings[i++ % s.short_misspellings.size()];
        s.table->similar_words(u8(w), uint32_t(w.size()), list, 6, false);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_SimilarShortWords)->Unit(benchmark::kMicrosecond);

uint32_t like_walk(BookDatabase& table, const std::string& text)
{
    LikePattern pattern;
    KeyCollation c = table.collation();
    if (pattern.compile(
            u8(text), uint32_t(text.size()), LIKE_ONE_CHAR, LIKE_ANY_RUN, pattern_weights(c)))
        return 0;
    IndexPosition p {1, 0};
    if (pattern.prefix_length()
        && !table.find_key(pattern.prefix(), pattern.prefix_length(), p, false, 0, true, true,
            false, pattern.prefix_length()))
        return 0;
    uint32_t matches = 0;
    for (;;) {
        int r = table.match_like(pattern, p);
        if (r == -1)
            break;
        matches += r == 0;
        if (table.move_position(p, 1) != 0)
            break;
    }
    return matches;
}

void BM_LikePrefix(benchmark::State& state)
{
    Setup& s = setup();
    size_t i = 0, matches = 0;
    for (auto _ : state) {
        matches += like_walk(*s.table, s.prefixes[i++ % s.prefixes.size()] + "%");
    }
    state.counters["matches"]
        = benchmark::Counter(double(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LikePrefix)->Unit(benchmark::kMicrosecond);

void BM_LikeInfix(benchmark::State& state)
{
    Setup& s = setup();
    const char* patterns[] = {"%tion%", "%ab_e", "%ness", "%q%"};
    size_t i = 0, matches = 0;
    for (auto _ : state)
        matches += like_walk(*s.table, patterns[i++ % 4]);
    state.counters["matches"]
        = benchmark::Counter(double(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LikeInfix)->Unit(benchmark::kMicrosecond);

// For comparison: edit distance against every word (with a cut-off row
// minimum), keeping the 6 nearest.
void BM_BruteForceEditDistance(benchmark::State& state)
{
    Setup& s = setup();
    size_t i = 0;
    std::vector<uint32_t> row, previous;
    for (auto _ : state) {
        const std::string& q = s.misspellings[i++ % s.misspellings.size()];
        std::vector<std::pair<uint32_t, uint32_t>> best;
        for (uint32_t k = 0; k < s.words.size(); ++k) {
            const std::string& w = s.words[k];
            previous.resize(w.size() + 1);
            row.resize(w.size() + 1);
            for (uint32_t j = 0; j <= w.size(); ++j)
                previous[j] = j;
            uint32_t low = 0;
            for (uint32_t a = 1; a <= q.size(); ++a) {
                row[0] = a;
                low = a;
                for (uint32_t j = 1; j <= w.size(); ++j) {
                    uint32_t cost = q[a - 1] == w[j - 1] ? 0 : 1;
                    row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
                    low = std::min(low, row[j]);
                }
                std::swap(row, previous);
                if (low > 2)
                    break;
            }
            uint32_t d = low > 2 ? 99 : previous[w.size()];
            if (best.size() < 6 || d < best.back().first) {
                best.push_back({d, k});
                std::sort(best.begin(), best.end());
                if (best.size() > 6)
                    best.pop_back();
            }
        }
        benchmark::DoNotOptimize(best.data());
    }
}
BENCHMARK(BM_BruteForceEditDistance)->Unit(benchmark::kMicrosecond);

} // namespace
