// The exclusive lock of a shared file, over flock on "<target>.lock".
#include "platform/sys/exclusive_lock.h"

#include "platform/sys/file_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace quil::platform {

bool ExclusiveFileLock::try_take(const std::string& target)
{
    if (m_fd >= 0)
        return true;
    const std::string name = target + ".lock";
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_file_error_from_errno(errno);
        return false;
    }
    // Each open makes its own open file description, so a second object of
    // this process is refused exactly as another process is.
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (result != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            set_file_last_error(ERROR_SHARING_VIOLATION);
        else
            set_file_error_from_errno(err);
        return false;
    }
    m_fd = fd;
    return true;
}

void ExclusiveFileLock::release()
{
    if (m_fd < 0)
        return;
    (void)::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace quil::platform
