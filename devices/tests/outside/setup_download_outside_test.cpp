// The download descriptions against Python's http.server on loopback HTTPS
// with a certificate made by openssl and trusted for the run, reached
// through the web-service client's jobs: setup.xml, installation files and
// a picture stored under their safe names with the digests sha256sum gives,
// a file served with other bytes deleted, a description answered as HTML
// leaving the good copy, and a climbing name stored inside its folder.
#include "devices/setup_info.h"

#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "devices/tests/device_test_text.h"
#include "platform/ui/kit/kit_types.h"
#include "services/web_service_client.h"
#include "testsupport/command_output.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace quil {
namespace {

namespace fs = std::filesystem;
using test::text_of;
using test::utf8_of;

using test::read_file;
using test::write_file;
// The digest as the outside tool gives it.
std::string sha256sum(const fs::path& p)
{
    // Begins as a failure, so only a status of 0 set by the command lets the output count.
    int status = -1;
    // The path becomes part of a shell command and has to be quoted for it.
    const std::string out
        = test::command_output("sha256sum " + test::shell_quoted(p.string()), status);
    // sha256sum prints 64 hex digits followed by the file name, so the first 64 characters are the
    // digest. A failed command gives an empty string.
    return status == 0 ? out.substr(0, 64) : std::string();
}

// The main window's side, as little as the download jobs need: the
// settings, message boxes noted and answered at once on the caller's thread.
class QuietHost : public WebServiceHost {
public:
    // The tests change these after the client has been built. web_settings() returns a copy of the
    // present values at each call, which is how a new reply_limit takes effect.
    WebServiceSettings settings;
    // Guards boxes while message_box() adds to it.
    std::mutex lock;
    std::vector<std::string> boxes;
    int dates = 0;
    ProgressTask* progress_root() override { return nullptr; }
    StoreAccounts* store_list() override { return nullptr; }
    WebServiceSettings web_settings() override { return settings; }
    void post_delivery() override { }
    // Runs the call before returning, so no event loop is needed and its work is finished when the
    // caller goes on.
    bool post_ui_call(std::function<void()> call) override
    {
        call();
        return true;
    }
    // Notes the first text only and answers OK without waiting for anyone, so a download that
    // reports an error can finish.
    int32_t message_box(const String& t, const String&, uint32_t) override
    {
        std::lock_guard<std::mutex> hold(lock);
        boxes.push_back(utf8_of(t));
        return platform::IDOK;
    }
    void broadcast_refresh() override { }
    void show_store_page(const String&) override { }
    // Refuses each logon, as these downloads need none.
    bool ask_logon(const RetailerRecord*, const String&, RetailerRecord&, String&) override
    {
        return false;
    }
    void check_reader_update(bool, ProgressTask*) override { }
    void remember_update_date() override { ++dates; }
    void open_book(const String&) override { }
    bool add_and_open(const String&) override { return false; }
    void add_subscription(const String&) override { }
    void take_book_information(const String&) override { }
    void load_book_list(const String&, const String&) override { }
    void load_web_view(int32_t, const String&, const String&) override { }
    void refresh_store_view() override { }
    void refresh_library_view() override { }
};

// A device whose answers are fixed by the test. The processor and the maker match the "ARM" and
// "Maker" of the description below, so only the system and the model tell two phones apart.
struct Phone : GenericDevice {
    Phone(const std::string& os, const std::string& model_name)
        : GenericDevice(DeviceKind::symbian, String(u"phone"))
        , m_os(os)
        , m_model(model_name)
    {
    }
    // An empty system name counts as no answer, although out is still set.
    bool platform(String& out) override
    {
        out = text_of(m_os);
        return !m_os.empty();
    }
    bool processor(String& out) override
    {
        out = text_of("ARM");
        return true;
    }
    bool model(String& out) override
    {
        out = text_of(m_model);
        return true;
    }
    bool manufacturer(String& out) override
    {
        out = text_of("Maker");
        return true;
    }
    std::string m_os, m_model;
};

// Runs the real client against a child server process. SetUp() works from the outside in:
// certificate, port, route table, server, then the host's settings, and last the client and the
// objects built on it.
class SetupDownloadOutside : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = test::scratch_path("setup-outside");
        fs::create_directories(m_root / "www");
        m_certificate = test::make_test_certificate(m_root / "tls");
        ASSERT_FALSE(m_certificate.certificate.empty()) << "openssl made no certificate";
        m_port = test::free_loopback_port();
        // Writes an empty table first, so that routes.json exists when the server is started with
        // its path.
        write_routes();
        ASSERT_TRUE(m_server.start(
            {"python3", std::string(QUIL_SOURCE_DIR) + "/devices/tests/outside/setup_server.py",
                std::to_string(m_port), m_certificate.certificate, m_certificate.key,
                (m_root / "routes.json").string()},
            (m_root / "server.log").string()));
        // Starting the process does not mean that it listens yet, so the first request has to wait
        // for the port.
        ASSERT_TRUE(test::wait_for_port(m_port));
        m_host.settings.service_base = text_of(base());
        // The server's own certificate is given as an extra authority. Without it the HTTPS
        // connection would fail its certificate check.
        m_host.settings.extra_ca_file = m_certificate.certificate;
        m_client = std::make_unique<WebServiceClient>(m_host);
        m_services = std::make_unique<WebSetupServices>(*m_client);
        // The first folder receives the downloads and the second is the program's own.
        m_info = std::make_unique<SetupInfo>(*m_services,
            SetupFolders(text_of((m_root / "data/setup/").string()),
                text_of((m_root / "program/setup/").string())));
    }
    void TearDown() override
    {
        // Taken down in the reverse of the order of building, because each object refers to the
        // one built before it.
        m_info.reset();
        m_services.reset();
        m_client.reset();
        // The server stops before the folder goes, since its log, keys and routes lie inside it.
        m_server.stop();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    // Serves the bytes at the raw path.
    void serve(const std::string& path, const std::string& bytes, const std::string& type)
    {
        // The number of routes names the file, so a raw path such as /files/..%2F..%2Fx never
        // becomes a path on disk. In the first test six routes use 0 to 5, and the description
        // served again goes into 6.
        const fs::path file = m_root / "www" / std::to_string(m_routes.size());
        write_file(file, bytes);
        m_routes[path] = {file.string(), type};
        write_routes();
    }
    // Writes the whole table anew for the running server. Paths and types go in as they are,
    // without JSON escapes, so they must hold no quotes or backslashes.
    void write_routes()
    {
        std::string json = "{";
        // The text is longer than its opening brace only after the first route, which is when a
        // comma is due.
        for (const auto& [path, route] : m_routes)
            json += (json.size() > 1 ? "," : "") + std::string("\"") + path + "\": {\"file\": \""
                + route.first + "\", \"type\": \"" + route.second + "\"}";
        write_file(m_root / "routes.json", json + "}");
    }
    fs::path m_root;
    test::TestCertificate m_certificate;
    int m_port = -1;
    // Raw request path, then the file that holds the bytes and the content type.
    std::map<std::string, std::pair<std::string, std::string>> m_routes;
    test::ChildProgram m_server;
    // Declared before the client, which refers to it and so has to be destroyed first.
    QuietHost m_host;
    std::unique_ptr<WebServiceClient> m_client;
    std::unique_ptr<WebSetupServices> m_services;
    std::unique_ptr<SetupInfo> m_info;
};

TEST_F(SetupDownloadOutside, FilesAreStoredUnderSafeNamesWithTheirDigests)
{
    // The large body is 300000 bytes, and the picture begins with bytes that are not UTF-8, so
    // both must come through as plain bytes.
    const std::string a = "first installation file\n", b = std::string(300000, 'b'),
                      climbing = "climbing name\n", picture = "\xff\xd8 a picture";
    write_file(m_root / "a", a);
    write_file(m_root / "b", b);
    write_file(m_root / "c", climbing);
    write_file(m_root / "other", "not the described bytes");
    // The first Setup has three files with matching digests, one of them with a name that climbs
    // two folders. The second gives the digest of a.sis for an address that serves other bytes.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Download>"
                            "<Setup Os=\"UIQ.2\" Cpu=\"ARM\"><Version Major=\"2\" Minor=\"1\" "
                            "Build=\"0\"/><InfoUrl></InfoUrl>"
                            "<Filename Sha256=\""
        + sha256sum(m_root / "a") + "\">" + base() + "/files/a.sis</Filename><Filename Sha256=\""
        + sha256sum(m_root / "b") + "\">" + base()
        + "/get/b.sis?session=1&amp;x=2</Filename><Filename Sha256=\"" + sha256sum(m_root / "c")
        + "\">" + base()
        + "/files/..%2F..%2Fx</Filename>"
          "<Device Model=\"P900\" Manufacturer=\"Maker\"><FriendlyName>P900</FriendlyName><Image>"
        + base()
        + "/img/p900.jpg</Image></Device></Setup>"
          "<Setup Os=\"Series60.1\" Cpu=\"ARM\"><Filename Sha256=\""
        + sha256sum(m_root / "a") + "\">" + base() + "/files/bad.sis</Filename></Setup></Download>";
    serve("/webservices/download/reader.asp", xml, "text/xml");
    serve("/files/a.sis", a, "application/octet-stream");
    // The description writes &amp;, which the XML parser turns into the & of this route.
    serve("/get/b.sis?session=1&x=2", b, "application/octet-stream");
    serve("/files/..%2F..%2Fx", climbing, "application/octet-stream");
    serve("/files/bad.sis", "not the described bytes", "application/octet-stream");
    serve("/img/p900.jpg", picture, "image/jpeg");

    Phone uiq("UIQ.2", "P900");
    // Nothing is stored yet, so the lookup has to download the description first.
    auto entry = m_info->find_setup(uiq);
    ASSERT_TRUE(entry) << read_file(m_root / "server.log");
    EXPECT_EQ(read_file(m_root / "data/setup/setup.xml"), xml);
    StringArray files;
    ASSERT_TRUE(m_info->prepare_setup_files(*entry, nullptr, files));
    ASSERT_EQ(files.count(), 3u);
    const fs::path setup = m_root / "data/setup";
    // The query is cut off b.sis, and of the decoded "../../x" only the last part remains.
    const std::vector<std::pair<std::string, fs::path>> stored
        = {{"a.sis", m_root / "a"}, {"b.sis", m_root / "b"}, {"x", m_root / "c"}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(utf8_of(files.at(i)), (setup / stored[i].first).string());
        EXPECT_EQ(sha256sum(setup / stored[i].first), sha256sum(stored[i].second))
            << stored[i].first;
    }
    // From data/setup, "../../x" would be this file, and a single step up would be data/x.
    EXPECT_FALSE(fs::exists(m_root / "x"));
    EXPECT_FALSE(fs::exists(m_root / "data/x"));

    String path;
    m_info->device_picture(uiq, path);
    EXPECT_EQ(utf8_of(path), (setup / "img/p900.jpg").string());
    EXPECT_EQ(read_file(setup / "img/p900.jpg"), picture);

    // Served with other bytes: deleted, and the preparation fails with its message.
    Phone s60("Series60.1", "");
    entry = m_info->find_setup(s60);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(m_info->prepare_setup_files(*entry, nullptr, files));
    EXPECT_FALSE(fs::exists(setup / "bad.sis"));
    // One box in total, so the preparation that succeeded above showed none.
    EXPECT_EQ(m_host.boxes, std::vector<std::string> {"Error while downloading"});

    // A description answered as a page leaves the good copy in place.
    serve("/webservices/download/reader.asp", "<html><body>Sorry</body></html>", "text/html");
    EXPECT_FALSE(m_info->download_setup_xml(nullptr));
    EXPECT_EQ(read_file(setup / "setup.xml"), xml);
    EXPECT_TRUE(m_info->find_setup(uiq)) << "the kept description still answers";
    // Nothing else was written beside the setup folders.
    for (const auto& e : fs::recursive_directory_iterator(m_root / "data")) {
        // A prefix found at position 0 means that the path lies under data/setup.
        const std::string p = e.path().string();
        EXPECT_EQ(p.rfind(setup.string(), 0), 0u) << p;
    }
}

TEST_F(SetupDownloadOutside, OnlyHttpsCarriesTheDownloadsAndADescriptionIsHeldToAReplysSize)
{
    // The description is 10 + 2000 + 11 = 2021 bytes long, above the limit of 1000, so it is
    // refused and nothing is stored. With 16 MiB the same reply passes.
    m_host.settings.reply_limit = 1000;
    serve("/webservices/download/reader.asp", "<Download>" + std::string(2000, ' ') + "</Download>",
        "text/xml");
    EXPECT_FALSE(m_info->download_setup_xml(nullptr));
    EXPECT_FALSE(fs::exists(m_root / "data/setup/setup.xml"));
    m_host.settings.reply_limit = 16u << 20;
    EXPECT_TRUE(m_info->download_setup_xml(nullptr));

    serve("/files/a.sis", "x", "application/octet-stream");
    String address = text_of("http://127.0.0.1:" + std::to_string(m_port) + "/files/a.sis"), temp;
    // The same file on the same port, but asked for by http, which request() turns down.
    EXPECT_FALSE(m_services->request(address, temp, nullptr, SetupRequest::file));
    address = text_of(base() + "/files/a.sis");
    ASSERT_TRUE(m_services->request(address, temp, nullptr, SetupRequest::file));
    EXPECT_EQ(read_file(utf8_of(temp)), "x");
    // After a successful request the temporary file belongs to the caller, who removes it.
    fs::remove(utf8_of(temp));
}

} // namespace
} // namespace quil
