// The kit on its headless fake: layout from dialog tables, the control
// messages, what the user's presses do, and that a dialog always ends.
#include "platform/ui/kit/fake_kit.h"

#include <gtest/gtest.h>

#include <map>

namespace quil::platform {
namespace {

// The table the tests share, kept in dialog units; the tests address its rows by the literal ids.
// Radios 20 and 21 form one group and 22 and 23 another, because a group runs from one
// ITEM_GROUP_START to the next. Row 31 starts disabled so that a press on it can be shown to do
// nothing. Moving rows 10, 11 or IDOK changes the pixel rectangles the layout test expects.
const DialogItem ITEMS[] = {
    {10, ControlKind::static_text, 0, 4, 8, 40, 14},
    {11, ControlKind::edit, 0, 50, 8, 60, 12},
    {12, ControlKind::combo_sorted, 0, 4, 30, 60, 60},
    {13, ControlKind::list_box, 0, 70, 30, 60, 60},
    {14, ControlKind::trackbar, 0, 4, 100, 100, 14},
    {20, ControlKind::radio_button, 0, 4, 120, 40, 10, ITEM_GROUP_START},
    {21, ControlKind::radio_button, 0, 4, 132, 40, 10},
    {22, ControlKind::radio_button, 0, 60, 120, 40, 10, ITEM_GROUP_START},
    {23, ControlKind::radio_button, 0, 60, 132, 40, 10},
    {30, ControlKind::check_box, 0, 4, 150, 40, 10},
    {31, ControlKind::push_button, 0, 60, 150, 40, 14, ITEM_DISABLED},
    {IDOK, ControlKind::default_button, 0, 100, 170, 50, 14},
    {IDCANCEL, ControlKind::push_button, 0, 160, 170, 50, 14},
};
// The 1 is the caption's string id, which texts() answers with "Caption". The item count is taken
// from the array, so a new row is picked up without a second edit.
const DialogTemplate DIALOG {100, 1, 220, 190, u"Tahoma", 8, ITEMS, uint16_t(std::size(ITEMS))};

// The wparams of the WM_COMMANDs proc received, in order of arrival and by dialog window. It
// stands outside the fixture because proc is a plain function with no object to keep it in.
std::map<WindowHandle, std::vector<uintptr_t>> g_commands;
// False makes proc swallow IDCANCEL, which gives a dialog that refuses to close.
bool g_end_on_cancel = true;

intptr_t proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_INITDIALOG)
        return 1;
    if (message == WM_COMMAND) {
        // Recorded before the dialog can end, so the press that closes it is in the list too.
        g_commands[h].push_back(wparam);
        // The low word is the control id; the high word holds the notification code and must be
        // masked off before comparing.
        if (low_word(wparam) == IDOK || (low_word(wparam) == IDCANCEL && g_end_on_cancel))
            end_dialog(h, low_word(wparam));
        return 1;
    }
    return 0;
}

TextLookup texts()
{
    return [](uint32_t id) { return id == 1 ? std::u16string(u"Caption") : std::u16string(); };
}

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake is new for each test, but these globals outlive it, so what one test leaves in
        // them must be cleared before the next.
        g_commands.clear();
        g_end_on_cancel = true;
    }
    FakeDialogKit fake;
};

TEST_F(KitTest, ControlsAreLaidOutInDialogUnitsOfTheFontAndFoundById)
{
    // Must come before the dialog opens, since the layout is computed from these metrics: 7 pixels
    // average width, 16 pixels height.
    fake.set_font_metrics(7, 16);
    std::map<uint32_t, IntRect> rects;
    // The step is queued first and runs inside dialog_box below. It copies the rectangles out
    // while the controls exist, then presses OK so that dialog_box returns and they can be
    // compared.
    fake.then([&] {
        for (const DialogItem& it : ITEMS)
            rects[it.id] = control_rect(fake.item(it.id));
        EXPECT_EQ(kit_text(fake.top()), u"Caption");
        IntRect r = kit_window_rect(fake.top());
        EXPECT_EQ(r.width(), 220 * 7 / 4);
        EXPECT_EQ(r.height(), 190 * 16 / 8);
        fake.press(IDOK);
    });
    EXPECT_EQ(dialog_box(DIALOG, nullptr, proc, 0, texts()), intptr_t(IDOK));
    // x: du * average / 4, y: du * height / 8.
    EXPECT_EQ(rects[10], (IntRect {7, 16, 7 + 70, 16 + 28}));
    // Division truncates: x is 50 * 7 / 4 = 87 (from 87.5) and the width 60 * 7 / 4 = 105, while y
    // is 8 * 16 / 8 = 16 and the height 12 * 16 / 8 = 24.
    EXPECT_EQ(rects[11], (IntRect {87, 16, 87 + 105, 16 + 24}));
    EXPECT_EQ(rects[IDOK], (IntRect {175, 340, 175 + 87, 340 + 28}));
    EXPECT_EQ(fake.log.front(), "open Caption");
}

TEST_F(KitTest, ControlMessagesKeepEntriesSelectionAndPosition)
{
    fake.then([&] {
        WindowHandle d = fake.top();
        for (const char16_t* t : {u"pear", u"apple", u"fig"})
            send_dlg_item_message(d, 12, CB_ADDSTRING, 0, intptr_t(t));
        // The combo is of the sorted kind, so the entries come back in alphabetical order, not in
        // the order they were added.
        EXPECT_EQ(control_entries(get_dlg_item(d, 12)),
            (std::vector<std::u16string> {u"apple", u"fig", u"pear"}));
        // Index 5 is past the three entries: the call fails and leaves nothing selected.
        EXPECT_EQ(send_dlg_item_message(d, 12, CB_SETCURSEL, 5, 0), CB_ERR);
        EXPECT_EQ(send_dlg_item_message(d, 12, CB_GETCURSEL, 0, 0), -1);
        send_dlg_item_message(d, 12, CB_SETCURSEL, 1, 0);
        EXPECT_EQ(kit_text(get_dlg_item(d, 12)), u"fig");
        EXPECT_EQ(send_dlg_item_message(d, 12, CB_GETLBTEXTLEN, 9, 0), CB_ERR);

        // Index -1 appends. "a" then goes in front of "b", so index 1 selects "b"; inserting "z"
        // at 0 pushes that selection to index 2.
        send_dlg_item_message(d, 13, LB_INSERTSTRING, uintptr_t(-1), intptr_t(u"b"));
        send_dlg_item_message(d, 13, LB_INSERTSTRING, 0, intptr_t(u"a"));
        send_dlg_item_message(d, 13, LB_SETCURSEL, 1, 0);
        send_dlg_item_message(d, 13, LB_INSERTSTRING, 0, intptr_t(u"z"));
        EXPECT_EQ(
            control_entries(get_dlg_item(d, 13)), (std::vector<std::u16string> {u"z", u"a", u"b"}));
        EXPECT_EQ(send_dlg_item_message(d, 13, LB_GETCURSEL, 0, 0), 2); // follows its entry

        send_dlg_item_message(d, 14, TBM_SETRANGE, 1, make_lparam(10, 20));
        // 99 lies outside the range 10 to 20 and is clamped to the upper end.
        send_dlg_item_message(d, 14, TBM_SETPOS, 1, 99);
        EXPECT_EQ(send_dlg_item_message(d, 14, TBM_GETPOS, 0, 0), 20);

        set_kit_text(get_dlg_item(d, 11), u"hello");
        char16_t small[4];
        // The size of 4 counts the terminator, so three characters of "hello" are copied and 3 is
        // returned.
        EXPECT_EQ(send_dlg_item_message(d, 11, WM_GETTEXT, 4, intptr_t(small)), 3);
        EXPECT_EQ(std::u16string(small), u"hel");
        fake.press(IDOK);
    });
    dialog_box(DIALOG, nullptr, proc, 0, texts());
}

TEST_F(KitTest, PressesToggleChecksAndRadiosOfTheirOwnGroupOnly)
{
    fake.then([&] {
        WindowHandle d = fake.top();
        // The order matters: 22 is pressed between 20 and 21, so pressing 21 has to clear 20 in
        // its own group and leave 22 checked in the other.
        fake.press(20);
        fake.press(22);
        fake.press(21);
        EXPECT_EQ(send_dlg_item_message(d, 20, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        EXPECT_EQ(send_dlg_item_message(d, 21, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(send_dlg_item_message(d, 22, BM_GETCHECK, 0, 0), BST_CHECKED);
        fake.press(30);
        fake.press(30);
        EXPECT_EQ(send_dlg_item_message(d, 30, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        fake.press(31); // disabled: nothing reaches the dialog
        fake.press(10); // a static without notify: nothing
        fake.type(11, u"typed");
        EXPECT_EQ(kit_text(fake.item(11)), u"typed");
        fake.select(12, 3); // out of range: nothing
        fake.press(IDOK);
    });
    dialog_box(DIALOG, nullptr, proc, 0, texts());
    // ASSERT, because the next line dereferences the first entry of the map.
    ASSERT_EQ(g_commands.size(), 1u);
    std::vector<uintptr_t> got = g_commands.begin()->second;
    // No entry for 31, 10 or 12: those actions must send no command. Typing into 11 reports
    // EN_CHANGE, and both presses of 30 count although they cancel out.
    std::vector<uintptr_t> want {make_wparam(20, BN_CLICKED), make_wparam(22, BN_CLICKED),
        make_wparam(21, BN_CLICKED), make_wparam(30, BN_CLICKED), make_wparam(30, BN_CLICKED),
        make_wparam(11, EN_CHANGE), make_wparam(IDOK, BN_CLICKED)};
    EXPECT_EQ(got, want);
}

TEST_F(KitTest, ADialogWithoutStepsIsClosedAndOneThatRefusesIsEnded)
{
    // With no step queued the fake closes the dialog itself, and proc ends it with IDCANCEL.
    EXPECT_EQ(dialog_box(DIALOG, nullptr, proc, 0, texts()), intptr_t(IDCANCEL));
    EXPECT_EQ(fake.log.back(), "closed by fake");
    g_end_on_cancel = false;
    // Here proc ignores the cancel, so the fake ends the dialog by force with result 0. A test
    // that forgets its closing press therefore finishes instead of hanging.
    EXPECT_EQ(dialog_box(DIALOG, nullptr, proc, 0, texts()), 0);
    EXPECT_EQ(fake.log.back(), "ended by fake");
}

TEST(KitWithoutBackend, DialogsFailAndBoxesAnswerNothing)
{
    // The backend is global, so it is put back at the end. The checks between are EXPECTs, which
    // carry on after a failure; an ASSERT would return early and leave the backend null for later
    // tests.
    KitBackend* old = kit_backend();
    set_kit_backend(nullptr);
    EXPECT_EQ(dialog_box(DIALOG, nullptr, proc, 0, texts()), -1);
    EXPECT_EQ(kit_message_box(nullptr, u"t", u"c", MB_OK), 0);
    SheetSpec s;
    EXPECT_EQ(property_sheet(s), -1);
    // Filled beforehand to show that a failed choice empties the path rather than leaving the old
    // one.
    std::u16string path = u"left over";
    EXPECT_FALSE(kit_choose_file({}, path));
    EXPECT_TRUE(path.empty());
    set_kit_backend(old);
}

TEST_F(KitTest, BadTablesDoNotOpen)
{
    // Claims three items but has a null item array.
    const DialogTemplate broken {101, 0, 10, 10, nullptr, 0, nullptr, 3};
    EXPECT_EQ(dialog_box(broken, nullptr, proc, 0, texts()), -1);
    SheetSpec s;
    s.pages.push_back({}); // a page without a table
    EXPECT_EQ(property_sheet(s), -1);
}

// Answers 0 to every notification, so the page objects neither to being shown nor to Finish.
intptr_t page_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return message == WM_INITDIALOG ? 1 : 0;
}

TEST_F(KitTest, PressingAHiddenOrDisabledSheetButtonDoesNothing)
{
    SheetSpec s;
    s.flags = PSH_WIZARD97;
    s.caption = u"Wizard";
    SheetPageSpec page;
    page.dialog = &DIALOG;
    page.proc = page_proc;
    s.pages.push_back(page);
    // Starts false, so the test also fails if the second step never runs.
    bool still_open = false;
    // The presses are posted, so their effect is looked at in a second step. Next is hidden and
    // Finish disabled, so neither may end the sheet; the second step enables Finish and presses it
    // again to let property_sheet return.
    fake.then([&] {
        WindowHandle sheet = fake.top();
        // One page: Finish shows in place of Next.
        EXPECT_FALSE(is_control_visible(get_dlg_item(sheet, ID_WIZNEXT)));
        EXPECT_FALSE(is_control_enabled(get_dlg_item(sheet, ID_WIZBACK)));
        post_message(sheet, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
        enable_control(get_dlg_item(sheet, ID_WIZFINISH), false);
        post_message(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    });
    fake.then([&] {
        still_open = !dialog_ended(fake.top());
        enable_control(get_dlg_item(fake.top(), ID_WIZFINISH), true);
        post_message(fake.top(), PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    });
    EXPECT_EQ(property_sheet(s), 1);
    EXPECT_TRUE(still_open);
}

intptr_t refusing_page(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // lparam is a NotifyHeader just for WM_NOTIFY, so the message is tested before the cast.
    if (message == WM_NOTIFY
        && reinterpret_cast<const NotifyHeader*>(lparam)->code == PSN_SETACTIVE) {
        // The refusal is the -1 stored as the dialog result; returning 1 says the message was
        // handled and that result counts.
        set_dialog_result(h, -1);
        return 1;
    }
    return message == WM_INITDIALOG ? 1 : 0;
}

TEST_F(KitTest, APageThatRefusesToShowKeepsTheShownOne)
{
    SheetSpec s;
    SheetPageSpec shown, refusing;
    shown.dialog = refusing.dialog = &DIALOG;
    shown.proc = page_proc;
    refusing.proc = refusing_page;
    s.pages = {shown, refusing};
    fake.then([&] {
        // The switch is refused, so page 0 stays active and OK still ends the sheet normally.
        user_select_page(fake.top(), 1);
        EXPECT_EQ(sheet_active_page(fake.top()), 0);
        fake.press(IDOK);
    });
    EXPECT_EQ(property_sheet(s), 1);
    // A sheet none of whose pages shows does not open.
    s.pages = {refusing};
    EXPECT_EQ(property_sheet(s), -1);
}

TEST_F(KitTest, MessageBoxesTakeQueuedAnswersOrTheirEscapeAnswer)
{
    fake.answer_message_box(int(IDYES));
    // The one queued answer is used up here. The same box asked again falls back to its escape
    // answer: No for Yes/No, Cancel for OK/Cancel, and OK where it is the sole button.
    EXPECT_EQ(kit_message_box(nullptr, u"one", u"c", MB_YESNO), int(IDYES));
    EXPECT_EQ(kit_message_box(nullptr, u"two", u"c", MB_YESNO), int(IDNO));
    EXPECT_EQ(kit_message_box(nullptr, u"three", u"c", MB_OKCANCEL), int(IDCANCEL));
    EXPECT_EQ(kit_message_box(nullptr, u"four", u"c", MB_OK | MB_ICONERROR), int(IDOK));
    // ASSERT guards the index below; boxes answered from the queue are recorded as well as the
    // others.
    ASSERT_EQ(fake.boxes.size(), 4u);
    EXPECT_EQ(fake.boxes[3].style, MB_OK | MB_ICONERROR);
}

} // namespace
} // namespace quil::platform
