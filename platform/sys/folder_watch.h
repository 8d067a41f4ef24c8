// Watching folders for changes (entries made, removed, renamed, written),
// one folder per watch and not its sub-folders, over inotify. One thread
// waits; another may wake it. The library's watcher stands on it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quil::platform {

class FolderWatch {
public:
    FolderWatch() = default;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch() { close(); }

    // False when the system offers no watching.
    bool open();
    void close();
    bool is_open() const { return m_fd >= 0; }

    // Watches the folder (again: the same watch); false when it cannot.
    bool add(const std::string& folder);
    void remove(const std::string& folder);
    bool watches(const std::string& folder) const;

    // Waits up to timeout_ms (-1: without limit) and appends each watched
    // folder in which something changed, once. overflow is set when the
    // system dropped changes (every folder should be looked at). False on
    // time-out, on wake, or when the watch is closed.
    bool wait(int32_t timeout_ms, std::vector<std::string>& changed, bool& overflow);
    // Ends a wait of another thread (it returns false).
    void wake();

private:
    int m_fd = -1;
    int m_wake = -1;
    std::unordered_map<int, std::string> m_folders;
};

} // namespace quil::platform
