// ElementScriptObject: the base every control of a page form shares. A
// control is three things at once: an inline object of the page's content
// flow (it measures, is placed and draws), a windowless widget that takes
// the pointer and the keyboard (added by each control class), and a script
// object that page scripts read and set. The base keeps the control's
// membership in its form, its event scripts, its tab data and the font the
// layout hands it, and answers the script members every control has
// ("scrollIntoView", "hasFocus", "focus", "blur" and "form").
//
// FormControl is the contract the form calls on any control: whether and
// what it submits, whether its state is kept, and its state as a text (the
// form keeps that text when the control goes, and a control made later for
// the same field starts from it).
//
// Ownership: the content flow holds its controls by count, and so does the
// script heap while a script value designates one; the form keeps a plain
// pointer, which the control clears when it goes (detach_from_form).
// User-interface thread only.
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "layout/inline_object.h"
#include "script/script_value.h"
#include "widgets/drawing_types.h"

#include <cstdint>

namespace quil {

class DrawingContext;
class ElementScriptObject;
class PageForm;
class Widget;

// The event keys of a control; the form keeps one script per key.
enum ControlEvent : int32_t {
    EVENT_CHANGE = 0, // ONCHANGE
    EVENT_CLICK = 1, // ONCLICK
    EVENT_EDIT = 2, // the text of a field changed (no markup attribute)
    EVENT_LOAD = 4, // ONLOAD
    EVENT_CANCEL = 5, // no markup attribute
    EVENT_RELEASE = 6, // a pressed button let go (no markup attribute)
};

struct EventScript {
    int32_t key = 0;
    SharedWString text;
};

// Script atoms of the members of form controls.
enum ControlAtom : int32_t {
    ATOM_SCROLL_INTO_VIEW = 256,
    ATOM_HAS_FOCUS = 257,
    ATOM_FOCUS = 258,
    ATOM_BLUR = 259,
    ATOM_CHECKED = 277,
    ATOM_VALUE = 278,
    ATOM_SELECTED_INDEX = 282,
    ATOM_FORM = 283,
    ATOM_SOURCE = 284,
    ATOM_RECORDSET = 285,
};

// Takes the events of a control that is a part of a composite control (a
// check box's inner button): they go there instead of to scripts.
class ChildEventSink {
public:
    virtual void on_child_event(ElementScriptObject& child, int32_t key, const Point& point) = 0;

protected:
    ~ChildEventSink() = default;
};

// What the form calls on any control.
class FormControl {
public:
    // The control gives a name=value pair to a submission.
    virtual bool is_successful() = 0;
    // The value text; false when there is none. The form argument is
    // ignored by every control.
    virtual bool submission_value(int32_t form_argument, SharedWString& out) = 0;
    // The control's state goes into the form's saved state.
    virtual bool is_persistent() = 0;
    virtual void set_read_only(bool on) = 0;
    // False from DISABLED: a disabled control neither changes by the
    // user's hand nor submits.
    virtual void set_enabled(bool on) = 0;
    // Sets the control from a state text (a reset, a new layout, saved
    // state); false when the text is not one the control takes.
    virtual bool restore_state(const SharedWString& text) = 0;
    // The control's state as text; false when it has none.
    virtual bool save_state(SharedWString& out) = 0;
    // False only when the entry cannot be kept.
    virtual bool set_event_script(int32_t key, const SharedWString& text) = 0;

protected:
    ~FormControl() = default;
};

class ElementScriptObject : public InlineObject, public ScriptObject, public FormControl {
public:
    ElementScriptObject();
    // A control still bound goes out of its form first.
    ~ElementScriptObject() override;
    ElementScriptObject(const ElementScriptObject&) = delete;
    ElementScriptObject& operator=(const ElementScriptObject&) = delete;

    // ---- layout face ----
    // Keeps the size and the face; text is drawn in a plain font of them.
    void set_font(const FontSpec& font) override;
    void apply_font(const FontSpec& font) { set_font(font); }
    void select_plain_font(DrawingContext& dc) const;
    // False when the control takes no part in tab order. Keys compare
    // unsigned: a control of a form with a TABINDEX gets the form's order
    // number with the top bit flipped, else 0; the control key is the
    // TABINDEX less 0x40000000 (left alone without one).
    bool tab_order_key(uint32_t& form_key, uint32_t& control_key) override;
    bool is_control() override { return has_widget(); }
    void handle_event(uint32_t event, const KeyEvent* record) override;
    ScriptObject* script_object() override { return this; }
    // The place the layout gave the control, in the page's coordinates.
    const Rect& rectangle() const { return m_rect; }

    // Runs the event's script through the form, or hands the event to the
    // parent control.
    void fire_event(int32_t key, const Point& point);

    // ---- form membership ----
    bool bind_to_form(PageForm* form, int32_t document_position, int32_t form_value);
    void set_tab_focusable(bool on) { m_tab_focusable = on; }
    void set_tab_index(int32_t index) { m_tab_index = index; }
    // Tells the form the control goes (it takes the control's state text
    // first) and forgets the form.
    void detach_from_form();
    // The form forgets the control without asking anything more of it.
    void forget_form() { m_form = nullptr; }
    void notify_form(bool shown);
    // Enter was pressed: the form submits when it carries the auto-submit
    // attribute. Whether it submitted.
    bool submit_on_enter();
    // After a change of value from outside: the control draws itself again
    // (or the page, when the control is not shown).
    void refresh();
    void set_parent(ChildEventSink* sink) { m_parent = sink; }

    PageForm* form() const { return m_form; }
    bool shown() const { return m_shown; }
    bool tab_focusable() const { return m_tab_focusable; }
    int32_t tab_index() const { return m_tab_index; }
    int32_t document_position() const { return m_document_position; }
    int32_t form_value() const { return m_form_value; }
    bool enabled() const { return m_enabled; }
    ScriptHeap* script_heap() const { return m_heap; }
    const SharedWString& event_script(int32_t key) const;
    uint32_t event_script_count() const { return m_scripts.count(); }

    // ---- widget face, given by each control class ----
    virtual bool has_widget() { return false; }
    virtual Widget* widget() { return nullptr; }

    // ---- FormControl ----
    void set_enabled(bool on) override { m_enabled = on; }
    bool set_event_script(int32_t key, const SharedWString& text) override;

    // ---- script face ----
    int32_t object_kind() const override { return SOK_FORM_CONTROL; }
    Counted* counted_host() override { return this; }
    // The members every control has; status 4 for the rest.
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    void bind_heap(int32_t op, ScriptHeap& heap) override;

protected:
    // A member of the control's own class: ref designates it.
    static void own_member(ScriptStatus& st, ScriptObject* self, int32_t atom, MemberRef& ref);
    static bool is_member(const MemberRef& ref, int32_t atom)
    {
        return ref.index == -1 && int32_t(ref.atom) == atom;
    }
    // A script value set as a text member: converted, then stored in into.
    static ScriptStatus& set_text_member(
        ScriptStatus& st, ScriptHeap& heap, ScriptValue value, SharedWString& into);
    // Draws the control now when it is shown (between the widget's
    // begin-draw and end-draw).
    void draw_now();
    void set_shown(bool on) { m_shown = on; }
    void set_rect(const Rect& r) { m_rect = r; }

private:
    PageForm* m_form = nullptr;
    ChildEventSink* m_parent = nullptr;
    bool m_shown = false;
    bool m_tab_focusable = true;
    bool m_enabled = true;
    Rect m_rect;
    int32_t m_document_position = -1;
    int32_t m_form_value = 0;
    int32_t m_tab_index = -1;
    ChunkArray<EventScript> m_scripts {1};
    ScriptHeap* m_heap = nullptr;
    int8_t m_font_size = 16;
    uint8_t m_font_face = 1;
};

} // namespace quil
