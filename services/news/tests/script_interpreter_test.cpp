// The extraction script interpreter over small scripts and pages, with a
// grabber whose jobs are queued but never run: what lands in the page
// documents, which jobs are queued, and the codes.
#include "services/news/script_interpreter.h"

#include "markup/markup_writer.h"
#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"
#include "services/news/news_grabber.h"
#include "services/news/page_pipeline.h"
#include "services/news/tests/news_fixture.h"
#include "services/web_connector.h"
#include "testsupport/safe_markup_check.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::ascii;
using test::wide;

// Runs whole scripts through the real interpreter on channel 0. Each run() starts from a reset
// channel, so one test can run several scripts in turn. What a script did is read from the page
// documents, the queued jobs and the script's error and conditions.
class Interpreter : public ::testing::Test {
protected:
    // Loads the body under feedharbor-config/enews and runs it over page.
    void run(const std::string& body, const std::string& page, bool fetched = false,
        const char* base = "http://h.test/news/")
    {
        channel.reset();
        // Set after the reset, so that the jobs of this run carry it; the follow test expects 3.
        channel.item_id = 3;
        String script = wide("<feedharbor-config><enews>" + body + "</enews></feedharbor-config>");
        channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
        (void)channel.script.parse(script);
        // Drops what parsing left in the status, so that error() and condition() speak of the run
        // alone.
        channel.script.status().clear();
        // The cast assigns only the string part of the scanner. Range and cursor still belong to
        // the former text and are set anew in the next two lines.
        static_cast<String&>(text) = wide(page);
        text.select_all();
        text.set_cursor(NO_POSITION, 1);
        ScriptContext start;
        start.script_node = 0;
        interpreter.run_from(text, start, wide(base), nullptr, nullptr, fetched);
    }
    std::string page(int32_t i)
    {
        OutputPage* p = channel.page(i);
        // "(none)" tells a page slot without a document from a document that is merely empty.
        if (!p || !p->document)
            return "(none)";
        String out;
        p->document->save_to_string(
            out, WRITE_SKIP_BLANK | WRITE_UNWRAP, CODEPAGE_UTF16, String(u""));
        return ascii(out);
    }
    FetchJob* job(uint32_t i) { return grabber.job_at(i); }
    // Conditions are asked for separately, because a run can end without an error and still have
    // set one.
    int32_t error() const { return channel.script.ok() ? 0 : channel.script.error(); }
    bool condition(int32_t c) const { return channel.script.condition() == c; }

    WebConnector web;
    NewsGrabber grabber {&web, nullptr, nullptr};
    GrabberChannel& channel = grabber.channel(0);
    ScriptInterpreter interpreter {channel};
    TextScanner text;
};

TEST_F(Interpreter, PlainElementsAreCopiedAndExtractFillsItsCopy)
{
    // title has no action and is copied with its text. The begin and end marks are written as
    // entities, since they are text of the script; they match the real b tags of the page, and
    // what lies between them becomes the content of story.
    run("<title>News</title><story action=\"extract\"><begin>&lt;b&gt;</begin>"
        "<end>&lt;/b&gt;</end></story>",
        "<p>x <b>Big <i>day</i><script>steal()</script></b> y</p>");
    EXPECT_EQ(page(0),
        "<enews><title>News</title><story content=\"raw-text\">Big <i>day</i></story></enews>");
    EXPECT_TRUE(channel.page(0)->has_content);
    EXPECT_TRUE(channel.page(0)->tried);
}

TEST_F(Interpreter, FollowThenExtractQueuesOnePageAndNeverExtracts)
{
    // The page does contain the begin mark "x", so the extract would find something if it ran. The
    // follow ends the element's actions before that, which the condition reports.
    run("<a action=\"follow extract\"><url>story.html#part</url><begin>x</begin></a>",
        "x and more");
    EXPECT_TRUE(condition(INTERP_COND_AFTER_STOP));
    ASSERT_EQ(grabber.job_count(), 1u);
    EXPECT_EQ(job(0)->kind, JOB_PAGE);
    EXPECT_EQ(ascii(job(0)->url), "http://h.test/news/story.html");
    // The fragment is split off the address and kept in the job by itself.
    EXPECT_EQ(ascii(job(0)->fragment), "part");
    EXPECT_EQ(job(0)->item_id, 3);
    EXPECT_EQ(channel.page(0)->pending, 1);
    // An extracted element is written with a content attribute, so the absence of that word shows
    // that no extract took place.
    EXPECT_EQ(page(0).find("content"), std::string::npos);
}

// The mark %s is not a printf format: loop() replaces it with the attributes of the test.
const char* LOOP = "<list action=\"iterate\"%s><e action=\"extract\"><begin>[</begin>"
                   "<end>]</end></e></list>";

std::string loop(const std::string& attributes)
{
    std::string s = LOOP;
    // The mark is two characters long, hence the 2. LOOP must keep it: without it find gives npos,
    // and replace throws.
    s.replace(s.find("%s"), 2, attributes);
    return s;
}

TEST_F(Interpreter, FromTwoWritesNothingInTheFirstTwoIterations)
{
    // Iterations count from 0. Numbers 0 and 1 still read [a] and [b] and so move the cursor, but
    // their output is not kept, and the first list written holds c.
    run(loop(" from=\"2\""), "[a][b][c][d]");
    EXPECT_EQ(page(0),
        "<enews><list><e content=\"raw-text\">c</e></list><list><e content=\"raw-text\">d</e>"
        "</list></enews>");
    EXPECT_FALSE(condition(INTERP_COND_LOOP_BROKEN_EARLY));
}

TEST_F(Interpreter, AFailingExtractUndoesOnlyItsIteration)
{
    run(loop(""), "[1][2][3][4]");
    std::string out = page(0);
    for (const char* kept : {">1<", ">2<", ">3<", ">4<"})
        EXPECT_NE(out.find(kept), std::string::npos) << out;
    // Four lists: the fifth iteration's copy is gone.
    size_t lists = 0;
    // Each iteration writes a list element of its own, so counting the opening tags counts the
    // iterations that were kept.
    for (size_t at = out.find("<list>"); at != std::string::npos; at = out.find("<list>", at + 1))
        ++lists;
    EXPECT_EQ(lists, 4u) << out;
    EXPECT_FALSE(condition(INTERP_COND_LOOP_BROKEN_EARLY));
    // Broken at once: condition 30.
    run(loop(""), "no brackets");
    // Here the very first extract fails, so no list is left at all, unlike above, where four
    // iterations had succeeded.
    EXPECT_TRUE(condition(INTERP_COND_LOOP_BROKEN_EARLY));
    EXPECT_EQ(page(0), "<enews></enews>");
    // The loop ends at its maximum after [1] and [2]. That is a regular end, so the condition
    // stays unset although [3] was still to come.
    run(loop(" max=\"2\""), "[1][2][3]");
    EXPECT_EQ(page(0).find(">3<"), std::string::npos);
    EXPECT_FALSE(condition(INTERP_COND_LOOP_BROKEN_EARLY));
}

TEST_F(Interpreter, ALoopWhoseBreakNeverFailsEnds)
{
    // goto-top before each extract: the extract always succeeds.
    run("<list action=\"iterate\" var=\"e\"><t action=\"goto-top\"/><e action=\"extract\">"
        "<begin>[</begin><end>]</end></e></list>",
        "[x]");
    // Getting here is half of the test: the cursor goes back to the top each time, so the extract
    // finds [x] again and never ends the loop by failing.
    OutputPage* p = channel.page(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->has_content);
}

// Builds a feed whose item i has the title T, the description D and the address a, each followed
// by i. RSS 2 holds the items inside channel, RDF beside it, and Atom uses entry with the address
// in an attribute. kind must be one of the three names, as any other gets item elements in an Atom
// envelope.
std::string feed(const std::string& kind, int items)
{
    std::string s;
    for (int i = 0; i < items; ++i) {
        std::string n = std::to_string(i);
        if (kind == "atom")
            s += "<entry><title>T" + n + "</title><link href=\"http://h.test/a" + n
                + ".html\"/><content>D" + n + "</content></entry>";
        else
            s += "<item><title>T" + n + "</title><link>http://h.test/a" + n
                + ".html</link><description>D" + n + "</description></item>";
    }
    if (kind == "rss2")
        return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title>" + s
            + "</channel></rss>";
    if (kind == "rdf")
        return "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"x\" xmlns=\"y\"><channel/>" + s
            + "</rdf:RDF>";
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">" + s + "</feed>";
}

TEST_F(Interpreter, FeedUrlsWithAndWithoutMaxOverEveryFeedKind)
{
    for (const char* kind : {"rss2", "rdf", "atom"}) {
        SCOPED_TRACE(kind);
        // Of ten items the first three are taken, and "write" puts their addresses into the
        // element, parted by single blanks.
        run("<urls action=\"extract-rss-url write\" max=\"3\"/>", feed(kind, 10));
        EXPECT_EQ(page(0),
            "<enews><urls>http://h.test/a0.html http://h.test/a1.html "
            "http://h.test/a2.html</urls></enews>");
        EXPECT_EQ(error(), 0);
        run("<urls action=\"extract-rss-url\" max=\"x\"/>", feed(kind, 10));
        // A max without digits is reported but sets no limit: all ten items are listed, up to T9.
        EXPECT_EQ(error(), SCRIPT_ERR_MAX);
        ASSERT_EQ(interpreter.url_list().size(), 10u);
        EXPECT_EQ(ascii(interpreter.url_list()[9].link_text), "T9");
        EXPECT_EQ(ascii(interpreter.url_list()[9].link_description), "D9");
    }
    // Followed: one page job per item, with its title and description.
    run("<a action=\"extract-rss-url follow\"/>", feed("rss2", 4));
    ASSERT_EQ(grabber.job_count(), 4u);
    EXPECT_EQ(ascii(job(3)->link_text), "T3");
    EXPECT_EQ(ascii(job(3)->url), "http://h.test/a3.html");
}

TEST_F(Interpreter, AnUnrequestedNewsItemStillGetsAnEmptyPage)
{
    // Does not use run(), because the list of requested items has to be set between the reset and
    // the start.
    channel.reset();
    std::string items = "<enewsitem><extraction><t action=\"extract\"><begin>[</begin>"
                        "<end>]</end></t></extraction></enewsitem>";
    String script
        = wide("<feedharbor-config><enews>" + items + items + "</enews></feedharbor-config>");
    channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
    (void)channel.script.parse(script);
    // The first news item is not requested and the second is.
    channel.requested = {0, 1};
    static_cast<String&>(text) = wide("[a][b]");
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    interpreter.run_from(text, ScriptContext {}, wide("http://h.test/"));
    // Page 0 belongs to the enews element and each news item takes the next number, so the
    // requested second item writes to page 2 whether or not page 1 is filled.
    ASSERT_EQ(channel.page_count(), 3u);
    EXPECT_EQ(page(1), "(none)"); // not requested: numbering stays
    // The second item gets "a" and not "b": the skipped item has not moved the cursor.
    EXPECT_NE(page(2).find(">a<"), std::string::npos) << page(2);
}

TEST_F(Interpreter, CodesAsOneTable)
{
    // Each row expects either an error or a condition and leaves the other at 0. The error is
    // compared in every row, so 0 means none; a condition of 0 is not checked. Only the last row
    // runs as a fetched page.
    struct Case {
        const char* body;
        const char* page;
        bool fetched;
        int32_t error, condition;
    };
    const Case cases[] = {
        {"<a action=\"extract section\"><begin>x</begin></a>", "x", false, 0, INTERP_COND_REFUSED},
        {"<a action=\"frobnicate\"/>", "", false, 0, INTERP_COND_UNKNOWN_ACTION},
        {"<a action=\"follow\"/>", "", false, INTERP_ERR_NO_URL, 0},
        {"<a action=\"get\" save-as=\"../x\"><url>http://h.test/f</url></a>", "", false,
            PIPELINE_ERR_TARGET, 0},
        {"<a action=\"get\" save-as=\"/tmp/x\"><url>http://h.test/f</url></a>", "", false,
            PIPELINE_ERR_TARGET, 0},
        {"<a action=\"extract\"><begin>absent</begin></a>", "text", true, 0,
            INTERP_COND_NOTHING_PRODUCED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        run(c.body, c.page, c.fetched);
        EXPECT_EQ(error(), c.error);
        if (c.condition) {
            EXPECT_TRUE(condition(c.condition));
        }
    }
    // A URL that cannot be joined: no base, a relative link.
    run("<a action=\"follow\"><url>a.html</url></a>", "", false, "");
    // With an empty base the relative address cannot be completed, so an error is set and no job
    // is queued.
    EXPECT_EQ(error(), INTERP_ERR_JOIN);
    EXPECT_EQ(grabber.job_count(), 0u);
}

TEST_F(Interpreter, AnEmptyActionSkipsTheElementWithItsChildren)
{
    // An empty action differs from a missing one: c has none and is copied, while a disappears
    // together with b.
    run("<a action=\"\"><b>gone</b></a><c>kept</c>", "");
    EXPECT_EQ(page(0), "<enews><c>kept</c></enews>");
}

TEST_F(Interpreter, GetWithAndWithoutSaveAs)
{
    run("<f action=\"get\" save-as=\"report.pdf\"><url>/files/r.pdf</url></f>"
        "<p action=\"get\"><url>pics/one.png</url></p>",
        "");
    ASSERT_EQ(grabber.job_count(), 2u);
    EXPECT_EQ(job(0)->kind, JOB_FILE);
    // The leading slash starts at the host, while pics/one.png below is joined to the folder
    // /news/ of the base.
    EXPECT_EQ(ascii(job(0)->url), "http://h.test/files/r.pdf");
    EXPECT_EQ(ascii(job(0)->target_name), "report.pdf");
    EXPECT_EQ(ascii(job(1)->url), "http://h.test/news/pics/one.png");
    // Without save-as the name is made from the page number, a running number and the extension
    // found in the address. Either way, the name is also written as the element's text.
    EXPECT_EQ(ascii(job(1)->target_name), "img0_0.png");
    EXPECT_EQ(page(0), "<enews><f save-as=\"report.pdf\">report.pdf</f><p>img0_0.png</p></enews>");
}

TEST_F(Interpreter, ExtractedMarkupHoldsNothingThatRuns)
{
    // The second extract finds only a script between its marks, so it covers the case where
    // cleaning leaves nothing.
    run("<s action=\"extract\"><begin>[</begin><end>]</end></s>"
        "<t action=\"extract\"><begin>{</begin><end>}</end></t>",
        "[<p onclick=\"x()\">a<script>steal()</script><a href=\"javascript:y()\">l</a>"
        "<iframe src=\"http://evil/\"></iframe></p>]{<script>only()</script>}");
    std::string out = page(0);
    EXPECT_EQ(test::unsafe_markup(utf16_of(wide(out))), "") << out;
    EXPECT_EQ(out.find("steal"), std::string::npos) << out;
    EXPECT_EQ(out.find("<script"), std::string::npos) << out;
}

} // namespace
} // namespace quil
