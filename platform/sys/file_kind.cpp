// What kind of thing a path names, from stat.
#include "platform/sys/file_kind.h"

#include <sys/stat.h>

namespace quil::platform {

bool is_regular_file(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace quil::platform
