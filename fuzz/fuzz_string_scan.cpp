// Fuzz target of the text value's scanners and matchers, which the markup,
// style and select-language parsers run over outside input. The first byte
// picks the encoding; the rest splits at the first 0x01 into a text and a
// pattern.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/chars/word_scan.h"
#include "core/text/text_scanner.h"

using namespace quil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    static const int32_t TAGS[]
        = {1252, CODEPAGE_UTF16, CODEPAGE_UTF8, 932, 51932, CODEPAGE_UNKNOWN};
    int32_t tag = TAGS[data[0] % 6];
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    const void* split = std::memchr(body, 0x01, n);
    size_t text_n = split ? size_t(static_cast<const uint8_t*>(split) - body) : n;
    size_t pattern_off = split ? text_n + 1 : n;

    TextScanner text;
    text.String::assign(body, uint32_t(text_n), tag);
    String pattern;
    pattern.assign(body + pattern_off, uint32_t(n - pattern_off), tag);

    // Walk the text token by token; each step must move on or report the end.
    for (size_t i = 0; i <= text_n + 1; ++i) {
        text.scan_word();
        if (text.condition() == COND_END_OF_TEXT)
            break;
        text.cursor_to_range_end();
    }
    text.set_cursor(NO_POSITION, 1);
    text.scan_name(false);
    text.scan_quoted();
    text.scan_attribute_value();
    text.scan_signed_digits();
    scan_word_chars(text, true);
    text.scan_balanced('(', ')', false);
    text.scan_balanced_quoted('<', '>', 1, true);
    text.select_trimmed();
    text.select_all();
    text.select_word_at_cursor();
    text.select_all();
    // Any answer will do: the target looks for crashes, hangs and leaks.
    (void)text.parse_int(16);
    text.status().clear();

    text.match_wildcard(pattern, false);
    text.set_cursor(NO_POSITION, 1);
    text.find(pattern, false);
    text.select_all();
    text.compare(pattern, true, false);
    text.common_prefix_length(pattern, false);
    count_occurrences(text, pattern, true);

    String out;
    text.select_all();
    text.strip_markup(out);
    text.select_all();
    text.replace_all(pattern, out, -1);
    text.hash();
    return 0;
}
