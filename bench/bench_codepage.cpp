// Conversion speed of the own codecs (UTF-8 and Windows-1252 to UTF-16 and
// back) beside glibc iconv on the same input, over a few MB of mostly ASCII
// text with accented letters and some CJK. Bytes per second count input bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/code_page.h"
#include "platform/text/code_page_converter.h"

using namespace quil;

namespace {

// 4 MiB, the least size of the UTF-8 text. The Windows-1252 text ends up shorter, as its accented
// letters take one byte instead of two.
constexpr size_t TEXT_BYTES = 4 << 20;

// Words of ASCII with an accented letter in about one word of 12 and a CJK
// pair in about one of 60 (fixed seed).
struct Corpus {
    std::string utf8;
    std::string cp1252;
    std::u16string wide_from_utf8;
    std::u16string wide_from_1252;
    // Builds both byte texts side by side from the same random values, then decodes each to
    // UTF-16. Those wide texts are the input of the encoding benchmarks, so the encoders work on
    // what the own decoders produced.
    Corpus()
    {
        uint32_t seed = 20240601;
        // The shift drops the low 8 bits, which repeat with short periods in a generator of this
        // kind and would show in the remainders taken below.
        auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        static const char* const words[] = {"the", "reader", "opens", "a", "book", "and", "turns",
            "its", "pages", "while", "the", "library", "rescans", "folders"};
        while (utf8.size() < TEXT_BYTES) {
            // One value decides everything about a word. With r = 61 the word is words[5], "and";
            // 61 % 60 = 1 adds the CJK pair, and 61 % 17 = 10 ends it with a space. The two
            // insertions never meet, since r % 60 == 1 implies r % 12 == 1.
            uint32_t r = next();
            // The 14 must match the number of entries in words.
            const char* w = words[r % 14];
            utf8 += w;
            cp1252 += w;
            if (r % 12 == 0) {
                // Five bytes here against three in the Windows-1252 text.
                utf8 += "\xC3\xA9t\xC3\xA9"; // été
                cp1252 += "\xE9t\xE9";
            }
            if (r % 60 == 1) {
                utf8 += "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
                // Windows-1252 has no CJK, so one byte takes the place of the pair. 0x80 maps to
                // U+20AC, so a decoder cannot merely widen it.
                cp1252 += "\x80"; // the euro sign
            }
            utf8 += (r % 17 == 0) ? ".\n" : " ";
            cp1252 += (r % 17 == 0) ? ".\n" : " ";
        }
        wide_from_utf8 = decode(utf8, CODEPAGE_UTF16);
        // One byte gives one UTF-16 unit in this code page, so the size is exact and needs no
        // trimming afterwards.
        wide_from_1252.resize(cp1252.size());
        uint32_t size = uint32_t(wide_from_1252.size() * 2);
        decode_to_wide(reinterpret_cast<const uint8_t*>(cp1252.data()), uint32_t(cp1252.size()),
            1252, wide_from_1252.data(), size);
    }
    // Static because the constructor calls it while the object is still being built. One unit for
    // each input byte is always enough: even a 4-byte sequence gives only two units.
    static std::u16string decode(const std::string& in, int32_t tag)
    {
        std::u16string out(in.size(), u'\0');
        // Goes in as the capacity in bytes and comes back as the bytes written, hence the halving
        // before the resize.
        uint32_t size = uint32_t(out.size() * 2);
        decode_utf8_text(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()), tag,
            out.data(), size, nullptr);
        out.resize(size / 2);
        return out;
    }
};

const Corpus& corpus()
{
    // Built on the first call and shared by all benchmarks. Each one fetches its text before its
    // timing loop, so the construction is not measured.
    static const Corpus c;
    return c;
}

void BM_Utf8ToUtf16_Own(benchmark::State& state)
{
    const auto& in = corpus().utf8;
    std::vector<char16_t> out(in.size());
    for (auto _ : state) {
        // Set again in every pass, because the codec overwrites it with the length of its result.
        uint32_t size = uint32_t(out.size() * 2);
        decode_utf8_text(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()),
            CODEPAGE_UTF16, out.data(), size, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Utf8ToUtf16_OwnWithMap(benchmark::State& state)
{
    // As the book reader does it: 4096-byte records, each with its map.
    const auto& in = corpus().utf8;
    std::vector<char16_t> out(4096);
    // The size is divided by 4 to count uint32_t elements, a type that also gives the buffer
    // 4-byte alignment for the cast below.
    std::vector<uint32_t> map(Utf8OffsetMap::size_for(4096) / 4);
    for (auto _ : state) {
        // Only full records are decoded: an input of 10000 bytes would give records at 0 and 4096
        // and leave 1808 bytes out. A boundary may fall inside a multibyte character.
        for (size_t at = 0; at + 4096 <= in.size(); at += 4096) {
            auto* m = reinterpret_cast<Utf8OffsetMap*>(map.data());
            m->shift = 6;
            // Room for 4096 units of two bytes.
            uint32_t size = 8192;
            decode_utf8_text(reinterpret_cast<const uint8_t*>(in.data() + at), 4096, CODEPAGE_UTF16,
                out.data(), size, m);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // The integer division leaves out the tail that the loop skips.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() / 4096 * 4096));
}

void BM_Utf8ToUtf16_Iconv(benchmark::State& state)
{
    const auto& in = corpus().utf8;
    std::vector<char16_t> out(in.size());
    for (auto _ : state) {
        size_t need = 0;
        // Here the output capacity is given in UTF-16 units, while the own codec takes it in
        // bytes.
        platform::multibyte_to_utf16(CODEPAGE_UTF8, reinterpret_cast<const uint8_t*>(in.data()),
            in.size(), out.data(), out.size(), need);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Utf16ToUtf8_Own(benchmark::State& state)
{
    const auto& in = corpus().wide_from_utf8;
    // Three bytes for each unit is the worst case: a surrogate pair takes four bytes for its two
    // units.
    std::vector<uint8_t> out(in.size() * 3);
    for (auto _ : state) {
        uint32_t size = uint32_t(out.size());
        // The input length is in bytes here, but in units in the iconv call of the next benchmark.
        encode_utf8_text(in.data(), uint32_t(in.size() * 2), CODEPAGE_UTF16, out.data(), size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() * 2));
}

void BM_Utf16ToUtf8_Iconv(benchmark::State& state)
{
    const auto& in = corpus().wide_from_utf8;
    std::vector<uint8_t> out(in.size() * 3);
    for (auto _ : state) {
        size_t need = 0;
        platform::utf16_to_multibyte(
            CODEPAGE_UTF8, in.data(), in.size(), out.data(), out.size(), need, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() * 2));
}

void BM_Cp1252ToUtf16_Own(benchmark::State& state)
{
    const auto& in = corpus().cp1252;
    std::vector<char16_t> out(in.size());
    for (auto _ : state) {
        uint32_t size = uint32_t(out.size() * 2);
        decode_to_wide(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()), 1252,
            out.data(), size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Cp1252ToUtf16_Iconv(benchmark::State& state)
{
    const auto& in = corpus().cp1252;
    std::vector<char16_t> out(in.size());
    for (auto _ : state) {
        size_t need = 0;
        platform::multibyte_to_utf16(1252, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
            out.data(), out.size(), need);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Utf16ToCp1252_Own(benchmark::State& state)
{
    const auto& in = corpus().wide_from_1252;
    // One byte for each unit is enough, as this text was decoded from Windows-1252 one byte at a
    // time.
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        uint32_t size = uint32_t(out.size());
        // Both encoders to Windows-1252 are given a flag for lost characters, so the two calls
        // match; its value is not read.
        bool lost = false;
        encode_from_wide(in.data(), uint32_t(in.size() * 2), 1252, out.data(), size, &lost);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() * 2));
}

void BM_Utf16ToCp1252_Iconv(benchmark::State& state)
{
    const auto& in = corpus().wide_from_1252;
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        size_t need = 0;
        bool lost = false;
        platform::utf16_to_multibyte(
            1252, in.data(), in.size(), out.data(), out.size(), need, &lost);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() * 2));
}

} // namespace

// Without UseRealTime the byte rates rest on CPU time, which suits conversions done wholly in
// memory.
BENCHMARK(BM_Utf8ToUtf16_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUtf16_OwnWithMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp1252ToUtf16_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp1252ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToCp1252_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToCp1252_Iconv)->Unit(benchmark::kMillisecond);
