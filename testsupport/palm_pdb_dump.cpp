// Runs the Palm::PDB dump script over a file the tests wrote.
#include "testsupport/palm_pdb_dump.h"

#include "testsupport/command_output.h"

#include <sstream>

namespace quil::test {

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * bytes.size(), '0');
    // Plain pointers: this code is built without optimisation and spells
    // out whole books.
    const uint8_t* in = bytes.data();
    char* to = out.data();
    for (size_t i = 0, n = bytes.size(); i < n; ++i) {
        to[2 * i] = digits[in[i] >> 4];
        to[2 * i + 1] = digits[in[i] & 15];
    }
    return out;
}

std::string palm_pdb_dump(const std::string& file, int& status)
{
    std::string script = std::string(QUIL_TESTSUPPORT_DIR) + "/palm_pdb_dump.pl";
    // The C locale: perl warns about a locale the machine lacks, and the
    // warning would land in the output.
    std::string command
        = "LC_ALL=C perl " + shell_quoted(script) + " " + shell_quoted(file) + " 2>&1";
    return command_output(command, status);
}

std::vector<std::string> palm_pdb_lines(const std::string& file, int& status)
{
    std::istringstream in(palm_pdb_dump(file, status));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace quil::test
