// Escapes and references: C literals, percent coding, XML entities with
// CDATA, character references (numeric, named through the installed
// resolver, 1252 outputs), single references in bytes, and the blanking of
// unknown entities in 8-bit text.
#include "core/text/text_utils.h"

#include <cstring>
#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include <string>

using namespace quil;
using namespace quil::test;

namespace {

// A small stand-in for the program's entity table.
bool test_entities(const char16_t* name, uint32_t length, uint32_t& ch)
{
    const std::u16string n(name, length);
    if (n == u"amp")
        ch = '&';
    else if (n == u"lt")
        ch = '<';
    else if (n == u"eacute")
        ch = 0xE9;
    else if (n == u"hellip")
        ch = 0x2026;
    else if (n == u"alpha")
        ch = 0x3B1;
    else
        return false;
    return true;
}

struct ResolverScope {
    ResolverScope() { set_entity_resolver(test_entities); }
    ~ResolverScope() { set_entity_resolver(nullptr); }
};

} // namespace

TEST(TextUtilsEscape, CStringDecode)
{
    // clang-format off
    struct Case {
        std::u16string in;
        bool quoted;
        bool ok;
        std::u16string out;
    } cases[] = {
        {u"a\\tb", false, true, u"a\tb"},
        {u"\\\"\\'\\\\\\n\\r", false, true, u"\"'\\\n\r"},
        {u"a\\qb", false, false, u""},
        {u"ends\\", false, false, u""},
        {u"\"x\\ty\"", true, true, u"x\ty"},
        {u"[ab]", true, true, u"ab"}, // first and last go whatever they are
        {u"\"", true, false, u""},
        {u"plain", false, true, u"plain"},
        {std::u16string(u"ab\0cd", 5), false, true, u"ab"}, // 0 ends the input
    };
    // clang-format on
    for (const auto& c : cases) {
        String out = u16(u"untouched");
        EXPECT_EQ(escape_c_string(u16(c.in), out, false, c.quoted), c.ok);
        EXPECT_EQ(units_of(out), c.ok ? c.out : u"untouched");
    }
}

TEST(TextUtilsEscape, CStringEncode)
{
    String out;
    EXPECT_TRUE(escape_c_string(u16(u"a\"b"), out, true, true));
    EXPECT_EQ(units_of(out), u"\"a\\\"b\"");
    EXPECT_TRUE(escape_c_string(u16(u"t\tn\nr\r'\\"), out, true, false));
    EXPECT_EQ(units_of(out), u"t\\tn\\nr\\r\\'\\\\");
    EXPECT_TRUE(escape_c_string(narrow("x\ty"), out, true, false));
    EXPECT_EQ(bytes_of(out), "x\\ty");
    EXPECT_EQ(out.code_page(), 1252);
}

TEST(TextUtilsEscape, UnchangedInputIsOneCopyOfTheRange)
{
    String in = u16(u"--keep--");
    in.set_range(4, 12); // "keep"
    String out;
    EXPECT_TRUE(percent_code_string(in, out, true));
    EXPECT_EQ(units_of(out), u"keep");
    EXPECT_TRUE(xml_escape(in, out, true));
    EXPECT_EQ(units_of(out), u"keep");
}

TEST(TextUtilsEscape, PercentCoding)
{
    // clang-format off
    struct Case {
        std::u16string in;
        bool encode;
        std::u16string out;
    } cases[] = {
        {u"a b_1.txt", true, u"a%20b_1.txt"},
        {u"\u00E9", true, u"%E9"},
        {u"\n/-", true, u"%0A/-"},
        {u"\u4E00", true, u"\u4E00"}, // above 255: kept
        {u"x%41y+z", false, u"xAy z"},
        {u"%e9", false, u"\u00E9"},
        {u"ab%4", false, u"ab4"},   // a '%' with one character after it is dropped
        {u"ab%", false, u"ab"},
        {u"100%", false, u"100"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String out;
        EXPECT_TRUE(percent_code_string(u16(c.in), out, c.encode));
        EXPECT_EQ(units_of(out), c.out);
    }
    String out;
    EXPECT_TRUE(percent_code_string(narrow("a b\xE9"), out, true));
    EXPECT_EQ(bytes_of(out), "a%20b%E9");
}

TEST(TextUtilsEscape, TextOfUnknownPageKeepsItsKindAndTag)
{
    // 8-bit text read without a byte-order mark: unit kind 1, tag -1.
    String raw;
    raw.set_raw("a b&", 4, UNIT_BYTE, CODEPAGE_UNKNOWN);
    String out;
    EXPECT_TRUE(percent_code_string(raw, out, true));
    EXPECT_EQ(bytes_of(out), "a%20b%26");
    EXPECT_EQ(out.unit_kind(), UNIT_BYTE);
    EXPECT_EQ(out.code_page(), CODEPAGE_UNKNOWN);
    EXPECT_TRUE(xml_escape(raw, out, true));
    EXPECT_EQ(bytes_of(out), "a b&amp;");
    // UTF-8 text: characters are re-encoded in UTF-8.
    String utf8 = narrow("\xC3\xA9&lt;", CODEPAGE_UTF8);
    EXPECT_TRUE(xml_escape(utf8, out, false));
    EXPECT_EQ(bytes_of(out), "\xC3\xA9<");
}

TEST(TextUtilsEscape, XmlEscape)
{
    // clang-format off
    struct Case {
        std::u16string in;
        bool encode;
        std::u16string out;
    } cases[] = {
        {u"<a href=\"x\">&</a>", true, u"&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
        {u"A&AMP;B", false, u"A&B"},
        {u"&quot;&LT;&gt;", false, u"\"<>"},
        {u"& amp;", false, u"&"}, // blanks before the name
        {u"&unknown;", false, u"&unknown;"},
        {u"&x &lt;", false, u"&x &lt;"}, // kept up to the next ';'
        {u"&open", false, u"&open"},
        {u"x<![CDATA[&lt;]]>y", false, u"x&lt;y"},
        {u"<![CDATA[a]]>&lt;", false, u"a&lt;"}, // the character after the section is not decoded
        {u"<![CDATA[a&amp;", false, u"a&amp;"},  // an open section runs to the end
    };
    // clang-format on
    for (const auto& c : cases) {
        String out;
        EXPECT_TRUE(xml_escape(u16(c.in), out, c.encode));
        EXPECT_EQ(units_of(out), c.out) << std::string(c.in.begin(), c.in.end());
    }
}

TEST(TextUtilsEscape, CharReferencesToUnicode)
{
    ResolverScope scope;
    // clang-format off
    struct Case {
        std::u16string in;
        bool perfect;
        std::u16string out;
    } cases[] = {
        {u"caf&#233;", true, u"caf\u00E9"},
        {u"&#x41;&#X42;", true, u"AB"},
        {u"&amp &lt;", true, u"&amp &lt;"}, // no ';' before the next '&'
        {u"&eacute;t&eacute;", true, u"\u00E9t\u00E9"},
        {u"&nosuch;", true, u"&nosuch;"},
        {u"&#65x;", false, u"A"}, // the number ends at x
        {u"&#x1F600;", true, u"\U0001F600"},
        {u"&#99999999999;", false, u"&#99999999999;"}, // no such character
        {u"&#;", false, u"&#;"},
        {u"tail&", true, u"tail&"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String out = u16(u"");
        EXPECT_EQ(decode_char_references(u16(c.in), out, false), c.perfect)
            << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(units_of(out), c.out) << std::string(c.in.begin(), c.in.end());
    }
}

TEST(TextUtilsEscape, CharReferencesTo1252)
{
    ResolverScope scope;
    String out;
    EXPECT_TRUE(decode_char_references(narrow("caf&#233; &hellip;"), out, false));
    EXPECT_EQ(bytes_of(out), "caf\xE9 \x85");
    // 1252 cannot hold alpha: replaced and reported.
    EXPECT_FALSE(decode_char_references(narrow("&alpha;!"), out, false));
    EXPECT_EQ(bytes_of(out), "?!");
    // An 8-bit input decoded into a UTF-16 output.
    String wide = u16(u"");
    EXPECT_TRUE(decode_char_references(narrow("\xE9&#x4E00;"), wide, false));
    EXPECT_EQ(units_of(wide), u"\u00E9\u4E00");
    // A UTF-16 input decoded into a 1252 output: 1252 rules apply.
    String cp = narrow("");
    EXPECT_FALSE(decode_char_references(u16(u"\u00E9&#x3B1;&#x20AC;"), cp, false));
    EXPECT_EQ(bytes_of(cp), "\xE9?\x80");
    EXPECT_EQ(cp.code_page(), 1252);
    String lossy = narrow("");
    EXPECT_FALSE(
        decode_char_references(u16(u"\u4E00&#65;"), lossy, false)); // lost outside a reference
    EXPECT_EQ(bytes_of(lossy), "?A");
    // xml_only decodes only the XML entities.
    String x;
    EXPECT_TRUE(decode_char_references(u16(u"&lt;&eacute;"), x, true));
    EXPECT_EQ(units_of(x), u"<&eacute;");
}

TEST(TextUtilsEscape, NamedReferencesWithoutResolverAreKept)
{
    String out;
    EXPECT_TRUE(decode_char_references(u16(u"&eacute;&#65;"), out, false));
    EXPECT_EQ(units_of(out), u"&eacute;A");
}

TEST(TextUtilsEscape, DecodeEntityInBytes)
{
    ResolverScope scope;
    // clang-format off
    struct Case {
        std::string in;
        uint32_t ch;
        uint32_t length;
    } cases[] = {
        {"&#65;rest", 65, 5},
        {"&#x20AC;", 0x20AC, 8},
        {"&#X41;", 0x41, 6},
        {"&eacute;x", 0xE9, 8},
        {"&#6a;", 0, 0},
        {"&#x;", 0, 0},
        {"&#;", 0, 0},
        {"&;", 0, 0},
        {"&nosuch;", 0, 0},
        {"x&#65;", 0, 0},
        {"&#65", 0, 0},
        {"&#000000000000065;", 0, 0}, // ';' beyond the first 16 bytes
        {"&#0000000000065;", 65, 16},
        {"&#99999999999;", 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint32_t length = 99;
        EXPECT_EQ(decode_entity(
                      reinterpret_cast<const uint8_t*>(c.in.data()), uint32_t(c.in.size()), length),
            c.ch)
            << c.in;
        EXPECT_EQ(length, c.length) << c.in;
    }
    uint32_t length = 9;
    EXPECT_EQ(
        decode_entity(reinterpret_cast<const uint8_t*>("&#65;"), 3, length), 0u); // count cuts it
    EXPECT_EQ(length, 0u);
}

TEST(TextUtilsEscape, KnownEntityNames)
{
    EXPECT_EQ(ENTITY_NAME_COUNT, 266u);
    for (const char* name : {"nbsp", "eacute", "AElig", "AMP", "COPY", "TRADE", "zwsp", "rlo",
             "thetasym", "#12", "#x4"})
        EXPECT_TRUE(is_known_entity_name(name)) << name;
    for (const char* name :
        {"amp", "lt", "gt", "quot", "euro", "Nbsp", "#1", "#", "", "verylongname"})
        EXPECT_FALSE(is_known_entity_name(name)) << name;
    for (uint32_t i = 1; i < ENTITY_NAME_COUNT; ++i)
        EXPECT_LT(std::strcmp(ENTITY_NAMES[i - 1], ENTITY_NAMES[i]), 0);
}

TEST(TextUtilsEscape, BlankUnknownEntities)
{
    // clang-format off
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a&nbsp;b", "a&nbsp;b"},
        {"a&amp;b", "a     b"},       // '&', the name and the ';'
        {"x&#12;y", "x&#12;y"},
        {"&bogus; z", "        z"},
        {"&nbsp", "     "},          // unclosed at the end
        {"a&", "a "},                // never beyond the text
        {"&abcdefghijk;", "           k;"}, // nine collected, then one more
    };
    // clang-format on
    for (const auto& c : cases) {
        // The text sits in a larger buffer; the byte after it must survive.
        std::string buf = c.in + "#";
        blank_unknown_entities(buf.data(), uint32_t(c.in.size()));
        EXPECT_EQ(buf, c.out + "#") << c.in;
    }
}
