// ChunkArray append and indexed read against std::vector; SortedIndex insert
// and find of 1,000,000 random byte-string keys against std::map.
#include "core/containers/chunk_array.h"
#include "core/containers/sorted_index.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace quil;

namespace {

// 2^20 = 1048576 elements.
constexpr uint32_t ELEMENTS = 1 << 20;
constexpr uint32_t KEYS = 1000000;

const std::vector<std::string>& random_keys()
{
    static const std::vector<std::string> keys = [] {
        // The fixed seed gives the same keys in every run with the same standard library, so the
        // index and the map get equal work.
        std::mt19937 rng(12345);
        // Both ranges include their ends. Keys may contain zero bytes, so they must be passed with
        // a length and not as C strings. The distribution draws int because the standard does not
        // allow char types there.
        std::uniform_int_distribution<int> len(4, 24), byte(0, 255);
        std::vector<std::string> k(KEYS);
        for (std::string& s : k) {
            s.resize(size_t(len(rng)));
            for (char& c : s)
                c = char(byte(rng));
        }
        return k;
    }();
    return keys;
}

// Indexes visited in a fixed shuffled order, so reads are not a plain scan.
const std::vector<uint32_t>& read_order()
{
    static const std::vector<uint32_t> order = [] {
        std::vector<uint32_t> o(ELEMENTS);
        for (uint32_t k = 0; k < ELEMENTS; ++k)
            o[k] = k;
        // Shuffling the numbers 0 to ELEMENTS - 1 gives a permutation: each element is still read
        // exactly once, and the shuffled sum equals the sequential one.
        std::shuffle(o.begin(), o.end(), std::mt19937(7));
        return o;
    }();
    return order;
}

void BM_ChunkArrayAppend(benchmark::State& state)
{
    for (auto _ : state) {
        // The array is made inside the loop, so its growth and its destruction are part of the
        // measured time.
        ChunkArray<uint32_t> a(uint8_t(state.range(0)));
        for (uint32_t k = 0; k < ELEMENTS; ++k)
            a.append(k);
        benchmark::DoNotOptimize(a.count());
    }
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
}

void BM_VectorAppend(benchmark::State& state)
{
    for (auto _ : state) {
        // No reserve, so the vector pays for its reallocations as it grows.
        std::vector<uint32_t> v;
        for (uint32_t k = 0; k < ELEMENTS; ++k)
            v.push_back(k);
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
}

// Argument: the page shift (4 is the default, 8 what large arrays use).
template <bool Sequential> void BM_ChunkArrayRead(benchmark::State& state)
{
    // Filled before the loop, so only the reads are timed.
    ChunkArray<uint32_t> a(uint8_t(state.range(0)));
    for (uint32_t k = 0; k < ELEMENTS; ++k)
        a.append(k);
    const std::vector<uint32_t>& order = read_order();
    for (auto _ : state) {
        // Needs 64 bits: the sum of 0 to 1048575 is 549755289600. Handing it to DoNotOptimize
        // keeps the compiler from removing the reads.
        uint64_t sum = 0;
        // Sequential is a template argument, so the choice of index is settled at compile time and
        // costs nothing in the loop.
        for (uint32_t k = 0; k < ELEMENTS; ++k)
            sum += *a.at(Sequential ? k : order[k]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
}

// Sequential reads run by run (span_at), the way callers walk whole arrays.
void BM_ChunkArrayReadRuns(benchmark::State& state)
{
    ChunkArray<uint32_t> a(uint8_t(state.range(0)));
    for (uint32_t k = 0; k < ELEMENTS; ++k)
        a.append(k);
    for (auto _ : state) {
        uint64_t sum = 0;
        // The header has no increment because the step is the length of the run. span_at sets n to
        // the elements readable from k on: after a run of 16 from 0, the next call asks for 16. A
        // run of length 0 would keep the loop from ending.
        for (uint32_t k = 0; k < ELEMENTS;) {
            uint32_t n;
            const uint32_t* run = a.span_at(k, n);
            for (uint32_t j = 0; j < n; ++j)
                sum += run[j];
            k += n;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
}

// The same loop as the ChunkArray read, with the same order table, so the two differ only in the
// container.
template <bool Sequential> void BM_VectorRead(benchmark::State& state)
{
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < ELEMENTS; ++k)
        v.push_back(k);
    const std::vector<uint32_t>& order = read_order();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t k = 0; k < ELEMENTS; ++k)
            sum += v[Sequential ? k : order[k]];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
}

void BM_SortedIndexInsert(benchmark::State& state)
{
    const auto& keys = random_keys();
    for (auto _ : state) {
        // A new index for each pass, so every insert run starts empty and the teardown is timed
        // too.
        SortedIndex t;
        for (const std::string& k : keys)
            t.insert(k.data(), uint32_t(k.size()));
        benchmark::DoNotOptimize(t.node_count());
    }
    state.SetItemsProcessed(state.iterations() * KEYS);
}

void BM_MapInsert(benchmark::State& state)
{
    const auto& keys = random_keys();
    for (auto _ : state) {
        std::map<std::string, int32_t> m;
        int32_t n = 0;
        // emplace builds a copy of the key in the map. On a repeated key the first entry stays,
        // though n still advances.
        for (const std::string& k : keys)
            m.emplace(k, n++);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * KEYS);
}

void BM_SortedIndexFind(benchmark::State& state)
{
    const auto& keys = random_keys();
    // Built once, untimed. The lookups then follow the order of insertion, which is random with
    // respect to the sorted order.
    SortedIndex t;
    for (const std::string& k : keys)
        t.insert(k.data(), uint32_t(k.size()));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& k : keys)
            sum += t.find(k.data(), uint32_t(k.size()));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * KEYS);
}

void BM_MapFind(benchmark::State& state)
{
    const auto& keys = random_keys();
    std::map<std::string, int32_t> m;
    int32_t n = 0;
    for (const std::string& k : keys)
        m.emplace(k, n++);
    for (auto _ : state) {
        int64_t sum = 0;
        // The iterator is used without a test for end() because every key was inserted above; this
        // also means that only successful lookups are measured.
        for (const std::string& k : keys)
            sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * KEYS);
}

} // namespace

// Each Arg is a page shift and makes a separate run, with the value added to the name. The vector
// has no such setting and runs once.
BENCHMARK(BM_ChunkArrayAppend)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);
// Name replaces the template spelling, so the matching ChunkArray and vector results can be told
// apart as sequential or shuffled.
BENCHMARK_TEMPLATE(BM_ChunkArrayRead, true)
    ->Name("BM_ChunkArrayRead/sequential")
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkArrayReadRuns)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_VectorRead, true)
    ->Name("BM_VectorRead/sequential")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ChunkArrayRead, false)
    ->Name("BM_ChunkArrayRead/shuffled")
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_VectorRead, false)
    ->Name("BM_VectorRead/shuffled")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedIndexInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedIndexFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFind)->Unit(benchmark::kMillisecond);
