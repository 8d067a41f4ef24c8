// A popup list on a real display: a GTK window on a private Xvfb display
// shows a popup of wrapped text, the gap marker and three selectable
// items; the popup's window, read back from the display server, must show
// what the headless window system draws for the same list.
#include "browser/rich_text_list.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quil {
namespace {

using namespace platform;

SharedWString text(const std::string& s)
{
    std::u16string w(s.begin(), s.end());
    return SharedWString(w.c_str(), uint32_t(w.size()));
}

// A page surface with a popup list anchored near its right edge.
struct PopupScene {
    DrawingSurfaceWindow surface {nullptr, false};
    std::unique_ptr<PopupList> popup;
    bool open()
    {
        if (!surface.create(nullptr, 40, 30, 40 + 400, 30 + 300, false))
            return false;
        surface.show(true);
        popup = std::make_unique<PopupList>(&surface.root_widget(), nullptr);
        RichTextList& list = popup->list();
        list.set_maximum_rect({0, 0, 260, 150});
        list.add_item(text("Multiple matches:"), 2, nullptr);
        for (int i = 0; i < 6; ++i)
            list.add_item(
                text("\nA definition line that runs on, part " + std::to_string(i)), 0, nullptr);
        const char* words[] = {"reader", "reading", "readers"};
        for (const char* w : words) {
            LinkActionRef a = make_counted<LinkAction>();
            a->set_goto_position(1);
            list.add_item(text("\n  "), 1, nullptr);
            list.add_item(text(w), RUN_SELECTABLE | RUN_LINK_COLOUR, a);
        }
        popup->set_anchor({300, 40}, false);
        return popup->set_visible(true);
    }
    WindowHandle window() const { return popup->own_window(); }
};

TEST(PopupListDisplay, ThePopupOnScreenIsWhatHeadlessDraws)
{
    TestDisplay display;
    if (!display.start(640, 480))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    ASSERT_TRUE(gtk_display_running());

    Surface shown;
    LineWindow shown_window;
    {
        PopupScene on_screen;
        ASSERT_TRUE(on_screen.open());
        WindowHandle h = on_screen.window();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(test::wait_for_drawing(h, shown));
        shown_window = on_screen.popup->list().line_window();
        on_screen.popup.reset();
    }
    gtk_display_stop();
    display.stop();

    // Text above the gap, the marker and the three items.
    EXPECT_TRUE(shown_window.has_gap());
    EXPECT_EQ(shown_window.tail_count, 3u);

    PopupScene headless;
    ASSERT_TRUE(headless.open());
    pump_messages();
    const Surface* drawn = window_surface(headless.window());
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(shown.width(), drawn->width());
    ASSERT_EQ(shown.height(), drawn->height());
    // The light-yellow box with text on it.
    int inked = 0, yellow = 0;
    for (int y = 0; y < drawn->height(); ++y)
        for (int x = 0; x < drawn->width(); ++x) {
            const uint32_t p = drawn->pixel(x, y) & 0xFFFFFF;
            inked += p == 0;
            yellow += p == 0xFFFFE5;
        }
    EXPECT_GT(inked, 200);
    EXPECT_GT(yellow, drawn->width() * drawn->height() / 2);
    const int differing = differing_pixels(shown, *drawn);
    if (differing) {
        // Only a failure leaves the two pictures, for a look.
        const std::string out = test::scratch_path("quil-popup-display").string();
        save_png(shown, out + "-screenshot.png");
        save_png(*drawn, out + "-headless.png");
        ADD_FAILURE() << differing << " pixels differ; pictures in " << out << "-*.png";
    }
}

} // namespace
} // namespace quil
