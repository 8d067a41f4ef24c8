// Libraries loaded at run time and their functions looked up by name (the
// stand-in of LoadLibrary/GetProcAddress): a name without a folder or an
// extension becomes lib<name>.so.
#pragma once

#include <string>

namespace quil::platform {

using LibraryHandle = void*;

// Null when the library cannot be loaded. path: "folder/name" or "name".
LibraryHandle load_library(const std::string& path);
// Null when the library lacks the name.
void* library_function(LibraryHandle library, const char* name);
void unload_library(LibraryHandle library);
// Why the last load_library or library_function on this thread failed, as
// the loader says it; empty when nothing failed since it was last asked.
std::string library_error();
// The file name a path is loaded from: "dir/libname.so" for "dir/name".
std::string library_file_name(const std::string& path);

} // namespace quil::platform
