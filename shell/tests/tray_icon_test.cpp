// The tray icon on the fake notification area: blinking on the ticks of a
// work timer (a fake clock), the entry coming back after the area
// restarted, the setting that keeps it away, and its mouse notices.
#include "resources/string_ids.h"
#include "shell/tray_icon.h"

#include "platform/loop/event_loop.h"
#include "platform/ui/tray_fake.h"
#include "platform/ui/window_messages.h"
#include "resources/icons.h"
#include "shell/main_window_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;
using Log = std::vector<std::string>;

// The device manager's transfer timer: each tick blinks the icon, on or
// off as the setting says.
constexpr uintptr_t TRANSFER_TIMER = 124;

// What the window procedure works on. The window keeps a plain pointer to it, so it must outlive
// the window.
struct TrayHost {
    TrayIcon* tray = nullptr;
    bool show_tray_icon = true;
    std::vector<uintptr_t> commands;
};

// Plays the tray's owner window. Messages that arrive before the user data is set find no host and
// get the default handling, as do those for a window that is never given one.
intptr_t tray_host_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* host = reinterpret_cast<TrayHost*>(window_user_data(h));
    if (host && message == WM_TIMER && wparam == TRANSFER_TIMER) {
        // The setting is read again on each tick, so a change takes effect with the next one.
        host->tray->blink(host->show_tray_icon);
        return 0;
    }
    if (host && message == MSG_TRAY_NOTIFY) {
        host->tray->on_notify(wparam, lparam);
        return 0;
    }
    if (host && message == WM_COMMAND) {
        host->commands.push_back(wparam);
        return 0;
    }
    return def_window_proc(h, message, wparam, lparam);
}

// The area and the clock are declared before the tray, so they are still there when it is
// destroyed.
class Tray : public ::testing::Test {
protected:
    FakeClock clock {1000};
    FakeTray area;
    TrayHost host;
    TrayIcon tray;
    WindowHandle window = nullptr;

    void SetUp() override
    {
        // The fake clock goes in before a timer is set, so the timers count in its time from the
        // start.
        set_loop_clock(&clock);
        if (!is_class_registered("TrayTestWnd"))
            register_class({"TrayTestWnd", tray_host_proc, 0, 0});
        window = create_window("TrayTestWnd", "", 0, 0, 0, 10, 10, nullptr, nullptr);
        ASSERT_TRUE(window);
        host.tray = &tray;
        set_window_user_data(window, reinterpret_cast<intptr_t>(&host));
        ASSERT_TRUE(tray.create(window));
    }
    void TearDown() override
    {
        // The tray lets go of its entry while its window still exists. The loop drops the fake
        // clock last, before that member goes away.
        tray.destroy();
        destroy_window(window);
        set_loop_clock(nullptr);
    }
    // Lets n periods of 500 milliseconds pass, the same period the tests give the timer. Each is
    // announced to the loop and pumped by itself, so n periods give n ticks.
    void tick(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(500);
            loop_clock_changed();
            pump_messages();
        }
    }
    // "busy" or "idle": the picture the area shows.
    std::string picture()
    {
        std::vector<TrayEntry> entries = tray_entries();
        if (entries.empty())
            return "none";
        // The icons are compared by their contents, not by pointer, as the picture is loaded anew
        // here.
        if (*entries[0].icon == *load_icon_resource(ICON_TRAY_BUSY, 16))
            return "busy";
        if (*entries[0].icon == *load_icon_resource(ICON_TRAY_IDLE, 16))
            return "idle";
        return "other";
    }
};

TEST_F(Tray, BlinksOnEachTickOfTheWorkTimer)
{
    EXPECT_EQ(picture(), "none");
    set_timer(window, TRANSFER_TIMER, 500, nullptr);
    tick(1);
    EXPECT_EQ(picture(), "busy");
    TrayEntry e = tray_entries().at(0);
    EXPECT_EQ(e.id, TRAY_ICON_ID);
    EXPECT_EQ(e.callback_message, MSG_TRAY_NOTIFY);
    EXPECT_EQ(e.tip, u"Quillstone Reader");
    tick(1);
    EXPECT_EQ(picture(), "idle");
    tick(1);
    EXPECT_EQ(picture(), "busy");
    // The first tick adds the entry with the busy picture; later ones change the picture in place
    // and do not add a second entry.
    EXPECT_EQ(area.log(), (Log {"add", "modify", "modify"}));
    // The work ends: the entry goes.
    kill_timer(window, TRANSFER_TIMER);
    tray.blink(false);
    EXPECT_EQ(picture(), "none");
    EXPECT_EQ(area.log().back(), "delete");
}

TEST_F(Tray, TheEntryComesBackAfterTheAreaRestarted)
{
    set_timer(window, TRANSFER_TIMER, 500, nullptr);
    tick(1);
    // The area forgets its entries without the tray being told, so the tray finds out on the next
    // tick.
    area.restart();
    EXPECT_EQ(picture(), "none");
    tick(1);
    // The blinking goes on where it was: the new entry starts with the second picture, not with
    // busy again.
    EXPECT_EQ(picture(), "idle");
    EXPECT_EQ(area.log(), (Log {"add", "add"}));
}

TEST_F(Tray, WithTheSettingOffNoEntryShows)
{
    host.show_tray_icon = false;
    set_timer(window, TRANSFER_TIMER, 500, nullptr);
    tick(4);
    EXPECT_EQ(picture(), "none");
    // The log is empty after four ticks, so the tray does not even try to delete an entry it never
    // added.
    EXPECT_TRUE(area.log().empty());
}

TEST_F(Tray, MouseNoticesOpenTheWindowOrShowTheMenu)
{
    std::vector<TrayMenuItem> offered;
    // Answers in place of the real menu and keeps the items offered for the checks below.
    tray.set_popup_menu([&](WindowHandle owner, const std::vector<TrayMenuItem>& items) {
        EXPECT_EQ(owner, window);
        offered = items;
        return MENU_FILE_EXIT;
    });
    // There must be an entry before the area can be clicked.
    tray.blink(true);
    ASSERT_TRUE(area.click(window, TRAY_ICON_ID, WM_LBUTTONDBLCLK));
    ASSERT_TRUE(area.click(window, TRAY_ICON_ID, WM_LBUTTONDOWN)); // ignored
    ASSERT_TRUE(area.click(window, TRAY_ICON_ID, WM_RBUTTONUP));
    pump_messages();
    // The double click opens, the button press adds nothing, and the release of the right button
    // sends on the command the menu answered with. These arrive as messages, hence the pump
    // before.
    EXPECT_EQ(host.commands, (std::vector<uintptr_t> {CMD_TRAY_OPEN, MENU_FILE_EXIT}));
    ASSERT_EQ(offered.size(), 5u);
    struct Expected {
        uint32_t command;
        // An item with command 0 and no text is the separator.
        std::u16string text;
    } expected[] = {{CMD_TRAY_OPEN, u"Open"}, {MENU_FILE_UPDATE_NOW, u"Update now"}, {0, u""},
        {MENU_HELP_ABOUT, u"About..."}, {MENU_FILE_EXIT, u"Exit"}};
    for (size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(offered[i].command, expected[i].command) << i;
        EXPECT_EQ(offered[i].text, expected[i].text) << i;
    }
    // The same items go to a tray that shows the menu itself.
    EXPECT_EQ(area.menu().size(), 5u);
}

// Uses no fixture, since that would bring a fake area with it. Creating the tray must still
// succeed, and showing, blinking and removing must each do without an area.
TEST(TrayWithoutArea, BlinkingShowsNothingAndFailsQuietly)
{
    ASSERT_EQ(tray_backend(), nullptr);
    if (!is_class_registered("TrayTestWnd"))
        register_class({"TrayTestWnd", tray_host_proc, 0, 0});
    TrayIcon tray;
    WindowHandle window = create_window("TrayTestWnd", "", 0, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_TRUE(tray.create(window));
    tray.blink(true);
    tray.blink(true);
    tray.blink(false);
    EXPECT_TRUE(tray_entries().empty());
    tray.destroy();
    destroy_window(window);
}

} // namespace
} // namespace quil
