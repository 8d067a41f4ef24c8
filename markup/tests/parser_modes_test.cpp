// Parser modes other than plain XML: templates, raw blocks, HTML head
// reading, prolog probes, single tags and incremental tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/thread/progress_task.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::dump;
using test::parse_dump;
using test::str;
using test::u8;

// One input, the mode it is read in, and the tree and error expected. The same markup can appear
// under two modes with different trees, as the begin block does below.
struct ModeCase {
    int32_t mode;
    const char* input;
    const char* tree;
    int32_t error;
};

// Runs one mode and input per test.
class ParseMode : public ::testing::TestWithParam<ModeCase> { };

// The mode is given to parse_dump together with the input, and each case has its own document, so
// nothing carries over from one mode to the next.
TEST_P(ParseMode, GivesTree)
{
    const ModeCase& c = GetParam();
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, c.input, c.mode), c.tree) << c.mode << " " << c.input;
    EXPECT_EQ(doc.error(), c.error) << c.mode << " " << c.input;
}

// In a template a stray end tag is plain text, as </i> shows, unless it is an xsl: one, which
// records MARKUP_ERR_TEMPLATE_END and leaves its '>' at the start of the next text. Head reading
// also ends at the first element that belongs to a body, here p or div, and html keeps its '~'
// because its end tag is not reached. The prolog reader returns what stands before the first
// element, so r is in none of its trees.
INSTANTIATE_TEST_SUITE_P(Cases, ParseMode,
    ::testing::Values(
        // Templates: only xsl: elements are elements, the rest is text.
        ModeCase {PARSE_XSL_TEMPLATE, "<b>x</b><xsl:value-of select='a'/>",
            "['<b>x</b>',xsl:value-of[@select=a]]", 0},
        ModeCase {PARSE_XSL_TEMPLATE, "<xsl:if test='x'><p>t</p></xsl:if>z",
            "[xsl:if[@test=x,'<p>t</p>'],'z']", 0},
        ModeCase {PARSE_XSL_TEMPLATE, "a</xsl:if>b", "['a','>b']", MARKUP_ERR_TEMPLATE_END},
        ModeCase {PARSE_XSL_TEMPLATE, "a < b </i>", "['a < b </i>']", 0},
        // Raw blocks of subscription files.
        ModeCase {
            PARSE_RAW_BLOCKS, "<begin><b>x</b></begin><k>v</k>", "[begin['<b>x</b>'],k['v']]", 0},
        ModeCase {PARSE_XML, "<begin><b>x</b></begin>", "[begin[b['x']]]", 0},
        // content="raw-text" makes any element raw.
        ModeCase {PARSE_XML, "<t content=\"raw-text\">a<b>c</b></t>",
            "[t[@content=raw-text,'a<b>c</b>']]", 0},
        // Head reading stops at the body or at the end of the head.
        ModeCase {PARSE_HTML_HEAD, "<html><head><title>T</title></head><body>x",
            "[html~[head[title['T']]]]", 0},
        ModeCase {PARSE_HTML_HEAD, "<title>T</title><p>para", "[title['T']]", 0},
        ModeCase {
            PARSE_HTML_HEAD, "<script>if(a<b)c();</script><div>", "[script['if(a<b)c();']]", 0},
        // Prolog: stops at the first element, or right after a declaration.
        ModeCase {PARSE_XML_PROLOG, "<!-- c --> <?xml version='1.0'?><r>x</r>",
            "[!!-- c --,' ',!?xml version='1.0'?]", 0},
        ModeCase {PARSE_XML_PROLOG, "text<r>x</r>", "['text']", 0},
        ModeCase {PARSE_XML_PROLOG, "<![CDATA[c]]><r/>", "['<![CDATA[c]]>']", 0}));

// These modes read fragments that may break off anywhere, so errors are held back while they
// parse. The lock has to be gone again after the call, or later errors on the same document would
// go unnoticed.
TEST(ParseMode, ErrorsAreLockedInHeadSingleAndIncrementalModes)
{
    for (int32_t mode :
        {PARSE_HTML_HEAD, PARSE_SINGLE_TAG, PARSE_INCREMENTAL, PARSE_HTML_HEAD_CHARSET}) {
        MarkupDocument doc;
        parse_dump(doc, "< x <!-- open", mode);
        EXPECT_TRUE(doc.ok()) << mode;
        EXPECT_FALSE(doc.errors_locked()) << mode;
    }
    // The counterpart in plain XML mode, where an unfinished comment is recorded as an error.
    MarkupDocument doc;
    parse_dump(doc, "<a><!-- open", PARSE_XML);
    EXPECT_EQ(doc.error(), MARKUP_ERR_OPEN_DECLARATION);
}

// The same String is handed in again and again, and each call goes on where the last one stopped.
// End tags become nodes of their own, and the '<' inside the script starts no tag.
TEST(ParseMode, SingleTagReadsOneTagPerCall)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_SINGLE_TAG);
    String text = u8("text <a href='x'>more</a> <!-- c --><script>a<b</script><br/>");
    std::vector<std::string> tags;
    for (int guard = 0; guard < 20; ++guard) {
        // Nodes are appended at the end of the table, so those from this index on came from the
        // present call.
        uint32_t before = doc.node_count();
        if (doc.parse(text))
            break;
        // A call may also add texts, comments and attributes; the filter keeps start and end tags,
        // and the attributes show up in the dump of their element.
        for (uint32_t i = before; i < doc.node_count(); ++i)
            if (doc.node_unchecked(i).kind == NODE_ELEMENT
                || doc.node_unchecked(i).kind == NODE_END_TAG)
                tags.push_back(dump(doc, i));
    }
    EXPECT_EQ(tags, (std::vector<std::string> {"a~[@href=x]", "/a", "script~", "/script", "br"}));
}

// The captured p arrives whole in one call, while h1 takes three: its start tag, its text and its
// end tag, which adds no node and gives the empty third step. The last call finds the end of the
// text and adds nothing either.
TEST(ParseMode, IncrementalReadsTokenByTokenWithCaptures)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_INCREMENTAL);
    // Given as P and matched against p. It has to follow set_parse_mode, because setting a mode
    // forgets the names.
    ASSERT_TRUE(doc.add_capture_name(u8("P")));
    String text = u8("<h1>t</h1><p>x<b>y</b></p>");
    std::vector<std::string> steps;
    bool done = false;
    for (int call = 0; call < 10 && !done; ++call) {
        uint32_t before = doc.node_count();
        done = doc.parse(text);
        std::string s;
        // Nodes whose parent is also new are already part of that parent's dump, so only the tops
        // of the new pieces are printed.
        for (uint32_t i = before; i < doc.node_count(); ++i)
            if (doc.node_unchecked(i).parent < before)
                s += dump(doc, i);
        steps.push_back(s);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(steps, (std::vector<std::string> {"h1~", "'t'", "", "p['x',b['y']]", ""}));
    EXPECT_EQ(dump(doc), "[h1['t'],p['x',b['y']]]");
}

// Held names of any length, in any case, hold just their element: one of
// another name, of the same length or not, is read piece by piece; a new
// mode forgets them.
TEST(ParseMode, IncrementalHoldsOnlyTheNamedElements)
{
    // Two lengths that differ by one, and two names of equal length that differ in their letters,
    // so a match on length or on a shared beginning alone would be caught.
    const std::string long_name(70, 'q'), longer_name(71, 'q'), other_long(70, 'r');
    struct Case {
        std::vector<std::string> held;
        std::string element;
        // Whether the first call must return the element complete with its children.
        bool whole;
    };
    const std::vector<Case> cases = {
        {{"p"}, "P", true},
        {{"p"}, "b", false},
        {{"div", "idx:entry"}, "IDX:Entry", true},
        {{"div", "idx:entry"}, "idx:entrx", false},
        {{"div", "idx:entry"}, "span", false},
        {{long_name}, long_name, true},
        {{long_name}, other_long, false},
        {{long_name}, longer_name, false},
        {{longer_name, "a"}, longer_name, true},
        {{}, "p", false},
    };
    for (const Case& c : cases) {
        MarkupDocument doc;
        doc.set_parse_mode(PARSE_XML);
        doc.set_parse_mode(PARSE_INCREMENTAL);
        for (const std::string& name : c.held)
            ASSERT_TRUE(doc.add_capture_name(u8(name)));
        // The element has two children, the text x and the element i, which is what the check
        // below counts.
        String text = u8("<" + c.element + ">x<i>y</i></" + c.element + ">");
        (void)doc.parse(text);
        // Held: the first piece is the whole element with its children.
        const MarkupNode& first = doc.node_unchecked(doc.node_unchecked(0).child(0));
        // A held element has both children after one call; one read piece by piece does not have
        // them yet.
        EXPECT_EQ(first.child_count() == 2, c.whole) << c.element;
    }
    // A new mode starts without held names.
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_INCREMENTAL);
    ASSERT_TRUE(doc.add_capture_name(u8("p")));
    // Setting the mode it already has is enough to forget the name, so p is read in pieces again.
    doc.set_parse_mode(PARSE_INCREMENTAL);
    String text = u8("<p>x<i>y</i></p>");
    (void)doc.parse(text);
    EXPECT_NE(doc.node_unchecked(doc.node_unchecked(0).child(0)).child_count(), 2u);
}

// An end tag without a start tag cannot close anything, so it stays as a node at its place. The
// call that reads the last token still returns false; it takes one more to report the end.
TEST(ParseMode, IncrementalKeepsUnmatchedEndTagsAsNodes)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_INCREMENTAL);
    String text = u8("</x>a");
    EXPECT_FALSE(doc.parse(text));
    EXPECT_EQ(dump(doc), "[/x]");
    EXPECT_FALSE(doc.parse(text));
    EXPECT_TRUE(doc.parse(text));
    EXPECT_EQ(dump(doc), "[/x,'a']");
}

// The start tag and the whole script text come in one call, and the '<' in the condition does not
// cut the text. The '~' shows that the end tag has not been read yet.
TEST(ParseMode, IncrementalScriptIsOneText)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_INCREMENTAL);
    String text = u8("<script>if (a<b) go();</script>");
    EXPECT_FALSE(doc.parse(text));
    EXPECT_EQ(dump(doc), "[script~['if (a<b) go();']]");
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Records every progress value the parse reports.
class CountingRoot : public ProgressRoot {
public:
    // The done counts in the order they were reported; the total is checked on the root itself.
    std::vector<uint32_t> seen;
    void on_progress(ProgressTask* task) override
    {
        uint32_t done = 0, total = 0;
        task->steps(&done, &total);
        seen.push_back(done);
    }
};

// Progress is counted in bytes of the text. The text is 6250 times 16 bytes, 100000 in all, so
// three full steps of 32768 fit, which reach 98304, and the finish adds at least a fourth report.
TEST(ParseProgress, ReportsEvery32KAndFinishes)
{
    std::string big;
    while (big.size() < 100000)
        big += "<p>some text</p>";
    CountingRoot root;
    MarkupDocument doc;
    doc.set_progress(&root);
    String text = test::u8(big);
    EXPECT_FALSE(doc.parse(text));
    uint32_t done = 0, total = 0;
    root.steps(&done, &total);
    EXPECT_EQ(total, uint32_t(big.size()));
    EXPECT_EQ(done, total); // finished at the end of the text
    ASSERT_GE(root.seen.size(), 4u);
    // The last two distances are left out, since the reports around the end of the text may lie
    // closer together than a full step.
    for (size_t i = 1; i + 2 < root.seen.size(); ++i)
        EXPECT_GE(root.seen[i] - root.seen[i - 1], 32768u);
}

// The task is cancelled before the parse begins, so the parse gives up before it adds a node. It
// returns true, as at the end of a text, and the error is what tells the two apart.
TEST(ParseProgress, CancelledTaskStopsTheParse)
{
    CountingRoot root;
    root.cancel();
    MarkupDocument doc;
    doc.set_progress(&root);
    String text = test::u8("<a>x</a>");
    EXPECT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.error(), MARKUP_ERR_CANCELLED);
    EXPECT_EQ(doc.node_count(), 1u);
}

} // namespace
} // namespace quil
