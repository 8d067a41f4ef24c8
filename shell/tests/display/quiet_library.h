// Settings of a run whose library stays empty and whose checks are of other
// things: the library's welcome page (a modal page over an empty library,
// once per run) is off.
#pragma once

#include <filesystem>
#include <fstream>

namespace quil::test {

inline void write_settings_without_welcome(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
                           "<Library ShowEmptyEbooksPane=\"0\" ShowEmptyEnewsPane=\"0\"/>"
                           "</Settings>\n";
}

} // namespace quil::test
