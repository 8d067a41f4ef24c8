// The main menu bar on a real display: a window on a private Xvfb display
// shows the owner-drawn bar in its colours above its client area, F10
// opens the File menu, keys move through it (the placeholder popup is
// refilled when it is reached), Return runs the chosen command and the
// accelerator's key runs its command.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/menu/gtk/menu_gtk.h"
#include "resources/menu_templates.h"
#include "shell/menu_bar.h"
#include "shell/owner_drawn_menu_bar.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// GDK key values (this test includes no GTK header).
constexpr unsigned KEY_F10 = 0xffc7, KEY_DOWN = 0xff54, KEY_UP = 0xff52, KEY_RIGHT = 0xff53,
                   KEY_RETURN = 0xff0d, KEY_ESCAPE = 0xff1b, KEY_A = 0x061;
constexpr unsigned CONTROL_MASK = 1u << 2;

struct Fillers : PopupFillers {
    void send_to_menu(Menu& popup) override
    {
        popup.append(1500, u"First device");
        popup.append(1501, u"Second device");
    }
    void install_menu(Menu&) override { }
    void store_menu(Menu&) override { }
};

struct Frame {
    MenuManager menus;
    Fillers fillers;
    std::vector<std::string> log;
};
Frame* g_frame = nullptr;

intptr_t frame_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (g_frame) {
        switch (msg) {
        case WM_MEASUREITEM:
            g_frame->menus.measure_item(h, *reinterpret_cast<MeasureItemStruct*>(lp));
            return 1;
        case WM_DRAWITEM:
            g_frame->menus.draw_item(*reinterpret_cast<DrawItemStruct*>(lp));
            return 1;
        case WM_INITMENUPOPUP:
            g_frame->log.push_back("popup " + std::to_string(lp & 0xFFFF));
            fill_popup_menu(*reinterpret_cast<Menu*>(wp), uint32_t(lp & 0xFFFF), g_frame->fillers);
            return 0;
        case WM_COMMAND:
            g_frame->log.push_back(
                "command " + std::to_string(wp & 0xFFFF) + "/" + std::to_string(wp >> 16));
            return 0;
        case WM_PAINT: {
            PaintStruct ps;
            if (DeviceContext* dc = begin_paint(h, ps))
                dc->fill_rect({0, 0, 2000, 2000}, Brush::solid(0xFFFFFF));
            end_paint(h, ps);
            return 0;
        }
        default:
            break;
        }
    }
    return def_window_proc(h, msg, wp, lp);
}

bool has(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

using test::count_near;
using test::near_colour;

TEST(MenuDisplay, TheBarShowsAndOpensWithKeys)
{
    TestDisplay display;
    if (!display.start(1024, 768))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    std::unique_ptr<MenuBackend> menus = make_gtk_menus();
    ASSERT_TRUE(menus);
    set_menu_backend(menus.get());

    Frame frame;
    g_frame = &frame;
    WindowClass cls;
    cls.name = "MenuDisplayTest";
    cls.proc = frame_proc;
    register_class(cls);
    WindowHandle window
        = create_window("MenuDisplayTest", "Menus", 0, 0, 0, 640, 400, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    AcceleratorTable accelerators = load_accelerators(ACCELERATORS_MAIN);
    set_window_accelerators(window, &accelerators);
    ASSERT_EQ(frame.menus.attach(window, load_main_menu()), 6u);
    frame.menus.set_menu(true);
    show_window(window, SW_SHOW);

    // The bar in the panes' blue-grey with white texts.
    IntRect bar;
    Surface screen;
    const std::string out = quil::test::scratch_path("quil-menus").string();
    test::eventually(
        [&] {
            ASSERT_TRUE(gtk_menus_bar_rect(window, bar));
            EXPECT_GE(bar.width(), 600);
            EXPECT_GT(bar.height(), 8);
            ASSERT_TRUE(gtk_menus_capture_screen(screen));
            EXPECT_GT(
                count_near(screen, bar, MenuManager::BAR_COLOUR), bar.width() * bar.height() / 2);
            EXPECT_GT(count_near(screen, bar, 0xFFFFFF), 20);
        },
        test::pump_display);

    // F10 opens the File menu, its bar item in the highlight colour.
    gtk_menus_press_key(window, KEY_F10, 0);
    IntRect file;
    ASSERT_TRUE(
        test::pump_until("the File menu", [&] { return gtk_menus_popup_rect(window, 0, file); }));
    EXPECT_TRUE(has(frame.log, "popup 0"));
    EXPECT_GT(file.height(), 100);
    IntRect first_item {bar.left, bar.top, bar.left + 30, bar.bottom};
    test::eventually(
        [&] {
            ASSERT_TRUE(gtk_menus_capture_screen(screen));
            EXPECT_GT(count_near(screen, first_item, get_sys_colour(COLOR_HIGHLIGHT)), 20)
                << "screen saved to " << out << "-file.png";
        },
        test::pump_display);
    if (HasFailure() || std::getenv("QUIL_SAVE_SCREENS"))
        save_png(screen, out + "-file.png");

    // Down through the menu reaches "Send to handheld", refilled as it is
    // selected (a key goes through GTK at once).
    for (int i = 0; i < 14 && !has(frame.log, "popup 8"); ++i) {
        gtk_menus_press_key(window, KEY_DOWN, 0);
        test::pump_display();
    }
    EXPECT_TRUE(has(frame.log, "popup 8"));
    Menu* send_to = frame.menus.menu()->at(0)->submenu->at(POPUP_SEND_TO)->submenu.get();
    ASSERT_EQ(send_to->items.size(), 2u);
    EXPECT_EQ(send_to->items[0].command, 1500u);

    // Up from there to "Exit" at the menu's end is a long way; Escape and
    // start again: Up wraps to the last item, Return chooses it.
    for (int i = 0; i < 3 && gtk_menus_popup_rect(window, 0, file); ++i) {
        gtk_menus_press_key(window, KEY_ESCAPE, 0);
        test::pump_display();
    }
    frame.log.clear();
    gtk_menus_press_key(window, KEY_F10, 0);
    ASSERT_TRUE(test::pump_until(
        "the File menu opened again", [&] { return gtk_menus_popup_rect(window, 0, file); }));
    gtk_menus_press_key(window, KEY_UP, 0);
    test::pump_display();
    gtk_menus_press_key(window, KEY_RETURN, 0);
    EXPECT_TRUE(test::pump_until(
        "the command of \"Exit\"", [&] { return has(frame.log, "command 40006/0"); }));

    // Ctrl+A is the accelerator of its command.
    frame.log.clear();
    gtk_menus_press_key(window, KEY_A, CONTROL_MASK);
    EXPECT_TRUE(test::pump_until(
        "the command of Ctrl+A", [&] { return has(frame.log, "command 40053/1"); }));
    (void)KEY_RIGHT;

    frame.menus.attach(nullptr, nullptr);
    set_window_accelerators(window, nullptr);
    destroy_window(window);
    g_frame = nullptr;
    set_menu_backend(nullptr);
    menus.reset();
    gtk_display_stop();
}

} // namespace
} // namespace quil
