// Scratch folders named in the environment: each variable names its own
// folder under a fresh scratch path for the life of the object (put back
// as it was after), and the path is removed after it.
//
// UserFolders, a scratch home for tests of the files the reader keeps for
// its user: data/ and tmp/, named by XDG_DATA_HOME and TMPDIR.
#pragma once

#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quil::test {

class ScratchFolders {
public:
    // named: (variable, folder under the scratch path) pairs.
    // in_memory: in a memory file system where there is one, for a fixture
    // of many files (memory_scratch_path).
    ScratchFolders(const std::string& stem,
        std::initializer_list<std::pair<const char*, const char*>> named, bool in_memory = false)
        : m_root(in_memory ? memory_scratch_path(stem) : scratch_path(stem))
    {
        for (const auto& [variable, folder] : named) {
            std::filesystem::create_directories(m_root / folder);
            m_env.push_back(std::make_unique<ScopedEnv>(variable, (m_root / folder).c_str()));
        }
    }
    ScratchFolders(const ScratchFolders&) = delete;
    ScratchFolders& operator=(const ScratchFolders&) = delete;
    ~ScratchFolders()
    {
        // The variables go back before their folders go.
        while (!m_env.empty())
            m_env.pop_back();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

class UserFolders : public ScratchFolders {
public:
    explicit UserFolders(const std::string& stem)
        : ScratchFolders(stem, {{"XDG_DATA_HOME", "data"}, {"TMPDIR", "tmp"}})
    {
    }
};

// A scratch home: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_DOCUMENTS_DIR under a fresh scratch path while the object lives, so
// that nothing made meanwhile (a main frame, say) reads or fills the user's
// own library, settings or data.
class ScratchHome : public ScratchFolders {
public:
    explicit ScratchHome(const std::string& stem)
        : ScratchFolders(stem,
            {{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                {"XDG_DOCUMENTS_DIR", "documents"}})
    {
    }
    std::filesystem::path documents() const { return root() / "documents"; }
};

} // namespace quil::test
