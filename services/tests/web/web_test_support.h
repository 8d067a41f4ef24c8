// What the web tests share: a request run to the end with its body read
// back, and texts between String and UTF-8.
#pragma once

#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "services/web_connector.h"

#include <string>

namespace quil::test {

inline String text(const std::string& utf8)
{
    return path_from_utf8(utf8);
}
inline std::string utf8(const String& s)
{
    return path_to_utf8(s);
}

// The outcome of one fetch. The code is -1 until the connector's own result replaces it.
struct Fetched {
    int32_t code = -1;
    std::string body;
    std::string type;
    std::string resolved;
};

// Reads from the file's current position until a read returns 0. With 5000 bytes left that is
// 4096, then 904, then 0. A file that is not open gives an empty body.
inline std::string read_rest(Win32File& file)
{
    std::string body;
    if (!file.is_open())
        return body;
    char block[4096];
    for (uint32_t n; (n = file.read(block, sizeof block)) > 0;)
        body.append(block, n);
    return body;
}

// The defaults ask for nothing special: each pointer left null is passed on to the connector as
// null.
struct FetchOptions {
    int32_t meta_mode = META_ACCEPT;
    const int32_t* timeout = nullptr;
    CredentialsRecord* credentials = nullptr;
    const String* user_agent = nullptr;
    const FileTime* if_modified_since = nullptr;
    int32_t* request_id = nullptr;
};

// The address goes in the second half of the pair and the first stays empty. The code is not
// checked here, so a caller must look at it before relying on the body.
inline Fetched fetch(WebConnector& web, const std::string& url, const FetchOptions& o = {})
{
    UrlPair pair {String(), text(url)};
    Win32File out;
    String resolved, type;
    Fetched got;
    got.code = web.get(pair, out, &resolved, &type, o.meta_mode, o.request_id, o.timeout,
        o.credentials, o.user_agent, o.if_modified_since);
    got.body = read_rest(out);
    got.type = utf8(type);
    got.resolved = utf8(resolved);
    return got;
}

} // namespace quil::test
