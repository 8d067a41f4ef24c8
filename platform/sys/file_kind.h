// What kind of thing a path names, for callers that open whatever a folder
// lists: a pipe, a device or a socket named like a book must be passed
// over, since opening one for reading may wait for a writer forever.
#pragma once

#include <string>

namespace quil::platform {

// True when path (links followed) is a regular file.
bool is_regular_file(const std::string& path);
// True when path (links followed) is a regular file with any execute bit set:
// opening it with the desktop's opener may run it.
bool is_executable_file(const std::string& path);

} // namespace quil::platform
