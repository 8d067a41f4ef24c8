// The account record of a store: its sign-in address and its identity.
#include "services/retailer_record.h"

#include "core/text/text_utils.h"
#include "services/web_text.h"

namespace quil {

// Turns a store's account into the address it signs in with, and compares stores by their
// CommerceID. The sign-in address is built only from filled values on an https base, and its parts
// are joined by the general address builder.
bool is_https_address(const String& address)
{
    return starts_with_nocase(web_utf8(address), "https://");
}

String service_address(
    const String& service_base, const char16_t* path, const std::u16string& query)
{
    std::u16string address = utf16_from_utf8(web_utf8(service_base));
    while (!address.empty() && address.back() == u'/')
        address.pop_back();
    address += path;
    address += query;
    return String(address.c_str());
}

bool RetailerRecord::logon_address(const String& service_base, String& out) const
{
    if (username.is_empty() || password.is_empty() || commerce_id.is_empty()
        || !is_https_address(service_base))
        return false;
    // Encoding goes into locals, so out stays unchanged when a value fails to encode.
    String user, secret, commerce;
    if (!percent_code_string(username, user, true) || !percent_code_string(password, secret, true)
        || !percent_code_string(commerce_id, commerce, true))
        return false;
    out = service_address(service_base, LOGON_PATH,
        u"?Username=" + utf16_from_utf8(web_utf8(user)) + u"&Password="
            + utf16_from_utf8(web_utf8(secret)) + u"&CommerceID="
            + utf16_from_utf8(web_utf8(commerce)));
    // The mark follows the assignment because the address now holds the password.
    out.set_sensitive(true);
    return true;
}

bool RetailerRecord::same_store(const RetailerRecord& other) const
{
    return ascii_lower(web_utf8(commerce_id)) == ascii_lower(web_utf8(other.commerce_id));
}

} // namespace quil
