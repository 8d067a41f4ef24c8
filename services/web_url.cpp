// URL helpers over the platform's URL joining and splitting.
#include "services/web_url.h"

#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "platform/net/net_url.h"
#include "services/web_connector.h"
#include "services/web_text.h"

#include <string>

namespace quil {

namespace {

// Passes URLs as UTF-8 to the platform's joining and splitting and turns the results back into
// strings. combine_url does the joining; combine_local_url runs it first and then makes a local
// path of the result. The functions share no state. Where the platform cannot join or split, they
// return false before touching their out arguments.
void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, so one pass undoes one level: "&amp;amp;"
    // becomes "&amp;". from must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

int32_t scheme_code(const std::string& scheme)
{
    static const struct {
        const char* name;
        int32_t code;
    } table[] = {{"http", SCHEME_HTTP}, {"https", SCHEME_HTTPS}, {"ftp", SCHEME_FTP},
        {"gopher", SCHEME_GOPHER}, {"mailto", SCHEME_MAILTO}, {"file", SCHEME_FILE},
        {"news", SCHEME_NEWS}, {"socks", SCHEME_SOCKS}};
    // An exact match: a name with upper-case letters gives SCHEME_UNKNOWN.
    for (const auto& row : table)
        if (scheme == row.name)
            return row.code;
    return SCHEME_UNKNOWN;
}

bool combine_url(const UrlPair& url, String& out, bool keep_fragment)
{
    std::string combined;
    if (!platform::net_url_combine(web_utf8(url.base), web_utf8(url.relative), combined))
        return false;
    if (!keep_fragment) {
        size_t hash = combined.find('#');
        if (hash != std::string::npos)
            combined.resize(hash);
    }
    replace_all(combined, "&amp;", "&");
    out = path_from_utf8(combined);
    return true;
}

bool combine_local_url(const UrlPair& url, String& out, bool keep_fragment)
{
    String combined;
    if (!combine_url(url, combined, keep_fragment))
        return false;
    std::string text = percent_decoded(web_utf8(combined));
    if (starts_with_nocase(text, "file://"))
        text.erase(0, 7);
    out = path_from_utf8(text);
    return true;
}

bool crack_url(const String& url, int32_t& scheme, String& host, String& user, String& password,
    String& path, String& extra, int32_t& port)
{
    platform::NetUrlParts parts;
    if (!platform::net_url_split(web_utf8(url), parts))
        return false;
    scheme = scheme_code(parts.scheme);
    host = path_from_utf8(parts.host);
    user = path_from_utf8(parts.user);
    password = path_from_utf8(parts.password);
    path = path_from_utf8(parts.path);
    std::string more;
    // The marks are put back, so a query that is present but empty still shows as "?".
    if (parts.has_query)
        more += "?" + parts.query;
    if (parts.has_fragment)
        more += "#" + parts.fragment;
    extra = path_from_utf8(more);
    port = parts.port;
    return true;
}

bool has_scheme(const String& text)
{
    std::u16string t = utf16_from_utf8(web_utf8(text));
    if (t.empty())
        return false;
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!letter(t[0]) && t[0] != u'_')
        return false;
    // "http:x" gives true; "a/b:c" fails at the '/', and "http" runs out without a colon. One
    // letter is enough, so "c:" counts too.
    for (size_t i = 1; i < t.size(); ++i) {
        char16_t c = t[i];
        if (c == u':')
            return true;
        if (!letter(c) && c != u'_' && !(c >= u'0' && c <= u'9'))
            return false;
    }
    return false;
}

void percent_encode_url(String& text)
{
    String encoded;
    // When the encoding fails the text stays as it was.
    if (percent_code_string(text, encoded, true))
        text = encoded;
}

bool url_fragment(const UrlPair& url, String& out)
{
    return url.relative.get_fragment(out);
}

} // namespace quil
