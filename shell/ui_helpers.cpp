// The shell's window, dialog and text helpers over the native kit.
#include "shell/ui_helpers.h"

#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/grow_array.h"
#include "core/time/date_time.h"
#include "platform/sys/dynlib_sys.h"
#include "platform/ui/kit/shell_exec.h"
#include "resources/icons.h"
#include "shell/string_text.h"
#include "widgets/image_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <vector>

namespace quil {

using namespace platform;

namespace {

// Carries the shell's requests for dialogs, windows, menus, choosers and texts over to the native
// kit, converting between String and UTF-16 on the way. The control helpers find their control by
// dialog and id; adding entries to combos and lists goes through add_text, and reading them back
// through entry_text. Menu helpers change the state of items in a menu model and report whether
// the command was found. Program starts go through split_command_line, and help goes from
// show_program_help to show_html_help. Texts are handed back through out parameters, which the
// text helpers overwrite.
WindowHandle item(WindowHandle dialog, uint32_t id)
{
    return get_dlg_item(dialog, id);
}

intptr_t send_item(
    WindowHandle dialog, uint32_t id, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return send_dlg_item_message(dialog, id, message, wparam, lparam);
}

// The text of entry index of a combo box or list; empty when there is none.
void entry_text(WindowHandle dialog, uint32_t id, int32_t index, uint32_t length_message,
    uint32_t text_message, String& out)
{
    out = String(u"");
    // A selection of -1 ends here, so asking for the selected text with nothing selected gives an
    // empty text.
    if (index < 0)
        return;
    intptr_t n = send_item(dialog, id, length_message, uintptr_t(index), 0);
    // Covers an empty entry (0) and the error answer (-1) alike.
    if (n <= 0)
        return;
    // One unit more than the length, because the text message also writes a terminating NUL.
    std::u16string buffer(size_t(n) + 1, u'\0');
    intptr_t got = send_item(dialog, id, text_message, uintptr_t(index), intptr_t(buffer.data()));
    if (got <= 0)
        return;
    // Cuts off the NUL and keeps the smaller of the two counts. With a length of 5 the buffer has
    // 6 units and ends up with 5.
    buffer.resize(size_t(std::min(got, n)));
    out = string_of(buffer);
}

int32_t add_text(WindowHandle dialog, uint32_t id, uint32_t message, uintptr_t wparam,
    const std::u16string& text)
{
    // An empty text, such as a missing string resource, adds no entry. The answer -1 is the same
    // as the messages' own error value.
    if (text.empty() || !item(dialog, id))
        return -1;
    return int32_t(send_item(dialog, id, message, wparam, intptr_t(text.c_str())));
}

std::u16string ascii(const char* s)
{
    // Widens byte by byte, which is right for ASCII alone; the callers pass the digits and sign
    // from std::to_string.
    return std::u16string(s, s + std::char_traits<char>::length(s));
}

IntRect window_size(WindowHandle window)
{
    // Kit dialogs and kit controls keep their own rectangles, so they are asked before the
    // platform window. The result starts at 0,0 whatever the position, and is empty when no
    // rectangle can be had.
    if (is_kit_dialog(window)) {
        IntRect r = kit_window_rect(window);
        return {0, 0, r.width(), r.height()};
    }
    if (is_kit_control(window)) {
        IntRect r = control_rect(window);
        return {0, 0, r.width(), r.height()};
    }
    IntRect w;
    if (get_window_rect(window, w))
        return {0, 0, w.width(), w.height()};
    return {};
}

constexpr ColorRef CUSTOM_COLOUR = 0x9BFFFF;

} // namespace

// ---- dialog controls ----

void set_item_text(WindowHandle dialog, uint32_t id, const String& text)
{
    if (WindowHandle c = item(dialog, id))
        set_kit_text(c, utf16_of(text));
}

void set_item_text_res(WindowHandle dialog, uint32_t id, uint32_t string_id, const String* suffix)
{
    std::u16string t = resource_text(string_id);
    // A missing string leaves the control's text as it was, even when a suffix is given.
    if (t.empty())
        return;
    if (suffix)
        t += utf16_of(*suffix);
    if (WindowHandle c = item(dialog, id))
        set_kit_text(c, t);
}

void set_item_number(WindowHandle dialog, uint32_t id, int64_t number)
{
    String s;
    number_text(number, s);
    set_item_text(dialog, id, s);
}

void get_item_text(WindowHandle dialog, uint32_t id, String& out)
{
    WindowHandle c = item(dialog, id);
    // A missing control gives an empty text, so the caller's old content does not survive.
    out = string_of(c ? kit_text(c) : std::u16string());
}

void set_window_text(WindowHandle window, const String& text)
{
    // The kit is tried first; a window it does not accept gets its text through the platform
    // layer.
    if (!set_kit_text(window, utf16_of(text)))
        platform::set_window_text(window, utf16_of(text));
}

bool is_item_checked(WindowHandle dialog, uint32_t id)
{
    // The third state of a three-state box counts as not checked.
    return send_item(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void set_item_check(WindowHandle dialog, uint32_t id, bool checked)
{
    send_item(dialog, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void enable_item(WindowHandle dialog, uint32_t id, bool enable)
{
    enable_control(item(dialog, id), enable);
}

void show_item(WindowHandle dialog, uint32_t id, bool show)
{
    show_control(item(dialog, id), show);
}

void focus_item(WindowHandle dialog, uint32_t id)
{
    set_kit_focus(item(dialog, id));
}

void focus_item_next(WindowHandle dialog, uint32_t id)
{
    if (WindowHandle c = item(dialog, id))
        next_dialog_control(dialog, c, false);
}

int32_t combo_add(WindowHandle dialog, uint32_t id, const String& text)
{
    return add_text(dialog, id, CB_ADDSTRING, 0, utf16_of(text));
}

int32_t combo_add_res(WindowHandle dialog, uint32_t id, uint32_t string_id)
{
    return add_text(dialog, id, CB_ADDSTRING, 0, resource_text(string_id));
}

int32_t combo_selection(WindowHandle dialog, uint32_t id)
{
    // The control is looked up first, so that a missing one reads as no selection (-1) and cannot
    // be taken for entry 0.
    return item(dialog, id) ? int32_t(send_item(dialog, id, CB_GETCURSEL, 0, 0)) : -1;
}

void combo_select(WindowHandle dialog, uint32_t id, int32_t index)
{
    // An index of -1 clears the selection, as CB_SETCURSEL defines it.
    send_item(dialog, id, CB_SETCURSEL, uintptr_t(intptr_t(index)), 0);
}

void combo_item_text(WindowHandle dialog, uint32_t id, int32_t index, String& out)
{
    entry_text(dialog, id, index, CB_GETLBTEXTLEN, CB_GETLBTEXT, out);
}

void combo_selected_text(WindowHandle dialog, uint32_t id, String& out)
{
    combo_item_text(dialog, id, combo_selection(dialog, id), out);
}

int32_t list_add(WindowHandle dialog, uint32_t id, const String& text)
{
    // Index -1 puts the text at the end, and LB_INSERTSTRING does not sort even in a sorted list.
    // Combos use CB_ADDSTRING, which follows the sort style.
    return add_text(dialog, id, LB_INSERTSTRING, uintptr_t(-1), utf16_of(text));
}

int32_t list_selection(WindowHandle dialog, uint32_t id)
{
    return item(dialog, id) ? int32_t(send_item(dialog, id, LB_GETCURSEL, 0, 0)) : -1;
}

void list_select(WindowHandle dialog, uint32_t id, int32_t index)
{
    send_item(dialog, id, LB_SETCURSEL, uintptr_t(intptr_t(index)), 0);
}

void list_selected_text(WindowHandle dialog, uint32_t id, String& out)
{
    entry_text(dialog, id, list_selection(dialog, id), LB_GETTEXTLEN, LB_GETTEXT, out);
}

void set_item_icon(WindowHandle dialog, uint32_t id, uint32_t icon)
{
    if (item(dialog, id))
        send_item(dialog, id, STM_SETIMAGE, 0, intptr_t(icon));
}

void set_item_icon_res(WindowHandle dialog, uint32_t id, uint32_t icon_id, int32_t size)
{
    // Here wparam carries the size and lparam the resource id, while set_item_icon sends 0 and its
    // icon value. The receiver tells the two forms apart by wparam, so size should not be 0.
    if (item(dialog, id))
        send_item(dialog, id, STM_SETIMAGE, uintptr_t(size), intptr_t(icon_id));
}

// ---- windows, drawing and fonts ----

bool move_window(WindowHandle window, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // A kit dialog is moved and keeps its size; right and bottom do not count for it. Other
    // windows get width and height from the edges, so left 10 and right 110 make a width of 100.
    if (is_kit_dialog(window))
        return move_kit_window(window, left, top);
    return platform::move_window(window, left, top, right - left, bottom - top, true);
}

bool is_window_visible(WindowHandle window)
{
    if (is_kit_control(window))
        return is_control_visible(window);
    return platform::is_window_visible(window);
}

intptr_t fill_window_background(WindowHandle window, DeviceContext& dc, int32_t stock_brush)
{
    static const ColorRef stock[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    IntRect r = window_size(window);
    // The index follows the Windows stock brushes from white (0) to black (4), so 2 fills with
    // 0x808080. Another index paints nothing, yet the answer stays 1, which tells WM_ERASEBKGND
    // that the background is done.
    if (stock_brush >= 0 && stock_brush < int32_t(std::size(stock)))
        dc.fill_rect(r, Brush::solid(stock[stock_brush]));
    return 1;
}

LogFont make_font(const String& face, int32_t height, bool bold, bool underline, bool italic)
{
    LogFont f;
    f.height = height;
    f.weight = bold ? FW_BOLD : FW_NORMAL;
    f.underline = underline;
    f.italic = italic;
    // LOGFONT holds 32 units for the face name, one of them the NUL, so longer names are cut to
    // 31.
    f.face_name = utf16_of(face).substr(0, 31);
    return f;
}

LogFont make_window_font(
    WindowHandle window, int32_t size, const String* face, bool bold, bool antialiased, bool points)
{
    int32_t dpi = kit_screen_dpi();
    LogFont f;
    // A positive height means the cell and a negative one the character height. Size 0 gives 13 at
    // 96 dpi and -(8 * 144 / 72) = -16 at 144 dpi. Size 9 in points gives -(9 * 96 / 72) = -12 at
    // 96 dpi. Without points the size is taken as a height unchanged, sign included.
    if (size == 0)
        f.height = dpi == 96 ? 13 : -(8 * dpi / 72);
    else if (points)
        f.height = -int32_t(int64_t(size) * dpi / 72);
    else
        f.height = size;
    f.weight = bold ? FW_BOLD : FW_NORMAL;
    f.face_name = face ? utf16_of(*face).substr(0, 31) : std::u16string(u"Nina");
    return f;
}

bool is_large_dpi(WindowHandle window)
{
    // The limit lies between two common settings: 120 dpi is not large, 144 dpi is.
    return kit_screen_dpi() > 129;
}

bool add_icon_res(ImageList& list, uint32_t icon_id, int32_t size)
{
    return list.add(load_icon_resource(icon_id, size)) >= 0;
}

bool font_supports_ranges(DeviceContext& dc, const uint8_t* mask, int32_t& count)
{
    count = 0;
    std::array<uint8_t, 16> signature;
    // Without a mask, a font or its signature the answer is false and the count stays 0.
    if (!mask || !dc.font() || !dc.font()->unicode_ranges(signature))
        return false;
    bool all = true;
    // Counts the requested ranges the font has, over the first 12 of the 16 signature bytes. A
    // mask byte 0x07 against 0x05 adds 2 to the count and makes the result false, as one requested
    // bit is missing. A mask of zeros gives true with a count of 0.
    for (size_t i = 0; i < 12; ++i) {
        count += std::popcount(unsigned(mask[i] & signature[i]));
        all = all && (mask[i] & signature[i]) == mask[i];
    }
    return all;
}

uint32_t glyph_of(DeviceContext& dc, uint32_t code_point)
{
    const FontRef& font = dc.font();
    if (!font)
        return 0;
    // The font's height goes into the high 16 bits and the glyph index into the low 16, so height
    // 20 and glyph 0x41 give 0x00140041. A result of 0 means there is no font.
    uint32_t height = uint32_t(font->metrics().height) & 0xFFFF;
    return (height << 16) | (font->glyph_index(code_point) & 0xFFFF);
}

void palette_to_quads(const uint8_t* table, uint32_t count, uint32_t entry_bytes, uint8_t* out)
{
    // Another entry size writes nothing. Otherwise out must have room for four bytes per entry.
    if (!table || !out || (entry_bytes != 3 && entry_bytes != 4))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = table + size_t(i) * entry_bytes;
        uint8_t* q = out + size_t(i) * 4;
        // Three-byte entries are turned round: 10 20 30 becomes 30 20 10 00. Four-byte entries
        // keep their order and lose the fourth byte. As output entries are wider than three-byte
        // input, out must not overlap such a table.
        if (entry_bytes == 3) {
            q[0] = e[2];
            q[1] = e[1];
            q[2] = e[0];
        } else {
            q[0] = e[0];
            q[1] = e[1];
            q[2] = e[2];
        }
        q[3] = 0;
    }
}

// ---- message boxes ----

int message_box(WindowHandle owner, const String& caption, const String& text, uint32_t style)
{
    // The kit takes the text before the caption, the reverse of this function's order.
    return kit_message_box(owner, utf16_of(text), utf16_of(caption), style);
}

int message_box_res(WindowHandle owner, uint32_t caption_id, uint32_t text_id, uint32_t style)
{
    return kit_message_box(
        owner, resource_text(text_id), resource_text(caption_id), style | MB_SETFOREGROUND);
}

int message_box_format(WindowHandle owner, uint32_t caption_id, uint32_t text_id,
    const String& argument, uint32_t style)
{
    std::u16string text = resource_text(text_id);
    std::u16string arg = utf16_of(argument);
    // The search goes on behind the inserted argument, so a "%s" inside the argument is not
    // replaced again and the loop ends. With "%s: %s" and the argument "a%s", the second search
    // starts at 3 and finds the mark at 5.
    for (size_t at = text.find(u"%s"); at != std::u16string::npos;
         at = text.find(u"%s", at + arg.size())) {
        text.replace(at, 2, arg);
    }
    return kit_message_box(owner, text, resource_text(caption_id), style | MB_SETFOREGROUND);
}

// ---- menus ----

bool menu_enable(Menu& menu, uint32_t command, bool enable)
{
    MenuItem* it = menu.find_command(command);
    if (!it)
        return false;
    // Only the enabled state changes: a checked item stays checked.
    it->state = (it->state & ~MFS_GRAYED) | (enable ? 0 : MFS_GRAYED);
    return true;
}

bool menu_check(Menu& menu, uint32_t command, bool checked)
{
    MenuItem* it = menu.find_command(command);
    if (!it)
        return false;
    it->state = (it->state & ~MFS_CHECKED) | (checked ? MFS_CHECKED : 0);
    return true;
}

bool menu_set_default(Menu& menu, uint32_t command)
{
    MenuItem* it = menu.find_command(command);
    if (!it)
        return false;
    it->state |= MFS_DEFAULT;
    return true;
}

namespace {
// The menu (this one or a submenu) whose own items hold the command.
Menu* menu_holding(Menu& menu, uint32_t command)
{
    // Goes depth first and stops at the first match. An item that opens a submenu is searched
    // inside and is not matched by its own command.
    for (MenuItem& it : menu.items) {
        if (!it.submenu && it.command == command)
            return &menu;
        if (it.submenu)
            if (Menu* m = menu_holding(*it.submenu, command))
                return m;
    }
    return nullptr;
}
} // namespace

bool menu_radio(Menu& menu, uint32_t selected, uint32_t first, uint32_t last)
{
    // The group is found through its first command, so that command must be in the menu. Items of
    // the range that sit in another menu are left alone.
    Menu* m = menu_holding(menu, first);
    if (!m || first > last || selected < first || selected > last)
        return false;
    bool found = false;
    for (MenuItem& it : m->items) {
        if (it.submenu || it.command < first || it.command > last)
            continue;
        // With the range 10 to 12 and 11 selected, 10 and 12 lose their check while 11 gets it,
        // drawn as a radio mark.
        if (it.command == selected) {
            it.state |= MFS_CHECKED;
            it.type |= MFT_RADIOCHECK;
            found = true;
        } else {
            it.state &= ~MFS_CHECKED;
        }
    }
    // False when the selected command is not among the items; the others have lost their check by
    // then.
    return found;
}

void menu_set_texts(Menu& menu, const MenuTextEntry* entries, uint32_t count)
{
    for (uint32_t i = 0; entries && i < count; ++i) {
        const MenuTextEntry& e = entries[i];
        // The entry's command field is a position or a command id, depending on by_position. An
        // entry that matches no item is skipped.
        MenuItem* it = e.by_position ? menu.at(e.command) : menu.find_command(e.command);
        if (!it)
            continue;
        it->text = resource_text(e.string_id);
        // Clearing the separator bit lets an entry turn a separator into a text item.
        it->type = (it->type & ~MFT_SEPARATOR) | MFT_STRING;
    }
}

// ---- choosers and the shell ----

bool show_file_dialog(
    WindowHandle owner, const char16_t* filter, String& path, bool open, String* folder)
{
    FileChooserRequest request;
    request.owner = owner;
    request.open = open;
    // Pairs of texts, each ended by a NUL, the list by an empty text; a
    // description without its patterns is dropped.
    for (const char16_t* p = filter; p && *p;) {
        // Reading up to the NUL takes one text, and size + 1 steps over that NUL.
        // "Text\0*.txt\0\0" gives the name "Text", moves on by 5 and then takes "*.txt".
        std::u16string name = p;
        p += name.size() + 1;
        if (!*p)
            break;
        std::u16string patterns = p;
        p += patterns.size() + 1;
        request.filters.emplace_back(std::move(name), std::move(patterns));
    }
    if (folder && !folder->is_empty())
        request.folder = utf16_of(*folder);
    std::u16string chosen;
    if (!kit_choose_file(request, chosen) || chosen.empty()) {
        // A cancelled chooser empties the path but leaves the caller's folder unchanged.
        path = String(u"");
        return false;
    }
    path = string_of(chosen);
    // "/home/a.txt" gives "/home", "/a.txt" keeps the root "/", and a name without a separator
    // gives an empty folder.
    if (folder) {
        // The folder of the returned path, not the chooser's current folder.
        size_t cut = chosen.find_last_of(u"/\\");
        *folder = string_of(cut == std::u16string::npos ? std::u16string()
                : cut == 0                              ? std::u16string(u"/")
                                                        : chosen.substr(0, cut));
    }
    return true;
}

bool browse_for_folder(WindowHandle owner, String& folder, const String& title)
{
    std::u16string initial = utf16_of(folder);
    // A start folder that would not fit the classic Windows path limit of 260 units with its NUL
    // is dropped, and the chooser gets none.
    if (initial.size() > 259)
        initial.clear();
    std::u16string chosen;
    if (!kit_choose_folder(owner, utf16_of(title), initial, chosen) || chosen.empty())
        return false;
    folder = string_of(chosen);
    return true;
}

bool choose_colour(WindowHandle owner, ColorRef& colour)
{
    static ColorRef custom[16];
    // The array is static but refilled on each call, so custom colours mixed in one chooser do not
    // appear in the next.
    std::fill(std::begin(custom), std::end(custom), CUSTOM_COLOUR);
    // The chooser works on a copy, so cancelling leaves the caller's colour as it was.
    ColorRef chosen = colour;
    if (!kit_choose_colour(owner, chosen, custom))
        return false;
    colour = chosen;
    return true;
}

bool run_command_line(const String& command)
{
    std::u16string text = utf16_of(command);
    size_t start = text.find_first_not_of(u" \t");
    if (start == std::u16string::npos)
        return false;
    std::u16string program, rest;
    // A program path with spaces must be quoted, as an unquoted one ends at the first space.
    // "/opt/my app/run" -x "b c" gives the program /opt/my app/run and the arguments -x and b c.
    // When the closing quote is missing, the whole remainder is the program and there are no
    // arguments.
    if (text[start] == u'"') {
        size_t close = text.find(u'"', start + 1);
        program = text.substr(start + 1, close == std::u16string::npos ? close : close - start - 1);
        rest = close == std::u16string::npos ? u"" : text.substr(close + 1);
    } else {
        size_t space = text.find(u' ', start);
        program = text.substr(start, space == std::u16string::npos ? space : space - start);
        rest = space == std::u16string::npos ? u"" : text.substr(space + 1);
    }
    if (program.empty())
        return false;
    // The parameters become arguments by the command-line rule; none reaches a shell.
    StringArray parts;
    // An unclosed quote among the parameters fails the call before anything is started.
    if (!split_command_line(string_of(rest), parts))
        return false;
    std::vector<std::string> arguments;
    for (uint32_t i = 0; i < parts.count(); ++i)
        arguments.push_back(path_to_utf8(parts.at(i)));
    return spawn_detached(path_to_utf8(string_of(program)), arguments);
}

bool shell_open(const String& target, WindowHandle owner)
{
    std::u16string t = utf16_of(target);
    if (t.empty())
        return false;
    // Links keep their backslashes; paths cross as native paths.
    bool link = t.find(u"://") != std::u16string::npos || t.rfind(u"mailto:", 0) == 0;
    // A text with "://" in it or "mailto:" at its start goes out as plain UTF-8; any other goes
    // through the path conversion.
    return open_with_desktop(link ? utf8_bytes(target) : path_to_utf8(target));
}

bool explorer_show(const String& path, bool select)
{
    std::string p = path_to_utf8(path);
    if (p.empty())
        return false;
    if (select) {
        // The desktop's file manager opens the folder that holds the item.
        size_t cut = p.find_last_of('/');
        // "/docs/b.pdf" opens "/docs", "/b.pdf" opens "/", and a bare name opens the current
        // directory.
        p = cut == std::string::npos ? "." : cut == 0 ? "/" : p.substr(0, cut);
    }
    return open_with_desktop(p);
}

void show_html_help(WindowHandle owner, const String& help_file, const String* topic)
{
    // The viewer is a library found by name; where none is installed help does nothing.
    LibraryHandle lib = load_library("HHCtrl.ocx");
    if (!lib)
        return;
    using HtmlHelp = void* (*)(WindowHandle, const char*, uint32_t, uintptr_t);
    auto show = reinterpret_cast<HtmlHelp>(library_function(lib, "HtmlHelpA"));
    if (show) {
        String target = help_file;
        // The topic is joined to the file in HTML Help's form, as in "reader.chm::/start.htm".
        // Without a topic the file name goes alone, which opens its default page.
        if (topic && !topic->is_empty()) {
            target.append(String("::/", CODEPAGE_UTF8));
            target.append(*topic);
        }
        // The function looked up is the narrow-text one, so the target must be in the ANSI code
        // page. If the conversion fails nothing is shown, but the library is still released below.
        if (target.convert_to(CODEPAGE_ANSI)) {
            constexpr uint32_t HH_DISPLAY_TOPIC = 0;
            show(owner, target.c_str(), HH_DISPLAY_TOPIC, 0);
        }
    }
    unload_library(lib);
}

void show_program_help(WindowHandle sheet, const std::u16string& topic)
{
    String file;
    program_file_path(file);
    file.select_extension(true);
    // Help lies beside the program under the same name: "reader.exe" leads to "reader.chm", and a
    // name without an extension gets ".chm" added.
    if (file.range_empty())
        file.append(String(".chm", CODEPAGE_UTF8));
    else
        file.overwrite_extension(String(".chm", CODEPAGE_UTF8));
    const String page_topic = string_of(topic);
    show_html_help(sheet, file, &page_topic);
}

bool split_command_line(const String& text, StringArray& out)
{
    out.reset(0);
    std::u16string t = utf16_of(text);
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && blank(t[i]))
            ++i;
        if (i >= t.size())
            break;
        std::u16string arg;
        // A quote opens a quoted argument at the argument's start alone; later in a bare word it
        // is an ordinary character, so a"b c gives a"b and c. Single and double quotes work alike,
        // and each can hold the other.
        if (t[i] == u'"' || t[i] == u'\'') {
            char16_t quote = t[i++];
            bool closed = false;
            while (i < t.size()) {
                char16_t c = t[i++];
                // Inside quotes a backslash takes the next character as it stands, so "a\"b" gives
                // a"b. In a bare word a backslash is kept.
                if (c == u'\\' && i < t.size()) {
                    arg += t[i++];
                } else if (c == quote) {
                    closed = true;
                    break;
                } else {
                    arg += c;
                }
            }
            // The arguments found before the unclosed quote stay in out, so a caller should use
            // out only after true.
            if (!closed)
                return false;
        } else {
            while (i < t.size() && !blank(t[i]))
                arg += t[i++];
        }
        // A quoted empty text still counts as an argument. After a closing quote the next argument
        // may begin without a blank, so "a"b gives a and b.
        out.append(string_of(arg));
        if (!out.ok())
            return false;
    }
    return true;
}

void list_font_families(StringArray& out, WindowHandle window)
{
    out.reset(0);
    for (const std::u16string& face : kit_font_families())
        out.append(string_of(face));
}

// ---- system ----

// A modern system answers as the newest version the program knows of.
bool is_windows_2000_or_later()
{
    return true;
}

bool is_windows_xp_or_later()
{
    return true;
}

int32_t get_platform_kind()
{
    return 4;
}

bool poll_abort_request()
{
    return false;
}

// ---- texts for list columns ----

void duration_text(int32_t minutes, String& out)
{
    // Up to 60 the text stays in minutes; above that whole hours are given and the rest is
    // dropped. 60 gives "60 Minutes", 61 gives "1 Hour" and 150 gives "2 Hours".
    int32_t n = minutes <= 60 ? minutes : minutes / 60;
    std::u16string t = ascii(std::to_string(n).c_str());
    t += minutes <= 60 ? u" Minute" : u" Hour";
    if (n >= 2)
        t += u's';
    out = string_of(t);
}

void number_text(int64_t number, String& out)
{
    // Plain digits without grouping: 1234567 stays "1234567".
    out = string_of(ascii(std::to_string(number).c_str()));
}

void price_text(const String& amount, const String& currency, String& out)
{
    std::u16string a = utf16_of(amount);
    // The dollar sign goes before the amount and the euro sign after it, as in "$9.99" and
    // "9.99€". With another currency the amount stands alone, without its code.
    if (currency.equals_text_nocase(u"USD"))
        out = string_of(u"$" + a);
    else if (currency.equals_text_nocase(u"EUR"))
        out = string_of(a + u"\u20AC");
    else
        out = string_of(a);
}

double parse_decimal(const String& text)
{
    // Reads at most the first 49 units.
    std::u16string t = utf16_of(text).substr(0, 49);
    std::string s;
    // A comma counts as the decimal point, so "3,50" gives 3.5. Characters beyond ASCII become
    // 0x7F, which cannot be part of a number and so ends it.
    for (char16_t c : t)
        s += c == u',' ? '.' : c < 0x80 ? char(c) : '\x7F';
    size_t i = s.find_first_not_of(" \t\r\n\f\v");
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    // The sign is read by hand because std::from_chars does not accept a leading plus.
    if (s[i] == '+' || s[i] == '-')
        negative = s[i++] == '-';
    double value = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), value);
    // Text that does not start with a number gives 0. What follows a number is ignored, so "12abc"
    // gives 12.
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
        return 0;
    return negative ? -value : value;
}

void relative_date_text(double day_number, String& out)
{
    out = String(u"");
    if (!std::isfinite(day_number))
        return;
    DateTime now;
    now.set_now();
    double today = std::floor(now.value() / MS_PER_DAY);
    // The day number must be whole to match. If today is 20000, then 20000 gives "Today", 19999
    // "Yesterday", and 19998 goes on to be formatted as a date.
    if (day_number == today) {
        out = string_of(u"Today");
        return;
    }
    if (day_number == today - 1) {
        out = string_of(u"Yesterday");
        return;
    }
    DateTime day(time_clip(day_number * MS_PER_DAY));
    // An invalid date or a failed format leaves the empty text set at the start.
    if (!day.is_valid())
        return;
    String text;
    if (day.format(text, true, true, false, 2))
        out = text;
}

int compare_text_nocase(const String& a, const String& b)
{
    bool a_none = a.data() == nullptr, b_none = b.data() == nullptr;
    // A string without data sorts after one with data, and two such strings are equal.
    if (a_none || b_none)
        return a_none == b_none ? 0 : a_none ? 1 : -1;
    int r = a.compare(b, false, false);
    // Brings the result down to -1, 0 or 1, whatever size the comparison returns.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int compare_numbers(double a, double b)
{
    // A NaN on either side gives 0, since both tests are then false.
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace quil
