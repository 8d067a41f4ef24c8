// The report list view on a real display (GTK under Xvfb): the screen shows
// what the list and its parent drew on the program's surface (the parent's
// row colours, the header), and the display's own pointer acts reach the
// parent as the headless ones do: a click on a row, a header click, a
// right click on the header, a double click and a drag of a row.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/list_view.h"
#include "platform/ui/window_system.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/x_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quil::platform {
namespace {

// Shows a six-row report list inside a parent window on a private X display and checks it from
// both ends. The parent's window procedure answers the list's custom-draw notifications with row
// colours and writes pointer notifications as short strings into the running test's vector,
// reached through a global pointer. One test compares captured screen pixels with those colours
// and with the parent's surface; the other sends pointer acts through the display and compares the
// recorded strings in order. Both wait by pumping messages, since drawing and input arrive later
// than the calls that cause them.
constexpr ColorRef EVEN = 0x40C060, ODD = 0xC06040;
// The parent's place on the screen. The list sits at (0, 0) in the parent, so adding these turns
// list coordinates into screen ones.
constexpr int LEFT = 20, TOP = 30;

// Null outside a test's run, which makes the procedure leave notifications to the default
// handling.
std::vector<std::string>* g_list_heard = nullptr;

intptr_t list_parent(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg != WM_NOTIFY || !g_list_heard)
        return def_window_proc(h, msg, wp, lp);
    const auto& nm = *reinterpret_cast<const NotifyHeader*>(lp);
    if (nm.code == NM_CUSTOMDRAW) {
        // The colour is handed back by writing into the sender's own structure, hence the cast
        // away from const.
        auto& cd = const_cast<ListViewCustomDraw&>(reinterpret_cast<const ListViewCustomDraw&>(nm));
        // Colours are set per cell, so both earlier stages must ask for the next one; otherwise
        // the sub-item stage below would not be reached.
        if (cd.stage == CDDS_PREPAINT || cd.stage == CDDS_ITEMPREPAINT)
            return CDRF_NOTIFYSUBITEMDRAW;
        if (cd.stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM))
            cd.text_background = cd.item % 2 == 0 ? EVEN : ODD;
        return CDRF_DODEFAULT;
    }
    const auto& item = reinterpret_cast<const ListViewNotify&>(nm);
    switch (nm.code) {
    case NM_CLICK:
        g_list_heard->push_back("click " + std::to_string(item.item));
        break;
    case NM_DBLCLK:
        g_list_heard->push_back("dblclk " + std::to_string(item.item));
        break;
    case NM_RCLICK:
        // The header's notification arrives with id 0, while the list was created with id 7; the
        // id tells the two right clicks apart.
        g_list_heard->push_back(
            nm.id == 0 ? "header rclick" : "rclick " + std::to_string(item.item));
        break;
    case LVN_COLUMNCLICK:
        g_list_heard->push_back("column " + std::to_string(item.sub_item));
        break;
    case LVN_BEGINDRAG:
        g_list_heard->push_back("drag " + std::to_string(item.item));
        break;
    // Other notifications stay out of the record, because the pointer test compares its first four
    // entries exactly.
    default:
        break;
    }
    return 0;
}

using test::pump_until;

class ListOnADisplay : public test::DisplaySuite<800, 600> {
protected:
    void SetUp() override
    {
        DisplaySuite::SetUp();
        // A fatal failure in the base only returns from the base's SetUp, so it has to be checked
        // here.
        if (HasFatalFailure())
            return;
        g_list_heard = &heard;
        WindowClass cls;
        cls.name = "ListOnADisplay";
        cls.proc = list_parent;
        register_class(cls);
        parent = create_window("ListOnADisplay", "list", 0, LEFT, TOP, 400, 300, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        list = create_list_view(7, WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
            LVS_EX_FULLROWSELECT, {0, 0, 400, 300}, parent);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list_view_insert_column(list, 0, {u"Title", 200, false, 0}), 0);
        ASSERT_EQ(list_view_insert_column(list, 1, {u"Size", 100, true, 1}), 1);
        for (int i = 0; i < 6; ++i)
            (void)list_view_insert_item(list, i, uintptr_t(i), u"row", -1);
        show_window(parent, SW_SHOW);
        ASSERT_TRUE(
            pump_until("the window's first drawing", [&] { return gtk_draw_count(parent) > 0; }));
    }
    void TearDown() override
    {
        // The window goes before the pointer is cleared: notifications sent while it is destroyed
        // still find a live vector.
        if (parent)
            destroy_window(parent);
        g_list_heard = nullptr;
    }
    // The middle of a cell on the screen.
    IntPoint on_screen(int32_t row, int32_t column)
    {
        IntRect r;
        EXPECT_TRUE(list_view_sub_item_rect(list, row, column, r));
        // For a cell starting 200 px into the list, x is 20 + 200 + 40 = 260.
        return {LEFT + r.left + 40, TOP + (r.top + r.bottom) / 2};
    }

    std::vector<std::string> heard;
    WindowHandle parent = nullptr;
    WindowHandle list = nullptr;
};

TEST_F(ListOnADisplay, TheScreenShowsTheRowsInTheParentsColours)
{
    Surface screen;
    auto colour = [&](IntPoint p) { return colorref_from_argb(screen.pixel(p.x, p.y)); };
    const IntPoint row0 = on_screen(0, 1), row1 = on_screen(1, 1);
    // A failed capture or a half-drawn screen just means another try.
    const bool ok = pump_until("the rows on the screen",
        [&] { return gtk_capture_screen(screen) && colour(row0) == EVEN && colour(row1) == ODD; });
    if (std::getenv("QUIL_SAVE_SCREENS") || !ok)
        save_png(screen, "/tmp/list-rows.png");
    ASSERT_TRUE(ok);
    // The header strip above the rows, as the surface has it.
    const Surface* drawn = window_surface(parent);
    ASSERT_NE(drawn, nullptr);
    // x = 300 lies just past the two columns (200 + 100 wide), on the empty part of the header.
    EXPECT_EQ(screen.pixel(LEFT + 300, TOP + 5), drawn->pixel(300, 5));
}

TEST_F(ListOnADisplay, ThePointersActsReachTheParentAsHeadlessOnes)
{
    ASSERT_TRUE(test::click_at(on_screen(2, 0).x, on_screen(2, 0).y));
    ASSERT_TRUE(pump_until("the row's click", [&] { return heard.size() >= 1; }));
    EXPECT_EQ(list_view_next_item(list, -1, LVIS_SELECTED), 2);
    // 250 falls in the second column, which spans 200 to 299, so "column 1" is expected.
    ASSERT_TRUE(test::click_at(LEFT + 250, TOP + 10));
    ASSERT_TRUE(pump_until("the header's click", [&] { return heard.size() >= 2; }));
    ASSERT_TRUE(test::right_click_at(LEFT + 50, TOP + 10));
    ASSERT_TRUE(pump_until("the header's right click", [&] { return heard.size() >= 3; }));
    const IntPoint from = on_screen(4, 0);
    ASSERT_TRUE(test::drag_from_to(from.x, from.y, from.x + 60, from.y + 40));
    // Three entries are already in, so once "drag 4" is found there are at least four to compare.
    // The press is expected as "click 4" ahead of the drag.
    ASSERT_TRUE(pump_until("the drag",
        [&] { return std::find(heard.begin(), heard.end(), "drag 4") != heard.end(); }));
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 4),
        (std::vector<std::string> {"click 2", "column 1", "header rclick", "click 4"}));
}

} // namespace
} // namespace quil::platform
