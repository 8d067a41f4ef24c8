// The serialiser: file, string and counting targets, UTF-8 with a
// byte-order mark and caller header, UTF-16, an 8-bit code page, the
// options, hooks, and parse/serialise round trips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/text/code_page.h"
#include "markup/markup_writer.h"
#include "markup/tests/markup_test_util.h"
#include "testsupport/scratch_path.h"

namespace quil {
namespace {

using test::parse_dump;
using test::str;
using test::u8;

// Serialises into a fresh String and hands it back through str(), so each test compares plain
// std::string text. The document is taken by non-const reference because saving can change the
// tree: WRITE_LOWER_NAMES rewrites the stored names.
std::string to_string_out(MarkupDocument& doc, uint32_t options, int32_t cp = CODEPAGE_UTF8,
    const std::string& header = "")
{
    String out;
    doc.save_to_string(out, options, cp, u8(header));
    return str(out);
}

struct OptionCase {
    const char* input;
    uint32_t options;
    const char* output;
};

// Carries no state of its own. Each OptionCase row below becomes one run of the test with its own
// document, so a failing row does not hide the others.
class WriteOptions : public ::testing::TestWithParam<OptionCase> { };

TEST_P(WriteOptions, WritesAsAsked)
{
    const OptionCase& c = GetParam();
    MarkupDocument doc;
    parse_dump(doc, c.input, PARSE_XML);
    EXPECT_EQ(to_string_out(doc, c.options), c.output) << c.input << " options " << c.options;
}

// Quote choice can be followed in the rows: X='1' comes out as x="1", while 'say "hi"' keeps its
// single quotes because the value holds double ones. In the br rows x stays beside br, not inside
// it, because br was never closed. When space is collapsed, the line break and four blanks before
// <b> become one blank, and " x  y " becomes " x y ".
INSTANTIATE_TEST_SUITE_P(Cases, WriteOptions,
    ::testing::Values(OptionCase {"<a x=\"1\">t &amp; u<!-- c --><![CDATA[<z>]]></a>", 0,
                          "<a x=\"1\">t &amp; u<!-- c --><![CDATA[<z>]]></a>"},
        // Never closed: a start tag only, or empty with the option.
        OptionCase {"<r><br>x</r>", 0, "<r><br>x</r>"},
        OptionCase {"<r><br>x</r>", WRITE_CLOSE_EMPTY, "<r><br/>x</r>"},
        OptionCase {"<r><e/></r>", 0, "<r><e/></r>"},
        OptionCase {"<r><e/></r>", WRITE_NO_EMPTY_SLASH, "<r><e></r>"},
        OptionCase {"<R X='1'><B>x</B></R>", WRITE_LOWER_NAMES, "<r x=\"1\"><b>x</b></r>"},
        OptionCase {"<a>\n    <b> x  y </b></a>", WRITE_COLLAPSE_SPACE, "<a> <b> x y </b></a>"},
        OptionCase {"<a>x</a>", WRITE_COLLAPSE_SPACE, "<a>x</a>"},
        // Values that hold quotes stay well formed.
        OptionCase {"<a x='say \"hi\"'/>", 0, "<a x='say \"hi\"'/>"},
        OptionCase {"<a x=\"it's\"/>", 0, "<a x=\"it's\"/>"}));

TEST(Serialiser, ValueWithBothQuotesIsEscaped)
{
    // The tree is built by hand so that the raw value reaches the writer without a parser in
    // between. Parent 0 is the document root.
    MarkupDocument doc;
    uint32_t a = doc.add_element(0, u8("a"), NO_POSITION, NO_POSITION, false);
    // Without both flags the element would count as never closed or as needing an end tag. With
    // them it is written as <a .../>.
    doc.node_unchecked(a).closed = doc.node_unchecked(a).self_closing = 1;
    ASSERT_TRUE(doc.set_attribute(a, u8("x"), u8("'\"'"), false));
    // The value holds both kinds of quote, so neither can delimit it unescaped. The writer takes
    // double quotes, leaves the two single quotes alone and turns the inner double quote into
    // &quot;.
    EXPECT_EQ(to_string_out(doc, 0), "<a x=\"'&quot;'\"/>");
    MarkupDocument back;
    parse_dump(back, to_string_out(doc, 0), PARSE_XML);
    String v;
    // Node 1 is the first node a parse creates, here the element a. The value read back must have
    // &quot; resolved to the original character.
    ASSERT_TRUE(back.get_attribute(1, u8("x"), v, true));
    EXPECT_EQ(str(v), "'\"'");
}

TEST(Serialiser, SelfClosingElementThatGotChildrenGetsEndTag)
{
    MarkupDocument doc;
    parse_dump(doc, "<r><e/></r>", PARSE_XML);
    // Nodes are numbered in document order from 1, so r is 1 and e is 2. The new text goes into an
    // element still flagged as self-closing, and the writer has to let the child outweigh the
    // flag, or t would be lost or end up outside e.
    doc.add_text(2, u8("t"), false);
    EXPECT_EQ(to_string_out(doc, 0), "<r><e>t</e></r>");
}

TEST(Serialiser, MarksLeaveOutOrUnwrap)
{
    MarkupDocument doc;
    parse_dump(doc, "<r><u a='1'>in<b>x</b></u><s>gone</s>t</r>", PARSE_XML);
    // Attributes take node numbers too: r 1, u 2, its attribute a 3, "in" 4, b 5, "x" 6, s 7,
    // "gone" 8, t 9. Any change to the input string shifts these numbers.
    doc.node_unchecked(2).mark = MARK_UNWRAP; // u
    doc.node_unchecked(7).mark = MARK_SKIP; // s
    doc.node_unchecked(9).mark = MARK_UNWRAP; // the text t
    // Unwrapping u drops its tags and its attribute but keeps the children. The text t has no
    // children to keep, so it vanishes, and s goes together with its content.
    EXPECT_EQ(to_string_out(doc, WRITE_UNWRAP | WRITE_SKIP_BLANK), "<r>in<b>x</b></r>");
    // Without WRITE_UNWRAP the element u is written whole, yet the text t, which carries the
    // unwrap mark, is still left out.
    EXPECT_EQ(to_string_out(doc, WRITE_SKIP_BLANK), "<r><u a=\"1\">in<b>x</b></u></r>");
    // Marks have no effect until an option asks for them, so the same tree still writes in full.
    EXPECT_EQ(to_string_out(doc, 0), "<r><u a=\"1\">in<b>x</b></u><s>gone</s>t</r>");
}

TEST(Serialiser, LowerNamesChangeTheDocument)
{
    MarkupDocument doc;
    parse_dump(doc, "<AB CD='x'/>", PARSE_XML);
    // The returned text is ignored on purpose. The checks read the tree afterwards, where node 1
    // is the element and node 2 its attribute.
    to_string_out(doc, WRITE_LOWER_NAMES);
    EXPECT_EQ(str(doc.value_of(doc.node_unchecked(1))), "ab");
    EXPECT_EQ(str(doc.name_of(doc.node_unchecked(2))), "cd");
}

// Gives each test a scratch path and removes whatever was written there. Removing a file that was
// never created is not an error, so a test may leave the path unused.
class SaveFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = quil::test::scratch_path("quil-markup-save").string() + ".xml";
    }
    void TearDown() override { std::filesystem::remove(m_path); }
    // Reads in binary so that no line-end translation hides a difference. The stream closes on
    // return, which matters because a later save or the removal in TearDown may fail on Windows
    // while the file is open. A file that cannot be opened reads as empty.
    std::string bytes()
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path m_path;
};

TEST_F(SaveFile, Utf8WithByteOrderMarkAndNothingElse)
{
    MarkupDocument doc;
    String text = u8("<a x=\"1\">t</a>");
    doc.set_parse_mode(PARSE_XML);
    doc.parse(text);
    doc.save_to_file(u8(m_path.string()), 0, CODEPAGE_UTF8, u8(""));
    EXPECT_TRUE(doc.ok());
    // The byte-order mark appears although the caller passed an empty header. The second save
    // below must replace this content, not add to it.
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF<a x=\"1\">t</a>");
    // With the caller's header, written as given, without a line break.
    doc.save_to_file(
        u8(m_path.string()), 7, CODEPAGE_UTF8, u8("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a x=\"1\">t</a>");
    // measure() has to count what the file target writes, the three mark bytes and the header
    // included, for the same options, code page and header.
    EXPECT_EQ(doc.measure(7, CODEPAGE_UTF8, u8("<?xml version=\"1.0\" encoding=\"utf-8\"?>")),
        bytes().size());
}

TEST_F(SaveFile, Utf16AndEightBit)
{
    MarkupDocument doc;
    String text = u8("<a>\xC3\xA9</a>");
    doc.set_parse_mode(PARSE_XML);
    doc.parse(text);
    doc.save_to_file(u8(m_path.string()), 0, CODEPAGE_UTF16, u8("<?x?>"));
    // One mark unit, five for the header and eight for the element make 14 units, so file and
    // measure() both come to 28 bytes. The cast compares in the machine's own byte order.
    std::u16string expect = u"\xFEFF<?x?><a>\x00E9</a>";
    EXPECT_EQ(
        bytes(), std::string(reinterpret_cast<const char*>(expect.data()), expect.size() * 2));
    EXPECT_EQ(doc.measure(0, CODEPAGE_UTF16, u8("<?x?>")), expect.size() * 2);
    doc.save_to_file(u8(m_path.string()), 0, 1252, u8(""));
    // An 8-bit code page gets no byte-order mark, and the two UTF-8 bytes of the accented letter
    // become the single byte E9.
    EXPECT_EQ(bytes(), "<a>\xE9</a>");
    // The round trip through the file gives the same tree.
    MarkupDocument back;
    back.set_target_code_page(CODEPAGE_UTF8);
    // The file has neither a mark nor an encoding declaration, so load_file reports the system's
    // ANSI code page. The expected value is asked for at run time because it differs between
    // machines.
    EXPECT_EQ(back.load_file(u8(m_path.string()), PARSE_XML), system_ansi_code_page());
}

TEST_F(SaveFile, UnwritableTargetRecordsError23AndLeavesNothing)
{
    MarkupDocument doc;
    parse_dump(doc, "<a/>", PARSE_XML);
    // The parent folder is never created, so opening the target fails whatever rights the test
    // runs with.
    std::filesystem::path bad = m_path.parent_path() / "quil-no-such-folder" / "x.xml";
    doc.save_to_file(u8(bad.string()), 0, CODEPAGE_UTF8, u8(""));
    EXPECT_EQ(doc.error(), MARKUP_ERR_WRITE);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST(Serialiser, StringTargetGetsNoMarkCounterCountsIt)
{
    MarkupDocument doc;
    parse_dump(doc, "<a/>", PARSE_XML);
    EXPECT_EQ(to_string_out(doc, 0, CODEPAGE_UTF8), "<a/>");
    // Four characters plus the three-byte mark give 7, although the string target just above got 4
    // bytes without a mark. A caller sizing a string from measure() gets room for the mark as
    // well.
    EXPECT_EQ(doc.measure(0, CODEPAGE_UTF8, u8("")), 7u);
    String wide;
    doc.save_to_string(wide, 0, CODEPAGE_UTF16, u8(""));
    EXPECT_EQ(wide.code_page(), CODEPAGE_UTF16);
    // Four UTF-16 units of two bytes each, so again no mark in a string.
    EXPECT_EQ(wide.byte_length(), 8u);
}

// A document that counts its hook calls.
class HookedDocument : public MarkupDocument {
public:
    // All four hooks append to this one list, so it shows their order relative to each other and
    // not just how often each ran.
    std::vector<std::string> calls;
    bool accept_node(Win32File*, uint32_t node) override
    {
        calls.push_back("accept " + std::to_string(node));
        // Returning false leaves the node out of the output. The number is tied to the test's
        // input, where r is 1, x is 2 and the text t is 3.
        return node != 3;
    }
    void after_start_tag(MarkupTextWriter&, uint32_t node) override
    {
        calls.push_back("start " + std::to_string(node));
    }
    void before_end_tag(Win32File*, uint32_t node) override
    {
        calls.push_back("before " + std::to_string(node));
    }
    void after_end_tag(MarkupTextWriter&, uint32_t node) override
    {
        calls.push_back("after " + std::to_string(node));
    }
};

TEST(Serialiser, HooksAroundElements)
{
    HookedDocument doc;
    parse_dump(doc, "<r><x>t</x></r>", PARSE_XML);
    // x is left empty by the refusal but was not self-closing in the source, so it keeps separate
    // start and end tags.
    EXPECT_EQ(to_string_out(doc, 0), "<r><x></x></r>"); // the text (node 3) is refused
    // The refused text leaves just its accept entry. The end-tag hooks still run for x and r,
    // inner element first.
    EXPECT_EQ(doc.calls,
        (std::vector<std::string> {"accept 1", "start 1", "accept 2", "start 2", "accept 3",
            "before 2", "after 2", "before 1", "after 1"}));
}

TEST(Serialiser, RoundTripsParsedMarkup)
{
    // The inputs are already in the form the writer produces, for example with double-quoted
    // values, so the exact text can be expected back. References such as &amp; and &#233; must
    // return as written, not as characters.
    const char* inputs[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"1\" b=\"x&amp;y\"><!-- c "
        "--><e/><f>t<g>u</g>v</f></r>",
        "<x:a xmlns:x=\"urn:x\"><x:b>&#233;</x:b></x:a>",
    };
    for (const char* in : inputs) {
        MarkupDocument doc;
        parse_dump(doc, in, PARSE_XML);
        std::string once = to_string_out(doc, 0);
        EXPECT_EQ(once, in);
        MarkupDocument again;
        parse_dump(again, once, PARSE_XML);
        // Equal text alone would not show that it reads back the same way, so the second tree is
        // compared with the first.
        EXPECT_EQ(test::dump(again), test::dump(doc));
    }
}

} // namespace
} // namespace quil
