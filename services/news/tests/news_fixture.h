// Small helpers of the grabber's tests: texts between String and ASCII,
// and the grabber's block element table built once.
#pragma once

#include "core/text/string.h"
#include "core/text/text_boundary.h"
#include "markup/html_dtd.h"

#include <string>

namespace quil::test {

inline std::string ascii(const String& s)
{
    std::u16string u = utf16_of(s);
    return std::string(u.begin(), u.end());
}

// A UTF-16 text of ASCII (or Latin-1) bytes, as the grabber's pages are.
inline String wide(const std::string& s)
{
    std::u16string u;
    for (unsigned char c : s)
        u.push_back(c);
    return string_of(u);
}

inline HtmlDtd& block_dtd()
{
    static BookHtmlDtd* dtd = [] {
        auto* d = new BookHtmlDtd(true);
        d->build();
        return d;
    }();
    return *dtd;
}

} // namespace quil::test
