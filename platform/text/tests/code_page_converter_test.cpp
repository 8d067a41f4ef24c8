// Checks the iconv-backed code-page converter: known pages both ways,
// replacement of bad input and of missing characters, size reporting, and
// the ANSI page switch.
#include "platform/text/code_page_converter.h"
#include "testsupport/scoped_env.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quil::platform;
using quil::test::ScopedEnv;

namespace {

// Converts in two passes: the call with a null output only fills need, and the second writes into
// a string of exactly that size. The result of the counting pass is dropped, so ok tells of the
// second alone.
std::u16string decode(int cp, const std::string& bytes, bool* ok = nullptr)
{
    size_t need = 0;
    auto in = reinterpret_cast<const uint8_t*>(bytes.data());
    multibyte_to_utf16(cp, in, bytes.size(), nullptr, 0, need);
    std::u16string out(need, u'\0');
    bool r = multibyte_to_utf16(cp, in, bytes.size(), out.data(), out.size(), need);
    if (ok)
        *ok = r;
    return out;
}

// The same two passes as decode. The counting pass gets no flag pointer, so lost comes from the
// writing pass alone, and a refused conversion fails the calling test here.
std::string encode(int cp, const std::u16string& text, bool* lost)
{
    size_t need = 0;
    utf16_to_multibyte(cp, text.data(), text.size(), nullptr, 0, need, nullptr);
    std::string out(need, '\0');
    EXPECT_TRUE(utf16_to_multibyte(cp, text.data(), text.size(),
        reinterpret_cast<uint8_t*>(out.data()), out.size(), need, lost));
    return out;
}

} // namespace

TEST(CodePageConverter, DecodesAndEncodesKnownPages)
{
    // clang-format off
    struct Case {
        int cp;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
        {1250, "\x8A\xE8", u"\u0160\u010D"},
        {932, "\x82\xA0\x41", u"\u3042A"},
        {936, "\xD6\xD0", u"\u4E2D"},
        {28595, "\xBF", u"\u041F"},
        {65001, "\xE2\x82\xAC", u"\u20AC"},
        // A stateful page: the shift back to ASCII ends the output.
        {50220, "\x1B$B$\"\x1B(B", u"\u3042"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // ok and lost start at the opposite of what is expected, so a converter that leaves either
        // untouched fails the row.
        bool ok = false;
        EXPECT_EQ(decode(c.cp, c.bytes, &ok), c.text) << c.cp;
        EXPECT_TRUE(ok) << c.cp;
        bool lost = true;
        // The 50220 row needs both escape sequences back: 3 bytes to shift in, 2 for the character
        // and 3 to shift out, 8 for one UTF-16 unit.
        EXPECT_EQ(encode(c.cp, c.text, &lost), c.bytes) << c.cp;
        EXPECT_FALSE(lost) << c.cp;
    }
}

// The first literal is split after \x98 because "b" is a hex digit and would otherwise join the
// escape.
TEST(CodePageConverter, BadInputBecomesReplacementCharacter)
{
    // 0x98 is undefined in 1251; 0x82 alone is a cut double-byte character.
    EXPECT_EQ(decode(1251,
                  "a\x98"
                  "b"),
        u"a\uFFFDb");
    EXPECT_EQ(decode(932, "a\x82"), u"a\uFFFD");
}

TEST(CodePageConverter, MissingCharactersBecomeDefault)
{
    bool lost = false;
    EXPECT_EQ(encode(1251, u"a\u4E00b", &lost), "a?b");
    EXPECT_TRUE(lost);
    lost = false;
    // The emoji is a surrogate pair, yet it must give one "?": three units in, two bytes out.
    EXPECT_EQ(encode(1252, u"\U0001F600!", &lost), "?!");
    EXPECT_TRUE(lost);
    // A lone surrogate is not a character either.
    lost = false;
    EXPECT_EQ(encode(1252, std::u16string(1, char16_t(0xDC00)), &lost), "?");
    EXPECT_TRUE(lost);
}

TEST(CodePageConverter, TooSmallOutputReportsNeededSize)
{
    const std::string in = "\xCF\xF0\xE8\xE2\xE5\xF2";
    char16_t out[3];
    size_t need = 0;
    EXPECT_FALSE(multibyte_to_utf16(
        1251, reinterpret_cast<const uint8_t*>(in.data()), in.size(), out, 3, need));
    EXPECT_EQ(need, 6u);
    EXPECT_EQ(out[0], u'\u041F'); // what fits is written

    const std::u16string text = u"\u3042\u3044";
    uint8_t small[2];
    // Each character takes two bytes in 932, so the buffer holds one of the two. need still has 6
    // from above, so 4 proves it was written anew.
    EXPECT_FALSE(utf16_to_multibyte(932, text.data(), text.size(), small, 2, need, nullptr));
    EXPECT_EQ(need, 4u);
}

TEST(CodePageConverter, UnknownPagesFail)
{
    // Starts at 7 so that the 0 below shows the converter sets the size even for an unknown page.
    size_t need = 7;
    const uint8_t b = 'a';
    char16_t out[2];
    EXPECT_FALSE(multibyte_to_utf16(12345, &b, 1, out, 2, need));
    EXPECT_EQ(need, 0u);
    EXPECT_FALSE(code_page_supported(12345));
    EXPECT_EQ(iconv_name_for_code_page(12345), nullptr);
    EXPECT_TRUE(code_page_supported(1252));
}

TEST(CodePageConverter, AnsiPageFollowsEnvironment)
{
    {
        ScopedEnv none("QUIL_ANSI_CODEPAGE", nullptr);
        EXPECT_EQ(ansi_code_page(), 1252);
    }
    {
        ScopedEnv cyrillic("QUIL_ANSI_CODEPAGE", "1251");
        EXPECT_EQ(ansi_code_page(), 1251);
        // Page 0 has to follow the variable as it is now: 0xCF is U+041F in 1251 but U+00CF in
        // 1252, the page reported just before.
        EXPECT_EQ(decode(0, "\xCF"), u"\u041F");
    }
    {
        ScopedEnv junk("QUIL_ANSI_CODEPAGE", "junk");
        EXPECT_EQ(ansi_code_page(), 1252);
    }
    {
        ScopedEnv unknown("QUIL_ANSI_CODEPAGE", "54321"); // not a page iconv knows
        EXPECT_EQ(ansi_code_page(), 1252);
    }
}
