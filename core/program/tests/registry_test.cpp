// Registry values and the most-recently-used list kept as numbered values.
#include "core/files/path_text.h"
#include "core/program/registry.h"
#include "core/program/tests/program_env.h"

namespace quil {
namespace {

using Registry = test::ProgramEnvironment;

// Exercises the registry functions on the store that the fixture keeps private to each test. For
// the list, fill() writes a capacity and numbered values directly, a RegistryList then changes
// them, and contents() reads the result back through a fresh RegistryList, so the checks see what
// was stored and not what an object remembers. The other tests write typed values and read them
// back, and follow an installed path into the command line given to the runner.
String t(const char* s)
{
    return String(s, CODEPAGE_ASCII7);
}
std::string text(const String& s)
{
    return path_to_utf8(s);
}

const char* LIST_KEY = "Software\\QuillStone\\Quillstone Reader\\Recent";

// Writes the values by number instead of through add(), so the starting order does not depend on
// the method under test. A failed ASSERT leaves only this function, and the calling test goes on.
void fill(uint32_t length, std::vector<const char*> values)
{
    RegistryList list(t(LIST_KEY), RegistryRoot::CURRENT_USER);
    ASSERT_TRUE(list.set_length(length));
    RegistryKey key;
    ASSERT_TRUE(open_registry_key(RegistryRoot::CURRENT_USER, t(LIST_KEY), true, key));
    for (uint32_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(write_registry_string(key, t(std::to_string(i).c_str()), t(values[i])));
}

std::vector<std::string> contents()
{
    RegistryList list(t(LIST_KEY), RegistryRoot::CURRENT_USER);
    StringArray all;
    EXPECT_TRUE(list.read_all(all));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < all.count(); ++i)
        out.push_back(text(all.at(i)));
    return out;
}

// In the first case "c" matches "C" at index 2, so "a" and "b" move down one place, "d" and "e"
// stay, and the new spelling is stored. In a full list of 3 the last value drops out. A match
// already at index 0 keeps its old spelling: adding "A" leaves "a".
TEST_F(Registry, ListAddMovesToTheFrontAndKeepsTheLength)
{
    struct Case {
        const char* what;
        uint32_t length;
        std::vector<const char*> before;
        const char* added;
        std::vector<std::string> after;
    } cases[] = {
        {"equal to value 2, ignoring case", 5, {"a", "b", "C", "d", "e"}, "c",
            {"c", "a", "b", "d", "e"}},
        {"new text in a full list", 3, {"a", "b", "c"}, "n", {"n", "a", "b"}},
        {"already first", 3, {"a", "b"}, "A", {"a", "b"}},
        {"room left", 4, {"a", "b"}, "n", {"n", "a", "b"}},
    };
    for (const Case& c : cases) {
        RegistryKey key;
        // Without this, values from the previous case, such as "3" and "4" of the five-entry list,
        // would still lie under the key.
        platform::registry_delete_key(RegistryRoot::CURRENT_USER, LIST_KEY);
        fill(c.length, c.before);
        RegistryList(t(LIST_KEY), RegistryRoot::CURRENT_USER).add(t(c.added));
        EXPECT_EQ(contents(), c.after) << c.what;
    }
}

TEST_F(Registry, ListRemoveMovesLaterValuesUp)
{
    // Four values under a capacity of 5: the list is not full, and reading gives only the values
    // present.
    fill(5, {"a", "b", "c", "d"});
    RegistryList list(t(LIST_KEY), RegistryRoot::CURRENT_USER);
    list.remove(t("B"));
    EXPECT_EQ(contents(), (std::vector<std::string> {"a", "c", "d"}));
    list.remove(t("zz"));
    EXPECT_EQ(contents(), (std::vector<std::string> {"a", "c", "d"}));
    StringArray none;
    EXPECT_FALSE(RegistryList(t("Software\\Missing"), RegistryRoot::CURRENT_USER).read_all(none));
}

TEST_F(Registry, TypedValues)
{
    RegistryKey key;
    ASSERT_TRUE(open_registry_key(RegistryRoot::CURRENT_USER, t("Software\\Q"), true, key));
    ASSERT_TRUE(write_registry_string(key, t("Empty"), t("")));
    ASSERT_TRUE(write_registry_string(key, t("Text"), String(u"caf\u00E9")));
    ASSERT_TRUE(write_registry_dword(key, t("Days"), 7));
    // Starts non-empty, so the empty result below proves that reading an empty value succeeds and
    // overwrites the output.
    String out = t("unchanged");
    EXPECT_TRUE(read_registry_string(key, t("Empty"), out));
    EXPECT_TRUE(out.is_empty());
    // The value was written as "Text": names are found without regard to case.
    EXPECT_TRUE(read_registry_string(key, t("text"), out));
    EXPECT_EQ(text(out), "caf\xC3\xA9");
    uint32_t days = 0;
    EXPECT_TRUE(read_registry_dword(key, t("Days"), days));
    EXPECT_EQ(days, 7u);
    EXPECT_FALSE(read_registry_dword(key, t("Text"), days)); // not four bytes
    out = t("kept");
    EXPECT_FALSE(read_registry_string(key, t("Missing"), out));
    EXPECT_EQ(text(out), "kept");
    // Expandable strings expand their environment references.
    test::ScopedEnv where("QUIL_REG_TEST", "/opt/q");
    std::u16string raw = u"%QUIL_REG_TEST%/bin";
    // The terminating zero is part of the stored data: 19 characters and the zero make 20 units,
    // written as 40 bytes.
    raw.push_back(0);
    platform::registry_write_value(
        key, "Where", platform::REG_TYPE_EXPAND_STRING, raw.data(), uint32_t(raw.size() * 2));
    EXPECT_TRUE(read_registry_expand_string(key, t("Where"), out));
    EXPECT_EQ(text(out), "/opt/q/bin");
    // "Text" exists but has the plain string type, which the expanding read refuses.
    EXPECT_FALSE(read_registry_expand_string(key, t("Text"), out));
    EXPECT_TRUE(delete_registry_value(key, t("Days")));
    EXPECT_FALSE(read_registry_dword(key, t("Days"), days));
}

TEST_F(Registry, InstalledReaderIsFoundByItsValue)
{
    EXPECT_FALSE(reader_installed());
    RegistryKey key;
    ASSERT_TRUE(open_registry_key(
        RegistryRoot::LOCAL_MACHINE, t("SOFTWARE\\QuillStone\\Quillstone Reader"), true, key));
    ASSERT_TRUE(write_registry_string(key, t("ZIVivaziFullName"), t("/opt/quillstone/reader")));
    String path;
    EXPECT_TRUE(reader_installed(&path));
    EXPECT_EQ(text(path), "/opt/quillstone/reader");
    EXPECT_FALSE(emulator_installed());
    // Static because a lambda can become a plain function pointer only when it captures nothing.
    static std::string ran;
    set_command_line_runner([](const String& command) { ran = path_to_utf8(command); });
    EXPECT_TRUE(start_reader(t("/sync")));
    EXPECT_EQ(ran, "\"/opt/quillstone/reader\" /sync");
    // The runner is still set, so this failure comes from the emulator having no installed path.
    EXPECT_FALSE(start_emulator(t("x")));
    // The runner is not part of the fixture, so TearDown would leave it set for later tests.
    set_command_line_runner(nullptr);
}

} // namespace
} // namespace quil
