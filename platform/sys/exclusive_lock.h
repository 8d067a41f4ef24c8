// A file held by one user at a time, across threads and processes: an
// exclusive advisory lock (flock) on a lock file beside the target, its
// name and ".lock". Taking it never waits: a second holder, another object
// of this process or another process, is refused until the first lets go.
// The lock is not on the target itself because the target is replaced by
// the save helper (a new inode each save) while the lock is held.
//
// Typical use:
//     ExclusiveFileLock lock;
//     if (!lock.try_take(path)) ... someone else holds the file
//     ... read, change and save the file ...
//     lock.release();   // or let the object go
//
// One object belongs to one thread at a time.
#pragma once

#include <string>

namespace quil::platform {

class ExclusiveFileLock {
public:
    ExclusiveFileLock() = default;
    ~ExclusiveFileLock() { release(); }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // False (file error set; EWOULDBLOCK while another holder has it) when
    // the lock file cannot be made or is held. A lock held already is kept.
    [[nodiscard]] bool try_take(const std::string& target);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace quil::platform
