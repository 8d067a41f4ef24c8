// The user's locale for date and time texts: Windows-style date pictures
// (d dd ddd dddd M MM MMM MMMM y yy yyyy gg, 'quoted') and time pictures
// (h hh H HH m mm s ss t tt) over a small table of locales. The locale
// comes from LC_ALL, LC_TIME or LANG; English (United States) otherwise.
#pragma once

#include "core/time/date_time.h"

namespace quil {

class String;

struct LocaleInfo {
    const char* name; // "en_US"
    const char16_t* long_date;
    const char16_t* short_date;
    const char16_t* time;
    const char16_t* const* day_names; // 7, Sunday first
    const char16_t* const* day_abbrevs; // 7
    const char16_t* const* month_names; // 12, January first
    const char16_t* const* month_abbrevs; // 12
    const char16_t* am;
    const char16_t* pm;
};

// Null when the table lacks the locale ("de_DE", "de-DE", "de_DE.UTF-8").
const LocaleInfo* find_locale(const char* name);
const LocaleInfo& user_locale();

// Replace out's text; a null or empty picture is the locale's short date
// (or time) form. True when out holds no error.
bool format_date_picture(
    String& out, const char16_t* picture, const DateFields& f, const LocaleInfo& locale);
bool format_time_picture(
    String& out, const char16_t* picture, const DateFields& f, const LocaleInfo& locale);

// The date in the locale's long form, a space, the time in its form (each
// only when asked), and " UTC" when utc is set.
bool format_locale_date_time(String& out, bool utc, bool date, bool time, const DateFields& f);

} // namespace quil
