// Folder watching over inotify, with an eventfd to wake the waiting thread.
#include "platform/sys/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quil::platform {

namespace {

// IN_CLOSE_WRITE reports a written file when its writer closes it, not at each write. IN_ONLYDIR
// is no event but a condition: adding a path that is not a folder fails.
constexpr uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

bool FolderWatch::open()
{
    // Opening again starts afresh, and earlier watches are lost.
    close();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0 || m_wake < 0) {
        close();
        return false;
    }
    return true;
}

void FolderWatch::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wake >= 0)
        ::close(m_wake);
    m_fd = m_wake = -1;
    m_folders.clear();
}

bool FolderWatch::add(const std::string& folder)
{
    if (m_fd < 0 || folder.empty())
        return false;
    int wd = ::inotify_add_watch(m_fd, folder.c_str(), WATCHED);
    if (wd < 0)
        return false;
    // The system returns the same number for a folder already watched, so adding it again
    // overwrites its entry instead of making a second one.
    m_folders[wd] = folder;
    return true;
}

void FolderWatch::remove(const std::string& folder)
{
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        if (it->second == folder) {
            ::inotify_rm_watch(m_fd, it->first);
            // Removing a watch queues a last IN_IGNORED event; with the entry gone, wait finds no
            // folder for it and passes over it.
            m_folders.erase(it);
            return;
        }
    }
}

bool FolderWatch::watches(const std::string& folder) const
{
    return std::any_of(
        m_folders.begin(), m_folders.end(), [&](const auto& w) { return w.second == folder; });
}

bool FolderWatch::wait(int32_t timeout_ms, std::vector<std::string>& changed, bool& overflow)
{
    overflow = false;
    if (m_fd < 0)
        return false;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0)
        return false;
    // A wake wins over folder events, which stay queued for the next wait. Reading resets the
    // counter; otherwise each later poll would return at once.
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        if (::read(m_wake, &count, sizeof count) < 0) { }
        return false;
    }
    bool any = false;
    alignas(inotify_event) char buffer[16384];
    // The descriptor does not block, so reading goes on until the queue is empty.
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            // The header is followed by len bytes of entry name, which are skipped.
            at += ssize_t(sizeof(inotify_event) + event.len);
            // An overflow event belongs to no watch, so it must be handled before the lookup.
            if (event.mask & IN_Q_OVERFLOW) {
                overflow = any = true;
                continue;
            }
            auto it = m_folders.find(event.wd);
            if (it == m_folders.end())
                continue;
            std::string folder = it->second;
            // The system has dropped this watch, for example because the folder was deleted. The
            // name was copied above because erasing invalidates the iterator.
            if (event.mask & IN_IGNORED)
                m_folders.erase(it);
            if (std::find(changed.begin(), changed.end(), folder) == changed.end())
                changed.push_back(folder);
            any = true;
        }
    }
    return any;
}

void FolderWatch::wake()
{
    // An eventfd takes an eight-byte count. It is kept until read, so a wake sent before the wait
    // begins still ends that wait.
    uint64_t one = 1;
    if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0) { }
}

} // namespace quil::platform
