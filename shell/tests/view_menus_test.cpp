// The content views' pop-up menus: their items in order with the
// string-table texts, and the marks of the view's state.
#include "resources/string_ids.h"
#include "shell/view_menus.h"

#include "shell/tests/shell_test_text.h"
#include "shell/top_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// "text" for an item, "-" for a separator, with "*" when checked, "(r)"
// for a radio mark and "~" when greyed.
std::vector<std::string> shown(const Menu& menu)
{
    // Each entry follows the item order, so an EXPECT_EQ against a literal list checks order, text
    // and marks in one go. The marks are appended check first, then grey, and an item with both
    // would read "Text * ~".
    std::vector<std::string> out;
    for (const MenuItem& it : menu.items) {
        if (it.type & MFT_SEPARATOR) {
            out.push_back("-");
            continue;
        }
        std::string line = test::utf8(test::wide(it.text));
        if (it.state & MFS_CHECKED)
            line += (it.type & MFT_RADIOCHECK) ? " (r)" : " *";
        // Comparing with the full mask requires the whole of MFS_GRAYED to be set, which matters
        // if the constant has more than one bit.
        if ((it.state & MFS_GRAYED) == MFS_GRAYED)
            line += " ~";
        out.push_back(line);
    }
    return out;
}

TEST(ViewMenus, TheSearchScopesCheckTheFieldAndClearOnlyUserText)
{
    // The field counts from the top of the menu: 0 marks "All" and 2 marks "Author". Field 9 lies
    // past the scopes and must leave them unmarked rather than fail. Clear is greyed when has_text
    // is false.
    struct Case {
        int32_t field;
        bool has_text;
        std::vector<std::string> items;
    } cases[] = {
        {0, false, {"All *", "Ebook title", "Author", "Publisher", "Abstract", "-", "Clear ~"}},
        {2, true, {"All", "Ebook title", "Author *", "Publisher", "Abstract", "-", "Clear"}},
        {9, true, {"All", "Ebook title", "Author", "Publisher", "Abstract", "-", "Clear"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Menu> menu = search_scope_popup(c.field, c.has_text);
        // The ASSERT ends the test here on a null menu, before the lines below dereference it.
        ASSERT_TRUE(menu);
        EXPECT_EQ(shown(*menu), c.items) << c.field;
        // Indexes count the separator: Abstract is item 4, the separator item 5 and Clear item 6.
        EXPECT_EQ(menu->items[4].command, MENU_SEARCH_ABSTRACT);
        EXPECT_EQ(menu->items[6].command, MENU_SEARCH_CLEAR);
    }
}

TEST(ViewMenus, TheFindMenuMarksTheModeAndItsTwoOptions)
{
    // The two options are independent of the mode and of each other, so the rows cover the four
    // modes and the four on/off pairs together.
    struct Case {
        int32_t mode;
        bool whole_word, match_case;
        std::vector<std::string> items;
    } cases[] = {
        {0, false, false,
            {"Find first (r)", "Find next", "Find previous", "Find last", "-", "Whole word",
                "Match case"}},
        // Mode 1 is the previous match, mode 2 the next.
        {1, true, false,
            {"Find first", "Find next", "Find previous (r)", "Find last", "-", "Whole word *",
                "Match case"}},
        {2, false, true,
            {"Find first", "Find next (r)", "Find previous", "Find last", "-", "Whole word",
                "Match case *"}},
        {3, true, true,
            {"Find first", "Find next", "Find previous", "Find last (r)", "-", "Whole word *",
                "Match case *"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Menu> menu = find_popup(c.mode, c.whole_word, c.match_case);
        EXPECT_EQ(shown(*menu), c.items) << c.mode;
    }
}

TEST(ViewMenus, TheLayoutMenuMarksTheLayoutAndAutoscrollOnlyForOnePageLayouts)
{
    // Layout numbers don't follow the menu order: 1 marks the third item, "Full width", and 2 the
    // second, "2 Page display". Autoscroll is greyed for layouts 2 and 3.
    struct Case {
        int32_t layout;
        bool annotations;
        std::vector<std::string> items;
    } cases[] = {
        {0, false,
            {"Paper book aspect ratio (r)", "2 Page display", "Full width", "Newspaper Mode", "-",
                "Show Annotation Pane", "-", "Autoscroll"}},
        {1, true,
            {"Paper book aspect ratio", "2 Page display", "Full width (r)", "Newspaper Mode", "-",
                "Show Annotation Pane *", "-", "Autoscroll"}},
        {2, false,
            {"Paper book aspect ratio", "2 Page display (r)", "Full width", "Newspaper Mode", "-",
                "Show Annotation Pane", "-", "Autoscroll ~"}},
        {3, false,
            {"Paper book aspect ratio", "2 Page display", "Full width", "Newspaper Mode (r)", "-",
                "Show Annotation Pane", "-", "Autoscroll ~"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Menu> menu = page_layout_popup(c.layout, c.annotations);
        // The layout is streamed so that a failure names the row it came from.
        EXPECT_EQ(shown(*menu), c.items) << c.layout;
    }
}

} // namespace
} // namespace quil
