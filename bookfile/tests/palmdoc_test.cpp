// PalmDoc decompression: each code kind, every failure the decoder must
// refuse, and agreement with the length scan.
#include "bookfile/palmdoc.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::Bytes;

struct Case {
    const char* what;
    Bytes in;
    bool ok;
    std::string out;
    uint32_t capacity = 64;
};

TEST(PalmDoc, CodesAndFailures)
{
    const Case cases[] = {
        {"plain bytes", {'a', 'b', 0, 9, 0x7F}, true, std::string("ab\0\x09\x7F", 5)},
        {"literal run", {3, 0x81, 0x02, 'z', 'q'}, true, "\x81\x02zq"},
        {"space pair", {'a', 0xC1}, true, "a A"},
        // distance 3, length 3 + 1
        {"back-reference", {'a', 'b', 'c', 0x80, 0x19}, true, "abcabca"},
        {"overlapping copy", {'x', 0x80, 0x0F}, true, "xxxxxxxxxxx"},
        {"distance 0", {'a', 0x80, 0x00}, false, "a"},
        {"reaches before the start", {'a', 0x80, 0x18 | 2}, false, "a"},
        {"pair cut by the end", {'a', 0x80}, false, "a"},
        {"literal run cut by the end", {4, 'a', 'b'}, false, ""},
        {"output passes the capacity", {'a', 'b', 'c', 'd'}, false, "abc", 3},
        {"space pair at the capacity", {'a', 'b', 0xC1}, false, "ab", 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.capacity + 16, 0);
        uint32_t produced = 99;
        bool ok = palmdoc_decompress(
            c.in.data(), uint32_t(c.in.size()), out.data(), c.capacity, &produced);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(std::string((char*)out.data(), produced), c.out) << c.what;
    }
}

TEST(PalmDoc, LengthScanReadsNothingPastTheInput)
{
    Bytes cut = {'a', 0xC1, 0x80, 0x19, 5, 'x'};
    EXPECT_EQ(palmdoc_decompressed_length(cut.data(), 4), 1u + 2 + 4);
    EXPECT_EQ(palmdoc_decompressed_length(cut.data(), 6), 1u + 2 + 4 + 1);
    EXPECT_EQ(palmdoc_decompressed_length(cut.data(), 3), 3u);
}

TEST(PalmDoc, RoundTripsTextWithEveryCodeKind)
{
    std::mt19937 rng(11);
    std::string text;
    const char* words[] = {"quill ", "stone ", "the ", "\x01\x02", "caf\xE9 ", "\n"};
    while (text.size() < 4096)
        text += words[rng() % 6];
    text.resize(4096);
    Bytes packed = test::palmdoc_compress(Bytes(text.begin(), text.end()));
    ASSERT_LT(packed.size(), text.size());
    std::vector<uint8_t> out(4096);
    uint32_t produced = 0;
    ASSERT_TRUE(
        palmdoc_decompress(packed.data(), uint32_t(packed.size()), out.data(), 4096, &produced));
    EXPECT_EQ(std::string(out.begin(), out.begin() + produced), text);
    EXPECT_EQ(palmdoc_decompressed_length(packed.data(), uint32_t(packed.size())), 4096u);
}

// The decoding rules one token at a time, as the decoder must follow them
// wherever it stands: the output written and whether the input was whole.
bool reference_decode(const Bytes& in, uint32_t capacity, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const uint32_t b = in[i++];
        if (b >= 1 && b <= 8) {
            if (b > in.size() - i || b > capacity - out.size())
                return false;
            out.append(in.begin() + long(i), in.begin() + long(i + b));
            i += b;
        } else if (b < 0x80) {
            if (out.size() >= capacity)
                return false;
            out.push_back(char(b));
        } else if (b < 0xC0) {
            if (i >= in.size())
                return false;
            const uint32_t pair = b << 8 | in[i++];
            const uint32_t distance = (pair >> 3) & 0x7FF;
            const uint32_t count = (pair & 7) + 3;
            if (distance == 0 || distance > out.size() || count > capacity - out.size())
                return false;
            for (uint32_t k = 0; k < count; ++k)
                out.push_back(out[out.size() - distance]);
        } else {
            if (capacity - out.size() < 2)
                return false;
            out.push_back(' ');
            out.push_back(char(b ^ 0x80));
        }
    }
    return true;
}

// A stream of so many tokens of every kind in the given mix (0-3: kinds in
// equal shares, 4: mostly literals, in long stretches): literal bytes, space
// pairs, copies near and far, overlapping ones, copies in a row, literal
// runs; now and then a copy that reaches before the start or has distance
// 0. made is the output the tokens stand for.
Bytes random_tokens(std::mt19937& rng, uint32_t tokens, uint32_t mix, uint32_t& made)
{
    Bytes in;
    made = 0;
    for (uint32_t t = 0; t < tokens; ++t) {
        const uint32_t kind = rng() % (mix == 0 ? 4 : mix == 1 ? 6 : mix == 4 ? 40 : 10);
        if (kind == 0 || kind >= 6) {
            in.push_back(uint8_t(rng() % 2 ? 'a' + rng() % 26 : (rng() % 2 ? 0 : 9 + rng() % 119)));
            made += 1;
        } else if (kind == 1) {
            in.push_back(uint8_t(0xC0 | rng() % 64));
            made += 2;
        } else if (kind == 2 || kind == 3) {
            // A copy within what came before (now and then one that
            // reaches before the start, or of distance 0).
            const uint32_t reach = made ? 1 + uint32_t(rng() % std::min(made, 2047u)) : 0;
            uint32_t distance
                = rng() % 3 ? std::min<uint32_t>(reach, rng() % 2 ? 1 + rng() % 20 : reach) : reach;
            if (rng() % 500 == 0)
                distance = rng() % 2 ? 0 : made + 1;
            const uint32_t pair = 0x8000 | (distance & 0x7FF) << 3 | rng() % 8;
            in.push_back(uint8_t(pair >> 8));
            in.push_back(uint8_t(pair));
            made += (pair & 7) + 3;
        } else {
            const uint32_t n = 1 + rng() % 8;
            in.push_back(uint8_t(n));
            for (uint32_t k = 0; k < n; ++k)
                in.push_back(uint8_t(rng()));
            made += n;
        }
    }
    return in;
}

// The stream decodes into an output of the capacity as the rules say:
// whether it is whole, the bytes written, and nothing past the capacity.
void expect_decodes_as_the_rules_say(const Bytes& in, uint32_t capacity, const std::string& what)
{
    std::string expected;
    const bool whole = reference_decode(in, capacity, expected);
    std::vector<uint8_t> out(capacity + 64, 0xEE);
    uint32_t produced = 99;
    const bool ok
        = palmdoc_decompress(in.data(), uint32_t(in.size()), out.data(), capacity, &produced);
    ASSERT_EQ(ok, whole) << what << " capacity " << capacity;
    ASSERT_EQ(std::string(out.begin(), out.begin() + produced), expected)
        << what << " capacity " << capacity;
    for (size_t k = capacity; k < out.size(); ++k)
        ASSERT_EQ(out[k], 0xEE) << what << ": written past the capacity at " << k;
}

// Long streams of every token kind in every mix, some with a fault inside,
// decode as the rules say into outputs of every size: the stretch decoded
// without a check per token and the careful end agree.
TEST(PalmDoc, LongStreamsDecodeAsTheRulesSay)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        const uint32_t tokens = rng() % 600;
        uint32_t made = 0;
        Bytes in = random_tokens(rng, tokens, rng() % 4, made);
        if (round % 7 == 0 && !in.empty())
            in.pop_back(); // a token cut by the end
        for (uint32_t capacity :
            {made + 64, made, made > 9 ? made - 9 : 0u, uint32_t(rng() % 4096)}) {
            expect_decodes_as_the_rules_say(in, capacity, std::to_string(round));
            if (HasFatalFailure())
                return;
        }
    }
}

// Streams of whole records and more, whose copies reach as far back as a
// copy can and whose literals come in long stretches, decode as the rules
// say: the output's start beyond any copy's reach, and its end near or far.
TEST(PalmDoc, RecordLongStreamsDecodeAsTheRulesSay)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 300; ++round) {
        const uint32_t tokens = 1500 + rng() % 3000;
        uint32_t made = 0;
        Bytes in = random_tokens(rng, tokens, rng() % 5, made);
        if (round % 5 == 0)
            in.pop_back(); // a token cut by the end
        const uint32_t near_whole = made - 1 - uint32_t(rng() % 400);
        const uint32_t record = 2048 + uint32_t(rng() % 2048);
        const uint32_t cut = uint32_t(rng() % made);
        for (uint32_t capacity : {made + 64, made, near_whole, record, cut}) {
            expect_decodes_as_the_rules_say(in, capacity, std::to_string(round));
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace
} // namespace quil
