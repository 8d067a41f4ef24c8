// The program's own codecs and code-page tables: single characters of UTF-8
// and UTF-16, Windows-1252 and the own 8-bit page 65020 (both ways), seven-bit
// ASCII, the UTF-8 position map, and the conversion primitives that send every
// other code page to the platform's converter. The whole-text loops have an
// ASCII fast path, since book text is mostly ASCII.
#include "core/text/code_page.h"

#include <algorithm>
#include <cstring>

#include "platform/text/code_page_converter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <tmmintrin.h>
#endif
#endif

namespace quil {

// ---- tables -------------------------------------------------------------

namespace {

// Windows-1252 0x80-0x9F; the five bytes the page leaves undefined map to
// the code point of the same value.
// clang-format off
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

// The reverse of CP1252_HIGH plus the non-breaking hyphen, sorted by unit.
// clang-format off
constexpr CodePair CP1252_PAIRS[] = {
    {0x0081, 0x81}, {0x008D, 0x8D}, {0x008F, 0x8F}, {0x0090, 0x90}, {0x009D, 0x9D},
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F},
    {0x017D, 0x8E}, {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98},
    {0x2011, 0x2D}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92},
    {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};
// clang-format on
static_assert(sizeof(CP1252_PAIRS) / sizeof(CP1252_PAIRS[0]) == 33);

// The own 8-bit page 0x80-0x9F: arrows, quotes, bullet, en space, OE and
// euro; the rest shows a dark shade.
// clang-format off
constexpr char16_t OWN_HIGH[32] = {
    0x2190, 0x2191, 0x2192, 0x2193, 0x201C, 0x201D, 0x2022, 0x2002,
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x0152, 0x2593,
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593,
    0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x2593, 0x0153, 0x20AC,
};
// clang-format on

// clang-format off
constexpr CodePair OWN_PAIRS[] = {
    {0x0152, 0x8E}, {0x0153, 0x9E}, {0x2002, 0x87}, {0x2011, 0x2D}, {0x201C, 0x84},
    {0x201D, 0x85}, {0x2022, 0x86}, {0x20AC, 0x9F}, {0x2190, 0x80}, {0x2191, 0x81},
    {0x2192, 0x82}, {0x2193, 0x83}, {0x2593, 0x89},
};
// clang-format on
static_assert(sizeof(OWN_PAIRS) / sizeof(OWN_PAIRS[0]) == 13);

constexpr bool passes_through(uint32_t unit)
{
    return unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF);
}

// Whole-byte decode tables, built once from the 32-entry ones.
struct DecodeTable {
    char16_t units[256];
    constexpr explicit DecodeTable(const char16_t* high)
        : units()
    {
        for (int i = 0; i < 256; ++i)
            units[i] = char16_t(i);
        for (int i = 0; i < 32; ++i)
            units[0x80 + i] = high[i];
    }
};
constexpr DecodeTable CP1252_DECODE(CP1252_HIGH);
constexpr DecodeTable OWN_DECODE(OWN_HIGH);

} // namespace

// clang-format off
const uint8_t CP1252_TO_OWN_8BIT[256] = {
#define ID8(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
#define ID16(n) ID8(n), ID8(n + 8)
    ID16(0x00), ID16(0x10), ID16(0x20), ID16(0x30), ID16(0x40), ID16(0x50), ID16(0x60), ID16(0x70),
    // 0x80-0x8F
    0x9F, ' ', ',', 'f', 0x84, ' ', ' ', ' ', '^', ' ', 'S', '{', 0x8E, ' ', 'Z', ' ',
    // 0x90-0x9F
    ' ', '`', 0x27, 0x84, 0x85, 0xB7, 0xAD, 0xAF, '~', ' ', 's', '}', 0x9E, ' ', 'z', 'Y',
    ID16(0xA0), ID16(0xB0), ID16(0xC0), ID16(0xD0), ID16(0xE0), ID16(0xF0),
#undef ID16
#undef ID8
};
// clang-format on

// ---- code pages -------------------------------------------------------------

int32_t system_ansi_code_page()
{
    return platform::ansi_code_page();
}

int32_t resolve_code_page(int32_t tag)
{
    return tag == CODEPAGE_UNKNOWN || tag == CODEPAGE_ANSI ? system_ansi_code_page() : tag;
}

void LeadByteTable::for_code_page(int32_t code_page)
{
    if (code_page == CODEPAGE_UNKNOWN)
        return;
    m_code_page = code_page;
    std::memset(m_bits, 0, sizeof(m_bits));
    auto set = [this](uint32_t first, uint32_t last, uint32_t count) {
        for (uint32_t b = first; b <= last; ++b) {
            m_bits[b >> 2] = uint8_t(m_bits[b >> 2] & ~(3u << (2 * (b & 3))));
            m_bits[b >> 2] = uint8_t(m_bits[b >> 2] | count << (2 * (b & 3)));
        }
    };
    if (code_page == CODEPAGE_UTF8) {
        set(0xC0, 0xDF, 1);
        set(0xE0, 0xEF, 2);
        set(0xF0, 0xFF, 3);
        return;
    }
    for (uint32_t b = 0; b <= 0xFF; ++b) {
        int32_t trail = double_byte_trail_count(code_page, uint8_t(b));
        if (trail > 0)
            set(b, b, uint32_t(trail));
    }
}

// ---- single characters -------------------------------------------------------

uint32_t utf8_sequence_length(uint8_t lead)
{
    if (lead < 0xC0 || lead == 0xFF)
        return 1;
    return uint32_t(__builtin_clz(uint32_t(uint8_t(~lead)) << 24));
}

uint32_t utf8_decode(const uint8_t* bytes, uint32_t count, uint32_t& code_point)
{
    code_point = 0;
    if (count == 0 || !bytes)
        return 0;
    uint32_t i = 0;
    while (i < count && bytes[i] >= 0x80 && bytes[i] < 0xC0)
        ++i;
    if (i > 0)
        return i;
    uint8_t lead = bytes[0];
    if (lead >= 0xFE) {
        code_point = 0xFFFD;
        return 1;
    }
    uint32_t n = utf8_sequence_length(lead);
    if (n > count)
        return count;
    if (n == 1) {
        code_point = lead;
        return 1;
    }
    uint32_t cp = lead & (0x7Fu >> n);
    for (uint32_t k = 1; k < n; ++k)
        cp = cp << 6 | (bytes[k] & 0x3F);
    // Five- and six-byte forms and values past U+10FFFF are not characters.
    code_point = (n > 4 || cp > 0x10FFFF) ? 0xFFFD : cp;
    return n;
}

uint32_t utf8_length(uint32_t code_point)
{
    if (code_point <= 0x7F)
        return 1;
    if (code_point <= 0x7FF)
        return 2;
    if (code_point <= 0xFFFF)
        return 3;
    if (code_point <= 0x1FFFFF)
        return 4;
    if (code_point <= 0x3FFFFFF)
        return 5;
    return 6;
}

uint32_t utf8_encode(uint32_t code_point, uint8_t* output)
{
    static constexpr uint8_t MARKERS[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    uint32_t n = utf8_length(code_point);
    if (n == 1) {
        output[0] = uint8_t(code_point);
        return 1;
    }
    for (uint32_t k = n - 1; k > 0; --k) {
        output[k] = uint8_t(0x80 | (code_point & 0x3F));
        code_point >>= 6;
    }
    output[0] = uint8_t(MARKERS[n] | code_point);
    return n;
}

uint32_t utf16_length(uint32_t code_point)
{
    return code_point > 0xFFFF && code_point <= 0x10FFFF ? 2 : 1;
}

uint32_t utf16_encode(uint32_t code_point, char16_t* output)
{
    if (code_point <= 0xFFFF) {
        output[0] = char16_t(code_point);
        return 1;
    }
    if (code_point > 0x10FFFF) {
        // Would give a pair outside the surrogate ranges.
        output[0] = 0xFFFD;
        return 1;
    }
    code_point -= 0x10000;
    output[0] = char16_t(0xD800 + (code_point >> 10));
    output[1] = char16_t(0xDC00 + (code_point & 0x3FF));
    return 2;
}

uint32_t utf16_sequence_length(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF ? 2 : 1;
}

uint8_t lookup_code_table(
    char16_t unit, const CodePair* table, uint32_t count, uint8_t default_byte)
{
    if (count == 0 || unit < table[0].unit || unit > table[count - 1].unit)
        return default_byte;
    if (unit == table[0].unit)
        return table[0].byte;
    if (unit == table[count - 1].unit)
        return table[count - 1].byte;
    uint32_t lo = 1, hi = count - 1; // search [lo, hi)
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].unit == unit)
            return table[mid].byte;
        if (table[mid].unit < unit)
            lo = mid + 1;
        else
            hi = mid;
    }
    return default_byte;
}

char16_t cp1252_to_unicode(uint8_t byte)
{
    return CP1252_DECODE.units[byte];
}

char16_t own_8bit_to_unicode(uint8_t byte)
{
    return OWN_DECODE.units[byte];
}

uint8_t unicode_to_cp1252_strict(char16_t unit, uint8_t default_byte)
{
    if (passes_through(unit))
        return uint8_t(unit);
    return lookup_code_table(unit, CP1252_PAIRS, 33, default_byte);
}

uint8_t unicode_to_cp1252(char16_t unit, uint8_t default_byte)
{
    if (passes_through(unit))
        return uint8_t(unit);
    // 0x00 is never a best-fit result, so it marks "not held".
    uint8_t b = lookup_code_table(unit, CP1252_PAIRS, 33, 0);
    if (b)
        return b;
    b = lookup_code_table(unit, CP1252_BEST_FIT, CP1252_BEST_FIT_COUNT, 0);
    return b ? b : default_byte;
}

uint8_t unicode_to_own_8bit(char16_t unit, uint8_t default_byte)
{
    if (passes_through(unit))
        return uint8_t(unit);
    return lookup_code_table(unit, OWN_PAIRS, 13, default_byte);
}

uint8_t unicode_to_own_8bit_best_fit(char16_t unit, uint8_t default_byte)
{
    if (passes_through(unit))
        return uint8_t(unit);
    uint8_t b = lookup_code_table(unit, OWN_PAIRS, 13, 0);
    if (b)
        return b;
    b = lookup_code_table(unit, CP1252_BEST_FIT, CP1252_BEST_FIT_COUNT, 0);
    // The best-fit table speaks 1252, whose 0x80-0x9F differ from this page.
    return b ? CP1252_TO_OWN_8BIT[b] : default_byte;
}

void translate_bytes(const uint8_t* input, uint8_t* output, uint32_t count, const uint8_t* table)
{
    for (uint32_t i = 0; i < count; ++i)
        output[i] = table[input[i]];
}

// ---- fast paths ---------------------------------------------------------------

namespace {

// Widens the leading ASCII bytes (up to count) to UTF-16; returns how many.
uint32_t widen_ascii(const uint8_t* in, uint32_t count, char16_t* out)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= count) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // All 16 are written (the output has room for them); only the
        // leading ASCII ones count.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        if (int mask = _mm_movemask_epi8(v))
            return i + uint32_t(__builtin_ctz(uint32_t(mask)));
        i += 16;
    }
#endif
    while (i + 8 <= count) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        if (v & 0x8080808080808080ull)
            break;
        for (int k = 0; k < 8; ++k)
            out[i + k] = char16_t(in[i + k]);
        i += 8;
    }
    while (i < count && in[i] < 0x80) {
        out[i] = in[i];
        ++i;
    }
    return i;
}

#if defined(__SSE2__)
// Narrows 16 units to 16 bytes (all written; the out has room for them) and
// returns how many of them lead below 0x80 and so count.
inline uint32_t narrow_ascii_16(const char16_t* in, uint8_t* out)
{
    const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    // One bit per unit below 0x80 (packed compare results of both halves).
    __m128i ea = _mm_cmpeq_epi16(_mm_and_si128(a, high), _mm_setzero_si128());
    __m128i eb = _mm_cmpeq_epi16(_mm_and_si128(b, high), _mm_setzero_si128());
    uint32_t ascii = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ea, eb)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    return ascii == 0xFFFF ? 16 : uint32_t(__builtin_ctz(~ascii));
}
#endif

// Narrows the leading units below 0x80 (up to count) to bytes; returns how many.
uint32_t narrow_ascii(const char16_t* in, uint32_t count, uint8_t* out)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    while (i + 16 <= count) {
        const uint32_t k = narrow_ascii_16(in + i, out + i);
        i += k;
        if (k != 16)
            return i;
    }
#endif
    while (i + 4 <= count) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        if (v & 0xFF80FF80FF80FF80ull)
            break;
        for (int k = 0; k < 4; ++k)
            out[i + k] = uint8_t(in[i + k]);
        i += 4;
    }
    while (i < count && in[i] < 0x80) {
        out[i] = uint8_t(in[i]);
        ++i;
    }
    return i;
}

// Output of the UTF-8 decoder: UTF-16 units or 1252 bytes, bounded by the
// caller's size; counts on when the room is used up.
struct DecodeOutput {
    uint8_t* out;
    uint32_t capacity; // in units
    uint32_t written = 0;
    bool wide;

    bool room(uint32_t n) const { return out && written + n <= capacity; }
    void put(uint32_t unit)
    {
        if (room(1)) {
            if (wide)
                reinterpret_cast<char16_t*>(out)[written] = char16_t(unit);
            else
                out[written] = uint8_t(unit);
        }
        ++written;
    }
};

struct MapWriter {
    Utf8OffsetMap* map;
    uint32_t shift;
    uint32_t next_byte_cp = 0;
    uint32_t next_unit_cp = 0;
    BitPairPacker packer;

    // One output unit beginning at byte `start` and holding `bytes` bytes.
    void unit(uint32_t index, uint32_t start, uint32_t bytes)
    {
        if (next_unit_cp < Utf8OffsetMap::CHECKPOINTS && index == next_unit_cp << shift) {
            map->unit_checkpoints[next_unit_cp] = uint16_t(start);
            ++next_unit_cp;
        }
        packer.push(bytes);
        if (packer.is_full())
            map->unit_words()[index >> 4] = packer.take();
    }
    // n ASCII units from unit `index`, byte `start`: one byte each, so the
    // packed counts stay 0 and checkpoints follow by arithmetic.
    void ascii_run(uint32_t index, uint32_t start, uint32_t n)
    {
        while (next_byte_cp < Utf8OffsetMap::CHECKPOINTS && (next_byte_cp << shift) < start + n) {
            map->byte_checkpoints[next_byte_cp]
                = uint16_t(index + ((next_byte_cp << shift) - start));
            map->adjustments[next_byte_cp] = 0;
            ++next_byte_cp;
        }
        while (next_unit_cp < Utf8OffsetMap::CHECKPOINTS && (next_unit_cp << shift) < index + n) {
            map->unit_checkpoints[next_unit_cp]
                = uint16_t(start + ((next_unit_cp << shift) - index));
            ++next_unit_cp;
        }
        while (n > 0) {
            uint32_t take = std::min(n, 16 - packer.count);
            packer.count += take;
            index += take;
            n -= take;
            if (packer.is_full())
                map->unit_words()[(index - 1) >> 4] = packer.take();
        }
    }
    // Byte checkpoints inside [start, end) belong to the character at unit `index`.
    void character(uint32_t index, uint32_t start, uint32_t end)
    {
        while (next_byte_cp < Utf8OffsetMap::CHECKPOINTS && (next_byte_cp << shift) < end) {
            uint32_t at = next_byte_cp << shift;
            map->byte_checkpoints[next_byte_cp] = uint16_t(index);
            map->adjustments[next_byte_cp] = int8_t(at >= start ? at - start : -1);
            ++next_byte_cp;
        }
    }
    void finish(uint32_t units, uint32_t bytes)
    {
        if (packer.count)
            map->unit_words()[units >> 4] = packer.take();
        // Checkpoints past the decoded bytes (lookups there are clamped).
        for (; next_byte_cp < Utf8OffsetMap::CHECKPOINTS; ++next_byte_cp) {
            map->byte_checkpoints[next_byte_cp] = uint16_t(units);
            map->adjustments[next_byte_cp] = 0;
        }
        while (next_unit_cp < Utf8OffsetMap::CHECKPOINTS)
            map->unit_checkpoints[next_unit_cp++] = uint16_t(bytes);
        map->unit_total = units;
        map->byte_total = bytes;
    }
};

} // namespace

// ---- UTF-8 text -------------------------------------------------------------------

bool decode_utf8_text(const uint8_t* bytes, uint32_t count, int32_t target_tag, void* output,
    uint32_t& size, Utf8OffsetMap* map, Utf8Cut cut)
{
    const bool wide = target_tag == CODEPAGE_UTF16;
    if ((!wide && target_tag != CODEPAGE_WINDOWS_1252) || (!bytes && count)) {
        size = 0;
        return true;
    }
    if (map
        && (map->shift > 16 || count > Utf8OffsetMap::MAX_BYTES
            || (count >> map->shift) >= Utf8OffsetMap::CHECKPOINTS)) {
        size = 0;
        return true;
    }
    DecodeOutput out {static_cast<uint8_t*>(output), wide ? size / 2 : size, 0, wide};

    uint32_t i = 0;
    while (i < count && bytes[i] >= 0x80 && bytes[i] < 0xC0)
        ++i;
    const uint32_t strays = i;
    MapWriter mw {map, map ? map->shift : 0, 0, 0, {}};
    if (map) {
        map->byte_checkpoints[0] = 0;
        map->unit_checkpoints[0] = uint16_t(strays);
        map->adjustments[0] = int8_t(strays > 128 ? -128 : -int32_t(strays));
        mw.next_byte_cp = 1;
        mw.character(0, strays, strays); // checkpoints among the skipped bytes
    }

    // With room for a unit per remaining byte (the usual case) UTF-16 is
    // written directly, ASCII runs 16 bytes at a time.
    char16_t* direct = wide && out.room(count - i) ? reinterpret_cast<char16_t*>(out.out) : nullptr;
    while (i < count) {
        if (direct) {
            uint32_t n = widen_ascii(bytes + i, count - i, direct + out.written);
            if (n) {
                if (map)
                    mw.ascii_run(out.written, i, n);
                i += n;
                out.written += n;
                if (i >= count)
                    break;
            }
        }
        const uint32_t start = i;
        const uint8_t lead = bytes[i];
        uint32_t trail = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t have = 0;
        while (have < trail && have + 1 < count - i && (bytes[i + 1 + have] & 0xC0) == 0x80)
            ++have;
        if (have < trail && have + 1 >= count - i && cut == Utf8Cut::LEFT_OUT)
            break; // cut off by the end of the input
        uint32_t cp = 0xFFFD;
        if (have == trail) {
            cp = trail == 0 ? lead : lead & (0x3Fu >> trail);
            for (uint32_t k = 1; k <= trail; ++k)
                cp = cp << 6 | (bytes[i + k] & 0x3F);
            if (lead >= 0xF8 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
        } else {
            // A sequence broken off by a byte that is no trail byte (or by
            // the end) is one U+FFFD, and that byte begins the next
            // character: the text after a stray 1252 letter is kept.
            trail = have;
        }
        i += trail + 1;
        const uint32_t index = out.written;
        if (map)
            mw.character(index, start, i);
        if (!wide) {
            out.put(cp < 0x80 ? cp : unicode_to_cp1252(char16_t(cp > 0xFFFF ? 0xFFFD : cp), 0x95));
            if (map)
                mw.unit(index, start, trail + 1);
        } else if (cp > 0xFFFF) {
            cp -= 0x10000;
            if (direct) {
                direct[index] = char16_t(0xD800 + (cp >> 10));
                direct[index + 1] = char16_t(0xDC00 + (cp & 0x3FF));
                out.written += 2;
            } else {
                out.put(0xD800 + (cp >> 10));
                out.put(0xDC00 + (cp & 0x3FF));
            }
            if (map) {
                mw.unit(index, start, 1);
                mw.unit(index + 1, start + 1, trail);
            }
        } else {
            if (direct)
                direct[out.written++] = char16_t(cp);
            else
                out.put(cp);
            if (map)
                mw.unit(index, start, trail + 1);
        }
    }
    if (map)
        mw.finish(out.written, i);
    bool fits = out.written <= out.capacity;
    size = out.written * (wide ? 2 : 1);
    return !fits;
}

namespace {

#if defined(__SSE2__) && defined(__GNUC__)
#define QUIL_UTF8_SHUFFLE 1

// For each set of two-byte characters among eight units (bit k: unit k is
// one), the shuffle that packs their UTF-8: a unit below 0x80 keeps its low
// byte, a two-byte character both.
struct TwoByteTables {
    uint8_t shuffle[256][16];
    uint8_t length[256];
};

constexpr TwoByteTables make_two_byte_tables()
{
    TwoByteTables t {};
    for (uint32_t mask = 0; mask < 256; ++mask) {
        uint32_t at = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            t.shuffle[mask][at++] = uint8_t(2 * k);
            if (mask & (1u << k))
                t.shuffle[mask][at++] = uint8_t(2 * k + 1);
        }
        t.length[mask] = uint8_t(at);
        for (; at < 16; ++at)
            t.shuffle[mask][at] = 0x80;
    }
    return t;
}

constexpr TwoByteTables TWO_BYTE = make_two_byte_tables();

bool has_byte_shuffles()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// UTF-8 of eight units when none is above 0x7FF (16 bytes are written, the
// out has room for them): the bytes that count, or 0 when a unit is above.
__attribute__((target("ssse3"))) uint32_t encode_two_byte_8(const char16_t* in, uint8_t* out)
{
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(int16_t(0xF800))), _mm_setzero_si128()))
        != 0xFFFF)
        return 0;
    const __m128i two = _mm_cmpgt_epi16(u, _mm_set1_epi16(0x7F));
    // Lead byte low, trail byte high, in each two-byte unit's lane.
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
    const __m128i trail = _mm_slli_epi16(
        _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
    const __m128i lanes
        = _mm_or_si128(_mm_and_si128(two, _mm_or_si128(lead, trail)), _mm_andnot_si128(two, u));
    const uint32_t mask
        = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(two, _mm_setzero_si128()))) & 0xFF;
    const __m128i control
        = _mm_loadu_si128(reinterpret_cast<const __m128i*>(TWO_BYTE.shuffle[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, control));
    return TWO_BYTE.length[mask];
}
#endif

// UTF-8 of the units while the output has three bytes of room for each unit
// left (a unit writes at most three, a surrogate pair four): no write needs
// its own check there. Returns the units taken; written grows by the bytes.
// The last few units are left to the careful loop.
uint32_t encode_utf8_roomy(
    const char16_t* units, uint32_t n, uint8_t* output, uint32_t capacity, uint32_t& written)
{
    uint32_t i = 0;
    uint8_t* out = output + written;
#if defined(QUIL_UTF8_SHUFFLE)
    const bool shuffles = has_byte_shuffles();
#endif
    for (;;) {
        const uint32_t end = i + std::min(n - i, (capacity - uint32_t(out - output)) / 3);
        if (end - i < 16)
            break;
        // Each step: the ASCII that leads 16 units in one go, then one unit
        // that is not ASCII.
        while (end - i >= 16) {
#if defined(__SSE2__)
            const uint32_t k = narrow_ascii_16(units + i, out);
            i += k;
            out += k;
            if (k == 16)
                continue;
#endif
            uint32_t u = units[i];
#if defined(QUIL_UTF8_SHUFFLE)
            // Eight units of ASCII and two-byte characters (most European
            // text) in one shuffle.
            if (shuffles && u < 0x800 && end - i >= 8) {
                if (const uint32_t bytes = encode_two_byte_8(units + i, out)) {
                    out += bytes;
                    i += 8;
                    continue;
                }
            }
#endif
            if (u < 0x80) {
                *out++ = uint8_t(u);
                ++i;
            } else if (u < 0x800) {
                out[0] = uint8_t(0xC0 | u >> 6);
                out[1] = uint8_t(0x80 | (u & 0x3F));
                out += 2;
                ++i;
            } else {
                const bool high = u >= 0xD800 && u <= 0xDBFF;
                if (high && i + 1 >= end)
                    break; // its pair is taken with the next stretch
                const uint32_t low = high ? units[i + 1] : 0;
                if (high && low >= 0xDC00 && low <= 0xDFFF) {
                    const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    out[0] = uint8_t(0xF0 | cp >> 18);
                    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
                    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
                    out[3] = uint8_t(0x80 | (cp & 0x3F));
                    out += 4;
                    i += 2;
                    continue;
                }
                if (u >= 0xD800 && u <= 0xDFFF)
                    u = 0xFFFD; // a surrogate without its other half
                out[0] = uint8_t(0xE0 | u >> 12);
                out[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
                out[2] = uint8_t(0x80 | (u & 0x3F));
                out += 3;
                ++i;
            }
        }
    }
    written = uint32_t(out - output);
    return i;
}

} // namespace

bool encode_utf8_text(
    const void* bytes, uint32_t count, int32_t source_tag, uint8_t* output, uint32_t& size)
{
    const uint32_t capacity = output ? size : 0;
    const bool wide = source_tag == CODEPAGE_UTF16;
    if ((!wide && source_tag != CODEPAGE_WINDOWS_1252) || (wide && (count & 1))
        || (!bytes && count)) {
        size = 0;
        return true;
    }
    uint32_t written = 0;
    bool too_small = false;
    bool cut = false;
    auto put = [&](uint32_t cp) {
        if (written + 4 <= capacity) {
            written += utf8_encode(cp, output + written); // at most 4 bytes from these inputs
            return;
        }
        uint8_t tmp[6];
        uint32_t n = utf8_encode(cp, tmp);
        if (written + n <= capacity)
            std::memcpy(output + written, tmp, n);
        else
            too_small = true;
        written += n;
    };
    if (wide) {
        const char16_t* units = static_cast<const char16_t*>(bytes);
        const uint32_t n = count / 2;
        uint32_t i = output ? encode_utf8_roomy(units, n, output, capacity, written) : 0;
        while (i < n) {
            if (output && written < capacity) {
                uint32_t k = narrow_ascii(
                    units + i, std::min(n - i, capacity - written), output + written);
                i += k;
                written += k;
                if (i >= n)
                    break;
            }
            uint32_t u = units[i++];
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i >= n) {
                    cut = true; // the pair is cut by the end of the input
                    break;
                }
                uint32_t low = units[i];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    ++i;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    u = 0xFFFD;
                }
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                u = 0xFFFD; // a low surrogate on its own
            }
            put(u);
        }
    } else {
        const uint8_t* in = static_cast<const uint8_t*>(bytes);
        for (uint32_t i = 0; i < count;) {
            if (output && written < capacity) {
                uint32_t k = 0;
                uint32_t lim = std::min(count - i, capacity - written);
                while (k + 8 <= lim) {
                    uint64_t v;
                    std::memcpy(&v, in + i + k, 8);
                    if (v & 0x8080808080808080ull)
                        break;
                    std::memcpy(output + written + k, &v, 8);
                    k += 8;
                }
                i += k;
                written += k;
                if (i >= count)
                    break;
            }
            put(cp1252_to_unicode(in[i++]));
        }
    }
    size = written;
    // Measuring (no output) succeeds unless the input itself is bad.
    return cut || (output && too_small);
}

// ---- UTF-8 positions --------------------------------------------------------------

namespace {

// The bytes of the 16 units of a word of 2-bit counts (each count is the
// bytes less one).
uint32_t word_bytes(uint32_t word)
{
    // Pairs of counts summed into nibbles, nibbles into bytes, bytes into
    // the top byte.
    const uint32_t pairs = (word & 0x33333333u) + (word >> 2 & 0x33333333u);
    const uint32_t quads = (pairs & 0x0F0F0F0Fu) + (pairs >> 4 & 0x0F0F0F0Fu);
    return 16 + (quads * 0x01010101u >> 24);
}

} // namespace

void utf8_map_position(uint32_t value, uint32_t& out, bool to_bytes, const Utf8OffsetMap* map)
{
    if (!map) {
        out = value;
        return;
    }
    const uint32_t s = map->shift;
    if (to_bytes) {
        if (value >= map->unit_total) {
            out = map->byte_total;
            return;
        }
        uint32_t pos = map->unit_checkpoints[value >> s];
        uint32_t u = (value >> s) << s;
        // Whole words of counts at a time, then unit by unit.
        for (; (u & 15) == 0 && u + 16 <= value; u += 16)
            pos += word_bytes(map->unit_words()[u >> 4]);
        for (; u < value; ++u)
            pos += map->unit_bytes(u);
        out = pos;
        return;
    }
    if (value >= map->byte_total) {
        out = map->unit_total;
        return;
    }
    const uint32_t k = value >> s;
    const int32_t adjust = map->adjustments[k];
    uint32_t unit = map->byte_checkpoints[k];
    uint32_t pos;
    if (adjust < 0) {
        // Among the bytes skipped at the start: walk from the first unit.
        unit = 0;
        pos = map->unit_checkpoints[0];
    } else {
        pos = (k << s) - uint32_t(adjust);
    }
    // A whole word of counts is passed at once while the text it covers
    // ends before value.
    while (pos < value && unit < map->unit_total) {
        if ((unit & 15) == 0 && unit + 16 <= map->unit_total) {
            const uint32_t bytes = word_bytes(map->unit_words()[unit >> 4]);
            if (pos + bytes < value) {
                pos += bytes;
                unit += 16;
                continue;
            }
        }
        pos += map->unit_bytes(unit++);
    }
    out = unit;
}

// ---- UTF-8 validity ------------------------------------------------------------

uint32_t utf8_sequence(const uint8_t* p, uint32_t n, uint32_t& code_point)
{
    if (n == 0)
        return 0;
    uint32_t b0 = p[0];
    if (b0 < 0x80) {
        code_point = b0;
        return 1;
    }
    uint32_t len, cp, min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (uint32_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    code_point = cp;
    return len;
}

bool is_valid_utf8(const uint8_t* p, uint32_t n, bool& non_ascii)
{
    non_ascii = false;
    uint32_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most markup is ASCII.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        non_ascii = true;
        uint32_t cp;
        uint32_t len = utf8_sequence(p + i, n - i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// ---- conversion primitives ------------------------------------------------------

bool decode_to_wide(
    const uint8_t* bytes, uint32_t count, int32_t tag, char16_t* output, uint32_t& size)
{
    if (!bytes && count) {
        size = 0;
        return true;
    }
    const int32_t page = resolve_code_page(tag);
    const bool own = page == CODEPAGE_ASCII7 || page == CODEPAGE_UTF8 || page == CODEPAGE_OWN_8BIT
        || page == CODEPAGE_WINDOWS_1252;
    if (own) {
        const uint64_t need = uint64_t(count) * 2;
        if (!output || size < need) {
            // UTF-8 never gives more units than bytes, so this is enough.
            size = uint32_t(need);
            return true;
        }
        switch (page) {
        case CODEPAGE_UTF8:
            return decode_utf8_text(bytes, count, CODEPAGE_UTF16, output, size, nullptr);
        case CODEPAGE_ASCII7:
            for (uint32_t i = 0; i < count; ++i)
                output[i] = char16_t(bytes[i] & 0x7F);
            break;
        default: {
            const char16_t* table
                = page == CODEPAGE_OWN_8BIT ? OWN_DECODE.units : CP1252_DECODE.units;
            for (uint32_t i = 0; i < count;) {
                uint32_t n = widen_ascii(bytes + i, count - i, output + i);
                i += n;
                // A run of non-ASCII bytes goes through the table.
                for (uint32_t stop = std::min(count, i + 16); i < stop; ++i)
                    output[i] = table[bytes[i]];
            }
            break;
        }
        }
        size = count * 2;
        return false;
    }
    size_t needed = 0;
    bool ok
        = platform::multibyte_to_utf16(page, bytes, count, output, output ? size / 2 : 0, needed);
    size = uint32_t(needed * 2);
    return !ok;
}

namespace {

constexpr bool is_combining_mark(char16_t u)
{
    return u >= 0x300 && u <= 0x36F;
}

// Encodes UTF-16 to 1252 the way the system does it for that page: a base
// letter followed by a combining mark is composed first, then the page, then
// the best-fit table, then '?' (which counts as lost).
bool encode_cp1252(const char16_t* units, uint32_t n, uint8_t* output, uint32_t& size, bool* lost)
{
    const uint32_t capacity = output ? size : 0;
    uint32_t written = 0;
    bool used_default = false;
    for (uint32_t i = 0; i < n;) {
        if (written < capacity) {
            uint32_t k
                = narrow_ascii(units + i, std::min(n - i, capacity - written), output + written);
            // A letter followed by a combining mark is taken with the mark.
            if (k > 0 && i + k < n && is_combining_mark(units[i + k]))
                --k;
            i += k;
            written += k;
            if (i >= n)
                break;
        }
        char16_t u = units[i++];
        uint8_t b = 0;
        if (i < n && is_combining_mark(units[i])) {
            for (uint32_t c = 0; c < CP1252_COMPOSE_COUNT; ++c) {
                if (CP1252_COMPOSE[c].base == u && CP1252_COMPOSE[c].mark == units[i]) {
                    b = CP1252_COMPOSE[c].byte;
                    ++i;
                    break;
                }
            }
        }
        if (!b) {
            if (u >= 0xD800 && u <= 0xDBFF && i < n && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
                ++i; // one character, one default byte
            b = unicode_to_cp1252(u, 0);
            if (!b && u != 0) {
                b = '?';
                used_default = true;
            }
        }
        if (written < capacity)
            output[written] = b;
        ++written;
    }
    if (lost)
        *lost = used_default;
    size = written;
    return written > capacity;
}

} // namespace

bool encode_from_wide(const char16_t* units, uint32_t byte_count, int32_t tag, uint8_t* output,
    uint32_t& size, bool* lost)
{
    if (lost)
        *lost = false;
    if (!units && byte_count) {
        size = 0;
        return true;
    }
    const uint32_t n = byte_count / 2;
    const int32_t page = resolve_code_page(tag);
    if (page == CODEPAGE_ASCII7 || page == CODEPAGE_OWN_8BIT) {
        if (!output || size < n) {
            size = n;
            return true;
        }
        bool any_lost = false;
        for (uint32_t i = 0; i < n; ++i) {
            char16_t u = units[i];
            uint8_t b;
            if (page == CODEPAGE_ASCII7) {
                b = uint8_t(u & 0x7F);
                any_lost |= b != u;
            } else {
                b = unicode_to_own_8bit(u, ' ');
                any_lost |= b == ' ' && u != ' ';
            }
            output[i] = b;
        }
        if (lost)
            *lost = any_lost;
        size = n;
        return false;
    }
    if (page == CODEPAGE_UTF8)
        return encode_utf8_text(units, n * 2, CODEPAGE_UTF16, output, size) || !output;
    if (page == CODEPAGE_WINDOWS_1252)
        return encode_cp1252(units, n, output, size, lost) || !output;
    size_t needed = 0;
    bool used_default = false;
    bool ok = platform::utf16_to_multibyte(
        page, units, n, output, output ? size : 0, needed, &used_default);
    size = uint32_t(needed);
    if (lost)
        *lost = used_default;
    return !ok;
}

} // namespace quil
