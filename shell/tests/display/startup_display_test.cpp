// The start-up on a GTK display: dialogs get GTK's kit, windows GTK's
// menus and pages WebKit's views, and the check of the process-wide
// services counts all three.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/web/web_view.h"
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

TEST(StartUpOnADisplay, TheGtkDisplayGetsItsDialogKitAndMenus)
{
    TestDisplay display;
    if (!display.start(1024, 768))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    install_process_services();
    // Headless: no kit, and none is missing.
    EXPECT_EQ(kit_backend(), nullptr);
    EXPECT_EQ(menu_backend(), nullptr);
    EXPECT_EQ(missing_process_services(), std::vector<std::string> {});

    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    EXPECT_EQ(missing_process_services(),
        (std::vector<std::string> {"dialog kit", "menus", "web views"}));
    install_process_services();
    EXPECT_EQ(missing_process_services(), std::vector<std::string> {});
    KitBackend* kit = kit_backend();
    ASSERT_NE(kit, nullptr);
    // The kit measures the test display's screen.
    IntRect screen = kit->screen_rect();
    EXPECT_EQ(screen.width(), 1024);
    EXPECT_EQ(screen.height(), 768);
    MenuBackend* menus = menu_backend();
    ASSERT_NE(menus, nullptr);
    EXPECT_NE(web_view_factory(), nullptr);
    // A second start-up keeps the same kit and menus.
    install_process_services();
    EXPECT_EQ(kit_backend(), kit);
    EXPECT_EQ(menu_backend(), menus);

    set_kit_backend(nullptr);
    set_menu_backend(nullptr);
    set_web_view_factory(nullptr);
    gtk_display_stop();
    display.stop();
}

} // namespace
} // namespace quil
