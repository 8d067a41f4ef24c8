// Menus of windows on the headless backend: accelerators turned into
// commands by the modifier keys held, drop-downs announced to their owner
// before they open (and shown as the owner refilled them), chosen items
// posted as commands, owner-drawn bar items measured and drawn by their
// owner, and pop-up menus tracked for their owner.
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/native_controls.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace quil::platform {
namespace {

// Runs the menu functions against a fake backend and a window whose procedure writes what it
// receives into a log of short strings. A command is logged as its number and the high word of
// wparam, so "command 1/1" came from an accelerator and "command 100/0" from a menu. The procedure
// reaches the log through a global pointer that the fixture sets before it creates the window and
// clears after destroying it. Accelerator commands show in the log at once, menu commands only
// after pump_messages.
struct Owner {
    std::vector<std::string> log;
    // What the owner does when a drop-down opens.
    std::function<void(Menu&, uint32_t)> on_popup;
};
Owner* g_owner = nullptr;

intptr_t owner_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (!g_owner)
        return def_window_proc(h, msg, wp, lp);
    switch (msg) {
    case WM_COMMAND:
        g_owner->log.push_back(
            "command " + std::to_string(wp & 0xFFFF) + "/" + std::to_string(wp >> 16));
        return 0;
    case WM_INITMENUPOPUP:
        g_owner->log.push_back("popup " + std::to_string(lp & 0xFFFF));
        if (g_owner->on_popup)
            g_owner->on_popup(*reinterpret_cast<Menu*>(wp), uint32_t(lp & 0xFFFF));
        return 0;
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MeasureItemStruct*>(lp);
        // The width comes from the item's own data, so a test sets it per item: data 4 gives 40
        // pixels.
        m->item_width = 10 * int32_t(m->item_data);
        m->item_height = 20;
        return 1;
    }
    case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DrawItemStruct*>(lp);
        ColorRef c = d->item_state & ODS_SELECTED ? 0x0000FF : 0x00FF00;
        // Leaves a two-pixel edge unpainted, so that a test can see the bar's background around
        // the item.
        d->dc->fill_rect({2, 2, d->item_rect.right - 2, d->item_rect.bottom - 2}, Brush::solid(c));
        return 1;
    }
    default:
        return def_window_proc(h, msg, wp, lp);
    }
}

// Gives each test a visible window with a two-item bar. Positions count from 0 and include
// separators: in File, Open is 0, the separator 1, Send to 2 and Exit 3.
class MenuSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_owner = &owner;
        WindowClass cls;
        cls.name = "MenuSystemTest";
        cls.proc = owner_proc;
        register_class(cls);
        window = create_window("MenuSystemTest", "", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr);
        Menu& m = bar.append_popup(u"&File");
        m.append(100, u"&Open");
        m.append_separator();
        m.append_popup(u"Send to").append(101, u"placeholder");
        m.append(102, u"E&xit").state = MFS_GRAYED;
        bar.append_popup(u"&Help").append(200, u"About");
        set_menu(window, &bar);
    }
    void TearDown() override
    {
        // Must come before destroy_window, because set_menu refuses a handle that is no longer a
        // window and the map would keep pointing at this fixture's bar.
        set_menu(window, nullptr);
        destroy_window(window);
        g_owner = nullptr;
        // The modifier state is global and would otherwise carry a held key into the next test.
        reset_accelerator_keys();
    }
    FakeMenus menus;
    Owner owner;
    Menu bar;
    WindowHandle window = nullptr;
};

// Each case presses its held keys through translate_accelerator first, as the message loop would,
// then sends the key under test. Ctrl+Shift+A builds up 0x08 | 0x04 = 0x0C, which equals the
// modifiers of the second entry only.
TEST_F(MenuSystemTest, AcceleratorsMatchTheModifierKeysHeld)
{
    const AcceleratorTable table {
        {FVIRTKEY | FCONTROL, 'A', 1}, {FVIRTKEY | FCONTROL | FSHIFT, 'A', 2},
        {FVIRTKEY, VK_F10 - 1, 3}, // F9 alone
        {0, '+', 4}, // a character
    };
    struct Case {
        const char* label;
        std::vector<uint32_t> held;
        uint32_t message, key;
        int command; // 0: not translated
    };
    const Case cases[] = {
        {"Ctrl+A", {VK_CONTROL}, WM_KEYDOWN, 'A', 1},
        {"Ctrl+Shift+A", {VK_CONTROL, VK_SHIFT}, WM_KEYDOWN, 'A', 2},
        {"A alone", {}, WM_KEYDOWN, 'A', 0},
        {"Shift+A", {VK_SHIFT}, WM_KEYDOWN, 'A', 0},
        {"Ctrl+Alt+A", {VK_CONTROL, VK_MENU}, WM_KEYDOWN, 'A', 0},
        {"key-up of Ctrl+A", {VK_CONTROL}, WM_KEYUP, 'A', 0},
        {"F9", {}, WM_KEYDOWN, VK_F10 - 1, 3},
        {"Ctrl+F9", {VK_CONTROL}, WM_KEYDOWN, VK_F10 - 1, 0},
        {"the character +", {}, WM_CHAR, '+', 4},
        {"+ as a key", {}, WM_KEYDOWN, '+', 0},
    };
    for (const Case& c : cases) {
        owner.log.clear();
        reset_accelerator_keys();
        // The modifier keys themselves must report false, or the loop would not dispatch them.
        for (uint32_t k : c.held)
            EXPECT_FALSE(translate_accelerator(window, table, {window, WM_KEYDOWN, k, 0}));
        bool hit = translate_accelerator(window, table, {window, c.message, c.key, 0});
        EXPECT_EQ(hit, c.command != 0) << c.label;
        // No pump is needed before reading the log, since accelerator commands are sent, not
        // posted.
        if (c.command)
            EXPECT_EQ(
                owner.log, std::vector<std::string> {"command " + std::to_string(c.command) + "/1"})
                << c.label;
        else
            EXPECT_TRUE(owner.log.empty()) << c.label;
    }
    // A released modifier no longer counts.
    reset_accelerator_keys();
    translate_accelerator(window, table, {window, WM_KEYDOWN, VK_CONTROL, 0});
    // The key-up clears the Control bit, so the A that follows arrives with modifiers 0 and misses
    // the entry that needs 0x08.
    translate_accelerator(window, table, {window, WM_KEYUP, VK_CONTROL, 0});
    EXPECT_FALSE(translate_accelerator(window, table, {window, WM_KEYDOWN, 'A', 0}));
}

// The messages are addressed to the edit while the commands would go to its parent. Which window
// the message names decides whether the edit keeps the key.
TEST_F(MenuSystemTest, AnEditSelectsCutsCopiesAndPastesItselfBeforeTheAccelerators)
{
    const AcceleratorTable table {{FVIRTKEY | FCONTROL, 'A', 1}, {FVIRTKEY | FCONTROL, 'B', 2}};
    WindowHandle edit = create_native_control(
        NativeControlKind::edit, 7, WS_VISIBLE, {0, 0, 100, 20}, window, u"words");
    ASSERT_NE(edit, nullptr);
    owner.log.clear(); // the edit's own notice of its text
    reset_accelerator_keys();
    EXPECT_FALSE(translate_accelerator(window, table, {edit, WM_KEYDOWN, VK_CONTROL, 0}));
    EXPECT_FALSE(translate_accelerator(window, table, {edit, WM_KEYDOWN, 'A', 0}));
    EXPECT_TRUE(owner.log.empty()) << "the edit's Ctrl+A went to the window";
    // Keys an edit does not take, and Ctrl+A elsewhere, are the window's.
    EXPECT_TRUE(translate_accelerator(window, table, {edit, WM_KEYDOWN, 'B', 0}));
    // Control still counts as held from the key-down above, as no key-up was sent. Only the
    // message's window differs from the refused Ctrl+A.
    EXPECT_TRUE(translate_accelerator(window, table, {window, WM_KEYDOWN, 'A', 0}));
    EXPECT_EQ(owner.log, (std::vector<std::string> {"command 2/1", "command 1/1"}));
    reset_accelerator_keys();
    destroy_window(edit);
}

TEST_F(MenuSystemTest, DropDownsAreAnnouncedAndShowTheRefilledModel)
{
    owner.on_popup = [](Menu& popup, uint32_t position) {
        // Position 2 is Send to. The size check refills it only while it holds no more than its
        // placeholder, so opening it again would not rebuild it.
        if (position == 2 && popup.items.size() <= 1) {
            popup.items.clear();
            popup.append(110, u"Device one");
            popup.append(111, u"Device two");
        }
    };
    // The path names a position at each level: File at 0 in the bar, then Send to at 2 inside it.
    // Both are announced, the outer one first.
    Menu* send_to = menus.open(window, {0, 2});
    ASSERT_NE(send_to, nullptr);
    EXPECT_EQ(owner.log, (std::vector<std::string> {"popup 0", "popup 2"}));
    ASSERT_EQ(send_to->items.size(), 2u);
    EXPECT_EQ(send_to->items[1].command, 111u);
    // A position without a drop-down opens nothing.
    EXPECT_EQ(menus.open(window, {0, 0}), nullptr);
    EXPECT_EQ(menus.open(window, {5}), nullptr);
}

// Of the refused commands, 111 is in no menu because on_popup is not set here, 102 is grayed, and
// 0 is what the separator carries.
TEST_F(MenuSystemTest, ChosenItemsPostTheirCommand)
{
    struct Case {
        uint32_t command;
        bool posted;
    } const cases[] = {{100, true}, {111, false}, {102, false}, {200, true}, {0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(menus.choose(window, c.command), c.posted) << c.command;
    // The commands wait in the queue until this runs; before it the log is empty.
    pump_messages();
    EXPECT_EQ(owner.log, (std::vector<std::string> {"command 100/0", "command 200/0"}));
}

TEST_F(MenuSystemTest, OwnerDrawnBarItemsAreMeasuredAndDrawnByTheOwner)
{
    bar.has_background = true;
    bar.background = 0xA99C94;
    for (uint32_t i = 0; i < bar.items.size(); ++i) {
        bar.items[i].type |= MFT_OWNERDRAW;
        // The data is 4 for File and 5 for Help. With BAR_ITEM_PADDING of 10 added to the measured
        // widths, the items take 40 + 10 = 50 and 50 + 10 = 60 pixels, so they span 0 to 50 and 50
        // to 110.
        bar.items[i].data = 4 + i; // 40 and 50 pixels wide, and the bar's room
    }
    Surface s;
    // The bar is 200 pixels wide, which leaves background from 110 on, and the item at position 1
    // is drawn selected.
    ASSERT_TRUE(menus.draw_bar(window, s, 200, 1));
    ASSERT_EQ(menus.bar_items.size(), 2u);
    EXPECT_EQ(menus.bar_items[0].rect, (IntRect {0, 0, 50, 20}));
    EXPECT_EQ(menus.bar_items[1].rect, (IntRect {50, 0, 110, 20}));
    EXPECT_EQ(s.height(), 20);
    EXPECT_EQ(colorref_from_argb(s.row(10)[20]), 0x00FF00u); // drawn unselected
    EXPECT_EQ(colorref_from_argb(s.row(10)[70]), 0x0000FFu); // the selected one
    EXPECT_EQ(colorref_from_argb(s.row(0)[20]), 0xA99C94u); // the owner left its edge
    EXPECT_EQ(colorref_from_argb(s.row(10)[150]), 0xA99C94u); // the bar beyond its items
    // A window without a bar draws none.
    set_menu(window, nullptr);
    EXPECT_FALSE(menus.draw_bar(window, s, 200));
}

// Each answer_popup serves one call of track_popup_menu, so the fourth call, with no answer
// prepared, counts as dismissed.
TEST_F(MenuSystemTest, PopupMenusAnswerForTheirOwner)
{
    Menu popup;
    popup.append(300, u"One");
    popup.append_separator();
    popup.append(301, u"Two").state = MFS_GRAYED;
    menus.answer_popup(300);
    EXPECT_EQ(track_popup_menu(popup, TPM_RETURNCMD, 10, 20, window), 300u);
    menus.answer_popup(300);
    // Without TPM_RETURNCMD the result is just 1 for a choice, and the command itself reaches the
    // owner as a message. That is the single log entry expected below; the calls with the flag
    // post nothing.
    EXPECT_EQ(track_popup_menu(popup, 0, 10, 20, window), 1u); // posted
    menus.answer_popup(301); // disabled: nothing chosen
    EXPECT_EQ(track_popup_menu(popup, TPM_RETURNCMD, 10, 20, window), 0u);
    EXPECT_EQ(track_popup_menu(popup, TPM_RETURNCMD, 10, 20, window), 0u); // dismissed
    pump_messages();
    EXPECT_EQ(owner.log, std::vector<std::string> {"command 300/0"});
    ASSERT_EQ(menus.popups.size(), 4u);
    // The separator is recorded as command 0 and the grayed item is still listed, although it
    // cannot be chosen.
    EXPECT_EQ(menus.popups[0].commands, (std::vector<uint32_t> {300, 0, 301}));
    // Without a backend no menu shows and nothing is chosen.
    set_menu_backend(nullptr);
    EXPECT_EQ(track_popup_menu(popup, TPM_RETURNCMD, 10, 20, window), 0u);
    // Puts the fixture's backend back, so that TearDown runs with it installed as in the other
    // tests.
    set_menu_backend(&menus);
}

} // namespace
} // namespace quil::platform
