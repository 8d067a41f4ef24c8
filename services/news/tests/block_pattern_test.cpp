// Block patterns over small pages: which elements each pattern keeps, and
// the pattern errors with the marks made before them kept.
#include "services/news/block_pattern.h"

#include "core/text/text_boundary.h"
#include "markup/html_dtd.h"
#include "markup/markup_document.h"

#include "services/news/tests/news_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::ascii;
using test::block_dtd;
using test::wide;

// The ids of the kept elements in node order, and the pattern's error.
struct Outcome {
    std::string kept;
    int32_t error;
};

// Parses the page, applies the pattern and lists what stayed. Only elements with an id attribute
// show up in the result, so a page in these tests gives an id to each element whose fate matters.
Outcome run(const std::string& page, const std::string& pattern_text)
{
    MarkupDocument doc;
    doc.set_dtd(&block_dtd());
    // The DTD and the mode are set before parse, which is the call that uses them.
    doc.set_parse_mode(PARSE_XML);
    String text = wide(page);
    (void)doc.parse(text);
    BlockPattern pattern(wide(pattern_text));
    // The marks are read even when the pattern has an error: those made before the error stand,
    // and the cases check both together.
    BlockMarks marks = apply_block_pattern(doc, pattern);
    std::string kept;
    String id;
    for (uint32_t i = 0; i < doc.node_count(); ++i) {
        const MarkupNode& n = doc.node_unchecked(i);
        if (n.kind == NODE_ELEMENT && !marks.dropped(i)
            && doc.attribute_value(n, String(u"id"), id, false))
            kept += (kept.empty() ? "" : " ") + ascii(id);
    }
    return {kept, pattern.error()};
}

// t0 sits inside a div, which is a container, so a search from the top does not enter it and
// table(0) is t1. Occurrences count from 0: tr(1) is r1 and its td(2) is c12, while r0 has only
// two cells.
const char TABLES[] = "<div id=d0><table id=t0><tr id=x><td id=y>in div</td></tr></table></div>"
                      "<table id=t1><tr id=r0><td id=c00>a</td><td id=c01>b</td></tr>"
                      "<tr id=r1><td id=c10>c</td><td id=c11>d</td><td id=c12>e</td></tr></table>";

// Two sibling divs. Everything nested is in b: a paragraph, a table and a further div, the last
// two being containers. That makes div(1) from the top b, and not nd.
const char DIVS[] = "<div id=a>first</div><div id=b>text<p id=p>para</p>"
                    "<table id=nt><tr id=nr><td id=nc>cell</td></tr></table>"
                    "<div id=nd><span id=ns>inner</span></div></div>";

// One row of the tables below: kept holds the expected ids in node order with one blank between
// them, and what goes into the failure message.
struct PatternCase {
    const char* what;
    const char* page;
    const char* pattern;
    const char* kept;
    int32_t error;
};

class BlockPatterns : public ::testing::TestWithParam<PatternCase> { };

TEST_P(BlockPatterns, KeepAndDrop)
{
    const PatternCase& c = GetParam();
    Outcome o = run(c.page, c.pattern);
    EXPECT_EQ(o.kept, c.kept) << c.what << ": " << c.pattern;
    EXPECT_EQ(o.error, c.error) << c.what << ": " << c.pattern;
}

// Traces worth knowing: "%div(1){}" keeps b with its own content and the containers nt and nd, but
// empties these, so nr, nc and ns go. "+div(1){-p(0){}-div(0){+span(0){}}}" keeps all of b, drops
// p and nd, then takes ns back from inside the dropped nd, which leaves "b nt nr nc ns".
INSTANTIATE_TEST_SUITE_P(Examples, BlockPatterns,
    ::testing::Values(PatternCase {"the first table outside containers, its first row dropped",
                          TABLES, "+table(0){-tr(0){}}", "t1 r1 c10 c11 c12", 0},
        PatternCase {"the second div with its text, nested containers emptied", DIVS, "%div(1){}",
            "b p nt nd", 0},
        PatternCase {"a path to the third cell of the second row", TABLES, "+table(0)tr(1)td(2){}",
            "c12", 0},
        PatternCase {"rows are containers the cell search does not enter", TABLES,
            "+table(0)td(2){}", "", 0},
        PatternCase {
            "an element inside a non-matching div is not found", DIVS, "+span(0){}", "", 0},
        PatternCase {
            "the div itself opens the way to what is inside", DIVS, "+div(1)div(0){}", "nd ns", 0},
        PatternCase {
            "a term without braces on a page with the div", DIVS, "+div(0)", "", PATTERN_ERR_END},
        PatternCase {
            "the same on a page without one", "<p id=p>x</p>", "+div(0)", "", PATTERN_ERR_GROUP},
        PatternCase {"an unfinished inner path before the brace", TABLES, "+table(0){-tr(0)}",
            "t1 r0 c00 c01 r1 c10 c11 c12", PATTERN_ERR_NAME},
        PatternCase {"a blank before the brace", DIVS, "+div(0) {}", "", PATTERN_ERR_NAME},
        PatternCase {"two terms, the second keeping more", DIVS, "+div(0){}+p(0){}", "a", 0},
        PatternCase {"drop inside keep inside keep", DIVS, "+div(1){-p(0){}-div(0){+span(0){}}}",
            "b nt nr nc ns", 0},
        PatternCase {"an inner term that matches nothing skips its group", DIVS,
            "+div(1){-em(0){+x(0){}}-p(0){}}", "b nt nr nc nd ns", 0},
        PatternCase {"an empty pattern", DIVS, "", "", PATTERN_ERR_OPERATOR}));

// Most rows begin with a good term that keeps a, to show that a later error does not undo it. The
// huge occurrence is no error: it simply matches nothing, so its group is skipped and no id is
// kept.
INSTANTIATE_TEST_SUITE_P(Errors, BlockPatterns,
    ::testing::Values(
        PatternCase {"a brace with nothing after it", DIVS, "+div(0){", "a", PATTERN_ERR_END},
        PatternCase {"no closing parenthesis, after a kept block", DIVS, "+div(0){}+div(1", "a",
            PATTERN_ERR_CLOSE},
        PatternCase {"no parenthesis after a name", DIVS, "+div(0){}+div{}", "a", PATTERN_ERR_OPEN},
        PatternCase {"no name", DIVS, "+(0){}", "", PATTERN_ERR_NAME},
        PatternCase {
            "an operator that is none", DIVS, "+div(0){}*div(1){}", "a", PATTERN_ERR_OPERATOR},
        PatternCase {"an unmatched group that never closes", DIVS, "+div(0){}+em(0){{}", "a",
            PATTERN_ERR_GROUP},
        PatternCase {
            "an occurrence beyond every int", DIVS, "+div(99999999999999999999){}", "", 0}));

TEST(BlockPatternNames, ContainersAreTheFourNamesInAnyCase)
{
    for (const char16_t* name : {u"td", u"TR", u"Div", u"tAbLe"})
        EXPECT_TRUE(is_container_element(String(name))) << ascii(String(name));
    // A tbody is not a container although it belongs to tables, and a longer name that begins with
    // div does not count as one.
    for (const char16_t* name : {u"tbody", u"p", u"", u"divx"})
        EXPECT_FALSE(is_container_element(String(name))) << ascii(String(name));
    // The comparison must also work on a string held in a single-byte codepage, not just on UTF-16
    // names.
    EXPECT_TRUE(is_container_element(String("TD", CODEPAGE_WINDOWS_1252)));
}

// A page nested far deeper than any stack would take by recursion.
TEST(BlockPatternBadInput, APageOfAHundredThousandNestedElements)
{
    std::string page;
    // A span is no container, so the search from the top may go down through all of them to reach
    // b.
    for (int i = 0; i < 100000; ++i)
        page += "<span>";
    page += "<b id=deep>x</b>";
    Outcome o = run(page, "+b(0){}");
    EXPECT_EQ(o.kept, "deep");
    EXPECT_EQ(o.error, 0);
    // Each span(0) step goes one level down from the element matched before it. After 1,000 steps
    // 99,000 spans are still open below, and b(0) has to be found under those.
    std::string path = "+";
    for (int i = 0; i < 1000; ++i)
        path += "span(0)";
    path += "b(0){}";
    o = run(page, path);
    EXPECT_EQ(o.kept, "deep");
    std::string nested;
    // Each of the 50,000 groups finds a span to match, as the page has twice as many, and none is
    // closed. The pattern must run out with its error without one stack frame per open group.
    for (int i = 0; i < 50000; ++i)
        nested += "+span(0){";
    o = run(page, nested);
    EXPECT_EQ(o.error, PATTERN_ERR_END);
}

} // namespace
} // namespace quil
