// The block flow: break levels into marks, tokens into items (runs, spaces,
// zero-width opportunities, styles, borders), the open-element stack and
// its depth bound, page ends, tables handed on, and the driver's loop.
#include "layout/block_flow.h"

#include "core/containers/byte_stream.h"
#include "layout/content_document.h"
#include "layout/line_composition.h"
#include "layout/tests/column_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quil {
namespace {

using test::Column;
using test::Line;
using test::texts;
using test::Texts;

TEST(BreakLevels, MarksOfEachLevel)
{
    struct Case {
        uint32_t level, display;
        bool in_table;
        bool made;
        uint32_t code;
        uint8_t value;
    } cases[] = {
        {STYLE_BREAK_NONE, DISPLAY_BLOCK, false, false, 0, 0},
        {STYLE_BREAK_LINE, DISPLAY_BREAK, false, true, BREAK_LINE, 0},
        {STYLE_BREAK_LINE, DISPLAY_BLOCK, false, true, BREAK_LINE, 1},
        {STYLE_BREAK_PARAGRAPH, DISPLAY_BLOCK, false, true, BREAK_PARAGRAPH, 1},
        {STYLE_BREAK_PAGE, DISPLAY_BLOCK, false, true, BREAK_PAGE, 1},
        {STYLE_BREAK_PAGE, DISPLAY_BLOCK, true, true, BREAK_LINE, 1},
        {STYLE_BREAK_TABLE_END, DISPLAY_TABLE, false, true, BREAK_TABLE_END, 1},
        {STYLE_BREAK_ROW_END, DISPLAY_ROW, true, true, BREAK_ROW_END, 1},
        {STYLE_BREAK_CELL_END, DISPLAY_CELL, true, true, BREAK_CELL_END, 1},
        {7, DISPLAY_BLOCK, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        BreakMark mark;
        EXPECT_EQ(break_mark_for_level(c.level, c.display, c.in_table, mark), c.made) << c.level;
        if (c.made) {
            EXPECT_EQ(mark.code, c.code) << c.level;
            EXPECT_EQ(mark.value, c.value) << c.level;
        }
    }
}

// The kinds (and break codes) of the flow's items, as one text.
std::string item_kinds(const ContentFlow& flow)
{
    std::string out;
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end(); c.advance()) {
        switch (c.kind()) {
        case FLOW_TEXT:
            out += "T";
            break;
        case FLOW_BREAK_MARK: {
            const BreakMark& m = *c.item<BreakMark>();
            out += m.code == BREAK_SPACE ? (m.value ? "_" : "0") : "B" + std::to_string(m.code);
            break;
        }
        case FLOW_BLOCK_STYLE:
            out += "b";
            break;
        case FLOW_TEXT_STYLE:
            out += "s";
            break;
        default:
            out += "?";
            break;
        }
    }
    return out;
}

// Reads tokens into the flow until the end mark.
void read_all(Column& col)
{
    for (int guard = 0; guard < 100000; ++guard) {
        ASSERT_TRUE(read_next_token(col.pass));
        if (col.doc.last_kind() == CONTENT_END)
            return;
    }
    FAIL() << "no end";
}

TEST(TokenReader, TokensBecomeItems)
{
    struct Case {
        const char* label;
        std::u16string markup;
        std::string kinds;
    } cases[] = {
        {"words and a space", u"aa bb", "T_TB8"},
        {"zero-width non-joiner between words", u"aa&zwnj;bb", "T00TB8"},
        {"East Asian words open with an opportunity", u"\u65E5\u672C", "0T0TB8"},
        {"break element", u"aa<br>bb", "TB2TB8"},
        {"inline element restyles", u"aa<b>bb</b>", "TsTsB8"},
    };
    for (const Case& c : cases) {
        Column col(c.markup);
        set_font_from_style(col.pass, col.page.text_style);
        read_all(col);
        // The BODY start tag itself makes nothing.
        EXPECT_EQ(item_kinds(col.flow), c.kinds) << c.label;
        EXPECT_GE(col.flow.end_offset(), uint32_t(c.markup.size())) << c.label;
    }
}

TEST(TokenReader, AWordStartsWhereItsFirstCharacterDoes)
{
    // A word with references is gathered over several reads of the
    // document; its run starts where the first read began.
    struct Case {
        const char* label;
        std::u16string markup;
        std::vector<std::pair<std::u16string, size_t>> runs; // text, markup index
    } cases[] = {
        {"plain words", u"aa bb", {{u"aa", 0}, {u"bb", 3}}},
        {"a reference inside", u"x caf&eacute;s", {{u"x", 0}, {u"caf\u00e9s", 2}}},
        {"references first", u"y &amp;&lt;z", {{u"y", 0}, {u"&<z", 2}}},
        {"numeric references", u"a&#233;b&#233;c d", {{u"a\u00e9b\u00e9c", 0}, {u"d", 16}}},
    };
    for (const Case& c : cases) {
        Column col(c.markup);
        set_font_from_style(col.pass, col.page.text_style);
        read_all(col);
        std::vector<std::pair<std::u16string, size_t>> runs;
        for (FlowCursor f = col.flow.cursor_at_start(); !f.at_end(); f.advance())
            if (f.kind() == FLOW_TEXT)
                runs.emplace_back(test::to_u16(f.text_run()->text),
                    col.source.char_at_offset(f.offset()) - std::u16string(u"<body>").size());
        EXPECT_EQ(runs, c.runs) << c.label;
    }
}

TEST(TokenReader, TextBeforeBodyIsReadTagsAreNot)
{
    Column col(u"");
    test::MemorySource source(u"<head><title>t</title></head>aa<body>bb");
    col.doc.attach(&source, 0);
    col.doc.seek(0, false);
    read_all(col);
    std::string kinds = item_kinds(col.flow);
    EXPECT_EQ(kinds.find('b'), std::string::npos) << kinds;
    EXPECT_EQ(col.page.open_elements.record_count(), 1u) << "only BODY is open";
}

TEST(TokenReader, TheHeadIsNeverPageText)
{
    struct Case {
        const char* label;
        std::u16string markup;
        Texts lines;
    } cases[] = {
        {"title, style sheet, script and text in the head",
            u"<html><head><title>Title</title><style>p { color: red }</style>"
            u"<script>var a = 1;</script>loose<meta name=x></head>"
            u"<body><p>Words here</p></body></html>",
            {"Words here"}},
        {"text before BODY outside the head is still read",
            u"<html><head><title>T</title></head>Intro <body>Rest</body></html>", {"Intro Rest"}},
        {"a head without its end closed by the document's end", u"<head><title>T", {}},
        {"a style sheet inside the body makes nothing either",
            u"<body>aa<style>p { }</style> bb</body>", {"aa bb"}},
    };
    for (const Case& c : cases) {
        test::MemorySource source(c.markup);
        Column col(u"");
        col.doc.attach(&source, 0);
        col.doc.seek(0, false);
        set_font_from_style(col.pass, col.page.text_style);
        Texts lines;
        for (const Line& line : col.lay_all(400))
            if (!line.text.empty())
                lines.push_back(line.text);
        EXPECT_EQ(lines, c.lines) << c.label;
    }
}

TEST(TokenReader, BorderedParagraphDrawsItsBorderLines)
{
    Column col(u"<p border=1>aa</p>bb");
    std::vector<Line> lines = col.lay(400, 400);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].box.flags & LINE_TOP_BORDER);
    EXPECT_TRUE(lines[0].box.flags & LINE_BOTTOM_BORDER);
    EXPECT_EQ(lines[0].box.left_indent, 2);
    EXPECT_EQ(lines[0].box.width, 396);
    EXPECT_FALSE(lines[1].box.flags & LINE_TOP_BORDER);
}

// A document of a given number of nested SPAN start tags, a word, and the end.
class NestedDocument : public ContentDocument {
public:
    explicit NestedDocument(uint32_t depth)
        : m_depth(depth)
    {
    }
    bool current_offset(uint32_t& offset) override
    {
        offset = m_read;
        return true;
    }
    uint32_t tag_info(bool& is_end, bool& is_empty) override
    {
        is_end = false;
        is_empty = false;
        return m_read == 1 ? 2 : 37; // BODY, then SPAN
    }
    uint32_t attribute_count() override { return 0; }
    const AttributeRecord* attribute_at(uint32_t) override { return nullptr; }
    bool seek(uint32_t, bool) override { return true; }
    void set_text_position(uint32_t) override { }
    void attach(DocumentSource*, uint32_t) override { }
    void release_buffers() override { }
    int32_t next_token() override
    {
        ++m_read;
        if (m_read <= m_depth + 1)
            m_kind = CONTENT_TAG;
        else if (m_read == m_depth + 2)
            m_kind = CONTENT_TEXT;
        else
            m_kind = CONTENT_END;
        return m_kind;
    }
    int32_t last_kind() override { return m_kind; }
    const SharedWString& token_text() override { return m_word; }
    DocumentSource* document_source() override { return nullptr; }
    uint32_t mode() override { return 0; }
    bool save_state(ByteStream& stream) override
    {
        stream.write(&m_read, 4);
        return stream.is_ok();
    }
    bool restore_state(ByteStream&) override { return true; }

private:
    uint32_t m_depth;
    uint32_t m_read = 0;
    int32_t m_kind = CONTENT_END;
    SharedWString m_word {u"deep"};
};

TEST(TokenReader, NestingDepthIsBounded)
{
    Column col(u"");
    NestedDocument nested(100000);
    col.formatter.document = &nested;
    std::vector<Line> lines = col.lay(400, 400);
    EXPECT_EQ(texts(lines), (Texts {"deep"}));
    EXPECT_LE(col.page.open_elements.record_count(), MAX_NESTING_DEPTH);
    EXPECT_EQ(col.page.unpushed_depth + col.page.open_elements.record_count(), 100001u);
}

TEST(TokenReader, UnmatchedEndTagsCloseNothing)
{
    Column col(u"<b>aa</i>bb</b>cc");
    read_all(col);
    EXPECT_EQ(col.page.open_elements.record_count(), 1u);
}

TEST(PageEnds, FinishPageConsumesTheMarksAfterTheLastLine)
{
    Column col(u"aa<h1>bb</h1>cc");
    col.styles.show_rules = 0;
    bool more = false;
    EXPECT_EQ(texts(col.lay(400, 400, &more)), (Texts {"aa"}));
    EXPECT_TRUE(more);
    ASSERT_TRUE(finish_page(col.pass, col.cursor));
    ASSERT_FALSE(col.cursor.at_end());
    // The heading's paragraph starts the next page, its marks consumed.
    EXPECT_EQ(col.cursor.kind(), uint32_t(FLOW_BLOCK_STYLE));
    EXPECT_EQ(col.page.resume_offset, col.cursor.offset());
    EXPECT_GT(col.page.document_state.length(), 0u);
    col.flow.remove_range(col.flow.cursor_at_start(), col.cursor);
    col.cursor = col.flow.cursor_at_start();
    std::vector<Line> next = col.lay(400, 400, &more);
    EXPECT_EQ(texts(next), (Texts {"bb", "cc"}));
    EXPECT_FALSE(more);
    EXPECT_GT(next[0].box.height, 16) << "the heading's larger face";
}

TEST(PageEnds, IndentAndSpaceBeforeApplyOncePerParagraph)
{
    Column col(u"<p>aaa bbb ccc ddd eee fff</p>");
    std::vector<Line> lines = col.lay_all(64, 400);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_GT(lines[0].box.top_spacing, 0);
    EXPECT_EQ(lines[1].box.top_spacing, 0);
    EXPECT_EQ(lines[2].box.top_spacing, 0);

    // One line a page: the paragraph goes on without its space before.
    Column paged(u"<p>aaa bbb ccc ddd eee fff</p>");
    lines = paged.lay_all(64, 30);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_GT(lines[0].box.top_spacing, 0);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].box.top_spacing, 0) << i;
}

TEST(Tables, ATableIsHandedToTheTableFlowAndTheTextGoesOn)
{
    Column col(u"aa<table inline><tr><td>cc</td></tr></table>bb");
    std::vector<Line> lines = col.lay_all(400, 400);
    Texts t = texts(lines);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.front(), "aa");
    EXPECT_EQ(t.back(), "bb");
}

TEST(Driver, OneLineStopsAfterTheFirstLineThatMadeProgress)
{
    Column col(u"aa bb cc");
    LayoutArea area = LayoutArea::of({0, 0, 24, 400});
    bool first = true;
    ASSERT_TRUE(layout_area(col.pass, area, col.cursor, first, true));
    EXPECT_EQ(texts(col.lines_between(col.flow.cursor_at_start(), col.cursor)), (Texts {"aa"}));
    EXPECT_FALSE(first);
    EXPECT_EQ(area.used, 16);
}

TEST(Driver, AFullAreaTakesNothing)
{
    Column col(u"aa");
    LayoutArea area = LayoutArea::of({0, 0, 100, 100});
    area.mark_full();
    bool more = false;
    ASSERT_TRUE(run_column(col.pass, area, col.cursor, more, false));
    EXPECT_TRUE(more);
    EXPECT_TRUE(col.flow.is_empty());
}

} // namespace
} // namespace quil
