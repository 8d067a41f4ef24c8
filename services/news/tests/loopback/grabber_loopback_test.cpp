// The grabber's fetch jobs against a real server on loopback (Python's
// ThreadingHTTPServer, each answer delayed, every request and closed
// connection logged in order): how many run at once, what arrives, which
// headers go out, and what a cancel leaves behind.
#include "services/news/news_grabber.h"

#include "core/text/text_boundary.h"
#include "services/web_connector.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

// Gives a test its own folder, its own server process and its own temporary directory. The tests
// read the server's log afterwards, so what they claim about concurrency and cancelling rests on
// what reached the server and not on the grabber's own account.
class GrabberLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made before the server starts and before TMPDIR points into the folder, because both of
        // them use these paths.
        fs::create_directories(files);
        fs::create_directories(temp);
        // TMPDIR is moved into the test's folder so that files created through it land where
        // temporaries() looks. The earlier value is kept for TearDown, since the environment
        // belongs to the whole process and would otherwise leak into later tests.
        if (const char* t = std::getenv("TMPDIR"))
            old_temp = t;
        ::setenv("TMPDIR", temp.c_str(), 1);
        // A failed assertion in SetUp makes gtest skip the test body but still run TearDown, so
        // the folder is removed in that case too.
        ASSERT_TRUE(server.start({"python3", QUIL_NEWS_SERVER, (folder / "port").string(),
                                     log_file.string(), files.string()},
            (folder / "server.out").string()));
        // The port comes from a file that the server process writes, so no fixed port is needed;
        // waiting for the file keeps the test from reading the port too early.
        ASSERT_TRUE(
            test::wait_until("the server's port", [&] { return fs::exists(folder / "port"); }));
        std::ifstream(folder / "port") >> port;
    }
    void TearDown() override
    {
        // The server goes first, because its log and output lie in the folder that is removed
        // below.
        server.stop();
        // An empty old_temp is taken as no earlier value, so the variable is removed instead of
        // being set to an empty path.
        if (old_temp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", old_temp.c_str(), 1);
        fs::remove_all(folder);
    }
    String url(const std::string& path) const
    {
        std::string u = "http://127.0.0.1:" + std::to_string(port) + path;
        return string_of(std::u16string(u.begin(), u.end()));
    }
    // Opens the file afresh at each call, so a polling test sees the lines added since the last
    // one. A log that does not exist yet gives no lines.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    size_t count_lines(const std::string& start) const
    {
        size_t n = 0;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test: "BEGIN" counts the BEGIN lines whatever their channel.
        for (const std::string& line : log())
            n += line.rfind(start, 0) == 0;
        return n;
    }
    // Regular files left under the test's temporary folder.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(temp))
            if (e.is_regular_file())
                left.push_back(e.path().string());
        return left;
    }
    // Takes a free job from the grabber, fills it and hands it back to be run. The address and
    // channel are set before add_thread, because from then on the job may be picked up. The
    // pointer still belongs to the grabber and is returned with release_job once wait_next has
    // delivered it.
    FetchJob* queue(NewsGrabber& grabber, int32_t channel, const std::string& path)
    {
        FetchJob* job = grabber.get_free_job(channel);
        EXPECT_NE(job, nullptr);
        job->url = url(path);
        job->context.channel = channel;
        grabber.add_thread(job);
        return job;
    }

    // Members are initialised in the order of declaration, so folder must stay above the three
    // paths derived from it.
    fs::path folder = test::scratch_path("quil-grabber-loopback");
    fs::path files = folder / "files";
    fs::path temp = folder / "tmp";
    fs::path log_file = folder / "log";
    std::string old_temp;
    test::ChildProgram server;
    int port = 0;
};

// Rewinds first, because the position may be anywhere after the job has written the file. A closed
// file or a failed seek gives an empty text, which the comparison with the expected body then
// reports.
std::string read_all(Win32File& file)
{
    std::string out;
    if (!file.is_open() || file.seek(0, 0) != 0)
        return out;
    char block[65536];
    for (uint32_t n; (n = file.read(block, sizeof block)) > 0;)
        out.append(block, n);
    return out;
}

TEST_F(GrabberLoopback, FifteenJobsRunTwoAChannelAndArriveByteForByteWithTheirHeaders)
{
    // A fixed seed gives the same bodies in every run. Random bytes include zeros and line ends,
    // so a transfer that treated a body as text would change it.
    std::mt19937 random(64);
    std::vector<std::string> bodies;
    for (int i = 0; i < 15; ++i) {
        std::string body(1 << 20, '\0');
        for (char& c : body)
            c = char(random());
        // The stream is a temporary and is closed at the end of the statement, so the file is
        // complete before a job asks for it.
        std::ofstream(files / ("body" + std::to_string(i)), std::ios::binary) << body;
        bodies.push_back(std::move(body));
    }
    {
        // The connector is declared first and so outlives the grabber that holds its address. The
        // block ends before the log and the temporary folder are examined, so both are seen after
        // the grabber is gone.
        WebConnector web;
        NewsGrabber grabber(&web, nullptr, nullptr);
        // Channel 0 is left with its default so that the log can show three cases: the built-in
        // name, an empty one, which appears as "-", and a custom one.
        grabber.channel(1).user_agent = String(u"");
        grabber.channel(2).user_agent = String(u"Custom/1.0 (test)");
        std::map<FetchJob*, int> index;
        for (int i = 0; i < 15; ++i) {
            int32_t ch = i % 3;
            FetchJob* job = grabber.get_free_job(ch);
            ASSERT_NE(job, nullptr);
            // The delay keeps answers open for a while, so that jobs overlap and a limit that did
            // not hold would show in the log.
            job->url
                = url("/c" + std::to_string(ch) + "/file/body" + std::to_string(i) + "?delay=200");
            job->context.channel = ch;
            // Jobs 0, 4, 8 and 12 carry the date, the others none, so the log check can tell a
            // header that is missing from one that was sent without being asked for. 1700000000
            // seconds is 14 November 2023, 22:13:20 GMT.
            if (i % 4 == 0) {
                job->has_if_modified_since = 1;
                job->if_modified_since = FileTime::from_unix_time(1700000000, 0);
            }
            // Jobs come back in the order they finish, so the number is found through the pointer.
            // Nothing is released before the 15 jobs are taken, which keeps the 15 pointers
            // distinct.
            index[job] = i;
            grabber.add_thread(job);
        }
        int handed = 0;
        while (ThreadObject* done = grabber.wait_next()) {
            auto* job = static_cast<FetchJob*>(done);
            int i = index.at(job);
            EXPECT_EQ(job->result, 0) << i;
            // Compared inside EXPECT_TRUE so that a difference prints the body's number and not a
            // megabyte of binary. The file is read before release_job gives the job back.
            EXPECT_TRUE(read_all(job->output_file) == bodies[size_t(i)]) << "body " << i;
            EXPECT_EQ(utf16_of(job->final_url), utf16_of(job->url));
            grabber.release_job(job);
            ++handed;
        }
        EXPECT_EQ(handed, 15);
        // An idle pool is a condition, not an error: wait_next ends with null, the condition says
        // why, and ok() is still true.
        EXPECT_EQ(grabber.status().condition(), ERR_POOL_IDLE);
        EXPECT_TRUE(grabber.status().ok());
    }
    // The server's own view: at most two a channel and six in all.
    std::map<std::string, int> running;
    int total = 0, most_total = 0;
    std::map<std::string, int> most;
    size_t begins = 0;
    // Replays the log as a running count: BEGIN adds one to the channel and to the total, another
    // line takes one away. The log is in order, so the highest values reached are the peaks of
    // concurrency.
    for (const std::string& line : log()) {
        std::istringstream words(line);
        std::string event, channel, path, ua, ims;
        words >> event >> channel >> path;
        if (event == "BEGIN") {
            ++begins;
            most[channel] = std::max(most[channel], ++running[channel]);
            most_total = std::max(most_total, ++total);
            std::string rest;
            std::getline(words, rest);
            // The user agent may contain spaces, so it is cut out between the two markers instead
            // of being read as a word. The markers are 4 and 5 characters long; the date also has
            // spaces and runs to the end of the line.
            size_t u = rest.find(" ua="), m = rest.rfind(" ims=");
            ASSERT_TRUE(u != std::string::npos && m != std::string::npos) << line;
            ua = rest.substr(u + 4, m - u - 4);
            ims = rest.substr(m + 5);
            const char* expected_ua = channel == "c0" ? "QuillStone FeedHarbor"
                : channel == "c1"                     ? "-"
                                                      : "Custom/1.0 (test)";
            EXPECT_EQ(ua, expected_ua) << line;
            // The digits after the last "body" give back the job's number: body12 gives 12, which
            // divides by 4, so a date is expected on that line.
            int i = std::stoi(path.substr(path.rfind("body") + 4));
            EXPECT_EQ(ims, i % 4 == 0 ? "Tue, 14 Nov 2023 22:13:20 GMT" : "-") << line;
        } else {
            --running[channel];
            --total;
        }
    }
    EXPECT_EQ(begins, 15u);
    // Upper bounds only, since a slow machine may not fill both places of a channel. Three
    // channels of two make the six in all.
    for (const auto& [channel, n] : most)
        EXPECT_LE(n, 2) << channel;
    EXPECT_LE(most_total, 6);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(temporaries().empty()) << temporaries().front();
}

TEST_F(GrabberLoopback, CancelEndsTheRunningTransfersAndStartsNoQueuedOne)
{
    auto started = std::chrono::steady_clock::now();
    double cancel_ms = 0;
    {
        WebConnector web;
        NewsGrabber grabber(&web, nullptr, nullptr);
        // Five slow jobs a channel with two places each: six can start and nine stay queued, which
        // is the state the cancel has to find.
        for (int i = 0; i < 15; ++i)
            queue(grabber, i % 3, "/c" + std::to_string(i % 3) + "/slow");
        // wait_next blocks until a job ends, and no slow job ends by itself soon, so it waits on a
        // second thread while this one watches the log.
        auto first = std::async(std::launch::async, [&] { return grabber.wait_next(); });
        ASSERT_TRUE(test::wait_until(
            "six slow transfers at the server", [&] { return count_lines("BEGIN") == 6; }));
        // The clock is set again here, so that the time for starting six transfers does not count
        // towards the cancel.
        started = std::chrono::steady_clock::now();
        grabber.cancel();
        // The job from the second thread is the first one back; the loop collects the others until
        // null. Six in total means that the nine queued jobs are not handed out as cancelled ones.
        std::vector<FetchJob*> back {static_cast<FetchJob*>(first.get())};
        while (ThreadObject* done = grabber.wait_next())
            back.push_back(static_cast<FetchJob*>(done));
        cancel_ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                  .count();
        EXPECT_EQ(back.size(), 6u);
        for (FetchJob* job : back) {
            EXPECT_EQ(job->result, JOB_CANCELLED);
            EXPECT_FALSE(job->output_file.is_open()) << "a cancelled job delivers nothing";
            grabber.release_job(job);
        }
        EXPECT_EQ(grabber.status().condition(), ERR_POOL_IDLE);
        EXPECT_TRUE(grabber.status().ok());
        // Nothing is admitted any more.
        EXPECT_EQ(grabber.wait_next(), nullptr);
    }
    RecordProperty("cancel_ms", std::to_string(cancel_ms));
    std::printf("cancel to the last job back: %.1f ms\n", cancel_ms);
    // The slow transfers would run for 500 s: ending within a minute shows the
    // cancel cut them, however loaded the machine (5 s was once exceeded).
    EXPECT_LT(cancel_ms, 60000.0);
    ASSERT_TRUE(test::wait_until(
        "the server seeing six connections closed", [&] { return count_lines("CLOSED") == 6; }));
    // Counted again after the six connections have closed: a queued job that took one of the freed
    // places would show here as a seventh BEGIN.
    EXPECT_EQ(count_lines("BEGIN"), 6u) << "a queued job reached the server";
    EXPECT_TRUE(temporaries().empty()) << temporaries().front();
}

TEST_F(GrabberLoopback, OnlyWebAddressesAreFetchedAndOversizedAnswersFail)
{
    // Three megabytes against the limit of one set below, so the answer is over the cap by a clear
    // margin.
    std::ofstream(files / "big", std::ios::binary) << std::string(3 << 20, 'b');
    // The local file exists, so the file address fails because of its scheme and not because there
    // is nothing to read.
    std::ofstream(folder / "local.txt") << "secret";
    {
        WebConnector web;
        GrabberLimits limits;
        limits.response_bytes = 1 << 20;
        NewsGrabber grabber(&web, nullptr, nullptr, limits);
        std::vector<std::pair<FetchJob*, int32_t>> expected;
        // Takes the address as it stands, without the server prefix that queue() adds, and
        // remembers which result belongs to the job, since completion order is not the order of
        // adding.
        auto add = [&](const std::string& address, int32_t result) {
            FetchJob* job = grabber.get_free_job(0);
            job->url = string_of(std::u16string(address.begin(), address.end()));
            job->context.channel = 0;
            grabber.add_thread(job);
            expected.push_back({job, result});
        };
        add("file://" + (folder / "local.txt").string(), WEB_BAD_URL);
        add("data:text/plain,secret", WEB_BAD_URL);
        add("javascript:open('x')", WEB_BAD_URL);
        // Names the port of the running server, so that the failure comes from the scheme and not
        // from a refused connection.
        add("gopher://127.0.0.1:" + std::to_string(port) + "/", WEB_BAD_URL);
        add("http://127.0.0.1:" + std::to_string(port) + "/c0/file/big?delay=0", WEB_FAILED);
        // The retry after a dropped connection happens: the second try answers.
        add("http://127.0.0.1:" + std::to_string(port) + "/c0/flaky/one", WEB_OK);
        while (ThreadObject* done = grabber.wait_next()) {
            auto* job = static_cast<FetchJob*>(done);
            for (auto& [j, result] : expected) {
                if (j == job) {
                    std::u16string address = utf16_of(job->url);
                    EXPECT_EQ(job->result, result) << std::string(address.begin(), address.end());
                }
            }
            if (job->result != 0) {
                EXPECT_FALSE(job->output_file.is_open()) << "a failed job delivers nothing";
            } else {
                EXPECT_EQ(read_all(job->output_file), "ok");
            }
            grabber.release_job(job);
        }
    }
    // The server may log this path with "-" or with c0 as its channel, so both forms are added up.
    // Two lines are the dropped first try and the one retry that answered.
    EXPECT_EQ(count_lines("BEGIN - /c0/flaky") + count_lines("BEGIN c0 /c0/flaky"), 2u);
    EXPECT_TRUE(temporaries().empty()) << temporaries().front();
}

} // namespace
} // namespace quil
