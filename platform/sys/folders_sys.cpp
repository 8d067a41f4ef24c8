// Special folders from the XDG base directory variables and the user-dirs
// file; program and module files from /proc and the dynamic loader.
#include "platform/sys/folders_sys.h"

#include "platform/sys/file_posix.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace quil::platform {

namespace {

// The home folder without its trailing slash.
std::string home()
{
    std::string h = home_folder();
    // The size test keeps a home of "/" from becoming empty.
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    return h;
}

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG_DOCUMENTS_DIR and friends: the environment first, then the
// user-dirs file ("$HOME/Documents" style values).
std::string user_dir(const char* key, const char* fallback)
{
    // The qualified call is needed because the local variable hides the function of the same name.
    std::string home = ::quil::platform::home();
    std::string value = env(key);
    if (value.empty()) {
        std::string config = env("XDG_CONFIG_HOME");
        if (config.empty())
            config = home + "/.config";
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        std::string prefix = std::string(key) + "=";
        while (std::getline(in, line)) {
            // Only lines that begin with the key and "=" count, which also passes over comment
            // lines. The loop runs to the end of the file, so the last matching line wins.
            if (line.rfind(prefix, 0) != 0)
                continue;
            value = line.substr(prefix.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
        }
    }
    // With a home of "/home/u", "$HOME/Documents" becomes "/home/u/Documents". This applies to
    // values from the environment as well as from the file.
    if (value.rfind("$HOME", 0) == 0)
        value = home + value.substr(5);
    // A missing or relative value is replaced by the fallback under the home folder, so the result
    // is an absolute path whenever home is.
    if (value.empty() || value[0] != '/')
        value = home + "/" + fallback;
    return value;
}

// A relative value is treated like an unset one, as the XDG base directory rules ask.
std::string base_dir(const char* key, const char* fallback)
{
    std::string v = env(key);
    if (v.empty() || v[0] != '/')
        v = home() + "/" + fallback;
    return v;
}

bool make_tree(const std::string& path)
{
    // Tries each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and
    // "/a/b". Starting at 1 avoids an empty prefix for the leading slash. Folders made before a
    // failure stay.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            std::string prefix = path.substr(0, at);
            FileInfo info;
            if (!file_info(prefix, info) && !dir_create(prefix))
                return false;
        }
    }
    return true;
}

} // namespace

std::string xdg_data_home()
{
    return base_dir("XDG_DATA_HOME", ".local/share");
}

std::string xdg_config_home()
{
    return base_dir("XDG_CONFIG_HOME", ".config");
}

// An empty result means either an unknown id or, with create set, a folder that could not be made.
// Without create the path is returned whether or not it exists.
std::string special_folder_path(int id, bool create)
{
    std::string path;
    switch (id) {
    case FOLDER_DESKTOP:
    case FOLDER_DESKTOP_DIRECTORY:
        path = user_dir("XDG_DESKTOP_DIR", "Desktop");
        break;
    case FOLDER_PERSONAL:
        path = user_dir("XDG_DOCUMENTS_DIR", "Documents");
        break;
    case FOLDER_APPDATA:
    case FOLDER_LOCAL_APPDATA:
        path = base_dir("XDG_DATA_HOME", ".local/share");
        break;
    case FOLDER_COMMON_APPDATA:
        path = "/var/lib";
        break;
    case FOLDER_WINDOWS:
        path = "/";
        break;
    case FOLDER_SYSTEM:
        path = "/usr/lib";
        break;
    case FOLDER_PROGRAM_FILES:
        path = "/opt";
        break;
    case FOLDER_COMMON_FILES:
        path = "/usr/share";
        break;
    default:
        return std::string();
    }
    // Trailing slashes from a variable or the user-dirs file are cut, but "/" itself is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (create && !make_tree(path))
        return std::string();
    return path;
}

std::string program_file()
{
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty string.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string module_file_of(const void* address)
{
    Dl_info info {};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return std::string();
    std::string name = info.dli_fname;
    // The main program reports its name as started; ask for the full path.
    if (name.find('/') == std::string::npos)
        return program_file();
    return name;
}

uint16_t system_default_language()
{
    // The order follows the usual precedence of the locale variables: LC_ALL overrides
    // LC_MESSAGES, which overrides LANG. An empty variable counts as unset.
    std::string locale = env("LC_ALL");
    if (locale.empty())
        locale = env("LC_MESSAGES");
    if (locale.empty())
        locale = env("LANG");
    // Keeps the part before the territory, encoding or modifier: "de_DE.UTF-8" gives "de". The
    // view points into locale, which must outlive it.
    std::string_view lang = std::string_view(locale).substr(0, locale.find_first_of("_.@"));
    struct Entry {
        const char* code;
        uint16_t primary;
    };
    static const Entry table[]
        = {{"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
            {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
            {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
            {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
            {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}};
    for (const Entry& e : table) {
        // The primary language fills the low ten bits and the sublanguage, fixed at 1, sits above
        // them: "de" gives 0x0407. The territory plays no part, so "de_AT" gives the same.
        if (lang == e.code)
            return uint16_t(1 << 10 | e.primary);
    }
    // Languages not in the table, the "C" locale and an unset locale all end up as 0x0409,
    // English.
    return uint16_t(1 << 10 | 0x09);
}

// Replaces each %NAME% whose variable is set; inserted values are not expanded again.
std::string expand_environment_strings(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (end != std::string::npos && end > i + 1) {
            std::string name = text.substr(i + 1, end - i - 1);
            const char* value = std::getenv(name.c_str());
            if (value) {
                out += value;
                i = end + 1;
                continue;
            }
        }
        // For an unset name only the opening "%" is copied, so its closing "%" may open the next
        // name. With NO unset and HOME as "/home/u", "%NO%HOME%" becomes "%NO/home/u". An empty
        // name, "%%", stays as text in the same way.
        out += text[i++];
    }
    return out;
}

} // namespace quil::platform
