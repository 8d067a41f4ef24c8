// Local-time conversions over localtime_r, gmtime_r and mktime.
#include "platform/sys/timezone_sys.h"

#include <time.h>

namespace quil::platform {

bool local_offset_at(int64_t utc_seconds, int32_t* offset_seconds)
{
    time_t t = time_t(utc_seconds);
    tm local;
    if (!localtime_r(&t, &local))
        return false;
    *offset_seconds = int32_t(local.tm_gmtoff);
    return true;
}

bool local_to_utc_seconds(int64_t local_seconds, int64_t* utc_seconds)
{
    time_t t = time_t(local_seconds);
    tm fields;
    if (!gmtime_r(&t, &fields))
        return false;
    fields.tm_isdst = -1;
    fields.tm_wday = -1; // mktime writes it on success; -1 is also a valid result
    time_t r = mktime(&fields);
    if (fields.tm_wday == -1)
        return false;
    *utc_seconds = int64_t(r);
    return true;
}

void timezone_reload()
{
    tzset();
}

} // namespace quil::platform
