// A line of the system's UTF-8 word list as a Windows-1252 word; shared by
// the word-list tests and the dictionary benchmarks. Not product code.
#pragma once

#include <string>

namespace quil::test {

// False when the line is empty or a character has no Windows-1252 code.
bool cp1252_word(const std::string& line, std::string& out);

} // namespace quil::test
