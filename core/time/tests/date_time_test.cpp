// Calendar arithmetic, DateTime components, text form and parsing, and the
// FileTime conversions, with the zone fixed by the test.
#include "core/text/string.h"
#include "core/time/date_time.h"
#include "core/time/file_time.h"
#include "core/time/locale_format.h"
#include "platform/sys/timezone_sys.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace quil {
namespace {

// Checks the calendar functions, DateTime, FileTime, the hour and minute texts and the locale
// pictures against fixed values. Several tests walk a table of cases and compare texts through a
// helper that copies a String's UTF-16 units, two bytes each. Tests that depend on local time or
// the user's locale use the CetZone fixture, which sets the zone and clears the locale variables.
// Two instants recur: 1104924600000 is 2005-01-05 11:30 UTC, in winter time, and 1120563000000 is
// 2005-07-05 11:30 UTC, in summer time.
std::u16string text(const String& s)
{
    return std::u16string(s.wide_data(), s.byte_length() / 2);
}

// Central European time with its daylight-saving rule, written out so the
// tests do not depend on the machine's zone files.
class CetZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sign in a POSIX zone string is reversed: CET-1 is one hour ahead of UTC. M3.5.0 and
        // M10.5.0/3 start summer time on the last Sunday of March and end it on the last Sunday of
        // October at 03:00.
        m_zone.emplace("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // With these three unset, user_locale falls back to en_US, which the style 2 texts in
        // TextForms rely on.
        m_all.emplace("LC_ALL", nullptr);
        m_time.emplace("LC_TIME", nullptr);
        m_lang.emplace("LANG", nullptr);
        platform::timezone_reload();
    }
    void TearDown() override
    {
        // The overrides must go before the reload, or the reload would still see the test's TZ.
        m_zone.reset();
        m_all.reset();
        m_time.reset();
        m_lang.reset();
        platform::timezone_reload();
    }
    // Within a test, a zone of its own: this fixture's zone comes back after.
    void use_zone(const char* zone)
    {
        m_zone.reset();
        m_zone.emplace("TZ", zone);
        platform::timezone_reload();
    }
    std::optional<test::ScopedEnv> m_zone, m_all, m_time, m_lang;
};

TEST(Calendar, PrimitivesFollowTheRules)
{
    // Starts true so the check below shows that make_day clears it.
    bool overflow = true;
    // Months are 0-11, so this is 29 February 2000: 10957 days to the start of the year, plus 31
    // and 28.
    EXPECT_EQ(make_day(2000, 1, 29, &overflow), 11016);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(make_day(1970, 12, 1, &overflow), 365);
    EXPECT_EQ(make_day(1970, 0, 1, &overflow), 0);
    make_day(300000, 0, 1, &overflow);
    EXPECT_TRUE(overflow);
    // 30 years of 365 days plus the 7 leap days from 1972 to 1996.
    EXPECT_EQ(days_from_year(2000), 10957);
    EXPECT_EQ(days_from_year(1969), -365);
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_EQ(days_before_month(2, true), 60);
    // The limit itself is already out of range. A double still holds whole numbers exactly at this
    // size, so the limit minus 1 is a distinct value.
    EXPECT_TRUE(std::isnan(time_clip(8.64e15)));
    EXPECT_EQ(time_clip(8.64e15 - 1), 8.64e15 - 1);
    EXPECT_EQ(time_clip(1.5), 1);
    EXPECT_TRUE(std::isnan(time_clip(INFINITY)));
    EXPECT_EQ(positive_fmod(-1, 1000), 999);
    double n = nan_value();
    uint64_t bits;
    // NaN compares unequal even to itself, so the bits are compared: a quiet NaN with the sign bit
    // set.
    std::memcpy(&bits, &n, 8);
    EXPECT_EQ(bits, 0xFFF8000000000000ull);
}

TEST(Calendar, ComponentsInUtc)
{
    struct Case {
        double ms;
        int32_t year, month, day, weekday, hours, minutes, seconds, millis;
    };
    // Months are 0-11 and weekdays start at Sunday = 0. The -1 row needs rounding down: rounding
    // toward zero would leave it on 1 January 1970. The last two rows sit on either side of the
    // start of year 1, and the earlier instant reports year -1 because there is no year 0.
    const Case cases[] = {
        {0, 1970, 0, 1, 4, 0, 0, 0, 0}, {-1, 1969, 11, 31, 3, 23, 59, 59, 999},
        {951782400000, 2000, 1, 29, 2, 0, 0, 0, 0}, {978220800000, 2000, 11, 31, 0, 0, 0, 0, 0},
        {1104924600000, 2005, 0, 5, 3, 11, 30, 0, 0},
        {-62135596800000, 1, 0, 1, 1, 0, 0, 0, 0}, // 0001-01-01
        {-62135596800001, -1, 11, 31, 0, 23, 59, 59, 999}, // the day before: year -1
    };
    for (const Case& c : cases) {
        int32_t y, mo, d, wd, h, mi, s, ms;
        ASSERT_TRUE(DateTime(c.ms).components(true, &y, &mo, &d, &wd, &h, &mi, &s, &ms)) << c.ms;
        EXPECT_EQ(y, c.year) << c.ms;
        EXPECT_EQ(mo, c.month) << c.ms;
        EXPECT_EQ(d, c.day) << c.ms;
        EXPECT_EQ(wd, c.weekday) << c.ms;
        EXPECT_EQ(h, c.hours) << c.ms;
        EXPECT_EQ(mi, c.minutes) << c.ms;
        EXPECT_EQ(s, c.seconds) << c.ms;
        EXPECT_EQ(ms, c.millis) << c.ms;
    }
    EXPECT_FALSE(DateTime().components(
        true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(CetZone, LocalComponentsOffsetsAndSettingFields)
{
    DateTime t(1104924600000); // 2005-01-05 11:30 UTC
    int32_t h = 0;
    t.components(false, nullptr, nullptr, nullptr, nullptr, &h, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(t.timezone_offset(), 3600000);
    EXPECT_EQ(DateTime(1120563000000).timezone_offset(), 7200000); // July: summer time

    DateTime u(0);
    u.set_fields(true, 2005, 0, 5, 11, 30, 0, 0);
    EXPECT_EQ(u.value(), 1104924600000);
    DateTime l(0);
    // 13:30 local in July is 11:30 UTC, as summer time is two hours ahead; the missing seconds and
    // milliseconds come from the current value 0, where both are 0.
    l.set_fields(false, 2005, 6, 5, 13, 30, std::nullopt, std::nullopt);
    EXPECT_EQ(l.value(), 1120563000000);
    DateTime keep(1104924600000);
    // Moving the day from 5 to 6 must add exactly one day, with year, month and time of day kept.
    keep.set_fields(true, std::nullopt, std::nullopt, 6, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);
    EXPECT_EQ(keep.value(), 1104924600000 + MS_PER_DAY);
    DateTime bad(0);
    bad.set_fields(true, NAN, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);
    EXPECT_FALSE(bad.is_valid());
    DateTime huge(0);
    huge.set_fields(true, 300000, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt);
    EXPECT_FALSE(huge.is_valid());
}

TEST_F(CetZone, TextForms)
{
    struct Case {
        double ms;
        bool utc, date, time;
        int style;
        const char16_t* expected;
    };
    // Style 0 shows the offset in local time and plain UTC otherwise; style 1 has no zone mark in
    // local time, and a date alone has none either. An invalid value formats as NaN and still
    // returns true.
    const Case cases[] = {
        {1104924600000, false, true, true, 0, u"Wed Jan 5 12:30:00 UTC+0100 2005"},
        {1104924600000, true, true, true, 0, u"Wed Jan 5 11:30:00 UTC 2005"},
        {1104924600000, false, true, false, 0, u"Wed Jan 5 2005"},
        {1104924600000, true, true, true, 1, u"Wed, 5 Jan 2005 11:30:00 UTC"},
        {1104924600000, false, true, true, 1, u"Wed, 5 Jan 2005 12:30:00"},
        {1104924600000, false, false, true, 0, u"12:30:00 UTC+0100"},
        {1120563000000, false, true, true, 0, u"Tue Jul 5 13:30:00 UTC+0200 2005"},
        {1104924600000, false, true, true, 2, u"Wednesday, January 5, 2005 12:30:00 PM"},
        {1104924600000, true, true, true, 2, u"Wednesday, January 5, 2005 11:30:00 AM UTC"},
        {NAN, false, true, true, 0, u"NaN"},
    };
    for (const Case& c : cases) {
        String out;
        EXPECT_TRUE(DateTime(c.ms).format(out, c.utc, c.date, c.time, c.style));
        EXPECT_EQ(text(out), c.expected);
    }
}

TEST_F(CetZone, OffsetsWestOfGreenwichAndHalfHours)
{
    struct Case {
        const char* zone;
        const char16_t* expected;
    };
    // POSIX signs are reversed here too: EST5 lies five hours west of UTC, IST-5:30 five and a
    // half hours east. 11:30 UTC becomes 06:30 and 17:00.
    const Case cases[] = {{"EST5", u"Wed Jan 5 06:30:00 UTC-0500 2005"},
        {"IST-5:30", u"Wed Jan 5 17:00:00 UTC+0530 2005"}};
    for (const Case& c : cases) {
        use_zone(c.zone);
        String out;
        DateTime(1104924600000).format(out, false, true, true, 0);
        EXPECT_EQ(text(out), c.expected);
        DateTime back;
        ASSERT_TRUE(back.parse(out));
        EXPECT_EQ(back.value(), 1104924600000);
    }
    EXPECT_TRUE(std::isnan(utc_local_convert(true, nan_value())));
    EXPECT_TRUE(std::isnan(to_utc_ms(INFINITY)));
}

TEST(DateParse, TableOfTexts)
{
    struct Case {
        const char16_t* in;
        bool ok;
        double value;
    };
    // An offset is subtracted: 12:30 at +0100 and 06:00 at -0530 are both 11:30 UTC. A date alone
    // means midnight UTC, and a time alone falls on 1 January 1970. The failing rows lack the
    // weekday, the zone after a time or the seconds, or hold 60 offset minutes, an unknown month,
    // a year out of range or no text.
    const Case cases[] = {
        {u"Thu, 1 Jan 1970 00:00:00 UTC", true, 0},
        {u"Thu Jan 1 01:00:00 UTC+0100 1970", true, 0},
        {u"Thu Jan 1 1970", true, 0},
        {u"  thu  JAN 1   1970 ", true, 0},
        {u"Wed, 5 Jan 2005 11:30:00 UTC", true, 1104924600000},
        {u"Wed Jan 5 12:30:00 UTC+0100 2005", true, 1104924600000},
        {u"Wed Jan 5 06:00:00 UTC-0530 2005", true, 1104924600000},
        {u"Wed, 5 Jan 2005", true, 1104883200000},
        {u"10:00:00 UTC", true, 36000000},
        {u"Jan 1 1970", false, 0},
        {u"Thu Jan 1 10:00:00 1970", false, 0},
        {u"Thu Jan 1 10:00 UTC 1970", false, 0},
        {u"Thu Jan 1 01:00:00 UTC+0160 1970", false, 0},
        {u"Thu Foo 1 1970", false, 0},
        {u"Thu Jan 1 300000", false, 0},
        {u"", false, 0},
    };
    for (const Case& c : cases) {
        // The start value 123 shows that a failed parse leaves the value alone.
        DateTime t(123);
        EXPECT_EQ(t.parse(c.in), c.ok)
            << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
        EXPECT_EQ(t.value(), c.ok ? c.value : 123);
    }
}

TEST(FileTimes, EpochsFieldsAndTexts)
{
    FileTime u = FileTime::from_unix_time(0, 0);
    EXPECT_EQ(u.value(), 116444736000000000ull);
    bool fits = false;
    EXPECT_EQ(u.to_palm_time(&fits), 2082844800u);
    EXPECT_TRUE(fits);
    EXPECT_EQ(u.to_unix_time(&fits), 0u);
    EXPECT_TRUE(fits);
    FileTime::of(0).to_unix_time(&fits);
    EXPECT_FALSE(fits); // before 1970
    EXPECT_EQ(FileTime::from_palm_time(2082844800, 0).value(), u.value());
    // 70000 is cut to 16 bits: 70000 - 65536 = 4464 ms.
    EXPECT_EQ(FileTime::from_unix_time(1, 70000).value(),
        116444736000000000ull + 10000000 + 4464 * 10000);

    std::unique_ptr<String> rfc(u.to_rfc1123_date());
    ASSERT_TRUE(rfc);
    EXPECT_EQ(text(*rfc), u"Thu, 01 Jan 1970 00:00:00 GMT");

    FileTime f;
    ASSERT_TRUE(f.from_fields(2005, 1, 5, 11, 30, 0, 250));
    EXPECT_EQ(f.to_date_time().value(), 1104924600250);
    int32_t y, mo, d, wd, h, mi, s, ms;
    ASSERT_TRUE(f.to_fields(&y, &mo, &d, &wd, &h, &mi, &s, &ms));
    EXPECT_EQ((std::vector<int32_t> {y, mo, d, wd, h, mi, s, ms}),
        (std::vector<int32_t> {2005, 1, 5, 3, 11, 30, 0, 250}));
    std::unique_ptr<String> t(f.to_text(true));
    EXPECT_EQ(text(*t), u"2005/1/5 11:30:0:250");
    FileTime back;
    ASSERT_TRUE(back.parse(*t));
    EXPECT_EQ(back.value(), f.value());
    std::unique_ptr<String> dateonly(f.to_text(false));
    EXPECT_EQ(text(*dateonly), u"2005/1/5 ");

    EXPECT_FALSE(f.from_fields(2005, 2, 29));
    EXPECT_FALSE(f.from_fields(1600, 1, 1));
    EXPECT_FALSE(FileTime::of(0x8000000000000000ull)
                     .to_fields(&y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(FileTime::of(0x8000000000000000ull).to_date_time().is_valid());
    // One digit run is read before the x, and parse needs three.
    EXPECT_FALSE(back.parse(String(u"2005/x")));

    int64_t days, msd;
    FileTime::from_unix_time(86400 * 3 + 5, 7).to_unix_ms(&days, &msd);
    EXPECT_EQ(days, 3);
    EXPECT_EQ(msd, 5007);
    FileTime a = FileTime::from_unix_time(100, 0), b = FileTime::from_unix_time(90, 500);
    EXPECT_EQ(a.seconds_between(b), 9);
    EXPECT_DOUBLE_EQ(a.seconds_between_real(b), 9.5);
    EXPECT_EQ(a.compare(b), 1);
    EXPECT_EQ(b.compare(a), -1);
    b.add_seconds(10);
    EXPECT_EQ(b.compare(FileTime::from_unix_time(100, 500)), 0);
}

TEST(FileTimes, StoreAndLoadCheckTheRemainingBytes)
{
    FileTime f = FileTime::of(0x0123456789ABCDEFull);
    uint8_t buf[8];
    size_t off = 0;
    f.store(nullptr, off);
    EXPECT_EQ(off, 8u);
    off = 0;
    f.store(buf, off);
    // The low word 0x89ABCDEF comes first and its lowest byte leads, so byte 4 starts the high
    // word 0x01234567.
    EXPECT_EQ(buf[0], 0xEF);
    EXPECT_EQ(buf[4], 0x67);
    const uint8_t* cur = buf;
    // With 7 bytes the load must fail without moving cur, since the next load reads from the same
    // place.
    size_t left = 7;
    FileTime g;
    EXPECT_FALSE(g.load(cur, left));
    left = 8;
    ASSERT_TRUE(g.load(cur, left));
    EXPECT_EQ(g.value(), f.value());
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(cur, buf + 8);
}

TEST(ClockTexts, HoursAndMinutes)
{
    struct Case {
        const char16_t* in;
        int32_t minutes;
    };
    const Case cases[] = {{u"7:05", 425}, {u"0:0", 0}, {u"23:59", 1439}, {u"24:00", -1},
        {u"7:60", -1}, {u":30", -1}, {u"7:", -1}, {u"x:10", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(parse_hhmm(String(c.in)), c.minutes);
    String out;
    // 1440 is the last accepted value; 1441 and -1 give the empty text.
    format_hhmm(1440, out);
    EXPECT_EQ(text(out), u"24:00");
    format_hhmm(425, out);
    EXPECT_EQ(text(out), u"07:05");
    format_hhmm(1441, out);
    EXPECT_EQ(text(out), u"");
    format_hhmm(-1, out);
    EXPECT_EQ(text(out), u"");
}

TEST(LocaleTexts, PicturesPerLocale)
{
    // Monday, 7 March 2005, 00:05:09: month is 0-11, and hour 0 checks that h prints 12 with AM
    // while HH prints 00.
    DateFields f;
    f.year = 2005;
    f.month = 2;
    f.day = 7;
    f.weekday = 1;
    f.hours = 0;
    f.minutes = 5;
    f.seconds = 9;
    struct Case {
        const char* locale;
        const char16_t* picture;
        bool time;
        const char16_t* expected;
    };
    // A null picture selects the locale's short date or time form. de-DE and de_DE.UTF-8 must
    // reach the same entry as de_DE.
    const Case cases[] = {
        {"en_US", nullptr, false, u"3/7/2005"},
        {"en_US", u"dddd, MMMM d, yyyy", false, u"Monday, March 7, 2005"},
        {"en_US", u"ddd dd MMM yy 'day''s' gg", false, u"Mon 07 Mar 05 day's A.D."},
        {"en_US", nullptr, true, u"12:05:09 AM"},
        {"en_US", u"HH'h'mm t", true, u"00h05 A"},
        {"de_DE.UTF-8", u"dddd, d. MMMM yyyy", false, u"Montag, 7. M\u00e4rz 2005"},
        {"de-DE", nullptr, false, u"07.03.2005"},
        {"fr_FR", u"dddd d MMMM yyyy", false, u"lundi 7 mars 2005"},
        {"en_GB", nullptr, true, u"00:05:09"},
    };
    for (const Case& c : cases) {
        const LocaleInfo* loc = find_locale(c.locale);
        ASSERT_NE(loc, nullptr) << c.locale;
        String out;
        ASSERT_TRUE(c.time ? format_time_picture(out, c.picture, f, *loc)
                           : format_date_picture(out, c.picture, f, *loc));
        EXPECT_EQ(text(out), c.expected);
    }
    EXPECT_EQ(find_locale("xx_YY"), nullptr);
    EXPECT_EQ(find_locale("C"), nullptr);
}

} // namespace
} // namespace quil
