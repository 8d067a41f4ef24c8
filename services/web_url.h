// The URL helpers of the web connector, also used by the page views and the
// news grabber to resolve links: joining a URL pair as a browser does,
// splitting a URL, and the connector's scheme codes.
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

struct UrlPair;

// The pair resolved (an empty text counts as ""); without keep_fragment cut
// before the first '#'; every "&amp;" becomes "&". False when the base
// cannot be parsed or the reference not resolved. out is UTF-16.
bool combine_url(const UrlPair& url, String& out, bool keep_fragment);
// combine_url with the escapes decoded and a leading "file://" (any case)
// removed: a local path.
bool combine_local_url(const UrlPair& url, String& out, bool keep_fragment);
// The parts of a URL; extra is "?query" and "#fragment" as written. False
// when the text is no absolute URL.
bool crack_url(const String& url, int32_t& scheme, String& host, String& user, String& password,
    String& path, String& extra, int32_t& port);
// A name (letter or '_', then letters, digits, '_') and ':' at the start.
bool has_scheme(const String& text);
// Percent-encodes the text in place.
void percent_encode_url(String& text);
// The text after the first '#' of the pair's relative part (none when a '?'
// comes first or there is no '#').
bool url_fragment(const UrlPair& url, String& out);
// The scheme code of a lower-case scheme name.
int32_t scheme_code(const std::string& scheme);

} // namespace quil
