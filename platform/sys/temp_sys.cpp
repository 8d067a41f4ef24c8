// Temporary folder and unique temporary file names.
#include "platform/sys/temp_sys.h"

#include "platform/sys/file_error.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quil::platform {

std::string temp_folder_path()
{
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps back() below from being called on an empty
    // string.
    std::string folder = t && *t ? t : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string user_temp_folder_path()
{
    std::string folder = temp_folder_path() + "quillstone-" + std::to_string(::getuid());
    // A folder that already exists is accepted here and judged by the checks that follow.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st { };
    // lstat does not follow a symbolic link, so a link under this name is refused even when it
    // leads to a folder of the user's.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // Any permission bit for group or others triggers the chmod: 0755 & 077 leaves 055.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder + '/';
}

bool temp_file_create(const std::string& folder, const std::string& prefix, std::string& path)
{
    static std::atomic<uint32_t> counter {uint32_t(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (uint64_t(::getpid()) << 8))};
    std::string dir = folder.empty() ? temp_folder_path() : folder;
    if (dir.back() != '/')
        dir += '/';
    // As the system does: up to 65535 numbers of four hexadecimal digits.
    for (uint32_t tries = 0; tries < 0x10000; ++tries) {
        // The counter is shared by all threads, so two calls at once draw different values. Zero
        // is skipped, and %X writes no leading zeros: 0x01A2 gives "1A2".
        uint32_t unique = counter.fetch_add(1) & 0xFFFF;
        if (unique == 0)
            continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", unique);
        std::string candidate = dir + prefix + hex + ".tmp";
        // O_EXCL makes the check and the creation one step. A taken name leads to the next number,
        // while any other error would repeat and ends the search.
        int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            set_file_last_error(0);
            return true;
        }
        if (errno != EEXIST) {
            set_file_error_from_errno(errno);
            return false;
        }
    }
    set_file_last_error(ERROR_FILE_EXISTS);
    return false;
}

} // namespace quil::platform
