// The HTML element table: implied and closed elements on tag soup, dropped
// tags, blocked end tags, raw-text elements, and the memoised costing that
// must give the same answers as the plain recursive rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::dump;
using test::u8;

// The table is built before the document is given its address, and it is declared first, so it
// outlives the document.
std::string html(
    const std::string& input, bool autocomplete, int32_t* error = nullptr, int32_t* cond = nullptr)
{
    StandardHtmlDtd dtd(autocomplete);
    dtd.build();
    MarkupDocument doc;
    doc.set_dtd(&dtd);
    doc.set_parse_mode(PARSE_XML);
    String text = u8(input);
    doc.parse(text);
    if (error)
        *error = doc.error();
    if (cond)
        *cond = doc.condition();
    return dump(doc);
}

// None of the expected trees has the dump's '~' mark, so each case also checks that its elements
// ended up closed, even where an end tag was missing.
struct DtdSoupCase {
    const char* input;
    bool autocomplete;
    const char* tree;
    int32_t error; // last error after the end of input
};

class TagSoup : public ::testing::TestWithParam<DtdSoupCase> { };

TEST_P(TagSoup, RepairsTheTree)
{
    const DtdSoupCase& c = GetParam();
    int32_t error = 0;
    EXPECT_EQ(html(c.input, c.autocomplete, &error), c.tree) << c.input;
    EXPECT_EQ(error, c.error) << c.input;
}

// The errors separate end tags that may be left out from those that may not: an unclosed p or li
// ends with 0, an unclosed div or i with DTD_ERR_END_TAG_MISSING. The unknown foo gets no html or
// body around it.
INSTANTIATE_TEST_SUITE_P(Cases, TagSoup,
    ::testing::Values(DtdSoupCase {"<p>x", true, "[html[body[p['x']]]]", 0},
        DtdSoupCase {"<p>x", false, "[p['x']]", 0},
        DtdSoupCase {"<p>a<p>b", true, "[html[body[p['a'],p['b']]]]", 0},
        // a excludes itself: the outer a is closed (error 33 for it).
        DtdSoupCase {"<a>1<a>2</a>", true, "[html[body[a['1'],a['2']]]]", DTD_ERR_END_TAG_MISSING},
        DtdSoupCase {"<table><td>x</td></table>", true, "[html[body[table[tr[td['x']]]]]]", 0},
        // A div directly in a table is dropped, its attributes with it.
        DtdSoupCase {"<table><div class='d'>x</div></table>", true, "[html[body[table['x']]]]",
            DTD_ERR_NO_OPEN_ELEMENT},
        DtdSoupCase {"<b><i>x</b>", true, "[html[body[b[i['x']]]]]", DTD_ERR_END_TAG_MISSING},
        DtdSoupCase {"<foo>x</foo>", true, "[foo['x']]", DTD_ERR_UNKNOWN_ELEMENT},
        DtdSoupCase {"<p>a<form>b</form>", true, "[html[body[p['a'],form['b']]]]", 0},
        DtdSoupCase {"<div>x", true, "[html[body[div['x']]]]", DTD_ERR_END_TAG_MISSING},
        DtdSoupCase {"<title>t</title><p>x", true, "[html[head[title['t']],body[p['x']]]]", 0},
        DtdSoupCase {"<ul><li>a<li>b</ul>", true, "[html[body[ul[li['a'],li['b']]]]]", 0},
        DtdSoupCase {"<br><br/>x", true, "[html[body[br,br,'x']]]", 0},
        DtdSoupCase {"<script>if (a<b) x='</p>';</script><p>y", true,
            "[html[body[script['if (a<b) x='</p>';'],p['y']]]]", 0}));

// Runs start and end tags straight through the table on one document.
struct Driver {
    StandardHtmlDtd dtd {true};
    MarkupDocument doc;
    Driver()
    {
        dtd.build();
        doc.set_dtd(&dtd);
    }
    bool open(const char* name) { return dtd.open_element(doc, u8(name), 0); }
    void close(const char* name) { dtd.close_element(doc, u8(name), 0); }
    // Names of the open elements from the outermost in, such as "html body p"; an empty string
    // means that nothing is open.
    std::string stack()
    {
        std::string s;
        for (uint32_t d = 0; d < doc.open_count(); ++d)
            s += (d ? " " : "") + test::str(doc.value_of(doc.node_unchecked(doc.open_at(d))));
        return s;
    }
};

TEST(HtmlDtd, ImpliedElementsRecordCondition18)
{
    Driver d;
    d.open("p");
    EXPECT_EQ(d.stack(), "html body p");
    EXPECT_EQ(d.doc.condition(), DTD_COND_IMPLIED);
    // The second p closes the first, so the stack reads the same as before; the changed condition
    // is what shows that a close took place.
    d.open("p");
    EXPECT_EQ(d.doc.condition(), DTD_COND_CLOSED_IMPLICITLY);
    EXPECT_EQ(d.stack(), "html body p");
}

TEST(HtmlDtd, BlockedEndTagIsIgnored)
{
    Driver d;
    for (const char* n : {"table", "tr", "td", "div"})
        d.open(n);
    // Cleared so that the error checked next comes from the end tag and not from opening the
    // elements.
    d.doc.status().clear();
    d.close("td"); // div (level 3) does not yield to td (level 2)
    EXPECT_EQ(d.doc.error(), DTD_ERR_BLOCKED_END_TAG);
    EXPECT_EQ(d.stack(), "html body table tr td div");
    // The refused td end tag left no trace: closing the div leaves td open, unlike the button in
    // the next test.
    d.close("div");
    EXPECT_EQ(d.stack(), "html body table tr td");
}

TEST(HtmlDtd, EndTagOfBlockedNonOptionalElementIsRemembered)
{
    Driver d;
    for (const char* n : {"button", "div"})
        d.open(n);
    EXPECT_EQ(d.stack(), "html body button div");
    d.doc.status().clear();
    d.close("button"); // blocked by div; button's end tag may not be left out
    // So far this looks like a plain refusal, with the same error and an unchanged stack; the
    // difference shows when the div closes.
    EXPECT_EQ(d.doc.error(), DTD_ERR_BLOCKED_END_TAG);
    EXPECT_EQ(d.stack(), "html body button div");
    d.close("div"); // then button, whose end tag was seen, closes too
    EXPECT_EQ(d.stack(), "html body");
}

TEST(HtmlDtd, EndTagsWithNothingOpen)
{
    Driver d;
    d.close("p");
    EXPECT_EQ(d.doc.error(), DTD_ERR_NO_OPEN_ELEMENT);
    // The first end tag met an empty stack, the next one meets a p but no em. Both give the same
    // error, so the first must be cleared or it would satisfy the second check.
    d.doc.status().clear();
    d.open("p");
    d.close("em");
    EXPECT_EQ(d.doc.error(), DTD_ERR_NO_OPEN_ELEMENT);
}

TEST(HtmlDtd, RawTextElementsAndEndOfInput)
{
    Driver d;
    EXPECT_TRUE(d.open("style"));
    d.close("style");
    EXPECT_TRUE(d.open("script"));
    d.close("script");
    EXPECT_FALSE(d.open("div"));
    d.doc.status().clear();
    // The first soup case ends with error 0, so html and body may go without end tags, which
    // leaves the div to raise the error.
    d.dtd.close_all(d.doc, u8(""), 10);
    EXPECT_EQ(d.stack(), "");
    EXPECT_EQ(d.doc.error(), DTD_ERR_END_TAG_MISSING); // the div
}

TEST(HtmlDtd, TableShapes)
{
    StandardHtmlDtd dtd(true);
    dtd.build();
    const ElementDecl* table = dtd.find_element(u8("TABLE"));
    const ElementDecl* tr = dtd.find_element("tr");
    const ElementDecl* div = dtd.find_element("div");
    ASSERT_TRUE(table && tr && div);
    EXPECT_EQ(dtd.root(), dtd.find_element("html"));
    // The first argument is the open element and the second the one to be put in it, so the order
    // matters.
    EXPECT_EQ(dtd.cell(table, tr), OCCURS_ONE_OR_MORE);
    EXPECT_EQ(dtd.cell(table, div), OCCURS_DROP);
    EXPECT_EQ(dtd.cell(dtd.find_element("a"), dtd.find_element("a")), OCCURS_EXCLUDED);
    // The levels behind the blocked end tags: an open div at 3 holds back the end tag of a td at
    // 2.
    EXPECT_EQ(div->level, 3);
    EXPECT_EQ(tr->level, 2);
    EXPECT_EQ(dtd.find_element("p")->level, 1);
    EXPECT_EQ(dtd.find_element("td")->implied_parent, tr);
    EXPECT_EQ(dtd.find_element("script")->implied_parent, dtd.find_element("body"));
    EXPECT_EQ(dtd.find_element("meta")->implied_parent, dtd.find_element("head"));
    EXPECT_TRUE(dtd.find_element("br")->empty);
    EXPECT_EQ(dtd.find_element("qst:pagebreak"), nullptr);
    BookHtmlDtd book(false);
    book.build();
    ASSERT_NE(book.find_element("qst:pagebreak"), nullptr);
    EXPECT_EQ(book.find_element("qst:pagebreak")->number, 2);
    EXPECT_EQ(book.find_element("qst:pagebreak")->level, 1);
    EXPECT_EQ(book.cell(book.find_element("idx:entry"), book.find_element("idx:orth")), OCCURS_ANY);
}

// The costing rule written as the plain recursion, for comparison.
int32_t reference_cost(HtmlDtd& dtd, MarkupDocument& doc, int32_t d, const ElementDecl* e)
{
    // Adds n steps, but lets COST_IMPOSSIBLE through unchanged and stops at COST_DROP. Comparing
    // with COST_DROP - n first means that the sum is never formed past the limit: one below it
    // plus 1 gives COST_DROP.
    auto add = [](int32_t c, int32_t n) {
        if (c == HtmlDtd::COST_IMPOSSIBLE)
            return c;
        return c >= HtmlDtd::COST_DROP - n ? HtmlDtd::COST_DROP : c + n;
    };
    if (!e)
        return HtmlDtd::COST_IMPOSSIBLE;
    // Nothing is open at this depth. With autocomplete the root costs 0, an element implied
    // directly under it 1, and one implied under that 2. The recursion relies on the chain of
    // implied parents ending at the root or at null.
    if (d < 0) {
        if (e == dtd.root() || !dtd.autocomplete())
            return 0;
        if (!e->implied_parent)
            return HtmlDtd::COST_IMPOSSIBLE;
        return add(reference_cost(dtd, doc, -1, e->implied_parent), 1);
    }
    const uint32_t node = doc.open_at(uint32_t(d));
    // Null for an open element that the table does not know; such an element accepts what comes,
    // at cost 0.
    const ElementDecl* x = dtd.element_by_number(doc.counter_slot(node));
    // Tested before the relation, so a dropped pair such as a div in a table does not get to the
    // imply and close routes.
    if (x && dtd.cell(x, e) == OCCURS_DROP)
        return HtmlDtd::COST_DROP;
    int32_t rel = x ? dtd.relation(doc, d, e) : OCCURS_ANY;
    if (!x || rel >= OCCURS_ONE)
        return 0;
    // The first route stays at this depth and puts the implied parent in first, for one step more
    // than that parent costs. It needs a relation of exactly 0.
    int32_t imply = HtmlDtd::COST_IMPOSSIBLE;
    if (rel == 0 && dtd.autocomplete() && e->implied_parent)
        imply = add(reference_cost(dtd, doc, d, e->implied_parent), 1);
    int32_t close = HtmlDtd::COST_IMPOSSIBLE;
    // The second route closes x and asks again one level out, for one step. An element that
    // excludes itself, as an a inside an a, may be closed this way too. Otherwise a nonzero query
    // step lets the close go without a charge.
    if (dtd.may_close(x, e, true) || (x == e && dtd.cell(e, e) == OCCURS_EXCLUDED))
        close = add(reference_cost(dtd, doc, d - 1, e), 1);
    else if (doc.query_step(node) != 0)
        close = reference_cost(dtd, doc, d - 1, e);
    // If both routes are impossible, so is the value returned here. The comparison at the end thus
    // runs on two possible costs.
    if (close == HtmlDtd::COST_IMPOSSIBLE)
        return imply;
    if (imply == HtmlDtd::COST_IMPOSSIBLE)
        return close;
    return close <= imply ? close : imply;
}

TEST(HtmlDtd, MemoisedCostsEqualThePlainRecursion)
{
    // Start tags to try, not the resulting stacks: open_element may imply or close elements on the
    // way, and the loops below use whatever is open afterwards.
    const std::vector<std::vector<const char*>> stacks = {
        {"table", "tr", "td", "dl", "dd", "dl", "dd", "ul", "li", "p", "b"},
        {"form", "fieldset", "div", "span", "a", "em"},
        {"dl", "dd", "table", "caption", "p", "i", "frameset"},
        {"select", "optgroup", "option", "object", "pre", "q"},
    };
    for (bool autocomplete : {true, false}) {
        for (const auto& names : stacks) {
            StandardHtmlDtd dtd(autocomplete);
            dtd.build();
            MarkupDocument doc;
            for (const char* n : names)
                dtd.open_element(doc, u8(n), 0);
            for (uint32_t k = 0; k < dtd.element_count(); ++k) {
                const ElementDecl* e = dtd.element_by_number(int32_t(k));
                // Starts at -1, the case with nothing open. The signed cast matters: compared with
                // the unsigned count, -1 would become the largest value and the loop would not
                // run.
                for (int32_t d = -1; d < int32_t(doc.open_count()); ++d)
                    ASSERT_EQ(dtd.closings_needed(doc, d, e), reference_cost(dtd, doc, d, e))
                        << test::str(e->name) << " at depth " << d;
            }
        }
    }
}

TEST(HtmlDtd, DeepSoupCostsStayLinear)
{
    // Thousands of nested dl/dd pairs inside a cell, then a cell start tag
    // that must close them all: the plain recursion would branch at every
    // level; the memoised one answers at once.
    std::string soup = "<table><tr><td>";
    for (int i = 0; i < 3000; ++i)
        soup += "<dl><dd>";
    soup += "x<td>y";
    for (int i = 0; i < 2000; ++i)
        soup += "<tr>";
    StandardHtmlDtd dtd(true);
    dtd.build();
    MarkupDocument doc;
    doc.set_dtd(&dtd);
    String text = u8(soup);
    doc.parse(text);
    // The second cell is a sibling of the first in the same row, and every
    // row after it lands in the table.
    std::vector<uint32_t> cells, rows;
    for (uint32_t i = 1; i < doc.node_count(); ++i) {
        const std::string name = test::str(doc.value_of(doc.node_unchecked(i)));
        // The value of a text node is its text, so without this check a text reading td would
        // count as a cell.
        if (doc.node_unchecked(i).kind != NODE_ELEMENT)
            continue;
        if (name == "td")
            cells.push_back(i);
        if (name == "tr")
            rows.push_back(i);
    }
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(doc.node_unchecked(cells[0]).parent, doc.node_unchecked(cells[1]).parent);
    // The row holding the cells and the 2000 after it make 2001; a dropped row or an extra implied
    // one would change the count.
    ASSERT_EQ(rows.size(), 2001u);
    for (uint32_t r : rows)
        EXPECT_EQ(doc.node_unchecked(r).parent, doc.node_unchecked(rows[0]).parent);
}

} // namespace
} // namespace quil
