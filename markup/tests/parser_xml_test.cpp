// Parser in XML mode: tree shapes, attributes, comments, CDATA, conditions.
#include <gtest/gtest.h>

#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::dump;
using test::parse_dump;
using test::u8;

// Parses short XML texts and checks what is left in the document. The table-driven test compares
// the dumped tree, then condition and error, which are separate: a repaired input can set a
// condition and still leave error 0. The other tests read single records by index, counting in the
// order the parser meets them: 0 is the root, 1 the outermost element, and an attribute follows
// its element.
struct XmlCase {
    const char* input;
    const char* tree;
    int32_t condition;
    int32_t error;
};

class XmlParse : public ::testing::TestWithParam<XmlCase> { };

TEST_P(XmlParse, GivesTreeAndStatus)
{
    const XmlCase& c = GetParam();
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, c.input, PARSE_XML), c.tree) << c.input;
    EXPECT_EQ(doc.condition(), c.condition) << c.input;
    EXPECT_EQ(doc.error(), c.error) << c.input;
    // The check reports through error(), so it must run after the parse's own error has been
    // compared.
    doc.check_structure();
    EXPECT_NE(doc.error(), MARKUP_ERR_STRUCTURE);
}

// In the tree text '~' marks an element that its own end tag did not close: in "<a><b>x</a>" the
// end of a closes b as well, giving b~. A bare x and x="" both dump as "@x=", so only the
// condition tells them apart.
INSTANTIATE_TEST_SUITE_P(Cases, XmlParse,
    ::testing::Values(XmlCase {"<a x=\"1\">t</a>", "[a[@x=1,'t']]", 0, 0},
        XmlCase {"<a><b>x</a>", "[a[b~['x']]]", MARKUP_COND_CLOSED_MORE, 0},
        XmlCase {"<a><b><c></a>", "[a[b~,c~]]", MARKUP_COND_CLOSED_MORE, 0},
        XmlCase {"</x>", "", MARKUP_COND_UNMATCHED_END, 0},
        XmlCase {"<p>a<!-- c -->b</p>", "[p['a',!!-- c --,'b']]", 0, 0},
        XmlCase {"<a><![CDATA[x<y]]></a>", "[a['<![CDATA[x<y]]>']]", 0, 0},
        XmlCase {"<?xml version=\"1.0\"?><r/>", "[!?xml version=\"1.0\"?,r]", 0, 0},
        XmlCase {"<a x=abc y=d>t</a>", "[a[@x=abc,@y=d,'t']]", MARKUP_COND_UNQUOTED_VALUE, 0},
        XmlCase {"<a x>t</a>", "[a[@x=,'t']]", MARKUP_COND_NO_EQUALS, 0},
        // A quoted value runs to its own closing quote, '>' and the other quote included.
        XmlCase {"<a x=\"1>2\">t</a>", "[a[@x=1>2,'t']]", 0, 0},
        XmlCase {"<a x='say \"hi\"'>t</a>", "[a[@x=say \"hi\",'t']]", 0, 0},
        XmlCase {"<a x=\"\" y=''/>", "[a[@x=,@y=]]", 0, 0},
        XmlCase {"< >", "['>']", MARKUP_COND_AFTER_DOCUMENT, MARKUP_ERR_TAG_NAME},
        XmlCase {"<a>x<!-- open", "[a~['x',!!-- open]]", MARKUP_COND_OPEN_AT_END,
            MARKUP_ERR_OPEN_DECLARATION},
        XmlCase {"<a><![CDATA[open", "[a~['<![CDATA[open']]", MARKUP_COND_OPEN_AT_END,
            MARKUP_ERR_OPEN_CDATA},
        XmlCase {"<a></a b>", "[a]", MARKUP_COND_END_TAG_OPEN, 0},
        XmlCase {"<a #>", "[a~]", MARKUP_COND_START_TAG_CHAR, 0}));

TEST(XmlParse, SelfClosingAndOffsets)
{
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, "<r><e/>x</r>", PARSE_XML), "[r[e,'x']]");
    const MarkupNode& e = doc.node_unchecked(2);
    EXPECT_TRUE(e.self_closing);
    EXPECT_TRUE(e.closed);
    // "<r>" fills bytes 0 to 2, so e starts at 3; the end is one past its '>', 3 + 4 = 7.
    EXPECT_EQ(e.start_offset, 3u);
    EXPECT_EQ(e.end_offset, 7u);
    EXPECT_EQ(doc.node_unchecked(1).end_offset, 12u);
}

TEST(XmlParse, LinesCountedPerNode)
{
    MarkupDocument doc;
    parse_dump(doc, "<r>\n<a\n x='1'/>\n<b/></r>", PARSE_XML);
    EXPECT_EQ(doc.node_unchecked(1).line, 1);
    // The line feeds between tags are text nodes and take indexes 2 and 5, hence the gaps.
    EXPECT_EQ(doc.node_unchecked(3).line, 2); // a
    EXPECT_EQ(doc.node_unchecked(4).line, 3); // its attribute
    EXPECT_EQ(doc.node_unchecked(6).line, 4); // b
}

TEST(XmlParse, Utf16TextGivesUtf16Nodes)
{
    MarkupDocument doc;
    String text = test::u16("<a x=\"1\">t</a>");
    doc.set_parse_mode(PARSE_XML);
    doc.parse(text);
    EXPECT_EQ(dump(doc), "[a[@x=1,'t']]");
    EXPECT_EQ(doc.value_of(doc.node_unchecked(1)).code_page(), CODEPAGE_UTF16);
    // Offsets count bytes, not units: 9 units of 2 bytes give 18.
    EXPECT_EQ(doc.node_unchecked(3).start_offset, 18u); // 't' at unit 9
}

} // namespace
} // namespace quil
