// Reads filtered page markup the way a browser's tokenizer reads tags
// ('/' between attributes, unquoted values, references in values) and
// tells the first thing in it that could run a script or leave the book:
// a declaration, a script-like element, an "on" attribute, a refreshing
// meta element or a reference whose scheme is not http, https, ftp or
// mailto. Empty when there is none.
#pragma once

#include <cstdint>
#include <string>

namespace quil::test {

namespace safe_markup_detail {

// Scans markup once from left to right and returns a short description of the first thing it
// objects to, or an empty string. Each tag is cut into a name and attributes, both lower-cased and
// without a namespace prefix, so that svg:script and xlink:href are judged as script and href.
// Values of reference attributes are decoded and stripped before their scheme is compared with the
// allowed ones. The helpers hold no state; the position in the text is the only thing carried from
// tag to tag.
inline char16_t lower(char16_t c)
{
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

inline bool space(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline std::u16string lowered(std::u16string s)
{
    for (auto& c : s)
        c = lower(c);
    return s;
}

inline std::u16string local(const std::u16string& name)
{
    size_t colon = name.rfind(u':');
    return lowered(colon == std::u16string::npos ? name : name.substr(colon + 1));
}

// Numeric references with or without ';' and the named ones that can spell
// a scheme; any other '&' is kept.
inline std::u16string decode(const std::u16string& v)
{
    // A single pass, so decoded text is not decoded again: &amp;colon; becomes &colon; and no
    // more. As an example of a number, &#x6A; counts 6, then 6 * 16 + 10 = 106, the letter j.
    std::u16string out;
    for (size_t i = 0; i < v.size();) {
        if (v[i] != '&') {
            out.push_back(v[i++]);
            continue;
        }
        if (i + 1 < v.size() && v[i + 1] == '#') {
            size_t j = i + 2;
            bool hex = j < v.size() && lower(v[j]) == 'x';
            if (hex)
                ++j;
            uint32_t code = 0;
            size_t start = j;
            while (j < v.size()) {
                char16_t c = lower(v[j]);
                int d = c >= '0' && c <= '9'      ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                  : -1;
                if (d < 0)
                    break;
                code = code * (hex ? 16 : 10) + uint32_t(d);
                // Resetting a number that is too large keeps the sum from overflowing, however
                // many digits follow.
                if (code > 0x10FFFF)
                    code = 0xFFFD;
                ++j;
            }
            // Without a digit, as in &#; or &#x, nothing is decoded and the '&' is kept as text
            // further down.
            if (j > start) {
                if (j < v.size() && v[j] == ';')
                    ++j;
                out.push_back(char16_t(code > 0xFFFF ? 0xFFFD : code));
                i = j;
                continue;
            }
        }
        bool named = false;
        for (auto [name, c] : {std::pair {u"&colon;", u':'}, {u"&tab;", u'\t'},
                 {u"&newline;", u'\n'}, {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'},
                 {u"&quot;", u'"'}, {u"&apos;", u'\''}}) {
            std::u16string n = name;
            if (lowered(v.substr(i, n.size())) == n) {
                out.push_back(c);
                i += n.size();
                named = true;
                break;
            }
        }
        if (!named)
            out.push_back(v[i++]);
    }
    return out;
}

inline bool allowed_reference(const std::u16string& raw)
{
    std::u16string v;
    // Decoding comes first, so a tab or line break written as a reference is removed as well.
    // Browsers skip such characters inside a scheme.
    for (char16_t c : decode(raw))
        if (c > ' ' && c != 0x7F)
            v.push_back(c);
    // A colon counts as the end of a scheme only before the first '/', '?' or '#', so
    // page.xhtml#a:b is a relative reference and is allowed.
    std::u16string head = v.substr(0, v.find_first_of(u"/?#"));
    // An '&' still here may be a reference that decode does not know and that could stand for a
    // colon, so it is refused. In a query, as in a?x=1&y=2, it lies past the head and does no
    // harm.
    if (head.find(u'&') != std::u16string::npos)
        return false;
    size_t colon = head.find(u':');
    if (colon == std::u16string::npos)
        return true;
    std::u16string scheme = lowered(head.substr(0, colon));
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"mailto";
}

} // namespace safe_markup_detail

inline std::string unsafe_markup(const std::u16string& text)
{
    using namespace safe_markup_detail;
    auto ascii = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };
    size_t i = 0, n = text.size();
    while (i < n) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break;
        char16_t next = text[i + 1];
        if (next == '!' || next == '?')
            return "declaration at " + std::to_string(i);
        bool end_tag = next == '/';
        size_t j = i + (end_tag ? 2 : 1);
        // A '<' without a letter after it, as in a < b, does not open a tag and is passed over as
        // text.
        if (j >= n || !((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z'))) {
            ++i;
            continue;
        }
        size_t name_start = j;
        while (j < n && !space(text[j]) && text[j] != '/' && text[j] != '>')
            ++j;
        std::u16string name = local(text.substr(name_start, j - name_start));
        for (const char16_t* bad : {u"script", u"object", u"embed", u"applet", u"iframe", u"frame",
                 u"frameset", u"base", u"link"})
            if (!end_tag && name == bad)
                return "element " + ascii(name);
        bool http_equiv = false;
        while (j < n && text[j] != '>') {
            if (space(text[j]) || text[j] == '/') {
                ++j;
                continue;
            }
            size_t a = j;
            // The first character is taken whatever it is. A stray '=' thus begins a name, and the
            // loop moves on in every round.
            ++j;
            while (j < n && !space(text[j]) && text[j] != '/' && text[j] != '>' && text[j] != '=')
                ++j;
            std::u16string attr = local(text.substr(a, j - a));
            while (j < n && space(text[j]))
                ++j;
            std::u16string value;
            if (j < n && text[j] == '=') {
                ++j;
                while (j < n && space(text[j]))
                    ++j;
                if (j < n && (text[j] == '"' || text[j] == '\'')) {
                    char16_t q = text[j++];
                    size_t v = j;
                    // A '>' inside quotes belongs to the value and does not end the tag.
                    while (j < n && text[j] != q)
                        ++j;
                    value = text.substr(v, j - v);
                    if (j < n)
                        ++j;
                } else {
                    size_t v = j;
                    // A '/' does not end an unquoted value, so href=a/b is read whole.
                    while (j < n && !space(text[j]) && text[j] != '>')
                        ++j;
                    value = text.substr(v, j - v);
                }
            }
            // Attributes of an end tag have no effect, but they are still read so that the tag's
            // real '>' is found.
            if (end_tag)
                continue;
            if (attr.starts_with(u"on"))
                return "attribute " + ascii(attr) + " on " + ascii(name);
            if (attr == u"http-equiv")
                http_equiv = true;
            if ((attr == u"href" || attr == u"src" || attr == u"action" || attr == u"formaction"
                    || attr == u"srcdoc")
                && !allowed_reference(value))
                return "reference " + ascii(value) + " on " + ascii(name);
        }
        if (name == u"meta" && http_equiv)
            return "meta http-equiv";
        // Stands on the closing '>' or at the end of the text; the outer loop steps over the '>'
        // as ordinary text.
        i = j;
    }
    return "";
}

} // namespace quil::test
