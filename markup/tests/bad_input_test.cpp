// Hostile input: very deep nesting, huge attribute counts, unterminated
// constructs, invalid encodings and random bytes in every mode. The parser
// must finish, keep what it read, and leave a table that passes its own
// structure check.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "markup/markup_query.h"
#include "markup/markup_writer.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::u8;

void parse_in(MarkupDocument& doc, String& text, int32_t mode)
{
    doc.set_parse_mode(mode);
    text.set_cursor(NO_POSITION, 1);
    // Incremental and single-tag parsing read one piece per call.
    for (uint32_t guard = 0; guard <= text.byte_length() + 2; ++guard)
        if (doc.parse(text) || (mode != PARSE_INCREMENTAL && mode != PARSE_SINGLE_TAG))
            return;
    ADD_FAILURE() << "parse did not finish in mode " << mode;
}

TEST(BadInput, HundredThousandDeepXml)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<d a='1'>x";
    MarkupDocument doc;
    String text = u8(deep);
    parse_in(doc, text, PARSE_XML);
    EXPECT_EQ(doc.node_count(), 300001u);
    doc.status().clear();
    EXPECT_EQ(doc.check_structure(), 300001u);
    EXPECT_TRUE(doc.ok());
    // Everything that walks the tree copes with the depth.
    String out;
    doc.save_to_string(out, WRITE_CLOSE_EMPTY, CODEPAGE_UTF8, u8(""));
    EXPECT_GT(out.byte_length(), deep.size());
    EXPECT_FALSE(doc.mark_blank_subtree(0));
    EXPECT_TRUE(doc.inner_text(1, out, CODEPAGE_UTF8, false));
    EXPECT_EQ(out.byte_length(), 100000u);
    MarkupDocument copy;
    copy.copy_subtree_into(0, 1 + 3 * 90000, doc, false, -1); // the innermost 10,000 levels
    EXPECT_EQ(copy.node_count(), 30001u);
    doc.remove_node(1, false);
    EXPECT_EQ(test::dump(doc), "");
}

TEST(BadInput, DeepSoupAndUnmatchedEndTagsStayLinear)
{
    // 20,000 open divs under the element table, then as many end tags that
    // match nothing, then as many that match: each end tag costs O(1).
    std::string soup;
    for (int i = 0; i < 20000; ++i)
        soup += "<div><b>";
    for (int i = 0; i < 20000; ++i)
        soup += "</span></td>";
    for (int i = 0; i < 20000; ++i)
        soup += "</b></div>";
    StandardHtmlDtd dtd(true);
    dtd.build();
    MarkupDocument doc;
    doc.set_dtd(&dtd);
    String text = u8(soup);
    parse_in(doc, text, PARSE_XML);
    EXPECT_EQ(doc.open_count(), 0u);
    doc.status().clear();
    doc.check_structure();
    EXPECT_TRUE(doc.ok());
    // The same without the table: unmatched end tags find nothing at once.
    MarkupDocument xml;
    parse_in(xml, text, PARSE_XML);
    EXPECT_EQ(xml.open_count(), 0u);
    EXPECT_EQ(xml.node_unchecked(1).closed, 1); // the outermost div met its end tag
}

TEST(BadInput, HugeAttributeCounts)
{
    std::string tag = "<e";
    for (int i = 0; i < 100000; ++i)
        tag += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    tag += ">t</e>";
    MarkupDocument doc;
    String text = u8(tag);
    parse_in(doc, text, PARSE_XML);
    EXPECT_EQ(doc.node_unchecked(1).child_count(), 100001u);
    String v;
    EXPECT_TRUE(doc.get_attribute(1, u8("a99999"), v, false));
    EXPECT_EQ(test::str(v), "99999");
}

struct Unterminated {
    const char* input;
    int32_t error;
    const char* tree;
};

class UnterminatedInput : public ::testing::TestWithParam<Unterminated> { };

TEST_P(UnterminatedInput, KeepsWhatWasRead)
{
    const Unterminated& c = GetParam();
    MarkupDocument doc;
    EXPECT_EQ(test::parse_dump(doc, c.input, PARSE_XML), c.tree) << c.input;
    EXPECT_EQ(doc.error(), c.error) << c.input;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnterminatedInput,
    ::testing::Values(
        Unterminated {"<a><!-- never", MARKUP_ERR_OPEN_DECLARATION, "[a~[!!-- never]]"},
        Unterminated {"<a><![CDATA[never", MARKUP_ERR_OPEN_CDATA, "[a~['<![CDATA[never']]"},
        Unterminated {"<?pi never", MARKUP_ERR_OPEN_DECLARATION, "[!?pi never]"},
        Unterminated {"<a x='never>t</a>", 0, "[a[@x=never,'t']]"}, Unterminated {"<a", 0, "[a~]"},
        Unterminated {"<a x=", 0, "[a~[@x=]]"}, Unterminated {"</", MARKUP_ERR_TAG_NAME, ""},
        Unterminated {"<![CDATA[", MARKUP_ERR_OPEN_CDATA, "['<![CDATA[']"}));

TEST(BadInput, RandomBytesInEveryMode)
{
    std::mt19937 rng(12345);
    const char alphabet[] = "<>/!?-[]'\"=&;: \n\tabcxyz\x80\xC3\xFF\0";
    StandardHtmlDtd dtd(true);
    dtd.build();
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        size_t n = rng() % 200;
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(
                rng() % 4 ? alphabet[rng() % (sizeof(alphabet) - 1)] : char(rng() & 0xFF));
        for (int32_t mode = 0; mode <= PARSE_INCREMENTAL; ++mode) {
            for (int kind = 0; kind < 3; ++kind) {
                MarkupDocument doc;
                if (kind == 2)
                    doc.set_dtd(&dtd);
                String text;
                if (kind == 1) {
                    std::u16string w;
                    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                        w.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
                    text.assign(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16);
                } else {
                    text.assign(bytes.data(), uint32_t(bytes.size()),
                        round % 2 ? CODEPAGE_UTF8 : CODEPAGE_UNKNOWN);
                }
                text.select_all();
                parse_in(doc, text, mode);
                doc.status().clear();
                doc.check_structure();
                ASSERT_TRUE(doc.ok()) << "mode " << mode << " round " << round;
                String out;
                doc.save_to_string(out, 0, -1, u8(""));
                GrowArray<uint32_t> list;
                EXPECT_EQ(markup_select(doc, u8("//*|//@*"), 0, list), 0);
            }
        }
    }
}

TEST(BadInput, RandomPathsCompileOrFail)
{
    std::mt19937 rng(777);
    const char alphabet[] = "ab@*./()[]{}|#0123456789'\"=! andor last any";
    MarkupDocument doc;
    test::parse_dump(doc, "<a><b c='1'>x</b><b/></a>", PARSE_XML);
    for (int round = 0; round < 2000; ++round) {
        std::string path;
        size_t n = rng() % 40;
        for (size_t i = 0; i < n; ++i)
            path.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
        GrowArray<uint32_t> out;
        // A path compiles or fails with a status; either way the output is in order.
        (void)markup_select(doc, u8(path), 1, out);
        for (uint32_t i = 1; i < out.count(); ++i)
            ASSERT_LT(out.data()[i - 1], out.data()[i]) << path;
    }
    // Nesting beyond the limit fails instead of exhausting the stack.
    GrowArray<uint32_t> out;
    EXPECT_EQ(markup_select(doc, u8(std::string(5000, '(') + "a" + std::string(5000, ')')), 0, out),
        QUERY_ERR_SYNTAX);
}

} // namespace
} // namespace quil
