// Position bar: docking in its parent's area, the scale of long books, the
// track and marks it paints, and what each click does.
#include "widgets/drawing_surface_window.h"
#include "widgets/position_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// The surface starts at (0, 0), so these sizes are its right and bottom edges too.
constexpr int32_t BAR_W = 300, BAR_H = 120;
// The three channels differ, so a mix-up of red and blue would show when pixels are compared with
// it.
const Colour PAPER = Colour::rgb(250, 240, 200);

// Stands in for the reader: answers come from plain fields that a test can change between paints,
// and each command is written to the log as text, so a test checks both which calls came and in
// what order.
struct BarHost final : PositionBarHost {
    uint32_t length = 10000;
    // A quarter of the length, which puts the border between read and unread a quarter along the
    // track.
    uint32_t position = 2500;
    int32_t page = 7;
    std::vector<PositionMark> marks;
    std::vector<std::string> log;

    uint32_t document_length() override { return length; }
    uint32_t current_position() override { return position; }
    int32_t current_page() override { return page; }
    uint32_t annotation_count() override { return uint32_t(marks.size()); }
    bool annotation(uint32_t i, PositionMark& out) override
    {
        // An index past the end answers false and leaves the output untouched.
        if (i >= marks.size())
            return false;
        out = marks[i];
        return true;
    }
    Colour background_colour() override { return PAPER; }
    int8_t page_number_measure_size() override { return 12; }
    int8_t page_number_size() override { return 12; }
    void run_reader_command(int32_t c) override { log.push_back("command " + std::to_string(c)); }
    void previous_bookmark() override { log.push_back("previous"); }
    void next_bookmark() override { log.push_back("next"); }
    void go_to_annotation(uint32_t id) override
    {
        log.push_back("annotation " + std::to_string(id));
    }
    void go_to_position_inside(uint32_t p) override
    {
        log.push_back("position " + std::to_string(p));
    }
    void refresh_controls() override { log.push_back("refresh"); }
};

// The bar is driven directly, with layout, paint and mouse calls made on it rather than sent as
// window messages. The surface is declared first because dc refers to its root and the bar keeps
// using both dc and host.
struct BarFixture {
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    BarHost host;
    Ref<PositionBar> bar;
    Rect remaining;
    explicit BarFixture(std::vector<PositionMark> marks = {})
    {
        // The marks have to be in place before the layout, because the track starts at 18 with
        // annotations and at 2 without.
        host.marks = std::move(marks);
        EXPECT_TRUE(surface.create(nullptr, 0, 0, BAR_W, BAR_H, false));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
        bar = Ref<PositionBar>::adopt(new PositionBar(&host, &dc));
        // Must come before the layout, in which a hidden bar takes no room.
        bar->set_shown(true);
        bar->widget().layout({0, 0, BAR_W, BAR_H}, remaining);
        paint();
    }
    void paint()
    {
        dc.begin_draw(false);
        bar->paint();
        dc.end_draw();
    }
    uint32_t at(int x, int y) const { return window_surface(surface.window_handle())->pixel(x, y); }
    // Presses and releases in the middle row. A y_up of zero or more is an absolute row for the
    // release, which lets a test let go outside the bar.
    void click(int32_t x_down, int32_t x_up, int32_t y_up = -1)
    {
        int32_t y = bar->get_rect().y + bar->thickness() / 2;
        bar->widget().mouse_down({x_down, y});
        bar->widget().mouse_up({x_up, y_up < 0 ? y : y_up});
    }
    // The track row in the middle of the bar.
    int32_t middle_row() const { return bar->get_rect().y + bar->thickness() / 2; }
};

uint32_t bar_argb(Colour c)
{
    // The colour value has red in its lowest byte and a surface pixel has blue there, so the outer
    // bytes change places. PAPER reads as 0xC8F0FA and becomes 0xFFFAF0C8.
    uint32_t v = c.get_rgb();
    return 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
}

TEST(PositionBarScale, LongBooksAreShiftedToStayInThirtyTwoBits)
{
    // Lengths above 2097152 (2 to the 21st) lose 11 bits before the multiplication. 4000000000
    // becomes 1953125, and times 2000 that is 3906250000, which still fits in 32 unsigned bits.
    // The first two cases lie on either side of the limit and must agree. A length of 0 answers 0
    // instead of dividing by it.
    struct Case {
        uint32_t length, position;
        int32_t track, offset;
    } cases[] = {
        {2097153, 1048576, 1024, 512},
        {2097152, 1048576, 1024, 512},
        {10000, 2500, 400, 100},
        {4000000000u, 4000000000u, 2000, 2000},
        {0, 5, 100, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PositionBar::track_offset(c.position, c.length, c.track), c.offset)
            << c.length << " " << c.position;
        if (c.length) {
            // The dropped bits make the way back coarse, so the result is allowed to lie up to one
            // step of 2048 beyond the position.
            EXPECT_LE(PositionBar::track_position(c.offset, c.length, c.track), c.position + 2048);
        }
    }
    EXPECT_EQ(PositionBar::track_position(100, 10000, 400), 2500u);
    // In a shifted book the answer is a multiple of 2048: 512 steps are 1048576, the position the
    // first case started from.
    EXPECT_EQ(PositionBar::track_position(512, 2097153, 1024), 512u << 11);
}

TEST(PositionBarLayout, DocksToTheBottomWithAHotStripAbove)
{
    BarFixture f;
    int32_t t = f.bar->thickness(), extra = f.bar->extra_thickness();
    EXPECT_EQ(f.bar->get_rect().y, BAR_H - t);
    EXPECT_EQ(f.bar->get_rect().height, t);
    EXPECT_EQ(f.bar->get_rect().width, BAR_W);
    // The strip widens the area that reacts to the pointer but takes nothing from the page: the
    // remaining height below ends at the bar, not at the strip.
    EXPECT_EQ(f.bar->hot_rect().y, BAR_H - t - extra);
    EXPECT_EQ(f.remaining.y, 0);
    EXPECT_EQ(f.remaining.height, BAR_H - t);
    EXPECT_TRUE(f.bar->widget().hit_test({5, BAR_H - t - extra}));
    // One row higher than the strip's first row, so this pair fixes its exact upper edge.
    EXPECT_FALSE(f.bar->widget().hit_test({5, BAR_H - t - extra - 1}));
    EXPECT_EQ(f.bar->widget().z_order(), 10);
    EXPECT_EQ(f.bar->widget().layer(), 127);

    // Once hidden, the bar gives the whole area back and no longer reacts, even in rows it used to
    // cover.
    f.bar->set_shown(false);
    Rect rest;
    f.bar->widget().layout({0, 0, BAR_W, BAR_H}, rest);
    EXPECT_EQ(rest.height, BAR_H);
    EXPECT_FALSE(f.bar->widget().hit_test({5, BAR_H - 2}));
    EXPECT_FALSE(f.bar->widget().intersects({0, 0, BAR_W, BAR_H}));
}

TEST(PositionBarPaint, TrackShowsTheReadPartAndNoCapsWithoutAnnotations)
{
    BarFixture f;
    EXPECT_FALSE(f.bar->has_annotations());
    EXPECT_GT(f.bar->page_number_width(), 0);
    EXPECT_EQ(f.bar->track_left(), 2);
    // The page number takes its measured width off the right end, so the track's length depends on
    // the font and is never written as a number in these tests.
    EXPECT_EQ(f.bar->track_length(), BAR_W - f.bar->page_number_width() - 2);
    int32_t y = f.middle_row();
    int32_t here = 2 + f.bar->track_length() / 4;
    // Three pixels to either side keep the samples clear of rounding at the border itself.
    uint32_t read = f.at(here - 3, y), unread = f.at(here + 3, y);
    EXPECT_EQ(read & 0xFF, 0xFFu); // blue at full
    // Equal red and green under a full blue make a shade of blue without fixing the exact tint.
    EXPECT_EQ(read >> 16 & 0xFF, read >> 8 & 0xFF);
    EXPECT_LT(read >> 16 & 0xFF, 0xC0u);
    EXPECT_EQ(unread >> 16 & 0xFF, unread & 0xFF); // grey
    EXPECT_GE(unread & 0xFF, 0xBFu);
    EXPECT_EQ(f.at(1, y), bar_argb(PAPER));
}

TEST(PositionBarPaint, PageNumberIsDrawnOnlyWhenThereIsAPage)
{
    for (int32_t page : {0, 7}) {
        BarFixture f;
        f.host.page = page;
        // The fixture has already painted page 7, so for page 0 this second paint must also cover
        // the old digit.
        f.paint();
        Rect bar = f.bar->get_rect();
        int32_t ink = 0;
        // Counts the pixels that differ from the paper, which shows whether anything was written
        // without depending on the shape of the digits.
        for (int32_t x = bar.right() - f.bar->page_number_width(); x < bar.right(); ++x)
            for (int32_t y = bar.y; y < bar.bottom(); ++y)
                ink += f.at(x, y) != bar_argb(PAPER);
        EXPECT_EQ(ink > 0, page != 0) << page;
    }
}

TEST(PositionBarPaint, MarksAndCapsWithAnnotations)
{
    // Each mark is a kind, a position and an id.
    BarFixture f({{1, 1000, 11}, {2, 8000, 12}, {64, 5000, 13}});
    ASSERT_TRUE(f.bar->has_annotations());
    EXPECT_EQ(f.bar->track_left(), 18);
    int32_t left = f.bar->track_left(), track = f.bar->track_length();
    int32_t y = f.middle_row();
    // The reading position is 2500, so the mark at 1000 lies on the read part and the one at 8000
    // on the unread part; the two are painted in different colours.
    int32_t before = left + PositionBar::track_offset(1000, 10000, track);
    int32_t after = left + PositionBar::track_offset(8000, 10000, track);
    EXPECT_EQ(f.at(before, y), 0xFFE0E0E0u);
    EXPECT_EQ(f.at(after, y), 0xFF8080FFu);
    // Kind 64 is not marked.
    int32_t skipped = left + PositionBar::track_offset(5000, 10000, track);
    EXPECT_NE(f.at(skipped, y), 0xFF8080FFu);
    // The left cap's point is red-tinted.
    uint32_t cap = f.at(4, y);
    EXPECT_EQ(cap >> 16 & 0xFF, 0xFFu);
    EXPECT_LT(cap & 0xFF, 0xFFu);
}

TEST(PositionBarClicks, EachAreaDoesItsOwnThing)
{
    struct Case {
        const char* label;
        bool annotations;
        int32_t x; // -1: the page number, -2: the left cap, -3: the right cap
        int32_t release_dx;
        bool release_outside;
        std::vector<std::string> log;
    } cases[] = {
        {"page number", false, -1, 0, false, {"command 18"}},
        {"track without annotations", false, 2 + 100, 0, false, {}},
        {"left cap", true, -2, 0, false, {"previous"}},
        {"right cap", true, -3, 0, false, {"next"}},
        {"near a mark", true, 0, 0, false, {"annotation 11", "refresh"}},
        {"released outside the bar", false, 2 + 100, 0, true, {}},
        {"left edge without annotations is track", false, 1, 0, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<PositionMark> marks;
        if (c.annotations)
            marks = {{1, 1000, 11}, {2, 8000, 12}};
        BarFixture f(marks);
        // Asked for after the fixture is built, as both values depend on the marks and on the page
        // number's width.
        int32_t left = f.bar->track_left(), track = f.bar->track_length();
        int32_t x = c.x;
        if (c.x == -1)
            x = BAR_W - 3;
        else if (c.x == -2)
            x = 5;
        else if (c.x == -3)
            x = left + track + 5;
        else if (c.x == 0)
            x = left + PositionBar::track_offset(1000, 10000, track) + 4;
        std::vector<std::string> expected = c.log;
        // This entry can't be a constant in the table, because the track's length is known only at
        // run time. The click at 102 is 100 pixels into a track that starts at 2.
        if (c.label == std::string("track without annotations"))
            expected
                = {"position " + std::to_string(PositionBar::track_position(100, 10000, track))};
        // Row 5 is near the top of the surface, far from the bar at its bottom.
        f.click(x, x + c.release_dx, c.release_outside ? 5 : -1);
        EXPECT_EQ(f.host.log, expected) << c.label;
        // No click may leave the bar holding the mouse, not even one released outside, or later
        // input would keep going to it.
        EXPECT_FALSE(f.bar->widget().is_captured()) << c.label;
    }
}

TEST(PositionBarClicks, TheDragMarkerIsGoneAfterTheRelease)
{
    BarFixture f;
    int32_t x = 120, y = f.middle_row();
    uint32_t before = f.at(x, y);
    f.bar->widget().mouse_down({x, y});
    // The press draws the marker at once; the test makes no paint call in between.
    EXPECT_NE(f.at(x, y), before);
    f.bar->widget().mouse_up({x, 5});
    // The release has to restore the pixel by itself as well, and since it happened outside the
    // bar the log stays empty.
    EXPECT_EQ(f.at(x, y), before);
    EXPECT_TRUE(f.host.log.empty());
}

TEST(PositionBarClicks, AnEmptyDocumentIgnoresPresses)
{
    BarFixture f;
    // With no length there is no position to go to, and the page number is dead as well, although
    // its click needs no position.
    f.host.length = 0;
    f.click(120, 120);
    f.click(BAR_W - 3, BAR_W - 3);
    EXPECT_TRUE(f.host.log.empty());
    // A release that follows no accepted press is not taken.
    EXPECT_FALSE(f.bar->widget().mouse_up({120, BAR_H - 2}));
}

} // namespace
} // namespace quil
