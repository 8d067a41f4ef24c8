// Resolving web addresses (RFC 3986, section 5.2) and reading their origin.
#include "services/web_address.h"

#include "core/text/text_boundary.h"

#include <cstddef>

namespace quil {

namespace {

// Takes addresses apart, joins a relative one to its base and writes the result out as text again.
// combine_url splits both inputs, picks each part from one or the other, resolves the dot segments
// of the path and composes the whole; only then is "&amp;" replaced. web_origin uses the same
// split but reads just the scheme and the authority. The has_ flags record that a part was written
// even when it is empty, so "x?" keeps its question mark. Calls share no state.
struct Parts {
    bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
    std::u16string scheme, authority, path, query, fragment;
};

bool is_alpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The generic syntax: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
Parts split(std::u16string_view text)
{
    Parts p;
    size_t at = 0;
    size_t colon = text.find(u':');
    // A scheme needs a letter first and something before the colon, so ":x" and "1a:x" are all
    // path.
    if (colon != std::u16string_view::npos && colon > 0 && is_alpha(text[0])) {
        bool scheme = true;
        for (size_t i = 1; i < colon && scheme; ++i) {
            char16_t c = text[i];
            scheme = is_alpha(c) || is_digit(c) || c == u'+' || c == u'-' || c == u'.';
        }
        // Stops at the first "/", "?" or "#": a colon after them is no scheme's.
        if (scheme && text.substr(0, colon).find_first_of(u"/?#") == std::u16string_view::npos) {
            p.has_scheme = true;
            p.scheme = std::u16string(text.substr(0, colon));
            at = colon + 1;
        }
    }
    std::u16string_view rest = text.substr(at);
    // The order matters: a "?" after the "#" belongs to the fragment, and a "/" after the "?" to
    // the query, so each is cut off before the next is looked for.
    size_t hash = rest.find(u'#');
    if (hash != std::u16string_view::npos) {
        p.has_fragment = true;
        p.fragment = std::u16string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find(u'?');
    if (question != std::u16string_view::npos) {
        p.has_query = true;
        p.query = std::u16string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == u"//") {
        p.has_authority = true;
        // Searches from index 2, past the two slashes: "//h/s" gives authority "h" and path "/s",
        // "//h" an empty path.
        size_t slash = rest.find(u'/', 2);
        p.authority = std::u16string(rest.substr(
            2, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - 2));
        rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash);
    }
    p.path = std::u16string(rest);
    return p;
}

// RFC 3986, 5.2.4.
std::u16string remove_dot_segments(std::u16string in)
{
    std::u16string out;
    // For "/b/c/../../g", "/b" and "/c" move to out, each "/.." takes one of them back, and "/g"
    // is the result.
    while (!in.empty()) {
        if (in.rfind(u"../", 0) == 0)
            in.erase(0, 3);
        else if (in.rfind(u"./", 0) == 0)
            in.erase(0, 2);
        else if (in.rfind(u"/./", 0) == 0)
            in.erase(0, 2);
        else if (in == u"/.")
            in = u"/";
        else if (in.rfind(u"/../", 0) == 0 || in == u"/..") {
            in = in.size() == 3 ? std::u16string(u"/") : in.substr(3);
            // Drops the last segment with its slash. An empty out has nothing to drop, so surplus
            // ".." stop at the root: "/../g" gives "/g".
            size_t last = out.rfind(u'/');
            out.erase(last == std::u16string::npos ? 0 : last);
        } else if (in == u"." || in == u"..") {
            in.clear();
        } else {
            // Moves one segment and leaves the slash after it in place, because the tests above
            // need that slash to recognise "/./" and "/../".
            size_t next = in.find(u'/', in[0] == u'/' ? 1 : 0);
            out += in.substr(0, next);
            in.erase(0, next == std::u16string::npos ? in.size() : next);
        }
    }
    return out;
}

// RFC 3986, 5.2.3.
std::u16string merge(const Parts& base, const std::u16string& path)
{
    if (base.has_authority && base.path.empty())
        return u"/" + path;
    // Keeps the base up to its last slash: "/b/c/d;p" and "g" give "/b/c/g".
    size_t slash = base.path.rfind(u'/');
    return slash == std::u16string::npos ? path : base.path.substr(0, slash + 1) + path;
}

std::u16string compose(const Parts& p)
{
    std::u16string out;
    if (p.has_scheme)
        out += p.scheme + u":";
    if (p.has_authority)
        out += u"//" + p.authority;
    out += p.path;
    if (p.has_query)
        out += u"?" + p.query;
    if (p.has_fragment)
        out += u"#" + p.fragment;
    return out;
}

void replace_amp_entities(std::u16string& text)
{
    size_t at = 0;
    while ((at = text.find(u"&amp;", at)) != std::u16string::npos) {
        // The "&" stays and the search goes on behind it, so "&amp;amp;" becomes "&amp;" and is
        // not decoded twice.
        text.erase(at + 1, 4);
        ++at;
    }
}

} // namespace

std::u16string combine_url(
    std::u16string_view base, std::u16string_view relative, bool cut_fragment, bool* combined)
{
    Parts r = split(relative);
    Parts b = split(base);
    Parts t;
    bool ok = true;
    if (r.has_scheme) {
        t = r;
        t.path = remove_dot_segments(r.path);
    } else if (!b.has_scheme) {
        // The relative stays unresolved, dot segments included, but the fragment cut and the
        // ampersand step below still apply to it.
        ok = false;
        t = r;
    } else {
        t.has_scheme = true;
        t.scheme = b.scheme;
        if (r.has_authority) {
            t.has_authority = true;
            t.authority = r.authority;
            t.path = remove_dot_segments(r.path);
            t.has_query = r.has_query;
            t.query = r.query;
        } else {
            t.has_authority = b.has_authority;
            t.authority = b.authority;
            // Without a path the base's path stays whole, last component included, and so does its
            // query unless the relative has its own: "?y" replaces "?q", "#s" keeps it.
            if (r.path.empty()) {
                t.path = b.path;
                t.has_query = r.has_query || b.has_query;
                t.query = r.has_query ? r.query : b.query;
            } else {
                t.path = remove_dot_segments(r.path[0] == u'/' ? r.path : merge(b, r.path));
                t.has_query = r.has_query;
                t.query = r.query;
            }
        }
        t.has_fragment = r.has_fragment;
        t.fragment = r.fragment;
    }
    if (cut_fragment) {
        t.has_fragment = false;
        t.fragment.clear();
    }
    std::u16string out = compose(t);
    replace_amp_entities(out);
    if (combined)
        *combined = ok;
    return out;
}

bool combine_url(const String& base, const String& relative, String& out, bool cut_fragment)
{
    bool combined = false;
    // Joined into a string of its own before out is written, so out may be the same object as base
    // or relative.
    std::u16string joined
        = combine_url(utf16_of(base), utf16_of(relative), cut_fragment, &combined);
    out = string_of(joined);
    out.select_all();
    return combined;
}

bool web_origin(std::u16string_view address, WebOrigin& out)
{
    Parts p = split(address);
    if (!p.has_scheme || !p.has_authority)
        return false;
    std::u16string host = p.authority;
    size_t at = host.rfind(u'@');
    if (at != std::u16string::npos)
        host.erase(0, at + 1);
    int32_t port = -1;
    size_t colon = host.rfind(u':');
    size_t bracket = host.rfind(u']');
    // A colon inside the brackets of an IPv6 host starts no port: "[::1]" stays whole, "[::1]:81"
    // gives port 81.
    if (colon != std::u16string::npos && (bracket == std::u16string::npos || colon > bracket)) {
        std::u16string digits = host.substr(colon + 1);
        host.erase(colon);
        if (!digits.empty()) {
            port = 0;
            for (char16_t c : digits) {
                // Tested before each step, so port is at most 65535 when multiplied and cannot
                // overflow, however many digits follow.
                if (!is_digit(c) || port > 65535)
                    return false;
                port = port * 10 + (c - u'0');
            }
            if (port > 65535)
                return false;
        }
    }
    if (host.empty())
        return false;
    for (char16_t& c : host)
        c = char16_t(ascii_lower(c));
    std::u16string scheme = p.scheme;
    for (char16_t& c : scheme)
        c = char16_t(ascii_lower(c));
    // A colon with nothing after it also lands here. Schemes other than these three keep -1.
    if (port < 0)
        port = scheme == u"https" ? 443 : scheme == u"http" ? 80 : scheme == u"ftp" ? 21 : -1;
    out = {scheme, host, port};
    return true;
}

} // namespace quil
