// Character classification, case mapping and search folding.
//
// The program keeps its own tables instead of asking the system, so that
// index keys built by the publisher and searched by the reader fold the same
// way on every machine. Latin text is classified through a 256-entry table
// indexed by Windows-1252 code; a character above U+00FF is looked up as its
// Windows-1252 (best-fit) byte, 0x95 when it has none. The folding tables map
// UTF-16 to UTF-16, 0 meaning that searches ignore the character.
#pragma once

#include <cstdint>

namespace quil {

// One entry of the property table (8 bytes). A form of 0 stands for the
// character itself: only letters carry explicit lower and upper forms.
struct CharPropertyEntry {
    uint8_t class_kind; // class << 3 | kind
    uint8_t zero;
    char16_t lower;
    char16_t upper;
    char16_t base; // base letter without diacritics
};
static_assert(sizeof(CharPropertyEntry) == 8, "property entries are 8 bytes");

struct CharPropertyTable {
    CharPropertyEntry entries[256];
};
extern const CharPropertyTable CHAR_PROPERTIES;

// Letter kinds (low 3 bits of an entry).
constexpr unsigned KIND_OTHER = 0;
constexpr unsigned KIND_CONSONANT = 1;
constexpr unsigned KIND_VOWEL = 2;
constexpr unsigned KIND_PUNCTUATION = 3;
constexpr unsigned KIND_SPACE = 4;

// Character classes (high 5 bits of an entry).
constexpr unsigned CLASS_UPPER = 0;
constexpr unsigned CLASS_LOWER = 1;
constexpr unsigned CLASS_DIGIT = 6;
constexpr unsigned CLASS_OTHER_NUMBER = 8;
constexpr unsigned CLASS_SPACE = 9;
constexpr unsigned CLASS_CONTROL = 12;
constexpr unsigned CLASS_CONNECTOR = 19;
constexpr unsigned CLASS_DASH = 20;
constexpr unsigned CLASS_OPEN = 21;
constexpr unsigned CLASS_CLOSE = 22;
constexpr unsigned CLASS_OPEN_QUOTE = 23;
constexpr unsigned CLASS_CLOSE_QUOTE = 24;
constexpr unsigned CLASS_OTHER_PUNCTUATION = 25;
constexpr unsigned CLASS_MATH = 26;
constexpr unsigned CLASS_CURRENCY = 27;
constexpr unsigned CLASS_MODIFIER = 28;
constexpr unsigned CLASS_OTHER_SYMBOL = 29;

// The table entry of a character (above U+00FF: of its Windows-1252 byte).
const CharPropertyEntry& char_property(char16_t c);

// Properties --------------------------------------------------------------
char16_t char_to_lower(char16_t c);
char16_t char_to_upper(char16_t c);
// The letter without diacritics, case kept; the character itself when the
// table holds no base for it.
char16_t char_base_letter(char16_t c);
unsigned char_letter_kind(char16_t c);
unsigned char_class(char16_t c);
bool char_is_upper(char16_t c);
bool char_is_lower(char16_t c);
// The lower-case form of the base letter.
char16_t char_base_lower(char16_t c);

// Line feed, carriage return, space or the ideographic space.
bool is_line_space(char16_t c);
bool is_cjk_ideograph(char16_t c);
bool is_east_asian_char(char16_t c);
bool is_combining_mark(char16_t c);

// Search folding ------------------------------------------------------------
bool char_in_fold_tables(char16_t c);
// Latin table below U+0300, kana table for U+3000-U+30FF, width table for
// U+FF00-U+FF9F, 0 for anything else.
char16_t fold_char(char16_t c);
bool can_fold_latin(char16_t c);
bool can_fold_kana(char16_t c);

// Marker codes that stand for the first letter of a ligature while keeping
// it apart from a plain letter pair.
constexpr char16_t MARKER_OE_UPPER = 1;
constexpr char16_t MARKER_OE_LOWER = 2;
constexpr char16_t MARKER_AE_UPPER = 3;
constexpr char16_t MARKER_AE_LOWER = 4;
constexpr char16_t MARKER_SHARP_S = 5;

// Splits Æ æ Œ œ ß into two units (result 2); with markers the first unit is
// the marker code. Any other character is copied into out[0] (result 1).
int decompose_ligature(char16_t c, char16_t out[2], bool markers);
// The reverse of decompose_ligature over in[0], in[1]. A first unit that
// starts no ligature is copied (result 1); one that starts a ligature that
// the second does not complete writes nothing and gives 0 (1 with markers).
int compose_ligature(const char16_t in[2], char16_t& out, bool markers);

// The hiragana vowel (あ い う え お) of a kana's sound, 0 when it has none.
char16_t kana_vowel(char16_t c);
// A prolonged sound mark (ー or ｰ) after a kana with a vowel becomes that
// vowel, or with markers a code that still tells it was a mark. Anything
// else is returned unchanged.
char16_t fold_prolonged_sound_mark(char16_t c, char16_t previous, bool markers);
// With markers, a prolonged-sound marker code gives back its mark.
char16_t unfold_prolonged_marker(char16_t code, bool markers);

} // namespace quil
