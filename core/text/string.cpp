// The text value: buffer management, characters and positions, ranges,
// case and numbers. Appending lives in string_append.cpp, comparing and
// searching in string_compare.cpp, scanning in string_scan.cpp, conversions
// in string_convert.cpp and paths in string_path.cpp.
#include "core/text/string.h"

#include "core/text/code_page.h"
#include "core/text/string_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quil {

using namespace string_detail;

namespace {

// Atomic, and read once into a local by the caller, so that the null test and the call see the
// same hook even when another thread swaps it.
std::atomic<AllocFailHook> g_alloc_fail_hook {nullptr};
std::atomic<String::FreeObserver> g_free_observer {nullptr};

// Takes 64 bits so that callers can add the terminator bytes without wrapping. The upper limit
// leaves room for the 22 bytes grow adds to a text of MAX_BUFFER bytes. A null result covers a
// zero size, an oversized request, a refusal by the hook and a failed malloc alike.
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

// Wipes the whole capacity, not just the text length, because shortened texts leave old bytes
// behind their end. The observer runs after the wipe and before the free, so it may still read the
// buffer.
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

uint32_t utf8_trail_count(uint8_t lead)
{
    return utf8_sequence_length(lead) - 1;
}

// Width is what char_width measured, avail what is left of the text. A stray trail byte (0x80 to
// 0xBF) comes back as its own value, while broken, cut-off or undecodable sequences give
// REPLACEMENT_CHAR.
uint32_t utf8_value(const uint8_t* p, uint32_t avail, uint32_t width)
{
    if (p[0] >= 0xF8)
        return REPLACEMENT_CHAR;
    if (p[0] < 0xC0)
        return p[0];
    // A lead whose sequence a byte that is no trail byte broke off.
    if (width < utf8_sequence_length(p[0]))
        return REPLACEMENT_CHAR;
    // Here the sequence is cut off by the end of the text: char_width reports the full width then,
    // so this test keeps the decoder from reading past the buffer.
    if (width > avail)
        return REPLACEMENT_CHAR;
    uint32_t cp = 0;
    return utf8_decode(p, width, cp) == width ? cp : REPLACEMENT_CHAR;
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

// The member initialisers have already run, so the assignment finds a null buffer and has nothing
// to release.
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
    // set_raw leaves the width at 0, meaning not yet measured; a new text starts with 1, as a
    // default one does.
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
    // Recorded after assign, since set_raw clears the error state.
    if (tag == CODEPAGE_UTF16)
        set_error(ERR_UNIT_KIND);
}

String::~String()
{
    release_bytes(m_buffer, m_capacity, m_sensitive);
}

// Leaves range, cursor and width alone; callers must reset them, or they would still describe the
// freed text.
void String::release_buffer()
{
    release_bytes(m_buffer, m_capacity, m_sensitive);
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = 0;
}

// Copies the range, not the whole text: from a text of 10 bytes with range [3, 7) the result has 4
// bytes, capacity 6 and range [0, 4). The source's error state and cursor are not taken over. If
// the allocation fails, this text is empty but already carries the source's tags and sensitive
// flag.
String& String::operator=(const String& other)
{
    if (this == &other)
        return *this;
    // Must come before the sensitive flag is overwritten, so that the old buffer is wiped or not
    // by its own flag.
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

// Unlike a copy, a move takes the whole buffer with its range, cursor and error state as they are.
// The source keeps its unit kind, code page and text id, and can be filled again.
void String::take(String& other)
{
    if (this == &other)
        return;
    // Uses this text's own flag, so it has to precede the copy of m_sensitive below.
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

// A null source with a length is rejected before anything changes, so the old text survives that
// error. A failed allocation, by contrast, leaves the text empty with the new tags. The sensitive
// flag and the text id are kept in both cases.
void String::set_raw(const void* bytes, uint32_t length, UnitKind kind, int32_t tag)
{
    if (!bytes && length != 0) {
        set_error(ERR_NULL_SOURCE);
        return;
    }
    // The old buffer is freed before the new bytes are copied, so bytes must not point into this
    // text.
    release_buffer();
    ErrorState::clear();
    m_unit_kind = kind;
    m_code_page = tag;
    m_range_start = 0;
    m_range_end = 0;
    m_cursor = NO_POSITION;
    // Zero means the width at the cursor is unknown; char_at and next_mb_char then measure it
    // themselves.
    m_char_width = 0;
    if (length == 0)
        return;
    // The two extra bytes hold a terminator wide enough for UTF-16 and are counted in m_capacity,
    // not in m_length.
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

// Keeps the buffer, its capacity, the tags and the sensitive flag, so the text can be refilled
// without allocating.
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

// Rewinds without touching the text: the bytes and the length stay, the range becomes empty and
// the next step returns the first character.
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

// Differs from clear in that it drops the sensitive flag and keeps the error state and the width.
// The flag may fall only after the release, which still needs it for the wipe.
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
    // Fits because the capacity includes two bytes beyond the text.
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

// The stored range may reach beyond the text; with 10 bytes of text, range [4, 20) counts 6 bytes.
uint32_t String::range_byte_length() const
{
    uint32_t end = clip_end(*this);
    return m_range_start < end ? end - m_range_start : 0;
}

const uint8_t* String::range_data() const
{
    // Clamped so that a range starting behind the text gives the address of its end, not one
    // outside the buffer.
    return m_buffer ? m_buffer + std::min(m_range_start, m_length) : nullptr;
}

// Tests the half-open range as stored, without clipping it to the text.
bool String::in_range(uint32_t pos) const
{
    return pos != NO_POSITION && pos >= m_range_start && pos < m_range_end;
}

bool String::reserve_bytes(uint32_t n)
{
    // Compared in 64 bits, because n + 2 could wrap in 32 and make a small buffer look large
    // enough.
    if (uint64_t(m_capacity) >= uint64_t(n) + 2)
        return true;
    return grow(n);
}

bool String::reserve_chars(uint32_t n)
{
    // UTF-16 doubles the count; the other kinds reserve one byte per character, multibyte text
    // included.
    uint64_t bytes = m_unit_kind == UNIT_UTF16 ? uint64_t(n) * 2 : n;
    if (bytes > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        return false;
    }
    return reserve_bytes(uint32_t(bytes));
}

// The new buffer is filled before the old one is released, so a failure leaves the text as it was.
// Range and cursor are offsets and stay valid, but pointers from data() or c_str() do not.
bool String::grow(uint32_t n)
{
    // A request below the current length is raised to it; otherwise the copy below would overrun
    // the new buffer.
    n = std::max(n, m_length);
    if (n > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        return false;
    }
    // Two bytes for the terminator and 20 to spare: reserve_bytes(10) on an empty text allocates
    // 32 bytes, so later requests up to 30 need no new buffer.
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

// Here count is the new end of the text, not the size of the part to write: offset 4 and count 10
// reserve 14 bytes, set the length to 10 and the range to [4, 10). No terminator is written and
// the cursor stays.
uint8_t* String::write_window(uint32_t offset, uint32_t count)
{
    uint64_t need = uint64_t(offset) + count;
    if (need > MAX_BUFFER) {
        set_error(ERR_NO_MEMORY);
        return nullptr;
    }
    // An error recorded earlier also refuses the window, even when the room is there.
    if (!reserve_bytes(uint32_t(need)) || !ok())
        return nullptr;
    m_length = count;
    m_range_start = offset;
    m_range_end = count;
    return m_buffer + offset;
}

// Drops everything outside the range and rebases the cursor. With range [3, 8), a cursor at 5
// moves to 2, one at 9 to the new end 5, and one at 1 becomes NO_POSITION. An empty range goes
// through make_empty, which also resets the text id and the error state.
void String::keep_range()
{
    uint32_t start = m_range_start;
    uint32_t end = clip_end(*this);
    if (start >= end) {
        make_empty();
        return;
    }
    uint32_t n = end - start;
    // memmove, since source and target overlap whenever the kept part is longer than start.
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
        // The old width belonged to another character, so it is marked unknown.
        m_char_width = 0;
    }
}

// The length of this text never changes: a longer source is cut to the room, a shorter one padded.
// A UTF-16 range of 8 bytes given 4 takes those 4 and two 16-bit spaces. Kind and code page must
// match, as nothing is converted.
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
    // memmove also covers the case where other is this very text.
    if (n)
        std::memmove(dst, other.range_data(), n);
    uint32_t i = n;
    if (m_unit_kind == UNIT_UTF16) {
        const char16_t space = u' ';
        for (; i + 2 <= room; i += 2)
            std::memcpy(dst + i, &space, 2);
    }
    // Pads single-byte texts, and in UTF-16 the odd byte that is left when the range does not hold
    // whole units.
    for (; i < room; ++i)
        dst[i] = ' ';
    return n;
}

int32_t String::range_byte_sum() const
{
    uint32_t sum = 0;
    const uint8_t* p = range_data();
    // Bytes count as signed, so 0x41 and 0xFF add up to 64. The sum is kept unsigned because its
    // wraparound is defined.
    for (uint32_t i = 0, n = range_byte_length(); i < n; ++i)
        sum += uint32_t(int32_t(int8_t(p[i])));
    return int32_t(sum);
}

uint32_t String::hash() const
{
    uint32_t h = 0;
    uint32_t pos = 0;
    uint8_t width = 0;
    // Local position, width and status keep the walk from moving the cursor or recording its end
    // condition in the text.
    ErrorState scratch;
    for (;;) {
        uint32_t c = next_char(nullptr, pos, width, scratch);
        if (scratch.condition() == COND_END_OF_TEXT || !scratch.ok())
            break;
        h ^= (pos % 2 == 0) ? c << 1 : c;
    }
    return h;
}

// ---- characters and positions ----

uint32_t String::trail_byte_count(uint8_t lead, ErrorState& status) const
{
    if (m_code_page == CODEPAGE_UTF8)
        return utf8_trail_count(lead);
    if (m_code_page == CODEPAGE_UNKNOWN)
        return 0;
    // A negative count means the code page cannot be used; the error is recorded and the lead is
    // treated as a single byte.
    int32_t trail = double_byte_trail_count(m_code_page, lead);
    if (trail < 0) {
        status.set_error(ERR_CODE_PAGE);
        return 0;
    }
    return uint32_t(trail);
}

// Needs pos < m_length. In UTF-8 the bytes E2 82 41 give width 2, because 41 breaks the sequence
// off, but E2 82 at the end of the text give 3. The width may therefore reach past the text, and
// callers add it in 64 bits or check the bytes left.
uint32_t String::char_width(uint32_t pos, ErrorState& status) const
{
    const uint32_t trail = trail_byte_count(m_buffer[pos], status);
    if (m_code_page != CODEPAGE_UTF8)
        return trail + 1;
    uint32_t have = 0;
    while (have < trail && pos + 1 + have < m_length && (m_buffer[pos + 1 + have] & 0xC0) == 0x80)
        ++have;
    // Cut off by the end of the text, the sequence stays one character.
    return have < trail && pos + 1 + have < m_length ? have + 1 : trail + 1;
}

uint32_t String::decode_mb_char(uint32_t pos, uint8_t width) const
{
    if (!m_buffer || pos >= m_length)
        return 0;
    uint32_t avail = m_length - pos;
    if (m_code_page == CODEPAGE_UTF8)
        return utf8_value(m_buffer + pos, avail, width);
    // A double-byte character is lead and trail joined, so 82 A0 gives 0x82A0. A lead whose trail
    // byte is missing comes back alone.
    if (width == 2 && avail >= 2)
        return uint32_t(m_buffer[pos]) << 8 | m_buffer[pos + 1];
    return m_buffer[pos];
}

uint32_t String::char_at(uint32_t pos, uint8_t width, ErrorState& status) const
{
    // Before the first character there is nothing to read: in an empty text that counts as the
    // end, otherwise as a misplaced cursor.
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
        // An odd last byte is not a whole unit and counts as the end.
        if (m_length - pos < 2) {
            status.set_condition(COND_END_OF_TEXT);
            return 0;
        }
        char16_t u;
        // memcpy, because pos may be odd and a direct 16-bit read would need alignment.
        std::memcpy(&u, m_buffer + pos, 2);
        return u;
    }
    case UNIT_MULTIBYTE:
        if (width == 0)
            width = uint8_t(std::min<uint32_t>(char_width(pos, status), 8));
        return decode_mb_char(pos, width);
    default:
        status.set_error(ERR_UNIT_KIND);
        return 0;
    }
}

// Steps by the width of the character being left, then measures the new one, so pos and width must
// travel together. At the end pos becomes m_length and further calls stay there.
uint32_t String::next_mb_char(
    int32_t* lines, uint32_t& pos, uint8_t& width, ErrorState& status) const
{
    uint64_t next;
    if (pos == NO_POSITION) {
        next = 0;
    } else {
        uint32_t w = width;
        // A position at or behind the end has no lead byte to measure, and char_width would read
        // outside the text.
        if (w == 0)
            w = pos < m_length ? char_width(pos, status) : 1;
        next = uint64_t(pos) + w;
    }
    if (next >= m_length) {
        status.set_condition(COND_END_OF_TEXT);
        pos = m_length;
        return 0;
    }
    pos = uint32_t(next);
    width = uint8_t(std::min<uint32_t>(char_width(pos, status), 8));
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
        // With 5 bytes the units at 0 and 2 are returned; the next would need byte 5, so the odd
        // last byte is skipped and the end reported.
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
    // The text is its own status block, so the end condition stays recorded in it until something
    // clears it.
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
        // 64 bits, as the last width may carry p beyond the length. Errors go to scratch and do
        // not reach the text.
        for (uint64_t p = 0; p < m_length; ++count)
            p += char_width(uint32_t(p), scratch);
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
        // Starts at the range start, which should be a character boundary. A character that begins
        // inside the range counts even if it ends outside.
        for (uint64_t p = start; p < end; ++count)
            p += char_width(uint32_t(p), scratch);
        return count;
    }
    default:
        return 0;
    }
}

// Selects characters [first, end) by index, clamped to the text, and returns how many were
// selected. In UTF-16, select_chars(1, 3) sets the byte range [2, 6) and returns 2.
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
        // Cuts off an odd last byte so that the range ends on a whole unit.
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
        // One pass finds both ends. For 61 C3 A9 62 in UTF-8 and characters [1, 2), the start is
        // met at byte 1 and the end at byte 3. An index not met leaves its end at m_length.
        for (; p < m_length; ++index) {
            if (index == first)
                start_byte = uint32_t(p);
            if (index == end) {
                end_byte = uint32_t(p);
                break;
            }
            if (index >= first)
                ++inside;
            p += char_width(uint32_t(p), scratch);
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
    // The character under the cursor stays outside the range; with no cursor position the range is
    // empty.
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

// The offsets are not checked against the text, so the snapshot should come from the same,
// unchanged text. The error state is not part of it.
void String::restore_position(const ScanPosition& in)
{
    m_range_start = in.range_start;
    m_range_end = in.range_end;
    m_cursor = in.cursor;
    m_char_width = in.char_width;
}

// Swaps the range for what lies beside it. In 10 bytes with range [3, 6), after gives [6, 10) and
// otherwise [0, 3). A range starting at 0 has nothing before it and always yields the part behind;
// one reaching the end yields the part before it even when after is set.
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

// Works from the cursor to the end of the text and ignores the old range; the cursor itself stays.
// For "  ab c " with a new cursor, start stops at 2 and end follows the last non-blank to 6, so
// the inner blank is kept.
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
        // Nothing but blanks: the range becomes empty at the end. The clamp covers a cursor set
        // beyond the text.
        uint32_t at = std::min(pos, m_length);
        m_range_start = at;
        m_range_end = at;
    } else {
        uint32_t start = pos;
        uint32_t end = pos;
        while (scratch.condition() != COND_END_OF_TEXT) {
            bool blank = is_blank_char(c);
            c = next_char(nullptr, pos, width, scratch);
            // pos already stands behind the character just judged, so end is the offset after the
            // last non-blank.
            if (!blank)
                end = pos;
        }
        m_range_start = start;
        m_range_end = end;
    }
    clear_condition();
}

void String::select_word_at_cursor()
{
    const uint32_t end = clip_end(*this);
    // A cursor outside the range, NO_POSITION included, counts as standing at the range start.
    const uint32_t at = m_cursor >= m_range_start && m_cursor < end ? m_cursor : m_range_start;
    // The first run of non-blanks that ends after the cursor: the one holding
    // it, or the next one when the cursor stands on a blank.
    uint32_t word_start = NO_POSITION;
    for (RangeWalker w(*this, m_range_start, end); !w.done; w.advance()) {
        if (!is_blank_char(w.ch)) {
            if (word_start == NO_POSITION)
                word_start = w.pos;
            continue;
        }
        // In "ab cd" with the cursor on the blank at 2, "ab" ends at 2, which is not behind the
        // cursor, so it is dropped and "cd" is taken.
        if (word_start != NO_POSITION && w.pos > at) {
            m_range_start = word_start;
            m_range_end = w.pos;
            return;
        }
        word_start = NO_POSITION;
    }
    // The range ended inside a word, or no word was left; the second case gives an empty range at
    // the end.
    m_range_start = word_start != NO_POSITION ? word_start : std::max(m_range_start, end);
    m_range_end = std::max(m_range_start, end);
}

bool String::is_blank() const
{
    // An empty range counts as blank.
    for (RangeWalker w(*this, m_range_start, clip_end(*this)); !w.done; w.advance())
        if (!is_blank_char(w.ch))
            return false;
    return true;
}

// ---- case ----

uint8_t* String::to_lower()
{
    if (!m_buffer)
        return nullptr;
    // Called for its side effect, the two terminator bytes; the caller gets the raw buffer address
    // and can read it as a terminated text.
    c_wstr();
    if (m_unit_kind == UNIT_UTF16) {
        for (uint32_t i = 0; i + 2 <= m_length; i += 2) {
            char16_t u;
            std::memcpy(&u, m_buffer + i, 2);
            // Beyond ASCII this covers the Latin-1 capitals, 32 below their small letters: 0xC4
            // becomes 0xE4. 0xD7 is the multiplication sign and has no small form.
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

// Both 'F' and 'f' give 15, whatever the base. Characters below '0' give negative values, '/' for
// example -1.
int64_t digit_value(uint32_t c)
{
    if (c < 'A')
        return int64_t(c) - '0';
    if (c < 'a')
        return int64_t(c) - 'A' + 10;
    return int64_t(c) - 'a' + 10;
}

} // namespace

// Reads one optional sign, then the whole range; an empty range gives 0. The cursor is not moved.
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
        // The sign is applied before the test because the negative side reaches one further:
        // "-2147483648" is exact, while "2147483648" saturates at INT32_MAX. Testing after each
        // digit also keeps the 128-bit value from overflowing.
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
        // Signs are not handled here but read as digits: in "-5" the '-' counts as -3, so the
        // parse stops at once with 0 and an error.
        if (value > UINT32_MAX || value < 0) {
            set_error(ERR_POSITION);
            return value > 0 ? UINT32_MAX : 0;
        }
    }
    return uint32_t(value);
}

} // namespace quil
