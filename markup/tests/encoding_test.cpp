// Encodings: the charset table, the declared-encoding, style-sheet and meta
// charset detectors, and file loading with byte-order marks, declarations
// and the system code page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/code_page.h"
#include "markup/tests/markup_test_util.h"
#include "testsupport/scratch_path.h"

namespace quil {
namespace {

using test::dump;
using test::str;
using test::u8;

// The result is 0 or a condition code. The code page is what the text carries afterwards, -1 when
// the name was empty or not found.
struct CharsetCase {
    const char* name;
    int32_t result;
    int32_t code_page;
};

class Charset : public ::testing::TestWithParam<CharsetCase> { };

TEST_P(Charset, MapsNamesToCodePages)
{
    const CharsetCase& c = GetParam();
    String text = u8("x");
    // The helper tags its text as UTF-8. Without this reset the UTF-8 row would pass even if the
    // call did nothing.
    text.set_code_page(CODEPAGE_UNKNOWN);
    EXPECT_EQ(MarkupDocument::charset_to_code_page(text, u8(c.name)), c.result) << c.name;
    EXPECT_EQ(text.code_page(), c.code_page) << c.name;
}

// Names match in any case and in several spellings. Two names for much the same set may still lead
// to different pages: "us-ascii" gives 20105 but "ISO646-US" gives 1252. An empty name has a
// condition of its own, apart from that of an unknown one.
INSTANTIATE_TEST_SUITE_P(Cases, Charset,
    ::testing::Values(CharsetCase {"UTF-8", 0, CODEPAGE_UTF8},
        CharsetCase {"windows-1251", 0, 1251}, CharsetCase {"Shift_JIS", 0, 932},
        CharsetCase {"ks_c_5601 949", 0, 949}, CharsetCase {"us-ascii", 0, 20105},
        CharsetCase {"ISO646-US", 0, 1252}, CharsetCase {"csisolatingreek", 0, 28597},
        CharsetCase {"Windows-874", 0, 874},
        CharsetCase {"klingon", MARKUP_COND_UNKNOWN_ENCODING, -1},
        CharsetCase {"", MARKUP_COND_NO_ENCODING, -1}));

TEST(Charset, KnownCodePages)
{
    String text = u8("x");
    // The check also has an effect: a known number is stored as the code page of the text.
    EXPECT_EQ(MarkupDocument::is_known_code_page(text, 28595), 0);
    EXPECT_EQ(text.code_page(), 28595);
    EXPECT_EQ(MarkupDocument::is_known_code_page(text, 437), MARKUP_COND_UNKNOWN_ENCODING);
}

struct ProbeCase {
    int32_t mode;
    const char* input;
    int32_t code_page;
    int32_t condition;
};

class Probe : public ::testing::TestWithParam<ProbeCase> { };

// In the probing modes the answer comes back in two places: the page is set on the text that was
// passed in, and the reason for a failure is the document's condition.
TEST_P(Probe, TagsTheText)
{
    const ProbeCase& c = GetParam();
    MarkupDocument doc;
    doc.set_parse_mode(c.mode);
    String text;
    // The text must be tagged as unknown, since a text with a Unicode tag isn't probed. The length
    // comes from strlen, so an input in the table can't contain a zero byte.
    text.assign(c.input, uint32_t(std::strlen(c.input)), CODEPAGE_UNKNOWN);
    text.select_all();
    doc.parse(text);
    EXPECT_EQ(text.code_page(), c.code_page) << c.input;
    EXPECT_EQ(doc.condition(), c.condition) << c.input;
}

// The rows vary the quotes and the blanks around "=", put another meta tag before the one that
// counts, and separate a missing declaration from one naming an encoding that isn't in the table.
INSTANTIATE_TEST_SUITE_P(Cases, Probe,
    ::testing::Values(ProbeCase {PARSE_XML_PROLOG_ENCODING,
                          "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>", 1251, 0},
        ProbeCase {
            PARSE_XML_PROLOG_ENCODING, "<?xml version='1.0' encoding = 'koi8-r' ?>", 20866, 0},
        ProbeCase {
            PARSE_XML_PROLOG_ENCODING, "<?xml version=\"1.0\"?><r/>", -1, MARKUP_COND_NO_ENCODING},
        ProbeCase {PARSE_XML_PROLOG_ENCODING, "<r/>", -1, MARKUP_COND_NO_ENCODING},
        ProbeCase {PARSE_XML_PROLOG_ENCODING, "<?xml encoding=\"x-none\"?>", -1,
            MARKUP_COND_UNKNOWN_ENCODING},
        ProbeCase {PARSE_HTML_HEAD_CHARSET,
            "<html><head><meta name=a content=b><meta http-equiv=\"Content-Type\" "
            "content=\"text/html; charset=iso-8859-2\"></head><body>",
            28592, MARKUP_COND_CLOSED_MORE},
        ProbeCase {PARSE_HTML_HEAD_CHARSET, "<head><meta charset=\"utf-8\"></head>", -1,
            MARKUP_COND_NO_ENCODING},
        ProbeCase {PARSE_XSL_ENCODING,
            "<xsl:stylesheet version='1.0' encoding='big5'><xsl:template/></xsl:stylesheet>", 950,
            0}));

TEST(Probe, UnicodeTaggedTextIsNotProbed)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML_PROLOG_ENCODING);
    String text = u8("<?xml encoding=\"windows-1251\"?>");
    doc.parse(text);
    // The tag wins over the declared windows-1251, and the condition stays 0 because no search
    // took place.
    EXPECT_EQ(text.code_page(), CODEPAGE_UTF8);
    EXPECT_EQ(doc.condition(), 0);
}

class LoadFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per case (parameterised ones too), removed whole.
        m_dir = quil::test::scratch_path("quil-markup-load");
        std::filesystem::create_directories(m_dir);
    }
    // Runs after a failed assertion too, so no files are left for the next case.
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    String write(const char* name, const std::string& bytes)
    {
        std::filesystem::path p = m_dir / name;
        // The stream is a temporary that is flushed and closed at the end of this statement,
        // before the file is loaded. Binary mode keeps line ends and the zero bytes of UTF-16 text
        // as they are.
        std::ofstream(p, std::ios::binary) << bytes;
        return u8(p.string());
    }
    std::filesystem::path m_dir;
};

TEST_F(LoadFile, ByteOrderMarkDecidesOverTheDeclaration)
{
    MarkupDocument doc;
    String path = write(
        "bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xC3\xA9</r>");
    // Read as windows-1251, C3 A9 would be two characters; the expected tree has one. The mark
    // itself doesn't appear in the tree.
    EXPECT_EQ(doc.load_file(path, PARSE_XML), CODEPAGE_UTF8);
    EXPECT_EQ(dump(doc), "[!?xml version=\"1.0\" encoding=\"windows-1251\"?,r['\xC3\xA9']]");
}

TEST_F(LoadFile, DeclarationTagsAnEightBitFile)
{
    MarkupDocument doc;
    String path = write("decl.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xE9</r>");
    EXPECT_EQ(doc.load_file(path, PARSE_XML), 1251);
    // Node 0 is the root, 1 the declaration, 2 the r element and 3 its text. With no target page
    // set, the text keeps the page of the file.
    EXPECT_EQ(doc.value_of(doc.node_unchecked(3)).code_page(), 1251);
}

TEST_F(LoadFile, Utf16FileAndTargetCodePage)
{
    std::u16string w = u"\xFEFF<r a='1'>\x0416</r>";
    // The length is given in bytes, because the text is full of zero bytes that would end a plain
    // C string. The byte order is that of the machine running the test.
    std::string bytes(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    String path = write("wide.xml", bytes);
    MarkupDocument doc;
    EXPECT_EQ(doc.load_file(path, PARSE_XML), CODEPAGE_UTF16);
    EXPECT_EQ(doc.value_of(doc.node_unchecked(1)).code_page(), CODEPAGE_UTF16);
    MarkupDocument utf8;
    // Set before loading, as the nodes are converted on the way in. The return value still reports
    // the page of the file, and U+0416 arrives as the two bytes D0 96.
    utf8.set_target_code_page(CODEPAGE_UTF8);
    EXPECT_EQ(utf8.load_file(path, PARSE_XML), CODEPAGE_UTF16);
    EXPECT_EQ(dump(utf8), "[r[@a=1,'\xD0\x96']]");
    EXPECT_EQ(utf8.value_of(utf8.node_unchecked(1)).code_page(), CODEPAGE_UTF8);
}

TEST_F(LoadFile, NoDeclarationFallsBackToTheSystemCodePage)
{
    MarkupDocument doc;
    String path = write("plain.xml", "<r>caf\xE9</r>");
    // E9 would start a three-byte UTF-8 sequence, but "<" follows, so the bytes aren't well-formed
    // and the system page is used.
    EXPECT_EQ(doc.load_file(path, PARSE_XML), system_ansi_code_page());
}

// A file without mark, declaration or meta charset is UTF-8 when its bytes
// are well-formed UTF-8; HTML keeps the ANSI page for pure ASCII.
struct UndeclaredCase {
    const char* bytes;
    bool html;
    bool utf8;
    const char* text; // the text node, as UTF-8
};

// The parameter interface is added separately because TestWithParam would bring in ::testing::Test
// a second time next to the one from LoadFile.
class UndeclaredEncoding : public LoadFile,
                           public ::testing::WithParamInterface<UndeclaredCase> { };

TEST_P(UndeclaredEncoding, Utf8WhenTheBytesAreUtf8)
{
    const UndeclaredCase& c = GetParam();
    StandardHtmlDtd dtd(true);
    dtd.build();
    MarkupDocument doc;
    // The element table is what makes the document HTML here; the parse mode is the same for both
    // kinds. The table is declared before the document, so it outlives the pointer the document is
    // given.
    if (c.html)
        doc.set_dtd(&dtd);
    doc.set_target_code_page(CODEPAGE_UTF8);
    int32_t page = doc.load_file(write("undeclared.xml", c.bytes), PARSE_XML);
    EXPECT_EQ(page, c.utf8 ? CODEPAGE_UTF8 : system_ansi_code_page()) << c.bytes;
    String all;
    EXPECT_TRUE(doc.inner_text(0, all, CODEPAGE_UTF8, false));
    EXPECT_EQ(str(all), c.text) << c.bytes;
}

// A lone BB is a continuation byte with no lead byte, and E9 followed by C2 is a broken sequence,
// so these rows fall back. Their expected texts hold for a system page that maps those bytes as
// 1252 does.
INSTANTIATE_TEST_SUITE_P(Cases, UndeclaredEncoding,
    ::testing::Values(UndeclaredCase {"<r>a \xC2\xBB b</r>", false, true, "a \xC2\xBB b"},
        UndeclaredCase {"<r>x</r>", false, true, "x"},
        UndeclaredCase {"<r>a \xBB b</r>", false, false, "a \xC2\xBB b"},
        UndeclaredCase {"<r>\xE9\xC2</r>", false, false, "\xC3\xA9\xC3\x82"},
        UndeclaredCase {"<p>a \xC2\xBB b</p>", true, true, "a \xC2\xBB b"},
        UndeclaredCase {"<p>x</p>", true, false, "x"},
        UndeclaredCase {"<p>a \xBB b</p>", true, false, "a \xC2\xBB b"}));

TEST_F(LoadFile, SeveralFilesAndMissingOnes)
{
    StringArray paths;
    // Written and then removed, so the path is a proper one in the scratch folder that surely has
    // no file.
    paths.append(write("missing-not-written.xml", ""));
    std::filesystem::remove(m_dir / "missing-not-written.xml");
    paths.append(write("one.xml", "<a/>"));
    paths.append(write("two.xml", "<?xml version='1.0' encoding='utf-8'?><b/>"));
    MarkupDocument doc;
    EXPECT_EQ(doc.load_files(paths, PARSE_XML), CODEPAGE_UTF8); // "<a/>" is well-formed UTF-8
    // The error of the unreadable file stays set although the other two loaded; their nodes stand
    // side by side under one root, in list order.
    EXPECT_EQ(doc.error(), MARKUP_ERR_FILE_READ);
    EXPECT_EQ(dump(doc), "[a,!?xml version='1.0' encoding='utf-8'?,b]");
    MarkupDocument none;
    StringArray missing;
    missing.append(u8((m_dir / "nothing.xml").string()));
    // With no file read there is no page to report, hence -1.
    EXPECT_EQ(none.load_files(missing, PARSE_XML), -1);
}

} // namespace
} // namespace quil
