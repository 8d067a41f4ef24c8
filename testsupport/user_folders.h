// A scratch home for tests of the files the reader keeps for its user: data/
// and tmp/ under a fresh scratch path, named by XDG_DATA_HOME and TMPDIR for
// the life of the object, the folder removed after it.
#pragma once

#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace quil::test {

class UserFolders {
public:
    explicit UserFolders(const std::string& stem)
        : m_root(made(stem))
        , m_data("XDG_DATA_HOME", (m_root / "data").c_str())
        , m_tmp("TMPDIR", (m_root / "tmp").c_str())
    {
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;
    ~UserFolders()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    static std::filesystem::path made(const std::string& stem)
    {
        const std::filesystem::path root = scratch_path(stem);
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "tmp");
        return root;
    }

    std::filesystem::path m_root;
    ScopedEnv m_data;
    ScopedEnv m_tmp;
};

} // namespace quil::test
