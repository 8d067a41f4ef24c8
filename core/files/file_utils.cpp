// Path and folder functions over the platform file layer.
#include "core/files/file_utils.h"

#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_posix.h"
#include "platform/sys/file_shell.h"
#include "platform/sys/volume_sys.h"

#include <cstring>

namespace quil {

namespace {

// Answers questions about paths and changes files and folders, turning program paths into UTF-8
// for the platform layer that does the disk work. Converted paths use "/" alone, so the code here
// looks for no other separator. Deleting, copying and moving folder contents go through
// shell_file_operation, while the two functions that put a single file in place finish with
// platform::file_rename. Only the creation time and the writable test open a file themselves.
bool is_drive_only(const std::string& p)
{
    return p.size() == 2 && p[1] == ':'
        && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The size test keeps the root: "/books//" becomes "/books", but "/" stays "/" instead of turning
// into an empty path.
std::string without_trailing_separator(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

} // namespace

bool path_exists(const String& path)
{
    // Cutting the separator first lets "C:\" arrive as "C:/" and end as "C:", which then passes as
    // a drive without asking the system.
    std::string p = without_trailing_separator(path_to_utf8(path));
    if (is_drive_only(p))
        return true;
    return platform::file_exists(p);
}

bool get_file_size(const String& path, uint32_t& size)
{
    platform::FileInfo info;
    // The limit is tested before the cast below, so a large file fails instead of reporting a
    // wrapped size: 4294967295 bytes pass, 4294967296 do not. On failure size keeps its old value.
    if (!platform::file_info(path_to_utf8(path), info) || info.size > 0xFFFFFFFFull)
        return false;
    // A folder's entry carries no size.
    size = info.is_directory ? 0 : uint32_t(info.size);
    return true;
}

bool is_read_only_file(const String& path)
{
    platform::FileInfo info;
    return platform::file_info(path_to_utf8(path), info) && info.read_only;
}

bool get_file_time(const String& path, uint64_t& time)
{
    platform::FileInfo info;
    if (!platform::file_info(path_to_utf8(path), info))
        return false;
    time = info.write_time;
    return true;
}

bool set_file_time(const String& path, uint64_t time)
{
    return platform::file_set_write_time(path_to_utf8(path), time);
}

bool get_file_creation_time(const String& path, uint64_t& time)
{
    Win32File file;
    if (!file.open(path, OPEN_READ_SHARED, 0))
        return false;
    // A time of 0 counts as unknown. The time parameter is handed straight to the platform call,
    // so callers must not rely on it after a false result.
    bool got = platform::file_creation_time(file.handle(), time) && time != 0;
    file.close();
    return got;
}

bool clear_read_only(const String& path)
{
    return platform::file_set_read_only(path_to_utf8(path), false);
}

bool create_directory(const String& path)
{
    return platform::dir_create(path_to_utf8(path));
}

bool create_directory_tree(const String& path)
{
    std::string p = path_to_utf8(path);
    if (p.empty())
        return false;
    if (platform::file_exists(p))
        return true;
    // The added "/" makes the last level end like the others, so one loop handles them all. For
    // "/a/b" the text is "/a/b/", and the slashes at 2 and 4 give the prefixes "/a" and "/a/b".
    // Starting at 1 skips the root slash, which would give an empty prefix.
    p = without_trailing_separator(p) + "/";
    for (size_t k = 1; k < p.size(); ++k) {
        if (p[k] != '/')
            continue;
        std::string prefix = p.substr(0, k);
        if (platform::file_exists(prefix))
            continue;
        // The folder can appear between the existence test and this call, for example when another
        // process builds the same tree, so "already exists" is no failure. Levels made before a
        // real failure stay on disk.
        if (!platform::dir_create(prefix)
            && platform::file_last_error() != platform::ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

bool is_absolute_path(const String& path)
{
    std::string p = path_to_utf8(path); // backslashes arrive as '/'
    if (p.size() >= 2 && p[0] == '/' && p[1] == '/')
        return true;
    // The separator after the colon is required: "C:\books" is absolute, while "C:books" is not.
    if (p.size() >= 3 && p[1] == ':' && p[2] == '/'
        && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        return true;
    return !p.empty() && p[0] == '/';
}

bool full_path(String& path)
{
    std::string p = path_to_utf8(path);
    if (p.empty())
        return true;
    std::string full;
    if (!platform::path_full(p, full))
        return false;
    String result = path_from_utf8(full);
    // The text is UTF-16, so half its byte length is its length in units: 519 pass, 520 fail. path
    // is assigned only after this test and keeps its old value on failure.
    if (result.byte_length() / 2 > 519) {
        platform::set_file_last_error(platform::ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    path = result;
    return true;
}

uint32_t get_long_path_name(const char16_t* short_path, char16_t* buffer, uint32_t size)
{
    std::string longer;
    if (!short_path || !platform::path_long_name(path_to_utf8(short_path), longer))
        return 0;
    // Give back the caller's own text: the long form is the path itself.
    uint32_t n = 0;
    while (short_path[n])
        ++n;
    // The terminator needs room too. A path of 10 units needs size 11; with size 10 nothing is
    // copied and 11 is returned. A nonzero result below size therefore means the text was copied.
    if (!buffer || size < n + 1) {
        platform::set_file_last_error(platform::ERROR_INSUFFICIENT_BUFFER);
        return n + 1;
    }
    // memmove allows buffer and short_path to overlap or be the same array.
    std::memmove(buffer, short_path, (size_t(n) + 1) * sizeof(char16_t));
    return n;
}

bool windows_folder(String& out)
{
    out = path_from_utf8(platform::home_folder());
    return true;
}

bool volume_label(const String& root, String& label)
{
    std::u16string text;
    if (!platform::volume_label_of(path_to_utf8(root), text))
        return false;
    label = String(text.c_str());
    return true;
}

bool is_writable_location(const String& path)
{
    std::string p = path_to_utf8(path);
    if (platform::has_read_only_marker(p))
        return false;
    // The probe never empties or removes a file that was already there: an
    // existing file is only opened for writing.
    Win32File probe;
    // Create-new fails on an existing file, so success proves that the probe made the file and may
    // delete it again. The location counts as writable only if the file is then found and can be
    // removed.
    if (probe.open(path, FILE_WRITE | FILE_CREATE_NEW, 0)) {
        probe.close();
        return platform::file_exists(p) && delete_path(path);
    }
    // Only "file exists" leads on to the second open; another error means that nothing can be
    // created here.
    if (platform::file_last_error() != platform::ERROR_FILE_EXISTS)
        return false;
    return probe.open(path, FILE_WRITE | FILE_OPEN_EXISTING, 0);
}

bool shell_file_operation(uint32_t operation, const String& from, const String& to)
{
    // The number is cast directly to the platform's enum, so the SHELL_ constants must keep
    // matching its values. Numbers outside 1 to 3 are refused before the cast.
    if (operation < SHELL_MOVE || operation > SHELL_DELETE)
        return false;
    return platform::shell_operation(
        platform::ShellOperation(operation), path_to_utf8(from), path_to_utf8(to));
}

bool delete_path(const String& path)
{
    return shell_file_operation(SHELL_DELETE, path, String());
}

bool copy_path(const String& from, const String& to)
{
    return shell_file_operation(SHELL_COPY, from, to);
}

bool copy_file_into_place(const String& from, const String& to, bool replace)
{
    std::string target = path_to_utf8(to);
    size_t slash = target.find_last_of('/');
    size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    // The temporary name stays in the target's own folder, so the rename does not have to cross
    // file systems. "/lib/a.pdb" is first written as "/lib/.a.pdb.part".
    std::string part = target.substr(0, name_at) + "." + target.substr(name_at) + ".part";
    String part_path = path_from_utf8(part);
    // The rename runs only after a complete copy. If either step fails the partial file is
    // deleted, and the result of that deletion is ignored because the call has already failed.
    if (!copy_path(from, part_path) || !platform::file_rename(part, target, replace)) {
        (void)delete_path(part_path);
        return false;
    }
    return true;
}

namespace {

String contents_of(const String& folder)
{
    std::string p = without_trailing_separator(path_to_utf8(folder)) + "/*.*";
    return path_from_utf8(p);
}

} // namespace

bool copy_folder_contents(const String& from, const String& to)
{
    return shell_file_operation(SHELL_COPY, contents_of(from), to);
}

bool move_folder_contents(const String& from, const String& to)
{
    return shell_file_operation(SHELL_MOVE, contents_of(from), to);
}

bool move_file_into_folder(const String& file, const String& folder, String& target, bool replace)
{
    std::string source = path_to_utf8(file);
    size_t slash = source.find_last_of('/');
    std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    std::string dest = without_trailing_separator(path_to_utf8(folder)) + "/" + name;
    // Set before the rename, so target holds the intended path even when the move fails. Moving
    // "/in/a.pdb" into "/lib/" gives "/lib/a.pdb".
    target = path_from_utf8(dest);
    return platform::file_rename(source, dest, replace);
}

} // namespace quil
