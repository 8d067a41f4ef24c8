// Byte stream: reserving and unchecked writes, checked and unchecked reads,
// the least-significant-group-first variable-length numbers and blocks.
#include "core/containers/byte_stream.h"

#include "core/base/byte_order.h"

namespace quil {

namespace {

// Swapped copies go through a small buffer so that values may straddle pages
// whatever the caller's alignment.
constexpr uint32_t SWAP_CHUNK = 64;

template <typename T> T swap_value(T v)
{
    if constexpr (sizeof(T) == 2)
        return byte_swap16(v);
    else
        return byte_swap32(v);
}

// Needs room reserved by the caller. Swapping in buf leaves src untouched; 150 values go out as
// runs of 64, 64 and 22.
template <typename T> void write_swapped(ChunkArray<>& bytes, uint32_t at, const T* src, uint32_t n)
{
    T buf[SWAP_CHUNK];
    while (n) {
        uint32_t run = n < SWAP_CHUNK ? n : SWAP_CHUNK;
        for (uint32_t k = 0; k < run; ++k)
            buf[k] = swap_value(src[k]);
        bytes.write_at(at, buf, run * sizeof(T));
        at += run * sizeof(T);
        src += run;
        n -= run;
    }
}

// Copies first and swaps in place in dst, so no extra buffer is needed. The caller has checked
// that the bytes exist.
template <typename T> void read_swapped(const ChunkArray<>& bytes, uint32_t at, T* dst, uint32_t n)
{
    bytes.read_at(at, dst, n * uint32_t(sizeof(T)));
    for (uint32_t k = 0; k < n; ++k)
        dst[k] = swap_value(dst[k]);
}

} // namespace

// Each byte carries 7 bits, so the limits are 2^7, 2^14, 2^21 and 2^28: 127 takes one byte and 128
// takes two. Must stay in step with write_varint.
uint32_t varint_size(uint32_t value)
{
    if (value < 0x80)
        return 1;
    if (value < 0x4000)
        return 2;
    if (value < 0x200000)
        return 3;
    if (value < 0x10000000)
        return 4;
    return 5;
}

// The cursor is copied even when copying the bytes fails; the cleared ok flag is then the only
// sign of failure.
ByteStream& ByteStream::operator=(const ByteStream& other)
{
    if (this != &other) {
        if (!m_bytes.copy_from(other.m_bytes))
            m_ok = false;
        else
            m_ok = other.m_ok;
        m_cursor = other.m_cursor;
    }
    return *this;
}

void ByteStream::take_from(ByteStream& other)
{
    // Without this test a self-transfer would reset its own cursor and ok flag below.
    if (this == &other)
        return;
    m_bytes.take_from(other.m_bytes);
    m_cursor = other.m_cursor;
    m_ok = other.m_ok;
    other.m_cursor = 0;
    other.m_ok = true;
}

bool ByteStream::set_length(uint32_t n)
{
    if (n <= length()) {
        m_bytes.drop_back(length() - n);
        return true;
    }
    // For UINT32_MAX, n + 1 would wrap to 0 and the reservation would succeed without making room.
    // Failure returns false and leaves ok alone.
    if (n == UINT32_MAX || !m_bytes.reserve(n + 1))
        return false;
    *m_bytes.at_extend(n) = 0;
    // The extra zero at index n lies just past the new length. This method writes nothing to the
    // bytes between the old length and n.
    m_bytes.drop_back(1);
    return true;
}

void ByteStream::write(const void* src, uint32_t n)
{
    // The sum is taken in 64 bits because a 32-bit one could wrap and pass as a small length.
    if (uint64_t(length()) + n > UINT32_MAX || !m_bytes.reserve_more(n)) {
        m_ok = false;
        return;
    }
    m_bytes.write_at(length(), src, n);
}

void ByteStream::append_reserved(const void* src, uint32_t n)
{
    m_bytes.write_at(length(), src, n);
}

void ByteStream::write_u32_array(const uint32_t* src, uint32_t n)
{
    // Guards the product below: n = 0x40000000 would make n * 4 wrap to 0 and write nothing while
    // ok stayed set.
    if (uint64_t(n) * 4 > UINT32_MAX) {
        m_ok = false;
        return;
    }
    write(src, n * 4);
}

void ByteStream::write_u32_array_be(const uint32_t* src, uint32_t n)
{
    // Reserves for the whole array at once, so the unchecked append that follows cannot stop
    // halfway.
    if (uint64_t(length()) + uint64_t(n) * 4 > UINT32_MAX || !m_bytes.reserve_more(n * 4)) {
        m_ok = false;
        return;
    }
    append_u32_array_be_reserved(src, n);
}

void ByteStream::append_u16_array_be_reserved(const uint16_t* src, uint32_t n)
{
    write_swapped(m_bytes, length(), src, n);
}

void ByteStream::append_u32_array_be_reserved(const uint32_t* src, uint32_t n)
{
    write_swapped(m_bytes, length(), src, n);
}

// The high bit marks the last byte, not a continuation. 300 splits into 0x2C and 0x02 and is
// stored as 0x2C 0x82. The loop body runs at least once, so 0 becomes the single byte 0x80.
void ByteStream::write_varint(uint32_t value)
{
    uint8_t groups[5];
    uint32_t n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    groups[n - 1] |= 0x80;
    write(groups, n);
}

void ByteStream::pad_to(uint32_t a)
{
    static const uint8_t zeros[4] = {};
    if (a < 2 || a > 4)
        return;
    // With a = 4, length 5 gives 3 zeros; the outer remainder turns the 4 of an aligned length
    // into 0.
    uint32_t pad = (a - length() % a) % a;
    if (pad)
        write(zeros, pad);
}

void ByteStream::pad_reserved(uint32_t a)
{
    static const uint8_t zeros[4] = {};
    if (a < 2 || a > 4)
        return;
    uint32_t pad = (a - length() % a) % a;
    if (pad)
        append_reserved(zeros, pad);
}

// Copies other's whole contents from index 0, whatever its cursor. For 5 bytes on an empty stream,
// need is 8 + 4 = 12: the length, the data and 3 zeros.
void ByteStream::write_block(const ByteStream& other)
{
    uint32_t l = other.length();
    uint64_t need = uint64_t(length()) + ((uint64_t(l) + 3) & ~uint64_t(3)) + 4;
    if (need > UINT32_MAX || !m_bytes.reserve(uint32_t(need))) {
        m_ok = false;
        return;
    }
    uint8_t len[4];
    write_u32_be(len, l);
    append_reserved(len, 4);
    m_bytes.copy_range_from(length(), l, other.m_bytes, 0);
    pad_reserved(4);
}

// On too few bytes dst is left untouched, so callers preset it if they look at it. An ok flag
// cleared earlier does not stop the read.
void ByteStream::read(void* dst, uint32_t n)
{
    if (n > remaining()) {
        m_ok = false;
        return;
    }
    read_raw(dst, n);
}

void ByteStream::read_raw(void* dst, uint32_t n)
{
    m_bytes.read_at(m_cursor, dst, n);
    m_cursor += n;
}

void ByteStream::read_u32_array(uint32_t* dst, uint32_t n)
{
    if (uint64_t(n) * 4 > remaining()) {
        m_ok = false;
        return;
    }
    read_raw(dst, n * 4);
}

// The byte count is compared in 64 bits before the unchecked read, so a large n cannot wrap past
// the test.
void ByteStream::read_u16_be_checked(uint16_t* dst, uint32_t n)
{
    if (uint64_t(n) * 2 > remaining()) {
        m_ok = false;
        return;
    }
    read_u16_array_be(dst, n);
}

void ByteStream::read_u32_be_checked(uint32_t* dst, uint32_t n)
{
    if (uint64_t(n) * 4 > remaining()) {
        m_ok = false;
        return;
    }
    read_u32_array_be(dst, n);
}

void ByteStream::read_u16_array_be(uint16_t* dst, uint32_t n)
{
    read_swapped(m_bytes, m_cursor, dst, n);
    m_cursor += n * 2;
}

void ByteStream::read_u32_array_be(uint32_t* dst, uint32_t n)
{
    read_swapped(m_bytes, m_cursor, dst, n);
    m_cursor += n * 4;
}

// Reads groups until a byte with the high bit set: 0x2C 0x82 gives 44 + (2 << 7) = 300. On failure
// the consumed bytes stay consumed and value may hold a partial number.
bool ByteStream::read_varint(uint32_t& value)
{
    value = 0;
    uint32_t shift = 0;
    while (m_cursor < length()) {
        uint8_t byte = *m_bytes.at(m_cursor++);
        if (!m_ok)
            return false;
        uint32_t group = byte & 0x7F;
        // The fifth group holds the top 4 bits of a 32-bit value; anything
        // beyond would shift past 32 bits.
        if (shift == 28 && group > 0x0F) {
            m_ok = false;
            return false;
        }
        value |= group << shift;
        if (byte & 0x80)
            return true;
        shift += 7;
        // Five bytes have been read and none ended the number.
        if (shift > 28) {
            m_ok = false;
            return false;
        }
    }
    m_ok = false;
    return false;
}

bool ByteStream::read_block(ByteStream& out)
{
    // Kept so that a failure puts the cursor back before the length field.
    uint32_t start = m_cursor;
    uint32_t l = 0;
    if (remaining() < 4) {
        m_ok = false;
    } else {
        uint8_t len[4];
        m_bytes.read_at(m_cursor, len, 4);
        l = read_be32(len);
        m_cursor += 4;
    }
    // 64-bit: rounding a length near 2^32 up to 4 must not wrap.
    uint64_t padded = (uint64_t(l) + 3) & ~uint64_t(3);
    if (padded > remaining())
        m_ok = false;
    // Emptied before the test, so a failed call leaves no old bytes in out. The cursor and ok flag
    // of out are not touched.
    out.set_length(0);
    if (!m_ok || !out.m_bytes.reserve(uint32_t(padded))) {
        m_ok = false;
        m_cursor = start;
        return false;
    }
    // The padding is copied along and then dropped: a length of 5 copies 8 bytes and drops 3.
    out.m_bytes.copy_range_from(0, uint32_t(padded), m_bytes, m_cursor);
    m_cursor += uint32_t(padded);
    out.m_bytes.drop_back(uint32_t(padded) - l);
    return true;
}

bool ByteStream::skip(uint32_t n)
{
    // Moving exactly to the end is allowed; a refused skip leaves the cursor in place.
    if (n > remaining())
        return false;
    m_cursor += n;
    return true;
}

} // namespace quil
