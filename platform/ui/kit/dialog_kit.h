// The native dialog kit: modal dialogs laid out from dialog tables,
// property sheets (OK and Cancel, no Apply) and Wizard97 sheets whose pages
// paint their own header bands, and the controls they hold, each a window
// addressed by its id inside its dialog. Message boxes and the file, folder
// and colour choosers go through the same backend.
//
// What a control holds (text, check, entries, selection, position, font,
// colours) and what happens when the user acts (press, type, select, slide,
// switch pages, close) is the kit's own; a backend only shows it and reports
// the user's acts back through the user_* calls. Two backends: the GTK one
// (platform/ui/kit/gtk) and FakeDialogKit (tests). Without a backend every
// dialog fails to open (-1) and every message box answers 0.
//
// The user-interface thread owns every dialog.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/ui/dropped_files.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_system.h"

#include <functional>
#include <string>
#include <vector>

namespace quil::platform {

// Dialog procedures answer true (non-zero) when they handled the message;
// results of notifications go through set_dialog_result.
using DialogProc
    = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Texts of string ids; an unknown id gives an empty text.
using TextLookup = std::function<std::u16string(uint32_t id)>;
// The text of a string id through the lookup: empty for id 0 (no text) and
// without a lookup.
std::u16string lookup_text(const TextLookup& texts, uint32_t id);

struct FileChooserRequest {
    WindowHandle owner = nullptr;
    bool open = true; // false: save (asks before replacing an existing file)
    // Pairs of a description and its patterns ("*.prc;*.pdb").
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    std::u16string folder; // initial folder, may be empty
};

// What changed on a control, for the backend to show.
enum class ControlChange {
    text,
    check,
    entries,
    selection,
    position,
    enabled,
    visible,
    font,
    colours,
    image,
    focus,
    cursor,
    painted
};

class KitBackend {
public:
    virtual ~KitBackend() = default;
    // Average character width and character height of the dialog font, the
    // base of dialog units.
    virtual void dialog_font_metrics(
        const std::u16string& face, int points, int32_t& average_width, int32_t& height)
        = 0;
    // A dialog or sheet window with its controls exists (not yet shown).
    virtual void dialog_created(WindowHandle dialog) { }
    virtual void dialog_destroyed(WindowHandle dialog) { }
    virtual void control_changed(WindowHandle control, ControlChange what) { }
    // A page of a sheet became the shown one (its window, background and controls are ready).
    virtual void page_shown(WindowHandle sheet, WindowHandle page) { }
    // The page's background surface was painted again.
    virtual void background_changed(WindowHandle page) { }
    virtual void window_moved(WindowHandle dialog) { }
    // A dialog went above every other window or back among them (is_kit_topmost).
    virtual void topmost_changed(WindowHandle dialog) { }
    // Handles user input until the dialog has ended (dialog_ended).
    virtual void run_modal(WindowHandle dialog) = 0;
    // IDOK, IDCANCEL, IDYES or IDNO; 0 when no box could be shown.
    virtual int message_box(WindowHandle owner, const std::u16string& text,
        const std::u16string& caption, uint32_t style)
        = 0;
    virtual bool choose_file(const FileChooserRequest& request, std::u16string& path) = 0;
    virtual bool choose_folder(WindowHandle owner, const std::u16string& title,
        const std::u16string& initial, std::u16string& folder)
        = 0;
    // custom: the chooser's 16 custom colours, shown and changed by the user.
    virtual bool choose_colour(WindowHandle owner, ColorRef& colour, ColorRef* custom) = 0;
    // The screen size that centring uses.
    virtual IntRect screen_rect() { return {0, 0, 1920, 1080}; }
    // Dots per inch of the screen (the system's LOGPIXELSX and LOGPIXELSY).
    virtual int32_t screen_dpi() { return 96; }
    // The face names of the installed font families.
    virtual std::vector<std::u16string> font_families() { return {}; }
};

// Null: no kit (dialogs fail). The backend must outlive its use.
void set_kit_backend(KitBackend* backend);
KitBackend* kit_backend();

// ---- dialogs ----

// Runs a modal dialog: WM_INITDIALOG carries param; gives what end_dialog
// was called with, -1 when the dialog could not be made.
intptr_t dialog_box(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc,
    intptr_t param, const TextLookup& texts);
bool end_dialog(WindowHandle dialog, intptr_t result);
// The window a dialog was run for; it stays in front of that window.
WindowHandle kit_dialog_owner(WindowHandle dialog);
// A dialog above every other window (the desktop's "keep above"), or back
// among them.
bool set_kit_topmost(WindowHandle dialog, bool topmost);
bool is_kit_topmost(WindowHandle dialog);
bool dialog_ended(WindowHandle dialog);
bool is_kit_dialog(WindowHandle window);
bool is_kit_control(WindowHandle window);
// The result a dialog procedure gives a notification (DWL_MSGRESULT).
void set_dialog_result(WindowHandle dialog, intptr_t result);
intptr_t dialog_result(WindowHandle dialog);

WindowHandle get_dlg_item(WindowHandle dialog, uint32_t id);
uint32_t get_dlg_ctrl_id(WindowHandle control);
ControlKind control_kind(WindowHandle control);
uint8_t control_flags(WindowHandle control); // ITEM_*
// The control's rectangle in pixels inside its dialog.
IntRect control_rect(WindowHandle control);
std::vector<WindowHandle> dialog_controls(WindowHandle dialog);
// Sends a control message (BM_, CB_, LB_, TBM_, WM_SETTEXT ...) to a control of the dialog.
intptr_t send_dlg_item_message(
    WindowHandle dialog, uint32_t id, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Texts of dialogs and controls (WM_SETTEXT through the window's procedure).
bool set_kit_text(WindowHandle window, const std::u16string& text);
std::u16string kit_text(WindowHandle window);
bool enable_control(WindowHandle control, bool enable);
bool is_control_enabled(WindowHandle control);
bool show_control(WindowHandle control, bool show);
bool is_control_visible(WindowHandle control);
bool set_kit_focus(WindowHandle control);
WindowHandle kit_focus(WindowHandle dialog);
// Moves the focus to the next control that takes it (WM_NEXTDLGCTL with
// flag false), or to the given control (flag true).
void next_dialog_control(WindowHandle dialog, WindowHandle control, bool to_control);

// The font the dialog's table names (the default of its controls).
const LogFont* dialog_font(WindowHandle dialog);
// Clicks on a static reach its dialog as STN_CLICKED (SS_NOTIFY).
void set_control_notify(WindowHandle control, bool notify);

// The font of a control (WM_SETFONT carries a const LogFont*; null: the dialog font).
const LogFont* control_font(WindowHandle control);
// What the control's parent answered to its WM_CTLCOLOR* message.
struct ControlColours {
    ColorRef text = 0;
    bool transparent = false;
    bool has_brush = false; // the parent gave a brush ...
    Brush brush; // ... this one
    IntPoint brush_origin;
};
ControlColours control_colours(WindowHandle control);
// Asks the control's parent for its colours again (after a font or state change).
void refresh_control_colours(WindowHandle control);
// STM_SETIMAGE: an icon by resource id (0: none) and size.
uint32_t control_image(WindowHandle control, int32_t* size = nullptr);

// A control that paints itself (a subclassed static): what it drew last.
struct PaintedText {
    std::u16string text;
    ColorRef colour = 0;
    LogFont font;
    Brush background;
};
void paint_control_text(WindowHandle control, const PaintedText& paint);
const PaintedText* control_painted_text(WindowHandle control); // null: the kit draws it
// The cursor over a control (0: the arrow).
CursorHandle set_control_cursor(WindowHandle control, CursorHandle cursor);
CursorHandle control_cursor(WindowHandle control);
// The pointer capture among the kit's controls: moves go to the capturing control.
WindowHandle kit_set_capture(WindowHandle control);
bool kit_release_capture();
WindowHandle kit_capture();

// Entries of combo boxes and lists, and the range of a trackbar.
std::vector<std::u16string> control_entries(WindowHandle control);
int32_t control_selection(WindowHandle control);
void trackbar_range(WindowHandle control, int32_t& min, int32_t& max);

// Window properties (SetProp): named values per kit window.
bool set_prop(WindowHandle window, const char* name, intptr_t value);
intptr_t get_prop(WindowHandle window, const char* name);
intptr_t remove_prop(WindowHandle window, const char* name);

// Placement of dialogs and sheets on the screen.
IntRect kit_window_rect(WindowHandle dialog);
bool move_kit_window(WindowHandle dialog, int32_t x, int32_t y);
IntRect kit_screen_rect();

// The background of a dialog or page: WM_ERASEBKGND gives the procedure a
// context over this surface; a procedure that does not paint it leaves the
// dialog colour.
const Surface* dialog_background(WindowHandle dialog);
void repaint_background(WindowHandle dialog);
constexpr ColorRef DIALOG_COLOUR = 0xF0F0F0;

// ---- property sheets ----

struct SheetPageSpec {
    uint32_t flags = 0; // PSP_*
    const DialogTemplate* dialog = nullptr;
    DialogProc proc = nullptr;
    std::u16string title;
    std::u16string header_title;
    std::u16string header_subtitle;
    intptr_t param
        = 0; // the page's own value; WM_INITDIALOG's lparam points at this page description
};

struct SheetSpec {
    uint32_t flags = 0; // PSH_*
    WindowHandle owner = nullptr;
    std::u16string caption;
    uint32_t icon_id = 0;
    uint32_t start_page = 0;
    std::vector<SheetPageSpec> pages;
    TextLookup texts;
};

// Runs a sheet: a positive value after OK or Finish, 0 after Cancel, -1
// when it could not be made (no pages, a page's template missing).
intptr_t property_sheet(const SheetSpec& sheet);
bool is_sheet(WindowHandle window);
// The pages that exist (a page exists once it was first shown).
WindowHandle sheet_page(WindowHandle sheet, uint32_t index);
uint32_t sheet_page_count(WindowHandle sheet);
int32_t sheet_active_page(WindowHandle sheet);
bool sheet_is_wizard(WindowHandle sheet);
std::u16string sheet_page_title(WindowHandle sheet, uint32_t index);

// ---- the user's acts (backends and tests) ----

// A button pressed (check boxes toggle, radios check and clear their group),
// or a static with ITEM_NOTIFY clicked.
void user_press(WindowHandle control);
// The whole text of an edit or editable combo typed anew.
void user_type(WindowHandle control, const std::u16string& text);
// A key pressed in an edit: WM_KEYDOWN with the virtual key goes through
// the control's window procedure, which a page may have replaced to take
// some keys itself. True when it reached the kit's own procedure (the
// control then handles the key as usual), false when it was taken.
bool user_key(WindowHandle control, uint32_t virtual_key);
void user_select(WindowHandle control, int32_t index);
void user_slide(WindowHandle control, int32_t position);
void user_select_page(WindowHandle sheet, uint32_t index);
// The window's close box or Escape: Cancel.
void user_close(WindowHandle dialog);
void user_drop_files(WindowHandle dialog, const std::vector<std::u16string>& paths);
// The pointer at a point of the control (outside it: the pointer left).
void user_mouse_move(WindowHandle control, IntPoint point);

// ---- message boxes and choosers ----

int kit_message_box(
    WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style);
bool kit_choose_file(const FileChooserRequest& request, std::u16string& path);
bool kit_choose_folder(WindowHandle owner, const std::u16string& title,
    const std::u16string& initial, std::u16string& folder);
bool kit_choose_colour(WindowHandle owner, ColorRef& colour, ColorRef* custom);
int32_t kit_screen_dpi();
std::vector<std::u16string> kit_font_families();

// Pixels of a rectangle in dialog units for a font's metrics.
IntRect dialog_units_to_pixels(
    int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t average_width, int32_t height);

} // namespace quil::platform
