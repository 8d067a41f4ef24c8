// The helpers of the extraction script over scripts, page texts and page
// documents: loading, scope, loops, the text windows, fragments, the feed
// image, placing copies, section pages and the item's data files.
#include "services/news/grabber_script.h"

#include "core/text/code_page.h"
#include "services/news/grabber_channel.h"
#include "services/news/news_grabber.h"
#include "services/news/tests/news_fixture.h"
#include "services/web_connector.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quil {
namespace {

using test::ascii;
using test::wide;

namespace fs = std::filesystem;

// A script document with a few named elements; find(name) gives the first.
struct Script {
    // The parse result is dropped, so a test looks at doc itself when it cares about errors. The
    // numbers that find returns are indices into doc and mean nothing in another Script.
    explicit Script(const std::string& body)
    {
        String text = wide(body);
        doc.set_parse_mode(PARSE_RAW_BLOCKS);
        (void)doc.parse(text);
    }
    // Counts matches from zero in document order: nth is decremented only when kind and name both
    // fit, so nth 1 skips one match. NO_NODE comes back when there are too few.
    uint32_t find(const char* name, int nth = 0) const
    {
        for (uint32_t i = 0; i < doc.node_count(); ++i) {
            const MarkupNode& n = doc.node_unchecked(i);
            if (n.kind == NODE_ELEMENT && doc.value_is(n, name) && nth-- == 0)
                return i;
        }
        return NO_NODE;
    }
    MarkupDocument doc;
};

// A page text with a window [a, b) given as character positions.
struct Page {
    // Positions in a String are byte offsets and the text is UTF-16, so characters are doubled: b
    // = 33 gives a range end of 66. The window saved last mirrors this range, because the script
    // helpers take both the text and the window.
    Page(const std::string& s, size_t a, size_t b)
    {
        // Assigns to the String base alone, because wide returns a plain String. The range and
        // cursor of the scanner are then set by hand for the new text.
        static_cast<String&>(text) = wide(s);
        text.set_range(uint32_t(a * 2), uint32_t(b * 2));
        text.set_cursor(NO_POSITION, 1);
        text.save_position(window);
    }
    // The text of the range, and the cursor as a character position.
    std::string range() const
    {
        // Narrows each UTF-16 unit to one char, which is lossless only while the test pages are
        // ASCII.
        std::u16string u = utf16_of(text);
        return std::string(u.begin(), u.end());
    }
    uint32_t cursor() const
    {
        // NO_POSITION is a marker, not an offset. Halving it would give a number that no longer
        // compares equal to it.
        return text.cursor() == NO_POSITION ? NO_POSITION : text.cursor() / 2;
    }
    TextScanner text;
    TextWindow window;
};

// The page has "Story" at 8 to 12 and "STORY" at 23 to 27. Ignoring case, which is the default,
// the first match wins and the cursor lands on 13; with case-sens='yes' the second one wins and
// gives 28.
TEST(GrabberWindows, GotoFindsTheMarkerWithinTheWindowCaseByCaseSens)
{
    const std::string page = "head <b>Story</b> body STORY tail";
    // The window end is exclusive: with an end of 23 "STORY" starts just outside, and with 29 so
    // does "tail", so both searches fail although the text holds the marker.
    struct Case {
        const char* element;
        size_t window_end;
        bool fails;
        uint32_t cursor; // after the marker
    } cases[] = {
        {"<x><begin>STORY</begin></x>", 33, false, 13},
        {"<x case-sens='no'><begin>STORY</begin></x>", 33, false, 13},
        {"<x case-sens='yes'><begin>STORY</begin></x>", 33, false, 28},
        {"<x case-sens='yes'><begin>STORY</begin></x>", 23, true, NO_POSITION},
        {"<x><begin>tail</begin></x>", 29, true, NO_POSITION},
        {"<x><begin>nowhere</begin></x>", 33, true, NO_POSITION},
    };
    for (const Case& c : cases) {
        Script s(c.element);
        Page p(page, 0, c.window_end);
        // A nonzero start value tells the two outcomes apart: success leaves the 9 alone, a failed
        // search resets it to 0.
        p.text.set_condition(9);
        bool failed = goto_marker(s.doc, p.text, p.window, s.find("x"));
        EXPECT_EQ(failed, c.fails) << c.element;
        EXPECT_EQ(p.cursor(), c.cursor) << c.element;
        // The window stays; a failure leaves the position as it was.
        EXPECT_EQ(p.text.range_start(), 0u);
        EXPECT_EQ(p.text.range_end(), uint32_t(c.window_end * 2));
        EXPECT_EQ(p.text.condition(), failed ? 0 : 9);
    }
    // Without begin: error 72.
    Script none("<x><end>y</end></x>");
    Page p(page, 0, 33);
    EXPECT_TRUE(goto_marker(none.doc, p.text, p.window, none.find("x")));
    EXPECT_EQ(none.doc.error(), SCRIPT_ERR_NO_BEGIN);
}

// In this page the first pair of markers is at 3 and 10, the second at 16 and 23. A scope is what
// lies between two markers, an erase range includes them.
TEST(GrabberWindows, GotoScopeReachesPastTheWindowAndEraseTakesTheMarkers)
{
    const std::string page = "aa [[ one ]] bb [[ two ]] cc";
    Script s("<x><begin>[[</begin><end>]]</end></x>");
    uint32_t x = s.find("x");
    // The window ends inside the first scope: goto-scope does not care.
    Page p(page, 0, 8);
    // The window covers "aa [[ on", yet the end marker at 10 is found. The scope is characters 5
    // to 10, and the saved window moves with the range, hence the byte offsets 10 and 20 below.
    EXPECT_FALSE(goto_scope(s.doc, p.text, p.window, x));
    EXPECT_EQ(p.range(), " one ");
    EXPECT_EQ(p.window.range_start, 10u);
    EXPECT_EQ(p.window.range_end, 20u);
    // erase selects both markers and what lies between; past the window it fails.
    Page e(page, 0, 28);
    EXPECT_FALSE(erase_range(s.doc, e.text, e.window, x));
    EXPECT_EQ(e.range(), "[[ one ]]");
    EXPECT_EQ(e.cursor(), 3u);
    // Here the end marker lies beyond the window, and unlike goto_scope this call respects that
    // limit. Range and cursor stay as they were.
    Page short_window(page, 0, 8);
    EXPECT_TRUE(erase_range(s.doc, short_window.text, short_window.window, x));
    EXPECT_EQ(short_window.range(), "aa [[ on");
    EXPECT_EQ(short_window.cursor(), NO_POSITION);
    // From the cursor on: the second pair.
    Page second(page, 0, 28);
    // Character 13 is behind the first pair, so the search meets the marker at 16 first. A search
    // without a cursor began at the start of the window.
    second.text.set_cursor(13 * 2);
    EXPECT_FALSE(goto_scope(s.doc, second.text, second.window, x));
    EXPECT_EQ(second.range(), " two ");
    // 72 and 73.
    Script no_end("<x><begin>[[</begin></x>");
    // A missing marker element is an error of the script, so it is recorded in the script document
    // and the page p can be used again for the next call.
    EXPECT_TRUE(goto_scope(no_end.doc, p.text, p.window, no_end.find("x")));
    EXPECT_EQ(no_end.doc.error(), SCRIPT_ERR_NO_END);
    Script no_begin("<x><end>]]</end></x>");
    EXPECT_TRUE(erase_range(no_begin.doc, p.text, p.window, no_begin.find("x")));
    EXPECT_EQ(no_begin.doc.error(), SCRIPT_ERR_NO_BEGIN);
    // goto-top: the whole text, cursor at its start, errors gone.
    Page t(page, 5, 9);
    // The error is set on the text, not on the script, to show that going to the top clears it
    // along with the narrowed range.
    t.text.set_error(3);
    goto_top(t.text, t.window);
    EXPECT_TRUE(t.text.ok());
    EXPECT_EQ(t.range(), page);
    EXPECT_EQ(t.window.range_end, uint32_t(page.size() * 2));
}

// The break element is the one whose action can end the loop. It may be nested, as q is, or be the
// loop itself; with var='item' the a is passed over and the item element is taken.
TEST(GrabberLoops, LoopSetupFindsTheBreakElementAndReadsItsNumbers)
{
    // A number needs at least one leading digit: '7x' reads as 7, while 'x3' and an empty value
    // set an error and leave the default, 0 for from and -1 for max. A value too large is capped
    // at INT32_MAX without an error.
    struct Case {
        const char* script;
        const char* break_name; // null: none
        int32_t from, max, error;
    } cases[] = {
        {"<loop action='iterate' from='2' max='10'><a action='extract-url'/></loop>", "a", 2, 10,
            0},
        {"<loop action='iterate'><p><q action='GOTO skip'/></p></loop>", "q", 0, -1, 0},
        {"<loop action='iterate' var='item'><a action='extract'/><item action='erase'/></loop>",
            "item", 0, -1, 0},
        {"<loop action='iterate' var='item'><item action='follow'/></loop>", nullptr, 0, -1,
            SCRIPT_ERR_NO_BREAK},
        {"<loop action='iterate extract-url'/>", "loop", 0, -1, 0},
        {"<loop action='iterate' from='x3'><a action='goto-scope'/></loop>", "a", 0, -1,
            SCRIPT_ERR_FROM},
        {"<loop action='iterate' max=''><a action='goto'/></loop>", "a", 0, -1, SCRIPT_ERR_MAX},
        {"<loop action='iterate' from='99999999999999' max='7x'><a action='goto'/></loop>", "a",
            INT32_MAX, 7, 0},
    };
    for (const Case& c : cases) {
        Script s(c.script);
        // The -5 is neither a default nor an expected value, so a loop_setup that failed to write
        // one of its outputs would show up here, also in the cases that end in an error.
        int32_t from = -5, max = -5;
        uint32_t found = loop_setup(s.doc, s.find("loop"), from, max);
        EXPECT_EQ(found, c.break_name ? s.find(c.break_name) : NO_NODE) << c.script;
        EXPECT_EQ(from, c.from) << c.script;
        EXPECT_EQ(max, c.max) << c.script;
        EXPECT_EQ(s.doc.error(), c.error) << c.script;
    }
    Script s("<loop/>");
    int32_t from, max;
    // An index beyond the last node is reported like a loop without a break element instead of
    // being used to reach into the document.
    EXPECT_EQ(loop_setup(s.doc, 9999, from, max), NO_NODE);
    EXPECT_EQ(s.doc.error(), SCRIPT_ERR_NO_BREAK);
}

// An enewsitem counts as a scope only under feedharbor-config and enews. Other elements count
// through a word of their action, in any case and any place, as in 'x section' and 'Iterate'.
TEST(GrabberScope, ScopeElementsAndTheirRoots)
{
    Script s("<feedharbor-config><enews><enewsitem><a action='x section'><b/></a>"
             "<c action='Iterate'><d/></c></enewsitem></enews></feedharbor-config>"
             "<enewsitem><e/></enewsitem>");
    EXPECT_TRUE(is_scope_element(s.doc, s.find("enewsitem")));
    // The second enewsitem has the right name but stands at the top level, so its place in the
    // tree rules it out.
    EXPECT_FALSE(is_scope_element(s.doc, s.find("enewsitem", 1)));
    EXPECT_TRUE(is_scope_element(s.doc, s.find("a")));
    EXPECT_TRUE(is_scope_element(s.doc, s.find("c")));
    EXPECT_FALSE(is_scope_element(s.doc, NO_NODE));
    // scope_root climbs to the nearest scope element and starts with the node itself: b gives a
    // rather than the outer enewsitem, and c gives c. With no scope on the way, as for e, it ends
    // at the root, node 0.
    EXPECT_EQ(scope_root(s.doc, s.find("b")), s.find("a"));
    EXPECT_EQ(scope_root(s.doc, s.find("d")), s.find("c"));
    EXPECT_EQ(scope_root(s.doc, s.find("c")), s.find("c"));
    EXPECT_EQ(scope_root(s.doc, s.find("e")), 0u);
    String action;
    EXPECT_TRUE(action_text(s.doc, s.find("a"), action));
    EXPECT_EQ(ascii(action), "x section");
    EXPECT_FALSE(action_text(s.doc, s.find("b"), action));
}

// Gives each test a folder that exists before it runs and is removed with all its contents
// afterwards, so files of one test are not seen by the next.
class ScriptFiles : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // its statement, so the file is complete before its path is returned.
    String write(const std::string& name, const std::string& content)
    {
        std::ofstream(folder / name, std::ios::binary) << content;
        return String((folder / name).u16string().c_str());
    }
    fs::path folder = test::scratch_path("quil-grabber-script");
};

// An element that is present wins even when it is empty; without one the default applies. Control
// characters, written directly or as character references, make the value unusable as a request
// header: the default is used and a condition is set.
TEST_F(ScriptFiles, LoadScriptTakesTheUserAgentOrKeepsTheDefault)
{
    struct Case {
        const char* script;
        const char* agent;
        int32_t condition;
    } cases[] = {
        {"<feedharbor-config><enews><user-agent>Reader/2 (x)</user-agent></enews>"
         "</feedharbor-config>",
            "Reader/2 (x)", 0},
        {"<feedharbor-config><enews><user-agent></user-agent></enews></feedharbor-config>", "", 0},
        {"<feedharbor-config><enews/></feedharbor-config>", "QuillStone FeedHarbor", 0},
        {"<feedharbor-config><enews><user-agent>a&#13;&#10;X-Evil: 1</user-agent></enews>"
         "</feedharbor-config>",
            "QuillStone FeedHarbor", SCRIPT_COND_BAD_USER_AGENT},
        {"<feedharbor-config><enews><user-agent>tab\there</user-agent></enews>"
         "</feedharbor-config>",
            "QuillStone FeedHarbor", SCRIPT_COND_BAD_USER_AGENT},
    };
    for (const Case& c : cases) {
        GrabberChannel channel;
        // The channel starts with an agent from earlier use, so the cases with the default prove
        // that it is put in place anew and not merely left alone.
        channel.user_agent = String(u"left over");
        load_script(channel, write("a.enews", c.script));
        EXPECT_EQ(ascii(channel.user_agent), c.agent) << c.script;
        EXPECT_EQ(channel.script.condition(), c.condition) << c.script;
        EXPECT_TRUE(channel.holds_script());
    }
    GrabberChannel channel;
    // A file that cannot be read is an error, whereas a bad user agent above is only a condition
    // and the script stays usable.
    load_script(channel, String((folder / "missing.enews").u16string().c_str()));
    EXPECT_EQ(channel.script.error(), SCRIPT_ERR_UNREADABLE);
}

TEST_F(ScriptFiles, AnEmptyFileStillHoldsAScript)
{
    // An empty file counts as loaded, with the default agent, and so differs from a missing one.
    GrabberChannel channel;
    load_script(channel, write("empty.enews", ""));
    EXPECT_TRUE(channel.holds_script());
    EXPECT_EQ(ascii(channel.user_agent), "QuillStone FeedHarbor");
}

TEST(GrabberPages, SeekFragmentFindsTheNamedAnchorOrStartsOver)
{
    GrabberChannel channel;
    // The first anchor has no name and is passed over. The second start tag covers 27 to 42, so
    // the cursor belongs on 43, right behind it; 'Part2' matches "part2" because case is ignored.
    Page p("<p>intro</p><a href=x>l</a><A NAME='Part2'>two</a> rest", 0, 49);
    seek_fragment(channel, p.text, String(u"part2"));
    EXPECT_EQ(p.cursor(), 43u);
    EXPECT_EQ(channel.script.condition(), 0);
    // A name that is not found drops the cursor of the previous hit, so that later searches begin
    // at the top, and leaves a condition on the script.
    seek_fragment(channel, p.text, String(u"part3"));
    EXPECT_EQ(p.text.cursor(), NO_POSITION);
    EXPECT_EQ(channel.script.condition(), SCRIPT_COND_NO_FRAGMENT);
    // An empty fragment asks for nothing: the cursor stays at byte 8 and no condition is raised,
    // unlike a name that is missing.
    p.text.set_cursor(8);
    channel.script.clear_condition();
    seek_fragment(channel, p.text, String(u""));
    EXPECT_EQ(p.text.cursor(), 8u);
    EXPECT_EQ(channel.script.condition(), 0);
}

// RSS keeps the address in a url element, RDF in the rdf:resource attribute, with url accepted
// there too. A feed without an image is a success with an empty address; only a feed that does not
// parse fails.
TEST(GrabberPages, TheFeedImageOfRssAndRdf)
{
    struct Case {
        const char* feed;
        bool fails;
        const char* url;
    } cases[] = {
        {"<rss version='2.0'><channel><title>t</title><image><url>http://h/logo.png</url>"
         "</image></channel></rss>",
            false, "http://h/logo.png"},
        {"<rdf:RDF xmlns:rdf='r'><channel/><image rdf:resource='http://h/r.gif'>"
         "<title>x</title></image></rdf:RDF>",
            false, "http://h/r.gif"},
        {"<rdf:RDF><image><url>http://h/u.jpg</url></image></rdf:RDF>", false, "http://h/u.jpg"},
        {"<rss><channel><title>none</title></channel></rss>", false, ""},
        {"<rss><channel><image><url>x</url></image></channel><!-- open", true, ""},
    };
    for (const Case& c : cases) {
        // The window holds three characters and the cursor is at byte 4. The image is found far
        // beyond them, and both are the same afterwards, so the lookup neither obeys nor disturbs
        // the current position.
        Page p(c.feed, 0, 3);
        p.text.set_cursor(4);
        String url(u"old");
        EXPECT_EQ(feed_image_url(p.text, url), c.fails) << c.feed;
        // After a failure nothing is promised about url, so it is compared only on success.
        if (!c.fails) {
            EXPECT_EQ(ascii(url), c.url) << c.feed;
        }
        EXPECT_EQ(p.text.cursor(), 4u);
        EXPECT_EQ(p.text.range_end(), 6u);
    }
}

// The arguments are the previous script node, the new script node and the output node made for the
// previous one. The new copy goes where the step between the two script nodes leads when repeated
// from that output node.
TEST(GrabberPages, PlaceOutputNodeFollowsTheScriptTree)
{
    Script s("<r><a><b/><c/></a><d><e><f/></e></d><g/></r>");
    MarkupDocument page;
    uint32_t top = page.add_element(0, String(u"top"), 0, 0, false);
    uint32_t out_a = page.add_element(top, String(u"a"), 0, 0, false);
    uint32_t out_b = page.add_element(out_a, String(u"b"), 0, 0, false);
    // Siblings in the script: a sibling of the output node.
    uint32_t n = place_output_node(page, s.find("b"), s.find("c"), out_b, s.doc);
    EXPECT_EQ(page.node_unchecked(n).parent, out_a);
    // The previous node is the new one's parent: a child of the output node.
    n = place_output_node(page, s.find("a"), s.find("b"), out_a, s.doc);
    EXPECT_EQ(page.node_unchecked(n).parent, out_a);
    // Otherwise up as many levels as lie between them: from f to g's
    // parent r are three.
    uint32_t out_d = page.add_element(top, String(u"d"), 0, 0, false);
    uint32_t out_e = page.add_element(out_d, String(u"e"), 0, 0, false);
    uint32_t out_f = page.add_element(out_e, String(u"f"), 0, 0, false);
    // From out_f the three steps pass out_e and out_d and end at top, the copy's counterpart of r.
    n = place_output_node(page, s.find("f"), s.find("g"), out_f, s.doc);
    EXPECT_EQ(page.node_unchecked(n).parent, top);
    // Never above the root.
    n = place_output_node(page, s.find("f"), 0, out_b, s.doc);
    EXPECT_EQ(page.node_unchecked(n).parent, 0u);
}

// A new channel already has page 0. A skipped page still takes number 1, without a document, so
// the section started next is page 2 and file names stay in step with the sections.
TEST(GrabberPages, SectionPagesAndSkippedPagesKeepTheNumbers)
{
    GrabberChannel channel;
    String text = wide("<feedharbor-config a='1'><enews><enewsitem><s action='section'/>"
                       "</enewsitem></enews></feedharbor-config>");
    channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
    (void)channel.script.parse(text);
    uint32_t section = NO_NODE;
    for (uint32_t i = 0; i < channel.script.node_count(); ++i)
        if (channel.script.value_is(channel.script.node_unchecked(i), "s"))
            section = i;
    ScriptContext context;
    skip_section_page(channel);
    start_section_page(channel, section, context);
    ASSERT_EQ(channel.page_count(), 3u);
    EXPECT_FALSE(channel.page(1)->document);
    OutputPage& page = *channel.page(2);
    ASSERT_TRUE(page.document);
    EXPECT_TRUE(page.started);
    // The context is left ready for placing the next node: the section is the previous script node
    // and output_node is its copy, the innermost element, as the name check at the end shows.
    EXPECT_EQ(context.page_index, 2);
    EXPECT_EQ(context.previous_script_node, int32_t(section));
    String out;
    page.document->save_to_string(out, 7, -1, String(u""));
    // The section is copied with its ancestors from enews down and with their attributes. The
    // outermost feedharbor-config is left out.
    EXPECT_EQ(ascii(out), "<enews><enewsitem><s action=\"section\"/></enewsitem></enews>");
    EXPECT_EQ(
        ascii(page.document->value_of(page.document->node_unchecked(context.output_node))), "s");
}

class DataFiles : public ScriptFiles { };

// Writing needs two things: the channel must be interpreted and the page must have no pending
// jobs. Each call writes the pages that qualify and releases their documents, so it can be
// repeated after every finished job.
TEST_F(DataFiles, APageWithPendingJobsIsWrittenAfterItsLastJob)
{
    // Page 0 has no number in its name and later pages count from 0, so page 12 becomes
    // data11.xml. A slash at the end of the folder is not doubled.
    EXPECT_EQ(ascii(data_file_name(String(u"/n/x_data"), 0)), "/n/x_data/data.xml");
    EXPECT_EQ(ascii(data_file_name(String(u"/n/x_data/"), 1)), "/n/x_data/data0.xml");
    EXPECT_EQ(ascii(data_file_name(String(u"/n/x_data"), 12)), "/n/x_data/data11.xml");

    GrabberChannel channel;
    channel.item_folder = String(folder.u16string().c_str());
    (void)channel.pages[0].document->add_element(0, String(u"first"), 0, 0, false);
    channel.pages.emplace_back();
    channel.pages[1].document = std::make_unique<MarkupDocument>();
    MarkupDocument& second = *channel.pages[1].document;
    uint32_t element = second.add_element(0, String(u"second"), 0, 0, false);
    second.node(element).closed = 1;
    (void)second.add_text(element, String(u"x"), false);
    // Blank parts are left out of the file.
    (void)second.add_element(0, String(u"blank"), 0, 0, false);
    // Pending jobs are counted, not flagged: two are added, so the first removal below must not
    // yet release the page.
    add_pending(channel, 1);
    add_pending(channel, 1);
    add_pending(channel, 7); // no such page: nothing
    write_finished_pages(channel);
    EXPECT_FALSE(fs::exists(folder / "data.xml")) << "not interpreted yet";
    channel.interpreted = true;
    EXPECT_FALSE(is_ready(channel));
    // Page 0 has no jobs and is written although the channel as a whole is not ready. Its document
    // is gone afterwards, while page 1 keeps waiting.
    write_finished_pages(channel);
    EXPECT_TRUE(fs::exists(folder / "data.xml"));
    EXPECT_FALSE(channel.page(0)->document);
    EXPECT_FALSE(fs::exists(folder / "data0.xml"));
    remove_pending(channel, 1);
    write_finished_pages(channel);
    EXPECT_FALSE(fs::exists(folder / "data0.xml"));
    remove_pending(channel, 1);
    EXPECT_TRUE(is_ready(channel));
    write_finished_pages(channel);
    // Each node in its own code page: these are UTF-16.
    std::ifstream in(folder / "data0.xml", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string written;
    // Skips the two bytes of the byte order mark and takes the low byte of each little-endian
    // unit, which is enough for ASCII content.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        written += bytes[i];
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(written, "<second>x</second>");
    EXPECT_TRUE(channel.script.ok());
    // A folder that cannot take the file: error 81, the document still goes.
    channel.item_folder = String((folder / "missing" / "deeper").u16string().c_str());
    // The document of page 0 was released when it was written, so a new one is needed to provoke
    // another save.
    channel.pages[0].document = std::make_unique<MarkupDocument>();
    write_finished_pages(channel);
    EXPECT_EQ(channel.script.error(), SCRIPT_ERR_SAVE);
    EXPECT_FALSE(channel.page(0)->document);
}

// A nonzero status means the encoding is not known, and the bytes are converted with the ANSI
// page. Whether the grabber also gets a condition depends on which status it is.
TEST(GrabberPages, EncodingStatusGivesTheAnsiPageForAnyStatusButZero)
{
    // The grabber is given a pointer to the connector, so the connector is declared first and
    // destroyed last.
    WebConnector web;
    NewsGrabber grabber(&web, nullptr, nullptr);
    const char bytes[] = "caf\xe9";
    String text;
    // The length is 4 because the terminating zero is not part of the text; the byte E9 has to
    // come out as the one character U+00E9.
    text.assign(bytes, 4, CODEPAGE_UNKNOWN);
    apply_encoding_status(&grabber, MARKUP_COND_UNKNOWN_ENCODING, text);
    EXPECT_EQ(text.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(utf16_of(text), std::u16string(u"caf\u00e9"));
    EXPECT_EQ(grabber.status().condition(), GRAB_COND_UNKNOWN_ENCODING);
    String utf8;
    utf8.assign("caf\xc3\xa9", 5, CODEPAGE_UTF8);
    // Cleared so that the condition of the first call cannot be mistaken for one raised by the
    // second.
    grabber.status().clear();
    // Status 0 trusts the page the text already has: C3 A9 is read as one UTF-8 character, where
    // the ANSI page would have made two of it.
    apply_encoding_status(&grabber, 0, utf8);
    EXPECT_EQ(utf16_of(utf8), std::u16string(u"caf\u00e9"));
    EXPECT_EQ(grabber.status().condition(), 0);
    String other;
    other.assign(bytes, 4, CODEPAGE_UNKNOWN);
    // Text that names no encoding is converted in the same way, but this is ordinary and raises no
    // condition.
    apply_encoding_status(&grabber, MARKUP_COND_NO_ENCODING, other);
    EXPECT_EQ(utf16_of(other), std::u16string(u"caf\u00e9"));
    EXPECT_EQ(grabber.status().condition(), 0);
}

} // namespace
} // namespace quil
