// The main toolbar on the headless display: the spacer's width, buttons
// set from a view's table and inserted at the spacer, clicks on plain,
// check, greyed and drop-down buttons, and its colours.
#include "shell/toolbar.h"

#include "platform/loop/event_loop.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/window_system.h"
#include "shell/tests/shell_test_text.h"
#include "widgets/image_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::toolbar_tests {
namespace {

using namespace platform;

// Checks the toolbar at two levels. The fitting and spacer functions are called directly on rows
// built by the two small helpers, one giving a final width and the other a full and a narrow
// width. The rest runs a real MainToolbar in a headless owner window: mouse messages go to the
// owner, the toolbar's notifications come back to the owner's procedure, which hands them to the
// toolbar, and the resulting commands are recorded there. That record is static and shared by the
// tests, so SetUp empties it.
ToolbarButton sized(uint8_t style, int32_t width, uint8_t state = TBSTATE_ENABLED)
{
    ToolbarButton b;
    b.style = style;
    b.state = state;
    b.width = width;
    return b;
}

// A button whose two widths are equal has no text to give up, so fitting can only keep it or move
// it out of the row.
ToolbarButton measured(int32_t full, int32_t narrow, uint8_t style = BTNS_AUTOSIZE)
{
    ToolbarButton b;
    b.style = style;
    b.full_width = full;
    b.narrow_width = narrow;
    return b;
}

TEST(ToolbarFit, ARowTooWideDropsTextsFromTheEndThenMovesButtonsToTheChevron)
{
    // The full row needs 3 * 100 + 60 = 360. At 300 one text goes, giving 100 + 100 + 30 + 60 =
    // 290. At 250 a second one goes, giving 220. At 150 the three narrow buttons and the last one
    // fit exactly. At 120 the last button leaves the row and the chevron takes its place beside
    // the remaining 90.
    struct Case {
        const char* label;
        int32_t client;
        std::vector<int32_t> widths; // in the row, 0 for out of it
        std::vector<bool> texts;
        bool chevron;
    };
    // Three buttons of 100 (30 without text), a spacer, one of 60 without text.
    const Case cases[] = {
        {"all fit", 400, {100, 100, 100, 0, 60}, {true, true, true, true, true}, false},
        {"exactly", 360, {100, 100, 100, 0, 60}, {true, true, true, true, true}, false},
        {"the last with a text drops it", 300, {100, 100, 30, 0, 60},
            {true, true, false, true, true}, false},
        {"two texts dropped", 250, {100, 30, 30, 0, 60}, {true, false, false, true, true}, false},
        {"all pictures only", 150, {30, 30, 30, 0, 60}, {false, false, false, true, true}, false},
        {"the last button goes to the chevron", 120, {30, 30, 30, 0, 0},
            {false, false, false, true, true}, true},
        {"room for the chevron only", 18, {0, 0, 0, 0, 0}, {false, false, false, true, true}, true},
    };
    for (const Case& c : cases) {
        // The row is built anew for each case because fitting writes its results into the buttons.
        std::vector<ToolbarButton> row = {measured(100, 30), measured(100, 30), measured(100, 30),
            sized(BTNS_BUTTON, 0), measured(60, 60)};
        EXPECT_EQ(fit_toolbar_buttons(c.client, row), c.chevron) << c.label;
        std::vector<int32_t> widths;
        std::vector<bool> texts;
        int32_t used = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            // The spacer only fills what is left over, so it counts as no width here.
            const bool spacer = i == 3;
            widths.push_back(spacer ? 0 : row[i].in_row ? row[i].width : 0);
            texts.push_back(row[i].text_shown);
            used += spacer ? 0 : widths.back();
        }
        EXPECT_EQ(widths, c.widths) << c.label;
        EXPECT_EQ(texts, c.texts) << c.label;
        // Nothing past the edge, the chevron's room included.
        EXPECT_LE(used + (c.chevron ? TOOLBAR_CHEVRON_WIDTH : 0), c.client) << c.label;
    }
}

TEST(ToolbarSpacer, TakesTheWidthTheOtherButtonsLeave)
{
    struct Case {
        const char* label;
        int32_t client;
        std::vector<ToolbarButton> buttons;
        int32_t expected;
    };
    // The spacer is the entry with the plain button style. In the first case it gets 600 - 100 -
    // 120 = 380. Its own earlier width of 999 is ignored in the second, and two buttons of 150 in
    // 200 give 0, not a negative width.
    const Case cases[] = {
        {"two buttons and the spacer", 600,
            {sized(BTNS_AUTOSIZE, 100), sized(BTNS_BUTTON, 0),
                sized(BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN, 120)},
            380},
        {"a check button counts", 300,
            {sized(BTNS_AUTOSIZE | BTNS_CHECK, 50), sized(BTNS_BUTTON, 999)}, 250},
        {"hidden buttons take no room", 300,
            {sized(BTNS_AUTOSIZE, 50, TBSTATE_HIDDEN), sized(BTNS_BUTTON, 0)}, 300},
        {"buttons wider than the toolbar leave it empty", 200,
            {sized(BTNS_AUTOSIZE, 150), sized(BTNS_BUTTON, 0), sized(BTNS_AUTOSIZE, 150)}, 0},
        {"an empty toolbar", 0, {sized(BTNS_BUTTON, 0)}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolbar_spacer_width(c.client, c.buttons), c.expected) << c.label;
}

// A main window that records its commands and hands toolbar notifications on.
struct Owner {
    // Static because the window procedure is a plain function with no object to keep state in.
    static inline std::vector<std::pair<uint32_t, intptr_t>> commands;
    // Null whenever no test's toolbar is there to be notified.
    static inline MainToolbar* bar = nullptr;
    static intptr_t proc(WindowHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        if (message == WM_COMMAND) {
            commands.emplace_back(uint32_t(wparam), lparam);
            return 0;
        }
        if (message == WM_NOTIFY && bar) {
            intptr_t result = -1;
            // Only a handled notification returns the toolbar's result; the others fall through to
            // the default procedure.
            if (bar->on_notify(lparam, result))
                return result;
        }
        return def_window_proc(w, message, wparam, lparam);
    }
};

class Toolbar : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        // A window class stays registered for the life of the process, so only the first test
        // registers it.
        if (!is_class_registered("ToolbarTestOwner")) {
            WindowClass cls;
            cls.name = "ToolbarTestOwner";
            cls.proc = Owner::proc;
            ASSERT_TRUE(register_class(cls));
        }
        m_owner = create_window(
            "ToolbarTestOwner", "", WS_VISIBLE, 100, 50, 640, 200, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
        Owner::commands.clear();
        // Set before create, so that notifications sent while the toolbar is being made already
        // reach it.
        Owner::bar = &m_bar;
        ASSERT_TRUE(m_bar.create(m_owner));
        m_bar.move(0, 30, 600, 55);
    }
    void TearDown() override
    {
        // Cleared before the window goes, so that messages sent during its destruction no longer
        // reach the toolbar.
        Owner::bar = nullptr;
        destroy_window(m_owner);
        (void)pump_messages();
    }
    // The height 40 lies within the toolbar's band, which starts at 30 in the owner. The command
    // is recorded once the queue has been pumped.
    void click(int32_t x)
    {
        deliver_mouse(m_owner, WM_LBUTTONDOWN, {x, 40}, MK_LBUTTON);
        deliver_mouse(m_owner, WM_LBUTTONUP, {x, 40}, 0);
        (void)pump_messages();
    }
    // The rectangle is relative to the toolbar. Its centre serves as an x in the owner as well,
    // because the toolbar starts at the owner's left edge.
    int32_t centre(int32_t command)
    {
        IntRect r;
        EXPECT_TRUE(m_bar.button_rect(command, r)) << command;
        return (r.left + r.right) / 2;
    }

    WindowHandle m_owner = nullptr;
    MainToolbar m_bar;
};

// The tests rely on these positions: the check button is at index 2 and the spacer at index 4. The
// first number of an entry is its picture's index and the second its command.
const ToolbarButtonSpec VIEW_TABLE[] = {
    {0, 40146, TBSTATE_ENABLED, BTNS_AUTOSIZE, {0, 0}, 0, 5419}, // Start reading
    {2, 40145, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN, {0, 0}, 0, 5420},
    {12, 40037, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_CHECK, {0, 0}, 0, 5005},
    {15, 40136, TBSTATE_INDETERMINATE, BTNS_AUTOSIZE, {0, 0}, 0, 5421}, // greyed
    TOOLBAR_SPACER,
    {24, 40110, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN, {0, 0}, 0, 5020},
};

TEST_F(Toolbar, ButtonsAfterTheSpacerSitAtTheRightEdge)
{
    m_bar.set_buttons(VIEW_TABLE, std::size(VIEW_TABLE));
    ASSERT_EQ(m_bar.buttons().size(), 6u);
    EXPECT_EQ(test::utf8(m_bar.buttons()[1].text), "Send to handheld");
    EXPECT_EQ(m_bar.spacer_index(), 4);
    IntRect last;
    ASSERT_TRUE(m_bar.button_rect(40110, last));
    EXPECT_EQ(last.right, 600);
    EXPECT_FALSE(m_bar.button_rect(0, last)) << "the spacer is no button";
    EXPECT_FALSE(m_bar.button_rect(40999, last));

    // A wider toolbar: the spacer grows, the last button stays at the edge.
    m_bar.move(0, 30, 640, 55);
    ASSERT_TRUE(m_bar.button_rect(40110, last));
    EXPECT_EQ(last.right, 640);

    // Inserted buttons come before the spacer, in their order.
    ToolbarButton device[2];
    device[0].command = 2001;
    device[0].text = test::wide(u"Vorazoza");
    device[1].command = 2002;
    m_bar.insert_buttons(device, 2);
    // Two buttons join the six, and the spacer moves from index 4 to 6.
    ASSERT_EQ(m_bar.buttons().size(), 8u);
    EXPECT_EQ(m_bar.buttons()[4].command, 2001);
    EXPECT_EQ(m_bar.buttons()[5].command, 2002);
    EXPECT_EQ(m_bar.spacer_index(), 6);
    ASSERT_TRUE(m_bar.button_rect(40110, last));
    EXPECT_EQ(last.right, 640);
}

TEST_F(Toolbar, WithoutASpacerInsertedButtonsAreAppended)
{
    // The first two entries stop short of the spacer.
    m_bar.set_buttons(VIEW_TABLE, 2);
    ToolbarButton device;
    device.command = 2001;
    m_bar.insert_buttons(&device, 1);
    ASSERT_EQ(m_bar.buttons().size(), 3u);
    EXPECT_EQ(m_bar.buttons()[2].command, 2001);
}

TEST_F(Toolbar, ClicksSendTheirCommandsToTheMainWindow)
{
    m_bar.set_buttons(VIEW_TABLE, std::size(VIEW_TABLE));
    click(centre(40146));
    click(centre(40136)); // greyed: nothing
    click(centre(40037)); // check button: pressed, then released
    EXPECT_TRUE(m_bar.buttons()[2].state & TBSTATE_CHECKED);
    click(centre(40037));
    EXPECT_FALSE(m_bar.buttons()[2].state & TBSTATE_CHECKED);
    // The greyed button sends nothing, while the check button sends its command both when it goes
    // down and when it comes up again.
    ASSERT_EQ(Owner::commands.size(), 3u);
    EXPECT_EQ(Owner::commands[0], (std::pair<uint32_t, intptr_t> {40146, 0}));
    EXPECT_EQ(Owner::commands[1], (std::pair<uint32_t, intptr_t> {40037, 0}));

    // A drop-down: the command with the screen point of the button's
    // bottom-left corner, for its menu.
    Owner::commands.clear();
    IntRect r;
    ASSERT_TRUE(m_bar.button_rect(40145, r));
    deliver_mouse(m_owner, WM_LBUTTONDOWN, {centre(40145), 40}, MK_LBUTTON);
    deliver_mouse(m_owner, WM_LBUTTONUP, {centre(40145), 40}, 0);
    (void)pump_messages();
    ASSERT_EQ(Owner::commands.size(), 1u);
    EXPECT_EQ(Owner::commands[0].first, 40145u);
    // button_rect answers in the toolbar's coordinates, hence the conversion through the toolbar's
    // window. The command carries x in the low 16 bits and y in the next 16: the point 220, 105
    // arrives as 105 * 65536 + 220 = 6881500.
    IntPoint corner {r.left, r.bottom};
    ASSERT_TRUE(client_to_screen(m_bar.window(), corner));
    EXPECT_EQ(Owner::commands[0].second & 0xFFFF, corner.x);
    EXPECT_EQ((Owner::commands[0].second >> 16) & 0xFFFF, corner.y);
}

TEST_F(Toolbar, OtherNotificationsAreNotHandled)
{
    ToolbarNotify other;
    other.header.code = -12; // NM_CUSTOMDRAW
    intptr_t result = 7;
    EXPECT_FALSE(m_bar.on_notify(reinterpret_cast<intptr_t>(&other), result));
    // An unhandled notification must leave the caller's result as it was.
    EXPECT_EQ(result, 7);
}

TEST_F(Toolbar, ButtonsShowTheirPicturesBeforeTheirTexts)
{
    std::unique_ptr<ImageList> images = ImageList::create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
    ASSERT_TRUE(images);
    auto red = std::make_shared<Surface>(16, 16, 0xFFFF0000u);
    ASSERT_EQ(images->add(red), 0);
    m_bar.set_buttons(VIEW_TABLE, 1); // image 0, "Start reading"
    int32_t plain = m_bar.buttons()[0].width;
    m_bar.set_image_list(images.get());
    // A picture adds its own 16 pixels and a gap of 4 before the text.
    EXPECT_EQ(m_bar.buttons()[0].width, plain + 16 + 4);
    (void)pump_messages();
    const Surface* surface = window_surface(m_owner);
    ASSERT_NE(surface, nullptr);
    IntRect r;
    // The toolbar is drawn on its owner's surface, so y starts at 30. The picture begins 7 pixels
    // into the button, and 8 more reach its middle; 12 is about half of the toolbar's height.
    ASSERT_TRUE(m_bar.button_rect(40146, r));
    // The picture sits left of the text, centred in the toolbar's height.
    EXPECT_EQ(surface->pixel(r.left + 7 + 8, 30 + 12) & 0xFFFFFF, 0xFF0000u);
    // An index the list does not have shows no picture and takes no room.
    const ToolbarButtonSpec missing[]
        = {{40, 40146, TBSTATE_ENABLED, BTNS_AUTOSIZE, {0, 0}, 0, 5419}};
    m_bar.set_buttons(missing, 1);
    EXPECT_EQ(m_bar.buttons()[0].width, plain);
    // The list belongs to this test and is gone before the toolbar is, so the toolbar has to let
    // go of it first.
    m_bar.set_image_list(nullptr);
}

TEST_F(Toolbar, DrawsWhiteOnItsBlue)
{
    m_bar.set_buttons(VIEW_TABLE, std::size(VIEW_TABLE));
    (void)pump_messages();
    const Surface* surface = window_surface(m_owner);
    ASSERT_NE(surface, nullptr);
    // The spacer's middle is plain toolbar colour (red 0x38, green 0x5E, blue 0x9C).
    IntRect last;
    ASSERT_TRUE(m_bar.button_rect(40110, last));
    // Twenty pixels left of the last button is still inside the spacer, where nothing is drawn
    // over the background.
    EXPECT_EQ(surface->pixel(last.left - 20, 31) & 0xFFFFFF, 0x385E9Cu);
    // The first button's text is white somewhere on its row band.
    IntRect first;
    ASSERT_TRUE(m_bar.button_rect(40146, first));
    // Only pure white is counted and a few pixels are enough, so the result does not hang on the
    // exact shape of the letters.
    int white = 0;
    for (int32_t y = 30; y < 55; ++y)
        for (int32_t x = first.left; x < first.right; ++x)
            white += (surface->pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 10);
}

TEST_F(Toolbar, ANarrowToolbarKeepsEveryButtonWithinReach)
{
    FakeMenus menus;
    Menu bar;
    bar.append_popup(u"&View").append(40037, u"&Toolbar\tCtrl+T");
    // The menu is handed over by address, so it is taken off the window again before this local
    // goes out of scope.
    ASSERT_TRUE(set_menu(m_owner, &bar));
    // The check button loses its text: the menu bar's item names it.
    const ToolbarButtonSpec table[] = {
        {0, 40146, TBSTATE_ENABLED, BTNS_AUTOSIZE, {0, 0}, 0, 5419}, // Start reading
        {2, 40145, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN, {0, 0}, 0, 5420},
        {12, 40037, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_CHECK, {0, 0}, 0, 0},
    };
    m_bar.set_buttons(table, std::size(table));
    const int32_t first = m_bar.buttons()[0].full_width;
    // Room for the first button with its text, the chevron and 5 pixels more, so the other two
    // have to leave the row.
    const int32_t width = first + TOOLBAR_CHEVRON_WIDTH + 5;
    m_bar.move(0, 30, width, 55);
    IntRect r, chevron;
    ASSERT_TRUE(m_bar.chevron_rect(chevron));
    EXPECT_EQ(chevron.right, width);
    ASSERT_TRUE(m_bar.button_rect(40146, r));
    // button_rect returns false for a button out of the row; those that remain must end before the
    // chevron begins.
    for (int32_t command : {40146, 40145, 40037})
        if (m_bar.button_rect(command, r)) {
            EXPECT_LE(r.right, chevron.left) << command;
        }
    std::unique_ptr<Menu> menu = m_bar.overflow_menu();
    std::vector<std::pair<uint32_t, std::u16string>> items;
    for (const MenuItem& item : menu->items)
        items.emplace_back(item.command, item.text);
    // The check button has no text of its own here, so its name comes from the menu bar's item,
    // without the ampersand and without the shortcut after the tab.
    const std::vector<std::pair<uint32_t, std::u16string>> hidden
        = {{40145, u"Send to handheld"}, {40037, u"Toolbar"}};
    EXPECT_EQ(items, hidden);

    // Chosen from the chevron: the check button turns on and runs; a
    // drop-down asks for its menu at the chevron.
    menus.answer_popup(40037);
    click(chevron.left + 5);
    EXPECT_TRUE(m_bar.buttons()[2].state & TBSTATE_CHECKED);
    menus.answer_popup(40145);
    click(chevron.left + 5);
    ASSERT_EQ(Owner::commands.size(), 2u);
    EXPECT_EQ(Owner::commands[0], (std::pair<uint32_t, intptr_t> {40037, 0}));
    EXPECT_EQ(Owner::commands[1].first, 40145u);
    // A button out of the row has no rectangle, so its menu is placed at the chevron's bottom-left
    // corner.
    IntPoint corner {chevron.left, chevron.bottom};
    ASSERT_TRUE(client_to_screen(m_bar.window(), corner));
    EXPECT_EQ(Owner::commands[1].second & 0xFFFF, corner.x);
    ASSERT_EQ(menus.popups.size(), 2u);
    // With this flag the popup returns the chosen command instead of sending it, which lets the
    // toolbar switch the check button before the command goes out.
    EXPECT_TRUE(menus.popups[0].flags & TPM_RETURNCMD);

    // Wide again: every button back in the row with its text, no chevron.
    m_bar.move(0, 30, 600, 55);
    // Widening has to undo both steps, the texts dropped and the buttons moved out, with no new
    // call to set_buttons.
    EXPECT_FALSE(m_bar.chevron_rect(chevron));
    EXPECT_TRUE(m_bar.overflow_menu()->items.empty());
    for (const ToolbarButton& b : m_bar.buttons())
        EXPECT_TRUE(b.in_row && b.text_shown && b.width == b.full_width) << b.command;
    (void)set_menu(m_owner, nullptr);
}

} // namespace
} // namespace quil::toolbar_tests
