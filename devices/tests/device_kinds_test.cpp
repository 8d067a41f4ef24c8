// The device interface's defaults, the factory by kind on recording
// back-ends, the kinds table and the presence checks on a private registry
// store.
#include "devices/device_kinds.h"
#include "devices/handheld_device.h"

#include "core/files/path_text.h"
#include "core/program/registry.h"
#include "core/text/text_boundary.h"
#include "platform/sys/registry_store.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include "devices/tests/device_test_text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quil {
namespace {

namespace fs = std::filesystem;

using test::text_of;
using test::utf8_of;

// append_name adds the separator only when the path is not empty and does not already end in it.
// The annotation's path replaces the last extension of the name with .qst, or adds .qst where the
// name has none.
TEST(DeviceFileEntryTest, NamesJoinAndAnnotationsTakeTheirExtension)
{
    struct Case {
        const char* label;
        // 92 is the code of the backslash. 0 stands for a device without folders, where the name
        // replaces the path: "Old" and "book.prc" give "book.prc".
        uint32_t separator;
        const char* path;
        const char* name;
        const char* joined;
        const char* annotation; // of the joined path
    };
    // In "\a.d\book" the only dot belongs to the folder, so the search for an extension must stop
    // at the separator and .qst is added at the end. In "my.book.pdb" only the part after the last
    // dot goes.
    const Case cases[] = {
        {"empty path", 92, "", "book.prc", "book.prc", "book.qst"},
        {"path ending in a backslash", 92, "\\eBooks\\", "book.prc", "\\eBooks\\book.prc",
            "\\eBooks\\book.qst"},
        {"path without its separator", 92, "\\eBooks", "book.prc", "\\eBooks\\book.prc",
            "\\eBooks\\book.qst"},
        {"flat names", 0, "Old", "book.prc", "book.prc", "book.qst"},
        {"no extension", 92, "\\a.d", "book", "\\a.d\\book", "\\a.d\\book.qst"},
        {"two dots", 92, "", "my.book.pdb", "my.book.pdb", "my.book.qst"},
    };
    // The kind and the name play no part here; the device only gives access to annotation_entry.
    GenericDevice device(DeviceKind::palm, text_of("Palm OS"));
    for (const Case& c : cases) {
        DeviceFileEntry entry(c.separator, STORAGE_CARD);
        entry.path = text_of(c.path);
        // A value set only so that it can be recognised in the annotation's entry, which takes
        // over size, storage and separator from the book's.
        entry.size = 77;
        entry.append_name(text_of(c.name));
        EXPECT_EQ(utf8_of(entry.path), c.joined) << c.label;
        auto annotation = device.annotation_entry(entry);
        ASSERT_TRUE(annotation) << c.label;
        EXPECT_EQ(utf8_of(annotation->path), c.annotation) << c.label;
        EXPECT_EQ(annotation->separator, c.separator) << c.label;
        EXPECT_EQ(annotation->storage, STORAGE_CARD) << c.label;
        EXPECT_EQ(annotation->size, 77u) << c.label;
    }
    // Paths compare without regard to case, but one differing letter at the end is enough to tell
    // them apart.
    DeviceFileEntry a(92, 1), b(92, 1);
    a.path = text_of("\\E\\Book.PRC");
    b.path = text_of("\\e\\book.prc");
    EXPECT_TRUE(a.same_path(b));
    b.path = text_of("\\e\\book.prd");
    EXPECT_FALSE(a.same_path(b));
}

// A device without a back-end answers its kind and name, and each other query gives false, so
// callers must be ready for every one of them to fail.
TEST(GenericDeviceTest, KnowsOnlyItsKindAndName)
{
    GenericDevice device(DeviceKind::bookman, text_of("Vorazoza Bookman"));
    String s;
    DeviceId id {};
    // Left unset because reader_version is expected to return false, and nothing reads them
    // afterwards.
    uint32_t a, b, c;
    EXPECT_EQ(device.kind(), DeviceKind::bookman);
    EXPECT_TRUE(device.name(s));
    EXPECT_EQ(utf8_of(s), "Vorazoza Bookman");
    // Each call runs only if those before it gave false, so a passing check means that all of them
    // were made and refused.
    EXPECT_FALSE(device.device_id(id) || device.processor(s) || device.platform(s)
        || device.model(s) || device.manufacturer(s) || device.serial_number(s)
        || device.reader_version(a, b, c) || device.connect() || device.clock_offset());
    EXPECT_EQ(device.storage_flags(), 9u);
    // The refused queries above are not errors: none of them may leave a code behind.
    EXPECT_EQ(device.last_error, 0u);
}

// Back-ends that note which maker the factory asked, with what.
struct RecordingBackends : DeviceBackends {
    // Stays empty when the factory calls no maker, which the table writes as "".
    std::string asked;
    // Gives back a device for every request, so a null from the factory means that the factory
    // itself chose no maker. The text holds the maker's name and its argument, as in "nokia
    // serial".
    std::unique_ptr<HandheldDevice> made(const std::string& what)
    {
        asked = what;
        return std::make_unique<GenericDevice>(DeviceKind::none, text_of(what));
    }
    std::unique_ptr<HandheldDevice> blackberry(const String& pin) override
    {
        return made("blackberry " + utf8_of(pin));
    }
    std::unique_ptr<HandheldDevice> casio_be300() override { return made("casio"); }
    std::unique_ptr<HandheldDevice> ebookman() override { return made("ebookman"); }
    std::unique_ptr<HandheldDevice> psion() override { return made("psion"); }
    std::unique_ptr<HandheldDevice> symbian(const String& imei) override
    {
        return made("symbian " + utf8_of(imei));
    }
    std::unique_ptr<HandheldDevice> nokia(const String& serial) override
    {
        return made("nokia " + utf8_of(serial));
    }
    std::unique_ptr<HandheldDevice> siemens_sx1() override { return made("sx1"); }
    // Serves several kinds, so the number of the kind goes into the text as well: kind 8 with
    // "ID1" gives "watched 8 ID1".
    std::unique_ptr<HandheldDevice> watched_device(DeviceKind kind, const String& id) override
    {
        return made("watched " + std::to_string(int(kind)) + " " + utf8_of(id));
    }
    std::unique_ptr<HandheldDevice> usb_drive(char16_t letter) override
    {
        // The cast to char keeps the whole value for the plain drive letters used here.
        return made(std::string("usb ") + char(letter));
    }
    std::unique_ptr<HandheldDevice> windows_ce() override { return made("wince"); }
};

// Checks three things for each kind and parameter: which maker is called, what it is given, and
// whether COM was initialised on the way.
TEST(DeviceFactoryTest, EachKindMakesItsBackEnd)
{
    struct Case {
        int kind;
        const char* parameter;
        const char* asked; // "" when the factory gives null
        bool com;
    };
    // Kind 6 is decided by its parameter: an empty one or one of 15 characters goes to symbian and
    // needs COM, while "E" and 16 characters go to watched_device without it. Kind 10 needs a
    // drive letter and gives null when the parameter is empty.
    const Case cases[] = {
        {1, "2100000a", "blackberry 2100000a", true},
        {2, "", "", false},
        {3, "", "casio", false},
        {4, "", "ebookman", false},
        {5, "", "psion", true},
        {6, "", "symbian ", true},
        {6, "123456789012345", "symbian 123456789012345", true},
        {6, "E", "watched 6 E", false},
        {6, "1234567890123456", "watched 6 1234567890123456", false},
        {7, "serial", "nokia serial", false},
        {8, "ID1", "watched 8 ID1", false},
        {9, "", "sx1", true},
        {10, "F", "usb F", false},
        {10, "", "", false},
        {11, "ID2", "watched 11 ID2", false},
        {12, "", "", false},
        {13, "", "wince", false},
        {14, "", "", false},
        {0, "", "", false},
        {99, "", "", false},
    };
    for (const Case& c : cases) {
        // New for each case, so that the request of the case before cannot be taken for this one.
        RecordingBackends backends;
        DeviceJob job(DeviceKind(c.kind), text_of(c.parameter), backends);
        // Must come before com_result is read, since COM is initialised during the creation and
        // only for the kinds that need it.
        auto device = job.create_device();
        EXPECT_EQ(device != nullptr, *c.asked != 0) << c.kind << " " << c.parameter;
        EXPECT_EQ(backends.asked, c.asked) << c.kind << " " << c.parameter;
        EXPECT_EQ(job.com_result(), c.com ? COM_OK : COM_NOT_TRIED) << c.kind;
    }
    // The base class itself, with no maker overridden: the job then gives null and does not fail
    // in any other way.
    DeviceBackends none;
    DeviceJob job(DeviceKind::palm, text_of("x"), none);
    EXPECT_EQ(job.create_device(), nullptr) << "no back-end is in the program yet";
    EXPECT_TRUE(job.initialise_com());
    EXPECT_TRUE(job.initialise_com()) << "once, and the result is remembered";
}

// Lookups by software or key text are exact in case and give DeviceKind::none when nothing
// matches. Lookups by kind give a null pointer for a text the kind does not have, so callers must
// check before they use it.
TEST(DeviceKindsTest, TheTableAndItsLookups)
{
    EXPECT_EQ(kind_of_software(text_of("Palm HotSync")), DeviceKind::palm);
    EXPECT_EQ(kind_of_software(text_of("palm hotsync")), DeviceKind::none);
    EXPECT_EQ(kind_of_software(text_of("")), DeviceKind::none);
    EXPECT_EQ(kind_of_key(text_of("wince")), DeviceKind::windows_mobile);
    EXPECT_EQ(kind_of_key(text_of("WINCE")), DeviceKind::none);
    // A removable drive has a row with a family but neither software nor key, so having a row does
    // not mean that all its texts are there.
    EXPECT_EQ(software_of_kind(DeviceKind::removable_drive), nullptr);
    EXPECT_EQ(key_of_kind(DeviceKind::removable_drive), nullptr);
    // Wrapped in a string so that the characters are compared and not the pointers.
    EXPECT_EQ(std::u16string(family_of_kind(DeviceKind::removable_drive)), u"Removable Storage");
    // Numbers without a row, on both sides of the table and in a gap inside it. The lookups must
    // not use the kind as an unchecked index.
    for (int missing : {0, 12, 15, -1}) {
        EXPECT_EQ(software_of_kind(DeviceKind(missing)), nullptr) << missing;
        EXPECT_EQ(family_of_kind(DeviceKind(missing)), nullptr) << missing;
        EXPECT_EQ(key_of_kind(DeviceKind(missing)), nullptr) << missing;
    }
    // Every row's texts lead back to its kind.
    for (const DeviceKindRow& row : DEVICE_KIND_TABLE) {
        if (row.software) {
            EXPECT_EQ(kind_of_software(string_of(row.software)), row.kind);
        }
        if (row.key) {
            EXPECT_EQ(kind_of_key(string_of(row.key)), row.kind);
        }
    }
    EXPECT_EQ(std::u16string(software_of_kind(DeviceKind::this_pc)), u"PC");
}

// Points XDG_CONFIG_HOME at an empty scratch folder, so the registry store starts empty for each
// test and the user's own is not touched.
class PresenceTest : public ::testing::Test {
protected:
    PresenceTest()
        : m_root(test::scratch_path("device-presence"))
        , m_config("XDG_CONFIG_HOME", m_root.c_str())
    {
        fs::create_directories(m_root);
    }
    ~PresenceTest() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // Returns void because ASSERT_TRUE needs that. A failure here ends only this helper, and the
    // test that called it goes on.
    static void make_key(platform::RegistryRoot root, const std::string& path)
    {
        // Opened with the create flag set, so a key that is not there is made. It gets no values,
        // which is enough for the checks that look only for a key.
        platform::RegistryKey key;
        ASSERT_TRUE(platform::registry_open_key(root, path, true, key)) << path;
    }
    // Must be declared before m_config, whose initialiser uses it.
    fs::path m_root;
    test::ScopedEnv m_config;
};

TEST_F(PresenceTest, NoDesktopSoftwareOnAFreshStore)
{
    // Starts at a value other than 0, to show that the check writes the mask even when it finds
    // nothing.
    uint32_t mask = 77;
    EXPECT_FALSE(symbian_suites_present(&mask));
    EXPECT_EQ(mask, 0u);
    // The mask is optional; callers who only need the answer leave it out.
    EXPECT_FALSE(symbian_suites_present());
    for (bool present : {palm_desktop_present(), activesync_present(), casio_connect_present(),
             psion_connect_present(), nokia_suite_present(), blackberry_desktop_present(),
             bookman_desktop_present(), ebookman_desktop_present()})
        EXPECT_FALSE(present);
    // The makers check for the desktop software themselves and give null without it, so callers
    // need no check beforehand.
    EXPECT_EQ(make_bookman_device(), nullptr);
    EXPECT_EQ(make_palm_os_device(), nullptr);
}

// Keys are added one after another and none is removed, so each expectation also shows that the
// keys made before it do not set off the wrong check.
TEST_F(PresenceTest, EachCheckFindsItsOwnKey)
{
    make_key(platform::RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\Nokia\\PCSuiteForNokiaN-GageQD");
    uint32_t mask = 0;
    EXPECT_TRUE(symbian_suites_present(&mask));
    // One key can set more than one bit: this one sets 0x10 and 0x20.
    EXPECT_EQ(mask, 0x30u);
    EXPECT_TRUE(symbian_suites_present());
    make_key(platform::RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\Symbian\\EPOCConnect7");
    EXPECT_TRUE(symbian_suites_present(&mask));
    // The bits of all suites found are joined: 0x30 from the first key and 0x400 from the new one
    // give 0x430.
    EXPECT_EQ(mask, 0x430u);
    EXPECT_FALSE(nokia_suite_present()) << "a suite for one phone is not the PC Suite";

    make_key(platform::RegistryRoot::CURRENT_USER,
        "Software\\Vorazoza Electronic Publishers\\BOOKMAN Desktop\\1.0\\Config");
    EXPECT_TRUE(bookman_desktop_present());
    auto bookman = make_bookman_device();
    ASSERT_TRUE(bookman);
    EXPECT_EQ(bookman->kind(), DeviceKind::bookman);
    EXPECT_FALSE(ebookman_desktop_present()) << "the sibling key of another product";

    // The Palm Desktop counts only when its folder can be read.
    make_key(platform::RegistryRoot::CURRENT_USER, PALM_DESKTOP_KEY);
    EXPECT_FALSE(palm_desktop_present());
    platform::RegistryKey key;
    ASSERT_TRUE(platform::registry_open_key(
        platform::RegistryRoot::CURRENT_USER, PALM_DESKTOP_KEY, true, key));
    // The test does not create this folder; it only stores the path in the registry value and
    // reads it back.
    const std::string folder = "/opt/palm";
    ASSERT_TRUE(write_registry_string(key, text_of(PALM_DESKTOP_VALUE), text_of(folder)));
    String read;
    ASSERT_TRUE(read_palm_desktop_path(read));
    EXPECT_EQ(utf8_of(read), folder);
    auto palm = make_palm_os_device();
    ASSERT_TRUE(palm);
    String name;
    ASSERT_TRUE(palm->name(name));
    EXPECT_EQ(utf8_of(name), "Palm OS");
    // The keys of the other roots are not these.
    EXPECT_FALSE(activesync_present());
    // The same path under the machine's root must not count. Only the key under the current user,
    // made next, turns the answer to yes.
    make_key(platform::RegistryRoot::LOCAL_MACHINE,
        "Software\\Microsoft\\Windows CE Services\\Partners");
    EXPECT_FALSE(activesync_present());
    make_key(
        platform::RegistryRoot::CURRENT_USER, "Software\\Microsoft\\Windows CE Services\\Partners");
    EXPECT_TRUE(activesync_present());
}

} // namespace
} // namespace quil
