// A scratch folder per test and small file helpers for the tests of the
// file-level book code.
#pragma once

#include "core/files/path_text.h"
#include "core/text/string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil::test {

// Gives a test its own folder under the system's temporary directory, emptied on construction and
// deleted with the object. Files opened from it should be closed before it goes out of scope, so
// tests declare it first. Files are written and read in binary, byte for byte.
class ScratchFolder {
public:
    ScratchFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep parallel runs apart. The current test info is null
        // outside a running test, so construct this only inside one.
        m_root = std::filesystem::temp_directory_path()
            / ("quil-bookfile-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-"
                + info->name());
        // Clears what an interrupted run with the same process id may have left.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_root); }

    std::string path(const std::string& name) const { return (m_root / name).string(); }
    String text_path(const std::string& name) const { return path_from_utf8(path(name)); }
    const std::filesystem::path& root() const { return m_root; }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

private:
    std::filesystem::path m_root;
};

} // namespace quil::test
