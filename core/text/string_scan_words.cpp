// Word scanning over the character-property table.
#include "core/text/string.h"

namespace quil {

void String::scan_word_chars(bool) {}

} // namespace quil
