// The page pipeline over a grabber whose jobs are queued but never run:
// one job per URL, one anchor per fragment, site pages followed to their
// depth and rewritten, pictures downloaded once, download names confined.
#include "services/news/page_pipeline.h"

#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"
#include "services/news/html_filter.h"
#include "services/news/news_grabber.h"
#include "services/news/tests/news_fixture.h"
#include "services/web_connector.h"
#include "testsupport/safe_markup_check.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::ascii;
using test::wide;

// Runs the real pipeline on channel 0 of a grabber. Nothing fetches the queued jobs, so a test
// plays the answer itself: it hands text to process_site_page or HtmlFilter::apply, then reads the
// job list, the link table and the page documents.
class Pipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Queued jobs must carry this number; the first test looks for 7 in its job.
        channel.item_id = 7;
        // Pages 0 to 3, each with an item element to hang site pages on.
        while (channel.page_count() < 4) {
            channel.pages.emplace_back();
            // Each new page gets its document at once, because the next loop uses the document
            // without a check.
            channel.pages.back().document = std::make_unique<MarkupDocument>();
        }
        for (int32_t p = 0; p < 4; ++p)
            items[p] = channel.page(p)->document->add_closed_element(0, String(u"item"));
    }
    ScriptContext context(int32_t page)
    {
        // script_node is copied here and stays -1 until restrict_to sets it, so a test must call
        // restrict_to before it queues anything.
        ScriptContext c;
        c.channel = 0;
        c.page_index = page;
        c.script_node = script_node;
        return c;
    }
    FetchJob* job(uint32_t i) { return grabber.job_at(i); }
    // Queues a site job for url on the page and processes text as its answer.
    FetchJob* site_page(int32_t page, const char* url, int32_t depth, const std::string& text)
    {
        // The old count is also the index the new job will get. This holds only when url really
        // adds a job, which the check below confirms before the job is used.
        uint32_t before = grabber.job_count();
        pipeline.queue_page_link(String(u""), wide(url), context(page), items[page], JOB_SITE_PAGE,
            depth, FILTER_NO_TABLES);
        EXPECT_EQ(grabber.job_count(), before + 1);
        FetchJob* j = job(before);
        pipeline.process_site_page(wide(text), *j, wide(url), j->filter_bits);
        return j;
    }
    std::string page_markup(int32_t page)
    {
        String out;
        channel.page(page)->document->save_to_string(out, 0, CODEPAGE_UTF16, String(u""));
        return ascii(out);
    }
    void restrict_to(const char* prefix)
    {
        // Parses a one-element script whose restrict-to child holds the prefix. Its element
        // becomes the script node of every context made afterwards.
        String text = wide(std::string("<x><restrict-to>") + prefix + "</restrict-to></x>");
        channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
        (void)channel.script.parse(text);
        script_node = int32_t(channel.script.first_element());
    }

    // The order of these members matters: the grabber is built on the connector, the channel
    // refers into the grabber and the pipeline works on the channel. They are built from top to
    // bottom and destroyed the other way round.
    WebConnector web;
    NewsGrabber grabber {&web, nullptr, nullptr};
    GrabberChannel& channel = grabber.channel(0);
    PagePipeline pipeline {channel};
    uint32_t items[4] = {};
    int32_t script_node = -1;
};

TEST_F(Pipeline, TwoLinksToOnePageWithTwoFragmentsGiveOneJobAndTwoAnchors)
{
    // Depth 2 is handed in and the job holds 1; the job for b.html, queued while a.html is
    // processed, holds 0. Each step down takes one off.
    FetchJob* a = site_page(2, "http://h.test/a.html", 2,
        "<html><head><title>First &amp; best</title></head><body><p>"
        "<a href=\"b.html#one\">1</a> <a href=\"B.HTML#two\">2</a> <a name=\"here\">x</a>"
        "</p></body></html>");
    EXPECT_EQ(a->kind, JOB_SITE_PAGE);
    EXPECT_EQ(a->depth, 1);
    EXPECT_EQ(a->item_id, 7);
    ASSERT_EQ(grabber.job_count(), 2u);
    FetchJob* b = job(1);
    // b.html and B.HTML differ only in case, so they share one job and one entry, spelled as in
    // the first link.
    EXPECT_EQ(ascii(b->url), "http://h.test/b.html");
    EXPECT_EQ(b->depth, 0);
    EXPECT_EQ(b->context.page_index, 2);
    PageLinks* entry = channel.link_table.find(wide("http://h.test/b.html"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->anchors.count(), 3u); // the page itself, "one", "two"
    // Both a.html and b.html still count, although the text of a.html has been processed: calling
    // process_site_page directly takes nothing off.
    EXPECT_EQ(channel.page(2)->pending, 2);
    EXPECT_TRUE(channel.page(2)->has_content);
    // a.html's own anchor is 0, b.html's 1, its fragments 2 and 3, "here" 4;
    // both site pages sit under the item element.
    EXPECT_EQ(page_markup(2),
        "<item><page><title content=\"raw-text\">First &amp; best</title>"
        "<body content=\"raw-text\"><p><a href=\"#anchor2_2\">1</a> <a href=\"#anchor2_3\">2</a>"
        " <a name=\"anchor2_4\">x</a></p></body><anchor>anchor2_0</anchor></page>"
        "<page></page></item>");
}

TEST_F(Pipeline, AtTheLastLevelLinksPointToKnownPagesOnly)
{
    // A known page first: the site page links to it and to an unknown one.
    pipeline.queue_page_link(
        String(u""), wide("http://h.test/known.html"), context(1), items[1], JOB_PAGE, 0, 0);
    // Depth 1 leaves the job with 0, so its links may queue nothing more.
    site_page(1, "http://h.test/a.html", 1,
        "<p><a href=\"known.html\">k</a><a href=\"new.html\">n</a><a href=\"x.html#f\">f</a></p>");
    EXPECT_EQ(grabber.job_count(), 2u); // known.html and a.html
    EXPECT_EQ(channel.link_table.find(wide("http://h.test/new.html")), nullptr);
    std::string markup = page_markup(1);
    // known.html was queued first on page 1 and owns anchor 0, so its link gets a full name. The
    // two unknown pages get the bare "#anchor", without page or number.
    EXPECT_NE(markup.find("<a href=\"#anchor1_0\">k</a><a href=\"#anchor\">n</a>"
                          "<a href=\"#anchor\">f</a>"),
        std::string::npos)
        << markup;
}

TEST_F(Pipeline, RestrictToKeepsOtherHostsOut)
{
    restrict_to("http://h.test/");
    site_page(0, "http://h.test/a.html", 3,
        "<p><a href=\"http://other.test/x.html\">o</a><a href=\"/in/y.html\">i</a>"
        "<a href=\"mailto:me@h.test\">m</a><a href=\"javascript:go()\">j</a></p>");
    ASSERT_EQ(grabber.job_count(), 2u);
    EXPECT_EQ(ascii(job(1)->url), "http://h.test/in/y.html");
    EXPECT_EQ(job(1)->depth, 1);
    std::string markup = page_markup(0);
    // Three outcomes for links that are not followed: an address outside the prefix becomes the
    // bare "#anchor", the mail link stays as written, and the script link loses its href but keeps
    // its text. a.html holds anchor 0, so y.html gets 1.
    EXPECT_NE(markup.find("<a href=\"#anchor\">o</a><a href=\"#anchor0_1\">i</a>"
                          "<a href=\"mailto:me@h.test\">m</a><a>j</a>"),
        std::string::npos)
        << markup;
}

TEST_F(Pipeline, OnePictureOnThreePagesIsDownloadedOnceUnderOneName)
{
    // The three base addresses differ only in p1 to p3, so "../pics/Logo.GIF?v=2" leads to the
    // same URL each time. The name made for page 1 is reused on pages 2 and 3. It takes its
    // extension from the path, in the original case and without the query.
    for (int32_t page = 1; page <= 3; ++page) {
        String text = wide("<p><img src=\"../pics/Logo.GIF?v=2\" alt=\"l\"> page</p>");
        String out;
        String words(u"get-pics");
        HtmlFilter::apply(&text, nullptr, out, &words, 0, &pipeline, page,
            wide("http://h.test/news/p" + std::to_string(page) + ".html"), &grabber.site_dtd());
        EXPECT_EQ(ascii(out), "<p><img src=\"img1_0.GIF\" alt=\"l\"> page</p>");
    }
    ASSERT_EQ(grabber.job_count(), 1u);
    EXPECT_EQ(job(0)->kind, JOB_FILE);
    EXPECT_EQ(ascii(job(0)->url), "http://h.test/pics/Logo.GIF?v=2");
    EXPECT_EQ(ascii(job(0)->target_name), "img1_0.GIF");
    // Only the page that queued the download waits for it; page 2 uses the name without a pending
    // job of its own.
    EXPECT_EQ(channel.page(1)->pending, 1);
    EXPECT_EQ(channel.page(2)->pending, 0);
    // A picture of no fetchable scheme is neither queued nor kept.
    String text = wide("<p><img src=\"data:image/gif;base64,R0lG\"></p>");
    String out, words(u"get-pics");
    HtmlFilter::apply(
        &text, nullptr, out, &words, 0, &pipeline, 1, wide("http://h.test/"), &grabber.site_dtd());
    // The img element itself stays; its src is gone.
    EXPECT_EQ(ascii(out), "<p><img></p>");
    EXPECT_EQ(grabber.job_count(), 1u);
}

TEST_F(Pipeline, ASitePageBodyKeepsNothingThatRuns)
{
    site_page(0, "http://h.test/a.html", 1,
        "<html><head><meta http-equiv=\"refresh\" content=\"0;url=http://evil/\">"
        "<script>steal()</script></head><body onload=\"steal()\"><p>Text"
        "<iframe src=\"http://evil/\"></iframe><a href=\"javascript:steal()\">j</a></p>"
        "</body></html>");
    std::string markup = page_markup(0);
    // Each active part of the page above carries the word "steal" or "evil", so these two searches
    // cover the script, the handler, the refresh, the frame and the script link.
    EXPECT_EQ(markup.find("steal"), std::string::npos) << markup;
    EXPECT_EQ(markup.find("evil"), std::string::npos) << markup;
    // Without this check, an empty page would pass the test too.
    EXPECT_NE(markup.find("Text"), std::string::npos) << markup;
}

TEST_F(Pipeline, WithoutItsPageDocumentASitePageIsError68)
{
    FetchJob* j = site_page(3, "http://h.test/a.html", 1, "<p>x</p>");
    // The document goes only after the job was queued and processed once, since site_page needs
    // it. Clearing the status then makes sure that the error comes from the second call.
    channel.page(3)->document.reset();
    channel.script.status().clear();
    pipeline.process_site_page(wide("<p>x</p>"), *j, wide("http://h.test/a.html"), 0);
    EXPECT_EQ(channel.script.error(), PIPELINE_ERR_NO_JOB);
}

TEST(LinkTableLookups, UrlsMatchWithoutCaseAndNewEntriesGetThePageAnchor)
{
    LinkTable table;
    bool is_new = false;
    PageLinks* a = table.add_url(wide("http://h.test/A.html"), 3, is_new);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(is_new);
    ASSERT_EQ(a->anchors.count(), 1u);
    EXPECT_EQ(ascii(anchor_name(a, &a->anchors.at(0))), "anchor3_0");
    // Scheme, host and path all differ in case here, and the same entry comes back.
    EXPECT_EQ(table.add_url(wide("HTTP://H.TEST/a.HTML"), 5, is_new), a);
    EXPECT_FALSE(is_new);
    EXPECT_EQ(table.find(wide("http://h.test/b.html")), nullptr);
    // The result is the entry's index in order of adding: A.html has 0 and b.html 1. Asking again
    // in another case gives the old index.
    EXPECT_EQ(table.find_or_add(wide("http://h.test/b.html"), 3), 1);
    EXPECT_EQ(table.find_or_add(wide("http://h.test/B.html"), 3), 1);
    EXPECT_EQ(table.find_or_add(wide("http://h.test/a.html"), 3), 0);
    Anchor* x = a->add_anchor(wide("Sec"));
    ASSERT_NE(x, nullptr);
    // Id 0 belongs to the page itself, so the first fragment gets 1. Fragments match without case
    // as well.
    EXPECT_EQ(x->id, 1);
    EXPECT_EQ(a->add_anchor(wide("sec"))->id, 1);
}

TEST(DownloadTargets, OnlyAPlainNameInsideTheItemFolder)
{
    struct Case {
        const char16_t* name;
        bool safe;
    };
    // A blank inside a name is fine, but two dots in a row are refused even without a separator,
    // as in "x..y". Slashes, backslashes and control characters are refused wherever these rows
    // have them.
    const Case cases[] = {{u"img0_1.gif", true}, {u"report.pdf", true}, {u"a b.txt", true},
        {u"", false}, {u".", false}, {u"..", false}, {u"../x", false}, {u"a/../../x", false},
        {u"/etc/passwd", false}, {u"sub/x.gif", false}, {u"c:\\x", false}, {u"x\\y", false},
        {u"x..y", false}, {u"a\nb", false}, {u"a\tb", false}, {u"\x7f", false}};
    for (const Case& c : cases)
        EXPECT_EQ(is_safe_target_name(string_of(c.name)), c.safe) << ascii(string_of(c.name));
}

} // namespace
} // namespace quil
