// Frame sets: pane sizes of every kind (shares filled exactly, the product
// first, a negative rest clamped), auto-size panes, the preview pane and its
// border, focus moves across panes, and sets built from books' trees (panes
// of the pane classes only, duplicates dropped, child frames reused across
// rebuilds, trees beyond the bounds refused, "_main" whenever a tree cannot
// be built).
#include "browser/frame_set.h"

#include "platform/ui/window_system.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace frame_set_test {

// Widens byte by byte, so it fits the plain ASCII names used in these tests and does no decoding.
SharedWString name_of(const std::string& s)
{
    std::u16string w(s.begin(), s.end());
    return SharedWString(w.data(), uint32_t(w.size()));
}

// The reverse of name_of: each 16-bit unit is cut to one char, so only ASCII text comes back
// unchanged.
std::string ascii(const SharedWString& t)
{
    std::string o;
    for (uint32_t i = 0; i < t.length(); ++i)
        o += char(t[i]);
    return o;
}

// Stands in for a pane's real content. It takes the whole rectangle offered and hands back an
// empty rest, so area holds exactly what the frame set gave the pane at its last layout.
class PaneWidget : public Widget {
public:
    bool hit_test(const Point&) override { return false; }
    void layout(const Rect& available, Rect& remaining) override
    {
        area = available;
        remaining = Rect();
    }
    int32_t z_order() override { return 0; }
    Rect area;
};

// A pane frame without a document. The tests set needs, items and fail_show to choose its answers,
// and read the other fields to see what the frame set or the builder asked of it.
class FakeFrame : public PaneChildFrame {
public:
    Widget& pane_widget() override { return widget; }
    bool content_height(int32_t width, int32_t& height) override
    {
        // A negative needs means the content cannot tell its height; height is then left
        // untouched.
        if (needs < 0)
            return false;
        height = needs;
        return true;
    }
    int32_t focusable_count() override { return items; }
    bool focus_edge(bool forward) override
    {
        // With no items the frame refuses focus and counts no call, which is how a pane that must
        // be skipped is modelled.
        if (!items)
            return false;
        focused_forward = forward;
        ++focus_calls;
        return true;
    }
    // The comparison is done in 64 bits so that the initial part of -1 matches no 32-bit offset,
    // 0xFFFFFFFF included: a new frame shows no part at all, not even the one at offset 0.
    bool shows_part(uint32_t offset) override { return part == int64_t(offset); }
    void go_to_first_page() override { ++first_pages; }
    bool show_part(uint32_t offset) override
    {
        // A refused part leaves the earlier one recorded, as nothing new is shown.
        if (fail_show)
            return false;
        part = offset;
        return true;
    }
    void set_pane_modes(bool scroll, bool selectable_on) override
    {
        scroll_mode = scroll;
        selectable = selectable_on;
    }

    PaneWidget widget;
    int32_t needs = -1;
    int32_t items = 0;
    int focus_calls = 0;
    bool focused_forward = false;
    int64_t part = -1;
    int first_pages = 0;
    bool fail_show = false;
    bool scroll_mode = false;
    // Starts as true, the opposite of what the menu pane is expected to get, so a false here
    // proves that set_pane_modes was called.
    bool selectable = true;
};

// Plays the browser frame around a frame set: it lends its own main frame and makes child frames
// on request. Ownership of a child goes to the caller, while main stays a member, so a frame set
// must never free it.
class FakeOwner : public FrameSetOwner {
public:
    FramePaneFrame& main_frame() override { return main; }
    void set_main_modes(bool as_pane) override { main_as_pane = as_pane; }
    std::unique_ptr<PaneChildFrame> create_child_frame() override
    {
        // A refusal returns before the counter, so created counts only the frames really handed
        // out.
        if (refuse)
            return nullptr;
        ++created;
        auto frame = std::make_unique<FakeFrame>();
        // The switch is copied into the frame when it is made; setting it on the owner later does
        // not reach frames that already exist.
        frame->fail_show = fail_show;
        return frame;
    }
    FakeFrame main;
    bool main_as_pane = false;
    int created = 0;
    bool refuse = false;
    bool fail_show = false;
};

// ---- sizes ----

struct PaneSpec {
    // The unit of size depends on kind: a weight among the shares, a percentage of the total,
    // pixels, or pixels multiplied by the set's scale.
    int32_t size;
    PaneSizeKind kind;
};

// Lays out one pane for each spec in a single set and returns their sizes along the direction of
// the split: heights when vertical, widths otherwise. The other dimension is a fixed 80 and is not
// reported.
std::vector<int32_t> extents(
    const std::vector<PaneSpec>& specs, int32_t total, bool vertical = true, int32_t scale = 1)
{
    // Sized once and never grown afterwards, because add_pane is given references to the elements
    // and a reallocation would leave them dangling.
    std::vector<FakeFrame> frames(specs.size());
    FrameSetWidget set(vertical);
    set.set_scale(scale);
    for (size_t i = 0; i < specs.size(); ++i)
        EXPECT_TRUE(set.add_pane(frames[i], name_of("p" + std::to_string(i)), specs[i].size,
            specs[i].kind, false, false));
    Rect left;
    set.layout(vertical ? Rect {0, 0, 80, total} : Rect {0, 0, total, 80}, left);
    std::vector<int32_t> out;
    for (size_t i = 0; i < specs.size(); ++i) {
        const Rect& r = frames[i].widget.area;
        out.push_back(vertical ? r.height : r.width);
    }
    set.clear();
    return out;
}

// Fixed, scaled and percent panes are measured first and the shares divide what is left. Each row
// gives the total and the size expected for each pane, in order.
TEST(FrameSetLayout, PaneSizes)
{
    const auto share = PaneSizeKind::share;
    const auto percent = PaneSizeKind::percent;
    const auto pixels = PaneSizeKind::pixels;
    const auto scaled = PaneSizeKind::scaled;
    struct Case {
        const char* label;
        std::vector<PaneSpec> panes;
        int32_t total;
        std::vector<int32_t> expected;
        int32_t scale;
    };
    // Three shares of 100 give 33, 33 and 34, so the rounding loss lands in the last pane and no
    // pixel is left over. For weights 100 and 200 in 250, 250 * 100 / 300 is 83 and the other pane
    // gets 167; dividing 250 by 300 first would give 0. A 300 pixel pane in 250 leaves -50, which
    // the share sees as 0. With scale 3, 10 becomes 30 and 70 remain. Without any share, 40 of the
    // 100 stay unused.
    const Case cases[] = {
        {"three equal shares", {{1, share}, {1, share}, {1, share}}, 100, {33, 33, 34}, 1},
        {"a percent and a share", {{25, percent}, {1, share}}, 200, {50, 150}, 1},
        {"shares larger than the rest", {{100, share}, {200, share}}, 250, {83, 167}, 1},
        {"fixed panes larger than the total", {{300, pixels}, {1, share}}, 250, {300, 0}, 1},
        {"scaled and a share", {{10, scaled}, {2, share}}, 100, {30, 70}, 3},
        {"a negative share counts nothing", {{-5, share}, {1, share}}, 90, {0, 90}, 1},
        {"no share", {{50, percent}, {10, pixels}}, 100, {50, 10}, 1},
    };
    for (const Case& c : cases) {
        // Each row runs in both directions, since the arithmetic must not depend on whether
        // heights or widths are divided.
        EXPECT_EQ(extents(c.panes, c.total, true, c.scale), c.expected) << c.label;
        EXPECT_EQ(extents(c.panes, c.total, false, c.scale), c.expected) << c.label << " across";
    }
}

TEST(FrameSetLayout, PanesFollowEachOtherAcrossTheWholeWidth)
{
    FakeFrame a, b;
    FrameSetWidget set(true);
    ASSERT_TRUE(set.add_pane(a, name_of("a"), 20, PaneSizeKind::pixels, false, false));
    ASSERT_TRUE(set.add_pane(b, name_of("b"), 1, PaneSizeKind::share, false, false));
    // Deliberately not empty, so the later check shows that layout itself cleared the rest.
    Rect left {1, 1, 1, 1};
    set.layout({10, 20, 300, 100}, left);
    EXPECT_EQ(a.widget.area, (Rect {10, 20, 300, 20}));
    // The second pane starts at 20 + 20 = 40 and takes the remaining 100 - 20 = 80; x and width
    // are those of the whole set.
    EXPECT_EQ(b.widget.area, (Rect {10, 40, 300, 80}));
    EXPECT_TRUE(left.is_empty());
    EXPECT_EQ(set.last_rect(), (Rect {10, 20, 300, 100}));
    set.clear();
}

// The last argument of add_pane turns on auto-size. The header's 50 percent would be 150 of 300,
// but its content reports 42, so it gets 42 and the share gets 258.
TEST(FrameSetLayout, AutoSizePaneTakesWhatItsContentNeeds)
{
    FakeFrame header, body;
    header.needs = 42;
    FrameSetWidget set(true);
    ASSERT_TRUE(set.add_pane(header, name_of("header"), 50, PaneSizeKind::percent, false, true));
    ASSERT_TRUE(set.add_pane(body, name_of("body"), 1, PaneSizeKind::share, false, false));
    Rect left;
    set.layout({0, 0, 200, 300}, left);
    EXPECT_EQ(header.widget.area.height, 42);
    EXPECT_EQ(body.widget.area.height, 258);
    set.clear();
}

// The preview pane is added with size 0 and takes no room until it is shown. Then it gets 80 of
// the 200 and the list keeps 120.
TEST(FrameSetLayout, PreviewPaneHiddenUntilShownThenBordered)
{
    FakeFrame list, preview;
    FrameSetWidget set(true);
    ASSERT_TRUE(set.add_pane(list, name_of("_main_pane"), 1, PaneSizeKind::share, false, false));
    ASSERT_TRUE(
        set.add_pane(preview, name_of("_preview_pane"), 0, PaneSizeKind::percent, false, false));
    Rect left;
    set.layout({0, 0, 100, 200}, left);
    EXPECT_EQ(list.widget.area.height, 200);
    EXPECT_TRUE(set.border_outer().is_empty());

    // No layout call follows: showing or hiding the pane arranges the set again by itself, within
    // the rectangle of the last layout.
    set.show_preview_pane(true);
    EXPECT_EQ(list.widget.area.height, 120);
    EXPECT_EQ(set.border_outer(), (Rect {0, 120, 100, 80}));
    // The border takes 3 pixels on every side: 100 - 6 = 94 wide and 80 - 6 = 74 high, starting at
    // (3, 123). The preview's widget gets only this inner part.
    EXPECT_EQ(set.border_inner(), (Rect {3, 123, 94, 74}));
    EXPECT_EQ(preview.widget.area, set.border_inner());

    set.show_preview_pane(false);
    EXPECT_EQ(list.widget.area.height, 200);
    EXPECT_TRUE(set.border_outer().is_empty());
    set.clear();
}

TEST(FrameSetLayout, PreviewBorderIsThreeGreyOutlines)
{
    DrawingSurfaceWindow surface {nullptr, true};
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 100, 200, false));
    platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    platform::pump_messages();
    FakeFrame list, preview;
    FrameSetWidget set(true);
    // The set must hang under the window's root widget, because painting starts there.
    ASSERT_TRUE(set.set_parent(&surface.root_widget()));
    ASSERT_TRUE(set.add_pane(list, name_of("_main_pane"), 1, PaneSizeKind::share, false, false));
    ASSERT_TRUE(
        set.add_pane(preview, name_of("_preview_pane"), 0, PaneSizeKind::percent, false, false));
    Rect left;
    set.layout({0, 0, 100, 200}, left);
    set.show_preview_pane(true);
    surface.root_widget().paint(nullptr);
    // Reads back the painted window and masks off the top byte, so that only the colour channels
    // are compared.
    auto pixel = [&](int x, int y) {
        return platform::window_surface(surface.window_handle())->pixel(x, y) & 0xFFFFFFu;
    };
    const uint32_t GREY = 0x969696;
    // Checks the left edge at half the preview's height, y = 160, and the top edge at half its
    // width, x = 50, one outline per step inwards.
    for (int i = 0; i < PREVIEW_BORDER; ++i) {
        EXPECT_EQ(pixel(i, 160), GREY) << i;
        EXPECT_EQ(pixel(50, 120 + i), GREY) << i;
    }
    // One pixel past the border on either side must not be grey: x = 3 is already the preview's
    // inside, and y = 119 is the last row of the list.
    EXPECT_NE(pixel(PREVIEW_BORDER, 160), GREY);
    EXPECT_NE(pixel(50, 119), GREY);
    set.clear();
    set.detach();
}

// ---- panes ----

TEST(FrameSetPanes, FocusMovesToTheNextPaneThatTakesIt)
{
    FakeFrame a, b, c;
    a.items = 2;
    c.items = 3;
    FrameSetWidget set(true);
    ASSERT_TRUE(set.add_pane(a, name_of("a"), 1, PaneSizeKind::share, false, false));
    auto nested = std::make_unique<FrameSetWidget>(false);
    // The outer set takes ownership of the nested one; inner only borrows it and is valid until
    // the outer set is cleared.
    FrameSetWidget* inner = set.add_nested(std::move(nested), name_of("n"), 1, PaneSizeKind::share);
    ASSERT_TRUE(inner);
    ASSERT_TRUE(inner->add_pane(b, name_of("b"), 1, PaneSizeKind::share, false, false));
    ASSERT_TRUE(inner->add_pane(c, name_of("c"), 1, PaneSizeKind::share, false, false));
    // The count goes down into nested sets: 2 for a, 0 for b and 3 for c. contains looks through
    // them too, unlike find_pane.
    EXPECT_EQ(set.focusable_count(), 5);
    EXPECT_TRUE(set.contains(&c.widget));
    ASSERT_TRUE(set.find_pane(name_of("n")));
    EXPECT_FALSE(set.find_pane(name_of("c"))); // panes of nested sets are the nested set's

    set.set_active_child(&a.widget);
    EXPECT_EQ(set.active_pane(), &a.widget);
    EXPECT_EQ(set.focused_frame(), &a);
    EXPECT_TRUE(set.move_focus(true));
    EXPECT_EQ(c.focus_calls, 1); // b takes no focus
    EXPECT_TRUE(c.focused_forward);
    // The fake frame only records the focus call, so the set still counts a as active. Had it
    // moved on to c, going back would reach a, whose two items would accept the focus.
    EXPECT_FALSE(set.move_focus(false)); // nothing before a
    set.clear();
    EXPECT_EQ(set.pane_count(), 0u);
    EXPECT_FALSE(a.widget.parent());
}

// The fifth argument of add_pane marks a pane as kept. Clearing takes both widgets out of the set,
// but reports only the unkept one to the listener.
TEST(FrameSetPanes, ClearHandsOnlyUnkeptPanesToTheListener)
{
    struct Listener : FramePaneListener {
        void pane_released(Widget* child, FramePaneFrame*) override { released.push_back(child); }
        std::vector<Widget*> released;
    } listener;
    FakeFrame kept, given;
    FrameSetWidget set(true);
    set.set_pane_listener(&listener);
    ASSERT_TRUE(set.add_pane(kept, name_of("_main"), 1, PaneSizeKind::share, true, false));
    ASSERT_TRUE(set.add_pane(given, name_of("menu"), 1, PaneSizeKind::share, false, false));
    set.clear();
    EXPECT_EQ(listener.released, (std::vector<Widget*> {&given.widget}));
    EXPECT_FALSE(kept.widget.parent());
}

// ---- building from trees ----

FrameSetEntry entry(const std::string& name, uint32_t offset, int32_t size = 1,
    PaneSizeKind kind = PaneSizeKind::share, uint16_t word = 0,
    std::vector<FrameSetEntry> children = {})
{
    // With only a name and an offset given, the entry is a leaf weighing one share, with a word of
    // 0.
    FrameSetEntry e;
    e.name = name_of(name);
    e.offset = offset;
    e.size = size;
    e.size_kind = kind;
    e.word = word;
    e.children = std::move(children);
    return e;
}

// Lists the direct panes only; a nested set appears once, under its own name.
std::vector<std::string> pane_names(const FrameSetWidget& set)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < set.pane_count(); ++i)
        out.push_back(ascii(set.pane(i).name));
    return out;
}

// A tree with one entry for each rule: a child pane of 20 percent in scroll mode, an entry at
// offset 0 that becomes the main frame, a repeated name, and an entry whose word is not of a pane
// class and which is passed over together with its child.
FrameSetEntry menu_tree()
{
    return entry("", 0, 0, PaneSizeKind::share, 0,
        {entry("menu", 500, 20, PaneSizeKind::percent, FrameSetEntry::SCROLL_MODE),
            entry("text", 0, 1),
            entry("menu", 900, 10, PaneSizeKind::percent), // a second "menu": dropped
            entry("other", 700, 1, PaneSizeKind::share, 0x14, {entry("deep", 800)})});
}

TEST(FrameSetBuilding, PanesOfTheTree)
{
    FakeOwner owner;
    FrameSetBuilder builder(owner);
    FrameSetWidget set;
    ASSERT_TRUE(builder.build_frame_set(set, menu_tree()));
    EXPECT_EQ(pane_names(set), (std::vector<std::string> {"menu", "text"}));
    EXPECT_FALSE(set.vertical());
    // Only "menu" needs a frame of its own; "text" uses the owner's main frame.
    ASSERT_EQ(builder.child_frame_count(), 1u);
    auto* menu = static_cast<FakeFrame*>(builder.child_frame(0));
    // 500 is the offset of the first "menu", so with equal names the earlier entry wins over the
    // one at 900.
    EXPECT_EQ(menu->part, 500);
    EXPECT_TRUE(menu->scroll_mode);
    EXPECT_FALSE(menu->selectable);
    EXPECT_EQ(set.pane(1).frame, &owner.main);
    // The main frame belongs to the owner, so its pane is marked as kept and its frame does not
    // count as a child.
    EXPECT_TRUE(set.pane(1).flags & FramePane::KEEP);
    EXPECT_TRUE(set.pane(0).frame->is_child());
    EXPECT_FALSE(set.pane(1).frame->is_child());
    EXPECT_TRUE(owner.main_as_pane);

    // The same tree again keeps its frames.
    EXPECT_TRUE(builder.build_frame_set(set, menu_tree()));
    EXPECT_EQ(owner.created, 1);
    // The child frame survives the rebuild, so the menu pointer taken above may still be used.
    EXPECT_EQ(builder.child_frame(0), menu);
    // The frame already shows part 500, so it is turned back to its first page. The count is one
    // over both builds.
    EXPECT_EQ(menu->first_pages, 1);
    set.clear();
}

// The root stacks its panes and "body" splits side by side, each direction coming from that
// entry's own word. The frames of both levels are held by the one builder.
TEST(FrameSetBuilding, NestedSets)
{
    FakeOwner owner;
    FrameSetBuilder builder(owner);
    FrameSetWidget set;
    FrameSetEntry tree = entry("", 0, 0, PaneSizeKind::share, FrameSetEntry::VERTICAL,
        {entry("top", 100, 30, PaneSizeKind::pixels),
            entry("body", 0, 1, PaneSizeKind::share, 0,
                {entry("side", 200, 25, PaneSizeKind::percent), entry("_main", 0, 1)})});
    ASSERT_TRUE(builder.build_frame_set(set, tree));
    EXPECT_TRUE(set.vertical());
    EXPECT_EQ(pane_names(set), (std::vector<std::string> {"top", "body"}));
    ASSERT_TRUE(set.pane(1).nested);
    EXPECT_FALSE(set.pane(1).nested->vertical());
    EXPECT_EQ(pane_names(*set.pane(1).nested), (std::vector<std::string> {"side", "_main"}));
    EXPECT_EQ(builder.child_frame_count(), 2u);
    Rect left;
    set.layout({0, 0, 400, 300}, left);
    // "top" takes 30 of the 300 in height, leaving 270 for "body". There "side" takes 25 percent
    // of 400, which is 100, so "_main" starts at x = 100 and is 300 wide.
    EXPECT_EQ(owner.main.widget.area, (Rect {100, 30, 300, 270}));
    set.clear();
}

// Each tree fails for another reason, yet the outcome must be the same: building reports failure,
// and laying out the same tree falls back to a single "_main" pane.
TEST(FrameSetBuilding, WhatCannotBeBuiltLeavesMain)
{
    struct Case {
        const char* label;
        FrameSetEntry tree;
        bool refuse = false;
        bool fail_show = false;
    };
    // Wrapped from the leaf outwards, one level at a time, until the nesting goes past the bound.
    FrameSetEntry deep = entry("leaf", 10);
    for (uint32_t i = 0; i < FRAME_SET_MAX_DEPTH + 1; ++i)
        deep = entry("level" + std::to_string(i), 0, 1, PaneSizeKind::share, 0, {deep});
    std::vector<Case> cases;
    cases.push_back({"no pane entries",
        entry("", 0, 0, PaneSizeKind::share, 0, {entry("x", 5, 1, PaneSizeKind::share, 0x10)})});
    // The flags left out of a row stay false, so each row turns on at most one kind of failure.
    cases.push_back({"a frame that cannot be made", menu_tree(), true});
    cases.push_back({"a part that cannot be shown", menu_tree(), false, true});
    cases.push_back({"deeper than the bound", deep});
    for (const Case& c : cases) {
        FakeOwner owner;
        owner.refuse = c.refuse;
        owner.fail_show = c.fail_show;
        FrameSetBuilder builder(owner);
        FrameSetWidget set;
        EXPECT_FALSE(builder.build_frame_set(set, c.tree)) << c.label;
        EXPECT_TRUE(builder.layout_frame_set(set, &c.tree, true)) << c.label;
        EXPECT_EQ(pane_names(set), (std::vector<std::string> {"_main"})) << c.label;
        // Child frames made before the failure must be gone as well: in the row whose part cannot
        // be shown, a frame has been created by then.
        EXPECT_EQ(builder.child_frame_count(), 0u) << c.label;
        EXPECT_FALSE(owner.main_as_pane) << c.label;
        set.clear();
    }
}

TEST(FrameSetBuilding, SameTreeChangesNothingAndNoTreeIsMain)
{
    FakeOwner owner;
    FrameSetBuilder builder(owner);
    FrameSetWidget set;
    FrameSetEntry tree = menu_tree();
    EXPECT_TRUE(builder.layout_frame_set(set, &tree, true));
    // The result tells whether the set was changed; here the tree is the one already laid out, so
    // the panes stay as they are.
    EXPECT_FALSE(builder.layout_frame_set(set, &tree, false));
    EXPECT_EQ(pane_names(set), (std::vector<std::string> {"menu", "text"}));
    EXPECT_TRUE(builder.layout_frame_set(set, nullptr, true));
    EXPECT_EQ(pane_names(set), (std::vector<std::string> {"_main"}));
    // "_main" is one share of the rest, kept over a clear, never auto-sized.
    EXPECT_EQ(set.pane(0).size, 1);
    EXPECT_EQ(set.pane(0).size_kind, PaneSizeKind::share);
    // Compared as a whole and not by mask, so any further flag on the pane would fail the test.
    EXPECT_EQ(set.pane(0).flags, FramePane::KEEP);
    EXPECT_EQ(builder.child_frame_count(), 0u);
    // Collapsing goes further than laying out no tree: not even "_main" remains.
    builder.collapse_frame_set(set);
    EXPECT_EQ(set.pane_count(), 0u);
}

// A cursor over entries held by the test, as a book's tree is walked.
struct TreeCursor {
    // Borrowed from the test, whose vectors must outlive the cursor and must not grow while it is
    // in use.
    const std::vector<FrameSetEntry>* level = nullptr;
    size_t at = 0;
    bool bad_name = false;
    const FrameSetEntry& e() const { return (*level)[at]; }
    uint16_t word() const { return e().word; }
    uint32_t offset() const { return e().offset; }
    bool name(SharedWString& out) const
    {
        out = e().name;
        // The name is filled in even when failure is reported, so a reader has to heed the result
        // and not the text.
        return !bad_name;
    }
    bool size(int32_t& size, int32_t& kind, bool& auto_size) const
    {
        size = e().size;
        kind = int32_t(e().size_kind);
        auto_size = e().auto_size;
        return true;
    }
    bool has_children() const { return !e().children.empty(); }
    // Moves this cursor down to the first child. There is no way back up, so a reader that still
    // needs the siblings has to enter on a copy.
    bool enter()
    {
        level = &e().children;
        at = 0;
        return !level->empty();
    }
    // After a false result the cursor stands past the end, and its entry must not be read any
    // more.
    bool next() { return ++at < level->size(); }
};

TEST(FrameSetBuilding, TreesAreReadWithinBounds)
{
    std::vector<FrameSetEntry> top {menu_tree()};
    FrameSetEntry read;
    // The cursor starts on the root, the only element of the vector, and the root's children come
    // out below read.
    ASSERT_TRUE(read_frame_set_tree(TreeCursor {&top, 0}, read));
    // All four entries are read, the second "menu" and the non-pane one included: dropping them is
    // the builder's work, not the reader's.
    ASSERT_EQ(read.children.size(), 4u);
    EXPECT_EQ(ascii(read.children[0].name), "menu");
    EXPECT_EQ(read.children[0].size_kind, PaneSizeKind::percent);
    EXPECT_EQ(read.children[3].children.size(), 1u);

    FrameSetEntry deep = entry("leaf", 10);
    // The leaf and its wrappings make FRAME_SET_MAX_DEPTH + 1 levels, one more than the bound's
    // number.
    for (uint32_t i = 0; i < FRAME_SET_MAX_DEPTH; ++i)
        deep = entry("level", 0, 1, PaneSizeKind::share, 0, {deep});
    std::vector<FrameSetEntry> too_deep {deep};
    EXPECT_FALSE(read_frame_set_tree(TreeCursor {&too_deep, 0}, read));

    FrameSetEntry wide = entry("", 0);
    // The children alone reach the bound, and the root above them makes one entry too many.
    wide.children.resize(FRAME_SET_MAX_ENTRIES, entry("x", 1));
    std::vector<FrameSetEntry> too_wide {wide};
    EXPECT_FALSE(read_frame_set_tree(TreeCursor {&too_wide, 0}, read));

    std::vector<FrameSetEntry> broken {menu_tree()};
    // A single name that cannot be read fails the whole tree; no partial tree is accepted.
    EXPECT_FALSE(read_frame_set_tree(TreeCursor {&broken, 0, true}, read));
}

} // namespace frame_set_test
} // namespace quil
