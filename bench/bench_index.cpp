// Index records: building a 1,000,000-key 1252 index with one tag per
// entry, then exact searches with tag decoding and prefix searches over it;
// a plain binary search over the same keys in memory for the same queries
// for comparison.
#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "publish/compiler/index_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    // Stops the whole program, because build() and Built have no benchmark state to report an
    // error to.
    std::abort();
}

constexpr uint32_t KEY_COUNT = 1000000;

// The fixed seed and the plain remainders give the same keys on every run, so timings of different
// runs search the same data.
std::vector<std::string> make_keys()
{
    std::mt19937 random(12345);
    std::vector<std::string> keys;
    keys.reserve(KEY_COUNT);
    for (uint32_t i = 0; i < KEY_COUNT; ++i) {
        std::string k;
        uint32_t n = 4 + random() % 8;
        for (uint32_t j = 0; j < n; ++j)
            k.push_back(char('a' + random() % 26));
        // The position makes each key unique even when the letters repeat: "qwert" at 42 becomes
        // "qwert42". With 4 to 11 letters and 1 to 6 digits, keys have 5 to 17 characters.
        k += std::to_string(i);
        keys.push_back(k);
    }
    return keys;
}

const std::vector<std::string>& keys()
{
    static std::vector<std::string> k = make_keys();
    return k;
}

std::unique_ptr<RecordDatabase> new_database()
{
    return new_memory_database(four_cc("QUIL"), four_cc("DATA"));
}

void build(RecordDatabase& db)
{
    IndexRecordWriter writer(1252, 0x409);
    // The keys go in as they were made, unsorted, each with its position i as the value.
    for (uint32_t i = 0; i < KEY_COUNT; ++i) {
        const std::string& k = keys()[i];
        writer.add_entry(reinterpret_cast<const uint8_t*>(k.data()), uint32_t(k.size()), false, &i,
            257, nullptr);
    }
    if (writer.write(db) < 0)
        set_up_failed("index write");
}

// The table is opened on db and must not outlive it. Members are destroyed in reverse order, so
// declaring db first lets the table's reference go before the database.
struct Built {
    std::unique_ptr<RecordDatabase> db;
    Ref<BookDatabase> table;
    Built()
        : db(new_database())
    {
        build(*db);
        table = Ref<BookDatabase>::adopt(new BookDatabase());
        if (table->open_index(db.get(), 0))
            set_up_failed("index open");
    }
};

Built& built()
{
    static Built b;
    return b;
}

void BM_BuildIndex(benchmark::State& state)
{
    // Makes the keys now, so that the first timed pass does not pay for them.
    keys();
    for (auto _ : state) {
        std::unique_ptr<RecordDatabase> db = new_database();
        build(*db);
        benchmark::DoNotOptimize(db->record_count());
    }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

// The keys both exact searches look up, in turn.
constexpr uint32_t QUERY_COUNT = 4096;
const std::string& query(size_t i)
{
    // Steps through the keys in strides of 7919: query 1 is key 7919, and query 127 is 1,005,713
    // wrapped to key 5713. The stride shares no factor with KEY_COUNT, so the 4096 queries are all
    // different.
    return keys()[((i % QUERY_COUNT) * 7919u) % KEY_COUNT];
}

void BM_ExactSearchWithTag(benchmark::State& state)
{
    Built& b = built();
    std::vector<std::u16string> queries;
    for (uint32_t i = 0; i < QUERY_COUNT; ++i) {
        const std::string& k = query(i);
        // The keys are plain ASCII, so each char widens to one UTF-16 unit.
        queries.emplace_back(k.begin(), k.end());
    }
    IndexEntryReader reader(*b.table);
    size_t i = 0;
    for (auto _ : state) {
        // The mask is QUERY_COUNT - 1 and works because that is a power of two; change both
        // together.
        const std::u16string& q = queries[i++ & 4095];
        IndexPosition p;
        b.table->search_key(q.data(), uint32_t(q.size()), p, true);
        uint32_t length = 0, per_group = 0, value = 0;
        // The reader takes the position the search has just filled in, so the search must come
        // first.
        reader.seek(p);
        reader.find_tag(1, length, per_group);
        (void)reader.read_values(&value, 1, true); // timed whatever it finds
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ExactSearchWithTag);

void BM_PrefixSearch(benchmark::State& state)
{
    Built& b = built();
    const char16_t* prefixes[] = {u"ab", u"qx", u"mno", u"z"};
    size_t i = 0;
    for (auto _ : state) {
        // The mask fits exactly four prefixes.
        const char16_t* q = prefixes[i++ & 3];
        IndexPosition p;
        b.table->search_prefix(q, uint32_t(std::char_traits<char16_t>::length(q)), p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PrefixSearch);

void BM_InMemoryBinarySearch(benchmark::State& state)
{
    // Sorts a copy, because query() picks keys by their original positions. Each lookup then takes
    // about 20 comparisons for a million keys.
    std::vector<std::string> sorted = keys();
    std::sort(sorted.begin(), sorted.end());
    size_t i = 0;
    for (auto _ : state) {
        const std::string& q = query(i++);
        benchmark::DoNotOptimize(std::lower_bound(sorted.begin(), sorted.end(), q));
    }
}
BENCHMARK(BM_InMemoryBinarySearch);

} // namespace
