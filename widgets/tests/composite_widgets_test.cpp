// Composite widgets: when a label scrolls and how its offset wraps, the
// gauge's bar and its pointer input, the caption bar's layout and progress
// text, ScaleRatio, and the two surface windows built from them.
#include "core/text/string.h"
#include "core/thread/progress_task.h"
#include "platform/loop/event_loop.h"
#include "widgets/surface_windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quil {
namespace {

using namespace platform;

// The length is counted up to the terminator and leaves it out, so a literal with a null inside
// would be cut there.
SharedWString wide(const char16_t* s)
{
    return SharedWString(s, uint32_t(std::char_traits<char16_t>::length(s)));
}

// A window whose only widget is the one under test, laid over its client.
template <class W> struct Hosted {
    // The widget stands before the surface because the surface is built with its address. Members
    // are destroyed in reverse order, so the window goes first and never outlives the widget it
    // points to.
    W widget;
    DrawingSurfaceWindow surface {&widget, false};
    // The last four numbers given to create are edges, not sizes: left, top, right, bottom. With
    // the left and top at 0 they equal the width and height asked for here.
    explicit Hosted(int32_t width = 200, int32_t height = 60)
    {
        // A constructor cannot use the ASSERT macros, since they return from the function. A
        // failed create is therefore only recorded and the test body still runs.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, width, height, false));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
    }
    // The surface is looked up again at each call, so a pixel read after paint() comes from the
    // window's present surface.
    uint32_t at(int x, int y) const { return window_surface(surface.window_handle())->pixel(x, y); }
    // Paints the widget directly, without waiting for a paint message, inside a pass on the root
    // widget's context. Call it after the setters and before at(), since the setters in these
    // tests are mostly told not to redraw.
    void paint()
    {
        DrawingContext& dc = surface.root_widget();
        dc.begin_draw(false);
        widget.paint(nullptr);
        dc.end_draw();
    }
};

// Counts calls and ignores the value, so a test can tell a report that repeats the old value from
// no report at all.
struct GaugeLog final : GaugeChangeListener {
    int told = 0;
    void gauge_changed(ProgressGauge&) override { ++told; }
};

TEST(ScaleRatioRule, ScalesExceptAtTheDenominatorOrZero)
{
    struct Case {
        // The rule is numerator * value / denominator, rounded down: 3 * 8 / 4 = 6 and 100 * 1 / 3
        // = 33. A value equal to the denominator, or a denominator of 0, gives the numerator
        // itself. The last case needs unsigned arithmetic, because 4000000000 does not fit a
        // signed 32-bit number.
        uint32_t numerator, denominator, value, expected;
    } cases[] = {
        {3, 4, 8, 6},
        {3, 4, 4, 3},
        {3, 0, 8, 3},
        {3, 0, 0, 3},
        {100, 3, 1, 33},
        {4000000000u, 2, 1, 2000000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ((ScaleRatio {c.numerator, c.denominator}.apply(c.value)), c.expected)
            << c.numerator << "/" << c.denominator << " of " << c.value;
}

TEST(ScrollingLabelScroll, OnlyTextWiderThanTheRectangleScrolls)
{
    Hosted<ScrollingLabel> h;
    ScrollingLabel& label = h.widget;
    // The label has no timers of its own. It takes one from the surface's set while it scrolls,
    // which is why both the label and the set are checked below.
    label.set_timers(&h.surface.timers());
    label.set_font({13, 0, 1}, false);
    label.set_text(wide(u"A caption"), false);
    ASSERT_GT(label.text_width(), 0);
    EXPECT_FALSE(label.is_scrolling());
    EXPECT_EQ(label.timer(), NO_TIMER);
    EXPECT_EQ(h.surface.timers().count(), 0u);

    Rect rest;
    // One pixel less than the text is enough to start the scrolling, and with it the timer.
    label.layout({0, 0, label.text_width() - 1, 20}, rest);
    EXPECT_TRUE(label.is_scrolling());
    EXPECT_NE(label.timer(), NO_TIMER);
    EXPECT_TRUE(h.surface.timers().any_active());

    // A rectangle exactly as wide as the text counts as wide enough. The scrolling stops and the
    // timer must be given back, or it would keep ticking for a label at rest.
    label.layout({0, 0, label.text_width(), 20}, rest);
    EXPECT_FALSE(label.is_scrolling());
    EXPECT_EQ(label.timer(), NO_TIMER);
    EXPECT_FALSE(h.surface.timers().any_active());

    // The text still just fits here, so only the mode can make it scroll.
    label.set_scroll_mode(ScrollingLabel::SCROLL_ALWAYS);
    EXPECT_TRUE(label.is_scrolling());
    // The opposite case: 3 pixels are far too few for the text, yet this mode keeps it still.
    label.set_scroll_mode(ScrollingLabel::SCROLL_NEVER);
    label.layout({0, 0, 3, 20}, rest);
    EXPECT_FALSE(label.is_scrolling());
}

TEST(ScrollingLabelScroll, OffsetWrapsAfterTheWidthAndTheGap)
{
    Hosted<ScrollingLabel> h(60, 20);
    ScrollingLabel& label = h.widget;
    label.set_timers(&h.surface.timers());
    label.set_font({13, 0, 1}, false);
    Rect rest;
    // The layout comes before the text this time, so it is set_text that has to notice the
    // overflow and start the scrolling.
    label.layout({0, 0, 20, 20}, rest);
    label.set_text(wide(u"Wide enough to scroll"), false);
    ASSERT_TRUE(label.is_scrolling());
    const int32_t width = label.text_width();
    // Each tick moves the text by one pixel, up to its width plus a gap of 25. A text 100 wide
    // would pass through the offsets 0 to 125 and return to 0 on tick 126.
    for (int32_t tick = 1; tick <= width + 25; ++tick) {
        // The ticks are delivered by hand and no messages are pumped in the loop, so the offset
        // depends on the number of calls and not on the clock.
        label.on_timer(h.surface.timers(), label.timer());
        ASSERT_EQ(label.scroll_offset(), tick);
    }
    label.on_timer(h.surface.timers(), label.timer());
    EXPECT_EQ(label.scroll_offset(), 0);
    // Painting a scrolled label stays inside its rectangle.
    label.set_fill_colour(Colour::rgb(0, 0, 255), false);
    // Seven ticks from offset 0 leave the text shifted by 7, so part of it starts left of the
    // rectangle.
    for (int i = 0; i < 7; ++i)
        label.on_timer(h.surface.timers(), label.timer());
    h.paint();
    // Column 25 lies in the 60 pixel window but outside the 20 pixel label. White there means that
    // neither the blue fill nor the long text ran over the edge.
    EXPECT_EQ(h.at(25, 5), 0xFFFFFFFFu);
}

TEST(ScrollingLabelPaint, AlignmentPlacesTheText)
{
    struct Case {
        int32_t alignment;
        const char* label;
    } cases[] = {{ScrollingLabel::ALIGN_LEFT, "left"}, {ScrollingLabel::ALIGN_CENTRE, "centre"},
        {ScrollingLabel::ALIGN_RIGHT, "right"}};
    for (const auto& c : cases) {
        Hosted<ScrollingLabel> h(200, 20);
        ScrollingLabel& label = h.widget;
        label.set_font({13, 0, 1}, false);
        label.set_text(wide(u"IIII"), false);
        label.set_alignment(c.alignment, false);
        h.paint();
        int32_t first = -1, last = -1;
        // Columns are scanned from left to right, so the first inked one is kept once and the last
        // one is overwritten until the scan ends.
        for (int32_t x = 0; x < 200; ++x)
            for (int32_t y = 0; y < 20; ++y)
                if (h.at(x, y) != 0xFFFFFFFFu) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        ASSERT_GE(first, 0) << c.label;
        int32_t w = label.text_width();
        if (c.alignment == ScrollingLabel::ALIGN_LEFT) {
            EXPECT_LT(first, 5) << c.label;
        } else if (c.alignment == ScrollingLabel::ALIGN_CENTRE) {
            // The ink does not fill the measured width exactly, so its middle may miss the
            // window's middle, 100, by a few pixels.
            EXPECT_NEAR((first + last) / 2, 100, 4) << c.label;
        } else {
            EXPECT_GT(last, 200 - 5) << c.label;
            // Right-aligned text starts its measured box at 200 - w, and no ink may appear before
            // that.
            EXPECT_GE(first, 200 - w) << c.label;
        }
    }
}

TEST(ProgressGaugeBar, ValueOfMaximumFillsThatShareOfTheInnerWidth)
{
    struct Case {
        // The frame takes one pixel on each side, so 102 leaves an inner width of 100, and 3 of 4
        // gives 75. An inset of 2 takes four more: 96 * 3 / 4 = 72.
        int32_t value, maximum, inset, width;
    } cases[] = {
        {3, 4, 0, 75},
        {3, 4, 2, 72}, // inner width 96
        {0, 0, 0, 100}, // no maximum: full width
        {9, 4, 0, 100}, // beyond the maximum stays full
        {-2, 4, 0, 0},
    };
    for (const auto& c : cases) {
        Hosted<ProgressGauge> h(102, 12);
        ProgressGauge& g = h.widget;
        // With shading off, the bar and the background are flat colours, and single pixels can be
        // compared exactly.
        g.set_bar_shaded(false, false);
        g.set_background_shaded(false, false);
        g.set_bar_colour(Colour::rgb(0, 0, 255), false);
        g.set_inset(c.inset, false);
        g.set_values(c.value, c.maximum, false);
        EXPECT_EQ(g.bar_rect().width, c.width) << c.value << "/" << c.maximum;
        h.paint();
        const Rect inner = g.inner_rect();
        // The last column of the bar and the first one after it are probed, which fixes its width
        // to the pixel. An empty bar has no last column, and after a full bar comes the edge
        // instead of background, so those probes are left out.
        if (c.width > 0) {
            EXPECT_EQ(h.at(inner.x + c.width - 1, 5), 0xFF0000FFu);
        }
        if (c.width < inner.width) {
            EXPECT_EQ(h.at(inner.x + c.width, 5), 0xFFFFFFFFu);
        }
        EXPECT_EQ(h.at(0, 5), 0xFF000000u); // the frame
    }
}

TEST(ProgressGaugeInput, PressesAndDragsSetTheValueWithinItsRange)
{
    struct Case {
        const char* label;
        // The gauge is 101 wide and its maximum is 100, so a press at column 0, 50 or 100 gives
        // that same number as the value. Positions outside the gauge, such as 180 and -40, are
        // held to the ends of the range.
        int32_t down_x, move_x;
        int32_t after_down, after_move;
    } cases[] = {
        {"the last column gives the maximum", 100, 100, 100, 100},
        {"the first column gives 0", 0, 0, 0, 0},
        {"a drag past the right end stays at the maximum", 50, 180, 50, 100},
        {"a drag past the left end stays at 0", 50, -40, 50, 0},
    };
    for (const auto& c : cases) {
        Hosted<ProgressGauge> h(101, 12);
        ProgressGauge& g = h.widget;
        GaugeLog log;
        g.set_listener(&log);
        g.set_values(0, 100, false);
        EXPECT_TRUE(g.mouse_down({c.down_x, 5})) << c.label;
        EXPECT_EQ(g.value(), c.after_down) << c.label;
        EXPECT_TRUE(g.mouse_move(1, {c.move_x, 5})) << c.label;
        EXPECT_EQ(g.value(), c.after_move) << c.label;
        EXPECT_TRUE(g.mouse_up({c.move_x, 5})) << c.label;
        // The release ended the drag, so this move is not taken. Were the drag still on, column 10
        // would change the value.
        EXPECT_FALSE(g.mouse_move(0, {10, 5})) << c.label;
        EXPECT_EQ(g.value(), c.after_move) << c.label;
        // Told also when the value stayed the same.
        EXPECT_EQ(log.told, 2) << c.label;
    }
    Hosted<ProgressGauge> h(101, 12);
    h.widget.set_values(5, 100, false);
    // A gauge that is not interactive refuses the press, so column 60 leaves the value at 5.
    h.widget.set_interactive(false);
    EXPECT_FALSE(h.widget.mouse_down({60, 5}));
    EXPECT_EQ(h.widget.value(), 5);
}

using caption::CaptionBar;

TEST(CaptionBarLayout, PartsStackAndTheGaugeTakesWhatLabelThreeLeaves)
{
    for (bool third : {true, false}) {
        Hosted<CaptionBar> h(300, 200);
        CaptionBar& bar = h.widget;
        bar.set_label1_text(wide(u"Title"), false);
        bar.set_label2_text(wide(u"Subtitle"), false);
        bar.set_label3_text(wide(u"100%"), false);
        bar.set_show_label3(third, false);
        Rect rest;
        bar.layout({0, 0, 300, 200}, rest);
        // A margin of 4 on both sides leaves 292 of the 300 pixels.
        const int32_t available = 300 - 2 * 4;
        const Rect l1 = bar.label1().rect(), l2 = bar.label2().rect(), g = bar.gauge().rect();
        const int32_t line = l1.height;
        ASSERT_GT(line, 0);
        EXPECT_EQ(l1.x, 4);
        EXPECT_EQ(l1.y, 4);
        EXPECT_EQ(l1.width, available);
        // Label 2 starts below the top margin, one line of label 1 and a gap of 5.
        EXPECT_EQ(l2.y, 4 + line + 5);
        // The gauge is two thirds of a line high, rounded down: a line of 16 would give 10.
        EXPECT_EQ(g.height, line * 2 / 3);
        if (third) {
            const Rect l3 = bar.label3().rect();
            // Label 3 shares the gauge's row and keeps its own width. If it were 40 wide, the
            // gauge would get 292 - 5 - 40 = 247.
            EXPECT_EQ(g.width, available - 5 - l3.width);
            EXPECT_EQ(l3.x, g.right() + 5);
        } else {
            EXPECT_EQ(g.width, available) << "label 3 hidden";
            // Hiding a label has to empty its rectangle, not leave an old one behind.
            EXPECT_TRUE(bar.label3().rect().is_empty());
        }
        // The bar takes the box's size; asking for a height changes nothing.
        EXPECT_EQ(bar.rect().width, 300);
        int32_t height = bar.rect().height;
        // Asking for the height at width 120 is a pure question: the bar must still be 300 wide
        // and laid out afterwards.
        EXPECT_EQ(bar.height_for_width(120), height);
        EXPECT_EQ(bar.rect().width, 300);
        EXPECT_TRUE(bar.is_laid_out());
    }
}

TEST(CaptionBarLayout, HiddenPartsTakeNoRoom)
{
    Hosted<CaptionBar> h(300, 200);
    CaptionBar& bar = h.widget;
    Rect rest;
    bar.layout({0, 0, 300, 200}, rest);
    int32_t all = bar.rect().height;
    // With true as the second argument the bar is laid out again at once, so the next line already
    // reads the new height.
    bar.set_show_label2(false, true);
    int32_t two = bar.rect().height;
    // The gauge and label 3 share a row, so both must be hidden before its height goes. The first
    // call passes false and leaves the new layout to the second.
    bar.set_gauge_visible(false, false);
    bar.set_show_label3(false, true);
    int32_t one = bar.rect().height;
    bar.set_show_label1(false, true);
    EXPECT_GT(all, two);
    EXPECT_GT(two, one);
    // With no part left the height is 0, not 8: the margins vanish too.
    EXPECT_EQ(bar.rect().height, 0);
    EXPECT_TRUE(bar.gauge().rect().is_empty());
    // Outside a tree there is nothing to measure with.
    CaptionBar loose;
    EXPECT_EQ(loose.height_for_width(200), 0);
}

TEST(CaptionBarProgress, TheFormatterWritesLabelThreeAndTheGaugeReports)
{
    Hosted<CaptionBar> h(300, 200);
    CaptionBar& bar = h.widget;
    PercentFormatter percent;
    Rect rest;
    bar.layout({0, 0, 300, 200}, rest);
    bar.set_formatter(&percent, false);
    bar.set_values(3, 4, false);
    EXPECT_EQ(std::u16string(bar.label3().text().chars(), bar.label3().text().length()), u"75%");
    // Progress is 3 of 4, so 200 * 3 / 4 = 150. The next call passes the maximum itself and gets
    // the value, 3.
    EXPECT_EQ(bar.scale_by_progress(200), 150u);
    EXPECT_EQ(bar.scale_by_progress(4), 3u);

    GaugeLog outside;
    // The outside handler is told in addition to the bar, not in its place: after the press, label
    // 3 must also read 100%.
    bar.set_gauge_handler(&outside);
    const Rect g = bar.gauge().rect();
    // The last column of the gauge gives the maximum, 4. There is no drag between press and
    // release, so just one report is expected.
    bar.gauge().mouse_down({g.right() - 1, g.y + 1});
    bar.gauge().mouse_up({g.right() - 1, g.y + 1});
    EXPECT_EQ(outside.told, 1);
    EXPECT_EQ(bar.gauge().value(), 4);
    EXPECT_EQ(std::u16string(bar.label3().text().chars(), bar.label3().text().length()), u"100%");

    // Without a formatter the old progress text is cleared, not kept.
    bar.set_formatter(nullptr, false);
    EXPECT_TRUE(bar.label3().text().is_empty());
}

TEST(CaptionSurfaceWindow, IsSetUpAsTheCaptionOfThePreviewPane)
{
    CaptionSurface surface;
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 240, 60, false));
    caption::CaptionBar& bar = surface.caption_bar();
    // The caption's font names its face by a number in this surface's own table, so that entry has
    // to exist there.
    const FontFaceEntry* face = surface.font_table().entry(bar.font().face);
    ASSERT_NE(face, nullptr);
    EXPECT_GE(bar.font().face, 8);
    EXPECT_EQ(bar.font().size, 13);
    EXPECT_FALSE(bar.gauge().interactive());
    EXPECT_EQ(bar.gauge().bar_colour(), Colour::rgb(237, 243, 254));
    EXPECT_TRUE(bar.gauge().background_colour().is_none());
    EXPECT_TRUE(bar.gauge().bar_shaded());
    EXPECT_FALSE(bar.gauge().background_shaded());
    EXPECT_EQ(bar.corner_radius(), 10);
    // Only label 1 shows: one line between the margins.
    int32_t height = surface.caption_height_for_width(240);
    EXPECT_EQ(height, bar.label1().rect().height + 2 * 4);
}

struct PopupOwner final : GaugePopupOwner {
    std::unique_ptr<GaugePopup> popup;
    int closed = 0;
    // The owner deletes the popup from inside the popup's own call. The window handle must be null
    // by then, and the popup may not touch its members once this call returns.
    void gauge_popup_closed(GaugePopup& p) override
    {
        EXPECT_EQ(&p, popup.get());
        EXPECT_EQ(p.window_handle(), nullptr);
        ++closed;
        popup.reset();
    }
};

TEST(GaugePopupWindow, ClosesAfterLosingTheFocusNotInsideIt)
{
    DrawingSurfaceWindow other(nullptr, false);
    ASSERT_TRUE(other.create(nullptr, 300, 0, 340, 40, false));
    PopupOwner owner;
    owner.popup = std::make_unique<GaugePopup>(&owner);
    ASSERT_TRUE(owner.popup->create(nullptr, 0, 0, 120, 16, false));
    EXPECT_TRUE(owner.popup->gauge().interactive());
    EXPECT_EQ(owner.popup->gauge().inset(), 1);
    // The handle is copied because the popup object no longer exists when the last check asks
    // about its window.
    WindowHandle h = owner.popup->window_handle();
    owner.popup->show(true);
    set_focus(h);
    // Giving the focus to a window outside the popup is what starts the closing.
    set_focus(other.window_handle());
    // The focus message only hid it.
    ASSERT_TRUE(owner.popup);
    EXPECT_TRUE(owner.popup->is_closing());
    EXPECT_FALSE(is_window_visible(h));
    EXPECT_EQ(owner.closed, 0);
    // The close itself waits in the message queue, so the owner is told only now. From here on
    // owner.popup is null.
    pump_messages();
    EXPECT_EQ(owner.closed, 1);
    EXPECT_FALSE(owner.popup);
    EXPECT_FALSE(is_window(h));
}

} // namespace
} // namespace quil
