// PushButton and CheckBoxControl: the buttons and check boxes of page forms.
//
// PushButton is INPUT TYPE SUBMIT, RESET and BUTTON (a framed label), and
// also the small pictured button other controls embed (the box of a check
// box). It tracks the pointer from press to release: a release outside
// fires EVENT_RELEASE alone, a release inside fires EVENT_RELEASE and then
// EVENT_CLICK; with a repeat interval and a timer table, holding it fires
// EVENT_CLICK on every tick of a window timer.
//
// CheckBoxControl is INPUT TYPE CHECKBOX and RADIO: a container around one
// flat PushButton whose pictures show the state (0 checked, 1 unchecked, 2
// intermediate). The inner button's click comes to the check box, which
// turns over (an intermediate box stays so) and fires its own click. A
// radio button is the same control; checking it unchecks the other radio
// buttons of its name in its form, and clicking a checked one leaves it
// checked.
//
// Both are counted inline objects of the page's flow and widgets of the
// page view; user-interface thread only.
#pragma once

#include "browser/element_script_object.h"
#include "core/thread/window_timers.h"
#include "widgets/widget.h"

#include <cstdint>

namespace quil {

// Colour table entries of markup buttons: face and label.
inline constexpr int32_t COLOUR_BUTTON_FACE = 21;
inline constexpr int32_t COLOUR_BUTTON_LABEL = 22;

// Resource pictures of a check box's box.
inline constexpr uint32_t PICTURE_CHECK_UNCHECKED = 405;
inline constexpr uint32_t PICTURE_CHECK_CHECKED = 406;
inline constexpr uint32_t PICTURE_CHECK_CHECKED_PRESSED = 407;
inline constexpr uint32_t PICTURE_CHECK_UNCHECKED_PRESSED = 408;

// The face of a list's scroll arrow while it is pressed.
inline constexpr Colour PRESSED_ARROW_FACE = Colour::rgb(220, 220, 220);

// A picture of the program's resources as an inline object; none when the
// resource is missing.
Ref<InlineObject> resource_picture(uint32_t id);

class PushButton : public ElementScriptObject, public Widget, public TimerHandler {
public:
    // timers: the window's timer table, which runs the repeat; none for
    // buttons built from markup, which never repeat.
    explicit PushButton(WindowTimers* timers = nullptr);
    ~PushButton() override;

    using ElementScriptObject::set_parent;
    using Widget::set_parent;

    void set_label(const SharedWString& text);
    const SharedWString& label() const { return m_label; }
    // A pressed face of none takes the face colour.
    void set_colours(Colour face, Colour pressed_face);
    void set_label_colour(Colour c) { m_label_colour = c; }
    Colour face_colour() const { return m_face; }
    Colour label_colour() const { return m_label_colour; }
    // Milliseconds between repeated clicks while held; -1 none.
    void set_repeat(int32_t ms) { m_repeat = ms; }
    void set_focus_on_click(bool on) { m_focus_on_click = on; }
    void set_content_offset(const Point& offset) { m_content_offset = offset; }
    // Replaces the normal picture: the button turns flat unless framed and
    // its label goes.
    void set_pictures(const Ref<InlineObject>& picture, bool framed);
    void set_pressed_picture(const Ref<InlineObject>& picture);
    bool flat() const { return m_flat; }
    bool pressed_look() const { return m_pressed_look; }
    bool tracking() const { return m_tracking; }
    bool focus_look() const { return m_focus_look; }
    InlineObject* picture() const { return m_picture.get(); }
    TimerId timer_id() const { return m_timer_id; }

    // ---- inline object ----
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    // The picture's size (and the frame unless flat); false for a label
    // button.
    bool natural_size(ObjectSizing& out) override;
    void set_rectangle(const Rect& r, Colour background, uint32_t alignment) override;
    bool has_widget() override { return true; }
    Widget* widget() override { return this; }

    // ---- widget ----
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return shown(); }
    bool hit_test(const Point& p) override { return shown() && rectangle().contains(p); }
    bool set_hover(bool) override { return false; }
    bool key(const KeyEvent& e) override { return on_key(e); }
    bool on_key(const KeyEvent& e);
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    void paint(const Rect*) override { draw_now(); }
    void on_focus(bool focused) override { set_focus_look(focused); }
    void set_focus_look(bool on);
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    bool intersects(const Rect& r) override { return rectangle().overlaps(r); }
    int32_t z_order() override { return 0; }

    // Activation without the pointer (the page's focused item) is a click.
    void activate(ObjectFrame&, const Point& p) override { fire_event(EVENT_CLICK, p); }

    // The repeat: every tick is a click.
    void on_timer(WindowTimers& timers, TimerId id) override;

    // ---- script face: no members of its own, none can be set ----
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

    // ---- FormControl: a button is never submitted and keeps no state ----
    bool is_successful() override { return false; }
    bool submission_value(int32_t, SharedWString&) override { return false; }
    bool is_persistent() override { return false; }
    void set_read_only(bool) override { }
    bool restore_state(const SharedWString&) override { return false; }
    bool save_state(SharedWString&) override { return false; }

private:
    void stop_timer();
    void set_pressed_look(bool on);

    WindowTimers* m_timers;
    Ref<InlineObject> m_picture;
    Ref<InlineObject> m_pressed_picture;
    SharedWString m_label;
    bool m_flat = false;
    Point m_content_offset;
    Colour m_face = Colour::none();
    Colour m_pressed_face = Colour::none();
    Colour m_label_colour;
    bool m_pressed_look = false;
    bool m_tracking = false;
    bool m_focus_look = false;
    bool m_focus_on_click = true;
    int32_t m_repeat = -1;
    TimerId m_timer_id = NO_TIMER;
};

// The check box's state texts: 0 "checked", 1 "unchecked", 2
// "intermediate"; an empty text reads as 1, any text not exactly one of
// the three as 2.
inline constexpr int32_t CHECK_CHECKED = 0, CHECK_UNCHECKED = 1, CHECK_INTERMEDIATE = 2;
SharedWString check_state_text(int32_t state);
int32_t check_state_from_text(const SharedWString& text);

class CheckBoxControl : public ElementScriptObject, public ContainerWidget, public ChildEventSink {
public:
    explicit CheckBoxControl(bool radio = false);
    ~CheckBoxControl() override;

    using ElementScriptObject::set_parent;
    using Widget::set_parent;

    // 0 and 1 show the checked or unchecked pictures; 2 keeps the pictures.
    // Checking a radio button unchecks the others of its name.
    void set_state(int32_t state);
    int32_t state() const { return m_state; }
    bool checked() const { return m_state == CHECK_CHECKED; }
    bool is_radio() const { return m_radio; }
    void set_value(const SharedWString& value) { m_value = value; }
    const SharedWString& value() const { return m_value; }
    PushButton& button() { return *m_button; }

    void on_child_event(ElementScriptObject& child, int32_t key, const Point& point) override;
    // Activation without the pointer: the inner button's click.
    void activate(ObjectFrame&, const Point& p) override
    {
        on_child_event(*m_button, EVENT_CLICK, p);
    }

    // ---- inline object: the inner button's, one pixel lower ----
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool natural_size(ObjectSizing& out) override;
    void set_rectangle(const Rect& r, Colour background, uint32_t alignment) override;
    bool has_widget() override { return true; }
    Widget* widget() override { return this; }
    bool tab_order_key(uint32_t& form_key, uint32_t& control_key) override;
    void set_font(const FontSpec& font) override;

    // ---- widget ----
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return shown(); }
    bool hit_test(const Point& p) override { return m_button->hit_test(p); }
    bool mouse_down(const Point& p) override { return m_button->mouse_down(p); }
    bool mouse_move(uint32_t buttons, const Point& p) override
    {
        return m_button->mouse_move(buttons, p);
    }
    bool mouse_up(const Point& p) override { return m_button->mouse_up(p); }
    bool set_hover(bool) override { return false; }
    void paint(const Rect*) override { draw_now(); }
    void on_focus(bool focused) override;
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    bool intersects(const Rect& r) override { return rectangle().overlaps(r); }

    // ---- script face: "checked" and "value" ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

    // ---- FormControl ----
    bool is_successful() override { return enabled() && checked(); }
    // The VALUE, "on" without one.
    bool submission_value(int32_t, SharedWString& out) override;
    bool is_persistent() override { return true; }
    void set_read_only(bool) override { }
    bool restore_state(const SharedWString& text) override;
    bool save_state(SharedWString& out) override;

private:
    void show_pictures();

    // The inner button is counted like any inline object; the check box
    // holds it for its whole life.
    Ref<PushButton> m_button;
    Ref<InlineObject> m_checked, m_unchecked, m_checked_pressed, m_unchecked_pressed;
    SharedWString m_value;
    int32_t m_state = CHECK_UNCHECKED;
    bool m_radio;
};

} // namespace quil
