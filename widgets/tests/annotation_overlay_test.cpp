// Annotation overlay: the drawing record and its checks, the scale between
// drawing and window, strokes thinned as they are drawn, and the overlay's
// tabs over a real annotation file (new, open, toggle, close, undo, delete),
// its layout and what it paints.
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "resources/string_ids.h"
#include "testsupport/scratch_path.h"
#include "widgets/annotation_overlay.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// Appends v as four bytes, most significant first, so a field put at offset n can be patched later
// with write_u32_be at the same offset.
void put(Bytes& b, uint32_t v)
{
    // The offset is taken before the resize, and the address after it: growing the vector can move
    // its storage, so a pointer taken earlier could dangle.
    size_t at = b.size();
    b.resize(at + 4);
    write_u32_be(&b[at], v);
}

// One stroke as a half-open run [first, end) into the shared point list: {0, 2} uses points 0 and
// 1, and {2, 3} uses point 2 alone.
struct StrokeSpec {
    uint32_t first, end;
    uint32_t colour; // flag byte, red, green, blue
};

// A drawing record as the file keeps it.
Bytes record(Rect frame, uint32_t transparent, const std::vector<StrokeSpec>& strokes,
    const std::vector<Point>& points, uint32_t version = DRAWING_RECORD_VERSION)
{
    // Byte offsets the tests below rely on: magic 0, version 4, frame 8 to 23, transparent flag
    // 24, stroke count 28, strokes from 32 at 16 bytes each, then the point count and 8 bytes per
    // point. With no strokes the point count sits at 32 and the record is 36 bytes long. The
    // counts are written from the vectors, so a wrong count has to be patched in afterwards.
    Bytes b;
    put(b, DRAWING_RECORD_MAGIC);
    put(b, version);
    // Coordinates go through uint32_t, which keeps a negative value as its two's complement bit
    // pattern.
    for (int32_t v : {frame.x, frame.y, frame.width, frame.height})
        put(b, uint32_t(v));
    put(b, transparent);
    put(b, uint32_t(strokes.size()));
    for (const StrokeSpec& s : strokes) {
        put(b, STROKE_POLYLINE);
        put(b, s.first);
        put(b, s.end);
        put(b, s.colour);
    }
    put(b, uint32_t(points.size()));
    for (const Point& p : points) {
        put(b, uint32_t(p.x));
        put(b, uint32_t(p.y));
    }
    return b;
}

// 36 + 2 * 16 + 3 * 8 = 92 bytes. The first stroke is opaque red; the second has flag byte FF,
// which reads back as no colour.
const Bytes TWO_STROKES = record(
    {0, 0, 200, 100}, 0, {{0, 2, 0x00FF0000}, {2, 3, 0xFF000000}}, {{10, 10}, {190, 90}, {50, 50}});

// Each case breaks one thing in an otherwise well-formed record. Loading must answer false and
// leave the page with no strokes and no points, so a caller never sees a half-read drawing.
TEST(DrawingRecord, DamagedRecordsDoNotOpen)
{
    Bytes short_one = TWO_STROKES;
    // One byte less than the 36 of a record without strokes or points.
    short_one.resize(35);
    Bytes wrong_magic = TWO_STROKES;
    wrong_magic[0] = 'X';
    Bytes cut_points = TWO_STROKES;
    // 91 of 92 bytes: the counts are right, but the last point lacks the final byte of its y.
    cut_points.resize(cut_points.size() - 1);
    Bytes cut_strokes = record({0, 0, 10, 10}, 0, {{0, 0, 0}}, {});
    // The full record is 32 + 16 + 4 = 52 bytes. At 51 the stroke entry is whole and the point
    // count after it has only three of its four bytes, so the reader has to check the length again
    // once it has passed the strokes.
    cut_strokes.resize(32 + 16 + 3);
    Bytes huge_count = record({0, 0, 10, 10}, 0, {}, {});
    // Guards against a wrapping length check: in 32 bits, 0xFFFFFFFF * 16 + 36 comes to 20, which
    // would seem to fit in the 36 bytes present.
    write_u32_be(&huge_count[28], 0xFFFFFFFFu);
    Bytes huge_points = record({0, 0, 10, 10}, 0, {}, {});
    // With no strokes the point count is at offset 32. 0x20000000 points of 8 bytes are exactly
    // 2^32 bytes, which is 0 in 32-bit arithmetic and would pass a check that wraps.
    write_u32_be(&huge_points[32], 0x20000000u);
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"35 bytes", Bytes(TWO_STROKES.begin(), TWO_STROKES.begin() + 35)},
        {"shorter still", short_one},
        {"version 2", record({0, 0, 10, 10}, 0, {}, {}, 2)},
        {"another magic", wrong_magic},
        {"a point cut off", cut_points},
        {"strokes cut off", cut_strokes},
        {"a stroke count of 2^32 - 1", huge_count},
        {"a point count past the end", huge_points},
        {"a stroke ending before it starts",
            record({0, 0, 10, 10}, 0, {{2, 1, 0}}, {{1, 1}, {2, 2}})},
        {"a stroke past the last point", record({0, 0, 10, 10}, 0, {{0, 3, 0}}, {{1, 1}, {2, 2}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page per case, so the zero counts below cannot be left over from an earlier one.
        DrawingPage page(nullptr);
        EXPECT_FALSE(page.load(c.bytes.data(), uint32_t(c.bytes.size()), 0, 0, 0));
        EXPECT_EQ(page.stroke_count(), 0u);
        EXPECT_EQ(page.point_count(), 0u);
    }
    DrawingPage page(nullptr);
    EXPECT_FALSE(page.load(nullptr, 0, 0, 0, 0));
}

// The two positions and the packed colour are passed beside the record, not inside it, so loading
// and saving carry them separately from the bytes.
TEST(DrawingRecord, ARecordReadsAndWritesBackTheSameBytes)
{
    DrawingPage page(nullptr);
    ASSERT_TRUE(
        page.load(TWO_STROKES.data(), uint32_t(TWO_STROKES.size()), 7, 9, 0x10203040u | 0x0F));
    ASSERT_EQ(page.stroke_count(), 2u);
    EXPECT_EQ(page.stroke(0).colour, Colour::rgb(0xFF, 0, 0));
    EXPECT_TRUE(page.stroke(1).colour.is_none());
    EXPECT_EQ(page.stroke(1).first, 2u);
    EXPECT_EQ(page.point(1), (Point {190, 90}));
    EXPECT_EQ(page.background(), Colour::rgb(0x10, 0x20, 0x30));
    EXPECT_EQ(page.position_1(), 7u);
    EXPECT_EQ(page.position_2(), 9u);
    Bytes out;
    uint32_t packed = 0;
    ASSERT_TRUE(page.save(out, packed));
    EXPECT_EQ(out, TWO_STROKES);
    // The packed value comes back whole, including the 4 in the upper half of its low byte, which
    // is no part of the colour. Packing the background afresh would give 0x1020300F instead.
    EXPECT_EQ(packed, 0x1020304Fu);
}

// Loading alone must not alter an empty drawing: saved straight away it gives the same bytes. Only
// when it gets a display rectangle does its frame change to that rectangle, since there are no
// points whose coordinates depend on the old one.
TEST(DrawingRecord, ARecordWithoutStrokesKeepsItsFrameUntilShown)
{
    Bytes empty = record({3, 4, 50, 60}, 1, {}, {});
    DrawingPage page(nullptr);
    ASSERT_TRUE(page.load(empty.data(), uint32_t(empty.size()), 0, 0, 0));
    Bytes out;
    uint32_t packed = 0;
    ASSERT_TRUE(page.save(out, packed));
    EXPECT_EQ(out, empty);
    page.set_display_rect({0, 0, 80, 90});
    EXPECT_EQ(page.frame(), (Rect {0, 0, 80, 90}));
}

// The top three bytes are red, green and blue, and they count only if the low four bits are all
// set. 0x1122330E misses one bit and gives white, while 0x0000000F is a real black.
TEST(DrawingRecord, PackedColoursWithoutTheirLowBitsAreWhite)
{
    struct Case {
        uint32_t packed;
        Colour colour;
    } cases[] = {
        {0x1122330Fu, Colour::rgb(0x11, 0x22, 0x33)},
        {0x1122330Eu, Colour::rgb(255, 255, 255)},
        {0x00000000u, Colour::rgb(255, 255, 255)},
        {0x0000000Fu, Colour::rgb(0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unpack_drawing_colour(c.packed), c.colour) << std::hex << c.packed;
    EXPECT_EQ(pack_drawing_colour(Colour::rgb(1, 2, 3)), 0x0102030Fu);
}

// The scale is the larger of the two ratios of frame to display, so both sides fit. For 200 x 100
// in 100 x 100 the ratios are 2 and 1, so 2 is used; in 400 x 100 they are 0.5 and 1, so 1 is used
// and the spare width stays empty.
TEST(DrawingScale, TheWholeFrameFitsWithItsProportions)
{
    DrawingPage page(nullptr);
    ASSERT_TRUE(page.load(TWO_STROKES.data(), uint32_t(TWO_STROKES.size()), 0, 0, 0));
    page.set_display_rect({20, 30, 100, 100});
    // 200 x 100 into 100 x 100: the width decides.
    EXPECT_EQ(page.scale_to_drawing(), 2 * SCALE_ONE);
    EXPECT_EQ(page.scale_to_display(), SCALE_ONE / 2);
    // The display origin is added after scaling: 20 + 190 / 2 = 115 and 30 + 90 / 2 = 75. The way
    // back subtracts it first: (115 - 20) * 2 = 190.
    EXPECT_EQ(page.to_display({190, 90}), (Point {115, 75}));
    EXPECT_EQ(page.to_drawing({115, 75}), (Point {190, 90}));
    page.set_display_rect({0, 0, 400, 100});
    EXPECT_EQ(page.scale_to_drawing(), SCALE_ONE);
    EXPECT_EQ(page.scale_to_display(), SCALE_ONE);
}

// A zero side in the frame or in the display makes both scales fall back to one.
TEST(DrawingScale, SidesOfNoSizeNeverDivide)
{
    // The single stroke matters: a page without strokes would take the display as its frame, and
    // the zero-sized frame would be gone before the scale is worked out.
    Bytes flat = record({5, 5, 0, 0}, 0, {{0, 1, 0}}, {{5, 5}});
    DrawingPage page(nullptr);
    ASSERT_TRUE(page.load(flat.data(), uint32_t(flat.size()), 0, 0, 0));
    for (Rect display : {Rect {0, 0, 100, 100}, Rect {0, 0, 0, 0}, Rect {0, 0, 100, 0}}) {
        page.set_display_rect(display);
        EXPECT_EQ(page.scale_to_drawing(), SCALE_ONE);
        EXPECT_EQ(page.scale_to_display(), SCALE_ONE);
    }
    DrawingPage wide(nullptr);
    ASSERT_TRUE(wide.load(TWO_STROKES.data(), uint32_t(TWO_STROKES.size()), 0, 0, 0));
    // Here the frame is sound and only the display has no width, the opposite of the first display
    // above.
    wide.set_display_rect({0, 0, 0, 50});
    EXPECT_EQ(wide.scale_to_drawing(), SCALE_ONE);
    // An empty page takes the display as its frame.
    DrawingPage empty(nullptr);
    empty.set_display_rect({3, 4, 50, 60});
    EXPECT_EQ(empty.frame(), (Rect {3, 4, 50, 60}));
}

// ---- the overlay over a real annotation file ----

class TestFrame : public OverlayFrame {
public:
    Rect view = {0, 0, 300, 200};
    Ref<BookAnnotationFile> store;
    bool answer = true;
    int asked = 0, repaints = 0;
    // When set, add_note_annotation hands out this id without touching the store, so the overlay
    // then tries to save a drawing under an id that has no record.
    uint32_t fake_id = NO_OVERLAY_ITEM; // given instead of a real annotation
    std::vector<uint32_t> deleted;
    SharedWString last_title;

    Rect view_rect() override { return view; }
    void repaint_area() override { ++repaints; }
    uint32_t add_note_annotation(uint32_t start, uint32_t end, AnnotationKind kind, uint32_t extra,
        const SharedWString& text) override
    {
        // The title is noted before the fake id is looked at, so it is recorded on both paths. The
        // real path passes extra on as the bookmark's value, where the overlay's packed background
        // colour ends up.
        last_title = text;
        if (fake_id != NO_OVERLAY_ITEM)
            return fake_id;
        uint32_t id = store->add_bookmark(start, end, 0, 0, extra, kind);
        if (id != ANNOTATION_NO_RECORD)
            store->set_bookmark_label(id, text.chars(), text.length());
        return id;
    }
    bool delete_annotation(uint32_t id) override
    {
        // The id is noted even if the store then refuses it, so tests can see that a deletion was
        // asked for. The store's calls answer false for success, hence the negation.
        deleted.push_back(id);
        return !store->delete_bookmark(id);
    }
    bool text_at_position(SharedWString& out) override
    {
        out = SharedWString(u"Chapter one");
        return true;
    }
    int32_t current_page() override { return 3; }
    // Stands in for the confirmation box: it counts the question, checks its texts and style, and
    // returns the answer the test has set.
    bool message_box(int32_t caption, int32_t text, int32_t style) override
    {
        ++asked;
        EXPECT_EQ(caption, STR_CONFIRMATION);
        EXPECT_EQ(text, STR_DO_YOU_REALLY_WISH_TO);
        EXPECT_EQ(style, MESSAGE_QUESTION);
        return answer;
    }
    Colour book_background() override { return Colour::rgb(250, 240, 230); }
};

// Member order matters: dc refers to the root widget of surface, so surface must be made first.
// The overlay holds pointers to dc and frame and is built last, in the constructor body.
struct OverlayFixture : ::testing::Test {
    std::filesystem::path dir = test::scratch_path("quil-overlay");
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    TestFrame frame;
    std::unique_ptr<AnnotationOverlay> overlay;

    OverlayFixture()
    {
        std::filesystem::create_directories(dir);
        // The same 300 x 200 as TestFrame::view, so window pixels and overlay coordinates agree in
        // the pixel checks.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 300, 200, false));
        // SW_SHOWNA shows the window without activating it, and the pump lets the messages this
        // causes run before a test starts.
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
        frame.store = make_counted<BookAnnotationFile>();
        EXPECT_FALSE(
            frame.store->create(path_from_utf8((dir / "Book.prc").string()), "Book", 4, false));
        overlay = std::make_unique<AnnotationOverlay>(nullptr, &dc, &frame);
    }
    ~OverlayFixture() override
    {
        // The overlay goes first because it points at the frame and its store. The store goes
        // before the directory, since Windows does not normally let a file be deleted while it is
        // open.
        overlay.reset();
        frame.store.reset();
        std::filesystem::remove_all(dir);
    }
    // Reads back what has been drawn on the window, as alpha, red, green and blue from the top
    // byte down: opaque green is 0xFF00FF00.
    uint32_t pixel(int x, int y) const
    {
        return window_surface(surface.window_handle())->pixel(x, y);
    }
    // A drawing annotation made by the overlay over [start, end).
    uint32_t made(uint32_t start, uint32_t end, bool transparent = false)
    {
        // The range has to be set first, because the new annotation takes its start and end from
        // it. The overlay is left on this range, so a test that needs another one sets it
        // afterwards.
        overlay->set_range(start, end, frame.store.get());
        return overlay->new_item(transparent);
    }
    Bytes stored_record(uint32_t id)
    {
        uint32_t length = 0;
        // The bytes are copied out, so the result stays valid when the store later changes. A
        // record without bytes gives an empty vector.
        const uint8_t* p = frame.store->bookmark_bytes(id, length);
        return p ? Bytes(p, p + length) : Bytes();
    }
    // Gives the tab's middle in window coordinates; item tops count from the top of the list. Ask
    // again after each opening or closing, because the tab column changes sides. There must be at
    // least one item, and an unknown id yields the last tab.
    Point tab_centre(uint32_t id)
    {
        uint32_t i = 0;
        while (i + 1 < overlay->item_count() && overlay->item(i).id != id)
            ++i;
        const auto& it = overlay->item(i);
        return {overlay->list_rect().x + overlay->list_rect().width / 2,
            overlay->list_rect().y + it.top + it.height / 2};
    }
    void click(const Point& p)
    {
        overlay->mouse_down(p);
        overlay->mouse_up(p);
    }
};

TEST_F(OverlayFixture, ANewItemIsADrawingAnnotationWithAnEmptyWhitePage)
{
    frame.store->add_bookmark(100, 120, 0, 0, 0, ANNOTATION_BOOKMARK); // a plain bookmark: no tab
    uint32_t id = made(100, 400);
    ASSERT_NE(id, NO_OVERLAY_ITEM);
    EXPECT_EQ(frame.store->bookmark_kind(id), ANNOTATION_DRAWING);
    EXPECT_EQ(
        std::u16string(frame.last_title.chars(), frame.last_title.length()), u"Chapter one (3)");
    uint32_t s, e, p1, p2, value;
    ASSERT_FALSE(frame.store->read_bookmark(id, s, e, p1, p2, value));
    // Packed white: FF FF FF for the colour, with the low four bits set so that it counts as one.
    EXPECT_EQ(value, 0xFFFFFF0Fu);
    Bytes rec = stored_record(id);
    ASSERT_EQ(rec.size(), DRAWING_RECORD_MINIMUM);
    EXPECT_EQ(read_be32(&rec[0]), DRAWING_RECORD_MAGIC);
    // Offset 24 is the transparent flag, 0 for this page and 1 for the one made below.
    EXPECT_EQ(read_be32(&rec[24]), 0u);
    ASSERT_EQ(overlay->item_count(), 1u);
    EXPECT_TRUE(overlay->is_shown());
    uint32_t clear = made(100, 400, true);
    ASSERT_NE(clear, NO_OVERLAY_ITEM);
    EXPECT_EQ(read_be32(&stored_record(clear)[24]), 1u);
}

// The annotation is added before its drawing is written. If the writing fails, the overlay must
// ask for the annotation to be deleted again, or an entry without a drawing would be left behind.
TEST_F(OverlayFixture, ADrawingThatCannotBeStoredTakesItsAnnotationAway)
{
    overlay->set_range(0, 50, frame.store.get());
    frame.fake_id = 4242; // no such record: its drawing cannot be written
    EXPECT_EQ(overlay->new_item(false), NO_OVERLAY_ITEM);
    EXPECT_EQ(frame.deleted, std::vector<uint32_t> {4242});
}

TEST_F(OverlayFixture, TabsListTheDrawingsOverTheRangeOnly)
{
    uint32_t a = made(100, 200), b = made(150, 300);
    made(900, 950);
    // [120, 400) cuts into both [100, 200) and [150, 300), so partial overlap is enough; [900,
    // 950) lies outside.
    overlay->set_range(120, 400, frame.store.get());
    ASSERT_EQ(overlay->item_count(), 2u);
    EXPECT_EQ(overlay->item(0).id, a);
    EXPECT_EQ(overlay->item(1).id, b);
    EXPECT_EQ(overlay->item(1).top, ui_metric(METRIC_TAB_HEIGHT));
    EXPECT_EQ(overlay->list_rect(), (Rect {0, 0, 25, 100}));
    // Between the drawings: b ends at 300 and the third starts at 900. With no tab to show, the
    // answer is false, as it is without a store.
    EXPECT_FALSE(overlay->set_range(400, 800, frame.store.get()));
    EXPECT_EQ(overlay->item_count(), 0u);
    EXPECT_FALSE(overlay->set_range(0, 1000, nullptr));
}

// In the 300 x 200 view the tabs move from the left to x = 300 - 25 = 275, and the tools take the
// left 12 pixels as five buttons of 12, 60 in all. The drawing area gets the rest, 275 - 12 = 263,
// and its inner rectangle is one pixel smaller on each side for the border.
TEST_F(OverlayFixture, OpeningLaysOutToolsDrawingAreaAndTabs)
{
    uint32_t id = made(0, 100);
    made(0, 100);
    ASSERT_TRUE(overlay->open_item(id));
    // Exactly one repaint: making the two items asked for none.
    EXPECT_EQ(frame.repaints, 1);
    EXPECT_EQ(overlay->list_rect(), (Rect {275, 0, 25, 100}));
    EXPECT_EQ(overlay->tool_rect(), (Rect {0, 0, 12, 60}));
    EXPECT_EQ(overlay->button_rect(AnnotationOverlay::BUTTON_UNDO), (Rect {0, 0, 12, 12}));
    EXPECT_EQ(overlay->button_rect(AnnotationOverlay::BUTTON_BACKGROUND), (Rect {0, 24, 12, 12}));
    EXPECT_EQ(overlay->button_rect(AnnotationOverlay::BUTTON_DELETE), (Rect {0, 48, 12, 12}));
    EXPECT_EQ(overlay->drawing_area(), (Rect {12, 0, 263, 200}));
    EXPECT_EQ(overlay->inner_rect(), (Rect {13, 1, 261, 198}));
    EXPECT_EQ(overlay->page()->display_rect(), overlay->inner_rect());
    EXPECT_EQ(overlay->drawing_bounds(), overlay->drawing_area());
    // An icon sets the button size, squared by its larger side.
    auto icon = std::make_shared<Surface>();
    icon->resize(16, 10);
    overlay->set_icons(icon, nullptr);
    overlay->set_range(0, 100, frame.store.get());
    overlay->refresh_items();
    // The window's layout hands the overlay what the frame left (nothing):
    // it lies over the frame's view all the same.
    Rect rest;
    overlay->layout({0, 200, 300, 0}, rest);
    EXPECT_EQ(rest, (Rect {0, 200, 300, 0}));
    // A 16 x 10 icon makes the buttons 16 x 16, so five of them are 80 high.
    EXPECT_EQ(overlay->tool_rect(), (Rect {0, 0, 16, 80}));
    EXPECT_EQ(overlay->list_rect(), (Rect {275, 0, 25, 100}));
    overlay->close_item();
    EXPECT_EQ(overlay->drawing_bounds(), Rect {});
}

TEST_F(OverlayFixture, ATransparentDrawingHasNoBounds)
{
    uint32_t id = made(0, 100, true);
    ASSERT_TRUE(overlay->open_item(id));
    EXPECT_EQ(overlay->drawing_bounds(), Rect {});
}

TEST_F(OverlayFixture, StrokesDrawnWithTheMouseAreSavedWhenThePageCloses)
{
    uint32_t id = made(0, 100);
    ASSERT_TRUE(overlay->open_item(id));
    overlay->mouse_down({50, 50});
    EXPECT_TRUE(overlay->is_drawing());
    // One pixel per move, 40 moves in all, so that the thinning has points to drop.
    for (int x = 51; x <= 90; ++x)
        overlay->mouse_move(1, {x, 50});
    overlay->mouse_up({90, 50});
    EXPECT_FALSE(overlay->is_drawing());
    // Read without a paint call in between: the line is on the window as soon as it is drawn.
    EXPECT_EQ(pixel(70, 50), 0xFF000000u);
    ASSERT_TRUE(overlay->close_item());
    // Loads the stored bytes into a separate page, so the checks see what was written and not what
    // the overlay holds in memory.
    DrawingPage saved(nullptr);
    Bytes rec = stored_record(id);
    ASSERT_TRUE(saved.load(rec.data(), uint32_t(rec.size()), 0, 0, 0));
    ASSERT_EQ(saved.stroke_count(), 1u);
    // A straight line at constant speed keeps its two ends.
    EXPECT_EQ(saved.point_count(), 2u);
    // The empty page took the inner rectangle as its frame, so the scale is one and the points are
    // stored at their mouse coordinates.
    EXPECT_EQ(saved.frame(), (Rect {13, 1, 261, 198}));
    EXPECT_EQ(saved.point(0), (Point {50, 50}));
    EXPECT_EQ(saved.point(1), (Point {90, 50}));
}

// Runs right for leg pixels, then one pixel down. With 4 the corner (54, 50) is kept between (50,
// 50) and (54, 51), giving three points; with 3 the leg is too short, the corner is dropped and
// two remain.
TEST_F(OverlayFixture, CornersAfterALegOfFourPixelsAreKept)
{
    struct Case {
        int leg;
        uint32_t points;
    } cases[] = {{4, 3}, {8, 3}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leg);
        uint32_t id = made(0, 100);
        ASSERT_TRUE(overlay->open_item(id));
        overlay->mouse_down({50, 50});
        for (int x = 1; x <= c.leg; ++x)
            overlay->mouse_move(1, {50 + x, 50});
        overlay->mouse_move(1, {50 + c.leg, 51});
        overlay->mouse_up({50 + c.leg, 51});
        EXPECT_EQ(overlay->page()->point_count(), c.points);
        overlay->close_item();
    }
}

TEST_F(OverlayFixture, LeavingTheDrawingAreaBreaksTheLine)
{
    uint32_t id = made(0, 100);
    ASSERT_TRUE(overlay->open_item(id));
    overlay->mouse_down({20, 20});
    overlay->mouse_move(1, {40, 20});
    overlay->mouse_move(1, {5, 20}); // over the tool column
    overlay->mouse_move(1, {60, 40}); // back: no line from outside
    overlay->mouse_move(1, {80, 60});
    overlay->mouse_up({80, 60});
    const DrawingPage* page = overlay->page();
    // One press, two strokes: leaving the area ends the first, and the move to (60, 40) starts the
    // second there.
    ASSERT_EQ(page->stroke_count(), 2u);
    EXPECT_EQ(page->point(page->stroke(1).first), (Point {60, 40}));
}

TEST_F(OverlayFixture, UndoTakesTheLastStrokeAndNothingOnAnEmptyPage)
{
    uint32_t id = made(0, 100);
    ASSERT_TRUE(overlay->open_item(id));
    EXPECT_FALSE(overlay->undo_stroke());
    overlay->mouse_down({30, 30});
    // A press and release on one spot still makes a stroke, of two points; these are the two left
    // after the undo below.
    overlay->mouse_up({30, 30});
    overlay->mouse_down({60, 30});
    overlay->mouse_move(1, {60, 80});
    overlay->mouse_up({60, 80});
    ASSERT_EQ(overlay->page()->stroke_count(), 2u);
    // Button 1, pressed and released on itself.
    click({6, 6});
    EXPECT_EQ(overlay->page()->stroke_count(), 1u);
    EXPECT_EQ(overlay->page()->point_count(), 2u);
    // This pixel lay on the removed line from (60, 30) to (60, 80), so undo must also bring back
    // the white background there.
    EXPECT_EQ(pixel(60, 60), 0xFFFFFFFFu);
}

TEST_F(OverlayFixture, TogglingClosesAndSavesOrSwitchesItems)
{
    uint32_t a = made(0, 100), b = made(0, 100);
    click(tab_centre(a));
    EXPECT_EQ(overlay->open_id(), a);
    overlay->mouse_down({100, 100});
    overlay->mouse_up({100, 100});
    click(tab_centre(b));
    EXPECT_EQ(overlay->open_id(), b);
    // The dot was saved by switching to b, with no explicit close: 36 bytes grow by one stroke and
    // two points to 68.
    EXPECT_GT(stored_record(a).size(), DRAWING_RECORD_MINIMUM);
    click(tab_centre(b));
    EXPECT_FALSE(overlay->is_open());
    // Pressed on a tab, released elsewhere: nothing opens.
    overlay->mouse_down(tab_centre(a));
    EXPECT_GE(overlay->pressed_item(), 0);
    overlay->mouse_up({200, 190});
    EXPECT_FALSE(overlay->is_open());
    EXPECT_EQ(overlay->pressed_item(), -1);
    // A press beside the page closes it.
    overlay->open_item(a);
    // In the tool column but below the last button, which ends at y = 60. The press alone closes
    // the page, without waiting for the release.
    overlay->mouse_down({5, 150});
    EXPECT_FALSE(overlay->is_open());
}

TEST_F(OverlayFixture, DeletingAsksFirst)
{
    uint32_t id = made(0, 100);
    ASSERT_TRUE(overlay->open_item(id));
    frame.answer = false;
    // The middle of the delete button, which covers y 48 to 59.
    click({6, 54});
    EXPECT_EQ(frame.asked, 1);
    EXPECT_TRUE(overlay->is_open());
    EXPECT_TRUE(frame.deleted.empty());
    frame.answer = true;
    click({6, 54});
    EXPECT_FALSE(overlay->is_open());
    EXPECT_EQ(frame.deleted, std::vector<uint32_t> {id});
    // The item keeps its place in the list under a marker id instead of being removed, so the
    // other indices do not shift. Toggling such an item must do nothing.
    EXPECT_EQ(overlay->item(0).id, DELETED_OVERLAY_ITEM);
    EXPECT_EQ(frame.store->bookmark_kind(id), ANNOTATION_NONE);
    overlay->toggle_item(0);
    EXPECT_FALSE(overlay->is_open());
}

TEST_F(OverlayFixture, AnOpenItemLeavingTheRangeIsSavedAndClosed)
{
    uint32_t id = made(0, 100);
    ASSERT_TRUE(overlay->open_item(id));
    overlay->mouse_down({30, 30});
    overlay->mouse_up({30, 30});
    overlay->set_range(500, 600, frame.store.get());
    EXPECT_FALSE(overlay->is_open());
    EXPECT_GT(stored_record(id).size(), DRAWING_RECORD_MINIMUM);
    // Opening goes by id and does not need a tab: the range is still 500 to 600, which this
    // drawing does not touch.
    ASSERT_TRUE(overlay->open_item(id));
    EXPECT_TRUE(overlay->reset(true));
    EXPECT_EQ(overlay->store(), nullptr);
    EXPECT_FALSE(overlay->reset(false));
}

TEST_F(OverlayFixture, ADamagedRecordOpensNothing)
{
    uint32_t id = made(0, 100);
    Bytes bad = record({0, 0, 10, 10}, 0, {{0, 9, 0}}, {{1, 1}});
    // The store takes the bytes without checking them as a drawing. The stroke ending at 9 with
    // one point present is found only when the overlay loads the record.
    ASSERT_FALSE(frame.store->set_bookmark_bytes(id, bad.data(), uint32_t(bad.size())));
    EXPECT_FALSE(overlay->open_item(id));
    EXPECT_FALSE(overlay->is_open());
    EXPECT_EQ(overlay->page(), nullptr);
}

TEST_F(OverlayFixture, PaintShowsTabsPageToolsAndTheJoinToTheTab)
{
    uint32_t id = made(0, 100);
    // Green, for the tab and the page.
    ASSERT_FALSE(frame.store->set_bookmark_value(id, 0x00FF000Fu));
    overlay->refresh_items();
    overlay->set_range(0, 100, frame.store.get());
    dc.paint(nullptr);
    EXPECT_EQ(pixel(10, 25), 0xFF00FF00u); // inside the tab
    EXPECT_EQ(pixel(24, 25), 0xFF000000u); // its right edge
    EXPECT_EQ(pixel(10, 0), 0xFF000000u); // its top edge
    ASSERT_TRUE(overlay->open_item(id));
    dc.paint(nullptr);
    EXPECT_EQ(pixel(285, 25), 0xFF00FF00u); // the tab, now at the right
    EXPECT_EQ(pixel(6, 18), 0xFF000000u); // pen colour button
    // Without an icon the button shows only its ground, the frame's (250, 240, 230), which is FA
    // F0 E6.
    EXPECT_EQ(pixel(6, 6), 0xFFFAF0E6u); // undo button over the book colour
    // The area ends at x = 12 + 263 - 1 = 274. At y = 150 there is no tab beside it, so the border
    // stays black.
    EXPECT_EQ(pixel(274, 150), 0xFF000000u); // the page's right edge
    // The tab's colour is the page's background: a line of it joins them.
    EXPECT_EQ(pixel(274, 25), 0xFF00FF00u);
    EXPECT_EQ(pixel(100, 100), 0xFF00FF00u);
    // A press highlight is inverted and goes again on release.
    uint32_t before = pixel(286, 1);
    overlay->mouse_down({285, 25});
    EXPECT_NE(pixel(286, 1), before);
    // Released away from the tab, so nothing toggles and the page stays open; inverting the
    // highlight a second time restores the old pixels.
    overlay->mouse_up({0, 199});
    EXPECT_EQ(pixel(286, 1), before);
}

} // namespace
} // namespace quil
