// Tables laid out by the line-layout driver with fixed metrics: a table cut
// across pages with every row once, a centred table (on every page it
// reaches), cell content measured into the columns, nested tables with the
// depth capped, and a table whose spans overlap.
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

TEST(TablePages, ARowTallerThanThePageIsTakenOnItsFirstLine)
{
    Pages pages(u"<table><tr><td>aaa bbb ccc ddd eee fff</td></tr><tr><td>next</td></tr></table>");
    ContentFlow first;
    bool more = false;
    ASSERT_TRUE(pages.next_page(40, 50, first, more));
    EXPECT_TRUE(more);
    EXPECT_EQ(words(first), (std::vector<std::string> {"aaa", "bbb", "ccc", "ddd", "eee", "fff"}));
    std::vector<TableBox*> tables = items<TableBox>(first);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_GT(tables[0]->box.height, 50);
    EXPECT_EQ(tables[0]->placement.height, 50); // cut at the page's end
    ContentFlow second;
    ASSERT_TRUE(pages.next_page(40, 50, second, more));
    EXPECT_EQ(words(second), std::vector<std::string> {"next"});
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

TEST(TablePages, OverlappingSpansShowNothingAndTheTextGoesOn)
{
    Pages pages(u"<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=2>c</td></tr>"
                u"</table><p>after</p>");
    ContentFlow page_flow;
    bool more = false;
    ASSERT_TRUE(pages.next_page(400, 300, page_flow, more));
    EXPECT_EQ(words(page_flow), std::vector<std::string> {"after"});
    std::vector<TableBox*> tables = items<TableBox>(page_flow);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->box.width, 0);
    EXPECT_EQ(tables[0]->box.height, 0);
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
