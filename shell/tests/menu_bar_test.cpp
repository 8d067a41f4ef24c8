// The main menu bar: its texts from the string table, the owner-drawn bar
// (measured and drawn in the panes' colours, hidden and shown again), the
// view masks that enable the commands of each kind of view, and the
// placeholder popups refilled by their services when they open.
#include "platform/ui/menu/fake_menus.h"
#include "resources/string_ids.h"
#include "shell/menu_bar.h"
#include "shell/owner_drawn_menu_bar.h"
#include "shell/ui_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
// A namespace of this file: the test programs compile a few files together.
namespace menu_bar_test {

using namespace platform;

struct Fillers : PopupFillers {
    std::vector<std::string> calls;
    uint32_t devices = 2;
    void send_to_menu(Menu& popup) override
    {
        calls.push_back("send to");
        for (uint32_t i = 0; i < devices; ++i)
            popup.append(1500 + i, u"Device");
    }
    void install_menu(Menu&) override { calls.push_back("install"); }
    void store_menu(Menu& popup) override
    {
        calls.push_back("stores");
        popup.append(1100, u"Store");
    }
};

// The main window's part in these tests: the bar's owner.
struct Frame {
    MenuManager menus;
    Fillers fillers;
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
            fill_popup_menu(*reinterpret_cast<Menu*>(wp), uint32_t(lp & 0xFFFF), g_frame->fillers);
            return 0;
        default:
            break;
        }
    }
    return def_window_proc(h, msg, wp, lp);
}

class MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_frame = &frame;
        WindowClass cls;
        cls.name = "MenuBarTest";
        cls.proc = frame_proc;
        register_class(cls);
        window = create_window("MenuBarTest", "", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr);
    }
    void TearDown() override
    {
        frame.menus.attach(nullptr, nullptr);
        destroy_window(window);
        g_frame = nullptr;
    }
    void attach_main_menu()
    {
        ASSERT_EQ(frame.menus.attach(window, load_main_menu()), 6u);
        frame.menus.set_menu(true);
    }
    FakeMenus fake;
    Frame frame;
    WindowHandle window = nullptr;
};

TEST_F(MenuBarTest, TheMainMenuTakesItsStringTableTexts)
{
    std::unique_ptr<Menu> bar = load_main_menu();
    ASSERT_NE(bar, nullptr);
    struct Case {
        std::vector<uint32_t> path; // positions; the last one the item
        const char16_t* text;
    };
    const Case cases[] = {
        {{0}, u"File"},
        {{1}, u"Edit"},
        {{3}, u"Go to"},
        {{5}, u"Help"},
        {{0, 0}, u"Open"},
        {{0, 2}, u"Open URL\u2026"},
        {{0, 3}, u"Add to Library"},
        {{0, 8}, u"Send to handheld"},
        {{1, 1}, u"Cu&t"},
        {{2, 5}, u"eBookstore"},
        {{2, 8}, u"Layout"},
        {{2, 15}, u"&Orientation"}, // the menu's own text
        {{2, 15, 3}, u"&180\u00B0"},
        {{4, 2}, u"&Install a new handheld reading device"},
        {{4, 8}, u"Options"},
        {{5, 9}, u"About..."},
    };
    for (const Case& c : cases) {
        Menu* m = bar.get();
        const MenuItem* item = nullptr;
        for (uint32_t p : c.path) {
            ASSERT_NE(m, nullptr);
            item = m->at(p);
            ASSERT_NE(item, nullptr);
            m = item->submenu.get();
        }
        EXPECT_EQ(item->text, c.text);
    }
}

TEST_F(MenuBarTest, TheBarIsDrawnInThePanesColours)
{
    attach_main_menu();
    const MenuItemText* file = frame.menus.item_text(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::u16string(file->text), u"File");
    EXPECT_EQ(file->length, 4);
    Menu& bar = *frame.menus.menu();
    EXPECT_TRUE(bar.items[0].type & MFT_OWNERDRAW);
    EXPECT_EQ(bar.items[0].data, reinterpret_cast<uintptr_t>(file));

    Surface s;
    ASSERT_TRUE(fake.draw_bar(window, s, 640, 1)); // Edit selected
    const auto& items = fake.bar_items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_GT(items[0].rect.width(), 0);
    auto count = [&](const IntRect& r, ColorRef c) {
        int n = 0;
        for (int32_t y = r.top; y < r.bottom && y < s.height(); ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += colorref_from_argb(s.row(y)[x]) == c;
        return n;
    };
    const ColorRef highlight = get_sys_colour(COLOR_HIGHLIGHT);
    EXPECT_GT(count(items[0].rect, 0xFFFFFF), 0); // white text
    EXPECT_EQ(count(items[0].rect, highlight), 0);
    EXPECT_GT(count(items[1].rect, highlight), 0); // the selected item's cell
    EXPECT_GT(count(items[1].rect, 0xFFFFFF), 0);
    // Left of the text (item left + 5) the bar's own colour shows.
    EXPECT_EQ(colorref_from_argb(s.row(items[1].rect.top + 2)[items[1].rect.left + 2]),
        MenuManager::BAR_COLOUR);
    EXPECT_EQ(colorref_from_argb(s.row(0)[639]), MenuManager::BAR_COLOUR);

    // Hidden and shown again, the bar keeps its owner-drawn items and texts.
    frame.menus.set_menu(false);
    EXPECT_EQ(get_menu(window), nullptr);
    frame.menus.set_menu(true);
    Surface again;
    ASSERT_TRUE(fake.draw_bar(window, again, 640, 1));
    EXPECT_TRUE(again == s);
}

TEST_F(MenuBarTest, ItemTextsAreCutAndEmptyOnesTakeNoWidth)
{
    auto bar = std::make_unique<Menu>();
    bar->append_popup(std::u16string(300, u'x'));
    bar->append_popup(u"");
    ASSERT_EQ(frame.menus.attach(window, std::move(bar)), 2u);
    EXPECT_EQ(frame.menus.item_text(0)->length, 255);
    EXPECT_EQ(std::u16string(frame.menus.item_text(0)->text), std::u16string(255, u'x'));
    MeasureItemStruct empty;
    empty.item_data = frame.menus.menu()->items[1].data;
    frame.menus.measure_item(window, empty);
    EXPECT_EQ(empty.item_width, 0);
    // It draws nothing but the bar's background.
    frame.menus.set_menu(true);
    Surface s;
    ASSERT_TRUE(fake.draw_bar(window, s, 4000));
    ASSERT_EQ(fake.bar_items.size(), 2u);
    const IntRect& r = fake.bar_items[1].rect;
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            ASSERT_EQ(colorref_from_argb(s.row(y)[x]), MenuManager::BAR_COLOUR);
}

TEST_F(MenuBarTest, EachViewEnablesTheCommandsOfItsMask)
{
    attach_main_menu();
    Menu& bar = *frame.menus.menu();
    struct Case {
        uint32_t kind;
        uint32_t command;
        bool enabled;
    };
    const Case cases[] = {
        {VIEW_NOW_READING, MENU_GO_TO_FIRST_PAGE, true},
        {VIEW_NOW_READING, MENU_ADD_TO_FOLDER, false},
        {VIEW_NOW_READING, MENU_FILE_UPDATE_NOW, false},
        {VIEW_NOW_READING, MENU_TOOLS_GET_BOOK_INFORMATION, true},
        {VIEW_FEEDS, MENU_TOOLS_GET_BOOK_INFORMATION, false},
        {VIEW_LIBRARY_ALL, MENU_ADD_TO_FOLDER, true},
        {VIEW_LIBRARY_ALL, MENU_GO_TO_FIRST_PAGE, false},
        {VIEW_LIBRARY_ALL, MENU_FILE_UPDATE_NOW, true},
        {8, MENU_FILE_UPDATE_NOW, false},
        {16, MENU_FILE_UPDATE_NOW, true},
        {64, MENU_FILE_PROPERTIES, true},
        {VIEW_STORE, MENU_FILE_OPEN_URL, true},
        {VIEW_LIBRARY_ALL, MENU_FILE_OPEN_URL, false},
        {VIEW_ONLINE_ACCOUNT, MENU_TOOLS_LOGON, true},
        {VIEW_DEVICES, MENU_TOOLS_LOGOUT, false},
        {VIEW_NEWSSTAND, MENU_GO_TO_BACK, true},
        {VIEW_DEVICES, MENU_GO_TO_BACK, false},
        {VIEW_DEVICES, MENU_FILE_EXIT, true},
    };
    for (const Case& c : cases) {
        enable_commands_for_view(frame.menus, c.kind);
        const MenuItem* item = bar.find_command(c.command);
        ASSERT_NE(item, nullptr) << c.command;
        EXPECT_EQ(!(item->state & MFS_GRAYED), c.enabled) << c.kind << " " << c.command;
    }
    // Every item of the menu with a mask follows it, whatever came before.
    for (uint32_t kind : {1u, 2u, 4u, 128u, 256u, 512u, 1024u}) {
        enable_commands_for_view(frame.menus, kind);
        for (const CommandMask& m : command_view_masks()) {
            if (const MenuItem* item = bar.find_command(m.command)) {
                EXPECT_EQ(!(item->state & MFS_GRAYED), (m.mask & kind) != 0)
                    << kind << " " << m.command;
            }
        }
    }
    // Enabling leaves a check mark as it is.
    frame.menus.check_item(MENU_VIEW_TOOLBAR, true);
    enable_commands_for_view(frame.menus, VIEW_LIBRARY_ALL);
    EXPECT_TRUE(bar.find_command(MENU_VIEW_TOOLBAR)->state & MFS_CHECKED);
}

TEST_F(MenuBarTest, PlaceholderPopupsAreRefilledWhenTheyOpen)
{
    attach_main_menu();
    // Send to handheld: filled once; holding two devices it is not refilled.
    Menu* send_to = fake.open(window, {0, POPUP_SEND_TO});
    ASSERT_NE(send_to, nullptr);
    ASSERT_EQ(send_to->items.size(), 2u);
    EXPECT_EQ(send_to->items[0].command, 1500u);
    fake.open(window, {0, POPUP_SEND_TO});
    // The stores hold one item after filling: refilled at each opening.
    Menu* stores = fake.open(window, {2, POPUP_STORES});
    ASSERT_NE(stores, nullptr);
    ASSERT_EQ(stores->items.size(), 1u);
    EXPECT_EQ(stores->items[0].command, 1100u);
    fake.open(window, {2, POPUP_STORES});
    // The device installations: the placeholder goes, nothing comes.
    Menu* install = fake.open(window, {4, POPUP_INSTALL_DEVICE});
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install->items.empty());
    // The drop-downs of the bar and the other popups keep their items.
    EXPECT_EQ(fake.open(window, {2, 4})->items.size(), 6u);
    EXPECT_EQ(fake.open(window, {0})->items.size(), 14u);
    EXPECT_EQ(
        frame.fillers.calls, (std::vector<std::string> {"send to", "stores", "stores", "install"}));

    // A popup at another position with at most one item is left empty.
    Menu other;
    other.append(9, u"only");
    fill_popup_menu(other, 6, frame.fillers);
    EXPECT_TRUE(other.items.empty());
    // With one device, the send-to popup is filled again at its next opening.
    frame.fillers.devices = 1;
    send_to->items.resize(1);
    fake.open(window, {0, POPUP_SEND_TO});
    EXPECT_EQ(frame.fillers.calls.back(), "send to");
}

TEST_F(MenuBarTest, TheMainFramesMenusGiveTheBarAndTheAccelerator)
{
    auto menus = std::make_unique<MainMenus>(frame.fillers);
    ASSERT_TRUE(menus->create(window));
    menus->set_menu(true);
    ASSERT_EQ(get_menu(window), menus->manager().menu());
    const AcceleratorTable* keys = window_accelerators(window);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].command, CMD_SELECT_ALL);
    // The loop's keys: Ctrl+A becomes the command.
    EXPECT_FALSE(menus->translate_accelerator({window, WM_KEYDOWN, VK_CONTROL, 0}));
    EXPECT_TRUE(menus->translate_accelerator({window, WM_KEYDOWN, 'A', 0}));
    EXPECT_FALSE(menus->translate_accelerator({window, WM_KEYUP, VK_CONTROL, 0}));
    EXPECT_FALSE(menus->translate_accelerator({window, WM_KEYDOWN, 'A', 0}));

    // The window's menu messages reach the bar through its host.
    MenuBarHost* host = menus->bar_host();
    MeasureItemStruct m;
    m.item_data = get_menu(window)->items[0].data;
    host->measure_item(reinterpret_cast<intptr_t>(&m));
    EXPECT_GT(m.item_width, 0);
    Menu* send_to = get_menu(window)->at(0)->submenu->at(POPUP_SEND_TO)->submenu.get();
    host->fill_popup_menu(reinterpret_cast<uintptr_t>(send_to), POPUP_SEND_TO);
    EXPECT_EQ(send_to->items.size(), 2u);
    menus->set_radio(MENU_PREVIEW_PANE_BOTTOM, MENU_PREVIEW_PANE_RIGHT, MENU_PREVIEW_PANE_RIGHT);
    EXPECT_TRUE(get_menu(window)->find_command(MENU_PREVIEW_PANE_RIGHT)->state & MFS_CHECKED);
    menus->set_item_text(MENU_TOOLS_ADD_BOOKMARK, string_of(u"Remove bookmark"));
    EXPECT_EQ(get_menu(window)->find_command(MENU_TOOLS_ADD_BOOKMARK)->text, u"Remove bookmark");

    // Gone with the frame: the window keeps neither bar nor accelerators.
    menus.reset();
    EXPECT_EQ(get_menu(window), nullptr);
    EXPECT_EQ(window_accelerators(window), nullptr);
}

} // namespace menu_bar_test
} // namespace quil
