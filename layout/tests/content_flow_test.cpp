// Content flows: entries and per-kind arrays stay in step through appends,
// insertions, removals, copies and splits; cursors count per kind; counted
// items go back exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/content_flow.h"
#include "layout/inline_objects.h"

namespace quil {
namespace {

// Walks the flow and checks that every entry's item index is the number of
// entries of its kind before it, and that the arrays hold no more.
void expect_in_step(const ContentFlow& flow)
{
    // Counts the entries of each kind met so far. Because the tally is raised after the
    // comparison, it holds just the entries before the cursor, which is also the cursor entry's
    // place in its kind's array.
    uint32_t seen[FLOW_KIND_COUNT] = {};
    FlowCursor c = flow.cursor_at_start();
    for (uint32_t i = 0; i < flow.entry_count(); ++i) {
        ASSERT_FALSE(c.at_end());
        ASSERT_EQ(c.index(), i);
        // Kinds other than the entry's own are compared as well, so a cursor that raises the wrong
        // count on a step is caught at the next entry.
        for (uint32_t k = 0; k < FLOW_KIND_COUNT; ++k)
            ASSERT_EQ(c.count(k), seen[k]) << "entry " << i << " kind " << k;
        ++seen[c.kind()];
        c.advance();
    }
    EXPECT_TRUE(c.at_end());
    // The end cursor's counts must equal the array sizes. With the fixture's flow, both are 3 for
    // FLOW_TEXT.
    FlowCursor end = flow.cursor_at_end();
    for (uint32_t k = 0; k < FLOW_KIND_COUNT; ++k) {
        EXPECT_EQ(seen[k], flow.item_count(k)) << k;
        EXPECT_EQ(end.count(k), seen[k]) << k;
    }
}

// Makes a run with only its position and text set; its offset in the flow is given separately when
// it is appended or inserted.
TextRun run(const char16_t* text, int32_t x = 0)
{
    TextRun r;
    r.x = x;
    r.text = SharedWString(text);
    return r;
}

std::u16string text_of(const TextRun* r)
{
    // A run without characters may give a null pointer, from which a std::u16string must not be
    // built, so an empty literal stands in. This relies on such a run having length 0.
    return std::u16string(r->text.chars() ? r->text.chars() : u"", r->text.length());
}

FlowCursor cursor_at(const ContentFlow& flow, uint32_t index)
{
    // Steps from the start, so the counts are built up by advance(). The index may be at most
    // entry_count(), which gives the end; a larger one would loop forever, since advance() stays
    // put at the end.
    FlowCursor c = flow.cursor_at_start();
    while (c.index() < index)
        c.advance();
    return c;
}

// The kinds of the entries, in order.
std::vector<uint32_t> kinds(const ContentFlow& flow)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < flow.entry_count(); ++i)
        out.push_back(flow.entry(i).kind);
    return out;
}

// The fixture keeps one reference to the link and one to the picture for itself. Once SetUp's
// locals are gone the flow holds one more of each, so tests start from a count of 2.
struct Flow : ::testing::Test {
    ContentFlow flow;
    LinkActionRef link = make_counted<LinkAction>();
    Ref<InlineObject> picture = make_counted<HorizontalRule>();

    // block style, style, "one", break, "two", object, line, "three"
    void SetUp() override
    {
        BlockStyle block;
        block.alignment = ALIGN_CENTER;
        TextStyle style;
        style.link = link;
        BreakMark mark;
        mark.code = BREAK_LINE;
        InlineObjectItem object;
        object.object = picture;
        object.display_width = 40;
        LineBox line;
        line.width = 300;
        // Offsets follow the text: both styles share 10 with "one", whose three characters lead to
        // the break at 13. "two" runs from 14 to 17, the object takes 17, and "three" goes from 18
        // to the end offset, 18 + 5 = 23.
        ASSERT_TRUE(flow.append_record(block, 10));
        ASSERT_TRUE(flow.append_style(style, 10));
        ASSERT_TRUE(flow.append_text(run(u"one"), 10));
        ASSERT_TRUE(flow.append_record(mark, 13));
        ASSERT_TRUE(flow.append_text(run(u"two"), 14));
        ASSERT_TRUE(flow.append_object(object, 17));
        ASSERT_TRUE(flow.append_record(line, 18));
        ASSERT_TRUE(flow.append_text(run(u"three"), 18 | FLOW_GENERATED));
        flow.set_end_offset(23);
    }
};

TEST_F(Flow, CursorWalksAndCounts)
{
    expect_in_step(flow);
    EXPECT_EQ(kinds(flow),
        (std::vector<uint32_t> {FLOW_BLOCK_STYLE, FLOW_TEXT_STYLE, FLOW_TEXT, FLOW_BREAK_MARK,
            FLOW_TEXT, FLOW_OBJECT, FLOW_LINE, FLOW_TEXT}));
    FlowCursor c = cursor_at(flow, 4);
    EXPECT_EQ(c.kind(), FLOW_TEXT);
    EXPECT_EQ(text_of(c.text_run()), u"two");
    EXPECT_EQ(c.offset(), 14u);
    // Stepping from "two" back to the break mark lowers the break count, not the text count: "one"
    // is still the single run before the cursor.
    c.step_back();
    EXPECT_EQ(c.kind(), FLOW_BREAK_MARK);
    EXPECT_EQ(c.item<BreakMark>()->code, BREAK_LINE);
    EXPECT_EQ(c.count(FLOW_TEXT), 1u);
    EXPECT_EQ(cursor_at(flow, 0).item<BlockStyle>()->alignment, ALIGN_CENTER);
    EXPECT_EQ(cursor_at(flow, 1).text_style()->link, link);
    EXPECT_EQ(cursor_at(flow, 5).object_item()->display_width, 40);
    EXPECT_EQ(cursor_at(flow, 6).item<LineBox>()->width, 300);
    // The generated bit is not part of the offset; at the end the end offset.
    EXPECT_EQ(cursor_at(flow, 7).offset(), 18u);
    EXPECT_EQ(flow.cursor_at_end().offset(), 23u);
    EXPECT_TRUE(flow.cursor_at_end().at_end());
    FlowCursor last = flow.cursor_at_end();
    // At the end there is no entry, so kind() gives a value one past the last kind. It must not be
    // used to index an array by kind, as expect_in_step does, without testing at_end() first.
    EXPECT_EQ(last.kind(), FLOW_KIND_COUNT);
    last.advance(); // nothing to step over
    EXPECT_EQ(last, flow.cursor_at_end());
    EXPECT_EQ(last.count(FLOW_TEXT), 3u);
    EXPECT_LT(cursor_at(flow, 2), cursor_at(flow, 3));
    EXPECT_EQ(cursor_at(flow, 3), cursor_at(flow, 3));

    uint32_t first = 0, end = 0;
    EXPECT_TRUE(flow.first_offset(first));
    EXPECT_EQ(first, 10u);
    flow.offset_span(first, end);
    EXPECT_EQ(end, 23u);
    // With no entries the end offset serves as the first offset. An end offset of 0 counts as
    // having none, and the call then returns false.
    ContentFlow empty;
    empty.set_end_offset(5);
    EXPECT_TRUE(empty.first_offset(first));
    EXPECT_EQ(first, 5u);
    empty.set_end_offset(0);
    EXPECT_FALSE(empty.first_offset(first));
}

TEST_F(Flow, InsertKeepsKindsInStep)
{
    FlowCursor at = cursor_at(flow, 4); // before "two"
    // Taken before the insertion, when "one" and "two" precede "three", so it is 2. Afterwards
    // "three" stands at index 8 with 3 runs before it.
    uint32_t later_runs = cursor_at(flow, 7).count(FLOW_TEXT);
    ASSERT_TRUE(flow.insert_text(at, run(u"new"), 14));
    expect_in_step(flow);
    EXPECT_EQ(text_of(cursor_at(flow, 4).text_run()), u"new");
    EXPECT_EQ(text_of(cursor_at(flow, 5).text_run()), u"two");
    // Later runs moved one place, and cursors at later positions count one more.
    EXPECT_EQ(cursor_at(flow, 8).count(FLOW_TEXT), later_runs + 1);
    EXPECT_EQ(text_of(cursor_at(flow, 8).text_run()), u"three");

    SectionMark section {7, 1};
    ASSERT_TRUE(flow.insert_record(flow.cursor_at_start(), section, 9));
    TextStyle style;
    // The section mark has pushed the linked style to index 2, so the new style goes in right
    // behind it, before "one". The linked style must keep the first place in the style array.
    ASSERT_TRUE(flow.insert_style(cursor_at(flow, 3), style, 10));
    InlineObjectItem object;
    object.object = picture;
    // Inserting at the end cursor acts as an append, here behind "three".
    ASSERT_TRUE(flow.insert_object(flow.cursor_at_end(), object, 22));
    // Drops the local's hold so that the count below is exact: one for the fixture and one for
    // each of the two object items, 3 in all.
    object.object.reset();
    expect_in_step(flow);
    EXPECT_EQ(flow.cursor_at_start().item<SectionMark>()->value, 7);
    EXPECT_EQ(flow.item_count(FLOW_TEXT_STYLE), 2u);
    EXPECT_EQ(cursor_at(flow, 2).text_style()->link, link); // the old style moved up
    EXPECT_EQ(picture->references(), 3);
}

TEST_F(Flow, RemovingReleasesOnce)
{
    EXPECT_EQ(link->references(), 2);
    EXPECT_EQ(picture->references(), 2);
    flow.remove_at(cursor_at(flow, 1)); // the style
    EXPECT_EQ(link->references(), 1);
    expect_in_step(flow);
    EXPECT_EQ(kinds(flow).size(), 7u);
    // With the style gone, later entries have moved down one, so the object is at 4 instead of 5.
    flow.remove_at(cursor_at(flow, 4)); // the object
    EXPECT_EQ(picture->references(), 1);
    expect_in_step(flow);
    EXPECT_EQ(text_of(cursor_at(flow, 3).text_run()), u"two");

    // A range across kinds: the break mark, "two" and the line go.
    flow.remove_range(cursor_at(flow, 2), cursor_at(flow, 5));
    expect_in_step(flow);
    EXPECT_EQ(kinds(flow), (std::vector<uint32_t> {FLOW_BLOCK_STYLE, FLOW_TEXT, FLOW_TEXT}));
    EXPECT_EQ(text_of(cursor_at(flow, 2).text_run()), u"three");
    flow.remove_at(flow.cursor_at_end()); // nothing there
    EXPECT_EQ(flow.entry_count(), 3u);
    flow.clear();
    EXPECT_TRUE(flow.is_empty());
    EXPECT_EQ(flow.end_offset(), 0u);
}

TEST_F(Flow, RemovingTheLastItemOfAKindReleasesIt)
{
    // The vacated slot holds nothing afterwards, even without a later item
    // moving down over it.
    flow.remove_at(cursor_at(flow, 5));
    EXPECT_EQ(picture->references(), 1);
    flow.remove_range(flow.cursor_at_start(), flow.cursor_at_end());
    EXPECT_EQ(link->references(), 1);
    EXPECT_TRUE(flow.is_empty());
    expect_in_step(flow);
}

TEST_F(Flow, CopyAndTake)
{
    // The cast merely yields a distinct non-null pointer. No FlowOwner lives there, so it must not
    // be dereferenced.
    FlowOwner* owner = reinterpret_cast<FlowOwner*>(&flow); // only compared
    flow.set_owner(owner);
    ContentFlow copy;
    ASSERT_TRUE(copy.copy_from(flow));
    expect_in_step(copy);
    EXPECT_EQ(kinds(copy), kinds(flow));
    EXPECT_EQ(copy.end_offset(), 23u);
    EXPECT_EQ(copy.owner(), owner);
    // Copying adds a hold for each counted item: fixture, flow and copy make 3. Text buffers are
    // shared too, not duplicated.
    EXPECT_EQ(link->references(), 3);
    EXPECT_EQ(picture->references(), 3);
    EXPECT_TRUE(
        cursor_at(copy, 2).text_run()->text.same_buffer(cursor_at(flow, 2).text_run()->text));

    ContentFlow moved;
    // Taking hands over the holds instead of adding new ones, so the count stays 3 until moved is
    // cleared. The source is left as a fresh flow, with no entries, end offset or owner.
    moved.take_from(copy);
    EXPECT_TRUE(copy.is_empty());
    EXPECT_EQ(copy.end_offset(), 0u);
    EXPECT_EQ(copy.owner(), nullptr);
    expect_in_step(copy);
    EXPECT_EQ(kinds(moved), kinds(flow));
    EXPECT_EQ(link->references(), 3);
    moved.clear();
    EXPECT_EQ(link->references(), 2);
    EXPECT_EQ(picture->references(), 2);
}

TEST_F(Flow, SplitInTheMiddle)
{
    struct Case {
        const char* what;
        int head_is, tail_is; // 0 this flow, 1 another
    };
    // In each case one part is the flow being split, so split() has to write a result over its own
    // input. Both ways round must give the same two parts.
    for (const Case& c : {Case {"head this", 0, 1}, Case {"tail this", 1, 0}}) {
        ContentFlow source;
        ASSERT_TRUE(source.copy_from(flow));
        ContentFlow other;
        ContentFlow& head = c.head_is ? other : source;
        ContentFlow& tail = c.tail_is ? other : source;
        // The entry at the cursor goes to the tail. Cutting at 4 also cuts the text array, with
        // "one" in the head and "two" and "three" in the tail.
        ASSERT_TRUE(source.split(head, tail, cursor_at(source, 4))) << c.what;
        expect_in_step(head);
        expect_in_step(tail);
        EXPECT_EQ(kinds(head),
            (std::vector<uint32_t> {FLOW_BLOCK_STYLE, FLOW_TEXT_STYLE, FLOW_TEXT, FLOW_BREAK_MARK}))
            << c.what;
        EXPECT_EQ(
            kinds(tail), (std::vector<uint32_t> {FLOW_TEXT, FLOW_OBJECT, FLOW_LINE, FLOW_TEXT}))
            << c.what;
        EXPECT_EQ(head.end_offset(), 14u) << c.what; // tail's first offset
        EXPECT_EQ(tail.end_offset(), 23u) << c.what;
        EXPECT_EQ(text_of(tail.cursor_at_start().text_run()), u"two") << c.what;
        EXPECT_EQ(head.cursor_at_start().item<BlockStyle>()->alignment, ALIGN_CENTER) << c.what;
        // flow, plus the head or tail part: one hold each.
        EXPECT_EQ(link->references(), 3) << c.what;
        EXPECT_EQ(picture->references(), 3) << c.what;
    }
    // Each round's flows are destroyed with the loop body, which brings the counts back to the
    // fixture and its flow.
    EXPECT_EQ(link->references(), 2);
    EXPECT_EQ(picture->references(), 2);
}

TEST_F(Flow, SplitAtTheEnds)
{
    // At the start: head empty with the first item's offset as its end.
    ContentFlow head;
    ASSERT_TRUE(flow.split(head, flow, flow.cursor_at_start()));
    EXPECT_TRUE(head.is_empty());
    EXPECT_EQ(head.end_offset(), 10u);
    EXPECT_EQ(flow.entry_count(), 8u);

    ContentFlow tail;
    // Now the split flow is the head, so its entries all leave for the tail. From here on, tail is
    // the full flow and flow is empty.
    ASSERT_TRUE(flow.split(flow, tail, flow.cursor_at_start()));
    EXPECT_TRUE(flow.is_empty());
    EXPECT_EQ(flow.end_offset(), 10u);
    EXPECT_EQ(tail.entry_count(), 8u);
    EXPECT_EQ(tail.end_offset(), 23u);
    expect_in_step(tail);

    // At the end: tail empty, head keeps the flow's end offset.
    ContentFlow rest;
    ASSERT_TRUE(tail.split(tail, rest, tail.cursor_at_end()));
    EXPECT_TRUE(rest.is_empty());
    EXPECT_EQ(tail.entry_count(), 8u);
    EXPECT_EQ(tail.end_offset(), 23u);
    ContentFlow whole;
    // The reverse of the split before: the entries go to whole, and tail, as its own second part,
    // ends up empty.
    ASSERT_TRUE(tail.split(whole, tail, tail.cursor_at_end()));
    EXPECT_TRUE(tail.is_empty());
    EXPECT_EQ(whole.entry_count(), 8u);
    EXPECT_EQ(whole.end_offset(), 23u);
    // After four splits the link is still held by the fixture and by one flow, now whole.
    EXPECT_EQ(link->references(), 2);

    // An empty flow leaves both empty.
    ContentFlow none, a, b;
    a.set_end_offset(4);
    ASSERT_TRUE(none.split(a, b, none.cursor_at_start()));
    EXPECT_TRUE(a.is_empty() && b.is_empty());
    // One other flow cannot be both parts.
    EXPECT_FALSE(whole.split(a, a, cursor_at(whole, 3)));
    EXPECT_EQ(whole.entry_count(), 8u);
}

TEST(ContentFlowRecords, EveryPlainKindRoundTrips)
{
    ContentFlow flow;
    TableBox table;
    table.placement = Rect {1, 2, 3, 4};
    RowBox row;
    row.cell_count = 3;
    CellBox cell;
    cell.row_span = 2;
    cell.box.decoration.set_borders(1, 2, Colour::rgb(1, 2, 3));
    ASSERT_TRUE(flow.append_record(table, 1));
    ASSERT_TRUE(flow.append_record(row, 2));
    ASSERT_TRUE(flow.append_record(cell, 3));
    for (int i = 0; i < 40; ++i) // across several pages of each array
        ASSERT_TRUE(flow.append_record(cell, uint32_t(4 + i)));
    // The pointer is to a CellBox, so taking it as a text run would misread it; the call has to
    // refuse by kind.
    EXPECT_FALSE(flow.append_item(FLOW_TEXT, &cell, 5)); // not a plain kind
    expect_in_step(flow);
    EXPECT_EQ(cursor_at(flow, 0).item<TableBox>()->placement, (Rect {1, 2, 3, 4}));
    EXPECT_EQ(cursor_at(flow, 1).item<RowBox>()->cell_count, 3u);
    // Table, row and 41 cells make 43 entries, so 42 is the last one. Entry n has offset n + 1.
    const CellBox* back = cursor_at(flow, 42).item<CellBox>();
    EXPECT_EQ(back->row_span, 2u);
    EXPECT_EQ(back->box.decoration.sides[SIDE_RIGHT].border_colour, Colour::rgb(1, 2, 3));
    // Removes 38 of the 41 cells. The last three, at offsets 41 to 43, move down to indexes 2 to
    // 4.
    flow.remove_range(cursor_at(flow, 2), cursor_at(flow, 40));
    expect_in_step(flow);
    EXPECT_EQ(flow.item_count(FLOW_CELL), 3u);
    EXPECT_EQ(cursor_at(flow, 2).offset(), 41u);
    // Giving up spare room must not disturb the remaining records, so the last cell is read again
    // afterwards.
    flow.shrink();
    EXPECT_EQ(cursor_at(flow, 4).item<CellBox>()->row_span, 2u);
}

} // namespace
} // namespace quil
