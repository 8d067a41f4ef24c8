// Calendar arithmetic, DateTime components, text form and parser, and the
// conversions between local time and UTC.
#include "core/time/date_time.h"
#include "core/time/file_time.h"
#include "core/time/locale_format.h"
#include "core/time/time_text.h"
#include "platform/sys/timezone_sys.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quil {

using namespace time_detail;

namespace {

// Holds a moment as a double counting milliseconds from 1970-01-01 UTC, with NaN for no valid
// time. Reading splits that count into a day number and a time of day, and civil_from_days turns
// the day number into a date; writing goes back through make_day, make_time and time_clip. Local
// time is reached by utc_local_convert on the way in or out, so the stored value stays in UTC.
// Months count from 0 throughout, and there is no year 0: the year before 1 is -1.
constexpr int64_t DAYS_BEFORE[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// This is 100,000,000 days of 86,400,000 ms; time_clip refuses the bound itself.
constexpr double MAX_TIME = 8.64e15;

int64_t floor_div(int64_t a, int64_t b)
{
    // C++ division cuts toward zero, so -1 / 4 gives 0 where the floor is -1. Dates before the
    // starting point need the floor.
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

// By 400-year eras of 146097 days, so the last day of each cycle stays in
// the year that ends there.
void civil_from_days(int64_t z, int64_t& y, int32_t& m, int32_t& d)
{
    // Moves day 0 to 1 March of year 0, which puts the leap day at the end of a counted year. For
    // 1970-01-01, z becomes 719468, era 4, doe 135080, yoe 369 and y 1969; doy 306 gives mp 10,
    // hence day 1 and month 0.
    z += 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = int32_t(doy - (153 * mp + 2) / 5 + 1);
    m = int32_t(mp < 10 ? mp + 2 : mp - 10); // 0-11
    // January and February close a year counted from March, so they belong to the next calendar
    // year: 1969 becomes 1970 in the example above.
    if (m <= 1)
        ++y;
}

namespace {

bool split(double t, DateFields& f)
{
    if (!std::isfinite(t))
        return false;
    // The floors and positive remainders keep fields in range before 1970: t = -1 gives
    // 23:59:59.999 on day -1, which is 1969-12-31.
    f.ms = int32_t(positive_fmod(t, 1000));
    f.seconds = int32_t(positive_fmod(std::floor(t / 1000), 60));
    f.minutes = int32_t(positive_fmod(std::floor(t / 60000), 60));
    f.hours = int32_t(positive_fmod(std::floor(t / 3600000), 24));
    int64_t days = int64_t(day_number(t));
    // Day 0 was a Thursday, number 4 when Sunday is 0. Adding 7 repairs the negative remainder:
    // day -5 gives -1, then 6, a Saturday.
    f.weekday = int32_t(((days + 4) % 7 + 7) % 7);
    int64_t y;
    civil_from_days(days, y, f.month, f.day);
    // Year 0 of the arithmetic is reported as -1 and -1 as -2; days_from_year undoes this shift.
    f.year = int32_t(y < 1 ? y - 1 : y);
    return true;
}

} // namespace

bool is_leap_year(int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int64_t days_before_month(int64_t month, bool leap)
{
    if (month < 0)
        return 31 * month;
    if (month > 11)
        month = 11;
    // The leap day counts from March on, so 1 March has 60 days before it in a leap year and 59
    // otherwise.
    return DAYS_BEFORE[month] + (leap && month >= 2 ? 1 : 0);
}

int64_t days_from_year(int64_t year)
{
    if (year < 0)
        ++year;
    // Gives the day number of 1 January. The three quotients count leap days since 1970: for 2000
    // that is 10950 + 7 - 0 + 0 = 10957.
    return 365 * (year - 1970) + floor_div(year - 1969, 4) - floor_div(year - 1901, 100)
        + floor_div(year - 1601, 400);
}

int64_t make_day(int64_t year, int64_t month, int64_t day, bool* overflow)
{
    if (overflow)
        *overflow = false;
    // Months past December carry into the year: month 14 of 2023 becomes month 2, March, of 2024.
    year += month / 12;
    month %= 12;
    // The leap rule needs the year with a year 0 in it, while days_from_year makes that shift
    // itself and so takes the unshifted year.
    int64_t astronomical = year < 0 ? year + 1 : year;
    int64_t n = days_from_year(year) + days_before_month(month, is_leap_year(astronomical)) + day;
    if (n >= 104249840 || n <= -104249840) {
        if (overflow)
            *overflow = true;
        // 0 is also the valid day 1970-01-01, so only the overflow flag tells the two apart.
        return 0;
    }
    // The day of the month starts at 1, hence the subtraction. 1 March 2024 is 19723 + 60 + 1 - 1
    // = 19783.
    return n - 1;
}

double make_time(double hours, double minutes, double seconds, double ms)
{
    return hours * 3600000 + minutes * 60000 + seconds * 1000 + ms;
}

double day_number(double ms)
{
    return std::floor(ms / MS_PER_DAY);
}

double positive_fmod(double a, double b)
{
    // fmod keeps the sign of a, so a negative remainder is lifted by b: -1 over 1000 gives 999.
    double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

double time_clip(double ms)
{
    if (!std::isfinite(ms) || std::fabs(ms) >= MAX_TIME)
        return nan_value();
    return std::floor(ms);
}

double nan_value()
{
    uint64_t bits = 0xFFF8000000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double utc_local_convert(bool to_local, double ms)
{
    if (!std::isfinite(ms))
        return nan_value();
    double seconds = std::floor(ms / 1000);
    // The platform call works in whole seconds, so the milliseconds are set aside and added back.
    // The floor keeps them from 0 up: -1 ms is second -1 plus 999 ms.
    double rest = ms - seconds * 1000;
    if (to_local) {
        int32_t offset = 0;
        if (!platform::local_offset_at(int64_t(seconds), &offset))
            return nan_value();
        return ms + double(offset) * 1000;
    }
    int64_t utc = 0;
    if (!platform::local_to_utc_seconds(int64_t(seconds), &utc))
        return nan_value();
    return double(utc) * 1000 + rest;
}

double to_utc_ms(double ms)
{
    return utc_local_convert(false, ms);
}

DateTime::DateTime()
    : m_value(nan_value())
{
}

bool DateTime::is_valid() const
{
    return !std::isnan(m_value);
}

void DateTime::set_now()
{
    int64_t ms_of_day = 0;
    int64_t days = current_utc_day(&ms_of_day);
    m_value = double(days) * MS_PER_DAY + double(ms_of_day);
}

bool DateTime::fields(bool utc, DateFields& out) const
{
    // An invalid time stays NaN through the conversion, and split then returns false without
    // writing to out.
    double t = utc ? m_value : utc_local_convert(true, m_value);
    return split(t, out);
}

bool DateTime::components(bool utc, int32_t* year, int32_t* month, int32_t* day, int32_t* weekday,
    int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* ms) const
{
    DateFields f;
    if (!fields(utc, f))
        return false;
    auto put = [](int32_t* p, int32_t v) {
        if (p)
            *p = v;
    };
    put(year, f.year);
    put(month, f.month);
    put(day, f.day);
    put(weekday, f.weekday);
    put(hours, f.hours);
    put(minutes, f.minutes);
    put(seconds, f.seconds);
    put(ms, f.ms);
    return true;
}

void DateTime::set_fields(bool utc, std::optional<double> year, std::optional<double> month,
    std::optional<double> day, std::optional<double> hours, std::optional<double> minutes,
    std::optional<double> seconds, std::optional<double> ms)
{
    DateFields f;
    bool have = fields(utc, f);
    auto pick = [&](const std::optional<double>& given, int32_t current) {
        if (given)
            return std::trunc(*given);
        // A field not given keeps its current value. With no valid time to read from, one missing
        // field makes the whole result invalid.
        return have ? double(current) : nan_value();
    };
    double v[7] = {pick(year, f.year), pick(month, f.month), pick(day, f.day), pick(hours, f.hours),
        pick(minutes, f.minutes), pick(seconds, f.seconds), pick(ms, f.ms)};
    for (double x : v)
        if (!std::isfinite(x) || std::fabs(x) > 1e15) {
            m_value = nan_value();
            return;
        }
    // A year read back from the components is reported one lower below 1.
    bool overflow = false;
    int64_t d = make_day(int64_t(v[0]), int64_t(v[1]), int64_t(v[2]), &overflow);
    if (overflow) {
        m_value = nan_value();
        return;
    }
    // Time parts outside their usual range carry over: hour 25 lands at 1:00 on the next day.
    double t = double(d) * MS_PER_DAY + make_time(v[3], v[4], v[5], v[6]);
    if (!utc)
        t = utc_local_convert(false, t);
    m_value = time_clip(t);
}

double DateTime::timezone_offset() const
{
    // The result is in milliseconds, positive where local time is ahead of UTC.
    return utc_local_convert(true, m_value) - m_value;
}

bool DateTime::format(String& out, bool utc, bool date, bool time, int style) const
{
    std::u16string s;
    DateFields f;
    if (!is_valid() || !fields(utc, f)) {
        append_ascii(s, "NaN");
        return assign_text(out, s);
    }
    if (style == 2)
        return format_locale_date_time(out, utc, date, time, f);
    double offset_minutes = utc ? 0 : std::round(timezone_offset() / 60000);
    if (date) {
        s += DAY_ABBREVIATIONS[f.weekday];
        // Style 0 puts the month before the day and the year at the very end, after the time; the
        // other style puts day, month and year together and marks the time as UTC only when it is.
        if (style == 0) {
            s.push_back(u' ');
            s += MONTH_ABBREVIATIONS[f.month];
            s.push_back(u' ');
            append_number(s, f.day, 1);
        } else {
            append_ascii(s, ", ");
            append_number(s, f.day, 1);
            s.push_back(u' ');
            s += MONTH_ABBREVIATIONS[f.month];
            s.push_back(u' ');
            append_number(s, f.year, 1);
        }
        if (time)
            s.push_back(u' ');
    }
    if (time) {
        append_number(s, f.hours, 2);
        s.push_back(u':');
        append_number(s, f.minutes, 2);
        s.push_back(u':');
        append_number(s, f.seconds, 2);
        if (utc || style == 0)
            append_ascii(s, " UTC");
        if (style == 0 && !utc) {
            int64_t m = int64_t(offset_minutes);
            // The sign is written first so that the division and remainder work on a positive
            // number: -210 minutes gives '-', then 3 and 30.
            s.push_back(m < 0 ? u'-' : u'+');
            if (m < 0)
                m = -m;
            append_number(s, m / 60, 2);
            append_number(s, m % 60, 2);
        }
    }
    if (style == 0 && date) {
        s.push_back(u' ');
        append_number(s, f.year, 1);
    }
    return assign_text(out, s);
}

namespace {

// A small scanner over the characters of the text.
struct DateScanner {
    const std::u32string& s;
    size_t i = 0;

    void blanks()
    {
        while (i < s.size() && is_blank_char(s[i]))
            ++i;
    }
    bool digit() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
    bool at(char32_t c) const { return i < s.size() && s[i] == c; }
    bool take(char32_t c)
    {
        blanks();
        if (!at(c))
            return false;
        ++i;
        return true;
    }
    // Digits after blanks; false when there are none or too many.
    bool number(int64_t& v)
    {
        blanks();
        if (!digit())
            return false;
        v = 0;
        int n = 0;
        while (digit()) {
            // Fifteen digits stay below 10^15, so v cannot overflow. On refusal the position has
            // already moved, so the caller has to give up.
            if (++n > 15)
                return false;
            v = v * 10 + (s[i++] - '0');
        }
        return true;
    }
    // A three-letter name from the table, ASCII case folded.
    int name(const char16_t* const* table, int count)
    {
        blanks();
        size_t start = i;
        while (i < s.size() && ((s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z'))
            ++i;
        // The whole run of letters must be three long, so a longer word starting with a known name
        // does not match. A failure puts the position back to the start of the word.
        if (i - start == 3)
            for (int k = 0; k < count; ++k) {
                bool same = true;
                for (int c = 0; c < 3; ++c)
                    same = same && ascii_lower(s[start + c]) == ascii_lower(table[k][c]);
                if (same)
                    return k;
            }
        i = start;
        return -1;
    }
    bool word(const char* w)
    {
        blanks();
        size_t n = std::strlen(w);
        // i never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (s.size() - i < n)
            return false;
        for (size_t k = 0; k < n; ++k)
            if (ascii_lower(s[i + k]) != ascii_lower(uint8_t(w[k])))
                return false;
        i += n;
        return true;
    }
    bool end()
    {
        blanks();
        return i == s.size();
    }
};

// 'h:m:s UTC' starting at the hour digits already read.
bool read_time(DateScanner& sc, int64_t hours, double& time)
{
    int64_t minutes, seconds;
    // The hours arrive as an argument because parse may have to read a number before it knows
    // whether a time or a year follows.
    if (!sc.take(':') || !sc.number(minutes) || !sc.take(':') || !sc.number(seconds))
        return false;
    if (!sc.word("UTC"))
        return false;
    time = make_time(double(hours), double(minutes), double(seconds), 0);
    return true;
}

// Optional '+hhmm' or '-hhmm'; false only for a malformed offset.
bool read_offset(DateScanner& sc, double& offset_minutes)
{
    sc.blanks();
    if (!sc.at('+') && !sc.at('-'))
        return true;
    bool negative = sc.at('-');
    ++sc.i;
    int64_t v;
    if (!sc.number(v) || v % 100 > 59)
        return false;
    // The four digits are read as one number: '-0330' gives 330, then 3 * 60 + 30 = 210, then
    // -210. Without a sign the caller's 0 stays.
    offset_minutes = double(v / 100 * 60 + v % 100) * (negative ? -1 : 1);
    return true;
}

} // namespace

bool DateTime::parse(const String& text)
{
    std::u32string chars = chars_of(text);
    DateScanner sc {chars};
    int64_t year = 1970, month = 0, day = 1;
    double time = 0, offset = 0;
    sc.blanks();
    if (sc.digit()) {
        int64_t hours;
        if (!sc.number(hours) || !read_time(sc, hours, time) || !read_offset(sc, offset))
            return false;
        day = 1; // day 0 of the count: 1970-01-01
    } else {
        // The day name has to be a known one but is not compared with the date.
        if (sc.name(DAY_ABBREVIATIONS, 7) < 0)
            return false;
        if (sc.take(',')) {
            int64_t hours;
            if (!sc.number(day) || (month = sc.name(MONTH_ABBREVIATIONS, 12)) < 0
                || !sc.number(year))
                return false;
            sc.blanks();
            if (sc.digit() && (!sc.number(hours) || !read_time(sc, hours, time)))
                return false;
        } else {
            if ((month = sc.name(MONTH_ABBREVIATIONS, 12)) < 0 || !sc.number(day))
                return false;
            int64_t v;
            if (!sc.number(v))
                return false;
            sc.blanks();
            // The number after the day is either the hours or the year, and a colon settles which.
            // After a time the year comes last.
            if (sc.at(':')) {
                if (!read_time(sc, v, time) || !read_offset(sc, offset) || !sc.number(year))
                    return false;
            } else {
                year = v;
            }
        }
    }
    if (!sc.end())
        return false;
    bool overflow = false;
    int64_t d = make_day(year, month, day, &overflow);
    if (overflow)
        return false;
    // The offset is how far the written time is ahead of UTC, so it is subtracted: 05:30:00
    // UTC+0530 gives 19,800,000 - 330 * 60000 = 0 ms into the day.
    double v = time_clip(double(d) * MS_PER_DAY + time - offset * 60000);
    if (std::isnan(v))
        return false;
    // The value is stored only here, so a failed parse keeps the earlier time, whereas a failed
    // set_fields makes it invalid.
    m_value = v;
    return true;
}

bool DateTime::parse(const char16_t* text)
{
    return parse(String(text));
}

} // namespace quil
