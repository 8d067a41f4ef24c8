// Fidelity on outside files: DOCTYPE declarations kept whole, names beyond
// ASCII, truncated input, a '<' that starts no tag in tag soup, decoding
// getters, and malformed markup recorded as a condition with the tree left
// as the tolerant rules make it.
#include <gtest/gtest.h>

#include <string>

#include "core/text/text_utils.h"
#include "markup/markup_writer.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::dump;
using test::parse_dump;
using test::str;
using test::u8;

// ---- DOCTYPE declarations ----

struct DoctypeCase {
    // Serves twice: as the text to parse and as the exact output expected from writing the
    // document back.
    const char* input;
    const char* tree;
};

// Runs one declaration per test.
class Doctype : public ::testing::TestWithParam<DoctypeCase> { };

// Checks both directions. The tree shows that the declaration became a single node and the element
// after it was still found; the written text shows that no byte of the declaration was lost or
// normalised.
TEST_P(Doctype, IsKeptWholeAndWrittenBack)
{
    const DoctypeCase& c = GetParam();
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, c.input, PARSE_XML), c.tree) << c.input;
    String out;
    // Index 0 asks for the root, so declarations before the first element are written too.
    doc.save_to_string(out, 0, CODEPAGE_UTF8, u8(""));
    EXPECT_EQ(str(out), c.input);
}

// A '>' ends the declaration only outside quotes, the bracketed part, comments and processing
// instructions. In the second case the apostrophe inside the comment must not open a quote, and
// the ']' in '>]' must not close the bracket, or the node would end early and d would be lost.
INSTANTIATE_TEST_SUITE_P(Cases, Doctype,
    ::testing::Values(DoctypeCase {"<!DOCTYPE d [<!ENTITY e \"<b>x</b>\">]><d>t</d>",
                          "[!!DOCTYPE d [<!ENTITY e \"<b>x</b>\">],d['t']]"},
        DoctypeCase {"<!DOCTYPE d [<!-- a > b ' --><!ATTLIST d x CDATA '>]'>]><d/>",
            "[!!DOCTYPE d [<!-- a > b ' --><!ATTLIST d x CDATA '>]'>],d]"},
        DoctypeCase {"<!DOCTYPE d SYSTEM \"a>b.dtd\" [<?pi > ?>]><d/>",
            "[!!DOCTYPE d SYSTEM \"a>b.dtd\" [<?pi > ?>],d]"},
        DoctypeCase {"<!DOCTYPE html><p>t</p>", "[!!DOCTYPE html,p['t']]"},
        // A quote that never closes: the declaration ends at its first '>'
        // as before, so the rest of the page is not swallowed.
        DoctypeCase {
            "<!DOCTYPE html PUBLIC \"-//x><p>t</p>", "[!!DOCTYPE html PUBLIC \"-//x,p['t']]"}));

// ---- names beyond ASCII ----

TEST(NonAsciiNames, ElementAndAttributeNamesInEveryUnitKind)
{
    // The same kind of name is read from UTF-8, UTF-16 and Windows-1252 input in turn. The dump is
    // UTF-8 for all three, so the expected strings do not depend on the source.
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc,
                  "<\xE9\x80\xB1\xE5\xA0\xB1 \xC3\xA9t\xC3\xA9=\"1\">t</\xE9\x80\xB1\xE5\xA0\xB1>",
                  PARSE_XML),
        "[\xE9\x80\xB1\xE5\xA0\xB1[@\xC3\xA9t\xC3\xA9=1,'t']]");
    EXPECT_TRUE(doc.ok());
    // ok() covers errors and condition() milder findings, so names like these must leave both
    // untouched.
    EXPECT_EQ(doc.condition(), 0);

    std::u16string w = u"<\x9031\x5831 a='1'>t</\x9031\x5831>";
    String wide;
    // assign() takes its length in bytes, hence two for each UTF-16 unit.
    wide.assign(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16);
    wide.select_all();
    MarkupDocument d16;
    d16.set_parse_mode(PARSE_XML);
    d16.parse(wide);
    EXPECT_EQ(dump(d16), "[\xE9\x80\xB1\xE5\xA0\xB1[@a=1,'t']]");
    EXPECT_TRUE(d16.ok());

    String latin;
    // The 14 bytes are 6 for the start tag, 1 for x and 7 for the end tag, with the accented
    // letter as the single byte E9.
    latin.assign("<caf\xE9>x</caf\xE9>", 14, CODEPAGE_WINDOWS_1252);
    latin.select_all();
    MarkupDocument d1252;
    d1252.set_parse_mode(PARSE_XML);
    d1252.parse(latin);
    EXPECT_EQ(dump(d1252), "[caf\xC3\xA9['x']]");
    EXPECT_TRUE(d1252.ok());

    // A character that starts no name is still refused.
    MarkupDocument bad;
    // U+00B7 may stand inside an XML name but not begin one, so this is an error and not a
    // condition.
    parse_dump(bad, "<\xC2\xB7x/>", PARSE_XML);
    EXPECT_EQ(bad.error(), MARKUP_ERR_TAG_NAME);
}

// ---- truncated input ----

TEST(TruncatedInput, RecordsAConditionAndKeepsTheTree)
{
    // The closed a prints plainly, while settings and b keep the '~' of an element without an end
    // tag. The input counts as usable: a condition says that it stopped early, and ok() stays
    // true.
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, "<settings><a>1</a><b>2", PARSE_XML), "[settings~[a['1'],b~['2']]]");
    EXPECT_EQ(doc.condition(), MARKUP_COND_OPEN_AT_END);
    EXPECT_TRUE(doc.ok());
    // The same markup with its end tags records nothing, which ties the condition to the missing
    // tags.
    MarkupDocument whole;
    parse_dump(whole, "<settings><a>1</a></settings>", PARSE_XML);
    EXPECT_EQ(whole.condition(), 0);
}

// ---- a '<' that starts no tag in tag soup ----

struct SoupCase {
    const char* input;
    // The joined text of the whole document, so the expectation does not depend on how many text
    // nodes the parser makes of it.
    const char* text;
};

// Runs one fragment per test.
class StrayLessThan : public ::testing::TestWithParam<SoupCase> { };

// Each fragment goes through a parse with the element table and then, in a second document without
// the table, through the incremental reader. Both must give the same characters.
TEST_P(StrayLessThan, IsTextUnderTheElementTable)
{
    const SoupCase& c = GetParam();
    // The document gets a pointer to the table, so the table is declared first and thereby
    // outlives it.
    StandardHtmlDtd dtd(true);
    dtd.build();
    MarkupDocument doc;
    doc.set_dtd(&dtd);
    parse_dump(doc, c.input, PARSE_XML);
    String all;
    ASSERT_TRUE(doc.inner_text(0, all, CODEPAGE_UTF8, false)) << c.input;
    EXPECT_EQ(str(all), c.text) << c.input;
    EXPECT_TRUE(doc.ok()) << c.input;
    // The same in incremental parsing.
    MarkupDocument inc;
    inc.set_parse_mode(PARSE_INCREMENTAL);
    String text = u8(c.input);
    // One call reads one piece and returns true at the end of the text. The guard turns a reader
    // that stops advancing into a failed check instead of an endless loop.
    for (int guard = 0; guard < 100 && !inc.parse(text); ++guard) { }
    ASSERT_TRUE(inc.inner_text(0, all, CODEPAGE_UTF8, false)) << c.input;
    EXPECT_EQ(str(all), c.text) << c.input;
}

// The characters after '<' here are a blank, '=', a digit, an end tag and the end of the input;
// none starts a name, so the '<' stays in the text. The last case is the counterpart: a real b tag
// is still read as a tag and does not show up in the text.
INSTANTIATE_TEST_SUITE_P(Cases, StrayLessThan,
    ::testing::Values(SoupCase {"<p>a < b and c > d</p>", "a < b and c > d"},
        SoupCase {"<p>x <= 3</p>", "x <= 3"}, SoupCase {"<p>1<2 and 3 <4</p>", "1<2 and 3 <4"},
        SoupCase {"<p>end <</p>", "end <"}, SoupCase {"a <", "a <"},
        SoupCase {"<p>a <b>b</b></p>", "a b"}));

// Without the element table the same input is an error. The '<' is dropped and splits the text in
// two, 'x ' and '= 3', and MARKUP_ERR_TAG_NAME is recorded.
TEST(StrayLessThan, XmlModeIsUnchanged)
{
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, "<r>x <= 3</r>", PARSE_XML), "[r['x ','= 3']]");
    EXPECT_EQ(doc.error(), MARKUP_ERR_TAG_NAME);
}

// ---- decoding getters ----

bool fake_entities(const char16_t* name, uint32_t length, uint32_t& character)
{
    // The name arrives without '&' and ';' and with an explicit length, so it is copied by that
    // length before it is compared.
    std::u16string n(name, length);
    if (n == u"eacute")
        character = 0xE9;
    else if (n == u"mdash")
        character = 0x2014;
    else
        return false;
    // True means that character was set. For an unknown name the function returns false and leaves
    // character alone; the reference then stays in the text as written.
    return true;
}

// The entity resolver is set through a free function and not per document, so the fixture puts the
// earlier one back after each test. Otherwise tests running later in the same program would decode
// with these two names.
class DecodingGetters : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = entity_resolver();
        set_entity_resolver(fake_entities);
    }
    // Google Test calls TearDown even when an ASSERT has ended the test body early, so the
    // resolver is restored then too.
    void TearDown() override { set_entity_resolver(m_saved); }
    EntityResolver m_saved = nullptr;
};

// Shows where decoding stops as much as what it decodes: numeric references, the predefined
// entities and names the resolver knows are replaced, while the unknown &nope; and &amp without
// its semicolon stay as written.
TEST_F(DecodingGetters, DecodeEntitiesAndCharacterReferences)
{
    MarkupDocument doc;
    parse_dump(doc,
        "<r a=\"caf&#233; &apos;q&apos; &#x41;&#65;\">caf&#233; &lt;&amp;&gt;&quot;&apos; "
        "&eacute;&mdash;&nope; &amp x<![CDATA[&lt;]]>y</r>",
        PARSE_XML);
    String v;
    ASSERT_TRUE(doc.get_attribute(1, u8("a"), v, true));
    // Decimal 233 gives the accented letter, and hexadecimal 41 and decimal 65 both give A.
    EXPECT_EQ(str(v), "caf\xC3\xA9 'q' AA");
    // element_text reads the first text and stops at the CDATA section, so neither the section nor
    // the y appears; inner_text below goes on through them.
    ASSERT_TRUE(doc.element_text(doc.node_unchecked(1), v, true));
    EXPECT_EQ(str(v), "caf\xC3\xA9 <&>\"' \xC3\xA9\xE2\x80\x94&nope; &amp x");
    // The text, the CDATA section (unwrapped, undecoded) and 'y'.
    ASSERT_TRUE(doc.inner_text(1, v, CODEPAGE_UTF16, true));
    EXPECT_EQ(str(v), "caf\xC3\xA9 <&>\"' \xC3\xA9\xE2\x80\x94&nope; &amp x&lt;y");
    // Undecoded reads are unchanged.
    ASSERT_TRUE(doc.get_attribute(1, u8("a"), v, false));
    EXPECT_EQ(str(v), "caf&#233; &apos;q&apos; &#x41;&#65;");
}

// Decoding keeps the text in its own code page, so a character is replaced only if that page has a
// byte for it.
TEST_F(DecodingGetters, EightBitTextsKeepWhatTheirPageCannotHold)
{
    String text;
    const char* src = "<r>caf&#233; &eacute; &#x4E00; &mdash;</r>";
    // The source is plain ASCII; the tag alone makes the decoder aim for the 1252 page.
    text.assign(src, uint32_t(std::strlen(src)), CODEPAGE_WINDOWS_1252);
    text.select_all();
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    doc.parse(text);
    String v;
    // The numeric reference 233 and the named eacute both end as byte E9.
    ASSERT_TRUE(doc.element_text(doc.node_unchecked(1), v, true));
    EXPECT_EQ(v.code_page(), CODEPAGE_WINDOWS_1252);
    // U+2014 is 0x97 in 1252; U+4E00 has no byte there and keeps its reference.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data()), v.byte_length()),
        "caf\xE9 \xE9 &#x4E00; \x97");
}

// ---- malformed markup: a condition, the tree unchanged ----

struct MalformedCase {
    const char* input;
    // The tree the tolerant rules build, expected in full although the markup is malformed.
    const char* tree;
    // The one condition the input must record, or 0 for markup that is well formed.
    int32_t condition;
};

// Runs one piece of markup per test.
class Malformed : public ::testing::TestWithParam<MalformedCase> { };

// Three things are held apart here: the tree, the condition and the error state. The last must
// stay clear, since code that checks ok() is meant to go on with such input.
TEST_P(Malformed, RecordsAConditionAndKeepsTheTree)
{
    const MalformedCase& c = GetParam();
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, c.input, PARSE_XML), c.tree) << c.input;
    EXPECT_EQ(doc.condition(), c.condition) << c.input;
    EXPECT_TRUE(doc.ok()) << c.input;
}

// Cases with 0 mark the borders of their neighbours: &nbsp; is a finding until the DOCTYPE
// declares it, and after the document element blanks and comments pass while text or a second
// element does not. Repeated attributes are both kept, and x and X count as the same name. A
// document of nothing but a comment is recorded as open at its end, because its element never
// came.
INSTANTIATE_TEST_SUITE_P(Cases, Malformed,
    ::testing::Values(
        MalformedCase {
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<a x=\"1\" y='&amp;&#38;&#x26;'>&lt;t&gt; <![CDATA[&]]><!-- c --><?pi x?></a>",
            "[!?xml version=\"1.0\" encoding=\"UTF-8\" "
            "standalone=\"yes\"?,a[@x=1,@y=&amp;&#38;&#x26;,"
            "'&lt;t&gt; ','<![CDATA[&]]>',!!-- c --,!?pi x?]]",
            0},
        MalformedCase {"<a x=\"1\" x=\"2\"/>", "[a[@x=1,@x=2]]", MARKUP_COND_DUPLICATE_ATTRIBUTE},
        MalformedCase {"<a x=\"1\" X=\"2\"/>", "[a[@x=1,@X=2]]", MARKUP_COND_DUPLICATE_ATTRIBUTE},
        MalformedCase {"<a x/>", "[a[@x=]]", MARKUP_COND_NO_EQUALS},
        MalformedCase {"<a x=1></a>", "[a[@x=1]]", MARKUP_COND_UNQUOTED_VALUE},
        MalformedCase {"<a x=\"1\"y=\"2\"/>", "[a[@x=1,@y=2]]", MARKUP_COND_START_TAG_CHAR},
        MalformedCase {"<a>fish & chips</a>", "[a['fish & chips']]", MARKUP_COND_BARE_AMPERSAND},
        MalformedCase {"<a x=\"&\"/>", "[a[@x=&]]", MARKUP_COND_BARE_AMPERSAND},
        MalformedCase {"<a>&#0;</a>", "[a['&#0;']]", MARKUP_COND_BAD_CHARACTER},
        MalformedCase {"<a>\x01</a>", "[a['\x01']]", MARKUP_COND_BAD_CHARACTER},
        MalformedCase {"<a>]]></a>", "[a[']]>']]", MARKUP_COND_BAD_CHARACTER},
        MalformedCase {"<a x=\"<\"/>", "[a[@x=<]]", MARKUP_COND_BAD_CHARACTER},
        MalformedCase {"<a>\xC3</a>", "[a['\xC3']]", MARKUP_COND_BAD_CHARACTER},
        MalformedCase {
            "<?xml version=\"2\"?><a/>", "[!?xml version=\"2\"?,a]", MARKUP_COND_BAD_DECLARATION},
        MalformedCase {"<?xml encoding=\"utf-8\"?><a/>", "[!?xml encoding=\"utf-8\"?,a]",
            MARKUP_COND_BAD_DECLARATION},
        MalformedCase {" <?xml version=\"1.0\"?><a/>", "[' ',!?xml version=\"1.0\"?,a]",
            MARKUP_COND_BAD_DECLARATION},
        MalformedCase {"<a/><?XML x?>", "[a,!?XML x?]", MARKUP_COND_BAD_DECLARATION},
        MalformedCase {"<a/><?pi x>", "[a,!?pi x]", MARKUP_COND_BAD_DECLARATION},
        MalformedCase {"<a><!-- a -- b --></a>", "[a[!!-- a -- b --]]", MARKUP_COND_COMMENT_DASHES},
        MalformedCase {"<a><!-- a ---></a>", "[a[!!-- a ---]]", MARKUP_COND_COMMENT_DASHES},
        MalformedCase {"<a/>t", "[a,'t']", MARKUP_COND_AFTER_DOCUMENT},
        MalformedCase {"<a/><b/>", "[a,b]", MARKUP_COND_AFTER_DOCUMENT},
        MalformedCase {"<a/>\n<!-- c -->\n", "[a,'\n',!!-- c --,'\n']", 0},
        MalformedCase {"<a></A>", "[a]", MARKUP_COND_CASE_FOLDED_END},
        MalformedCase {"<a href=\"x>t</a>", "[a[@href=x,'t']]", MARKUP_COND_OPEN_QUOTE},
        MalformedCase {"<a><![cdata[x]]></a>", "[a['<![cdata[x]]>']]", MARKUP_COND_BAD_DECLARATION},
        MalformedCase {"< a></a>", "[a]", MARKUP_COND_START_TAG_CHAR},
        MalformedCase {"<a></ a>", "[a]", MARKUP_COND_END_TAG_OPEN},
        MalformedCase {"<a / >", "[a]", MARKUP_COND_START_TAG_CHAR},
        MalformedCase {
            "<!-- only a comment -->", "[!!-- only a comment --]", MARKUP_COND_OPEN_AT_END},
        MalformedCase {"<a>&nbsp;</a>", "[a['&nbsp;']]", MARKUP_COND_BARE_AMPERSAND},
        MalformedCase {"<!DOCTYPE a [<!ENTITY nbsp \"&#160;\">]><a>&nbsp;</a>",
            "[!!DOCTYPE a [<!ENTITY nbsp \"&#160;\">],a['&nbsp;']]", 0},
        // An XML processing instruction runs to its "?>", a '>' inside included.
        MalformedCase {"<a><?pi a > b ?></a>", "[a[!?pi a > b ?]]", 0}));

TEST(Malformed, TagSoupKeepsItsTolerance)
{
    // Under the element table only what the table repairs and what
    // is malformed everywhere is recorded; bare '&' and unquoted values are
    // HTML's daily fare.
    StandardHtmlDtd dtd(true);
    // The table is filled before the document gets it and before the first parse.
    dtd.build();
    MarkupDocument doc;
    doc.set_dtd(&dtd);
    // The unquoted class value and the bare '&' each record a condition in the cases above, where
    // no table is set.
    parse_dump(doc, "<html><body><p class=x>fish & chips</p></body></html>", PARSE_XML);
    EXPECT_EQ(doc.condition(), 0);
    EXPECT_TRUE(doc.ok());
    // The same document is parsed again, and its condition now tells of this input. The values are
    // unquoted here too, yet the repeated name is what gets recorded.
    parse_dump(doc, "<html><body><p a=1 a=2>t</p></body></html>", PARSE_XML);
    EXPECT_EQ(doc.condition(), MARKUP_COND_DUPLICATE_ATTRIBUTE);
}

// Repeated names are looked for within one tag. Both xsl: elements have a select, and the p
// between them is plain text in this mode, so its x must not clash with the x of xsl:b.
TEST(Malformed, TemplateTagsRepeatNoNamesOfTheTagBefore)
{
    MarkupDocument doc;
    parse_dump(
        doc, "<xsl:a select='r'>A</xsl:a><p x=1><xsl:b select='r' x='2'/>", PARSE_XSL_TEMPLATE);
    EXPECT_EQ(doc.condition(), 0);
    // Two select attributes in a single tag are still a repetition.
    parse_dump(doc, "<xsl:a select='r' select='s'/>", PARSE_XSL_TEMPLATE);
    EXPECT_EQ(doc.condition(), MARKUP_COND_DUPLICATE_ATTRIBUTE);
}

// An open quote would otherwise swallow the rest of the page. The value ends at the '>' of its
// tag, so href is x, and 't' and the end tags are read as usual.
TEST(UnclosedQuote, KeepsTheValueUpToTheEndOfTheTag)
{
    MarkupDocument doc;
    EXPECT_EQ(parse_dump(doc, "<p><a href=\"x>t</a></p>", PARSE_XML), "[p[a[@href=x,'t']]]");
    String v;
    // Node 1 is p and node 2 is a.
    ASSERT_TRUE(doc.get_attribute(2, u8("href"), v, true));
    EXPECT_EQ(str(v), "x");
    EXPECT_EQ(doc.condition(), MARKUP_COND_OPEN_QUOTE);
    // With the quote never closing and no '>', the value runs to the end.
    MarkupDocument open;
    EXPECT_EQ(parse_dump(open, "<a href='x y", PARSE_XML), "[a~[@href=x y]]");
}

} // namespace
} // namespace quil
