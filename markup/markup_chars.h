// Character classes of markup: the XML name characters beyond ASCII, the
// characters XML allows in a document (the UTF-8 validity test is core's).
// The parser reads names and checks text through these; the file loader
// decides a text's encoding with the validity test.
#pragma once

#include "core/text/code_page.h"

#include <cstdint>

namespace quil {

// XML name characters (code points). ASCII: letters, '_' and ':' start a
// name; digits, '-' and '.' follow.
constexpr bool xml_name_start_code(uint32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
        || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF)
        || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool xml_name_code(uint32_t c)
{
    if (c < 0x80)
        return xml_name_start_code(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    return xml_name_start_code(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F
        || c == 0x2040;
}

// A character XML allows in a document.
constexpr bool xml_char_allowed(uint32_t c)
{
    if (c < 0x20)
        return c == 9 || c == 10 || c == 13;
    return (c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace quil
