// PalmDoc decompression: each code kind, every failure the decoder must
// refuse, and agreement with the length scan.
#include "bookfile/palmdoc.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <random>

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

} // namespace
} // namespace quil
