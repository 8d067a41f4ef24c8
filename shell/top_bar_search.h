// The top bar's search box: a one-line edit control (platform/ui's native
// edit, a GtkEntry on the desktop) with the caret, the selection, the caret
// keys with Home and End, Ctrl+A, and cut, copy and paste of every edit of
// the program. It keeps the font it was given, and tells its parent of
// every change of its text (WM_COMMAND with EN_CHANGE in the high word),
// also of one made through search_box_set_text.
// User-interface thread only.
#pragma once

#include "platform/gfx/font.h"
#include "platform/loop/window.h"
#include "platform/ui/kit/kit_types.h"

#include <cstdint>
#include <string>

namespace quil {

using platform::EN_CHANGE;

// A visible child of the parent; null when it cannot be made.
platform::WindowHandle create_search_box(platform::WindowHandle parent, uint32_t id);
void search_box_set_text(platform::WindowHandle box, const std::u16string& text);
std::u16string search_box_text(platform::WindowHandle box);
void search_box_set_font(platform::WindowHandle box, const platform::FontRef& font);
platform::FontRef search_box_font(platform::WindowHandle box);
uint32_t search_box_id(platform::WindowHandle box);
// The box's own procedure (what a subclass passes messages on to).
intptr_t search_box_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

} // namespace quil
