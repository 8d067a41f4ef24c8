// Speed of String compare and find on a few MB of mixed text (mostly ASCII
// words with some accented letters and punctuation), in Windows-1252,
// UTF-16 and UTF-8, exact and with ASCII case folded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/text/string.h"

using namespace quil;

namespace {

// Counts code points, 4,194,304 of them, not bytes. Encoded, each takes one byte in Windows-1252,
// two in UTF-16 and one to three in UTF-8, so the reported byte rates cover different sizes.
constexpr size_t TEXT_CHARS = 4 << 20;

// Deterministic mixed text as code points.
const std::u32string& mixed_text()
{
    // Built on the first call and shared from then on. The benchmarks call this before their timed
    // loops, so building the text is not measured.
    static const std::u32string text = [] {
        static const char32_t* const words[] = {U"the", U"Reader", U"caf\u00e9", U"book",
            U"na\u00efve", U"Chapter", U"\u00c9cole", U"page", U"index", U"word"};
        std::mt19937 rng(12345);
        std::u32string t;
        // The last pass can start one short of the limit and add at most 10 characters ("Chapter"
        // and a spaced dash), so 16 spare ones avoid a reallocation.
        t.reserve(TEXT_CHARS + 16);
        while (t.size() < TEXT_CHARS) {
            t += words[rng() % 10];
            // Of 20 draws, one gives a comma, one a full stop with a line break, one a dash and 17
            // a plain space.
            uint32_t r = rng() % 20;
            t += r == 0 ? U", " : r == 1 ? U".\n" : r == 2 ? U" \u2014 " : U" ";
        }
        t.resize(TEXT_CHARS);
        return t;
    }();
    return text;
}

String encode(const std::u32string& text, int32_t tag)
{
    String s;
    s.set_raw(nullptr, 0, unit_kind_for_code_page(tag), tag);
    // An upper bound for the bytes, so that appending need not grow the buffer: no character here
    // lies above U+FFFF, which keeps UTF-8 within three bytes and UTF-16 within one unit.
    s.reserve_bytes(uint32_t(text.size()
        * (tag == CODEPAGE_UTF8         ? 3
                : tag == CODEPAGE_UTF16 ? 2
                                        : 1)));
    // Windows-1252 has the dash U+2014 at byte 0x97, while the accented letters used here have the
    // same value in both. Another character from the 0x80 to 0x9F block would need its own
    // mapping.
    for (char32_t c : text)
        s.append_char(tag == 1252 && c == 0x2014 ? 0x97 : uint32_t(c));
    s.select_all();
    return s;
}

const int32_t TAG_BY_ARG[] = {1252, CODEPAGE_UTF16, CODEPAGE_UTF8};

// The two strings are equal but encoded separately, so a comparison finds no difference at which
// it could stop early.
void BM_CompareEqual(benchmark::State& state)
{
    int32_t tag = TAG_BY_ARG[state.range(0)];
    bool exact = state.range(1) != 0;
    String a = encode(mixed_text(), tag);
    String b = encode(mixed_text(), tag);
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compare(b, false, exact));
    state.SetBytesProcessed(int64_t(state.iterations()) * a.byte_length());
}
BENCHMARK(BM_CompareEqual)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"tag", "exact"})
    ->Unit(benchmark::kMillisecond);

void BM_FindAtEnd(benchmark::State& state)
{
    int32_t tag = TAG_BY_ARG[state.range(0)];
    bool exact = state.range(1) != 0;
    std::u32string text = mixed_text();
    text += U"Unfindable Marker";
    String hay = encode(text, tag);
    // The folded search gets the marker in lower case, so it can match only by folding; the exact
    // search gets the capitals as written.
    String needle = encode(exact ? U"Unfindable Marker" : U"unfindable marker", tag);
    for (auto _ : state) {
        // Each pass starts from the same cursor and a clear status, whatever the search before it
        // left behind.
        hay.set_cursor(NO_POSITION, 1);
        hay.status().clear();
        benchmark::DoNotOptimize(hay.find(needle, exact));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * hay.byte_length());
}
BENCHMARK(BM_FindAtEnd)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"tag", "exact"})
    ->Unit(benchmark::kMillisecond);

// A pattern whose first character is common: the worst case of a
// first-character scan.
void BM_FindCommonPrefix(benchmark::State& state)
{
    int32_t tag = TAG_BY_ARG[state.range(0)];
    String hay = encode(mixed_text(), tag);
    // This never matches: in the text "Reader" is followed by a separator, never by a "z". Many
    // attempts still run through "the " and some through all of "the Reader" before they fail.
    String needle = encode(U"the Readerz", tag);
    for (auto _ : state) {
        hay.set_cursor(NO_POSITION, 1);
        hay.status().clear();
        benchmark::DoNotOptimize(hay.find(needle, false));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * hay.byte_length());
}
BENCHMARK(BM_FindCommonPrefix)->DenseRange(0, 2)->ArgName("tag")->Unit(benchmark::kMillisecond);

void BM_CountOccurrences(benchmark::State& state)
{
    int32_t tag = TAG_BY_ARG[state.range(0)];
    String hay = encode(mixed_text(), tag);
    // One word in ten on average is "book", which makes roughly 71,000 hits in the text, so the
    // cost of handling a hit counts as well as the scan.
    String needle = encode(U"book", tag);
    for (auto _ : state)
        benchmark::DoNotOptimize(count_occurrences(hay, needle, true));
    state.SetBytesProcessed(int64_t(state.iterations()) * hay.byte_length());
}
BENCHMARK(BM_CountOccurrences)->DenseRange(0, 2)->ArgName("tag")->Unit(benchmark::kMillisecond);

} // namespace
