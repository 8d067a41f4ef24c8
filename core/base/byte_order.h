// Byte-order helpers for the big- and little-endian fields of the file
// formats. Every access goes through memcpy, so any alignment is fine.
#pragma once

#include <cstdint>
#include <cstring>

namespace quil {

// The bytes are taken in the host's own order, so a field of fixed order still needs byte_swap32
// on a host of the other order.
inline uint32_t read_u32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint16_t read_u16(const void* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t byte_swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}
inline uint16_t byte_swap16(uint16_t v)
{
    return __builtin_bswap16(v);
}

inline uint32_t read_be32(const void* p)
{
    // Assembling single bytes gives the same value on any host: 01 02 03 04 reads as 0x01020304.
    // Each byte widens to uint32_t before its shift, since a byte of 0x80 or more shifted by 24 as
    // an int would reach the sign bit.
    auto b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

inline uint16_t read_be16(const void* p)
{
    auto b = static_cast<const uint8_t*>(p);
    // No widening is needed here: the bytes promote to int and the result is at most 0xFFFF.
    return uint16_t(b[0] << 8 | b[1]);
}

inline uint32_t read_le32(const void* p)
{
    auto b = static_cast<const uint8_t*>(p);
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

inline uint16_t read_le16(const void* p)
{
    auto b = static_cast<const uint8_t*>(p);
    return uint16_t(b[1] << 8 | b[0]);
}

inline void write_u32_be(void* p, uint32_t v)
{
    auto b = static_cast<uint8_t*>(p);
    // Each cast keeps only the low eight bits of the shifted value.
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

inline void write_u16_be(void* p, uint16_t v)
{
    auto b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
}

inline void write_u32_le(void* p, uint32_t v)
{
    auto b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

inline void write_u16_le(void* p, uint16_t v)
{
    auto b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

} // namespace quil
