// The image view of a picture file: the zoom arithmetic (fit, actual size,
// the steps, the snap to actual size and the thirty-times bound), clamping
// and centring, panning with the mouse and the keys, the commands and their
// enabled set, the "IMVW" record, and what is painted on a real surface.
#include "browser/image_view.h"

#include "browser/tests/frame_fixture.h"
#include "platform/ui/window_system.h"
#include "testsupport/image_fixtures.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

namespace quil {
namespace image_view_tests {

using test::RecordingController;

// Pixels are 0xAARRGGBB with full alpha, which is how the surface returns them.
constexpr uint32_t WHITE = 0xFFFFFFFFu, RED = 0xFFFF0000u, BLUE = 0xFF0000FFu;

// A BMP whose left half is red and right half blue.
test::Bytes halves_bmp(int width, int height)
{
    test::BmpSpec s;
    s.width = width;
    s.height = height;
    // Three bytes an entry, red first: index 0 is red and index 1 blue.
    s.palette = {255, 0, 0, 0, 0, 255};
    s.pixels.resize(size_t(width) * height);
    // Integer division sets the border. At width 40, columns 0 to 19 are red and 20 to 39 blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.pixels[size_t(y) * width + x] = x < width / 2 ? 0 : 1;
    return test::make_bmp(s);
}

// A view of a picture of the given size (no pixels) laid out in a view.
struct SizedView {
    // The view holds a pointer to the controller, so the controller is declared first and
    // destroyed last.
    RecordingController controller;
    ImageView view {nullptr, &controller};
    SizedView(Size image, Size area)
    {
        Rect rest;
        // The area is known before the size arrives, so set_image_size can already place the
        // picture: 100 x 100 in 300 x 300 starts centred, while a picture larger than the view
        // starts at offset 0.
        view.layout({0, 0, area.width, area.height}, rest);
        view.set_image_size(image.width, image.height);
    }
};

// One picture, the area it is shown in, the commands run in order and the state expected
// afterwards. The scale is in 256ths, so 256 is actual size. The offset is the picture's top left
// corner within the view, negative when that corner lies outside.
struct ZoomCase {
    const char* name;
    Size image, view;
    // 26 fits the whole picture, 27 is actual size, 28 zooms in, 29 fits the width and 30 zooms
    // out; 13 and 14 are the menu forms of zooming in and out.
    std::vector<int> commands;
    uint32_t scale;
    Size scaled;
    Point offset;
};

TEST(ImageViewZoom, CommandsGiveTheScaleSizeAndOffsetsOfEachCase)
{
    // In the first case 200 x 256 / 400 gives scale 128, the height is 300 x 128 / 256 = 150 and
    // the offset (300 - 150) / 2 = 75. Zooming in on 100 pixels gives 100 x 307 / 256 = 119; the
    // middle of the view, 25, moves to 25 x 307 / 256 = 29, so the offset is 25 - 29 = -4.
    const ZoomCase cases[] = {
        {"fit whole, width bound", {400, 300}, {200, 300}, {26}, 128, {200, 150}, {0, 75}},
        {"fit whole, height bound", {300, 400}, {300, 200}, {26}, 128, {150, 200}, {75, 0}},
        {"zoom in from actual size", {100, 100}, {50, 50}, {28}, 307, {119, 119}, {-4, -4}},
        {"zoom in, menu form", {100, 100}, {50, 50}, {13}, 307, {119, 119}, {-4, -4}},
        {"240 zoomed in snaps to 256", {256, 256}, {240, 240}, {26, 28}, 256, {256, 256}, {-8, -8}},
        {"zoom out from actual size", {400, 400}, {200, 200}, {30}, 204, {318, 318}, {0, 0}},
        {"zoom out in a larger view: actual size", {100, 100}, {300, 300}, {14}, 256, {100, 100},
            {100, 100}},
        {"zoom out stops at the whole picture", {400, 300}, {380, 290}, {30}, 243, {380, 285},
            {0, 2}},
        {"fit width", {400, 300}, {200, 100}, {29}, 128, {200, 150}, {0, 0}},
        {"actual size centred", {400, 300}, {200, 100}, {26, 27}, 256, {400, 300}, {-100, -100}},
        {"odd difference: extra pixel right and below", {101, 100}, {200, 201}, {}, 256, {101, 100},
            {49, 50}},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each case, as every zoom starts from the scale and offset the one
        // before left.
        SizedView v(c.image, c.view);
        for (int command : c.commands)
            v.view.do_command(command);
        const ImageView::ZoomState& z = v.view.zoom();
        EXPECT_EQ(z.scale, c.scale);
        // A fitted size isn't recomputed from the rounded scale. 400 x 300 in 380 x 290 has scale
        // 243, which would give a width of 379, but the fit keeps 380 and a height of 300 x 380 /
        // 400 = 285.
        EXPECT_EQ(z.scaled_width, c.scaled.width);
        EXPECT_EQ(z.scaled_height, c.scaled.height);
        EXPECT_EQ(z.offset_x, c.offset.x);
        EXPECT_EQ(z.offset_y, c.offset.y);
    }
}

TEST(ImageViewZoom, ZoomingInStopsBelowThirtyTimesAndDisablesTheStep)
{
    SizedView v({100, 80}, {200, 200});
    // Zero differs from the starting scale, so the loop runs at least once. It ends when a step
    // leaves the scale as it was.
    uint32_t last = 0;
    while (v.view.zoom().scale != last) {
        last = v.view.zoom().scale;
        v.view.do_command(28);
    }
    // The step that would pass 7680 (thirty times) keeps the scale.
    EXPECT_EQ(last, 6701u);
    // From 6701 the next step would be 6701 x 307 / 256 = 8035, past 7680. A refused step keeps
    // 6701; it isn't cut down to the limit itself.
    EXPECT_GT(uint64_t(last) * ZOOM_IN_FACTOR, ZOOM_PRODUCT_LIMIT);
    EXPECT_EQ(v.view.zoom().scaled_width, int32_t(100 * last / 256));
    EXPECT_FALSE(v.view.is_command_enabled(28));
    v.view.do_command(30);
    // One step out gives 6701 x 204 / 256 = 5339. From there a step in reaches 6402, within the
    // bound, so the command is enabled again.
    EXPECT_TRUE(v.view.is_command_enabled(28));
}

TEST(ImageViewZoom, TheImagePointUnderTheZoomPointStaysThere)
{
    SizedView v({400, 400}, {200, 200});
    v.view.do_command(27); // centred: offset -100
    // With offset -100 this is image point (150, 250). It lies off the middle, so zooming about
    // the centre would fail here, and far enough from the edges that clamping doesn't move it.
    const Point at {50, 150};
    int32_t before_x = v.view.zoom().view_to_image_x(at.x);
    int32_t before_y = v.view.zoom().view_to_image_y(at.y);
    v.view.zoom_by(ZOOM_IN_FACTOR, at);
    EXPECT_EQ(v.view.zoom().scale, 307u);
    // Scale and offset are whole numbers, so the way there and back may lose a pixel to rounding.
    EXPECT_NEAR(v.view.zoom().view_to_image_x(at.x), before_x, 1);
    EXPECT_NEAR(v.view.zoom().view_to_image_y(at.y), before_y, 1);
}

TEST(ImageViewZoom, ConversionsWithAZeroDivisorGiveZero)
{
    ImageView::ZoomState z;
    EXPECT_EQ(z.view_to_image_x(10), 0);
    EXPECT_EQ(z.image_to_view_y(10), 0);
    // This view has had neither a layout nor a picture. The fit and zoom commands have to cope
    // with sizes of zero and leave the state empty.
    RecordingController controller;
    ImageView view(nullptr, &controller);
    view.do_command(26);
    view.do_command(29);
    view.do_command(28);
    EXPECT_EQ(view.zoom().scaled_width, 0);
}

TEST(ImageViewCommands, EnabledSet)
{
    // At actual size one picture fits with room to spare and the other overhangs on both axes. The
    // two differ in commands 30 and 37 alone.
    SizedView fitting({100, 100}, {200, 200});
    SizedView larger({400, 400}, {200, 200});
    struct Case {
        int command;
        bool fitting, larger;
    };
    // 13, 14 and 21 are reported as disabled although do_command acts on them, so this set says
    // nothing about what a direct call will do.
    const Case cases[] = {{3, true, true}, {13, false, false}, {14, false, false},
        {21, false, false}, {23, false, false}, {24, true, true}, {25, true, true},
        {26, true, true}, {27, true, true}, {28, true, true}, {29, true, true}, {30, false, true},
        {36, true, true}, {37, false, true}, {38, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(fitting.view.is_command_enabled(c.command), c.fitting);
        EXPECT_EQ(larger.view.is_command_enabled(c.command), c.larger);
    }
    // Zoomed in past actual size, zooming out is possible even when it fits.
    fitting.view.do_command(28);
    EXPECT_TRUE(fitting.view.is_command_enabled(30));
}

TEST(ImageViewCommands, ZoomsRefreshTheControlsAndBackRunsTheReaderCommand)
{
    SizedView v({100, 100}, {200, 200});
    for (int command : {13, 14, 26, 27, 28, 29, 30})
        v.view.do_command(command);
    // One refresh for each of the seven zoom commands, including those that leave the scale
    // unchanged.
    EXPECT_EQ(v.controller.control_refreshes, 7);
    v.view.do_command(24);
    v.view.do_command(25);
    EXPECT_EQ(v.controller.control_refreshes, 7);
    // 24 and 25 choose what a click does. The later one wins, and neither refreshes the controls.
    EXPECT_EQ(v.view.zoom().click_mode, CLICK_ZOOM_OUT);
    v.view.do_command(21);
    // Command 21 doesn't touch the view; it is passed to the controller as reader command 3.
    EXPECT_EQ(v.controller.commands, std::vector<int32_t> {3});
}

// ---- the record ----

TEST(ImageViewState, TheRecordKeepsTheViewValue)
{
    RecordingController controller;
    ImageView view(nullptr, &controller);
    // Four different bytes, so a wrong byte order in the record would show.
    view.set_view_value(0x01020304);
    ByteStream stream;
    int32_t position[2] = {};
    ASSERT_TRUE(view.save_state(position, stream));
    ASSERT_EQ(stream.length(), 12u);
    uint8_t bytes[12];
    stream.set_cursor(0);
    stream.read(bytes, 12);
    // Four bytes of tag, then the version 1 and the view value, both with the high byte first: 12
    // bytes in all.
    const uint8_t expected[12] = {'I', 'M', 'V', 'W', 0, 0, 0, 1, 1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(bytes, expected, 12));
    EXPECT_EQ(position[1], 0x01020304);

    ImageView back(nullptr, &controller);
    // Saving and reading both move the cursor, so it is set back before the record is restored.
    stream.set_cursor(0);
    EXPECT_TRUE(back.restore_state(position, stream));
    EXPECT_EQ(back.view_value(), 0x01020304);
    EXPECT_EQ(back.current_offset(), 0x01020304);
}

TEST(ImageViewState, DamagedRecordsAreRefusedAndChangeNothing)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each record breaks one rule: 11 bytes instead of 12, a foreign tag, a version other than 1,
    // or no bytes at all.
    const Case cases[] = {
        {"short", {'I', 'M', 'V', 'W', 0, 0, 0, 1, 0, 0, 9}},
        {"other tag", {'A', 'V', 'S', 'M', 0, 0, 0, 1, 0, 0, 0, 9}},
        {"version 2", {'I', 'M', 'V', 'W', 0, 0, 0, 2, 0, 0, 0, 9}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingController controller;
        ImageView view(nullptr, &controller);
        // The damaged records carry a 9, so a value still at 5 proves that none of them was taken
        // over before being refused.
        view.set_view_value(5);
        ByteStream stream;
        stream.write(c.bytes.data(), uint32_t(c.bytes.size()));
        stream.set_cursor(0);
        int32_t position[2] = {-1, 0};
        EXPECT_FALSE(view.restore_state(position, stream));
        EXPECT_EQ(view.view_value(), 5);
    }
}

// ---- on a surface ----

class ImageViewSurfaceTest : public ::testing::Test {
protected:
    static constexpr int32_t WIDTH = 220, HEIGHT = 220;
    // Set 10 pixels in from the surface's corner, so that mixing up view and surface coordinates
    // gives wrong pixels.
    const Rect AREA {10, 10, 200, 200};
    DrawingSurfaceWindow surface {nullptr, true};
    RecordingController controller;
    // Declared last and so destroyed first, while the surface and the controller it points to
    // still exist.
    std::unique_ptr<ImageView> view;

    void SetUp() override
    {
        ASSERT_TRUE(surface.create(nullptr, 0, 0, WIDTH, HEIGHT, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        view = std::make_unique<ImageView>(&surface.root_widget(), &controller);
        (void)view->set_parent(&surface.root_widget());
        Rect rest;
        view->layout(AREA, rest);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at its assertion, and then there is no view yet.
        if (view)
            view->detach();
    }
    // Returns set_image's answer, which is true when no picture could be made. The bytes are gone
    // on return although later steps paint again, so the view can't rely on them after set_image.
    bool show(int width, int height)
    {
        test::Bytes bmp = halves_bmp(width, height);
        bool missing = view->set_image(bmp.data(), bmp.size());
        settle();
        return missing;
    }
    void settle()
    {
        // Marks the whole window as needing paint, so the result doesn't depend on what was there.
        // Tests that check partial painting pump messages without this.
        platform::invalidate_rect(surface.window_handle(), nullptr, false);
        platform::pump_messages();
    }
    uint32_t pixel(int x, int y)
    {
        return platform::window_surface(surface.window_handle())->pixel(x, y);
    }
    std::vector<uint32_t> area_pixels()
    {
        std::vector<uint32_t> out;
        for (int y = AREA.y; y < AREA.y + AREA.height; ++y)
            for (int x = AREA.x; x < AREA.x + AREA.width; ++x)
                out.push_back(pixel(x, y));
        return out;
    }
    // Leaves the button down, so a test that drags again has to call mouse_up first. Just the
    // pending paints are run, which shows what the drag itself drew.
    void drag(Point from, Point to)
    {
        EXPECT_TRUE(view->mouse_down(from));
        EXPECT_TRUE(view->mouse_move(1, to));
        platform::pump_messages();
    }
};

TEST_F(ImageViewSurfaceTest, ASmallPictureIsCentredAtActualSizeOnTheBackground)
{
    ASSERT_FALSE(show(40, 20));
    // Centred: x 80..119, y 90..109 of the view, moved by its origin.
    EXPECT_EQ(pixel(AREA.x + 79, AREA.y + 100), WHITE);
    EXPECT_EQ(pixel(AREA.x + 80, AREA.y + 100), RED);
    EXPECT_EQ(pixel(AREA.x + 119, AREA.y + 100), BLUE);
    EXPECT_EQ(pixel(AREA.x + 120, AREA.y + 100), WHITE);
    EXPECT_EQ(pixel(AREA.x + 100, AREA.y + 89), WHITE);
    // Column 100 is the first of the blue half: the picture starts at 80 and its red half is 20
    // wide.
    EXPECT_EQ(pixel(AREA.x + 100, AREA.y + 90), BLUE);
    EXPECT_EQ(pixel(AREA.x + 100, AREA.y + 110), WHITE);
}

TEST_F(ImageViewSurfaceTest, ALargePictureFittedIsStretchedIntoTheView)
{
    ASSERT_FALSE(show(400, 200));
    view->do_command(26);
    platform::pump_messages();
    // The width decides: 200 x 256 / 400 = 128. The height becomes 100, leaving (200 - 100) / 2 =
    // 50 rows of background above and below.
    EXPECT_EQ(view->zoom().scale, 128u);
    // 200 x 100 at y 50..149.
    EXPECT_EQ(pixel(AREA.x + 5, AREA.y + 49), WHITE);
    EXPECT_EQ(pixel(AREA.x + 5, AREA.y + 50), RED);
    EXPECT_EQ(pixel(AREA.x + 195, AREA.y + 149), BLUE);
    EXPECT_EQ(pixel(AREA.x + 195, AREA.y + 150), WHITE);
}

TEST_F(ImageViewSurfaceTest, WithoutAPictureTheViewIsBackgroundAndIgnoresTheMouse)
{
    const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // True means that no picture came of the bytes. The mouse is then refused, and a zoom command
    // has nothing to work on.
    EXPECT_TRUE(view->set_image(junk, sizeof junk));
    settle();
    EXPECT_EQ(pixel(AREA.x + 100, AREA.y + 100), WHITE);
    EXPECT_FALSE(view->mouse_down({AREA.x + 50, AREA.y + 50}));
    view->do_command(28);
    EXPECT_FALSE(view->has_image());
}

TEST_F(ImageViewSurfaceTest, DraggingMovesTwiceThePointerAndStopsAtTheEdges)
{
    ASSERT_FALSE(show(400, 400));
    view->do_command(27); // offset (-100, -100)
    struct Case {
        Point by;
        Point offset;
    };
    // Each case goes on from the offset of the one before. Moving by (10, -5) turns -100, -100
    // into -80, -110. Moving by 100 would give 120 and stops at 0; moving up by 100 would give
    // -310 and stops at 200 - 400 = -200.
    const Case cases[] = {{{10, -5}, {-80, -110}}, {{100, 0}, {0, -110}}, {{0, -100}, {0, -200}},
        {{-150, 50}, {-200, -100}}};
    Point at {AREA.x + 100, AREA.y + 100};
    for (const Case& c : cases) {
        Point to {at.x + c.by.x, at.y + c.by.y};
        drag(at, to);
        // Ends the drag, so the next one measures from its own starting point.
        EXPECT_TRUE(view->mouse_up(to));
        EXPECT_EQ(view->zoom().offset_x, c.offset.x) << c.by.x << "," << c.by.y;
        EXPECT_EQ(view->zoom().offset_y, c.offset.y) << c.by.x << "," << c.by.y;
    }
}

TEST_F(ImageViewSurfaceTest, ADragOfAStretchedPictureScrollsToWhatAFullPaintShows)
{
    ASSERT_FALSE(show(400, 400));
    // Passing through actual size centres the picture, so the last zoom leaves room to move in
    // every direction and the small drag isn't clamped.
    view->do_command(28); // 307: stretched, larger than the view
    view->do_command(27);
    view->do_command(13);
    platform::pump_messages();
    ASSERT_EQ(view->zoom().scale, 307u);
    ASSERT_FALSE(view->holder().has_scaled_copy());
    // Three left and two down shift the picture by (-6, 4). Most pixels are then moved ones and
    // just narrow strips are drawn anew.
    drag({AREA.x + 100, AREA.y + 100}, {AREA.x + 97, AREA.y + 102});
    std::vector<uint32_t> scrolled = area_pixels();
    settle();
    // Both ways must agree to the pixel: a strip stretched by itself has to round its source
    // positions as the full picture does, or seams appear.
    EXPECT_EQ(scrolled, area_pixels());
}

TEST(ImageViewInAChildWindow, MovesOneAfterAnotherBeforeAPaintShowWhatAFullPaintShows)
{
    // As the reader shows it: the surface a child of the main window, away
    // from its corner.
    platform::WindowClass cls;
    cls.name = "ImageViewTestHost";
    cls.proc = platform::def_window_proc;
    (void)platform::register_class(cls);
    platform::WindowHandle host = platform::create_window(
        "ImageViewTestHost", "", platform::WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    const Point at {30, 40};
    // create takes right and bottom edges rather than a width and height, hence the sums with side
    // below.
    const int32_t side = 200;
    {
        // The inner block destroys the view and the child surface before their host window is
        // destroyed.
        DrawingSurfaceWindow surface {nullptr, true};
        ASSERT_TRUE(surface.create(host, at.x, at.y, at.x + side, at.y + side, true));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        RecordingController controller;
        ImageView view(&surface.root_widget(), &controller);
        (void)view.set_parent(&surface.root_widget());
        Rect rest;
        view.layout({0, 0, side, side}, rest);
        test::BmpSpec quarters;
        quarters.width = quarters.height = 400;
        // Red, green, blue and yellow for indices 0 to 3. The index adds 1 for the right half and
        // 2 for the lower half, so a shift along either axis moves a visible border.
        quarters.palette = {255, 0, 0, 0, 160, 0, 0, 0, 255, 255, 255, 0};
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                quarters.pixels.push_back(uint8_t((x >= 200) + 2 * (y >= 200)));
        const test::Bytes bmp = test::make_bmp(quarters);
        ASSERT_FALSE(view.set_image(bmp.data(), bmp.size()));
        view.do_command(28);
        // Two steps in, 256 to 307 to 368, so the picture is stretched and larger than the view on
        // both axes.
        view.do_command(13);
        platform::pump_messages();
        ASSERT_FALSE(view.zoom().at_actual_size());
        // Reads the host's pixels at the child's place, so a scroll that mistook the child's
        // origin for the host's would be seen.
        auto shown = [&] {
            std::vector<uint32_t> out;
            const platform::Surface* s = platform::window_surface(host);
            for (int y = at.y; y < at.y + side; ++y)
                for (int x = at.x; x < at.x + side; ++x)
                    out.push_back(s->pixel(x, y));
            return out;
        };
        // Keys come faster than the surface paints: each move scrolls what
        // is there while the strips of the one before still wait for their
        // paint.
        const uint32_t keys[][2]
            = {{KEY_LEFT, KEY_DOWN}, {KEY_UP, KEY_RIGHT}, {KEY_DOWN, KEY_DOWN}, {KEY_LEFT, KEY_UP}};
        for (const auto& pair : keys) {
            SCOPED_TRACE(testing::Message() << pair[0] << " " << pair[1]);
            const Point before {view.zoom().offset_x, view.zoom().offset_y};
            // No messages are pumped between the two keys, so the second scroll meets strips the
            // first one hasn't painted yet.
            EXPECT_FALSE(view.key({pair[0], 0}));
            EXPECT_FALSE(view.key({pair[1], 0}));
            // Had the offset stayed the same, the comparison below would hold without testing
            // anything.
            ASSERT_NE(before, (Point {view.zoom().offset_x, view.zoom().offset_y}));
            platform::pump_messages();
            const std::vector<uint32_t> moved = shown();
            platform::invalidate_rect(surface.window_handle(), nullptr, false);
            platform::pump_messages();
            EXPECT_EQ(moved, shown());
        }
        // Done while the surface the view belongs to still exists.
        view.detach();
    }
    platform::destroy_window(host);
}

TEST_F(ImageViewSurfaceTest, AZoomedOutPictureIsDraggedFromAScaledCopy)
{
    ASSERT_FALSE(show(400, 400));
    view->do_command(14); // 204: 318 x 318, still larger than the view
    ASSERT_EQ(view->zoom().scale, 204u);
    EXPECT_TRUE(view->mouse_down({AREA.x + 100, AREA.y + 100}));
    // Pressing the button makes the copy at the reduced size, so the moves that follow can draw
    // from it without scaling the picture again.
    EXPECT_TRUE(view->holder().has_scaled_copy());
    EXPECT_TRUE(view->mouse_move(1, {AREA.x + 90, AREA.y + 100}));
    platform::pump_messages();
    // The picture started at offset 0, and ten pixels to the left count double. The border between
    // the halves, at 159 in the copy, now lies at 139, between the two pixels read below.
    EXPECT_EQ(view->zoom().offset_x, -20);
    EXPECT_EQ(pixel(AREA.x + 5, AREA.y + 5), RED);
    EXPECT_EQ(pixel(AREA.x + 195, AREA.y + 5), BLUE);
    view->do_command(29);
    view->do_command(14);
    // The copy belongs to one scale, so changing the zoom has to discard it.
    EXPECT_FALSE(view->holder().has_scaled_copy());
}

TEST_F(ImageViewSurfaceTest, KeysMoveThePictureBySixteenAndBackKeysGoBack)
{
    ASSERT_FALSE(show(400, 400));
    struct Case {
        uint32_t code;
        Point shift;
    };
    const Case cases[] = {{KEY_PAGE_DOWN, {0, -16}}, {KEY_DOWN, {0, -16}}, {KEY_PAGE_UP, {0, 16}},
        {KEY_UP, {0, 16}}, {KEY_RIGHT, {-16, 0}}, {KEY_LEFT, {16, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Back to offset -100 on both axes before each key. Shifts don't add up, and a step of 16
        // stays clear of the edges at 0 and -200.
        view->do_command(27);
        Point before {view->zoom().offset_x, view->zoom().offset_y};
        // False means that the view used the key itself.
        EXPECT_FALSE(view->key({c.code, 0}));
        EXPECT_EQ(view->zoom().offset_x - before.x, c.shift.x);
        EXPECT_EQ(view->zoom().offset_y - before.y, c.shift.y);
    }
    // Here 13 is a key code, not the zoom command of the same number. Like Escape, it sends reader
    // command 3.
    EXPECT_FALSE(view->key({13, 0}));
    EXPECT_FALSE(view->key({KEY_ESCAPE, 0}));
    EXPECT_EQ(controller.commands, (std::vector<int32_t> {3, 3}));
    // This key alone returns true, and it reports a user action instead of a command.
    EXPECT_TRUE(view->key({KEY_EDIT_ENTER, 0}));
    EXPECT_EQ(controller.user_actions, 1);
}

TEST_F(ImageViewSurfaceTest, ClickModesZoomAboutTheClickedPoint)
{
    ASSERT_FALSE(show(400, 400));
    view->do_command(24);
    view->do_command(27);
    Point at {AREA.x + 20, AREA.y + 30};
    // 20 is the clicked column within the view; at offset -100 it shows image column 120.
    int32_t image_x = view->zoom().view_to_image_x(20);
    // The zoom happens on the press, before the button is released.
    EXPECT_TRUE(view->mouse_down(at));
    EXPECT_EQ(view->zoom().scale, 307u);
    EXPECT_NEAR(view->zoom().view_to_image_x(20), image_x, 1);
    view->mouse_up(at);
    view->do_command(25);
    EXPECT_TRUE(view->mouse_down(at));
    EXPECT_EQ(view->zoom().scale, 256u); // 307 x 204 / 256 = 244 snaps back
    // In a zoom mode the keys zoom about (8, 8) instead of moving.
    EXPECT_FALSE(view->key({KEY_DOWN, 0}));
    // From 256 the zoom-out step gives 204. In the move mode the same key would have shifted the
    // picture and left the scale alone.
    EXPECT_EQ(view->zoom().scale, 204u);
}

} // namespace image_view_tests
} // namespace quil

namespace quil {
namespace image_view_tests {

TEST(ImageViewInAFrame, APictureFileOpensInTheImageViewAndOtherFilesAsPages)
{
    test::BookFolder folder;
    test::FrameRig rig;
    const test::Bytes bmp = halves_bmp(40, 20);
    const std::string picture = folder.write("picture.bmp", bmp);
    ASSERT_TRUE(rig.open(picture));
    // The frame owns the view, so this pointer is for use while the picture is open and not after
    // the text file replaces it.
    auto* view = dynamic_cast<ImageView*>(rig.frame->owned_content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rig.frame->content_kind(), FRAME_CONTENT_IMAGE);
    EXPECT_EQ(view->zoom().image_width, 40);
    EXPECT_TRUE(view->zoom().active);
    platform::invalidate_rect(rig.surface.window_handle(), nullptr, false);
    platform::pump_messages();
    // Centred in the frame at actual size.
    const int32_t left = (test::FrameRig::WIDTH - 40) / 2, top = (test::FrameRig::HEIGHT - 20) / 2;
    auto pixel = [&](int x, int y) {
        return platform::window_surface(rig.surface.window_handle())->pixel(x, y);
    };
    // Two pixels inside the red corner and, below, inside the opposite blue one. The last check
    // lies two pixels left of the picture, on the background.
    EXPECT_EQ(pixel(left + 2, top + 2), RED);
    EXPECT_EQ(pixel(left + 37, top + 17), BLUE);
    EXPECT_EQ(pixel(left - 2, top + 2), WHITE);
    // The frame's zoom commands reach the view.
    rig.frame->do_command(RC_ZOOM_IN_STEP);
    // One step from actual size: 256 becomes 307, as when the view is given the command directly.
    EXPECT_EQ(view->zoom().scale, 307u);
    // Enter in the picture is the reader controller's user action.
    EXPECT_TRUE(view->key({KEY_EDIT_ENTER, 0}));
    EXPECT_EQ(rig.controller.user_actions, 1);

    const std::string text = folder.write("notes.txt", test::bytes("Plain words."));
    ASSERT_TRUE(rig.open(text));
    // The same frame changes its kind of content with the file it opens, so a picture doesn't
    // leave it in image mode.
    EXPECT_EQ(rig.frame->content_kind(), FRAME_CONTENT_PAGE_VIEW);
}

} // namespace image_view_tests
} // namespace quil
