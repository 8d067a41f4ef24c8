// Character classes, case forms, base letters, search folding, ligatures and
// prolonged sound marks.
#include "core/chars/char_props.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

// Pins the per-character answers that classing, case mapping and search folding give, mostly
// through tables of inputs and expected results run in a loop. The first tests cover lookups that
// go through a character's 1252 byte: class, letter kind, case forms and base letter. The later
// ones cover fold_char and the helpers that prepare text for it: decompose_ligature and
// fold_prolonged_sound_mark can leave marker codes (1 to 5, 16 to 20 and a few in the kana block)
// that fold like the plain letter or vowel. Those codes also let compose_ligature and
// unfold_prolonged_marker restore the original character, so the marker values here must agree
// across the tests.
struct ClassCase {
    char16_t c;
    unsigned klass;
    unsigned kind;
};

// Class and kind are separate answers, and the rows show where they part: the ordinals 0x00AA and
// 0x00BA are lower-case letters by class but KIND_OTHER, so neither vowel nor consonant. The
// letter y counts as a vowel.
TEST(CharProps, ClassAndKind)
{
    const ClassCase cases[] = {
        {u'A', CLASS_UPPER, KIND_VOWEL},
        {u'B', CLASS_UPPER, KIND_CONSONANT},
        {u'y', CLASS_LOWER, KIND_VOWEL},
        {0x00E9, CLASS_LOWER, KIND_VOWEL}, // é
        {0x00E7, CLASS_LOWER, KIND_CONSONANT}, // ç
        {0x00DF, CLASS_LOWER, KIND_CONSONANT}, // ß
        {0x00B5, CLASS_LOWER, KIND_CONSONANT}, // µ
        {0x00AA, CLASS_LOWER, KIND_OTHER}, // ª
        {0x00BA, CLASS_LOWER, KIND_OTHER}, // º
        {0x0152, CLASS_UPPER, KIND_VOWEL}, // Œ through its 1252 byte 0x8C
        {0x0178, CLASS_UPPER, KIND_VOWEL}, // Ÿ (0x9F)
        {0x00D8, CLASS_UPPER, KIND_VOWEL}, // Ø
        {0x00E6, CLASS_LOWER, KIND_VOWEL}, // æ
        {0x0161, CLASS_LOWER, KIND_CONSONANT}, // š (0x9A)
        {0x0192, CLASS_LOWER, KIND_CONSONANT}, // ƒ (0x83)
        {u'5', CLASS_DIGIT, KIND_OTHER},
        {0x00B2, CLASS_OTHER_NUMBER, KIND_OTHER},
        {0x00BD, CLASS_OTHER_NUMBER, KIND_OTHER},
        {u' ', CLASS_SPACE, KIND_SPACE},
        {0x00A0, CLASS_SPACE, KIND_SPACE},
        {u'\t', CLASS_CONTROL, KIND_OTHER},
        {0x007F, CLASS_CONTROL, KIND_OTHER},
        {0x02C6, CLASS_CONTROL, KIND_OTHER}, // ˆ is byte 0x88, a control here
        {u'_', CLASS_CONNECTOR, KIND_PUNCTUATION},
        {u'-', CLASS_DASH, KIND_PUNCTUATION},
        {0x2013, CLASS_DASH, KIND_PUNCTUATION}, // en dash (0x96)
        {0x00AD, CLASS_DASH, KIND_PUNCTUATION},
        {u'(', CLASS_OPEN, KIND_PUNCTUATION},
        {0x201E, CLASS_OPEN, KIND_PUNCTUATION}, // „ (0x84)
        {u']', CLASS_CLOSE, KIND_PUNCTUATION},
        {0x2018, CLASS_OPEN_QUOTE, KIND_PUNCTUATION},
        {0x00BB, CLASS_CLOSE_QUOTE, KIND_PUNCTUATION},
        {u'@', CLASS_OTHER_PUNCTUATION, KIND_PUNCTUATION},
        {u'\\', CLASS_OTHER_PUNCTUATION, KIND_PUNCTUATION},
        {0x2022, CLASS_OTHER_PUNCTUATION, KIND_PUNCTUATION},
        {u'|', CLASS_MATH, KIND_OTHER},
        {0x00F7, CLASS_MATH, KIND_OTHER},
        {u'$', CLASS_CURRENCY, KIND_OTHER},
        {0x20AC, CLASS_CURRENCY, KIND_OTHER},
        {u'`', CLASS_MODIFIER, KIND_OTHER},
        {0x00B8, CLASS_MODIFIER, KIND_OTHER},
        {0x2122, CLASS_OTHER_SYMBOL, KIND_OTHER}, // ™ (0x99)
        {0x00A9, CLASS_OTHER_SYMBOL, KIND_OTHER},
        // No 1252 form: looked up as the bullet 0x95.
        {0x0416, CLASS_OTHER_PUNCTUATION, KIND_PUNCTUATION},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
    // wrong row. The cast to unsigned prints the code as a hex number, 0x00E9 as e9.
    for (const ClassCase& k : cases) {
        EXPECT_EQ(char_class(k.c), k.klass) << std::hex << unsigned(k.c);
        EXPECT_EQ(char_letter_kind(k.c), k.kind) << std::hex << unsigned(k.c);
    }
}

TEST(CharProps, TableEntriesFollowTheirClass)
{
    for (unsigned b = 0; b < 256; ++b) {
        const CharPropertyEntry& e = CHAR_PROPERTIES.entries[b];
        // One value packs both answers: the class sits above the low three bits and the kind in
        // them. Class 3 with kind 2 is 3 * 8 + 2 = 26, and 26 >> 3 gives 3 while 26 & 7 gives 2. A
        // kind therefore has to stay below 8.
        unsigned klass = e.class_kind >> 3;
        unsigned kind = e.class_kind & 7;
        EXPECT_EQ(e.zero, 0);
        bool letter = klass == CLASS_UPPER || klass == CLASS_LOWER;
        // Only letters carry explicit case forms.
        EXPECT_EQ(letter, e.lower != 0) << b;
        // Zero stands for "no case form", so a letter without a counterpart has to store itself: ß
        // holds 0x00DF in both fields. For non-letters the lookup functions hand back the
        // character, as the × row of CaseFormsAndBaseLetters expects.
        EXPECT_EQ(letter, e.upper != 0) << b;
        // For a letter the expected kind is the stored one, so this check binds only the
        // non-letters; vowels and consonants are sampled in ClassAndKind. The range comparison
        // needs the punctuation classes to be numbered without a gap from CLASS_CONNECTOR to
        // CLASS_OTHER_PUNCTUATION: a class of another sort placed between them would be expected
        // to have KIND_PUNCTUATION.
        unsigned expected = letter                                           ? kind
            : (klass >= CLASS_CONNECTOR && klass <= CLASS_OTHER_PUNCTUATION) ? KIND_PUNCTUATION
            : klass == CLASS_SPACE                                           ? KIND_SPACE
                                                                             : KIND_OTHER;
        EXPECT_EQ(kind, expected) << b;
    }
}

struct CaseCase {
    char16_t c;
    // Equal to c when the character has no other lower form; the same holds for upper.
    char16_t lower;
    char16_t upper;
    // The letter without its accent but with its case kept: À gives A, not a. Ligatures and ß are
    // their own base.
    char16_t base;
};

TEST(CharProps, CaseFormsAndBaseLetters)
{
    const CaseCase cases[] = {
        {u'A', u'a', u'A', u'A'},
        {u'z', u'z', u'Z', u'z'},
        {0x00E9, 0x00E9, 0x00C9, u'e'}, // é
        {0x00C0, 0x00E0, 0x00C0, u'A'}, // À
        {0x00E7, 0x00E7, 0x00C7, u'c'}, // ç
        {0x00DF, 0x00DF, 0x00DF, 0x00DF}, // ß has no other form
        {0x00B5, 0x00B5, 0x039C, 0x03BC}, // µ
        {0x00FF, 0x00FF, 0x0178, u'y'}, // ÿ pairs with Ÿ
        {0x0178, 0x00FF, 0x0178, u'Y'},
        {0x0160, 0x0161, 0x0160, u'S'}, // Š
        {0x0153, 0x0153, 0x0152, 0x0153}, // œ is its own base
        {0x00C6, 0x00E6, 0x00C6, 0x00C6}, // Æ
        {0x00FE, 0x00FE, 0x00DE, 0x00FE}, // þ
        {0x00AA, 0x00AA, 0x00AA, u'a'}, // ª
        {0x00BA, 0x00BA, 0x00BA, u'o'}, // º
        {0x00D7, 0x00D7, 0x00D7, 0x00D7}, // × is not a letter
        {0x00F7, 0x00F7, 0x00F7, 0x00F7},
        {0x00B2, 0x00B2, 0x00B2, u'2'},
        {0x00B9, 0x00B9, 0x00B9, u'1'},
        {0x00A0, 0x00A0, 0x00A0, u' '},
        {0x00B8, 0x00B8, 0x00B8, u' '},
        {u'7', u'7', u'7', u'7'},
        // Above U+00FF through the best-fit byte: Ā is looked up as 'A'.
        {0x0100, u'a', u'A', u'A'},
        // Characters without a 1252 letter keep themselves.
        {0x0416, 0x0416, 0x0416, 0x0416},
        {0x2022, 0x2022, 0x2022, 0x2022},
        {0x20AC, 0x20AC, 0x20AC, 0x20AC},
        {0x0080, 0x0080, 0x0080, 0x0080},
    };
    for (const CaseCase& k : cases) {
        EXPECT_EQ(char_to_lower(k.c), k.lower) << std::hex << unsigned(k.c);
        EXPECT_EQ(char_to_upper(k.c), k.upper) << std::hex << unsigned(k.c);
        EXPECT_EQ(char_base_letter(k.c), k.base) << std::hex << unsigned(k.c);
    }
    // Accent and case both go in one call: É becomes e, where char_base_letter alone would leave
    // E. Q has no accent, so only its case changes.
    EXPECT_EQ(char_base_lower(0x00C9), u'e'); // É
    EXPECT_EQ(char_base_lower(0x0160), u's'); // Š
    EXPECT_EQ(char_base_lower(u'Q'), u'q');
}

// True does not mean "is a letter of that case". The expected flags agree with comparing a
// character to its own case form, so whatever has no other form, such as 1, ß or 0x0416, passes
// both tests.
TEST(CharProps, UpperAndLowerTests)
{
    // Two rows show the comparison at work. µ is its own lower form but its upper form is 0x039C,
    // so it is lower only. Ā maps to a and A, neither equal to 0x0100, so it is neither.
    struct {
        char16_t c;
        bool upper;
        bool lower;
    } cases[] = {
        {u'A', true, false},
        {u'a', false, true},
        {0x00C9, true, false},
        {0x00DF, true, true},
        {u'1', true, true},
        {0x00B5, false, true},
        {0x0416, true, true},
        {0x0100, false, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(char_is_upper(k.c), k.upper) << std::hex << unsigned(k.c);
        EXPECT_EQ(char_is_lower(k.c), k.lower) << std::hex << unsigned(k.c);
    }
}

// Most rows sit on the edge of a range, one inside and one just outside, so a bound moved by one
// fails: 0x9FAF is an ideograph and 0x9FB0 is not, 0x036F combines and 0x0370 does not.
TEST(CharProps, Ranges)
{
    struct {
        char16_t c;
        // The flags may overlap. The ideograph rows are also East Asian, but not the reverse:
        // 0x1100 and 0x32FF are East Asian only, and 0x3000 is East Asian and a line space. The
        // tab is deliberately absent from the line spaces.
        bool line_space, cjk, east_asian, combining;
    } cases[] = {
        {u'\n', true, false, false, false},
        {u'\r', true, false, false, false},
        {u' ', true, false, false, false},
        {u'\t', false, false, false, false},
        {0x3000, true, false, true, false},
        {0x33FF, false, false, false, false},
        {0x3400, false, true, true, false},
        {0x9FAF, false, true, true, false},
        {0x9FB0, false, false, false, false},
        {0xF900, false, true, true, false},
        {0xFAFF, false, true, true, false},
        {0x2E80, false, true, true, false},
        {0x2FDF, false, true, true, false},
        {0x2FE0, false, false, false, false},
        {0x32FF, false, false, true, false},
        {0x1100, false, false, true, false},
        {0x11FF, false, false, true, false},
        {0xAC00, false, false, true, false},
        {0xD7AF, false, false, true, false},
        {0xD7B0, false, false, false, false},
        {0xFF00, false, false, true, false},
        {0xFFEE, false, false, true, false},
        {0xFFEF, false, false, false, false},
        {0x0300, false, false, false, true},
        {0x036F, false, false, false, true},
        {0x0370, false, false, false, false},
        {0x20D0, false, false, false, true},
        {0x20FF, false, false, false, true},
        {0xFE20, false, false, false, true},
        {0xFE2F, false, false, false, true},
        {0xFE30, false, false, false, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(is_line_space(k.c), k.line_space) << std::hex << unsigned(k.c);
        EXPECT_EQ(is_cjk_ideograph(k.c), k.cjk) << std::hex << unsigned(k.c);
        EXPECT_EQ(is_east_asian_char(k.c), k.east_asian) << std::hex << unsigned(k.c);
        EXPECT_EQ(is_combining_mark(k.c), k.combining) << std::hex << unsigned(k.c);
    }
}

// Katakana fold to hiragana and small kana to full size, while voicing is kept: 0x30AC gives
// 0x304C, not 0x304B. The marker codes fold to what they replace, so œ decomposed to 2 and e folds
// to o and e, just like the two typed letters.
TEST(CharFold, FoldTableSamples)
{
    const struct {
        char16_t c;
        // 0 means that the character has no fold. Ligatures such as 0x0153 and the prolonged sound
        // mark 0x30FC get 0 as well, so they contribute a letter or vowel only after
        // decompose_ligature or fold_prolonged_sound_mark has replaced them.
        char16_t fold;
    } cases[] = {
        // Latin
        {u'A', u'a'},
        {0x00C4, u'a'},
        {0x00E0, u'a'},
        {0x00C7, u'c'},
        {0x0141, u'l'},
        {0x017F, u's'},
        {0x0131, u'i'},
        {0x0138, u'k'},
        {0x0149, u'n'},
        {0x014A, u'n'},
        {0x014B, u'n'},
        {0x00DE, u't'},
        {0x00FE, u't'},
        {0x00D0, u'd'},
        {0x00F0, u'd'},
        {0x0110, u'd'},
        {0x0111, u'd'},
        {0x00D8, u'o'},
        {0x00F8, u'o'},
        {0x00B5, u'm'},
        {0x00AA, u'a'},
        {0x1E9E, 0},
        {0x0180, u'b'}, // ƀ, written with a b
        {0x01A0, u'o'}, // Ơ through its decomposition
        {0x0250, u'a'}, // turned a
        {0x0280, u'r'}, // small capital R
        {0x02B0, u'h'}, // modifier letter small h
        {0x01C6, 0}, // ǆ is two letters
        {0x0259, 0}, // schwa
        {0x02C6, 0}, // modifier circumflex: a symbol
        {u'7', u'7'},
        {u' ', u' '},
        {0x00B2, u'2'},
        {0x00B3, u'3'},
        {0x00B9, u'1'},
        {0x00A0, u' '},
        {u'!', 0},
        {u'\t', 0},
        {0x00BC, 0},
        {0x00A9, 0},
        {0x00C6, 0},
        {0x00E6, 0},
        {0x0152, 0},
        {0x0153, 0},
        {0x00DF, 0},
        {0x0132, 0},
        {0x0133, 0},
        // marker codes
        {1, u'o'},
        {2, u'o'},
        {3, u'a'},
        {4, u'a'},
        {5, u's'},
        {6, 0},
        {16, 0x3042},
        {17, 0x3044},
        {18, 0x3046},
        {19, 0x3048},
        {20, 0x304A},
        {21, 0},
        // kana
        {0x3000, u' '},
        {0x30AB, 0x304B},
        {0x30AC, 0x304C},
        {0x30D1, 0x3071},
        {0x304C, 0x304C},
        {0x3041, 0x3042},
        {0x3063, 0x3064},
        {0x30C3, 0x3064},
        {0x3083, 0x3084},
        {0x308E, 0x308F},
        {0x30F5, 0x304B},
        {0x30F6, 0x3051},
        {0x3094, 0x3046},
        {0x30F4, 0x3046},
        {0x30F7, 0x308F},
        {0x30F8, 0x3090},
        {0x30F9, 0x3091},
        {0x30FA, 0x3092},
        {0x3095, 0x3042},
        {0x3096, 0x3044},
        {0x3097, 0x3046},
        {0x3098, 0x3048},
        {0x309F, 0x304A},
        {0x30F3, 0x3093},
        {0x3001, 0},
        {0x3005, 0},
        {0x309B, 0},
        {0x3099, 0},
        {0x309D, 0},
        {0x30FB, 0},
        {0x30FC, 0},
        {0x30FD, 0},
        // width
        {0xFF22, u'b'},
        {0xFF42, u'b'},
        {0xFF10, u'0'},
        {0xFF19, u'9'},
        {0xFF01, 0},
        {0xFF66, 0x3092},
        {0xFF67, 0x3042},
        {0xFF6F, 0x3064},
        {0xFF76, 0x304B},
        {0xFF8A, 0x306F},
        {0xFF9D, 0x3093},
        {0xFF70, 0},
        {0xFF9E, 0},
        {0xFF9F, 0},
        {0xFF61, 0},
        // outside the tables
        {0x0416, 0},
        {0x3100, 0},
        {0x4E00, 0},
        {0xFFA0, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(fold_char(k.c), k.fold) << std::hex << unsigned(k.c);
}

TEST(CharFold, LatinFoldsAreLowerCaseAsciiOrSpecial)
{
    // Every fold below U+0300 is 0, a space, a digit, a lower-case ASCII
    // letter or one of the five kana vowels of the prolonged-sound markers.
    for (char16_t c = 0; c < 0x300; ++c) {
        char16_t f = fold_char(c);
        // The last condition exempts codes 16 to 20 by their position, whatever they fold to,
        // because hiragana vowels would fail the other tests. Their exact values are pinned in
        // FoldTableSamples.
        bool ok = f == 0 || f == u' ' || (f >= u'0' && f <= u'9') || (f >= u'a' && f <= u'z')
            || (c >= 16 && c <= 20);
        EXPECT_TRUE(ok) << std::hex << unsigned(c) << " -> " << unsigned(f);
    }
}

// fold_char sees one character at a time and cannot join a half-width kana with the mark after it.
// The pair yields 0x306F and then 0, whereas the single character 0x30D1 keeps its mark and folds
// to 0x3071.
TEST(CharFold, HalfWidthPairFoldsToKanaAndIgnoredMark)
{
    const char16_t pa[2] = {0xFF8A, 0xFF9F}; // ﾊﾟ
    EXPECT_EQ(fold_char(pa[0]), 0x306F); // は
    EXPECT_EQ(fold_char(pa[1]), 0);
}

// Being in the tables says only that the code lies in a covered range, not that it folds: the
// exclamation mark is in them and folds to 0. Marker 16 counts as Latin although its fold is the
// kana 0x3042, so can_fold_latin does not tell the script of the result.
TEST(CharFold, TableMembershipAndFoldability)
{
    const struct {
        char16_t c;
        bool in_tables, latin, kana;
    } cases[] = {
        {u'a', true, true, false}, {u' ', true, false, false}, {u'!', true, false, false},
        {0x02FF, true, false, false}, {0x0300, false, false, false}, {0x2FFF, false, false, false},
        {0x3000, true, false, false}, {0x30AB, true, false, true}, {0x30FC, true, false, false},
        {0x31FE, true, false, false}, {0x31FF, false, false, false}, {0xFEFF, false, false, false},
        {0xFF00, true, false, false}, {0xFF21, true, true, false}, {0xFF5A, true, true, false},
        {0xFF60, true, false, false}, {0xFF66, true, false, true}, {0xFF9D, true, false, true},
        {0xFF9F, true, false, false}, {0xFFA0, false, false, false}, {0x00E9, true, true, false},
        {16, true, true, false}, // a marker below U+0300
    };
    for (const auto& k : cases) {
        EXPECT_EQ(char_in_fold_tables(k.c), k.in_tables) << std::hex << unsigned(k.c);
        EXPECT_EQ(can_fold_latin(k.c), k.latin) << std::hex << unsigned(k.c);
        EXPECT_EQ(can_fold_kana(k.c), k.kana) << std::hex << unsigned(k.c);
    }
}

// With markers the first letter becomes a code from 1 to 5 that records both the ligature and its
// case. This is what keeps a decomposed œ (2, e) distinct from a typed o and e, which plain mode
// cannot tell apart.
TEST(CharFold, LigaturesDecomposeAndCompose)
{
    const struct {
        char16_t ligature;
        char16_t plain[2];
        char16_t marked[2];
    } cases[] = {
        {0x00C6, {u'A', u'E'}, {3, u'E'}},
        {0x00E6, {u'a', u'e'}, {4, u'e'}},
        {0x0152, {u'O', u'E'}, {1, u'E'}},
        {0x0153, {u'o', u'e'}, {2, u'e'}},
        {0x00DF, {u's', u's'}, {5, u's'}},
    };
    for (const auto& k : cases) {
        for (bool markers : {false, true}) {
            const char16_t* expect = markers ? k.marked : k.plain;
            char16_t out[2] = {0, 0};
            // ASSERT stops here because the checks below need both characters written. The same
            // markers flag must go to both calls: in marker mode a plain A and E do not compose,
            // as LigatureEdgeCases shows.
            ASSERT_EQ(decompose_ligature(k.ligature, out, markers), 2);
            EXPECT_EQ(out[0], expect[0]);
            EXPECT_EQ(out[1], expect[1]);
            char16_t back = 0;
            EXPECT_EQ(compose_ligature(out, back, markers), 2);
            EXPECT_EQ(back, k.ligature);
        }
    }
}

TEST(CharFold, LigatureEdgeCases)
{
    char16_t out[2] = {0, 0};
    // A character that is no ligature is copied to the first place and counted as 1, so the return
    // value is the number of characters written.
    EXPECT_EQ(decompose_ligature(u'x', out, true), 1);
    EXPECT_EQ(out[0], u'x');

    const struct {
        char16_t in[2];
        bool markers;
        // 2 means that the pair was composed. 0 means that a plain first letter could begin a
        // ligature but the second does not complete it. 1 covers the rest, and the output may then
        // be untouched: marker 2 before E returns 1 and writes nothing, while 7, which is no
        // marker, is copied.
        int result;
        char16_t out; // 0xFFFF: nothing written
    } cases[] = {
        {{u'x', u'y'}, false, 1, u'x'}, // starts no ligature: copied
        {{u'A', u'B'}, false, 0, 0xFFFF}, // starts one, not completed
        {{u's', u'x'}, false, 0, 0xFFFF},
        {{u'A', u'E'}, true, 1, u'A'}, // with markers 'A' starts nothing
        {{2, u'E'}, true, 1, 0xFFFF}, // marker of œ needs 'e'
        {{5, u's'}, true, 2, 0x00DF},
        {{3, u'e'}, true, 1, 0xFFFF},
        {{7, u'e'}, true, 1, 7},
    };
    for (const auto& k : cases) {
        // Preset to a value that no composition here yields, so an untouched output can be told
        // from a written one.
        char16_t result = 0xFFFF;
        EXPECT_EQ(compose_ligature(k.in, result, k.markers), k.result) << unsigned(k.in[0]);
        EXPECT_EQ(result, k.out) << unsigned(k.in[0]);
    }
}

// The vowel comes back as full-size hiragana whatever the script, width, size or voicing of the
// input, so callers need not fold first. 0 means that there is no vowel to prolong: the syllabic
// n, the marks and anything that is not kana.
TEST(CharFold, KanaVowels)
{
    const struct {
        char16_t c;
        char16_t vowel;
    } cases[] = {
        {0x304B, 0x3042}, // か
        {0x30AD, 0x3044}, // キ
        {0xFF7D, 0x3046}, // ｽ
        {0x3041, 0x3042}, // ぁ
        {0x304C, 0x3042}, // が
        {0x3063, 0x3046}, // っ
        {0x30F6, 0x3048}, // ヶ
        {0x30C8, 0x304A}, // ト
        {0x30FA, 0x304A}, // ヺ
        {0xFF66, 0x304A}, // ｦ
        {0x3093, 0}, // ん
        {0x30F3, 0}, // ン
        {0xFF9D, 0}, // ﾝ
        {0xFF70, 0}, // ｰ
        {0x30FC, 0}, // ー
        {0x309B, 0}, // voicing mark
        {u'a', 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(kana_vowel(k.c), k.vowel) << std::hex << unsigned(k.c);
}

// The mark takes the vowel of the kana before it. In marker mode the width of the mark picks the
// set of codes: after ka, 0x30FC becomes 0x3095 and 0xFF70 becomes 16. Without markers both become
// 0x3042, and the width is lost.
TEST(CharFold, ProlongedSoundMarks)
{
    const struct {
        char16_t mark;
        char16_t previous;
        bool markers;
        char16_t result;
    } cases[] = {
        {0x30FC, 0x30AB, false, 0x3042}, // ー after カ: あ
        {0x30FC, 0x30AB, true, 0x3095}, {0x30FC, 0x30AD, true, 0x3096},
        {0x30FC, 0x30AF, true, 0x3097}, {0x30FC, 0x30B1, true, 0x3098},
        {0x30FC, 0x30B3, true, 0x309F}, {0xFF70, 0xFF76, true, 16}, // ｰ after ｶ
        {0xFF70, 0xFF7A, true, 20}, {0xFF70, 0xFF76, false, 0x3042},
        {0x30FC, 0x30F3, true, 0x30FC}, // after ン: unchanged
        {0x30FC, u'x', false, 0x30FC}, {0x30AB, 0x30AB, true, 0x30AB}, // not a mark
    };
    for (const auto& k : cases) {
        EXPECT_EQ(fold_prolonged_sound_mark(k.mark, k.previous, k.markers), k.result)
            << std::hex << unsigned(k.mark) << " " << unsigned(k.previous);
        // Done again with markers on, whatever the row says, because only marker codes can be
        // turned back; a plain 0x3042 looks the same as a real あ.
        char16_t folded = fold_prolonged_sound_mark(k.mark, k.previous, true);
        // Skips the rows where nothing was replaced: no vowel before the mark, or a character that
        // is not a mark.
        if (folded != k.mark) {
            EXPECT_EQ(unfold_prolonged_marker(folded, true), k.mark);
            // Ties three tables together: for ー after カ the marker 0x3095 must fold to 0x3042,
            // which is also the vowel of 0x30AB. If they disagreed, a prolonged vowel would no
            // longer fold like the same vowel written out.
            EXPECT_EQ(fold_char(folded), kana_vowel(k.previous));
        }
    }
    // Unfolding leaves alone whatever is not a marker in the given mode: 0x3095 with markers off,
    // 21 just past the half-width codes 16 to 20, and an ordinary letter.
    EXPECT_EQ(unfold_prolonged_marker(0x3095, false), 0x3095);
    EXPECT_EQ(unfold_prolonged_marker(21, true), 21);
    EXPECT_EQ(unfold_prolonged_marker(u'a', true), u'a');
}

} // namespace
} // namespace quil
