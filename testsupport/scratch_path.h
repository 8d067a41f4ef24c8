// Scratch names for tests: a path under the temporary folder that no other
// process uses at the same time (another test program, another checkout's
// run), so that runs side by side never meet in each other's files.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace quil::test {

// stem-<process id>-<serial>; nothing is made there.
inline std::filesystem::path scratch_path(const std::string& stem)
{
    static std::atomic<unsigned> serial {0};
    return std::filesystem::temp_directory_path()
        / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
}

// The same name in a memory file system where there is one, for a fixture
// of many files: on a disk mounted with discards each removed file waits
// for its blocks to be discarded, and tens of thousands take many seconds.
inline std::filesystem::path memory_scratch_path(const std::string& stem)
{
    std::error_code ignored;
    const std::filesystem::path memory("/dev/shm");
    if (!std::filesystem::is_directory(memory, ignored) || ::access(memory.c_str(), W_OK) != 0)
        return scratch_path(stem);
    return memory / scratch_path(stem).filename();
}

} // namespace quil::test
