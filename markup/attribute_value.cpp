// Attribute values of the page layout: the per-attribute conversions, the
// digit helpers, the sixteen-colour table and the value keywords they use.
#include "markup/attribute_value.h"

#include "core/chars/shared_wstring.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"

namespace quil {

namespace {

// The order is tied to the keyword codes: code minus one is the index here, so red, code 6, finds
// entry 5, 0x0000FF. Moving an entry means renumbering KEYWORDS too.
constexpr uint32_t COLOURS[16] = {
    0x000000, // black
    0xC0C0C0, // silver
    0x808080, // gray
    0xFFFFFF, // white
    0x000080, // maroon (red 80)
    0x0000FF, // red
    0x800080, // purple
    0xFF00FF, // fuchsia
    0x008000, // green
    0x00FF00, // lime
    0x008080, // olive (red 80, green 80)
    0x00FFFF, // yellow (red ff, green ff)
    0x800000, // navy (blue 80)
    0xFF0000, // blue
    0x808000, // teal (green 80, blue 80)
    0xFFFF00, // aqua (green ff, blue ff)
};

// find_attribute_keyword folds the text but not the name, so names must be lower case to match.
// Codes may repeat: both urlencoded spellings share 42.
struct Keyword {
    const char* name;
    int32_t code;
};

// The layout engine's value keywords and their codes.
constexpr Keyword KEYWORDS[] = {
    {"black", 1},
    {"silver", 2},
    {"gray", 3},
    {"white", 4},
    {"maroon", 5},
    {"red", 6},
    {"purple", 7},
    {"fuchsia", 8},
    {"green", 9},
    {"lime", 10},
    {"olive", 11},
    {"yellow", 12},
    {"navy", 13},
    {"blue", 14},
    {"teal", 15},
    {"aqua", 16},
    {"left", 17},
    {"center", 18},
    {"right", 19},
    {"justify", 20},
    {"char", 21},
    {"poetry", 22},
    {"top", 23},
    {"middle", 24},
    {"bottom", 25},
    {"baseline", 26},
    {"absmiddle", 27},
    {"absbottom", 28},
    {"texttop", 29},
    {"text", 30},
    {"password", 31},
    {"checkbox", 32},
    {"radio", 33},
    {"submit", 34},
    {"image", 35},
    {"reset", 36},
    {"button", 37},
    {"hidden", 38},
    {"file", 39},
    {"xml", 40},
    {"multipart/form-data", 41},
    {"x-www-form-urlencoded", 42},
    {"application/x-www-form-urlencoded", 42},
    {"get", 44},
    {"post", 45},
    {"circle", 46},
    {"rect", 47},
    {"poly", 48},
    {"default", 49},
    {"yes", 50},
    {"no", 51},
    {"hira", 52},
    {"kata", 53},
    {"latn", 54},
};

// These restate codes from KEYWORDS for the maps further down. The compiler does not compare the
// two, so a code has to be changed in both places.
constexpr int32_t KW_LEFT = 17, KW_CENTER = 18, KW_RIGHT = 19, KW_JUSTIFY = 20, KW_POETRY = 22;
constexpr int32_t KW_TOP = 23, KW_MIDDLE = 24, KW_BOTTOM = 25, KW_BASELINE = 26;
constexpr int32_t KW_ABSMIDDLE = 27, KW_ABSBOTTOM = 28, KW_TEXTTOP = 29;
constexpr int32_t KW_XML = 40, KW_MULTIPART = 41, KW_URLENCODED = 42, KW_GET = 44, KW_POST = 45;
constexpr int32_t KW_CIRCLE = 46, KW_RECT = 47, KW_POLY = 48, KW_DEFAULT = 49, KW_YES = 50;

// Numbers carrying a flag must stay below the flag bits, or the flag would
// be read into the value (or the value into the flag).
constexpr uint32_t LENGTH_LIMIT = VALUE_EM; // bits 28 and up are flags
// An offset may use every bit below bit 31, so the largest accepted one is 2147483647, while a
// length stops at 268435455.
constexpr uint32_t OFFSET_LIMIT = VALUE_OFFSET;

// Maps a keyword code through pairs {keyword, value}; false when absent.
template <size_t N>
bool map_keyword(const char16_t* t, uint32_t n, const int32_t (&map)[N][2], uint32_t& out)
{
    // Two steps: text to code, then code to the attribute's own value. A keyword that the map
    // lacks fails as well: justify gives code 20, which VALIGN_MAP does not list.
    int32_t code;
    if (!find_attribute_keyword(t, n, code))
        return false;
    for (const auto& pair : map) {
        if (pair[0] == code) {
            out = uint32_t(pair[1]);
            return true;
        }
    }
    return false;
}

bool parse_colour(const char16_t* t, uint32_t n, uint32_t& out)
{
    // In the short form a digit d stands for the pair dd, and d * 17 gives that value (15 * 17 =
    // 255). #f80 gives red 255, green 136 and blue 0, packed as 0x000088FF.
    if (n == 4 && t[0] == u'#') {
        uint8_t d[3];
        for (int k = 0; k < 3; ++k)
            if (!hex_digit_value(t[1 + k], d[k]))
                return false;
        out = uint32_t(d[0] * 17) | uint32_t(d[1] * 17) << 8 | uint32_t(d[2] * 17) << 16;
        return true;
    }
    // The text has red first, and round k shifts its byte by 8 * k, so red lands in the low byte.
    // #112233 becomes 0x00332211.
    if (n == 7 && t[0] == u'#') {
        uint32_t rgb = 0;
        for (int k = 0; k < 3; ++k) {
            uint8_t hi, lo;
            if (!hex_digit_value(t[1 + 2 * k], hi) || !hex_digit_value(t[2 + 2 * k], lo))
                return false;
            rgb |= uint32_t(hi * 16 + lo) << (8 * k);
        }
        out = rgb;
        return true;
    }
    // The keyword table serves other attributes too, so codes above 16, such as 17 for left, are
    // refused before the code becomes a table index.
    int32_t code;
    if (!find_attribute_keyword(t, n, code) || code < 1 || code > 16)
        return false;
    out = colour_from_index(code - 1);
    return true;
}

bool parse_length(const char16_t* t, uint32_t n, uint32_t& out)
{
    uint32_t flag = 0;
    // The unit comes off first because parse_decimal accepts nothing but digits. pt adds no flag,
    // so 12pt and 12 both give 12; 50% gives 0x20000032 and 2em gives 0x10000002. Any other unit,
    // such as px, stays in the text and makes the number fail.
    if (n >= 1 && t[n - 1] == u'%') {
        flag = VALUE_PERCENT;
        --n;
    } else if (n >= 2) {
        char16_t a = char16_t(ascii_lower(t[n - 2])), b = char16_t(ascii_lower(t[n - 1]));
        if (a == u'p' && b == u't') {
            n -= 2;
        } else if (a == u'e' && b == u'm') {
            flag = VALUE_EM;
            n -= 2;
        }
    }
    // Allows blanks between number and unit, as in "50 %". A bare % leaves n at 0, which
    // parse_decimal refuses.
    while (n && is_blank_char(t[n - 1]))
        --n;
    uint32_t value;
    if (!parse_decimal(t, n, value) || value >= LENGTH_LIMIT)
        return false;
    out = value | flag;
    return true;
}

// An optional sign and digits: the magnitude in value, the sign in sign
// (0 none, 1 '+', -1 '-').
bool parse_signed(const char16_t* t, uint32_t n, int& sign, uint32_t& value)
{
    // The sign is reported apart from the magnitude because callers store +3 differently from 3. A
    // sign with no digits after it fails in parse_decimal.
    sign = 0;
    if (n && (t[0] == u'+' || t[0] == u'-')) {
        sign = t[0] == u'+' ? 1 : -1;
        ++t;
        --n;
    }
    return parse_decimal(t, n, value);
}

bool parse_file_position(const char16_t* t, uint32_t n, uint32_t& out)
{
    // An empty text also ends with x equal to n, so it gives the unresolved word just as a run of
    // X does.
    uint32_t x = 0;
    while (x < n && t[x] == u'X')
        ++x;
    if (x == n) {
        out = VALUE_UNRESOLVED_POSITION;
        return true;
    }
    int sign;
    uint32_t value;
    if (!parse_signed(t, n, sign, value) || value >= OFFSET_LIMIT)
        return false;
    // A plain number stays below bit 31. A signed one is stored in two's complement with bit 31
    // set: +5 becomes 0x80000005 and -5 becomes 0xFFFFFFFB.
    if (sign == 0)
        out = value;
    else
        out = (sign < 0 ? 0u - value : value) | VALUE_OFFSET;
    return true;
}

bool parse_relative(const char16_t* t, uint32_t n, uint32_t& out)
{
    int sign;
    uint32_t value;
    if (!parse_signed(t, n, sign, value))
        return false;
    if (sign == 0) {
        out = value;
        return true;
    }
    if (value >= LENGTH_LIMIT)
        return false;
    uint32_t v = sign < 0 ? 0u - value : value;
    // Clearing the em and percent bits keeps a negative number from reading as a flagged length.
    // +3 becomes 0x40000003; -2 starts as 0xFFFFFFFE and becomes 0xCFFFFFFE, with bit 31 left as
    // its sign.
    out = (v & ~(VALUE_EM | VALUE_PERCENT)) | VALUE_RELATIVE;
    return true;
}

// In this and the following maps a pair is keyword code, then converted value. Leaving a keyword
// out makes it invalid for the attribute.
constexpr int32_t ALIGN_MAP[][2]
    = {{KW_LEFT, 1}, {KW_RIGHT, 2}, {KW_CENTER, 3}, {KW_JUSTIFY, 4}, {KW_POETRY, 5}};
constexpr int32_t VALIGN_MAP[][2] = {{KW_TOP, 0}, {KW_MIDDLE, 1}, {KW_BOTTOM, 2}, {KW_BASELINE, 3},
    {KW_TEXTTOP, 4}, {KW_ABSMIDDLE, 9}, {KW_ABSBOTTOM, 10}};
constexpr int32_t PAGE_ROLE_MAP[][2] = {{KW_TOP, 0}, {KW_BOTTOM, 2}};
constexpr int32_t ENCODING_MAP[][2] = {{KW_XML, 0}, {KW_URLENCODED, 1}, {KW_MULTIPART, 2}};
// All four shapes convert to 0, so this map just tells a known shape from an unknown one.
constexpr int32_t SHAPE_MAP[][2] = {{KW_CIRCLE, 0}, {KW_RECT, 0}, {KW_POLY, 0}, {KW_DEFAULT, 0}};
constexpr int32_t METHOD_MAP[][2] = {{KW_GET, 1}, {KW_POST, 0}};
// no is a keyword as well (51) but has no pair here, so it fails instead of giving 0.
constexpr int32_t YES_MAP[][2] = {{KW_YES, 1}};

bool parse_language(const char16_t* t, uint32_t n, uint32_t& out)
{
    // The lower-case copy has a fixed size, hence the length test before the loop; exactly 64
    // units still fit.
    char16_t lower[64];
    if (n > 64) {
        // Longer than any language tag: no language.
        out = 0;
        return true;
    }
    for (uint32_t i = 0; i < n; ++i)
        lower[i] = char16_t(ascii_lower(t[i]));
    out = language_id_from_tag(lower, n);
    return true;
}

} // namespace

bool find_attribute_keyword(const char16_t* text, uint32_t length, int32_t& code)
{
    for (const Keyword& k : KEYWORDS) {
        // Text and name have to end together. The text "text" runs out inside texttop, where the
        // name goes on, so the search continues to its own entry. An empty text matches nothing,
        // since no name is empty.
        uint32_t i = 0;
        while (i < length && k.name[i] && char16_t(ascii_lower(text[i])) == char16_t(k.name[i]))
            ++i;
        if (i == length && !k.name[i]) {
            code = k.code;
            return true;
        }
    }
    return false;
}

bool parse_decimal(const char16_t* chars, uint32_t count, uint32_t& out)
{
    if (count == 0)
        return false;
    // The 64-bit total is checked after every digit, so it is at most 4294967295 before the next
    // multiplication and cannot wrap. 4294967296 fails on its last digit; 007 gives 7.
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (chars[i] < u'0' || chars[i] > u'9')
            return false;
        value = value * 10 + uint32_t(chars[i] - u'0');
        if (value > UINT32_MAX)
            return false;
    }
    out = uint32_t(value);
    return true;
}

int32_t colour_index(uint32_t colour)
{
    // All 32 bits are compared, so a near match or a nonzero top byte answers -1.
    for (int32_t i = 0; i < 16; ++i)
        if (COLOURS[i] == colour)
            return i;
    return -1;
}

uint32_t colour_from_index(int32_t index)
{
    return index >= 0 && index < 16 ? COLOURS[index] : COLOURS[0];
}

bool parse_attribute_value(uint16_t id, const char16_t* text, uint32_t length, uint32_t& out)
{
    // Null text counts as empty. Trimming narrows pointer and count over the caller's buffer,
    // without a copy.
    const char16_t* t = text;
    uint32_t n = text ? length : 0;
    while (n && is_blank_char(t[0])) {
        ++t;
        --n;
    }
    while (n && is_blank_char(t[n - 1]))
        --n;

    switch (id) {
    case ATTR_SPAN:
    case ATTR_RECINDEX:
    case ATTR_BORDER:
    case ATTR_CELLSPACING:
    case ATTR_CELLPADDING:
    case ATTR_COLSPAN:
    case ATTR_ROWSPAN:
    case ATTR_MAXLENGTH:
    case ATTR_HSPACE:
    case ATTR_VSPACE:
    case ATTR_LORECINDEX:
    case ATTR_HIRECINDEX:
    case ATTR_DESCENT:
        return parse_decimal(t, n, out);
    case ATTR_ALIGN:
        return map_keyword(t, n, ALIGN_MAP, out);
    case ATTR_COLOR:
    case ATTR_BGCOLOR:
    case ATTR_BORDERCOLOR:
        return parse_colour(t, n, out);
    case ATTR_WIDTH:
    case ATTR_HEIGHT:
    case ATTR_TOPMARGIN:
    case ATTR_LEFTMARGIN:
    case ATTR_RIGHTMARGIN:
    case ATTR_BOTTOMMARGIN:
        return parse_length(t, n, out);
    case ATTR_FILEPOS:
        return parse_file_position(t, n, out);
    case ATTR_INLINE:
    case ATTR_CHECKED:
    case ATTR_DISABLED:
    case ATTR_READONLY:
    case ATTR_MULTIPLE:
    case ATTR_NU:
    case ATTR_SELECTED:
        // Presence is enough: the text is not looked at, so an empty value gives 1 too.
        out = 1;
        return true;
    case ATTR_ENCODING:
    case ATTR_ENCTYPE:
        return map_keyword(t, n, ENCODING_MAP, out);
    case ATTR_VALIGN:
        return map_keyword(t, n, VALIGN_MAP, out);
    case ATTR_PAGE_ROLE:
        return map_keyword(t, n, PAGE_ROLE_MAP, out);
    case ATTR_LANG:
        return parse_language(t, n, out);
    case ATTR_SHAPE:
        return map_keyword(t, n, SHAPE_MAP, out);
    case ATTR_METHOD:
        return map_keyword(t, n, METHOD_MAP, out);
    case ATTR_ACCESSKEY:
        // The key is one UTF-16 unit, kept in its own case. A character that needs a surrogate
        // pair has length 2 and fails.
        if (n != 1)
            return false;
        out = t[0];
        return true;
    case ATTR_SIZE:
    case ATTR_TABINDEX:
        return parse_relative(t, n, out);
    case ATTR_AUTO_SUBMIT:
    case ATTR_PERSISTENT:
        return map_keyword(t, n, YES_MAP, out);
    case ATTR_INPUT_RESTRICT: {
        int32_t code;
        if (!find_attribute_keyword(t, n, code))
            return false;
        // No map applies here: the result is the keyword code itself, such as 52 for hira.
        out = uint32_t(code);
        return true;
    }
    default:
        return false;
    }
}

bool parse_attribute_value(uint16_t id, const SharedWString& text, uint32_t& out)
{
    return parse_attribute_value(id, text.chars(), text.length(), out);
}

} // namespace quil
