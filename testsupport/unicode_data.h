// The Unicode Character Database as Debian's unicode-data package installs
// it, read for the tests that check the program's own character tables in
// full against it. Standard library only, so tests of every level use it.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quil::test {

inline const char* unicode_data_path()
{
    return "/usr/share/unicode/UnicodeData.txt";
}

struct UnicodeChar {
    std::string name; // empty: not assigned
    std::string category;
    std::string decomposition_tag; // "<super>" and the like; empty for canonical
    std::vector<char32_t> decomposition;
    char32_t upper = 0; // simple case mappings, 0 when none
    char32_t lower = 0;
};

// The entries of the Basic Multilingual Plane, indexed by code point; empty
// when the file cannot be read. Ranges given by their first and last entry
// (ideographs, Hangul) keep those two entries only.
inline std::vector<UnicodeChar> read_unicode_data(const char* path = unicode_data_path())
{
    std::ifstream in(path);
    if (!in)
        return {};
    std::vector<UnicodeChar> chars(0x10000);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string s; std::getline(fields, s, ';');)
            f.push_back(s);
        if (f.size() < 14)
            continue;
        const unsigned long code = std::stoul(f[0], nullptr, 16);
        if (code > 0xFFFF)
            break;
        UnicodeChar& c = chars[code];
        c.name = f[1];
        c.category = f[2];
        std::stringstream d(f[5]);
        for (std::string part; d >> part;) {
            if (part[0] == '<')
                c.decomposition_tag = part;
            else
                c.decomposition.push_back(char32_t(std::stoul(part, nullptr, 16)));
        }
        c.upper = f[12].empty() ? 0 : char32_t(std::stoul(f[12], nullptr, 16));
        c.lower = f[13].empty() ? 0 : char32_t(std::stoul(f[13], nullptr, 16));
    }
    return chars;
}

} // namespace quil::test
