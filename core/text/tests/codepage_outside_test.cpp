// Outside check of the own code-page tables, entry by entry: Windows-1252
// both ways and the lead bytes of the double-byte pages against glibc's
// iconv, the best-fit and composition tables against the Unicode Character
// Database (Debian's unicode-data).
#include "core/text/code_page.h"
#include "testsupport/unicode_data.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <regex>
#include <set>
#include <tuple>

namespace quil {
namespace {

// One conversion through iconv; false when iconv refuses any of the input.
bool iconv_convert(const char* to, const char* from, const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {
        ADD_FAILURE() << "iconv has no " << from << " to " << to;
        return false;
    }
    std::string input = in;
    char buffer[64];
    char* src = input.data();
    size_t src_left = input.size();
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    out.assign(buffer, sizeof buffer - dst_left);
    return r != size_t(-1) && src_left == 0;
}

// The one UTF-16 unit iconv decodes the bytes to; -1 when they are not
// exactly one character of the page.
int32_t iconv_one_char(const char* page, const std::string& bytes)
{
    std::string out;
    if (!iconv_convert("UTF-16LE", page, bytes, out) || out.size() != 2)
        return -1;
    return uint8_t(out[0]) | uint8_t(out[1]) << 8;
}

constexpr bool is_surrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDFFF;
}

const std::set<uint8_t> CP1252_UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

TEST(CodePageOutside, Cp1252DecodesEveryByteAsIconvDoes)
{
    std::set<uint8_t> undefined;
    for (uint32_t b = 0; b < 256; ++b) {
        const int32_t theirs = iconv_one_char("CP1252", std::string(1, char(b)));
        if (theirs < 0) {
            undefined.insert(uint8_t(b));
            EXPECT_EQ(cp1252_to_unicode(uint8_t(b)), char16_t(b)) << "undefined byte " << b;
        } else {
            EXPECT_EQ(cp1252_to_unicode(uint8_t(b)), char16_t(theirs)) << "byte " << b;
        }
    }
    // The five bytes the page leaves out keep their own value.
    EXPECT_EQ(undefined, CP1252_UNDEFINED);
}

TEST(CodePageOutside, Cp1252EncodesEveryUnitAsIconvDoes)
{
    uint32_t held = 0;
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        if (is_surrogate(u))
            continue;
        const std::string unit {char(u & 0xFF), char(u >> 8)};
        std::string byte;
        const bool theirs = iconv_convert("CP1252", "UTF-16LE", unit, byte) && byte.size() == 1;
        uint8_t want = 0; // the default byte: no character of the page
        if (theirs)
            want = uint8_t(byte[0]);
        else if (u < 256 && CP1252_UNDEFINED.count(uint8_t(u)))
            want = uint8_t(u);
        else if (u == 0x2011) // the non-breaking hyphen is written as a hyphen
            want = '-';
        held += theirs;
        ASSERT_EQ(unicode_to_cp1252_strict(char16_t(u), 0), want) << "unit " << std::hex << u;
    }
    EXPECT_EQ(held, 251u);
}

// The lead bytes of the program's rules against the characters iconv knows:
// a byte iconv reads alone is no lead byte, and a byte that starts one of
// iconv's two- or three-byte characters is a lead byte with that many trail
// bytes. (The rules also cover rows iconv leaves unassigned.)
TEST(CodePageOutside, LeadBytesCoverEveryDoubleByteCharacterOfIconv)
{
    const std::pair<int32_t, const char*> pages[]
        = {{932, "CP932"}, {936, "GB2312"}, {949, "CP949"}, {950, "BIG5"}, {51932, "EUC-JP"}};
    for (auto [code_page, name] : pages) {
        SCOPED_TRACE(name);
        const LeadByteTable table(code_page);
        uint32_t leads = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            const std::string lead(1, char(b));
            if (iconv_one_char(name, lead) >= 0) {
                EXPECT_EQ(table.trail_count(uint8_t(b)), 0u) << "byte " << b << " is a character";
                continue;
            }
            uint32_t trails = 0;
            for (uint32_t t = 0x21; t < 256 && trails == 0; ++t) {
                if (iconv_one_char(name, lead + char(t)) >= 0)
                    trails = 1;
                else if (b == 0x8F && code_page == 51932
                    && iconv_one_char(name, lead + char(t) + char(t)) >= 0)
                    trails = 2;
            }
            if (trails) {
                ++leads;
                EXPECT_EQ(table.trail_count(uint8_t(b)), trails) << "lead byte " << b;
            }
        }
        EXPECT_GT(leads, 50u);
    }
}

class UnicodeTables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_chars = new std::vector<test::UnicodeChar>(test::read_unicode_data());
    }
    static void TearDownTestSuite()
    {
        delete s_chars;
        s_chars = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(s_chars->empty())
            << test::unicode_data_path() << " is missing (unicode-data; scripts/install-deps.sh)";
    }
    static const test::UnicodeChar& at(char32_t c) { return (*s_chars)[c]; }
    static std::vector<test::UnicodeChar>* s_chars;
};
std::vector<test::UnicodeChar>* UnicodeTables::s_chars = nullptr;

constexpr uint8_t NONE = 0;

uint8_t held_by_cp1252(char32_t c)
{
    if (c > 0xFFFF)
        return NONE;
    const uint8_t b = unicode_to_cp1252_strict(char16_t(c), NONE);
    return b == NONE && c != 0 ? NONE : b;
}

// A character 1252 lacks fits the first character 1252 holds along its chain
// of canonical decompositions (each step drops one mark); Latin letters
// written with a stroke, bar or middle dot fit their letter, and the dotless
// i fits i.
TEST_F(UnicodeTables, BestFitOfEveryUnitFollowsItsDecomposition)
{
    const std::regex stroke("LATIN (CAPITAL|SMALL) LETTER ([A-Z]) WITH (STROKE|BAR|MIDDLE DOT)");
    uint32_t fitted = 0;
    for (char32_t u = 0x100; u < 0x2270; ++u) {
        if (held_by_cp1252(u))
            continue;
        uint8_t want = NONE;
        for (char32_t c = u; want == NONE;) {
            want = held_by_cp1252(c);
            const test::UnicodeChar& d = at(c);
            if (want != NONE || !d.decomposition_tag.empty() || d.decomposition.empty())
                break;
            c = d.decomposition[0];
        }
        std::smatch m;
        if (want == NONE && u <= 0x24F && std::regex_match(at(u).name, m, stroke))
            want = uint8_t(m[1] == "CAPITAL" ? m[2].str()[0] : m[2].str()[0] + 0x20);
        if (u == 0x131)
            want = 'i';
        fitted += want != NONE;
        EXPECT_EQ(
            lookup_code_table(char16_t(u), CP1252_BEST_FIT, CP1252_BEST_FIT_COUNT, NONE), want)
            << "U+" << std::hex << uint32_t(u) << " " << at(u).name;
    }
    EXPECT_EQ(fitted, CP1252_BEST_FIT_COUNT);
}

// Every canonical pair of an ASCII letter and one combining mark whose
// composition 1252 holds, and nothing else.
TEST_F(UnicodeTables, CompositionsAreTheCanonicalPairsThatCp1252Holds)
{
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> want, have;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const test::UnicodeChar& u = at(c);
        if (u.decomposition_tag.empty() && u.decomposition.size() == 2 && u.decomposition[0] < 0x80
            && u.decomposition[1] >= 0x300 && u.decomposition[1] <= 0x36F && held_by_cp1252(c))
            want.insert({u.decomposition[0], u.decomposition[1], held_by_cp1252(c)});
    }
    for (uint32_t i = 0; i < CP1252_COMPOSE_COUNT; ++i) {
        const ComposePair& p = CP1252_COMPOSE[i];
        have.insert({p.base, p.mark, p.byte});
    }
    EXPECT_EQ(have.size(), CP1252_COMPOSE_COUNT) << "repeated pairs";
    EXPECT_EQ(have, want);
}

} // namespace
} // namespace quil
