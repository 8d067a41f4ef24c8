// The input method of a window (the system's input context): keyboard
// layout of the thread, open state, conversion and sentence modes, the
// input mode a field asks for and the composition window's place. Here the
// state is kept per window so that text fields behave the same with or
// without a desktop input method. Linux input methods take no request to
// switch the keyboard to a Japanese layout: the requested mode is kept for
// whoever reads it, and no layout is forced.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/loop/window.h"

#include <cstdint>

namespace quil::platform {

constexpr uint32_t LAYOUT_JAPANESE = 0x411;
constexpr int32_t IME_CMODE_NATIVE = 0x0001, IME_CMODE_KATAKANA = 0x0002,
                  IME_CMODE_FULLSHAPE = 0x0008, IME_CMODE_NOCONVERSION = 0x0100;

// Input modes a field may ask for (a text field's INPUT_RESTRICT).
constexpr int32_t INPUT_MODE_NONE = -1, INPUT_MODE_KATAKANA = 0x10000,
                  INPUT_MODE_HIRAGANA = 0x20000, INPUT_MODE_DIRECT = 0x30000;

struct InputContext {
    bool open = false;
    int32_t conversion = 0;
    int32_t sentence = 0;
    // The mode the focused field asked for.
    int32_t requested_mode = INPUT_MODE_NONE;
    // The composition window at a place of the window's client area (a
    // text field's caret), or where the input method puts it.
    bool forced_position = false;
    IntPoint position;
};

// Null for an unknown window.
InputContext* input_context(WindowHandle window);
uint32_t keyboard_layout();
void activate_keyboard_layout(uint32_t layout);

} // namespace quil::platform
