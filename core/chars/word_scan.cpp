// Word scanning over the character-property table: letters, digits and
// numbers form words; with references allowed, "&name;" and "&#N;" stay
// inside the word. Characters above U+00FF are classified through their
// Windows-1252 byte by the table itself.
#include "core/chars/word_scan.h"

#include "core/chars/char_props.h"

namespace quil {

namespace {

bool is_word_char(uint32_t c)
{
    if (c > 0xFFFF)
        return false;
    switch (char_class(char16_t(c))) {
    case 0:
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 17:
    case 18:
        return true;
    default:
        return false;
    }
}

} // namespace

void scan_word_chars(String& text, bool with_references)
{
    uint32_t pos = text.cursor();
    uint8_t width = text.char_width();
    ErrorState scratch;
    uint32_t c = pos == NO_POSITION ? text.next_char(nullptr, pos, width, scratch)
                                    : text.char_at(pos, width, scratch);
    auto at_end = [&] { return scratch.condition() == COND_END_OF_TEXT; };
    auto here = [&] { return at_end() ? text.byte_length() : pos; };

    while (!at_end() && !is_word_char(c) && !(with_references && c == '&'))
        c = text.next_char(nullptr, pos, width, scratch);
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
        c = text.next_char(nullptr, pos, width, scratch);
    }
    uint32_t end = here();
    if (end > start) {
        text.set_range(start, end);
    } else {
        uint32_t at = text.cursor() == NO_POSITION ? 0 : text.cursor();
        text.set_range(at, at);
    }
    if (!scratch.ok())
        text.set_error(scratch.error());
    if (at_end()) {
        if (end > start)
            text.status().clear();
        else
            text.set_condition(COND_END_OF_TEXT);
    }
}

} // namespace quil
