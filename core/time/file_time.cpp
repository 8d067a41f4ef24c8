// FileTime conversions, texts and storage.
#include "core/time/file_time.h"
#include "core/time/date_time.h"
#include "core/time/time_text.h"
#include "platform/sys/clock_sys.h"

#include <new>

namespace quil {

using namespace time_detail;

namespace {

// Converts 100-nanosecond tick counts since 1601 to and from Unix or Palm seconds, calendar
// fields, DateTime values, texts and bytes. The tick count is the hub: to_fields splits it,
// from_fields checks fields and rebuilds it, and the texts and to_date_time go through these two.
// Differences are taken in unsigned arithmetic, which wraps below zero and is then read as a
// signed number or reported as not fitting. The clock-text functions at the end work on minutes
// after midnight and use no ticks.
constexpr uint64_t TICKS_PER_SECOND = 10000000ull;
constexpr uint64_t TICKS_PER_DAY = 864000000000ull;
constexpr int64_t DAYS_1601_TO_1970 = 134774;

int32_t days_in_month(int32_t year, int32_t month)
{
    static const int32_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

String* new_text(const std::u16string& s)
{
    auto* out = new (std::nothrow) String;
    if (!out)
        return nullptr;
    if (!assign_text(*out, s)) {
        delete out;
        return nullptr;
    }
    return out;
}

} // namespace

FileTime FileTime::now()
{
    return of(platform::system_time_100ns());
}

int FileTime::compare(const FileTime& other) const
{
    return value() < other.value() ? -1 : value() > other.value() ? 1 : 0;
}

int64_t FileTime::seconds_between(const FileTime& other) const
{
    // The unsigned difference wraps when other is later, and the cast turns it negative. The
    // divisor is cast too, or the division would be unsigned. It truncates toward zero: 9.5 s
    // gives 9 and -9.5 s gives -9.
    return int64_t(value() - other.value()) / int64_t(TICKS_PER_SECOND);
}

double FileTime::seconds_between_real(const FileTime& other) const
{
    return double(int64_t(value() - other.value())) * 1e-7;
}

void FileTime::add_seconds(int64_t n)
{
    // A negative n works through modulo 2^64 arithmetic: -1 adds 2^64 - 10000000, which takes one
    // second off.
    set_value(value() + uint64_t(n) * TICKS_PER_SECOND);
}

FileTime FileTime::from_unix_time(uint64_t seconds, uint32_t ms)
{
    // Milliseconds keep their low 16 bits, so 70000 counts as 4464; values from 1000 to 65535
    // carry into the seconds.
    return of(((seconds + UNIX_EPOCH_SECONDS) * 1000 + uint16_t(ms)) * 10000);
}

uint64_t FileTime::to_unix_time(bool* fits) const
{
    // An instant before 1970 wraps to at least 1833029933770 seconds, so the 32-bit test reports
    // it as not fitting; the wrapped quotient is still returned.
    uint64_t q = (value() - UNIX_EPOCH_100NS) / TICKS_PER_SECOND;
    if (fits)
        *fits = (q >> 32) == 0;
    return q;
}

FileTime FileTime::from_palm_time(uint64_t seconds, uint32_t ms)
{
    return of(((seconds + PALM_EPOCH_SECONDS) * 1000 + uint16_t(ms)) * 10000);
}

uint64_t FileTime::to_palm_time(bool* fits) const
{
    uint64_t q = (value() - PALM_EPOCH_100NS) / TICKS_PER_SECOND;
    if (fits)
        *fits = (q >> 32) == 0;
    return q;
}

void FileTime::to_unix_ms(int64_t* days, int64_t* ms_of_day) const
{
    int64_t ms = int64_t(value() - UNIX_EPOCH_100NS) / 10000;
    int64_t d = ms / 86400000;
    int64_t r = ms % 86400000;
    // Division rounds toward zero, so a negative remainder is moved into the previous day: -1 ms
    // becomes day -1, 86399999 ms.
    if (r < 0) {
        r += 86400000;
        --d;
    }
    if (days)
        *days = d;
    if (ms_of_day)
        *ms_of_day = r;
}

bool FileTime::to_fields(int32_t* year, int32_t* month, int32_t* day, int32_t* weekday,
    int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* ms) const
{
    uint64_t v = value();
    if (v >> 63)
        return false;
    int64_t days = int64_t(v / TICKS_PER_DAY);
    uint64_t rest = v % TICKS_PER_DAY;
    int64_t y;
    int32_t m0, d;
    // civil_from_days counts from 1970 and gives a zero-based month, hence the shift of the day
    // count here and the + 1 below.
    civil_from_days(days - DAYS_1601_TO_1970, y, m0, d);
    auto put = [](int32_t* p, int64_t x) {
        if (p)
            *p = int32_t(x);
    };
    put(year, y);
    put(month, m0 + 1);
    put(day, d);
    put(weekday, (days + 1) % 7); // 1601-01-01 was a Monday
    put(hours, rest / (3600 * TICKS_PER_SECOND));
    put(minutes, rest / (60 * TICKS_PER_SECOND) % 60);
    put(seconds, rest / TICKS_PER_SECOND % 60);
    put(ms, rest / 10000 % 1000);
    return true;
}

bool FileTime::from_fields(int32_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes,
    int32_t seconds, int32_t ms)
{
    // The month test must precede days_in_month, which indexes a table with it. The lower year
    // limit keeps the day count from being negative at the unsigned cast, and the upper one keeps
    // the ticks below 2^63, the range to_fields accepts.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1
        || day > days_in_month(year, month) || hours < 0 || hours > 23 || minutes < 0
        || minutes > 59 || seconds < 0 || seconds > 59 || ms < 0 || ms > 999)
        return false;
    int64_t days = make_day(year, month - 1, day, nullptr) + DAYS_1601_TO_1970;
    uint64_t secs = uint64_t(days) * 86400 + uint64_t(hours) * 3600 + uint64_t(minutes) * 60
        + uint64_t(seconds);
    set_value(secs * TICKS_PER_SECOND + uint64_t(ms) * 10000);
    return true;
}

DateTime FileTime::to_date_time() const
{
    int32_t y, mo, d, h, mi, s, ms;
    if (!to_fields(&y, &mo, &d, nullptr, &h, &mi, &s, &ms))
        return DateTime();
    return DateTime(double(make_day(y, mo - 1, d, nullptr)) * MS_PER_DAY + make_time(h, mi, s, ms));
}

String* FileTime::to_text(bool with_time) const
{
    int32_t f[7] = {};
    if (!to_fields(&f[0], &f[1], &f[2], nullptr, &f[3], &f[4], &f[5], &f[6]))
        return nullptr;
    std::u16string s;
    // Width 1 means no zero padding, so 5 January 2005 at 11:30:00.250 becomes 2005/1/5
    // 11:30:0:250, which parse reads back.
    append_number(s, f[0], 1);
    s.push_back(u'/');
    append_number(s, f[1], 1);
    s.push_back(u'/');
    append_number(s, f[2], 1);
    s.push_back(u' ');
    if (with_time) {
        for (int i = 3; i < 7; ++i) {
            append_number(s, f[i], 1);
            if (i < 6)
                s.push_back(u':');
        }
    }
    return new_text(s);
}

bool FileTime::parse(const String& text)
{
    std::u32string c = chars_of(text);
    int32_t f[7] = {0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    int runs = 0;
    while (runs < 7 && i < c.size()) {
        // Two separators in a row, or other text where a run should start, end the scan without an
        // error; what follows is ignored once three runs are read.
        if (c[i] < '0' || c[i] > '9')
            break;
        int64_t v = 0;
        while (i < c.size() && c[i] >= '0' && c[i] <= '9') {
            v = v * 10 + (c[i++] - '0');
            // Checked after each digit, so v stays far below the int64_t limit and the narrowing
            // to int32_t loses nothing.
            if (v > 0x7FFFFFFF)
                return false;
        }
        f[runs++] = int32_t(v);
        if (i < c.size())
            ++i; // the single separator
    }
    if (runs < 3)
        return false;
    return from_fields(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

String* FileTime::to_rfc1123_date() const
{
    int32_t y, mo, d, wd, h, mi, s;
    if (!to_fields(&y, &mo, &d, &wd, &h, &mi, &s, nullptr))
        return nullptr;
    std::u16string t;
    t += DAY_ABBREVIATIONS[wd];
    append_ascii(t, ", ");
    append_number(t, d, 2);
    t.push_back(u' ');
    t += MONTH_ABBREVIATIONS[mo - 1];
    t.push_back(u' ');
    append_number(t, y, 4);
    t.push_back(u' ');
    append_number(t, h, 2);
    t.push_back(u':');
    append_number(t, mi, 2);
    t.push_back(u':');
    append_number(t, s, 2);
    append_ascii(t, " GMT");
    return new_text(t);
}

void FileTime::store(uint8_t* buffer, size_t& offset) const
{
    if (buffer) {
        for (int i = 0; i < 4; ++i) {
            buffer[offset + i] = uint8_t(low >> (8 * i));
            buffer[offset + 4 + i] = uint8_t(high >> (8 * i));
        }
    }
    offset += 8;
}

bool FileTime::load(const uint8_t*& cursor, size_t& remaining)
{
    if (!cursor || remaining < 8)
        return false;
    // The loop ORs bytes in, so old contents must be cleared first.
    low = high = 0;
    for (int i = 0; i < 4; ++i) {
        low |= uint32_t(cursor[i]) << (8 * i);
        high |= uint32_t(cursor[4 + i]) << (8 * i);
    }
    cursor += 8;
    remaining -= 8;
    return true;
}

int64_t current_utc_day(int64_t* ms_of_day)
{
    int64_t days = 0, ms = 0;
    FileTime::now().to_unix_ms(&days, &ms);
    if (ms_of_day)
        *ms_of_day = ms;
    return days;
}

int32_t parse_hhmm(const String& text)
{
    std::u32string c = chars_of(text);
    size_t colon = c.find(U':');
    if (colon == std::u32string::npos || colon == 0 || colon + 1 >= c.size())
        return -1;
    auto number = [&](size_t from, size_t to) -> int64_t {
        int64_t v = 0;
        for (size_t i = from; i < to; ++i) {
            // The limit on v is tested before the next digit is added, so v can't pass 10009 and
            // long digit strings can't overflow.
            if (c[i] < '0' || c[i] > '9' || v > 1000)
                return -1;
            v = v * 10 + (c[i] - '0');
        }
        return v;
    };
    int64_t h = number(0, colon), m = number(colon + 1, c.size());
    if (h < 0 || h > 23 || m < 0 || m > 59)
        return -1;
    return int32_t(h * 60 + m);
}

void format_hhmm(int32_t minutes, String& out)
{
    std::u16string s;
    // 1440 is written as 24:00, the end of the day, though parse_hhmm rejects hour 24.
    if (minutes >= 0 && minutes <= 1440) {
        append_number(s, minutes / 60, 2);
        s.push_back(u':');
        append_number(s, minutes % 60, 2);
    }
    assign_text(out, s);
}

} // namespace quil
