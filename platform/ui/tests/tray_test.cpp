// The notification area's entries: which actions succeed, what each field
// flag changes, and an area that is not there.
#include "platform/ui/tray.h"
#include "platform/ui/tray_fake.h"

#include <gtest/gtest.h>

#include <string>

namespace quil::platform {
namespace {

// shell_notify_icon tests the handle for null and compares it with others, so a nonzero number is
// enough to stand for a window.
WindowHandle fake_window(uintptr_t n)
{
    return reinterpret_cast<WindowHandle>(n);
}

// The callback message and icon are filled in whatever the flags say, so a test can tell when an
// unflagged field is ignored.
NotifyIconData record(uint32_t id, uint32_t flags, const std::u16string& tip = u"")
{
    NotifyIconData d;
    d.window = fake_window(16);
    d.id = id;
    d.flags = flags;
    d.callback_message = 0x8017;
    d.icon = std::make_shared<Surface>(16, 16, 0xFF112233u);
    // Copies at most 64 units and writes no terminator. A shorter tip still ends at a zero,
    // because the array starts zeroed.
    std::copy(tip.begin(), tip.begin() + std::min<size_t>(tip.size(), TRAY_TIP_LENGTH), d.tip);
    return d;
}

TEST(Tray, ActionsSucceedOnlyInTheirOwnState)
{
    FakeTray fake;
    struct Step {
        uint32_t action;
        uint32_t id;
        bool ok;
    } steps[] = {
        {NIM_MODIFY, 1, false}, // not there yet
        {NIM_DELETE, 1, false}, {NIM_ADD, 1, true}, {NIM_ADD, 1, false}, // already there
        {NIM_ADD, 2, true}, // another identifier
        {NIM_MODIFY, 1, true}, {NIM_DELETE, 1, true}, {NIM_MODIFY, 1, false},
        {7, 2, false}, // no such action
    };
    // The order matters: each step meets the entries the earlier ones left behind.
    for (const Step& s : steps)
        EXPECT_EQ(shell_notify_icon(s.action, record(s.id, NIF_ICON)), s.ok)
            << "action " << s.action << " id " << s.id;
    // Four of the nine steps succeed, and those alone reach the backend.
    EXPECT_EQ(fake.log(), (std::vector<std::string> {"add", "add", "modify", "delete"}));
    ASSERT_EQ(tray_entries().size(), 1u);
    EXPECT_EQ(tray_entries()[0].id, 2u);
}

TEST(Tray, OnlyTheFlaggedFieldsChange)
{
    FakeTray fake;
    ASSERT_TRUE(shell_notify_icon(NIM_ADD, record(1, NIF_MESSAGE | NIF_TIP, u"Quillstone Reader")));
    TrayEntry e = tray_entries().at(0);
    EXPECT_EQ(e.callback_message, 0x8017u);
    EXPECT_EQ(e.tip, u"Quillstone Reader");
    EXPECT_FALSE(e.icon);
    NotifyIconData icon_only = record(1, NIF_ICON, u"ignored");
    // The message and tip differ from the stored ones but carry no flag, so the checks below
    // expect the old values.
    icon_only.callback_message = 1;
    ASSERT_TRUE(shell_notify_icon(NIM_MODIFY, icon_only));
    // tray_entries returns a copy, so it must be read again after each change.
    e = tray_entries().at(0);
    EXPECT_TRUE(e.icon);
    EXPECT_EQ(e.callback_message, 0x8017u);
    EXPECT_EQ(e.tip, u"Quillstone Reader");
    // A tip that fills all 64 units has no terminator: it ends there.
    ASSERT_TRUE(shell_notify_icon(NIM_MODIFY, record(1, NIF_TIP, std::u16string(80, u'x'))));
    EXPECT_EQ(tray_entries().at(0).tip.size(), TRAY_TIP_LENGTH);
}

TEST(Tray, WithoutANotificationAreaNothingIsShown)
{
    // This test depends on no earlier test leaving a backend set.
    ASSERT_EQ(tray_backend(), nullptr);
    EXPECT_FALSE(shell_notify_icon(NIM_ADD, record(1, NIF_ICON)));
    EXPECT_FALSE(shell_notify_icon(NIM_MODIFY, record(1, NIF_ICON)));
    EXPECT_TRUE(tray_entries().empty());
}

TEST(Tray, ARestartedAreaTakesTheEntryAgainWithItsMenu)
{
    FakeTray fake;
    // The menu is set before its entry exists; it is kept under window and identifier until
    // NIM_ADD hands it to the backend.
    set_tray_menu(fake_window(16), 1, {{40073, u"Open"}, {0, u""}});
    ASSERT_TRUE(shell_notify_icon(NIM_ADD, record(1, NIF_ICON)));
    EXPECT_EQ(fake.menu().size(), 2u);
    fake.restart();
    EXPECT_FALSE(shell_notify_icon(NIM_MODIFY, record(1, NIF_ICON)));
    EXPECT_TRUE(shell_notify_icon(NIM_ADD, record(1, NIF_ICON)));
    // Menus live in state shared by the whole process and outlast their entry, so this one is
    // forgotten here.
    set_tray_menu(fake_window(16), 1, {});
    // Deleting looks only at window and identifier, so no flags are needed.
    shell_notify_icon(NIM_DELETE, record(1, 0));
}

} // namespace
} // namespace quil::platform
