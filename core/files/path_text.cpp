// Conversions between the program's path texts and UTF-8 system paths.
#include "core/files/path_text.h"

#include "core/text/code_page.h"

namespace quil {

namespace {

std::string utf8_of_units(const char16_t* u, size_t n)
{
    // Written into room for the longest form (three bytes a unit, four a
    // pair), then cut to what was written: no append per character.
    std::string out(3 * n, '\0');
    auto* const start = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* at = start;
    for (size_t k = 0; k < n; ++k) {
        uint32_t c = u[k];
        if (c < 0x80) {
            *at++ = uint8_t(c == '\\' ? '/' : c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < n && u[k + 1] >= 0xDC00 && u[k + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[k + 1] - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        at += utf8_encode(c, at);
    }
    out.resize(size_t(at - start));
    return out;
}

} // namespace

std::string path_to_utf8(const String& path)
{
    String wide(path);
    wide.select_all();
    if (wide.unit_kind() != UNIT_UTF16 && !wide.to_utf16())
        return std::string();
    const uint8_t* p = wide.range_data();
    if (!p)
        return std::string();
    return utf8_of_units(reinterpret_cast<const char16_t*>(p), wide.range_byte_length() / 2);
}

std::string path_to_utf8(const char16_t* path)
{
    if (!path)
        return std::string();
    size_t n = 0;
    while (path[n])
        ++n;
    return utf8_of_units(path, n);
}

std::u16string utf16_from_utf8(const std::string& text)
{
    // At most one unit a byte: written into that room, then cut.
    std::u16string out(text.size(), u'\0');
    char16_t* at = out.data();
    auto p = reinterpret_cast<const uint8_t*>(text.data());
    uint32_t left = uint32_t(text.size());
    while (left) {
        if (*p < 0x80) {
            *at++ = *p++;
            --left;
            continue;
        }
        uint32_t cp = 0;
        uint32_t used = utf8_decode(p, left, cp);
        if (used == 0)
            break;
        at += utf16_encode(cp, at);
        p += used;
        left -= used;
    }
    out.resize(size_t(at - out.data()));
    return out;
}

String path_from_utf8(const std::string& path)
{
    return String(utf16_from_utf8(path).c_str());
}

} // namespace quil
