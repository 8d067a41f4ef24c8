// The same widget tree on a real display and headless: a GTK window on a
// private Xvfb display is read back from the display server and must show
// exactly the pixels the headless window system draws.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace quil {
namespace {

using namespace platform;

// A page-like scene: background, framed boxes, a gradient, text in two
// sizes and a picture.
class Scene : public Widget {
public:
    explicit Scene(ResourceImage* picture)
        : m_picture(picture)
    {
    }
    bool hit_test(const Point& p) override { return m_area.contains(p); }
    void layout(const Rect& available, Rect& remaining) override
    {
        m_area = available;
        remaining = {available.x, available.bottom(), available.width, 0};
    }
    int32_t z_order() override { return 0; }
    bool mouse_down(const Point& p) override
    {
        ++presses;
        return true;
    }
    void paint(const Rect*) override
    {
        DrawingContext* dc = begin_draw(false);
        if (!dc)
            return;
        dc->set_background_colour(Colour::rgb(250, 248, 240));
        dc->set_line_colour(Colour::rgb(250, 248, 240));
        dc->fill_background(m_area);
        dc->fill_gradient(
            {10, 10, 300, 20}, Colour::rgb(30, 60, 160), Colour::rgb(200, 220, 255), false);
        dc->set_line_colour(Colour::rgb(120, 0, 0));
        dc->set_fill_colour(Colour::rgb(255, 230, 200));
        dc->draw_rect({10, 40, 140, 60}, true);
        dc->draw_round_rect({170, 40, 140, 60}, 10);
        dc->set_fill_colour(Colour::none());
        dc->draw_line({10, 110}, {310, 130});
        dc->set_text_colour(Colour::rgb(20, 20, 20));
        dc->set_font({-16, 0, 1});
        static const std::u16string line1 = u"Quillstone Reader: a page of text";
        dc->draw_text(line1.data(), int32_t(line1.size()), {10, 140});
        dc->set_font({-12, FONT_BOLD, 2});
        static const std::u16string line2 = u"Fixed 12 px bold, underlined below";
        dc->draw_text(line2.data(), int32_t(line2.size()), {10, 165});
        dc->set_font({-12, FONT_UNDERLINE | FONT_ITALIC, 3});
        static const std::u16string line3 = u"Serif italic with underline";
        dc->draw_text(line3.data(), int32_t(line3.size()), {10, 185});
        if (m_picture)
            m_picture->draw(*dc, {330, 140, 64, 48}, nullptr);
        end_draw();
    }
    int presses = 0;

private:
    ResourceImage* m_picture;
    Rect m_area;
};

struct PictureSource : ResourceSource {
    std::vector<uint8_t> png;
    PictureSource()
    {
        Surface s(32, 24, 0xFF2E7D32u);
        for (int y = 4; y < 20; ++y)
            for (int x = 4; x < 28; ++x)
                s.set_pixel(x, y, (x + y) % 8 < 4 ? 0xFFFFC107u : 0xFF1565C0u);
        const std::string path = quil::test::scratch_path("quil-display-picture").string() + ".png";
        save_png(s, path);
        std::ifstream in(path, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
    }
    bool string(uint32_t, std::u16string&) override { return false; }
    bool bitmap(uint32_t id, const uint8_t*& data, size_t& size) override
    {
        data = png.data();
        size = png.size();
        return id == 400;
    }
    bool icon_group(uint32_t, std::vector<IconEntry>&) override { return false; }
};

constexpr int W = 400, H = 210;

// Builds the tree in a pop-up drawing-surface window at (40, 30), paints it,
// and gives the window system's surface.
struct SceneWindow {
    std::unique_ptr<ResourceImage> picture = ResourceImage::from_bitmap(400);
    Scene scene {picture.get()};
    DrawingSurfaceWindow window {&scene, true};
    bool open()
    {
        if (!window.create(nullptr, 40, 30, 40 + W, 30 + H, false))
            return false;
        window.show(true);
        return true;
    }
};

TEST(DisplayScreenshot, GtkWindowShowsWhatHeadlessDraws)
{
    PictureSource res;
    set_resource_source(&res);
    TestDisplay display;
    if (!display.start(640, 480))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    EXPECT_FALSE(choose_display(DisplayChoice::headless));
    if (!choose_display(DisplayChoice::automatic)) // DISPLAY names the test display now
        GTEST_FAIL() << "GTK could not open the test display";
    ASSERT_TRUE(gtk_display_running());

    Surface shown;
    {
        SceneWindow on_screen;
        ASSERT_TRUE(on_screen.open());
        ASSERT_TRUE(on_screen.picture);
        WindowHandle h = on_screen.window.window_handle();
        // Read back once the display shows the window's drawing.
        ASSERT_TRUE(test::wait_for_drawing(h, shown));
        // A pointer press on the display reaches the widget.
        deliver_mouse(h, WM_LBUTTONDOWN, {20, 20}, MK_LBUTTON);
        gtk_pump(false);
        EXPECT_EQ(on_screen.scene.presses, 1);
        // GTK's main context drives the queue: a posted message and a timer
        // both end a blocking wait.
        post_message(h, WM_APP + 1, 7, 0);
        Message m;
        ASSERT_EQ(gtk_get_message(m), 1);
        EXPECT_EQ(m.message, WM_APP + 1);
        ASSERT_NE(set_timer(h, 5, 20, nullptr), 0u);
        ASSERT_EQ(gtk_get_message(m), 1);
        EXPECT_EQ(m.message, WM_TIMER);
        kill_timer(h, 5);
    }
    gtk_display_stop();
    display.stop();

    SceneWindow headless;
    ASSERT_TRUE(headless.open());
    pump_messages();
    const Surface* drawn = window_surface(headless.window.window_handle());
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(shown.width(), W);
    ASSERT_EQ(shown.height(), H);
    const int differing = differing_pixels(shown, *drawn);
    if (differing) {
        // Only a failure leaves the two pictures, for a look.
        const std::string out = quil::test::scratch_path("quil-display").string();
        save_png(shown, out + "-screenshot.png");
        save_png(*drawn, out + "-headless.png");
        ADD_FAILURE() << differing << " pixels differ; pictures in " << out << "-*.png";
    }
    set_resource_source(nullptr);
}

} // namespace
} // namespace quil
