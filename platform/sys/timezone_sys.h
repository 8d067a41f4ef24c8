// Local time through the C library's time-zone database (TZ, /etc/localtime).
// Seconds are counted from 1970-01-01 00:00 UTC; "local seconds" are the
// same count read as wall-clock time in the current zone.
#pragma once

#include <cstdint>

namespace quil::platform {

// The zone's offset from UTC at that instant (daylight saving included).
bool local_offset_at(int64_t utc_seconds, int32_t* offset_seconds);
// The UTC instant of a local wall-clock time; a time that is skipped or
// repeated by a daylight-saving change gets the C library's choice.
bool local_to_utc_seconds(int64_t local_seconds, int64_t* utc_seconds);
// Rereads TZ after it was changed (tests, settings).
void timezone_reload();

} // namespace quil::platform
