// Word-list lines read as Windows-1252 words.
#include "testsupport/word_list_line.h"

#include "core/text/code_page.h"

#include <cstdint>

namespace quil::test {

bool cp1252_word(const std::string& line, std::string& out)
{
    out.clear();
    bool ok = !line.empty();
    for (size_t at = 0; ok && at < line.size();) {
        uint32_t cp = 0;
        at += utf8_decode(
            reinterpret_cast<const uint8_t*>(line.data()) + at, uint32_t(line.size() - at), cp);
        // A code point above U+FFFF would be cut to 16 bits, U+10041 to "A", so it counts as
        // having no code.
        uint8_t b = cp < 0x10000 ? unicode_to_cp1252_strict(char16_t(cp), 0) : 0;
        ok = b != 0;
        // On failure out keeps the bytes so far and a final zero.
        out.push_back(char(b));
    }
    return ok;
}

} // namespace quil::test
