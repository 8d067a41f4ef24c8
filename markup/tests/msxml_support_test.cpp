// DOM helpers of the importers and build plugins: making the document with
// its version fall-back, building elements, CDATA sections and texts with
// typed values, attributes, error and parse-error texts, value conversion,
// and a transform of a document built with them.
#include <gtest/gtest.h>

#include <vector>

#include "markup/msxml_support.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::str;
using test::u16;

struct ShownMessage {
    std::string text, caption;
    uint32_t style;
};
// Global because the hook is a free function with no access to the fixture; SetUp empties it for
// each test.
std::vector<ShownMessage> g_shown;

void record_message(const String& text, const String& caption, uint32_t style)
{
    g_shown.push_back({str(text), str(caption), style});
}

// Gives each test a fresh document and the recording hook. The hook and the set of installed
// classes outlive a test, so TearDown restores them, even after a failed assertion.
class MsxmlSupport : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        set_msxml_message_box(record_message);
        ASSERT_TRUE(doc.create());
    }
    void TearDown() override
    {
        set_msxml_message_box(nullptr);
        // Both are switched on again whether or not the test turned them off; otherwise create()
        // in the next SetUp could fall back or fail.
        xml_set_class_installed(u"Msxml2.DOMDocument.4.0", true);
        xml_set_class_installed(u"Msxml2.DOMDocument.3.0", true);
    }
    // A document's markup ends with a line break and an element's does not, which is why the
    // expected strings differ.
    std::string xml(const XmlNode& node)
    {
        std::u16string text;
        node.get_xml(text);
        return xml_utf8_from_utf16(text);
    }
    XmlNode root_named(const char* name)
    {
        XmlNode root;
        dom_create_root_element(root, doc, u16(name));
        EXPECT_FALSE(root.is_null());
        return root;
    }
    // Reads a property the late-bound way: the name gives an id, and the id is invoked as a
    // property get. Nonzero counts as true, since automation's true is -1.
    bool property(const char16_t* name)
    {
        auto d = doc.document().dispatch();
        int32_t id = 0;
        XmlVariant v;
        EXPECT_EQ(d->get_id_of_name(name, id), XML_S_OK);
        EXPECT_EQ(d->invoke(id, DISPATCH_PROPERTYGET, nullptr, &v), XML_S_OK);
        return v.i4 != 0;
    }
    DomDocumentRef doc;
};

TEST_F(MsxmlSupport, CreateTurnsAsyncAndValidationOff)
{
    EXPECT_FALSE(property(u"async"));
    EXPECT_FALSE(property(u"validateOnParse"));
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(MsxmlSupport, CreateFallsBackToVersion3WithoutAMessage)
{
    xml_set_class_installed(u"Msxml2.DOMDocument.4.0", false);
    // The fixture's own document was made while both versions were installed, so the fall-back
    // needs one created after the switch.
    DomDocumentRef other;
    EXPECT_TRUE(other.create());
    EXPECT_FALSE(other.is_null());
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(MsxmlSupport, CreateWithoutAnyVersionShowsTheCriticalError)
{
    xml_set_class_installed(u"Msxml2.DOMDocument.4.0", false);
    xml_set_class_installed(u"Msxml2.DOMDocument.3.0", false);
    DomDocumentRef other;
    EXPECT_FALSE(other.create());
    EXPECT_TRUE(other.is_null());
    // Two versions are missing but one message is expected. The count is asserted first because
    // the lines below read entry 0.
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text,
        "Critical error, Microsoft MSXML 3.0 is not correctly installed on this machine.\n"
        "Please install it from Microsoft Web Site");
    EXPECT_EQ(g_shown[0].caption, "Error");
    EXPECT_EQ(g_shown[0].style, MSXML_MB_ICONERROR);
}

TEST_F(MsxmlSupport, ElementsWithTypedValues)
{
    XmlNode root = root_named("package");
    struct Case {
        const char* name;
        XmlVariant value;
        const char* markup;
    };
    // A true boolean becomes -1, its automation number. Null, empty and missing values are not
    // errors: all three give an element without content.
    const Case cases[] = {
        {"title", XmlVariant::from_text(u"Caf\u00e9 <&>"),
            "<title>Caf\u00e9 &lt;&amp;&gt;</title>"},
        {"count", XmlVariant::from_int(42), "<count>42</count>"},
        {"ratio", XmlVariant::from_double(0.25), "<ratio>0.25</ratio>"},
        {"flag", XmlVariant::from_bool(true), "<flag>-1</flag>"},
        {"none", XmlVariant::null_value(), "<none/>"},
        {"empty", XmlVariant(), "<empty/>"},
        {"omitted", XmlVariant::missing(), "<omitted/>"},
    };
    // Grows with the markup of each case, so that the last check covers the order of the children
    // too.
    std::string expected = "<package>";
    for (const Case& c : cases) {
        XmlNode out;
        dom_append_element(out, doc, root, u16(c.name), c.value);
        ASSERT_FALSE(out.is_null()) << c.name;
        EXPECT_EQ(xml(out), c.markup);
        expected += c.markup;
    }
    XmlNode defaulted;
    dom_append_element(defaulted, doc, root, u16("defaulted"));
    EXPECT_EQ(xml(defaulted), "<defaulted/>");
    EXPECT_EQ(xml(doc.document()), expected + "<defaulted/></package>\n");
}

TEST_F(MsxmlSupport, BuilderFailuresGiveANullNode)
{
    XmlNode root = root_named("r");
    // Set to a real node before each call, so that a null afterwards proves that the builder
    // cleared it.
    XmlNode out = root;
    XmlVariant error;
    error.vt = VT_ERROR;
    error.i4 = XML_E_FAIL;
    dom_append_element(out, doc, root, u16("bad"), error); // a value that is no text
    EXPECT_TRUE(out.is_null());
    out = root;
    dom_append_element(out, doc, root, u16("1bad name"));
    EXPECT_TRUE(out.is_null());
    out = root;
    XmlNode none;
    dom_append_element(out, doc, none, u16("orphan"));
    EXPECT_TRUE(out.is_null());
    // A second top element is refused by the document.
    XmlNode top = doc.document();
    out = root;
    dom_append_element(out, doc, top, u16("second"));
    EXPECT_TRUE(out.is_null());
    out = root;
    dom_append_cdata(out, doc, none, XmlVariant::from_text(u"x"));
    EXPECT_TRUE(out.is_null());
    // The five failed calls left nothing behind: the document still holds the bare root.
    EXPECT_EQ(xml(doc.document()), "<r/>\n");
}

TEST_F(MsxmlSupport, CdataTextsAndInsertion)
{
    XmlNode root = root_named("r");
    XmlNode cdata, text, first, inserted;
    dom_append_cdata(cdata, doc, root, XmlVariant::from_text(u"<b>bold</b>"));
    ASSERT_FALSE(cdata.is_null());
    XmlNode empty_cdata;
    dom_append_cdata(empty_cdata, doc, root, XmlVariant::null_value());
    ASSERT_FALSE(empty_cdata.is_null());
    dom_append_text(text, doc, root, u16("a & b"));
    ASSERT_FALSE(text.is_null());
    // Created last but placed before its reference node, so it comes out first in the markup
    // below.
    dom_insert_element(inserted, doc, root, u16("first"), cdata, XmlVariant::from_int(1));
    ASSERT_FALSE(inserted.is_null());
    EXPECT_EQ(xml(root), "<r><first>1</first><![CDATA[<b>bold</b>]]><![CDATA[]]>a &amp; b</r>");
    // A reference that is not a child of the parent fails.
    XmlNode out = root;
    // The roles are swapped here: root is the parent of cdata, not its child.
    dom_insert_element(out, doc, cdata, u16("x"), root, XmlVariant());
    EXPECT_TRUE(out.is_null());
}

TEST_F(MsxmlSupport, AttributesOnElementsOnly)
{
    XmlNode root = root_named("item");
    dom_set_attribute(root, u16("id"), XmlVariant::from_int(5));
    dom_set_attribute(root, u16("face"), XmlVariant::from_text(u"Times \"New\" Roman"));
    XmlNode text;
    dom_append_text(text, doc, root, u16("t"));
    dom_set_attribute(text, u16("ignored"), XmlVariant::from_int(1)); // no element: nothing happens
    EXPECT_EQ(xml(root), "<item id=\"5\" face=\"Times &quot;New&quot; Roman\">t</item>");

    // A marker value: the call on a text node must leave it alone, while an absent attribute on an
    // element, tested last, overwrites the variant with null.
    XmlVariant value = XmlVariant::from_text(u"before");
    dom_get_attribute(value, text, u16("id"));
    EXPECT_EQ(value.text, u"before"); // unchanged
    dom_get_attribute(value, root, u16("id"));
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(value.text, u"5");
    dom_get_attribute(value, root, u16("absent"));
    EXPECT_EQ(value.vt, VT_NULL);
}

TEST_F(MsxmlSupport, RootElementReplacesTheOldOne)
{
    // Creating a root replaces the existing top element, whereas appending a second one to the
    // document fails, as the builder test shows.
    root_named("old");
    XmlNode root = root_named("new");
    EXPECT_EQ(xml(doc.document()), "<new/>\n");
    XmlNode out = root;
    dom_create_root_element(out, doc, u16("bad name"));
    EXPECT_TRUE(out.is_null());
}

TEST_F(MsxmlSupport, ErrorTextOfTheLastFailure)
{
    String out;
    XmlErrorInfo pending;
    // Error information stays pending until it is read. Taking it here leaves the next call
    // nothing to report, so it returns false.
    xml_get_error_info(pending); // nothing pending afterwards
    EXPECT_FALSE(com_error_text(out, XML_E_FAIL));
    XmlNode node;
    const XmlResult r
        = doc.document().create_node(XmlVariant::from_int(DOM_NODE_ATTRIBUTE), u"a", u"", node);
    ASSERT_TRUE(xml_failed(r));
    // The code in the text is the argument, not r: XML_E_FAIL prints as hexadecimal 80004005, and
    // the 1 passed further down prints as 1.
    ASSERT_TRUE(com_error_text(out, XML_E_FAIL));
    EXPECT_EQ(str(out),
        "Error code: 80004005, Description: This kind of node cannot be created., Source: libxml2");
    EXPECT_FALSE(com_error_text(out, XML_E_FAIL)); // the information was taken

    // A parse failure gives libxml2's own text.
    bool loaded = true;
    doc->load_xml(u"<a><b></a>", loaded);
    ASSERT_TRUE(com_error_text(out, 1));
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test
    // and the rest of the text is left open.
    EXPECT_EQ(str(out).rfind(
                  "Error code: 1, Description: Opening and ending tag mismatch: b line 1 and a", 0),
        0u)
        << str(out);
}

TEST_F(MsxmlSupport, ParseErrorText)
{
    bool loaded = true;
    doc->load_xml(u"<a>\n<b x='1' x='2'/></a>", loaded);
    ASSERT_FALSE(loaded);
    String out;
    ASSERT_TRUE(dom_parse_error_text(doc, out));
    // The first line with its break has 4 characters, and column 15 of the second, counted from 1,
    // adds 14, which gives filepos 18: the slash just after the repeated attribute. The code is in
    // hexadecimal, 2A for 42.
    EXPECT_EQ(str(out),
        "Parsing error: Attribute x redefined (code: 2A) at line 2,15 (filepos: 18) "
        "(source text is: \"<b x='1' x='2'/></a>\")");
    // After a good load the function still succeeds, with zeros and empty texts; it returns false
    // for the null document below.
    doc->load_xml(u"<ok/>", loaded);
    ASSERT_TRUE(dom_parse_error_text(doc, out));
    EXPECT_EQ(
        str(out), "Parsing error:  (code: 0) at line 0,0 (filepos: 0) (source text is: \"\")");
    DomDocumentRef none;
    EXPECT_FALSE(dom_parse_error_text(none, out));
}

TEST(MsxmlVariantToBstr, ConvertsInPlace)
{
    struct Case {
        XmlVariant in;
        uint16_t vt;
        std::u16string text;
    };
    XmlVariant bad;
    bad.vt = VT_ERROR;
    bad.i4 = XML_E_FAIL;
    // Null and error variants keep their type, while an empty one becomes an empty string, so null
    // and empty stay distinct.
    const Case cases[] = {
        {XmlVariant::from_int(-3), VT_BSTR, u"-3"},
        {XmlVariant(), VT_BSTR, u""},
        {XmlVariant::null_value(), VT_NULL, u""},
        {XmlVariant::from_text(u"kept"), VT_BSTR, u"kept"},
        {XmlVariant::from_double(2.5), VT_BSTR, u"2.5"},
        {bad, VT_ERROR, u""},
    };
    for (const Case& c : cases) {
        XmlVariant v = c.in;
        variant_to_bstr(v);
        EXPECT_EQ(v.vt, c.vt);
        EXPECT_EQ(v.text, c.text);
    }
}

TEST_F(MsxmlSupport, BuiltDocumentTransforms)
{
    XmlNode root = root_named("chapters");
    for (int i = 1; i <= 3; ++i) {
        XmlNode ch;
        dom_append_element(ch, doc, root, u16("chapter"));
        dom_set_attribute(ch, u16("n"), XmlVariant::from_int(i));
        XmlNode title;
        dom_append_cdata(
            title, doc, ch, XmlVariant::from_text(i == 2 ? u"Two & <more>" : u"Plain"));
    }
    DomDocumentRef style;
    ASSERT_TRUE(style.create());
    bool loaded = false;
    // The sort compares as text by default, which gives 3, 2, 1 for single digits; a chapter 10
    // would land between 2 and 1.
    ASSERT_EQ(
        style->load_xml(
            u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
            u"<xsl:output method='html'/><xsl:template match='/'><ol>"
            u"<xsl:for-each select='chapters/chapter'><xsl:sort select='@n' order='descending'/>"
            u"<li id='c{@n}'><xsl:value-of select='.'/></li></xsl:for-each></ol>"
            u"</xsl:template></xsl:stylesheet>",
            loaded),
        XML_S_OK);
    std::u16string text;
    ASSERT_EQ(doc->transform_node(style.document(), text), XML_S_OK);
    // The CDATA content of chapter 2 reaches the stylesheet as plain characters, so the output
    // escapes them again. The line breaks come from the html output method, as the stylesheet
    // holds none.
    EXPECT_EQ(xml_utf8_from_utf16(text),
        "<ol>\n<li id=\"c3\">Plain</li>\n<li id=\"c2\">Two &amp; &lt;more&gt;</li>\n<li "
        "id=\"c1\">Plain</li>\n"
        "</ol>\n");
}

} // namespace
} // namespace quil
