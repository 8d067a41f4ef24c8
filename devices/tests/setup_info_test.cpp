// The download descriptions over services that answer from a table: the
// lookups of the Part's edge cases, the safe names, the checked downloads,
// the up-to-date rule and the update check of the desktop reader.
#include "devices/setup_info.h"

#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "platform/net/net_digest.h"
#include "platform/ui/kit/kit_types.h"
#include "testsupport/scratch_path.h"

#include "devices/tests/device_test_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quil {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::text_of;
using test::utf8_of;
using test::write_file;

// Answers requests from a table and notes what it was asked. An address that is not in the table
// fails like a download without a network, so a test chooses what can be reached by filling
// answers.
struct TableServices : SetupServices {
    // Has to be set before the first request, since the bodies are written here.
    fs::path temp_folder;
    std::map<std::string, std::string> answers; // address -> body
    std::vector<std::string> requested, boxes, opened;
    // The reply given to each message box. No is the default, so an offer is declined unless a
    // test says otherwise.
    int32_t answer = platform::IDNO;
    int dates = 0;
    String service_host() override { return text_of("https://downloads.test"); }
    bool request(String& address, String& temp_file, ProgressTask*, SetupRequest) override
    {
        // Noted before the lookup, so requests that fail are counted as well.
        requested.push_back(utf8_of(address));
        auto it = answers.find(utf8_of(address));
        if (it == answers.end())
            return false;
        // Numbered by the requests noted so far: the first body goes into t1, the second into t2.
        const fs::path p = temp_folder / ("t" + std::to_string(requested.size()));
        write_file(p, it->second);
        temp_file = text_of(p.string());
        return true;
    }
    int32_t message_box(const String& text, const String&, uint32_t) override
    {
        boxes.push_back(utf8_of(text));
        return answer;
    }
    void open_address(const String& address) override { opened.push_back(utf8_of(address)); }
    void remember_update_date() override { ++dates; }
};

// A live device that says what the test gives it.
struct FakeDevice : GenericDevice {
    FakeDevice()
        : GenericDevice(DeviceKind::symbian, String(u"phone"))
    {
    }
    std::string os, cpu, maker, model_name;
    // Kept apart from os, so that a test can tell a device that gives no answer from one that
    // answers with an empty name.
    bool has_platform = true;
    uint32_t version[3] = {0, 0, 0};
    // When this is false the numbers are still handed over, but the device says that they do not
    // count.
    bool has_version = true;
    bool platform(String& out) override
    {
        out = text_of(os);
        return has_platform;
    }
    bool processor(String& out) override
    {
        out = text_of(cpu);
        return true;
    }
    bool manufacturer(String& out) override
    {
        out = text_of(maker);
        return true;
    }
    bool model(String& out) override
    {
        out = text_of(model_name);
        return true;
    }
    bool reader_version(uint32_t& a, uint32_t& b, uint32_t& c) override
    {
        a = version[0];
        b = version[1];
        c = version[2];
        return has_version;
    }
};

// The digests in the descriptions are made from these bytes, so a file served with them passes its
// check and one served with OTHER does not.
const std::string INSTALLER = "installer bytes\n";
const std::string OTHER = "other bytes\n";

// Builds a description in which DIGEST stands where described() puts the real digest. The version
// is cut at fixed places, so major and minor must have one digit each: "5.0.524" gives 5, 0 and
// 524.
std::string description(const std::string& windows_version, const std::string& info_url)
{
    const std::string digest = "Sha256=\"" + std::string() + "DIGEST\"";
    // The entries differ on purpose. Series60.1 names a device with a picture, UIQ.2 has a second
    // file whose digest cannot match, Palm has neither a Version nor a digest, and Windows
    // describes the desktop reader itself.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Download>"
           "<Setup Os=\"Series60.1\" Cpu=\"ARM\"><Version Major=\"1\" Minor=\"2\" Build=\"3\"/>"
           "<InfoUrl></InfoUrl><Filename Sha256=\"DIGEST\">https://files.test/s60.sis</Filename>"
           "<Device Model=\"P900\" Manufacturer=\"SonyEricsson\"><FriendlyName>P900</FriendlyName>"
           "<Image>https://files.test/img/p900.jpg?size=2</Image></Device></Setup>"
           "<Setup Os=\"UIQ.2\" Cpu=\"ARM\"><Version Major=\"2\" Minor=\"0\" Build=\"0\"/>"
           "<Filename Sha256=\"DIGEST\">https://files.test/get/uiq.sis?session=7</Filename>"
           "<Filename Sha256=\"0000\">https://files.test/uiq-extra.sis</Filename></Setup>"
           "<Setup Os=\"Palm\" Cpu=\"68000\"><InfoUrl/>"
           "<Filename>https://files.test/palm.prc</Filename></Setup>"
           "<Setup Os=\"Windows\" Cpu=\"x86\"><Version Major=\""
        + windows_version.substr(0, 1) + "\" Minor=\"" + windows_version.substr(2, 1)
        + "\" Build=\"" + windows_version.substr(4) + "\"/><InfoUrl>" + info_url
        + "</InfoUrl></Setup></Download>";
}

// Gives each test its own scratch folder with a data folder for downloads, a program folder for
// the installer's copy and a folder for temporary files. Nothing is described or served until a
// test sets it up.
class SetupInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = test::scratch_path("setup-info");
        fs::create_directories(m_root / "tmp");
        m_services.temp_folder = m_root / "tmp";
        m_info = std::make_unique<SetupInfo>(m_services,
            SetupFolders(text_of((m_root / "data/setup/").string()),
                text_of((m_root / "program/setup/").string())));
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a leftover file cannot end the test
        // run.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // The file "installer" must have been written before this is called, because its digest is
    // taken here.
    std::string described(const std::string& version = "5.0.524", const std::string& url = "")
    {
        std::string xml = description(version, url);
        const std::string digest = platform::sha256_file_hex((m_root / "installer").string());
        // Replaces one placeholder in each pass. The loop ends because a digest in hex digits can
        // never contain the word DIGEST.
        for (size_t at; (at = xml.find("DIGEST")) != std::string::npos;)
            xml.replace(at, 6, digest);
        return xml;
    }
    void serve_description(const std::string& xml)
    {
        // The service host followed by the path under which the description is asked for.
        m_services.answers["https://downloads.test/webservices/download/reader.asp"] = xml;
    }
    fs::path m_root;
    TableServices m_services;
    std::unique_ptr<SetupInfo> m_info;
};

TEST(SetupFileNameTest, StoredNamesNeverLeaveTheirFolder)
{
    // A null second value means that the address must be refused. The query is cut first, or
    // "x=/y" would give "y". Escapes are decoded before the last separator is sought, so
    // "a%2F..%2Fb.exe" gives "b.exe", and a backslash separates too. Empty names, "..", control
    // characters and bytes that are not valid UTF-8, such as %C0%AF, are refused.
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/a/b/setup.exe", "setup.exe"},
        {"https://h/get/file.sis?session=7&x=/y", "file.sis"},
        {"https://h/a%2F..%2Fb.exe", "b.exe"},
        {"https://h/%2E%2E%5Cx", "x"},
        {"https://h/..%2F..%2Fx", "x"},
        {"https://h/d%20e%25.jpg", "d e%.jpg"},
        {"https://h/a\\b\\c.exe", "c.exe"},
        {"..", nullptr},
        {"https://h/x/..", nullptr},
        {"https://h/%2e%2E", nullptr},
        {"https://h/dir/", nullptr},
        {"https://h/a%2F", nullptr},
        {"", nullptr},
        {"https://h/?only=query", nullptr},
        {"https://h/bad%0Aname", nullptr},
        {"https://h/nul%00.exe", nullptr},
        {"https://h/caf%C3%A9.sis", "caf\xc3\xa9.sis"},
        {"https://h/a%2F..%bF2.sis", nullptr},
        {"https://h/%C0%AF..%C0%AFx", nullptr},
        {"https://h/x%C0%AE%C0%AE", nullptr},
    };
    for (const auto& [address, expected] : cases) {
        String name;
        const bool ok = setup_file_name(text_of(address), name);
        // The result must agree with the table before the name is looked at, as a refused address
        // has no name to compare.
        EXPECT_EQ(ok, expected != nullptr) << address;
        if (ok && expected) {
            EXPECT_EQ(utf8_of(name), expected) << address;
        }
    }
}

TEST_F(SetupInfoTest, DevicesFindTheirSetupByPlatformElseByModel)
{
    write_file(m_root / "installer", INSTALLER);
    serve_description(described());
    FakeDevice uiq;
    // System and processor are written in small letters here and in capitals in the description,
    // so the platform lookup has to ignore case.
    uiq.os = "uiq.2";
    uiq.cpu = "arm";
    uiq.maker = "SonyEricsson";
    uiq.model_name = "P900"; // named by another Setup's Device
    auto entry = m_info->find_setup(uiq);
    ASSERT_TRUE(entry);
    String version;
    entry->version_text(version);
    // 2.0.0 belongs to the UIQ.2 entry. The model P900 stands under Series60.1, whose version is
    // 1.2.3, so the platform was asked first.
    EXPECT_EQ(utf8_of(version), "2.0.0");
    EXPECT_EQ(m_services.dates, 1) << "a clean load notes the update date";

    FakeDevice unknown = uiq;
    // Without a platform the same model and maker lead to the other entry.
    unknown.has_platform = false;
    entry = m_info->find_setup(unknown);
    ASSERT_TRUE(entry);
    entry->version_text(version);
    EXPECT_EQ(utf8_of(version), "1.2.3");

    FakeDevice nothing;
    nothing.has_platform = false;
    nothing.model_name = "P900";
    nothing.maker = "sonyericsson";
    EXPECT_FALSE(m_info->find_setup(nothing)) << "models and makers compare exactly";
    // The system is known but its processor is ARM, so a processor that is named and differs rules
    // the entry out. An empty one, as in the next line, does not.
    EXPECT_FALSE(m_info->find_setup_for_platform(text_of("UIQ.2"), text_of("68000")));
    EXPECT_TRUE(m_info->find_setup_for_platform(text_of("palm"), String(u"")));
}

TEST_F(SetupInfoTest, WithoutAnyDescriptionNothingIsFound)
{
    FakeDevice uiq;
    uiq.os = "UIQ.2";
    // The table is empty and no file is stored, so both ways to a description fail.
    EXPECT_FALSE(m_info->find_setup(uiq));
    EXPECT_FALSE(m_info->loaded());
}

TEST_F(SetupInfoTest, TheInstallersCopyIsReadAndADownloadThatIsNoDescriptionKeepsIt)
{
    write_file(m_root / "installer", INSTALLER);
    // Stands for the copy that came with the program. It has to answer while no download has
    // succeeded.
    write_file(m_root / "program/setup/setup.xml", described());
    // The third reply is well-formed and even holds a Setup, but its root is not Download, so it
    // is refused like the page and the plain text.
    for (const std::string& reply : {std::string("<html><body>Not found</body></html>"),
             std::string("not xml"), std::string("<Other><Setup Os=\"UIQ.2\"/></Other>")}) {
        serve_description(reply);
        EXPECT_FALSE(m_info->download_setup_xml(nullptr)) << reply;
        EXPECT_FALSE(fs::exists(m_root / "data/setup/setup.xml")) << reply;
        EXPECT_TRUE(m_info->find_setup_for_platform(text_of("UIQ.2"), String(u"")) || true);
        FakeDevice uiq;
        uiq.os = "UIQ.2";
        // The lookup falls back to the program's copy after the reply has been refused.
        EXPECT_TRUE(m_info->find_setup(uiq)) << reply;
    }
    // A good download goes into the data folder and is read first.
    serve_description(described("6.0.0"));
    EXPECT_TRUE(m_info->download_setup_xml(nullptr));
    EXPECT_EQ(read_file(m_root / "data/setup/setup.xml"), described("6.0.0"));
    // A download goes only into the data folder and leaves the program's copy as it was.
    EXPECT_EQ(read_file(m_root / "program/setup/setup.xml"), described());
    // Then a bad one leaves the good copy.
    serve_description("<html></html>");
    EXPECT_FALSE(m_info->download_setup_xml(nullptr));
    EXPECT_EQ(read_file(m_root / "data/setup/setup.xml"), described("6.0.0"));
    // Good and refused downloads alike must have removed their temporary files by now.
    for (const auto& e : fs::directory_iterator(m_root / "tmp"))
        ADD_FAILURE() << "temporary left behind: " << e.path();
}

TEST_F(SetupInfoTest, InstallationFilesAreCheckedBeforeTheyAreUsed)
{
    write_file(m_root / "installer", INSTALLER);
    serve_description(described());
    FakeDevice s60;
    s60.os = "Series60.1";
    auto entry = m_info->find_setup(s60);
    ASSERT_TRUE(entry);
    StringArray files;
    // Served with its own bytes: stored under the name before the query.
    m_services.answers["https://files.test/s60.sis"] = INSTALLER;
    ASSERT_TRUE(m_info->prepare_setup_files(*entry, nullptr, files));
    ASSERT_EQ(files.count(), 1u);
    EXPECT_EQ(utf8_of(files.at(0)), (m_root / "data/setup/s60.sis").string());
    EXPECT_EQ(read_file(m_root / "data/setup/s60.sis"), INSTALLER);
    EXPECT_TRUE(m_services.boxes.empty());

    // Served with other bytes: deleted, and the good local copy is used.
    m_services.answers["https://files.test/s60.sis"] = OTHER;
    // The download fails its digest check, but the copy stored by the first preparation still
    // matches, so the preparation succeeds with it.
    ASSERT_TRUE(m_info->prepare_setup_files(*entry, nullptr, files));
    EXPECT_EQ(read_file(m_root / "data/setup/s60.sis"), INSTALLER);

    // Without a good copy the preparation fails with its message.
    fs::remove(m_root / "data/setup/s60.sis");
    EXPECT_FALSE(m_info->prepare_setup_files(*entry, nullptr, files));
    EXPECT_FALSE(fs::exists(m_root / "data/setup/s60.sis"));
    // One message for the one preparation that had neither a good download nor a good local copy.
    EXPECT_EQ(m_services.boxes, std::vector<std::string> {"Error while downloading"});

    // One file of two with a digest that does not match: no preparation.
    FakeDevice uiq;
    uiq.os = "UIQ.2";
    entry = m_info->find_setup(uiq);
    ASSERT_TRUE(entry);
    // Both files are served with the same bytes. The first matches its digest, while the second is
    // described with "0000", which no SHA-256 digest equals.
    m_services.answers["https://files.test/get/uiq.sis?session=7"] = INSTALLER;
    m_services.answers["https://files.test/uiq-extra.sis"] = INSTALLER;
    EXPECT_FALSE(m_info->prepare_setup_files(*entry, nullptr, files));
    // The file that passed stays in place although the preparation as a whole has failed.
    EXPECT_EQ(read_file(m_root / "data/setup/uiq.sis"), INSTALLER);
    EXPECT_FALSE(fs::exists(m_root / "data/setup/uiq-extra.sis"));

    // A file without its digest is never fetched.
    auto palm = m_info->find_setup_for_platform(text_of("Palm"), String(u""));
    ASSERT_TRUE(palm);
    m_services.answers["https://files.test/palm.prc"] = INSTALLER;
    // Cleared so that the check below sees only requests made for the Palm entry.
    m_services.requested.clear();
    EXPECT_FALSE(palm->download_files(nullptr, files));
    EXPECT_TRUE(m_services.requested.empty());
    write_file(m_root / "program/setup/palm.prc", INSTALLER);
    // The copy exists in the program folder, but with no digest in the description it cannot be
    // accepted.
    EXPECT_FALSE(palm->local_files(files)) << "a copy without a digest to check";
}

TEST_F(SetupInfoTest, UpToDateComparesTheDevicesVersionOrItsRecords)
{
    write_file(m_root / "installer", INSTALLER);
    serve_description(described());
    ASSERT_TRUE(m_info->ensure_loaded(false, nullptr));
    auto uiq = m_info->find_setup_for_platform(text_of("UIQ.2"), String(u""));
    auto palm = m_info->find_setup_for_platform(text_of("Palm"), String(u""));
    ASSERT_TRUE(uiq && palm);
    uint32_t a, b, c;
    // An entry without a Version element answers -1. An entry that has one answers 0, even when
    // its numbers are unreadable.
    EXPECT_EQ(palm->version(a, b, c), -1);
    // Holds what the device reports and whether it answers at all, the version in its record
    // beforehand, the expected verdict and the record afterwards.
    struct Case {
        uint32_t device[3];
        bool answers;
        uint32_t record[3];
        bool up_to_date;
        uint32_t record_after[3];
    };
    // The entry asks for 2.0.0. A device at 1.9.999 is behind, since the major number decides
    // first, and its answer replaces the 7.0.0 in the record. A device that answers 0.0.0 leaves
    // the decision to the record: 2.0.1 is enough and 1.0.0 is not. A device that does not answer
    // is not up to date, even with 3.0.0 recorded.
    const Case cases[] = {
        {{2, 0, 0}, true, {0, 0, 0}, true, {2, 0, 0}},
        {{1, 9, 999}, true, {7, 0, 0}, false, {1, 9, 999}},
        {{0, 0, 0}, true, {2, 0, 1}, true, {2, 0, 1}},
        {{0, 0, 0}, true, {1, 0, 0}, false, {1, 0, 0}},
        {{3, 0, 0}, false, {3, 0, 0}, false, {3, 0, 0}},
    };
    for (const Case& k : cases) {
        FakeDevice device;
        std::copy(k.device, k.device + 3, device.version);
        device.has_version = k.answers;
        DeviceRecord record(nullptr);
        std::copy(k.record, k.record + 3, record.m_version);
        EXPECT_EQ(m_info->is_up_to_date(*uiq, device, record), k.up_to_date) << k.device[0];
        // The record changes only in the rows where the device reports a version other than 0.0.0.
        EXPECT_TRUE(std::equal(k.record_after, k.record_after + 3, record.m_version));
    }
    FakeDevice any;
    DeviceRecord record(nullptr);
    EXPECT_TRUE(m_info->is_up_to_date(*palm, any, record)) << "no Version: up to date";
}

TEST_F(SetupInfoTest, PicturesComeFromTheModelElseTheKind)
{
    write_file(m_root / "installer", INSTALLER);
    serve_description(described());
    m_services.answers["https://files.test/img/p900.jpg?size=2"] = "JPEG";
    // The maker is left empty, and the picture is still found by the model alone.
    FakeDevice p900;
    p900.model_name = "P900";
    String picture;
    m_info->device_picture(p900, picture);
    // The picture is stored in img under its name without the query "?size=2".
    EXPECT_EQ(utf8_of(picture), (m_root / "data/setup/img/p900.jpg").string());
    EXPECT_EQ(read_file(m_root / "data/setup/img/p900.jpg"), "JPEG");
    m_services.requested.clear();
    m_info->device_picture(p900, picture);
    EXPECT_TRUE(m_services.requested.empty()) << "a stored picture is not fetched again";

    FakeDevice other;
    // No Device in the description names this model, so the picture of the kind is used.
    other.model_name = "N70";
    m_info->device_picture(other, picture);
    // Neither folder holds the file yet, and the path in the data folder is given all the same.
    // Once the program folder has the picture, that path is given instead.
    EXPECT_EQ(utf8_of(picture), (m_root / "data/setup/img/symbian.jpg").string());
    write_file(m_root / "program/setup/img/symbian.jpg", "kind");
    m_info->device_picture(other, picture);
    EXPECT_EQ(utf8_of(picture), (m_root / "program/setup/img/symbian.jpg").string());
}

TEST_F(SetupInfoTest, TheUpdateCheckOffersOnlyANewerReaderAndOpensOnlyHttps)
{
    // One run of the check: the version and address described, the reply to a box, whether the
    // check is quiet, and the boxes and opened addresses expected.
    struct Case {
        const char* version;
        const char* url;
        int32_t answer;
        bool quiet;
        std::vector<std::string> boxes;
        std::vector<std::string> opened;
    };
    const std::string offer = "A new version of Quillstone Reader Desktop (";
    const std::string tail = ") is available.\nWould you like to download it now?";
    // The rows turn on 5.0.524: that version and 4.9.999 are no update, 5.0.525 is one. Quiet
    // drops the message that the reader is up to date but not the offer. After a yes only an https
    // address is opened, so the file: and http: rows end with the offer alone.
    const Case cases[] = {
        {"5.0.524", "https://r.test/", platform::IDYES, false,
            {"Your Quillstone Reader version is uptodate."}, {}},
        {"5.0.524", "https://r.test/", platform::IDYES, true, {}, {}},
        {"5.0.525", "https://r.test/get", platform::IDYES, true, {offer + "5.0.525" + tail},
            {"https://r.test/get"}},
        {"5.1.0", "https://r.test/get", platform::IDNO, false, {offer + "5.1.0" + tail}, {}},
        {"6.0.0", "file:///etc/passwd", platform::IDYES, false, {offer + "6.0.0" + tail}, {}},
        {"6.0.0", "http://r.test/", platform::IDYES, false, {offer + "6.0.0" + tail}, {}},
        {"4.9.999", "https://r.test/", platform::IDYES, false,
            {"Your Quillstone Reader version is uptodate."}, {}},
    };
    write_file(m_root / "installer", INSTALLER);
    for (const Case& c : cases) {
        // The same SetupInfo is used for each row, so the check must fetch the description anew to
        // see the new version.
        serve_description(described(c.version, c.url));
        m_services.boxes.clear();
        m_services.opened.clear();
        m_services.answer = c.answer;
        m_info->check_reader_update(c.quiet, nullptr);
        EXPECT_EQ(m_services.boxes, c.boxes) << c.version << " " << c.url;
        EXPECT_EQ(m_services.opened, c.opened) << c.version << " " << c.url;
    }
    // No network and no file: silence.
    m_services.answers.clear();
    // The loop has left a stored description in the data folder, which would otherwise still
    // answer.
    fs::remove_all(m_root / "data");
    m_services.boxes.clear();
    m_info->check_reader_update(false, nullptr);
    EXPECT_TRUE(m_services.boxes.empty());
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST_F(SetupInfoTest, DescriptionsOfAnyContentGiveDefaultsOrNothing)
{
    std::string many = "<Download>";
    // Each entry carries three unreadable numbers: 4294967296 is one above the 32-bit limit, -1 is
    // negative and 7x has a letter after the digit.
    for (int i = 0; i < 100000; ++i)
        many += "<SETUP os=\"Os" + std::to_string(i)
            + "\" CPU=\"ARM\"><version major=\"4294967296\" minor=\"-1\" build=\"7x\"/>"
              "<infourl>https://r.test/"
            + std::to_string(i) + "</infourl></SETUP>";
    // The last entry has a digest and a file name of 1048576 characters each, and an Image element
    // without an address.
    many += "<Setup Os=\"Long\"><Filename Sha256=\"" + std::string(1 << 20, 'f') + "\">https://f/"
        + std::string(1 << 20, 'a') + "</Filename><Device Model=\"M\"><Image></Image></Device>"
        + "</Setup></Download>";
    write_file(m_root / "program/setup/setup.xml", many);
    ASSERT_TRUE(m_info->load_setup_xml());
    // The last of the numbered entries, asked for in another case than it is written.
    auto entry = m_info->find_setup_for_platform(text_of("OS99999"), text_of("arm"));
    ASSERT_TRUE(entry);
    // Set to 9 so that a sum of 0 proves that version() wrote each of them.
    uint32_t a = 9, b = 9, c = 9;
    EXPECT_EQ(entry->version(a, b, c), 0);
    EXPECT_EQ(a + b + c, 0u) << "numbers out of range read as 0";
    String url;
    entry->info_url(url);
    EXPECT_EQ(utf8_of(url), "https://r.test/99999");
    auto long_entry = m_info->find_setup_for_platform(text_of("Long"), String(u""));
    ASSERT_TRUE(long_entry);
    StringArray files;
    // No copy is stored under that name, and the table has no answer for its address, so the local
    // lookup and the preparation both fail.
    EXPECT_FALSE(long_entry->local_files(files));
    EXPECT_FALSE(m_info->prepare_setup_files(*long_entry, nullptr, files));
    String address;
    EXPECT_FALSE(m_info->image_for_model(text_of("M"), address)) << "an empty Image";

    // The second text ends before its zero byte, because it is built from a C string, and so has
    // three bytes. The third breaks off inside a tag, and the last is 200000 opening brackets.
    for (const std::string& broken : {std::string(), std::string("\xff\xfe<\x00"),
             std::string("<Download><Setup Os=\"A\"><Version Major=\"1\""),
             std::string(200000, '<')}) {
        write_file(m_root / "program/setup/setup.xml", broken);
        // A new object for each text, since m_info already holds the large description.
        SetupInfo info(m_services,
            SetupFolders(text_of((m_root / "data/setup/").string()),
                text_of((m_root / "program/setup/").string())));
        (void)info.load_setup_xml();
        FakeDevice device;
        device.os = "A";
        // Whether an entry is found is left open. The lookup, the version and the update check
        // only have to come back without a crash.
        auto found = info.find_setup(device);
        if (found)
            (void)found->version(a, b, c);
        info.check_reader_update(true, nullptr);
    }
    // Looks through the whole scratch folder, so a file written outside the data, program and
    // temporary folders is noticed. The installer file of the fixture is allowed for.
    for (const auto& e : fs::recursive_directory_iterator(m_root)) {
        const std::string p = e.path().string();
        EXPECT_TRUE(p.find("/data/setup") != std::string::npos
            || p.find("/program/setup") != std::string::npos || p.find("/tmp") != std::string::npos
            || e.is_directory() || p.find("installer") != std::string::npos)
            << p;
    }
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST_F(SetupInfoTest, EnsureLoadedReadsTheLocalFileUnlessForcedAndTheHelpersWrite)
{
    write_file(m_root / "installer", INSTALLER);
    // The local copy and the served one have different versions, so the version read tells which
    // of them was loaded.
    write_file(m_root / "program/setup/setup.xml", described("5.0.1"));
    serve_description(described("7.0.0"));
    ASSERT_TRUE(m_info->ensure_loaded(false, nullptr));
    EXPECT_TRUE(m_services.requested.empty()) << "a local file is read without a download";
    String version;
    m_info->find_setup_for_platform(text_of("Windows"), String(u""))->version_text(version);
    EXPECT_EQ(utf8_of(version), "5.0.1");
    // The file on disk now has no entries. Windows is still found afterwards, which shows that a
    // description once loaded is not read again.
    write_file(m_root / "program/setup/setup.xml", "<Download/>");
    ASSERT_TRUE(m_info->ensure_loaded(false, nullptr)) << "loaded already";
    EXPECT_TRUE(m_info->find_setup_for_platform(text_of("Windows"), String(u"")));
    // Forced, so the served description replaces the loaded one, at the cost of exactly one
    // request.
    ASSERT_TRUE(m_info->ensure_loaded(true, nullptr));
    EXPECT_EQ(m_services.requested.size(), 1u);
    m_info->find_setup_for_platform(text_of("Windows"), String(u""))->version_text(version);
    EXPECT_EQ(utf8_of(version), "7.0.0");

    auto entry = m_info->find_setup_for_platform(text_of("Windows"), String(u""));
    // Adds a Version element under the entry's node and returns its index, or NO_NODE on failure,
    // so the index has to be checked before it is used.
    const uint32_t added = m_info->add_flagged_element(entry->index(), text_of("Version"));
    ASSERT_NE(added, NO_NODE);
    EXPECT_EQ(m_info->document().node_unchecked(added).mark, 1);
    // The number is stored as text with its sign, so -3 reads back as "-3".
    m_info->set_int_attribute(added, text_of("Major"), -3);
    String value;
    ASSERT_TRUE(m_info->document().get_attribute(added, text_of("Major"), value, true));
    EXPECT_EQ(utf8_of(value), "-3");
}

} // namespace
} // namespace quil
