// Temporary folder and files: names with the prefix "qsx" (made by
// make_temp_file_name, removed by delete_temp_files) and wildcard deletes.
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

// The temporary folder (the user's own one inside the system's, so that
// no other user sees or plants these files) with a trailing separator; with make_unique a new
// sub-folder of 8 random capital letters A to Y is added and created.
bool temp_folder(String& out, bool make_unique);
// Creates a new empty file "qsx<hex>.tmp" in the temporary folder and puts
// its name (NUL-terminated) in buffer. With an extension (without its dot)
// the returned name carries it in place of "tmp" (the ".tmp" file stays).
// When size characters cannot hold the name and its terminator, the file is
// deleted, size becomes the name's length plus 9, and the result is false.
bool make_temp_file_name(char16_t* buffer, uint32_t& size, const char16_t* extension);
// make_temp_file_name asked once for the size and once for the name.
bool temp_file_string(String& out, const char16_t* extension);
// Deletes the temporary folder's files named "qsx*.tmp".
bool delete_temp_files();
// Deletes the files (not folders) of folder that match a wildcard pattern;
// true when every match was deleted.
bool delete_matching_files(const String& folder, const String& pattern);
// delete_matching_files on the folder and name pattern of path.
bool delete_files_like(const String& path);

} // namespace quil
