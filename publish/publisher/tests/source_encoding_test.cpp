// Source reading: the code page of a source decided from its byte-order
// mark, server-page directive, XML or charset declaration, else the
// system's; the style words of the index elements; element ids registered
// once; the first body start tag copied into the text.
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quil {
namespace {

using test::SourceTree;
using test::written_bytes;

// One row of the table. The file name and bytes go in, and code_page is the answer expected twice:
// in the number load_source reports and in the page the text itself carries. The file name is part
// of the case: an XML declaration without an encoding gives UTF-8 in a.html but 1252 in a.txt.
struct EncodingCase {
    const char* name;
    const char* file;
    // A std::string, so that a row can hold zero bytes. Such a row must pass its length, as
    // bom_utf16 does with 8, because a plain literal would end at its first zero.
    std::string bytes;
    const char* ansi; // QUIL_ANSI_CODEPAGE, or null
    int32_t code_page;
};

class SourceEncoding : public ::testing::TestWithParam<EncodingCase> { };

TEST_P(SourceEncoding, IsDecidedAsTheSourceDeclares)
{
    const EncodingCase& c = GetParam();
    SourceTree folder;
    std::string path = folder.write(c.file, c.bytes);
    // In place before the publisher and compiler exist and until the test ends, so the fallback
    // page is the row's throughout the load.
    test::ScopedEnv env("QUIL_ANSI_CODEPAGE", c.ansi);
    Publisher p;
    SourceCompiler compiler(p);
    String text;
    int32_t code_page = 0;
    // The last argument, -1, asks for no conversion: the text stays in the page decided for the
    // source, so both checks below expect the same number.
    ASSERT_TRUE(compiler.load_source(path_from_utf8(path), text, code_page, -1));
    EXPECT_EQ(code_page, c.code_page) << c.name;
    EXPECT_EQ(text.code_page(), c.code_page) << c.name;
}

// Several rows work in pairs. An unknown number in the directive falls back to 1252, or to 1251
// when the variable says so, and a directive after other text ("x <%@") does not count. The lambda
// turns each row's name into part of the test's name, so names must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SourceEncoding,
    ::testing::Values(EncodingCase {"bom_utf8", "a.html", "\xEF\xBB\xBF<html><body>x</body></html>",
                          nullptr, CODEPAGE_UTF8},
        EncodingCase {
            "bom_utf16", "a.html", std::string("\xFF\xFE<\0b\0>\0", 8), nullptr, CODEPAGE_UTF16},
        EncodingCase {"asp_65001", "a.asp", "<%@ Language=VBScript Codepage=65001 %>\n<p>x</p>",
            nullptr, CODEPAGE_UTF8},
        EncodingCase {"asp_unknown_number", "a.asp", "<%@ Codepage=12345 %>x", nullptr, 1252},
        EncodingCase {"asp_unknown_number_ansi", "a.asp", "<%@ Codepage=12345 %>x", "1251", 1251},
        EncodingCase {
            "asp_quoted_name", "a.asp", "<%@ CODEPAGE=\"utf-8\" %>x", nullptr, CODEPAGE_UTF8},
        EncodingCase {"asp_bare_name", "a.asp", "<%@ codepage=windows-1251 %>x", nullptr, 1251},
        EncodingCase {"asp_directive_late", "a.asp", "x <%@ Codepage=65001 %>", nullptr, 1252},
        EncodingCase {"xml_declaration_encoding", "a.xml",
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>", nullptr, 1251},
        EncodingCase {"xml_declaration_without_encoding", "a.html",
            "<?xml version=\"1.0\"?><html><body>x</body></html>", nullptr, CODEPAGE_UTF8},
        EncodingCase {"meta_charset", "a.htm",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=utf-8\"></head><body>x</body></html>",
            nullptr, CODEPAGE_UTF8},
        EncodingCase {"meta_charset_short_form", "a.html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\" /><title>t</title></head>"
            "<body>x</body></html>",
            nullptr, CODEPAGE_UTF8},
        EncodingCase {"meta_charset_short_form_bare", "a.html",
            "<html><head><META CHARSET=iso-8859-2></head><body>x</body></html>", nullptr, 28592},
        EncodingCase {"meta_charset_unknown_name", "a.html",
            "<html><head><meta charset=\"x-none\"></head><body>x</body></html>", nullptr, 1252},
        EncodingCase {"nothing", "a.html", "<html><body>x</body></html>", nullptr, 1252},
        EncodingCase {"nothing_ansi_set", "a.html", "<html><body>x</body></html>", "1251", 1251},
        EncodingCase {"plain_file", "a.txt", "<?xml version=\"1.0\"?>", nullptr, 1252}),
    [](const ::testing::TestParamInfo<EncodingCase>& c) { return std::string(c.param.name); });

TEST(SourceEncoding, AWantedCodePageConvertsTheText)
{
    SourceTree folder;
    // U+20AC has a 1252 byte; U+4E00 has none and becomes a reference.
    std::string path
        = folder.write("a.html", "\xEF\xBB\xBF<html><body>\xE2\x82\xAC \xE4\xB8\x80</body></html>");
    Publisher p;
    SourceCompiler compiler(p);
    String text;
    int32_t code_page = 0;
    ASSERT_TRUE(compiler.load_source(path_from_utf8(path), text, code_page, 1252));
    // The number reported is still the source's own page, taken from its byte-order mark; only the
    // text's page becomes the wanted 1252.
    EXPECT_EQ(code_page, CODEPAGE_UTF8);
    EXPECT_EQ(text.code_page(), 1252);
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.byte_length());
    // The three mark bytes are gone, E2 82 AC has become the single byte 80, and E4 B8 80, which
    // is U+4E00, has become its decimal number 19968 in a reference.
    EXPECT_EQ(bytes, "<html><body>\x80 &#19968;</body></html>");
    // A replaced character is a warning, not a failure: load_source has returned true above.
    EXPECT_EQ(compiler.warning(), SRC_WARN_CHARACTER_REFERENCES);
}

TEST(SourceEncoding, AMissingFileIsAnError)
{
    Publisher p;
    SourceCompiler compiler(p);
    String text;
    int32_t code_page = 0;
    EXPECT_FALSE(compiler.load_source(
        path_from_utf8("/nonexistent-quil-source/a.html"), text, code_page, -1));
}

TEST(StyleFlags, TheListSetsTheWordsItNames)
{
    struct Case {
        const char* list;
        bool bold, italic, underlined, inactive, numbered;
    };
    // Words are parted by commas alone, so "bold numbered" is one unknown word and sets nothing.
    // Spaces around a word, its case, empty entries and unknown words such as "plain" make no
    // difference.
    for (const Case& c : {Case {" Bold, numbered, plain ", true, false, false, false, true},
             Case {"ITALIC,underlined,inactive", false, true, true, true, false},
             Case {"", false, false, false, false, false},
             Case {"bold numbered", false, false, false, false, false},
             Case {",,bold,,", true, false, false, false, false}}) {
        String list(c.list, CODEPAGE_UTF8);
        // A condition other than 0 beforehand, so that the last check shows the call resets it.
        list.set_condition(3);
        // The flags start true, so a flag the list does not name passes only if the call writes
        // false to it.
        bool b = true, i = true, u = true, in = true, n = true;
        parse_style_flags(list, b, i, u, in, n);
        EXPECT_EQ(b, c.bold) << c.list;
        EXPECT_EQ(i, c.italic) << c.list;
        EXPECT_EQ(u, c.underlined) << c.list;
        EXPECT_EQ(in, c.inactive) << c.list;
        EXPECT_EQ(n, c.numbered) << c.list;
        EXPECT_EQ(list.condition(), 0);
    }
}

TEST(ElementIds, TheSecondEqualIdFails)
{
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")));
    SourceCompiler compiler(p);
    String text("<p id=\"x\">a</p><div id=\"y\"></div><q id=\"x\"></q><s></s>", CODEPAGE_UTF8);
    compiler.set_parse_mode(PARSE_XML);
    (void)compiler.parse(text);
    std::vector<uint32_t> elements;
    // Keeps the elements in node order, without node 0 and the nodes of other kinds: p, div, q and
    // s land at 0 to 3.
    for (uint32_t i = 1; i < compiler.node_count(); ++i)
        if (compiler.node_unchecked(i).kind == NODE_ELEMENT)
            elements.push_back(i);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(compiler.register_element_id(elements[0], 1, 2), 0);
    EXPECT_EQ(compiler.register_element_id(elements[1], 1, 3), 0);
    EXPECT_EQ(compiler.register_element_id(elements[3], 1, 4), 0); // no id
    EXPECT_TRUE(compiler.ok());
    // The q repeats the id of the p. It goes last, so that ok() above is checked while no id has
    // clashed; the differing third arguments, 2 and 5, do not keep the two apart.
    EXPECT_EQ(compiler.register_element_id(elements[2], 1, 5), IDXB_NAME_DEFINED);
    EXPECT_EQ(compiler.error(), IDXB_NAME_DEFINED);
}

TEST(BodyStart, TheFirstBodyTagIsWrittenWithItsAttributes)
{
    Publisher p;
    p.reset();
    String page("<html><head><title>T</title></head><BODY Class=\"c\" onload=\"go()\">"
                "<p>x</p></body></html>",
        CODEPAGE_UTF8);
    ASSERT_TRUE(p.write_body_start(p.text_stream(), page));
    // The tag and attribute names come out in lower case, the values as they were, and nothing
    // before or after the tag is copied.
    EXPECT_EQ(written_bytes(p.text_stream()), "<body class=\"c\" onload=\"go()\">");

    // A second publisher, so that the tag written above cannot be in the stream checked for
    // emptiness.
    Publisher q;
    q.reset();
    String none("<html><head><title>T</title></head><p>x</p></html>", CODEPAGE_UTF8);
    EXPECT_FALSE(q.write_body_start(q.text_stream(), none));
    EXPECT_EQ(written_bytes(q.text_stream()), "");
}

} // namespace
} // namespace quil
