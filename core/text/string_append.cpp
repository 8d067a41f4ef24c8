// Appending to the text value: raw bytes, characters in each unit kind,
// tagged bytes and other texts, numbers, repeats and byte-size texts.
#include "core/text/string.h"

#include "core/text/code_page.h"
#include "core/text/string_internal.h"

#include <algorithm>
#include <cstring>

namespace quil {

using namespace string_detail;

namespace {

// Substitutes REPLACEMENT_CHAR above 0x10FFFF exactly as utf8_write does, so the size encoded_size
// reports is for the character append_char then writes.
uint32_t utf8_bytes_for(uint32_t cp)
{
    return utf8_length(cp > 0x10FFFF ? REPLACEMENT_CHAR : cp);
}

uint32_t utf8_write(uint32_t cp, uint8_t* out)
{
    return utf8_encode(cp > 0x10FFFF ? REPLACEMENT_CHAR : cp, out);
}

void append_ascii(String& s, const char* text)
{
    for (; *text; ++text)
        s.append_char(uint8_t(*text));
}

} // namespace

// Shared last step of the appends here. m_length counts content only; the two zero bytes written
// after it are extra, so growth must leave room for need + 2. On failure it returns false before
// m_length changes.
bool String::append_raw(const void* bytes, uint32_t count)
{
    if (count == 0)
        return true;
    // Summed in 64 bits, since two 32-bit lengths could wrap and slip under the limit.
    uint64_t need = uint64_t(m_length) + count;
    if (need > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        return false;
    }
    // The bytes may lie in this text's own buffer, which growth moves.
    auto src = static_cast<const uint8_t*>(bytes);
    bool own = m_buffer && src >= m_buffer && src < m_buffer + m_capacity;
    size_t own_offset = own ? size_t(src - m_buffer) : 0;
    // Appends that outgrow the buffer take half the length again, so texts
    // built piece by piece grow in amortised constant time (an explicit
    // reserve or grow still allocates exactly n + 22).
    if (uint64_t(m_capacity) < need + 2) {
        // With length 1000 and 10 new bytes, need is 1010 but the target is 1500. The cap at
        // MAX_BUFFER can only trim the extra room, because need has already passed that limit.
        uint64_t target = std::max<uint64_t>(need, uint64_t(m_length) + m_length / 2);
        if (!grow(uint32_t(std::min<uint64_t>(target, MAX_BUFFER))))
            return false;
    }
    if (own)
        src = m_buffer + own_offset;
    // A source inside this buffer may run past the old end and overlap the destination, which
    // memcpy does not allow.
    std::memmove(m_buffer + m_length, src, count);
    m_length += count;
    // Two zeros, so that the content ends in a full zero unit for UTF-16 as well as for bytes.
    m_buffer[m_length] = 0;
    m_buffer[m_length + 1] = 0;
    return true;
}

// Must stay in step with append_char: append_repeated multiplies this size to reserve room before
// it appends.
uint32_t String::encoded_size(uint32_t cp)
{
    switch (m_unit_kind) {
    case UNIT_BYTE:
        return 1;
    case UNIT_UTF16:
        // U+1F600 takes 4 bytes as a surrogate pair, but only under the UTF-16 tag. Beyond
        // 0x10FFFF append_char writes U+FFFD, which fits in 2.
        return m_code_page == CODEPAGE_UTF16 && cp > 0xFFFF && cp <= 0x10FFFF ? 4 : 2;
    case UNIT_MULTIBYTE:
        if (m_code_page == CODEPAGE_UTF8)
            return utf8_bytes_for(cp);
        return cp < 256 ? 1 : 2;
    default:
        set_error(ERR_UNIT_KIND);
        return 1;
    }
}

// Returns the length in bytes after the append. When append_raw fails this is the old length, so
// callers that care must look at the error state.
uint32_t String::append_char(uint32_t cp)
{
    uint8_t out[4];
    uint32_t n = 0;
    switch (m_unit_kind) {
    case UNIT_UTF16: {
        char16_t units[2];
        if (m_code_page == CODEPAGE_UTF16 && cp > 0xFFFF) {
            n = 2 * utf16_encode(cp, units); // beyond U+10FFFF: U+FFFD
        } else {
            // Under other tags only the low 16 bits are kept, so no surrogate pair is formed.
            units[0] = char16_t(cp);
            n = 2;
        }
        std::memcpy(out, units, n);
        break;
    }
    case UNIT_MULTIBYTE:
        if (m_code_page == CODEPAGE_UTF8) {
            n = utf8_write(cp, out);
        } else if (cp < 256) {
            out[0] = uint8_t(cp);
            n = 1;
        } else {
            // A double-byte character is passed as one number, lead byte on top: 0x8140 is stored
            // as 0x81, 0x40.
            out[0] = uint8_t(cp >> 8);
            out[1] = uint8_t(cp);
            n = 2;
        }
        break;
    case UNIT_BYTE:
        out[0] = uint8_t(cp);
        n = 1;
        break;
    default:
        set_error(ERR_UNIT_KIND);
        out[0] = uint8_t(cp);
        n = 1;
        break;
    }
    append_raw(out, n);
    return m_length;
}

uint32_t String::append_repeated(uint32_t cp, uint32_t n)
{
    if (n > 5) {
        // Reserving once replaces repeated growth on long runs. A run that cannot fit is refused
        // here before its first character is written; shorter runs rely on the checks in
        // append_raw.
        uint64_t need = uint64_t(m_length) + uint64_t(n) * encoded_size(cp);
        if (need > MAX_BUFFER) {
            set_error(ERR_NO_MEMORY);
            return m_length;
        }
        if (!reserve_bytes(uint32_t(need)))
            return m_length;
    }
    for (uint32_t i = 0; i < n; ++i)
        append_char(cp);
    return m_length;
}

void String::append_bytes(const void* bytes, uint32_t count, int32_t tag)
{
    append_tagged(
        bytes, count, tag == CODEPAGE_UTF16 ? UNIT_UTF16 : unit_kind_for_code_page(tag), tag);
}

// Bytes of unit kind `kind` and tag `tag`: appended when both agree with the
// text's (an empty text adopts them), or when UTF-16 meets UTF-16.
void String::append_tagged(const void* bytes, uint32_t count, UnitKind kind, int32_t tag)
{
    if (count == 0)
        return;
    if (!bytes) {
        set_error(ERR_NULL_SOURCE);
        return;
    }
    // Adoption comes after the zero-count and null checks, so appending nothing leaves an empty
    // text's kind and tag alone. It comes before the comparison, which an empty text therefore
    // passes.
    if (m_length == 0) {
        m_code_page = tag;
        m_unit_kind = kind;
    }
    bool same = kind == m_unit_kind && tag == m_code_page;
    bool utf16 = m_unit_kind == UNIT_UTF16 && tag == CODEPAGE_UTF16
        && (m_code_page == CODEPAGE_UNKNOWN || m_code_page == CODEPAGE_UTF16);
    if (!same && !utf16) {
        set_error(ERR_CODE_PAGE_MISMATCH);
        return;
    }
    append_raw(bytes, count);
}

void String::append(const String& other)
{
    // The other text's own unit kind, so that two 8-bit texts of tag -1
    // (files read without a byte-order mark) join.
    append_tagged(
        other.range_data(), other.range_byte_length(), other.m_unit_kind, other.m_code_page);
    // The flag is only ever added here, and is merged even if append_tagged refused the bytes.
    m_sensitive |= other.m_sensitive;
}

void String::append_unsigned(uint64_t value, uint32_t base)
{
    // A base outside 2..36 has no digits; decimal is the sensible reading.
    if (base < 2 || base > 36)
        base = 10;
    // The longest case is 64 digits, a full 64-bit value in base 2.
    char digits[65];
    int n = 0;
    // Digits come out lowest first and are appended in reverse: 26 in base 16 yields 'A', then
    // '1', and is written "1A". Testing after the body gives zero its single "0".
    do {
        uint32_t d = uint32_t(value % base);
        digits[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
        value /= base;
    } while (value != 0);
    if (n > 5)
        reserve_bytes(
            uint32_t(std::min<uint64_t>(uint64_t(m_length) + uint64_t(n) * 2, MAX_BUFFER)));
    while (n > 0)
        append_char(uint8_t(digits[--n]));
}

void String::append_int(int64_t value, uint32_t base)
{
    if (value < 0) {
        append_char('-');
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude of
        // 2^63 has no signed form.
        append_unsigned(uint64_t(0) - uint64_t(value), base);
    } else {
        append_unsigned(uint64_t(value), base);
    }
}

// The number is first built in a scratch text of the same kind and tag so its characters can be
// counted. Width is a minimum and never cuts digits. The sign belongs to the number, so -5 at
// width 4 with '0' on the left gives "00-5".
void String::append_padded_number(
    int64_t value, uint32_t base, uint32_t width, bool pad_left, uint32_t fill)
{
    String number;
    number.m_unit_kind = m_unit_kind;
    number.m_code_page = m_code_page;
    number.append_int(value, base);
    uint32_t count = number.char_count();
    uint32_t pad = count < width ? width - count : 0;
    if (pad_left)
        append_repeated(fill, pad);
    append_raw(number.data(), number.byte_length());
    if (!pad_left)
        append_repeated(fill, pad);
    if (!number.ok())
        set_error(number.error());
}

void repeat_string(String& out, const String& text, uint32_t n)
{
    String piece(text); // text may be out itself
    String result;
    // Kind and tag are set up front, so zero repeats still give an empty text of the piece's
    // encoding.
    result.set_raw(nullptr, 0, piece.unit_kind(), piece.code_page());
    result.set_sensitive(piece.is_sensitive());
    uint64_t total = uint64_t(piece.byte_length()) * n;
    if (total > MAX_BUFFER) {
        out.take(result);
        out.set_error(ERR_NO_MEMORY);
        return;
    }
    if (total && result.reserve_bytes(uint32_t(total)))
        for (uint32_t i = 0; i < n; ++i)
            result.append_bytes(piece.data(), piece.byte_length(), piece.code_page());
    result.select_all();
    result.set_cursor(NO_POSITION, 1);
    out.take(result);
}

void String::set_byte_size_text(uint64_t bytes)
{
    set_raw(nullptr, 0, UNIT_UTF16, CODEPAGE_UTF16);
    m_char_width = 1;
    auto hundredths = [this](uint64_t h) {
        if (h == 0)
            return;
        append_char('.');
        if (h < 10)
            append_char('0');
        append_unsigned(h);
    };
    if (bytes == 0) {
        append_ascii(*this, "0 KB");
    } else {
        // Split this way because bytes + 512 could wrap near the top of the range. 1536 bytes
        // round to 2.
        uint64_t k = bytes / 1024 + ((bytes % 1024) >= 512 ? 1 : 0); // (bytes + 512) / 1024
        uint64_t m = k / 1024;
        if (k <= 1023) {
            // Sizes of 1 to 511 bytes round to zero but are shown as 1 KB.
            append_unsigned(k == 0 ? 1 : k);
            append_ascii(*this, " KB");
        } else if (k <= 102399) {
            uint64_t rest = k - 1024 * m;
            if (m > 9) {
                // For k = 10752, m is 10 and rest 512, so t = 5171 / 1024 = 5 and the text is
                // "10.5 MB". A rest of 1020 gives 10, the carry case.
                uint64_t t = (rest * 10 + 51) / 1024;
                // A tenth that rounds up to 10 carries into the megabytes.
                if (t >= 10) {
                    ++m;
                    t = 0;
                }
                append_unsigned(m);
                if (t != 0) {
                    append_char('.');
                    append_unsigned(t);
                }
            } else {
                append_unsigned(m);
                // No carry is needed: the largest rest, 1023, gives 102305 / 1024 = 99. A rest of
                // 512 gives 50, as in "1.50 MB".
                hundredths((rest * 100 + 5) / 1024);
            }
            append_ascii(*this, " MB");
        } else if (k <= 1048575) {
            append_unsigned(m);
            append_ascii(*this, " MB");
        } else {
            uint64_t g = m / 1024;
            append_unsigned(g);
            hundredths(((m - 1024 * g) * 100 + 5) / 1024);
            append_ascii(*this, " GB");
        }
    }
    select_all();
}

} // namespace quil
