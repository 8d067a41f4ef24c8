// Native child controls on the program's own windows: an edit (class
// "EDIT"; one line, or several with ES_MULTILINE), a drop-down list
// ("COMBOBOX") and a static text ("STATIC"), each a child window of the
// window system that a drawing surface places over its pixels (the
// dictionary lookup's input line, the text field of a note).
//
// What a control holds (text, selection, text limit, entries) and how it
// answers its messages is kept here, in the class procedures, so that a
// program that replaces an edit's procedure (set_window_proc) sees every
// key first and hands the rest on to the replaced one, as on the desktop
// system. A display backend only shows the controls (GTK: a GtkEntry or a
// GtkTextView, a GtkComboBoxText, a GtkLabel) and reports the user's own acts on them
// through the user_* calls below; without one they are headless, and tests
// drive them with deliver_key and the same calls.
//
// A multi-line edit keeps its line breaks as CR LF, which the caret keys,
// Backspace and Delete pass over as one; Return (and Ctrl+Return) types a
// line break and Tab a tab, Up and Down move a line, Home and End go to
// the ends of the caret's line (with Ctrl, of the whole text).
//
// Ctrl+A selects the whole text. Ctrl+X, Ctrl+C and Ctrl+V (and WM_CUT,
// WM_COPY, WM_PASTE) cut, copy and paste through the clipboard; a paste into a one-line edit stops
// at the text's first line break, and what passes the text limit is left out.
//
// Keys reach an edit as WM_KEYDOWN and WM_CHAR through the focus window,
// the same path as every other key of the program. A change of an edit's
// text is told to its parent as WM_COMMAND (EN_CHANGE in the high word of
// wparam, the control's id in the low word, the control in lparam); a
// choice in a drop-down list as CBN_SELCHANGE.
//
// User-interface thread only.
#pragma once

#include "platform/gfx/font.h"
#include "platform/ui/window_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quil::platform {

enum class NativeControlKind : uint8_t { none, edit, combo_box, static_text };

constexpr char NATIVE_EDIT_CLASS[] = "EDIT";
constexpr char NATIVE_COMBO_BOX_CLASS[] = "COMBOBOX";
constexpr char NATIVE_STATIC_CLASS[] = "STATIC";

// Control styles.
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_NOHIDESEL = 0x0100;
constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;

// Control messages (the dialog kit's WM_GETTEXT, CB_ and EN_ numbers apply too).
constexpr uint32_t WM_SETREDRAW = 0x000B;
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t EM_GETSEL = 0x00B0; // wparam, lparam: uint32_t* start, end (may be null)
constexpr uint32_t EM_SETSEL = 0x00B1; // start, end; -1 as end: the text's end
constexpr uint32_t EM_LIMITTEXT = 0x00C5; // wparam: characters, 0 the largest limit
constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
// An edit's limit until EM_LIMITTEXT sets one.
constexpr uint32_t EDIT_DEFAULT_LIMIT = 30000;
constexpr uint32_t EDIT_LARGEST_LIMIT = 0x7FFFFFFE;

// Registers the three classes (a second call does nothing).
void register_native_controls();

// A control of the kind as a child of parent at a rectangle of the
// parent's client area, with the control id; WS_CHILD is added to the
// style. Null when the kind is none or the parent is no window.
WindowHandle create_native_control(NativeControlKind kind, uint32_t id, uint32_t style,
    const IntRect& rect, WindowHandle parent, const std::u16string& text = {});
// Whether an edit takes a key pressed with Ctrl itself (select all, cut,
// copy, paste) before the accelerators of the window it is on: true for
// 'A', 'X', 'C' and 'V' when the window is an edit.
bool edit_takes_control_key(WindowHandle window, uint32_t vk);
// none for a window that is no native control.
NativeControlKind native_control_kind(WindowHandle window);
// An edit made with ES_MULTILINE.
bool is_multiline_edit(WindowHandle window);
uint32_t native_control_id(WindowHandle control);
// The parent's child control with the id (GetDlgItem); null when none.
WindowHandle native_control_item(WindowHandle parent, uint32_t id);
// SetDlgItemText: the text of the parent's control with the id; false
// when there is no such control.
bool set_native_item_text(WindowHandle parent, uint32_t id, const std::u16string& text);
// Asks the control's parent for its colours again (WM_CTLCOLOREDIT or
// WM_CTLCOLORSTATIC with a device context in wparam and the control in
// lparam; the answer a const Brush*, or 0 for the display's own).
void refresh_native_control_colours(WindowHandle control);

// What a control holds, for display backends and tests; null for a window
// that is no native control. The text is the window's text.
struct NativeControlState {
    NativeControlKind kind = NativeControlKind::none;
    uint32_t id = 0;
    // Edit: the selection, start <= end, and the caret at one of its ends.
    uint32_t selection_start = 0, selection_end = 0, caret = 0;
    uint32_t limit = EDIT_DEFAULT_LIMIT;
    // Off after WM_SETREDRAW (false): the control is not shown anew.
    bool redraw = true;
    // Drop-down list: its entries and the chosen one (-1: none).
    std::vector<std::u16string> entries;
    int32_t selected = -1;
    // What the parent answered to WM_CTLCOLOREDIT (an edit) or
    // WM_CTLCOLORSTATIC (a static text) when the control was made: the
    // text colour it set and, when it gave a solid brush, the background.
    ColorRef text_colour = 0;
    std::optional<ColorRef> background;
    // The font of WM_SETFONT (wparam: a const LogFont*, null for none);
    // none: the display's own.
    std::optional<LogFont> font;
};
const NativeControlState* native_control_state(WindowHandle control);

// What changed on a control, for the backend to show.
enum class NativeChange { text, selection, entries, enabled, redraw, colours, font };

class NativeControlBackend {
public:
    virtual ~NativeControlBackend() = default;
    virtual void control_changed(WindowHandle control, NativeChange what) = 0;
};
// Null: headless. The backend must outlive its use.
void set_native_control_backend(NativeControlBackend* backend);

// ---- the user's acts on the display (backends and tests) ----

// A click or drag in an edit placed the caret or selected (start may be
// past end: the selection is kept in order).
void user_select_edit_text(WindowHandle edit, uint32_t start, uint32_t end);
// The user chose an entry of a drop-down list.
void user_choose_entry(WindowHandle combo_box, int32_t index);
// The user changed an edit's text on the display itself (a paste or a cut
// through the display's own menu, text dropped on it), the caret after it
// at caret (in UTF-16 units). A text past the limit is refused (false): the
// edit keeps its own, for the display to show again.
bool user_edit_text(WindowHandle edit, const std::u16string& text, uint32_t caret);

} // namespace quil::platform
