// The text value: buffer management, appending, characters and positions,
// ranges, comparing, searching, replacing, numbers and size texts.
// Scanning lives in string_scan.cpp; conversions and paths in the files of
// the code-page and text-utility pieces.
#include "core/text/string.h"

#include "core/text/code_page.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quil {

namespace {

std::atomic<AllocFailHook> g_alloc_fail_hook {nullptr};
std::atomic<String::FreeObserver> g_free_observer {nullptr};

// Text buffers never exceed 32-bit sizes; 22 bytes of slack stay addressable.
constexpr uint64_t MAX_BUFFER = 0xFFFFFFFFull - 22;

uint8_t* allocate_bytes(uint64_t n)
{
    if (n == 0 || n > MAX_BUFFER + 22 || alloc_refused(size_t(n)))
        return nullptr;
    return static_cast<uint8_t*>(std::malloc(size_t(n)));
}

// A plain memset before free may be dropped by the optimiser.
void zero_fill(uint8_t* p, uint32_t n)
{
    volatile uint8_t* v = p;
    for (uint32_t i = 0; i < n; ++i)
        v[i] = 0;
}

void release_bytes(uint8_t* p, uint32_t capacity, bool sensitive)
{
    if (!p)
        return;
    if (sensitive)
        zero_fill(p, capacity);
    if (auto observer = g_free_observer.load())
        observer(p, capacity, sensitive);
    std::free(p);
}

uint32_t utf16_units(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n > MAX_BUFFER / 2 ? uint32_t(MAX_BUFFER / 2) : uint32_t(n);
}

// UTF-8 as the text value writes and reads it: values beyond U+10FFFF are
// written as U+FFFD; a stray continuation byte reads as a character of its
// own value, and a sequence cut short reads as U+FFFD.
constexpr uint32_t REPLACEMENT_CHAR = 0xFFFD;

uint32_t utf8_bytes_for(uint32_t cp)
{
    return utf8_length(cp > 0x10FFFF ? REPLACEMENT_CHAR : cp);
}

uint32_t utf8_write(uint32_t cp, uint8_t* out)
{
    return utf8_encode(cp > 0x10FFFF ? REPLACEMENT_CHAR : cp, out);
}

uint32_t utf8_trail_count(uint8_t lead)
{
    return utf8_sequence_length(lead) - 1;
}

uint32_t utf8_value(const uint8_t* p, uint32_t avail, uint32_t width)
{
    if (p[0] >= 0xF8)
        return REPLACEMENT_CHAR;
    if (width <= 1 || p[0] < 0xC0)
        return p[0];
    if (width > avail)
        return REPLACEMENT_CHAR;
    uint32_t cp = 0;
    return utf8_decode(p, width, cp) == width ? cp : REPLACEMENT_CHAR;
}

constexpr uint32_t fold(uint32_t c, bool exact_case)
{
    return exact_case ? c : ascii_lower(c);
}

// Walks the characters of [pos, end) of a text with a scratch status.
struct RangeWalker {
    const String& text;
    uint32_t pos;
    uint32_t end;
    uint8_t width = 0;
    ErrorState scratch;
    uint32_t ch = 0;
    bool done = false;

    RangeWalker(const String& s, uint32_t from, uint32_t to)
        : text(s)
        , pos(from)
        , end(to)
    {
        if (pos >= end) {
            done = true;
            return;
        }
        ch = text.char_at(pos, 0, scratch);
        if (scratch.condition() == COND_END_OF_TEXT)
            done = true;
    }
    void advance()
    {
        ch = text.next_char(nullptr, pos, width, scratch);
        if (scratch.condition() == COND_END_OF_TEXT || pos >= end)
            done = true;
    }
};

// The effective range: the range clipped to the text.
uint32_t clip_end(const String& s)
{
    return std::min(s.range_end(), s.byte_length());
}

// Compares [a_start, a_end) of a with [b_start, b_end) of b as String::compare does.
int compare_spans(const String& a, uint32_t a_start, uint32_t a_end, const String& b,
    uint32_t b_start, uint32_t b_end, bool prefix, bool exact_case)
{
    bool a_empty = a_start >= a_end;
    bool b_empty = b_start >= b_end;
    if (a_empty)
        return b_empty ? 0 : -1;
    if (b_empty)
        return prefix ? 0 : 1;

    // Same fixed-width kind: compare units directly.
    if (a.unit_kind() == b.unit_kind()
        && (a.unit_kind() == UNIT_BYTE
            || (a.unit_kind() == UNIT_UTF16 && (a_start | a_end | b_start | b_end) % 2 == 0))) {
        uint32_t unit = a.unit_kind() == UNIT_UTF16 ? 2 : 1;
        uint32_t na = (a_end - a_start) / unit;
        uint32_t nb = (b_end - b_start) / unit;
        uint32_t n = std::min(na, nb);
        const uint8_t* pa = a.data() + a_start;
        const uint8_t* pb = b.data() + b_start;
        uint32_t i = 0;
        if (exact_case) {
            // Skip the identical bytes in blocks first.
            const uint32_t block = 64 / unit;
            while (i + block <= n && std::memcmp(pa + i * unit, pb + i * unit, 64) == 0)
                i += block;
        }
        for (; i < n; ++i) {
            uint32_t ca, cb;
            if (unit == 1) {
                ca = pa[i];
                cb = pb[i];
            } else {
                char16_t ua, ub;
                std::memcpy(&ua, pa + 2 * i, 2);
                std::memcpy(&ub, pb + 2 * i, 2);
                ca = ua;
                cb = ub;
            }
            if (ca == cb)
                continue;
            ca = fold(ca, exact_case);
            cb = fold(cb, exact_case);
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        if (na == nb)
            return 0;
        bool a_ended = na < nb;
        if (prefix)
            return a_ended ? 1 : 0;
        return a_ended ? -1 : 1;
    }

    // Two UTF-8 texts: characters made of identical bytes are equal, so the
    // walk starts at the last character boundary inside the identical bytes.
    if (a.unit_kind() == UNIT_MULTIBYTE && b.unit_kind() == UNIT_MULTIBYTE
        && a.code_page() == CODEPAGE_UTF8 && b.code_page() == CODEPAGE_UTF8) {
        const uint8_t* pa = a.data() + a_start;
        const uint8_t* pb = b.data() + b_start;
        uint32_t n = std::min(a_end - a_start, b_end - b_start);
        uint32_t same = 0;
        while (same + 64 <= n && std::memcmp(pa + same, pb + same, 64) == 0)
            same += 64;
        while (same < n && pa[same] == pb[same])
            ++same;
        uint32_t boundary = 0;
        while (boundary < same) {
            uint32_t w = std::min<uint32_t>(utf8_sequence_length(pa[boundary]), 8);
            if (boundary + w > same)
                break;
            boundary += w;
        }
        a_start += boundary;
        b_start += boundary;
        if (a_start >= a_end || b_start >= b_end) {
            if (a_start >= a_end && b_start >= b_end)
                return 0;
            if (prefix)
                return a_start >= a_end ? 1 : 0;
            return a_start >= a_end ? -1 : 1;
        }
    }

    RangeWalker wa(a, a_start, a_end);
    RangeWalker wb(b, b_start, b_end);
    for (;;) {
        if (wa.done && wb.done)
            return 0;
        if (wa.done || wb.done) {
            if (prefix)
                return wa.done ? 1 : 0;
            return wa.done ? -1 : 1;
        }
        uint32_t ca = fold(wa.ch, exact_case) & 0xFFFF;
        uint32_t cb = fold(wb.ch, exact_case) & 0xFFFF;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        wa.advance();
        wb.advance();
    }
}

void append_ascii(String& s, const char* text)
{
    for (; *text; ++text)
        s.append_char(uint8_t(*text));
}

} // namespace

void set_alloc_fail_hook(AllocFailHook hook)
{
    g_alloc_fail_hook.store(hook);
}

bool alloc_refused(size_t bytes)
{
    auto hook = g_alloc_fail_hook.load();
    return hook && hook(bytes);
}

void String::set_free_observer(FreeObserver observer)
{
    g_free_observer.store(observer);
}

int32_t register_message_text(const String&, int32_t)
{
    return -1;
}

// ---- construction, assignment, release ----

String::String() = default;

String::String(const String& other)
{
    *this = other;
}

String::String(String&& other) noexcept
{
    take(other);
}

String::String(const char16_t* text)
{
    set_raw(text, utf16_units(text) * 2, UNIT_UTF16, CODEPAGE_UTF16);
    m_char_width = 1;
}

String::String(const char* text, int32_t tag)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        n = 0;
    }
    assign(text, uint32_t(n), tag);
    m_char_width = 1;
    if (tag == CODEPAGE_UTF16)
        set_error(ERR_UNIT_KIND);
}

String::~String()
{
    release_bytes(m_buffer, m_capacity, m_sensitive);
}

void String::release_buffer()
{
    release_bytes(m_buffer, m_capacity, m_sensitive);
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = 0;
}

String& String::operator=(const String& other)
{
    if (this == &other)
        return *this;
    release_buffer();
    ErrorState::clear();
    m_sensitive = other.m_sensitive;
    m_text_id = other.m_text_id;
    m_unit_kind = other.m_unit_kind;
    m_code_page = other.m_code_page;
    m_range_start = 0;
    m_range_end = 0;
    m_cursor = NO_POSITION;
    m_char_width = 1;
    uint32_t n = other.range_byte_length();
    if (other.m_buffer && n > 0) {
        uint8_t* p = allocate_bytes(uint64_t(n) + 2);
        if (!p) {
            set_error(ERR_NO_MEMORY);
            return *this;
        }
        std::memcpy(p, other.m_buffer + other.m_range_start, n);
        p[n] = 0;
        p[n + 1] = 0;
        m_buffer = p;
        m_capacity = n + 2;
        m_length = n;
        m_range_end = n;
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    take(other);
    return *this;
}

void String::take(String& other)
{
    if (this == &other)
        return;
    release_bytes(m_buffer, m_capacity, m_sensitive);
    static_cast<ErrorState&>(*this) = other;
    m_unit_kind = other.m_unit_kind;
    m_code_page = other.m_code_page;
    m_range_start = other.m_range_start;
    m_range_end = other.m_range_end;
    m_cursor = other.m_cursor;
    m_text_id = other.m_text_id;
    m_char_width = other.m_char_width;
    m_sensitive = other.m_sensitive;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_buffer = other.m_buffer;
    // The source keeps its tag but nothing that points at the moved buffer.
    other.m_buffer = nullptr;
    other.m_capacity = 0;
    other.m_length = 0;
    other.m_range_start = 0;
    other.m_range_end = 0;
    other.m_cursor = NO_POSITION;
    other.m_char_width = 1;
    other.m_sensitive = 0;
}

void String::set_raw(const void* bytes, uint32_t length, UnitKind kind, int32_t tag)
{
    if (!bytes && length != 0) {
        set_error(ERR_NULL_SOURCE);
        return;
    }
    release_buffer();
    ErrorState::clear();
    m_unit_kind = kind;
    m_code_page = tag;
    m_range_start = 0;
    m_range_end = 0;
    m_cursor = NO_POSITION;
    m_char_width = 0;
    if (length == 0)
        return;
    uint8_t* p = allocate_bytes(uint64_t(length) + 2);
    if (!p) {
        set_error(ERR_NO_MEMORY);
        return;
    }
    std::memcpy(p, bytes, length);
    p[length] = 0;
    p[length + 1] = 0;
    m_buffer = p;
    m_capacity = length + 2;
    m_length = length;
    m_range_end = length;
}

void String::assign(const void* bytes, uint32_t length, int32_t tag)
{
    set_raw(bytes, length, tag == CODEPAGE_UTF16 ? UNIT_UTF16 : unit_kind_for_code_page(tag), tag);
}

void String::assign_utf16(const char16_t* text)
{
    set_raw(text, utf16_units(text) * 2, UNIT_UTF16, CODEPAGE_UTF16);
}

void String::append_utf16(const char16_t* text)
{
    append_bytes(text, utf16_units(text) * 2, CODEPAGE_UTF16);
}

void String::make_empty()
{
    m_length = 0;
    m_range_start = 0;
    m_range_end = 0;
    m_cursor = NO_POSITION;
    m_char_width = 1;
    m_text_id = -1;
    ErrorState::clear();
    if (m_buffer) {
        m_buffer[0] = 0;
        m_buffer[1] = 0;
    }
}

void String::reset_cursor()
{
    m_cursor = NO_POSITION;
    m_char_width = 1;
    m_range_start = 0;
    m_range_end = 0;
    ErrorState::clear();
}

void String::clear()
{
    release_buffer();
    m_range_start = 0;
    m_range_end = 0;
    m_cursor = NO_POSITION;
    m_char_width = 1;
    ErrorState::clear();
}

void String::free_buffer()
{
    release_buffer();
    m_sensitive = 0;
    m_range_start = 0;
    m_range_end = 0;
    m_cursor = NO_POSITION;
}

// ---- buffer access ----

char* String::c_str()
{
    if (!m_buffer)
        return nullptr;
    m_buffer[m_length] = 0;
    return reinterpret_cast<char*>(m_buffer);
}

char16_t* String::c_wstr()
{
    if (!m_buffer)
        return nullptr;
    m_buffer[m_length] = 0;
    m_buffer[m_length + 1] = 0;
    return reinterpret_cast<char16_t*>(m_buffer);
}

uint32_t String::range_byte_length() const
{
    uint32_t end = clip_end(*this);
    return m_range_start < end ? end - m_range_start : 0;
}

const uint8_t* String::range_data() const
{
    return m_buffer ? m_buffer + std::min(m_range_start, m_length) : nullptr;
}

bool String::in_range(uint32_t pos) const
{
    return pos != NO_POSITION && pos >= m_range_start && pos < m_range_end;
}

bool String::reserve_bytes(uint32_t n)
{
    if (uint64_t(m_capacity) >= uint64_t(n) + 2)
        return true;
    return grow(n);
}

bool String::reserve_chars(uint32_t n)
{
    uint64_t bytes = m_unit_kind == UNIT_UTF16 ? uint64_t(n) * 2 : n;
    if (bytes > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        return false;
    }
    return reserve_bytes(uint32_t(bytes));
}

bool String::grow(uint32_t n)
{
    n = std::max(n, m_length);
    if (n > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        return false;
    }
    uint32_t size = n + 22;
    uint8_t* p = allocate_bytes(size);
    if (!p) {
        set_error(ERR_NO_MEMORY);
        return false;
    }
    if (m_buffer)
        std::memcpy(p, m_buffer, m_length);
    p[m_length] = 0;
    p[m_length + 1] = 0;
    release_bytes(m_buffer, m_capacity, m_sensitive);
    m_buffer = p;
    m_capacity = size;
    return true;
}

uint8_t* String::write_window(uint32_t offset, uint32_t count)
{
    uint64_t need = uint64_t(offset) + count;
    if (need > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        return nullptr;
    }
    if (!reserve_bytes(uint32_t(need)) || !ok())
        return nullptr;
    m_length = count;
    m_range_start = offset;
    m_range_end = count;
    return m_buffer + offset;
}

void String::keep_range()
{
    uint32_t start = m_range_start;
    uint32_t end = clip_end(*this);
    if (start >= end) {
        make_empty();
        return;
    }
    uint32_t n = end - start;
    std::memmove(m_buffer, m_buffer + start, n);
    if (m_cursor != NO_POSITION) {
        if (m_cursor < start)
            m_cursor = NO_POSITION;
        else if (m_cursor < end)
            m_cursor -= start;
        else
            m_cursor = n;
    }
    m_length = n;
    m_range_start = 0;
    m_range_end = n;
    m_buffer[n] = 0;
    m_buffer[n + 1] = 0;
}

void String::truncate_to_range_end()
{
    // A range end beyond the text cannot lengthen it.
    if (m_range_end < m_length) {
        m_length = m_range_end;
        m_buffer[m_length] = 0;
        m_buffer[m_length + 1] = 0;
    }
    if (m_cursor != NO_POSITION && m_cursor > m_range_end) {
        m_cursor = m_range_end;
        m_char_width = 0;
    }
}

uint32_t String::overwrite_range(const String& other)
{
    if (m_unit_kind != other.m_unit_kind || m_code_page != other.m_code_page) {
        set_error(ERR_UNIT_KIND);
        return 0;
    }
    uint32_t room = range_byte_length();
    if (room == 0)
        return 0;
    uint32_t n = std::min(room, other.range_byte_length());
    uint8_t* dst = m_buffer + m_range_start;
    if (n)
        std::memmove(dst, other.range_data(), n);
    uint32_t i = n;
    if (m_unit_kind == UNIT_UTF16) {
        const char16_t space = u' ';
        for (; i + 2 <= room; i += 2)
            std::memcpy(dst + i, &space, 2);
    }
    for (; i < room; ++i)
        dst[i] = ' ';
    return n;
}

int32_t String::range_byte_sum() const
{
    uint32_t sum = 0;
    const uint8_t* p = range_data();
    for (uint32_t i = 0, n = range_byte_length(); i < n; ++i)
        sum += uint32_t(int32_t(int8_t(p[i])));
    return int32_t(sum);
}

uint32_t String::hash() const
{
    uint32_t h = 0;
    uint32_t pos = 0;
    uint8_t width = 0;
    ErrorState scratch;
    for (;;) {
        uint32_t c = next_char(nullptr, pos, width, scratch);
        if (scratch.condition() == COND_END_OF_TEXT || !scratch.ok())
            break;
        h ^= (pos % 2 == 0) ? c << 1 : c;
    }
    return h;
}

// ---- appending ----

bool String::append_raw(const void* bytes, uint32_t count)
{
    if (count == 0)
        return true;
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
        uint64_t target = std::max<uint64_t>(need, uint64_t(m_length) + m_length / 2);
        if (!grow(uint32_t(std::min<uint64_t>(target, MAX_BUFFER))))
            return false;
    }
    if (own)
        src = m_buffer + own_offset;
    std::memmove(m_buffer + m_length, src, count);
    m_length += count;
    m_buffer[m_length] = 0;
    m_buffer[m_length + 1] = 0;
    return true;
}

uint32_t String::encoded_size(uint32_t cp)
{
    switch (m_unit_kind) {
    case UNIT_BYTE:
        return 1;
    case UNIT_UTF16:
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
    m_sensitive |= other.m_sensitive;
}

void String::append_unsigned(uint64_t value, uint32_t base)
{
    // A base outside 2..36 has no digits; decimal is the sensible reading.
    if (base < 2 || base > 36)
        base = 10;
    char digits[65];
    int n = 0;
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
        append_unsigned(uint64_t(0) - uint64_t(value), base);
    } else {
        append_unsigned(uint64_t(value), base);
    }
}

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
        uint64_t k = bytes / 1024 + ((bytes % 1024) >= 512 ? 1 : 0); // (bytes + 512) / 1024
        uint64_t m = k / 1024;
        if (k <= 1023) {
            append_unsigned(k == 0 ? 1 : k);
            append_ascii(*this, " KB");
        } else if (k <= 102399) {
            uint64_t rest = k - 1024 * m;
            if (m > 9) {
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

// ---- characters and positions ----

uint32_t String::trail_byte_count(uint8_t lead, ErrorState& status) const
{
    if (m_code_page == CODEPAGE_UTF8)
        return utf8_trail_count(lead);
    if (m_code_page == CODEPAGE_UNKNOWN)
        return 0;
    int32_t trail = double_byte_trail_count(m_code_page, lead);
    if (trail < 0) {
        status.set_error(ERR_CODE_PAGE);
        return 0;
    }
    return uint32_t(trail);
}

uint32_t String::decode_mb_char(uint32_t pos, uint8_t width) const
{
    if (!m_buffer || pos >= m_length)
        return 0;
    uint32_t avail = m_length - pos;
    if (m_code_page == CODEPAGE_UTF8)
        return utf8_value(m_buffer + pos, avail, width);
    if (width == 2 && avail >= 2)
        return uint32_t(m_buffer[pos]) << 8 | m_buffer[pos + 1];
    return m_buffer[pos];
}

uint32_t String::char_at(uint32_t pos, uint8_t width, ErrorState& status) const
{
    if (pos == NO_POSITION) {
        if (m_length == 0)
            status.set_condition(COND_END_OF_TEXT);
        else
            status.set_error(ERR_POSITION);
        return 0;
    }
    if (pos >= m_length) {
        status.set_condition(COND_END_OF_TEXT);
        return 0;
    }
    switch (m_unit_kind) {
    case UNIT_BYTE:
        return m_buffer[pos];
    case UNIT_UTF16: {
        if (m_length - pos < 2) {
            status.set_condition(COND_END_OF_TEXT);
            return 0;
        }
        char16_t u;
        std::memcpy(&u, m_buffer + pos, 2);
        return u;
    }
    case UNIT_MULTIBYTE:
        if (width == 0)
            width = uint8_t(std::min<uint32_t>(trail_byte_count(m_buffer[pos], status) + 1, 8));
        return decode_mb_char(pos, width);
    default:
        status.set_error(ERR_UNIT_KIND);
        return 0;
    }
}

uint32_t String::next_mb_char(
    int32_t* lines, uint32_t& pos, uint8_t& width, ErrorState& status) const
{
    uint64_t next;
    if (pos == NO_POSITION) {
        next = 0;
    } else {
        uint32_t w = width;
        if (w == 0)
            w = pos < m_length ? trail_byte_count(m_buffer[pos], status) + 1 : 1;
        next = uint64_t(pos) + w;
    }
    if (next >= m_length) {
        status.set_condition(COND_END_OF_TEXT);
        pos = m_length;
        return 0;
    }
    pos = uint32_t(next);
    width = uint8_t(std::min<uint32_t>(trail_byte_count(m_buffer[pos], status) + 1, 8));
    uint32_t c = decode_mb_char(pos, width);
    if (lines && c == '\n')
        ++*lines;
    return c;
}

uint32_t String::next_char(int32_t* lines, uint32_t& pos, uint8_t& width, ErrorState& status) const
{
    if (m_length == 0) {
        status.set_condition(COND_END_OF_TEXT);
        if (pos == NO_POSITION)
            width = 0;
        pos = 0;
        return 0;
    }
    uint64_t next;
    switch (m_unit_kind) {
    case UNIT_BYTE:
        next = pos == NO_POSITION ? 0 : uint64_t(pos) + 1;
        if (next >= m_length)
            break;
        pos = uint32_t(next);
        width = 1;
        if (lines && m_buffer[pos] == '\n')
            ++*lines;
        return m_buffer[pos];
    case UNIT_UTF16: {
        next = pos == NO_POSITION ? 0 : uint64_t(pos) + 2;
        if (next + 2 > m_length)
            break;
        pos = uint32_t(next);
        width = 2;
        char16_t u;
        std::memcpy(&u, m_buffer + pos, 2);
        if (lines && u == u'\n')
            ++*lines;
        return u;
    }
    case UNIT_MULTIBYTE:
        return next_mb_char(lines, pos, width, status);
    default:
        // Without an encoding there is nothing to step over: report the end
        // as well, so that scanning loops stop.
        status.set_error(ERR_UNIT_KIND);
        break;
    }
    status.set_condition(COND_END_OF_TEXT);
    pos = m_length;
    return 0;
}

uint32_t String::next(int32_t* lines)
{
    return next_char(lines, m_cursor, m_char_width, *this);
}

uint32_t String::current_char()
{
    return char_at(m_cursor, m_char_width, *this);
}

uint32_t String::char_count() const
{
    switch (m_unit_kind) {
    case UNIT_BYTE:
        return m_length;
    case UNIT_UTF16:
        return m_length / 2;
    case UNIT_MULTIBYTE: {
        ErrorState scratch;
        uint32_t count = 0;
        for (uint64_t p = 0; p < m_length; ++count)
            p += trail_byte_count(m_buffer[p], scratch) + 1;
        return count;
    }
    default:
        return 0;
    }
}

uint32_t String::range_char_count() const
{
    uint32_t start = m_range_start;
    uint32_t end = clip_end(*this);
    if (start >= end)
        return 0;
    switch (m_unit_kind) {
    case UNIT_BYTE:
        return end - start;
    case UNIT_UTF16:
        return (end - start) / 2;
    case UNIT_MULTIBYTE: {
        ErrorState scratch;
        uint32_t count = 0;
        for (uint64_t p = start; p < end; ++count)
            p += trail_byte_count(m_buffer[p], scratch) + 1;
        return count;
    }
    default:
        return 0;
    }
}

uint32_t String::select_chars(uint32_t first, uint32_t end)
{
    if (end < first)
        end = first;
    switch (m_unit_kind) {
    case UNIT_BYTE:
        m_range_start = std::min(first, m_length);
        m_range_end = std::min(end, m_length);
        return m_range_end - m_range_start;
    case UNIT_UTF16: {
        uint32_t whole = m_length & ~1u;
        m_range_start = uint32_t(std::min<uint64_t>(uint64_t(first) * 2, whole));
        m_range_end = uint32_t(std::min<uint64_t>(uint64_t(end) * 2, whole));
        return (m_range_end - m_range_start) / 2;
    }
    case UNIT_MULTIBYTE: {
        ErrorState scratch;
        uint64_t p = 0;
        uint32_t index = 0;
        uint32_t start_byte = m_length;
        uint32_t end_byte = m_length;
        uint32_t inside = 0;
        for (; p < m_length; ++index) {
            if (index == first)
                start_byte = uint32_t(p);
            if (index == end) {
                end_byte = uint32_t(p);
                break;
            }
            if (index >= first)
                ++inside;
            p += trail_byte_count(m_buffer[p], scratch) + 1;
        }
        m_range_start = start_byte;
        m_range_end = std::max(start_byte, end_byte);
        return inside;
    }
    default:
        set_error(ERR_UNIT_KIND);
        return 0;
    }
}

// ---- range and cursor ----

void String::select_all()
{
    m_range_start = 0;
    m_range_end = m_length;
}

void String::select_to_cursor()
{
    m_range_start = 0;
    m_range_end = m_cursor == NO_POSITION ? 0 : m_cursor;
}

void String::select_from_cursor()
{
    m_range_start = m_cursor == NO_POSITION ? 0 : m_cursor;
    m_range_end = m_length;
}

void String::cursor_to_range_end()
{
    m_cursor = m_range_end;
    m_char_width = 0;
}

void String::cursor_to_range_start()
{
    m_cursor = m_range_start;
    m_char_width = 0;
}

void String::save_position(ScanPosition& out) const
{
    out.range_start = m_range_start;
    out.range_end = m_range_end;
    out.cursor = m_cursor;
    out.char_width = m_char_width;
}

void String::restore_position(const ScanPosition& in)
{
    m_range_start = in.range_start;
    m_range_end = in.range_end;
    m_cursor = in.cursor;
    m_char_width = in.char_width;
}

void String::select_remainder(bool after)
{
    if (m_range_start == 0 || (after && m_range_end < m_length)) {
        m_range_start = std::min(m_range_end, m_length);
        m_range_end = m_length;
    } else {
        m_range_end = m_range_start;
        m_range_start = 0;
    }
}

void String::select_trimmed()
{
    uint32_t pos = m_cursor;
    uint8_t width = m_char_width;
    ErrorState scratch;
    uint32_t c = pos == NO_POSITION ? next_char(nullptr, pos, width, scratch)
                                    : char_at(pos, width, scratch);
    while (scratch.condition() != COND_END_OF_TEXT && is_blank_char(c))
        c = next_char(nullptr, pos, width, scratch);
    if (scratch.condition() == COND_END_OF_TEXT) {
        uint32_t at = std::min(pos, m_length);
        m_range_start = at;
        m_range_end = at;
    } else {
        uint32_t start = pos;
        uint32_t end = pos;
        while (scratch.condition() != COND_END_OF_TEXT) {
            bool blank = is_blank_char(c);
            c = next_char(nullptr, pos, width, scratch);
            if (!blank)
                end = pos;
        }
        m_range_start = start;
        m_range_end = end;
    }
    clear_condition();
}

bool String::is_blank() const
{
    for (RangeWalker w(*this, m_range_start, clip_end(*this)); !w.done; w.advance())
        if (!is_blank_char(w.ch))
            return false;
    return true;
}

// ---- comparing and searching ----

int String::compare(const String& other, bool prefix, bool exact_case) const
{
    if (this == &other)
        return 0;
    return compare_spans(*this, m_range_start, clip_end(*this), other, other.m_range_start,
        clip_end(other), prefix, exact_case);
}

int String::compare_text(
    const void* text, int32_t byte_count, int32_t tag, bool prefix, bool exact_case) const
{
    if (tag == CODEPAGE_UNKNOWN)
        tag = CODEPAGE_UTF16;
    uint32_t n = 0;
    if (byte_count >= 0) {
        n = uint32_t(byte_count);
    } else if (text && tag == CODEPAGE_UTF16) {
        n = utf16_units(static_cast<const char16_t*>(text)) * 2;
    } else if (text) {
        n = uint32_t(std::min<size_t>(std::strlen(static_cast<const char*>(text)), MAX_BUFFER));
    }
    String other;
    other.assign(text, text ? n : 0, tag);
    return compare(other, prefix, exact_case);
}

bool String::equals_text_nocase(const char16_t* text) const
{
    return compare_text(text, -1, CODEPAGE_UTF16, false, false) == 0;
}

bool String::starts_with_text_nocase(const char16_t* text) const
{
    return compare_text(text, -1, CODEPAGE_UTF16, true, false) == 0;
}

uint32_t String::common_prefix_length(const String& other, bool exact_case) const
{
    RangeWalker a(*this, m_range_start, clip_end(*this));
    RangeWalker b(other, other.m_range_start, clip_end(other));
    uint32_t n = 0;
    for (; !a.done && !b.done; a.advance(), b.advance(), ++n)
        if ((fold(a.ch, exact_case) & 0xFFFF) != (fold(b.ch, exact_case) & 0xFFFF))
            break;
    return n;
}

namespace {

// Leftmost match of needle in haystack (units of one width), ASCII-folded
// unless exact; the fast path of String::find for single-byte and UTF-16
// texts. Horspool's shifts come from a table keyed by the low byte of the
// folded unit (shared keys take the smaller, safe shift), so every alignment
// that could match is still checked, left to right.
template <typename Unit>
const Unit* search_units(
    const Unit* hay, size_t hay_n, const Unit* needle, size_t needle_n, bool exact_case)
{
    if (needle_n == 0 || needle_n > hay_n)
        return nullptr;
    auto f = [exact_case](uint32_t u) { return exact_case ? u : ascii_lower(u); };
    const size_t last = needle_n - 1;
    const uint32_t last_unit = f(needle[last]);
    size_t shift[256];
    for (size_t& v : shift)
        v = needle_n;
    for (size_t i = 0; i < last; ++i)
        shift[f(needle[i]) & 0xFF] = last - i;
    for (size_t at = 0; at + needle_n <= hay_n;) {
        uint32_t c = f(hay[at + last]);
        if (c == last_unit) {
            size_t k = 0;
            while (k < last && f(hay[at + k]) == f(needle[k]))
                ++k;
            if (k == last)
                return hay + at;
        }
        at += shift[c & 0xFF];
    }
    return nullptr;
}

} // namespace

bool String::find(const String& pattern, bool exact_case)
{
    if (!ok() || !pattern.ok())
        return false;
    uint32_t p_start = pattern.m_range_start;
    uint32_t p_end = clip_end(pattern);
    uint32_t from = m_cursor == NO_POSITION ? 0 : m_cursor;
    auto not_found = [&] {
        uint32_t at = m_cursor == NO_POSITION ? 0 : m_cursor;
        m_range_start = at;
        m_range_end = at;
        set_condition(COND_END_OF_TEXT);
        return false;
    };
    // An empty pattern matches nothing (a match of no characters would never advance a search
    // loop).
    if (p_start >= p_end || from >= m_length)
        return not_found();

    if (m_unit_kind == pattern.m_unit_kind && m_unit_kind == UNIT_BYTE) {
        auto hit = search_units(m_buffer + from, m_length - from, pattern.m_buffer + p_start,
            p_end - p_start, exact_case);
        if (!hit)
            return not_found();
        m_range_start = uint32_t(hit - m_buffer);
        m_range_end = m_range_start + (p_end - p_start);
        if (m_range_end >= m_length)
            clear_condition();
        return true;
    }
    if (m_unit_kind == pattern.m_unit_kind && m_unit_kind == UNIT_UTF16
        && (from | p_start | p_end) % 2 == 0) {
        // Units are read in place; the buffers come from malloc and every
        // offset here is even, so they are suitably aligned.
        auto hay = reinterpret_cast<const char16_t*>(m_buffer + from);
        auto needle = reinterpret_cast<const char16_t*>(pattern.m_buffer + p_start);
        size_t hay_n = (m_length - from) / 2;
        auto hit = search_units(hay, hay_n, needle, (p_end - p_start) / 2, exact_case);
        if (!hit)
            return not_found();
        m_range_start = uint32_t(reinterpret_cast<const uint8_t*>(hit) - m_buffer);
        m_range_end = m_range_start + (p_end - p_start);
        if (m_range_end + 2 > m_length)
            clear_condition();
        return true;
    }

    // General walk, character by character, with its own status so that a
    // condition left over from an earlier scan does not end it early.
    ErrorState walk;
    uint32_t pos = m_cursor;
    uint8_t width = m_char_width;
    uint32_t c
        = pos == NO_POSITION ? next_char(nullptr, pos, width, walk) : char_at(pos, width, walk);
    ErrorState pscratch;
    uint32_t first = fold(pattern.char_at(p_start, 0, pscratch), exact_case);
    bool reached_end = false;
    for (;;) {
        while (walk.condition() != COND_END_OF_TEXT && walk.ok() && fold(c, exact_case) != first)
            c = next_char(nullptr, pos, width, walk);
        if (!walk.ok())
            set_error(walk.error());
        if (walk.condition() == COND_END_OF_TEXT || !walk.ok())
            return not_found();
        uint32_t cand = pos;
        uint8_t cand_width = width;
        RangeWalker pw(pattern, p_start, p_end);
        uint32_t tpos = pos;
        uint8_t twidth = width;
        uint32_t tc = c;
        ErrorState tstatus;
        bool matched = false;
        for (;;) {
            if (fold(tc, exact_case) != fold(pw.ch, exact_case))
                break;
            tc = next_char(nullptr, tpos, twidth, tstatus);
            if (tstatus.condition() == COND_END_OF_TEXT)
                reached_end = true;
            pw.advance();
            if (pw.done) {
                matched = true;
                break;
            }
            if (tstatus.condition() == COND_END_OF_TEXT)
                break;
        }
        if (matched) {
            m_range_start = cand;
            m_range_end = tpos;
            if (reached_end)
                clear_condition();
            return true;
        }
        pos = cand;
        width = cand_width;
        c = next_char(nullptr, pos, width, walk);
    }
}

uint32_t count_occurrences(const String& text, const String& pattern, bool exact_case)
{
    String work(text);
    uint32_t n = 0;
    while (work.find(pattern, exact_case)) {
        ++n;
        work.cursor_to_range_end();
    }
    return n;
}

uint32_t String::replace_all(const String& old_text, const String& new_text, int32_t count)
{
    uint32_t start = m_range_start;
    uint32_t end = clip_end(*this);
    uint32_t old_n = old_text.range_byte_length();
    // Nothing to replace in an empty range, and an empty old text would match
    // everywhere without ever advancing.
    if (start >= end || old_n == 0)
        return 0;
    uint32_t new_n = new_text.range_byte_length();

    String out;
    out.set_raw(nullptr, 0, m_unit_kind, m_code_page);
    out.reserve_bytes(m_length);
    out.append_raw(m_buffer, start);
    uint32_t replaced = 0;
    uint32_t pos = start;
    ErrorState scratch;
    while (pos < end) {
        if ((count < 0 || replaced < uint32_t(count))
            && compare_spans(*this, pos, end, old_text, old_text.m_range_start, clip_end(old_text),
                   true, false)
                == 0) {
            out.append_raw(new_text.range_data(), new_n);
            pos = uint32_t(std::min<uint64_t>(uint64_t(pos) + old_n, end));
            ++replaced;
            continue;
        }
        if (count >= 0 && replaced >= uint32_t(count)) {
            out.append_raw(m_buffer + pos, end - pos);
            pos = end;
            break;
        }
        uint32_t next = pos;
        uint8_t width = 0;
        if (m_unit_kind == UNIT_BYTE || m_unit_kind == UNIT_UTF16) {
            next = pos + (m_unit_kind == UNIT_UTF16 ? 2 : 1);
        } else {
            next_char(nullptr, next, width, scratch);
            if (next <= pos)
                next = pos + 1;
        }
        next = std::min(next, end);
        out.append_raw(m_buffer + pos, next - pos);
        pos = next;
    }
    uint32_t new_end = out.byte_length();
    out.append_raw(m_buffer + end, m_length - end);
    if (!out.ok()) {
        set_error(out.error());
        return 0;
    }
    int64_t growth = int64_t(new_end) - int64_t(end);
    if (m_cursor != NO_POSITION) {
        if (m_cursor >= end)
            m_cursor = uint32_t(int64_t(m_cursor) + growth);
        else if (m_cursor >= start)
            m_cursor = start;
    }
    uint32_t cursor = m_cursor;
    uint8_t width = m_char_width;
    bool sensitive = m_sensitive || old_text.m_sensitive || new_text.m_sensitive;
    int32_t text_id = m_text_id;
    uint8_t locked = errors_locked();
    out.m_sensitive = sensitive;
    take(out);
    if (locked)
        lock_errors();
    ErrorState::clear();
    m_text_id = text_id;
    m_range_start = start;
    m_range_end = new_end;
    m_cursor = cursor;
    m_char_width = width;
    return replaced;
}

// ---- case ----

uint8_t* String::to_lower()
{
    if (!m_buffer)
        return nullptr;
    c_wstr();
    if (m_unit_kind == UNIT_UTF16) {
        for (uint32_t i = 0; i + 2 <= m_length; i += 2) {
            char16_t u;
            std::memcpy(&u, m_buffer + i, 2);
            if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) {
                u = char16_t(u + 32);
                std::memcpy(m_buffer + i, &u, 2);
            }
        }
    } else {
        // Bytes and multibyte texts: only ASCII letters, so that trail bytes
        // of a multibyte character never change.
        for (uint32_t i = 0; i < m_length; ++i)
            m_buffer[i] = uint8_t(ascii_lower(m_buffer[i]));
    }
    return m_buffer;
}

// ---- numbers ----
//
// Digits are taken as the original reading has it (code - '0' below 'A',
// code - 'A' + 10 below 'a', code - 'a' + 10 otherwise), nothing rejected.
// A value that leaves the result type stops the parse: the result saturates
// at the nearest bound and error 8 (ERR_POSITION) is recorded.

namespace {

int64_t digit_value(uint32_t c)
{
    if (c < 'A')
        return int64_t(c) - '0';
    if (c < 'a')
        return int64_t(c) - 'A' + 10;
    return int64_t(c) - 'a' + 10;
}

} // namespace

int32_t String::parse_int(uint32_t base)
{
    RangeWalker w(*this, m_range_start, clip_end(*this));
    bool negative = false;
    if (!w.done && (w.ch == '+' || w.ch == '-')) {
        negative = w.ch == '-';
        w.advance();
    }
    __int128 value = 0;
    for (; !w.done; w.advance()) {
        value = value * base + digit_value(w.ch);
        __int128 signed_value = negative ? -value : value;
        if (signed_value > INT32_MAX || signed_value < INT32_MIN) {
            set_error(ERR_POSITION);
            return signed_value > 0 ? INT32_MAX : INT32_MIN;
        }
    }
    return int32_t(negative ? -value : value);
}

uint32_t String::parse_unsigned(uint32_t base)
{
    __int128 value = 0;
    for (RangeWalker w(*this, m_range_start, clip_end(*this)); !w.done; w.advance()) {
        value = value * base + digit_value(w.ch);
        if (value > UINT32_MAX || value < 0) {
            set_error(ERR_POSITION);
            return value > 0 ? UINT32_MAX : 0;
        }
    }
    return uint32_t(value);
}

} // namespace quil
