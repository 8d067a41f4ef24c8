// The native dialog kit's vocabulary: dialog tables (controls by id, kind,
// string id and a rectangle in dialog units), the dialog, control, sheet
// and notification messages in the system's numbering, the sheet's button
// ids and the message-box styles and answers.
#pragma once

#include "platform/loop/window.h"
#include "platform/ui/window_messages.h"

#include <cstdint>

namespace quil::platform {

// ---- dialog tables ----

enum class ControlKind : uint8_t {
    static_text,
    edit,
    edit_multiline,
    edit_password,
    push_button,
    default_button, // a push button that Enter presses
    check_box,
    radio_button, // a radio group runs from a radio with group_start to the next one
    group_box,
    combo_list, // drop-down list, no typing
    combo_editable,
    combo_sorted, // drop-down list kept in order of the texts
    list_box,
    trackbar,
    hyperlink, // a static text that HyperlinkStatic dresses as a link
    icon, // a static that shows an icon (STM_SETIMAGE)
};

constexpr uint8_t ITEM_GROUP_START = 0x01; // first control of a radio group
constexpr uint8_t ITEM_DISABLED = 0x02;
constexpr uint8_t ITEM_HIDDEN = 0x04;
constexpr uint8_t ITEM_NOTIFY = 0x08; // a static that reports clicks (SS_NOTIFY)
constexpr uint8_t ITEM_READ_ONLY = 0x10; // an edit that cannot be typed into

struct DialogItem {
    uint16_t id; // 0xFFFF (IDC_STATIC) for controls nobody addresses
    ControlKind kind;
    uint16_t string_id; // text from the string table; 0: none
    int16_t x, y, cx, cy; // dialog units
    uint8_t flags = 0;
};

struct DialogTemplate {
    uint16_t id; // the dialog resource number
    uint16_t caption_id; // string table; 0: none
    int16_t cx, cy; // dialog units
    const char16_t* font_face; // the dialog font
    int16_t font_points;
    const DialogItem* items;
    uint16_t item_count;
};

constexpr uint16_t IDC_STATIC = 0xFFFF;

// ---- messages ----

constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_GETFONT = 0x0031;
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr uint32_t WM_CTLCOLORBTN = 0x0135;
constexpr uint32_t WM_CTLCOLORDLG = 0x0136;
constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
constexpr uint32_t WM_DROPFILES = 0x0233;

constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;
constexpr uint32_t STM_SETIMAGE = 0x0172;
constexpr uint32_t STM_GETIMAGE = 0x0173;
constexpr uint32_t LB_ADDSTRING = 0x0180;
constexpr uint32_t LB_INSERTSTRING = 0x0181;
constexpr uint32_t LB_RESETCONTENT = 0x0184;
constexpr uint32_t LB_SETCURSEL = 0x0186;
constexpr uint32_t LB_GETCURSEL = 0x0188;
constexpr uint32_t LB_GETTEXT = 0x0189;
constexpr uint32_t LB_GETTEXTLEN = 0x018A;
constexpr uint32_t LB_GETCOUNT = 0x018B;
constexpr uint32_t CB_ADDSTRING = 0x0143;
constexpr uint32_t CB_GETCOUNT = 0x0146;
constexpr uint32_t CB_GETCURSEL = 0x0147;
constexpr uint32_t CB_GETLBTEXT = 0x0148;
constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
constexpr uint32_t CB_RESETCONTENT = 0x014B;
constexpr uint32_t CB_SETCURSEL = 0x014E;
constexpr uint32_t TBM_GETPOS = 0x0400;
constexpr uint32_t TBM_SETPOS = 0x0405;
constexpr uint32_t TBM_SETRANGE = 0x0406;
constexpr uint32_t TBM_GETRANGEMIN = 0x0401;
constexpr uint32_t TBM_GETRANGEMAX = 0x0402;

constexpr intptr_t CB_ERR = -1;
constexpr intptr_t LB_ERR = -1;
constexpr intptr_t BST_UNCHECKED = 0;
constexpr intptr_t BST_CHECKED = 1;

// Notification codes in the high word of WM_COMMAND's wparam.
constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t STN_CLICKED = 0;
constexpr uint32_t CBN_SELCHANGE = 1;
constexpr uint32_t LBN_SELCHANGE = 1;
constexpr uint32_t EN_CHANGE = 0x0300;
constexpr uint32_t TB_THUMBPOSITION = 4;
// The thumb dragged (each step of a slide) and the slide ended.
constexpr uint32_t TB_THUMBTRACK = 5;
constexpr uint32_t TB_ENDTRACK = 8;

inline uintptr_t make_wparam(uint32_t lo, uint32_t hi)
{
    return uintptr_t((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
inline uint32_t low_word(uintptr_t v)
{
    return uint32_t(v & 0xFFFF);
}
inline uint32_t high_word(uintptr_t v)
{
    return uint32_t((v >> 16) & 0xFFFF);
}

// Command ids of the standard buttons.
constexpr uint32_t IDOK = 1;
constexpr uint32_t IDCANCEL = 2;
constexpr uint32_t IDYES = 6;
constexpr uint32_t IDNO = 7;
constexpr uint32_t IDHELP = 9;

// WM_NOTIFY's lparam.
struct NotifyHeader {
    WindowHandle from = nullptr;
    uintptr_t id = 0;
    int32_t code = 0;
};

// ---- property sheets and wizards ----

constexpr int32_t PSN_SETACTIVE = -200;
constexpr int32_t PSN_KILLACTIVE = -201;
constexpr int32_t PSN_APPLY = -202;
constexpr int32_t PSN_RESET = -203;
constexpr int32_t PSN_HELP = -205;
constexpr int32_t PSN_WIZBACK = -206;
constexpr int32_t PSN_WIZNEXT = -207;
constexpr int32_t PSN_WIZFINISH = -208;
constexpr int32_t PSN_QUERYCANCEL = -209;
constexpr intptr_t PSNRET_NOERROR = 0;
constexpr intptr_t PSNRET_INVALID = 1;
constexpr intptr_t PSNRET_INVALID_NOCHANGEPAGE = 2;

constexpr uint32_t PSM_PRESSBUTTON = WM_USER + 112;
constexpr uint32_t PSBTN_BACK = 0;
constexpr uint32_t PSBTN_NEXT = 1;
constexpr uint32_t PSBTN_FINISH = 2;
constexpr uint32_t PSBTN_OK = 3;
constexpr uint32_t PSBTN_CANCEL = 5;

// Buttons of the sheet window.
constexpr uint32_t ID_SHEET_OK = IDOK;
constexpr uint32_t ID_SHEET_CANCEL = IDCANCEL;
constexpr uint32_t ID_SHEET_HELP = IDHELP;
constexpr uint32_t ID_WIZBACK = 12323;
constexpr uint32_t ID_WIZNEXT = 12324;
constexpr uint32_t ID_WIZFINISH = 12325;

// Page flags.
constexpr uint32_t PSP_USETITLE = 0x00000008;
constexpr uint32_t PSP_HASHELP = 0x00000020;
constexpr uint32_t PSP_HIDEHEADER = 0x00000800;
constexpr uint32_t PSP_USEHEADERTITLE = 0x00001000;
constexpr uint32_t PSP_USEHEADERSUBTITLE = 0x00002000;
// Sheet flags.
constexpr uint32_t PSH_PROPSHEETPAGE = 0x00000008;
constexpr uint32_t PSH_NOAPPLYNOW = 0x00000080;
constexpr uint32_t PSH_HASHELP = 0x00000200;
constexpr uint32_t PSH_WIZARD97 = 0x01000000;

// ---- message boxes ----

constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_OKCANCEL = 0x00000001;
constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
constexpr uint32_t MB_YESNO = 0x00000004;
constexpr uint32_t MB_ICONERROR = 0x00000010;
constexpr uint32_t MB_ICONQUESTION = 0x00000020;
constexpr uint32_t MB_ICONWARNING = 0x00000030;
constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
constexpr uint32_t MB_TYPEMASK = 0x0000000F;
constexpr uint32_t MB_ICONMASK = 0x000000F0;

// The four styles callers ask a message box for by number (pages, the frame,
// the reader controller and the main window pass them on as they stand).
enum MessageStyle : int32_t {
    MESSAGE_INFORMATION = 0,
    MESSAGE_WARNING = 1,
    MESSAGE_ERROR = 2,
    MESSAGE_QUESTION = 3, // with OK and Cancel
};
constexpr bool is_message_style(int32_t style)
{
    return style >= MESSAGE_INFORMATION && style <= MESSAGE_QUESTION;
}
// The box flags a style is shown with: its icon, and its buttons.
constexpr uint32_t message_box_flags(MessageStyle style)
{
    constexpr uint32_t flags[]
        = {MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR, MB_ICONQUESTION | MB_OKCANCEL};
    return flags[style];
}

} // namespace quil::platform

namespace quil {
using platform::MessageStyle;
using enum platform::MessageStyle;
} // namespace quil
