// Lists, language tags and the small helpers.
#include "core/text/text_utils.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include "testsupport/scratch_path.h"
#include <string>
#include <vector>

using namespace quil;
using namespace quil::test;

TEST(TextUtilsLists, SplitAndJoin)
{
    // clang-format off
    struct Case {
        std::u16string text, sep;
        // There is one piece more than there are separators, so empty pieces are kept: "a,b," has
        // two commas and gives "a", "b" and "", while an empty text gives one empty piece.
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"a,b,", u",", {u"a", u"b", u""}},
        {u"abc", u",", {u"abc"}},
        {u",x", u",", {u"", u"x"}},
        {u"a::b::c", u"::", {u"a", u"b", u"c"}},
        {u"aXbxc", u"x", {u"aXb", u"c"}}, // exact case
        {u"", u",", {u""}},
    };
    // clang-format on
    for (const auto& c : cases) {
        StringArray parts;
        split_string(u16(c.text), u16(c.sep), parts);
        // ASSERT, not EXPECT: with a wrong count the loop below could index past the end of
        // pieces.
        ASSERT_EQ(parts.count(), c.pieces.size()) << std::string(c.text.begin(), c.text.end());
        for (uint32_t i = 0; i < parts.count(); ++i)
            EXPECT_EQ(units_of(parts.at(i)), c.pieces[i]);
    }
    StringArray parts;
    split_string(u16(u"a,b,"), u16(u","), parts);
    // The empty last piece survives the round trip, which is why the joined text ends in ";". With
    // -1 as the tag the result is UTF-16 here, like the pieces and the separator.
    String joined;
    join_strings(parts, u16(u";"), joined, -1);
    EXPECT_EQ(units_of(joined), u"a;b;");
    EXPECT_EQ(joined.code_page(), CODEPAGE_UTF16);

    // Elements of another page are converted to the output's tag.
    StringArray mixed;
    mixed.reset(2);
    mixed.append(String("\xE9", 1252));
    mixed.append(u16(u"\u20AC"));
    // U+20AC is the single byte 0x80 in 1252. joined still holds the UTF-16 text from above, so
    // both its text and its tag must be replaced.
    join_strings(mixed, String("+", 1252), joined, 1252);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(joined.data()), joined.byte_length()),
        "\xE9+\x80");

    StringArray none;
    none.reset(0);
    // An empty list still sets the tag that was asked for, and clears the three bytes left by the
    // join before.
    join_strings(none, u16(u","), joined, CODEPAGE_UTF8);
    EXPECT_TRUE(joined.is_empty());
    EXPECT_EQ(joined.code_page(), CODEPAGE_UTF8);
}

TEST(TextUtilsLists, SplitRespectsRangeStart)
{
    String text = u16(u"skip|a|b");
    // Offsets are in bytes, two per unit: "skip|" is 5 units, so "a|b" starts at 10 and ends at
    // 16, the end of the text. Splitting from the start of the text would give three pieces.
    text.set_range(10, 16); // "a|b"
    StringArray parts;
    split_string(text, u16(u"|"), parts);
    ASSERT_EQ(parts.count(), 2u);
    EXPECT_EQ(units_of(parts.at(0)), u"a");
    EXPECT_EQ(units_of(parts.at(1)), u"b");
}

TEST(TextUtilsLists, LanguageTags)
{
    // clang-format off
    struct Case {
        // The low 10 bits are the primary language and the bits above them the sub-language:
        // 0x0C09 is language 0x09 with sub-language 3.
        uint16_t id;
        const char16_t* tag;
    } cases[] = {
        {0x0409, u"en-us"}, {0x0C09, u"en-au"}, {0x2409, nullptr}, {0x0009, u"en"}, {0x0401, u"ar-sa"},
        {0x0000, u"neutral"}, {0x0C01, u"ar-eg"}, {0x0801, u"ar-eg"},
        {0x0411, u"ja"},   // sub-language 1 falls back to 0
        {0x0007, u"de"},   // sub-language 0 falls back to 1
        {0x0836, nullptr}, // sub-language 2: no second round
    };
    // clang-format on
    for (const auto& c : cases) {
        // A value no tag here has as its length, so a call that leaves it unset fails the
        // comparison below.
        uint32_t length = 77;
        const char16_t* tag = language_tag_from_id(c.id, length);
        if (!c.tag) {
            EXPECT_EQ(tag, nullptr) << std::hex << c.id;
            continue;
        }
        ASSERT_NE(tag, nullptr) << std::hex << c.id;
        EXPECT_EQ(std::u16string(tag, length), c.tag) << std::hex << c.id;
    }
    EXPECT_EQ(language_id_from_tag(u"en-us", 5), 0x0409);
    EXPECT_EQ(language_id_from_tag(u"ar-lb", 5), 0x3001); // the first of two
    EXPECT_EQ(language_id_from_tag(u"az", 2), 0x082C);
    EXPECT_EQ(language_id_from_tag(u"EN-US", 5), 0); // exact case
    EXPECT_EQ(language_id_from_tag(u"en-us", 2), 0x0009); // only "en" is compared
    // One entry past the count has a null tag, so the table can also be walked without knowing its
    // size.
    EXPECT_EQ(LANGUAGE_TAG_TABLE[LANGUAGE_TAG_COUNT].tag, nullptr);
}

TEST(TextUtilsLists, LocalizedFilePath)
{
    namespace fs = std::filesystem;
    fs::path dir;
    dir = quil::test::scratch_path("quil-localized");
    fs::create_directories(dir);
    auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
    touch("help_de.html");
    touch("help_neutral.html");
    touch("help_pt.html");
    const std::string base = dir.string() + "/help_";
    auto templ = u16(std::u16string(base.begin(), base.end()) + u"%L.html");
    String placeholder = u16(u"%L");
    // Gives only the file name, since the scratch directory varies, or "-" when the call reports
    // no file.
    auto found = [&](uint16_t lang, uint16_t sub) {
        String out;
        if (!localized_file_path(templ, placeholder, lang, sub, out))
            return std::u16string(u"-");
        std::u16string s = units_of(out);
        return s.substr(s.rfind(u'/') + 1);
    };
    EXPECT_EQ(found(0x07, 1), u"help_de.html"); // de (0x0407)
    EXPECT_EQ(found(0x07, 2), u"help_de.html"); // de-ch missing, then de
    EXPECT_EQ(found(0x16, 2), u"help_pt.html"); // pt (0x0816)
    EXPECT_EQ(found(0x09, 1), u"help_neutral.html"); // no English file
    // The neutral file is the last resort, so the same request that just succeeded must now fail.
    fs::remove(dir / "help_neutral.html");
    EXPECT_EQ(found(0x09, 1), u"-");
    fs::remove_all(dir);
}

TEST(TextUtilsLists, Helpers)
{
    EXPECT_EQ(hex_digit(0), '0');
    EXPECT_EQ(hex_digit(9), '9');
    EXPECT_EQ(hex_digit(10), 'A');
    EXPECT_EQ(hex_digit(15), 'F');
    EXPECT_EQ(hex_digit(16), 0);
    EXPECT_EQ(hex_pair_value('4', '1'), 0x41);
    EXPECT_EQ(hex_pair_value('f', 'F'), 0xFF);
    // A character that is not a hex digit counts as 0, so "g1" gives the same value as "01"; the
    // result alone doesn't show bad input.
    EXPECT_EQ(hex_pair_value('g', '1'), 0x01);

    const char buf[] = "abcabd";
    // The first try matches "ab" and fails on "c"; the search must go on to offset 3.
    EXPECT_EQ(find_bytes(buf, 6, "abd", 3), reinterpret_cast<const uint8_t*>(buf + 3));
    EXPECT_EQ(find_bytes(buf, 6, "abe", 3), nullptr);
    EXPECT_EQ(find_bytes(buf, 2, "abc", 3), nullptr);
    EXPECT_EQ(find_bytes(buf, 5, "abd", 3), nullptr); // stays inside size

    uint8_t fill[11];
    std::memset(fill, 0xEE, sizeof(fill));
    // Nine bytes, an odd length, with one guard byte on each side to show a write outside the
    // span.
    fill_bytes(fill + 1, 0x5A, 9);
    EXPECT_EQ(fill[0], 0xEE);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(fill[i], 0x5A);
    EXPECT_EQ(fill[10], 0xEE);

    String t;
    yes_no_text(0, t);
    EXPECT_EQ(units_of(t), u"yes");
    yes_no_text(1, t);
    EXPECT_EQ(units_of(t), u"no");
    yes_no_text(7, t);
    EXPECT_EQ(units_of(t), u"unknown");
    // The reverse of yes_no_text, with 2 for anything unrecognised, empty text included. Case is
    // ignored, and both UTF-16 and 8-bit text are accepted.
    EXPECT_EQ(parse_yes_no(u16(u"YES")), 0);
    EXPECT_EQ(parse_yes_no(String("No", 1252)), 1);
    EXPECT_EQ(parse_yes_no(u16(u"maybe")), 2);
    EXPECT_EQ(parse_yes_no(u16(u"")), 2);
}
