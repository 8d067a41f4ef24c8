// The process's loaded libraries, as the dynamic loader lists them.
#include "testsupport/platform/loaded_libraries.h"

#include <link.h>

#include <cstring>

namespace quil::test {

bool library_loaded(const std::string& stem)
{
    // The walk stops at the first nonzero return and hands it back, so 1 means found and 0 goes
    // on.
    auto found = [](dl_phdr_info* info, size_t, void* data) -> int {
        const std::string& wanted = *static_cast<const std::string*>(data);
        const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
        // Only a prefix is compared, so "libc" also matches "/usr/lib/libcurl.so.4".
        const char* name = slash ? slash + 1 : info->dlpi_name;
        return name && std::strncmp(name, wanted.c_str(), wanted.size()) == 0 ? 1 : 0;
    };
    // A copy, because the callback's data pointer is not const.
    std::string wanted = stem;
    return dl_iterate_phdr(found, &wanted) != 0;
}

} // namespace quil::test
