// The page list and its panel: the three styles, rows from a source of any
// length, the icon cache, labels and the italic rule, the empty-list text,
// the accelerating scroll arrows on a fake clock, the mouse and the keys,
// the paging commands, showing a position, and the panel's commands and
// its "LIST" state record (round trip and damaged records).
#include "browser/list_control.h"

#include "browser/list_panel.h"
#include "browser/push_button.h"
#include "browser/tests/frame_fixture.h"
#include "database/object_database.h"
#include "database/record_set.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/reader_command_numbers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::wide;

// Decimal digits are plain ASCII, so widening each char gives correct UTF-16 without a conversion:
// 12 becomes u"12".
std::u16string digits(int32_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Rows of texts with icons and labels; the count is known or not.
class RowsSource : public EntryList {
public:
    // With count_known false the source still has n rows, but count() answers -1. The list then
    // has to find the end by walking, as with a source too costly to count.
    explicit RowsSource(int32_t n, bool count_known = true)
        : m_known(count_known)
    {
        for (int32_t i = 0; i < n; ++i)
            texts.push_back(u"row " + std::u16string(digits(i)));
        // Labels and icons are looked up by the same row number as the texts, so a test that
        // changes the rows must keep the three vectors equally long. An icon of -1 means none.
        labels.resize(size_t(n));
        icons.assign(size_t(n), -1);
    }
    int32_t size() const { return int32_t(texts.size()); }
    // Stepping back from the end gives the last row, and from row 0 or the start it gives row -1,
    // the mark for "before the first". An empty source gives -1 from the end as well. Each call
    // adds to the walk counter, even one that goes nowhere.
    EntryPosition previous(EntryPosition p) override
    {
        ++walks;
        if (p.at_end)
            return EntryPosition::at_row(size() > 0 ? size() - 1 : -1);
        if (p.at_start || p.row == 0)
            return EntryPosition::at_row(-1);
        return EntryPosition::at_row(int32_t(p.row) - 1);
    }
    // From the start the next row is 0; from the last row it is -2, the mark for "past the last".
    // A position already at the end stays as it is, so repeated steps cannot wrap round. In an
    // empty source the first step gives -2 at once.
    EntryPosition next(EntryPosition p) override
    {
        ++walks;
        if (p.at_end)
            return p;
        const int32_t n = p.at_start ? 0 : int32_t(p.row) + 1;
        return EntryPosition::at_row(n < size() ? n : -2);
    }
    void key_text(EntryPosition p, SharedWString& out) override { display_text(p, out); }
    void display_text(EntryPosition p, SharedWString& out) override
    {
        out = p.has_row() ? SharedWString(texts[p.row].c_str()) : SharedWString();
    }
    void entry_extra(EntryPosition, EntryExtra&) override { }
    int32_t icon(EntryPosition p) override { return p.has_row() ? icons[p.row] : -1; }
    void short_id(EntryPosition p, SharedWString& out) override
    {
        out = p.has_row() ? SharedWString(labels[p.row].c_str()) : SharedWString();
    }
    int32_t ordinal(EntryPosition p) override { return p.as_row(); }
    // Numbers outside the rows give the end mark -2 instead of a clamped row. The damaged panel
    // records rely on this: ordinal 30 of 30 rows must not turn into row 29.
    EntryPosition position_at(int32_t o) override
    {
        return EntryPosition::at_row(o >= 0 && o < size() ? o : -2);
    }
    int32_t count() override { return m_known ? size() : -1; }
    int32_t index(EntryPosition p) override { return p.has_row() ? int32_t(p.row) : -1; }

    std::vector<std::u16string> texts;
    std::vector<std::u16string> labels;
    std::vector<int32_t> icons;
    // Counts the steps in both directions, which lets a test show that laying out a page costs
    // little however long the source is.
    uint64_t walks = 0;

private:
    bool m_known;
};

struct Client final : ListEvents {
    virtual ~Client() = default;
    void row_activated(EntryPosition p) override { activated.push_back(p.as_row()); }
    void row_chosen(EntryPosition p) override { chosen.push_back(p.as_row()); }
    // Answering true makes the list report the key as handled, and the recorded code shows that it
    // came here.
    bool key_or_outside(uint32_t code, char16_t) override
    {
        outside.push_back(code);
        return true;
    }
    bool wants_key(uint32_t code) override { return code == wanted; }
    std::vector<int32_t> activated, chosen;
    std::vector<uint32_t> outside;
    // Until a test sets another value, 0xFFFF is the only code the client claims, so the list
    // deals with the ordinary keys itself.
    uint32_t wanted = 0xFFFF;
};

// A list in a headless window; rows 20 high unless the font says other.
struct ListRig {
    test::TableResources resources;
    DrawingSurfaceWindow surface {nullptr, false};
    ListControl list {&surface.timers()};
    Ref<RowsSource> source;
    Client client;
    explicit ListRig(int32_t rows, int32_t style = LIST_STYLE_PAGE, bool known = true)
    {
        // The resource source is global and has to be in place before the window and the list ask
        // for anything. The list joins the surface only after the window is shown and its first
        // messages are pumped, and it already has style, source and client when it becomes
        // visible.
        set_resource_source(&resources);
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 320, 400, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        list.apply_style(style);
        source = make_counted<RowsSource>(rows, known);
        list.set_source(source);
        list.set_events(&client);
        (void)list.set_parent(&surface.root_widget());
        (void)list.show(true);
    }
    ~ListRig()
    {
        // The list leaves its parent before the members are destroyed, and the global pointer is
        // cleared while the resources it points to still exist. Left set, it would dangle into the
        // next test.
        list.detach();
        set_resource_source(nullptr);
    }
    // The list laid out to hold n rows exactly.
    int32_t fit_rows(int32_t n)
    {
        // Two passes are needed because the row height comes from the font and is known only after
        // a paint. The second height adds half a row: with rows 20 high and n = 5 it is 110,
        // enough for five rows but not for a sixth, which would need 120. An empty list falls back
        // to 20.
        Rect rest;
        list.layout({10, 10, 200, 400}, rest);
        list.paint(nullptr);
        const int32_t h = list.rows().empty() ? 20 : list.rows()[0].whole.height;
        list.layout({10, 10, 200, n * h + h / 2}, rest);
        list.paint(nullptr);
        return h;
    }
    std::vector<int32_t> shown_rows() const
    {
        std::vector<int32_t> out;
        for (const ListControl::Row& r : list.rows())
            out.push_back(r.position.as_row());
        return out;
    }
    // An empty list answers -9, which is neither a row nor one of the marks -1 and -2, so a failed
    // comparison shows at once that nothing was laid out.
    int32_t top() const { return list.rows().empty() ? -9 : list.rows()[0].position.as_row(); }
    const platform::Surface& pixels() { return *platform::window_surface(surface.window_handle()); }
};

// ---- styles ----

TEST(ListStyles, TheThreePresetsSetWhatTheirTableGives)
{
    struct Case {
        int32_t style;
        bool icons, labels;
        int32_t selection_style;
        bool selection_colours;
        Colour frame, text, background;
        bool drag, buttons;
        int32_t picture, gap;
        bool hover, paging, to_parent, italic;
    };
    // Each line holds the expected settings in the order of the fields above. Theme colours and
    // metrics are looked up by number rather than written out, so the table stays right when the
    // theme changes.
    const Case cases[] = {
        {LIST_STYLE_PAGE, true, true, 0, false, Colour::none(), Colour::rgb(0, 0, 128),
            Colour::rgb(251, 251, 249), false, false, 425, 0, false, true, true, true},
        {LIST_STYLE_SELECT, false, false, 1, true, theme_colour(41), theme_colour(38),
            theme_colour(37), true, true, -1, ui_metric(42), false, false, false, false},
        {LIST_STYLE_POPUP, false, false, 1, true, theme_colour(39), theme_colour(38),
            theme_colour(37), true, true, -1, ui_metric(42), true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ListControl list(nullptr);
        // From another style first: every setting is the preset's own.
        list.apply_style(c.style == LIST_STYLE_PAGE ? LIST_STYLE_POPUP : LIST_STYLE_PAGE);
        list.apply_style(c.style);
        EXPECT_EQ(list.show_icons(), c.icons);
        EXPECT_EQ(list.show_labels(), c.labels);
        EXPECT_EQ(list.selection_style(), c.selection_style);
        EXPECT_EQ(list.selection_colours(), c.selection_colours);
        // The two selection colours are compared only where the style uses them; for the page
        // style their values are left open.
        if (c.selection_colours) {
            EXPECT_EQ(list.selected_text(), theme_colour(40));
            EXPECT_EQ(list.selected_background(), theme_colour(39));
        }
        EXPECT_EQ(list.selection_frame(), c.frame);
        EXPECT_EQ(list.text_colour(), c.text);
        EXPECT_EQ(list.background(), c.background);
        EXPECT_EQ(list.drag_select(), c.drag);
        EXPECT_EQ(list.scroll_buttons_on(), c.buttons);
        EXPECT_EQ(list.row_picture_id(), c.picture);
        EXPECT_EQ(list.icon_gap(), c.gap);
        EXPECT_EQ(list.hover_select(), c.hover);
        EXPECT_EQ(list.page_navigation(), c.paging);
        EXPECT_EQ(list.commands_to_parent(), c.to_parent);
        EXPECT_EQ(list.italic_rule(), c.italic);
    }
}

// ---- rows ----

TEST(ListRows, OnlyTheRowsThatFitAreLaidOutFromTheTop)
{
    ListRig rig(200000, LIST_STYLE_PAGE, false);
    rig.fit_rows(5);
    EXPECT_EQ(rig.shown_rows(), (std::vector<int32_t> {0, 1, 2, 3, 4}));
    // Laid out by walking from the top: the source's length never matters.
    EXPECT_LT(rig.source->walks, 200u);
    // Without a known count the call returns false and gives the total as -1, even though rows are
    // on screen.
    int32_t first = 0, visible = 0, total = 0;
    EXPECT_FALSE(rig.list.visible_range(first, visible, total));
    EXPECT_EQ(total, -1);
}

TEST(ListRows, ARecordSetGivesItsRowsWithTheirMarkerIcons)
{
    test::TableResources resources;
    Ref<ObjectDatabase> database = make_counted<ObjectDatabase>();
    ObjectDatabase& db = *database;
    const int32_t t = db.create_table(SharedWString(u"wl_en"));
    DbTable& table = *db.table(t);
    const int32_t orth = table.add_column(SharedWString(u"orth"), 0);
    const int32_t icon = table.add_column(SharedWString(u"icon"), 5);
    const char16_t* words[] = {u"apple", u"pear", u"quince"};
    for (int i = 0; i < 3; ++i) {
        const int32_t r = table.add_row();
        ASSERT_FALSE(table.set_text(r, orth, SharedWString(words[i])));
        // The icon column holds a small marker number, not a picture id. The record set turns 0, 1
        // and 2 into the pictures 403, 404 and 410, which is what the icons are compared with at
        // the end.
        ASSERT_FALSE(table.set_int(r, icon, uint32_t(i)));
    }
    ListRig rig(0);
    Ref<RecordSet> set = make_counted<RecordSet>(db, uint32_t(t));
    // The list holds a counted reference to the set, and the set reads from the database, so the
    // database is declared first and outlives both.
    rig.list.set_source(set);
    rig.fit_rows(8);
    ASSERT_EQ(rig.list.rows().size(), 3u);
    std::vector<std::string> texts;
    std::vector<int32_t> icons;
    for (const ListControl::Row& r : rig.list.rows()) {
        SharedWString text;
        set->display_text(r.position, text);
        texts.push_back(narrow(text));
        icons.push_back(set->icon(r.position));
    }
    EXPECT_EQ(texts, (std::vector<std::string> {"apple", "pear", "quince"}));
    EXPECT_EQ(icons, (std::vector<int32_t> {403, 404, 410}));
    // A counted source makes the call return true. With room for eight rows and only three
    // present, the visible number is 3, the same as the total.
    int32_t first = -5, visible = 0, total = 0;
    EXPECT_TRUE(rig.list.visible_range(first, visible, total));
    EXPECT_EQ(visible, 3);
    EXPECT_EQ(total, 3);
}

TEST(ListRows, TheIconCacheKeepsThreeAndReplacesTheLeastRecentlyUsed)
{
    ListRig rig(0);
    // Rows of icons 403, 404, 410, then 403 again and 425: 404 was used least.
    const std::vector<int32_t> ids = {403, 404, 410, 403, 425};
    rig.source->texts.assign(ids.size(), u"w");
    rig.source->labels.assign(ids.size(), u"");
    rig.source->icons = ids;
    rig.list.set_source(rig.source);
    Rect rest;
    rig.list.layout({10, 10, 200, 390}, rest);
    rig.list.paint(nullptr);
    ASSERT_EQ(rig.list.rows().size(), ids.size());
    // The ids are sorted because it does not matter which place holds which icon, only which three
    // are kept.
    auto cached = [&]() {
        std::vector<int32_t> c
            = {rig.list.cached_icon(0), rig.list.cached_icon(1), rig.list.cached_icon(2)};
        std::sort(c.begin(), c.end());
        return c;
    };
    EXPECT_EQ(cached(), (std::vector<int32_t> {403, 410, 425}));
    EXPECT_EQ(rig.list.icon_loads(), 4u);
    // Two rows: 403 is still there, 404 takes the place of 410 (used
    // least), and the third row, laid out to find that it does not fit,
    // brings 410 back in the place of 425.
    rig.list.layout({10, 10, 200, 2 * rig.list.rows()[0].whole.height}, rest);
    rig.list.paint(nullptr);
    EXPECT_EQ(cached(), (std::vector<int32_t> {403, 404, 410}));
    // The count runs on from the first layout: four loads there, then one for 404 and one for 410.
    EXPECT_EQ(rig.list.icon_loads(), 6u);
}

TEST(ListRows, LabelsMakeAColumnAndRowsAreItalicUnlessTheyBeginWithACjkCharacter)
{
    ListRig rig(3);
    rig.source->texts = {u"English", u"\u6F22\u5B57", u""};
    rig.source->labels = {u"n.", u"", u"adj."};
    rig.fit_rows(4);
    ASSERT_EQ(rig.list.rows().size(), 3u);
    // Every text starts right of the label column, the same for every row.
    const int32_t x = rig.list.rows()[0].text.x;
    for (const ListControl::Row& r : rig.list.rows())
        EXPECT_EQ(r.text.x, x);
    // The margin shows that room was really made for the labels; without a label column all the
    // texts could still share one x and pass the loop above.
    EXPECT_GT(x, rig.list.rectangle().x + 8);
    struct Case {
        const char16_t* text;
        bool italic;
    };
    // The samples are Han, Hiragana and Hangul, which must stay upright, against Latin, a digit
    // and the empty text, which have no such first character and so are italic.
    const Case cases[] = {{u"English", true}, {u"\u6F22\u5B57", false}, {u"\u3042", false},
        {u"\uAC00", false}, {u"", true}, {u"9", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(SharedWString(c.text)));
        EXPECT_EQ((rig.list.row_font(SharedWString(c.text)).style & FONT_ITALIC) != 0, c.italic);
    }
    // Without the rule nothing is italic.
    rig.list.set_italic_rule(false);
    EXPECT_EQ(rig.list.row_font(SharedWString(u"English")).style & FONT_ITALIC, 0);
}

// Dark pixels in a band of the list's rectangle.
int32_t dark_pixels(const platform::Surface& s, const Rect& band)
{
    // A pixel counts as dark when each of its three colour bytes is below 96. The top byte is
    // masked off first, so alpha has no influence. The comparison gives 0 or 1 and is added
    // directly.
    int32_t n = 0;
    for (int32_t y = band.y; y < band.bottom(); ++y)
        for (int32_t x = band.x; x < band.right(); ++x) {
            const uint32_t p = s.pixel(x, y) & 0xFFFFFF;
            n += (p & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && ((p >> 16) & 0xFF) < 96;
        }
    return n;
}

TEST(ListRows, AnEmptySourceSaysSoOneThirdDownInThePageStyleAndNothingInThePopup)
{
    for (int32_t style : {LIST_STYLE_PAGE, LIST_STYLE_POPUP}) {
        SCOPED_TRACE(style);
        ListRig rig(0, style);
        Rect rest;
        rig.list.layout({10, 10, 300, 300}, rest);
        rig.list.paint(nullptr);
        // The list begins at y = 10 and is 300 high, so a third of the way down is 10 + 100 = 110.
        // The band above ends two pixels earlier, at 108, so that a glyph edge touching the line
        // does not count as text above it.
        const int32_t third = 10 + 300 / 3;
        const int32_t above = dark_pixels(rig.pixels(), {10, 10, 300, third - 10 - 2});
        const int32_t at = dark_pixels(rig.pixels(), {10, third, 300, 30});
        EXPECT_EQ(above, 0);
        if (style == LIST_STYLE_PAGE) {
            // The exact number depends on the font, so some clearly visible text is enough here.
            // The popup style must draw no dark pixel in the same band.
            EXPECT_GT(at, 20);
        } else {
            EXPECT_EQ(at, 0);
        }
    }
}

// ---- the scroll arrows ----

TEST(ListScrolling, AHeldArrowScrollsFasterTheLongerItIsHeld)
{
    platform::FakeClock clock(1000);
    // The loop keeps only a pointer to the clock. The inner block destroys the rig and its timers
    // before the real clock is put back, and the clock object itself outlives both.
    platform::set_loop_clock(&clock);
    {
        ListRig rig(400, LIST_STYLE_SELECT);
        rig.fit_rows(5);
        PushButton* down = rig.list.scroll_down_button();
        ASSERT_NE(down, nullptr);
        EXPECT_TRUE(rig.list.can_scroll_down());
        EXPECT_FALSE(rig.list.can_scroll_up());
        const Rect r = down->rectangle();
        // Pressing starts the repeat, and the button stays down through all the ticks. The point
        // lies just inside the arrow's edge.
        down->mouse_down({r.x + 2, r.y + 2});
        // Rows a tick: one for seven ticks, two from the eighth (counts 8,
        // 10, 12, 14), three from the twelfth (16, 19, ...).
        const int32_t expected[] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
        // The expected steps add up to 24 rows, far from the end of the 400, so none of them is
        // cut short by the source running out.
        int32_t top = rig.top();
        for (size_t tick = 0; tick < std::size(expected); ++tick) {
            SCOPED_TRACE(tick + 1);
            // Moving the fake clock does not wake the loop by itself: it has to be told that the
            // time changed, and the timer then fires while the messages are pumped. Advancing by
            // exactly one interval keeps it to one tick a round.
            clock.advance(LIST_SCROLL_REPEAT_MS);
            platform::loop_clock_changed();
            platform::pump_messages();
            EXPECT_EQ(rig.top() - top, expected[tick]);
            top = rig.top();
        }
        down->mouse_up({r.x + 2, r.y + 2});
        EXPECT_EQ(rig.list.repeat_count(), 1); // the release's own click after the reset
        EXPECT_TRUE(rig.list.can_scroll_up());
    }
    platform::set_loop_clock(nullptr);
}

// ---- the mouse ----

TEST(ListMouse, PressMoveOffAndBackThenReleaseActivatesTheRow)
{
    ListRig rig(10);
    rig.fit_rows(5);
    const Rect text = rig.list.rows()[2].text;
    const Point on {text.x + 1, text.y + text.height / 2};
    // The second point keeps the same x and moves down to row 4, so it lies on another row's text
    // and not in empty space. It must not take over the highlight or activate its own row.
    const Point off {on.x, rig.list.rows()[4].text.y + 2};
    EXPECT_TRUE(rig.list.mouse_down(on));
    EXPECT_EQ(rig.list.selected_row(), 2);
    rig.list.mouse_move(1, off);
    EXPECT_EQ(rig.list.selected_row(), -1); // the highlight follows the pressed part only
    rig.list.mouse_move(1, on);
    EXPECT_EQ(rig.list.selected_row(), 2);
    rig.list.mouse_up(on);
    EXPECT_EQ(rig.client.activated, std::vector<int32_t> {2});
    // Released elsewhere: nothing.
    rig.list.mouse_down(on);
    // The client's list still holds just the one entry from the first press, which shows that a
    // release away from the pressed row adds no call.
    rig.list.mouse_up(off);
    EXPECT_EQ(rig.client.activated, std::vector<int32_t> {2});
}

// ---- keys ----

TEST(ListKeys, DownOnTheLastVisibleRowPagesForwardUntilTheSourceEnds)
{
    ListRig rig(12);
    rig.fit_rows(5);
    struct Step {
        uint32_t code;
        bool handled;
        int32_t top, selected;
    };
    // The last number of a step is the place among the visible rows, not the row of the source.
    // Twelve rows in pages of five leave two on the last page, so there the selection can go no
    // further than place 1.
    const Step steps[] = {
        {KEY_DOWN, true, 0, 0}, // nothing selected: the first visible row
        {KEY_UP, false, 0, 0}, // at the start paging back is not possible
        {KEY_DOWN, true, 0, 1}, {KEY_DOWN, true, 0, 2}, {KEY_DOWN, true, 0, 3},
        {KEY_DOWN, true, 0, 4}, {KEY_DOWN, true, 5, 0}, // past the last visible row: the next page
        {KEY_PAGE_DOWN, true, 10, -1}, // rows 10 and 11; the selection cleared
        {KEY_DOWN, true, 10, 0}, {KEY_DOWN, true, 10, 1},
        {KEY_DOWN, false, 10, 1}, // at the source's end: kept, not handled
        {KEY_UP, true, 10, 0}, {KEY_UP, true, 5, 4}, // back: the last row of the page before
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.code << " to " << s.top << "/" << s.selected);
        // A page list sends its paging to its parent: here the list is its
        // own parent's only child, so the commands come back as commands.
        rig.list.set_commands_to_parent(false);
        EXPECT_EQ(rig.list.on_key({s.code, 0}), s.handled);
        EXPECT_EQ(rig.top(), s.top);
        EXPECT_EQ(rig.list.selected_row(), s.selected);
    }
    // Enter activates the selected row; a key the client wants goes there.
    EXPECT_TRUE(rig.list.on_key({KEY_ENTER, 0}));
    // After the last step the page starts at row 5 and place 4 is selected, so Enter must report
    // row 5 + 4 = 9 of the source.
    EXPECT_EQ(rig.client.activated, std::vector<int32_t> {9});
    // Escape reaches the client only because it is now the wanted code; the client's true comes
    // back from on_key.
    rig.client.wanted = KEY_ESCAPE;
    EXPECT_TRUE(rig.list.on_key({KEY_ESCAPE, 0}));
    EXPECT_EQ(rig.client.outside, std::vector<uint32_t> {KEY_ESCAPE});
}

TEST(ListKeys, WithoutPageNavigationTheArrowsScrollOneRow)
{
    ListRig rig(8, LIST_STYLE_SELECT);
    rig.fit_rows(3);
    // The first press selects place 0, as nothing was selected, and the next two go to places 1
    // and 2, so the page does not move yet.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rig.list.on_key({KEY_DOWN, 0}));
    EXPECT_EQ(rig.top(), 0);
    EXPECT_TRUE(rig.list.on_key({KEY_DOWN, 0})); // off the page: one row
    EXPECT_EQ(rig.top(), 1);
    // The highlight stays at the bottom place while the page moves under it: the top is now row 1,
    // so place 2 holds row 3.
    EXPECT_EQ(rig.list.selected_row(), 2);
}

// ---- commands ----

TEST(ListCommands, PagingCommandsMoveTheTopAsTheirTableGives)
{
    struct Step {
        int32_t command;
        int32_t top;
        bool changed;
    };
    // The steps build on each other, each starting from the top left by the one before. Eighteen
    // rows with five visible allow tops 0, 5, 10 and 15 by pages; the last page is short and is
    // not pulled back to 13 to fill it.
    const Step steps[] = {
        {RC_NEXT_PAGE, 5, true},
        {RC_NEXT_NAVIGATION, 6, true},
        {RC_NEXT_THREE, 9, true},
        {RC_PREVIOUS_NAVIGATION, 8, true},
        {RC_PREVIOUS_THREE, 5, true},
        {RC_PREVIOUS_PAGE, 0, true},
        {RC_PREVIOUS_PAGE, 0, false},
        {RC_PREVIOUS_NAVIGATION, 0, false},
        {RC_NEXT_PAGE, 5, true},
        {RC_NEXT_PAGE, 10, true},
        {RC_NEXT_PAGE, 15, true}, // rows 15 to 17: no row follows
        {RC_NEXT_PAGE, 15, false},
        {RC_NEXT_NAVIGATION, 15, false},
        {RC_NEXT_THREE, 15, false},
        {RC_PREVIOUS_PAGE, 10, true},
        {RC_LIST_START, 0, true},
    };
    ListRig rig(18);
    rig.fit_rows(5);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.command << " to " << s.top);
        // The return value tells whether the top moved, which makes the refused commands at either
        // end distinguishable from those that worked.
        EXPECT_EQ(rig.list.page_command(s.command), s.changed);
        EXPECT_EQ(rig.top(), s.top);
    }
    // 103 selects the first row's text.
    EXPECT_EQ(rig.list.selected_row(), 0);
    EXPECT_EQ(rig.list.selected_part(), LIST_PART_TEXT);
    // The selection follows one and three rows, never below 0.
    rig.list.select_row(1, LIST_PART_TEXT);
    EXPECT_TRUE(rig.list.page_command(RC_NEXT_THREE));
    EXPECT_EQ(rig.list.selected_row(), 0);
    EXPECT_TRUE(rig.list.page_command(RC_PREVIOUS_NAVIGATION));
    EXPECT_EQ(rig.list.selected_row(), 1);
}

TEST(ListCommands, ThreeRowsDownNeedsThreeVisibleRows)
{
    ListRig rig(10);
    rig.fit_rows(2);
    ASSERT_EQ(rig.list.rows().size(), 2u);
    // The source has enough rows, yet the command is refused and the top stays, because only two
    // rows are on screen. Moving by a single row still works.
    EXPECT_FALSE(rig.list.page_command(RC_NEXT_THREE));
    EXPECT_EQ(rig.top(), 0);
    EXPECT_TRUE(rig.list.page_command(RC_NEXT_NAVIGATION));
    EXPECT_EQ(rig.top(), 1);
}

TEST(ListCommands, ShowPositionBringsTheRowNearTheMiddleAndSelectsIt)
{
    struct Case {
        int32_t row;
        int32_t top;
    };
    // Seven rows visible of 40: a row in the middle of the source stands
    // third; near the end the last page is shown whole.
    const Case cases[] = {{0, 0}, {2, 0}, {20, 17}, {38, 33}, {39, 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ListRig rig(40);
        rig.fit_rows(7);
        rig.list.show_position(EntryPosition::at_row(c.row));
        EXPECT_EQ(rig.top(), c.top);
        ASSERT_GE(rig.list.selected_row(), 0);
        // The selected place depends on the top, so it is turned back into a source row before
        // comparing.
        EXPECT_EQ(rig.list.rows()[size_t(rig.list.selected_row())].position.as_row(), c.row);
    }
    // While hidden the position waits for the first paint with a size.
    ListRig rig(40);
    rig.fit_rows(7);
    (void)rig.list.show(false);
    // A hidden list only stores the position. The paint after it is shown again finds the row and
    // selects it, and then the pending mark is gone.
    rig.list.show_position(EntryPosition::at_row(30));
    EXPECT_TRUE(rig.list.has_pending());
    (void)rig.list.show(true);
    rig.list.paint(nullptr);
    EXPECT_FALSE(rig.list.has_pending());
    EntryPosition p;
    ASSERT_TRUE(rig.list.selected_position(p));
    EXPECT_EQ(p.as_row(), 30);
}

// ---- the panel ----

struct PanelRig {
    test::TableResources resources;
    DrawingSurfaceWindow surface {nullptr, false};
    ListPanel panel {nullptr};
    Ref<RowsSource> source = make_counted<RowsSource>(30);
    PanelRig()
    {
        // As with the list's own rig, the global source is set before anything is drawn, and the
        // panel gets its parent and rows only once the window is up.
        set_resource_source(&resources);
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 320, 400, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        (void)panel.set_parent(&surface.root_widget());
        (void)panel.show(true);
        panel.list().set_source(source);
        Rect rest;
        panel.layout({0, 0, 300, 200}, rest);
        panel.paint(nullptr);
        // The first layout is tall enough to yield at least one row, whose height sizes the
        // second. Five and a half rows give pages of five while the panel has no footer, so the
        // first page command goes from row 0 to row 5.
        const int32_t h = panel.list().rows()[0].whole.height;
        panel.layout({0, 0, 300, 5 * h + h / 2}, rest);
        panel.paint(nullptr);
    }
    ~PanelRig()
    {
        // The order matters as in the other rig: first out of the parent, then the global pointer
        // cleared before the resources go.
        panel.detach();
        set_resource_source(nullptr);
    }
    // Reads the first visible row without a check, so it may be called only while the list has
    // rows laid out.
    int32_t top() { return panel.list().rows()[0].position.as_row(); }
};

TEST(ListPanels, PagingCommandsEmptyTheFooterAndMoveTheList)
{
    PanelRig rig;
    rig.panel.set_footer(SharedWString(u"The word has been added to your list"));
    // The footer takes its height from the list, and this measure is compared again once paging
    // has removed the text.
    const int32_t with_footer = rig.panel.list_rect().height;
    EXPECT_TRUE(rig.panel.on_command(RC_NEXT_PAGE));
    EXPECT_TRUE(rig.panel.footer_text().is_empty());
    EXPECT_GT(rig.panel.list_rect().height, with_footer);
    // With this set, a command that moves the list also selects the first visible row, which was
    // not the case for the page command before.
    rig.panel.set_select_first_after_paging(true);
    EXPECT_TRUE(rig.panel.on_command(RC_NEXT_NAVIGATION));
    EXPECT_EQ(rig.panel.list().selected_row(), 0);
    EXPECT_TRUE(rig.panel.on_command(RC_LIST_START));
    EXPECT_EQ(rig.top(), 0);
    // At the top of the source no way back is left, so each of the three must report that nothing
    // happened.
    for (int32_t c : {RC_PREVIOUS_PAGE, RC_PREVIOUS_NAVIGATION, RC_PREVIOUS_THREE})
        EXPECT_FALSE(rig.panel.on_command(c)) << c;
    EXPECT_TRUE(rig.panel.on_command(RC_NEXT_THREE));
    // The panel's command table.
    for (int32_t c : {4, 15, 16, 18, 19, 22, 24, 37, 39, 42, 48, 52, 76, 79})
        EXPECT_FALSE(rig.panel.command_enabled(c)) << c;
    for (int32_t c : {21, 63, 88, 97, 100, 101, 102, 103, 104})
        EXPECT_TRUE(rig.panel.command_enabled(c)) << c;
}

TEST(ListPanels, CommandFootFlashesAndBackGoesToTheFrame)
{
    // The panel needs a real frame here, because Back and the keys below are passed on to it; the
    // other panel tests do with none.
    test::FrameRig frame_rig;
    ListPanel panel(frame_rig.frame.get());
    // Without a footer there is nothing to show.
    EXPECT_FALSE(panel.on_command(RC_SHOW_FOOTER));
    panel.set_footer(SharedWString(u"Key has no effect"));
    EXPECT_TRUE(panel.on_command(RC_SHOW_FOOTER));
    // Showing the footer also uses it up: the text is empty afterwards, so a second command would
    // again have nothing to show.
    EXPECT_TRUE(panel.footer_text().is_empty());
    EXPECT_TRUE(panel.on_command(RC_BACK));
    EXPECT_TRUE(panel.key({KEY_ESCAPE, 0}));
    EXPECT_TRUE(panel.key({KEY_EDIT_ENTER, 0}));
}

TEST(ListPanels, TheStateRecordRoundTripsAndDamagedRecordsAreRefused)
{
    PanelRig rig;
    ASSERT_TRUE(rig.panel.on_command(RC_NEXT_PAGE));
    rig.panel.list().select_row(2, LIST_PART_TEXT);
    ByteStream saved;
    rig.panel.save_state(saved);
    // The record is a tag of four bytes followed by three numbers of four bytes, 16 in all. The
    // first number is the ordinal of the top row and the last is the selected part.
    ASSERT_EQ(saved.length(), 16u);
    std::vector<uint8_t> bytes(16);
    saved.set_cursor(0);
    saved.read(bytes.data(), 16);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "LIST");

    PanelRig other;
    // Saving and reading both leave the cursor past the record, so it is set back before the
    // second panel loads. That panel starts at row 0 with nothing selected, and so the values
    // checked can only come from the record.
    saved.set_cursor(0);
    EXPECT_TRUE(other.panel.load_state(saved));
    EXPECT_EQ(other.top(), 5);
    EXPECT_EQ(other.panel.list().selected_row(), 2);

    // Builds a stream from raw bytes and rewinds it, since writing leaves the cursor at the end
    // and the panel would find nothing to read.
    auto record = [&](std::vector<uint8_t> b) {
        ByteStream s;
        s.write(b.data(), uint32_t(b.size()));
        s.set_cursor(0);
        return s;
    };
    // Writes a number low byte first, the order the record uses: 30 becomes 1E 00 00 00 and -7
    // becomes F9 FF FF FF.
    auto le = [](int32_t v) {
        return std::vector<uint8_t> {
            uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<uint8_t> tag = {'L', 'I', 'S', 'T'};
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    };
    // Apart from its one damage each record is well formed, so a refusal can be put down to that
    // damage. The source has rows 0 to 29, which makes ordinal 30 the first one past the end.
    const Case cases[] = {
        {"empty", {}},
        {"the tag alone", tag},
        {"short by a byte", join({tag, le(3), le(1), {1, 0, 0}})},
        {"a foreign tag", join({{'L', 'I', 'S', 'X'}, le(3), le(1), le(1)})},
        {"an ordinal past the rows", join({tag, le(30), le(1), le(1)})},
        {"a negative ordinal", join({tag, le(-7), le(1), le(1)})},
        {"a part that is none", join({tag, le(3), le(1), le(9)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ByteStream s = record(c.bytes);
        EXPECT_FALSE(other.panel.load_state(s));
        // A refused record leaves no trace: the cursor is back where it was, so the bytes can
        // still be read by someone else, and the panel keeps the top and selection it got from the
        // good record.
        EXPECT_EQ(s.cursor(), 0u);
        EXPECT_EQ(other.top(), 5);
        EXPECT_EQ(other.panel.list().selected_row(), 2);
    }
    // Any bytes at all: refused or taken, never a crash.
    std::mt19937 random(52);
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 23, which covers records too short, exactly 16 long and with bytes
        // left over.
        std::vector<uint8_t> b(random() % 24);
        for (uint8_t& x : b)
            x = uint8_t(random());
        // Every second record that is long enough gets the right tag. Random bytes would hardly
        // ever form it, and the checks behind the tag would go almost untested.
        if (b.size() >= 4 && i % 2)
            std::copy(tag.begin(), tag.end(), b.begin());
        ByteStream s = record(b);
        (void)other.panel.load_state(s);
    }
}

TEST(ListPanels, WordListTableNamesAreTold)
{
    struct Case {
        const char16_t* name;
        bool is;
        int32_t number;
    };
    // The bare name, or the name with more letters after it, counts as a word list with number -1.
    // After an ampersand a number has to follow, and "-1" is refused there because it is the value
    // that means no number. Upper case does not match.
    const Case cases[] = {{u"qstwordlist", true, -1}, {u"qstwordlist&9", true, 9},
        {u"qstwordlist&-3", true, -3}, {u"qstwordlist&-1", false, -1},
        {u"qstwordlist&x", false, -1}, {u"qstwordlis", false, -1}, {u"QSTWORDLIST", false, -1},
        {u"qstwordlists", true, -1}, {u"qstwordlist&", false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(SharedWString(c.name)));
        // The number starts at 0, which no case expects, so -1 has to be written by the call even
        // when the name is refused.
        int32_t n = 0;
        EXPECT_EQ(is_word_list_table(SharedWString(c.name), n), c.is);
        EXPECT_EQ(n, c.number);
    }
}

} // namespace
} // namespace quil
