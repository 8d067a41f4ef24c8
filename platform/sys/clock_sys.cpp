// Clocks over clock_gettime.
#include "platform/sys/clock_sys.h"

#include <time.h>

namespace quil::platform {

namespace {
// Reads the monotonic clock for intervals and the realtime clock for dates, the latter shifted by
// the 11644473600 seconds between 1601 and 1970.
constexpr uint64_t UNIX_EPOCH_100NS = 116444736000000000ull;
}

int64_t steady_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t tick_count()
{
    // The cast keeps the low 32 bits, so 4294967296 ms reads as 0.
    return uint32_t(steady_ms());
}

uint64_t system_time_100ns()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return UNIX_EPOCH_100NS + uint64_t(int64_t(ts.tv_sec)) * 10000000ull
        + uint64_t(ts.tv_nsec / 100);
}

} // namespace quil::platform
