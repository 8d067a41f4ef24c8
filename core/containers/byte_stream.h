// In-memory byte stream over a paged array of bytes (pages of 32) with a
// read cursor and a sticky ok flag: any overrun or failed allocation clears
// the flag, and a caller tests it once after a sequence of operations.
// Machine order is little-endian; big-endian arrays are swapped on the way.
#pragma once

#include "core/containers/chunk_array.h"

#include <cstdint>

namespace quil {

// Bytes that ByteStream::write_varint uses for value (1 to 5).
uint32_t varint_size(uint32_t value);

class ByteStream {
public:
    ByteStream()
        : m_bytes(1, 5, 8, 0)
    {
    }
    ByteStream(const ByteStream& other)
        : ByteStream()
    {
        *this = other;
    }
    ByteStream& operator=(const ByteStream& other);
    // Takes other's pages, cursor and ok flag; other is left empty and ok.
    void take_from(ByteStream& other);

    // Frees the bytes and sets ok; the cursor stays where it was.
    void clear()
    {
        m_bytes.clear();
        m_ok = true;
    }

    bool is_ok() const { return m_ok; }
    void set_failed() { m_ok = false; }
    uint32_t length() const { return m_bytes.count(); }
    uint32_t cursor() const { return m_cursor; }
    void set_cursor(uint32_t cursor) { m_cursor = cursor; }
    uint32_t remaining() const { return m_cursor < length() ? length() - m_cursor : 0; }
    ChunkArray<>& bytes() { return m_bytes; }
    const ChunkArray<>& bytes() const { return m_bytes; }

    // Shrinking only lowers the length; growing stores a zero at index n.
    bool set_length(uint32_t n);

    // Reserving writes: out of memory clears ok and writes nothing.
    void write(const void* src, uint32_t n);
    void write_u8(uint8_t value) { write(&value, 1); }
    void write_u32_array(const uint32_t* src, uint32_t n);
    void write_u32_array_be(const uint32_t* src, uint32_t n);
    void write_varint(uint32_t value);
    // Zero bytes up to a multiple of a (1, 2 or 4).
    void pad_to(uint32_t a);
    // 32-bit big-endian length, the bytes, zeros to a multiple of 4.
    void write_block(const ByteStream& other);

    // Writes into room the caller reserved (no check, ok untouched).
    void append_reserved(const void* src, uint32_t n);
    void append_u16_array_be_reserved(const uint16_t* src, uint32_t n);
    void append_u32_array_be_reserved(const uint32_t* src, uint32_t n);
    void pad_reserved(uint32_t a);

    // Checked reads: too few bytes clear ok and leave the cursor.
    void read(void* dst, uint32_t n);
    void read_u8(uint8_t& value) { read(&value, 1); }
    void read_u32_array(uint32_t* dst, uint32_t n);
    void read_u16_be_checked(uint16_t* dst, uint32_t n);
    void read_u32_be_checked(uint32_t* dst, uint32_t n);
    // Consumes the bytes it read; fails on a number longer than 5 bytes or
    // above 32 bits.
    [[nodiscard]] bool read_varint(uint32_t& value);
    [[nodiscard]] bool read_block(ByteStream& out);
    // False past the end, without clearing ok.
    bool skip(uint32_t n);

    // Unchecked reads: the caller knows the bytes are there.
    void read_raw(void* dst, uint32_t n);
    void read_u16_array_be(uint16_t* dst, uint32_t n);
    void read_u32_array_be(uint32_t* dst, uint32_t n);

    // Hands n bytes from the cursor to sink(offset, data, length), one call
    // per contiguous run, advancing offset and cursor. A sink answering false
    // stops the transfer; the result is whether every run was taken.
    template <typename Sink> bool write_to(Sink&& sink, uint32_t offset, uint32_t n)
    {
        if (n > remaining())
            n = remaining();
        while (n) {
            uint32_t run;
            const uint8_t* p = m_bytes.span_at(m_cursor, run);
            if (run > n)
                run = n;
            if (!sink(offset, p, run))
                return false;
            offset += run;
            m_cursor += run;
            n -= run;
        }
        return true;
    }

private:
    ChunkArray<> m_bytes;
    uint32_t m_cursor = 0;
    bool m_ok = true;
};

} // namespace quil
