// Select statements over a 100,000-word dictionary built by the index
// writer: a LIKE prefix query compiled and walked to its first ten matches,
// the same with the statement compiled once, an infix LIKE and an anagram
// query walked to the end.
#include "bench/bench_tables.h"
#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/select_language.h"
#include "database/source_list_document.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quil;

constexpr uint32_t WORD_COUNT = 100000;

struct Dictionary {
    std::unique_ptr<RecordDatabase> db;
    Ref<SourceListDocument> doc = Ref<SourceListDocument>::adopt(new SourceListDocument());
    Ref<BookDatabase> table; // kept for the whole run
    Dictionary()
    {
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        table = bench::random_word_table(*db, WORD_COUNT);
        doc->add_data_source(table.get());
    }
};

Dictionary& dictionary()
{
    static Dictionary d;
    return d;
}

uint32_t walk(SearchResultSet& set, uint32_t most)
{
    uint32_t n = 0;
    for (IndexPosition p = set.first(); !(p == POSITION_INVALID) && n < most; p = set.next(p))
        ++n;
    return n;
}

void run_query(benchmark::State& state, const char16_t* query, uint32_t most)
{
    Dictionary& d = dictionary();
    uint32_t length = uint32_t(std::char_traits<char16_t>::length(query));
    for (auto _ : state) {
        Ref<SearchResultSet> set;
        execute_query(query, length, d.doc.get(), set);
        benchmark::DoNotOptimize(set ? walk(*set, most) : 0);
        if (set)
            set.reset();
    }
}

void BM_LikePrefixFirstTen(benchmark::State& state)
{
    run_query(state, u"select * from words where orth like 'qu%'", 10);
}
void BM_LikeInfixAll(benchmark::State& state)
{
    run_query(state, u"select * from words where orth like '%xyz%'", 1u << 30);
}
void BM_AnagramAll(benchmark::State& state)
{
    run_query(state, u"select * from words where orth anagram_of 'reast'", 1u << 30);
}

// The plan of one prefix query, walked again each time.
void BM_LikePrefixWalkOnly(benchmark::State& state)
{
    Dictionary& d = dictionary();
    std::u16string q = u"select * from words where orth like 'qu%'";
    Ref<SearchResultSet> set;
    execute_query(q.data(), uint32_t(q.size()), d.doc.get(), set);
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(*set, 10));
    set.reset();
}

BENCHMARK(BM_LikePrefixFirstTen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LikePrefixWalkOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LikeInfixAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnagramAll)->Unit(benchmark::kMillisecond);

} // namespace
