// Texts between String and UTF-8, and whole files, for the device tests.
#pragma once

#include "core/files/path_text.h"
#include "core/text/string.h"
#include "core/text/text_boundary.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quil::test {

// Texts as they stand: separators are not turned into the system's.
inline String text_of(const std::string& s)
{
    return string_of(utf16_from_utf8(s));
}
inline std::string utf8_of(const String& s)
{
    String c = string_of(utf16_of(s));
    if (c.is_empty())
        return std::string();
    (void)c.convert_to(CODEPAGE_UTF8);
    return std::string(reinterpret_cast<const char*>(c.data()), c.byte_length());
}

inline std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void write_file(const std::filesystem::path& p, const std::string& bytes)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace quil::test
