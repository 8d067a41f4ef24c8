// The reader's lookup of a selected word: the search of the WordNet
// dictionary (every lemma, regular forms and exception lists in its
// inflection index, its similar-word index) and the headwords of the match
// list the popup shows, for inflected forms and for misspelt headwords
// that go to the similar-word fallback. The time per lookup is the figure
// to watch (a few milliseconds at most).
#include "readerctl/reader_lookups.h"
#include "testsupport/dictionary/wordnet_dictionary.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace quil;
using namespace quil::testing_dictionary;

constexpr uint32_t LOOKUPS = 2000;

struct Fixture {
    WordNetDictionary dictionary;
    std::vector<std::u16string> inflected, misspelt;
    Fixture()
    {
        std::vector<std::pair<std::string, std::string>> regular;
        build_wordnet(dictionary, 1, &regular, true);
        std::mt19937 random(36);
        for (uint32_t i = 0; i < LOOKUPS && !regular.empty(); ++i) {
            if (i % 4 == 0) {
                auto& irregular
                    = dictionary.data.irregular[random() % dictionary.data.irregular.size()];
                inflected.push_back(wide(irregular.form));
            } else {
                inflected.push_back(wide(regular[random() % regular.size()].first));
            }
        }
        // A letter dropped from a headword that is not a headword then.
        std::vector<std::string> lemmas;
        for (auto& [lemma, pos] : dictionary.data.lemmas)
            if (lemma.size() >= 5)
                lemmas.push_back(lemma);
        while (misspelt.size() < LOOKUPS && !lemmas.empty()) {
            std::string w = lemmas[random() % lemmas.size()];
            w.erase(random() % w.size(), 1);
            if (!dictionary.data.lemmas.count(w))
                misspelt.push_back(wide(w));
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void run(benchmark::State& state, const std::vector<std::u16string>& words)
{
    Fixture& f = fixture();
    if (!f.dictionary.ok) {
        state.SkipWithError("wordnet-base data missing");
        return;
    }
    BookDatabase& table = *f.dictionary.built.table;
    uint64_t shown = 0;
    for (auto _ : state) {
        for (const std::u16string& w : words) {
            PositionList found(8);
            (void)search_index(table, shared_of(w), found);
            for (uint32_t i = 0; i < found.count(); ++i) {
                SharedWString headword;
                shown += !table.key_text(found[i], headword);
            }
        }
    }
    benchmark::DoNotOptimize(shown);
    state.counters["per_lookup"] = benchmark::Counter(double(words.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["headwords"] = double(f.dictionary.headwords);
}

void BM_LookUpInflectedForm(benchmark::State& state)
{
    run(state, fixture().inflected);
}
void BM_LookUpMisspeltWord(benchmark::State& state)
{
    run(state, fixture().misspelt);
}

BENCHMARK(BM_LookUpInflectedForm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LookUpMisspeltWord)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
