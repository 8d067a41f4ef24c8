// Clocks: the steady clock for intervals and timers, the 32-bit tick count,
// and the system (UTC) time in 100-nanosecond units since 1601-01-01.
#pragma once

#include <cstdint>

namespace quil::platform {

// Milliseconds on a monotonic clock with an arbitrary origin.
int64_t steady_ms();
// Milliseconds since an arbitrary origin, wrapping at 2^32.
uint32_t tick_count();
// 100-ns intervals since 1601-01-01 UTC.
uint64_t system_time_100ns();

} // namespace quil::platform
