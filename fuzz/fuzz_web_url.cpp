// Fuzz target: arbitrary bytes as a URL pair (base, a NUL, relative) for
// the URL helpers: joined with and without the fragment, as a local path,
// split, tested for a scheme, and turned into a download's file name,
// which must never hold a separator, ".." or a control character.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/files/path_text.h"
#include "services/web_connector.h"
#include "services/web_jobs.h"
#include "services/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    std::string base = cut == std::string::npos ? std::string() : input.substr(0, cut);
    std::string relative = cut == std::string::npos ? input : input.substr(cut + 1);
    UrlPair pair {path_from_utf8(base), path_from_utf8(relative)};
    String out, local, fragment;
    for (bool keep : {true, false})
        if (combine_url(pair, out, keep)) {
            int32_t scheme = 0, port = 0;
            String host, user, password, path, extra;
            (void)crack_url(out, scheme, host, user, password, path, extra, port);
        }
    (void)combine_local_url(pair, local, false);
    (void)has_scheme(pair.relative);
    (void)url_fragment(pair, fragment);
    String encoded = pair.relative;
    percent_encode_url(encoded);
    const std::string name = path_to_utf8(download_file_name(pair.relative));
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos
        || name.find("..") != std::string::npos)
        std::abort();
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            std::abort();
    return 0;
}
