// Debian's Palm::PDB (libpalm-pdb-perl) as an independent reader of the
// databases the tests write: palm_pdb_dump.pl, beside this header, prints
// what the module sees in a file (header fields, then a line per record).
#pragma once

#include "testsupport/command_output.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

// Bytes as the script prints them: lower-case hexadecimal.
std::string hex(const std::vector<uint8_t>& bytes);

// The script's output (with its error output) and its exit status; "" with
// status -1 when it cannot be started.
std::string palm_pdb_dump(const std::string& file, int& status);
// The same output as its lines.
std::vector<std::string> palm_pdb_lines(const std::string& file, int& status);

} // namespace quil::test
