// Calendar arithmetic and the script-facing date value: milliseconds since
// 1970-01-01 UTC in a double, NaN when invalid, with the component, text
// and parsing rules that page scripts expect of a Date object.
#pragma once

#include <cstdint>
#include <optional>

namespace quil {

class String;

inline constexpr double MS_PER_DAY = 86400000.0;

bool is_leap_year(int64_t year);
// Days in the months before 'month' (0-11; a negative month counts 31 days
// per month before January).
int64_t days_before_month(int64_t month, bool leap);
// Days from 1970-01-01 to January 1 of the year (no year 0: -1 precedes 1).
int64_t days_from_year(int64_t year);
int64_t make_day(int64_t year, int64_t month, int64_t day, bool* overflow);
// The proleptic Gregorian date of a day count from 1970-01-01 (astronomical
// year: 0 is the year before 1; month 0-11).
void civil_from_days(int64_t days, int64_t& year, int32_t& month, int32_t& day);
double make_time(double hours, double minutes, double seconds, double ms);
double day_number(double ms);
double positive_fmod(double a, double b);
double time_clip(double ms);
double nan_value();

// Local time and UTC through the time-zone database; NaN stays NaN.
double utc_local_convert(bool to_local, double ms);
double to_utc_ms(double ms);

struct DateFields {
    int32_t year = 1970;
    int32_t month = 0; // 0-11
    int32_t day = 1; // 1-31
    int32_t weekday = 4; // Sunday = 0
    int32_t hours = 0, minutes = 0, seconds = 0, ms = 0;
};

class DateTime {
public:
    DateTime();
    explicit DateTime(double ms)
        : m_value(ms)
    {
    }

    double value() const { return m_value; }
    void set_value(double ms) { m_value = ms; }
    bool is_valid() const;
    void set_now();

    // Components in UTC or local time; false (outputs untouched) when invalid.
    bool components(bool utc, int32_t* year, int32_t* month, int32_t* day, int32_t* weekday,
        int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* ms) const;
    bool fields(bool utc, DateFields& out) const;
    // Components not given come from the current value; NaN when any is
    // not finite or the day overflows.
    void set_fields(bool utc, std::optional<double> year, std::optional<double> month,
        std::optional<double> day, std::optional<double> hours, std::optional<double> minutes,
        std::optional<double> seconds, std::optional<double> ms);
    // Local minus UTC, in milliseconds.
    double timezone_offset() const;

    // Styles: 0 'Wed Jan 5 12:30:00 UTC+0100 2005', 1 'Wed, 5 Jan 2005
    // 11:30:00 UTC', 2 the user's locale. True when the output holds no error.
    bool format(String& out, bool utc, bool date, bool time, int style) const;
    // True when a valid value was set; a text that does not parse leaves
    // the value unchanged.
    [[nodiscard]] bool parse(const String& text);
    [[nodiscard]] bool parse(const char16_t* text);

private:
    double m_value;
};

} // namespace quil
