// Word scanning over the character-property table: letters, digits and
// numbers form words; with references allowed, "&name;" and "&#N;" stay
// inside the word. Characters above U+00FF are classified through their
// Windows-1252 byte by the table itself.
#include "core/chars/char_props.h"
#include "core/text/string.h"

namespace quil {

namespace {

bool is_word_char(uint32_t c)
{
    if (c > 0xFFFF)
        return false;
    switch (char_class(char16_t(c))) {
    case 0: case 1: case 2: case 6: case 7: case 8: case 17: case 18:
        return true;
    default:
        return false;
    }
}

} // namespace

void String::scan_word_chars(bool with_references)
{
    uint32_t pos = cursor();
    uint8_t width = char_width();
    ErrorState scratch;
    uint32_t c = pos == NO_POSITION ? next_char(nullptr, pos, width, scratch)
                                    : char_at(pos, width, scratch);
    auto at_end = [&] { return scratch.condition() == COND_END_OF_TEXT; };
    auto here = [&] { return at_end() ? byte_length() : pos; };

    while (!at_end() && !is_word_char(c) && !(with_references && c == '&'))
        c = next_char(nullptr, pos, width, scratch);
    uint32_t start = here();
    bool in_reference = false;
    while (!at_end()) {
        if (with_references && c == '&') {
            in_reference = true;
        } else if (in_reference && c == ';') {
            in_reference = false;
        } else if (!is_word_char(c) && !(in_reference && c == '#')) {
            break;
        }
        c = next_char(nullptr, pos, width, scratch);
    }
    uint32_t end = here();
    if (end > start) {
        set_range(start, end);
    } else {
        uint32_t at = cursor() == NO_POSITION ? 0 : cursor();
        set_range(at, at);
    }
    if (!scratch.ok())
        set_error(scratch.error());
    if (at_end()) {
        if (end > start)
            status().clear();
        else
            set_condition(COND_END_OF_TEXT);
    }
}

} // namespace quil
