// The registry store: typed values under case-insensitive keys, kept per
// root in files that survive a reopen; special folders from XDG.
#include "platform/sys/folders_sys.h"
#include "platform/sys/registry_store.h"
#include "testsupport/platform/save_kill_check.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace quil::platform {
namespace {

using test::ScopedEnv;

// Drives the registry store and the special folder lookup with XDG_CONFIG_HOME pointed into a
// scratch folder named by process id, so the store files land there. Values are written through a
// key opened for creation, read back through a second key opened under another spelling, and then
// deleted. The folder test stacks further environment overrides, each of which changes what the
// next lookup finds. The last test hands a large registry write to the shared kill checker.
class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path()
            / ("quil-registry-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        m_config.emplace("XDG_CONFIG_HOME", (m_root / "config").c_str());
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_root);
        m_config.reset();
    }
    std::filesystem::path m_root;
    std::optional<ScopedEnv> m_config;
};

TEST_F(RegistryStore, ValuesKeepTheirTypeAndBytesAcrossOpens)
{
    RegistryKey key;
    EXPECT_FALSE(
        registry_open_key(RegistryRoot::CURRENT_USER, "Software\\QuillStone\\Reader", false, key));
    ASSERT_TRUE(
        registry_open_key(RegistryRoot::CURRENT_USER, "Software\\QuillStone\\Reader", true, key));
    uint32_t dword = 0x01020304;
    // Eight bytes of UTF-16 text: a letter, a space, an equals sign and the terminator. The zero
    // bytes, the space and the equals sign must all come back unchanged.
    const uint8_t text[] = {'a', 0, ' ', 0, '=', 0, 0, 0};
    ASSERT_TRUE(registry_write_value(key, "UpdateDays", REG_TYPE_DWORD, &dword, 4));
    ASSERT_TRUE(registry_write_value(key, "Path Name", REG_TYPE_STRING, text, sizeof text));
    // A value without data is still a value: reading it below succeeds with no bytes, while
    // reading a name never written fails.
    ASSERT_TRUE(registry_write_value(key, "Empty", REG_TYPE_STRING, nullptr, 0));

    RegistryKey again;
    // Both the letter case and the separators differ from the first open, yet the same key must be
    // found. Opened without the create flag, it is read-only, which is why the write through it
    // further down is refused.
    ASSERT_TRUE(
        registry_open_key(RegistryRoot::CURRENT_USER, "software/quillstone/READER", false, again));
    EXPECT_FALSE(again.writable);
    RegistryValue v;
    ASSERT_TRUE(registry_read_value(again, "updatedays", v));
    EXPECT_EQ(v.type, REG_TYPE_DWORD);
    ASSERT_EQ(v.data.size(), 4u);
    EXPECT_EQ(std::memcmp(v.data.data(), &dword, 4), 0);
    ASSERT_TRUE(registry_read_value(again, "Path Name", v));
    EXPECT_EQ(v.data, std::vector<uint8_t>(text, text + sizeof text));
    ASSERT_TRUE(registry_read_value(again, "Empty", v));
    EXPECT_TRUE(v.data.empty());
    EXPECT_FALSE(registry_read_value(again, "Missing", v));
    EXPECT_FALSE(registry_write_value(again, "x", REG_TYPE_DWORD, &dword, 4));
    // The parent levels exist; other roots are separate.
    EXPECT_TRUE(registry_key_exists(RegistryRoot::CURRENT_USER, "Software"));
    EXPECT_FALSE(registry_key_exists(RegistryRoot::LOCAL_MACHINE, "Software\\QuillStone"));

    // The name is given in a third spelling, and the handle that is already open must see the
    // value gone.
    EXPECT_TRUE(registry_delete_value(key, "UPDATEDAYS"));
    EXPECT_FALSE(registry_read_value(key, "UpdateDays", v));
    // Deleting a key takes its subkeys along: Reader lies below the key named here.
    EXPECT_TRUE(registry_delete_key(RegistryRoot::CURRENT_USER, "Software\\QuillStone"));
    EXPECT_FALSE(registry_key_exists(RegistryRoot::CURRENT_USER, "Software\\QuillStone\\Reader"));
    // The store file stays in place after its keys are deleted.
    EXPECT_TRUE(std::filesystem::exists(m_root / "config/quillstone/HKEY_CURRENT_USER.reg"));
}

TEST_F(RegistryStore, SpecialFoldersFollowXdgAndAreCreated)
{
    ScopedEnv data("XDG_DATA_HOME", (m_root / "data").c_str());
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (m_root / "docs").c_str());
    EXPECT_EQ(special_folder_path(FOLDER_APPDATA, false), (m_root / "data").string());
    // With the flag false the lookup only names the folder; the same call with true creates it.
    EXPECT_FALSE(std::filesystem::exists(m_root / "data"));
    EXPECT_EQ(special_folder_path(FOLDER_APPDATA, true), (m_root / "data").string());
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "data"));
    EXPECT_EQ(special_folder_path(FOLDER_PERSONAL, true), (m_root / "docs").string());
    // An unknown folder number gives an empty path, even when creation is asked for.
    EXPECT_EQ(special_folder_path(9999, true), "");
    // Takes away the override made above, so that the lookup has to turn to user-dirs.dirs in the
    // config folder.
    ScopedEnv no_documents("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv home("HOME", m_root.c_str());
    std::filesystem::create_directories(m_root / "config");
    {
        // The inner block closes the stream, so the line is in the file before the lookup reads
        // it. The $HOME in it must expand to the HOME set above.
        std::ofstream dirs(m_root / "config/user-dirs.dirs");
        dirs << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    }
    EXPECT_EQ(special_folder_path(FOLDER_PERSONAL, false), (m_root / "Dokumente").string());
    // The language the locale names; LC_ALL and LC_MESSAGES would win over LANG.
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
    ScopedEnv french("LANG", "fr_CA.UTF-8");
    // The low ten bits of a Windows language id are the primary language, without the region:
    // Canadian French, 0x0C0C, gives 0x0C.
    EXPECT_EQ(system_default_language() & 0x3FF, 0x0C);
    ScopedEnv variable("QUIL_TEST_VAR", "value");
    // An unset name keeps its percent signs. The b between the two variables is plain text, as the
    // percent sign before it has already closed the first name.
    EXPECT_EQ(
        expand_environment_strings("a%QUIL_TEST_VAR%b%NOPE_NOT_SET%"), "avalueb%NOPE_NOT_SET%");
    EXPECT_FALSE(program_file().empty());
}

// A change killed part-way leaves the store file of before or the new one,
// whole.
TEST_F(RegistryStore, AKilledChangeLeavesTheOldStoreOrTheNew)
{
    save_check::SavedKind kind;
    kind.file = "quillstone/HKEY_CURRENT_USER.reg";
    kind.save = [](const std::string& folder, int version) {
        // Each save goes to the folder the checker names, in place of the one the fixture set.
        ScopedEnv config("XDG_CONFIG_HOME", folder.c_str());
        // Large enough that the store takes several writes.
        std::vector<uint8_t> data(40000);
        // Each byte shifts by 13 from one version to the next: byte 0 is 0 in version 0 and 13 in
        // version 1. A blob mixed from two neighbouring versions therefore matches neither.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + size_t(version) * 13);
        RegistryKey key;
        return registry_open_key(RegistryRoot::CURRENT_USER, "Software\\QuillStone\\Big", true, key)
            && registry_write_value(
                key, "blob", REG_TYPE_BINARY, data.data(), uint32_t(data.size()));
    };
    auto report = save_check::check_saves_survive_kills(kind, 12, 77);
    EXPECT_EQ(report.killed_at_step, 6);
    EXPECT_GT(report.steps, 4);
}

} // namespace
} // namespace quil::platform
