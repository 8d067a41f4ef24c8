// Date texts: the current local date (or a given date) written into a text
// with a Windows-style picture in the user's locale (see locale_format.h).
// The text keeps its id and sensitivity; its range is the whole date.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace quil {

// The picture is read through its own encoding; an empty range means the
// locale's short date form. Month 1-12, day 1-31. Each returns true on
// FAILURE (an impossible date, a picture over 1024 characters or one that
// cannot be read), leaving the text as it was.
bool set_date_text(String& text, const String& picture, int32_t year, uint32_t month, uint32_t day);
bool set_current_date_text(String& text, const String& picture);
bool set_short_date_text(String& text);

} // namespace quil
