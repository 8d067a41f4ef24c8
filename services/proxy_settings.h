// The proxy record of the web connector, as the settings file's section
// Proxy gives it (the shell reads it, the web jobs apply it).
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

// Proxy modes of ProxySettings.
inline constexpr int32_t PROXY_NONE = 0;
inline constexpr int32_t PROXY_AUTO = 1;
inline constexpr int32_t PROXY_CUSTOM = 2;

struct ProxySettings {
    int32_t mode = PROXY_AUTO;
    String address; // host, ":" and the port
    String user_name;
    String password; // in clear, in memory only
};

} // namespace quil
