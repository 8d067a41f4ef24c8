// Joining texts of different code pages: the appended text is converted to
// this text's tag first. Kept apart from string.cpp so that the plain text
// value links without the conversion code.
#include "core/text/string.h"

namespace quil {

void String::append_converted(const String& other)
{
    // An empty text without a tag simply adopts the other's, as append does.
    if (other.code_page() == code_page() || (code_page() == CODEPAGE_UNKNOWN && is_empty())) {
        append(other);
        return;
    }
    String copy(other);
    bool converted = copy.convert_to(code_page());
    if (copy.condition() == COND_LOSSY)
        set_condition(COND_LOSSY);
    if (!converted) {
        set_error(copy.error() != 0 ? copy.error() : ERR_CODE_PAGE);
        return;
    }
    append(copy);
}

} // namespace quil
