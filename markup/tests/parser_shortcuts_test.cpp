// The parser's shortcuts for the common cases (nodes added, attribute
// values read and elements closed without the general calls) build exactly
// what its general path builds: every record, text, child list and status,
// compared over tables of tricky inputs, generated tag soup, the fuzz seed
// corpora and the XML conformance suite, in each mode that reads a tree.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/thread/progress_task.h"
#include "markup/markup_support.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::u16;
using test::u8;

// Everything a parse leaves in a document, as one comparable text. Each line
// is put together in a buffer on the stack and appended whole: the suite's
// thousands of documents are each parsed and written ten times, in test code
// built unoptimised.
class SnapshotLine {
public:
    explicit SnapshotLine(std::string& out)
        : m_out(out)
    {
    }
    SnapshotLine& operator<<(const char* text)
    {
        const size_t n = std::strlen(text);
        room(n);
        std::memcpy(m_at, text, n);
        m_at += n;
        return *this;
    }
    SnapshotLine& operator<<(int64_t v)
    {
        room(24);
        m_at = std::to_chars(m_at, m_buffer + sizeof m_buffer, v).ptr;
        return *this;
    }
    // A string's kind, code page and bytes, the bytes written straight into
    // the text.
    SnapshotLine& operator<<(const String& s)
    {
        *this << int64_t(s.unit_kind()) << "/" << int64_t(s.code_page()) << ":";
        flush();
        if (s.data())
            m_out.append(reinterpret_cast<const char*>(s.data()), s.byte_length());
        return *this;
    }
    void flush()
    {
        m_out.append(m_buffer, size_t(m_at - m_buffer));
        m_at = m_buffer;
    }

private:
    void room(size_t n)
    {
        if (size_t(m_buffer + sizeof m_buffer - m_at) < n)
            flush();
    }
    std::string& m_out;
    char m_buffer[256];
    char* m_at = m_buffer;
};

std::string snapshot(const MarkupDocument& doc)
{
    std::string out;
    out.reserve(64 + size_t(doc.node_count()) * 48);
    SnapshotLine line(out);
    line << "error " << int64_t(doc.error()) << " condition " << int64_t(doc.condition())
         << " line " << int64_t(doc.line()) << " nodes " << int64_t(doc.node_count()) << " open "
         << int64_t(doc.open_count()) << " current " << int64_t(doc.current_element()) << " state "
         << int64_t(doc.parser_state()) << "\n";
    for (uint32_t i = 0; i < doc.node_count(); ++i) {
        const MarkupNode& n = doc.node_unchecked(i);
        line << int64_t(i) << " k" << int64_t(n.kind) << " p" << int64_t(n.parent) << " c"
             << int64_t(n.closed) << " s" << int64_t(n.self_closing) << " m" << int64_t(n.mark)
             << " " << int64_t(n.start_offset) << "-" << int64_t(n.end_offset) << " l"
             << int64_t(n.line) << " v" << doc.value_of(n) << " n" << doc.name_of(n) << " [";
        for (uint32_t c = 0; c < n.child_count(); ++c)
            line << int64_t(n.child(c)) << ",";
        line << "]\n";
    }
    line.flush();
    return out;
}

struct Outcome {
    std::string tree;
    uint32_t cursor;
    bool result;
};

Outcome parse_with(
    bool shortcuts, const String& input, int32_t mode, bool html, ProgressTask* progress = nullptr)
{
    // Built once: a parse reads the tables and keeps its own state in the
    // document, so every parse meets the same built tables.
    static BookHtmlDtd* const dtd = [] {
        static BookHtmlDtd built(true);
        built.build();
        return &built;
    }();
    markup_set_parser_shortcuts(shortcuts);
    MarkupDocument doc;
    doc.set_parse_mode(mode);
    if (html)
        doc.set_dtd(dtd);
    doc.set_progress(progress);
    String text = input;
    bool result = doc.parse(text);
    markup_set_parser_shortcuts(true);
    return {snapshot(doc), text.cursor(), result};
}

struct Mode {
    int32_t mode;
    bool html;
};
const Mode MODES[] = {{PARSE_XML, false}, {PARSE_RAW_BLOCKS, false}, {PARSE_XSL_TEMPLATE, false},
    {PARSE_XML, true}, {PARSE_INCREMENTAL, false}};

// The first line where two snapshots part, for a short failure message.
std::string first_difference(const std::string& a, const std::string& b)
{
    if (a == b)
        return std::string();
    std::istringstream x(a), y(b);
    std::string p, q;
    while (true) {
        bool more_x = bool(std::getline(x, p)), more_y = bool(std::getline(y, q));
        if (!more_x && !more_y)
            return std::string();
        if (p != q || more_x != more_y)
            return "general: " + p.substr(0, 300) + "\nquick:   " + q.substr(0, 300);
    }
}

void expect_same(const String& input, const std::string& label)
{
    for (const Mode& m : MODES) {
        Outcome general = parse_with(false, input, m.mode, m.html);
        Outcome quick = parse_with(true, input, m.mode, m.html);
        ASSERT_EQ(first_difference(general.tree, quick.tree), "")
            << label << " mode " << m.mode << " html " << m.html;
        ASSERT_EQ(general.cursor, quick.cursor) << label;
        ASSERT_EQ(general.result, quick.result) << label;
    }
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(ParserShortcuts, BuildWhatTheGeneralPathBuildsOnTrickyInput)
{
    const std::string cases[] = {
        "<a x=\"1\" y='2'>t<b>u</b>v</a>",
        "<a x=\"1\" X=\"2\" x=\"3\"/>", // repeated names, case folded
        "<a x y=1 z = \"3\">t</a>", // no '=', unquoted, blanks around '='
        "<a " + repeat("q=\"v\" ", 20) + "/>", // many repeats past the linear few
        "<a " +
            [] {
                std::string s;
                for (int i = 0; i < 20; ++i)
                    s += "n" + std::to_string(i) + "=\"v\" ";
                return s + "n3=\"again\"";
            }()
            + "/>",
        "<a x=\"\" y=\"12345678\" z=\"1234567812345678\">e</a>", // empty, 8 and 16 bytes
        "<r><content content=\"raw-text\">a<b>c</b></content></r>",
        "<begin content=\"raw-text\">x<y></begin>",
        "<a><b></a></b>", // misnested
        "<A><b></B></a>", // closed with case folded
        "<a><b><c></a>tail</x>", // closes more than one, unmatched end
        "</a><a/>", // end tag with nothing open
        "<a>" + repeat("<b>x</b>", 300) + "</a>", // long child lists
        repeat("<d>", 2000) + repeat("</d>", 1999), // deep, one left open
        "<a>" + repeat("x", 70000) + "</a>" + repeat("<b>y</b>", 5000), // past a text block
        "<a>" + repeat("<t n=\"" + repeat("v", 300) + "\">" + repeat("w", 200) + "</t>", 400)
            + "</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"<b>x</b>\">]><a>&e;&amp;&#233;</a>",
        "<a><![CDATA[ x < y ]]><!-- c -- d --><?pi data?></a>",
        "\xEF\xBB\xBF<a>\xC2\xBB caf\xC3\xA9 <\xE9\x80\xB1\xE5\xA0\xB1 k=\"\xE2\x80\x94\"/></a>",
        "<a>x < y &  z</a><b>after</b> trailing",
        "<r><\x83\x41 \x83\x43='\x83\x45'>\x82\xA0\n</\x83\x41></r>", // two-byte names
        "<a>a & b &amp c &#xZ; d]]>e</a>", // bare '&', unfinished references, "]]>"
        "<xsl:template match=\"/\"><p>x</p><xsl:value-of select=\"a\"/></xsl:template>",
        "<a x=\"unterminated><b>t</b>",
        "<a\n x=\"1\"\n>\n<b\n/>\n</a\n>",
        "<r><a\n x=\"1\"\n\n y='2\n3'\n/><b\nz='4'\n>t</b\n></r>", // line feeds in tags
        "<r><a\n e=\"\"\n n\n>t</a></r>", // ... before names whose values are never stored
        "<html><head><title>T</title></head><body><p>one<p>two<table><div>d</div></table>"
        "<script>if (a < b) x();</script></body></html>",
        "<a x=\"1\"y=\"2\" / ><b/ ></ b></a>",
        "",
        "<",
        "<a",
        "<a x=",
    };
    for (const std::string& c : cases) {
        expect_same(u8(c), c.substr(0, 80));
        // The same bytes untagged, in a single-byte page and in a double-byte one.
        for (int32_t page : {CODEPAGE_UNKNOWN, CODEPAGE_WINDOWS_1252, int32_t(932)}) {
            String t;
            t.assign(c.data(), uint32_t(c.size()), page);
            t.select_all();
            t.set_cursor(NO_POSITION, 1);
            expect_same(t, "page " + std::to_string(page) + " " + c.substr(0, 80));
        }
        bool ascii = true;
        for (unsigned char ch : c)
            ascii = ascii && ch < 0x80;
        if (ascii)
            expect_same(u16(c), "UTF-16 " + c.substr(0, 80));
    }
}

// Tag soup from a fixed seed: names repeating in case, attributes that
// repeat, misnesting, stray '<' and '&', comments and sections cut short.
TEST(ParserShortcuts, BuildWhatTheGeneralPathBuildsOnGeneratedSoup)
{
    std::mt19937 rng(20);
    const char* pieces[] = {"<a>", "<A>", "</a>", "</A>", "<b x=\"1\">", "<b x='1' X='2'>", "</b>",
        "<c/>", "<c y=v>", "</c>", "text", " ", "\n", "&amp;", "&", "<", "<!-- c -->",
        "<![CDATA[d]]>", "<?p q?>", "<d z=\"raw-text\" content=\"raw-text\">", "</d>", "</ x>",
        "<e a=\"12345678\">", "</e>", "\xC3\xA9", "<\xC3\xA9t>", "</\xC3\xA9t>", "<script>",
        "</script>", "<p>", "<table>", "<div>", "</table>", ">", "\"", "=", "<!DOCTYPE x>",
        "<f\n g='1'\n\th=\"2\n\"\n/>"};
    for (int doc = 0; doc < 300; ++doc) {
        std::string s;
        int n = int(rng() % 200);
        for (int i = 0; i < n; ++i)
            s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        expect_same(u8(s), "soup " + std::to_string(doc));
    }
}

// With a progress task watching, the quick loop reports between the states
// as the machine does, and the tree and the steps done come out the same.
TEST(ParserShortcuts, BuildWhatTheGeneralPathBuildsUnderAProgressTask)
{
    std::string book;
    for (int i = 0; book.size() < 200000; ++i)
        book += "<p class=\"c\" id=\"p" + std::to_string(i) + "\">text &amp; more<br/></p>\n";
    String input = u8("<r>" + book + "</r>");
    uint32_t done[2] = {}, total[2] = {};
    std::string trees[2];
    for (int quick = 0; quick < 2; ++quick) {
        ProgressTask task;
        trees[quick] = parse_with(quick == 1, input, PARSE_XML, false, &task).tree;
        task.steps(&done[quick], &total[quick]);
    }
    EXPECT_EQ(first_difference(trees[0], trees[1]), "");
    EXPECT_EQ(done[0], done[1]);
    EXPECT_EQ(total[0], total[1]);
    EXPECT_EQ(done[1], input.byte_length());
}

std::string read_file(const std::filesystem::path& p)
{
    std::string out;
    FILE* f = std::fopen(p.string().c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

void expect_same_over_folder(const std::filesystem::path& dir, size_t& files)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::string bytes = read_file(entry.path());
        if (bytes.size() > (1u << 20))
            continue;
        String text;
        text.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_UTF8);
        text.select_all();
        text.set_cursor(NO_POSITION, 1);
        expect_same(text, entry.path().string());
        if (::testing::Test::HasFatalFailure())
            return;
        ++files;
    }
}

TEST(ParserShortcuts, BuildWhatTheGeneralPathBuildsOnTheSeedCorpora)
{
    const char* dir = std::getenv("QUIL_FUZZ_CORPUS_DIR");
    ASSERT_NE(dir, nullptr) << "QUIL_FUZZ_CORPUS_DIR is not set";
    size_t files = 0;
    for (const char* name : {"markup_xml", "markup_html", "markup_attribute", "markup_tokens",
             "markup_template", "markup_probe", "xml_dom"}) {
        std::filesystem::path p = std::filesystem::path(dir) / name;
        ASSERT_TRUE(std::filesystem::is_directory(p)) << p;
        expect_same_over_folder(p, files);
    }
    EXPECT_GT(files, 20u);
}

TEST(ParserShortcuts, BuildWhatTheGeneralPathBuildsOnTheConformanceSuite)
{
    const char* dir = std::getenv("QUIL_XML_CONFORMANCE_DIR");
    ASSERT_NE(dir, nullptr) << "QUIL_XML_CONFORMANCE_DIR is not set";
    std::filesystem::path p = std::filesystem::path(dir) / "xmlconf";
    ASSERT_TRUE(std::filesystem::is_directory(p)) << p;
    size_t files = 0;
    expect_same_over_folder(p, files);
    EXPECT_GT(files, 2000u);
}

} // namespace
} // namespace quil
