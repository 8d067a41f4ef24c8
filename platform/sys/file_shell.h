// The shell's copy, move and delete of files and folder trees, silently
// (no confirmation, folders created as needed), over std::filesystem. The
// last component of a source may hold wildcards ("folder/*.*" takes the
// folder's contents).
#pragma once

#include <string>

namespace quil::platform {

enum class ShellOperation { MOVE = 1, COPY = 2, DELETE = 3 };

// True when every step succeeded. A source that does not exist fails. For
// copy and move: a target that is an existing folder, or any target of a
// wildcard source, receives the sources under their own names; otherwise
// the target is the new name of the single source. Existing files are
// replaced; copied folders merge into existing ones.
bool shell_operation(ShellOperation op, const std::string& from, const std::string& to);

} // namespace quil::platform
