// White space kept as written (PRE and the older names of preformatted
// text): line ends, runs of spaces, tabs and the fixed-width face; and
// elements that stand between words however they are nested.
#include "layout/block_flow.h"
#include "layout/tests/column_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::Column;
using test::Texts;

// The lines of a column as they show: a space n characters wide (8 pixels
// each) is n spaces, trailing spaces cut; the empty line that ends the text
// is left out.
Texts shown_lines(Column& col, int32_t width)
{
    col.lay(width, 4000);
    Texts out;
    std::string line;
    bool open = false;
    uint8_t flags = 0;
    auto close = [&]() {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (open && (!line.empty() || !(flags & LINE_NO_TEXT)))
            out.push_back(line);
        line.clear();
    };
    for (FlowCursor c = col.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE) {
            close();
            open = true;
            flags = c.item<LineBox>()->flags;
        } else if (c.kind() == FLOW_TEXT) {
            const TextRun& run = *c.text_run();
            for (uint32_t i = 0; i < run.text.length(); ++i)
                line += char(run.text[i]);
        } else if (c.kind() == FLOW_BREAK_MARK) {
            const BreakMark& mark = *c.item<BreakMark>();
            if (mark.code == BREAK_SPACE)
                line.append(mark.value / 8, ' ');
            else if (mark.code == BREAK_HYPHEN)
                line += '-';
        }
    }
    close();
    return out;
}

struct KeptCase {
    const char* what;
    std::u16string markup;
    Texts lines;
};

TEST(KeptWhiteSpace, PreKeepsLineEndsRunsOfSpacesAndTabs)
{
    const KeptCase cases[] = {
        {"a line end is a line break", u"<pre>a\nb</pre>", {"a", "b"}},
        {"the line end right after the start tag goes", u"<pre>\na</pre>", {"a"}},
        {"only that one", u"<pre>\n\na</pre>", {"", "a"}},
        {"empty lines stay", u"<pre>a\n\n\nb</pre>", {"a", "", "", "b"}},
        {"runs of spaces and indentation stay", u"<pre>  a   b</pre>", {"  a   b"}},
        {"CR LF is one line end, a lone CR one too", u"<pre>a\r\nb\rc</pre>", {"a", "b", "c"}},
        {"CR LF after the start tag goes whole", u"<pre>\r\na</pre>", {"a"}},
        {"a tab goes on to the next stop of eight", u"<pre>\tx\nab\tc\n1234567\td</pre>",
            {"        x", "ab      c", "1234567 d"}},
        {"a tab counts the text in elements before it", u"<pre><b>ab</b>\tc</pre>", {"ab      c"}},
        {"a tab after a line break starts from the margin", u"<pre>abc<br>\tc</pre>",
            {"abc", "        c"}},
        {"an element inside keeps the white space", u"<pre><i>a  \n b</i></pre>", {"a", " b"}},
        {"a line end before the end tag adds no line", u"<pre>a\n</pre>b", {"a", "b"}},
        {"outside, white space is one space", u"<p>a \n\n  b</p><pre>c  d</pre><p>e   f</p>",
            {"a b", "c  d", "e f"}},
        {"the older names keep it too", u"<xmp>a  b</xmp><listing>c\nd</listing>",
            {"a  b", "c", "d"}},
    };
    for (const KeptCase& c : cases) {
        Column col(c.markup);
        EXPECT_EQ(shown_lines(col, 300), c.lines) << c.what;
    }
}

TEST(KeptWhiteSpace, ALineTooLongForTheColumnWrapsAndLosesNothing)
{
    // 10 characters a line: the line wraps at its spaces, which hang at its
    // end however many they are (a tab's too), and a word longer than the
    // line is cut where the line ends.
    Column col(u"<pre>aaaa bbbb cccc\naaaaaaaa\tb   c\n0123456789abcdef</pre>");
    Texts lines = shown_lines(col, 80);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "aaaa bbbb");
    EXPECT_EQ(lines[1], "cccc");
    EXPECT_EQ(lines[2], "aaaaaaaa");
    EXPECT_EQ(lines[3], "b   c");
    EXPECT_EQ(lines[4] + lines[5], "0123456789abcdef");
    EXPECT_LE(lines[4].size(), 10u);
}

TEST(KeptWhiteSpace, PreTextIsInTheFixedWidthFace)
{
    Column col(u"<p>a</p><pre>b</pre><p>c</p>");
    col.lay_all(300);
    // The face of each run, in order.
    std::vector<uint8_t> faces;
    uint8_t face = col.page.text_style.font.face;
    for (FlowCursor c = col.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_TEXT_STYLE)
            face = c.text_style()->font.face;
        else if (c.kind() == FLOW_TEXT)
            faces.push_back(face);
    }
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_NE(faces[0], FACE_FIXED_PITCH);
    EXPECT_EQ(faces[1], FACE_FIXED_PITCH);
    EXPECT_NE(faces[2], FACE_FIXED_PITCH);
}

TEST(KeptWhiteSpace, EachKeptSpaceLiesAtItsOwnOffset)
{
    // The indentation is text: each space at its own offset, the spaces of
    // a tab at the tab's. Spaces within the line are one space, at the
    // first one's offset.
    const std::u16string markup = u"<pre>\t a  b</pre>";
    Column col(markup);
    col.lay(300, 400);
    const uint32_t tab = uint32_t(std::u16string(u"<body>").size() + markup.find(u'\t'));
    std::vector<uint32_t> offsets, spaces;
    for (FlowCursor c = col.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_TEXT) {
            const TextRun& run = *c.text_run();
            for (uint32_t i = 0; i < run.text.length(); ++i)
                offsets.push_back(run.char_offsets.empty() ? c.offset() + i : run.char_offsets[i]);
        } else if (c.kind() == FLOW_BREAK_MARK && c.item<BreakMark>()->code == BREAK_SPACE
            && c.item<BreakMark>()->value > 0) {
            spaces.push_back(c.offset());
            EXPECT_EQ(c.item<BreakMark>()->value, 16) << "two characters wide";
        }
    }
    // The tab as eight spaces, a space, a; b.
    std::vector<uint32_t> expected(8, tab);
    for (uint32_t k : {1, 2, 5})
        expected.push_back(tab + k);
    EXPECT_EQ(offsets, expected);
    EXPECT_EQ(spaces, (std::vector<uint32_t> {tab + 3}));
}

TEST(WordsBetweenBlocks, TwoBlocksInARowNeverRunTheirWordsTogether)
{
    // Whatever the element, and wherever the nesting rules let it stand or
    // not, "two" and "block" stay two words.
    const KeptCase cases[] = {
        {"paragraphs", u"<p>two<p>block", {"two", "block"}},
        {"divisions", u"<div>two</div><div>block</div>", {"two", "block"}},
        {"preformatted blocks", u"<pre>two</pre><pre>block</pre>", {"two", "block"}},
        {"sections", u"<section>two</section><section>block</section>", {"two", "block"}},
        {"articles, headers and footers", u"<article><header>two</header><footer>block",
            {"two", "block"}},
        {"asides and navigation", u"<aside>two</aside><nav>block</nav>", {"two", "block"}},
        {"figures and their captions", u"<figure>two<figcaption>block", {"two", "block"}},
        {"addresses", u"<address>two</address><address>block</address>", {"two", "block"}},
        {"script-less text", u"<noscript>two</noscript><noscript>block", {"two", "block"}},
        {"details and summaries", u"<details><summary>two</summary>block", {"two", "block"}},
        {"field sets and legends", u"<fieldset><legend>two</legend>block", {"two", "block"}},
        {"a table caption outside a table", u"<caption>two</caption><caption>block",
            {"two", "block"}},
        {"list items outside a list", u"<li>two<li>block", {"two block"}},
        {"definition items outside a list", u"<dt>two<dd>block", {"two block"}},
        {"cells outside a table", u"<td>two<td>block", {"two block"}},
        {"rows outside a table", u"<tr>two<tr>block", {"two block"}},
        {"row groups outside a table", u"<tbody>two<tbody>block", {"two block"}},
        {"options outside a list", u"<option>two<option>block", {"two block"}},
        {"forms", u"<form>two</form><form>block</form>", {"two block"}},
        {"a block inside a word", u"two<li>block", {"two block"}},
        {"inline elements still join", u"<b>two</b><i>block</i>", {"twoblock"}},
        {"unknown elements still join", u"<x-y>two</x-y>block", {"twoblock"}},
    };
    for (const KeptCase& c : cases) {
        Column col(c.markup);
        EXPECT_EQ(shown_lines(col, 300), c.lines) << c.what;
    }
}

} // namespace
} // namespace quil
