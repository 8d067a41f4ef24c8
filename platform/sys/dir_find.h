// Folder searches in the manner of the system's find-first/find-next: a
// folder and a wildcard pattern ("*" any run, "?" one character; "*.*"
// matches every name), entries in the order the file system lists them,
// "." and ".." included.
#pragma once

#include <cstdint>
#include <string>

namespace quil::platform {

struct DirEntry {
    std::string name;
    bool is_directory = false;
    bool hidden = false; // name begins with a dot ("." and ".." do not count)
    bool read_only = false;
    uint64_t size = 0;
    uint64_t write_time = 0; // 100-ns units since 1601
};

bool wildcard_match(const std::string& pattern, const std::string& name);

class DirSearch {
public:
    DirSearch() = default;
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;
    ~DirSearch() { close(); }

    // Starts a search of path: its last component is the pattern (a plain
    // name matches only itself; a path ending in "/" matches nothing).
    // False with error 2 (nothing matches) or 3 (no such folder).
    // folders_only: entries the folder lists as plain files are passed
    // over unread (no status asked for each), for a walk of folders.
    bool first(const std::string& path, DirEntry& entry, bool folders_only = false);
    // False with error 18 when no more entries match.
    bool next(DirEntry& entry);
    void close();
    bool is_open() const { return m_dir != nullptr; }

private:
    void* m_dir = nullptr;
    bool m_folders_only = false;
    std::string m_folder;
    std::string m_pattern;
};

} // namespace quil::platform
