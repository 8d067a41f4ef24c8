// Folder listing over opendir/readdir with wildcard matching.
#include "platform/sys/dir_find.h"

#include "platform/sys/file_error.h"
#include "platform/sys/file_posix.h"

#include <cerrno>
#include <dirent.h>

namespace quil::platform {

// Walks a folder with readdir and hands out the entries whose names match a wildcard pattern. A
// search begins with first(), which splits the path, opens the folder and fetches its first match
// through next(); later calls to next() go on from there. The open folder handle is the state they
// share, and failures are left in the thread's last file error.
bool wildcard_match(const std::string& pattern, const std::string& name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The '*' first matches nothing; star and mark record where to come back to.
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // On a mismatch the last '*' takes one more character and matching resumes after it.
            // "*ab" on "aab" fails at the second 'a', restarts there and succeeds.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    // "name.*" also matches "name" without an extension.
    if (p + 2 == pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*')
        return true;
    return p == pattern.size();
}

bool DirSearch::first(const std::string& path, DirEntry& entry, bool folders_only)
{
    close();
    m_folders_only = folders_only;
    size_t slash = path.find_last_of('/');
    // "/x*" searches "/", "a/b*" searches "a", and a path without a slash searches the current
    // folder.
    m_folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    m_pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_pattern.empty()) {
        set_file_last_error(ERROR_FILE_NOT_FOUND);
        return false;
    }
    DIR* d = ::opendir(m_folder.c_str());
    if (!d) {
        set_file_error_from_errno(errno);
        // Here the missing item is the folder itself, so error 2 becomes 3.
        if (file_last_error() == ERROR_FILE_NOT_FOUND)
            set_file_last_error(ERROR_PATH_NOT_FOUND);
        return false;
    }
    m_dir = d;
    if (!next(entry)) {
        close();
        // Replaces the "no more files" code that next() has just set.
        set_file_last_error(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

bool DirSearch::next(DirEntry& entry)
{
    if (!m_dir) {
        set_file_last_error(ERROR_INVALID_HANDLE);
        return false;
    }
    while (dirent* e = ::readdir(static_cast<DIR*>(m_dir))) {
        // Links and entries of unknown type still pass, so callers must check is_directory.
        if (m_folders_only && e->d_type == DT_REG)
            continue;
        std::string name = e->d_name;
        if (!wildcard_match(m_pattern, name))
            continue;
        entry = DirEntry {};
        entry.name = name;
        FileInfo info;
        std::string full = m_folder == "/" ? "/" + name : m_folder + "/" + name;
        if (file_info(full, info)) {
            entry.is_directory = info.is_directory;
            entry.read_only = info.read_only;
            entry.size = info.size;
            entry.write_time = info.write_time;
        } else {
            // Without a status, as for a dangling link, the entry is still reported, with size and
            // time left at 0.
            entry.is_directory = e->d_type == DT_DIR;
        }
        entry.hidden = name.size() > 1 && name[0] == '.' && name != "..";
        return true;
    }
    set_file_last_error(ERROR_NO_MORE_FILES);
    return false;
}

void DirSearch::close()
{
    if (m_dir)
        ::closedir(static_cast<DIR*>(m_dir));
    m_dir = nullptr;
}

} // namespace quil::platform
