// Safe object database names.
#include "bookfile/database_name.h"

namespace quil {

namespace {

// Turns a name into ASCII letters, digits and underscores, cut to the maximum length: "my book/1"
// becomes "my_book_1", while "../" is refused.
bool is_ascii_letter_or_digit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

bool sanitize_database_name(const SharedWString& name, SharedWString& out)
{
    const uint32_t n = name.length() < DATABASE_NAME_MAX ? name.length() : DATABASE_NAME_MAX;
    SharedWString safe;
    bool any_kept = false;
    if (n > 0 && !safe.reserve(n)) {
        out.release();
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = name[i];
        const bool kept = is_ascii_letter_or_digit(c);
        any_kept = any_kept || kept;
        safe.append_raw_fill(kept ? c : u'_', 1);
    }
    if (!any_kept) {
        out.release();
        return false;
    }
    // Built aside in safe, so name stays readable throughout even if out is the same object.
    out = safe;
    return true;
}

} // namespace quil
