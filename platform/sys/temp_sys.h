// The temporary folder ($TMPDIR, else /tmp) and temporary files named as
// the system names them: a prefix, a unique hexadecimal number and ".tmp".
#pragma once

#include <string>

namespace quil::platform {

// With a trailing slash.
std::string temp_folder_path();
// The reader's own folder inside the temporary folder, one per user
// ("quillstone-<uid>", mode 0700, made when missing), with a trailing
// slash: its files cannot be seen, planted or removed by other users.
// Empty when it cannot be made or is not a folder of the user's own.
std::string user_temp_folder_path();
// Creates a new empty file folder/prefix<hex>.tmp (never an existing one)
// and gives its path; false when no name could be had.
bool temp_file_create(const std::string& folder, const std::string& prefix, std::string& path);

} // namespace quil::platform
