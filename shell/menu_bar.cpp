// The main window's menu bar: texts, view masks and placeholder popups.
#include "shell/menu_bar.h"

#include "resources/menu_templates.h"
#include "resources/string_ids.h"
#include "shell/ui_helpers.h"

#include <iterator>

namespace quil {

using namespace platform;

namespace {

// The items of the bar, by position.
const MenuTextEntry BAR_TEXTS[] = {
    {0, 5283, 1},
    {1, 5476, 1},
    {2, 5284, 1},
    {3, 5285, 1},
    {4, 5286, 1},
    {5, 5287, 1},
};

// The sub-popups by their position in their drop-down (the bar's position
// of the drop-down first). The Orientation popup and the device-install
// popup keep the menu's own texts.
struct SubPopupText {
    // Zero-based, as in BAR_TEXTS: 0 is the File drop-down and 2 is View.
    uint32_t drop_down;
    // The last number of the entry says how the first is read: 1 makes it a position within one
    // menu, as here and in BAR_TEXTS, and 0 makes it a command number, as in COMMAND_TEXTS.
    MenuTextEntry entry;
};
// The positions must agree with the menu resource: an item inserted above a popup shifts it, and
// its text would then land on the neighbour. POPUP_SEND_TO and POPUP_STORES are also the cases of
// fill_popup_menu, so a moved popup needs the constant changed, not only this row.
const SubPopupText SUB_POPUP_TEXTS[] = {
    {0, {3, 5445, 1}},
    {0, {POPUP_SEND_TO, 5420, 1}},
    {2, {2, 5451, 1}},
    {2, {4, 5454, 1}},
    {2, {POPUP_STORES, 5020, 1}},
    {2, {7, 5297, 1}},
    {2, {8, 5431, 1}},
};

// The items of every drop-down, by command. 40067 has a text but no item.
const MenuTextEntry COMMAND_TEXTS[] = {
    {MENU_FILE_OPEN, 5118, 0},
    {MENU_FILE_OPEN_ENEWS_FILE, 5441, 0},
    {MENU_FILE_OPEN_URL, 5440, 0},
    {MENU_ADD_TO_FOLDER, 5442, 0},
    {MENU_ADD_TO_FILE, 5443, 0},
    {MENU_FILE_NEW_READING_LIST, 5444, 0},
    {MENU_FILE_PROPERTIES, 5438, 0},
    {MENU_SEND_TO_HANDHELD, 5420, 0},
    {MENU_FILE_CONVERT_FILE, 5430, 0},
    {MENU_FILE_UPDATE_NOW, 5421, 0},
    {MENU_FILE_EXIT, 5296, 0},
    {MENU_EDIT_UNDO, 5446, 0},
    {MENU_EDIT_CUT, 5447, 0},
    {MENU_EDIT_COPY, 5086, 0},
    {MENU_EDIT_PASTE, 5448, 0},
    {MENU_VIEW_TOOLBAR, 5449, 0},
    {MENU_VIEW_LEFT_PANE, 5450, 0},
    {MENU_PREVIEW_PANE_BOTTOM, 5452, 0},
    {MENU_PREVIEW_PANE_RIGHT, 5453, 0},
    {MENU_SOURCES_NOW_READING, 5411, 0},
    {MENU_SOURCES_MY_LIBRARY, 5268, 0},
    {MENU_SOURCES_ENEWSSTAND, 5415, 0},
    {MENU_SOURCES_MY_DEVICE_LIST, 5412, 0},
    {MENU_SOURCES_ONLINE_ACCOUNT, 5410, 0},
    {MENU_SOURCES_EBOOKSTORE, 5020, 0},
    {MENU_EBOOKSTORE, 5020, 0},
    {MENU_TEXT_SIZE_INCREASE, 5298, 0},
    {MENU_TEXT_SIZE_DECREASE, 5299, 0},
    {MENU_TEXT_SIZE_NORMAL, 5300, 0},
    {MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO, 5455, 0},
    {MENU_LAYOUT_FULL_WIDTH, 5456, 0},
    {MENU_LAYOUT_2_PAGE_DISPLAY, 5457, 0},
    {MENU_LAYOUT_NEWSPAPER_MODE, 5475, 0},
    {MENU_VIEW_ANNOTATIONS_PANE, 5458, 0},
    {MENU_VIEW_REFRESH, 5459, 0},
    {MENU_VIEW_AUTOSCROLL, 5004, 0},
    {MENU_VIEW_FULLSCREEN, 5199, 0},
    {MENU_GO_TO_FIRST_PAGE, 5044, 0},
    {40048, 5280, 0},
    {40049, 5279, 0},
    {MENU_GO_TO_LAST_PAGE, 5062, 0},
    {MENU_GO_TO_PAGE_NUMBER, 5119, 0},
    {MENU_GO_TO_BACK, 5005, 0},
    {MENU_GO_TO_FORWARD, 5206, 0},
    {MENU_GO_TO_TABLE_OF_CONTENTS, 5200, 0},
    {MENU_TOOLS_ADD_BOOKMARK, 5002, 0},
    {MENU_TOOLS_ADD_ANNOTATION, 5082, 0},
    {MENU_TOOLS_GET_BOOK_INFORMATION, 5460, 0},
    {MENU_TOOLS_LOGON, 5358, 0},
    {MENU_TOOLS_LOGOUT, 5418, 0},
    {MENU_TOOLS_OPTIONS, 5133, 0},
    {MENU_HELP_QUIL_READER_HELP, 5461, 0},
    {MENU_HELP_CUSTOMER_ONLINE_SUPPORT, 5462, 0},
    {MENU_HELP_KEYBOARD_SHORTCUTS, 5463, 0},
    {MENU_HELP_HOT_TIPS, 5464, 0},
    {MENU_HELP_PROVIDE_FEEDBACK, 5466, 0},
    {MENU_HELP_CHECK_FOR_QUIL_READER_UPDATE, 5467, 0},
    {MENU_HELP_ABOUT, 5468, 0},
    {CMD_INSTALL_DEVICE, 5422, 0},
};

// The command table's masks, in its order, then the enabling table's.
const CommandMask VIEW_MASKS[] = {
    {MENU_HELP_QUIL_READER_HELP, VIEW_MASK_ALL},
    {MENU_HELP_CHECK_FOR_QUIL_READER_UPDATE, VIEW_MASK_ALL},
    {MENU_FILE_UPDATE_NOW, 0x14},
    {MENU_FILE_CONVERT_FILE, VIEW_MASK_ALL},
    {MENU_VIEW_TOOLBAR, VIEW_MASK_ALL},
    {MENU_VIEW_LEFT_PANE, VIEW_MASK_ALL},
    {CMD_PREVIEW_PANE, VIEW_MASK_LIBRARY},
    {MENU_PREVIEW_PANE_BOTTOM, VIEW_MASK_LIBRARY},
    {MENU_PREVIEW_PANE_RIGHT, VIEW_MASK_LIBRARY},
    {MENU_VIEW_ANNOTATIONS_PANE, VIEW_NOW_READING},
    {MENU_VIEW_FULLSCREEN, VIEW_NOW_READING},
    {MENU_SOURCES_NOW_READING, VIEW_MASK_ALL},
    {MENU_SOURCES_MY_LIBRARY, VIEW_MASK_ALL},
    {MENU_SOURCES_MY_DEVICE_LIST, VIEW_MASK_ALL},
    {MENU_SOURCES_ONLINE_ACCOUNT, VIEW_MASK_ALL},
    {MENU_SOURCES_ENEWSSTAND, VIEW_MASK_ALL},
    {MENU_SOURCES_EBOOKSTORE, VIEW_MASK_ALL},
    {CMD_RUN_DEVICE_PROGRAM, VIEW_MASK_ALL},
    {MENU_TOOLS_OPTIONS, VIEW_MASK_ALL},
    {CMD_DEVICE_OPTIONS, VIEW_MASK_ALL},
    {MENU_FILE_OPEN, VIEW_MASK_ALL},
    {CMD_OPEN_ADDRESS, 0},
    {MENU_FILE_OPEN_URL, VIEW_STORE | VIEW_FEEDS},
    {MENU_FILE_OPEN_ENEWS_FILE, VIEW_MASK_ALL},
    {MENU_FILE_NEW_READING_LIST, VIEW_MASK_LIBRARY},
    {CMD_DELETE_READING_LIST, VIEW_MASK_LIBRARY},
    {CMD_RENAME_SELECTED, VIEW_MASK_LIBRARY},
    {MENU_ADD_TO_FILE, VIEW_MASK_LIBRARY},
    {MENU_ADD_TO_FOLDER, VIEW_MASK_LIBRARY},
    {CMD_LOOKUP_POPUP, VIEW_NOW_READING},
    {MENU_FILE_EXIT, VIEW_MASK_ALL},
    {MENU_HELP_CUSTOMER_ONLINE_SUPPORT, VIEW_MASK_ALL},
    {MENU_HELP_KEYBOARD_SHORTCUTS, VIEW_MASK_ALL},
    {MENU_HELP_HOT_TIPS, VIEW_MASK_ALL},
    {MENU_HELP_PROVIDE_FEEDBACK, VIEW_MASK_ALL},
    {MENU_HELP_ABOUT, VIEW_MASK_ALL},
    // The enabling table: commands the views handle.
    {MENU_FILE_PROPERTIES, VIEW_MASK_LIBRARY},
    {MENU_EDIT_UNDO, VIEW_MASK_ALL},
    {MENU_EDIT_CUT, VIEW_MASK_ALL},
    {MENU_EDIT_COPY, VIEW_MASK_ALL},
    {MENU_EDIT_PASTE, VIEW_MASK_ALL},
    {MENU_TEXT_SIZE_INCREASE, VIEW_MASK_ALL},
    {MENU_TEXT_SIZE_DECREASE, VIEW_MASK_ALL},
    {MENU_TEXT_SIZE_NORMAL, VIEW_MASK_ALL},
    {MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO, VIEW_NOW_READING},
    {MENU_LAYOUT_FULL_WIDTH, VIEW_NOW_READING},
    {MENU_LAYOUT_2_PAGE_DISPLAY, VIEW_NOW_READING},
    {MENU_LAYOUT_NEWSPAPER_MODE, VIEW_NOW_READING},
    {MENU_VIEW_REFRESH, VIEW_MASK_ALL},
    {MENU_VIEW_AUTOSCROLL, VIEW_NOW_READING},
    {MENU_ORIENTATION_NORMAL, VIEW_MASK_ALL},
    {40041, VIEW_MASK_ALL},
    {40042, VIEW_MASK_ALL},
    {MENU_ORIENTATION_180, VIEW_MASK_ALL},
    {MENU_GO_TO_FIRST_PAGE, VIEW_NOW_READING},
    {40048, VIEW_NOW_READING},
    {40049, VIEW_NOW_READING},
    {MENU_GO_TO_LAST_PAGE, VIEW_NOW_READING},
    {MENU_GO_TO_PAGE_NUMBER, VIEW_NOW_READING},
    {MENU_GO_TO_BACK, 0x481},
    {MENU_GO_TO_FORWARD, 0x481},
    {MENU_GO_TO_TABLE_OF_CONTENTS, 0x481},
    {MENU_TOOLS_ADD_BOOKMARK, VIEW_NOW_READING},
    {MENU_TOOLS_ADD_ANNOTATION, VIEW_NOW_READING},
    {CMD_INSTALL_DEVICE, VIEW_MASK_ALL},
    {MENU_TOOLS_GET_BOOK_INFORMATION, 0x7d},
    {MENU_TOOLS_LOGON, VIEW_ONLINE_ACCOUNT},
    {MENU_TOOLS_LOGOUT, VIEW_ONLINE_ACCOUNT},
    {MENU_HELP_CUSTOMER_ONLINE_SUPPORT, VIEW_MASK_ALL},
    {MENU_HELP_KEYBOARD_SHORTCUTS, VIEW_MASK_ALL},
    {MENU_HELP_HOT_TIPS, VIEW_MASK_ALL},
    {MENU_HELP_PROVIDE_FEEDBACK, VIEW_MASK_ALL},
};

} // namespace

std::unique_ptr<Menu> load_main_menu()
{
    // The texts are set before the menu is handed out, so MainMenus::create attaches a bar that
    // already carries them. The test is needed because set_main_menu_texts takes a reference.
    std::unique_ptr<Menu> bar = load_menu(MENU_MAIN);
    if (bar)
        set_main_menu_texts(*bar);
    return bar;
}

void set_main_menu_texts(Menu& bar)
{
    // The three passes reach different items: the bar's own entries by position, then the popups
    // inside a drop-down by position, then the plain items by command.
    menu_set_texts(bar, BAR_TEXTS, uint32_t(std::size(BAR_TEXTS)));
    // Each row may name a different drop-down, so the entries go in one at a time. For {2,
    // {POPUP_STORES, 5020, 1}} the loop takes item 2 of the bar and gives text 5020 to item 5 of
    // its submenu. A row whose drop-down is absent or has no submenu is skipped.
    for (const SubPopupText& t : SUB_POPUP_TEXTS)
        if (MenuItem* drop_down = bar.at(t.drop_down); drop_down && drop_down->submenu)
            menu_set_texts(*drop_down->submenu, &t.entry, 1);
    // The call gets the whole bar although the items sit in its drop-downs, so it relies on the
    // search by command going down into submenus.
    menu_set_texts(bar, COMMAND_TEXTS, uint32_t(std::size(COMMAND_TEXTS)));
}

// The span refers to the constant table itself and stays valid for the whole run. Four Help
// commands occur twice, with the same mask both times, so a search that stops at the first match
// gets the same answer as one that reads to the end.
std::span<const CommandMask> command_view_masks()
{
    return VIEW_MASKS;
}

void enable_commands_for_view(MenuManager& menus, uint32_t kind)
{
    // One shared bit is enough. Mask 0x14 has bits 0x10 and 0x04, so kind 0x04 enables the command
    // and kind 0x01 disables it. A mask of 0, as for CMD_OPEN_ADDRESS, disables the command for
    // every kind. Where a command is listed twice the later row decides, so both rows must keep
    // the same mask.
    for (const CommandMask& m : VIEW_MASKS)
        menus.enable_item(m.command, (m.mask & kind) != 0);
}

void fill_popup_menu(Menu& popup, uint32_t position, PopupFillers& fillers)
{
    // The position alone does not identify a popup: View itself is item 2 of the bar, the same
    // number as POPUP_INSTALL_DEVICE. The item count keeps such a full menu from being emptied. It
    // also means that a popup filled with two or more items keeps them at the next opening, while
    // one with none or one is built again.
    if (popup.items.size() > 1)
        return;
    // The placeholder goes first, so that a filler starts from an empty popup. This happens before
    // the position is looked at.
    popup.items.clear();
    switch (position) {
    case POPUP_SEND_TO:
        fillers.send_to_menu(popup);
        break;
    case POPUP_STORES:
        fillers.store_menu(popup);
        break;
    case POPUP_INSTALL_DEVICE:
        fillers.install_menu(popup);
        break;
    default:
        break; // left empty
    }
}

// ---- the main frame's menus ----

MainMenus::MainMenus(PopupFillers& fillers)
    : m_fillers(fillers)
{
}

MainMenus::~MainMenus()
{
    // The window was given the address of m_accelerators, which dies with this object, so the
    // registration is withdrawn while the table still exists. Without create there is no window
    // and nothing to withdraw.
    if (m_window)
        set_window_accelerators(m_window, nullptr);
}

bool MainMenus::create(WindowHandle main_window)
{
    // Set before the menu is attached, so it is also set when create returns false.
    m_window = main_window;
    // The manager takes over the loaded menu, and the later item calls go through it. A result of
    // 0 ends create before the accelerators are loaded or registered.
    if (m_manager.attach(main_window, load_main_menu()) == 0)
        return false;
    m_accelerators = load_accelerators(ACCELERATORS_MAIN);
    // The window gets a pointer to the member, not a table of its own, so this object must stay at
    // its address until the destructor clears the pointer.
    set_window_accelerators(main_window, &m_accelerators);
    return true;
}

void MainMenus::set_item_text(uint32_t command, const String& text)
{
    // Before a menu is attached, or for a command that has no item in it, the call changes
    // nothing.
    if (MenuItem* item = m_manager.menu() ? m_manager.menu()->find_command(command) : nullptr)
        item->text = utf16_of(text);
}

void MainMenus::enable_commands_for_view(int32_t kind)
{
    // The qualifier is required: inside the class the plain name finds this member and hides the
    // free function. The conversion keeps the bits, so a kind of -1 would become 0xFFFFFFFF and
    // enable every command whose mask is not 0.
    quil::enable_commands_for_view(m_manager, uint32_t(kind));
}

bool MainMenus::translate_accelerator(const Message& msg)
{
    // False before create, so the message loop goes on to handle the message in the ordinary way.
    return m_window && platform::translate_accelerator(m_window, m_accelerators, msg);
}

void MainMenus::draw_item(intptr_t item)
{
    // WM_DRAWITEM passes a pointer to the structure in its lparam and is also sent for owner-drawn
    // controls. Those, and a null pointer, are ignored here.
    if (auto* d = reinterpret_cast<const DrawItemStruct*>(item); d && d->ctl_type == ODT_MENU)
        m_manager.draw_item(*d);
}

void MainMenus::measure_item(intptr_t item)
{
    // Not const, unlike in draw_item, because WM_MEASUREITEM is answered by writing the item's
    // size into the structure.
    if (auto* m = reinterpret_cast<MeasureItemStruct*>(item); m && m->ctl_type == ODT_MENU)
        m_manager.measure_item(m_window, *m);
}

void MainMenus::fill_popup_menu(uintptr_t menu, intptr_t position)
{
    // The value is taken as the address of a Menu object, not as a system menu handle, so the
    // caller must pass a live one; 0 is ignored. The low word of the WM_INITMENUPOPUP lparam is
    // the position and the high word is the window-menu flag, so 0x00010002 gives position 2.
    if (auto* popup = reinterpret_cast<Menu*>(menu))
        quil::fill_popup_menu(*popup, uint32_t(position & 0xFFFF), m_fillers);
}

} // namespace quil
