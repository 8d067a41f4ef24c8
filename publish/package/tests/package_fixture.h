// Package tests: texts to and from String, and package files written into a
// scratch folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/string.h"
#include "core/text/text_boundary.h"
#include "testsupport/scratch_path.h"

namespace quil::test {

// Turns UTF-8 test texts and paths into String and back, and gives a test a folder that SetUp
// creates, write fills, read reads back and TearDown deletes with its contents.
inline String u8s(const std::string& text)
{
    String s(text.c_str(), CODEPAGE_UTF8);
    s.select_all();
    return s;
}

inline std::string text(const String& s)
{
    // convert_to works on the object itself, so a copy is converted and the caller's string stays
    // as it was.
    String copy(s);
    copy.convert_to(CODEPAGE_UTF8);
    return std::string(reinterpret_cast<const char*>(copy.range_data()), copy.range_byte_length());
}

inline String path_string(const std::filesystem::path& p)
{
    return u8s(p.string());
}

class PackageFolder : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(m_folder); }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::path p = m_folder / name;
        // A name may hold a folder, as in sub/two.xsl.
        std::filesystem::create_directories(p.parent_path());
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder = scratch_path("quil-package");
};

} // namespace quil::test
