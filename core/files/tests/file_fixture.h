// A fresh folder per test under the test program's temporary folder, and
// small helpers to make and read fixture files.
#pragma once

#include "core/files/path_text.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// GoogleTest makes a new object per test and runs SetUp before and TearDown after the body, so
// tests share no files through m_dir. The helpers take names relative to that folder.
class FileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = quil::test::scratch_path("quil-files");
        // Leftovers of an interrupted run would upset the listings, so the folder is emptied
        // first.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing.
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string path(const std::string& rel) const { return (m_dir / rel).string(); }
    quil::String spath(const std::string& rel) const { return quil::path_from_utf8(path(rel)); }
    void write_file(const std::string& rel, const std::string& data) const
    {
        std::filesystem::create_directories((m_dir / rel).parent_path());
        // The temporary stream is closed at the end of the statement, so the bytes can be read
        // back at once.
        std::ofstream(m_dir / rel, std::ios::binary) << data;
    }
    std::string read_file(const std::string& rel) const
    {
        std::ifstream in(m_dir / rel, std::ios::binary);
        // A missing file also gives an empty string; exists() tells the two apart.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(m_dir / rel); }

    std::filesystem::path m_dir;
};

// Adds a fixed key to every byte; clones start over.
class AddFilter : public quil::ByteFilter {
public:
    explicit AddFilter(uint8_t key)
        : m_key(key)
    {
    }
    quil::ByteFilter* clone() const override { return new AddFilter(m_key); }
    void encode(const uint8_t* src, uint8_t* dst, uint32_t n) override
    {
        for (uint32_t k = 0; k < n; ++k)
            dst[k] = uint8_t(src[k] + m_key);
    }
    void decode(const uint8_t* src, uint8_t* dst, uint32_t n) override
    {
        for (uint32_t k = 0; k < n; ++k)
            dst[k] = uint8_t(src[k] - m_key);
    }

private:
    uint8_t m_key;
};
