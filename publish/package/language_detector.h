// The language of a text file, guessed for a book's language fields and
// answered as a Windows language identifier: Chinese, Japanese and Korean by
// the code page or the Unicode ranges of the characters, English, French,
// German, Spanish and Italian by counting common short words.
#pragma once

#include <cstdint>

#include "core/containers/sorted_index.h"
#include "core/text/string.h"

namespace quil {

enum LanguageId : uint16_t {
    LANGUAGE_NONE = 0,
    LANGUAGE_CHINESE = 4,
    LANGUAGE_GERMAN = 7,
    LANGUAGE_ENGLISH = 9,
    LANGUAGE_SPANISH = 10,
    LANGUAGE_FRENCH = 12,
    LANGUAGE_ITALIAN = 16,
    LANGUAGE_JAPANESE = 17,
    LANGUAGE_KOREAN = 18,
    LANGUAGE_UNDETERMINED = 255, // no stop word found
    LANGUAGE_CHINESE_TAIWAN = 1028,
    LANGUAGE_CHINESE_PRC = 2052,
};

// The most a file is judged on.
inline constexpr uint32_t LANGUAGE_SAMPLE_BYTES = 307200;

// Three functions and no state between calls.
class LanguageDetector {
public:
    static void fill_stop_words(ByteStringMap& map);
    // By the text's code-page tag, or for UTF-8 and UTF-16 by the ranges of
    // its characters; 0 when that decides nothing. Reads with the text's
    // cursor.
    static uint16_t detect_cjk_language(String& text);
    // 0 when the file cannot be opened.
    static uint16_t detect_file_language(const String& path);
};

} // namespace quil
