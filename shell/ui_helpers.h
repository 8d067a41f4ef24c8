// The shell's window, dialog and text helpers: dialog controls read and
// written through String values, string-table texts, message boxes, fonts,
// menus, the file, folder and colour choosers, starting programs and
// documents, the HTML help, system queries and the short texts of list
// columns.
//
// Functions that call the system give its failure value (false, -1 or 0)
// and leave their output empty; none shows a message of its own. They keep
// no state but the custom colours of the colour chooser. User-interface
// thread, except poll_abort_request.
#pragma once

#include "core/program/program_folders.h"
#include "core/text/string.h"
#include "core/text/text_boundary.h"
#include "platform/gfx/device_context.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/kit/menu_model.h"

#include <cstdint>
#include <string>

namespace quil {

class ImageList;

using platform::WindowHandle;

// ---- dialog controls ----

// An empty String clears the control.
void set_item_text(WindowHandle dialog, uint32_t id, const String& text);
// The string-table text and the suffix; nothing when the string is missing.
void set_item_text_res(
    WindowHandle dialog, uint32_t id, uint32_t string_id, const String* suffix = nullptr);
void set_item_number(WindowHandle dialog, uint32_t id, int64_t number);
// The control's whole text; empty when it has none.
void get_item_text(WindowHandle dialog, uint32_t id, String& out);
void set_window_text(WindowHandle window, const String& text);
bool is_item_checked(WindowHandle dialog, uint32_t id);
void set_item_check(WindowHandle dialog, uint32_t id, bool checked);
void enable_item(WindowHandle dialog, uint32_t id, bool enable);
void show_item(WindowHandle dialog, uint32_t id, bool show);
void focus_item(WindowHandle dialog, uint32_t id);
// The dialog moves the focus on to the next control after this one.
void focus_item_next(WindowHandle dialog, uint32_t id);
// Combo boxes and lists: the new index, or -1 (also for an empty text).
int32_t combo_add(WindowHandle dialog, uint32_t id, const String& text);
int32_t combo_add_res(WindowHandle dialog, uint32_t id, uint32_t string_id);
int32_t combo_selection(WindowHandle dialog, uint32_t id);
void combo_select(WindowHandle dialog, uint32_t id, int32_t index);
void combo_item_text(WindowHandle dialog, uint32_t id, int32_t index, String& out);
void combo_selected_text(WindowHandle dialog, uint32_t id, String& out);
int32_t list_add(WindowHandle dialog, uint32_t id, const String& text);
int32_t list_selection(WindowHandle dialog, uint32_t id);
void list_select(WindowHandle dialog, uint32_t id, int32_t index);
void list_selected_text(WindowHandle dialog, uint32_t id, String& out);
// Icons by resource id and size (STM_SETIMAGE).
void set_item_icon(WindowHandle dialog, uint32_t id, uint32_t icon);
void set_item_icon_res(WindowHandle dialog, uint32_t id, uint32_t icon_id, int32_t size);

// ---- windows, drawing and fonts ----

// The rectangle from its edges; repaints.
bool move_window(WindowHandle window, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool is_window_visible(WindowHandle window);
// Fills the window's rectangle at (0, 0) with a stock brush; gives 1.
intptr_t fill_window_background(
    WindowHandle window, platform::DeviceContext& dc, int32_t stock_brush);
platform::LogFont make_font(
    const String& face, int32_t height, bool bold, bool underline, bool italic);
// face null: "Nina". With points, a size of n points becomes
// -(n * dpi / 72); a size of 0 stands for 8 points (13 at 96 dpi).
platform::LogFont make_window_font(WindowHandle window, int32_t size, const String* face, bool bold,
    bool antialiased, bool points);
bool is_large_dpi(WindowHandle window);
// The icon resource at size by size appended to the list; true when added.
bool add_icon_res(ImageList& list, uint32_t icon_id, int32_t size);
// Compares the 12-byte Unicode-range mask with the selected font's
// signature: count gets the bits set in both; true when the font has every
// bit of the mask (false without a font).
bool font_supports_ranges(platform::DeviceContext& dc, const uint8_t* mask, int32_t& count);
// The selected font's text height in the high word and the code point's
// glyph number in the low word (0 when the font has none).
uint32_t glyph_of(platform::DeviceContext& dc, uint32_t code_point);
// Packed 3-byte (R, G, B) or 4-byte entries to RGBQUAD (B, G, R, 0).
void palette_to_quads(const uint8_t* table, uint32_t count, uint32_t entry_bytes, uint8_t* out);

// ---- message boxes (MB_SETFOREGROUND is added by the last two) ----

int message_box(WindowHandle owner, const String& caption, const String& text, uint32_t style);
int message_box_res(WindowHandle owner, uint32_t caption_id, uint32_t text_id, uint32_t style);
// The text with every "%s" replaced by the argument.
int message_box_format(WindowHandle owner, uint32_t caption_id, uint32_t text_id,
    const String& argument, uint32_t style);

// ---- menus ----

struct MenuTextEntry {
    uint16_t command; // or position
    uint16_t string_id;
    uint8_t by_position;
};

bool menu_enable(platform::Menu& menu, uint32_t command, bool enable);
bool menu_check(platform::Menu& menu, uint32_t command, bool checked);
bool menu_set_default(platform::Menu& menu, uint32_t command);
// Checks the selected item as a radio item and clears the others of first..last.
bool menu_radio(platform::Menu& menu, uint32_t selected, uint32_t first, uint32_t last);
void menu_set_texts(platform::Menu& menu, const MenuTextEntry* entries, uint32_t count);

// ---- choosers and the shell ----

// filter: pairs of NUL-terminated texts (a description and its patterns),
// ended by an empty one. On OK the path, and the path's folder (without the
// final separator) when a folder is given; false on Cancel.
bool show_file_dialog(
    WindowHandle owner, const char16_t* filter, String& path, bool open, String* folder);
bool browse_for_folder(WindowHandle owner, String& folder, const String& title);
// The 16 custom colours start at 0x9BFFFF each time.
bool choose_colour(WindowHandle owner, platform::ColorRef& colour);
// The program runs to the closing quote of a leading quote, else to the
// first space; the rest, trimmed, are its arguments. Not waited for.
bool run_command_line(const String& command);
bool shell_open(const String& target, WindowHandle owner);
// Opens the folder of the path (select) or the folder the path names.
bool explorer_show(const String& path, bool select);
// Shows the topic of the help file; nothing when the help viewer is missing.
void show_html_help(WindowHandle owner, const String& help_file, const String* topic);
// The help of the program's sheets (the kit's PageHelp): the topic in the
// help file beside the program, its own path with ".chm" for its extension.
void show_program_help(WindowHandle sheet, const std::u16string& topic);
// Blanks separate arguments; a quoted text (single or double quotes,
// backslash escapes) is one argument without its quotes. False when a quote
// is not closed (the list then holds what came before it).
bool split_command_line(const String& text, StringArray& out);
void list_font_families(StringArray& out, WindowHandle window);

// ---- system ----

bool is_windows_2000_or_later();
bool is_windows_xp_or_later();
int32_t get_platform_kind();
bool poll_abort_request();

// ---- texts for list columns ----

void duration_text(int32_t minutes, String& out);
void number_text(int64_t number, String& out);
void price_text(const String& amount, const String& currency, String& out);
// "," read as "."; at most 49 characters.
double parse_decimal(const String& text);
// "Today", "Yesterday" or the long date of the day (days since 1970-01-01 UTC).
void relative_date_text(double day_number, String& out);
// A text without data sorts after any other.
int compare_text_nocase(const String& a, const String& b);
int compare_numbers(double a, double b);

} // namespace quil
