// URL joining and splitting over curl_url.
#include "platform/net/net_url.h"

#include <curl/curl.h>

namespace quil::platform {

namespace {

// Browser-like: any scheme, blanks kept as they stand.
constexpr unsigned URL_FLAGS = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

// Owns one curl URL handle for the length of a call. curl_url() gives null when memory runs out,
// so a handle is checked before its result counts. Keep objects local: a copy would release the
// same handle twice.
struct Url {
    CURLU* handle = curl_url();
    ~Url() { curl_url_cleanup(handle); }
    bool get(CURLUPart part, std::string& out, unsigned flags = 0) const
    {
        char* text = nullptr;
        // A part the URL lacks makes curl return an error, and out then keeps its old value;
        // net_url_split relies on this to leave absent parts empty. On success the text belongs to
        // the caller, hence the copy and curl_free.
        if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || !text)
            return false;
        out = text;
        curl_free(text);
        return true;
    }
};

// curl takes C strings, so a NUL inside the text would cut the URL short unnoticed.
bool has_nul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// The length of a leading scheme name and its ':' (letter, then letters,
// digits, '+', '-', '.'); 0 when there is none.
size_t scheme_length(const std::string& text)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !letter(text[0]))
        return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':')
            return i + 1;
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return 0;
    }
    // No ':' was found. "mailto:a@b" gives 7, while "a/b:c" gives 0 because '/' ends the scan
    // before the colon.
    return 0;
}

// A URL without an authority ("mailto:a@b", "news:group"): the scheme and
// the rest as its path.
bool split_opaque(const std::string& text, NetUrlParts& out)
{
    size_t at = scheme_length(text);
    // Text with "//" after the scheme has an authority that curl has already rejected, so it is
    // not taken as opaque.
    if (at == 0 || text.compare(at, 2, "//") == 0)
        return false;
    for (size_t i = 0; i + 1 < at; ++i)
        out.scheme += char(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]);
    std::string rest = text.substr(at);
    // The fragment is cut off before the query is sought, since a '?' after '#' belongs to the
    // fragment: "news:g#a?b" has the fragment "a?b" and no query.
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        out.has_fragment = true;
        out.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    size_t query = rest.find('?');
    if (query != std::string::npos) {
        out.has_query = true;
        out.query = rest.substr(query + 1);
        rest.resize(query);
    }
    out.path = rest;
    return true;
}

} // namespace

bool net_url_combine(const std::string& base, const std::string& relative, std::string& out)
{
    if (has_nul(base) || has_nul(relative))
        return false;
    if (base.empty()) {
        out = relative;
        return true;
    }
    Url url;
    // An absolute reference is tried before the base is parsed, so a base curl cannot parse does
    // no harm. If curl rejects the reference, it is tried against the base below.
    if (scheme_length(relative) > 0
        && curl_url_set(url.handle, CURLUPART_URL, relative.c_str(), URL_FLAGS) == CURLUE_OK)
        return url.get(CURLUPART_URL, out);
    if (!url.handle
        || curl_url_set(url.handle, CURLUPART_URL, base.c_str(), URL_FLAGS) != CURLUE_OK)
        return false;
    if (!relative.empty()
        && curl_url_set(url.handle, CURLUPART_URL, relative.c_str(), URL_FLAGS) != CURLUE_OK)
        return false;
    return url.get(CURLUPART_URL, out);
}

bool net_url_split(const std::string& text, NetUrlParts& out)
{
    out = NetUrlParts {};
    if (has_nul(text))
        return false;
    Url url;
    if (!url.handle
        || curl_url_set(url.handle, CURLUPART_URL, text.c_str(), URL_FLAGS) != CURLUE_OK)
        return split_opaque(text, out);
    if (!url.get(CURLUPART_SCHEME, out.scheme))
        return false;
    (void)url.get(CURLUPART_HOST, out.host);
    (void)url.get(CURLUPART_USER, out.user);
    (void)url.get(CURLUPART_PASSWORD, out.password);
    (void)url.get(CURLUPART_PATH, out.path);
    out.has_query = url.get(CURLUPART_QUERY, out.query);
    out.has_fragment = url.get(CURLUPART_FRAGMENT, out.fragment);
    std::string port;
    // With this flag curl supplies the scheme's own port when the URL names none; for a scheme it
    // does not know the call fails and the port stays 0.
    if (url.get(CURLUPART_PORT, port, CURLU_DEFAULT_PORT)) {
        long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9' || value > 65535)
                return false;
            value = value * 10 + (c - '0');
        }
        out.port = int32_t(value);
    }
    return true;
}

} // namespace quil::platform
