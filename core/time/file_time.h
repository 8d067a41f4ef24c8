// FileTime: the system's count of 100-ns intervals since 1601-01-01 UTC,
// used for file times, elapsed times and the Unix and Palm epochs of device
// files, with its conversions, texts and 8-byte storage form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quil {

class DateTime;
class String;

inline constexpr uint64_t UNIX_EPOCH_SECONDS = 11644473600ull;
inline constexpr uint64_t UNIX_EPOCH_100NS = 116444736000000000ull;
inline constexpr uint64_t PALM_EPOCH_SECONDS = 9561628800ull;
inline constexpr uint64_t PALM_EPOCH_100NS = 95616288000000000ull;

struct FileTime {
    uint32_t low = 0;
    uint32_t high = 0;

    uint64_t value() const { return uint64_t(high) << 32 | low; }
    void set_value(uint64_t v)
    {
        low = uint32_t(v);
        high = uint32_t(v >> 32);
    }
    static FileTime of(uint64_t v)
    {
        FileTime t;
        t.set_value(v);
        return t;
    }

    static FileTime now();

    int compare(const FileTime& other) const;
    int64_t seconds_between(const FileTime& other) const;
    double seconds_between_real(const FileTime& other) const;
    void add_seconds(int64_t n);

    static FileTime from_unix_time(uint64_t seconds, uint32_t ms);
    uint64_t to_unix_time(bool* fits) const;
    static FileTime from_palm_time(uint64_t seconds, uint32_t ms);
    uint64_t to_palm_time(bool* fits) const;
    void to_unix_ms(int64_t* days, int64_t* ms_of_day) const;

    // Month 1-12, weekday Sunday = 0. False for values of 2^63 and above.
    bool to_fields(int32_t* year, int32_t* month, int32_t* day, int32_t* weekday, int32_t* hours,
        int32_t* minutes, int32_t* seconds, int32_t* ms) const;
    // True on success; false (value unchanged) for fields out of range.
    bool from_fields(int32_t year = 1970, int32_t month = 1, int32_t day = 1, int32_t hours = 0,
        int32_t minutes = 0, int32_t seconds = 0, int32_t ms = 0);
    DateTime to_date_time() const;

    // 'year/month/day ' and, with time, 'hour:minute:second:ms'; the caller
    // owns the result (null when out of memory).
    String* to_text(bool with_time) const;
    // Runs of digits separated by single characters, as to_text writes them;
    // missing trailing runs count as 0. True on success.
    [[nodiscard]] bool parse(const String& text);
    // 'Www, DD Mon YYYY HH:MM:SS GMT'; null when out of memory or invalid.
    String* to_rfc1123_date() const;

    // Low word first; with a null buffer only the offset moves.
    void store(uint8_t* buffer, size_t& offset) const;
    // False (nothing read) when fewer than 8 bytes remain.
    [[nodiscard]] bool load(const uint8_t*& cursor, size_t& remaining);
};

// Days since 1970-01-01 UTC, and the milliseconds of the current day.
int64_t current_utc_day(int64_t* ms_of_day);

// 'h:m' to minutes after midnight; -1 unless 0 <= h <= 23 and 0 <= m <= 59.
[[nodiscard]] int32_t parse_hhmm(const String& text);
// 'HH:MM' for 0 to 1440, otherwise the empty text.
void format_hhmm(int32_t minutes, String& out);

} // namespace quil
