// Transfers and URLs of the platform layer against a loopback server: what
// the connector above relies on (no redirect followed, sticky cancel, the
// progress callback's say, headers and logins refused with line ends).
#include "platform/net/net_transfer.h"
#include "platform/net/net_url.h"

#include "testsupport/net/loopback_servers.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quil::platform {
namespace {

using namespace std::chrono_literals;

// Runs real transfers against a loopback HTTP server with two routes, one answering 302 at once
// and one holding its body open until release is set. Both routes count into hits, so a test can
// tell whether a request reached the server or was stopped before sending. The transfer tests
// build their requests through request() and then change single fields. The URL test at the end
// needs no server and stands outside the fixture.
class NetTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http.server().Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 302;
            res.set_header("Location", "/elsewhere");
        });
        http.server().Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // The provider blocks without writing a byte, so a transfer on this route sits idle
            // and ends early only by being cancelled.
            res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
                while (!release)
                    std::this_thread::sleep_for(10ms);
                sink.done();
                return true;
            });
        });
        ASSERT_TRUE(http.start());
    }
    // Ends the provider's loop, which would otherwise keep a server thread busy after the test.
    void TearDown() override { release = true; }
    NetRequest request(const std::string& path)
    {
        NetRequest r;
        r.url = http.url(path);
        // The default mode reads proxy settings from the environment, which could send loopback
        // requests elsewhere.
        r.proxy.mode = NetProxyMode::DIRECT;
        return r;
    }

    test::LoopbackHttp http;
    std::atomic<bool> release {false};
    std::atomic<int> hits {0};
};

TEST_F(NetTransferTest, ARedirectIsAnsweredNotFollowed)
{
    NetTransfer t;
    NetResponse got = t.perform(request("/redirect"));
    EXPECT_EQ(got.outcome, NetOutcome::DONE);
    // The status shows that nothing was followed: "/elsewhere" has no route here and so would not
    // add to hits.
    EXPECT_EQ(got.status, 302);
    EXPECT_TRUE(got.has_location);
    EXPECT_EQ(got.location, "/elsewhere");
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(NetTransferTest, CancelFromAnotherThreadAndFromTheProgressCallback)
{
    NetTransfer t;
    // Starts as DONE so that CANCELLED can only come from the run. The thread sets ended after
    // outcome, so once ended is seen the result is in place.
    std::atomic<NetOutcome> outcome {NetOutcome::DONE};
    std::atomic<bool> ended {false};
    std::thread runner([&] {
        outcome = t.perform(request("/hang")).outcome;
        ended = true;
    });
    // Cancelling before the request arrives would also give CANCELLED, but through the sticky flag
    // and not by breaking off a running transfer.
    ASSERT_TRUE(test::wait_until("the request reached the server", [&] { return hits == 1; }));
    t.cancel();
    ASSERT_TRUE(test::wait_until("the transfer ended", [&] { return ended.load(); }));
    runner.join();
    EXPECT_EQ(outcome.load(), NetOutcome::CANCELLED);
    // Sticky: the same transfer does not start again.
    EXPECT_EQ(t.perform(request("/redirect")).outcome, NetOutcome::CANCELLED);
    // Still 1, so the second perform sent nothing.
    EXPECT_EQ(hits.load(), 1);

    // A new object is needed because the first one stays cancelled.
    NetTransfer other;
    NetRequest r = request("/hang");
    int ticks = 0;
    // Answers true, true, then false. The count of exactly 3 shows that the callback runs while no
    // data arrives and is not called again after its refusal.
    r.progress = [&](uint64_t, int64_t) { return ++ticks < 3; };
    EXPECT_EQ(other.perform(r).outcome, NetOutcome::CANCELLED);
    EXPECT_EQ(ticks, 3);
}

TEST_F(NetTransferTest, LineEndsInHeadersOrLoginsAreRefusedBeforeSending)
{
    NetTransfer t;
    NetRequest header = request("/redirect");
    // Sent as it stands, this text would become two header lines, X-A and X-C.
    header.headers.push_back("X-A: b\r\nX-C: d");
    EXPECT_EQ(t.perform(header).outcome, NetOutcome::BAD_HEADER);
    NetRequest login = request("/redirect");
    login.user = "a\nb";
    EXPECT_EQ(t.perform(login).outcome, NetOutcome::BAD_HEADER);
    NetRequest scheme = request("/redirect");
    scheme.url = "gopher://127.0.0.1/x";
    // A refused request leaves the transfer usable: the same object gives a fresh answer for each
    // of the three.
    EXPECT_EQ(t.perform(scheme).outcome, NetOutcome::BAD_URL);
    EXPECT_EQ(hits.load(), 0);
}

TEST(NetUrl, SplitsSchemesCurlDoesNotSpeak)
{
    NetUrlParts parts;
    ASSERT_TRUE(net_url_split("mailto:someone@example.org", parts));
    EXPECT_EQ(parts.scheme, "mailto");
    EXPECT_EQ(parts.path, "someone@example.org");
    ASSERT_TRUE(net_url_split("HTTP://Example.org/a%20b?x#y", parts));
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.path, "/a%20b");
    EXPECT_EQ(parts.query, "x");
    EXPECT_EQ(parts.fragment, "y");
    EXPECT_EQ(parts.port, 80);
    EXPECT_FALSE(net_url_split("no scheme here", parts));
    std::string out;
    // The base is one curl cannot parse, yet the absolute reference stands alone.
    EXPECT_TRUE(net_url_combine("oeb:library", "https://x.example/y", out));
    EXPECT_EQ(out, "https://x.example/y");
    EXPECT_FALSE(net_url_combine("::", "x", out));
    int32_t state = net_connection_state();
    // Either value is right, depending on the network of the machine running the test.
    EXPECT_TRUE(state == 0 || state == 2);
}

} // namespace
} // namespace quil::platform
