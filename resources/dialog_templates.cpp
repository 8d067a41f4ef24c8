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

// Later dialogs of the shell list their tables here, in order of number.
constexpr std::array<const DialogTemplate*, 4> TABLES {&GO_TO_PAGE, &NOTE, &FEED_URL, &ABOUT};

} // namespace

const platform::DialogTemplate* dialog_template(uint32_t id)
{
    auto it = std::lower_bound(TABLES.begin(), TABLES.end(), id,
        [](const platform::DialogTemplate* t, uint32_t key) { return t->id < key; });
    return it != TABLES.end() && (*it)->id == id ? *it : nullptr;
}

} // namespace quil
