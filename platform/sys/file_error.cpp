// Per-thread last error of the file layer and the errno mapping.
#include "platform/sys/file_error.h"

#include <cerrno>

namespace quil::platform {

namespace {
// Keeps one last-error code per thread, so threads do not overwrite each other's, and translates
// errno values into the codes callers test for.
thread_local uint32_t t_last_error = 0;
}

uint32_t file_last_error()
{
    return t_last_error;
}

void set_file_last_error(uint32_t code)
{
    t_last_error = code;
}

uint32_t set_file_error_from_errno(int err)
{
    uint32_t code;
    switch (err) {
    case 0:
        code = 0;
        break;
    // ENOENT does not tell a missing file from a missing folder; DirSearch::first corrects the
    // code where it knows.
    case ENOENT:
        code = ERROR_FILE_NOT_FOUND;
        break;
    case ENOTDIR:
        code = ERROR_PATH_NOT_FOUND;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        code = ERROR_ACCESS_DENIED;
        break;
    case EBADF:
        code = ERROR_INVALID_HANDLE;
        break;
    case ENOMEM:
        code = ERROR_NOT_ENOUGH_MEMORY;
        break;
    case EEXIST:
        code = ERROR_FILE_EXISTS;
        break;
    case EBUSY:
    case ETXTBSY:
        code = ERROR_SHARING_VIOLATION;
        break;
    case EXDEV:
        code = ERROR_NOT_SAME_DEVICE;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        code = ERROR_DISK_FULL;
        break;
    case ENAMETOOLONG:
        code = ERROR_FILENAME_EXCED_RANGE;
        break;
    case ENOTEMPTY:
        code = ERROR_DIR_NOT_EMPTY;
        break;
    // Unlisted values all end here. EWOULDBLOCK is one, which is why ExclusiveFileLock sets the
    // sharing violation itself.
    default:
        code = ERROR_INVALID_PARAMETER;
        break;
    }
    t_last_error = code;
    return code;
}

} // namespace quil::platform
