// Texts posted between windows on the heap: the poster makes a copy that
// travels in wParam (and lParam), the receiving window takes it, which
// copies it out and frees it. Workers may post; the receiver takes on its
// own thread.
//
// Only copies made here are ever taken: a message whose wParam names no
// copy in flight (a forged or repeated message, or one from another
// process) gives empty texts and frees nothing. A copy whose message could
// not be posted is freed at once; one never taken is freed at exit.
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "platform/loop/window.h"

#include <cstdint>

namespace quil {

// Each is true when the message was posted.
bool post_string(
    platform::WindowHandle window, uint32_t message, const String& text, intptr_t value = 0);
bool post_two_strings(
    platform::WindowHandle window, uint32_t message, const String& first, const String& second);
bool post_string_list(
    platform::WindowHandle window, uint32_t message, const StringArray& list, intptr_t value);

// out becomes the posted text (empty when the message carried none).
void take_posted_string(uintptr_t heap, String& out);
void take_two_posted_strings(
    uintptr_t first, intptr_t second, String& out_first, String& out_second);
// out is emptied and receives every posted text; the value passes through.
void take_posted_string_list(uintptr_t heap, intptr_t value, StringArray& out, intptr_t& value_out);

// Copies posted and not yet taken (for tests).
uint32_t posted_copies_in_flight();

} // namespace quil
