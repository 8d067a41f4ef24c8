// String conversions between code pages, the serialised form of a text, and
// the 1252 copy with numeric references. The byte work is done by the
// primitives of code_page.cpp; this file manages the buffers around them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/base/byte_order.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

namespace quil {

namespace {

// Conversion buffers follow the text value's allocation rules (malloc, the
// out-of-memory test hook, 32-bit sizes).
uint8_t* allocate_conversion(uint64_t n)
{
    // Requests are the text size plus two terminator bytes, added in 64 bits, so a real one is
    // never zero and a size that would wrap in 32 bits is refused here.
    if (n == 0 || n > 0xFFFFFFFFull || alloc_refused(size_t(n)))
        return nullptr;
    return static_cast<uint8_t*>(std::malloc(size_t(n)));
}

void release_conversion(uint8_t* p, uint64_t n, bool sensitive)
{
    if (!p)
        return;
    if (sensitive) {
        // Writing through volatile keeps the compiler from dropping stores to memory that is about
        // to be freed.
        volatile uint8_t* v = p;
        for (uint64_t i = 0; i < n; ++i)
            v[i] = 0;
    }
    std::free(p);
}

// An owned scratch buffer that is wiped on release when the text is sensitive.
struct Scratch {
    uint8_t* p = nullptr;
    uint64_t size = 0;
    bool sensitive = false;
    ~Scratch() { reset(); }
    bool allocate(uint64_t n)
    {
        // The old block goes first, so a buffer that is allocated again loses its contents and the
        // caller must fill it anew.
        reset();
        p = allocate_conversion(n);
        size = p ? n : 0;
        return p != nullptr;
    }
    void reset()
    {
        release_conversion(p, size, sensitive);
        p = nullptr;
        size = 0;
    }
    // Passes ownership to the caller without wiping; size is zeroed as well, so it has to be read
    // beforehand.
    uint8_t* release()
    {
        uint8_t* r = p;
        p = nullptr;
        size = 0;
        return r;
    }
};

bool native_is_little_endian()
{
    const uint16_t one = 1;
    uint8_t b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// Swaps the two bytes of each unit in place; with an odd n, such as 5, the last byte stays as it
// is.
void swap_units(uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i + 1 < n; i += 2)
        std::swap(p[i], p[i + 1]);
}

} // namespace

void String::set_code_page(int32_t tag)
{
    m_code_page = tag;
    m_unit_kind = unit_kind_for_code_page(tag);
}

void String::mark_utf16()
{
    m_unit_kind = UNIT_UTF16;
    m_code_page = CODEPAGE_UTF16;
}

// Decodes to UTF-16 if the source is not already that, then encodes into the target page when the
// target is not UTF-16, building the result in a scratch buffer. The old buffer and length are
// replaced after all steps have succeeded, so a false return leaves the text's bytes as they were.
bool String::convert(UnitKind kind, int32_t tag)
{
    // 1-3: nothing to convert.
    if (m_unit_kind == kind && m_code_page == tag) {
        m_range_start = 0;
        m_range_end = m_length;
        return true;
    }
    if ((tag == CODEPAGE_UNKNOWN || m_code_page == CODEPAGE_UNKNOWN) && m_unit_kind == kind) {
        m_code_page = tag;
        return true;
    }
    if (m_length == 0) {
        m_unit_kind = kind;
        m_code_page = tag;
        return true;
    }
    // 4-5: what can be converted at all.
    if (m_unit_kind == UNIT_NONE || kind == UNIT_NONE) {
        set_error(ERR_CODE_PAGE);
        return false;
    }
    // A text that already holds an error keeps its bytes (8).
    auto blocked = [this] { return error() != 0 && error() != ERR_ANSI_FALLBACK; };
    if (blocked())
        return false;
    const int32_t source_tag = m_code_page == CODEPAGE_UNKNOWN ? CODEPAGE_ANSI : m_code_page;
    const bool sensitive = m_sensitive != 0;

    Scratch result;
    result.sensitive = sensitive;
    uint32_t result_length = 0;

    // The UTF-16 form of the source: in place, or decoded into `wide`.
    Scratch wide;
    wide.sensitive = sensitive;
    const char16_t* units = nullptr;
    uint32_t unit_bytes = 0;
    // Fills into with the text as UTF-16 and sets unit_bytes. It returns true on success, while
    // decode_to_wide returns true on failure. Running out of memory sets an error, an undecodable
    // text does not, and the code below tells the two apart by that.
    auto decode = [&](int32_t from_tag, Scratch& into) -> bool {
        // Single-byte pages give one unit per byte; others are measured.
        uint32_t size = 0;
        if (m_unit_kind != UNIT_BYTE)
            decode_to_wide(m_buffer, m_length, from_tag, nullptr, size);
        // For single-byte text nothing was measured, so 5 bytes give a size of 10, and 12 bytes
        // are allocated with the terminator.
        if (size == 0)
            size = m_length * 2;
        if (!into.allocate(uint64_t(size) + 2)) {
            set_error(ERR_NO_MEMORY);
            return false;
        }
        uint32_t room = size;
        if (decode_to_wide(
                m_buffer, m_length, from_tag, reinterpret_cast<char16_t*>(into.p), room)) {
            // A page given unit kind 1 that needs more tells the full size.
            if (room <= size)
                return false;
            size = room;
            if (!into.allocate(uint64_t(size) + 2)) {
                set_error(ERR_NO_MEMORY);
                return false;
            }
            if (decode_to_wide(
                    m_buffer, m_length, from_tag, reinterpret_cast<char16_t*>(into.p), room))
                return false;
        }
        unit_bytes = room;
        return true;
    };

    if (m_unit_kind == UNIT_UTF16) {
        units = reinterpret_cast<const char16_t*>(m_buffer);
        unit_bytes = m_length & ~1u;
    }

    if (kind == UNIT_UTF16) {
        if (units) {
            if (!result.allocate(uint64_t(unit_bytes) + 2)) {
                set_error(ERR_NO_MEMORY);
                return false;
            }
            std::memcpy(result.p, units, unit_bytes);
        } else if (!decode(source_tag, result)) {
            // An error here means memory ran out, and a second try is skipped. Otherwise the page
            // itself could not be decoded: the fallback error is recorded, the bytes are read as
            // ANSI, and the conversion can still return true with that error set, because blocked
            // lets it pass.
            if (blocked())
                return false;
            set_error(ERR_ANSI_FALLBACK);
            if (!decode(CODEPAGE_ANSI, result))
                return false;
        }
        result_length = unit_bytes;
    } else {
        if (!units) {
            if (!decode(source_tag, wide)) {
                if (!blocked())
                    set_error(ERR_CODE_PAGE);
                return false;
            }
            units = reinterpret_cast<const char16_t*>(wide.p);
        }
        const uint32_t n = unit_bytes / 2;
        // A UTF-16 unit needs at most three UTF-8 bytes and a surrogate pair four for its two
        // units, so 4 units start with 12 bytes. The estimate may be short for other pages, which
        // the retry handles.
        uint32_t size = kind == UNIT_BYTE ? n : n * 3;
        if (!result.allocate(uint64_t(size) + 2)) {
            set_error(ERR_NO_MEMORY);
            return false;
        }
        bool lost = false;
        uint32_t room = size;
        bool failed = encode_from_wide(units, n * 2, tag, result.p, room, &lost);
        if (failed && room > size) {
            // Pages that need more than the usual bytes per unit.
            size = room;
            if (!result.allocate(uint64_t(size) + 2)) {
                set_error(ERR_NO_MEMORY);
                return false;
            }
            failed = encode_from_wide(units, n * 2, tag, result.p, room, &lost);
        }
        if (failed) {
            set_error(ERR_CODE_PAGE);
            return false;
        }
        if (lost)
            set_condition(COND_LOSSY);
        result_length = room;
    }
    if (blocked())
        return false;

    // 8: the new bytes replace the old.
    const uint64_t capacity = result.size;
    result.p[result_length] = 0;
    result.p[result_length + 1] = 0;
    uint8_t* fresh = result.release();
    // For a UTF-16 source, units points into the old buffer, so it is given up only once nothing
    // reads it.
    release_buffer();
    m_buffer = fresh;
    m_capacity = uint32_t(capacity);
    m_length = result_length;
    m_range_start = 0;
    m_range_end = result_length;
    m_cursor = NO_POSITION;
    m_char_width = kind == UNIT_MULTIBYTE ? 0 : 1;
    m_unit_kind = kind;
    m_code_page = tag;
    return true;
}

bool String::convert_to(int32_t tag)
{
    return convert(unit_kind_for_code_page(tag), tag);
}

bool String::to_utf16()
{
    return convert(UNIT_UTF16, CODEPAGE_UTF16);
}

bool String::match_unit_kind(const String& other)
{
    const bool mine = m_unit_kind == UNIT_UTF16;
    const bool theirs = other.m_unit_kind == UNIT_UTF16;
    if (mine == theirs) {
        if (!mine) {
            m_unit_kind = other.m_unit_kind;
            m_code_page = other.m_code_page;
        }
        return true;
    }
    if (theirs)
        return convert(UNIT_UTF16, CODEPAGE_UTF16);
    if (!convert(UNIT_BYTE, CODEPAGE_ANSI))
        return false;
    m_unit_kind = other.m_unit_kind;
    m_code_page = other.m_code_page;
    return true;
}

// ---- serialised form ----------------------------------------------------------

void String::serialize(uint8_t* output, size_t& offset, bool big_endian) const
{
    const uint32_t n = range_byte_length();
    if (output) {
        uint8_t* p = output + offset;
        if (big_endian) {
            write_u32_be(p, n);
            write_u32_be(p + 4, uint32_t(m_code_page));
            write_u32_be(p + 8, m_unit_kind);
        } else {
            write_u32_le(p, n);
            write_u32_le(p + 4, uint32_t(m_code_page));
            write_u32_le(p + 8, m_unit_kind);
        }
        if (n)
            std::memcpy(p + 12, m_buffer + m_range_start, n);
        // UTF-16 units go in the chosen byte order too.
        if (m_unit_kind == UNIT_UTF16 && big_endian == native_is_little_endian())
            swap_units(p + 12, n);
    }
    // The offset advances even without an output, so a first call with null measures the space: a
    // 10-byte range counts 22 with its 12-byte header.
    offset += 12 + size_t(n);
}

const uint8_t* String::deserialize(const uint8_t*& cursor, size_t& remaining)
{
    release_buffer();
    auto fail = [this](int32_t code) -> const uint8_t* {
        m_text_id = -1;
        m_range_start = m_range_end = 0;
        m_cursor = NO_POSITION;
        m_char_width = 1;
        set_error(code);
        return nullptr;
    };
    if (!cursor || remaining < 12)
        return fail(ERR_NULL_SOURCE);
    const uint8_t* head = cursor;
    // The kind is a small number, so its byte order shows how the header was written: bytes 00 00
    // 00 01 read as 1, while 01 00 00 00 read as 16777216, which is above the limit and means
    // little-endian.
    const bool big_endian = read_be32(head + 8) <= 0xFFFF;
    auto word
        = [&](int k) { return big_endian ? read_be32(head + 4 * k) : read_le32(head + 4 * k); };
    const uint32_t n = word(0);
    int32_t tag = int32_t(word(1));
    const uint32_t kind = word(2);
    cursor += 12;
    if (kind > UNIT_MULTIBYTE)
        return fail(ERR_NULL_SOURCE); // not a unit kind: damaged data
    if (kind == UNIT_UTF16 && tag == CODEPAGE_UNKNOWN)
        tag = CODEPAGE_UTF16;
    m_unit_kind = kind;
    m_code_page = tag;
    // Compared without adding to n, which comes from outside.
    if (n > remaining - 12)
        return fail(ERR_NULL_SOURCE);
    // Cannot wrap: remaining is at least 12 and n was just found to fit in the rest.
    remaining -= 12 + size_t(n);
    uint8_t* p = allocate_conversion(uint64_t(n) + 2);
    if (!p) {
        cursor += n;
        return fail(ERR_NO_MEMORY);
    }
    if (n)
        std::memcpy(p, cursor, n);
    p[n] = 0;
    p[n + 1] = 0;
    // A swap is due when stored and native order differ; the equality holds for big-endian data on
    // a little-endian machine and for the reverse.
    if (kind == UNIT_UTF16 && big_endian == native_is_little_endian())
        swap_units(p, n);
    cursor += n;
    m_buffer = p;
    m_capacity = n + 2;
    m_length = n;
    m_range_start = 0;
    m_range_end = n;
    m_cursor = NO_POSITION;
    m_char_width = 0;
    return cursor;
}

// Changes the bytes but not the label, so a second call over the same range undoes the first.
void String::swap_utf16_bytes()
{
    if (m_code_page != CODEPAGE_UTF16 || !m_buffer)
        return;
    const uint32_t end = std::min(m_range_end, m_length);
    if (m_range_start < end)
        swap_units(m_buffer + m_range_start, end - m_range_start);
}

// ---- 1252 with references ---------------------------------------------------------

bool encode_cp1252_with_references(const String& text, String& output)
{
    String wide(text);
    wide.to_utf16();
    std::string bytes;
    bool referenced = false;
    const uint32_t n = wide.unit_kind() == UNIT_UTF16 ? wide.byte_length() / 2 : 0;
    const char16_t* u = wide.wide_data();
    bytes.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = u[i];
        // A pair joins into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
        // which is 128512 in the reference. The i + 1 < n test keeps a lone high half at the end
        // from reading past the text.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        // Zero from the lookup stands for no 1252 byte, which is why a real NUL is let through by
        // its own test. Values above 0xFFFF skip the lookup, as the cast would cut them to an
        // unrelated character.
        uint8_t b = c <= 0xFFFF ? unicode_to_cp1252_strict(char16_t(c), 0) : 0;
        if (b || c == 0) {
            bytes.push_back(char(b));
            continue;
        }
        bytes += "&#";
        bytes += std::to_string(c);
        bytes += ';';
        referenced = true;
    }
    output.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_WINDOWS_1252);
    output.set_sensitive(text.is_sensitive());
    return referenced;
}

} // namespace quil
