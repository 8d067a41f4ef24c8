// Program and module files, special folders and the product's own folders.
#include "core/program/program_folders.h"

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "platform/sys/folders_sys.h"

#include <string>

namespace quil {

namespace {

// Builds folder and file paths from what the platform layer reports, working on UTF-8 text inside
// and handing out String. Folder results pass through with_separator, or through without_separator
// where callers expect a bare path, and child_folder appends names to bases that already end in a
// separator. The only state that changes is this recorded module path, which module_file_path
// prefers over the program's own path while it is not empty.
String g_module_path;
// Only its address is used: it lies inside this module, which lets the platform find the file the
// module was loaded from.
const int g_module_marker = 0;

std::string utf8_of(const String& s)
{
    return path_to_utf8(s);
}

// Folder text with exactly one trailing separator.
String with_separator(std::string path)
{
    // Stripping first makes the result the same for "/a", "/a/" and "/a//". The root "/" is
    // stripped to nothing and gets its separator back.
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    path += '/';
    return path_from_utf8(path);
}

String folder_of(const std::string& file)
{
    // "/opt/app/bin" gives "/opt/app/", and a bare file name gives "./".
    size_t at = file.find_last_of('/');
    return with_separator(at == std::string::npos ? std::string(".") : file.substr(0, at));
}

// base + name + "/", created one level when missing.
bool child_folder(const String& base, const char* name, String& out)
{
    // The name is appended directly, so base must already end with its separator. out is set only
    // on success.
    std::string path = utf8_of(base) + name;
    String folder = path_from_utf8(path);
    // Made by another thread meanwhile is as good as made here.
    if (!path_exists(folder) && !create_directory(folder) && !path_exists(folder))
        return false;
    out = with_separator(path);
    return true;
}

String without_separator(const String& s)
{
    std::string path = utf8_of(s);
    // Stops at one character so that the root "/" survives.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path_from_utf8(path);
}

} // namespace

void program_file_path(String& out)
{
    out = path_from_utf8(platform::program_file());
}

void module_file_path(String& out)
{
    if (!g_module_path.is_empty())
        out = g_module_path;
    else
        program_file_path(out);
}

void set_module_file_path(const String& path)
{
    g_module_path = path;
}

void program_folder(String& out)
{
    out = folder_of(platform::program_file());
}

void own_module_folder(String& out)
{
    out = folder_of(platform::module_file_of(&g_module_marker));
}

void wide_to_string(const char16_t* text, String& out)
{
    out.assign_utf16(text ? text : u"");
}

bool special_folder(int32_t id, String& out)
{
    std::string path = platform::special_folder_path(id, true);
    if (path.empty())
        return false;
    out = with_separator(path);
    return true;
}

void app_data_folder(String& out)
{
    String base;
    if (!special_folder(FOLDER_ID_APPDATA, base))
        windows_folder(base);
    // When the folder cannot be created, out still receives its path, since this function has no
    // way to report failure.
    if (!child_folder(base, "Quillstone", out))
        out = with_separator(utf8_of(base) + "Quillstone");
}

bool library_folder(String& out)
{
    String base;
    if (!special_folder(FOLDER_ID_PERSONAL, base)) {
        // The root of the drive that holds the Windows folder: "/" here.
        String windows;
        windows_folder(windows);
        base = with_separator(utf8_of(windows).substr(0, 1));
    }
    return child_folder(base, "My eBooks", out);
}

bool covers_folder(String& out)
{
    String library;
    // The library folder has to come first, because child_folder creates only a single level.
    return library_folder(library) && child_folder(library, "Covers", out);
}

bool news_folder(String& out)
{
    String library;
    return library_folder(library) && child_folder(library, "News", out);
}

void program_files_folder(String& out)
{
    String folder;
    if (special_folder(FOLDER_ID_PROGRAM_FILES, folder)) {
        out = without_separator(folder);
        return;
    }
    String windows;
    windows_folder(windows);
    out = path_from_utf8(utf8_of(windows).substr(0, 2) + "Program Files");
}

void common_files_folder(String& out)
{
    String folder;
    if (special_folder(FOLDER_ID_COMMON_FILES, folder)) {
        out = without_separator(folder);
        return;
    }
    String program_files;
    program_files_folder(program_files);
    // The low ten bits of a language id hold the primary language, so 0x040C and 0x0C0C both give
    // 0x0C, whatever the region.
    bool french = (platform::system_default_language() & 0x3FF) == 0x0C;
    // The leading slash is needed here because program_files_folder returns its path without a
    // trailing separator.
    out = path_from_utf8(utf8_of(program_files) + (french ? "/Fichiers Communs" : "/Common Files"));
}

void system_folder(String& out)
{
    String folder;
    if (special_folder(FOLDER_ID_SYSTEM, folder))
        out = without_separator(folder);
    else
        out = path_from_utf8("/usr/lib");
}

int32_t ui_language()
{
    return (platform::system_default_language() & 0x3FF) == 0x0C ? 12 : 9;
}

} // namespace quil
