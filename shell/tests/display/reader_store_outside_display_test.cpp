// The reader program on a virtual display (Xvfb) against a store of the
// test's own on loopback HTTPS (loopback_store.py: Python's http.server
// with a certificate made by openssl, which the reader trusts through its
// ExtraCAFile setting), with a Secret Service of the test's own
// (gnome-keyring on a private session bus):
// - the eBookstore view shows the store's home page, and its "qst:link"
//   as a toolbar button;
// - a click on the page runs its script's window.external.download of a
//   book made by txt2pdbdoc, which lands in the library folder and opens
//   in Now Reading;
// - a search typed into the top bar asks the store and shows its list;
// - the online account view starts the sign-in, the logon dialog is
//   answered with keys (Return in the password box presses Logon), and the
//   bought books are listed;
// - the password is in the Secret Service and nowhere in quilreader.xml.
#include "platform/sys/secrets/secrets.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/command_output.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/secret_service_fixture.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

constexpr unsigned long XK_RETURN_KEY = 0xff0d, XK_TAB_KEY = 0xff09;
// The home page's background (COLORREF of #20A040).
constexpr ColorRef PAGE_GREEN = 0x40A020;
// The lists' second rows.
constexpr ColorRef ODD_ROW = 0xF7F7F7;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<XKey> typed(const std::string& text)
{
    std::vector<XKey> keys;
    for (char c : text) {
        if (c == '&')
            keys.push_back({0x26, false, true});
        else if (c == ' ')
            keys.push_back({0x20});
        else
            keys.push_back({static_cast<unsigned long>(static_cast<unsigned char>(c))});
    }
    return keys;
}

// The store: its pages, the server's log, the certificate.
class LoopbackStore {
public:
    // tls: the folder of the store's own certificate.
    explicit LoopbackStore(const fs::path& folder, const std::string& tls = "tls")
        : m_folder(folder)
        , m_cert(make_test_certificate(folder / tls))
    {
    }
    bool start(const fs::path& book)
    {
        if (m_cert.certificate.empty())
            return false;
        const fs::path port = m_folder / "port";
        if (!m_server.start(
                {"python3", QUIL_LOOPBACK_STORE, (m_folder / "site").string(), m_cert.certificate,
                    m_cert.key, port.string(), (m_folder / "requests").string(), book.string()},
                (m_folder / "store.log").string()))
            return false;
        if (!wait_until("the store's port", [&] { return fs::exists(port); }))
            return false;
        std::ifstream(port) >> m_port;
        return m_port > 0;
    }
    std::string base() const { return "https://localhost:" + std::to_string(m_port); }
    const std::string& certificate() const { return m_cert.certificate; }
    bool asked_for(const std::string& path) const
    {
        std::istringstream lines(read_text(m_folder / "requests"));
        for (std::string line; std::getline(lines, line);)
            if (line == path)
                return true;
        return false;
    }
    std::string requests() const { return read_text(m_folder / "requests"); }

private:
    fs::path m_folder;
    TestCertificate m_cert;
    ChildProgram m_server;
    int m_port = -1;
};

// The left pane's rows: bands of rows that hold anything but the pane's
// own colour (sampled at its right edge), top to bottom.
std::vector<std::pair<int, int>> pane_rows(const Surface& s, const IntRect& pane)
{
    std::vector<std::pair<int, int>> bands;
    for (int y = pane.top; y < pane.bottom; ++y) {
        const ColorRef ground = colorref_from_argb(s.pixel(pane.right - 3, y));
        bool ink = false;
        for (int x = pane.left + 2; x < pane.right - 6 && !ink; ++x)
            ink = !near_colour(s.pixel(x, y), ground, 60);
        if (!ink)
            continue;
        if (!bands.empty() && y - bands.back().second <= 1)
            bands.back().second = y + 1;
        else
            bands.push_back({y, y + 1});
    }
    return bands;
}

// Where to click on each of the left pane's fixed nodes (Now Reading, My
// library, eBooks, eNews, eDocs, My Device List, Online Account, eBookstore,
// eNewsstand: the pane's last nine rows, under its heading); empty when
// they are not on the screen.
std::vector<IntPoint> pane_nodes(const Surface& s)
{
    int left = 0, top = 0, width = 0, height = 0;
    IntRect bar;
    if (!window_rect(READER_TITLE, left, top, width, height) || !find_toolbar(s, bar))
        return {};
    const IntRect pane {left + 1, bar.top, bar.left - 2, top + height - 2};
    std::vector<std::pair<int, int>> rows = pane_rows(s, pane);
    if (rows.size() < 9)
        return {};
    std::vector<IntPoint> nodes;
    for (size_t i = rows.size() - 9; i < rows.size(); ++i)
        nodes.push_back({pane.left + 40, (rows[i].first + rows[i].second) / 2});
    return nodes;
}

// The width of the white text of the top bar's status line (above its
// gauge, between the view's title and the search box); 0 for none.
int status_width(const Surface& s, const IntRect& bar)
{
    const int top = bar.top - TOP_BAR_HEIGHT;
    int from = s.width(), to = -1;
    for (int x = bar.left + 100; x < bar.right - 200; ++x)
        for (int y = top + 2; y < top + 22; ++y)
            if (near_colour(s.pixel(x, y), 0xFFFFFF, 80)) {
                from = std::min(from, x);
                to = std::max(to, x);
            }
    return to < from ? 0 : to + 1 - from;
}

// The reader's settings: the store's service and start page, the authority
// trusted beside the system's, a large window with the left pane.
fs::path write_settings(const fs::path& folder, const std::string& base, const std::string& ca)
{
    fs::create_directories(folder / "data" / "Quillstone");
    const fs::path settings = folder / "data" / "Quillstone" / "quilreader.xml";
    std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
                               "<General OnStart=\"1\" AutoUpdate=\"0\" StoreHost=\""
                            << base << "\" StoreHome=\"" << base << "/home.htm\" ExtraCAFile=\""
                            << ca
                            << "\"/><Window maximized=\"0\" top=\"0\" left=\"0\" width=\"1260\" "
                               "height=\"980\" topbar=\"1\" leftpane=\"1\"/></Settings>\n";
    return settings;
}

// The store's home page: green all over; a click downloads the book.
void write_home_page(const fs::path& folder)
{
    std::ofstream(folder / "site" / "home.htm")
        << "<html><head><title>Home</title>"
           "<meta name=\"qst:search\" content=\"Search\" url=\"search.asp\">"
           "<meta name=\"qst:link\" content=\"New books\" url=\"new.htm\">"
           "</head><body style=\"margin:0;background:#20A040;height:100%\" "
           "onclick=\"window.external.download('files/novel.prc')\">"
           "<div style=\"height:2000px\">The store</div></body></html>";
}

class StoreOutsideOnADisplay : public DisplaySuite<SCREEN_WIDTH, SCREEN_HEIGHT> { };

TEST_F(StoreOutsideOnADisplay, TheStoresPagesSearchBookAndAccountInTheRealReader)
{
    const fs::path folder = reader_scratch("reader-store-outside", {"site", "docs"});
    ReaderRunEnvironment environment(folder);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (folder / "docs").c_str());
    PrivateSecretService secrets;
    ASSERT_TRUE(secrets.start()) << secrets.why();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", secrets.bus_address().c_str());

    // The book, by txt2pdbdoc.
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "The ship sailed on through the seventh sea, line " + std::to_string(i) + ".\n";
    std::ofstream(folder / "novel.txt") << text;
    const fs::path book = folder / "novel.pdb";
    ASSERT_EQ(
        std::system(("txt2pdbdoc 'Seven Seas' " + shell_quoted((folder / "novel.txt").string())
            + " " + shell_quoted(book.string()) + " >/dev/null")
                        .c_str()),
        0);
    write_home_page(folder);
    LoopbackStore store(folder);
    ASSERT_TRUE(store.start(book)) << read_text(folder / "store.log");

    const fs::path settings = write_settings(folder, store.base(), store.certificate());
    const std::string log = (folder / "reader.log").string();
    pid_t reader = start_reader_logged({}, log);
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect bar;
    ASSERT_TRUE(wait_for_screen(
        "the reader's toolbar", screen, [&](const Surface& s) { return find_toolbar(s, bar); }));

    // The home page over HTTPS.
    IntRect page;
    const bool home
        = static_cast<bool>(wait_for_screen("the store's home page", screen, [&](const Surface& s) {
              page = box_where(s, PAGE_GREEN, 8);
              return page.width() > 400 && page.height() > 300;
          }));
    keep(screen, (folder / "home.png").string(), !home);
    ASSERT_TRUE(home) << store.requests() << read_text(log);
    // Its "qst:link": a fourth button after Back, Forward and Table of
    // contents, where the eBookstore's (at the right end, with its arrow)
    // was the fourth before.
    std::vector<std::pair<int, int>> buttons;
    const bool linked = static_cast<bool>(
        wait_for_screen("the page's link on the toolbar", screen, [&](const Surface& s) {
            buttons = toolbar_buttons(s, bar);
            return buttons.size() >= 5 && buttons[3].second < bar.left + bar.width() / 2;
        }));
    keep(screen, (folder / "link.png").string(), !linked);
    EXPECT_TRUE(linked) << buttons.size() << " buttons";

    // A click on the page: its script downloads the book, which lands in
    // the library folder and opens.
    ASSERT_TRUE(click_at((page.left + page.right) / 2, (page.top + page.bottom) / 2));
    const fs::path landed = folder / "docs" / "My eBooks" / "novel.prc";
    EXPECT_TRUE(wait_until("the book in the library folder", [&] { return fs::exists(landed); }))
        << store.requests() << read_text(log);
    IntRect view;
    const bool reading = static_cast<bool>(wait_for_book_view(screen, view));
    keep(screen, (folder / "reading.png").string(), !reading);
    EXPECT_TRUE(reading);
    if (fs::exists(landed)) {
        EXPECT_EQ(read_text(landed), read_text(book));
    }

    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(window_rect(READER_TITLE, left, top, width, height));
    ASSERT_TRUE(gtk_capture_screen(screen));
    const std::vector<IntPoint> nodes = pane_nodes(screen);
    keep(screen, (folder / "pane.png").string(), nodes.empty());
    ASSERT_FALSE(nodes.empty());
    auto click_row = [&](size_t node) { return click_at(nodes[node].x, nodes[node].y); };

    // Back in the store: a search asks the store and shows its list.
    ASSERT_TRUE(click_row(7));
    const bool again = static_cast<bool>(wait_for_screen("the store's home page again", screen,
        [&](const Surface& s) { return box_where(s, PAGE_GREEN, 8).width() > 400; }));
    keep(screen, (folder / "store-again.png").string(), !again);
    ASSERT_TRUE(again);
    ASSERT_TRUE(find_toolbar(screen, bar));
    // The status: "Quillstone - Home", the store's name and the page's title.
    int home_status = 0;
    EXPECT_TRUE(wait_for_screen("the page's status", screen, [&](const Surface& s) {
        home_status = status_width(s, bar);
        return home_status > 40;
    }));
    const int box_x = bar.right - 170 + 20, box_y = bar.top - 1 - TOP_BAR_HEIGHT + 17;
    ASSERT_TRUE(click_at(box_x, box_y));
    std::vector<XKey> keys = typed("dickens");
    keys.push_back({XK_RETURN_KEY});
    ASSERT_TRUE(press_keys(keys));
    EXPECT_TRUE(wait_until("the store's search", [&] {
        return store.asked_for("/search.asp?Search=dickens&Type=All");
    })) << store.requests();
    const IntRect below {bar.left + 1, bar.bottom + 1, bar.right, top + height - 2};
    const bool listed
        = static_cast<bool>(wait_for_screen("the search's list", screen, [&](const Surface& s) {
              return box_where(cut(s, below), PAGE_GREEN, 8).width() == 0
                  && count_near(s, below, ODD_ROW, 2) > 2000;
          }));
    keep(screen, (folder / "search.png").string(), !listed);
    EXPECT_TRUE(listed);
    // Then "Quillstone - Search returned 3 item(s)": told by its width, 38
    // characters against 17.
    int search_status = 0;
    EXPECT_TRUE(wait_for_screen("the search's status", screen,
        [&](const Surface& s) {
            search_status = status_width(s, bar);
            return home_status > 0 && search_status > home_status * 17 / 10
                && search_status < home_status * 3;
        }))
        << home_status << " then " << search_status;

    // The online account: the sign-in asks, Return in the password box
    // presses Logon, and the bought books come.
    ASSERT_TRUE(click_row(6));
    const bool asked = static_cast<bool>(
        wait_until("the logon dialog", [&] { return titled_windows(READER_TITLE).size() >= 2; }));
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, (folder / "logon.png").string(), !asked);
    ASSERT_TRUE(asked) << read_text(log);
    std::vector<XKey> logon = typed("ann&co");
    logon.push_back({XK_TAB_KEY});
    for (const XKey& k : typed("pw 1"))
        logon.push_back(k);
    logon.push_back({XK_RETURN_KEY});
    ASSERT_TRUE(press_keys(logon));
    EXPECT_TRUE(wait_until("the book list asked for",
        [&] { return store.asked_for("/webservices/users/getbooklist.asp?Token=tok-7"); }))
        << store.requests() << read_text(log);
    EXPECT_TRUE(
        store.asked_for("/webservices/users/"
                        "logon.asp?Username=ann%26co&Password=pw%201&CommerceID=QUILLSTONE_0123"))
        << store.requests();
    const bool bought
        = static_cast<bool>(wait_for_screen("the bought books", screen, [&](const Surface& s) {
              return titled_windows(READER_TITLE).size() == 1
                  && count_near(s, below, ODD_ROW, 2) > 2000;
          }));
    keep(screen, (folder / "account.png").string(), !bought);
    EXPECT_TRUE(bought);
    EXPECT_EQ(quit_reader(reader), 0);

    // The password: a reference in the settings, the secret in the service.
    const std::string saved = read_text(settings);
    EXPECT_EQ(saved.find("pw 1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("pw%201"), std::string::npos) << saved;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(saved, found, std::regex("<Password>([^<]+)</Password>")))
        << saved;
    const std::string reference = found[1];
    EXPECT_EQ(
        run_with_bus(secrets.bus_address(),
            [&] {
                std::string secret;
                return lookup_secret(reference, secret) == SecretResult::OK && secret == "pw 1" ? 0
                                                                                                : 1;
            }),
        0)
        << reference;
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

// A store whose certificate the authority of ExtraCAFile did not sign: the
// page view refuses it, and its page never shows.
TEST_F(StoreOutsideOnADisplay, AStorePageWithACertificateNoAuthorityVouchesForIsNotShown)
{
    const fs::path folder = reader_scratch("reader-store-untrusted", {"site", "docs"});
    ReaderRunEnvironment environment(folder);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (folder / "docs").c_str());
    write_home_page(folder);
    std::ofstream(folder / "novel.pdb") << "unused";
    LoopbackStore store(folder, "store-tls");
    ASSERT_TRUE(store.start(folder / "novel.pdb")) << read_text(folder / "store.log");
    const TestCertificate other = make_test_certificate(folder / "other-tls");
    ASSERT_FALSE(other.certificate.empty());
    (void)write_settings(folder, store.base(), other.certificate);
    const std::string log = (folder / "reader.log").string();
    pid_t reader = start_reader_logged({}, log);
    ASSERT_GT(reader, 0);
    auto refusals = [&] {
        const std::string r = store.requests();
        size_t n = 0;
        for (size_t at = r.find("!handshake"); at != std::string::npos;
             at = r.find("!handshake", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(wait_until("the refused handshake", [&] { return refusals() >= 1; }))
        << store.requests() << read_text(log);
    // The store again from the left pane: refused again (a certificate
    // taken the first time would have let this visit through).
    Surface screen;
    std::vector<IntPoint> nodes;
    ASSERT_TRUE(wait_for_screen("the left pane", screen, [&](const Surface& s) {
        nodes = pane_nodes(s);
        return !nodes.empty();
    }));
    const size_t first = refusals();
    ASSERT_TRUE(click_at(nodes[5].x, nodes[5].y)); // My Device List
    ASSERT_TRUE(click_at(nodes[7].x, nodes[7].y));
    const bool again = static_cast<bool>(
        wait_until("the second refused handshake", [&] { return refusals() > first; }));
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, (folder / "refused.png").string(), !again);
    EXPECT_TRUE(again) << store.requests() << read_text(log);
    EXPECT_LT(box_where(screen, PAGE_GREEN, 8).width(), 100);
    EXPECT_FALSE(store.asked_for("/home.htm")) << store.requests();
    EXPECT_EQ(quit_reader(reader), 0);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
