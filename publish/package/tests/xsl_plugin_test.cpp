// The XSL transform plugin: reading its steps, the files it declares with
// the stylesheets they include, transforms over real files, the output's
// encoding, parse errors and the checksum marker.
#include "publish/package/xsl_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/package/build_package_document.h"
#include "publish/package/tests/build_fixture.h"

namespace quil {
namespace {

using test::text;
using test::u8s;

// Tests the transform step on three levels: parse hands a single step element straight to the
// plugin, build with run set to false stops after loading, and build otherwise runs the transforms
// over real files. Tests that stop after loading look at declared files, notices and stylesheet
// verification; the others read the output from the folder. The document is kept in m_doc, so its
// status and notices can be read after a failure. Which XML classes count as installed is state
// outside the fixture, so TearDown restores it.
class Xsl : public test::BuildFolder {
protected:
    void TearDown() override
    {
        // One test switches both classes off. Doing the reset here covers a test that stops early
        // at a failed assertion, which would otherwise leave later tests without a parser.
        for (const char16_t* name : {u"Msxml2.DOMDocument.4.0", u"Msxml2.DOMDocument"})
            xml_set_class_installed(name, true);
        test::BuildFolder::TearDown();
    }
    // Loads a package holding the manifest and builds it; false when the
    // load, the collection or the run fails.
    bool build(const std::string& manifest, bool run = true)
    {
        m_path = write("book.opf", package(manifest));
        // A new document for each call keeps notices and status of an earlier build out of the
        // next, which matters to tests that build more than once.
        m_doc = std::make_unique<BuildPackageDocument>();
        if (!m_doc->load(test::path_string(m_path)))
            return false;
        return !run || m_doc->run_build(false, nullptr);
    }
    std::string parse(const std::string& step_xml)
    {
        MarkupDocument doc;
        String t = u8s(step_xml);
        t.set_cursor(NO_POSITION, 1);
        doc.set_parse_mode(PARSE_XML);
        doc.parse(t);
        // The step only points at the local document, so it must not outlive this call. No file is
        // written for it: the two paths serve to resolve names.
        BuildStep step {&doc, int32_t(doc.first_element()),
            test::path_string(folder() / "book.opf"), test::path_string(folder() / "book_opfcache"),
            nullptr};
        XslPlugin plugin;
        String input, idref, sheet, output, id;
        // The table expects kinds 0 and 1, so a kind the plugin leaves unset shows up as -2 in the
        // comparison.
        int32_t kind = -2;
        if (!plugin.parse_step(step, input, idref, sheet, output, id, kind))
            return "fails";
        std::string base = folder().string() + "/";
        // Cuts the scratch folder off the front, so the table can hold short names wherever the
        // folder lies. A value that does not start with it, such as an empty one, passes
        // unchanged.
        auto rel = [&](const String& s) {
            std::string v = text(s);
            return v.rfind(base, 0) == 0 ? v.substr(base.size()) : v;
        };
        return rel(input) + "|" + rel(sheet) + "|" + rel(output) + "|" + text(id) + "|"
            + std::to_string(kind);
    }

    std::unique_ptr<BuildPackageDocument> m_doc;
    std::filesystem::path m_path;
};

TEST_F(Xsl, StepsAreReadAsOneTable)
{
    // Without an output href the name comes from the input, as chapter1.xml gives chapter1.html,
    // or from the id in the cache folder when the step has embedded markup and no input. o.txt
    // without a media type gives kind 1, while o.htm declared as text/xml fails. Two inputs, an
    // empty input href or no stylesheet fail as well, and %20 in an href is decoded.
    struct Case {
        const char* step;
        const char* parsed; // input|stylesheet|output|id|kind
    } cases[] = {
        {"<item id='e'><add-to-xsl/></item>", "||book_opfcache/xslapply-e.html|e|0"},
        {"<item><add-to-xsl/><output id=''/></item>", "fails"},
        {"<item id='s' href='chapter1.xml' stylesheet='b.xsl'/>",
            "chapter1.xml|b.xsl|chapter1.html|s|0"},
        {"<item id='s' stylesheet='b.xsl'><output href='o.htm' media-type='text/xml'/></item>",
            "fails"},
        {"<item id='s' stylesheet='b.xsl'><output href='o.txt'/></item>", "|b.xsl|o.txt|s|1"},
        {"<item id='s' stylesheet='b.xsl'><output href='o.HTML' media-type='TEXT/HTML' "
         "id='n'/></item>",
            "|b.xsl|o.HTML|n|0"},
        {"<item id='s' href='x.xml'><input href='a.xml'/><input href='b.xml'/><stylesheet "
         "href='s.xsl'/></item>",
            "fails"},
        {"<item id='s'><input href=''/><stylesheet href='s.xsl'/></item>", "fails"},
        {"<item id='s'><stylesheet/></item>", "fails"},
        {"<item id='s'/>", "fails"},
        {"<item id='s'><input href='my%20file.xml'/><stylesheet href='s.xsl'/></item>",
            "my file.xml|s.xsl|my file.html|s|0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.step), c.parsed) << c.step;
}

TEST_F(Xsl, AStepDeclaresItsStylesheetsWithTheirIncludes)
{
    // one.xsl leads to two.xsl, which includes three.xsl, which includes two.xsl again. Each href
    // is relative to the sheet that holds it, so three.xsl named in sub/two.xsl means
    // sub/three.xsl.
    write("one.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:import href='sub/two.xsl'/></xsl:stylesheet>");
    write("sub/two.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:include href='three.xsl'/></xsl:stylesheet>");
    write("sub/three.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:include href='two.xsl'/></xsl:stylesheet>");
    write("in.xml", "<a/>");
    // Loading alone must already collect the dependencies, and the cycle must not make it fail.
    ASSERT_TRUE(
        build("<item id='s' href='in.xml' plugin-id='apply-xsl' stylesheet='one.xsl'/>", false));
    std::vector<std::string> dependencies;
    for (uint32_t i = 0; i < m_doc->build().files().count(); ++i)
        if (m_doc->build().files()[i].kind == BUILD_FILE_DEPENDENCY)
            dependencies.push_back(
                std::filesystem::path(text(m_doc->build().files()[i].path)).filename());
    // two.xsl is reached twice but listed once. The input comes first, then the sheets in the
    // order they are reached.
    EXPECT_EQ(
        dependencies, (std::vector<std::string> {"in.xml", "one.xsl", "two.xsl", "three.xsl"}));
    bool cycle_told = false;
    for (const BuildNotice& n : m_doc->build().notices())
        cycle_told = cycle_told
            || (n.code == BUILD_COND_WARNING
                && n.second.find(u"include each other") != std::u16string::npos);
    EXPECT_TRUE(cycle_told) << "two and three include each other";
}

TEST_F(Xsl, AFileIsTransformedAndWrittenInTheEncodingItNames)
{
    // The text holds an e with an acute accent, which Latin-1 has, and the euro sign, which strict
    // ISO 8859-1 lacks.
    write("in.xml", "<doc><t>caf\xC3\xA9 \xE2\x82\xAC</t></doc>");
    write("html.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:output method='html'/><xsl:template match='/'><p><xsl:value-of select='doc/t'/></p>"
        "</xsl:template></xsl:stylesheet>");
    write("latin.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:output method='xml' encoding='iso-8859-1'/><xsl:template match='/'><r>"
        "<xsl:value-of select='doc/t'/></r></xsl:template></xsl:stylesheet>");
    // Both steps read in.xml and would derive in.html from it, so the second names an output of
    // its own.
    ASSERT_TRUE(build("<item id='h' href='in.xml' plugin-id='apply-xsl' stylesheet='html.xsl'/>"
                      "<item id='l' href='in.xml' plugin-id='apply-xsl' stylesheet='latin.xsl'>"
                      "<output href='latin.xml'/></item>"))
        << m_doc->build().status().error();
    std::string html = read(folder() / "in.html");
    ASSERT_GE(html.size(), 2u);
    // FF FE is the byte-order mark of little-endian UTF-16.
    EXPECT_EQ(html.substr(0, 2), "\xFF\xFE") << "no encoding named: UTF-16";
    std::string latin = read(folder() / "latin.xml");
    EXPECT_NE(latin.find("encoding=\"iso-8859-1\""), std::string::npos) << latin;
    // iso-8859-1 is read as Windows-1252, which holds the euro sign.
    std::string hex;
    // Lists the byte values in decimal for the failure text. Reading them as unsigned char makes
    // E9 come out as 233 and not as a negative number.
    for (unsigned char c : latin)
        hex += std::to_string(c) + " ";
    // In Windows-1252 the accented e is the single byte E9 and the euro sign is 80.
    EXPECT_NE(latin.find("<r>caf\xE9 \x80</r>"), std::string::npos) << hex;
}

TEST_F(Xsl, EmbeddedMarkupTransformsTheStepItself)
{
    // No href and no stylesheet are given: the content of add-to-xsl serves as the stylesheet, and
    // the step's own item element is the input. The path item/@id therefore yields e.
    ASSERT_TRUE(build(
        "<item id='e' plugin-id='apply-xsl'><output href='e.xml' media-type='text/xml'/>"
        "<add-to-xsl><xsl:template match='/' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<made><xsl:value-of select='item/@id'/></made></xsl:template></add-to-xsl></item>"))
        << m_doc->build().status().error();
    // No encoding named: UTF-16 with its byte-order mark.
    std::string bytes = read(folder() / "e.xml");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::string narrow;
    // Starts behind the two-byte mark and takes the low byte of each unit, which is the whole
    // character as long as the text is ASCII.
    for (size_t i = 2; i < bytes.size(); i += 2)
        narrow.push_back(bytes[i]);
    // The search starts at the closing bracket of the made tag, so attributes or declarations on
    // that tag do not matter.
    EXPECT_NE(narrow.find(">e</made>"), std::string::npos) << narrow;
}

TEST_F(Xsl, AnEmptyResultFailsAndKeepsTheStylesheetAsItWasSeen)
{
    write("in.xml", "<a/>");
    // The text method with an empty template produces no characters at all, which counts as a
    // failed step and not as an empty output file.
    write("empty.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:output method='text'/><xsl:template match='/'/></xsl:stylesheet>");
    EXPECT_FALSE(
        build("<item id='x' href='in.xml' plugin-id='apply-xsl' stylesheet='empty.xsl'/>"));
    EXPECT_EQ(m_doc->build().status().error(), BUILD_ERR_STEP_FAILED);
    EXPECT_FALSE(std::filesystem::exists(folder() / "in.html"));
    // The stylesheet is left in the cache folder under this fixed name.
    EXPECT_TRUE(std::filesystem::exists(folder() / "book_opfcache/badxsl.xsl"));
}

TEST_F(Xsl, AStylesheetThatReachesOutsideItsTransformFailsTheStep)
{
    const std::string xsl = "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'";
    // The works flag says whether the step succeeds. An empty document() argument refers to the
    // stylesheet itself and is allowed, while other documents, even one in the package, are
    // refused. The endless recursion must end in a failed step and not in a hang.
    struct Case {
        const char* name;
        std::string stylesheet;
        bool works;
    } cases[] = {
        {"its own text again",
            "<xsl:template match='/'><r><xsl:value-of "
            "select='count(document(\"\")//xsl:template)'/></r></xsl:template>",
            true},
        {"a system file",
            "<xsl:template match='/'><r><xsl:copy-of "
            "select='document(\"/etc/hostname\")'/></r></xsl:template>",
            false},
        {"a file of the package",
            "<xsl:template match='/'><r><xsl:copy-of select='document(\"in.xml\")'/></r>"
            "</xsl:template>",
            false},
        {"the network",
            "<xsl:template match='/'><r><xsl:copy-of "
            "select='document(\"http://127.0.0.1:9/x.xml\")'/></r></xsl:template>",
            false},
        {"a file written",
            "<xsl:template match='/'><xsl:document href='written.xml' "
            "version='1.1'><w/></xsl:document><r/></xsl:template>",
            false},
        // Without the EXSLT module the element is unknown: skipped, nothing written.
        {"a file written through EXSLT",
            "<xsl:template match='/' xmlns:exsl='http://exslt.org/common' "
            "extension-element-prefixes='exsl'><exsl:document href='written.xml'><w/>"
            "</exsl:document><r/></xsl:template>",
            true},
        {"a script function",
            "<msxsl:script xmlns:msxsl='urn:schemas-microsoft-com:xslt' "
            "language='JScript' implements-prefix='u'>function f() { return 1; }"
            "</msxsl:script><xsl:template match='/' xmlns:u='urn:u'><r>"
            "<xsl:value-of select='u:f()'/></r></xsl:template>",
            false},
        {"an imported stylesheet on the network",
            "<xsl:import href='http://127.0.0.1:9/x.xsl'/><xsl:template match='/'><r/>"
            "</xsl:template>",
            false},
        {"recursion without end",
            "<xsl:template match='/' name='t'><xsl:call-template "
            "name='t'/></xsl:template>",
            false},
    };
    write("in.xml", "<a/>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's text goes directly behind the start tag because XSLT wants xsl:import ahead
        // of the other children.
        write("s.xsl",
            "<xsl:stylesheet version='1.0' " + xsl + ">" + c.stylesheet + "</xsl:stylesheet>");
        bool built = build("<item id='x' href='in.xml' plugin-id='apply-xsl' stylesheet='s.xsl'>"
                           "<output href='out.xml' media-type='text/xml'/></item>");
        EXPECT_EQ(built, c.works) << m_doc->build().status().error();
        // A failed step must leave no output file behind, not even a partial one.
        EXPECT_EQ(std::filesystem::exists(folder() / "out.xml"), c.works);
        // Holds for the cases that succeed as well: the EXSLT step works but must not write its
        // document.
        EXPECT_FALSE(std::filesystem::exists(folder() / "written.xml"));
        // Otherwise the output of a working case would still be there when the next failing case
        // checks for its absence. Removing a file that does not exist is no error.
        std::filesystem::remove(folder() / "out.xml");
    }
}

TEST_F(Xsl, AnInputThatDoesNotParseIsReportedWithItsSixFields)
{
    // The b element is never closed, so the parser stops at the end tag of a. The stylesheet is
    // well formed, which leaves the input as the cause.
    write("bad.xml", "<a><b></a>");
    write("s.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'/>");
    EXPECT_FALSE(build("<item id='x' href='bad.xml' plugin-id='apply-xsl' stylesheet='s.xsl'/>"));
    std::u16string message;
    for (const BuildNotice& n : m_doc->build().notices())
        if (n.code == BUILD_ERR_PLUGIN_REPORTED)
            message = n.second;
    std::string m = text(string_of(message));
    EXPECT_EQ(m.rfind("Parsing error: ", 0), 0u) << m;
    EXPECT_NE(m.find("(code: "), std::string::npos) << m;
    // The file has a single line, so the line number is certain; the column is left open.
    EXPECT_NE(m.find(") at line 1,"), std::string::npos) << m;
    EXPECT_NE(m.find("(filepos: "), std::string::npos) << m;
    EXPECT_NE(m.find("(source text is: \""), std::string::npos) << m;
}

TEST_F(Xsl, WithoutAnyXmlDomTheBuildCannotStart)
{
    // Both names have to go, since either class could otherwise serve as the parser. TearDown
    // switches them on again.
    for (const char16_t* name : {u"Msxml2.DOMDocument.4.0", u"Msxml2.DOMDocument"})
        xml_set_class_installed(name, false);
    EXPECT_FALSE(build("<item id='x' href='in.xml' plugin-id='apply-xsl' stylesheet='s.xsl'/>"));
    // The error is the one for a failed start, as opposed to BUILD_ERR_STEP_FAILED, which a
    // failing transform gives.
    EXPECT_EQ(m_doc->build().status().error(), BUILD_ERR_INIT_FAILED);
}

// Stamps the bytes' marker as the stamping script does.
std::string stamped(std::string bytes)
{
    // Moves past the 11 characters of the marker's opening to its first digit. The bytes must
    // contain a marker: npos plus 11 would wrap round to 10 and the digits would land in unrelated
    // text.
    size_t at = bytes.find("[[CHECKSUM:") + 11;
    std::string zeroed = bytes;
    // The value is computed with the eight digit places set to zero bytes, so it does not depend
    // on the digits that are about to be written there.
    for (int k = 0; k < 8; ++k)
        zeroed[at + k] = '\0';
    // Eight digits and the terminating zero.
    char digits[9];
    // Padding to eight places keeps the replacement as long as the text it replaces, so nothing
    // behind the marker moves.
    std::snprintf(digits, sizeof digits, "%08X", stylesheet_marker_value(zeroed));
    bytes.replace(at, 8, digits);
    return bytes;
}

TEST_F(Xsl, TheChecksumMarkerVerifiesAStylesheetFile)
{
    std::string sheet
        = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
          "<!-- [[CHECKSUM:00000000]] --><xsl:output method='html'/></xsl:stylesheet>";
    std::string good = stamped(sheet);
    std::string lower = good;
    // Lowers only the eight digits, leaving the rest of the sheet as it was stamped.
    for (size_t at = lower.find("[[CHECKSUM:") + 11, k = 0; k < 8; ++k)
        lower[at + k] = char(std::tolower(uint8_t(lower[at + k])));
    std::string changed = good;
    // Turns the output method html into xtml: one byte outside the marker differs while the length
    // stays the same.
    changed[changed.find("html")] = 'x';
    struct Case {
        std::string bytes;
        bool verified;
    } cases[] = {{good, true}, {changed, false}, {sheet, false}, {"<xsl:stylesheet/>", false}};
    // If the stamp has no letters among its digits, both texts are equal and the lower-case one
    // would rightly verify, so the check is left out.
    if (lower != good) {
        EXPECT_FALSE(stylesheet_is_verified(test::path_string(write("lower.xsl", lower))));
    }
    // The cases are the stamped sheet, the changed one, one whose marker still holds zeros and one
    // with no marker. Only the first verifies.
    for (const Case& c : cases)
        EXPECT_EQ(stylesheet_is_verified(test::path_string(write("c.xsl", c.bytes))), c.verified)
            << c.bytes;

    write("in.xml", "<a/>");
    write("good.xsl", good);
    write("plain.xsl", sheet);
    ASSERT_TRUE(
        build("<item id='g' href='in.xml' plugin-id='apply-xsl' stylesheet='good.xsl'/>", false));
    EXPECT_TRUE(m_doc->stylesheets_verified());
    ASSERT_TRUE(build("<item id='g' href='in.xml' plugin-id='apply-xsl' stylesheet='good.xsl'/>"
                      "<item id='p' href='in.xml' plugin-id='apply-xsl' stylesheet='plain.xsl'>"
                      "<output href='p.html'/></item>",
        false));
    // A single unverified sheet among the two is enough to turn the answer for the whole package
    // to false.
    EXPECT_FALSE(m_doc->stylesheets_verified());
}

} // namespace
} // namespace quil
