// Dictionary lookup: the WordNet dictionary (every lemma of wordnet-base,
// regular English forms and the exception lists, inflection index by the
// writer), then 100,000 lookups of inflected forms with the rule search;
// exact lookups of headwords for comparison.
#include "testsupport/dictionary/wordnet_dictionary.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace quil;
using namespace quil::testing_dictionary;

// The first call of fixture() builds the dictionary and two word lists, and both benchmarks then
// share them. That call is made while the arguments of run_lookups are evaluated, before the timed
// loop, so the build is not in the results. run_lookups then looks up every word of one list in
// each iteration, with the search by inflection on for the inflected forms and off for the
// headwords.
constexpr uint32_t LOOKUPS = 100000;

struct Fixture {
    WordNetDictionary dictionary;
    std::vector<std::u16string> inflected, headwords;
    Fixture()
    {
        std::vector<std::pair<std::string, std::string>> regular;
        build_wordnet(dictionary, 1, &regular);
        // The fixed seed gives the same sequence of draws in each run, so runs over the same data
        // time the same words.
        std::mt19937 random(2024);
        for (uint32_t i = 0; i < LOOKUPS; ++i) {
            // One in four an irregular form, the rest regular ones.
            if (i % 4 == 0) {
                auto& irregular
                    = dictionary.data.irregular[random() % dictionary.data.irregular.size()];
                inflected.push_back(wide(irregular.form));
            } else {
                inflected.push_back(wide(regular[random() % regular.size()].first));
            }
        }
        // Lemmas are taken in their stored order and not drawn at random. With fewer than LOOKUPS
        // of them the list is shorter, which is why the counters use the size of the list.
        for (auto& [lemma, pos] : dictionary.data.lemmas)
            if (headwords.size() < LOOKUPS)
                headwords.push_back(wide(lemma));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void run_lookups(
    benchmark::State& state, const std::vector<std::u16string>& words, bool inflections)
{
    Fixture& f = fixture();
    if (!f.dictionary.ok) {
        state.SkipWithError("wordnet-base data missing");
        return;
    }
    BookDatabase& table = *f.dictionary.built.table;
    PositionList list;
    uint64_t found = 0;
    for (auto _ : state) {
        for (const std::u16string& w : words) {
            list.clear();
            found
                += table.lookup_word(w.data(), uint32_t(w.size()), list, false, false, inflections);
        }
    }
    state.counters["lookups"] = double(words.size());
    // The sum runs over all iterations: three passes finding 90,000 each add up to 270,000 and are
    // reported as 90,000.
    state.counters["found"] = double(found) / double(state.iterations());
    // The two flags turn the count into seconds for one lookup: 100,000 words in 3 iterations
    // taking 0.6 s are 500,000 a second, inverted to 2 microseconds.
    state.counters["per_lookup"] = benchmark::Counter(double(words.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["headwords"] = double(f.dictionary.headwords);
}

void BM_InflectedLookups(benchmark::State& state)
{
    run_lookups(state, fixture().inflected, true);
}
void BM_HeadwordLookups(benchmark::State& state)
{
    run_lookups(state, fixture().headwords, false);
}

BENCHMARK(BM_InflectedLookups)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HeadwordLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
