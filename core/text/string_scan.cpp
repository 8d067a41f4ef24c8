// Scanning a String with its own cursor: blanks, words, numbers, names,
// quoted and balanced texts, markup stripping and wildcard matching.
#include "core/text/text_scanner.h"

namespace quil {

void String::skip_blanks(int32_t*) {}
void String::scan_word(int32_t*) {}
void String::scan_digits() {}
void String::scan_signed_digits() {}
void String::scan_name(bool) {}
void String::scan_quoted(int32_t*) {}
void String::scan_attribute_value(int32_t*) {}
int String::scan_balanced(uint32_t, uint32_t, bool, int32_t*) { return 1; }
bool String::scan_balanced_quoted(uint32_t, uint32_t, int, bool, int32_t*) { return true; }
uint32_t String::match_wildcard(const String&, bool) { return 0; }
void TextScanner::swap_range_and_mark() {}
void TextScanner::strip_markup(String&) {}
WildcardState WildcardStateStack::pop() { return {}; }

} // namespace quil
