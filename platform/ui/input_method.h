// The input method of a window (the system's input context): keyboard
// layout of the thread, open state, conversion and sentence modes, the
// input mode a field asks for and the composition window's place. Here the
// state is kept per window so that text fields behave the same with or
// without a desktop input method. Linux input methods take no request to
// switch the keyboard to a Japanese layout: the requested mode is kept for
// whoever reads it, and no layout is forced.
//
// While a field of the window that has the keyboard takes typing, a display
// hands the keys to the desktop's input method first, shows its composition
// window at the given place, and delivers what it commits (deliver_text):
// one character as WM_CHAR, a longer text as a result string the window
// takes on WM_IME_COMPOSITION. User-interface thread only.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <deque>
#include <string>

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
    // The height of the line at that place (the caret's), which the
    // composition window keeps clear of; 0 when not known.
    int32_t line_height = 0;
    // A field of the window takes typing through the input method.
    bool taking_text = false;
    // That field is a password's: the input method is told so, and learns
    // and suggests nothing from it.
    bool secret = false;
    // What the input method composes now (shown in its own window), empty
    // when nothing is being composed.
    std::u16string composition;
    // Committed texts the window has not taken yet, oldest first.
    std::deque<std::u16string> results;
};

// Null for an unknown window.
InputContext* input_context(WindowHandle window);
// Tells the display that a window's context changed (the composition
// window's place, whether a field takes typing).
void input_context_changed(WindowHandle window);
// The oldest committed text of the window's context, taken out of it (what
// WM_IME_COMPOSITION with GCS_RESULTSTR announces); false when none waits.
bool take_composition_result(WindowHandle window, std::u16string& out);
uint32_t keyboard_layout();
void activate_keyboard_layout(uint32_t layout);

} // namespace quil::platform
