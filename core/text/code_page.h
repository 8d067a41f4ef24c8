// Code-page tags and the program's own codecs: UTF-8, UTF-16, seven-bit
// ASCII, Windows-1252 (with its best-fit table) and the own 8-bit page 65020.
// Other Windows code pages are handed to the platform's converter. The
// UTF-8 decoder can record where each character's bytes begin
// (Utf8OffsetMap), so book positions in UTF-8 bytes map to characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/string.h"

namespace quil {

// The page that tag 0 (and -1) stands for: 1252 unless QUIL_ANSI_CODEPAGE
// names another.
int32_t system_ansi_code_page();
// Tag with 0 and -1 replaced by the system ANSI code page.
int32_t resolve_code_page(int32_t tag);

// A {UTF-16 unit, byte} pair of the sorted encoding tables.
struct CodePair {
    char16_t unit;
    uint8_t byte;
};

// A base letter and a combining mark that together make one 1252 byte.
struct ComposePair {
    char16_t base;
    char16_t mark;
    uint8_t byte;
};

extern const CodePair CP1252_BEST_FIT[];
extern const uint32_t CP1252_BEST_FIT_COUNT;
extern const ComposePair CP1252_COMPOSE[];
extern const uint32_t CP1252_COMPOSE_COUNT;
// 1252 bytes to 65020 bytes, for translate_bytes.
extern const uint8_t CP1252_TO_OWN_8BIT[256];

// Single characters --------------------------------------------------------

// Bytes of a UTF-8 sequence by its lead byte: 1 below 0xC0 and for 0xFF,
// else the count of leading one bits.
uint32_t utf8_sequence_length(uint8_t lead);
// Decodes one character; returns the bytes consumed (0 only when count is 0).
// Leading stray continuation bytes are consumed with code point 0; a
// sequence cut by count consumes count bytes with code point 0; lead bytes
// F8-FF and values above U+10FFFF give U+FFFD.
uint32_t utf8_decode(const uint8_t* bytes, uint32_t count, uint32_t& code_point);
uint32_t utf8_length(uint32_t code_point);
uint32_t utf8_encode(uint32_t code_point, uint8_t* output);
// Units needed for a code point: 2 for U+10000..U+10FFFF, else 1 (values
// beyond U+10FFFF are written as U+FFFD).
uint32_t utf16_length(uint32_t code_point);
uint32_t utf16_encode(uint32_t code_point, char16_t* output);
uint32_t utf16_sequence_length(char16_t unit);

// Binary search of a sorted pair table; default_byte when absent.
uint8_t lookup_code_table(
    char16_t unit, const CodePair* table, uint32_t count, uint8_t default_byte);
char16_t cp1252_to_unicode(uint8_t byte);
uint8_t unicode_to_cp1252_strict(char16_t unit, uint8_t default_byte);
uint8_t unicode_to_cp1252(char16_t unit, uint8_t default_byte);
char16_t own_8bit_to_unicode(uint8_t byte);
uint8_t unicode_to_own_8bit(char16_t unit, uint8_t default_byte);
uint8_t unicode_to_own_8bit_best_fit(char16_t unit, uint8_t default_byte);

void translate_bytes(const uint8_t* input, uint8_t* output, uint32_t count, const uint8_t* table);
inline uint16_t swap_bytes16(uint16_t v)
{
    return uint16_t(v >> 8 | v << 8);
}
inline uint32_t swap_bytes32(uint32_t v)
{
    return __builtin_bswap32(v);
}

// Lead-byte rules of the double-byte pages (932, 936, 949, 950, 51932): the
// trail bytes after a lead byte, 0 for a single-byte character; -1 for a page
// that is not one of them.
constexpr int32_t double_byte_trail_count(int32_t code_page, uint8_t lead)
{
    switch (code_page) {
    case 932:
        return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 1 : 0;
    case 936:
        return lead >= 0xA1 && lead <= 0xFE ? 1 : 0;
    case 949:
    case 950:
        return lead >= 0x81 && lead <= 0xFE ? 1 : 0;
    case 51932:
        if (lead == 0x8F)
            return 2;
        return lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE) ? 1 : 0;
    default:
        return -1;
    }
}

// The same rules (and UTF-8's) as a table: 2 bits of trail count for each
// byte value.
class LeadByteTable {
public:
    LeadByteTable() = default;
    explicit LeadByteTable(int32_t code_page) { for_code_page(code_page); }
    void for_code_page(int32_t code_page);
    uint32_t trail_count(uint8_t byte) const { return (m_bits[byte >> 2] >> (2 * (byte & 3))) & 3; }
    int32_t code_page() const { return m_code_page; }

private:
    int32_t m_code_page = CODEPAGE_UNKNOWN;
    uint8_t m_bits[64] = {};
};

// Position map of decoded UTF-8 ----------------------------------------------

// Packs 2-bit values (byte count minus 1), 16 to a 32-bit word.
struct BitPairPacker {
    uint32_t bits = 0;
    uint32_t count = 0;
    void push(uint32_t value)
    {
        bits |= (value - 1) << (2 * count);
        ++count;
    }
    bool is_full() const { return count == 16; }
    uint32_t take()
    {
        uint32_t w = bits;
        clear();
        return w;
    }
    void clear() { bits = count = 0; }
};

// Lies in memory the caller provides, 4-byte aligned: size_for(n) bytes for
// n output units (n = the input's byte count always suffices, since no
// character gives more units than bytes). Checkpoints every 2^shift units
// and bytes; the caller sets shift so that the text's length >> shift stays
// within 64. The map covers inputs of up to 65535 bytes (its entries are
// 16-bit); decode_utf8_text refuses longer ones.
struct Utf8OffsetMap {
    static constexpr uint32_t CHECKPOINTS = 65;
    static constexpr uint32_t MAX_BYTES = 0xFFFF;

    uint32_t user_word; // the caller's own word
    uint32_t shift; // set by the caller
    uint16_t byte_checkpoints[CHECKPOINTS]; // unit holding byte k << shift
    uint16_t unit_checkpoints[CHECKPOINTS]; // byte where unit k << shift begins
    int8_t adjustments[68]; // checkpoint minus start of that unit
    // Totals of the decoded text, so that lookups stay inside the map.
    uint32_t unit_total;
    uint32_t byte_total;
    // Followed by the 2-bit byte counts, 16 units per 32-bit word.

    static uint32_t size_for(uint32_t units) { return 344 + ((units + 15) & ~15u) / 4; }
    uint32_t* unit_words() { return reinterpret_cast<uint32_t*>(this + 1); }
    const uint32_t* unit_words() const { return reinterpret_cast<const uint32_t*>(this + 1); }
    // UTF-8 bytes of output unit i (a surrogate pair counts 1 and 3).
    uint32_t unit_bytes(uint32_t i) const
    {
        return ((unit_words()[i >> 4] >> (2 * (i & 15))) & 3) + 1;
    }
};
static_assert(sizeof(Utf8OffsetMap) == 344, "map head is 344 bytes");

// Unit index to byte offset (to_bytes) or byte offset to unit index. Without
// a map the value is returned unchanged. Values beyond the text are clamped
// to its end.
void utf8_map_position(uint32_t value, uint32_t& out, bool to_bytes, const Utf8OffsetMap* map);

// One UTF-8 sequence at p (at most n bytes): its length and the code point,
// 0 when the bytes there are no well-formed sequence (overlong forms,
// surrogates and values beyond U+10FFFF included).
uint32_t utf8_sequence(const uint8_t* p, uint32_t n, uint32_t& code_point);

// Whether bytes are well-formed UTF-8; non_ascii tells whether any byte was
// above 127.
bool is_valid_utf8(const uint8_t* p, uint32_t n, bool& non_ascii);

// Conversion primitives: false on success, true on failure. size is the
// output's size in bytes on entry, and the bytes written (or needed) on exit.
bool decode_to_wide(
    const uint8_t* bytes, uint32_t count, int32_t tag, char16_t* output, uint32_t& size);
bool encode_from_wide(const char16_t* units, uint32_t byte_count, int32_t tag, uint8_t* output,
    uint32_t& size, bool* lost);
// What a sequence that the end of the input cuts off is: the start of a
// character that bytes after the input finish (left out), or an ill-formed
// sequence (one U+FFFD) where the input holds what completes it anywhere.
enum class Utf8Cut { LEFT_OUT, ILL_FORMED };
// UTF-8 to UTF-16 (target 65002) or 1252 (target 1252). A sequence broken
// off by a byte that is no trail byte is one U+FFFD, and decoding goes on
// from that byte.
bool decode_utf8_text(const uint8_t* bytes, uint32_t count, int32_t target_tag, void* output,
    uint32_t& size, Utf8OffsetMap* map, Utf8Cut cut = Utf8Cut::LEFT_OUT);
// 1252 or UTF-16 (source 65002) text to UTF-8. With a null output it only
// measures.
bool encode_utf8_text(
    const void* bytes, uint32_t count, int32_t source_tag, uint8_t* output, uint32_t& size);
// A 1252 copy of a text; characters 1252 lacks become "&#N;". True when at
// least one such reference was written.
bool encode_cp1252_with_references(const String& text, String& output);

} // namespace quil
