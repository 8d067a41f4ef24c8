// SharedWString: copies and windows (no characters copied), linear searches,
// repeated appends, and text folding over a few hundred KB of mixed text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/chars/char_props.h"
#include "core/chars/shared_wstring.h"

namespace {

using quil::SharedWString;

// Mixed Latin, accented, punctuation and kana text, fixed seed.
SharedWString mixed_text(uint32_t units)
{
    // These 38 symbols include no double quote, which BM_FindChar relies on.
    static const char16_t alphabet[] = u"abcdefghij klmnopqrst uvwxyz\x00E9\x00E8\x00C0,.;"
                                       u"\x30AB\x30AD\x304B\x2022";
    std::mt19937 rng(7);
    std::vector<char16_t> v(units);
    // The array size in bytes divided by 2 gives its char16_t units, and the 1 taken off leaves
    // out the terminating null, so the text never holds a zero unit.
    for (auto& c : v)
        c = alphabet[rng() % (sizeof(alphabet) / 2 - 1)];
    return SharedWString(v.data(), units);
}

void BM_CopyAndWindow(benchmark::State& state)
{
    SharedWString text = mixed_text(1 << 18);
    for (auto _ : state) {
        SharedWString copy(text);
        SharedWString window;
        window.assign_substring(copy, 1000, 5000);
        benchmark::DoNotOptimize(window.chars());
    }
}
BENCHMARK(BM_CopyAndWindow);

void BM_FindChar(benchmark::State& state)
{
    // The text has no double quote, so this measures a pure scan with a count of zero.
    SharedWString text = mixed_text(1 << 18);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.count_char(u'"'));
    // Each unit is two bytes: 262,144 units make 524,288 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * text.length() * 2);
}
BENCHMARK(BM_FindChar);

void BM_Find(benchmark::State& state)
{
    SharedWString text = mixed_text(1 << 18);
    // Every z in the text begins a partial match, but a full match is unlikely: 38 symbols form
    // about 79 million strings of five units, against some 262,000 positions.
    SharedWString needle(u"zzzzq");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(needle));
    state.SetBytesProcessed(state.iterations() * text.length() * 2);
}
BENCHMARK(BM_Find);

void BM_AppendUnits(benchmark::State& state)
{
    for (auto _ : state) {
        // A new string each iteration, so growth from empty is part of the time.
        SharedWString s;
        for (int i = 0; i < 100000; ++i)
            s.append_fill(u'x', 1);
        benchmark::DoNotOptimize(s.chars());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_AppendUnits);

void BM_FoldChar(benchmark::State& state)
{
    SharedWString text = mixed_text(1 << 18);
    for (auto _ : state) {
        // The sum uses every folded unit, so the compiler cannot drop the loop.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < text.length(); ++i)
            sum += quil::fold_char(text[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * text.length() * 2);
}
BENCHMARK(BM_FoldChar);

void BM_ToLower(benchmark::State& state)
{
    SharedWString text = mixed_text(1 << 18);
    for (auto _ : state) {
        // Lower-casing works in place, so each iteration needs a fresh copy; otherwise only the
        // first would find capitals to change.
        SharedWString copy(text);
        copy.to_lower();
        benchmark::DoNotOptimize(copy.chars());
    }
    state.SetBytesProcessed(state.iterations() * text.length() * 2);
}
BENCHMARK(BM_ToLower);

} // namespace
