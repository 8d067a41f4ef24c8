// A String's text as exact UTF-8 bytes.
#include "shell/string_text.h"

namespace quil {

std::string utf8_bytes(const String& text, bool sensitive)
{
    String copy;
    copy.set_sensitive(sensitive);
    copy = text;
    // Set again after the assignment, so that the copy is sensitive when either the caller or the
    // source text asks for it, whatever the assignment did to the flag set above.
    copy.set_sensitive(sensitive || text.is_sensitive());
    copy.select_all();
    if (copy.is_empty() || (copy.code_page() != CODEPAGE_UTF8 && !copy.convert_to(CODEPAGE_UTF8)))
        return std::string();
    copy.select_all();
    const uint8_t* bytes = copy.range_data();
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), copy.range_byte_length())
                 : std::string();
}

} // namespace quil
