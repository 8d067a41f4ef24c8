// Listing folders: emptiness, the entries matching a pattern, every file of
// a tree, and the resumable tree walk that hands out one matching file per
// call (used by the library scan and the news migration).
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"

#include <set>
#include <string>
#include <vector>

namespace quil {

namespace platform {
class DirSearch;
}

// True when the folder holds nothing but "." and ".."; false when it cannot
// be listed.
bool is_directory_empty(const String& folder);
// Full paths of the entries matching a pattern ("." and ".." left out).
bool list_files(const String& pattern, StringArray& out);
// Full paths of every file below folder. Symlinked folders are followed,
// and each real folder is listed once.
bool list_files_recursive(const String& folder, StringArray& out);

// State of walk_directory_tree: the open searches and the path lengths to
// cut back to, one per folder being walked. Closing it (or destroying it)
// closes every search.
class WalkState {
public:
    WalkState() = default;
    WalkState(const WalkState&) = delete;
    WalkState& operator=(const WalkState&) = delete;
    ~WalkState() { close(); }
    void close();

private:
    friend bool walk_directory_tree(String& path, WalkState& state, const StringArray& skip,
        const StringArray& extensions, bool recurse, bool start);
    ChunkArray<platform::DirSearch*> m_searches;
    ChunkArray<uint32_t> m_lengths;
    std::string m_path;
    std::vector<std::string> m_skip, m_extensions;
    std::set<std::string> m_walked; // real paths of the folders entered
    bool m_enter_folder = false;
    bool m_finished = true;
};

// With start set, path is the root folder. Each call returns false with path
// set to the next file whose extension (after the last dot) is in the list,
// ASCII case ignored (an empty list matches nothing); true when the walk is
// done. With recurse set, a sub-folder that is not hidden and whose name is
// not in skip (ASCII case ignored; callers put "." and ".." there) is
// entered; other folders count as files. Each real folder is walked once:
// a symlinked folder that leads to a folder already entered (a cycle, or a
// second name for one) is passed over.
bool walk_directory_tree(String& path, WalkState& state, const StringArray& skip,
    const StringArray& extensions, bool recurse, bool start);

} // namespace quil
