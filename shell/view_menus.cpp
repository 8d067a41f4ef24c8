// The content views' pop-up menus.
#include "shell/view_menus.h"

#include "resources/menu_templates.h"
#include "resources/string_ids.h"
#include "shell/menu_bar.h"
#include "shell/top_bar.h"
#include "shell/ui_helpers.h"

#include <iterator>

namespace quil {

using namespace platform;

namespace {

// The first popup of a menu resource, taken out of it; an empty menu when
// the resource has none.
std::unique_ptr<Menu> first_popup(uint32_t id)
{
    // The loaded menu is only a shell around the popup and is destroyed on return; moving the
    // submenu out keeps the popup alive for the caller.
    std::unique_ptr<Menu> menu = load_menu(id);
    if (menu && !menu->items.empty() && menu->items[0].submenu)
        return std::move(menu->items[0].submenu);
    // An empty menu instead of null, because the three builders dereference the result without a
    // check.
    return std::make_unique<Menu>();
}

// The final 0 in each entry means the number before it is a command, not a position, so the table
// need not follow the order of the items.
const MenuTextEntry SCOPE_TEXTS[] = {
    {MENU_SEARCH_ALL, 5156, 0},
    {MENU_SEARCH_TITLE, 5395, 0},
    {MENU_SEARCH_AUTHOR, 5272, 0},
    {MENU_SEARCH_PUBLISHER, 5397, 0},
    {MENU_SEARCH_ABSTRACT, 5403, 0},
    {MENU_SEARCH_CLEAR, 5469, 0},
};
// By search field.
constexpr uint32_t SCOPE_COMMANDS[] = {MENU_SEARCH_ALL, MENU_SEARCH_TITLE, MENU_SEARCH_AUTHOR,
    MENU_SEARCH_PUBLISHER, MENU_SEARCH_ABSTRACT};

// Listed with next before previous, unlike FIND_COMMANDS; only the latter's order matters, since
// the find mode indexes it.
const MenuTextEntry FIND_TEXTS[] = {
    {MENU_FIND_FIRST, 5303, 0},
    {MENU_FIND_NEXT, 5043, 0},
    {MENU_FIND_PREVIOUS, 5304, 0},
    {MENU_FIND_LAST, 5305, 0},
    {MENU_FIND_WHOLE_WORD, 5302, 0},
    {MENU_FIND_MATCH_CASE, 5175, 0},
};
// By find mode.
constexpr uint32_t FIND_COMMANDS[]
    = {MENU_FIND_FIRST, MENU_FIND_PREVIOUS, MENU_FIND_NEXT, MENU_FIND_LAST};

const MenuTextEntry LAYOUT_TEXTS[] = {
    {MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO, 5455, 0},
    {MENU_LAYOUT_2_PAGE_DISPLAY, 5457, 0},
    {MENU_LAYOUT_FULL_WIDTH, 5456, 0},
    {MENU_LAYOUT_NEWSPAPER_MODE, 5475, 0},
    {MENU_VIEW_ANNOTATIONS_PANE, 5477, 0},
    {MENU_VIEW_AUTOSCROLL, 5004, 0},
};

} // namespace

std::unique_ptr<Menu> search_scope_popup(int32_t search_field, bool has_search_text)
{
    std::unique_ptr<Menu> menu = first_popup(MENU_SEARCH_SCOPE);
    menu_set_texts(*menu, SCOPE_TEXTS, uint32_t(std::size(SCOPE_TEXTS)));
    // A field outside the table, such as -1, leaves every scope unchecked. "Clear" is an action
    // and so has no place in SCOPE_COMMANDS.
    if (search_field >= 0 && size_t(search_field) < std::size(SCOPE_COMMANDS))
        menu_check(*menu, SCOPE_COMMANDS[search_field], true);
    menu_enable(*menu, MENU_SEARCH_CLEAR, has_search_text);
    return menu;
}

std::unique_ptr<Menu> find_popup(int32_t find_mode, bool whole_word, bool case_sensitive)
{
    std::unique_ptr<Menu> menu = first_popup(MENU_FIND);
    menu_set_texts(*menu, FIND_TEXTS, uint32_t(std::size(FIND_TEXTS)));
    // Mode 1 picks MENU_FIND_PREVIOUS and mode 2 MENU_FIND_NEXT. The radio group is a range of
    // command numbers, so all four modes must lie between MENU_FIND_FIRST and MENU_FIND_LAST.
    if (find_mode >= 0 && size_t(find_mode) < std::size(FIND_COMMANDS))
        menu_radio(*menu, FIND_COMMANDS[find_mode], MENU_FIND_FIRST, MENU_FIND_LAST);
    menu_check(*menu, MENU_FIND_WHOLE_WORD, whole_word);
    menu_check(*menu, MENU_FIND_MATCH_CASE, case_sensitive);
    return menu;
}

std::unique_ptr<Menu> page_layout_popup(int32_t layout, bool annotations_shown)
{
    std::unique_ptr<Menu> menu = first_popup(MENU_PAGE_LAYOUT);
    menu_set_texts(*menu, LAYOUT_TEXTS, uint32_t(std::size(LAYOUT_TEXTS)));
    // The layout is added to the first layout command: 0 gives the paper book item, 1 the command
    // numbered one higher. The layout commands must therefore stay consecutive and in the order of
    // the layout numbers. A layout outside the range gets no radio mark.
    if (layout >= 0
        && layout <= int32_t(MENU_LAYOUT_NEWSPAPER_MODE - MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO))
        menu_radio(*menu, MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO + uint32_t(layout),
            MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO, MENU_LAYOUT_NEWSPAPER_MODE);
    menu_check(*menu, MENU_VIEW_ANNOTATIONS_PANE, annotations_shown);
    // Layouts 0 and 1 enable the item, 2 and 3 disable it; a negative layout, though unmarked
    // above, also enables it.
    menu_enable(*menu, MENU_VIEW_AUTOSCROLL, layout < 2);
    return menu;
}

} // namespace quil
