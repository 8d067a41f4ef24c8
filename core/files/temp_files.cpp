// Temporary names in the temporary folder and wildcard deletion.
#include "core/files/temp_files.h"

#include "core/files/path_text.h"
#include "core/util/random_source.h"
#include "platform/sys/dir_find.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_posix.h"
#include "platform/sys/temp_sys.h"

#include <string>
#include <vector>

namespace quil {

namespace {

bool delete_matching(const std::string& folder, const std::string& pattern)
{
    // An empty folder means the current one. One trailing slash is dropped because the joins below
    // add their own; a lone "/" is left as it is.
    std::string base = folder.empty() ? "." : folder;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    platform::DirSearch search;
    platform::DirEntry entry;
    // Names are gathered first and deleted after the search is closed, so the folder does not
    // change while it is being listed.
    std::vector<std::string> victims;
    if (search.first(base + "/" + pattern, entry)) {
        do {
            if (!entry.is_directory)
                victims.push_back(base + "/" + entry.name);
        } while (search.next(entry));
    }
    search.close();
    bool all = true;
    // The delete stands before "&& all" so that it still runs after an earlier failure. With no
    // matches the result stays true.
    for (const std::string& v : victims)
        all = platform::file_delete(v) && all;
    return all;
}

} // namespace

bool temp_folder(String& out, bool make_unique)
{
    std::string folder = platform::user_temp_folder_path();
    if (folder.empty())
        return false;
    if (make_unique) {
        RandomSource random;
        // The letters are appended straight to the folder, so it must already end in a separator.
        // Remainders 0 to 24 give 'A' to 'Y'.
        for (int k = 0; k < 8; ++k)
            folder += char('A' + random.next() % 25);
        if (!platform::dir_create(folder)
            && platform::file_last_error() != platform::ERROR_ALREADY_EXISTS)
            return false;
        folder += '/';
    }
    out = path_from_utf8(folder);
    return true;
}

bool make_temp_file_name(char16_t* buffer, uint32_t& size, const char16_t* extension)
{
    std::string created;
    std::string folder = platform::user_temp_folder_path();
    if (folder.empty() || !platform::temp_file_create(folder, "qsx", created))
        return false;
    std::u16string name = utf16_from_utf8(created);
    // The dot is kept and only "tmp" is replaced: "/t/qsx1.tmp" with "xml" becomes "/t/qsx1.xml".
    // The length test keeps size() - 4 from wrapping below zero.
    if (extension && *extension && name.size() >= 4
        && name.compare(name.size() - 4, 4, u".tmp") == 0)
        name = name.substr(0, name.size() - 3) + extension;
    // Measured after the extension is in place, since that may lengthen the name.
    if (!buffer || size < name.size() + 1) {
        platform::file_delete(created);
        // A name of 20 characters gives 29: its terminator and 8 spare, because a repeated call
        // creates another file whose name may be longer.
        size = uint32_t(name.size() + 1 + 8);
        return false;
    }
    name.copy(buffer, name.size());
    // std::u16string::copy writes no terminator.
    buffer[name.size()] = 0;
    return true;
}

bool temp_file_string(String& out, const char16_t* extension)
{
    uint32_t size = 0;
    // With no buffer this call returns false even when it works, so size tells the outcome: still
    // 0 means no file could be created.
    if (make_temp_file_name(nullptr, size, extension) || size == 0)
        return false;
    std::u16string buffer(size, u'\0');
    if (!make_temp_file_name(buffer.data(), size, extension))
        return false;
    // Going through c_str() ends the text at the first NUL and drops the spare characters.
    out = String(buffer.c_str());
    return true;
}

bool delete_temp_files()
{
    std::string folder = platform::user_temp_folder_path();
    // Without the check for empty, delete_matching would take an empty folder as the current one
    // and delete there.
    return !folder.empty() && delete_matching(folder, "qsx*.tmp");
}

bool delete_matching_files(const String& folder, const String& pattern)
{
    return delete_matching(path_to_utf8(folder), path_to_utf8(pattern));
}

bool delete_files_like(const String& path)
{
    std::string p = path_to_utf8(path);
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return delete_matching(".", p);
    return delete_matching(slash == 0 ? "/" : p.substr(0, slash), p.substr(slash + 1));
}

} // namespace quil
