// NewsGrabber::run over subscriptions whose scripts, feeds and pages a
// loopback server (Python's ThreadingHTTPServer) serves: the events in
// their order, the data files, includes, charsets, downloads kept inside
// their item folders, and the codes of failures.
#include "services/news/news_grabber.h"

#include "core/text/text_boundary.h"
#include "services/news/grabber_script.h"
#include "services/web_connector.h"
#include "testsupport/command_output.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/safe_markup_check.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

// The arguments of one callback from the grabber, kept as a record for comparison after the run.
struct Event {
    int32_t channel, item, kind, page, job_kind;
};

// The callback given to NewsGrabber. The data pointer is the third constructor argument and must
// be the address of a vector of Event, because it is cast back without a check. Entries are
// appended as the calls come, so their order in the vector is the order of events.
void record(void* data, int32_t channel, int32_t item, int32_t kind, int32_t page, int32_t job)
{
    static_cast<std::vector<Event>*>(data)->push_back({channel, item, kind, page, job});
}

// Widens byte by byte, which is right for the ASCII paths used here.
String path_string(const fs::path& p)
{
    std::string s = p.string();
    return string_of(std::u16string(s.begin(), s.end()));
}

// Cuts each UTF-16 unit down to one byte; meant for addresses, which are ASCII in these tests.
std::string narrow(const String& s)
{
    std::u16string u = utf16_of(s);
    return std::string(u.begin(), u.end());
}

// A file that cannot be opened gives an empty text. The site test uses this to find out whether
// its sample picture is installed.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives a test a server, a folder for served files and a list of recorded events. A test first
// puts its pages in place with serve, then adds items to a NewsGrabber, calls run, and reads the
// data files and the log. Events from several grabbers in one test collect in the same list unless
// the test clears it.
class GrabberRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(files);
        ASSERT_TRUE(server.start({"python3", QUIL_NEWS_SERVER, (folder / "port").string(),
                                     log_file.string(), files.string()},
            (folder / "server.out").string()));
        ASSERT_TRUE(
            test::wait_until("the server's port", [&] { return fs::exists(folder / "port"); }));
        std::ifstream(folder / "port") >> port;
    }
    void TearDown() override
    {
        // Stopped before the folder is removed, since the server writes its log there and serves
        // files from it.
        server.stop();
        fs::remove_all(folder);
    }
    // The address of a served file on a channel's path.
    std::string at(const std::string& name, int channel = 0) const
    {
        // The channel here is only a part of the path, which the log then shows. It does not
        // choose the channel the grabber works on, so a test that compares the two has to keep
        // them in step.
        return "http://127.0.0.1:" + std::to_string(port) + "/c" + std::to_string(channel)
            + "/file/" + name + "?delay=10";
    }
    void serve(const std::string& name, const std::string& body)
    {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // serve returns.
        std::ofstream(files / name, std::ios::binary) << body;
    }
    // Writes a script and adds it as an item with its own folder.
    void add(NewsGrabber& grabber, const std::string& name, const std::string& body,
        std::vector<uint8_t> requested = {})
    {
        // With an empty body no script is written, and the item then names a file that does not
        // exist; this is how a test gets a script that cannot be loaded.
        fs::path script = folder / (name + ".enews");
        if (!body.empty())
            std::ofstream(script) << "<?xml version=\"1.0\"?><feedharbor-config><enews>" << body
                                  << "</enews></feedharbor-config>";
        fs::create_directories(folder / name);
        GrowArray<uint8_t> bytes;
        for (uint8_t b : requested)
            bytes.append(b);
        // The count before the call becomes the item's number, so items are numbered 0, 1, 2 in
        // the order of adding. of_item relies on this.
        grabber.add_item(path_string(script), path_string(folder / name), bytes,
            int32_t(grabber.item_count()), 0);
    }
    // A data file as UTF-8 (they are written in UTF-16 with a byte order mark).
    std::string data(const std::string& name, int page = 0) const
    {
        // Page 0 is data.xml and page n is data followed by n - 1, so page 1 is data0.xml.
        std::string raw = read_file(
            folder / name / (page == 0 ? "data.xml" : "data" + std::to_string(page - 1) + ".xml"));
        // Without the FF FE mark the bytes are returned unchanged; a missing file comes out as an
        // empty text this way.
        if (raw.size() < 2 || raw[0] != '\xff' || raw[1] != '\xfe')
            return raw;
        std::u16string u;
        // Starts behind the mark and joins two bytes, the low one first: E9 00 becomes 00E9. The
        // bound i + 1 keeps an odd last byte from being read as half a unit.
        for (size_t i = 2; i + 1 < raw.size(); i += 2)
            u.push_back(char16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
        std::string out;
        // Encodes by size: below 80 one byte, below 800 two, otherwise three. For 00E9 the upper
        // bits give C3 and the lower six give A9, the pair the charset test looks for after "caf".
        for (char16_t c : u) {
            if (c < 0x80) {
                out.push_back(char(c));
            } else if (c < 0x800) {
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            } else {
                out.push_back(char(0xE0 | (c >> 12)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }
    // Keeps the recorded order, so the result can be compared with an expected sequence even when
    // other items ran at the same time.
    std::vector<Event> of_item(int32_t item) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.item == item)
                out.push_back(e);
        return out;
    }
    size_t requests(const std::string& name) const
    {
        size_t n = 0;
        std::ifstream in(log_file);
        // The slash before the name and the space after it make the match cover the whole file
        // name, so a longer name that only contains this one is not counted.
        for (std::string line; std::getline(in, line);)
            n += line.rfind("BEGIN", 0) == 0
                && line.find("/file/" + name + " ") != std::string::npos;
        return n;
    }

    // Must stay above files and log_file, which are built from it.
    fs::path folder = test::scratch_path("quil-grabber-run");
    fs::path files = folder / "files";
    fs::path log_file = folder / "log";
    test::ChildProgram server;
    int port = 0;
    // Outlives the grabbers, which are local to the tests. gtest makes a new fixture for each
    // test, so the timeouts that one test changes do not reach another.
    WebConnector web;
    std::vector<Event> events;
};

// Builds a feed with one item per link, titled Story 0, Story 1 and so on. The links go into the
// XML unescaped, which works because the addresses from at() have one query parameter and
// therefore no ampersand.
std::string rss(const std::vector<std::string>& links)
{
    std::string s = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title>";
    for (size_t i = 0; i < links.size(); ++i)
        s += "<item><title>Story " + std::to_string(i) + "</title><link>" + links[i]
            + "</link></item>";
    return s + "</channel></rss>";
}

// Puts the text into the second div, next to a menu that an extraction should leave out. The
// closing div is the end marker in EXTRACT, so the texts passed here contain no div of their own.
std::string article(const std::string& text)
{
    return "<html><head><title>A</title></head><body><div id=\"nav\">menu</div>"
           "<div id=\"text\">"
        + text + "</div></body></html>";
}

// The markers are escaped because they are character data in an XML script; once it is parsed they
// read as the opening div with the id text and its end tag.
const char* EXTRACT = "<article action=\"extract\"><begin>&lt;div id=\"text\"&gt;</begin>"
                      "<end>&lt;/div&gt;</end></article>";

TEST_F(GrabberRun, OneSubscriptionWorksOnChannelZeroInItsEventOrder)
{
    serve("a0.html", article("<p>First <b>story</b></p>"));
    serve("a1.html", article("<p onclick=\"x()\">Second<script>steal()</script></p>"));
    serve("feed.xml", rss({at("a0.html"), at("a1.html")}));
    {
        NewsGrabber grabber(&web, record, &events);
        // Three steps in a row: fetch the feed, take the links from its items and follow them,
        // then cut the article out of each page fetched.
        add(grabber, "one",
            "<f action=\"follow\"><url>" + at("feed.xml") + "</url></f>"
                + "<items action=\"extract-rss-url follow\"/>" + EXTRACT);
        grabber.run();
        EXPECT_TRUE(grabber.status().ok()) << grabber.status().error();
        EXPECT_FALSE(grabber.cancelled());
    }
    std::vector<int32_t> kinds;
    for (const Event& e : events) {
        EXPECT_EQ(e.channel, 0);
        kinds.push_back(e.kind);
    }
    // The exact sequence for one item. Three FETCH_DONE events are the feed and its two articles;
    // the source is built after the last fetch, and compiling closes the item.
    EXPECT_EQ(kinds,
        (std::vector<int32_t> {
            ITEM_STARTED, FETCH_DONE, FETCH_DONE, FETCH_DONE, BUILD_SOURCE, COMPILE_BOOK}));
    std::string out = data("one");
    EXPECT_NE(out.find("<p>First <b>story</b></p>"), std::string::npos) << out;
    // The page was served with an onclick and a script inside this paragraph; the exact text shows
    // that both are gone and that the word between them is kept.
    EXPECT_NE(out.find("<p>Second</p>"), std::string::npos) << out;
    // The UTF-8 text is widened one byte at a time. A character beyond ASCII falls apart, but the
    // signs that make up markup are ASCII, so the check still sees them.
    EXPECT_EQ(test::unsafe_markup(utf16_of(string_of(std::u16string(out.begin(), out.end())))), "");
    EXPECT_EQ(out.find("steal"), std::string::npos);
}

TEST_F(GrabberRun, TheFourthItemStartsOnTheFirstChannelToFinish)
{
    serve("p.html", article("<p>x</p>"));
    serve("slow.html", article("<p>y</p>"));
    {
        NewsGrabber grabber(&web, record, &events);
        // Channel 1's item finishes first: the others fetch a slower page.
        for (int i = 0; i < 4; ++i) {
            // Items 0, 1 and 2 take the three channels and item 3 has to wait. Only item 1 has a
            // short delay, 10 against 600, so channel 1 should be free first. The address of item
            // 3 says c0 although the item is expected on channel 1, since the path does not decide
            // that.
            std::string u = i == 1 ? at("p.html", 1)
                                   : "http://127.0.0.1:" + std::to_string(port) + "/c"
                    + std::to_string(i % 3) + "/file/slow.html?delay=600";
            add(grabber, "s" + std::to_string(i),
                "<f action=\"follow\"><url>" + u + "</url></f>" + EXTRACT);
        }
        grabber.run();
        EXPECT_TRUE(grabber.status().ok());
    }
    // The size of the list stands for not found. The two ASSERT_LT checks below turn that into a
    // failure before the values are used as indexes.
    size_t first_idle = events.size(), fourth_start = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
        // Only the first COMPILE_BOOK counts. It is the last event of an item, so it marks the
        // moment its channel can take another.
        if (events[i].kind == COMPILE_BOOK && first_idle == events.size())
            first_idle = i;
        if (events[i].kind == ITEM_STARTED && events[i].item == 3)
            fourth_start = i;
    }
    ASSERT_LT(first_idle, events.size());
    ASSERT_LT(fourth_start, events.size());
    // The waiting item must start after that event and on the same channel, which ties its start
    // to the channel that became free.
    EXPECT_GT(fourth_start, first_idle);
    EXPECT_EQ(events[fourth_start].channel, events[first_idle].channel);
    EXPECT_EQ(events[first_idle].channel, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(data("s" + std::to_string(i)).find("<p>"), std::string::npos) << i;
}

TEST_F(GrabberRun, AScriptThatDoesNotLoadAndAFailingFetch)
{
    {
        NewsGrabber grabber(&web, record, &events);
        // The empty body means that no script file is written for this item.
        add(grabber, "missing", "");
        add(grabber, "failing",
            "<f action=\"follow\"><url>http://127.0.0.1:" + std::to_string(port)
                + "/c1/none</url></f>" + EXTRACT);
        grabber.run();
        // Error and condition are kept apart: the script that did not load sets the error, the
        // failed fetch sets the condition, and neither hides the other.
        EXPECT_EQ(grabber.status().error(), GRAB_ERR_LOAD);
        EXPECT_EQ(grabber.status().condition(), GRAB_COND_JOB_FAILED);
        EXPECT_NE(narrow(grabber.last_failed_url).find("/c1/none"), std::string::npos);
    }
    std::vector<Event> missing = of_item(0);
    // An item whose script does not load goes straight to COMPILE_BOOK, without an ITEM_STARTED. A
    // reader of the events cannot assume that the two come in pairs.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].kind, COMPILE_BOOK);
    // A failed fetch is visible only in the status and in last_failed_url, not as a FETCH_DONE.
    for (const Event& e : of_item(1))
        EXPECT_NE(e.kind, FETCH_DONE);
}

TEST_F(GrabberRun, FailedPagesAndMissingItemsAreReported)
{
    serve("p.html", article("<p>text</p>"));
    std::vector<Event> reports;
    {
        NewsGrabber grabber(&web, record, &events);
        // Two pages are requested but the script has only one enewsitem. The first is fetched and
        // its begin marker is not found; for the second there is nothing to run. They fail for
        // different reasons and both must be reported.
        add(grabber, "items",
            "<enewsitem><extraction><f action=\"follow\"><url>" + at("p.html")
                + "</url></f><t action=\"extract\"><begin>absent</begin></t></extraction>"
                  "</enewsitem>",
            {1, 1});
        grabber.run();
    }
    for (const Event& e : events)
        if (e.kind == PAGE_FAILED)
            reports.push_back(e);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].page, 1); // tried, no content
    EXPECT_EQ(reports[1].page, 2); // requested, never started
    // Page 1 found no content, yet its data file is there.
    EXPECT_TRUE(fs::exists(folder / "items" / "data0.xml"));
}

TEST_F(GrabberRun, IncludesCharsetsAndDownloadsStayInTheItemFolder)
{
    // Carries an XML declaration of its own, which may not appear again in the middle of the data
    // file it is merged into.
    serve("inc.xml", "<?xml version=\"1.0\"?><part><b>merged</b></part>");
    // Left unclosed on purpose, so that the include fails when it is parsed and not when it is
    // fetched.
    serve("bad.xml", "<?xml version=\"1.0\"?><part><b>open");
    // The byte E9 is an e with an acute accent in ISO-8859-1 and is not valid UTF-8 before a <, so
    // the word comes out right only if the charset in the meta tag is followed.
    serve("latin.html",
        std::string("<html><head><meta http-equiv=\"Content-Type\" "
                    "content=\"text/html; charset=ISO-8859-1\"></head>"
                    "<body><div id=\"text\">caf\xe9</div></body></html>"));
    // A charset name that no decoder knows: the page's text must still arrive.
    serve("odd.html",
        "<html><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=x-nonsense\"></head><body>"
        "<div id=\"text\">odd</div></body></html>");
    serve("file.bin", "downloaded");
    {
        NewsGrabber grabber(&web, record, &events);
        // The refused download stands in the middle of the script. The page after it is still
        // fetched and extracted, so one refused step does not end the item.
        add(grabber, "inc",
            "<i action=\"include\"><url>" + at("inc.xml") + "</url></i>"
                + "<g action=\"get\" save-as=\"kept.bin\"><url>" + at("file.bin") + "</url></g>"
                + "<g action=\"get\" save-as=\"../escaped.bin\"><url>" + at("file.bin")
                + "</url></g>" + "<f action=\"follow\"><url>" + at("latin.html") + "</url></f>"
                + EXTRACT);
        add(grabber, "odd",
            "<f action=\"follow\"><url>" + at("odd.html", 1) + "</url></f>" + EXTRACT);
        grabber.run();
        // The download named "../escaped.bin" was refused (94 on its channel).
        EXPECT_EQ(grabber.status().error(), GRAB_ERR_INTERPRET);
    }
    {
        // A second grabber, so that its error is not mixed with the one the first run has already
        // recorded.
        NewsGrabber grabber(&web, record, &events);
        add(grabber, "bad", "<i action=\"include\"><url>" + at("bad.xml", 2) + "</url></i>");
        grabber.run();
        EXPECT_EQ(grabber.status().error(), GRAB_ERR_INCLUDE);
    }
    std::string out = data("inc");
    // The merged part is labelled with the address it came from, and the declaration it began with
    // is gone.
    EXPECT_NE(out.find("incurl=\"" + at("inc.xml") + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("<part><b>merged</b></part>"), std::string::npos) << out;
    EXPECT_EQ(out.find("<?xml version=\"1.0\"?><part>"), std::string::npos) << out;
    EXPECT_NE(out.find("caf\xc3\xa9"), std::string::npos) << out;
    EXPECT_EQ(read_file(folder / "inc" / "kept.bin"), "downloaded");
    // The place that "../" leads to from the item's folder, where the refused download would have
    // landed.
    EXPECT_FALSE(fs::exists(folder / "escaped.bin"));
    EXPECT_NE(data("odd").find("odd"), std::string::npos);
}

// The outside check: feeds written by XML::RSS (0.91, 1.0, 2.0) and by
// feedgenerator (Atom 1.0, RSS 2.0) whose items link to python3-doc pages
// (one re-encoded to ISO-8859-1 with a meta charset); each article's text
// in the data file is what html.parser reads between the same markers.
TEST_F(GrabberRun, FeedsOfTwoWritersOverRealPagesAgreeWithPythonsParser)
{
    const std::string doc_dir = "/usr/share/doc/python3-doc/html/library";
    const std::vector<std::string> pages
        = {"textwrap.html", "json.html", "csv.html", "difflib.html"};
    // The comparison needs real pages; where the package is absent the test is skipped and does
    // not fail.
    if (!fs::exists(doc_dir + "/" + pages[0]))
        GTEST_SKIP() << "python3-doc is not installed";
    using test::shell_quoted;
    int status = 0;
    std::string names;
    for (const std::string& p : pages)
        names += " " + p;
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The feeds are made once for each channel, because their links carry the channel in the path,
    // and the log is later counted by that part. The result is a set of names ending in -c0, -c1
    // and -c2.
    for (int c = 0; c < 3; ++c) {
        std::string cmd = "/usr/bin/python3 " + shell_quoted(QUIL_GRABBER_OUTSIDE) + " prepare "
            + shell_quoted(files.string()) + " " + base + "/c" + std::to_string(c) + "/file/ "
            + shell_quoted(doc_dir) + " c" + std::to_string(c) + names;
        std::string out = test::command_output(cmd + " 2>&1", status);
        ASSERT_EQ(status, 0) << out;
        for (const char* version : {"0.91", "1.0", "2.0"}) {
            std::string items;
            for (const std::string& p : pages)
                items += " " + shell_quoted("Page " + p + "=" + at(p, c));
            // Each argument pairs a title with a link. The title "Page csv.html" comes back
            // further down as the headline taken from the link text.
            cmd = "perl " + shell_quoted(QUIL_OUTSIDE_FEEDS) + " " + version + " "
                + shell_quoted(
                    (files / ("rss" + std::string(version) + "-c" + std::to_string(c) + ".xml"))
                        .string())
                + items;
            out = test::command_output(cmd + " 2>&1", status);
            ASSERT_EQ(status, 0) << out;
        }
    }
    // The end marker stops before the tag's closing >, so it matches whatever attributes follow
    // the class.
    const std::string body = "<items action=\"extract-rss-url follow\"/>"
                             "<headline action=\"use-link-text\"/>"
                             "<article action=\"extract\"><begin>&lt;div class=\"body\" "
                             "role=\"main\"&gt;</begin><end>&lt;div class=\"sphinxsidebar\""
                             "</end></article>";
    // Two runs: three items, then two, item i on channel i.
    const std::vector<std::vector<std::string>> runs
        = {{"rss2.0", "rss1.0", "atom"}, {"rss0.91", "rss2"}};
    size_t checked = 0;
    for (const auto& feeds : runs) {
        // Item numbers start again at 0 for each grabber, so events left from the first run would
        // be counted as the second run's.
        events.clear();
        NewsGrabber grabber(&web, record, &events);
        for (size_t i = 0; i < feeds.size(); ++i) {
            std::string feed = feeds[i] + "-c" + std::to_string(i) + ".xml";
            add(grabber, "run" + feeds[i],
                "<f action=\"follow\"><url>" + at(feed, int(i)) + "</url></f>" + body);
        }
        grabber.run();
        EXPECT_TRUE(grabber.status().ok()) << grabber.status().error();
        for (size_t i = 0; i < feeds.size(); ++i) {
            SCOPED_TRACE(feeds[i]);
            std::vector<int32_t> kinds;
            for (const Event& e : of_item(int32_t(i)))
                kinds.push_back(e.kind);
            std::vector<int32_t> want = {ITEM_STARTED};
            // The bound is inclusive for the feed itself: one feed and four pages give five
            // FETCH_DONE events.
            for (size_t k = 0; k <= pages.size(); ++k)
                want.push_back(FETCH_DONE);
            want.push_back(BUILD_SOURCE);
            want.push_back(COMPILE_BOOK);
            EXPECT_EQ(kinds, want);
            fs::path data_file = folder / ("run" + feeds[i]) / "data.xml";
            // The markers are passed as they stand in the pages and not in their XML form, since
            // no script parser reads them here; the single quotes keep the shell from acting on
            // the angle brackets.
            std::string cmd = "/usr/bin/python3 " + shell_quoted(QUIL_GRABBER_OUTSIDE) + " compare "
                + shell_quoted(data_file.string())
                + " '<div class=\"body\" role=\"main\">' '<div class=\"sphinxsidebar\"'";
            for (const std::string& p : pages)
                cmd += " " + shell_quoted((files / p).string());
            std::string out = test::command_output(cmd + " 2>&1", status);
            // Error output is part of the captured text, so a warning or a message about a
            // difference fails the comparison as well as a wrong count.
            EXPECT_EQ(out, "checked " + std::to_string(pages.size()) + "\n");
            checked += pages.size();
            std::string text = data("run" + feeds[i]);
            for (const std::string& p : pages)
                EXPECT_NE(text.find("<headline content=\"raw-text\">Page " + p + "</headline>"),
                    std::string::npos)
                    << p;
            EXPECT_EQ(
                test::unsafe_markup(utf16_of(string_of(std::u16string(text.begin(), text.end())))),
                "");
            EXPECT_EQ(text.find("<script"), std::string::npos);
        }
    }
    // Five feeds of four pages make 20. The total guards against loops that passed because they
    // compared nothing.
    EXPECT_EQ(checked, 5 * pages.size());
    // The server's view: never more than two requests at once on a channel.
    std::map<std::string, int> running, most;
    // The log covers both runs, so the counts must return to zero between them for the second to
    // be measured properly. A line that is not a BEGIN is taken as an end.
    std::ifstream in(log_file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string event, channel;
        words >> event >> channel;
        if (event == "BEGIN")
            most[channel] = std::max(most[channel], ++running[channel]);
        else
            --running[channel];
    }
    for (const auto& [channel, n] : most)
        EXPECT_LE(n, 2) << channel;
}

// libogg-dev's documentation as articles: its guides (XHTML naming their
// charset in an http-equiv meta) and its reference pages (older HTML:
// unquoted values, layout tables, an end tag without its start), linked
// from feeds by feedgenerator; each article's text in the data file is what
// html.parser reads between the same markers.
TEST_F(GrabberRun, LibOggPagesAsArticlesAgreeWithPythonsParser)
{
    // The markers are kept in plain form, because the script needs them escaped and the outside
    // check needs them as they are. The tag makes the feed names differ, as in atom-guide and
    // rss2-reference.
    struct Group {
        std::string dir;
        std::vector<std::string> pages;
        std::string begin, end, tag;
    };
    const Group groups[] = {
        {"/usr/share/doc/libogg-dev/html",
            {"framing.html", "oggstream.html", "skeleton.html", "ogg-multiplex.html"},
            "<div id=\"xiphlogo\">", "<div id=\"copyright\">", "guide"},
        {"/usr/share/doc/libogg-dev/html/libogg",
            {"ogg_page.html", "ogg_packet.html", "decoding.html", "ogg_stream_flush.html"}, "<h1>",
            "<hr noshade>", "reference"},
    };
    if (!fs::exists(groups[0].dir + "/framing.html"))
        GTEST_SKIP() << "libogg-dev is not installed";
    using test::shell_quoted;
    // Replaces only the angle brackets, so <h1> becomes &lt;h1&gt;. Quotes may stay, as the
    // markers stand between tags and not inside an attribute, and the markers used here have no
    // ampersand.
    auto escaped = [](const std::string& marker) {
        std::string out;
        for (char ch : marker)
            out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
        return out;
    };
    int status = 0;
    std::string base = "http://127.0.0.1:" + std::to_string(port) + "/c0/file/";
    // One grabber takes the four items together, so the feeds of both groups are processed within
    // one run.
    NewsGrabber grabber(&web, record, &events);
    std::vector<std::pair<const Group*, std::string>> items;
    for (const Group& g : groups) {
        std::string cmd = "/usr/bin/python3 " + shell_quoted(QUIL_GRABBER_OUTSIDE) + " prepare "
            + shell_quoted(files.string()) + " " + base + " " + shell_quoted(g.dir) + " " + g.tag;
        for (const std::string& p : g.pages)
            cmd += " " + p;
        std::string out = test::command_output(cmd + " 2>&1", status);
        ASSERT_EQ(status, 0) << out;
        for (const char* feed : {"atom", "rss2"}) {
            std::string name = std::string(feed) + "-" + g.tag;
            add(grabber, name,
                "<f action=\"follow\"><url>" + at(name + ".xml") + "</url></f>"
                    + "<items action=\"extract-rss-url follow\"/>"
                      "<article action=\"extract\"><begin>"
                    + escaped(g.begin) + "</begin><end>" + escaped(g.end) + "</end></article>");
            // Pushed in the same order as add, so the position in this list is also the item's
            // number, which of_item needs below. The pointer leads into the groups array, which
            // lives as long as the test.
            items.push_back({&g, name});
        }
    }
    grabber.run();
    EXPECT_TRUE(grabber.status().ok()) << grabber.status().error();
    size_t checked = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& [g, name] = items[i];
        SCOPED_TRACE(name);
        std::vector<int32_t> kinds;
        for (const Event& e : of_item(int32_t(i)))
            kinds.push_back(e.kind);
        std::vector<int32_t> want = {ITEM_STARTED};
        // One fetch more than there are pages, for the feed that lists them.
        want.insert(want.end(), g->pages.size() + 1, FETCH_DONE);
        want.push_back(BUILD_SOURCE);
        want.push_back(COMPILE_BOOK);
        EXPECT_EQ(kinds, want);
        std::string cmd = "/usr/bin/python3 " + shell_quoted(QUIL_GRABBER_OUTSIDE) + " compare "
            + shell_quoted((folder / name / "data.xml").string()) + " " + shell_quoted(g->begin)
            + " " + shell_quoted(g->end);
        for (const std::string& p : g->pages)
            cmd += " " + shell_quoted((files / p).string());
        std::string out = test::command_output(cmd + " 2>&1", status);
        EXPECT_EQ(out, "checked " + std::to_string(g->pages.size()) + "\n");
        checked += g->pages.size();
        std::string text = data(name);
        EXPECT_EQ(
            test::unsafe_markup(utf16_of(string_of(std::u16string(text.begin(), text.end())))), "");
    }
    // Two groups, two feeds each and four pages a feed make 16; a smaller sum would mean that some
    // pages were not compared.
    EXPECT_EQ(checked, 16u);
}

// Hostile input on the same server: a feed cut in the middle with an
// undeclared entity, an article that tries to run scripts and leave the
// book, a page over the response cap, and downloads named outside the
// item folder. Each ends with its code; the other items' data is whole.
TEST_F(GrabberRun, HostileFeedsAndPagesEndWithTheirCodes)
{
    serve("evil.html",
        "<html><head><meta http-equiv=\"refresh\" content=\"0;url=http://evil.test/\">"
        "<script>steal()</script></head><body onload=\"steal()\"><div id=\"text\">"
        "<p>Kept words<iframe src=\"http://evil.test/\"></iframe>"
        "<a href=\"javascript:steal()\">link</a><img src=\"x\" onerror=\"steal()\"></p>"
        "</div></body></html>");
    serve("good.html", article("<p>Good words</p>"));
    std::string cut = rss({at("evil.html"), at("good.html"), at("never.html")});
    // The position 20 characters before the file name lies inside the host part of the third link,
    // because the path between them takes only 9. The feed ends there, with the link, its item and
    // the channel left open, while the first two items are complete.
    cut = cut.substr(0, cut.find("never.html") - 20);
    // XML itself declares neither of these entities. They stand before the title of the first
    // item, so a reader that gave up at them would find no links, and both texts expected below
    // would be missing.
    cut.insert(cut.find("<title>Story 0"), "<category>caf&eacute;&nbsp;</category>");
    serve("cut.xml", cut);
    // Three megabytes against the cap of one that limits sets for this grabber.
    serve("big.html", std::string(3u << 20, 'x'));
    serve("file.bin", "downloaded");
    // The full path in the first download and "../outside.bin" in the second both lead to this
    // file, so one check covers the two ways out of the item's folder.
    fs::path outside = folder / "outside.bin";
    GrabberLimits limits;
    limits.response_bytes = 1u << 20;
    {
        NewsGrabber grabber(&web, record, &events, limits);
        add(grabber, "cut",
            "<f action=\"follow\"><url>" + at("cut.xml") + "</url></f>"
                + "<items action=\"extract-rss-url follow\"/>" + EXTRACT);
        add(grabber, "big",
            "<f action=\"follow\"><url>" + at("big.html", 1) + "</url></f>" + EXTRACT);
        // The two refused names come before the good one: ok.bin arrives only if the item goes on
        // after them.
        add(grabber, "names",
            "<g action=\"get\" save-as=\"" + outside.string() + "\"><url>" + at("file.bin", 2)
                + "</url></g><g action=\"get\" save-as=\"../outside.bin\"><url>" + at("file.bin", 2)
                + "</url></g><g action=\"get\" save-as=\"ok.bin\"><url>" + at("file.bin", 2)
                + "</url></g>");
        grabber.run();
        // The page over the cap failed (the cut feed's last link may fail later).
        EXPECT_EQ(grabber.status().condition(), GRAB_COND_JOB_FAILED);
        EXPECT_NE(grabber.last_failed_result, 0);
        EXPECT_FALSE(grabber.cancelled());
    }
    std::string out = data("cut");
    // Both words must be there: the article keeps its text after the cleaning, and the good page
    // is reached although the feed is broken behind it.
    EXPECT_NE(out.find("Kept words"), std::string::npos) << out;
    EXPECT_NE(out.find("Good words"), std::string::npos) << out;
    EXPECT_EQ(out.find("steal"), std::string::npos) << out;
    EXPECT_EQ(out.find("evil.test"), std::string::npos) << out;
    EXPECT_EQ(test::unsafe_markup(utf16_of(string_of(std::u16string(out.begin(), out.end())))), "");
    // The third link was cut before its path began, so its page cannot have been asked for.
    EXPECT_EQ(requests("never.html"), 0u);
    // The page over the cap gave no fetch event and no text.
    for (const Event& e : of_item(1))
        EXPECT_NE(e.kind, FETCH_DONE);
    // The part received before the cap was reached must not turn up as the article's text.
    EXPECT_EQ(data("big").find("xxxx"), std::string::npos);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(read_file(folder / "names" / "ok.bin"), "downloaded");
    // Nothing was written beside the item folders.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_TRUE(e.is_directory() || e.path().extension() == ".enews"
            || e.path().filename() == "log" || e.path().filename() == "port"
            || e.path().filename() == "server.out")
            << e.path();
}

// Servers that never answer in full, through the whole run: a redirect loop,
// a page whose refresh names itself and a body trickling one byte at a time.
// The run ends (within a bound the test waits for, never a fixed time), the
// failing item's fetch ends with the connector's code and gives no fetch
// event, and the item beside it is whole.
TEST_F(GrabberRun, ALoopingOrTricklingServerEndsItsFetchAndTheRunGoesOn)
{
    serve("good.html", article("<p>Good words</p>"));
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    // A trickle of 10 bytes a second falls under the connector's rate at
    // its deadline (a byte does arrive now and then, so it never idles).
    web.set_timeouts(5000, 5000, 2000);
    // The expected result is the connector's own code, which the grabber passes on in
    // last_failed_result.
    struct Case {
        const char* name;
        std::string url;
        int32_t result; // the connector's: too many redirects, or its time-out
    };
    // Redirects and refreshes that do not end are reported as a failure, a body that is too slow
    // as a cancelled transfer. The addresses use c1 because the item under test is added second
    // and works on channel 1.
    const Case cases[] = {
        {"redirect loop", base + "/c1/loop/a", WEB_FAILED},
        {"refresh naming itself", base + "/c1/refresh", WEB_FAILED},
        {"trickling body", base + "/c1/trickle", WEB_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // The position in the table makes the name, hostile0 to hostile2, so the cases do not
        // share a script or a folder.
        std::string name = std::string("hostile") + std::to_string(&c - cases);
        NewsGrabber grabber(&web, record, &events);
        add(grabber, name + "good",
            "<f action=\"follow\"><url>" + at("good.html") + "</url></f>" + EXTRACT);
        add(grabber, name, "<f action=\"follow\"><url>" + c.url + "</url></f>" + EXTRACT);
        // Written by the runner thread and polled from this one, so it has to be atomic.
        std::atomic<bool> ended {false};
        std::thread runner([&] {
            grabber.run();
            ended = true;
        });
        bool in_bound = test::wait_until("the run's end", [&] { return ended.load(); });
        // If the run is still going when the wait gives up, it is cancelled so that join can
        // return. The assertion comes only after the join, because leaving the test with a
        // joinable thread would end the whole program.
        if (!in_bound)
            grabber.cancel();
        runner.join();
        ASSERT_TRUE(in_bound);
        std::vector<int32_t> kinds;
        for (const Event& e : of_item(1))
            kinds.push_back(e.kind);
        // No FETCH_DONE, yet the source is built and the book compiled: a failed fetch does not
        // stop the item's later steps.
        EXPECT_EQ(kinds, (std::vector<int32_t> {ITEM_STARTED, BUILD_SOURCE, COMPILE_BOOK}));
        EXPECT_EQ(grabber.status().condition(), GRAB_COND_JOB_FAILED);
        EXPECT_EQ(narrow(grabber.last_failed_url), c.url);
        EXPECT_EQ(grabber.last_failed_result, c.result);
        EXPECT_FALSE(grabber.cancelled());
        // The neighbour on channel 0 must be complete in each of the three cases.
        EXPECT_NE(data(name + "good").find("<p>Good words</p>"), std::string::npos);
        EXPECT_EQ(data(name).find("again"), std::string::npos);
    }
    // Each loop was cut after the connector's redirects, tried once more.
    size_t loops = 0, refreshes = 0;
    std::ifstream in(log_file);
    for (std::string line; std::getline(in, line);) {
        loops += line.rfind("BEGIN c1 /c1/loop/", 0) == 0;
        refreshes += line.rfind("BEGIN c1 /c1/refresh", 0) == 0;
    }
    // A try makes one request and then one for each redirect followed, so MAX_REDIRECTS + 2 leaves
    // one to spare, and the factor 2 is the retry. The log is counted after the three cases, so
    // the prefixes keep the two kinds apart.
    EXPECT_LE(loops, 2u * (MAX_REDIRECTS + 2));
    EXPECT_LE(refreshes, 2u * (MAX_REDIRECTS + 2));
    // The trickling answer's connection was closed by the client.
    EXPECT_TRUE(test::wait_until("the trickle's connection closed", [&] {
        // The file is opened again at each poll, since the closing may be logged some time after
        // the run has ended.
        std::ifstream log(log_file);
        for (std::string line; std::getline(log, line);)
            if (line == "CLOSED c1 /c1/trickle")
                return true;
        return false;
    }));
}

// A site of depth 2 with one picture on every page: each page within the
// depth fetched once, the picture once under one name, and every link
// rewritten into the book naming an anchor that the data holds.
TEST_F(GrabberRun, ASiteToDepthTwoWithItsPictureDownloadedOnce)
{
    // The picture is only compared byte for byte and not decoded, so where the package is missing
    // a short text serves as well.
    std::string png = read_file("/usr/share/doc/libogg-dev/html/fish_xiph_org.png");
    if (png.empty())
        png = "not a picture, but bytes all the same";
    serve("logo.png", png);
    // The same relative address is used on the three pages, which is what should lead to a single
    // download.
    const std::string img = "<img src=\"logo.png?delay=10\" alt=\"logo\">";
    // The index links to A and to a named place in B, and A links to B again without the name. The
    // two addresses of B differ only after the #, so they must count as one page.
    serve("index.html",
        "<html><head><title>Index</title></head><body>" + img
            + "<a href=\"a.html?delay=10\">A</a> <a href=\"b.html?delay=10#sec\">B</a>"
              "</body></html>");
    serve("a.html",
        "<html><head><title>Page A</title></head><body>" + img
            + "<a href=\"b.html?delay=10\">B</a> <a href=\"c.html?delay=10\">C</a></body>"
              "</html>");
    serve("b.html",
        "<html><head><title>Page B</title></head><body>" + img
            + "<p>text</p><a name=\"sec\">Section</a><p>more</p></body></html>");
    // The page exists, so that a count of zero requests speaks for the depth limit: the index is
    // the first level, A and B are the second, and C would be the third.
    serve("c.html", "<html><body>too deep</body></html>");
    {
        NewsGrabber grabber(&web, record, &events);
        add(grabber, "site",
            "<site action=\"download-site\" max-levels=\"2\" get-pics=\"yes\"><url>"
                + at("index.html") + "</url></site>");
        grabber.run();
        EXPECT_TRUE(grabber.status().ok()) << grabber.status().error();
    }
    EXPECT_EQ(requests("index.html"), 1u);
    EXPECT_EQ(requests("a.html"), 1u);
    EXPECT_EQ(requests("b.html"), 1u);
    EXPECT_EQ(requests("c.html"), 0u);
    EXPECT_EQ(requests("logo.png"), 1u);
    std::string out = data("site");
    // One picture name on every page, and its file in the item folder.
    std::vector<std::string> names;
    // Steps through the text and takes what stands between the quotes; 5 is the length of the
    // searched prefix. The local at hides the fixture's function of that name inside this loop.
    for (size_t at = out.find("src=\""); at != std::string::npos; at = out.find("src=\"", at + 1))
        names.push_back(out.substr(at + 5, out.find('"', at + 5) - at - 5));
    // One for each of the three pages that were fetched; this also makes names[0] valid below.
    ASSERT_EQ(names.size(), 3u) << out;
    for (const std::string& n : names)
        EXPECT_EQ(n, names[0]);
    // The name in the data is relative to the item's folder, and the saved file must hold the
    // served bytes unchanged.
    EXPECT_EQ(read_file(folder / "site" / names[0]), png);
    // Every rewritten link names an anchor the data holds.
    size_t links = 0;
    for (size_t at = out.find("href=\"#"); at != std::string::npos;
         at = out.find("href=\"#", at + 1)) {
        // Here the prefix is 7 characters long, so the name begins right behind the #.
        std::string name = out.substr(at + 7, out.find('"', at + 7) - at - 7);
        ++links;
        if (name == "anchor")
            continue; // c.html: not followed
        // A link to a page finds the anchor element that opens it, while a link to a place within
        // a page, such as the section in B, finds a name attribute. Either one will do.
        bool held = out.find("<anchor>" + name + "</anchor>") != std::string::npos
            || out.find("name=\"" + name + "\"") != std::string::npos;
        EXPECT_TRUE(held) << name << " in " << out;
    }
    // Two links on the index and two on A make four, including the one to C, which keeps the bare
    // name because that page is not in the book.
    EXPECT_EQ(links, 4u) << out;
    EXPECT_NE(out.find("<title content=\"raw-text\">Page B</title>"), std::string::npos);
}

} // namespace
} // namespace quil
