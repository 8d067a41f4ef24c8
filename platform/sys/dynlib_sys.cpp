// dlopen/dlsym behind the platform layer.
#include "platform/sys/dynlib_sys.h"

#include <dlfcn.h>

namespace quil::platform {

// Turns a short library name into a .so file name, loads that file through dlopen and looks up
// functions in the handle it gives.
std::string library_file_name(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // ".so" anywhere counts, so "libz.so.1" stays whole, while "dir/foo" becomes "dir/libfoo.so".
    if (name.find(".so") == std::string::npos) {
        if (name.compare(0, 3, "lib") != 0)
            name = "lib" + name;
        name += ".so";
    }
    return folder + name;
}

LibraryHandle load_library(const std::string& path)
{
    if (path.empty())
        return nullptr;
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from libraries loaded later.
    return dlopen(library_file_name(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* library_function(LibraryHandle library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void unload_library(LibraryHandle library)
{
    if (library)
        dlclose(library);
}

std::string library_error()
{
    const char* error = dlerror();
    return error ? error : "";
}

} // namespace quil::platform
