// The shell's window, dialog and text helpers: dialog controls read and
// written through String values, string-table texts, message boxes, menus,
// the file, folder and colour choosers, starting programs and documents,
// the HTML help, system queries and the short texts of list columns.
//
// They keep no state of their own but the custom colours of the colour
// chooser. User-interface thread, except poll_abort_request.
#pragma once

#include "core/text/string.h"
#include "platform/ui/kit/dialog_kit.h"

#include <cstdint>
#include <string>

namespace quil {

using platform::WindowHandle;

// ---- texts between String and the kit ----

// The text as UTF-16 (an empty String gives an empty text).
std::u16string utf16_of(const String& text);
String string_of(const std::u16string& text);
// String-table texts for the kit's dialog tables.
platform::TextLookup resource_texts();
// The string-table text as UTF-16; empty when missing.
std::u16string resource_text(uint32_t id);

// ---- the HTML help ----

// Shows the topic of the help file; nothing when the help viewer is missing.
void show_html_help(WindowHandle owner, const String& help_file, const String* topic);

// ---- system ----

bool is_windows_2000_or_later();
bool is_windows_xp_or_later();
int32_t get_platform_kind();
bool poll_abort_request();

} // namespace quil
