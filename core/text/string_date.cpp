// Date texts of the text value. The system's own date formatting arrives with
// the time piece of the core library; until then this is a small formatter of
// the English (United States) pictures over the calendar of <chrono>, and the
// current date is the UTC date (no time-zone database is available yet).
#include "core/text/string.h"

#include <chrono>

namespace quil {

namespace {

const char* const DAY_NAMES[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const MONTH_NAMES[12] = {"January", "February", "March", "April", "May", "June",
                                     "July", "August", "September", "October", "November",
                                     "December"};

void append_name(String& out, const char* name, bool abbreviated)
{
    for (int i = 0; name[i] && (!abbreviated || i < 3); ++i)
        out.append_char(uint8_t(name[i]));
}

} // namespace

bool String::set_date(const String& picture, int32_t year, uint32_t month, uint32_t day)
{
    using namespace std::chrono;
    year_month_day ymd{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!ymd.ok() || year < 1)
        return true;
    unsigned weekday = std::chrono::weekday(sys_days(ymd)).c_encoding();

    // The picture's characters, read through its own encoding; an empty
    // picture is the short date form.
    String pic(picture);
    if (pic.range_empty()) {
        pic.set_raw(nullptr, 0, UNIT_UTF16, CODEPAGE_UTF16);
        pic.append_utf16(u"M/d/yyyy");
        pic.select_all();
    }
    char32_t chars[256];
    uint32_t n = 0;
    {
        uint32_t pos = NO_POSITION;
        uint8_t width = 0;
        ErrorState scratch;
        for (;;) {
            uint32_t c = pic.next_char(nullptr, pos, width, scratch);
            if (scratch.condition() == COND_END_OF_TEXT || !scratch.ok() || n == 256)
                break;
            chars[n++] = c;
        }
        if (!scratch.ok() || n == 256)
            return true;
    }

    String out;
    out.set_raw(nullptr, 0, UNIT_UTF16, CODEPAGE_UTF16);
    for (uint32_t i = 0; i < n;) {
        char32_t c = chars[i];
        uint32_t run = 1;
        while (i + run < n && chars[i + run] == c)
            ++run;
        if (c == '\'') {
            // Quoted literal text; two quotes stand for one.
            uint32_t j = i + 1;
            for (; j < n; ++j) {
                if (chars[j] == '\'') {
                    if (j + 1 < n && chars[j + 1] == '\'') {
                        out.append_char('\'');
                        ++j;
                        continue;
                    }
                    break;
                }
                out.append_char(chars[j]);
            }
            i = j + 1;
            continue;
        }
        if (c == 'd') {
            if (run == 1)
                out.append_unsigned(day);
            else if (run == 2)
                out.append_padded_number(day, 10, 2, true, '0');
            else
                append_name(out, DAY_NAMES[weekday], run == 3);
        } else if (c == 'M') {
            if (run == 1)
                out.append_unsigned(month);
            else if (run == 2)
                out.append_padded_number(month, 10, 2, true, '0');
            else
                append_name(out, MONTH_NAMES[month - 1], run == 3);
        } else if (c == 'y') {
            if (run <= 2)
                out.append_padded_number(year % 100, 10, run, true, '0');
            else
                out.append_unsigned(uint32_t(year));
        } else if (c == 'g') {
            for (const char* p = "A.D."; *p; ++p)
                out.append_char(uint8_t(*p));
        } else {
            for (uint32_t k = 0; k < run; ++k)
                out.append_char(c);
        }
        i += run;
    }
    if (!out.ok())
        return true;
    out.set_text_id(text_id());
    out.set_sensitive(is_sensitive());
    take(out);
    select_all();
    return false;
}

bool String::set_current_date(const String& picture)
{
    using namespace std::chrono;
    year_month_day today{floor<days>(system_clock::now())};
    return set_date(picture, int32_t(today.year()), unsigned(today.month()), unsigned(today.day()));
}

bool String::set_short_date() { return set_current_date(String()); }

} // namespace quil
