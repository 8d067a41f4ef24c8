// Running an outside program from a test: a shell command line whose
// arguments the caller quoted, its standard output read to the end.
#pragma once

#include <string>

namespace quil::test {

// The text quoted for the shell, as one word.
std::string shell_quoted(const std::string& text);

// The command's standard output and its exit status; "" with status -1
// when it cannot be started.
std::string command_output(const std::string& command, int& status);

} // namespace quil::test
