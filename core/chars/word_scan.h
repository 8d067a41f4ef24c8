// Word scanning over the character-property table: the word scanner of the
// text value's cursor, kept beside the table it classifies with so that the
// text value itself stays free of character properties.
#pragma once

#include "core/text/string.h"

namespace quil {

// Selects the next run of letters, digits and numbers at or after text's
// cursor; with references allowed, "&name;" and "&#N;" stay inside the word.
// The cursor stays where it was. Condition 2 when no word is left; a word
// that met the end clears the condition.
void scan_word_chars(String& text, bool with_references);

} // namespace quil
