// URLs through libcurl's URL interface: joining a relative reference to a
// base as a browser does, and splitting a URL into its parts. Schemes curl
// does not speak are parsed too (mailto:, news:, oeb: ...).
#pragma once

#include <cstdint>
#include <string>

namespace quil::platform {

struct NetUrlParts {
    std::string scheme; // lower case, without ':'
    std::string host;
    std::string user;
    std::string password;
    std::string path; // as written (still percent-encoded), "/" at the least
    std::string query; // without '?'; empty when none
    std::string fragment; // without '#'; empty when none
    bool has_query = false;
    bool has_fragment = false;
    int32_t port = 0; // the scheme's default when the URL names none; 0 when unknown
};

// The relative reference resolved against base: a reference with a scheme
// stands alone; an empty base leaves the reference as it is. False when the
// base cannot be parsed, or the reference cannot be resolved against it.
bool net_url_combine(const std::string& base, const std::string& relative, std::string& out);
// False when the text is no absolute URL.
bool net_url_split(const std::string& url, NetUrlParts& out);

} // namespace quil::platform
