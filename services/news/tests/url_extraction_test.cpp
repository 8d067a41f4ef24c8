// "extract-url" and "extract-blocks-url" over small pages, driven by script
// elements as a subscription writes them.
#include "services/news/url_extraction.h"

#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"
#include "services/news/tests/news_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::ascii;
using test::block_dtd;
using test::wide;

// A channel whose script holds one action element; its node is returned.
uint32_t load_action(GrabberChannel& channel, const std::string& element)
{
    // The reset makes node numbers from an earlier call useless; a test that loads a second action
    // must use the new number.
    channel.reset();
    String text = wide("<feedharbor-config><enews>" + element + "</enews></feedharbor-config>");
    channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
    (void)channel.script.parse(text);
    // The action element is found by its name, so each test has to call it x.
    for (uint32_t i = 0; i < channel.script.node_count(); ++i)
        if (channel.script.node_unchecked(i).kind == NODE_ELEMENT
            && channel.script.value_is(channel.script.node_unchecked(i), "x"))
            return i;
    // The test fails here but goes on; 0 is only a number to return.
    ADD_FAILURE() << "no action element";
    return 0;
}

// Gives the window that covers the complete text, in the form extract_url expects.
ScanPosition whole(TextScanner& text)
{
    text.select_all();
    ScanPosition w;
    text.save_position(w);
    return w;
}

// Every link that extract_url gives, one call after another.
std::vector<std::string> loop_extract(
    GrabberChannel& channel, uint32_t element, const std::string& page, int limit = 100)
{
    TextScanner text;
    static_cast<String&>(text) = wide(page);
    ScanPosition window = whole(text);
    std::vector<std::string> links;
    UrlList list;
    // extract_url returns true when it finds nothing, hence the negation. The limit ends the loop
    // should the cursor ever stop moving on.
    for (int i = 0; i < limit && !extract_url(channel, text, window, element, list); ++i) {
        // The list is started afresh by each call, so it holds one link and not those of earlier
        // calls.
        EXPECT_EQ(list.size(), 1u);
        links.push_back(ascii(list[0].url));
    }
    return links;
}

struct ExtractCase {
    const char* what;
    const char* element;
    const char* page;
    std::vector<std::string> links;
};

class ExtractUrl : public ::testing::TestWithParam<ExtractCase> { };

TEST_P(ExtractUrl, TakesTheLinksOneCallAtATime)
{
    // A new channel for each case, so that no last link is remembered from another one.
    GrabberChannel channel;
    uint32_t x = load_action(channel, GetParam().element);
    EXPECT_EQ(loop_extract(channel, x, GetParam().page), GetParam().links) << GetParam().what;
}

// Unique mode compares with the last link only: x, X, y, x gives x, y, x, because y stands between
// the two. Entities are decoded once, so "&amp;amp;" ends as "&amp;", and before the quoted part
// is cut out, so go(&quot;p.html&quot;) gives p.html.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractUrl,
    ::testing::Values(
        ExtractCase {"a script call yields the address inside it", "<x action='extract-url'/>",
            "<a href=\"javascript:open('page.html')\">p</a>", {"page.html"}},
        ExtractCase {"unique mode takes a repeated link once", "<x action='extract-url'/>",
            "<a href=x>1</a><A HREF=X>2</a><a href=y>3</a><a href=x>4</a>", {"x", "y", "x"}},
        ExtractCase {"standard mode takes every one", "<x action='extract-url' mode='standard'/>",
            "<a href=x>1</a><a href=x>2</a>", {"x", "x"}},
        ExtractCase {"a tag without attr takes the element's text",
            "<x action='extract-url'><tag>link</tag></x>",
            "<item><link>http://h/1</link></item><item><link> http://h/2 more</link></item>"
            "<item><link><b>no</b></link></item><link></link>",
            {"http://h/1", "http://h/2"}},
        ExtractCase {"pictures by their src",
            "<x action='extract-url'><tag>img</tag><attr>src</attr></x>",
            "<img src='a.gif'><a href=no>n</a><IMG SRC=b.png alt=x>", {"a.gif", "b.png"}},
        ExtractCase {"the four entities decoded", "<x action='extract-url'/>",
            "<a href='a?x=1&amp;y=&lt;2&gt;'>q</a><a href='&amp;amp;'>r</a>"
            "<a href='go(&quot;p.html&quot;)'>r</a>",
            {"a?x=1&y=<2>", "&amp;", "p.html"}},
        ExtractCase {"a filter word, case ignored",
            "<x action='extract-url'><filter>NEWS</filter></x>",
            "<a href=/sport/1>s</a><a href=/news/2>n</a><a href=/News/3>n</a>",
            {"/news/2", "/News/3"}},
        ExtractCase {"a filter word with case-sens",
            "<x action='extract-url' case-sens='yes'><filter>News</filter></x>",
            "<a href=/news/2>n</a><a href=/News/3>n</a>", {"/News/3"}},
        ExtractCase {"case-sens no is no attribute",
            "<x action='extract-url' case-sens='no'><filter>NEWS</filter></x>",
            "<a href=/news/2>n</a>", {"/news/2"}},
        ExtractCase {"empty links and links without the attribute are passed over",
            "<x action='extract-url'/>", "<a name=top>t</a><a href=''>e</a><a href=z>z</a>", {"z"}},
        ExtractCase {"tags in comments and scripts are no links", "<x action='extract-url'/>",
            "<!-- <a href=c>c</a> --><script>x='<a href=s>'</script><a href=r>r</a>", {"r"}}));

TEST(ExtractUrlWindow, SearchesFromTheCursorWithinTheWindowAndRestoresOnFailure)
{
    GrabberChannel channel;
    uint32_t x = load_action(channel, "<x action='extract-url'/>");
    std::string page = "<a href=one>1</a>|<a href=two>2</a>|<a href=three>3</a>";
    TextScanner text;
    static_cast<String&>(text) = wide(page);
    // Scanner positions are bytes and the text has two bytes per character. The bars stand at
    // characters 17 and 35, so the window runs from byte 34 to byte 70.
    uint32_t bar1 = uint32_t(page.find('|')) * 2, bar2 = uint32_t(page.rfind('|')) * 2;
    // The window is the middle third; a cursor before it starts at its start.
    text.set_range(bar1, bar2);
    text.set_cursor(0);
    ScanPosition window;
    text.save_position(window);
    UrlList list;
    ASSERT_FALSE(extract_url(channel, text, window, x, list));
    EXPECT_EQ(ascii(list[0].url), "two");
    EXPECT_EQ(ascii(list[0].link_text), "2");
    // The cursor now stands behind the start tag of the second link, so the next call meets only
    // the rest of the window and finds nothing.
    uint32_t after = text.cursor();
    EXPECT_GT(after, bar1);
    EXPECT_TRUE(extract_url(channel, text, window, x, list));
    EXPECT_TRUE(list.empty());
    // A call without a result gives back cursor and range unchanged, and the text is not left in
    // error although the scan ran to the end.
    EXPECT_EQ(text.cursor(), after);
    EXPECT_EQ(text.range_start(), bar1);
    EXPECT_EQ(text.range_end(), bar2);
    EXPECT_TRUE(text.ok());
    // The slot was emptied: the same link can come again from the start.
    text.set_cursor(0);
    EXPECT_FALSE(extract_url(channel, text, window, x, list));
    EXPECT_EQ(ascii(list[0].url), "two");
}

TEST(ExtractUrlWindow, ATextInErrorGivesAnEmptyList)
{
    GrabberChannel channel;
    uint32_t x = load_action(channel, "<x action='extract-url'/>");
    TextScanner text;
    static_cast<String&>(text) = wide("<a href=a>a</a>");
    ScanPosition window = whole(text);
    // Set after the window was saved, so that extract_url is the first to meet the error. It
    // returns at once with an emptied list.
    text.set_error(5);
    UrlList list;
    EXPECT_TRUE(extract_url(channel, text, window, x, list));
    EXPECT_TRUE(list.empty());
}

// Gives each link as "address|first word of its text", and checks on the way that the returned
// flag agrees with the list.
std::vector<std::string> blocks_links(GrabberChannel& channel, uint32_t x, const std::string& page)
{
    TextScanner text;
    static_cast<String&>(text) = wide(page);
    UrlList list;
    bool empty = extract_blocks_url(channel, text, x, list, &block_dtd());
    EXPECT_EQ(empty, list.empty());
    std::vector<std::string> links;
    for (const UrlListEntry& e : list)
        links.push_back(ascii(e.url) + "|" + ascii(e.link_text));
    return links;
}

// The pattern +div(1){} of the tests keeps the second div, so menu1 must never show up. That div
// has six links, and S1 directly follows s1, so unique mode gives five.
const char BLOCKS_PAGE[] = "<div><a href=menu1>Menu</a></div>"
                           "<div><p><a href=s1>Story one</a><a href=S1>again</a>"
                           "<a href=s2> Two </a><a href=\"javascript:go('s3')\">3</a>"
                           "<a href=s4>4</a><a href=s5>5</a></p></div>";

TEST(ExtractBlocksUrl, TakesTheLinksOfTheKeptBlocks)
{
    GrabberChannel channel;
    uint32_t x
        = load_action(channel, "<x action='extract-blocks-url'><blocks>+div(1){}</blocks></x>");
    EXPECT_EQ(blocks_links(channel, x, BLOCKS_PAGE),
        (std::vector<std::string> {"s1|Story", "s2|Two", "s3|3", "s4|4", "s5|5"}));
    EXPECT_TRUE(channel.script.ok());
    // The slot remembers s5 only: the same blocks again start with s1.
    EXPECT_EQ(blocks_links(channel, x, BLOCKS_PAGE).size(), 5u);
    x = load_action(
        channel, "<x action='extract-blocks-url' mode='standard'><blocks>+div(1){}</blocks></x>");
    // Standard mode keeps S1 as well, which makes six.
    EXPECT_EQ(blocks_links(channel, x, BLOCKS_PAGE).size(), 6u);
}

TEST(ExtractBlocksUrl, AMaxOfTwoOfFive)
{
    GrabberChannel channel;
    uint32_t x = load_action(
        channel, "<x action='extract-blocks-url' max='2'><blocks>+div(1){}</blocks></x>");
    // The limit counts links listed and not links seen: S1 is passed over between the two and does
    // not use up the maximum.
    EXPECT_EQ(
        blocks_links(channel, x, BLOCKS_PAGE), (std::vector<std::string> {"s1|Story", "s2|Two"}));
    // No digits: error 78 and no limit.
    x = load_action(
        channel, "<x action='extract-blocks-url' max='x'><blocks>+div(1){}</blocks></x>");
    EXPECT_EQ(blocks_links(channel, x, BLOCKS_PAGE).size(), 5u);
    EXPECT_EQ(channel.script.error(), SCRIPT_ERR_MAX);
}

TEST(ExtractBlocksUrl, WithoutBlocksError76AndNothing)
{
    GrabberChannel channel;
    uint32_t x = load_action(channel, "<x action='extract-blocks-url'/>");
    // Without a pattern nothing is selected; this does not mean that the whole page is taken.
    EXPECT_TRUE(blocks_links(channel, x, BLOCKS_PAGE).empty());
    EXPECT_EQ(channel.script.error(), SCRIPT_ERR_NO_BLOCKS);
}

TEST(ExtractBlocksUrl, TextModeAndAPatternErrorKeepingWhatWasMarked)
{
    GrabberChannel channel;
    // A tag without attr makes the text of b both link and word. The pattern breaks off at "+x(",
    // but the part before it has already marked the second li, so that one still counts.
    uint32_t x = load_action(
        channel, "<x action='extract-blocks-url'><tag>b</tag><blocks>+li(1){}+x(</blocks></x>");
    EXPECT_EQ(blocks_links(
                  channel, x, "<ul><li><b>http://h/1</b></li><li><b>http://h/2</b> more</li></ul>"),
        (std::vector<std::string> {"http://h/2|http://h/2"}));
}

} // namespace
} // namespace quil
