// Line composition: break rules, hyphenation and forced splits, empty
// lines, the vertical metrics of a line, the sizing of objects, and whole
// columns of text with fixed metrics and with the real fonts.
#include "layout/line_composition.h"

#include "layout/block_flow.h"
#include "layout/inline_objects.h"
#include "layout/tests/column_fixture.h"
#include "layout/tests/utf8_text.h"
#include "layout/text_measure.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::utf8_of;

using test::Column;
using test::Line;
using test::texts;
using test::Texts;

// ---- break rules ----

TEST(LineBreakTables, SortedAndSearched)
{
    // Starting at 1 lets each entry be compared with the one before it. The strict comparison
    // rejects a repeated entry as well as one out of order.
    for (uint32_t i = 1; i < NO_LINE_END_COUNT; ++i)
        EXPECT_LT(NO_LINE_END[i - 1], NO_LINE_END[i]);
    for (uint32_t i = 1; i < NO_LINE_START_COUNT; ++i)
        EXPECT_LT(NO_LINE_START[i - 1], NO_LINE_START[i]);
    // Each table is probed with an ASCII mark, a halfwidth corner bracket near the top of the
    // 16-bit range, and a character that must be absent. The closing bracket must not be found
    // among the marks that may not end a line.
    EXPECT_TRUE(in_break_table(NO_LINE_END, NO_LINE_END_COUNT, u'('));
    EXPECT_TRUE(in_break_table(NO_LINE_END, NO_LINE_END_COUNT, 0xFF62));
    EXPECT_FALSE(in_break_table(NO_LINE_END, NO_LINE_END_COUNT, u')'));
    EXPECT_TRUE(in_break_table(NO_LINE_START, NO_LINE_START_COUNT, u'!'));
    EXPECT_TRUE(in_break_table(NO_LINE_START, NO_LINE_START_COUNT, 0xFF63));
    EXPECT_FALSE(in_break_table(NO_LINE_START, NO_LINE_START_COUNT, 0xFF5E));
}

// The widths are chosen for characters of 8 pixels. At 72 pixels "aa bb cc " fills the line with
// nine characters and the closing mark is the first thing that does not fit. At 64 pixels "xx «
// mot" fills it with eight, and the break has to go back over two refused places to reach the one
// before the opening mark.
TEST(LineBreakRules, TheBreakAvoidsOpeningAndClosingMarks)
{
    struct Case {
        const char* label;
        std::u16string text;
        int32_t width;
        Texts lines;
    } cases[] = {
        // "»" would begin the second line: the break moves before "cc".
        {"closing mark", u"aa bb cc \u00BB", 72, {"aa bb", "cc \u00BB"}},
        // "bb" does not fit after "«": the line may not end after it.
        {"opening mark", u"aa \u00AB bb", 40, {"aa", "\u00AB bb"}},
        // « mot »: both rules together move the break before "«".
        {"guillemets", u"xx \u00AB mot \u00BB", 64, {"xx", "\u00AB mot \u00BB"}},
        // Every candidate begins with a closing mark: the break stays before
        // the word that did not fit.
        {"no acceptable candidate", u"aa ! ! !", 48, {"aa ! !", "!"}},
        {"plain words", u"aaa bbb ccc ddd", 56, {"aaa bbb", "ccc ddd"}},
        // East Asian text breaks before each character, but no line starts
        // with the full stop.
        {"East Asian", u"\u65E5\u672C\u8A9E\u3002", 24, {"\u65E5\u672C", "\u8A9E\u3002"}},
        // Spaces collapse and a space at a line start is dropped.
        {"spaces", u"aaa   bbb  ccc", 56, {"aaa bbb", "ccc"}},
    };
    for (const Case& c : cases) {
        // Composing puts line records into the flow, so each case gets a column of its own.
        Column col(c.text);
        EXPECT_EQ(texts(col.lay_all(c.width)), c.lines) << c.label;
    }
}

// The ring holds three candidates and a fourth write replaces the oldest. The choice goes from the
// newest backwards, and a candidate is judged by its own first character and by the last character
// of the one before it.
TEST(LineBreakRules, ChoiceAmongTheLastThreeCandidates)
{
    ContentFlow flow;
    TextRun run;
    run.text = SharedWString(u"x");
    ASSERT_TRUE(flow.append_text(run, 0));
    BreakCandidateRing ring;
    EXPECT_EQ(ring.count(), 0u);
    CompositionState state;
    state.remaining_width = 77;
    choose_break(ring, state); // nothing written: the state stays
    EXPECT_EQ(state.remaining_width, 77);

    // The remaining width serves as the name of a candidate: after choose_break has copied it into
    // the state, it tells which one was taken.
    auto candidate = [&](int32_t width, char16_t first, char16_t last, uint8_t line_start) {
        BreakCandidate c;
        c.cursor = flow.cursor_at_start(); // a text run
        c.remaining_width = width;
        c.first_char = first;
        c.last_char = last;
        c.line_start = line_start;
        return c;
    };
    // Candidate 3 would leave a line ending in the '(' of candidate 2, so it is passed over.
    // Candidate 2 begins with '(' and follows an 'a', which both rules allow, so its width of 2
    // ends up in the state.
    ring.write(candidate(1, u'a', u'a', 1));
    ring.write(candidate(2, u'(', u'(', 0));
    ring.write(candidate(3, u'b', u'b', 0));
    choose_break(ring, state);
    EXPECT_EQ(state.remaining_width, 2) << "not after '(': before it";
    // The fourth write lands in slot 0 over candidate 1. The count therefore stays at 3 and the
    // next slot is 1. The newest candidate now begins with 'c' after a 'b', so it is taken at
    // once.
    ring.write(candidate(4, u'c', u'c', 0));
    ring.set_last_char(u'c');
    EXPECT_EQ(ring.count(), 3u);
    EXPECT_EQ(ring.next_slot(), 1u);
    choose_break(ring, state);
    EXPECT_EQ(state.remaining_width, 4);
}

// ---- hyphenation and splits ----

TEST(Hyphenation, PointsOfWords)
{
    struct Case {
        std::u16string word;
        uint16_t language;
        // Indices of cells in the whole word, brackets included. A point is the last character
        // before the hyphen: 3 in "paragraph" gives "para-" and "graph".
        std::vector<uint32_t> points;
    } cases[] = {
        {u"paragraph", 9, {3}},
        {u"(paragraph)", 9, {2}},
        {u"cat", 9, {}},
        {u"paragraph", LANG_JAPANESE, {}},
        {u"paragraph", uint16_t(0x0400 | LANG_CHINESE), {}},
    };
    for (const Case& c : cases) {
        ChunkArray<CharCell> cells(4);
        for (char16_t ch : c.word) {
            CharCell cell;
            cell.character = ch;
            cells.append(cell);
        }
        // The return value has to agree with the marks left in the cells; both are checked below,
        // so a caller may skip the scan when it is false.
        bool any = find_hyphenation_points(cells, c.language);
        std::vector<uint32_t> points;
        for (uint32_t i = 0; i < cells.count(); ++i)
            if (cells[i].hyphenation_point)
                points.push_back(i);
        EXPECT_EQ(points, c.points) << utf8_of(c.word.data(), c.word.size());
        EXPECT_EQ(any, !c.points.empty());
    }
}

// At 8 pixels a character, 80 pixels hold ten. After "aa " 56 pixels are free and "para-" fits.
// After "aaaaaaa " only 16 are free, less than the quarter of 20, so the whole word moves down. In
// a forced split the added hyphen needs a place too, which leaves nine letters a line: 9 + 9 + 2 =
// 20.
TEST(Hyphenation, WordsAreSplitAtPointsDashesOrByWidth)
{
    struct Case {
        const char* label;
        std::u16string text;
        int32_t width;
        Texts lines;
    } cases[] = {
        {"hyphenation point", u"aa paragraph bb", 80, {"aa para-", "graph bb"}},
        // Less than a quarter of the line is free: no hyphenation.
        {"quarter rule", u"aaaaaaa paragraph", 80, {"aaaaaaa", "paragraph"}},
        // A dash splits without an added hyphen.
        {"dash", u"aa well-known", 72, {"aa well-", "known"}},
        // No line holds the word and it has no points: split by width.
        {"forced split", u"xxxxxxxxxxxxxxxxxxxx", 80, {"xxxxxxxxx-", "xxxxxxxxx-", "xx"}},
        // Not even one character fits: one character on each line all the same.
        {"narrower than a character", u"abc de", 4, {"a", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        Column col(c.text);
        std::vector<Line> lines = col.lay_all(c.width);
        EXPECT_EQ(texts(lines), c.lines) << c.label;
        // A line of one character may be wider than the column, because composition has to take at
        // least one to get on. Only longer lines are held to the width.
        for (const Line& l : lines)
            if (l.plain.size() > 1) {
                EXPECT_LE(l.text_width, c.width) << c.label << ": " << l.text;
            }
    }
}

// The offset of the first text run of each line, as the index of its
// character in the markup after BODY.
std::vector<size_t> line_start_chars(Column& col, const std::vector<Line>& lines)
{
    std::vector<size_t> out;
    // The search for text runs on a copy of the cursor, so the outer walk still visits each line
    // record in turn. It ends at the next line record, and a line without text therefore adds no
    // entry; the result matches the lines by index only when each of them has text.
    for (FlowCursor c = col.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() != FLOW_LINE)
            continue;
        FlowCursor run = c;
        for (run.advance(); !run.at_end() && run.kind() != FLOW_LINE; run.advance())
            if (run.kind() == FLOW_TEXT)
                break;
        // The source counts from the start of the whole markup. Taking off the 6 characters ahead
        // of the test's text makes index 0 its first character.
        if (!run.at_end() && run.kind() == FLOW_TEXT)
            out.push_back(col.source.char_at_offset(run.offset()) - 6);
    }
    // This can only shorten the list: starts beyond the number of lines given are dropped.
    out.resize(std::min(out.size(), lines.size()));
    return out;
}

// A split word becomes several runs, and each needs the source offset of its own first character.
// Otherwise a page that resumes in the middle of a word would repeat or lose letters.
TEST(Hyphenation, EachPartOfASplitWordStartsAtItsOwnCharacter)
{
    struct Case {
        const char* label;
        std::u16string text;
        bool wide_offsets;
        Texts lines;
        // Counted in characters of markup, not in bytes or in characters shown. In the last case
        // the reference takes 8 characters for one on the line: the first line uses 2 + 8 + 6 of
        // them, so the second starts at 16, although only nine characters of the text stand before
        // it.
        std::vector<size_t> starts; // characters of the markup after BODY
    } cases[] = {
        {"at a hyphenation point", u"aa paragraph bb", false, {"aa para-", "graph bb"}, {0, 7}},
        {"split by width", u"xxxxxxxxxxxxxxxxxxxx", false, {"xxxxxxxxx-", "xxxxxxxxx-", "xx"},
            {0, 9, 18}},
        {"characters of two bytes", std::u16string(20, u'\u00e9'), true,
            {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9-",
                "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9-",
                "\xc3\xa9\xc3\xa9"},
            {0, 9, 18}},
        {"after a character reference", u"xx&eacute;xxxxxxxxxx", false, {"xx\u00e9xxxxxx-", "xxxx"},
            {0, 16}},
    };
    for (const Case& c : cases) {
        Column col(c.text, nullptr, c.wide_offsets);
        std::vector<Line> lines = col.lay_all(80);
        EXPECT_EQ(texts(lines), c.lines) << c.label;
        EXPECT_EQ(line_start_chars(col, lines), c.starts) << c.label;
        // A page of one line goes on where the second line starts.
        Column page(c.text, nullptr, c.wide_offsets);
        // A height of 20 has room for one line of 16 pixels but not for two, so the page ends
        // after the first line and its resume offset must point at the second.
        page.lay(80, 20);
        EXPECT_EQ(page.source.char_at_offset(page.page.resume_offset) - 6, c.starts[1]) << c.label;
    }
}

// The second layout runs over the same flow, in which the first has already split the word and
// added a hyphen. Both have to be undone, or the wide line would read "para-" and "graph" in its
// middle.
TEST(Hyphenation, TheAddedHyphenGoesWhenLaidOutAgain)
{
    Column col(u"aa paragraph bb");
    EXPECT_EQ(texts(col.lay(80, 400)), (Texts {"aa para-", "graph bb"}));
    LayoutArea wide = LayoutArea::of({0, 0, 400, 400});
    // Laying out again needs the state of a fresh start: the cursor on the first record, the
    // page's text style back at the initial one, and an area that has no line yet. The 15
    // characters take 120 of the 400 pixels, so one line holds them.
    FlowCursor c = col.flow.cursor_at_start();
    col.page.text_style = col.styles.initial.text;
    bool first = true;
    ASSERT_TRUE(layout_area(col.pass, wide, c, first, false));
    EXPECT_EQ(texts(col.lines_between(col.flow.cursor_at_start(), c)), (Texts {"aa paragraph bb"}));
}

// The primary language is in the low ten bits of the identifier and the bits from 0x0400 up hold
// the variant. A variant must neither hide an East Asian language nor turn another one into it.
TEST(Hyphenation, EastAsianLanguagesByTheirPrimaryCode)
{
    EXPECT_TRUE(is_cjk_language(LANG_JAPANESE));
    EXPECT_TRUE(is_cjk_language(uint16_t(0x0800 | LANG_KOREAN)));
    EXPECT_TRUE(is_cjk_language(LANG_CHINESE));
    EXPECT_FALSE(is_cjk_language(9));
    EXPECT_FALSE(is_cjk_language(uint16_t(0x0400 | 9)));
}

// ---- hard breaks and empty lines ----

TEST(LineBreaks, BreakElementsAndParagraphs)
{
    struct Case {
        const char* label;
        std::u16string markup;
        Texts lines;
    } cases[] = {
        {"BR on an empty line makes an empty line", u"aa<br><br>bb", {"aa", "", "bb"}},
        {"paragraph mark on an empty line ends nothing", u"<p>aa</p><p>bb</p>", {"aa", "bb"}},
        {"inline elements keep the words of a line", u"aa <b>bb</b> cc", {"aa bb cc"}},
        {"zero-width non-joiner breaks without a space", u"aa&zwnj;bb", {"aabb"}},
        {"stray AREA and unknown objects are skipped", u"aa <area href=x> bb dd", {"aa bb dd"}},
        {"a control that cannot be measured is skipped", u"aa <input type=text> bb", {"aa bb"}},
    };
    // A column of 400 pixels holds 50 characters, more than any of these texts, so a line end here
    // comes from the markup and not from the width.
    for (const Case& c : cases) {
        Column col(c.markup);
        EXPECT_EQ(texts(col.lay_all(400)), c.lines) << c.label;
    }
}

TEST(LineBreaks, EmptyBreakLineHasTheFontHeight)
{
    Column col(u"aa<br><br>bb");
    std::vector<Line> lines = col.lay(400, 400);
    ASSERT_EQ(lines.size(), 3u);
    // The empty line takes its size from the current font, 12 above the baseline and 4 below. With
    // it counted as a full line, the third one starts at 2 * 16 = 32.
    EXPECT_EQ(lines[1].box.height, 16);
    EXPECT_EQ(lines[1].box.baseline, 12);
    EXPECT_FALSE(lines[1].box.flags & LINE_NO_TEXT);
    // The first line was ended by the break element, not by lack of room, so it does not count as
    // wrapped.
    EXPECT_FALSE(lines[0].box.flags & LINE_WRAPPED);
    EXPECT_EQ(lines[2].box.y, 32);
}

TEST(LineBreaks, WrappedLinesCountTheirGaps)
{
    Column col(u"aa bb cc dd");
    std::vector<Line> lines = col.lay(48, 400);
    ASSERT_EQ(lines.size(), 2u);
    const LineBox& b = lines[0].box;
    EXPECT_TRUE(b.flags & LINE_WRAPPED);
    EXPECT_EQ(b.width, 48);
    // "aa bb " took 48: nothing free but the trailing space given back.
    EXPECT_EQ(b.free_width, 8);
    EXPECT_EQ(b.gap_count, 2);
    EXPECT_EQ(lines[1].box.gap_count, 2); // one space, and no space at the end
}

// The area is 400 pixels high and has plenty of room, so nothing but the heading can end the page
// after "aa". A heading that comes first must not do so, or it would leave an empty page before
// it.
TEST(LineBreaks, HeadingStartsAPageUnlessItIsTheFirstContent)
{
    Column first(u"<h1>bb</h1>cc");
    first.styles.show_rules = 0;
    bool more = false;
    EXPECT_EQ(texts(first.lay(400, 400, &more)).front(), "bb");

    Column later(u"aa<h1>bb</h1>");
    later.styles.show_rules = 0;
    EXPECT_EQ(texts(later.lay(400, 400, &more)), (Texts {"aa"}));
    EXPECT_TRUE(more);
}

// At 24 pixels each line holds one word and its space. Two lines take 32 of the 40 pixels and a
// third would need 48, so it is left for the next area.
TEST(LineBreaks, LinesTallerThanTheRestMoveOnExceptTheFirst)
{
    Column col(u"aa bb cc dd ee");
    bool more = false;
    std::vector<Line> lines = col.lay(24, 40, &more);
    EXPECT_EQ(texts(lines), (Texts {"aa", "bb"}));
    EXPECT_TRUE(more);
    // The line needs 16 pixels and the area has 5. If it were refused, each further area of that
    // height would refuse it too and the layout would not get past this text.
    Column tiny(u"aa bb");
    lines = tiny.lay(400, 5, &more);
    EXPECT_EQ(texts(lines), (Texts {"aa bb"})) << "the first line of an area is always taken";
}

// The flow is built by hand: two paragraph marks, each followed by a block style and a text style,
// with a space and a hyphen mark between the groups and a text run at the end. Absorbing works up
// to the text and folds the nine records into four.
TEST(LineEnds, AbsorbingKeepsTheLastParagraphMarkAndTheLastStyles)
{
    Column col(u"");
    ContentFlow& flow = col.flow;
    auto mark = [&](uint32_t code, uint8_t flags = 0) {
        BreakMark m;
        m.code = code;
        m.value = 1;
        m.flags = flags;
        EXPECT_TRUE(flow.append_record(m, 0));
    };
    BlockStyle first, second;
    // The second block style and the second text style each carry a flag that the first lacks, so
    // the checks below can tell which of the two was kept.
    second.flags = BLOCK_FIRST_LINE;
    TextStyle plain, bold;
    bold.set_flag(TEXT_BOLD, true);
    TextRun run;
    run.text = SharedWString(u"x");
    mark(BREAK_PARAGRAPH);
    EXPECT_TRUE(flow.append_record(first, 0));
    EXPECT_TRUE(flow.append_style(plain, 0));
    mark(BREAK_SPACE);
    mark(BREAK_HYPHEN);
    mark(BREAK_PARAGRAPH, 1);
    EXPECT_TRUE(flow.append_record(second, 0));
    EXPECT_TRUE(flow.append_style(bold, 0));
    EXPECT_TRUE(flow.append_text(run, 0));
    LineBox box;
    LineMetrics metrics;
    FlowCursor c = flow.cursor_at_start();
    EXPECT_FALSE(absorb_line_end(col.pass, c, true, box, metrics));
    EXPECT_EQ(c.index(), 0u) << "the cursor stays";
    EXPECT_TRUE(box.flags & LINE_ENDS_PARAGRAPH);
    EXPECT_TRUE(metrics.flags & METRICS_BOTTOM_BORDER);
    // Left: the last paragraph mark, the last block style, the last text style.
    ASSERT_EQ(flow.entry_count(), 4u);
    // The cursor is still at index 0, but the record there is now the second paragraph mark: only
    // that one was written with flags of 1.
    EXPECT_EQ(c.kind(), uint32_t(FLOW_BREAK_MARK));
    EXPECT_EQ(c.item<BreakMark>()->flags, 1);
    c.advance();
    ASSERT_EQ(c.kind(), uint32_t(FLOW_BLOCK_STYLE));
    EXPECT_EQ(c.item<BlockStyle>()->flags, BLOCK_FIRST_LINE);
    c.advance();
    ASSERT_EQ(c.kind(), uint32_t(FLOW_TEXT_STYLE));
    EXPECT_EQ(c.text_style()->flags(), TEXT_BOLD);
}

// Composing a line has to hand the value of a section mark on to the page while it passes over the
// mark. The end mark behind it then finishes the line and closes the area.
TEST(LineEnds, SectionMarksReachTheFlowsOwner)
{
    Column col(u"");
    SectionMark section;
    section.value = 0x123456;
    section.flag = 1;
    EXPECT_TRUE(col.flow.append_record(section, 0));
    BreakMark end;
    end.code = BREAK_END;
    EXPECT_TRUE(col.flow.append_record(end, 1));
    LayoutArea area = LayoutArea::of({0, 0, 100, 100});
    bool fits = false, first = true;
    uint8_t not_table = 1;
    FlowCursor c = col.flow.cursor_at_start();
    ASSERT_TRUE(composeLine(col.pass, area, c, fits, first, not_table));
    EXPECT_TRUE(col.page.has_section);
    EXPECT_EQ(col.page.section_value, 0x123456);
    EXPECT_TRUE(area.full) << "the end of the text closes the area";
}

// ---- vertical metrics ----

TEST(LineMetricsCompute, BaselineLeadingAndObjects)
{
    struct Object {
        uint32_t align;
        int32_t height, descent, vspace;
    };
    // The font has 12 pixels above the baseline and 4 below, and an object adds only what goes
    // beyond them. A middle object is centred on the text, 4 pixels above the baseline: of 20
    // pixels, 14 lie above it and 6 below. Vspace counts on both sides: 30 + 2 above, while the 2
    // below disappear in the font's 4.
    struct Case {
        const char* label;
        bool text;
        // Leading in quarters of the font height: 2 adds 16 * 2 / 4 = 8 pixels, 4 of them above
        // the baseline, which moves from 12 to 16. A line without text ignores it.
        int32_t factor;
        std::vector<Object> objects;
        // For objects placed against the whole line, the taller one sets the height and its
        // alignment decides where the text goes. At 40 pixels, absolute bottom puts the baseline
        // at 40 - 4 = 36, and absolute middle puts it at (40 - 16) / 2 + 12 = 24.
        int32_t height, baseline;
    } cases[] = {
        {"text", true, 0, {}, 16, 12},
        {"leading of two quarters, larger half above", true, 2, {}, 24, 16},
        {"leading of one quarter", true, 1, {}, 20, 14},
        {"baseline object", true, 0, {{OBJECT_ALIGN_BASELINE, 30, 5, 0}}, 30, 25},
        {"baseline object with vspace", true, 0, {{OBJECT_ALIGN_BOTTOM, 30, 0, 2}}, 36, 32},
        {"middle object", true, 0, {{OBJECT_ALIGN_MIDDLE, 20, 0, 0}}, 20, 14},
        {"text-top object", true, 0, {{OBJECT_ALIGN_TEXT_TOP, 30, 0, 0}}, 30, 12},
        {"top object", true, 0, {{OBJECT_ALIGN_TOP, 40, 0, 0}}, 40, 12},
        {"absolute bottom", true, 0, {{OBJECT_ALIGN_ABS_BOTTOM, 40, 0, 0}}, 40, 36},
        {"absolute middle", true, 0, {{OBJECT_ALIGN_ABS_MIDDLE, 40, 0, 0}}, 40, 24},
        {"no text: the tall object alone", false, 2, {{OBJECT_ALIGN_TOP, 40, 0, 0}}, 40, 0},
        {"no text: middle objects count as tall", false, 0, {{OBJECT_ALIGN_MIDDLE, 20, 0, 0}}, 20,
            10},
        {"larger tall object keeps its placement", true, 0,
            {{OBJECT_ALIGN_ABS_BOTTOM, 40, 0, 0}, {OBJECT_ALIGN_TOP, 30, 0, 0}}, 40, 36},
    };
    for (const Case& c : cases) {
        LineMetrics m;
        m.factor = c.factor;
        if (c.text) {
            m.add_font(12, 4);
            m.flags |= METRICS_HAS_TEXT;
        }
        for (const Object& o : c.objects)
            m.add_object(o.align, o.height, o.descent, o.vspace);
        EXPECT_EQ(m.height(), c.height) << c.label;
        EXPECT_EQ(m.baseline(), c.baseline) << c.label;
    }
}

TEST(LineMetricsCompute, SpacingAndBorderLinesAddToTheHeight)
{
    LineMetrics m;
    m.add_font(12, 4);
    m.flags |= METRICS_HAS_TEXT | METRICS_TOP_BORDER | METRICS_BOTTOM_BORDER;
    m.space_before = 5;
    m.space_after = 7;
    // Each border line takes one pixel: the font's 16, the spacing of 5 and 7, and 2 for the
    // borders. The top and bottom spacing each include their own border pixel.
    EXPECT_EQ(m.height(), 16 + 5 + 7 + 2);
    EXPECT_EQ(m.top_spacing(), 6);
    EXPECT_EQ(m.bottom_spacing(), 8);
    m.reset();
    EXPECT_EQ(m.flags & (METRICS_TOP_BORDER | METRICS_HAS_TEXT), 0);
    EXPECT_EQ(m.space_before, 0);
}

TEST(LineExtentsFit, IndentsAndBorders)
{
    BlockStyle block;
    block.left_indent = LayoutLength::pixels(10);
    block.first_line_indent = LayoutLength::em(2);
    block.right_indent = LayoutLength::percent(10);
    LineExtents e;
    // The first line adds its indent to the left one: 10 + 2 * 16 = 42. The percentage is taken of
    // the width of 200, which gives 20 on the right.
    e.set_indents(block, true, 16, 200);
    EXPECT_EQ(e.left, 42);
    EXPECT_EQ(e.right, 20);
    e.flags = EXTENTS_BORDERED;
    LayoutArea area = LayoutArea::of({0, 0, 200, 100});
    // The borders take 4 pixels of the width beside the indents, which leaves 134.
    EXPECT_EQ(e.fit_to_area(area), 200 - 42 - 20 - 4);
    LayoutArea narrow = LayoutArea::of({0, 0, 50, 100});
    // The indents and borders need 66 of the 50 pixels. The call clears the indents in the extents
    // themselves, so it has to come after the check with the wide area.
    EXPECT_EQ(e.fit_to_area(narrow), 46) << "indents that leave no room are dropped";
    EXPECT_EQ(e.left, 0);
}

// ---- objects ----

// A flow of one object item and the end of the text, composed directly.
struct ObjectLine {
    Column col {u""};
    LayoutArea area;
    bool fits = false;
    // A copy of the object's record after composition, with the size and alignment the line gave
    // it. A display width of 0 means it was not placed.
    InlineObjectItem placed;

    // Builds the flow, composes one line and keeps the outcome in the members, so a test only has
    // to read them. The parameter first is a local copy, and what composition writes to it is not
    // kept.
    ObjectLine(int32_t w0, int32_t h0, uint8_t flags, Rect area_rect, int32_t used, bool first,
        const char16_t* before = nullptr, int32_t minimum_width = 0)
        : area(LayoutArea::of(area_rect))
    {
        // Height taken by earlier lines is set directly, without composing them.
        area.used = used;
        if (before) {
            TextRun run;
            run.text = SharedWString(before);
            EXPECT_TRUE(col.flow.append_text(run, 0));
        }
        InlineObjectItem item;
        item.natural_width = w0;
        item.natural_height = h0;
        item.minimum_width = minimum_width;
        item.flags = flags;
        // An alignment other than the baseline, so that a test can see when composition changes
        // it.
        item.vertical_align = OBJECT_ALIGN_TOP;
        EXPECT_TRUE(col.flow.append_object(item, 1));
        BreakMark end;
        end.code = BREAK_END;
        EXPECT_TRUE(col.flow.append_record(end, 2));
        FlowCursor c = col.flow.cursor_at_start();
        uint8_t not_table = 1;
        EXPECT_TRUE(composeLine(col.pass, area, c, fits, first, not_table));
        // Composition writes the display size into the record in the flow, not into the local
        // item, so the result has to be fetched from there.
        for (FlowCursor k = col.flow.cursor_at_start(); !k.at_end(); k.advance())
            if (k.kind() == FLOW_OBJECT)
                placed = *k.object_item();
    }
};

// With the aspect kept, the other side follows and is rounded down: 300 lowered to 100 makes a
// width of 100 * 100 / 300 = 33. With 20 of 100 pixels used, 80 are left, more than three
// quarters, and the picture becomes 26 by 80. With 50 used it keeps its size and reports that it
// does not fit. The huge one is limited by the height, not by the width.
TEST(ObjectSizing, PicturesShrinkToTheLineAndThePage)
{
    constexpr uint8_t SCALE = OBJECT_MAY_SCALE, KEEP = OBJECT_MAY_SCALE | OBJECT_KEEP_ASPECT;
    struct Case {
        const char* label;
        int32_t w0, h0;
        uint8_t flags;
        Rect area;
        int32_t used;
        bool first;
        int32_t w, h;
        bool fits;
    } cases[] = {
        {"narrowed, aspect kept", 400, 300, KEEP, {0, 0, 200, 1000}, 0, true, 200, 150, true},
        {"narrowed only", 400, 300, SCALE, {0, 0, 200, 1000}, 0, true, 200, 300, true},
        {"lowered on the first line", 100, 300, KEEP, {0, 0, 200, 100}, 0, true, 33, 100, true},
        {"lowered with three quarters left", 100, 300, KEEP, {0, 0, 200, 100}, 20, false, 26, 80,
            true},
        {"kept whole with less left: next page", 100, 300, KEEP, {0, 0, 200, 100}, 50, false, 100,
            300, false},
        {"not scalable: squeezed into the empty line", 400, 300, OBJECT_KEEP_ASPECT,
            {0, 0, 200, 1000}, 0, true, 200, 150, true},
        {"not scalable, no aspect", 400, 300, 0, {0, 0, 200, 1000}, 0, true, 200, 300, true},
        {"huge picture", 65535, 65535, KEEP, {0, 0, 200, 100}, 0, true, 100, 100, true},
    };
    for (const Case& c : cases) {
        ObjectLine line(c.w0, c.h0, c.flags, c.area, c.used, c.first);
        EXPECT_EQ(line.placed.display_width, c.w) << c.label;
        EXPECT_EQ(line.placed.display_height, c.h) << c.label;
        EXPECT_EQ(line.fits, c.fits) << c.label;
    }
}

TEST(ObjectSizing, AnObjectThatDoesNotFitAfterTextStartsTheNextLine)
{
    // The text takes 32 pixels and the object 100, together more than the 120 of the line.
    ObjectLine line(100, 20, OBJECT_INLINE, {0, 0, 120, 100}, 0, true, u"abcd");
    EXPECT_EQ(line.placed.display_width, 0) << "not placed on this line";
    FlowCursor c = line.col.flow.cursor_at_start();
    ASSERT_EQ(c.kind(), uint32_t(FLOW_LINE));
    EXPECT_TRUE(c.item<LineBox>()->flags & LINE_WRAPPED);
    // The object alone on an empty line sits on the baseline.
    ObjectLine alone(50, 20, 0, {0, 0, 120, 100}, 0, true);
    EXPECT_EQ(alone.placed.vertical_align, uint32_t(OBJECT_ALIGN_BASELINE));
    EXPECT_EQ(alone.placed.display_width, 50);
}

// After "abcd" a line of 150 pixels has 118 left, which is less than the natural 124 but more than
// the least of 44, so the control is narrowed. A line of 60 has only 28 left, and the control goes
// to the next one. When it is alone it is narrowed to the line even below its least, since no
// other line would offer more.
TEST(ObjectSizing, AControlShrinksToTheRestOfTheLineButNotBelowItsLeast)
{
    // A text field's sizes: natural 124 pixels, least 44 (four characters).
    struct Case {
        const char* label;
        int32_t line_width;
        const char16_t* before;
        int32_t minimum;
        int32_t width; // 0: not placed on this line
        bool wrapped;
    } cases[] = {
        {"fits whole", 200, nullptr, 44, 124, false},
        {"alone: narrowed to the line", 100, nullptr, 44, 100, false},
        {"alone: exactly its least", 44, nullptr, 44, 44, false},
        {"after text: takes the rest of the line", 150, u"abcd", 44, 0, false},
        {"after text: the rest is below its least, next line", 60, u"abcd", 44, 0, true},
        {"without a least it goes to the next line", 150, u"abcd", 0, 0, true},
        {"alone on a line below its least: squeezed as any object", 30, nullptr, 44, 30, true},
    };
    for (const Case& c : cases) {
        // Names the case in failures reported from inside the constructor of ObjectLine too, where
        // the label is not known.
        SCOPED_TRACE(c.label);
        ObjectLine line(
            124, 20, OBJECT_INLINE, {0, 0, c.line_width, 100}, 0, true, c.before, c.minimum);
        FlowCursor k = line.col.flow.cursor_at_start();
        ASSERT_EQ(k.kind(), uint32_t(FLOW_LINE));
        EXPECT_EQ((k.item<LineBox>()->flags & LINE_WRAPPED) != 0, c.wrapped);
        // The one row with text before it and no wrap is checked by range; the width of 0 in the
        // table is not compared for it.
        if (c.before && !c.wrapped) {
            // The field follows the text and ends at the line's end.
            EXPECT_GT(line.placed.display_width, c.minimum);
            EXPECT_LT(line.placed.display_width, c.line_width);
        } else {
            EXPECT_EQ(line.placed.display_width, c.width);
        }
    }
}

// ---- whole columns ----

// The document's characters on the lines, in order, without spaces.
std::u16string characters_of(const std::vector<Line>& lines)
{
    std::u16string all;
    for (const Line& l : lines)
        all += l.plain;
    return all;
}

std::u16string without_spaces(std::u16string text)
{
    std::erase(text, u' ');
    return text;
}

// Holds curly quotes for the break rules, and words wider than the narrow columns: the longest has
// 34 letters, 272 pixels at 8 each, so even a column of 200 has to split it.
const char16_t* const PROSE
    = u"Permission is hereby granted, free of charge, to any person obtaining a copy of this "
      u"software and associated documentation files (the \u201CSoftware\u201D), to deal in the "
      u"Software without restriction, including without limitation the rights to use, copy, "
      u"modify, merge, publish, distribute, sublicense, and/or sell copies of the Software. "
      u"Incomprehensibilities notwithstanding, supercalifragilisticexpialidocious words wrap.";

// The widths go from half a character, where each line holds a single one, to 100 characters. The
// comparison finds lost, repeated and reordered text alike; hyphens added at a split are not part
// of the plain text.
TEST(ColumnLayout, NoTextIsLostAtAnyWidth)
{
    std::u16string prose(PROSE);
    for (int32_t width : {4, 16, 40, 100, 200, 400, 800}) {
        Column col(prose);
        std::vector<Line> lines = col.lay_all(width, 200);
        EXPECT_EQ(characters_of(lines), without_spaces(prose)) << "width " << width;
        for (const Line& l : lines)
            if (l.plain.size() > 1) {
                EXPECT_LE(l.text_width, width) << "width " << width << ": " << l.text;
            }
    }
}

TEST(ColumnLayout, AVeryLongWordIsCutIntoLinesThatHoldAllOfIt)
{
    std::u16string word(50000, u'm');
    // A dash of the document in the middle of the word: unlike the added hyphens it has to show up
    // in the compared characters.
    word[20000] = u'-';
    Column col(word);
    std::vector<Line> lines = col.lay_all(200, 400);
    EXPECT_EQ(characters_of(lines), word);
    // A line of 200 pixels holds 25 characters. One place goes to the added hyphen, so there are
    // about 50000 / 24 = 2083 lines; with 25 letters on each there would be just 2000.
    EXPECT_GT(lines.size(), 2000u);
    for (const Line& l : lines)
        EXPECT_LE(l.text_width, 200) << l.text;
}

TEST(ColumnLayout, RealFontsKeepEveryLineInsideTheColumn)
{
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 400, 300, false));
    // The window is shown without being activated, and its messages are handled before drawing
    // begins.
    platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    platform::pump_messages();
    dc.begin_draw(false);
    // The measure works on the drawing context and the columns keep a pointer to it, so it is used
    // between begin_draw and end_draw and has to outlive each column below.
    DrawingMeasure measure(dc);
    std::u16string prose(PROSE);
    for (int32_t width : {50, 200, 400}) {
        Column col(prose, &measure);
        std::vector<Line> lines = col.lay_all(width, 300);
        EXPECT_GT(lines.size(), 2u);
        EXPECT_EQ(characters_of(lines), without_spaces(prose)) << "width " << width;
        // The value -1 stands for no line seen yet.
        int32_t y = -1;
        for (const Line& l : lines) {
            if (l.plain.size() > 1) {
                EXPECT_LE(l.text_width, width) << l.text;
            }
            EXPECT_GT(l.box.height, 0);
            EXPECT_GE(l.box.baseline, 1);
            // Lines must go downwards within an area. A line at 0 opens a new area, where the
            // positions start again, so it is not compared with the one before.
            if (y >= 0 && l.box.y > 0) {
                EXPECT_GT(l.box.y, y);
            }
            y = l.box.y;
        }
    }
    dc.end_draw();
}

} // namespace
} // namespace quil
