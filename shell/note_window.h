// The note window of the reading view: a borderless pop-up in the shape of
// a speech bubble with a text field and two link-style commands, "Delete"
// and "Close", in which the user writes the note of an annotation or a
// correction. It is modeless and hands its result to the reader
// controller's apply_annotation itself; several can be open at once, and
// close_note_dialogs closes them all without applying anything.
//
// The bubble's frame colour comes from its background through HsvColour.
// The pop-up takes the bubble as its shape and is slightly translucent; a
// display that cannot cut windows to a shape shows the whole rectangle,
// whose pixels outside the bubble keep the page colour (white), and one
// that cannot blend windows shows it opaque. User-interface thread only.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/chars/shared_wstring.h"
#include "core/util/geometry.h"
#include "layout/text_range.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/region.h"
#include "platform/gfx/surface.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quil {

struct AnnotationRequest;
class ControllerUi;

// A colour as hue, saturation and value, converted from and to red, green
// and blue in single precision.
struct HsvColour {
    float red = 0, green = 0, blue = 0; // 0 to 1
    float hue = 0; // degrees, 0 to 360; -1 undefined (a grey)
    float saturation = 0, value = 0; // 0 to 1

    // red, green and blue are set before either call.
    void from_rgb();
    void to_rgb();
};

// The window class and colours of a note window of a kind: a correction's,
// or a note's for every other kind.
struct NoteLook {
    const char* class_name;
    platform::ColorRef background;
    platform::ColorRef frame;
};
NoteLook note_look(AnnotationKind kind);
// The frame colour of a background: a grey darkened to two thirds, any
// other colour at saturation 0.8.
platform::ColorRef note_frame_colour(platform::ColorRef background);

// The bubble in a client area of w x h: the rounded body over the lower
// three quarters and the pointer triangle from the top edge down to it;
// the area is their union, the window's shape.
struct NoteShape {
    platform::IntRect body;
    platform::IntPoint pointer[3];
    platform::Region area;
    bool contains(int32_t x, int32_t y) const { return area.contains(x, y); }
};
NoteShape note_shape(int32_t w, int32_t h, int32_t radius = 10);
// The opacity of the pop-up, of 255.
constexpr uint8_t NOTE_ALPHA = 220;

// Control ids of the window.
constexpr uint32_t NOTE_CLOSE_ID = 1;
constexpr uint32_t NOTE_DELETE_ID = 20004;
constexpr uint32_t NOTE_TEXT_ID = 1059;
constexpr int32_t NOTE_WIDTH = 250, NOTE_HEIGHT = 100;

// One open note window; the list of open windows holds it while its window
// lives and lets it go when the window is destroyed.
class NoteDialog {
public:
    // What the window hands back when the user closes it with "Close" or
    // "Delete" (the controller's apply_annotation).
    using Apply = std::function<void(const AnnotationRequest&)>;

    NoteDialog();
    ~NoteDialog();
    NoteDialog(const NoteDialog&) = delete;
    NoteDialog& operator=(const NoteDialog&) = delete;

    void setup(Apply apply, AnnotationKind kind, const SharedWString* text, int32_t index,
        const TextRange* range, const SharedWString* selected_text, const Rect* area);
    // Creates and shows the pop-up at the anchor (or the pointer); false when the window cannot be
    // made, and nothing is shown. The list of open windows holds the object from then on.
    static bool open(std::unique_ptr<NoteDialog> dialog, platform::WindowHandle window);

    AnnotationKind kind() const { return m_kind; }
    const std::u16string& note_text() const { return m_text; }
    platform::WindowHandle window() const { return m_window; }
    platform::WindowHandle text_field() const { return m_edit; }
    // Where the pop-up goes for an anchor in the given window (screen
    // coordinates).
    static platform::IntPoint position_for(const Rect& anchor, platform::WindowHandle window);

    // The two commands: "Close" applies the field's text, "Delete" an
    // empty one; the window closes after either.
    void on_close_command();
    void on_delete_command();

private:
    static intptr_t proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void create_contents(platform::WindowHandle window);
    void paint();
    // The command whose link is under a client point (0: none).
    uint32_t link_at(int32_t x, int32_t y) const;
    void hover(uint32_t link);
    void apply();
    void close_window();

    Apply m_apply;
    AnnotationKind m_kind = ANNOTATION_NONE;
    std::u16string m_text;
    int32_t m_index = -1;
    TextRange m_range;
    SharedWString m_selected;
    Rect m_area;
    platform::WindowHandle m_window = nullptr;
    platform::WindowHandle m_edit = nullptr;
    int32_t m_radius = 10;
    NoteLook m_look {};
    platform::Brush m_background;
    platform::LogFont m_font;
    uint32_t m_hover = 0; // the link under the pointer, drawn underlined
    NoteShape m_shape {};
};

// Closes every open note window, first the notes, then the corrections,
// without applying anything.
void close_note_dialogs();
// Applies every open note window as its "Close" would, then closes it: the
// page it was opened over is going (what was typed is kept, none dropped).
void apply_note_dialogs();
// The open note windows (for whoever must find them).
int32_t open_note_dialog_count();

// The reader controllers' desktop with notes and corrections written in
// note windows over the controller's surface: everything else goes to
// inner (text prompts too, which stay modal). applied runs after a note
// window handed its result to the controller.
std::unique_ptr<ControllerUi> make_note_window_ui(
    std::unique_ptr<ControllerUi> inner, std::function<void()> applied);

} // namespace quil
