// Source files a test writes into a folder of its own, and the bytes a
// publisher's stream holds. Not product code.
#pragma once

#include "core/files/win32_file.h"
#include "core/text/string.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace quil::test {

class SourceTree {
public:
    SourceTree()
        : m_root(test::scratch_path("quil-source-tree"))
    {
        std::filesystem::create_directories(m_root / "book");
    }
    ~SourceTree() { std::filesystem::remove_all(m_root); }
    // A path below the tree's book folder (or beside it with "../").
    std::string path(const std::string& name) const
    {
        return std::filesystem::path(m_root / "book" / name).lexically_normal().string();
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::string p = path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path m_root;
};

// A text in UTF-8 as the tests hand it to the publisher.
inline String utf8_string(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    return t;
}

inline std::string written_bytes(Win32File& f)
{
    int64_t here = f.seek(0, 1);
    int64_t end = f.seek(0, 2);
    std::string out(size_t(std::max<int64_t>(end, 0)), '\0');
    f.seek(0, 0);
    if (end > 0) {
        EXPECT_EQ(f.read(out.data(), uint32_t(end)), uint32_t(end));
    }
    f.seek(here, 0);
    return out;
}

} // namespace quil::test
