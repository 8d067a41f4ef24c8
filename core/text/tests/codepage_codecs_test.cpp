// The own codecs: single UTF-8 and UTF-16 characters, the 1252 and 65020
// tables with best fit, and the conversion primitives with their size
// reporting and failure results.
#include "core/text/code_page.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quil;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s)
{
    return {s.begin(), s.end()};
}

std::u16string decode(const std::string& in, int32_t tag, bool* failed = nullptr)
{
    uint32_t size = 0;
    auto b = reinterpret_cast<const uint8_t*>(in.data());
    decode_to_wide(b, uint32_t(in.size()), tag, nullptr, size);
    std::u16string out(size / 2 + 1, u'\0');
    size = uint32_t(out.size() * 2);
    bool f = decode_to_wide(b, uint32_t(in.size()), tag, out.data(), size);
    if (failed)
        *failed = f;
    out.resize(size / 2);
    return out;
}

std::string encode(const std::u16string& in, int32_t tag, bool* lost = nullptr)
{
    std::string out(in.size() * 3 + 4, '\0');
    uint32_t size = uint32_t(out.size());
    bool l = false;
    EXPECT_FALSE(encode_from_wide(
        in.data(), uint32_t(in.size() * 2), tag, reinterpret_cast<uint8_t*>(out.data()), size, &l));
    if (lost)
        *lost = l;
    out.resize(size);
    return out;
}

} // namespace

TEST(CodePageChars, Utf8SequenceLength)
{
    // clang-format off
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0x41, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
        {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 7}, {0xFF, 1},
    };
    // clang-format on
    for (auto [lead, n] : cases)
        EXPECT_EQ(utf8_sequence_length(lead), n) << int(lead);
}

TEST(CodePageChars, Utf8DecodeSingle)
{
    // clang-format off
    struct Case {
        std::string in;
        uint32_t consumed;
        uint32_t cp;
    } cases[] = {
        {"A", 1, 'A'},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\x80\x80" "A", 2, 0},         // stray continuation bytes
        {"\xE2\x82", 2, 0},             // cut by count
        {"\xF4\x90\x80\x80", 4, 0xFFFD}, // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", 5, 0xFFFD},
        {"\xFC\x84\x80\x80\x80\x80", 6, 0xFFFD},
        {"\xFE", 1, 0xFFFD},
        {"\xFF" "A", 1, 0xFFFD},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint32_t cp = 7;
        auto b = bytes_of(c.in);
        EXPECT_EQ(utf8_decode(b.data(), uint32_t(b.size()), cp), c.consumed) << c.in;
        EXPECT_EQ(cp, c.cp) << c.in;
    }
    uint32_t cp = 1;
    EXPECT_EQ(utf8_decode(nullptr, 0, cp), 0u);
}

TEST(CodePageChars, Utf8EncodeRoundTrip)
{
    // clang-format off
    const std::pair<uint32_t, std::string> cases[] = {
        {0x41, "A"}, {0x7FF, "\xDF\xBF"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
    };
    // clang-format on
    for (const auto& [cp, text] : cases) {
        uint8_t out[8];
        uint32_t n = utf8_encode(cp, out);
        EXPECT_EQ(n, utf8_length(cp));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), text);
    }
    EXPECT_EQ(utf8_length(0x7FFFFFFF), 6u);
}

TEST(CodePageChars, Utf16Encode)
{
    char16_t out[2] = {};
    EXPECT_EQ(utf16_encode(0x1F600, out), 2u);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    EXPECT_EQ(utf16_length(0x1F600), 2u);
    EXPECT_EQ(utf16_encode(0x41, out), 1u);
    // Beyond U+10FFFF there is no pair: one replacement character.
    EXPECT_EQ(utf16_length(0x110000), 1u);
    EXPECT_EQ(utf16_encode(0x110000, out), 1u);
    EXPECT_EQ(out[0], 0xFFFD);
    EXPECT_EQ(utf16_sequence_length(0xD800), 2u);
    EXPECT_EQ(utf16_sequence_length(0xDC00), 1u);
    EXPECT_EQ(swap_bytes16(0x1234), 0x3412);
    EXPECT_EQ(swap_bytes32(0x12345678u), 0x78563412u);
}

TEST(CodePageTables, Cp1252BothWays)
{
    // clang-format off
    const std::pair<uint8_t, char16_t> cases[] = {
        {0x41, 0x41}, {0x80, 0x20AC}, {0x81, 0x81}, {0x8A, 0x160}, {0x8D, 0x8D}, {0x8F, 0x8F},
        {0x90, 0x90}, {0x95, 0x2022}, {0x9D, 0x9D}, {0x9F, 0x178}, {0xA0, 0xA0}, {0xE9, 0xE9},
    };
    // clang-format on
    for (auto [b, u] : cases) {
        EXPECT_EQ(cp1252_to_unicode(b), u) << int(b);
        EXPECT_EQ(unicode_to_cp1252_strict(u, '?'), b) << int(b);
    }
    EXPECT_EQ(unicode_to_cp1252_strict(0x2011, '?'), '-');
    EXPECT_EQ(unicode_to_cp1252_strict(0x80, '?'), '?'); // 0x80 is the euro's byte, not U+0080
    EXPECT_EQ(unicode_to_cp1252_strict(0x100, '?'), '?');
}

TEST(CodePageTables, Cp1252BestFit)
{
    // clang-format off
    const std::pair<char16_t, uint8_t> cases[] = {
        {0x0100, 'A'}, {0x01D5, 0xDC}, {0x01FA, 0xC5}, {0x1EA4, 0xC2}, {0x212A, 'K'},
        {0x212B, 0xC5}, {0x2260, '='}, {0x226E, '<'}, {0x226F, '>'}, {0x1FED, 0xA8},
        {0x0141, 'L'}, {0x0131, 'i'}, {0x0160, 0x8A},
    };
    // clang-format on
    for (auto [u, b] : cases)
        EXPECT_EQ(unicode_to_cp1252(u, '?'), b) << std::hex << int(u);
    EXPECT_EQ(unicode_to_cp1252(0x4E00, '?'), '?');
    EXPECT_EQ(unicode_to_cp1252(0x2270, '?'), '?'); // past the table's range
    // The table is sorted (lookup relies on it) and keeps to its range.
    for (uint32_t i = 1; i < CP1252_BEST_FIT_COUNT; ++i)
        EXPECT_LT(CP1252_BEST_FIT[i - 1].unit, CP1252_BEST_FIT[i].unit);
    EXPECT_GE(CP1252_BEST_FIT[0].unit, 0x100);
    EXPECT_LE(CP1252_BEST_FIT[CP1252_BEST_FIT_COUNT - 1].unit, 0x226F);
}

TEST(CodePageTables, Own8BitPage)
{
    // clang-format off
    const std::pair<uint8_t, char16_t> cases[] = {
        {0x80, 0x2190}, {0x83, 0x2193}, {0x84, 0x201C}, {0x86, 0x2022}, {0x87, 0x2002},
        {0x8E, 0x152}, {0x9E, 0x153}, {0x9F, 0x20AC}, {0x41, 'A'}, {0xE9, 0xE9},
    };
    // clang-format on
    for (auto [b, u] : cases) {
        EXPECT_EQ(own_8bit_to_unicode(b), u);
        EXPECT_EQ(unicode_to_own_8bit(u, ' '), b);
    }
    EXPECT_EQ(own_8bit_to_unicode(0x88), 0x2593);
    EXPECT_EQ(own_8bit_to_unicode(0x9D), 0x2593);
    EXPECT_EQ(unicode_to_own_8bit(0x2593, ' '), 0x89);
    EXPECT_EQ(unicode_to_own_8bit(0x2011, ' '), '-');
    EXPECT_EQ(unicode_to_own_8bit(0x0100, ' '), ' ');
    EXPECT_EQ(unicode_to_own_8bit_best_fit(0x0100, ' '), 'A');
    // 1252's caron S becomes a plain S here, since 0x8A is a dark shade.
    EXPECT_EQ(unicode_to_own_8bit_best_fit(0x1E66, ' '), 'S');
}

TEST(CodePageTables, TranslateCp1252ToOwnPage)
{
    // clang-format off
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x80, 0x9F}, {0x82, ','}, {0x83, 'f'}, {0x88, '^'}, {0x8A, 'S'}, {0x8B, '{'}, {0x8C, 0x8E},
        {0x8E, 'Z'}, {0x91, '`'}, {0x92, '\''}, {0x93, 0x84}, {0x94, 0x85}, {0x95, 0xB7},
        {0x96, 0xAD}, {0x97, 0xAF}, {0x98, '~'}, {0x9A, 's'}, {0x9B, '}'}, {0x9C, 0x9E},
        {0x9E, 'z'}, {0x9F, 'Y'}, {0x81, ' '}, {0x99, ' '}, {0x41, 0x41}, {0xFF, 0xFF},
    };
    // clang-format on
    for (auto [in, want] : cases) {
        uint8_t out = 0;
        translate_bytes(&in, &out, 1, CP1252_TO_OWN_8BIT);
        EXPECT_EQ(out, want) << int(in);
    }
}

TEST(CodePageTables, LookupCodeTableEnds)
{
    const CodePair table[] = {{10, 1}, {20, 2}, {30, 3}, {40, 4}};
    EXPECT_EQ(lookup_code_table(10, table, 4, 0), 1);
    EXPECT_EQ(lookup_code_table(40, table, 4, 0), 4);
    EXPECT_EQ(lookup_code_table(30, table, 4, 0), 3);
    EXPECT_EQ(lookup_code_table(25, table, 4, 9), 9);
    EXPECT_EQ(lookup_code_table(5, table, 4, 9), 9);
    EXPECT_EQ(lookup_code_table(50, table, 4, 9), 9);
    EXPECT_EQ(lookup_code_table(10, table, 0, 9), 9);
}

TEST(CodePageTables, LeadByteTable)
{
    // clang-format off
    struct Case {
        int32_t cp;
        uint8_t byte;
        uint32_t count;
    } cases[] = {
        {932, 0x81, 1}, {932, 0xA0, 0}, {932, 0xE0, 1}, {932, 0xFD, 0}, {936, 0xA1, 1}, {936, 0x81, 0},
        {949, 0x81, 1}, {950, 0xFE, 1}, {51932, 0x8E, 1}, {51932, 0x8F, 2}, {51932, 0xA1, 1},
        {CODEPAGE_UTF8, 0xC0, 1}, {CODEPAGE_UTF8, 0xE5, 2}, {CODEPAGE_UTF8, 0xF0, 3}, {CODEPAGE_UTF8, 0xFF, 3}, {CODEPAGE_UTF8, 0x7F, 0},
        {1252, 0x81, 0},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(LeadByteTable(c.cp).trail_count(c.byte), c.count) << c.cp << " " << int(c.byte);
    LeadByteTable t(932);
    t.for_code_page(-1); // keeps what it had
    EXPECT_EQ(t.code_page(), 932);
    EXPECT_EQ(t.trail_count(0x81), 1u);
}

TEST(CodePageTables, LeadByteTableAgreesWithTheTextValue)
{
    for (int32_t cp : {932, 936, 949, 950, 51932}) {
        const LeadByteTable table(cp);
        const String text("a", cp);
        for (uint32_t b = 0; b <= 0xFF; ++b) {
            ErrorState status;
            EXPECT_EQ(table.trail_count(uint8_t(b)), text.trail_byte_count(uint8_t(b), status))
                << cp << " " << b;
            EXPECT_TRUE(status.ok());
        }
    }
}

TEST(CodePagePrimitives, DecodeOwnPages)
{
    EXPECT_EQ(decode("\x80"
                     "A",
                  1252),
        u"\u20AC"
        "A");
    EXPECT_EQ(decode("\xE9\x41", 20105), u"iA");
    EXPECT_EQ(decode("\x80\x9F", 65020), u"\u2190\u20AC");
    EXPECT_EQ(decode("caf\xC3\xA9", CODEPAGE_UTF8), u"caf\u00E9");
    EXPECT_EQ(decode("\xCF", 1251), u"\u041F"); // through the platform
    // Tags 0 and -1 read as the system ANSI page (1252 here).
    EXPECT_EQ(decode("\x80", 0), u"\u20AC");
    EXPECT_EQ(decode("\x80", -1), u"\u20AC");
}

TEST(CodePagePrimitives, DecodeReportsNeededSize)
{
    const uint8_t in[] = {'a', 'b', 'c'};
    char16_t out[2];
    for (int32_t tag : {1252, 20105, 65020, 1251}) {
        uint32_t size = 4;
        EXPECT_TRUE(decode_to_wide(in, 3, tag, out, size)) << tag;
        EXPECT_EQ(size, 6u) << tag;
    }
    uint32_t size = 4;
    EXPECT_TRUE(decode_to_wide(in, 3, 12345, out, size)); // unknown page
    EXPECT_EQ(size, 0u);
    size = 8;
    EXPECT_TRUE(decode_to_wide(nullptr, 3, 1252, out, size));
}

TEST(CodePagePrimitives, EncodeOwnPages)
{
    bool lost = true;
    EXPECT_EQ(encode(u"\u20AC"
                     "A",
                  1252, &lost),
        "\x80"
        "A");
    EXPECT_FALSE(lost);
    // A base letter and a combining acute become one 1252 letter.
    EXPECT_EQ(encode(u"e\u0301t\u00E9", 1252, &lost), "\xE9t\xE9");
    EXPECT_EQ(encode(u"\u0100", 1252, &lost), "A"); // best fit
    EXPECT_FALSE(lost);
    EXPECT_EQ(encode(u"a\u4E00", 1252, &lost), "a?");
    EXPECT_TRUE(lost);
    EXPECT_EQ(encode(u"\U0001F600", 1252, &lost), "?"); // one character, one default
    EXPECT_EQ(encode(u"\u00E9", 20105, &lost), "i");
    EXPECT_TRUE(lost);
    EXPECT_EQ(encode(u"\u2190 \u4E00", 65020, &lost), "\x80  ");
    EXPECT_TRUE(lost);
    EXPECT_EQ(encode(u"a b", 65020, &lost), "a b");
    EXPECT_FALSE(lost);
    EXPECT_EQ(encode(u"\u20AC", CODEPAGE_UTF8, &lost), "\xE2\x82\xAC");
    EXPECT_EQ(encode(u"\u041F", 1251, &lost), "\xCF");
}

TEST(CodePagePrimitives, EncodeReportsNeededSize)
{
    const std::u16string in = u"abc\u00E9";
    uint8_t out[2];
    for (int32_t tag : {1252, 20105, 65020, 1251}) {
        uint32_t size = 2;
        EXPECT_TRUE(encode_from_wide(in.data(), 8, tag, out, size, nullptr)) << tag;
        EXPECT_EQ(size, 4u) << tag;
    }
    uint32_t size = 2;
    EXPECT_TRUE(encode_from_wide(in.data(), 8, CODEPAGE_UTF8, out, size, nullptr));
    EXPECT_EQ(size, 5u);
}

TEST(CodePageUtf8Text, DecodeTargets)
{
    const std::string in = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE4\xB8\x80";
    char16_t wide[16];
    uint32_t size = sizeof(wide);
    EXPECT_FALSE(decode_utf8_text(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()),
        CODEPAGE_UTF16, wide, size, nullptr));
    EXPECT_EQ(std::u16string(wide, size / 2), u"A\u00E9\u20AC\U0001F600\u4E00");
    uint8_t narrow[16];
    size = sizeof(narrow);
    EXPECT_FALSE(decode_utf8_text(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()),
        1252, narrow, size, nullptr));
    // Characters 1252 lacks become the bullet 0x95.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(narrow), size), "A\xE9\x80\x95\x95");
    size = sizeof(narrow);
    EXPECT_TRUE(decode_utf8_text(
        reinterpret_cast<const uint8_t*>(in.data()), 3, 65020, narrow, size, nullptr));
    EXPECT_EQ(size, 0u);
}

TEST(CodePageUtf8Text, MalformedInputNeverGivesBogusSurrogates)
{
    // clang-format off
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xF4\x90\x80\x80" "A", u"\uFFFD" "A"},  // U+110000
        {"\xF7\xBF\xBF\xBF" "A", u"\uFFFD" "A"},  // U+1FFFFF
        {"\xF8\x80\x80\x80" "A", u"\uFFFD" "A"},  // lead bytes F8-FF take three trail bytes
        {"\xFF\xBF\xBF\xBF", u"\uFFFD"},
        {"a\x80" "b", u"a\u0080b"},              // a stray byte inside the text
        {"\x80\x80" "AB", u"AB"},                // stray bytes at the start are skipped
        {"ab\xE2\x82", u"ab"},                   // a cut sequence ends the text
        {"\xF0\x9F\x98", u""},
        {"\xED\xA0\x80" "A", u"\uFFFD" "A"},  // an encoded surrogate
    };
    // clang-format on
    for (const auto& c : cases) {
        char16_t out[16];
        uint32_t size = sizeof(out);
        EXPECT_FALSE(decode_utf8_text(reinterpret_cast<const uint8_t*>(c.in.data()),
            uint32_t(c.in.size()), CODEPAGE_UTF16, out, size, nullptr));
        std::u16string got(out, size / 2);
        EXPECT_EQ(got, c.out) << c.in;
        for (char16_t u : got)
            EXPECT_FALSE(u >= 0xD800 && u <= 0xDFFF) << c.in;
    }
}

TEST(CodePageUtf8Text, ASequenceBrokenOffByANonTrailByteIsOneReplacementAndTheTextGoesOn)
{
    // A 1252 letter in a text that says UTF-8 ("S\xF6ren"), a lead byte
    // whose trail bytes stop early: one U+FFFD for the bytes up to the first
    // one that is no trail byte, and decoding goes on from that byte. units:
    // the byte each output unit begins at.
    // clang-format off
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
        std::string narrow; // into 1252
        std::vector<uint32_t> units;
    } cases[] = {
        {"a four-byte lead alone", "S\xF6ren", u"S\uFFFDren", "S\x95ren", {0, 1, 2, 3, 4}},
        {"a two-byte lead alone", "S\xC3ren", u"S\uFFFDren", "S\x95ren", {0, 1, 2, 3, 4}},
        {"two of three bytes", "\xE2\x82x\xE2\x82\xAC", u"\uFFFDx\u20AC", "\x95x\x80", {0, 2, 3}},
        {"three of four bytes", "\xF0\x9F\x98" "A", u"\uFFFD" "A", "\x95" "A", {0, 3}},
        {"a lead before a lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9", "\x95\xE9", {0, 1}},
        {"before the last byte", "ab\xE2" "c", u"ab\uFFFD" "c", "ab\x95" "c", {0, 1, 2, 3}},
        {"before a line end", "Gr\xFC\xDF\n", u"Gr\uFFFD\uFFFD\n", "Gr\x95\x95\n", {0, 1, 2, 3, 4}},
        // Well-formed text keeps its characters and their offsets.
        {"well-formed", "S\xC3\xB6ren \xE2\x82\xAC", u"S\u00F6ren \u20AC", "S\xF6ren \x80",
            {0, 1, 3, 4, 5, 6, 7}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* in = reinterpret_cast<const uint8_t*>(c.in.data());
        const uint32_t n = uint32_t(c.in.size());
        std::vector<uint32_t> storage(Utf8OffsetMap::size_for(n) / 4 + 1);
        auto* map = reinterpret_cast<Utf8OffsetMap*>(storage.data());
        map->shift = 0;
        char16_t out[16];
        uint32_t size = sizeof(out);
        ASSERT_FALSE(decode_utf8_text(in, n, CODEPAGE_UTF16, out, size, map));
        EXPECT_EQ(std::u16string(out, size / 2), c.out);
        for (uint32_t u = 0; u < c.units.size(); ++u) {
            uint32_t byte = 0;
            utf8_map_position(u, byte, true, map);
            EXPECT_EQ(byte, c.units[u]) << "unit " << u;
            uint32_t unit = 0;
            utf8_map_position(c.units[u], unit, false, map);
            EXPECT_EQ(unit, u) << "byte " << c.units[u];
        }
        uint8_t narrow[16];
        size = sizeof(narrow);
        ASSERT_FALSE(decode_utf8_text(in, n, CODEPAGE_WINDOWS_1252, narrow, size, nullptr));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(narrow), size), c.narrow);
    }
    // A sequence cut off by the end is left out for the bytes after the
    // input to finish, or is one U+FFFD where nothing finishes it.
    for (const std::string& in : {std::string("ab\xE2\x82"), std::string("ab\xF6")}) {
        for (Utf8Cut cut : {Utf8Cut::LEFT_OUT, Utf8Cut::ILL_FORMED}) {
            char16_t out[8];
            uint32_t size = sizeof(out);
            ASSERT_FALSE(decode_utf8_text(reinterpret_cast<const uint8_t*>(in.data()),
                uint32_t(in.size()), CODEPAGE_UTF16, out, size, nullptr, cut));
            EXPECT_EQ(
                std::u16string(out, size / 2), cut == Utf8Cut::ILL_FORMED ? u"ab\uFFFD" : u"ab")
                << in;
        }
    }
}

TEST(CodePageUtf8Text, DecodeBoundedByOutputSize)
{
    const std::string in(40, 'x');
    char16_t out[41];
    out[10] = u'#';
    uint32_t size = 20; // room for 10 units
    EXPECT_TRUE(decode_utf8_text(
        reinterpret_cast<const uint8_t*>(in.data()), 40, CODEPAGE_UTF16, out, size, nullptr));
    EXPECT_EQ(size, 80u); // what it needs
    EXPECT_EQ(out[10], u'#');
}

TEST(CodePageUtf8Text, EncodeSourcesAndFailures)
{
    auto enc = [](const void* in, uint32_t n, int32_t tag, uint32_t room, bool& failed) {
        std::string out(room, '\0');
        uint32_t size = room;
        failed = encode_utf8_text(
            in, n, tag, room ? reinterpret_cast<uint8_t*>(out.data()) : nullptr, size);
        if (room)
            out.resize(std::min(size, room));
        else
            out = std::to_string(size);
        return out;
    };
    bool failed = true;
    const std::u16string w = u"abcdefghijklmnopqrstuvwxyz \u00E9\U0001F600";
    EXPECT_EQ(enc(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16, 64, failed),
        "abcdefghijklmnopqrstuvwxyz \xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(failed);
    EXPECT_EQ(enc("\x80\xE9"
                  "a",
                  3, 1252, 16, failed),
        "\xE2\x82\xAC\xC3\xA9"
        "a");
    EXPECT_FALSE(failed);
    // Measuring only.
    EXPECT_EQ(enc(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16, 0, failed), "33");
    EXPECT_FALSE(failed);
    // Output too small: fails, reports the full size.
    std::string small(4, '\0');
    uint32_t size = 4;
    EXPECT_TRUE(encode_utf8_text(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16,
        reinterpret_cast<uint8_t*>(small.data()), size));
    EXPECT_EQ(size, 33u);
    // A pair cut by the end, an odd byte count, an unsupported source.
    const char16_t cut[] = {u'a', 0xD83D};
    enc(cut, 4, CODEPAGE_UTF16, 16, failed);
    EXPECT_TRUE(failed);
    enc(w.data(), 3, CODEPAGE_UTF16, 16, failed);
    EXPECT_TRUE(failed);
    size = 16;
    EXPECT_TRUE(encode_utf8_text(
        "a", 1, 1251, small.data() ? reinterpret_cast<uint8_t*>(small.data()) : nullptr, size));
    EXPECT_EQ(size, 0u);
    // A lone low surrogate is written as the replacement character.
    const char16_t lone[] = {0xDC00, u'b'};
    EXPECT_EQ(enc(lone, 4, CODEPAGE_UTF16, 16, failed),
        "\xEF\xBF\xBD"
        "b");
    EXPECT_FALSE(failed);
}

TEST(CodePageFastPaths, MatchCharacterByCharacter)
{
    // Texts of every length up to 70 with one non-ASCII character at every
    // position, so each block size and tail of the ASCII fast paths is met.
    const char16_t specials[] = {0xE9, 0x20AC, 0x4E00, 0x80};
    for (char16_t special : specials) {
        for (uint32_t len = 0; len <= 70; ++len) {
            for (uint32_t at = 0; at <= len; at += (len > 20 ? 7 : 1)) {
                std::u16string text;
                for (uint32_t i = 0; i < len; ++i)
                    text.push_back(i == at ? special : char16_t('a' + i % 26));
                // UTF-16 -> UTF-8 -> UTF-16.
                std::string utf8;
                for (char16_t u : text) {
                    uint8_t b[4];
                    utf8.append(reinterpret_cast<char*>(b), utf8_encode(u, b));
                }
                std::vector<uint8_t> enc(utf8.size() + 8);
                uint32_t size = uint32_t(enc.size());
                ASSERT_FALSE(encode_utf8_text(
                    text.data(), uint32_t(text.size() * 2), CODEPAGE_UTF16, enc.data(), size));
                ASSERT_EQ(std::string(enc.begin(), enc.begin() + size), utf8) << len << " " << at;
                ASSERT_EQ(decode(utf8, CODEPAGE_UTF8), text) << len << " " << at;
                // UTF-16 -> 1252 -> UTF-16 (U+4E00 is not in 1252).
                if (special == 0x4E00)
                    continue;
                std::string cp;
                for (char16_t u : text)
                    cp.push_back(char(unicode_to_cp1252_strict(u, '?')));
                bool lost = true;
                ASSERT_EQ(encode(text, 1252, &lost), cp) << len << " " << at; // U+0080 becomes '?'
                ASSERT_EQ(lost, special == 0x80 && at < len);
                if (special != 0x80) {
                    ASSERT_EQ(decode(cp, 1252), text) << len << " " << at;
                }
            }
        }
    }
}

// UTF-16 to UTF-8 one unit at a time as the encoder must write it: a lone
// surrogate is U+FFFD; true when a pair is cut by the end.
bool reference_utf8(const std::u16string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == text.size())
                return true;
            if (text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                u = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
            else
                u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        uint8_t b[4];
        out.append(reinterpret_cast<char*>(b), utf8_encode(u, b));
    }
    return false;
}

// Long mixed texts (ASCII runs, two- and three-byte characters, pairs, lone
// and cut surrogates) through outputs of every size around what they need:
// the stretch written without checks and the careful end agree with the
// unit-by-unit encoding and never write past the output.
TEST(CodePageFastPaths, Utf16ToUtf8AgreesWithTheUnitByUnitEncoding)
{
    const std::u16string pieces[] = {u"the reader ", u"\u00E9t\u00E9 ", u"\u4E2D\u6587",
        u"\U0001F600", std::u16string(1, char16_t(0xD83D)) + u"x",
        std::u16string(1, char16_t(0xDE00)), u"\u07FF\u0800\uFFFF", u"0123456789abcdefghij"};
    uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        const uint32_t pieces_in = next() % 40;
        for (uint32_t p = 0; p < pieces_in; ++p)
            text += pieces[next() % 8];
        if (round % 5 == 0)
            text.push_back(char16_t(0xD800)); // cut by the end
        std::string expected;
        const bool cut = reference_utf8(text, expected);
        const uint32_t need = uint32_t(expected.size());
        for (uint32_t room : {need, need + 1, need + 3, need + 17, uint32_t(text.size() * 3 + 4),
                 need > 5 ? need - 5 : 0u}) {
            SCOPED_TRACE(std::to_string(round) + " room " + std::to_string(room));
            std::vector<uint8_t> out(room + 32, 0xAA);
            uint32_t size = room;
            const bool failed = encode_utf8_text(
                text.data(), uint32_t(text.size() * 2), CODEPAGE_UTF16, out.data(), size);
            EXPECT_EQ(failed, cut || room < need);
            EXPECT_EQ(size, need);
            const uint32_t kept = std::min(room, need);
            if (room >= need) {
                EXPECT_EQ(std::string(out.begin(), out.begin() + need), expected);
            } else {
                // What was written is the start of the encoding.
                uint32_t same = 0;
                while (same < kept && out[same] == uint8_t(expected[same]))
                    ++same;
                EXPECT_GE(same + 4, kept);
            }
            for (uint32_t k = room; k < out.size(); ++k)
                ASSERT_EQ(out[k], 0xAA) << "written past the output at " << k;
        }
    }
}
