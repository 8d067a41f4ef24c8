// The caption bar and the position bar in a real GTK window on a private
// Xvfb display: what the display server shows must be exactly what the
// headless window system draws for the same tree.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"
#include "widgets/composite_widgets.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/position_bar.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace platform;

constexpr int W = 360, H = 110;

// Gives the position bar fixed answers, so both windows draw the same state. Position 20000 of
// 50000 is 40%, in step with the caption's text and its values 2 of 5.
struct BookPlace final : PositionBarHost {
    uint32_t document_length() override { return 50000; }
    uint32_t current_position() override { return 20000; }
    int32_t current_page() override { return 42; }
    uint32_t annotation_count() override { return 2; }
    bool annotation(uint32_t i, PositionMark& out) override
    {
        // The mark is filled in for any index, and only the return value says whether it counts.
        // The limit of 2 must agree with annotation_count().
        out = i == 0 ? PositionMark {1, 5000, 1} : PositionMark {2, 40000, 2};
        return i < 2;
    }
    Colour background_colour() override { return Colour::rgb(250, 246, 232); }
    int8_t page_number_measure_size() override { return 12; }
    int8_t page_number_size() override { return 12; }
    void run_reader_command(int32_t) override { }
    void previous_bookmark() override { }
    void next_bookmark() override { }
    void go_to_annotation(uint32_t) override { }
    void go_to_position_inside(uint32_t) override { }
    void refresh_controls() override { }
};

SharedWString wide(const std::u16string& s)
{
    return SharedWString(s.data(), uint32_t(s.size()));
}

// A caption bar over the page's position bar, in a pop-up window at (40, 30).
struct BarsWindow {
    // The order of the members matters: the window takes the caption's address and the bar takes
    // that of the place. Destruction runs backwards, so the bar's reference goes first and the
    // place last.
    BookPlace place;
    caption::CaptionBar caption;
    DrawingSurfaceWindow window {&caption, true};
    Ref<PositionBar> bar;
    BarsWindow()
    {
        window.root_widget().set_background_colour(Colour::rgb(40, 60, 120));
        caption.set_font({-13, 0, 1}, false);
        caption.set_fill_colour(Colour::rgb(90, 110, 170), false);
        caption.set_text_colour(Colour::rgb(255, 255, 255), false);
        caption.set_corner_radius(10, false);
        caption.set_label1_text(wide(u"Reading: A Fixture Book"), false);
        caption.set_label2_text(wide(u"Chapter two"), false);
        caption.set_label3_text(wide(u"40%"), false);
        caption.set_values(2, 5, false);
        // The bar's parent is the window's root widget, so the bar can only be made once the
        // window member exists.
        bar = Ref<PositionBar>::adopt(new PositionBar(&place, &window.root_widget()));
        bar->set_shown(true);
    }
    bool open()
    {
        // The corners are (40, 30) and (400, 140), which leaves the 360 x 110 pixels checked
        // later.
        if (!window.create(nullptr, 40, 30, 40 + W, 30 + H, false))
            return false;
        window.show(true);
        return true;
    }
};

TEST(DisplayScreenshot, CaptionAndPositionBarsShowWhatHeadlessDraws)
{
    TestDisplay display;
    if (!display.start(640, 480))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    ASSERT_TRUE(gtk_display_running());

    // The picture is declared outside the block because it must outlive the window. The block
    // destroys the window before GTK and the display server are stopped.
    Surface shown;
    {
        BarsWindow on_screen;
        ASSERT_TRUE(on_screen.open());
        WindowHandle h = on_screen.window.window_handle();
        ASSERT_TRUE(test::wait_for_drawing(h, shown));
    }
    gtk_display_stop();
    display.stop();

    // GTK has stopped by now, so the same constructor and the same open() give a window of the
    // headless system.
    BarsWindow headless;
    ASSERT_TRUE(headless.open());
    pump_messages();
    const Surface* drawn = window_surface(headless.window.window_handle());
    ASSERT_NE(drawn, nullptr);
    // The sizes are checked first, because a pixel comparison means something only for pictures of
    // equal size.
    ASSERT_EQ(shown.width(), W);
    ASSERT_EQ(shown.height(), H);
    const int differing = differing_pixels(shown, *drawn);
    const std::string out = quil::test::scratch_path("quil-bars").string();
    // Setting the environment variable keeps both pictures even when they agree.
    if (differing || std::getenv("QUIL_KEEP_SCREENSHOTS")) {
        save_png(shown, out + "-screenshot.png");
        save_png(*drawn, out + "-headless.png");
    }
    EXPECT_EQ(differing, 0) << "pictures in " << out << "-*.png";
}

} // namespace
} // namespace quil
