// Small helpers that several tables and records use: number to text, the
// larger of two values, the default command handler, id hand-over, pairs.
#pragma once

#include <cstdint>

namespace quil {

// The value in radix (2 to 36, lower-case digits) as zero-terminated 8-bit
// text; buffer holds at least 33 bytes. Returns buffer.
char* unsigned_to_text(uint32_t value, char* buffer, uint32_t radix);

inline int32_t max_int(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

// Default entry of a table of command handlers: 0 whatever it is given.
template <typename... Args> inline int32_t always_zero(Args&&...)
{
    return 0;
}

// A record's stored 32-bit id, which is set to -1.
inline int32_t take_id(int32_t& stored)
{
    int32_t id = stored;
    stored = -1;
    return id;
}

template <typename T> inline T identity(T value)
{
    return value;
}

struct Pair {
    int32_t first = 0;
    int32_t second = 0;
};

} // namespace quil
