// The generated tables behind char_props (see scripts/gen_char_tables.py).
#pragma once

#include <cstdint>

#include "core/chars/char_props.h"

namespace quil {

extern const char16_t LATIN_FOLD[768]; // U+0000-U+02FF
extern const char16_t KANA_FOLD[256]; // U+3000-U+30FF
extern const char16_t WIDTH_FOLD[160]; // U+FF00-U+FF9F
extern const uint8_t KANA_VOWEL[186]; // U+3041-U+30FA: 0 none, 1-5 a i u e o
extern const uint8_t WIDTH_KANA_VOWEL[56]; // U+FF66-U+FF9D, likewise

} // namespace quil
