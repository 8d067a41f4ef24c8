// SHA-256 digests of files, for checking downloads against the digest a
// description gives for them before they are used.
#pragma once

#include <string>

namespace quil::platform {

// The file's SHA-256 in lower-case hexadecimal (64 characters); "" when the
// file cannot be read.
std::string sha256_file_hex(const std::string& path);

} // namespace quil::platform
