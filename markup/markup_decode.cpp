// Decoding of node texts for the document's getters: CDATA sections lose
// their markers and keep their content as it stands; the five XML entities,
// numeric character references and, through the program's entity table
// (installed at start-up), the named HTML entities become their characters.
// A character that the text's 8-bit page cannot hold keeps its reference,
// so nothing is lost.
#include <cstring>
#include <string>

#include "core/text/code_page.h"
#include "core/text/text_utils.h"
#include "markup/markup_chars.h"
#include "markup/markup_document.h"

namespace quil {

namespace {

constexpr uint32_t NO_CHAR = 0xFFFFFFFFu;

template <class U> bool unit_is(const U* p, const char* lit)
{
    for (; *lit; ++p, ++lit)
        if (uint32_t(*p) != uint32_t(uint8_t(*lit)))
            return false;
    return true;
}

// The character of the reference whose name (after '&', before ';') is
// [p, e), NO_CHAR when there is none.
template <class U> uint32_t reference_char(const U* p, const U* e)
{
    uint32_t n = uint32_t(e - p);
    if (n == 0)
        return NO_CHAR;
    if (p[0] == U('#')) {
        const U* d = p + 1;
        uint32_t base = 10;
        if (d < e && (*d == U('x') || *d == U('X'))) {
            base = 16;
            ++d;
        }
        if (d >= e)
            return NO_CHAR;
        uint32_t value = 0;
        for (; d < e; ++d) {
            uint32_t c = uint32_t(*d), v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (base == 16 && (c | 32) >= 'a' && (c | 32) <= 'f')
                v = (c | 32) - 'a' + 10;
            else
                return NO_CHAR;
            value = value * base + v;
            if (value > 0x10FFFF)
                return NO_CHAR;
        }
        return value == 0 || (value >= 0xD800 && value <= 0xDFFF) ? NO_CHAR : value;
    }
    static const struct {
        const char* name;
        uint32_t ch;
    } XML_ENTITIES[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& x : XML_ENTITIES)
        if (n == std::strlen(x.name) && unit_is(p, x.name))
            return x.ch;
    // The program's entity table, then the XML names with case folded, as
    // the older readers of these files accepted them.
    if (n < 32) {
        char16_t name[32];
        for (uint32_t i = 0; i < n; ++i)
            name[i] = char16_t(p[i]);
        uint32_t ch = 0;
        if (EntityResolver resolve = entity_resolver())
            if (resolve(name, n, ch) && ch)
                return ch;
        for (const auto& x : XML_ENTITIES) {
            uint32_t k = 0;
            while (k < n && x.name[k] && ascii_lower(name[k]) == uint32_t(uint8_t(x.name[k])))
                ++k;
            if (k == n && !x.name[k])
                return x.ch;
        }
    }
    return NO_CHAR;
}

// Appends a character in the text's encoding; false when the page cannot
// hold it.
bool put_char(std::string& out, uint32_t ch, int32_t tag)
{
    if (tag == CODEPAGE_UTF16) {
        char16_t u[2];
        uint32_t k = utf16_encode(ch, u);
        out.append(reinterpret_cast<const char*>(u), k * 2);
        return true;
    }
    if (tag == CODEPAGE_UTF8) {
        uint8_t b[4];
        uint32_t k = utf8_encode(ch, b);
        out.append(reinterpret_cast<const char*>(b), k);
        return true;
    }
    if (ch < 0x80) {
        out.push_back(char(ch));
        return true;
    }
    if (ch > 0xFFFF || tag == CODEPAGE_UNKNOWN)
        return false;
    int32_t page = resolve_code_page(tag);
    if (page == CODEPAGE_WINDOWS_1252) {
        uint8_t b = unicode_to_cp1252_strict(char16_t(ch), 0);
        if (!b)
            return false;
        out.push_back(char(b));
        return true;
    }
    // Any other page: through the program's converter, refusing a lossy result.
    char16_t unit = char16_t(ch);
    String one;
    one.assign(&unit, 2, CODEPAGE_UTF16);
    one.select_all();
    if (!one.convert_to(page) || one.condition() == COND_LOSSY || !one.ok() || !one.byte_length())
        return false;
    out.append(reinterpret_cast<const char*>(one.data()), one.byte_length());
    return true;
}

template <class U> bool decode_units(const U* b, const U* e, int32_t tag, std::string& out)
{
    const U* keep = b; // start of the units not yet copied
    auto flush = [&](const U* to) {
        out.append(reinterpret_cast<const char*>(keep), size_t(to - keep) * sizeof(U));
    };
    for (const U* p = b; p < e;) {
        if (*p == U('<') && e - p >= 9 && unit_is(p, "<![CDATA[")) {
            const U* c = p + 9;
            while (c + 2 < e && !(c[0] == U(']') && c[1] == U(']') && c[2] == U('>')))
                ++c;
            flush(p);
            const U* body_end = c + 2 < e ? c : e;
            out.append(
                reinterpret_cast<const char*>(p + 9), size_t(body_end - (p + 9)) * sizeof(U));
            p = keep = c + 2 < e ? c + 3 : e;
            continue;
        }
        if (*p != U('&')) {
            ++p;
            continue;
        }
        const U* semi = p + 1;
        while (semi < e && semi - p <= 40 && *semi != U(';') && *semi != U('&') && *semi != U('<'))
            ++semi;
        if (semi >= e || *semi != U(';')) {
            ++p;
            continue;
        }
        uint32_t ch = reference_char(p + 1, semi);
        if (ch == NO_CHAR) {
            p = semi + 1;
            continue;
        }
        flush(p);
        size_t mark = out.size();
        if (!put_char(out, ch, tag)) {
            out.resize(mark);
            out.append(reinterpret_cast<const char*>(p), size_t(semi + 1 - p) * sizeof(U));
        }
        p = keep = semi + 1;
    }
    flush(e);
    return true;
}

} // namespace

bool markup_decode(const String& in, String& out)
{
    const uint8_t* data = in.range_data();
    uint32_t n = in.range_byte_length();
    int32_t tag = in.code_page();
    // Most texts hold no reference: a plain copy.
    bool plain = !data || (!std::memchr(data, '&', n) && !std::memchr(data, '<', n));
    if (plain) {
        out = in;
        out.select_all();
        return out.ok();
    }
    std::string bytes;
    bytes.reserve(n);
    if (in.unit_kind() == UNIT_UTF16) {
        const char16_t* u = reinterpret_cast<const char16_t*>(data);
        decode_units(u, u + n / 2, CODEPAGE_UTF16, bytes);
    } else {
        decode_units(data, data + n, tag, bytes);
    }
    String result;
    result.assign(bytes.data(), uint32_t(bytes.size()), tag);
    result.set_text_id(in.text_id());
    result.select_all();
    out.take(result);
    return out.ok();
}

} // namespace quil
