// Value conversions of the XML layer, with the automation rules the callers
// expect: numbers written in decimal, truth as -1 and 0, 15 significant
// digits for doubles.
#include "platform/xml/xml_variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quil {

XmlVariant XmlVariant::missing()
{
    XmlVariant v;
    v.vt = VT_ERROR;
    // is_missing() tests the kind and this code together, so a VT_ERROR holding another code does
    // not count as a missing argument.
    v.i4 = XML_DISP_E_PARAMNOTFOUND;
    return v;
}

XmlVariant XmlVariant::null_value()
{
    XmlVariant v;
    v.vt = VT_NULL;
    return v;
}

XmlVariant XmlVariant::from_int(int32_t value)
{
    XmlVariant v;
    v.vt = VT_I4;
    v.i4 = value;
    return v;
}

XmlVariant XmlVariant::from_double(double value)
{
    XmlVariant v;
    v.vt = VT_R8;
    v.r8 = value;
    return v;
}

XmlVariant XmlVariant::from_bool(bool value)
{
    XmlVariant v;
    v.vt = VT_BOOL;
    // The number conversions read i4 as it is, so a true value becomes -1, not 1, as a VT_I4 or
    // VT_R8.
    v.i4 = value ? -1 : 0;
    return v;
}

XmlVariant XmlVariant::from_text(std::u16string_view value)
{
    XmlVariant v;
    v.vt = VT_BSTR;
    v.text.assign(value);
    return v;
}

XmlVariant XmlVariant::from_object(std::shared_ptr<XmlDispatch> value)
{
    XmlVariant v;
    v.vt = VT_DISPATCH;
    v.object = std::move(value);
    return v;
}

namespace {

std::u16string ascii16(const char* s)
{
    std::u16string out;
    // Going through uint8_t keeps a negative char from being sign-extended into a unit such as
    // 0xFFE9.
    for (; *s; ++s)
        out.push_back(char16_t(uint8_t(*s)));
    return out;
}

// The text as a number; false when it is none (blanks around are allowed).
XmlResult parse_number(const std::u16string& text, double& out)
{
    std::string narrow;
    for (char16_t c : text) {
        // Digits and blanks outside ASCII, such as a no-break space, make the text no number.
        if (c > 0x7F)
            return XML_DISP_E_TYPEMISMATCH;
        narrow.push_back(char(c));
    }
    const char* begin = narrow.c_str();
    // Skipping blanks first lets an empty or all-blank text be told apart and refused, rather than
    // read as 0.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == 0)
        return XML_DISP_E_TYPEMISMATCH;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // survive into the test below.
    errno = 0;
    const double value = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != 0 || end == begin || std::isnan(value))
        return XML_DISP_E_TYPEMISMATCH;
    // ERANGE can also mean a result too small for a double. Only an infinite one is an overflow:
    // 1e999 fails here, while 1e-999 passes as a value at or near 0.
    if (errno == ERANGE && std::isinf(value))
        return XML_DISP_E_OVERFLOW;
    out = value;
    return XML_S_OK;
}

} // namespace

XmlResult xml_variant_change_type(XmlVariant& dst, const XmlVariant& src, uint16_t vt)
{
    // These kinds carry nothing to convert. Null and error values are copied only when their own
    // kind is asked for; an object is refused even for VT_DISPATCH.
    if (src.vt == VT_NULL || src.vt == VT_ERROR || src.vt == VT_DISPATCH)
        return src.vt == vt && src.vt != VT_DISPATCH ? (dst = src, XML_S_OK)
                                                     : XML_DISP_E_TYPEMISMATCH;
    // The result is built apart and moved into dst at the end, so src stays readable when both are
    // the same object and an early return leaves dst alone. An empty src matches no branch below
    // and keeps the defaults.
    XmlVariant out;
    out.vt = vt;
    switch (vt) {
    case VT_BSTR:
        if (src.vt == VT_BSTR) {
            out.text = src.text;
        } else if (src.vt == VT_I4 || src.vt == VT_BOOL) {
            out.text = ascii16(std::to_string(src.i4).c_str());
        } else if (src.vt == VT_R8) {
            char buf[40];
            // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". Large values take
            // an exponent, so 1e20 gives "1E+20".
            std::snprintf(buf, sizeof buf, "%.15G", src.r8);
            out.text = ascii16(buf);
        }
        break;
    case VT_I4:
    case VT_BOOL:
    case VT_R8: {
        double value = 0;
        if (src.vt == VT_I4 || src.vt == VT_BOOL) {
            value = src.i4;
        } else if (src.vt == VT_R8) {
            value = src.r8;
        } else if (src.vt == VT_BSTR) {
            // Only these spellings are words for truth; "TRUE" goes on to parse_number and is a
            // type mismatch, while "2" is read as a number and becomes -1.
            if (vt == VT_BOOL && (src.text == u"True" || src.text == u"true")) {
                value = -1;
            } else if (vt == VT_BOOL && (src.text == u"False" || src.text == u"false")) {
                value = 0;
            } else {
                const XmlResult r = parse_number(src.text, value);
                if (xml_failed(r))
                    return r;
            }
        }
        if (vt == VT_R8) {
            out.r8 = value;
        } else if (vt == VT_BOOL) {
            out.i4 = value != 0 ? -1 : 0;
        } else {
            // Rounded half to even, as automation rounds.
            const double rounded = std::nearbyint(value);
            // The range is tested after rounding: 2.5 gives 2, 3.5 gives 4, and 2147483647.5
            // rounds up out of range. The negated form also catches NaN, for which both
            // comparisons are false.
            if (!(rounded >= double(std::numeric_limits<int32_t>::min())
                    && rounded <= double(std::numeric_limits<int32_t>::max())))
                return XML_DISP_E_OVERFLOW;
            out.i4 = int32_t(rounded);
        }
        break;
    }
    default:
        return XML_DISP_E_TYPEMISMATCH;
    }
    dst = std::move(out);
    return XML_S_OK;
}

std::u16string xml_utf16_from_utf8(std::string_view s)
{
    std::u16string out;
    // No sequence yields more units than it has bytes (four bytes give two), so this is room
    // enough.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t b = uint8_t(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        uint32_t min = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b < 0xE0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        if (len > 1) {
            // The length is checked before the loop, so a sequence cut off by the end of the text
            // is not read past it.
            bool good = i + len <= s.size();
            for (size_t k = 1; good && k < len; ++k) {
                const uint8_t t = uint8_t(s[i + k]);
                good = (t & 0xC0) == 0x80;
                cp = (cp << 6) | (t & 0x3F);
            }
            // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Encoded surrogates
            // and values above 0x10FFFF are refused too.
            if (!good || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
                cp = 0xFFFD;
                // Only the lead byte is consumed, so decoding resumes at the next one: E2 82 41
                // gives U+FFFD twice and then "A".
                len = 1;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string xml_utf8_from_utf16(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00
            && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // The low half was used up with the high one; without this step it would be seen again
            // as a lone surrogate.
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // U+20AC splits into 2, 02 and 2C, written as E2 82 AC.
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace quil
