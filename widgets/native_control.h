// A native child control on a drawing surface: a one-line edit, a
// drop-down list or a static text (platform/ui/native_controls.h) placed in
// the window of a drawing context, over the pixels of the widget that owns
// it (the dictionary lookup's input line). The keys that move between
// widgets or turn pages (Tab, Enter, Escape, Page Up and Down, Up and Down,
// Left at the start of the text and Right at its end) and the wheel never
// reach the edit: they go to the owner widget as key events, and so does
// each change of the edit's text (KEY_CHAR with character 0, through the
// window's WM_COMMAND: see on_change_notice). Everything else the edit
// handles itself.
//
// The object owns its native window: destroy (or the destructor) destroys
// it. The owner widget may go first; the control then feeds nothing more.
// User-interface thread only.
#pragma once

#include "platform/ui/native_controls.h"
#include "widgets/drawing_types.h"
#include "widgets/ui_resources.h"
#include "widgets/widget.h"

#include <cstdint>
#include <string>

namespace quil {

// What the control procedure of a native edit answers to WM_USER+1: the
// mark by which a window knows its own edits.
constexpr intptr_t NATIVE_EDIT_MARK = 0x51535457;
// The longest text a native edit takes.
constexpr uint32_t NATIVE_EDIT_LIMIT = 510;

class NativeControl {
public:
    enum Kind : int { EDIT = 0, COMBO_BOX = 1, STATIC = 2 };

    NativeControl() = default;
    ~NativeControl() { destroy(); }
    NativeControl(const NativeControl&) = delete;
    NativeControl& operator=(const NativeControl&) = delete;

    // Makes the control of the kind as a child of the owner context's
    // window with the id, at the rectangle (the window's coordinates), and
    // gives it the keyboard focus. False when the kind is none of the three,
    // the owner has no window or the window cannot be made.
    bool create(
        uint32_t id, int kind, const Rect& rect, DrawingContext* owner, Widget* owner_widget);
    void destroy();
    // On: enabled, focused and redrawn; off: not redrawn, the focus back to
    // the owner's window, disabled.
    void set_active(bool on);
    // The control's text, set as the dialog-item text of the owner's window.
    void set_text(const std::u16string& text);
    std::u16string text() const;

    platform::WindowHandle window() const { return m_window; }
    uint32_t id() const { return m_id; }
    const Rect& rect() const { return m_rect; }

    // A window's WM_COMMAND with a change notice (EN_CHANGE) from a control:
    // when the control is a native edit of this kind (it answers the mark),
    // its owner widget gets KEY_CHAR with character 0; true then.
    static bool on_change_notice(platform::WindowHandle control);

private:
    static intptr_t edit_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    // The owner widget's turn at an event; false when it did not take it
    // (or is gone).
    bool feed(uint32_t code, char16_t character = 0);
    intptr_t on_key_down(uint32_t virtual_key, intptr_t lparam);

    DrawingContext* m_owner = nullptr;
    WidgetRef m_owner_widget;
    uint32_t m_id = 0;
    InputMethodState m_input_method;
    platform::WindowHandle m_window = nullptr;
    Rect m_rect;
    platform::WindowProc m_replaced = nullptr;
};

} // namespace quil
