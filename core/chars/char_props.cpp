// Character properties and search folding over the generated tables.
#include "core/chars/char_props.h"

#include "core/chars/char_tables.h"
#include "core/text/code_page.h"

namespace quil {

namespace {

// Windows-1252 bullet: the byte of every character that 1252 cannot show.
constexpr uint8_t NO_CP1252_FORM = 0x95;

// あ い う え お
constexpr char16_t HIRAGANA_VOWELS[5] = {0x3042, 0x3044, 0x3046, 0x3048, 0x304A};
// Marker codes of ー and of ｰ after a kana of each vowel, in あ い う え お order.
constexpr char16_t LONG_MARK_MARKERS[5] = {0x3095, 0x3096, 0x3097, 0x3098, 0x309F};
// These codes lie among the control characters, so they mean a long mark only where the caller
// works with markers.
constexpr char16_t HALF_LONG_MARK_MARKERS[5] = {16, 17, 18, 19, 20};
constexpr char16_t LONG_MARK = 0x30FC;
constexpr char16_t HALF_LONG_MARK = 0xFF70;

// The marker takes the place of the first letter when a split ligature must stay distinguishable
// from the same two letters typed separately.
struct Ligature {
    char16_t ligature;
    char16_t first;
    char16_t second;
    char16_t marker;
};

constexpr Ligature LIGATURES[5] = {
    {0x00C6, u'A', u'E', MARKER_AE_UPPER},
    {0x00E6, u'a', u'e', MARKER_AE_LOWER},
    {0x0152, u'O', u'E', MARKER_OE_UPPER},
    {0x0153, u'o', u'e', MARKER_OE_LOWER},
    {0x00DF, u's', u's', MARKER_SHARP_S},
};

// Index of the vowel in あ い う え お, -1 when v is none of them.
int vowel_index(char16_t v)
{
    for (int i = 0; i < 5; ++i) {
        if (HIRAGANA_VOWELS[i] == v)
            return i;
    }
    return -1;
}

// A fold of 0 (none) or a space does not count as a letter.
bool folds_to_letter(char16_t c)
{
    char16_t f = fold_char(c);
    return f != 0 && f != u' ';
}

} // namespace

// Characters up to 0xFF index the table directly; others go through their Windows-1252 byte, so
// all that have none share the entry of 0x95.
const CharPropertyEntry& char_property(char16_t c)
{
    uint8_t b = c <= 0xFF ? uint8_t(c) : unicode_to_cp1252(c, NO_CP1252_FORM);
    return CHAR_PROPERTIES.entries[b];
}

// A form of 0 keeps the character itself, so that a character without a
// Windows-1252 letter (U+0416, the bullet, U+2260) is never replaced by the
// byte it was looked up under.
char16_t char_to_lower(char16_t c)
{
    char16_t f = char_property(c).lower;
    return f ? f : c;
}

char16_t char_to_upper(char16_t c)
{
    char16_t f = char_property(c).upper;
    return f ? f : c;
}

char16_t char_base_letter(char16_t c)
{
    char16_t f = char_property(c).base;
    return f ? f : c;
}

unsigned char_letter_kind(char16_t c)
{
    // class_kind packs two numbers: the kind in the low three bits and the class above them. A
    // value of 0x2B gives kind 3 and class 5.
    return char_property(c).class_kind & 7;
}

unsigned char_class(char16_t c)
{
    return char_property(c).class_kind >> 3;
}

// A character with no upper form maps to itself and so counts as upper; one with neither form is
// both upper and lower.
bool char_is_upper(char16_t c)
{
    return char_to_upper(c) == c;
}

bool char_is_lower(char16_t c)
{
    return char_to_lower(c) == c;
}

char16_t char_base_lower(char16_t c)
{
    return char_to_lower(char_base_letter(c));
}

bool is_line_space(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u' ' || c == 0x3000;
}

bool is_cjk_ideograph(char16_t c)
{
    return (c >= 0x3400 && c <= 0x9FAF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x2E80 && c <= 0x2FDF);
}

bool is_east_asian_char(char16_t c)
{
    return is_cjk_ideograph(c) || (c >= 0x3000 && c <= 0x32FF) || (c >= 0x1100 && c <= 0x11FF)
        || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF00 && c <= 0xFFEE);
}

bool is_combining_mark(char16_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF)
        || (c >= 0xFE20 && c <= 0xFE2F);
}

bool char_in_fold_tables(char16_t c)
{
    return c < 0x300 || (c >= 0x3000 && c <= 0x31FE) || (c >= 0xFF00 && c <= 0xFF9F);
}

// Each table starts at the first character of its range, so U+30AB reads KANA_FOLD[0xAB]. Outside
// the three ranges the result is 0, not the character itself.
char16_t fold_char(char16_t c)
{
    if (c < 0x300)
        return LATIN_FOLD[c];
    if (c >= 0x3000 && c <= 0x30FF)
        return KANA_FOLD[c - 0x3000];
    if (c >= 0xFF00 && c <= 0xFF9F)
        return WIDTH_FOLD[c - 0xFF00];
    return 0;
}

bool can_fold_latin(char16_t c)
{
    // The width forms are split at 0xFF60 between this test and can_fold_kana, so no character
    // passes both.
    return (c < 0x300 || (c >= 0xFF00 && c <= 0xFF5F)) && folds_to_letter(c);
}

bool can_fold_kana(char16_t c)
{
    return ((c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF60 && c <= 0xFF9F)) && folds_to_letter(c);
}

// Returns how many characters were written. U+00C6 gives A and E, or MARKER_AE_UPPER and E with
// markers; for any other character out[1] is left untouched.
int decompose_ligature(char16_t c, char16_t out[2], bool markers)
{
    for (const Ligature& l : LIGATURES) {
        if (l.ligature == c) {
            out[0] = markers ? l.marker : l.first;
            out[1] = l.second;
            return 2;
        }
    }
    out[0] = c;
    return 1;
}

// Returns how many characters of in were used: 2 for a ligature, 1 for a plain copy. Both
// characters of in must be readable, as the second is compared once the first matches.
int compose_ligature(const char16_t in[2], char16_t& out, bool markers)
{
    bool starts = false;
    for (const Ligature& l : LIGATURES) {
        if (in[0] != (markers ? l.marker : l.first))
            continue;
        starts = true;
        if (in[1] == l.second) {
            out = l.ligature;
            return 2;
        }
    }
    // The first character can begin a ligature but the second does not complete it, as with a and
    // b. out is not written here, whichever count is returned.
    if (starts)
        return markers ? 1 : 0;
    out = in[0];
    return 1;
}

char16_t kana_vowel(char16_t c)
{
    uint8_t v = 0;
    if (c >= 0x3041 && c <= 0x30FA)
        v = KANA_VOWEL[c - 0x3041];
    else if (c >= 0xFF66 && c <= 0xFF9D)
        v = WIDTH_KANA_VOWEL[c - 0xFF66];
    // Table entries count vowels from 1, leaving 0 for no vowel: an entry of 2 gives い.
    return v ? HIRAGANA_VOWELS[v - 1] : 0;
}

// After a kana with the vowel い, ー becomes い, or 0x3096 with markers; ｰ becomes い or 17. Without a
// vowel before it the mark stays as it is.
char16_t fold_prolonged_sound_mark(char16_t c, char16_t previous, bool markers)
{
    if (c != LONG_MARK && c != HALF_LONG_MARK)
        return c;
    char16_t vowel = kana_vowel(previous);
    if (vowel == 0)
        return c;
    if (!markers)
        return vowel;
    // The index cannot be -1, because kana_vowel returns 0 or one of the five vowels searched
    // here.
    int i = vowel_index(vowel);
    return c == LONG_MARK ? LONG_MARK_MARKERS[i] : HALF_LONG_MARK_MARKERS[i];
}

char16_t unfold_prolonged_marker(char16_t code, bool markers)
{
    if (!markers)
        return code;
    // The code alone tells which mark it was, so the preceding kana is not needed to restore it.
    for (int i = 0; i < 5; ++i) {
        if (code == HALF_LONG_MARK_MARKERS[i])
            return HALF_LONG_MARK;
        if (code == LONG_MARK_MARKERS[i])
            return LONG_MARK;
    }
    return code;
}

} // namespace quil
