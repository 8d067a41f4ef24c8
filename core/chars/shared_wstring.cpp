// SharedWString and SharedWStringPool: windows on reference-counted UTF-16
// buffers with copy on first write.
#include "core/chars/shared_wstring.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "core/chars/char_props.h"
#include "core/text/string.h"

namespace quil {

namespace {

// Both new_units and new_buffer draw on this, so turning a shared buffer into a private one spends
// two allocations. With a limit of 1 the array is granted and the SharedWBuffer refused, which
// sends adopt_array down its failure path.
thread_local int32_t t_allocation_limit = -1;

bool allocation_allowed()
{
    if (t_allocation_limit < 0)
        return true;
    if (t_allocation_limit == 0)
        return false;
    --t_allocation_limit;
    return true;
}

char16_t* new_units(uint64_t n)
{
    // Callers pass 64-bit sums unchecked and rely on this test. It comes first so that an
    // oversized request does not use up a permitted allocation.
    if (n > UINT32_MAX || !allocation_allowed())
        return nullptr;
    // Null means failure to the callers, so a request for 0 units still gets a one-unit array.
    return new (std::nothrow) char16_t[n ? n : 1];
}

SharedWBuffer* new_buffer(const SharedWBuffer& contents)
{
    if (!allocation_allowed())
        return nullptr;
    SharedWBuffer* b = new (std::nothrow) SharedWBuffer;
    if (b)
        *b = contents;
    return b;
}

// A buffer that takes an array of new[] and deletes it when it ends; null
// (the array still the caller's) when memory runs out.
SharedWBuffer* new_owning_buffer(char16_t* array, uint32_t capacity)
{
    return new_buffer(SharedWBuffer {1, 1, array, capacity});
}

// A buffer over characters that outlive it (capacity 0, never written).
SharedWBuffer* new_external_buffer(const char16_t* chars)
{
    return new_buffer(SharedWBuffer {1, 0, const_cast<char16_t*>(chars), 0});
}

// Gives up one reference. The last one frees the buffer, and its array too if owned, so a caller
// must overwrite its own pointer afterwards.
void drop(SharedWBuffer* b)
{
    if (!b || --b->references > 0)
        return;
    if (b->owns)
        delete[] b->chars;
    delete b;
}

// The ranges may overlap: insert_chars and erase shift units within one array.
void copy_units(char16_t* to, const char16_t* from, uint32_t n)
{
    // A value without a buffer has null chars(), which must not reach memmove even for zero bytes.
    if (n)
        std::memmove(to, from, size_t(n) * sizeof(char16_t));
}

bool is_blank(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// 0-9, A-Z and a-z as 0-35; 36 for anything else.
uint32_t digit_value(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    // Not below any base up to 36, so parse_digits rejects the unit with its ordinary digit test.
    return 36;
}

// The value so far must stay below this before each further digit. The
// limits alone let the last digit of base 10 and of odd bases wrap around,
// so the caller also checks the result against 32 bits.
uint64_t digit_limit(uint32_t base)
{
    switch (base) {
    case 2:
        return 1ull << 31;
    case 8:
        return 1ull << 29;
    case 10:
        // This is 429496730. After 429496729 the digit 5 gives 4294967295, which fits, while 6
        // gives 4294967296, which only the 32-bit check in parse_digits catches.
        return 0x1999999A;
    case 16:
        return 1ull << 28;
    default:
        return 0xFFFFFFFFull / base + 1;
    }
}

bool parse_digits(const char16_t* units, uint32_t count, uint32_t base, uint32_t& out)
{
    if (base == 0 || count == 0)
        return false;
    uint64_t limit = digit_limit(base);
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t d = digit_value(units[i]);
        if (d >= base || value >= limit)
            return false;
        value = value * base + d;
        if (value > 0xFFFFFFFFull)
            return false;
    }
    // Set after the whole run has passed, so a failed parse leaves the caller's variable alone.
    out = uint32_t(value);
    return true;
}

// [from, to) of a value of length n, with to -1 meaning n.
void clamp_range(uint32_t n, uint32_t& from, int32_t to, uint32_t& end)
{
    // With n 10, from 12 and to 5, the end becomes 5 and from is pulled back to 5. The range is
    // then empty, and end - from cannot wrap.
    end = (to < 0 || uint32_t(to) > n) ? n : uint32_t(to);
    if (from > end)
        from = end;
}

constexpr char16_t HEX_DIGITS[] = u"0123456789ABCDEF";

bool kept_in_component(char16_t c)
{
    // The search length of 9 leaves out the literal's terminating zero, so a zero unit is not kept
    // and is escaped as %00.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
        || std::char_traits<char16_t>::find(u"-_.!~*'()", 9, c) != nullptr;
}

bool kept_in_uri(char16_t c)
{
    return kept_in_component(c) || std::char_traits<char16_t>::find(u"$&+,/:=?@", 9, c) != nullptr;
}

// Decoded characters a whole URI keeps in their escaped form.
bool reserved_in_uri(uint32_t n)
{
    // strchr also finds the terminating zero. Without the test for 0, a decoded %00 would count as
    // a delimiter and stay escaped.
    return n != 0 && n < 0x80 && std::strchr("$&+,/:;=?@", int(n)) != nullptr;
}

int hex_value(char16_t c)
{
    uint32_t d = digit_value(c);
    return d < 16 ? int(d) : -1;
}

} // namespace

void SharedWString::set_allocation_limit_for_testing(int32_t n)
{
    t_allocation_limit = n;
}

// ---- life and sharing ----

SharedWString::SharedWString(const SharedWString& other)
    : m_start(other.m_start)
    , m_length(other.m_length)
    , m_buffer(other.m_buffer)
{
    if (m_buffer)
        ++m_buffer->references;
}

SharedWString::SharedWString(SharedWString&& other) noexcept
    : m_start(other.m_start)
    , m_length(other.m_length)
    , m_buffer(other.m_buffer)
{
    // The reference moves along with the pointer and the count stays as it is. Were the pointer
    // left behind, the other's destructor would drop a reference it no longer holds.
    other.m_start = other.m_length = 0;
    other.m_buffer = nullptr;
}

SharedWString::SharedWString(const char16_t* text)
    : SharedWString(text, text ? uint32_t(std::char_traits<char16_t>::length(text)) : 0)
{
}

SharedWString::SharedWString(const char16_t* text, uint32_t count)
{
    // A constructor cannot report failure: when memory runs out the value is simply empty.
    // insert_chars compares lengths for this reason.
    if (text && count)
        append_chars(text, count);
}

SharedWString SharedWString::from_bytes(const char* bytes, uint32_t count)
{
    SharedWString s;
    char16_t* out = nullptr;
    if (bytes && count && s.write_span(out, 0, count)) {
        // Going through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes
        // U+00E9, not U+FFE9.
        for (uint32_t i = 0; i < count; ++i)
            out[i] = uint8_t(bytes[i]);
    }
    return s;
}

SharedWString& SharedWString::operator=(const SharedWString& other)
{
    if (this == &other)
        return *this;
    // The other's buffer gains its reference before ours is dropped, so that
    // assigning a window of the same buffer never frees it in between.
    if (other.m_buffer)
        ++other.m_buffer->references;
    drop(m_buffer);
    m_start = other.m_start;
    m_length = other.m_length;
    m_buffer = other.m_buffer;
    return *this;
}

SharedWString& SharedWString::operator=(SharedWString&& other) noexcept
{
    if (this != &other) {
        drop(m_buffer);
        m_start = other.m_start;
        m_length = other.m_length;
        m_buffer = other.m_buffer;
        other.m_start = other.m_length = 0;
        other.m_buffer = nullptr;
    }
    return *this;
}

void SharedWString::release()
{
    drop(m_buffer);
    m_buffer = nullptr;
    m_start = m_length = 0;
}

// Handles what assign_shared_substring declines: another buffer, a window past the end, or an
// empty one. The index is cut first so that the subtraction cannot wrap: length 10, index 8 and
// count 5 give 2 units. An empty window releases the buffer instead of keeping it.
void SharedWString::assign_other_substring(
    const SharedWString& other, uint32_t index, uint32_t count)
{
    index = std::min(index, other.m_length);
    count = std::min(count, other.m_length - index);
    if (count == 0) {
        release();
        return;
    }
    uint32_t start = other.m_start + index;
    // On the same buffer the value already holds its reference, so just the window moves.
    if (other.m_buffer != m_buffer) {
        ++other.m_buffer->references;
        drop(m_buffer);
        m_buffer = other.m_buffer;
    }
    m_start = start;
    m_length = count;
}

void SharedWString::assign_tail(const SharedWString& other, uint32_t index)
{
    assign_substring(other, index, other.m_length - std::min(index, other.m_length));
}

void SharedWString::assign_left(const SharedWString& other, uint32_t n)
{
    assign_substring(other, 0, n);
}

void SharedWString::assign_right(const SharedWString& other, uint32_t n)
{
    n = std::min(n, other.m_length);
    assign_substring(other, other.m_length - n, n);
}

// The two bounds may come in either order: 7 and 3 give the four units from index 3 to 6.
void SharedWString::assign_between(const SharedWString& other, uint32_t a, uint32_t b)
{
    uint32_t lo = std::min(a, b);
    assign_substring(other, lo, std::max(a, b) - lo);
}

bool SharedWString::attach_external(const char16_t* chars, uint32_t count)
{
    // The new buffer is made before the old one is dropped, so a failure leaves the value intact.
    // Since it does not own its characters, owns_alone is false and the next reserve copies them
    // out.
    SharedWBuffer* b = new_external_buffer(chars);
    if (!b)
        return false;
    drop(m_buffer);
    m_buffer = b;
    m_start = 0;
    m_length = chars ? count : 0;
    return true;
}

// A private buffer with enough room is left alone, and one that is too small gets a larger array
// inside the same SharedWBuffer. A shared, wrapped or absent buffer is replaced through
// adopt_array. In the last two cases pointers taken earlier from chars() or writable() no longer
// refer to this value's text.
bool SharedWString::reserve(uint32_t n)
{
    n = std::max(n, m_length);
    if (owns_alone()) {
        // Capacity counts from the start of the array, so units skipped by trim or erase use up
        // room. With capacity 10, start 4 and n 8 the sum is 12, and the text moves to a new array
        // at start 0.
        if (uint64_t(m_start) + n <= m_buffer->capacity)
            return true;
        char16_t* array = new_units(n);
        if (!array)
            return false;
        copy_units(array, chars(), m_length);
        delete[] m_buffer->chars;
        m_buffer->chars = array;
        m_buffer->capacity = n;
        m_start = 0;
        return true;
    }
    // Here the value is empty and no room was asked for, so no buffer is made. After reserve(0) a
    // value of length 0 may therefore have none, and writable() must not be called on it.
    if (n == 0)
        return true;
    char16_t* array = new_units(n);
    if (!array)
        return false;
    copy_units(array, chars(), m_length);
    return adopt_array(array, m_length, n);
}

// Takes over the array whether or not it succeeds, so callers must not delete it. The old buffer
// is dropped last: a failure keeps the old text, and callers can copy from chars() up to the call.
bool SharedWString::adopt_array(char16_t* array, uint32_t count, uint32_t capacity)
{
    SharedWBuffer* b = new_owning_buffer(array, capacity);
    if (!b) {
        delete[] array;
        return false;
    }
    drop(m_buffer);
    m_buffer = b;
    m_start = 0;
    m_length = count;
    return true;
}

bool SharedWString::make_unique()
{
    if (reserve(0))
        return true;
    release();
    return false;
}

bool SharedWString::points_into_own(const char16_t* p) const
{
    if (!m_buffer || !m_buffer->owns || !p)
        return false;
    // std::less orders pointers into unrelated arrays consistently, which the built-in comparison
    // does not promise.
    std::less<const char16_t*> before;
    return !before(p, m_buffer->chars) && before(p, m_buffer->chars + m_buffer->capacity);
}

bool SharedWString::reserve_append(uint32_t extra)
{
    uint64_t need = uint64_t(m_length) + extra;
    if (need > UINT32_MAX)
        return false;
    // With length 100 and 1 extra unit, 101 are needed and 158 (100 + 50 + 8) are reserved. With
    // 100 extra, 200 exceeds 158 and the exact need is reserved. The exact need is also tried when
    // the larger request fails.
    if (owns_alone() && m_start + need > m_buffer->capacity) {
        // A buffer that is already private grows by half again, so that a
        // loop of appends copies each unit a bounded number of times.
        uint64_t grown = std::min<uint64_t>(UINT32_MAX, m_length + m_length / 2 + 8);
        if (grown > need && reserve(uint32_t(grown)))
            return true;
    }
    return reserve(uint32_t(need));
}

// ---- reading ----

int SharedWString::compare_chars(const char16_t* units, uint32_t count, bool prefix) const
{
    const char16_t* mine = chars();
    uint32_t n = std::min(m_length, count);
    for (uint32_t i = 0; i < n; ++i) {
        if (mine[i] != units[i])
            return units[i] < mine[i] ? 1 : -1;
    }
    // The prefix flag forgives extra units in this value alone: "abc" against "ab" gives 0 with
    // it, but "ab" against "abc" gives -1 either way.
    if (count > m_length)
        return -1;
    if (count < m_length && !prefix)
        return 1;
    return 0;
}

int SharedWString::compare(const SharedWString& other, bool prefix) const
{
    return compare_chars(other.chars(), other.m_length, prefix);
}

bool SharedWString::find_char(char16_t c, uint32_t& index, uint32_t from, int32_t to) const
{
    uint32_t end;
    clamp_range(m_length, from, to, end);
    const char16_t* p = chars();
    for (uint32_t i = from; i < end; ++i) {
        if (p[i] == c) {
            index = i;
            return true;
        }
    }
    return false;
}

uint32_t SharedWString::index_of_char(char16_t c, uint32_t from, int32_t to) const
{
    uint32_t index;
    if (find_char(c, index, from, to))
        return index;
    // An end past the text is cut to the length, so length 10 and to 20 give 10.
    return (to < 0 || uint32_t(to) > m_length) ? m_length : uint32_t(to);
}

uint32_t SharedWString::count_char(char16_t c, uint32_t from, int32_t to) const
{
    uint32_t end;
    clamp_range(m_length, from, to, end);
    const char16_t* p = chars();
    return uint32_t(std::count(p + from, p + end, c));
}

uint32_t SharedWString::find(const SharedWString& other, uint32_t from) const
{
    if (!m_buffer || !other.m_buffer)
        return 0;
    // Keeps the subtraction for last below from wrapping when the other text is longer than this
    // one. An empty text that has a buffer passes and matches at from.
    if (from > m_length || other.m_length > m_length - from)
        return m_length;
    const char16_t* hay = chars();
    const char16_t* needle = other.chars();
    uint32_t last = m_length - other.m_length;
    for (uint32_t i = from; i <= last; ++i) {
        if (std::equal(needle, needle + other.m_length, hay + i))
            return i;
    }
    return m_length;
}

namespace {

template <typename T, typename Convert>
bool copy_out(const char16_t* units, uint32_t length, T* buffer, uint32_t size, bool terminate,
    Convert convert)
{
    if (size == 0 || !buffer)
        return false;
    bool fits = uint64_t(length) + (terminate ? 1 : 0) <= size;
    // Five units into a buffer of 4 copy 3 plus the zero with terminate, or 4 without it. Both
    // answer false.
    uint32_t n = fits ? length : (terminate ? size - 1 : size);
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = convert(units[i]);
    if (terminate)
        buffer[n] = 0;
    return fits;
}

} // namespace

bool SharedWString::copy_to(char16_t* buffer, uint32_t size, bool terminate) const
{
    return copy_out(chars(), m_length, buffer, size, terminate, [](char16_t c) { return c; });
}

bool SharedWString::copy_to_narrow(char* buffer, uint32_t size, bool terminate) const
{
    return copy_out(
        chars(), m_length, buffer, size, terminate, [](char16_t c) { return char(uint8_t(c)); });
}

char16_t* SharedWString::dup_chars(bool terminate) const
{
    // The sum is taken in 64 bits, so a length of UINT32_MAX plus the zero is refused by new_units
    // instead of wrapping to 0.
    char16_t* out = new_units(uint64_t(m_length) + (terminate ? 1 : 0));
    if (!out)
        return nullptr;
    copy_units(out, chars(), m_length);
    if (terminate)
        out[m_length] = 0;
    return out;
}

bool SharedWString::to_string(String& out) const
{
    // The String takes a byte count, and twice the length must still fit 32 bits.
    if (m_length > UINT32_MAX / 2)
        return false;
    out.assign(chars(), m_length * 2, CODEPAGE_UTF16);
    return out.ok();
}

bool SharedWString::parse_unsigned(uint32_t base, uint32_t& out) const
{
    return parse_digits(chars(), m_length, base, out);
}

bool SharedWString::parse_int(uint32_t base, int32_t& out) const
{
    if (m_length == 0)
        return false;
    const char16_t* p = chars();
    uint32_t i = 0;
    bool negative = false;
    if (p[0] == u'+' || p[0] == u'-') {
        negative = p[0] == u'-';
        // Blanks are skipped only after a sign: "- 5" gives -5, while " 5" fails at its first
        // unit. A sign alone leaves no digits, which parse_digits refuses.
        for (i = 1; i < m_length && is_blank(p[i]); ++i) { }
    }
    uint32_t magnitude;
    // The bound keeps both conversions to int32_t in range. It also refuses -2147483648, whose
    // magnitude is exactly 2^31.
    if (!parse_digits(p + i, m_length - i, base, magnitude) || magnitude >= 0x80000000u)
        return false;
    out = negative ? -int32_t(magnitude) : int32_t(magnitude);
    return true;
}

// ---- writing ----

bool SharedWString::append(const SharedWString& other)
{
    return append_part(other, 0, other.m_length);
}

bool SharedWString::append_part(const SharedWString& other, uint32_t index, uint32_t count)
{
    index = std::min(index, other.m_length);
    count = std::min(count, other.m_length - index);
    if (count == 0)
        return true;
    // Holding the other's buffer keeps its characters alive while ours is
    // replaced (the other may be this value or share its buffer).
    SharedWString keep(other);
    // When the other is this value, keep raises the count to 2. That forces a copy into a new
    // array while the source stays readable through keep.
    if (!reserve_append(count))
        return false;
    append_raw_chars(keep.chars() + index, count);
    return true;
}

bool SharedWString::append_chars(const char16_t* units, uint32_t count)
{
    if (count == 0 || !units)
        return true;
    SharedWString keep;
    // The extra reference makes owns_alone false, so reserve_append copies to a new array instead
    // of deleting the one that units points into.
    if (points_into_own(units))
        keep = *this;
    if (!reserve_append(count))
        return false;
    append_raw_chars(units, count);
    return true;
}

bool SharedWString::append_fill(char16_t unit, uint32_t count)
{
    if (count == 0)
        return true;
    if (!reserve_append(count))
        return false;
    append_raw_fill(unit, count);
    return true;
}

void SharedWString::append_raw(const SharedWString& other)
{
    append_raw_chars(other.chars(), other.m_length);
}

void SharedWString::append_raw_part(const SharedWString& other, uint32_t index, uint32_t count)
{
    append_raw_chars(other.chars() + index, count);
}

// Checks nothing: for a count above 0 the value must already have a private buffer with room
// behind its length, normally from reserve. Otherwise this writes past the array or into text that
// other values see.
void SharedWString::append_raw_chars(const char16_t* units, uint32_t count)
{
    if (count == 0)
        return;
    copy_units(writable() + m_length, units, count);
    m_length += count;
}

void SharedWString::append_raw_fill(char16_t unit, uint32_t count)
{
    if (count == 0)
        return;
    std::fill_n(writable() + m_length, count, unit);
    m_length += count;
}

bool SharedWString::insert_chars(const char16_t* units, uint32_t count, uint32_t index)
{
    if (count == 0 || !units)
        return true;
    index = std::min(index, m_length);
    SharedWString keep;
    if (points_into_own(units)) {
        // The source sits in our own buffer; inserting moves it, so insert a
        // copy instead.
        SharedWString copy(units, count);
        // A shorter copy means the constructor ran out of memory. A full copy has its own buffer,
        // so the call below does not come back to this branch.
        if (copy.m_length != count)
            return false;
        return insert_chars(copy.chars(), count, index);
    }
    if (!reserve_append(count))
        return false;
    char16_t* p = writable();
    // The tail moves before the new units land on it. Inserting "XY" at 1 in "abcd" first moves
    // "bcd" to index 3, then writes at 1 and 2.
    copy_units(p + index + count, p + index, m_length - index);
    copy_units(p + index, units, count);
    m_length += count;
    return true;
}

bool SharedWString::erase(uint32_t index, uint32_t count)
{
    index = std::min(index, m_length);
    count = std::min(count, m_length - index);
    if (count == 0)
        return true;
    // Cutting the tail, or the head below, just narrows the window. It needs no allocation and
    // leaves other values on the same buffer untouched.
    if (index + count == m_length) {
        m_length = index;
        return true;
    }
    if (index == 0) {
        m_start += count;
        m_length -= count;
        return true;
    }
    if (owns_alone()) {
        char16_t* p = writable();
        copy_units(p + index, p + index + count, m_length - index - count);
        m_length -= count;
        return true;
    }
    // A cut in the middle of a shared buffer joins the two remaining pieces in a new array. Length
    // 10, index 3 and count 4 copy units 0-2 and then 7-9.
    uint32_t n = m_length - count;
    char16_t* array = new_units(n);
    if (!array)
        return false;
    copy_units(array, chars(), index);
    copy_units(array + index, chars() + index + count, n - index);
    return adopt_array(array, n, n);
}

bool SharedWString::remove_char(char16_t unit)
{
    // Counting first spares a shared buffer from being copied when nothing matches, and gives the
    // exact size of the new array otherwise.
    uint32_t hits = count_char(unit);
    if (hits == 0)
        return true;
    const char16_t* from = chars();
    uint32_t n = m_length - hits;
    if (owns_alone()) {
        char16_t* p = writable();
        m_length = uint32_t(std::remove(p, p + m_length, unit) - p);
        return true;
    }
    char16_t* array = new_units(n);
    if (!array)
        return false;
    std::remove_copy(from, from + m_length, array, unit);
    return adopt_array(array, n, n);
}

bool SharedWString::replace_char(char16_t from, char16_t to, int32_t count)
{
    if (from == to || count == 0)
        return true;
    // Gives the value its own buffer before the search, so shared text is copied even if the unit
    // does not occur.
    if (!reserve(0))
        return false;
    char16_t* p = m_length ? writable() : nullptr;
    // No length exceeds UINT32_MAX, so this stands for no limit.
    uint32_t left = count < 0 ? UINT32_MAX : uint32_t(count);
    for (uint32_t i = 0; i < m_length && left; ++i) {
        if (p[i] == from) {
            p[i] = to;
            --left;
        }
    }
    return true;
}

bool SharedWString::write_span(char16_t*& out, uint32_t index, uint32_t count)
{
    out = nullptr;
    if (count == 0)
        return true;
    uint64_t end = uint64_t(index) + count;
    if (end > UINT32_MAX || !reserve(uint32_t(end)))
        return false;
    out = write_span_raw(index, count);
    return true;
}

// The caller must have reserved index + count units, as write_span does.
char16_t* SharedWString::write_span_raw(uint32_t index, uint32_t count)
{
    if (count == 0)
        return nullptr;
    char16_t* p = writable();
    // Units behind the old length may hold remains of earlier text. With length 2, index 5 and
    // count 3, units 2-4 become 0 and the length becomes 8.
    if (index > m_length)
        std::fill(p + m_length, p + index, char16_t(0));
    m_length = std::max(m_length, index + count);
    return p + index;
}

bool SharedWString::append_unsigned(uint32_t value, uint32_t base)
{
    if (base < 2 || base > 36)
        return false;
    // Base 2 needs up to 32 digits. From base 8 on, 255 takes at most three (377) and the largest
    // value at most eleven (37777777777).
    if (!reserve_append(base < 8 ? 32 : (value < 256 ? 3 : 11)))
        return false;
    char16_t digits[32];
    uint32_t n = 0;
    // Digits come out lowest first and are reversed below. Testing at the end lets 0 produce one
    // digit.
    do {
        uint32_t d = value % base;
        digits[n++] = char16_t(d < 10 ? u'0' + d : u'A' + d - 10);
        value /= base;
    } while (value);
    char16_t* p = writable() + m_length;
    for (uint32_t i = 0; i < n; ++i)
        p[i] = digits[n - 1 - i];
    m_length += n;
    return true;
}

bool SharedWString::append_int(int32_t value)
{
    if (!reserve_append(11))
        return false;
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        append_raw_fill(u'-', 1);
        // Negating as unsigned also works for -2147483648, whose magnitude does not fit int32_t: 0
        // - 0x80000000 is 0x80000000 again.
        magnitude = 0u - magnitude;
    }
    return append_unsigned(magnitude, 10);
}

// Writes no units, so a shared buffer stays shared. The pointer advances together with m_start
// because the right-hand loop indexes from the new start.
void SharedWString::trim(bool left, bool right)
{
    const char16_t* p = chars();
    if (left) {
        uint32_t skip = 0;
        while (skip < m_length && is_blank(p[skip]))
            ++skip;
        m_start += skip;
        m_length -= skip;
        p += skip;
    }
    if (right) {
        while (m_length && is_blank(p[m_length - 1]))
            --m_length;
    }
}

bool SharedWString::to_lower()
{
    if (!reserve(0))
        return false;
    // reserve(0) may have left an empty value without a buffer, and writable() would then go
    // through a null pointer.
    if (m_length == 0)
        return true;
    char16_t* p = writable();
    for (uint32_t i = 0; i < m_length; ++i)
        p[i] = char_to_lower(p[i]);
    return true;
}

bool SharedWString::assign_string(const String& text)
{
    if (text.is_empty()) {
        release();
        return true;
    }
    // A conversion that fell back to the system ANSI page still succeeded.
    String copy(text);
    // Conversion changes the String it is called on, hence the copy. If it fails, this value keeps
    // its old text.
    if (!copy.to_utf16())
        return false;
    // An odd last byte is left out by the division.
    uint32_t n = copy.byte_length() / 2;
    if (n == 0) {
        release();
        return false;
    }
    char16_t* array = new_units(n);
    if (!array)
        return false;
    copy_units(array, copy.wide_data(), n);
    return adopt_array(array, n, n);
}

// Reads the old text through p and creates an output array at the first unit that changes. The
// value itself is untouched until adopt_array, so p stays valid and running out of memory loses
// nothing.
bool SharedWString::url_code(bool encode, bool component)
{
    const char16_t* p = chars();
    const uint32_t n = m_length;
    // Encoding turns one unit into at most three, and decoding never lengthens the text, so the
    // writes below need no bounds checks.
    const uint64_t room = encode ? uint64_t(n) * 3 : n;
    char16_t* out = nullptr;
    uint32_t w = 0;
    bool ok = true;
    // Units up to `i` are unchanged until `out` exists; then every unit is
    // written to it.
    auto start_output = [&](uint32_t i) {
        out = new_units(room);
        if (out) {
            copy_units(out, p, i);
            w = i;
        }
        return out != nullptr;
    };
    for (uint32_t i = 0; i < n;) {
        char16_t c = p[i];
        if (encode) {
            // Units above 0xFF pass through unescaped. Those up to 0xFF are escaped by their own
            // value and not as UTF-8: U+00E9 becomes %E9.
            bool keep = c > 0xFF || (component ? kept_in_component(c) : kept_in_uri(c));
            if (keep) {
                if (out)
                    out[w++] = c;
            } else {
                if (!out && !start_output(i))
                    return false;
                out[w++] = u'%';
                out[w++] = HEX_DIGITS[c >> 4];
                out[w++] = HEX_DIGITS[c & 15];
            }
            ++i;
            continue;
        }
        if (c == u'%') {
            // Just the '%' goes; a unit after it is handled in the next round, so a final "%4"
            // gives "4".
            if (n - i - 1 < 2) {
                // A '%' too close to the end is dropped.
                if (!out && !start_output(i))
                    return false;
                ++i;
                continue;
            }
            int hi = hex_value(p[i + 1]);
            int lo = hex_value(p[i + 2]);
            uint32_t value = uint32_t(hi * 16 + lo);
            // "%2F" stays escaped in a whole URI but becomes '/' in a component.
            if (hi < 0 || lo < 0 || (!component && reserved_in_uri(value))) {
                // Kept as written: an invalid pair (which fails the call) or a
                // delimiter that would change the URI's structure.
                ok = ok && hi >= 0 && lo >= 0;
                // Without an output array there is nothing to copy: start_output later takes over
                // all units before the first change.
                if (out) {
                    copy_units(out + w, p + i, 3);
                    w += 3;
                }
            } else {
                if (!out && !start_output(i))
                    return false;
                // One pair gives one unit, so "%41" becomes 'A' and the bytes of a multi-byte
                // sequence are not joined.
                out[w++] = char16_t(value);
            }
            i += 3;
            continue;
        }
        if (c == u'+') {
            if (!out && !start_output(i))
                return false;
            out[w++] = u' ';
        } else if (out) {
            out[w++] = c;
        }
        ++i;
    }
    // If no unit changed, the value keeps its buffer, shared or not. After an invalid pair the
    // decoded text is still adopted although the answer is false.
    if (out && !adopt_array(out, w, uint32_t(room)))
        return false;
    return ok;
}

bool SharedWString::format_args(
    const SharedWString* arguments, uint32_t count, SharedWString& out) const
{
    // Counts each argument once as a first estimate. One used several times may exceed it, and the
    // appends then grow the result.
    uint64_t total = m_length;
    for (uint32_t i = 0; i < count; ++i)
        total += arguments[i].m_length;
    SharedWString result;
    if (total > UINT32_MAX || !result.reserve(uint32_t(total)))
        return false;
    const char16_t* p = chars();
    uint32_t segment = 0; // first unit not yet copied
    for (uint32_t i = 0; i < m_length; ++i) {
        if (p[i] != u'%' || i + 1 == m_length)
            continue;
        char16_t next = p[i + 1];
        if (next != u'%' && (next < u'0' || next > u'9'))
            continue;
        if (!result.append_chars(p + segment, i - segment))
            return false;
        if (next == u'%') {
            if (!result.append_fill(u'%', 1))
                return false;
        } else {
            // A single digit is read, so "%10" is argument 1 followed by a literal '0'.
            uint32_t number = next == u'0' ? 10 : uint32_t(next - u'0');
            if (number <= count && !result.append(arguments[number - 1]))
                return false;
        }
        // Copying resumes behind the two-unit marker. The extra step of i keeps the second '%' of
        // "%%" from starting a new marker.
        segment = i + 2;
        ++i;
    }
    if (!result.append_chars(p + segment, m_length - segment))
        return false;
    // The result is built apart, so out may be this value or one of the arguments, and a failure
    // leaves it unchanged.
    out = std::move(result);
    return true;
}

// ---- pool ----

void SharedWStringPool::set_block_size(uint32_t n)
{
    m_block.release();
    m_used = 0;
    // The pointer leads into the released block and must go with it. The next pack that needs a
    // block allocates one of the new size.
    m_write_base = nullptr;
    m_block_size = n;
}

// Copies the value's units behind those already used in the block and turns the value into a
// window on them. Later writes to the value copy it out again, because the pool's own reference
// keeps the block shared.
SharedWString& SharedWStringPool::pack(SharedWString& value, bool force)
{
    const uint32_t n = value.length();
    // A value with a buffer of its own is cheap enough unless it is tiny.
    if (!force && n > 3 && value.is_sole_owner())
        return value;
    if (m_block.m_buffer && value.same_buffer(m_block))
        return value;
    // Too long for a block, or no block to be had: the value only loses the
    // rest of a buffer it shares.
    auto make_private = [&]() -> SharedWString& {
        // If no private copy can be made, a forced value loses its text, while an unforced one
        // stays on its shared buffer.
        if (!value.reserve(0) && force)
            value.release();
        return value;
    };
    if (n >= m_block_size)
        return make_private();
    // A rest too small for this value is given up: with blocks of 100 and 95 used, 8 units start a
    // new block. Values already packed keep the old one alive through their references.
    if (!m_write_base || m_block_size - m_used < n) {
        m_block.release();
        m_write_base = nullptr;
        m_used = 0;
        char16_t* base = nullptr;
        // Spanning the whole block sets its length to the block size. assign_substring cuts
        // windows at that length, so a shorter one would truncate packed values.
        if (!m_block.write_span(base, 0, m_block_size))
            return make_private();
        m_write_base = base;
    }
    // Writes straight into a shared buffer, past copy on write. This works because the units from
    // m_used on belong to no packed value yet.
    copy_units(m_write_base + m_used, value.chars(), n);
    value.assign_substring(m_block, m_used, n);
    m_used += n;
    return value;
}

// ---- the text boundary ----

std::u16string utf16_of(const SharedWString& text)
{
    // A value without a buffer has null chars(), which must not be given to the std::u16string
    // constructor.
    return text.chars() ? std::u16string(text.chars(), text.length()) : std::u16string();
}

SharedWString shared_of(std::u16string_view units)
{
    // Without this test the cast below would cut the size to its low 32 bits and copy just part of
    // the text.
    if (units.size() > UINT32_MAX)
        return SharedWString();
    return SharedWString(units.data(), uint32_t(units.size()));
}

} // namespace quil
