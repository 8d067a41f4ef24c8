// The dialog tables, sorted by resource number.
#include "resources/dialog_templates.h"

#include "resources/string_ids.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quil {

namespace {

using platform::ControlKind;
using platform::DialogItem;
using platform::DialogTemplate;

// The address dialog: a prompt over one line of text, a check box and a
// Browse button its callers may hide, OK and Cancel, and an icon.
const DialogItem FEED_URL_ITEMS[] = {
    {1093, ControlKind::icon, 0, 7, 7, 21, 20},
    {1092, ControlKind::static_text, 0, 36, 8, 200, 10},
    {1032, ControlKind::edit, 0, 36, 20, 200, 13},
    {1030, ControlKind::check_box, 0, 36, 38, 140, 10},
    {1031, ControlKind::push_button, 0, 186, 36, 50, 14},
    {1, ControlKind::default_button, 0, 132, 56, 50, 14},
    {2, ControlKind::push_button, 0, 186, 56, 50, 14},
};
const DialogTemplate FEED_URL {DIALOG_FEED_URL, 0, 244, 77, u"MS Shell Dlg", 8, FEED_URL_ITEMS,
    uint16_t(std::size(FEED_URL_ITEMS))};

// The go-to-page dialog: its prompt, the range of pages, the page number
// field, the "Go to" button and Cancel.
const DialogItem GO_TO_PAGE_ITEMS[] = {
    {1052, ControlKind::static_text, STR_ENTER_A_PAGE_NUMBER, 7, 7, 110, 10},
    {1029, ControlKind::static_text, 0, 120, 7, 50, 10},
    {1021, ControlKind::edit, 0, 7, 20, 110, 13},
    {1023, ControlKind::default_button, STR_GO_TO_5171, 120, 19, 50, 14},
    {2, ControlKind::push_button, STR_CANCEL, 120, 37, 50, 14},
};
const DialogTemplate GO_TO_PAGE {DIALOG_GO_TO_PAGE, STR_GO_TO_PAGE, 177, 58, u"MS Shell Dlg", 8,
    GO_TO_PAGE_ITEMS, uint16_t(std::size(GO_TO_PAGE_ITEMS))};

// The note of an annotation: the text written, then "Delete" and "Close".
const DialogItem NOTE_ITEMS[] = {
    {1059, ControlKind::edit_multiline, 0, 7, 7, 152, 42},
    {20004, ControlKind::push_button, 0, 57, 54, 50, 14},
    {1, ControlKind::default_button, 0, 109, 54, 50, 14},
};
const DialogTemplate NOTE {
    DIALOG_NOTE, 0, 166, 75, u"Tahoma", 8, NOTE_ITEMS, uint16_t(std::size(NOTE_ITEMS))};

// The About box's page: its title on the header band, the product, the
// version line and the licence text.
const DialogItem ABOUT_ITEMS[] = {
    {1089, ControlKind::static_text, 0, 10, 8, 250, 14},
    {1091, ControlKind::static_text, 0, 10, 44, 300, 10},
    {1087, ControlKind::static_text, 0, 10, 56, 300, 10},
    {1086, ControlKind::edit_multiline, 0, 10, 70, 300, 100, platform::ITEM_READ_ONLY},
};
const DialogTemplate ABOUT {
    DIALOG_ABOUT, 0, 320, 200, u"MS Shell Dlg", 8, ABOUT_ITEMS, uint16_t(std::size(ABOUT_ITEMS))};

// The eNews page of the options: how often and when the news are fetched.
const DialogItem NEWS_OPTIONS_ITEMS[] = {
    {1092, ControlKind::group_box, STR_SELECT_THE_PERIODICITY_OF_ENEWS, 7, 7, 303, 89},
    {1093, ControlKind::icon, 0, 17, 24, 20, 20},
    {1046, ControlKind::combo_list, 0, 45, 25, 98, 67},
    {1118, ControlKind::static_text, STR_AT, 156, 27, 15, 11},
    {1047, ControlKind::combo_editable, 0, 176, 25, 38, 120},
    {1052, ControlKind::check_box, STR_MONDAY, 45, 52, 54, 8},
    {1053, ControlKind::check_box, STR_TUESDAY, 103, 52, 54, 8},
    {1054, ControlKind::check_box, STR_WEDNESDAY, 168, 52, 54, 8},
    {1055, ControlKind::check_box, STR_THURSDAY, 45, 70, 54, 8},
    {1056, ControlKind::check_box, STR_FRIDAY, 103, 70, 54, 8},
    {1057, ControlKind::check_box, STR_SATURDAY, 168, 70, 54, 8},
    {1058, ControlKind::check_box, STR_SUNDAY, 234, 70, 54, 8},
};
const DialogTemplate NEWS_OPTIONS {DIALOG_NEWS_OPTIONS, 0, 320, 210, u"MS Sans Serif", 8,
    NEWS_OPTIONS_ITEMS, uint16_t(std::size(NEWS_OPTIONS_ITEMS))};

// The Connections page of the options: the proxy.
const DialogItem CONNECTION_OPTIONS_ITEMS[] = {
    {1092, ControlKind::group_box, STR_PLEASE_SELECT_YOUR_PROXY_CONFIGURATION, 7, 7, 303, 163},
    {1093, ControlKind::icon, 0, 18, 23, 20, 20},
    {1004, ControlKind::radio_button, STR_DO_NOT_USE_ANY_PROXY, 54, 28, 180, 10,
        platform::ITEM_GROUP_START},
    {1005, ControlKind::radio_button, STR_USE_INTERNET_EXPLORER_PROXY_CONFIGURATION, 54, 50, 180,
        10},
    {1006, ControlKind::radio_button, STR_USE_THIS_PROXY, 54, 72, 180, 10},
    {1103, ControlKind::static_text, 0, 72, 91, 30, 8},
    {1032, ControlKind::edit, 0, 106, 89, 84, 14},
    {1104, ControlKind::static_text, 0, 196, 91, 18, 8},
    {1031, ControlKind::edit, 0, 224, 89, 32, 14},
    {1105, ControlKind::static_text, 0, 72, 111, 89, 14},
    {1025, ControlKind::edit, 0, 168, 110, 90, 14},
    {1106, ControlKind::static_text, 0, 72, 135, 89, 14},
    {1030, ControlKind::edit_password, 0, 168, 135, 90, 14},
};
const DialogTemplate CONNECTION_OPTIONS {DIALOG_CONNECTION_OPTIONS, 0, 320, 210, u"MS Sans Serif",
    8, CONNECTION_OPTIONS_ITEMS, uint16_t(std::size(CONNECTION_OPTIONS_ITEMS))};

// The General page of the options.
const DialogItem GENERAL_OPTIONS_ITEMS[] = {
    {1101, ControlKind::group_box, STR_STARTUP, 18, 11, 272, 72},
    {1093, ControlKind::icon, 0, 31, 23, 20, 20},
    {1102, ControlKind::static_text, STR_AT_STARTUP_OPEN, 62, 39, 82, 13},
    {1001, ControlKind::combo_list, 0, 150, 38, 74, 49},
    {1123, ControlKind::check_box, 0, 18, 109, 246, 12},
    {1056, ControlKind::check_box, STR_BLINK_SYSTEM_TRAY_ICON_WHEN, 18, 131, 171, 13},
    {1078, ControlKind::check_box, 0, 18, 151, 171, 14},
    {1079, ControlKind::check_box, 0, 18, 173, 171, 14},
};
const DialogTemplate GENERAL_OPTIONS {DIALOG_GENERAL_OPTIONS, 0, 320, 210, u"MS Sans Serif", 8,
    GENERAL_OPTIONS_ITEMS, uint16_t(std::size(GENERAL_OPTIONS_ITEMS))};

// The Summary page of a book's properties: the file's facts and the Reset
// of its read count.
const DialogItem BOOK_SUMMARY_ITEMS[] = {
    {1046, ControlKind::static_text, 0, 7, 10, 70, 9},
    {1042, ControlKind::static_text, 0, 80, 10, 160, 9},
    {1008, ControlKind::static_text, 0, 7, 24, 70, 9},
    {1039, ControlKind::static_text, 0, 80, 24, 160, 9},
    {1009, ControlKind::static_text, 0, 7, 38, 70, 9},
    {1037, ControlKind::static_text, 0, 80, 38, 160, 9},
    {1010, ControlKind::static_text, 0, 7, 52, 70, 9},
    {1038, ControlKind::static_text, 0, 80, 52, 160, 9},
    {1011, ControlKind::static_text, 0, 7, 66, 70, 9},
    {1040, ControlKind::static_text, 0, 80, 66, 60, 9},
    {1045, ControlKind::push_button, STR_RESET, 150, 63, 50, 14},
    {1012, ControlKind::static_text, 0, 7, 84, 70, 9},
    {1041, ControlKind::static_text, 0, 80, 84, 160, 27},
    {1047, ControlKind::static_text, 0, 7, 116, 70, 9},
    {1043, ControlKind::static_text, 0, 80, 116, 160, 9},
    {1048, ControlKind::static_text, 0, 7, 130, 70, 9},
    {1044, ControlKind::static_text, 0, 80, 130, 160, 9},
};
const DialogTemplate BOOK_SUMMARY {DIALOG_BOOK_SUMMARY, 0, 252, 218, u"MS Shell Dlg", 8,
    BOOK_SUMMARY_ITEMS, uint16_t(std::size(BOOK_SUMMARY_ITEMS))};

// The General page of a book's properties: the texts the user may edit.
const DialogItem BOOK_GENERAL_ITEMS[] = {
    {1049, ControlKind::static_text, 0, 7, 9, 60, 9},
    {1014, ControlKind::edit, 0, 70, 7, 175, 13},
    {1007, ControlKind::static_text, 0, 7, 27, 60, 9},
    {1015, ControlKind::edit, 0, 70, 25, 175, 13},
    {1050, ControlKind::static_text, 0, 7, 45, 60, 9},
    {1016, ControlKind::edit, 0, 70, 43, 175, 13},
    {1051, ControlKind::static_text, 0, 7, 63, 60, 9},
    {1017, ControlKind::combo_editable, 0, 70, 61, 175, 80},
    {1052, ControlKind::static_text, 0, 7, 81, 60, 9},
    {1018, ControlKind::combo_editable, 0, 70, 79, 175, 80},
    {1053, ControlKind::static_text, 0, 7, 99, 60, 9},
    {1025, ControlKind::edit_multiline, 0, 70, 97, 175, 110},
};
const DialogTemplate BOOK_GENERAL {DIALOG_BOOK_GENERAL, 0, 252, 218, u"MS Shell Dlg", 8,
    BOOK_GENERAL_ITEMS, uint16_t(std::size(BOOK_GENERAL_ITEMS))};

// The Reading page of the options: font, colours and layout of the book.
const DialogItem READING_OPTIONS_ITEMS[] = {
    {1107, ControlKind::group_box, 0, 7, 7, 303, 75},
    {1110, ControlKind::static_text, STR_FONT_SIZE, 44, 22, 64, 10},
    {1039, ControlKind::trackbar, 0, 116, 18, 180, 19},
    {1111, ControlKind::static_text, STR_FONT_FAMILY, 44, 42, 66, 13},
    {1017, ControlKind::combo_sorted, 0, 116, 39, 111, 134},
    {1059, ControlKind::check_box, STR_ENABLE_CLEARTYPE, 44, 60, 79, 10},
    {1054, ControlKind::check_box, STR_UNDERLINE_LINKS, 162, 60, 79, 10},
    {1108, ControlKind::group_box, STR_COLORS, 7, 87, 303, 54},
    {1112, ControlKind::static_text, STR_TEXT_COLOR, 44, 104, 65, 10},
    {1055, ControlKind::push_button, 0, 116, 103, 16, 12},
    {1114, ControlKind::static_text, STR_BACKGROUND_COLOR, 162, 104, 67, 10},
    {1057, ControlKind::push_button, 0, 236, 103, 16, 12},
    {1113, ControlKind::static_text, STR_HIGHLIGHT_COLOR, 44, 123, 66, 10},
    {1056, ControlKind::push_button, 0, 116, 121, 16, 12},
    {1115, ControlKind::static_text, STR_MODIFY_COLOR, 162, 124, 47, 10},
    {1058, ControlKind::push_button, 0, 236, 121, 16, 12},
    {1109, ControlKind::group_box, STR_LAYOUT, 7, 144, 303, 61},
    {1116, ControlKind::static_text, STR_MARGINS, 44, 158, 31, 10},
    {1061, ControlKind::combo_list, 0, 93, 156, 62, 14},
    {1117, ControlKind::static_text, STR_LINE_SPACING, 162, 158, 50, 12},
    {1020, ControlKind::combo_list, 0, 236, 158, 66, 15},
    {1060, ControlKind::check_box, STR_FULL_JUSTIFICATION, 44, 183, 71, 10},
};
const DialogTemplate READING_OPTIONS {DIALOG_READING_OPTIONS, 0, 320, 210, u"MS Sans Serif", 8,
    READING_OPTIONS_ITEMS, uint16_t(std::size(READING_OPTIONS_ITEMS))};

// The confirmation asked before a book file is deleted.
const DialogItem DELETE_BOOK_ITEMS[] = {
    {1124, ControlKind::icon, 0, 7, 7, 21, 20},
    {1092, ControlKind::static_text, 0, 36, 9, 180, 20},
    {1041, ControlKind::check_box, 0, 36, 34, 180, 10},
    {1, ControlKind::default_button, 0, 112, 52, 50, 14},
    {2, ControlKind::push_button, 0, 166, 52, 50, 14},
};
const DialogTemplate DELETE_BOOK {DIALOG_DELETE_BOOK, STR_QUILLSTONE_READER, 224, 73,
    u"MS Shell Dlg", 8, DELETE_BOOK_ITEMS, uint16_t(std::size(DELETE_BOOK_ITEMS))};

// The welcome page of an empty library: its title on the header band, the
// text, the icon, the button to the store and "Do not show again".
const DialogItem WELCOME_ITEMS[] = {
    {1089, ControlKind::static_text, 0, 10, 8, 250, 14},
    {1124, ControlKind::icon, 0, 10, 46, 32, 32},
    {1127, ControlKind::static_text, 0, 50, 46, 250, 60},
    {1021, ControlKind::push_button, 0, 50, 112, 100, 14},
    {1125, ControlKind::check_box, 0, 10, 160, 200, 10},
};
const DialogTemplate WELCOME {DIALOG_WELCOME, 0, 320, 200, u"MS Shell Dlg", 8, WELCOME_ITEMS,
    uint16_t(std::size(WELCOME_ITEMS))};

// The logon page: the account of a store, its user name and password.
const DialogItem LOGON_ITEMS[] = {
    {1089, ControlKind::static_text, 0, 10, 8, 250, 14},
    {1080, ControlKind::static_text, 0, 60, 44, 240, 20},
    {1124, ControlKind::icon, 0, 10, 44, 32, 32},
    {1095, ControlKind::static_text, 0, 60, 70, 80, 10},
    {1079, ControlKind::edit, 0, 140, 68, 120, 14},
    {1096, ControlKind::static_text, 0, 60, 88, 80, 10},
    {1050, ControlKind::edit_password, 0, 140, 86, 120, 14},
    {1077, ControlKind::hyperlink, 0, 140, 104, 120, 10, platform::ITEM_NOTIFY},
    {1097, ControlKind::static_text, 0, 60, 122, 80, 10},
    {1017, ControlKind::combo_list, 0, 140, 120, 120, 60},
    {1078, ControlKind::check_box, 0, 60, 142, 200, 10},
    {1083, ControlKind::static_text, 0, 60, 160, 200, 10, platform::ITEM_HIDDEN},
    {1021, ControlKind::push_button, 0, 60, 174, 100, 14, platform::ITEM_HIDDEN},
};
const DialogTemplate LOGON {
    DIALOG_LOGON, 0, 310, 203, u"MS Sans Serif", 8, LOGON_ITEMS, uint16_t(std::size(LOGON_ITEMS))};

// Later dialogs of the shell list their tables here, in order of number.
constexpr std::array<const DialogTemplate*, 13> TABLES {&GO_TO_PAGE, &NOTE, &LOGON, &NEWS_OPTIONS,
    &CONNECTION_OPTIONS, &GENERAL_OPTIONS, &BOOK_SUMMARY, &BOOK_GENERAL, &FEED_URL,
    &READING_OPTIONS, &DELETE_BOOK, &ABOUT, &WELCOME};

} // namespace

const platform::DialogTemplate* dialog_template(uint32_t id)
{
    auto it = std::lower_bound(TABLES.begin(), TABLES.end(), id,
        [](const platform::DialogTemplate* t, uint32_t key) { return t->id < key; });
    return it != TABLES.end() && (*it)->id == id ? *it : nullptr;
}

} // namespace quil
