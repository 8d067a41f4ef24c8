// A private home for each test: XDG folders, the registry store and the
// locale point into a scratch folder, restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace quil::test {

class ProgramEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "HOME",
            "LANG", "LC_ALL", "LC_MESSAGES"};
        for (const char* n : names) {
            const char* v = std::getenv(n);
            m_saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path()
            / ("quil-program-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (m_root / "Documents").c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "en_US.UTF-8", 1);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_root);
        for (auto& [n, v] : m_saved) {
            if (v)
                setenv(n.c_str(), v->c_str(), 1);
            else
                unsetenv(n.c_str());
        }
    }
    std::filesystem::path m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace quil::test
