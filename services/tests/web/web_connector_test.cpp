// The web connector against servers on loopback: result codes, redirects
// and refreshes, content types, the time-out rule, cancel and shutdown,
// POST, logins and where they go, TLS and proxies.
#include "services/web_connector.h"

#include "core/files/path_text.h"
#include "services/tests/web/web_test_support.h"
#include "services/web_url.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quil {
namespace {

using namespace std::chrono_literals;
using test::fetch;
using test::FetchOptions;
using test::text;
using test::utf8;

// Tests register their handlers on http and fetch through web. The handlers run on server threads,
// which is why release and hits are atomic.
class WebConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A dead proxy in the environment: direct mode must not meet it.
        setenv("http_proxy", "http://127.0.0.1:9", 1);
        ProxySettings direct;
        direct.mode = PROXY_NONE;
        ASSERT_TRUE(web.set_proxy(direct));
    }
    void TearDown() override
    {
        // Handlers inside trickle look at this flag before each step. Without it a body of 300
        // steps could keep a server thread busy for 30 seconds after the test.
        release = true;
        unsetenv("http_proxy");
    }
    void serve() { ASSERT_TRUE(http.start()); }
    std::string url(const std::string& path) const { return http.url(path); }

    test::LoopbackHttp http;
    WebConnector web;
    std::atomic<bool> release {false};
    std::atomic<int> hits {0};
};

TEST_F(WebConnectorTest, EveryStatusGivesItsCode)
{
    http.server().Get(R"(/status/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        ++hits;
        res.status = std::stoi(req.matches[1]);
        // HTTP allows no body with 204 and 304, so those two replies are left bare.
        if (res.status != 204 && res.status != 304)
            res.set_content("body", "text/plain");
    });
    serve();
    // Some statuses have a code of their own and the others here fall to WEB_FAILED. 307 is among
    // those: it is not taken as a redirect, or the missing Location would give WEB_NO_HEADER as it
    // does for 301 in the next test.
    const struct {
        int status;
        int32_t code;
    } table[] = {{200, WEB_OK}, {304, WEB_NOT_MODIFIED}, {401, WEB_AUTH_REQUIRED},
        {404, WEB_NOT_FOUND}, {407, WEB_PROXY_AUTH}, {425, WEB_STATUS_425}, {430, WEB_STATUS_430},
        {307, WEB_FAILED}, {500, WEB_FAILED}, {204, WEB_FAILED}};
    // The debug lines of an unlisted status never show the query (it may
    // carry a password or a token).
    std::vector<std::string> lines;
    // The sink refers to the local vector, so it has to be taken out again before lines goes out
    // of scope.
    set_web_debug_sink([&](const std::string& line) { lines.push_back(line); });
    for (const auto& row : table)
        EXPECT_EQ(
            fetch(web, url("/status/" + std::to_string(row.status) + "?Password=secret")).code,
            row.code)
            << "status " << row.status;
    set_web_debug_sink(nullptr);
    // Ten requests were made but nine lines are due, so one of the statuses is not logged. The
    // count also keeps the loop below from passing on an empty list.
    ASSERT_EQ(lines.size(), 9u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    test::Fetched ok = fetch(web, url("/status/200"));
    EXPECT_EQ(ok.body, "body");
    EXPECT_EQ(ok.type, "text/plain");
    // No server at all, and a host that cannot be parsed.
    EXPECT_EQ(fetch(web, "http://127.0.0.1:1/x").code, WEB_FAILED);
    // The bracket opens an IPv6 address that is never closed. That is an error of the URL itself,
    // with a code apart from the failed connection above.
    EXPECT_EQ(fetch(web, "http://[zz/x").code, WEB_BAD_URL);
}

TEST_F(WebConnectorTest, RedirectChainsEndAtTheirPageAndTheThirtyThirdHopFails)
{
    // The handler counts down to the page and varies the redirect status on the way: /hop/3
    // answers 301, /hop/2 303, /hop/1 302, and /hop/0 sends the text.
    http.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        if (left == 0) {
            res.set_content("end", "text/plain");
            return;
        }
        static const int statuses[] = {301, 302, 303};
        res.status = statuses[left % 3];
        res.set_header("Location", "/hop/" + std::to_string(left - 1));
    });
    serve();
    test::Fetched three = fetch(web, url("/hop/3"));
    EXPECT_EQ(three.code, WEB_OK);
    EXPECT_EQ(three.body, "end");
    // The resolved address is the one the body came from, not the one asked for.
    EXPECT_EQ(three.resolved, url("/hop/0"));
    // This chain has 32 redirects before its page and still arrives; starting at 33 needs one more
    // and fails.
    EXPECT_EQ(fetch(web, url("/hop/32")).body, "end");
    EXPECT_EQ(fetch(web, url("/hop/33")).code, WEB_FAILED);
    // A redirect that loops for ever ends the same way.
    http.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/loop");
    });
    EXPECT_EQ(fetch(web, url("/loop")).code, WEB_FAILED);
    // A redirect without a Location.
    http.server().Get(
        "/nowhere", [](const httplib::Request&, httplib::Response& res) { res.status = 301; });
    // A missing Location has its own code, so a caller can tell it from a chain that is too long.
    EXPECT_EQ(fetch(web, url("/nowhere")).code, WEB_NO_HEADER);
}

TEST_F(WebConnectorTest, ALoginGoesOnlyToTheHostItWasGivenFor)
{
    // A second server gives the redirect somewhere to go that the login was not given for.
    test::LoopbackHttp other;
    // The word tells a handler that never ran from one that ran and found no header, which reads
    // as an empty string.
    std::string other_saw = "unset";
    other.server().Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
        other_saw = req.get_header_value("Authorization");
        res.set_content("other", "text/plain");
    });
    ASSERT_TRUE(other.start());
    std::string first_saw;
    http.server().Get("/start", [&](const httplib::Request& req, httplib::Response& res) {
        first_saw = req.get_header_value("Authorization");
        res.status = 302;
        res.set_header("Location", other.url("/landing"));
    });
    serve();
    CredentialsRecord record;
    record.user_name = String(u"reader");
    record.password = String(u"secret");
    FetchOptions o;
    o.credentials = &record;
    test::Fetched got = fetch(web, url("/start"), o);
    EXPECT_EQ(got.code, WEB_OK);
    EXPECT_EQ(got.body, "other");
    // The first server must really have received the login; otherwise its absence at the second
    // would prove nothing.
    EXPECT_FALSE(first_saw.empty());
    EXPECT_EQ(other_saw, "");
    // The URL's own login stays behind too.
    std::string with_login = url("/start");
    with_login.insert(std::string("http://").size(), "me:pw@");
    // The marker is set again, so the empty value from the first round cannot pass for the second.
    other_saw = "unset";
    EXPECT_EQ(fetch(web, with_login).code, WEB_OK);
    EXPECT_EQ(other_saw, "");
}

TEST_F(WebConnectorTest, NeitherARedirectNorARefreshLeadsToALocalFile)
{
    std::filesystem::path secret = test::scratch_path("web-secret");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before any request.
    std::ofstream(secret) << "local secret";
    http.server().Get("/to-file", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "file://" + secret.string());
    });
    // The delay is 0, well within what is otherwise followed, so it is the file address that stops
    // this refresh.
    http.server().Get("/refresh-file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><meta http-equiv=\"refresh\" content=\"0; url=file://"
                + secret.string() + "\"></head><body>page</body></html>",
            "text/html");
    });
    serve();
    test::Fetched redirected = fetch(web, url("/to-file"));
    // A redirect has no page of its own to fall back on, so a target that may not be followed
    // makes the whole fetch fail.
    EXPECT_EQ(redirected.code, WEB_FAILED);
    EXPECT_EQ(redirected.body.find("local secret"), std::string::npos);
    test::Fetched refreshed = fetch(web, url("/refresh-file"));
    // A refresh that may not be followed is no error: the page that carried it is the result.
    EXPECT_EQ(refreshed.code, WEB_OK);
    EXPECT_NE(refreshed.body.find("page"), std::string::npos);
    EXPECT_EQ(refreshed.body.find("local secret"), std::string::npos);
    std::filesystem::remove(secret);
}

TEST_F(WebConnectorTest, ARefreshUnderTenSecondsIsFollowedAndTheContentTypeRulesHold)
{
    // Refresh, URL and the type TEXT/HTML are written in capitals or mixed case, and a charset
    // follows the type. The refresh must be recognised all the same.
    auto page = [](int seconds) {
        return "<html><head><meta http-equiv=\"Refresh\" content=\"" + std::to_string(seconds)
            + "; URL=/target\"></head><body>wait</body></html>";
    };
    http.server().Get("/target", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });
    http.server().Get(
        R"(/refresh/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
            res.set_content(page(std::stoi(req.matches[1])), "TEXT/HTML; charset=ISO-8859-1");
        });
    serve();
    // A reply without a content type, whose page refreshes to the target.
    std::string target = url("/target");
    // The reply is written by hand so that it can lack a Content-Type line. The request is
    // ignored, so any path on this server gets the same page.
    test::LoopbackRaw untyped_server([&](const std::string&) {
        std::string html = "<html><head><meta http-equiv=\"refresh\" content=\"1; url=" + target
            + "\"></head></html>";
        // Content-Length is taken from the finished html, so the client knows where the body ends.
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(html.size())
            + "\r\nConnection: close\r\n\r\n" + html;
    });
    ASSERT_TRUE(untyped_server.start());
    EXPECT_EQ(fetch(web, url("/refresh/5")).body, "arrived");
    // Ten is the first delay that is not followed: the waiting page itself comes back, with its
    // content type exactly as the server sent it.
    test::Fetched ten = fetch(web, url("/refresh/10"));
    EXPECT_EQ(ten.code, WEB_OK);
    EXPECT_NE(ten.body.find("wait"), std::string::npos);
    EXPECT_EQ(ten.type, "TEXT/HTML; charset=ISO-8859-1");

    // The mode decides what happens to a reply without a type: refuse it, look inside it for a
    // refresh, or take it as it is. A null body means that the body is not compared.
    const struct {
        int32_t meta_mode;
        int32_t code;
        const char* body;
    } untyped[] = {{META_NEED_TYPE, WEB_NO_HEADER, nullptr},
        {META_CHECK_REFRESH, WEB_OK, "arrived"}, {META_ACCEPT, WEB_OK, nullptr}};
    for (const auto& row : untyped) {
        FetchOptions o;
        o.meta_mode = row.meta_mode;
        test::Fetched got = fetch(web, untyped_server.url("/untyped"), o);
        EXPECT_EQ(got.code, row.code) << "meta mode " << row.meta_mode;
        if (row.body) {
            EXPECT_EQ(got.body, row.body);
        }
        // With META_CHECK_REFRESH the result is the target page, which has a type. For the other
        // two the type stays empty, which for META_ACCEPT also shows that the refresh was not
        // followed.
        if (row.meta_mode != META_CHECK_REFRESH) {
            EXPECT_EQ(got.type, "") << "meta mode " << row.meta_mode;
        }
    }
}

TEST_F(WebConnectorTest, IfModifiedSinceAndAFileUrl)
{
    std::string asked;
    http.server().Get("/cached", [&](const httplib::Request& req, httplib::Response& res) {
        asked = req.get_header_value("If-Modified-Since");
        // The 304 is sent only when the header is there, so WEB_NOT_MODIFIED already proves that
        // it was sent.
        res.status = asked.empty() ? 200 : 304;
    });
    serve();
    // 784111777 seconds after the start of 1970 is the date expected below; HTTP wants it in GMT
    // with English names.
    FileTime since = FileTime::from_unix_time(784111777, 0);
    FetchOptions o;
    o.if_modified_since = &since;
    EXPECT_EQ(fetch(web, url("/cached"), o).code, WEB_NOT_MODIFIED);
    EXPECT_EQ(asked, "Sun, 06 Nov 1994 08:49:37 GMT");

    // The file name holds a plus, a space and a percent sign, the characters that URL decoding can
    // get wrong.
    std::filesystem::path png = test::scratch_path("web-cover") += "+1 %.png";
    // The 20 bytes are the 8 of the PNG signature and 12 of text. They include line ends, so the
    // file is written in binary mode.
    const std::string bytes("\x89PNG\r\n\x1a\n-the-picture", 20);
    std::ofstream(png, std::ios::binary) << bytes;
    std::string address = png.string();
    // Only the percent sign is escaped. For the file to be found, %25 must be decoded once and the
    // plus must not turn into a space.
    address.replace(address.find('%'), 1, "%25");
    test::Fetched local = fetch(web, "file://" + address);
    EXPECT_EQ(local.code, WEB_OK);
    // No server names a type for a local file, so the connector has to supply one itself.
    EXPECT_EQ(local.type, "image/png");
    EXPECT_EQ(local.body, bytes);
    // A missing local file gives WEB_NOT_OPENED, not the WEB_NOT_FOUND of a 404 reply.
    EXPECT_EQ(fetch(web, "file:///no/such/file.png").code, WEB_NOT_OPENED);
    std::filesystem::remove(png);
}

// A body sent in steps: bytes a step every 100 ms for steps steps.
void trickle(httplib::Response& res, int bytes, int steps, std::atomic<bool>& release)
{
    // The provider runs after this function has returned, so it copies the numbers and refers only
    // to release, which belongs to the fixture. A chunked body states no length beforehand.
    res.set_chunked_content_provider(
        "application/octet-stream", [bytes, steps, &release](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < steps && !release; ++i) {
                std::string block(size_t(bytes), 'x');
                // A failed write means that the client has gone, and returning false ends the
                // transfer.
                if (!sink.write(block.data(), block.size()))
                    return false;
                std::this_thread::sleep_for(100ms);
            }
            // This closes the body in good order, after the last step as well as after an early
            // release.
            sink.done();
            return true;
        });
}

TEST_F(WebConnectorTest, ATransferThatKeepsMovingOutlivesItsTimeOutAndOneThatCrawlsIsCut)
{
    // 400 bytes a second goes on past the deadline; 200 a second is cut.
    http.server().Get("/moving",
        [&](const httplib::Request&, httplib::Response& res) { trickle(res, 40, 20, release); });
    http.server().Get("/crawling",
        [&](const httplib::Request&, httplib::Response& res) { trickle(res, 20, 300, release); });
    http.server().Get("/silent",
        [&](const httplib::Request&, httplib::Response& res) { trickle(res, 0, 300, release); });
    serve();
    // The options keep a pointer to this value, so it has to live as long as the fetches that use
    // it.
    const int32_t timeout = 1000;
    FetchOptions o;
    o.timeout = &timeout;
    test::Fetched moving = fetch(web, url("/moving"), o);
    EXPECT_EQ(moving.code, WEB_OK);
    // All 20 steps of 40 bytes arrived. They take about 2 seconds, twice the time-out, so the
    // deadline alone does not end a transfer.
    EXPECT_EQ(moving.body.size(), 800u);
    auto started = std::chrono::steady_clock::now();
    // Running out of the request's time gives WEB_CANCELLED, the same code as a cancel from
    // another thread.
    EXPECT_EQ(fetch(web, url("/crawling"), o).code, WEB_CANCELLED);
    EXPECT_EQ(fetch(web, url("/silent"), o).code, WEB_CANCELLED);
    // Left alone, either body would run for 30 seconds, so staying under 20 for both shows that
    // they were cut.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST_F(WebConnectorTest, AServerThatFallsSilentFailsAfterTheTransferTimeOut)
{
    http.server().Get("/silent",
        [&](const httplib::Request&, httplib::Response& res) { trickle(res, 0, 300, release); });
    http.server().Get("/moving",
        [&](const httplib::Request&, httplib::Response& res) { trickle(res, 40, 20, release); });
    serve();
    // No request time-out: only the connection's own limit ends the wait.
    web.set_timeouts(1000, 1000, -1);
    auto started = std::chrono::steady_clock::now();
    // The connection's limit gives WEB_FAILED, where the request time-out in the test above gives
    // WEB_CANCELLED for the same silent body.
    EXPECT_EQ(fetch(web, url("/silent")).code, WEB_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // A body that keeps coming is never cut by it.
    test::Fetched moving = fetch(web, url("/moving"));
    EXPECT_EQ(moving.code, WEB_OK);
    // The body takes about 2 seconds against a limit of 1, but its blocks are 100 ms apart. The
    // limit therefore measures silence, not the length of the whole transfer.
    EXPECT_EQ(moving.body.size(), 800u);
}

TEST_F(WebConnectorTest, AnotherThreadCancelsARunningRequestAndShutdownEndsEveryOne)
{
    http.server().Get("/hang",
        [&](const httplib::Request&, httplib::Response& res) { trickle(res, 0, 300, release); });
    http.server().Get("/any", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("x", "text/plain");
    });
    serve();
    // Ids start at 0, so -1 shows that none has been given yet.
    std::atomic<int32_t> id {-1};
    std::atomic<int32_t> code {-1};
    std::thread runner([&] {
        int32_t mine = -1;
        UrlPair pair {String(), text(url("/hang"))};
        Win32File out;
        // The id is written to a local of the runner and copied out once get has returned. That is
        // why the main thread looks for request 0 instead of waiting for id.
        code = web.get(
            pair, out, nullptr, nullptr, META_ACCEPT, &mine, nullptr, nullptr, nullptr, nullptr);
        id = mine;
    });
    // The first request takes id 0.
    ASSERT_TRUE(test::wait_until("the request registered", [&] { return web.find_request(0); }));
    // The wait above comes first because the cancel names a request by its id, which must be
    // registered by then.
    web.cancel_request(0);
    runner.join();
    EXPECT_EQ(code.load(), WEB_CANCELLED);
    EXPECT_EQ(id.load(), 0);
    // A request that has ended is no longer found under its id.
    EXPECT_FALSE(web.find_request(0));

    // The next request gets id 1; the freed 0 is not used again.
    std::thread second([&] { code = fetch(web, url("/hang")).code; });
    ASSERT_TRUE(test::wait_until("the request registered", [&] { return web.find_request(1); }));
    web.shutdown();
    second.join();
    // A request ended by shutdown has its own code, so a caller can tell it from a single cancel.
    EXPECT_EQ(code.load(), WEB_SHUT_DOWN);
    EXPECT_EQ(fetch(web, url("/any")).code, WEB_SHUT_DOWN);
    // The fetch after shutdown was refused without being sent, since the handler of /any never
    // ran.
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(WebConnectorTest, APostSendsItsBodyWithTheRecordsLoginAndEndsOnCancel)
{
    // The handler fills these before it replies, so they are complete once post has returned.
    std::string body, type, login;
    http.server().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        body = req.body;
        type = req.get_header_value("Content-type");
        login = req.get_header_value("Authorization");
        res.set_content("<ok/>", "text/xml");
    });
    http.server().Post("/hang",
        [&](const httplib::Request&, httplib::Response& res) { trickle(res, 0, 300, release); });
    serve();
    // The URL names the user; the record gives the password.
    std::string address = url("/form");
    address.insert(std::string("http://").size(), "bob@");
    UrlPair pair {String(), text(address)};
    CredentialsRecord record;
    // The user in the URL wins over this one; the record supplies just the password that the URL
    // lacks.
    record.user_name = String(u"ignored");
    record.password = String(u"pw");
    Win32File out;
    String resolved, content_type;
    EXPECT_EQ(web.post(pair, String(u"a=1&b=two"), out, &resolved, &content_type, &record, nullptr),
        WEB_OK);
    EXPECT_EQ(body, "a=1&b=two");
    // The caller gave no type, so post itself marks the body as form data.
    EXPECT_EQ(type, "application/x-www-form-urlencoded");
    EXPECT_EQ(login, "Basic Ym9iOnB3"); // bob:pw
    EXPECT_EQ(test::read_rest(out), "<ok/>");
    EXPECT_EQ(utf8(content_type), "text/xml");

    std::atomic<int32_t> code {-1};
    std::thread runner([&] {
        UrlPair hang {String(), text(url("/hang"))};
        Win32File o2;
        code = web.post(hang, String(u"x"), o2, nullptr, nullptr, nullptr, nullptr);
    });
    // Posts are numbered like other requests: the first one in this test took 0, so this one is 1.
    ASSERT_TRUE(test::wait_until("the post registered", [&] { return web.find_request(1); }));
    web.cancel_request(1);
    runner.join();
    EXPECT_EQ(code.load(), WEB_CANCELLED);
}

TEST_F(WebConnectorTest, HeaderValuesWithControlCharactersAreRefusedUnsent)
{
    http.server().Get("/any", [&](const httplib::Request& req, httplib::Response& res) {
        ++hits;
        res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    serve();
    String agent(WEB_USER_AGENT);
    FetchOptions o;
    o.user_agent = &agent;
    // The handler sends back the agent it received, which shows that a proper value goes through
    // unchanged.
    EXPECT_EQ(fetch(web, url("/any"), o).body, "QuillStone FeedHarbor");
    // The three values are a line break that would start a second header, a lone line end, and a
    // control character. A hex escape takes in all the hex digits after it, so the last string is
    // the letter a and the unit 0x1B.
    for (const char16_t* bad : {u"agent\r\nX-Evil: 1", u"agent\n", u"a\x01b"}) {
        String b(bad);
        // The options point at b, which lives for one round of the loop, so the pointer is set
        // anew each time.
        o.user_agent = &b;
        EXPECT_EQ(fetch(web, url("/any"), o).code, WEB_NOT_OPENED);
    }
    CredentialsRecord record;
    // Control characters in a user name are refused as well, even though a Basic login would
    // encode them.
    record.user_name = String(u"me\r\nHost: elsewhere");
    FetchOptions c;
    c.credentials = &record;
    EXPECT_EQ(fetch(web, url("/any"), c).code, WEB_NOT_OPENED);
    // The one hit is the proper agent; the four refused fetches never reached the server.
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(WebConnectorTest, BadServersGiveCodesNotCrashes)
{
    http.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        // At 4096 bytes a step, 16 steps just fill the limit of 65536 set below and the next one
        // passes it, so the fetch ends in about two seconds.
        trickle(res, 4096, 100000, release);
    });
    http.server().Get("/long-header", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Long", std::string(300000, 'h'));
        res.set_content("x", "text/plain");
    });
    serve();
    // The return type is spelled out because the branches return both a literal and a std::string,
    // from which none could be deduced.
    test::LoopbackRaw raw([](const std::string& line) -> std::string {
        // This reply promises 1000 bytes and sends 4, so a body cut short has to count as a
        // failure.
        if (line.find("/short") != std::string::npos)
            return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                   "1000\r\n\r\nonly";
        // The length is given because the text holds a zero byte, at which a plain C string would
        // end. The 26 bytes are the 25 written ones and the literal's closing zero.
        if (line.find("/garbage") != std::string::npos)
            return std::string("\x01\xff garbage \x00 not http\r\n\r\n", 26);
        return std::string();
    });
    ASSERT_TRUE(raw.start());
    web.set_body_limit(64 * 1024);
    EXPECT_EQ(fetch(web, url("/endless")).code, WEB_FAILED);
    int32_t long_header = fetch(web, url("/long-header")).code;
    // Either outcome will do for a header of 300000 bytes; what matters is that the fetch comes
    // back with one of these codes.
    EXPECT_TRUE(long_header == WEB_OK || long_header == WEB_FAILED) << long_header;
    EXPECT_EQ(fetch(web, raw.url("/short")).code, WEB_FAILED);
    EXPECT_EQ(fetch(web, raw.url("/garbage")).code, WEB_FAILED);
    EXPECT_EQ(fetch(web, raw.url("/empty")).code, WEB_FAILED);
}

TEST_F(WebConnectorTest, RetriesAreCountedFromZero)
{
    for (int32_t code : {WEB_FAILED, WEB_CANCELLED, WEB_STATUS_425}) {
        // The attempt is the number of tries before this one: 0 allows one more, 1 allows none.
        EXPECT_TRUE(web.should_retry(code, 0, nullptr)) << code;
        EXPECT_FALSE(web.should_retry(code, 1, nullptr)) << code;
    }
    // These two are not retried even on the first attempt, as asking again would change nothing.
    EXPECT_FALSE(web.should_retry(WEB_NOT_FOUND, 0, nullptr));
    EXPECT_FALSE(web.should_retry(WEB_AUTH_REQUIRED, 0, nullptr));
    // With a callback that can supply a login, WEB_AUTH_REQUIRED becomes worth another try, and
    // the limit of one retry does not hold for it: attempt 3 still passes.
    web.set_credentials_callback([](CredentialsRecord*, int32_t, void*) { return true; }, nullptr);
    EXPECT_TRUE(web.should_retry(WEB_AUTH_REQUIRED, 3, nullptr));
    // A caller's loop: the attempt rises after each call.
    int calls = 0;
    for (int32_t attempt = 0;; ++attempt) {
        ++calls;
        if (!web.should_retry(WEB_FAILED, attempt, nullptr))
            break;
    }
    // The loop makes the first call and, since attempt 0 allows it, a second; attempt 1 then ends
    // it.
    EXPECT_EQ(calls, 2);
}

// GoogleTest names a suite after its fixture, so this empty class lets the TLS test be picked by
// itself with the same setup.
class WebConnectorTls : public WebConnectorTest { };

TEST_F(WebConnectorTls, CertificatesAreCheckedAndTheExtraAuthorityIsTrusted)
{
    std::filesystem::path folder = test::scratch_path("web-tls");
    test::TestCertificate cert = test::make_test_certificate(folder);
    ASSERT_FALSE(cert.certificate.empty());
    test::LoopbackHttp tls(cert);
    tls.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("sealed", "text/plain");
    });
    ASSERT_TRUE(tls.start());
    // No known authority has signed the test certificate, so the first fetch must fail. It also
    // shows that the later success comes from the added file.
    EXPECT_EQ(fetch(web, tls.url("/secure")).code, WEB_FAILED);
    // The file takes effect on a connector that has already made requests; no new one is needed.
    web.set_extra_ca_file(cert.certificate);
    test::Fetched got = fetch(web, tls.url("/secure"));
    EXPECT_EQ(got.code, WEB_OK);
    EXPECT_EQ(got.body, "sealed");
    // The server is stopped before its certificate folder is removed.
    tls.stop();
    std::filesystem::remove_all(folder);
}

TEST_F(WebConnectorTest, ANamedProxyWithItsLoginAndWithoutIt)
{
    std::filesystem::path folder = test::scratch_path("web-proxy");
    test::LoopbackProxy proxy(folder, "pxuser", "pxpass");
    ASSERT_TRUE(proxy.start());
    http.server().Get("/through", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("proxied", "text/plain");
    });
    serve();
    ProxySettings named;
    named.mode = PROXY_CUSTOM;
    named.address = text(proxy.address());
    ASSERT_TRUE(web.set_proxy(named));
    // The code for a missing proxy login also proves that the request went to the proxy, for the
    // server itself would have answered with the page.
    EXPECT_EQ(fetch(web, url("/through")).code, WEB_PROXY_AUTH);
    named.user_name = String(u"pxuser");
    named.password = String(u"pxpass");
    // The settings are handed over again once the login has been added, and the new ones apply to
    // the next fetch.
    ASSERT_TRUE(web.set_proxy(named));
    test::Fetched got = fetch(web, url("/through"));
    EXPECT_EQ(got.code, WEB_OK);
    EXPECT_EQ(got.body, "proxied");
    std::filesystem::remove_all(folder);
}

TEST(WebUrls, CombineAsABrowserDoes)
{
    // The rows cover a fragment dropped or kept, .. climbing out of /b/, the entity &amp; turned
    // into a plain ampersand, a path from the root, a full URL that replaces the base, and //
    // taking over just the scheme. A bare query keeps the base's last name, so /b/c gives
    // /b/c?q=1. An empty half leaves the other as it is.
    const struct {
        const char16_t* base;
        const char16_t* relative;
        bool keep_fragment;
        const char* expected;
    } table[] = {
        {u"http://a.example/b/c.html", u"d.html#part", false, "http://a.example/b/d.html"},
        {u"http://a.example/b/c.html", u"d.html#part", true, "http://a.example/b/d.html#part"},
        {u"http://a.example/b/c.html", u"../x?p=1&amp;q=2", false, "http://a.example/x?p=1&q=2"},
        {u"http://a.example/b/c.html", u"/root", false, "http://a.example/root"},
        {u"http://a.example/b/", u"https://other.example/z", false, "https://other.example/z"},
        {u"http://a.example/b/", u"//cdn.example/i.png", false, "http://cdn.example/i.png"},
        {u"", u"http://only.example/p", false, "http://only.example/p"},
        {u"http://a.example/b/c.html", u"", false, "http://a.example/b/c.html"},
        {u"http://a.example:8080/b/c", u"?q=1", false, "http://a.example:8080/b/c?q=1"},
    };
    for (const auto& row : table) {
        String out;
        ASSERT_TRUE(
            combine_url(UrlPair {String(row.base), String(row.relative)}, out, row.keep_fragment))
            << row.expected;
        EXPECT_EQ(utf8(out), row.expected);
    }
    // The scheme starts at -1 and the port at 0, so the checks cannot pass on values that were
    // never written.
    int32_t scheme = -1, port = 0;
    String host, user, password, path, extra;
    ASSERT_TRUE(crack_url(String(u"https://me:pw@Host.example:8443/a/b?c=d#e"), scheme, host, user,
        password, path, extra, port));
    EXPECT_EQ(scheme, SCHEME_HTTPS);
    // The host keeps its capital letter; cracking does not change the case.
    EXPECT_EQ(utf8(host), "Host.example");
    EXPECT_EQ(utf8(user), "me");
    EXPECT_EQ(utf8(password), "pw");
    EXPECT_EQ(utf8(path), "/a/b");
    // The query and the fragment come back as one piece, with their ? and # still on.
    EXPECT_EQ(utf8(extra), "?c=d#e");
    EXPECT_EQ(port, 8443);
    ASSERT_TRUE(crack_url(String(u"ftp://h/x"), scheme, host, user, password, path, extra, port));
    // The URL names no port, so the scheme's usual one is filled in, replacing the 8443 left from
    // the call before.
    EXPECT_EQ(port, 21);
    EXPECT_EQ(scheme, SCHEME_FTP);
    EXPECT_FALSE(crack_url(String(u"not a url"), scheme, host, user, password, path, extra, port));
    EXPECT_TRUE(has_scheme(String(u"oeb:library")));
    // A scheme may begin with an underscore and hold digits further on, but a digit in first place
    // rules it out.
    EXPECT_TRUE(has_scheme(String(u"_x1:y")));
    EXPECT_FALSE(has_scheme(String(u"1x:y")));
    EXPECT_FALSE(has_scheme(String(u"no scheme")));
    String local;
    // The result is a plain path: the scheme is known in capitals too, %20 becomes a space and %2B
    // a plus, while a bare plus and the broken escape %zz stay as they are. The fragment goes
    // because the last argument is false.
    ASSERT_TRUE(combine_local_url(
        UrlPair {String(u"FILE:///books/a%20b/"), String(u"c+d%2B%zz.html#x")}, local, false));
    EXPECT_EQ(utf8(local), "/books/a b/c+d+%zz.html");
}

} // namespace
} // namespace quil
