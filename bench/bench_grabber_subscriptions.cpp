// A news update of three subscriptions, each a feed of 30 articles of about
// 8 KB served from loopback with 50 ms latency, run through NewsGrabber::run
// with the articles extracted between markers. Goal: under 3 s. And the
// same three through the news manager's update, each built and compiled
// into its book. Goal: under 5 s.
#include "core/text/text_boundary.h"
#include "services/news/news_grabber.h"
#include "services/news/news_manager.h"
#include "services/web_connector.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scratch_path.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace quil;
namespace fs = std::filesystem;

// Both benchmarks have serve_three_feeds start a local server and write the articles, feeds and
// subscription files into a scratch folder, then time repeated updates from it. The first drives
// NewsGrabber directly and leaves extracted data; the second goes through NewsManager, which also
// makes the books, with QuietOwner counting errors. The server must be up before the files are
// written, because its port goes into every address. At the end it is stopped, the results are
// measured and the folder is removed, in that order. path_string widens byte by byte, so the paths
// must be ASCII.
String path_string(const fs::path& p)
{
    std::string s = p.string();
    return string_of(std::u16string(s.begin(), s.end()));
}

// The grabber's test server over a folder of 30 articles of about 8 KB and
// three feeds of them, every answer after 50 ms; the subscription files
// hold each feed's address and the extraction, with extra (the book
// template) inside their enews element. False when the server did not
// start.
bool serve_three_feeds(const fs::path& folder, const fs::path& subscriptions,
    test::ChildProgram& server, const std::string& extra)
{
    fs::path files = folder / "files";
    fs::create_directories(files);
    fs::create_directories(subscriptions);
    if (!server.start({"python3", QUIL_NEWS_SERVER, (folder / "port").string(),
                          (folder / "log").string(), files.string()},
            (folder / "server.out").string()))
        return false;
    // The server reports its port through a file, awaited for at most 500 times 10 ms, about 5 s.
    for (int i = 0; i < 500 && !fs::exists(folder / "port"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int port = 0;
    std::ifstream(folder / "port") >> port;
    std::string paragraph = "<p>A paragraph of the story with <b>some</b> words and a "
                            "<a href=\"x.html\">link</a>, running on for a line or two.</p>";
    std::string body;
    // Whole paragraphs are added, so the body passes 8000 bytes by less than one paragraph.
    while (body.size() < 8000)
        body += paragraph;
    for (int a = 0; a < 30; ++a)
        std::ofstream(files / ("a" + std::to_string(a) + ".html"))
            << "<html><head><title>Article " << a << "</title></head><body><div id=\"text\">"
            << body << "</div></body></html>";
    // For channel 1 and a5.html the address ends in /c1/file/a5.html?delay=50. The three feeds
    // share the same 30 article files, but the channel number makes their 90 article addresses
    // differ.
    auto at = [&](int channel, const std::string& name) {
        return "http://127.0.0.1:" + std::to_string(port) + "/c" + std::to_string(channel)
            + "/file/" + name + "?delay=50";
    };
    for (int c = 0; c < 3; ++c) {
        // This stream is closed at the end of each pass and the unnamed one below at the end of
        // its statement, so all files are complete when the function returns.
        std::ofstream feed(files / ("feed" + std::to_string(c) + ".xml"));
        feed << "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title>";
        for (int a = 0; a < 30; ++a)
            feed << "<item><title>Article " << a << "</title><link>"
                 << at(c, "a" + std::to_string(a) + ".html") << "</link></item>";
        feed << "</channel></rss>";
        // The steps build on each other: fetch the feed, follow the article addresses found in it,
        // then cut each article between the markers. The begin marker has to match the div written
        // into the article files above.
        std::ofstream(subscriptions / ("s" + std::to_string(c) + ".enews"))
            << "<?xml version=\"1.0\"?><feedharbor-config><enews><f action=\"follow\"><url>"
            << at(c, "feed" + std::to_string(c) + ".xml")
            << "</url></f><items action=\"extract-rss-url follow\"/>"
               "<article action=\"extract\"><begin>&lt;div id=\"text\"&gt;</begin>"
               "<end>&lt;/div&gt;</end></article>"
            << extra << "</enews></feedharbor-config>";
        // The folder bears the name of its subscription file; the grabber benchmark passes it
        // along with that file and later finds data.xml in it.
        fs::create_directories(subscriptions / ("s" + std::to_string(c)));
    }
    return true;
}

void BM_ThreeSubscriptionsOfThirtyArticles(benchmark::State& state)
{
    fs::path folder = test::scratch_path("quil-bench-grabber");
    test::ChildProgram server;
    if (!serve_three_feeds(folder, folder, server, "")) {
        state.SkipWithError("the server did not start");
        return;
    }
    WebConnector web;
    for (auto _ : state) {
        // A new grabber for each iteration starts without items, so each run has just the three
        // added below, while the connector is shared by all runs.
        NewsGrabber grabber(&web, nullptr, nullptr);
        for (int c = 0; c < 3; ++c)
            grabber.add_item(path_string(folder / ("s" + std::to_string(c) + ".enews")),
                path_string(folder / ("s" + std::to_string(c))), GrowArray<uint8_t>(), c, 0);
        grabber.run();
        if (!grabber.status().ok())
            state.SkipWithError("the update failed");
    }
    server.stop();
    // The sizes have to be read before the folder is removed; they show how much the update
    // produced.
    state.counters["data_bytes"] = double(fs::file_size(folder / "s0" / "data.xml")
        + fs::file_size(folder / "s1" / "data.xml") + fs::file_size(folder / "s2" / "data.xml"));
    fs::remove_all(folder);
}
// Waiting for the server uses no processor time, so only real time shows it. Three feeds and 90
// articles are 93 requests, which at 50 ms each would wait 4.65 s one after another, so the goal
// can be met only when requests overlap.
BENCHMARK(BM_ThreeSubscriptionsOfThirtyArticles)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The main window's part, for a manager that reports to nobody.
class QuietOwner : public NewsOwner {
public:
    void request_refresh(bool) override { }
    void news_books_changed() override { }
    // The benchmark drops the result of update_all and learns of a failure from this count alone.
    void show_error(uint32_t, const String&) override { ++errors; }
    ProgressTask* begin_task() override { return nullptr; }
    void end_task(ProgressTask*) override { }
    void start_update_timer() override { }
    void stop_update_timer() override { }
    bool read_proxy(ProxySettings&) override { return false; }
    int errors = 0;
};

void BM_ThreeSubscriptionsUpdatedIntoTheirBooks(benchmark::State& state)
{
    fs::path folder = test::scratch_path("quil-bench-news-update");
    fs::path news = folder / "News";
    test::ChildProgram server;
    // Unlike the first benchmark, this one puts a title and a stylesheet into each subscription.
    // The stylesheet's content is escaped so that it stands as text within the subscription's XML.
    if (!serve_three_feeds(folder, news, server,
            "<title>Paper</title><xsl:stylesheet>&lt;html&gt;&lt;body&gt;&lt;xsl:for-each "
            "select=\"//article\"&gt;&lt;h2&gt;x&lt;/h2&gt;&lt;xsl:value-of/&gt;"
            "&lt;/xsl:for-each&gt;&lt;/body&gt;&lt;/html&gt;</xsl:stylesheet>")) {
        state.SkipWithError("the server did not start");
        return;
    }
    QuietOwner owner;
    // The subscriptions lie in a folder of their own, apart from the server's files and sync.xml.
    NewsManager manager(
        &owner, nullptr, nullptr, path_string(news), path_string(folder / "sync.xml"));
    manager.success_pause_ms = 0;
    for (auto _ : state) {
        (void)manager.update_all(true);
        if (owner.errors != 0)
            state.SkipWithError("the update failed");
    }
    server.stop();
    // The books are read from s0_data to s2_data, beside the subscription files, and not from the
    // folders s0 to s2 that the first benchmark uses.
    state.counters["book_bytes"] = double(fs::file_size(news / "s0_data" / "s0.prc")
        + fs::file_size(news / "s1_data" / "s1.prc") + fs::file_size(news / "s2_data" / "s2.prc"));
    fs::remove_all(folder);
}
BENCHMARK(BM_ThreeSubscriptionsUpdatedIntoTheirBooks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
