// XSL transforms of the XML layer: results as text and as documents,
// errors with libxslt's texts, stylesheets that try to reach files or the
// network, and four stylesheets whose outputs were worked out by hand.
#include <gtest/gtest.h>

#include "platform/xml/tests/xml_test_util.h"

namespace quil {
namespace {

using namespace xml_test;

// Runs small XSL stylesheets over small documents and compares the output, the result code and the
// error left for the thread with expected values. sheet() puts the stylesheet element around a
// body of templates; the result is either parsed from memory or written to a scratch folder and
// loaded by path, which gives relative references a base to resolve against. The security tests
// check that a refused access leaves no file, no text and no connection behind. The last test
// walks a table of inputs, stylesheet bodies and complete expected outputs.
const char* const XSL_HEAD
    = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";

std::string sheet(const std::string& body)
{
    return std::string(XSL_HEAD) + body + "</xsl:stylesheet>";
}

// The data lists n=2 before n=1, so the order a, b in the results shows that xsl:sort ran and that
// the nodes were not simply copied in document order.
TEST(XmlTransform, ToTextAndToADocument)
{
    XmlDocument data = parsed("<items><i n=\"2\">b</i><i n=\"1\">a</i></items>");
    XmlDocument style
        = parsed(sheet("<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
                       "<xsl:template match=\"/\"><list><xsl:for-each select=\"items/i\">"
                       "<xsl:sort select=\"@n\"/><e><xsl:value-of select=\".\"/></e>"
                       "</xsl:for-each></list></xsl:template>"));
    std::u16string text;
    ASSERT_EQ(data.transform_node(style, text), XML_S_OK);
    // The closing newline is part of the result: libxml2 writes one after the last top-level node
    // when it serialises a document.
    EXPECT_EQ(u8(text), "<list><e>a</e><e>b</e></list>\n");

    // The target starts with content of its own, so the comparison also shows that the transform
    // replaces what was there instead of adding to it.
    XmlDocument out = parsed("<previous/>");
    ASSERT_EQ(data.transform_node_to_object(style, out), XML_S_OK);
    EXPECT_EQ(xml_of(out), "<list><e>a</e><e>b</e></list>\n");

    // The stylesheet's element does as well as its document, and an element
    // of the data is transformed as a document of its own.
    XmlElement style_root, data_root;
    ASSERT_EQ(style.get_document_element(style_root), XML_S_OK);
    ASSERT_EQ(data.get_document_element(data_root), XML_S_OK);
    ASSERT_EQ(data_root.transform_node(style_root, text), XML_S_OK);
    EXPECT_EQ(u8(text), "<list><e>a</e><e>b</e></list>\n");
}

// The same data goes through two output methods. The text method writes the ampersand bare and
// adds neither declaration nor closing newline; the html method escapes it again and writes br
// without an end tag.
TEST(XmlTransform, TextAndHtmlOutputMethods)
{
    XmlDocument data = parsed("<t>caf\xC3\xA9 &amp; co</t>");
    std::u16string text;
    ASSERT_EQ(
        data.transform_node(parsed(sheet("<xsl:output method=\"text\"/>"
                                         "<xsl:template match=\"/\"><xsl:value-of select=\"t\"/>"
                                         "</xsl:template>")),
            text),
        XML_S_OK);
    EXPECT_EQ(text, u"caf\u00e9 & co");
    ASSERT_EQ(data.transform_node(
                  parsed(sheet("<xsl:output method=\"html\" encoding=\"ISO-8859-1\"/>"
                               "<xsl:template match=\"/\"><p><br/><xsl:value-of select=\"t\"/>"
                               "</p></xsl:template>")),
                  text),
        XML_S_OK);
    // The text is UTF-16 whichever encoding the stylesheet names.
    EXPECT_NE(u8(text).find("<p><br>caf\xC3\xA9 &amp; co</p>"), std::string::npos) << u8(text);
}

TEST(XmlTransform, BadStylesheetsFailWithLibxsltTexts)
{
    XmlDocument data = parsed("<a/>");
    struct Case {
        // Either a body for sheet() or, in the first case, a complete document that is no
        // stylesheet.
        const char* stylesheet;
        // A fragment looked for anywhere in the error description, so the rest of the wording may
        // differ between versions of libxslt.
        const char* expected;
    };
    // The failures come at different stages: the broken XPath expression is found while the
    // stylesheet is compiled, whereas the terminating message needs a stylesheet that compiles and
    // then stops its own run.
    const Case cases[] = {
        {"<not-a-stylesheet/>", "not a stylesheet"},
        {"<xsl:template match=\"/\"><xsl:value-of select=\"1 +\"/></xsl:template>", "value-of"},
        {"<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop "
         "here</xsl:message></xsl:template>",
            "stop here"},
        {"<xsl:template match=\"/\"><xsl:call-template name=\"none\"/></xsl:template>", "none"},
    };
    for (const Case& c : cases) {
        // The second character decides: it is n in the not-a-stylesheet document, which is used as
        // it stands, and x in the bodies that begin with an xsl element, which get the stylesheet
        // element around them. A new case that starts otherwise must fit this test.
        std::string text = c.stylesheet[1] == 'n' ? c.stylesheet : sheet(c.stylesheet);
        std::u16string out;
        EXPECT_EQ(data.transform_node(parsed(text), out), XML_E_FAIL) << c.stylesheet;
        XmlErrorInfo info;
        // Reading the error also clears it, so a pass of the loop cannot succeed on the text left
        // by the pass before.
        ASSERT_TRUE(xml_get_error_info(info)) << c.stylesheet;
        EXPECT_NE(u8(info.description).find(c.expected), std::string::npos) << u8(info.description);
    }
    std::u16string out;
    // A default-constructed node refers to nothing, and as a stylesheet that is a null pointer
    // error rather than a failed transform.
    EXPECT_EQ(data.transform_node(XmlNode(), out), XML_E_POINTER);
}

// ---- stylesheets that reach out ------------------------------------------------

class XmlTransformSecurity : public ::testing::Test {
protected:
    // Loads the stylesheet from a file in the scratch folder rather than from text, so that it has
    // an address of its own: the include of part.xsl and the document('') call depend on that. The
    // data is a lone element, since these tests concern only what the stylesheet reaches for.
    XmlResult run(const std::string& body, std::string& out)
    {
        XmlDocument data = parsed("<a/>");
        XmlDocument style = new_document();
        bool loaded = false;
        const std::string path = dir.write("style.xsl", sheet(body));
        EXPECT_EQ(style.load(XmlVariant::from_text(u16(path)), loaded), XML_S_OK);
        std::u16string text;
        const XmlResult r = data.transform_node(style, text);
        // Set after a failed transform as well, so that a caller can check that nothing of a
        // refused document came through.
        out = u8(text);
        return r;
    }
    // gtest makes a new fixture object for each test, so each test starts with an empty folder,
    // removed when the test ends.
    ScratchFolder dir;
};

TEST_F(XmlTransformSecurity, WritingFilesIsRefused)
{
    const std::string target = dir.path("written.txt");
    // Lies in a folder that does not exist. The check after the loop shows that a refused write
    // does not create the folder on its way either.
    const std::string folder_target = dir.path("made/written.txt");
    for (const std::string& href : {target, folder_target}) {
        std::string out;
        // xsl:document asks the processor for a second output file. The refusal fails the
        // transform as a whole, although the template would also produce an ordinary result
        // element.
        EXPECT_EQ(run("<xsl:template match=\"/\"><xsl:document href=\"" + href
                          + "\" method=\"text\">payload</xsl:document><r/></xsl:template>",
                      out),
            XML_E_ACCESSDENIED);
        EXPECT_FALSE(std::filesystem::exists(href));
        XmlErrorInfo info;
        ASSERT_TRUE(xml_get_error_info(info));
        EXPECT_EQ(u8(info.source), "libxslt");
        EXPECT_FALSE(info.description.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("made")));
}

TEST_F(XmlTransformSecurity, ReadingOtherDocumentsIsRefused)
{
    const std::string secret = dir.write("secret.xml", "<s>TOP-SECRET</s>");
    LoopbackListener listener;
    // The same refusal is expected for four forms of address: a plain path, a file URL to the same
    // file, and http and ftp URLs that lead to the listener.
    const std::string urls[]
        = {secret, "file://" + secret, listener.url("http", "x.xml"), listener.url("ftp", "x.xml")};
    for (const std::string& url : urls) {
        std::string out;
        EXPECT_EQ(run("<xsl:template match=\"/\"><r><xsl:value-of select=\"document('" + url
                          + "')\"/></r></xsl:template>",
                      out),
            XML_E_ACCESSDENIED)
            << url;
        EXPECT_EQ(out.find("TOP-SECRET"), std::string::npos);
        XmlErrorInfo info;
        ASSERT_TRUE(xml_get_error_info(info));
        EXPECT_NE(u8(info.description).find("refused"), std::string::npos) << u8(info.description);
    }
    // Must be read while the listener still runs, and covers both network URLs together.
    EXPECT_EQ(listener.connections(), 0);
}

// An empty address in document() means the stylesheet itself. It holds one template, so the count
// gives 1. The test keeps the ban on other documents from growing so wide that it covers this case
// too.
TEST_F(XmlTransformSecurity, TheStylesheetItselfMayBeRead)
{
    std::string out;
    ASSERT_EQ(run("<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                  "<xsl:value-of select=\"count(document('')//xsl:template)\"/></xsl:template>",
                  out),
        XML_S_OK);
    EXPECT_EQ(out, "1");
}

TEST_F(XmlTransformSecurity, NetworkImportsAreRefusedLocalOnesRead)
{
    // Written before run(), because the include is resolved while the stylesheet is compiled. The
    // relative name is found because run() puts style.xsl in the same folder.
    dir.write("part.xsl", sheet("<xsl:template name=\"part\">from part</xsl:template>"));
    std::string out;
    EXPECT_EQ(run("<xsl:output method=\"text\"/><xsl:include href=\"part.xsl\"/>"
                  "<xsl:template match=\"/\"><xsl:call-template name=\"part\"/></xsl:template>",
                  out),
        XML_S_OK);
    EXPECT_EQ(out, "from part");
    LoopbackListener listener;
    const std::string remote = listener.url("http", "x.xsl");
    // An import is fetched while the stylesheet is compiled, and its refusal shows as XML_E_FAIL;
    // a document() call refused during the run gives XML_E_ACCESSDENIED instead.
    EXPECT_EQ(
        run("<xsl:import href=\"" + remote + "\"/><xsl:template match=\"/\"/>", out), XML_E_FAIL);
    XmlErrorInfo info;
    ASSERT_TRUE(xml_get_error_info(info));
    EXPECT_NE(u8(info.description).find("read rights for " + remote + " denied"), std::string::npos)
        << u8(info.description);
    EXPECT_EQ(listener.connections(), 0);
}

// ---- four stylesheets against outputs written by hand ----------------------------

struct ReferenceCase {
    // Shown through SCOPED_TRACE, so a failure names its case.
    const char* name;
    const char* input;
    // The templates without the stylesheet element, which sheet() adds.
    const char* stylesheet_body;
    const char* expected; // worked out from the XSLT rules, not by running a processor
};

// The key case groups by author: a b element is taken only if it is the first that key() returns
// for its name, so the two Zola entries give one author element with count 2. In the last case,
// mode b appends a blank before it cuts at the first blank, so that a single word is found whole:
// alpha gives "alpha|", and gamma delta gives "gamma|delta".
const ReferenceCase REFERENCE_CASES[] = {
    {"identity with namespaces and comments",
        "<?xml version=\"1.0\"?>\n<book xmlns=\"urn:b\" xmlns:x=\"urn:x\" id=\"b1\">\n  <!-- note "
        "-->\n"
        "  <x:title lang=\"en\">T &amp; U</x:title>\n  <p>caf\xC3\xA9 "
        "<![CDATA[<raw>]]></p>\n</book>\n",
        "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates "
        "select=\"@*|node()\"/></xsl:copy>"
        "</xsl:template>",
        // The blanks are kept, the CDATA section becomes escaped text.
        "<?xml version=\"1.0\"?>\n<book xmlns=\"urn:b\" xmlns:x=\"urn:x\" id=\"b1\">\n  <!-- note "
        "-->\n"
        "  <x:title lang=\"en\">T &amp; U</x:title>\n  <p>caf\xC3\xA9 &lt;raw&gt;</p>\n</book>\n"},
    {"sorting, numbering and keys",
        "<lib><b a=\"Zola\" y=\"1880\"/><b a=\"Austen\" y=\"1813\"/><b a=\"Zola\" "
        "y=\"1885\"/></lib>",
        "<xsl:key name=\"by\" match=\"b\" use=\"@a\"/><xsl:template match=\"/lib\"><out>"
        "<xsl:for-each select=\"b[generate-id()=generate-id(key('by',@a)[1])]\"><xsl:sort "
        "select=\"@a\"/>"
        "<author n=\"{position()}\" name=\"{@a}\" count=\"{count(key('by',@a))}\">"
        "<xsl:for-each select=\"key('by',@a)\"><xsl:sort select=\"@y\" data-type=\"number\" "
        "order=\"descending\"/>"
        "<y><xsl:number value=\"@y\" "
        "format=\"I\"/></y></xsl:for-each></author></xsl:for-each></out>"
        "</xsl:template>",
        // One author element per name in name order; years newest first, in Roman numerals.
        "<?xml version=\"1.0\"?>\n<out><author n=\"1\" name=\"Austen\" "
        "count=\"1\"><y>MDCCCXIII</y></author>"
        "<author n=\"2\" name=\"Zola\" "
        "count=\"2\"><y>MDCCCLXXXV</y><y>MDCCCLXXX</y></author></out>\n"},
    {"chapters to an XHTML table of contents",
        "<doc><ch id=\"c1\"><h>One</h><s><h>One.A</h></s></ch><ch id=\"c2\"><h>Two</h></ch></doc>",
        "<xsl:output method=\"xml\" indent=\"yes\" encoding=\"UTF-8\"/>"
        "<xsl:template match=\"/\"><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><ol>"
        "<xsl:apply-templates select=\"//ch\"/></ol></body></html></xsl:template>"
        "<xsl:template match=\"ch\"><li xmlns=\"http://www.w3.org/1999/xhtml\"><a href=\"#{@id}\">"
        "<xsl:number level=\"multiple\" count=\"ch\" format=\"1. \"/><xsl:value-of "
        "select=\"h\"/></a>"
        "<xsl:if test=\"s\"><ul><xsl:for-each select=\"s\"><li><xsl:value-of select=\"h\"/></li>"
        "</xsl:for-each>"
        "</ul></xsl:if></li></xsl:template>",
        // Indented two blanks a level; the nested list only under the chapter with sections.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
        "  <body>\n"
        "    <ol>\n"
        "      <li>\n"
        "        <a href=\"#c1\">1. One</a>\n"
        "        <ul>\n"
        "          <li>One.A</li>\n"
        "        </ul>\n"
        "      </li>\n"
        "      <li>\n"
        "        <a href=\"#c2\">2. Two</a>\n"
        "      </li>\n"
        "    </ol>\n"
        "  </body>\n"
        "</html>\n"},
    {"variables, modes, string functions and attribute sets",
        "<r><w>alpha</w><w>Beta</w><w>gamma delta</w></r>",
        "<xsl:variable name=\"up\" select=\"'ABCDEFGHIJKLMNOPQRSTUVWXYZ'\"/>"
        "<xsl:variable name=\"low\" select=\"'abcdefghijklmnopqrstuvwxyz'\"/>"
        "<xsl:attribute-set name=\"s\"><xsl:attribute "
        "name=\"class\">w</xsl:attribute></xsl:attribute-set>"
        "<xsl:template match=\"/\"><words total=\"{string-length(normalize-space(r))}\">"
        "<xsl:apply-templates select=\"r/w\" mode=\"a\"/><xsl:apply-templates select=\"r/w\" "
        "mode=\"b\"/></words>"
        "</xsl:template><xsl:template match=\"w\" mode=\"a\"><e xsl:use-attribute-sets=\"s\">"
        "<xsl:value-of select=\"translate(., $low, $up)\"/></e></xsl:template>"
        "<xsl:template match=\"w\" mode=\"b\"><xsl:element name=\"f{position()}\">"
        "<xsl:value-of select=\"concat(substring-before(concat(.,' '),' '),'|',substring-after(.,' "
        "'))\"/>"
        "</xsl:element><xsl:comment>c<xsl:value-of "
        "select=\"position()\"/></xsl:comment></xsl:template>",
        // "alphaBetagamma delta" is 20 characters; upper case in mode a, split at the blank in mode
        // b.
        "<?xml version=\"1.0\"?>\n<words total=\"20\"><e class=\"w\">ALPHA</e><e "
        "class=\"w\">BETA</e>"
        "<e class=\"w\">GAMMA DELTA</e><f1>alpha|</f1><!--c1--><f2>Beta|</f2><!--c2-->"
        "<f3>gamma|delta</f3><!--c3--></words>\n"},
};

TEST(XmlTransformReference, FourStylesheetsGiveTheOutputsWorkedOutByHand)
{
    for (const ReferenceCase& c : REFERENCE_CASES) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string input = dir.write("in.xml", c.input);
        const std::string style_path = dir.write("style.xsl", sheet(c.stylesheet_body));

        XmlDocument data = new_document(), style = new_document();
        // Put on both documents before they are loaded. The identity case expects the line breaks
        // and indents of its input back, and they have to survive the load for that.
        put_property(data, u"preserveWhiteSpace", XmlVariant::from_bool(true));
        put_property(style, u"preserveWhiteSpace", XmlVariant::from_bool(true));
        bool loaded = false;
        // A failed ASSERT here ends the whole test, so the cases after it do not run; a mismatch
        // in the EXPECT below lets the loop go on.
        ASSERT_EQ(data.load(XmlVariant::from_text(u16(input)), loaded), XML_S_OK);
        ASSERT_EQ(style.load(XmlVariant::from_text(u16(style_path)), loaded), XML_S_OK);
        std::u16string ours;
        ASSERT_EQ(data.transform_node(style, ours), XML_S_OK);
        EXPECT_EQ(u8(ours), c.expected);
    }
}

} // namespace
} // namespace quil
