// The settings file: values round trip through the file as the file spells
// them, the boolean rule, the list sections, the proxy record, the damaged
// file kept aside, reads from workers while the user-interface thread
// writes, and passwords kept only as references to a Secret Service.
#include "shell/reader_settings.h"

#include "core/files/path_text.h"
#include "core/time/date_time.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/platform/secret_service_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

using test::utf8;

String text(const char16_t* t)
{
    return test::wide(t);
}

// Binary mode keeps the byte-order mark, NUL bytes and line ends as they stand, so the cases can
// compare a file byte for byte. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so a
// ReaderSettings made on the next line finds all the bytes.
void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each case its own scratch folder and the path of a settings file in it. The file does not
// exist until a case writes one or a ReaderSettings makes it. The settings objects are locals of
// the test bodies, so they are gone before TearDown removes the folder.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("settings");
        fs::create_directories(m_folder);
        m_file = m_folder / "quilreader.xml";
    }
    void TearDown() override { fs::remove_all(m_folder); }
    String path() const { return path_from_utf8(m_file.string()); }

    fs::path m_folder;
    fs::path m_file;
};

TEST_F(SettingsFile, ValuesRoundTripThroughTheFileAsSpelled)
{
    DateTime when(1700000000000.0);
    {
        // The static getters and setters work on the object that current() names, so one must be
        // alive around them. The block ends its life, after which the file must hold every value
        // set here.
        ReaderSettings settings(path());
        EXPECT_EQ(ReaderSettings::current(), &settings);
        ReaderSettings::set_int(u"General", u"OnStart", 2);
        // The key's odd spelling is part of the file format under test: the search further down
        // expects the same letters in the file, and a corrected key would not find the stored
        // value.
        ReaderSettings::set_int(u"ENews", u"UdpdateTime", -15);
        ReaderSettings::set_bool(u"Window", u"maximized", true);
        ReaderSettings::set_bool(u"Window", u"topbar", false);
        // Carries characters that markup must escape and one outside ASCII, so the round trip
        // covers escaping and encoding together.
        ReaderSettings::set_string(u"Proxy", u"Address", text(u"proxy.example <&> \u00e9"));
        ReaderSettings::set_date(u"General", u"LastUpdateDate", when);
    }
    EXPECT_EQ(ReaderSettings::current(), nullptr);

    std::string file = read_file(m_file);
    // The declaration opens the file (after the byte-order mark the
    // serialiser writes for UTF-8).
    if (file.rfind("\xEF\xBB\xBF", 0) == 0)
        file.erase(0, 3);
    // rfind with position 0 can match only at the very start, so the declaration and the root must
    // follow each other with nothing before or between them.
    EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings>", 0), 0u) << file;
    EXPECT_NE(file.find("UdpdateTime=\"-15\""), std::string::npos) << file;
    EXPECT_NE(file.find("</Settings>"), std::string::npos) << file;
    // U+00E9 takes the two bytes C3 A9 in UTF-8; a file written in a single-byte code page would
    // hold E9 alone and fail here.
    EXPECT_NE(file.find("\xC3\xA9"), std::string::npos) << "UTF-8 in the file: " << file;

    ReaderSettings settings(path());
    // Each local starts with a value other than the stored one (maximized false against true,
    // topbar true against false), so a getter that returned true without writing its result would
    // be noticed.
    int32_t on_start = 0, update_time = 0;
    bool maximized = false, topbar = true;
    String address;
    DateTime back;
    EXPECT_TRUE(ReaderSettings::get_int(u"General", u"OnStart", on_start));
    EXPECT_TRUE(ReaderSettings::get_int(u"ENews", u"UdpdateTime", update_time));
    EXPECT_TRUE(ReaderSettings::get_bool(u"Window", u"maximized", maximized));
    EXPECT_TRUE(ReaderSettings::get_bool(u"Window", u"topbar", topbar));
    EXPECT_TRUE(ReaderSettings::get_string(u"Proxy", u"Address", address));
    EXPECT_TRUE(ReaderSettings::get_date(u"General", u"LastUpdateDate", back));
    EXPECT_EQ(on_start, 2);
    EXPECT_EQ(update_time, -15);
    EXPECT_TRUE(maximized);
    EXPECT_FALSE(topbar);
    EXPECT_EQ(utf8(address), "proxy.example <&> \xC3\xA9");
    EXPECT_EQ(back.value(), when.value());
    // Reading back a file that the settings wrote themselves must not count as damage, so no
    // backup is named.
    EXPECT_TRUE(settings.backup_path().is_empty());
}

TEST_F(SettingsFile, MissingKeysLeaveTheCallersDefault)
{
    ReaderSettings settings(path());
    // No file exists yet, so every getter below must return false and leave its argument alone.
    // Callers rely on that: they set the default first and may ignore the result.
    int32_t n = 77;
    bool flag = true;
    String s(u"default");
    DateTime d(5.0);
    EXPECT_FALSE(ReaderSettings::get_int(u"General", u"OnStart", n));
    EXPECT_FALSE(ReaderSettings::get_bool(u"General", u"AutoUpdate", flag));
    EXPECT_FALSE(ReaderSettings::get_string(u"Nowhere", u"Address", s));
    EXPECT_FALSE(ReaderSettings::get_date(u"General", u"LastUpdateDate", d));
    EXPECT_EQ(n, 77);
    EXPECT_TRUE(flag);
    EXPECT_EQ(utf8(s), "default");
    EXPECT_EQ(d.value(), 5.0);
    // A date that does not parse is missing as well.
    ReaderSettings::set_string(u"General", u"LastUpdateDate", text(u"not a date"));
    // The key exists now, yet the getter reports it missing because its text is no date, and d
    // keeps 5.0 instead of being cleared by the failed parse.
    EXPECT_FALSE(ReaderSettings::get_date(u"General", u"LastUpdateDate", d));
    EXPECT_EQ(d.value(), 5.0);
}

TEST_F(SettingsFile, OnlyTheNumberOneIsTrue)
{
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = {
        {"1", true},
        {"0", false},
        {"yes", false},
        {"true", false},
        {"2", false},
        {"-1", false},
        {"", false},
    };
    std::string file = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings>";
    // Gives every case a section of its own, S0 to S6, so that one file serves the whole table:
    // the first case becomes <S0 flag="1"></S0>.
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "<S" + std::to_string(i) + " flag=\"" + cases[i].value + "\"></S"
            + std::to_string(i) + ">";
    file += "</Settings>";
    write_file(m_file, file);
    ReaderSettings settings(path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Builds the section name from a single digit, u'0' + i, which matches the names in the
        // file only for indexes 0 to 9. A table of more than ten cases needs another way to spell
        // the number.
        std::u16string section = u"S" + std::u16string(1, char16_t(u'0' + i));
        // Starts as the opposite of the expected value, so get_bool has to write the flag in both
        // directions.
        bool flag = !cases[i].expected;
        // The return value tells whether the key is there, not what it says: "yes" and even an
        // empty value are found and read as false, unlike a missing key, which leaves the default.
        EXPECT_TRUE(ReaderSettings::get_bool(section.c_str(), u"flag", flag)) << cases[i].value;
        EXPECT_EQ(flag, cases[i].expected) << cases[i].value;
    }
}

TEST_F(SettingsFile, ListSectionsKeepEveryItemInOrder)
{
    {
        ReaderSettings settings(path());
        // With true the section is made when it is missing; with false it is only looked for, and
        // -1 means there is none. The same section then gives the same index again, as the next
        // check shows.
        int32_t list = ReaderSettings::find_section(u"DeviceList", true);
        ASSERT_GE(list, 0);
        EXPECT_EQ(ReaderSettings::find_section(u"DeviceList", false), list);
        EXPECT_EQ(ReaderSettings::find_section(u"Retailers", false), -1);
        // The repeated name shows that list items are not merged: two devices called Pocket must
        // stay two elements.
        const char16_t* names[] = {u"Pocket", u"Pocket", u"Desk"};
        for (const char16_t* name : names) {
            int32_t device = ReaderSettings::add_element(list, u"Device");
            ReaderSettings::set_child_text(device, u"Name", text(name));
            // 4000000000 is above the largest int32_t, 2147483647; written as a signed number it
            // would appear as -294967296. The file is searched for the unsigned spelling below.
            ReaderSettings::set_child_int(device, u"MajorVersion", 4000000000u);
        }
        int32_t stores = ReaderSettings::find_section(u"Retailers", true);
        int32_t store = ReaderSettings::add_element_with_id(stores, u"Retailer", text(u"7"));
        ReaderSettings::set_child_text(store, u"Name", text(u"first"));
        // Setting a child again replaces its text.
        ReaderSettings::set_child_text(store, u"Name", text(u"Shop & Co"));
        // Added and removed before the file is looked at, so id="8" must leave no trace in it.
        int32_t gone = ReaderSettings::add_element_with_id(stores, u"Retailer", text(u"8"));
        ReaderSettings::remove_node(gone);
    }
    std::string file = read_file(m_file);
    size_t first = file.find("<Name>Pocket</Name>");
    ASSERT_NE(first, std::string::npos) << file;
    // The search goes on one character after the first match, so it can only find a second,
    // separate element.
    size_t second = file.find("<Name>Pocket</Name>", first + 1);
    ASSERT_NE(second, std::string::npos) << file;
    EXPECT_LT(second, file.find("<Name>Desk</Name>"));
    EXPECT_NE(file.find("<MajorVersion>4000000000</MajorVersion>"), std::string::npos) << file;
    // Matches the whole element at once: a second Name child left over from "first", or an
    // ampersand written without its escape, would break the match.
    EXPECT_NE(
        file.find("<Retailer id=\"7\"><Name>Shop &amp; Co</Name></Retailer>"), std::string::npos)
        << file;
    EXPECT_EQ(file.find("id=\"8\""), std::string::npos) << file;

    // Read back with the document's own queries, under the settings lock.
    ReaderSettings settings(path());
    // The loop below works on a reference into the document's nodes and walks it by index, so the
    // lock has to be held until the last use, not just around the section lookup.
    auto hold = ReaderSettings::lock();
    uint32_t list = uint32_t(ReaderSettings::find_section(u"DeviceList", false));
    const MarkupNode& devices = settings.node_unchecked(list);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < devices.child_count(); ++i) {
        String name;
        // A device without a Name, or with a Name that gives no text, is passed over, so a lost
        // name shows as a shorter list in the comparison after the loop.
        uint32_t element = settings.child_element(devices.child(i), text(u"Name"));
        if (element != NO_NODE
            && settings.element_text(settings.node_unchecked(element), name, true))
            names.push_back(utf8(name));
    }
    EXPECT_EQ(names, (std::vector<std::string> {"Pocket", "Pocket", "Desk"}));
}

TEST_F(SettingsFile, ProxyRecordIsFilledOnlyFromCompleteSettings)
{
    // Mode -1 and address "old:1" are what the record holds before the call; a case that expects
    // them says read_proxy must leave the record as it was.
    struct Case {
        const char* label;
        std::vector<std::pair<const char16_t*, const char16_t*>> values;
        int32_t mode;
        const char* address;
    };
    // Custom mode needs Address, Port, Username and Password all present. An empty Password counts
    // as present, a missing one does not. With the complete set the address is joined with its
    // port, "proxy.lan" and "3128" giving "proxy.lan:3128".
    const Case cases[] = {
        {"no Action", {}, -1, "old:1"},
        {"none", {{u"Action", u"None"}}, PROXY_NONE, "old:1"},
        {"auto", {{u"Action", u"AUTO"}}, PROXY_AUTO, "old:1"},
        {"custom, complete",
            {{u"Action", u"custom"}, {u"Address", u"proxy.lan"}, {u"Port", u"3128"},
                {u"Username", u"me"}, {u"Password", u""}},
            PROXY_CUSTOM, "proxy.lan:3128"},
        {"custom without Port",
            {{u"Action", u"custom"}, {u"Address", u"proxy.lan"}, {u"Username", u"me"},
                {u"Password", u""}},
            -1, "old:1"},
        {"custom without Password",
            {{u"Action", u"custom"}, {u"Address", u"proxy.lan"}, {u"Port", u"1"},
                {u"Username", u"me"}},
            -1, "old:1"},
        {"unknown action", {{u"Action", u"sometimes"}}, -1, "old:1"},
    };
    for (const Case& c : cases) {
        // Without the removal, the keys one case stored would complete the next one: "custom
        // without Port" would find the 3128 of the case before it.
        fs::remove(m_file);
        ReaderSettings settings(path());
        for (const auto& [key, value] : c.values)
            ReaderSettings::set_string(u"Proxy", key, text(value));
        ProxySettings proxy;
        proxy.mode = -1;
        proxy.address = text(u"old:1");
        // The result is true even when nothing was filled in, so a caller has to look at the mode
        // to learn whether settings were found.
        EXPECT_TRUE(ReaderSettings::read_proxy(proxy)) << c.label;
        EXPECT_EQ(proxy.mode, c.mode) << c.label;
        EXPECT_EQ(utf8(proxy.address), c.address) << c.label;
        if (c.mode == PROXY_CUSTOM) {
            EXPECT_EQ(utf8(proxy.user_name), "me");
        }
    }
}

TEST_F(SettingsFile, DamagedFileIsKeptAsideBeforeAFreshOneIsWritten)
{
    struct Case {
        const char* label;
        std::string bytes;
        bool kept_aside;
        int32_t on_start; // -1: the key is gone
    };
    // An empty file is no damage and is not kept aside. The garbage needs its explicit length of
    // 11, since its first byte is NUL and would otherwise end the string. In the file cut short,
    // OnStart is still recovered as 2, although the file is kept aside as damaged.
    const Case cases[] = {
        {"clean",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings><General "
            "OnStart=\"2\"></General></Settings>",
            false, 2},
        {"empty", "", false, -1},
        {"not markup", std::string("\x00\xFF\xFEgarbage\x01", 11), true, -1},
        {"no Settings root", "<Other><General OnStart=\"1\"/></Other>", true, -1},
        {"cut short",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Settings><General "
            "OnStart=\"2\"></General><Window top=\"1",
            true, 2},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        write_file(m_file, c.bytes);
        // An older backup is never overwritten.
        write_file(m_folder / "quilreader.xml.bak", "older backup");
        {
            ReaderSettings settings(path());
            // get_int leaves a missing key's variable alone, so the starting -1 is what the
            // table's "the key is gone" compares with.
            int32_t on_start = -1;
            (void)ReaderSettings::get_int(u"General", u"OnStart", on_start);
            EXPECT_EQ(on_start, c.on_start) << c.label;
            EXPECT_EQ(settings.backup_path().is_empty(), !c.kept_aside) << c.label;
        }
        EXPECT_EQ(read_file(m_folder / "quilreader.xml.bak"), "older backup") << c.label;
        if (c.kept_aside) {
            // The first backup name is taken by the older backup, so the damaged bytes must stand
            // unchanged under the next one.
            EXPECT_EQ(read_file(m_folder / "quilreader.xml.bak2"), c.bytes) << c.label;
        } else {
            EXPECT_FALSE(fs::exists(m_folder / "quilreader.xml.bak2")) << c.label;
        }
        // What stands now reads cleanly.
        ReaderSettings again(path());
        // Opens what the first object left behind: a file that still counted as damaged would name
        // a backup here.
        EXPECT_TRUE(again.backup_path().is_empty()) << c.label << ": " << read_file(m_file);
        EXPECT_NE(read_file(m_file).find("<Settings>"), std::string::npos) << c.label;
    }
}

TEST_F(SettingsFile, WorkersReadWhileTheInterfaceThreadWrites)
{
    ReaderSettings settings(path());
    ReaderSettings::set_string(u"Proxy", u"Action", text(u"auto"));
    // The workers only count what they see wrong, and the main thread checks the count once they
    // have been joined.
    std::atomic<bool> done {false};
    std::atomic<int> bad {0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done) {
                int32_t days = 0;
                ProxySettings proxy;
                (void)ReaderSettings::read_proxy(proxy);
                // The writer stores i % 128, for example 44 for i = 300, so a value outside 0 to
                // 127 cannot come from a finished write. Before the first write the key is missing
                // and the range is not looked at.
                if (ReaderSettings::get_int(u"ENews", u"UpdateDays", days)
                    && (days < 0 || days > 127))
                    ++bad;
            }
        });
    for (int i = 0; i < 500; ++i) {
        ReaderSettings::set_int(u"ENews", u"UpdateDays", i % 128);
        ReaderSettings::set_int(u"ColumnName", u"width", i);
        // New elements grow the node table under the readers.
        if (i % 10 == 0)
            ReaderSettings::set_child_int(
                ReaderSettings::add_element(
                    ReaderSettings::find_section(u"DeviceList", true), u"Device"),
                u"BuildNumber", uint32_t(i));
    }
    // Must come before the joins, since the workers loop until they see it. The joins in turn must
    // come before settings goes out of scope, as the workers read through it.
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}

// Passwords: the file keeps a reference, the Secret Service the password.
TEST_F(SettingsFile, PasswordsAreKeptOnlyAsReferences)
{
    test::PrivateSecretService service;
    ASSERT_TRUE(service.start()) << service.why();
    const std::string password = "p\\a ss&<word> \xC3\xA9";
    // The outcome comes back as a number: 1 when protect_secret left nothing to store, 2 when
    // saving failed, 0 when the file was written.
    int saved = test::run_with_bus(service.bus_address(), [&] {
        ReaderSettings settings(path());
        String secret;
        secret.assign(password.data(), uint32_t(password.size()), CODEPAGE_UTF8);
        (void)secret.to_utf16();
        protect_secret(secret);
        if (secret.is_empty())
            return 1;
        ReaderSettings::set_string(u"Proxy", u"Action", text(u"custom"));
        ReaderSettings::set_string(u"Proxy", u"Address", text(u"proxy.lan"));
        ReaderSettings::set_int(u"Proxy", u"Port", 8080);
        ReaderSettings::set_string(u"Proxy", u"Username", text(u"me"));
        ReaderSettings::set_string(u"Proxy", u"Password", secret);
        return settings.save() ? 0 : 2;
    });
    ASSERT_EQ(saved, 0);
    // Looks for the password in its escaped form, because clear text in the markup would appear as
    // ss&amp;&lt;word; a search for the plain characters would pass even if it had been stored.
    EXPECT_EQ(read_file(m_file).find("ss&amp;&lt;word"), std::string::npos) << read_file(m_file);

    // Another process finds the password again through read_proxy.
    int read = test::run_with_bus(service.bus_address(), [&] {
        ReaderSettings settings(path());
        ProxySettings proxy;
        (void)ReaderSettings::read_proxy(proxy);
        if (proxy.mode != PROXY_CUSTOM)
            return 1;
        return utf8(proxy.password) == password ? 0 : 2;
    });
    EXPECT_EQ(read, 0);
}

TEST_F(SettingsFile, WithoutASecretServiceNoPasswordIsStored)
{
    // A result of 1 means the password survived protect_secret without a service to keep it; 2
    // means one of the two stored forms was still handed out as a password.
    int rc = test::run_with_bus(test::unreachable_bus_address(), [] {
        String secret = text(u"hunter2");
        protect_secret(secret);
        if (!secret.is_empty())
            return 1;
        // A kept form that cannot be looked up, or clear text in the file,
        // reads as no password: it is asked again.
        String kept = text(u"secret:0123456789abcdef0123456789abcdef");
        unprotect_secret(kept);
        String clear = text(u"hunter2");
        unprotect_secret(clear);
        return kept.is_empty() && clear.is_empty() ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

TEST(SettingsFolder, SettingsLiveInTheProductFolder)
{
    fs::path home = test::scratch_path("settings-home");
    test::ScopedEnv data("XDG_DATA_HOME", home.c_str());
    {
        // Without a path argument the settings choose their own place under XDG_DATA_HOME, so the
        // variable has to be redirected before the object is made.
        ReaderSettings settings;
        EXPECT_EQ(utf8(settings.path()), (home / "Quillstone" / "quilreader.xml").string());
    }
    // No value was set, yet the folder and the file must exist once the object has gone.
    EXPECT_TRUE(fs::exists(home / "Quillstone" / "quilreader.xml"));
    fs::remove_all(home);
}

} // namespace
} // namespace quil
