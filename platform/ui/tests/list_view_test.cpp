// The report list view on the headless display: the notifications that
// clicks, right clicks, double clicks, header clicks, keys and drags give
// its parent; label editing with the parent's veto; the custom-draw turns
// that let the parent colour and draw cells; the image list, sorting and
// the column limit.
#include "platform/ui/list_view.h"

#include "platform/ui/native_controls.h"
#include "platform/ui/scroll_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace quil::platform {
namespace {

// Notifications from the list carry this number, so the expected log lines begin with 9972. The
// one from the header carries 0.
constexpr uint32_t LIST_ID = 9972;

// What the parent heard and how it answers.
struct ListHeard {
    // One line per notification, in order of arrival: the id, the short name and, where there is
    // one, the row with its column, state or key. Comparing the whole log also catches
    // notifications nobody expected.
    std::vector<std::string> log;
    // Anything but 0 tells the list that the parent has used the key, and the selection then
    // stays.
    intptr_t key_answer = 0; // LVN_KEYDOWN
    bool allow_edit = false;
    bool accept_label = false;
    const std::u16string* last_label = nullptr;
    // Set at the end of an edit when the list passes no text, which is how it reports a cancelled
    // one.
    bool label_cancelled = false;
    // Custom drawing: the even rows' background and a mark drawn after each cell.
    bool custom = false;
};
// The window procedure's way to the current fixture. It is null between tests, and notifications
// then get the default handling.
ListHeard* g_list_heard = nullptr;

// Codes without a case become "other", so an unforeseen notification still shows in the log and
// breaks the comparison.
std::string list_code_name(int32_t code)
{
    switch (code) {
    case NM_CLICK:
        return "click";
    case NM_RCLICK:
        return "rclick";
    case NM_DBLCLK:
        return "dblclk";
    case LVN_ITEMCHANGING:
        return "changing";
    case LVN_ITEMCHANGED:
        return "changed";
    case LVN_COLUMNCLICK:
        return "column";
    case LVN_BEGINDRAG:
        return "drag";
    case LVN_KEYDOWN:
        return "key";
    case LVN_BEGINLABELEDITW:
        return "begin-edit";
    case LVN_ENDLABELEDITW:
        return "end-edit";
    default:
        return "other";
    }
}

// Plays the parent: answers custom drawing and text requests in place, logs the rest, and takes
// its yes or no from the fields the test has set.
intptr_t on_list_notify(const NotifyHeader& h)
{
    ListHeard& heard = *g_list_heard;
    if (h.code == NM_CUSTOMDRAW) {
        // The answer travels back in the structure the list passed, so the const of the
        // notification has to be taken off to write the colour.
        auto& cd = const_cast<ListViewCustomDraw&>(reinterpret_cast<const ListViewCustomDraw&>(h));
        if (!heard.custom)
            return CDRF_DODEFAULT;
        // Giving this answer at the list's stage and again at the row's brings the turn down to
        // single cells; the default answer would end it there.
        if (cd.stage == CDDS_PREPAINT || cd.stage == CDDS_ITEMPREPAINT)
            return CDRF_NOTIFYSUBITEMDRAW;
        // A cell's stage is the row's stage with the subitem bit added. Equality keeps the row's
        // own turn out of this branch.
        if (cd.stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
            cd.text_background = cd.item % 2 == 0 ? 0x00FF00 : 0x0000FF;
            // Asks for one more turn after the cell is painted. Without it the branch below would
            // not be reached and the mark would be missing.
            return CDRF_NOTIFYPOSTPAINT;
        }
        // One pixel wide, at the cell's right edge, and drawn last so that the cell's own
        // background cannot cover it.
        if (cd.stage == (CDDS_ITEMPOSTPAINT | CDDS_SUBITEM))
            cd.dc->fill_rect({cd.rect.right - 1, cd.rect.top, cd.rect.right, cd.rect.bottom},
                Brush::solid(0x123456));
        return CDRF_DODEFAULT;
    }
    std::string line = std::to_string(h.id) + " " + list_code_name(h.code);
    switch (h.code) {
    case NM_CLICK:
    case NM_RCLICK:
    case NM_DBLCLK:
    case LVN_COLUMNCLICK:
    case LVN_BEGINDRAG: {
        // The header's click comes with id 0 and without the row fields, so it must not be read as
        // a ListViewNotify.
        if (h.id == 0)
            break;
        const auto& nm = reinterpret_cast<const ListViewNotify&>(h);
        line += " " + std::to_string(nm.item) + "," + std::to_string(nm.sub_item);
        break;
    }
    case LVN_ITEMCHANGED: {
        const auto& nm = reinterpret_cast<const ListViewNotify&>(h);
        // The new state is a sum of bits: 3 is selected and focused, 0 is neither.
        line += " " + std::to_string(nm.item) + " " + std::to_string(nm.new_state);
        break;
    }
    // Zero lets the change go ahead. It is not logged, so the expected lists name the finished
    // changes only.
    case LVN_ITEMCHANGING:
        return 0;
    case LVN_GETDISPINFOW: {
        auto& info
            = const_cast<ListViewDisplayInfo&>(reinterpret_cast<const ListViewDisplayInfo&>(h));
        // Made from the column and the last digit of the row's param: column 1 of the row with
        // param 7 gives "cell 1 of 7". Both are turned into a single digit, so columns must stay
        // below 10.
        info.text = u"cell " + std::u16string(1, char16_t(u'0' + info.sub_item)) + u" of "
            + std::u16string(1, char16_t(u'0' + info.param % 10));
        heard.log.push_back(
            "text " + std::to_string(info.item) + "," + std::to_string(info.sub_item));
        return 1;
    }
    case LVN_KEYDOWN:
        line += " " + std::to_string(reinterpret_cast<const ListViewKeyNotify&>(h).vk);
        // Logged here because the return skips the common line at the end; the label cases below
        // do the same.
        heard.log.push_back(line);
        return heard.key_answer;
    case LVN_BEGINLABELEDITW:
        heard.log.push_back(line);
        // The answer is a veto, so 0 permits the edit and 1 refuses it.
        return heard.allow_edit ? 0 : 1;
    case LVN_ENDLABELEDITW: {
        const auto& nm = reinterpret_cast<const ListViewLabelNotify&>(h);
        heard.label_cancelled = nm.text == nullptr;
        heard.log.push_back(line);
        // Here it is the other way round from the start of an edit: 1 takes the new text, 0 keeps
        // the old label.
        return heard.accept_label ? 1 : 0;
    }
    default:
        break;
    }
    heard.log.push_back(line);
    return 0;
}

intptr_t list_parent_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_NOTIFY && g_list_heard)
        return on_list_notify(*reinterpret_cast<const NotifyHeader*>(lparam));
    return def_window_proc(h, message, wparam, lparam);
}

// A list that fills its parent, with columns of 150 and 100 pixels and five rows, "row 0" to "row
// 4". As both windows start at (0, 0), a point in the list is the same point in the parent.
struct ListFixture : ::testing::Test {
    ListHeard heard;
    WindowHandle parent = nullptr;
    WindowHandle list = nullptr;

    void SetUp() override
    {
        // Set before the windows are made, so that notifications during their creation already
        // find it.
        g_list_heard = &heard;
        // The class can be left from an earlier test in the same process, so the answer to
        // registering it is not checked.
        WindowClass cls;
        cls.name = "ListViewTestParent";
        cls.proc = list_parent_proc;
        (void)register_class(cls);
        parent
            = create_window("ListViewTestParent", "", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
        list
            = create_list_view(LIST_ID, WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                LVS_EX_FULLROWSELECT, {0, 0, 400, 300}, parent);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list_view_insert_column(list, 0, {u"Title", 150, false, 0}), 0);
        ASSERT_EQ(list_view_insert_column(list, 1, {u"Size", 100, true, 1}), 1);
        for (int i = 0; i < 5; ++i) {
            // The params are 100 to 104, different from the row numbers, so a test can follow an
            // entry after its row has moved.
            const int32_t row = list_view_insert_item(
                list, i, uintptr_t(100 + i), u"row " + std::u16string(1, char16_t(u'0' + i)), -1);
            ASSERT_EQ(row, i);
            (void)list_view_set_item_text(list, row, 1, u"x");
        }
        // Filling the list may have notified the parent; each test starts with an empty log.
        heard.log.clear();
    }
    void TearDown() override
    {
        // The list goes with its parent. The pointer is cleared after that, as notifications may
        // still come while the windows are being destroyed.
        destroy_window(parent);
        g_list_heard = nullptr;
    }

    // A point inside row and column (display positions).
    IntPoint cell_point(int32_t row, int32_t column, int32_t dx = 10)
    {
        // Asks the list for the cell's place, so the points follow changes of column width, row
        // order and scrolling at the time of the call.
        IntRect r;
        EXPECT_TRUE(list_view_sub_item_rect(list, row, column, r));
        return {r.left + dx, r.top + 5};
    }
    // Delivers through the parent, so finding the window under the point, or the one that holds
    // the mouse, is part of what is tested. The queue is emptied before the test looks at the log.
    void mouse(uint32_t message, IntPoint p, uint32_t keys = 0)
    {
        deliver_mouse(parent, message, p, keys);
        pump_messages();
    }
    // Keys go to the window with the focus, so the list is given it first.
    void key(uint32_t vk)
    {
        (void)set_focus(list);
        deliver_key(WM_KEYDOWN, vk);
        deliver_key(WM_KEYUP, vk);
        pump_messages();
    }
    // Marks everything for repainting and paints at once. A test that changes the list must call
    // this again, since the change is not on the surface until then.
    const Surface& pixels()
    {
        (void)invalidate_rect(parent, nullptr, true);
        update_window(parent);
        paint_pending_windows();
        return *window_surface(parent);
    }
};

// The cases run in order on one list and build on each other: the right click also reports row 2
// losing the state that the first click gave it, and the double click reports no change because
// row 1 is already selected.
TEST_F(ListFixture, MouseActsGiveTheParentTheSystemsNotifications)
{
    struct Case {
        const char* name;
        uint32_t message;
        IntPoint point;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"click on row 2, column 1", WM_LBUTTONDOWN, cell_point(2, 1),
            {"9972 changed 2 3", "9972 click 2,1"}},
        {"click below the rows", WM_LBUTTONDOWN, {20, 280}, {"9972 click -1,0"}},
        {"right click on row 1", WM_RBUTTONDOWN, cell_point(1, 0),
            {"9972 changed 2 0", "9972 changed 1 3", "9972 rclick 1,0"}},
        {"double click on row 1", WM_LBUTTONDBLCLK, cell_point(1, 0), {"9972 dblclk 1,0"}},
        {"header click on the second column", WM_LBUTTONDOWN, {160, 10}, {"9972 column -1,1"}},
        {"header right click", WM_RBUTTONDOWN, {20, 10}, {"0 rclick"}},
    };
    for (const Case& c : cases) {
        heard.log.clear();
        mouse(c.message, c.point, c.message == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON);
        // The button is released in every case, so no press is still open when the next one
        // starts.
        mouse(c.message == WM_RBUTTONDOWN ? WM_RBUTTONUP : WM_LBUTTONUP, c.point);
        EXPECT_EQ(heard.log, c.expected) << c.name;
    }
    // Row 1 was selected by the right click. The double click and the clicks in the header must
    // have left it so.
    EXPECT_EQ(list_view_next_item(list, -1, LVIS_SELECTED), 1);
}

TEST_F(ListFixture, KeysReachTheParentFirstAndMoveTheSelectionUnlessItTookThem)
{
    (void)list_view_set_item_state(
        list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    heard.log.clear();
    // 40 is the code of the down key. The parent hears it first, then row 1 losing its state and
    // row 2 getting both bits.
    key(VK_DOWN);
    EXPECT_EQ(heard.log,
        (std::vector<std::string> {"9972 key 40", "9972 changed 1 0", "9972 changed 2 3"}));
    EXPECT_EQ(list_view_next_item(list, -1, LVIS_SELECTED), 2);
    // The parent now claims the key: only the key itself is logged and row 2 stays selected.
    heard.key_answer = 1;
    heard.log.clear();
    key(VK_DOWN);
    EXPECT_EQ(heard.log, (std::vector<std::string> {"9972 key 40"}));
    EXPECT_EQ(list_view_next_item(list, -1, LVIS_SELECTED), 2);
    heard.key_answer = 0;
    key(VK_END);
    EXPECT_EQ(list_view_next_item(list, -1, LVIS_SELECTED), 4);
    key(VK_HOME);
    EXPECT_EQ(list_view_next_item(list, -1, LVIS_SELECTED), 0);
}

// Moves the pointer by one pixel, then by exactly the drag distance, then further. Only the second
// may start the drag, and the third must not start another.
TEST_F(ListFixture, AMoveWithTheButtonDownStartsOneDragOfThePressedRow)
{
    const IntPoint p = cell_point(3, 0);
    mouse(WM_LBUTTONDOWN, p, MK_LBUTTON);
    // The press has already reported the selection and the click; only what the moves cause is to
    // be compared.
    heard.log.clear();
    mouse(WM_MOUSEMOVE, {p.x + 1, p.y}, MK_LBUTTON);
    EXPECT_TRUE(heard.log.empty());
    mouse(WM_MOUSEMOVE, {p.x + LIST_VIEW_DRAG_DISTANCE, p.y}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, {p.x + 20, p.y}, MK_LBUTTON);
    EXPECT_EQ(heard.log, (std::vector<std::string> {"9972 drag 3,0"}));
    mouse(WM_LBUTTONUP, p);
}

TEST_F(ListFixture, APressOnARowHoldsTheMouseTillItsButtonGoesUpSoAQuickMoveOutStillDrags)
{
    const IntPoint p = cell_point(3, 0);
    mouse(WM_LBUTTONDOWN, p, MK_LBUTTON);
    // While the list holds the mouse, moves outside it still reach it. Without that, a quick pull
    // out of the window would never start a drag.
    EXPECT_EQ(get_capture(), list);
    heard.log.clear();
    // The first move the list hears is already outside it and its parent.
    mouse(WM_MOUSEMOVE, {-40, p.y}, MK_LBUTTON);
    EXPECT_EQ(heard.log, (std::vector<std::string> {"9972 drag 3,0"}));
    mouse(WM_LBUTTONUP, {-40, p.y});
    // Releasing the button gives the mouse back, even with the pointer outside.
    EXPECT_EQ(get_capture(), nullptr);
    // A press below the rows or in the header holds nothing.
    for (const IntPoint at : {IntPoint {20, 280}, IntPoint {20, 10}}) {
        // Neither point lies on a row, so there is nothing to drag and other windows must go on
        // getting the mouse.
        mouse(WM_LBUTTONDOWN, at, MK_LBUTTON);
        EXPECT_EQ(get_capture(), nullptr) << at.y;
        mouse(WM_LBUTTONUP, at);
    }
}

TEST_F(ListFixture, RowsChangedUnderAPressLeaveItsDragTheRowThatIsSelectedAgain)
{
    // Rows 0-4 hold params 100-104; the press is on the row of 103 unless
    // the case says otherwise. The owner changes the rows while the button
    // is down (a refresh), then the pointer moves far enough for a drag.
    auto fill = [&](bool reversed) {
        (void)list_view_delete_all_items(list);
        for (int i = 0; i < 5; ++i) {
            // Reversed, row i gets the param 104 - i, so the entry 103 moves from row 3 to row 1.
            const int value = reversed ? 4 - i : i;
            (void)list_view_insert_item(list, i, uintptr_t(100 + value),
                u"row " + std::u16string(1, char16_t(u'0' + value)), -1);
        }
    };
    // Finds the entry by its param, as its row may have changed, and gives it selection and focus
    // as a refreshing owner would.
    auto select_param = [&](uintptr_t param) {
        (void)list_view_set_item_state(list, list_view_find_param(list, param, -1),
            LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    };
    struct Case {
        const char* name;
        int32_t pressed;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    // The drag must name the row where the pressed entry now stands: with row 0 deleted, 3 becomes
    // 2; with rows 0 and 2 deleted, 1; with one inserted above, 4; sorted the other way, 4 - 3 =
    // 1. If the entry was deleted, or remade without being selected again, there is no drag at
    // all.
    const Case cases[] = {
        {"made again in another order, the entry selected again", 3,
            [&] {
                fill(true);
                select_param(103);
            },
            {"9972 drag 1,0"}},
        {"made again, nothing selected again", 3, [&] { fill(true); }, {}},
        {"a row above deleted", 3, [&] { (void)list_view_delete_item(list, 0); },
            {"9972 drag 2,0"}},
        {"a row below deleted", 1, [&] { (void)list_view_delete_item(list, 3); },
            {"9972 drag 1,0"}},
        {"the pressed row deleted", 3, [&] { (void)list_view_delete_item(list, 3); }, {}},
        {"rows deleted around it", 3,
            [&] {
                (void)list_view_delete_items(list, {true, false, true});
            },
            {"9972 drag 1,0"}},
        {"a row inserted above", 3,
            [&] { (void)list_view_insert_item(list, 0, uintptr_t(99), u"row", -1); },
            {"9972 drag 4,0"}},
        {"sorted the other way", 3,
            [&] {
                (void)list_view_sort(
                    list,
                    [](uintptr_t a, uintptr_t b, intptr_t) { return int32_t(b) - int32_t(a); }, 0,
                    0);
            },
            {"9972 drag 1,0"}},
    };
    for (const Case& c : cases) {
        // Each case changes the rows, so the original order is restored before the point is worked
        // out.
        fill(false);
        const IntPoint p = cell_point(c.pressed, 0);
        mouse(WM_LBUTTONDOWN, p, MK_LBUTTON);
        c.change();
        pump_messages();
        heard.log.clear();
        mouse(WM_MOUSEMOVE, {p.x + 20, p.y}, MK_LBUTTON);
        // A second move past the distance shows that at most one drag comes from one press.
        mouse(WM_MOUSEMOVE, {p.x + 30, p.y}, MK_LBUTTON);
        // Other notifications may come in between, so only the drag lines are compared.
        std::vector<std::string> drags;
        for (const std::string& line : heard.log)
            if (line.find(" drag ") != std::string::npos)
                drags.push_back(line);
        EXPECT_EQ(drags, c.expected) << c.name;
        // Ends the press, and with it the hold on the mouse, before the rows are made anew for the
        // next case.
        mouse(WM_LBUTTONUP, p);
    }
}

// Goes through refusal, veto, acceptance and cancelling in one list. The log at the end covers
// them all and is not cleared in between.
TEST_F(ListFixture, LabelEditingAsksTheParentAtBothEnds)
{
    // Refused at the start: no edit.
    EXPECT_FALSE(list_view_edit_label(list, 1));
    EXPECT_EQ(list_view_editing_row(list), -1);

    // Allowed, then the new text vetoed: the label stays.
    heard.allow_edit = true;
    ASSERT_TRUE(list_view_edit_label(list, 1));
    EXPECT_EQ(list_view_editing_row(list), 1);
    // Ends the edit with a given text without using the keyboard. The parent does not accept it,
    // so the answer is false and the old label stays.
    EXPECT_FALSE(user_end_label_edit(list, std::u16string(u"renamed")));
    // A vetoed text is not a cancelled edit: the parent did get the text.
    EXPECT_FALSE(heard.label_cancelled);
    EXPECT_EQ(list_view_item_text(list, 1, 0), u"row 1");

    // Accepted through the edit control and Return.
    heard.accept_label = true;
    ASSERT_TRUE(list_view_edit_label(list, 1));
    // The list puts the focus on the edit control it has just made, which is how the test gets
    // hold of it.
    WindowHandle edit = get_focus();
    ASSERT_EQ(native_control_kind(edit), NativeControlKind::edit);
    EXPECT_EQ(window_text(edit), u"row 1");
    // The label ends as "New" and not as "row 1New", so typing replaces the old text.
    for (char16_t c : std::u16string(u"New"))
        deliver_key(WM_CHAR, c);
    deliver_key(WM_KEYDOWN, VK_RETURN);
    pump_messages();
    EXPECT_EQ(list_view_editing_row(list), -1);
    EXPECT_EQ(list_view_item_text(list, 1, 0), u"New");
    // The edit control exists only while a label is edited; its handle is dead once the new text
    // is taken.
    EXPECT_FALSE(is_window(edit));

    // Escape cancels: the parent hears no text.
    ASSERT_TRUE(list_view_edit_label(list, 2));
    deliver_key(WM_KEYDOWN, VK_ESCAPE);
    pump_messages();
    EXPECT_TRUE(heard.label_cancelled);
    EXPECT_EQ(list_view_item_text(list, 2, 0), u"row 2");
    // Four beginnings and three ends: the refused edit never started, so it has no end to report.
    EXPECT_EQ(heard.log,
        (std::vector<std::string> {"9972 begin-edit", "9972 begin-edit", "9972 end-edit",
            "9972 begin-edit", "9972 end-edit", "9972 begin-edit", "9972 end-edit"}));
}

TEST_F(ListFixture, TheParentColoursEachCellAndDrawsOverItWithTheListsContext)
{
    heard.custom = true;
    const Surface& s = pixels();
    // Row 0 green, row 1 red (COLORREF 0x0000FF), left of the text.
    IntRect r0, r1;
    ASSERT_TRUE(list_view_sub_item_rect(list, 0, 1, r0));
    ASSERT_TRUE(list_view_sub_item_rect(list, 1, 1, r1));
    // Sampled two pixels in from the corner, clear of the text. COLORREF keeps red in its low
    // byte, so the expected value is converted first, and the mask leaves alpha out.
    EXPECT_EQ(s.pixel(r0.left + 2, r0.top + 2) & 0xFFFFFF, argb_from_colorref(0x00FF00) & 0xFFFFFF);
    EXPECT_EQ(s.pixel(r1.left + 2, r1.top + 2) & 0xFFFFFF, argb_from_colorref(0x0000FF) & 0xFFFFFF);
    // The parent's mark at each cell's right edge.
    EXPECT_EQ(
        s.pixel(r0.right - 1, r0.top + 3) & 0xFFFFFF, argb_from_colorref(0x123456) & 0xFFFFFF);
    // A selected row shows the selection over the parent's colour.
    (void)list_view_set_item_state(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    const Surface& again = pixels();
    // Only the difference is checked, so the test does not depend on the selection's exact colour.
    EXPECT_NE(
        again.pixel(r0.left + 2, r0.top + 2) & 0xFFFFFF, argb_from_colorref(0x00FF00) & 0xFFFFFF);
}

TEST_F(ListFixture, ImagesShowForRowsWithAnIndexAndNoneForMinusOne)
{
    auto red = std::make_shared<Surface>(LIST_VIEW_IMAGE_SIZE, LIST_VIEW_IMAGE_SIZE, 0xFFFF0000u);
    // An image of another size is refused with -1 and takes up no index; the next one still gets
    // 0.
    EXPECT_EQ(list_view_add_image(list, std::make_shared<Surface>(8, 8)), -1);
    ASSERT_EQ(list_view_add_image(list, red), 0);
    ASSERT_TRUE(list_view_set_item_image(list, 0, 0));
    ASSERT_TRUE(list_view_set_item_image(list, 1, -1));
    EXPECT_EQ(list_view_item_image(list, 1), I_IMAGENONE);
    const Surface& s = pixels();
    IntRect r0, r1;
    ASSERT_TRUE(list_view_sub_item_rect(list, 0, 0, r0));
    ASSERT_TRUE(list_view_sub_item_rect(list, 1, 0, r1));
    // Eight pixels in from the cell's corner, where the image of row 0 covers the background. Row
    // 1 has no image, and the same spot must not be red.
    EXPECT_EQ(s.pixel(r0.left + 8, r0.top + 8), 0xFFFF0000u);
    EXPECT_NE(s.pixel(r1.left + 8, r1.top + 8), 0xFFFF0000u);
}

// Compares instead of subtracting: the params are unsigned and as wide as a pointer, so a
// difference could wrap or be cut to the wrong sign.
int compare_params(uintptr_t a, uintptr_t b, intptr_t descending)
{
    const int order = a < b ? -1 : (a > b ? 1 : 0);
    return descending ? -order : order;
}

TEST_F(ListFixture, SortingOrdersRowsByTheirParamsWithTheirTexts)
{
    // The last argument reaches the comparison as its third parameter; 1 turns the order round, so
    // 104 comes first and 100 ends in row 4.
    ASSERT_TRUE(list_view_sort(list, compare_params, 1));
    EXPECT_EQ(list_view_item_param(list, 0), uintptr_t(104));
    EXPECT_EQ(list_view_item_text(list, 0, 0), u"row 4");
    EXPECT_EQ(list_view_find_param(list, 100), 4);
    EXPECT_EQ(list_view_find_param(list, 7), -1);
    // Five rows end at index 4. Asking for the next one gives an empty value and not some param.
    EXPECT_FALSE(list_view_item_param(list, 5).has_value());
}

TEST_F(ListFixture, FlaggedRowsGoTogetherAndTheOthersKeepTheirOrder)
{
    // A flag stands for the row at its place. There are four flags for five rows, and the last
    // row, which has none, stays.
    EXPECT_EQ(list_view_delete_items(list, {true, false, true, false}), 2);
    EXPECT_EQ(list_view_item_count(list), 3);
    EXPECT_EQ(list_view_item_param(list, 0), uintptr_t(101));
    EXPECT_EQ(list_view_item_param(list, 1), uintptr_t(103));
    EXPECT_EQ(list_view_item_param(list, 2), uintptr_t(104));
    EXPECT_EQ(list_view_item_text(list, 2, 0), u"row 4");
    EXPECT_EQ(list_view_delete_items(list, {}), 0);
    // More flags than rows are allowed: with three rows left, the answer counts those three and
    // not the five flags.
    EXPECT_EQ(list_view_delete_items(list, {true, true, true, true, true}), 3);
    EXPECT_EQ(list_view_item_count(list), 0);
}

TEST_F(ListFixture, ARowWhoseParentKeepsItsTextsAsksForThemWhenShownOrRead)
{
    ASSERT_TRUE(list_view_delete_all_items(list));
    // This row holds no text, only the param 7. Inserting it must not ask the parent yet.
    ASSERT_EQ(list_view_insert_callback_item(list, 0, 7, -1), 0);
    EXPECT_TRUE(heard.log.empty());
    EXPECT_EQ(list_view_item_text(list, 0, 1), u"cell 1 of 7");
    EXPECT_EQ(heard.log, (std::vector<std::string> {"text 0,1"}));
    // Setting a text only redraws: the parent stays the source.
    EXPECT_TRUE(list_view_set_item_text(list, 0, 1, u"ignored"));
    EXPECT_EQ(list_view_item_text(list, 0, 1), u"cell 1 of 7");
    heard.log.clear();
    (void)pixels();
    // One painting asks once for each of the row's two cells, from left to right.
    EXPECT_EQ(heard.log, (std::vector<std::string> {"text 0,0", "text 0,1"}));
}

// The width follows the distance the pointer travels from where it was pressed: from 151 to 201 is
// 50, so 150 becomes 200. The press lies one pixel beside the edge and still takes hold of it.
TEST_F(ListFixture, DraggingAColumnsEdgeInTheHeaderResizesItWithoutAClick)
{
    // The first column's right edge is at 150.
    mouse(WM_LBUTTONDOWN, {151, 10}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, {191, 10}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, {201, 12}, MK_LBUTTON);
    mouse(WM_LBUTTONUP, {201, 12});
    EXPECT_EQ(list_view_column(list, 0)->width, 200);
    EXPECT_EQ(list_view_column(list, 1)->width, 100);
    // The press was in the header, but a resize must not reach the parent as a column click, which
    // would make it sort.
    EXPECT_TRUE(heard.log.empty());
    IntRect cell;
    ASSERT_TRUE(list_view_sub_item_rect(list, 0, 1, cell));
    EXPECT_EQ(cell.left, 200);
    // Narrower than nothing stays at nothing.
    mouse(WM_LBUTTONDOWN, {200, 10}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, {-300, 10}, MK_LBUTTON);
    mouse(WM_LBUTTONUP, {-300, 10});
    // The pointer goes 500 to the left of a column 200 wide; the width stops at 0 and does not
    // turn negative.
    EXPECT_EQ(list_view_column(list, 0)->width, 0);
}

TEST_F(ListFixture, AScrollBarShowsWhileTheRowsOverflowAndScrollsThem)
{
    // The bar is a child window of the list, recognised by its class name; null if the list has
    // none.
    auto bar_of = [&]() -> WindowHandle {
        for (WindowHandle c : child_windows(list))
            if (window_class_name(c) == SCROLLBAR_CLASS)
                return c;
        return nullptr;
    };
    WindowHandle bar = bar_of();
    ASSERT_NE(bar, nullptr);
    (void)pixels();
    // With five rows the bar exists but is hidden. Visibility is checked after a painting here and
    // below.
    EXPECT_FALSE(is_window_visible(bar));
    for (int i = 5; i < 100; ++i)
        (void)list_view_insert_item(list, i, uintptr_t(100 + i), u"more", -1);
    (void)pixels();
    ASSERT_TRUE(is_window_visible(bar));
    IntRect place;
    ASSERT_TRUE(get_window_rect(bar, place));
    // The bar begins under the header and ends at the list's right edge.
    EXPECT_EQ(place.top, LIST_VIEW_HEADER_HEIGHT);
    EXPECT_EQ(place.right, 400);
    // A click in the trough below the thumb pages down; a line down through
    // the bar's message.
    const int32_t page = (300 - LIST_VIEW_HEADER_HEIGHT) / LIST_VIEW_ROW_HEIGHT;
    mouse(WM_LBUTTONDOWN, {place.left + 3, place.bottom - 3}, MK_LBUTTON);
    mouse(WM_LBUTTONUP, {place.left + 3, place.bottom - 3});
    // The first row shown moves from 0 by the number of rows that fit whole under the header.
    EXPECT_EQ(list_view_top_index(list), page);
    (void)send_message(list, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<intptr_t>(bar));
    EXPECT_EQ(list_view_top_index(list), 1 + page);
    ScrollInfo si;
    // Only the fields named in the mask are filled in; with a mask of 0 the checks below would
    // read the initial values.
    si.mask = SIF_ALL;
    ASSERT_TRUE(get_scroll_info(bar, SB_CTL, si));
    (void)pixels();
    ASSERT_TRUE(get_scroll_info(bar, SB_CTL, si));
    // The bar counts in rows: its position is the first row shown, and with 100 rows its range
    // ends at 99.
    EXPECT_EQ(si.pos, 1 + page);
    EXPECT_EQ(si.max, 99);
    EXPECT_EQ(si.page, uint32_t(page));
    // The rows stop at the bar; the bar is drawn over the list.
    ASSERT_TRUE(list_view_delete_all_items(list));
    (void)pixels();
    EXPECT_FALSE(is_window_visible(bar));
}

// The difference is taken between small numbers here, so it fits an int and keeps its sign.
int compare_tens(uintptr_t a, uintptr_t b, intptr_t)
{
    // Equal by tens: the order among equals shows the sort is stable.
    return int(a / 10) - int(b / 10);
}

TEST_F(ListFixture, RowsMergedIntoSortedOnesStandAsAWholeSortPutsThem)
{
    // By tens the first five are already in order and the rest are not. Several share their tens,
    // such as 10, 13 and 11, so the order among equals can be seen.
    const uintptr_t params[] = {10, 13, 30, 31, 52, 20, 33, 11, 54, 0};
    auto fill = [&] {
        ASSERT_TRUE(list_view_delete_all_items(list));
        for (size_t i = 0; i < std::size(params); ++i)
            (void)list_view_insert_item(list, int32_t(i), params[i], u"", -1);
    };
    auto order = [&] {
        std::vector<uintptr_t> out;
        for (int32_t row = 0; row < list_view_item_count(list); ++row)
            out.push_back(*list_view_item_param(list, row));
        return out;
    };
    fill();
    ASSERT_TRUE(list_view_sort(list, compare_tens, 0));
    const std::vector<uintptr_t> whole = order();
    // 11 comes after 13 because it was inserted later; a comparison by the full value or an
    // unstable sort would give another order.
    EXPECT_EQ(whole, (std::vector<uintptr_t> {0, 10, 13, 11, 20, 30, 31, 33, 52, 54}));
    fill();
    // The 5 tells the sort how many leading rows are already in order. That has to be true of the
    // rows, which is why they are filled in afresh first.
    ASSERT_TRUE(list_view_sort(list, compare_tens, 0, 5)); // the first five are in order
    EXPECT_EQ(order(), whole);
}

TEST_F(ListFixture, AListHoldsAtMostTwentyColumns)
{
    // Two columns exist already. Position 100 lies past the end, so each new column is put last
    // and the answer is its real index.
    for (int i = 2; i < LIST_VIEW_MAX_COLUMNS; ++i)
        EXPECT_EQ(list_view_insert_column(list, 100, {u"c", 10, false, i}), i);
    // Refused at the limit even though the position is valid, and the count stays as it was.
    EXPECT_EQ(list_view_insert_column(list, 0, {u"one too many", 10, false, 99}), -1);
    EXPECT_EQ(list_view_column_count(list), LIST_VIEW_MAX_COLUMNS);
    ASSERT_TRUE(list_view_delete_column(list, 0));
    // The texts move with their columns: with the titles gone, the "x" of the second column is now
    // in column 0.
    EXPECT_EQ(list_view_item_text(list, 3, 0), u"x");
}

TEST_F(ListFixture, TheWheelAndEnsureVisibleScrollTheRows)
{
    for (int i = 5; i < 100; ++i)
        (void)list_view_insert_item(list, i, uintptr_t(100 + i), u"more", -1);
    EXPECT_EQ(list_view_top_index(list), 0);
    ASSERT_TRUE(list_view_ensure_visible(list, 50));
    // Row 50 was far below the view, so the list must have scrolled a good way; the exact row
    // depends on how many fit.
    EXPECT_GT(list_view_top_index(list), 30);
    IntPoint p {10, 100};
    // A positive turn scrolls towards the first row. One step must not go all the way back to it.
    deliver_mouse(parent, WM_MOUSEWHEEL, p, 0, WHEEL_DELTA);
    pump_messages();
    EXPECT_GT(list_view_top_index(list), 0);
    // The point's row is the first row shown plus the whole row heights between the header and the
    // point, so the hit test has to take the scrolling into account.
    const int32_t row = list_view_hit_test(list, p);
    EXPECT_EQ(
        row, list_view_top_index(list) + (p.y - LIST_VIEW_HEADER_HEIGHT) / LIST_VIEW_ROW_HEIGHT);
}

} // namespace
} // namespace quil::platform
