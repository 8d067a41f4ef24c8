// Debian's Palm::PDB (libpalm-pdb-perl) as an independent reader of the
// databases the tests write: palm_pdb_dump.pl, beside this header, prints
// what the module sees in a file (header fields, then a line per record).
#pragma once

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

// Bytes as the script prints them: lower-case hexadecimal.
inline std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The script's output (with its error output) and its exit status; "" with
// status -1 when it cannot be started.
inline std::string palm_pdb_dump(const std::string& file, int& status)
{
    std::string here = __FILE__;
    std::string script = here.substr(0, here.find_last_of('/') + 1) + "palm_pdb_dump.pl";
    std::string command = "perl " + shell_quoted(script) + " " + shell_quoted(file) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return "";
    }
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

} // namespace quil::test
