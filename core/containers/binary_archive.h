// Typed values on a ByteStream: bytes (booleans, small enumerations),
// variable-length numbers and wide texts stored once as UTF-8 and referred
// back to afterwards. One archive object writes, another reads; failures
// clear the stream's ok flag.
//
// Text format: a variable-length number v; 0 the empty text; odd v a
// back-reference to text v >> 1 of the strings table; even v then v >> 1
// bytes of UTF-8, which become the next entry of the table.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/byte_stream.h"
#include "core/containers/chunk_array.h"

#include <cstdint>

namespace quil {

class BinaryArchive {
public:
    BinaryArchive() = default;
    explicit BinaryArchive(ByteStream* stream) { attach(stream); }
    BinaryArchive(const BinaryArchive&) = delete;
    BinaryArchive& operator=(const BinaryArchive&) = delete;
    ~BinaryArchive() { delete[] m_scratch; }

    // Binds the stream (not owned) and empties the strings table.
    void attach(ByteStream* stream);
    ByteStream* stream() const { return m_stream; }
    uint32_t string_count() const { return m_strings.count(); }

    void write_byte(uint8_t value) { m_stream->write_u8(value); }
    void write_zero_byte() { m_stream->write_u8(0); }
    void write_varint(uint32_t value) { m_stream->write_varint(value); }
    // True when the stream is ok and the byte is at most 2.
    [[nodiscard]] bool read_small_enum(uint8_t& value);
    // True when the stream is ok and the byte read is 0.
    [[nodiscard]] bool read_zero_byte();
    [[nodiscard]] bool read_varint(uint32_t& value) { return m_stream->read_varint(value); }

    void write_wide_string(const SharedWString& text);
    [[nodiscard]] bool read_wide_string(SharedWString& out);

private:
    bool grow_scratch(uint32_t n);

    ByteStream* m_stream = nullptr;
    ChunkArray<SharedWString> m_strings;
    uint8_t* m_scratch = nullptr;
    uint32_t m_scratch_size = 0;
};

} // namespace quil
