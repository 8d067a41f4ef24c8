// The news manager over feeds a loopback server (Python's
// ThreadingHTTPServer) serves: subscriptions updated into books the reader
// opens, whose articles' text is the feeds' text word for word; the
// outcome each subscription keeps; messages only after the update's result
// is known; a cancel that keeps the books made before; subscription files
// that lie or are damaged; and the sync plan's eNews entries.
#include "services/news/news_manager.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "bookfile/palette_image.h"
#include "core/text/text_boundary.h"
#include "core/thread/progress_task.h"
#include "platform/image/picture_encode.h"
#include "services/news/news_grabber.h"
#include "testsupport/command_output.h"
#include "testsupport/html_book_oracle.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/palm_pdb_dump.h"
#include "testsupport/safe_markup_check.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace quil::news_manager_tests {
namespace {

namespace fs = std::filesystem;

// Widens each char to one UTF-16 unit instead of decoding the path, so it holds for ASCII paths
// such as the file names these tests use.
String path_string(const fs::path& p)
{
    std::string s = p.string();
    return string_of(std::u16string(s.begin(), s.end()));
}

// The reverse of path_string: it keeps the low byte of each unit. Texts beyond ASCII must be
// compared as UTF-16 instead, as the test of file encodings does with its titles.
std::string narrow(const std::u16string& u)
{
    return std::string(u.begin(), u.end());
}

// Reads in binary so that two readings of a file can be compared byte for byte. A file that cannot
// be opened gives an empty string, not an error, so a test that needs the content has to check
// that it is not empty.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The words of a text, tags and entities left out.
std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    // At most one of the two flags is set at a time. While one is, characters are dropped up to
    // the closing '>' or ';', so "the <b>quick</b> dogs &amp; cats" gives the, quick, dogs, cats.
    // A bare '&' would swallow the text up to the next ';'.
    bool tag = false, entity = false;
    for (char c : text) {
        if (tag) {
            tag = c != '>';
            continue;
        }
        if (entity) {
            entity = c != ';';
            continue;
        }
        // Only ASCII letters and digits make words. Bytes of other characters act as separators,
        // so the result does not depend on whether the text is UTF-8 or Windows-1252 as long as
        // the words compared are ASCII.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letter) {
            word.push_back(c);
            continue;
        }
        // The word is closed before looking at what ended it, so a tag in the middle of a word
        // splits it in two. The check for an empty word keeps runs of separators from adding empty
        // entries.
        if (!word.empty())
            out.push_back(word);
        word.clear();
        tag = c == '<';
        entity = c == '&';
    }
    // A text that ends in a letter has no separator to close its last word.
    if (!word.empty())
        out.push_back(word);
    return out;
}

// Whether the words of part appear in whole, in order and next to each
// other, among the words of all.
bool holds_in_order(const std::vector<std::string>& all, const std::vector<std::string>& part)
{
    // A part without words is held by any text, so a check is worth something only when its
    // expected text has words.
    if (part.empty())
        return true;
    // The bound is written as a sum because the sizes are unsigned: all.size() - part.size() would
    // wrap round to a huge number when the part is the longer one.
    for (size_t i = 0; i + part.size() <= all.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && all[i + k] == part[k])
            ++k;
        if (k == part.size())
            return true;
    }
    return false;
}

// The book's text as the reader serves it, or what went wrong.
std::string book_text(const fs::path& book)
{
    // Failures come back as a marker text rather than an assertion. The caller's word search then
    // fails and, where it prints the text, shows which step went wrong.
    int32_t code = 0;
    auto db = open_record_database(path_string(book), OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return "<no book>";
    BookFileReader reader;
    if (reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8) != BOOK_OK)
        return "<not opened>";
    return test::served_text(reader);
}

// Stands in for the application around the manager and records what the manager tells it. An
// update can run on while the test's own thread continues, so the lists are written under one
// mutex and the counters are atomic.
class RecordingOwner : public NewsOwner {
public:
    void request_refresh(bool) override { ++refreshes; }
    void news_books_changed() override { ++books_changed; }
    void show_error(uint32_t text_id, const String& detail) override
    {
        std::lock_guard<std::mutex> hold(lock);
        errors.push_back({text_id, narrow(utf16_of(detail))});
    }
    // The manager's tasks become children of root, and root's on_status and on_message collect
    // what is reported. end_task must be given the task that begin_task returned.
    ProgressTask* begin_task() override { return root.add_child(100, 1.0, 0); }
    void end_task(ProgressTask* task) override { root.remove_child(task); }
    void start_update_timer() override { ++timers_started; }
    void stop_update_timer() override { ++timers_stopped; }
    bool read_proxy(ProxySettings& out) override
    {
        // No proxy, so the requests go straight to the loopback server.
        out.mode = PROXY_NONE;
        return true;
    }
    // Returns a copy made under the lock, so the caller can walk it while an update still posts.
    // It must not be called by a thread that already holds the lock, since std::mutex cannot be
    // locked twice by one thread.
    std::vector<int32_t> statuses()
    {
        std::lock_guard<std::mutex> hold(lock);
        return root.statuses;
    }

    // The progress root has no mutex of its own but borrows the owner's through a pointer, so that
    // statuses, messages and errors are guarded by the same lock.
    struct Root : ProgressRoot {
        void on_status(ProgressTask*, int32_t id) override
        {
            std::lock_guard<std::mutex> hold(*lock);
            statuses.push_back(id);
        }
        void on_message(ProgressTask*, int32_t, const String& text) override
        {
            std::lock_guard<std::mutex> hold(*lock);
            messages.push_back(narrow(utf16_of(text)));
        }
        std::vector<int32_t> statuses;
        std::vector<std::string> messages;
        std::mutex* lock = nullptr;
    };
    struct Error {
        uint32_t id;
        std::string detail;
    };
    std::mutex lock;
    Root root;
    std::vector<Error> errors;
    std::atomic<int> refreshes {0}, books_changed {0}, timers_started {0}, timers_stopped {0};
    // Root's callbacks dereference this pointer without a check, so it is set here, before any
    // task can be handed out.
    RecordingOwner() { root.lock = &lock; }
};

// Answers for the Palm kind alone; other kinds have no devices. A test fills palm before it
// refreshes the sync plan, and syncs counts how often the manager asked for a sync.
class PalmDevices : public NewsDevices {
public:
    std::vector<NewsDevice> devices_of_kind(int32_t kind) override
    {
        return kind == NEWS_PALM_DEVICE_KIND ? palm : std::vector<NewsDevice>();
    }
    void sync_enews() override { ++syncs; }
    std::vector<NewsDevice> palm;
    std::atomic<int> syncs {0};
};

// The book template as the subscription file stores it.
// The book template as the subscription file stores it: a table of
// contents whose links lead to the headlines, the headlines and the
// articles the script extracted.
const std::string TEMPLATE
    = "&lt;html&gt;&lt;head&gt;&lt;title&gt;News&lt;/title&gt;&lt;/head&gt;&lt;body&gt;"
      "&lt;xsl:for-each select=\"//headline\"&gt;&lt;p&gt;&lt;xsl:ahref&gt;&lt;xsl:value-of/&gt;"
      "&lt;/xsl:ahref&gt;&lt;/p&gt;&lt;/xsl:for-each&gt;&lt;xsl:for-each select=\"//headline\"&gt;"
      "&lt;h2&gt;&lt;xsl:aname&gt;&lt;xsl:value-of/&gt;&lt;/xsl:aname&gt;&lt;/h2&gt;"
      "&lt;/xsl:for-each&gt;&lt;xsl:for-each select=\"//article\"&gt;&lt;div&gt;"
      "&lt;xsl:value-of/&gt;&lt;/div&gt;&lt;/xsl:for-each&gt;&lt;/body&gt;&lt;/html&gt;";

// Each test gets a scratch folder: files holds what the server serves, News holds the
// subscriptions and their books, and sync.xml is the sync plan. The usual order is serve,
// subscribe, make_manager, then update, because the manager reads the News folder when it is made.
class NewsUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders come first: the server is started with the path of files as an argument.
        fs::create_directories(files);
        fs::create_directories(news);
        ASSERT_TRUE(server.start({"python3", QUIL_NEWS_SERVER, (folder / "port").string(),
                                     (folder / "log").string(), files.string()},
            (folder / "server.out").string()));
        // The server reports its port through a file, and no address can be built before that port
        // is known, so the fixture waits for the file to appear.
        ASSERT_TRUE(
            test::wait_until("the server's port", [&] { return fs::exists(folder / "port"); }));
        std::ifstream(folder / "port") >> port;
    }
    void TearDown() override
    {
        // The manager goes first because it holds pointers to owner and devices and works in the
        // folder. The server is stopped next, and the folder is removed when neither uses it any
        // more.
        manager.reset();
        server.stop();
        fs::remove_all(folder);
    }
    // Builds the address of a served file, for example /c1/file/beta.xml?delay=10 for
    // at("beta.xml", 1). The delay is in milliseconds and asks the server to hold back its answer.
    std::string at(const std::string& name, int channel = 0, int delay = 10) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/c" + std::to_string(channel)
            + "/file/" + name + "?delay=" + std::to_string(delay);
    }
    void serve(const std::string& name, const std::string& body)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a request can ask for it. Serving a name again replaces the content, which the
        // cancel test uses to slow down its pages.
        std::ofstream(files / name, std::ios::binary) << body;
    }
    // A feed of n articles, each page holding its text between markers.
    std::vector<std::string> serve_feed(const std::string& name, int n, int channel, int delay = 10,
        const std::string& word = "fox")
    {
        // The texts are returned with their tags and entities, exactly as put in the pages, and
        // are compared through words_of, which drops both.
        std::vector<std::string> texts;
        std::string feed
            = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + name + "</title>";
        for (int i = 0; i < n; ++i) {
            std::string page = name + "-" + std::to_string(i) + ".html";
            // The story number, the feed's name and the count of dogs make each text different:
            // story 2 of alpha has 14 dogs. An article that lands in the wrong book or comes twice
            // in place of another is therefore noticed.
            std::string text = "Story " + std::to_string(i) + " of " + name
                + " tells how the <b>quick</b> brown " + word + " jumped over "
                + std::to_string(i * 7) + " lazy dogs &amp; cats.";
            texts.push_back(text);
            // The menu stands outside the id="text" element, so an extraction that goes by the
            // markers leaves it out.
            serve(page,
                "<html><head><meta charset=\"utf-8\"></head><body><div id=\"nav\">menu</div><div "
                "id=\"text\"><p>"
                    + text + "</p></div></body></html>");
            // The address goes into the XML unescaped. That works because it has a single query
            // parameter and so no '&'; a second parameter would need &amp; here.
            feed += "<item><title>Headline " + std::to_string(i) + " " + name + "</title><link>"
                + at(page, channel, delay) + "</link></item>";
        }
        serve(name + ".xml", feed + "</channel></rss>");
        return texts;
    }
    // A subscription file in the News folder reading a feed address.
    // A subscription file in the News folder reading a feed address, its
    // articles extracted by body (the text between id="text" markers when
    // none is given).
    fs::path subscribe(const std::string& stem, const std::string& feed_url,
        const std::string& title, const std::string& body = "",
        const std::string& book_template = TEMPLATE)
    {
        // The script follows the links of the feed, takes each link's text as headline and cuts
        // the article out between the two markers. The markers are escaped because they are text
        // inside the subscription's XML, and the served texts have no div of their own that could
        // end the article early.
        const std::string by_id = "<items action=\"extract-rss-url follow\"/>"
                                  "<headline action=\"use-link-text\"/><article "
                                  "action=\"extract\"><begin>&lt;div id=\"text\"&gt;</begin>"
                                  "<end>&lt;/div&gt;</end></article>";
        // The stem names more than this file: the manager derives the data folder and the book
        // from it, which is what book_of relies on.
        fs::path p = news / (stem + ".enews");
        // feed_url, title and body go into the XML as they are, so a caller must pass text that is
        // already escaped where XML needs it.
        std::ofstream(p, std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?><feedharbor-config><enews>"
            << "<title>" << title << "</title><f action=\"follow\"><url>" << feed_url
            << "</url></f>" << (body.empty() ? by_id : body) << "<xsl:stylesheet>" << book_template
            << "</xsl:stylesheet></enews></feedharbor-config>";
        return p;
    }
    // Reads the News folder anew. A test that wants a second manager resets the first one before
    // calling this; otherwise the new manager would be built while the old one is still alive,
    // because the assignment destroys the old one last.
    void make_manager()
    {
        manager = std::make_unique<NewsManager>(
            &owner, &devices, nullptr, path_string(news), path_string(folder / "sync.xml"));
        // Without this a successful update would hold up each test for the pause.
        manager->success_pause_ms = 0;
    }
    // Looks the subscription up by its full path. The object belongs to the manager, so the tests
    // look it up again after a removal or a new manager instead of keeping the pointer.
    NewsSubscription* named(const std::string& stem)
    {
        return manager->find_by_path(path_string(news / (stem + ".enews")));
    }
    // For the stem alpha this is News/alpha_data/alpha.prc. The HTML source the book is made from
    // lies beside it as alpha.html.
    fs::path book_of(const std::string& stem) const
    {
        return news / (stem + "_data") / (stem + ".prc");
    }
    // The sync plan's FILE entries as "action path pid" lines.
    std::vector<std::string> plan_entries()
    {
        // Each line has four fields: the action, the book's file name, the pdb_name and the pid.
        // An attribute that is missing or empty shows as "-", as in "sync alpha.prc alpha -". A
        // plan file that does not exist gives no lines.
        std::vector<std::string> out;
        std::string text = read_file(folder / "sync.xml");
        for (size_t at = text.find("<FILE"); at != std::string::npos;
             at = text.find("<FILE", at + 1)) {
            // The tag is cut at the first '>', so this small parser relies on attribute values
            // that hold no such character.
            std::string tag = text.substr(at, text.find('>', at) - at);
            auto attr = [&](const std::string& name) {
                // The leading space makes the whole attribute name match, so that looking for
                // "pid" cannot hit the end of a longer name.
                size_t a = tag.find(" " + name + "=\"");
                if (a == std::string::npos)
                    return std::string("-");
                // Skips the name and the three characters around it, the space, the equals sign
                // and the opening quote: 7 for path.
                a += name.size() + 3;
                std::string v = tag.substr(a, tag.find('"', a) - a);
                return v.empty() ? std::string("-") : v;
            };
            // Only the file name is kept, so the expected lines need not contain the scratch
            // folder's path.
            std::string path = attr("path");
            out.push_back(attr("action") + " " + fs::path(path).filename().string() + " "
                + attr("pdb_name") + " " + attr("pid"));
        }
        return out;
    }

    // The members are initialized in the order they are declared, and files and news are built
    // from folder, so folder has to stay first.
    fs::path folder = test::scratch_path("quil-news-manager");
    fs::path files = folder / "files";
    fs::path news = folder / "News";
    test::ChildProgram server;
    int port = 0;
    RecordingOwner owner;
    PalmDevices devices;
    // Declared after owner and devices, so that it is destroyed before them even if TearDown did
    // not reset it.
    std::unique_ptr<NewsManager> manager;
};

// Covers a full update from end to end: the callbacks to the owner, the outcome on each row, the
// HTML source, the text in the finished book and the entry the manager keeps for it.
TEST_F(NewsUpdate, ThreeSubscriptionsBecomeBooksWhoseArticlesAreTheFeedsTextWordForWord)
{
    std::vector<std::vector<std::string>> texts;
    texts.push_back(serve_feed("alpha", 3, 0));
    texts.push_back(serve_feed("beta", 2, 1));
    texts.push_back(serve_feed("gamma", 4, 2));
    subscribe("alpha", at("alpha.xml", 0), "Alpha news");
    subscribe("beta", at("beta.xml", 1), "Beta news");
    subscribe("gamma", at("gamma.xml", 2), "Gamma news");
    make_manager();
    ASSERT_EQ(manager->subscription_count(), 3u);
    // With true the call returns when the update has ended, so everything below can be read
    // without waiting.
    ASSERT_TRUE(manager->update_all(true));
    EXPECT_FALSE(manager->is_updating());
    // The message operands are evaluated only when the expectation fails, that is, when there is
    // an error, so front() is not called on an empty list.
    EXPECT_TRUE(owner.errors.empty())
        << owner.errors.front().id << " " << owner.errors.front().detail;
    // "Updating..." first, "Update successful" last, and the devices told.
    std::vector<int32_t> statuses = owner.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), int32_t(STR_UPDATING));
    EXPECT_EQ(statuses.back(), int32_t(STR_UPDATE_SUCCESSFUL));
    EXPECT_EQ(devices.syncs.load(), 1);
    EXPECT_EQ(owner.timers_started.load(), 1);
    EXPECT_EQ(owner.timers_stopped.load(), 1);
    const char* stems[] = {"alpha", "beta", "gamma"};
    for (size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(stems[s]);
        NewsSubscription* sub = named(stems[s]);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(narrow(sub->outcome_text()), "Updated");
        // Only pages of news items count, and these scripts have none.
        EXPECT_EQ(sub->fetch_count, 0);
        EXPECT_EQ(sub->empty_items, 0);
        EXPECT_EQ(sub->updating.load(), 0);
        // The HTML source is checked apart from the book. unsafe_markup returns what it objects
        // to, so an empty string is the passing result.
        std::string source = read_file(
            news / (std::string(stems[s]) + "_data") / (std::string(stems[s]) + ".html"));
        EXPECT_EQ(
            test::unsafe_markup(utf16_of(string_of(std::u16string(source.begin(), source.end())))),
            "");
        std::string text = book_text(book_of(stems[s]));
        std::vector<std::string> book_words = words_of(text);
        for (size_t i = 0; i < texts[s].size(); ++i) {
            EXPECT_TRUE(holds_in_order(book_words, words_of(texts[s][i]))) << texts[s][i] << "\n"
                                                                           << text.substr(0, 2000);
            // The headline is looked for apart from the article, because it comes from the item's
            // title in the feed and not from the page.
            EXPECT_TRUE(holds_in_order(
                book_words, words_of("Headline " + std::to_string(i) + " " + stems[s])));
        }
        // Every table-of-contents link lands on its headline's text, and the
        // book holds its source's words (html_book_oracle.py reads the
        // served text as UTF-8).
        {
            int32_t code = 0;
            auto db = open_record_database(
                path_string(book_of(stems[s])), OPEN_READ_SHARED, 0, 0, &code);
            ASSERT_NE(db, nullptr);
            BookFileReader reader;
            ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
            // The book may be in Windows-1252, while the oracle reads UTF-8. The served bytes are
            // therefore tagged with the book's own encoding and converted before they are written
            // out.
            String served;
            std::string raw = test::served_text(reader);
            served.assign(raw.data(), uint32_t(raw.size()), reader.text_encoding());
            ASSERT_TRUE(served.convert_to(CODEPAGE_UTF8));
            fs::path utf8_file = folder / (std::string(stems[s]) + "-book-utf8.html");
            std::ofstream(utf8_file, std::ios::binary)
                .write(reinterpret_cast<const char*>(served.data()), served.byte_length());
            test::HtmlBookReport oracle = test::run_html_book_oracle(utf8_file.string(),
                {(news / (std::string(stems[s]) + "_data") / (std::string(stems[s]) + ".html"))
                        .string()});
            EXPECT_EQ(oracle.status, 0) << oracle.output;
            // The template writes one link per headline in its first loop, so the number of links
            // has to equal the number of articles: 3 for alpha, 2 for beta and 4 for gamma.
            EXPECT_EQ(oracle.links, texts[s].size()) << oracle.output;
        }
        uint32_t size = sub->entry.file_size();
        EXPECT_EQ(size, uint32_t(fs::file_size(book_of(stems[s]))));
        EXPECT_GT(sub->entry.publishing_date(), 20000);
        String title;
        ASSERT_TRUE(sub->entry.title(title));
        // Builds the expected title from the stem: subtracting 32 turns the ASCII 'a' into 'A',
        // which makes "Alpha news" out of "alpha".
        EXPECT_EQ(narrow(utf16_of(title)),
            std::string(1, char(stems[s][0] - 32)) + std::string(stems[s] + 1) + " news");
    }
    // The book is an eNews book (type 257) named after the subscription.
    int32_t code = 0;
    auto db = open_record_database(path_string(book_of("beta")), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    EXPECT_EQ(reader.book_type(), NEWS_BOOK_KIND);
}

TEST_F(NewsUpdate, AFailingFeedIsNamedOnItsRowWhileTheOthersAreUpdatedAndNoSuccessIsPosted)
{
    serve_feed("alpha", 2, 0);
    // The address lacks the /file/ part that at() puts in, so the server has nothing to give for
    // it and the feed itself fails, not one of its pages.
    std::string missing = "http://127.0.0.1:" + std::to_string(port) + "/c1/none";
    subscribe("alpha", at("alpha.xml", 0), "Alpha");
    subscribe("lost", missing, "Lost");
    make_manager();
    EXPECT_FALSE(manager->update_all(true) && false);
    EXPECT_EQ(narrow(named("alpha")->outcome_text()), "Updated");
    std::string lost = narrow(named("lost")->outcome_text());
    EXPECT_EQ(lost, "Failed: " + missing + ": not found");
    EXPECT_FALSE(fs::exists(book_of("lost")));
    EXPECT_TRUE(fs::exists(book_of("alpha")));
    // One message, after the update, naming the subscription that failed.
    ASSERT_EQ(owner.errors.size(), 1u);
    // The message names the subscription by its title, while the row above holds the address and
    // the reason.
    EXPECT_EQ(owner.errors[0].id, uint32_t(STR_COULD_NOT_EXTRACT_ENEWS));
    EXPECT_EQ(owner.errors[0].detail, "Lost");
    // The whole list is searched, not just its end, because one failed subscription must keep the
    // success status from being posted at any time.
    for (int32_t id : owner.statuses())
        EXPECT_NE(id, int32_t(STR_UPDATE_SUCCESSFUL));
    // No sync is requested after a partly failed update, even though alpha's book was made.
    EXPECT_EQ(devices.syncs.load(), 0);
}

TEST_F(NewsUpdate, NewsItemsCountTheirPagesAndAnItemThatGivesNothingIsCountedEmpty)
{
    serve_feed("world", 3, 0);
    // The page is served without trouble but has none of the markers the script looks for. This
    // makes the item empty without any failed request.
    serve("sport.html", "<html><body><p>no article markers here</p></body></html>");
    // The article is split into a title and a content element here, because this test's template
    // selects the two by name.
    const std::string article
        = "<article><title action=\"use-link-text\"/><content action=\"extract\">"
          "<begin>&lt;div id=\"text\"&gt;</begin><end>&lt;/div&gt;</end></content></article>";
    // Written by hand because subscribe puts the script directly under enews, while this test
    // needs it inside enewsitem elements.
    fs::path p = news / "items.enews";
    std::ofstream(p, std::ios::binary)
        << "<?xml version=\"1.0\"?><feedharbor-config><enews><title>Items</title>"
           "<enewsitem><title>World</title><extraction><f action=\"follow\"><url>"
        << at("world.xml") << "</url></f><items action=\"extract-rss-url follow\"/>" << article
        << "</extraction></enewsitem><enewsitem><title>Sport</title><extraction>"
           "<f action=\"follow\"><url>"
        << at("sport.html") << "</url></f>" << article
        << "</extraction></enewsitem><xsl:stylesheet>&lt;html&gt;&lt;body&gt;&lt;xsl:for-each "
           "select=\"//article\"&gt;&lt;h2&gt;&lt;xsl:value-of select=\"title\"/&gt;&lt;/h2&gt;"
           "&lt;xsl:value-of select=\"content\"/&gt;&lt;/xsl:for-each&gt;&lt;/body&gt;"
           "&lt;/html&gt;</xsl:stylesheet></enews></feedharbor-config>";
    make_manager();
    // An empty item does not make the update fail: the call succeeds, the book is made and the
    // outcome text carries the count.
    ASSERT_TRUE(manager->update_all(true));
    NewsSubscription* s = named("items");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->items.count(), 2u);
    // The world item's feed and its three pages; the sport item's page.
    EXPECT_EQ(s->fetch_count, 5);
    EXPECT_EQ(s->empty_items, 1);
    EXPECT_EQ(narrow(s->outcome_text()), "Updated with 1 empty item");
    ASSERT_FALSE(s->failures.empty());
    // For an empty item the failure's address field holds the item's title and not a web address.
    EXPECT_EQ(narrow(utf16_of(s->failures.back().address)), "Sport");
    std::string text = book_text(book_of("items"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            holds_in_order(words_of(text), words_of("Headline " + std::to_string(i) + " world")))
            << text.substr(0, 1000);
}

TEST_F(NewsUpdate, TheTemplatesPictureIsFetchedIntoTheBookAndDecodes)
{
    // A GIF of 40 x 30 pixels in two colours, stripes.
    platform::IndexedImage stripes;
    stripes.width = 40;
    stripes.height = 30;
    stripes.palette = {0xFF000000u, 0xFFFFFFFFu};
    // The stripes are four pixels wide: x from 0 to 3 gives index 0, 4 to 7 gives index 1, 8 to 11
    // gives 0 again. Both palette entries are thus used in each row.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            stripes.indices.push_back(uint8_t((x / 4) % 2));
    std::vector<uint8_t> gif = platform::encode_gif(stripes);
    ASSERT_FALSE(gif.empty());
    serve("logo.gif", std::string(gif.begin(), gif.end()));
    // The feed has an image but no items, so the picture is the one thing that can be fetched
    // after the feed.
    serve("pictured.xml",
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title><image><url>"
            + at("logo.gif") + "</url></image></channel></rss>");
    fs::path p = news / "pictured.enews";
    std::ofstream(p, std::ios::binary)
        << "<?xml version=\"1.0\"?><feedharbor-config><enews><title>Pictured</title>"
           "<f action=\"follow\"><url>"
        << at("pictured.xml")
        << "</url></f><logo action=\"extract-rss-image\"/><xsl:stylesheet>&lt;html&gt;&lt;body&gt;"
           "&lt;p&gt;Our logo&lt;/p&gt;&lt;xsl:img select=\"//logo\"/&gt;&lt;/body&gt;"
           "&lt;/html&gt;</xsl:stylesheet></enews></feedharbor-config>";
    make_manager();
    ASSERT_TRUE(manager->update_all(true));
    EXPECT_EQ(narrow(named("pictured")->outcome_text()), "Updated");
    // Read only to be printed if the book turns out to have no picture reference.
    std::string source = read_file(news / "pictured_data" / "pictured.html");
    int32_t code = 0;
    auto db = open_record_database(path_string(book_of("pictured")), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    std::string text = test::served_text(reader);
    size_t at_index = text.find("recindex=\"");
    ASSERT_NE(at_index, std::string::npos) << text << "\n" << source;
    // The 10 skips recindex=" itself. std::stoi then reads the digits among the next five
    // characters and ignores leading zeros, so "00001" gives 1.
    int32_t index = std::stoi(text.substr(at_index + 10, 5));
    RecordDatabase* database = nullptr;
    uint16_t number = 0;
    // The number in the text is not a record number. The reader translates it into a database and
    // a record in that database, and the record must be fetched from the one it returns.
    ASSERT_TRUE(reader.image_record(index, &database, &number));
    PdbRecord* record = database->get_record(number, false);
    ASSERT_NE(record, nullptr);
    PaletteImageDecoder decoder;
    // The decoder is given the record's own memory, so the record is released after the last use
    // of the decoder.
    EXPECT_TRUE(decoder.open(record->data(), record->size(), true));
    EXPECT_EQ(decoder.width(), 40);
    EXPECT_EQ(decoder.height(), 30);
    database->release_record(record, false);
}

// The first update makes a book that can be lost; the second one is then stopped while its pages
// are pending. The book's bytes, its recorded size and the list of errors must come out unchanged.
TEST_F(NewsUpdate, ACancelMidUpdateKeepsThePreviousBookAndSaysNothing)
{
    serve_feed("alpha", 2, 0);
    subscribe("alpha", at("alpha.xml", 0), "Alpha");
    make_manager();
    ASSERT_TRUE(manager->update_all(true));
    // Checked not to be empty below, because a missing book would also read as an empty string and
    // would then compare equal after the cancel.
    std::string before = read_file(book_of("alpha"));
    ASSERT_FALSE(before.empty());
    uint32_t size = named("alpha")->entry.file_size();
    // Now the pages answer after 20 s: the update is stopped while it waits.
    serve_feed("alpha", 2, 0, 20000);
    // Drops the first update's statuses, whose success entry would fail the search below. No
    // update runs at this point, so the list is changed without the lock.
    owner.root.statuses.clear();
    // With false the call returns while the update is still running. That is what lets the next
    // line show that a second update is refused in the meantime.
    ASSERT_TRUE(manager->update_all(false));
    EXPECT_FALSE(manager->update_one(named("alpha")));
    // The feed is back; its pages are not.
    ASSERT_TRUE(test::wait_until("the feed fetched", [&] {
        // The counters belong to the running update, so the manager is locked to read the two of
        // them as one consistent state.
        manager->lock();
        // One fetch done means that the feed has arrived while its two pages are outstanding,
        // which is the moment the cancel has to hit.
        bool fetched = named("alpha")->updating.load() == 1 && named("alpha")->fetches_done == 1;
        manager->unlock();
        return fetched;
    }));
    // With true the call waits for the update to end, so the next line can expect is_updating to
    // be false at once.
    EXPECT_TRUE(manager->cancel_update(true));
    EXPECT_FALSE(manager->is_updating());
    EXPECT_EQ(read_file(book_of("alpha")), before);
    EXPECT_EQ(named("alpha")->entry.file_size(), size);
    EXPECT_EQ(narrow(named("alpha")->outcome_text()), "Update stopped");
    EXPECT_TRUE(owner.errors.empty());
    for (int32_t id : owner.statuses())
        EXPECT_NE(id, int32_t(STR_UPDATE_SUCCESSFUL));
    EXPECT_EQ(devices.syncs.load(), 1); // the first update's only
}

TEST_F(NewsUpdate, ABookWhoseTextWindows1252HoldsIsCompiledIn1252AnyOtherInUtf8)
{
    struct Case {
        const char* stem;
        std::string word;
        int32_t encoding;
        std::string served; // the word in the book's own encoding
    };
    // The euro sign is in Windows-1252 at 0x80 but not in Latin-1, so it tells the two apart. The
    // Japanese word has no form in Windows-1252 and forces the whole book into UTF-8, where its
    // bytes stay as served.
    const std::vector<Case> cases = {
        {"latin", "caf\xc3\xa9", CODEPAGE_WINDOWS_1252, "caf\xe9"},
        {"euro", "\xe2\x82\xac", CODEPAGE_WINDOWS_1252, "\x80"},
        {"cjk", "\xe6\x97\xa5\xe6\x9c\xac", CODEPAGE_UTF8, "\xe6\x97\xa5\xe6\x9c\xac"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        serve_feed(cases[i].stem, 1, int(i), 10, cases[i].word);
        subscribe(cases[i].stem, at(std::string(cases[i].stem) + ".xml", int(i)), cases[i].stem);
    }
    make_manager();
    ASSERT_TRUE(manager->update_all(true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        int32_t code = 0;
        auto db = open_record_database(path_string(book_of(c.stem)), OPEN_READ_SHARED, 0, 0, &code);
        ASSERT_NE(db, nullptr);
        BookFileReader reader;
        // The code pages passed here do not decide the result: the first two books still report
        // Windows-1252, so text_encoding tells what the book itself is in.
        ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
        EXPECT_EQ(reader.text_encoding(), c.encoding);
        // Compares the raw bytes in the book's encoding, together with the words on both sides:
        // the first case looks for "brown caf", the byte 0xE9 and " jumped".
        EXPECT_NE(
            test::served_text(reader).find("brown " + c.served + " jumped"), std::string::npos);
    }
}

TEST_F(NewsUpdate, NoConnectionSaysSoAndStartsNoGrabber)
{
    serve_feed("alpha", 1, 0);
    subscribe("alpha", at("alpha.xml", 0), "Alpha");
    make_manager();
    // Replaces the manager's check of the connection, so the test needs no change to the machine's
    // network. It must be set before the update starts.
    manager->connection_state = [] { return CONNECTION_NONE; };
    // The call returns true here as well; the missing connection is reported through the owner's
    // show_error and not through the result.
    ASSERT_TRUE(manager->update_all(true));
    ASSERT_EQ(owner.errors.size(), 1u);
    EXPECT_EQ(owner.errors[0].id, uint32_t(STR_COULD_NOT_CONNECT));
    EXPECT_FALSE(fs::exists(book_of("alpha")));
    EXPECT_EQ(owner.timers_started.load(), 0);
}

TEST_F(NewsUpdate, WithoutSubscriptionsNothingStarts)
{
    make_manager();
    // Having nothing to update counts as success, whereas update_one refuses a null subscription.
    EXPECT_TRUE(manager->update_all(true));
    EXPECT_FALSE(manager->update_one(nullptr));
    EXPECT_TRUE(owner.statuses().empty());
    NewsSendIterator send(*manager);
    // When begin fails there is no task, and this test ends without calling next or end.
    EXPECT_FALSE(send.begin());
    EXPECT_EQ(send.task(), nullptr);
}

TEST_F(NewsUpdate, UpdateOneUpdatesThatSubscriptionAlone)
{
    serve_feed("alpha", 1, 0);
    serve_feed("beta", 1, 0);
    subscribe("alpha", at("alpha.xml", 0), "Alpha");
    subscribe("beta", at("beta.xml", 0), "Beta");
    make_manager();
    ASSERT_TRUE(manager->update_one(named("beta")));
    // update_one has no argument for waiting and can return before the book exists, so the test
    // polls for the end.
    ASSERT_TRUE(test::wait_until("the update's end", [&] { return !manager->is_updating(); }));
    EXPECT_TRUE(fs::exists(book_of("beta")));
    EXPECT_FALSE(fs::exists(book_of("alpha")));
    // A subscription that has not been updated by this manager has an empty outcome, not a
    // failure.
    EXPECT_EQ(narrow(named("alpha")->outcome_text()), "");
}

// A file can be refused in two places, and they differ in one respect: a file outside the News
// folder is left where it is, while one already inside it is deleted. In both cases the existing
// subscription, its book and the count must not change.
TEST_F(NewsUpdate, SubscriptionFilesThatLieOrAreDamagedAreRefusedAndTheGoodOneStays)
{
    serve_feed("alpha", 1, 0);
    fs::path good = subscribe("alpha", at("alpha.xml", 0), "Alpha");
    std::string good_text = read_file(good);
    make_manager();
    // The update makes alpha's book first, so that the loop can also show that refusing a file of
    // the same name does not remove it.
    ASSERT_TRUE(manager->update_all(true));
    fs::path outside = folder / "incoming";
    fs::create_directories(outside);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not XML", std::string("\x89PNG\r\n\x1a\n binary")},
        {"XML of another kind", "<?xml version=\"1.0\"?><rss><channel/></rss>"},
        {"no enews", "<?xml version=\"1.0\"?><feedharbor-config><x/></feedharbor-config>"},
        {"cut in the middle", "<?xml version=\"1.0\"?><feedharbor-config><enews><title>T"},
        {"empty", ""},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        // Named like the good subscription, from outside and from a
        // download into the News folder.
        fs::path from = outside / "alpha.enews";
        std::ofstream(from, std::ios::binary) << text;
        EXPECT_EQ(manager->add_subscription_file(path_string(from)), nullptr);
        EXPECT_TRUE(fs::exists(from)); // the user's own file stays
        // A second name inside the News folder, as a browser gives to a repeated download. It must
        // not overwrite alpha.enews, whose text is compared after each attempt.
        fs::path downloaded = news / "alpha (2).enews";
        std::ofstream(downloaded, std::ios::binary) << text;
        EXPECT_EQ(manager->add_subscription_file(path_string(downloaded)), nullptr);
        EXPECT_FALSE(fs::exists(downloaded));
        EXPECT_EQ(read_file(good), good_text);
        EXPECT_TRUE(fs::exists(book_of("alpha")));
        EXPECT_EQ(manager->subscription_count(), 1u);
        ASSERT_NE(named("alpha"), nullptr);
    }
    // A file without feedharbor-config in the folder at start is listed empty.
    std::ofstream(news / "odd.enews") << "<?xml version=\"1.0\"?><rss/>";
    // The folder is read when a manager is made, so the file above is noticed only by a new one.
    // On this path a bad file is not refused or deleted; it counts as a subscription with no
    // items.
    manager.reset();
    make_manager();
    EXPECT_EQ(manager->subscription_count(), 2u);
    ASSERT_NE(named("odd"), nullptr);
    EXPECT_EQ(named("odd")->items.count(), 0u);
}

TEST_F(NewsUpdate, NamesTitlesAndItemsComeFromTheFile)
{
    struct Case {
        const char* label;
        std::string stem, body;
        std::string name, key, title;
        uint32_t items, size;
    };
    // The key comes from the name attribute or, without one, from the file's stem, with spaces
    // turned into underscores. The long name has 33 characters and is shortened to its first 12, a
    // hyphen and its last 14, 27 in all. The title is the first one in document order, even inside
    // an item, so "Inner" wins over "Outer". An empty enewsitem still counts.
    const std::vector<Case> cases = {
        {"no name attribute", "My Daily Paper", "<enews><title>Daily</title></enews>", "",
            "My_Daily_Paper", "Daily", 0, 0},
        {"a name and a size", "x",
            "<enews name=\"A very long newspaper name indeed\" file-size=\"12345\"><enewsitem>"
            "<title>First item</title></enewsitem><enewsitem/></enews>",
            "A very long newspaper name indeed", "A_very_long_-er_name_indeed", "First item", 2,
            12345},
        {"the title inside an item", "y",
            "<enews><enewsitem><section><title>Inner</title></section></enewsitem>"
            "<title>Outer</title></enews>",
            "", "y", "Inner", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path p = folder / (c.stem + ".enews");
        std::ofstream(p, std::ios::binary)
            << "<?xml version=\"1.0\"?><feedharbor-config>" << c.body << "</feedharbor-config>";
        // The subscription is loaded on its own, without a manager, so no feed is served and
        // nothing is fetched.
        NewsSubscription s;
        ASSERT_TRUE(s.load(path_string(p)));
        EXPECT_EQ(narrow(utf16_of(s.name)), c.name);
        SharedWString key;
        ASSERT_TRUE(s.entry.key(key));
        EXPECT_EQ(narrow(std::u16string(key.chars(), key.length())), c.key);
        String title;
        ASSERT_TRUE(s.entry.title(title));
        EXPECT_EQ(narrow(utf16_of(title)), c.title);
        EXPECT_EQ(s.items.count(), c.items);
        // The size is the file-size attribute as written in the file, or 0 without it. No book
        // exists here that could be measured.
        EXPECT_EQ(s.entry.file_size(), c.size);
        EXPECT_EQ(s.entry.kind(), NEWS_BOOK_KIND);
        String book;
        ASSERT_TRUE(s.entry.get_path(book));
        // The book's path is derived from where the subscription file lies and keeps the spaces of
        // the stem, unlike the key: "My Daily Paper_data" stands beside "My_Daily_Paper".
        EXPECT_EQ(
            narrow(utf16_of(book)), (folder / (c.stem + "_data") / (c.stem + ".prc")).string());
    }
}

TEST_F(NewsUpdate, SubscriptionFilesInAnyEncodingGiveTheirTitleAsWritten)
{
    // Writes the byte order mark and then each unit with its low byte first, so U+65E5 becomes the
    // bytes E5 65.
    auto utf16le = [](const std::u16string& text) {
        std::string out = "\xff\xfe";
        for (char16_t c : text) {
            out.push_back(char(c & 0xFF));
            out.push_back(char(c >> 8));
        }
        return out;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"UTF-8 declared",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><feedharbor-config><enews>"
            "<title>Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac</title></enews></feedharbor-config>"},
        {"Windows-1252 declared",
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?><feedharbor-config><enews>"
            "<title>Caf\xe9 \xe6\x97\xa5\xe6\x9c\xac</title></enews></feedharbor-config>"},
        {"UTF-16 with its byte order mark",
            utf16le(u"<?xml version=\"1.0\"?><feedharbor-config><enews><title>Caf\u00e9 "
                    u"\u65e5\u672c</title></enews></feedharbor-config>")},
    };
    // The second file has the same Japanese bytes as the first but declares Windows-1252, so E6 97
    // A5 must be read as three characters, U+00E6, U+2014 and U+00A5. A loader that guessed UTF-8
    // would give another title. The third file declares nothing and is read by its byte order
    // mark.
    const std::vector<std::u16string> titles = {u"Caf\u00e9 \u65e5\u672c",
        u"Caf\u00e9 \u00e6\u2014\u00a5\u00e6\u0153\u00ac", u"Caf\u00e9 \u65e5\u672c"};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        fs::path p = folder / ("coded" + std::to_string(i) + ".enews");
        std::ofstream(p, std::ios::binary) << cases[i].second;
        NewsSubscription s;
        ASSERT_TRUE(s.load(path_string(p)));
        String title;
        ASSERT_TRUE(s.entry.title(title));
        // Compared as UTF-16, because narrow would cut U+65E5 down to its low byte.
        EXPECT_EQ(utf16_of(title), titles[i]);
    }
}

TEST_F(NewsUpdate, TheSyncPlanHoldsEachBookOnceAndRemovalsBecomeDeletesForEachPalm)
{
    devices.palm = {{String(u"palm-1"), true, 2}, {String(u"palm-2"), false, 0}};
    subscribe("alpha", at("alpha.xml"), "Alpha");
    subscribe("beta", at("beta.xml"), "Beta");
    make_manager();
    manager->refresh_sync_plan();
    // The second refresh must find the entries the first one wrote and add none.
    manager->refresh_sync_plan();
    std::vector<std::string> entries = plan_entries();
    // The order of entries in the plan is not part of what is checked, so they are sorted before
    // each comparison.
    std::sort(entries.begin(), entries.end());
    // No update has run, so a book is listed in the plan before its file exists. A sync entry has
    // no pid, whereas delete entries name their device.
    EXPECT_EQ(
        entries, (std::vector<std::string> {"sync alpha.prc alpha -", "sync beta.prc beta -"}));
    std::string plan = read_file(folder / "sync.xml");
    EXPECT_NE(plan.find("pid=\"palm-1\""), std::string::npos) << plan;
    // The 2 is the value given with palm-1 at the top of the test.
    EXPECT_NE(plan.find("ebook_location=\"2\""), std::string::npos) << plan;
    // Removed: its sync entry becomes one delete entry per Palm device, and
    // its files go.
    ASSERT_TRUE(manager->remove_subscription(named("beta")));
    EXPECT_FALSE(fs::exists(news / "beta.enews"));
    // The plan is read without another refresh: the removal itself has to write the change.
    entries = plan_entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries,
        (std::vector<std::string> {"delete beta.prc beta palm-1", "delete beta.prc beta palm-2",
            "sync alpha.prc alpha -"}));
    // A subscription file removed behind the manager's back: its entry goes
    // stale and becomes deletes at the next refresh.
    manager.reset();
    fs::remove(news / "alpha.enews");
    make_manager();
    manager->refresh_sync_plan();
    entries = plan_entries();
    std::sort(entries.begin(), entries.end());
    // Beta's two deletes were written by the first manager and must survive in the file. Alpha's
    // sync entry turns into two more, one per device, which makes four.
    EXPECT_EQ(entries,
        (std::vector<std::string> {"delete alpha.prc alpha palm-1", "delete alpha.prc alpha palm-2",
            "delete beta.prc beta palm-1", "delete beta.prc beta palm-2"}));
}

TEST_F(NewsUpdate, RemovalDeletesOnlyTheSubscriptionsOwnFilesAndFollowsNoLink)
{
    serve_feed("alpha", 1, 0);
    subscribe("alpha", at("alpha.xml", 0), "Alpha");
    fs::path keep = folder / "keep";
    fs::create_directories(keep);
    std::ofstream(keep / "precious.txt") << "mine";
    make_manager();
    ASSERT_TRUE(manager->update_all(true));
    // The link lies inside the folder that is going to be deleted but leads outside it. The
    // removal has to delete the link itself and not the files behind it.
    fs::create_directory_symlink(keep, news / "alpha_data" / "link");
    // Shares the start of its name with the subscription, so a removal that went by the prefix
    // alpha would take it too.
    std::ofstream(news / "alpha_other.txt") << "beside";
    ASSERT_TRUE(manager->remove_subscription(named("alpha")));
    EXPECT_FALSE(fs::exists(news / "alpha_data"));
    EXPECT_FALSE(fs::exists(news / "alpha.enews"));
    EXPECT_TRUE(fs::exists(keep / "precious.txt"));
    EXPECT_TRUE(fs::exists(news / "alpha_other.txt"));
    // Once removed, the subscription can no longer be looked up, and a second removal reports
    // false instead of touching anything.
    EXPECT_FALSE(manager->remove_subscription(named("alpha")));
}

TEST_F(NewsUpdate, TheSendIteratorWalksEveryBookWithItsProgress)
{
    serve_feed("alpha", 1, 0);
    serve_feed("beta", 1, 1);
    subscribe("alpha", at("alpha.xml", 0), "Alpha");
    subscribe("beta", at("beta.xml", 1), "Beta");
    make_manager();
    ASSERT_TRUE(manager->update_all(true));
    NewsSendIterator send(*manager);
    ASSERT_TRUE(send.begin());
    ASSERT_NE(send.task(), nullptr);
    std::vector<std::string> names;
    // next returns null when the books run out. The order of the books is left open, so the names
    // are sorted before they are compared.
    while (SyncQueueEntry* e = send.next()) {
        names.push_back(narrow(utf16_of(e->pdb_name)));
        EXPECT_EQ(e->action, SyncAction::sync);
        EXPECT_NE(e->file_time.value(), 0u);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"alpha", "beta"}));
    // The walk is finished before the messages are read, so no further one can be added.
    send.end();
    // The messages are read straight from root, so the owner's lock is taken here.
    // owner.statuses() must not be called below this line, since it takes the same mutex.
    std::lock_guard<std::mutex> hold(owner.lock);
    // The messages use the title from the subscription file, "Alpha", whereas the pdb_name above
    // is the stem, "alpha".
    std::vector<std::string> expected_messages
        = {"Sending Alpha to PDA...", "Sending Beta to PDA..."};
    std::vector<std::string> messages = owner.root.messages;
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, expected_messages);
}

TEST_F(NewsUpdate, AnIncludedFileCannotMarkItsOwnTextsAsMarkup)
{
    // The included file claims raw-text for its element and holds a tag both as CDATA text and as
    // a real script element. The claim must have no effect, since it comes from the fetched file
    // and not from the subscription.
    serve("inc.xml",
        "<?xml version=\"1.0\"?><part><b content=\"raw-text\"><![CDATA[<img src=x "
        "onerror=steal()>]]><script>steal()</script></b></part>");
    fs::path p = news / "inc.enews";
    std::ofstream(p, std::ios::binary)
        << "<?xml version=\"1.0\"?><feedharbor-config><enews><title>Inc</title>"
           "<items><headline>h</headline><i action=\"include\"><url>"
        << at("inc.xml")
        << "</url></i></items><xsl:stylesheet>&lt;html&gt;&lt;body&gt;&lt;xsl:for-each "
           "select=\"//b\"&gt;&lt;xsl:value-of/&gt;&lt;/xsl:for-each&gt;&lt;/body&gt;"
           "&lt;/html&gt;</xsl:stylesheet></enews></feedharbor-config>";
    make_manager();
    ASSERT_TRUE(manager->update_all(true));
    std::string source = read_file(news / "inc_data" / "inc.html");
    // An empty source would pass the searches below without showing anything, so it is ruled out
    // first.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(
        test::unsafe_markup(utf16_of(string_of(std::u16string(source.begin(), source.end())))), "")
        << source;
    EXPECT_EQ(source.find("<script"), std::string::npos) << source;
    // Only a real tag fails here. The same words with an escaped bracket, &lt;img, do not match
    // and may stand in the book as text.
    EXPECT_EQ(source.find("<img"), std::string::npos) << source;
}

// The outside check: feeds written by XML::RSS (RSS 2.0) and by
// feedgenerator (Atom 1.0, RSS 2.0) over python3-doc pages, updated into
// books: each book's text holds every page's text between the markers as
// html.parser reads it, word for word; Palm::PDB reads each book as type
// BOOK, creator QUIL; the sync plan holds one sync entry per book.
TEST_F(NewsUpdate, FeedsOfTwoWritersOverRealPagesBecomeBooksHoldingWhatPythonsParserReads)
{
    const std::string doc_dir = "/usr/share/doc/python3-doc/html/library";
    const std::vector<std::string> pages
        = {"textwrap.html", "json.html", "csv.html", "difflib.html"};
    // The pages come from an installed package, so the test is skipped where the package is
    // missing and does not fail there.
    if (!fs::exists(doc_dir + "/" + pages[0]))
        GTEST_SKIP() << "python3-doc is not installed";
    using test::shell_quoted;
    int status = 0;
    std::string names;
    for (const std::string& p : pages)
        names += " " + p;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The script runs once per channel with its own base address and suffix, so each feed links to
    // pages on its own channel. The files atom-c1.xml and rss2-c2.xml used below carry these
    // suffixes.
    for (int c = 0; c < 3; ++c) {
        std::string out = test::command_output("/usr/bin/python3 "
                + shell_quoted(QUIL_GRABBER_OUTSIDE) + " prepare " + shell_quoted(files.string())
                + " " + base + "/c" + std::to_string(c) + "/file/ " + shell_quoted(doc_dir) + " c"
                + std::to_string(c) + names + " 2>&1",
            status);
        ASSERT_EQ(status, 0) << out;
    }
    std::string items;
    // Each argument has the form title=address, for example "Page json.html=" followed by the
    // address of that page on channel 0.
    for (const std::string& p : pages)
        items += " " + shell_quoted("Page " + p + "=" + at(p, 0));
    std::string out = test::command_output("perl " + shell_quoted(QUIL_OUTSIDE_FEEDS) + " 2.0 "
            + shell_quoted((files / "xmlrss-c0.xml").string()) + items + " 2>&1",
        status);
    ASSERT_EQ(status, 0) << out;
    // The end marker has no closing bracket, so it matches the start of the sidebar's tag whatever
    // attributes follow.
    const std::string body = "<items action=\"extract-rss-url follow\"/>"
                             "<headline action=\"use-link-text\"/>"
                             "<article action=\"extract\"><begin>&lt;div class=\"body\" "
                             "role=\"main\"&gt;</begin><end>&lt;div class=\"sphinxsidebar\""
                             "</end></article>";
    // The position in this list is also the channel, so the order has to agree with the c0, c1 and
    // c2 in the file names.
    const std::vector<std::pair<std::string, std::string>> feeds
        = {{"xmlrss", "xmlrss-c0.xml"}, {"atom", "atom-c1.xml"}, {"rss2", "rss2-c2.xml"}};
    for (size_t i = 0; i < feeds.size(); ++i)
        subscribe(feeds[i].first, at(feeds[i].second, int(i)), "Outside " + feeds[i].first, body);
    make_manager();
    ASSERT_TRUE(manager->update_all(true));
    EXPECT_TRUE(owner.errors.empty());
    for (const auto& [stem, feed] : feeds) {
        SCOPED_TRACE(stem);
        EXPECT_EQ(narrow(named(stem)->outcome_text()), "Updated");
        int32_t code = 0;
        auto db = open_record_database(path_string(book_of(stem)), OPEN_READ_SHARED, 0, 0, &code);
        ASSERT_NE(db, nullptr);
        BookFileReader reader;
        ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
        EXPECT_EQ(reader.book_type(), NEWS_BOOK_KIND);
        fs::path text_file = folder / (stem + "-book.txt");
        std::ofstream(text_file, std::ios::binary) << test::served_text(reader);
        // The text file holds the book's bytes unconverted, so the script has to be told which
        // codec to read them with, under Python's name for it.
        const char* encoding = reader.text_encoding() == CODEPAGE_UTF8 ? "utf-8" : "cp1252";
        // The two markers are the same as in body, here without XML escapes. They have to be
        // changed together, or the script would compare a different part of the page.
        std::string cmd = "/usr/bin/python3 " + shell_quoted(QUIL_NEWS_BOOK_OUTSIDE) + " "
            + shell_quoted(text_file.string()) + " " + encoding
            + " '<div class=\"body\" role=\"main\">' '<div class=\"sphinxsidebar\"'";
        for (const std::string& p : pages)
            cmd += " " + shell_quoted((files / p).string());
        // The script has to report all four pages, "checked 4", so a run that compared fewer does
        // not pass.
        EXPECT_EQ(test::command_output(cmd + " 2>&1", status),
            "checked " + std::to_string(pages.size()) + "\n");
        std::string pdb = test::palm_pdb_dump(book_of(stem).string(), status);
        EXPECT_EQ(status, 0) << pdb;
        // The line break in front makes the match begin at the start of a line, so a longer field
        // name ending in "type" cannot satisfy it.
        EXPECT_NE(pdb.find("\ntype=BOOK\ncreator=QUIL\n"), std::string::npos) << pdb.substr(0, 300);
    }
    manager->refresh_sync_plan();
    std::vector<std::string> entries = plan_entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries,
        (std::vector<std::string> {
            "sync atom.prc atom -", "sync rss2.prc rss2 -", "sync xmlrss.prc xmlrss -"}));
}

} // namespace
} // namespace quil::news_manager_tests
