// The Unicode block statistics record: bits, samples, references, the
// characters left out, and the record's layout.
#include "publish/compiler/unicode_block_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

// Feeds short byte strings through a fresh UnicodeBlockStats and compares the serialised record
// byte for byte. Expected records are put together from a 32-byte bitmap of used blocks and the
// sample characters, written in groups of seven bits. The other tests read the messages of a scan,
// and drive add_code_point directly to fill the record up to its limit.
std::vector<uint8_t> record_of(const std::string& text, int32_t code_page = 65001)
{
    UnicodeBlockStats stats;
    EXPECT_TRUE(stats.scan_text(
        reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), code_page));
    return stats.serialise();
}

std::vector<uint8_t> bitmap(std::initializer_list<int> bits)
{
    std::vector<uint8_t> b(32, 0);
    // Bit 127 is set in each record, even that of an empty text, so it belongs to the expected
    // bitmap before the block bits are added.
    b[15] = 0x80;
    for (int bit : bits)
        b[size_t(bit) / 8] |= uint8_t(1u << (bit % 8));
    return b;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(UnicodeBlockStats, TheRecordOfTheCases)
{
    // U+03B1 is 7 * 128 + 49, so its sample reads 0x07 and then 0x31 with the end bit, 0xB1.
    struct Case {
        const char* name;
        std::string text;
        int32_t code_page;
        std::vector<uint8_t> record;
    } cases[] = {
        {"empty", "", 65001, bitmap({})},
        {"a and a reference to alpha", "a&#x3B1;", 65001,
            joined(bitmap({0, 7}), {0xE1, 0x07, 0xB1})},
        {"soft hyphen and controls", "\xC2\xAD\t\n\x01", 65001, bitmap({})},
        {"five letters keep the last four", "abcde", 65001,
            joined(bitmap({0}), {0xE5, 0xE2, 0xE3, 0xE4})},
        {"no block at 0x0800", "\xE0\xA0\x80", 65001, bitmap({})},
        {"1252 euro sign", "\x80", 1252, joined(bitmap({33}), {0x41, 0xAC})},
        {"a bare ampersand", "& b", 65001, joined(bitmap({0}), {0xA6, 0xA0, 0xE2})},
        {"beyond the basic plane", "\xF0\x9D\x90\x80", 65001,
            joined(bitmap({163}), {0x07, 0x28, 0x80})},
        {"another code page", "abc", 1251, bitmap({})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record_of(c.text, c.code_page), c.record) << c.name;
}

TEST(UnicodeBlockStats, ANewBlockIsToldOnceWithItsRange)
{
    UnicodeBlockStats stats;
    std::string text = "ab\xCE\xB1";
    ASSERT_TRUE(stats.scan_text(
        reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 65001));
    ASSERT_EQ(stats.messages().size(), 3u);
    EXPECT_EQ(stats.messages()[0].code, MESSAGE_SCANNING_BLOCKS);
    EXPECT_EQ(stats.messages()[1].text, u"Basic Latin [20..7E]");
    EXPECT_EQ(stats.messages()[2].text, u"Basic Greek [370..3FF]");
}

TEST(UnicodeBlockStats, TheRecordStopsAt452Bytes)
{
    UnicodeBlockStats stats;
    for (uint32_t row = 0; row < UNICODE_BLOCK_COUNT; ++row)
        for (uint32_t k = 0; k < 4; ++k)
            stats.add_code_point(UNICODE_BLOCKS[row].first + k);
    // The bitmap, four one-byte samples and 208 two-byte samples come to 32 + 4 + 416 = 452, so
    // the full record ends right at the limit.
    EXPECT_LE(stats.serialise().size(), UnicodeBlockStats::RECORD_LIMIT);
    EXPECT_GT(stats.serialise().size(), 440u);
    for (uint32_t i = 1; i < UNICODE_BLOCK_COUNT; ++i)
        EXPECT_LT(UNICODE_BLOCKS[i - 1].last, UNICODE_BLOCKS[i].first)
            << "rows in order of their lower bound";
}

} // namespace
} // namespace quil
