// Tables laid out by the line-layout driver with fixed metrics: a table cut
// across pages with every row once, a row taller than the page going on
// on the next, a centred table (on every page it reaches), cell content
// measured into the columns, nested tables with the depth capped, and a
// table whose spans overlap.
#include "layout/block_flow.h"
#include "layout/table_flow.h"
#include "layout/tests/column_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

// Pages of one column over markup, laid out the way the page formatter
// does: a full page's flow is taken off and the rest goes on to the next.
struct Pages {
    test::Column column;

    explicit Pages(const std::u16string& markup)
        : column(markup)
    {
        column.doc.set_inline_tables_only(false);
        column.doc.set_nested_table_guard(false);
    }

    // Lays out one page of the given size; its items go to out. False when
    // the layout failed; more tells whether content follows.
    bool next_page(int32_t width, int32_t height, ContentFlow& out, bool& more)
    {
        LayoutArea area = LayoutArea::of({0, 0, width, height});
        test::Column& c = column;
        if (!run_column(c.pass, area, c.cursor, more, false))
            return false;
        if (more && !finish_page(c.pass, c.cursor))
            return false;
        ContentFlow rest;
        if (!c.flow.split(out, rest, c.cursor))
            return false;
        c.flow.take_from(rest);
        c.cursor = c.flow.cursor_at_start();
        return true;
    }
};

std::string text_of(const TextRun& run)
{
    return test::utf8_of(run.text.chars(), run.text.length());
}

// The words of a flow in order.
std::vector<std::string> words(const ContentFlow& flow)
{
    std::vector<std::string> out;
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end(); c.advance())
        if (c.kind() == FLOW_TEXT)
            out.push_back(text_of(*c.text_run()));
    return out;
}

template <typename T> std::vector<T*> items(const ContentFlow& flow)
{
    std::vector<T*> out;
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end(); c.advance())
        if (c.kind() == FlowRecordKind<T>::kind)
            out.push_back(c.item<T>());
    return out;
}

std::u16string rows(int count)
{
    std::u16string markup = u"<table>";
    for (int i = 0; i < count; ++i)
        markup += u"<tr><td>r" + std::u16string(1, char16_t(u'a' + i)) + u"</td></tr>";
    return markup + u"</table><p>after</p>";
}

TEST(TablePages, ATableLongerThanThePageGoesOnWithItsOtherRows)
{
    Pages pages(rows(12));
    std::vector<std::string> all;
    int page_count = 0;
    bool more = true;
    while (more && page_count < 50) {
        ContentFlow page_flow;
        ASSERT_TRUE(pages.next_page(300, 70, page_flow, more)) << "page " << page_count;
        std::vector<std::string> page_words = words(page_flow);
        all.insert(all.end(), page_words.begin(), page_words.end());
        std::vector<TableBox*> tables = items<TableBox>(page_flow);
        if (page_count > 0 && !page_words.empty() && page_words.front() != "after") {
            ASSERT_FALSE(tables.empty()) << "page " << page_count; // the rest as a new table
        }
        for (TableBox* table : tables)
            EXPECT_LE(table->placement.height, 70) << "page " << page_count;
        ++page_count;
    }
    EXPECT_GT(page_count, 2);
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i)
        expected.push_back("r" + std::string(1, char('a' + i)));
    expected.push_back("after");
    EXPECT_EQ(all, expected); // every row once, in order
}

// Pages until the text ends (at most 40); every word in page order.
std::vector<std::string> all_pages(Pages& pages, int32_t width, int32_t height, int& count)
{
    std::vector<std::string> all;
    bool more = true;
    for (count = 0; more && count < 40; ++count) {
        ContentFlow page_flow;
        EXPECT_TRUE(pages.next_page(width, height, page_flow, more)) << "page " << count;
        std::vector<std::string> page_words = words(page_flow);
        all.insert(all.end(), page_words.begin(), page_words.end());
    }
    return all;
}

// The words of a page's lines that lie inside its height: what the page
// shows.
std::vector<std::string> shown_words(const ContentFlow& flow, int32_t height)
{
    std::vector<std::string> out;
    const LineBox* line = nullptr;
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE)
            line = c.item<LineBox>();
        else if (c.kind() == FLOW_TEXT && line && line->y >= 0 && line->y + line->height <= height)
            out.push_back(text_of(*c.text_run()));
    }
    return out;
}

TEST(TablePages, ARowTallerThanThePageGoesOnOnTheNextPage)
{
    struct Case {
        const char* label;
        std::u16string markup;
        std::vector<std::string> words;
    } cases[] = {
        {"one cell",
            u"<table><tr><td>aaa bbb ccc ddd eee fff ggg hhh</td></tr>"
            u"<tr><td>next</td></tr></table><p>after</p>",
            {"aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "next", "after"}},
        {"two cells",
            u"<table><tr><td>aaa bbb ccc ddd eee fff</td><td>xx yy</td></tr>"
            u"<tr><td>next</td></tr></table>",
            {"aaa", "bbb", "ccc", "ddd", "eee", "fff", "xx", "yy", "next"}},
        {"after rows that fit",
            u"<table><tr><td>one</td></tr><tr><td>aaa bbb ccc ddd eee fff "
            u"ggg hhh</td></tr><tr><td>next</td></tr></table>",
            {"one", "aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "next"}},
        {"a cell many pages tall",
            u"<table><tr><td>" + std::u16string(200, u'a') + u" b</td></tr></table><p>after</p>",
            {}},
    };
    for (const Case& c : cases) {
        Pages pages(c.markup);
        std::vector<std::string> shown;
        bool more = true;
        for (int page = 0; more && page < 40; ++page) {
            ContentFlow page_flow;
            ASSERT_TRUE(pages.next_page(60, 50, page_flow, more)) << c.label;
            std::vector<std::string> page_words = shown_words(page_flow, 50);
            shown.insert(shown.end(), page_words.begin(), page_words.end());
        }
        EXPECT_FALSE(more) << c.label;
        if (!c.words.empty()) {
            EXPECT_EQ(shown, c.words) << c.label; // every word on a page, once, in order
        } else {
            std::string all;
            for (const std::string& w : shown)
                all += w;
            EXPECT_EQ(all, std::string(200, 'a') + "bafter") << c.label;
        }
    }
}

TEST(TablePages, RowsASpanJoinsStayTogether)
{
    // The first row's span holds three rows together; a page that holds
    // one row takes all three, and every page after goes on.
    Pages pages(u"<table><tr><td rowspan=3>x</td><td>1</td></tr><tr><td>2</td></tr>"
                u"<tr><td>3</td></tr><tr><td>4</td></tr><tr><td>5</td></tr></table>");
    int count = 0;
    std::vector<std::string> all = all_pages(pages, 200, 20, count);
    EXPECT_LT(count, 40);
    EXPECT_EQ(all, (std::vector<std::string> {"x", "1", "2", "3", "4", "5"}));
}

TEST(TablePages, ACentredTableSitsInTheMiddle)
{
    for (const char16_t* markup : {u"<div align=center><table><tr><td>abc</td></tr></table></div>",
             u"<center><table><tr><td>abc</td></tr></table></center>"}) {
        Pages pages(markup);
        ContentFlow page_flow;
        bool more = false;
        ASSERT_TRUE(pages.next_page(400, 300, page_flow, more));
        std::vector<TableBox*> tables = items<TableBox>(page_flow);
        ASSERT_EQ(tables.size(), 1u);
        const TableBox& table = *tables[0];
        EXPECT_GT(table.box.width, 0);
        EXPECT_LT(table.box.width, 100);
        EXPECT_EQ(table.box.x, (400 - table.box.width) / 2);
        EXPECT_EQ(table.placement.width, table.box.width);
        EXPECT_EQ(table.placement.x, table.box.x); // drawn where it stands
        // The cell's line stands inside the table.
        std::vector<LineBox*> lines = items<LineBox>(page_flow);
        bool inside = false;
        for (LineBox* line : lines)
            inside |= line->x >= table.box.x && line->x < table.box.x + table.box.width;
        EXPECT_TRUE(inside);
    }
}

TEST(TablePages, ACentredTableCutAcrossPagesSitsInTheMiddleOnEach)
{
    for (const std::u16string& markup :
        {u"<center>" + rows(12) + u"</center>", u"<div align=right>" + rows(12) + u"</div>"}) {
        const bool centred = markup[1] == u'c';
        Pages pages(markup);
        bool more = true;
        int parts = 0;
        for (int n = 0; more && n < 20; ++n) {
            ContentFlow page_flow;
            ASSERT_TRUE(pages.next_page(300, 70, page_flow, more));
            for (TableBox* table : items<TableBox>(page_flow)) {
                const int32_t room = 300 - table->box.width;
                EXPECT_EQ(table->box.x, centred ? room / 2 : room) << "page " << n;
                EXPECT_EQ(table->placement.x, table->box.x) << "page " << n;
                ++parts;
            }
        }
        EXPECT_GT(parts, 2);
    }
}

TEST(TablePages, CellContentMeasuredIntoTheColumns)
{
    Pages pages(u"<table cellpadding=0><tr><td>aaaa bb</td><td width=100>c</td></tr></table>");
    ContentFlow page_flow;
    bool more = false;
    ASSERT_TRUE(pages.next_page(600, 300, page_flow, more));
    std::vector<CellBox*> cells = items<CellBox>(page_flow);
    ASSERT_EQ(cells.size(), 2u);
    const int32_t char_width = FixedMeasure::BASE_HEIGHT / 2;
    EXPECT_EQ(cells[0]->content_width, 4 * char_width); // the widest word
    EXPECT_GE(cells[0]->box.width, 7 * char_width); // the whole line
    EXPECT_EQ(cells[1]->box.width, 100);
    EXPECT_EQ(cells[1]->box.x, cells[0]->box.x + cells[0]->box.width);
    EXPECT_GT(cells[0]->content_height, 0);
}

TEST(TablePages, NestedTablesBeyondTheDepthKeepTheirText)
{
    std::u16string markup;
    const int depth = 40;
    for (int i = 0; i < depth; ++i)
        markup += u"<table><tr><td>";
    markup += u"deep";
    for (int i = 0; i < depth; ++i)
        markup += u"</td></tr></table>";
    markup += u"<p>after</p>";
    Pages pages(markup);
    ContentFlow page_flow;
    bool more = false;
    ASSERT_TRUE(pages.next_page(2000, 2000, page_flow, more));
    EXPECT_LE(items<TableBox>(page_flow).size(), size_t(MAX_TABLE_DEPTH));
    EXPECT_EQ(words(page_flow), (std::vector<std::string> {"deep", "after"}));
}

// The first page of 400 x 300 pixels of the markup.
void lay_first_page(const std::u16string& markup, ContentFlow& page_flow)
{
    Pages pages(markup);
    bool more = false;
    EXPECT_TRUE(pages.next_page(400, 300, page_flow, more));
}

TEST(TablePages, OverlappingSpansAreLaidOutAsLines)
{
    ContentFlow page_flow;
    lay_first_page(u"<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=2>c</td></tr>"
                   u"</table><p>after</p>",
        page_flow);
    // No grid holds the cells: their text stands as lines, cell by cell.
    EXPECT_EQ(shown_words(page_flow, 300), (std::vector<std::string> {"a", "b", "c", "after"}));
    EXPECT_TRUE(items<TableBox>(page_flow).empty());
    std::vector<LineBox*> lines = items<LineBox>(page_flow);
    std::vector<int32_t> tops;
    for (const LineBox* line : lines)
        if (line->height > 0)
            tops.push_back(line->y);
    ASSERT_GE(tops.size(), 4u);
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_GT(tops[i], tops[i - 1]) << "a line each";
}

TEST(TablePages, ACellWithAnAttributeWithoutAValueKeepsItsText)
{
    ContentFlow page_flow;
    lay_first_page(u"<table><tr><td nowrap>one</td><td nowrap=nowrap bgcolor=red>two</td></tr>"
                   u"</table><hr noshade><p>after</p>",
        page_flow);
    EXPECT_EQ(shown_words(page_flow, 300), (std::vector<std::string> {"one", "two", "after"}));
    std::vector<CellBox*> cells = items<CellBox>(page_flow);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1]->box.decoration.background, Colour::rgb(255, 0, 0));
}

TEST(TablePages, RandomTablesEndInBoundedPages)
{
    // Malformed and odd tables (unclosed parts, stray cells, spans of every
    // size, tables in cells) lay out page after page until the text ends.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char16_t* parts[] = {u"<table>", u"</table>", u"<tr>", u"</tr>", u"<td>", u"</td>",
        u"<th>", u"<p>", u"</p>", u"<br>", u"word ", u"longerword ", u"<table border=1>"};
    for (int doc = 0; doc < 60; ++doc) {
        std::u16string markup;
        for (int i = 0, n = 20 + int(next(60)); i < n; ++i) {
            uint32_t k = next(16);
            if (k < 13)
                markup += parts[k];
            else if (k == 13)
                markup += u"<td colspan=" + std::u16string(1, char16_t(u'0' + next(10))) + u">";
            else if (k == 14)
                markup += u"<td rowspan=" + std::u16string(1, char16_t(u'0' + next(10))) + u">";
            else
                markup += u"<td width=" + std::u16string(1, char16_t(u'1' + next(9))) + u"0%>";
        }
        Pages pages(markup);
        int count = 0;
        all_pages(pages, 120, 60, count);
        EXPECT_LT(count, 40) << test::utf8_of(markup.data(), markup.size());
    }
}

} // namespace
} // namespace quil
