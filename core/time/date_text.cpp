// Date texts through the locale formatter: the picture is taken out of its
// text, the date checked, and the formatted text put in place of the old.
#include "core/time/date_text.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/time/date_time.h"
#include "core/time/locale_format.h"

namespace quil {

bool set_date_text(String& text, const String& picture, int32_t year, uint32_t month, uint32_t day)
{
    using namespace std::chrono;
    year_month_day ymd {std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!ymd.ok() || year < 1)
        return true;
    DateFields fields;
    fields.year = year;
    fields.month = int32_t(month) - 1;
    fields.day = int32_t(day);
    fields.weekday = int32_t(std::chrono::weekday(sys_days(ymd)).c_encoding());

    // The picture's characters, read through its own encoding; an empty
    // range means the locale's short date form.
    std::u16string units;
    {
        uint32_t end = std::min(picture.range_end(), picture.byte_length());
        uint32_t pos = picture.range_start();
        uint8_t width = 0;
        ErrorState scratch;
        uint32_t c = pos < end ? picture.char_at(pos, 0, scratch) : 0;
        while (pos < end && scratch.condition() != COND_END_OF_TEXT && scratch.ok()) {
            if (c > 0xFFFF || units.size() >= 1024)
                return true;
            units.push_back(char16_t(c));
            c = picture.next_char(nullptr, pos, width, scratch);
        }
        if (!scratch.ok())
            return true;
    }

    String out;
    if (!format_date_picture(out, units.empty() ? nullptr : units.c_str(), fields, user_locale()))
        return true;
    out.set_text_id(text.text_id());
    out.set_sensitive(text.is_sensitive());
    text.take(out);
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    return false;
}

bool set_current_date_text(String& text, const String& picture)
{
    DateTime now;
    now.set_now();
    DateFields local;
    if (!now.fields(false, local))
        return true;
    return set_date_text(text, picture, local.year, uint32_t(local.month + 1), uint32_t(local.day));
}

bool set_short_date_text(String& text)
{
    return set_current_date_text(text, String());
}

} // namespace quil
