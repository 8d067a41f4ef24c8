// Outside check of the generated character tables, entry by entry, against
// the Unicode Character Database (Debian's unicode-data): the classes, case
// forms, kinds and base letters of the 256 Windows-1252 codes, and the
// Latin, kana and width folds and the kana vowels. Each rule is the
// database's; the few entries the program decides otherwise are listed
// with what they are.
#include "core/chars/char_props.h"
#include "core/chars/char_tables.h"
#include "core/text/code_page.h"
#include "testsupport/unicode_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace quil {
namespace {

class CharTablesOutside : public ::testing::Test {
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
    static bool is_letter(char32_t c) { return at(c).category[0] == 'L'; }
    // The end of the chain of canonical decompositions (first character each step).
    static char32_t base_of(char32_t c)
    {
        while (at(c).decomposition_tag.empty() && !at(c).decomposition.empty())
            c = at(c).decomposition[0];
        return c;
    }
    static char32_t by_name(const std::string& name)
    {
        for (char32_t c = 0; c <= 0xFFFF; ++c)
            if (at(c).name == name)
                return c;
        return 0;
    }
    static std::vector<test::UnicodeChar>* s_chars;
};
std::vector<test::UnicodeChar>* CharTablesOutside::s_chars = nullptr;

const std::map<std::string, unsigned> CLASS_OF_CATEGORY = {{"Nd", CLASS_DIGIT},
    {"No", CLASS_OTHER_NUMBER}, {"Zs", CLASS_SPACE}, {"Cc", CLASS_CONTROL}, {"Cn", CLASS_CONTROL},
    {"Pc", CLASS_CONNECTOR}, {"Pd", CLASS_DASH}, {"Ps", CLASS_OPEN}, {"Pe", CLASS_CLOSE},
    {"Pi", CLASS_OPEN_QUOTE}, {"Pf", CLASS_CLOSE_QUOTE}, {"Po", CLASS_OTHER_PUNCTUATION},
    {"Sm", CLASS_MATH}, {"Sc", CLASS_CURRENCY}, {"Sk", CLASS_MODIFIER}, {"So", CLASS_OTHER_SYMBOL}};

// Classes the program gives otherwise: the ellipsis opens, the modifier
// circumflex is a control, section and pilcrow are symbols, the soft hyphen
// a dash.
const std::map<uint8_t, unsigned> OWN_CLASSES = {{0x85, CLASS_OPEN}, {0x88, CLASS_CONTROL},
    {0xA7, CLASS_OTHER_SYMBOL}, {0xB6, CLASS_OTHER_SYMBOL}, {0xAD, CLASS_DASH}};
// Bases taken from the compatibility decomposition: spaces, ordinals,
// superscript digits, the micro sign and the cedilla.
const std::map<uint8_t, char16_t> OWN_BASES = {{0xA0, 0x20}, {0xAA, 'a'}, {0xB2, '2'}, {0xB3, '3'},
    {0xB5, 0x3BC}, {0xB8, 0x20}, {0xB9, '1'}, {0xBA, 'o'}};

TEST_F(CharTablesOutside, EveryCp1252CodeHasTheClassCaseAndBaseOfItsCharacter)
{
    const std::u16string vowels = u"AEIOUYaeiouy\u0152\u0153\u0178\u00C6\u00E6\u00D8\u00F8";
    for (uint32_t b = 0; b < 256; ++b) {
        const char32_t c = cp1252_to_unicode(uint8_t(b));
        const std::string category = at(c).name.empty() ? "Cn" : at(c).category;
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << b << " " << at(c).name);
        const CharPropertyEntry& e = CHAR_PROPERTIES.entries[b];
        const unsigned klass = e.class_kind >> 3, kind = e.class_kind & 7;
        EXPECT_EQ(e.zero, 0);
        if (is_letter(c) && !OWN_CLASSES.count(uint8_t(b))) {
            EXPECT_EQ(klass, category == "Lu" ? CLASS_UPPER : CLASS_LOWER);
            EXPECT_EQ(e.lower, at(c).lower ? at(c).lower : c);
            // The capital of the f with hook is not in 1252: it stays.
            EXPECT_EQ(e.upper, at(c).upper && b != 0x83 ? at(c).upper : c);
            EXPECT_EQ(e.base, OWN_BASES.count(uint8_t(b)) ? OWN_BASES.at(uint8_t(b)) : base_of(c));
            const bool ordinal = b == 0xAA || b == 0xBA;
            const bool vowel = vowels.find(char16_t(base_of(c))) != std::u16string::npos
                || vowels.find(char16_t(c)) != std::u16string::npos;
            EXPECT_EQ(kind, ordinal ? KIND_OTHER : vowel ? KIND_VOWEL : KIND_CONSONANT);
            continue;
        }
        const unsigned want = OWN_CLASSES.count(uint8_t(b)) ? OWN_CLASSES.at(uint8_t(b))
            : CLASS_OF_CATEGORY.count(category)             ? CLASS_OF_CATEGORY.at(category)
                                                            : ~0u;
        EXPECT_EQ(klass, want) << category;
        EXPECT_EQ(e.lower, 0);
        EXPECT_EQ(e.upper, 0);
        EXPECT_EQ(e.base, OWN_BASES.count(uint8_t(b)) ? OWN_BASES.at(uint8_t(b)) : 0);
        const unsigned want_kind = klass == CLASS_SPACE                    ? KIND_SPACE
            : klass >= CLASS_CONNECTOR && klass <= CLASS_OTHER_PUNCTUATION ? KIND_PUNCTUATION
                                                                           : KIND_OTHER;
        EXPECT_EQ(kind, want_kind);
    }
}

// The program's own Latin folds: the marker codes of ligatures and kana
// vowels, spaces, superscript digits, the micro sign, and letters whose name
// does not say the letter they are written with.
const std::map<char16_t, char16_t> OWN_LATIN_FOLDS = {{1, 'o'}, {2, 'o'}, {3, 'a'}, {4, 'a'},
    {5, 's'}, {0x10, 0x3042}, {0x11, 0x3044}, {0x12, 0x3046}, {0x13, 0x3048}, {0x14, 0x304A},
    {0x20, 0x20}, {0xA0, 0x20}, {0xB2, '2'}, {0xB3, '3'}, {0xB9, '1'}, {0xB5, 'm'}, {0xD0, 'd'},
    {0xF0, 'd'}, {0xDE, 't'}, {0xFE, 't'}, {0x138, 'k'}, {0x149, 'n'}, {0x14A, 'n'}, {0x14B, 'n'},
    {0x189, 'd'}, {0x244, 'u'}, {0x289, 'u'}, {0x24A, 'q'}};

// A letter folds to the lower-case ASCII letter its canonical decompositions
// end in; else to the letter its name says ("LATIN SMALL LETTER TURNED A");
// else through a one-character compatibility decomposition. Digits fold to
// themselves, everything else (digraphs and ligatures too) to nothing.
TEST_F(CharTablesOutside, EveryLatinFoldFollowsTheDatabase)
{
    const std::regex named("LATIN (?:(?:CAPITAL|SMALL) LETTER|LETTER) "
                           "(?:(?:TURNED|REVERSED|SCRIPT|CLOSED|OPEN|DOTLESS|BARRED|LONG|INVERTED|"
                           "SMALL CAPITAL|SIDEWAYS) )*([A-Z])(?: WITH .*)?");
    std::function<char16_t(char32_t, int)> fold = [&](char32_t c, int depth) -> char16_t {
        if (c >= '0' && c <= '9')
            return char16_t(c);
        if (!is_letter(c))
            return 0;
        const char32_t base = base_of(c);
        if (base < 0x80 && std::isalpha(int(base)))
            return char16_t(std::tolower(int(base)));
        const std::string& name = at(c).name;
        std::smatch m;
        if (name.find("DIGRAPH") == std::string::npos && name.find("LIGATURE") == std::string::npos
            && name.find("WITH SMALL LETTER") == std::string::npos
            && std::regex_match(name, m, named))
            return char16_t(std::tolower(m[1].str()[0]));
        const test::UnicodeChar& u = at(c);
        if (!u.decomposition_tag.empty() && u.decomposition.size() == 1
            && u.decomposition[0] < 0x300 && depth < 4)
            return fold(u.decomposition[0], depth + 1);
        return 0;
    };
    for (char32_t c = 0; c < 0x300; ++c) {
        const char16_t want
            = OWN_LATIN_FOLDS.count(char16_t(c)) ? OWN_LATIN_FOLDS.at(char16_t(c)) : fold(c, 0);
        EXPECT_EQ(LATIN_FOLD[c], want) << "U+" << std::hex << uint32_t(c) << " " << at(c).name;
    }
}

// The program's own kana folds: the ideographic space, the v-row to the w-row
// and u, and the marker codes of the five vowels.
const std::map<char16_t, char16_t> OWN_KANA_FOLDS = {{0x3000, 0x20}, {0x3094, 0x3046},
    {0x30F4, 0x3046}, {0x30F7, 0x308F}, {0x30F8, 0x3090}, {0x30F9, 0x3091}, {0x30FA, 0x3092},
    {0x3095, 0x3042}, {0x3096, 0x3044}, {0x3097, 0x3046}, {0x3098, 0x3048}, {0x309F, 0x304A}};

// Katakana fold to the hiragana of the same name, small kana to full size;
// full-width letters and digits to ASCII, half-width katakana through their
// narrow decomposition; vowels by the last letter of the syllable's name.
TEST_F(CharTablesOutside, EveryKanaWidthAndVowelEntryFollowsTheNames)
{
    const std::regex kana("(HIRAGANA|KATAKANA|HALFWIDTH KATAKANA) LETTER (SMALL )?([A-Z]+)");
    auto kana_fold = [&](char32_t c) -> char16_t {
        std::smatch m;
        if (!std::regex_match(at(c).name, m, kana) || m[1] == "HALFWIDTH KATAKANA")
            return 0;
        return char16_t(by_name("HIRAGANA LETTER " + m[3].str()));
    };
    for (char32_t c = 0x3000; c < 0x3100; ++c) {
        const char16_t want
            = OWN_KANA_FOLDS.count(char16_t(c)) ? OWN_KANA_FOLDS.at(char16_t(c)) : kana_fold(c);
        EXPECT_EQ(KANA_FOLD[c - 0x3000], want)
            << "U+" << std::hex << uint32_t(c) << " " << at(c).name;
    }
    for (char32_t c = 0xFF00; c < 0xFFA0; ++c) {
        char16_t want = 0;
        std::smatch m;
        if (c >= 0xFF10 && c <= 0xFF19)
            want = char16_t(c - 0xFF10 + '0');
        else if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
            want = char16_t(std::tolower(int(at(c).decomposition.at(0))));
        else if (std::regex_match(at(c).name, m, kana))
            want = kana_fold(at(c).decomposition.at(0));
        EXPECT_EQ(WIDTH_FOLD[c - 0xFF00], want)
            << "U+" << std::hex << uint32_t(c) << " " << at(c).name;
    }
    auto vowel = [&](char32_t c) -> uint8_t {
        std::smatch m;
        if (!std::regex_match(at(c).name, m, kana) || m[3] == "N")
            return 0;
        const size_t v = std::string("AIUEO").find(m[3].str().back());
        return v == std::string::npos ? 0 : uint8_t(v + 1);
    };
    for (char32_t c = 0x3041; c < 0x30FB; ++c)
        EXPECT_EQ(KANA_VOWEL[c - 0x3041], vowel(c)) << "U+" << std::hex << uint32_t(c);
    for (char32_t c = 0xFF66; c < 0xFF9E; ++c)
        EXPECT_EQ(WIDTH_KANA_VOWEL[c - 0xFF66], vowel(c)) << "U+" << std::hex << uint32_t(c);
}

} // namespace
} // namespace quil
