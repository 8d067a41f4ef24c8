// The reader program on a virtual display (Xvfb), showing a picture as a
// user opens one: the book's page links to a picture file beside the book,
// a click on the link shows the picture in the image view (its four
// coloured quarters where they belong, centred at actual size), the
// toolbar's zoom-in button shows it larger, a drag with the mouse moves it
// by twice the way the pointer went, and Escape goes back to the book's
// page.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/now_reading_view.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

constexpr unsigned long XK_ESCAPE_KEY = 0xff1b, XK_LEFT_KEY = 0xff51, XK_DOWN_KEY = 0xff54;
// The picture: four quarters of plain colours (GDI's blue-green-red order).
constexpr int32_t PICTURE_WIDTH = 400, PICTURE_HEIGHT = 300;
constexpr ColorRef RED = 0x0000FF, GREEN = 0x00A000, BLUE = 0xFF0000, YELLOW = 0x00FFFF;

Bytes quarters_bmp()
{
    BmpSpec s;
    s.width = PICTURE_WIDTH;
    s.height = PICTURE_HEIGHT;
    s.palette = {255, 0, 0, 0, 160, 0, 0, 0, 255, 255, 255, 0};
    s.pixels.resize(size_t(PICTURE_WIDTH) * PICTURE_HEIGHT);
    for (int32_t y = 0; y < PICTURE_HEIGHT; ++y)
        for (int32_t x = 0; x < PICTURE_WIDTH; ++x)
            s.pixels[size_t(y) * PICTURE_WIDTH + size_t(x)]
                = uint8_t((x >= PICTURE_WIDTH / 2) + 2 * (y >= PICTURE_HEIGHT / 2));
    return make_bmp(s);
}

// The page's (and the picture's) background: near white.
IntRect background_of(const Surface& s)
{
    return box_where(s, [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 230 && ((p >> 8) & 0xFF) > 230 && (p & 0xFF) > 230;
    });
}

bool is_colour(const Surface& s, int32_t x, int32_t y, ColorRef colour)
{
    return near_colour(s.pixel(x, y), colour, 8);
}

// Where the four quarters meet on the view: the red quarter's bottom right.
struct Meeting {
    int32_t x = -1, y = -1;
};
Meeting meeting_of(const Surface& s)
{
    IntRect red = box_where(s, RED);
    if (red.right <= red.left)
        return {};
    return {red.right, red.bottom};
}

TEST(ReaderImageOnADisplay, APictureLinkShowsThePictureThatZoomsPansAndGoesBack)
{
    fs::path folder = reader_scratch("reader-image-check");
    const std::string out = folder.string() + "/image";
    const Bytes picture = quarters_bmp();
    std::ofstream(folder / "books" / "quarters.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    const std::string book = write_book(folder / "books" / "pictured.prc",
        book_text("<h1><a href=\"../quarters.bmp\">The picture of the book</a></h1>"));

    ReaderRunEnvironment environment(folder);
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;
    const pid_t reader = start_reader({book});
    ASSERT_GT(reader, 0);

    Surface screen;
    IntRect view;
    const bool shown = wait_for_book_view(screen, view);
    keep(screen, out + "-start.png", !shown);
    ASSERT_TRUE(shown) << "the book's first page is not on the screen";
    IntRect bar;
    ASSERT_TRUE(find_toolbar(screen, bar));
    const IntRect page = page_rectangle(LAYOUT_FULL_WIDTH, view);
    const Surface first = settled_view(page, [](const Surface& s) { return inked(s) > 500; });
    ASSERT_FALSE(first.is_empty()) << "the book's first page did not settle";

    // A click on the link's words.
    const IntRect link = link_box(first);
    keep(first, out + "-page.png", link.right <= link.left);
    ASSERT_GT(link.width(), 40) << "the page shows no link";
    ASSERT_TRUE(click_at(
        page.left + (link.left + link.right) / 2, page.top + (link.top + link.bottom) / 2));
    auto quarters_shown = [](const Surface& s) {
        Meeting m = meeting_of(s);
        return m.x > 0 && box_where(s, YELLOW).right > m.x;
    };
    const Surface actual = settled_view(page, quarters_shown);
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-picture.png", actual.is_empty());
    ASSERT_FALSE(actual.is_empty()) << "the picture did not show";

    // At actual size, centred in the view; each quarter in its place and
    // the background around it.
    const IntRect red = box_where(actual, RED);
    EXPECT_EQ(red.width(), PICTURE_WIDTH / 2);
    EXPECT_EQ(red.height(), PICTURE_HEIGHT / 2);
    const Meeting centre = meeting_of(actual);
    EXPECT_NEAR(centre.x, page.width() / 2, 2);
    EXPECT_NEAR(centre.y, page.height() / 2, 2);
    const int32_t q = 40;
    EXPECT_TRUE(is_colour(actual, centre.x - q, centre.y - q, RED));
    EXPECT_TRUE(is_colour(actual, centre.x + q, centre.y - q, GREEN));
    EXPECT_TRUE(is_colour(actual, centre.x - q, centre.y + q, BLUE));
    EXPECT_TRUE(is_colour(actual, centre.x + q, centre.y + q, YELLOW));
    const IntRect around = background_of(actual);
    EXPECT_LT(around.left, centre.x - PICTURE_WIDTH / 2);
    EXPECT_GT(around.right, centre.x + PICTURE_WIDTH / 2);

    // The picture's toolbar: its first button zooms in about the centre.
    ASSERT_TRUE(gtk_capture_screen(screen));
    IntRect picture_bar;
    ASSERT_TRUE(find_toolbar(screen, picture_bar));
    const int32_t zoom_x = picture_bar.left + 16,
                  zoom_y = (picture_bar.top + picture_bar.bottom) / 2;
    ASSERT_TRUE(click_at(zoom_x, zoom_y));
    const Surface larger = settled_view(page, [&](const Surface& s) {
        return quarters_shown(s) && box_where(s, RED).width() > red.width();
    });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-zoomed.png", larger.is_empty());
    ASSERT_FALSE(larger.is_empty()) << "the zoom-in button did not make the picture larger";
    // One step of 307/256 about the centre: the centre stays.
    EXPECT_NEAR(box_where(larger, RED).width(), PICTURE_WIDTH * 307 / 256 / 2, 2);
    const Meeting zoomed = meeting_of(larger);
    EXPECT_NEAR(zoomed.x, centre.x, 2);
    EXPECT_NEAR(zoomed.y, centre.y, 2);

    // Larger than the view, so that it can move.
    Surface filling = larger;
    for (int i = 0; i < 12 && background_of(filling).right > 0; ++i) {
        const Surface before = filling;
        ASSERT_TRUE(click_at(zoom_x, zoom_y));
        filling = settled_view(page, [&](const Surface& s) { return differing(s, before) > 0; });
        ASSERT_FALSE(filling.is_empty()) << "zoom step " << i << " changed nothing";
    }
    for (int i = 0; i < 2; ++i) {
        const Surface before = filling;
        ASSERT_TRUE(click_at(zoom_x, zoom_y));
        filling = settled_view(page, [&](const Surface& s) { return differing(s, before) > 0; });
        ASSERT_FALSE(filling.is_empty()) << "a last zoom step changed nothing";
    }
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-filling.png", false);
    const Meeting before_pan = meeting_of(filling);
    ASSERT_GT(before_pan.x, 0);
    EXPECT_EQ(background_of(filling).right, 0) << "the zoomed picture leaves a border";

    // A drag up and to the left moves the picture twice as far.
    const int32_t from_x = page.left + page.width() / 2, from_y = page.top + page.height() / 2;
    ASSERT_TRUE(drag_from_to(from_x, from_y, from_x - 30, from_y - 20));
    const Surface panned = settled_view(page, [&](const Surface& s) {
        Meeting m = meeting_of(s);
        return m.x > 0 && m.x < before_pan.x;
    });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-panned.png", panned.is_empty());
    ASSERT_FALSE(panned.is_empty()) << "the drag did not move the picture";
    const Meeting after_pan = meeting_of(panned);
    EXPECT_NEAR(after_pan.x, before_pan.x - 60, 3);
    EXPECT_NEAR(after_pan.y, before_pan.y - 40, 3);

    // The arrow keys move it by 16 pixels a press: Left shows more of its
    // left side, Down more of its bottom.
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_LEFT_KEY}, {XK_DOWN_KEY}}));
    const Surface keyed = settled_view(page, [&](const Surface& s) {
        Meeting m = meeting_of(s);
        return m.x > after_pan.x && m.y < after_pan.y;
    });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-keyed.png", keyed.is_empty());
    ASSERT_FALSE(keyed.is_empty()) << "the arrow keys did not move the picture";
    // (A stretched picture is drawn from whole pixels of it under the
    // view, so its edges may stand a pixel or two from the exact place.)
    const Meeting after_keys = meeting_of(keyed);
    EXPECT_NEAR(after_keys.x, after_pan.x + 16, 3);
    EXPECT_NEAR(after_keys.y, after_pan.y - 16, 3);
    // What the moves left on the screen is what a full paint shows: the
    // quarters meet in one point, with no strip of another place.
    const IntRect blue = box_where(keyed, BLUE), yellow = box_where(keyed, YELLOW);
    EXPECT_EQ(blue.right, after_keys.x);
    EXPECT_EQ(yellow.left, after_keys.x);
    EXPECT_EQ(box_where(keyed, GREEN).bottom, after_keys.y);

    // Escape: the book's page again.
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_ESCAPE_KEY}}));
    const Surface back = settled_view(page, [&](const Surface& s) {
        return inked(s) > 500 && box_where(s, RED).right == 0 && link_box(s).width() > 40;
    });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-back.png", back.is_empty());
    EXPECT_FALSE(back.is_empty()) << "Escape did not go back to the book's page";

    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
