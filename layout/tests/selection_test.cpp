// Selection: word scans over hand-made flows (hyphens, zero-width spaces,
// neutral items), extracted text with its language, anchors set from points
// on a drawn page, the range in either direction, the 50-word cap, the
// shape flipped on screen as the selection changes, and the word cursor.
#include "layout/tests/selection_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quil::test {
namespace {

// ---- hand-made flows ----

// A flow written as tokens: "|" a line box, " " a space of width 4, "0" a
// zero-width space, "-" a hyphen mark, "#" a paragraph break, "@n" a text
// style of language n, anything else a text run.
struct Tokens {
    ContentFlow flow;
    uint32_t offset = 0;

    explicit Tokens(const std::vector<std::u16string>& tokens)
    {
        for (const std::u16string& t : tokens) {
            if (t == u"|") {
                EXPECT_TRUE(flow.append_record(LineBox {}, offset));
            } else if (t == u" " || t == u"0" || t == u"-" || t == u"#") {
                BreakMark m;
                m.code = t == u"-" ? BREAK_HYPHEN : t == u"#" ? BREAK_PARAGRAPH : BREAK_SPACE;
                m.value = t == u" " ? 4 : 0;
                EXPECT_TRUE(flow.append_record(m, offset++));
            } else if (t[0] == u'@') {
                TextStyle style;
                style.language = uint16_t(std::stoi(std::string(t.begin() + 1, t.end())));
                EXPECT_TRUE(flow.append_style(style, offset));
            } else {
                TextRun run;
                run.text = SharedWString(t.c_str(), uint32_t(t.size()));
                EXPECT_TRUE(flow.append_text(run, offset));
                offset += uint32_t(t.size());
            }
        }
        flow.set_end_offset(offset);
    }
    std::u16string text(const FlowCursor& from, const FlowCursor& to, uint16_t* language = nullptr)
    {
        SharedWString out;
        uint16_t lang = 99;
        EXPECT_TRUE(PageSelector::extract_text(from, to, out, lang));
        if (language)
            *language = lang;
        return text_of(out);
    }
    std::u16string all(uint16_t* language = nullptr)
    {
        return text(flow.cursor_at_start(), flow.cursor_at_end(), language);
    }
};

TEST(SelectionText, ExtractedTextSpacesAndLanguage)
{
    struct Case {
        std::vector<std::u16string> tokens;
        std::u16string text;
        uint16_t language; // 99: the given one stays
    };
    const Case cases[] = {
        {{u"one", u" ", u"two"}, u"one two", 99},
        // One space for a run of breaks, none at the ends.
        {{u" ", u"one", u" ", u"#", u" ", u"two", u" "}, u"one two", 99},
        // A word wrapped at its hyphen is one word again.
        {{u"hy", u"-", u"|", u"phen"}, u"hyphen", 99},
        // A zero-width space between two East Asian characters adds nothing.
        {{u"\u4E2D", u"0", u"\u6587", u" ", u"x"}, u"\u4E2D\u6587 x", 99},
        // The language of the last style before the first text.
        {{u"@7", u" ", u"@9", u"a", u"@12", u"b"}, u"ab", 9},
        {{u"@7", u" ", u"|"}, u"", 99},
    };
    for (const Case& c : cases) {
        Tokens t(c.tokens);
        uint16_t language = 0;
        EXPECT_EQ(t.all(&language), c.text);
        EXPECT_EQ(language, c.language);
    }
}

TEST(SelectionText, WordScansStepOverNeutralItems)
{
    // Words: "al-|pha" (hyphenated over a line), "be ta" is two words, "gamma".
    Tokens t(
        {u"@1", u"al", u"-", u"|", u"@2", u"pha", u" ", u"|", u"be", u" ", u"ta", u"#", u"gamma"});
    const FlowCursor start = t.flow.cursor_at_start();
    struct Case {
        uint32_t words;
        std::u16string text;
    };
    const Case cases[] = {{0, u""}, {1, u"alpha"}, {2, u"alpha be"}, {3, u"alpha be ta"},
        {4, u"alpha be ta gamma"}, {9, u"alpha be ta gamma"}};
    for (const Case& c : cases) {
        FlowCursor end = start;
        skip_words(end, c.words);
        EXPECT_EQ(t.text(start, end), c.text) << c.words;
    }

    // Backward from inside the hyphenated word to its first item, forward
    // to the space after it.
    FlowCursor c = start;
    for (int i = 0; i < 5; ++i) // onto "pha"
        c.advance();
    ASSERT_EQ(c.kind(), uint32_t(FLOW_TEXT));
    EXPECT_TRUE(word_boundary(c, false, false));
    EXPECT_EQ(c.index(), 0u); // the style before "al"; the flow's start
    EXPECT_TRUE(word_boundary(c, true, false));
    EXPECT_EQ(c.kind(), uint32_t(FLOW_BREAK_MARK));
    EXPECT_EQ(c.offset(), 6u);
    // At the end: true only when looking for a separator.
    FlowCursor end = t.flow.cursor_at_end();
    EXPECT_FALSE(word_boundary(end, true, true));
    EXPECT_TRUE(word_boundary(end, true, false));
}

// ---- a drawn page ----

std::u16string words(int from, int count)
{
    std::u16string out;
    for (int i = from; i < from + count; ++i) {
        std::string w = "w" + std::to_string(i);
        if (!out.empty())
            out += u' ';
        out += std::u16string(w.begin(), w.end());
    }
    return out;
}

TEST(SelectionAnchors, APointAnchorsOnTheWholeWord)
{
    // Lines of 380 pixels: "alpha beta gamma delta epsilon zeta eta theta
    // iota kappa" wraps; the words are what the point lands on.
    SelectionPage p(u"<p>alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu</p>");
    ASSERT_TRUE(p.page);
    const TextRun* first = p.run_of(u"alpha");
    ASSERT_TRUE(first);
    // The last word of the first line and the line after it.
    const TextRun* last_on_line = nullptr;
    bool second_line = false;
    for (FlowCursor c = p.page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE && last_on_line)
            second_line = true;
        if (c.kind() == FLOW_TEXT && !second_line)
            last_on_line = c.text_run();
    }
    ASSERT_TRUE(second_line);
    const std::u16string last_word(last_on_line->text.chars(), last_on_line->text.length());
    struct Case {
        Point point;
        bool anchors;
        std::u16string word;
    };
    const Point right_half {last_on_line->x + last_on_line->width - 2, last_on_line->y + 4};
    const Point beyond {370, last_on_line->y + 4};
    const Case cases[] = {
        {p.at(u"alpha", 0), true, u"alpha"},
        {p.at(u"gamma", 3), true, u"gamma"},
        {right_half, true, last_word},
        // Beyond the end of a line: its last word.
        {beyond, true, last_word},
        // Below every line.
        {{20, 280}, false, u""},
    };
    for (const Case& c : cases) {
        p.selector.clear_selection();
        const bool anchored = p.selector.anchor_at_point(c.point, ANCHOR_START);
        EXPECT_EQ(anchored, c.anchors) << c.point.x << "," << c.point.y;
        if (!anchored)
            continue;
        EXPECT_TRUE(p.selector.selection_is_empty()); // one anchor only
        ASSERT_TRUE(p.selector.anchor_at_point(c.point, ANCHOR_END));
        EXPECT_EQ(p.selected(), c.word);
        TextRange range;
        p.selector.selection_offsets(range);
        EXPECT_EQ(range.end - range.start, c.word.size());
    }
}

TEST(SelectionAnchors, DraggingEitherWayGivesTheSameRangeAndText)
{
    SelectionPage p(u"<p>" + words(0, 30) + u"</p>");
    ASSERT_TRUE(p.page);
    ASSERT_TRUE(p.drag(p.at(u"w3", 1), p.at(u"w17")));
    TextRange forward;
    p.selector.selection_offsets(forward);
    const std::u16string text = p.selected();
    EXPECT_EQ(text, words(3, 15));

    ASSERT_TRUE(p.drag(p.at(u"w17", 1), p.at(u"w3")));
    TextRange backward;
    p.selector.selection_offsets(backward);
    EXPECT_EQ(backward.start, forward.start);
    EXPECT_EQ(backward.end, forward.end);
    EXPECT_EQ(p.selected(), text);

    p.selector.clear_selection();
    TextRange none;
    p.selector.selection_offsets(none);
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(p.selected(), u"");
    Rect bounds;
    p.selector.selection_bounds(bounds);
    EXPECT_TRUE(bounds.is_empty());
}

TEST(SelectionText, CopyIsCutToFiftyWordsUnlessTheSourceCopiesWhole)
{
    SelectionPage p(u"<p>" + words(0, 70) + u"</p>", {0, 0, 400, 400});
    ASSERT_TRUE(p.page);
    ASSERT_TRUE(p.drag(p.at(u"w0"), p.at(u"w69")));
    struct Case {
        int32_t limit;
        std::u16string text;
    };
    const Case cases[]
        = {{SELECTION_UNLIMITED, words(0, 70)}, {0, words(0, 50)}, {1, words(0, 50)}};
    for (const Case& c : cases) {
        p.host.limit = c.limit;
        EXPECT_EQ(p.selected(), c.text) << c.limit;
    }
    SharedWString title;
    ASSERT_TRUE(p.selector.first_words(title));
    EXPECT_EQ(text_of(title), u"w0 w1 w2");
}

TEST(SelectionShape, ALineBreakGivesOneRectanglePerLineAndTheScreenFlipsBack)
{
    SelectionPage p(u"<p>" + words(0, 30) + u"</p>");
    ASSERT_TRUE(p.page);
    const std::vector<uint32_t> plain = p.pixels();
    const TextRun* w2 = p.run_of(u"w2");
    const TextRun* w25 = p.run_of(u"w25");
    ASSERT_TRUE(w2 && w25);
    ASSERT_LT(w2->y, w25->y);

    ASSERT_TRUE(p.drag(p.at(u"w2"), p.at(u"w25")));
    const HighlightShape& shape = p.page->selection.shape;
    ASSERT_FALSE(shape.is_empty());
    // One rectangle for every line from w2 to w25.
    std::set<int32_t> lines;
    for (int i = 2; i <= 25; ++i)
        lines.insert(p.run_of(words(i, 1))->y);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(shape.rectangle_count(), lines.size());
    EXPECT_EQ(shape.rectangle_at(0)->x, w2->x);
    const Rect* last = shape.rectangle_at(shape.rectangle_count() - 1);
    EXPECT_EQ(last->right(), w25->x + w25->width);
    // The selected text is shown inverted, the rest of the page is not.
    EXPECT_NE(p.pixel(w2->x + 1, w2->y + 1), plain[size_t(w2->y + 1) * 400 + size_t(w2->x + 1)]);

    // Shrinking and growing flip only what changed; clearing restores the page.
    ASSERT_TRUE(p.selector.anchor_at_point(p.at(u"w5"), ANCHOR_END));
    EXPECT_EQ(p.selected(), words(2, 4));
    EXPECT_EQ(
        p.pixel(w25->x + 1, w25->y + 1), plain[size_t(w25->y + 1) * 400 + size_t(w25->x + 1)]);
    HighlightShape rebuilt;
    ASSERT_TRUE(p.selector.build_selection_shape(rebuilt));
    HighlightShape difference;
    ASSERT_TRUE(rebuilt.merge(p.page->selection.shape, difference));
    EXPECT_TRUE(difference.is_empty());
    p.selector.flash_selection();
    EXPECT_EQ(p.host.flushes, 4);
    p.selector.clear_selection();
    EXPECT_EQ(p.pixels(), plain);
}

TEST(SelectionWordCursor, WordMovesWrapAroundThePage)
{
    SelectionPage p(u"<p>" + words(0, 30) + u"</p>");
    ASSERT_TRUE(p.page);
    // The first word of the second line.
    std::u16string second_line_first;
    int lines = 0;
    for (FlowCursor c = p.page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        lines += c.kind() == FLOW_LINE;
        if (lines == 2 && c.kind() == FLOW_TEXT) {
            second_line_first.assign(c.text_run()->text.chars(), c.text_run()->text.length());
            break;
        }
    }
    ASSERT_FALSE(second_line_first.empty());
    auto word = [&] {
        p.selector.anchor_from_word_cursor(ANCHOR_START, false);
        p.selector.anchor_from_word_cursor(ANCHOR_END, false);
        return p.selected();
    };
    struct Step {
        int command;
        std::u16string word;
    };
    const Step steps[] = {
        {WORD_NEXT, u"w0"}, {WORD_NEXT, u"w1"}, {WORD_PREVIOUS, u"w0"},
        {WORD_PREVIOUS, u"w29"}, // before the first: the last
        {WORD_NEXT, u"w0"}, // after the last: the first
        {WORD_NEXT_LINE, second_line_first}, {WORD_NEXT, u""}, // filled below: the word after it
        {WORD_LINE_START, second_line_first},
        {WORD_LINE_START, u"w0"}, // already first on its line: the line before
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(p.selector.word_cursor_command(s.command));
        if (!s.word.empty()) {
            EXPECT_EQ(word(), s.word) << s.command;
        }
    }
    EXPECT_TRUE(p.selector.word_cursor_command(3)); // no such command: nothing
}

} // namespace
} // namespace quil::test
