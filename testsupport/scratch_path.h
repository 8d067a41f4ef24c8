// Scratch names for tests: a path under the temporary folder that no other
// process uses at the same time (another test program, another checkout's
// run), so that runs side by side never meet in each other's files.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace quil::test {

// stem-<process id>-<serial>; nothing is made there.
inline std::filesystem::path scratch_path(const std::string& stem)
{
    static std::atomic<unsigned> serial {0};
    return std::filesystem::temp_directory_path()
        / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
}

} // namespace quil::test
