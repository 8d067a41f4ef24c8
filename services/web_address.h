// Web addresses as the web services and the content views combine them: a
// relative address read from a page or a list resolved against the address
// it came from (the resolution of RFC 3986, section 5), and the parts of an
// address that say which server it lies on.
//
// Addresses are outside input: nothing here fetches, opens or decodes a
// file; a text that is no address comes back as it was given. Any thread.
#pragma once

#include "core/text/string.h"

#include <string>
#include <string_view>

namespace quil {

// Joins base and relative (an absolute relative comes back as it is, its
// dot segments removed); cut_fragment drops everything from the first "#".
// Every "&amp;" of the result becomes "&". False when the base is no
// absolute address and the relative is none either (out is then relative).
bool combine_url(const String& base, const String& relative, String& out, bool cut_fragment);
std::u16string combine_url(std::u16string_view base, std::u16string_view relative,
    bool cut_fragment, bool* combined = nullptr);

// The scheme ("http", lower case), the host (lower case) and the port (the
// scheme's default when none is written) of an absolute address.
struct WebOrigin {
    std::u16string scheme, host;
    int32_t port = -1;
    bool operator==(const WebOrigin&) const = default;
};
// False for a text that is no absolute address with a host.
bool web_origin(std::u16string_view address, WebOrigin& out);

} // namespace quil
