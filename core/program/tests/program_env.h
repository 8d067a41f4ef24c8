// A private home for each test: XDG folders, the registry store and the
// locale point into a scratch folder, restored afterwards.
#pragma once

#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace quil::test {

// Gives derived tests a scratch folder, m_root, from which they build the paths they expect. SetUp
// empties and creates that folder, then sets the environment through set(); TearDown deletes it
// and drops the settings. Only m_root itself is created, so data and Documents stay missing until
// the code under test makes them.
class ProgramEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path()
            / ("quil-program-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears what an interrupted run with the same process id and test name may have left.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        set("HOME", m_root.c_str());
        set("XDG_CONFIG_HOME", (m_root / "config").c_str());
        set("XDG_DATA_HOME", (m_root / "data").c_str());
        set("XDG_DOCUMENTS_DIR", (m_root / "Documents").c_str());
        set("LC_ALL", nullptr);
        set("LC_MESSAGES", nullptr);
        set("LANG", "en_US.UTF-8");
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_root);
        m_env.clear();
    }
    std::filesystem::path m_root;

private:
    void set(const char* name, const char* value)
    {
        m_env.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // Owns the settings, so each one outlives its set() call and lasts until TearDown.
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

} // namespace quil::test
