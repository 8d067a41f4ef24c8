// Number-to-text conversion of the small helpers.
#include "core/util/small_utils.h"

namespace quil {

char* unsigned_to_text(uint32_t value, char* buffer, uint32_t radix)
{
    if (radix < 2 || radix > 36)
        radix = 10;
    // Radix 2 needs the most digits, 32 for a full value.
    char digits[33];
    int n = 0;
    // The body runs once even for 0, giving "0". Digits come lowest first: 26 in radix 16 yields
    // 'a', then '1', and is reversed to "1a".
    do {
        uint32_t d = value % radix;
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= radix;
    } while (value);
    for (int k = 0; k < n; ++k)
        buffer[k] = digits[n - 1 - k];
    buffer[n] = 0;
    return buffer;
}

} // namespace quil
