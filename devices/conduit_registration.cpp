// The conduit's record in the registry store.
#include "devices/conduit_registration.h"

#include "core/files/path_text.h"
#include "platform/sys/registry_store.h"

#include <string>

namespace quil {

namespace {

using namespace platform;

// Keeps one library path in the registry store as NUL-terminated UTF-8 and compares before it
// changes anything. Registering and unregistering both read the present value through recorded()
// first. A missing key, a missing value and a value of another type all come back from it as an
// empty string, so each counts as nothing registered.
std::string recorded()
{
    RegistryKey key;
    RegistryValue value;
    if (!registry_open_key(RegistryRoot::LOCAL_MACHINE, CONDUIT_REGISTRY_KEY, false, key)
        || !registry_read_value(key, CONDUIT_REGISTRY_VALUE, value)
        || value.type != REG_TYPE_STRING)
        return {};
    std::string text(value.data.begin(), value.data.end());
    // The write below stores size() + 1 bytes, so the value comes back with its NUL; left in
    // place, it would make the comparisons with a plain path fail.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace

bool register_conduit_library(const String& path)
{
    const std::string utf8 = path_to_utf8(path);
    if (utf8.empty())
        return false;
    if (recorded() == utf8)
        return true;
    RegistryKey key;
    return registry_open_key(RegistryRoot::LOCAL_MACHINE, CONDUIT_REGISTRY_KEY, true, key)
        && registry_write_value(
            key, CONDUIT_REGISTRY_VALUE, REG_TYPE_STRING, utf8.c_str(), uint32_t(utf8.size() + 1));
}

bool unregister_conduit_library(const String& path)
{
    const std::string now = recorded();
    if (now.empty() || now != path_to_utf8(path))
        return true;
    return registry_delete_key(RegistryRoot::LOCAL_MACHINE, CONDUIT_REGISTRY_KEY);
}

String registered_conduit_library()
{
    return path_from_utf8(recorded());
}

} // namespace quil
