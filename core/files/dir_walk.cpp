// Folder listings and the resumable tree walk.
#include "core/files/dir_walk.h"

#include "core/files/path_text.h"
#include "platform/sys/dir_find.h"
#include "platform/sys/file_posix.h"

#include <filesystem>
#include <new>
#include <set>
#include <system_error>

namespace quil {

namespace {

// Folds ASCII letters only. Other characters in UTF-8 use bytes from 0x80 up, so they have to
// match exactly.
bool equal_nocase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool in_list(const std::vector<std::string>& list, const std::string& name)
{
    for (const std::string& s : list)
        if (equal_nocase(s, name))
            return true;
    return false;
}

std::vector<std::string> utf8_list(const StringArray& list)
{
    std::vector<std::string> out;
    for (uint32_t k = 0; k < list.count(); ++k)
        out.push_back(path_to_utf8(list.at(k)));
    return out;
}

// An empty name becomes "." and "/a//" becomes "/a"; the size test keeps "/" from being cut to
// nothing.
std::string trimmed_folder(const std::string& folder)
{
    std::string f = folder.empty() ? "." : folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return f;
}

// The root already ends in a slash; without this case its entries would begin with two.
std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool is_dot_entry(const std::string& name)
{
    return name == "." || name == "..";
}

// The folder's real path, which symlinked folders share with the folder
// they point to; the path itself when it cannot be resolved.
std::string real_folder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(folder, error);
    return error ? folder : real.string();
}

// True the first time a real folder is met: a symlinked folder that leads
// back up the tree, or to a folder already walked, is not walked again.
bool first_visit(std::set<std::string>& walked, const std::string& folder)
{
    try {
        return walked.insert(real_folder(folder)).second;
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as walked already, so the folder is left out.
        return false;
    }
}

void collect_files(const std::string& folder, StringArray& out, std::set<std::string>& walked)
{
    if (!first_visit(walked, folder))
        return;
    platform::DirSearch search;
    platform::DirEntry e;
    if (!search.first(joined(folder, "*"), e))
        return;
    // Subfolders wait until this search is closed, so a deep tree does not hold one open search
    // per level. It also puts a folder's own files ahead of those below it.
    std::vector<std::string> folders;
    do {
        if (is_dot_entry(e.name))
            continue;
        if (e.is_directory)
            folders.push_back(joined(folder, e.name));
        else
            out.append(path_from_utf8(joined(folder, e.name)));
    } while (search.next(e));
    search.close();
    for (const std::string& f : folders)
        collect_files(f, out, walked);
}

} // namespace

bool is_directory_empty(const String& folder)
{
    platform::DirSearch search;
    platform::DirEntry e;
    // A folder that cannot be searched is reported as not empty.
    if (!search.first(joined(trimmed_folder(path_to_utf8(folder)), "*"), e))
        return false;
    do {
        if (!is_dot_entry(e.name))
            return false;
    } while (search.next(e));
    return true;
}

bool list_files(const String& pattern, StringArray& out)
{
    std::string p = path_to_utf8(pattern);
    size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    platform::DirSearch search;
    platform::DirEntry e;
    if (!search.first(p, e))
        return false;
    do {
        if (!is_dot_entry(e.name))
            out.append(path_from_utf8(joined(folder, e.name)));
    } while (search.next(e));
    return true;
}

bool list_files_recursive(const String& folder, StringArray& out)
{
    std::string f = trimmed_folder(path_to_utf8(folder));
    platform::FileInfo info;
    if (!platform::file_info(f, info) || !info.is_directory)
        return false;
    std::set<std::string> walked;
    collect_files(f, out, walked);
    return true;
}

void WalkState::close()
{
    // The array holds plain pointers, so the searches are deleted before the array forgets them.
    for (uint32_t k = 0; k < m_searches.count(); ++k)
        delete *m_searches.at(k);
    m_searches.clear();
    m_lengths.clear();
    m_walked.clear();
    m_finished = true;
    m_enter_folder = false;
}

// Each call goes on to the next match: false means path holds one, true means the walk is over.
// Pass start on the first call only. m_searches and m_lengths are stacks with one entry per open
// folder: its search, and the length of its path within m_path. After a normal end path holds the
// start folder; when the state was already finished or memory ran out it is left as it was.
bool walk_directory_tree(String& path, WalkState& state, const StringArray& skip,
    const StringArray& extensions, bool recurse, bool start)
{
    if (start) {
        // Frees the searches of a walk left halfway. It also sets m_finished, so that flag has to
        // be lowered afterwards.
        state.close();
        state.m_path = trimmed_folder(path_to_utf8(path));
        state.m_skip = utf8_list(skip);
        state.m_extensions = utf8_list(extensions);
        state.m_enter_folder = true;
        state.m_finished = false;
    }
    if (state.m_finished)
        return true;
    for (;;) {
        platform::DirEntry entry;
        bool have = false;
        if (state.m_enter_folder) {
            state.m_enter_folder = false;
            if (!state.m_searches.is_empty() && !first_visit(state.m_walked, state.m_path)) {
                // Walked already: back to the folder that named it.
                state.m_path.resize(state.m_lengths.back());
                continue;
            }
            // The start folder is recorded so that a link back to it is not followed. It has no
            // parent to return to, so the result is not used.
            if (state.m_searches.is_empty())
                first_visit(state.m_walked, state.m_path);
            auto* search = new (std::nothrow) platform::DirSearch;
            // Pushed before first() runs, so a folder that gives no entry is popped by the same
            // code as one that is done. If only one append works, close() empties both stacks.
            if (search && state.m_lengths.append(uint32_t(state.m_path.size())) >= 0
                && state.m_searches.append(search) >= 0) {
                have = search->first(joined(state.m_path, "*"), entry);
            } else {
                delete search;
                state.close();
                return true;
            }
        } else {
            have = state.m_searches.back()->next(entry);
        }
        if (!have) {
            // This folder is done: back to its parent.
            state.m_path.resize(state.m_lengths.back());
            delete state.m_searches.back();
            state.m_searches.drop_back(1);
            state.m_lengths.drop_back(1);
            if (state.m_searches.is_empty()) {
                state.m_finished = true;
                path = path_from_utf8(state.m_path);
                return true;
            }
            continue;
        }
        std::string folder = state.m_path.substr(0, state.m_lengths.back());
        if (entry.is_directory && !entry.hidden && recurse) {
            if (in_list(state.m_skip, entry.name))
                continue;
            // The current search stays on the stack and goes on with its next entry once the
            // subfolder is done.
            state.m_path = joined(folder, entry.name);
            state.m_enter_folder = true;
            continue;
        }
        size_t dot = entry.name.find_last_of('.');
        // "a.tar.gz" gives "gz", so entries in the extension list are written without the dot.
        std::string ext = dot == std::string::npos ? std::string() : entry.name.substr(dot + 1);
        if (dot != std::string::npos && in_list(state.m_extensions, ext)) {
            path = path_from_utf8(joined(folder, entry.name));
            // The stack stays as it is, and the next call resumes with this folder's next entry.
            return false;
        }
    }
}

} // namespace quil
