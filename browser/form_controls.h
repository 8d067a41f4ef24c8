// The controls of page forms, as far as the forms need them: text fields,
// check boxes and radio buttons, hidden fields, buttons and lists. A form
// (browser/forms.h) makes them while the layout engine lays a form element
// out; the page's content flow holds them as inline objects, and the form
// keeps a pointer to each control bound to one of its entries.
//
// A control keeps the value the form records in one text: the field's text,
// "1" or "" for a check box's checked state, a list's selected option
// value. What a control submits (whether it takes part, and its value for
// the form's encoding) is its own rule.
//
// A control that goes away while bound tells its form first, which takes
// its value. User-interface thread only.
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "database/page_document.h"
#include "layout/inline_object.h"
#include "layout/page_scripts.h"
#include "script/script_value.h"
#include "widgets/drawing_types.h"

#include <cstdint>
#include <vector>

namespace quil {

class PageForm;

// The events whose scripts a control hands to its form.
enum FormEvent : int32_t {
    FORM_EVENT_CHANGE = 0,
    FORM_EVENT_CLICK = 1,
    FORM_EVENT_LOAD = 4,
};

// The encodings of a form (ENCTYPE).
enum FormEnctype : int32_t {
    FORM_ENCTYPE_XML = 0,
    FORM_ENCTYPE_URLENCODED = 1,
    FORM_ENCTYPE_MULTIPART = 2,
};

class FormControl;

// Takes a control's events in place of its form.
class FormControlListener {
public:
    virtual void control_event(FormControl& control, int32_t event, const KeyEvent* record) = 0;

protected:
    virtual ~FormControlListener() = default;
};

// Scripts see a control as an object of kind 3 with the members "form",
// "name", "value" and, by kind, "checked" and "selectedIndex".
class FormControl : public InlineObject, public ScriptObject {
public:
    // A bound control releases itself from its form.
    ~FormControl() override;

    const SharedWString& value() const { return m_value; }
    // The value the form records; the control shows it.
    virtual void set_value(const SharedWString& value) { m_value = value; }
    // Whether the control takes part in a submission.
    virtual bool is_submitted() const { return m_enabled; }
    // The value it submits for an encoding; false when it cannot give one.
    virtual bool submission_value(int32_t enctype, SharedWString& out) const;
    // A field whose characters are shown masked (a password): its value is
    // never kept beyond the page.
    virtual bool is_masked() const { return false; }

    void set_script(int32_t event, const SharedWString& text);
    const SharedWString& script(int32_t event) const;
    void set_enabled(bool on) { m_enabled = on; }
    bool enabled() const { return m_enabled; }
    void set_read_only(bool on) { m_read_only = on; }
    bool read_only() const { return m_read_only; }
    void set_tab_order(int32_t order) { m_tab_order = order; }
    int32_t tab_order() const { return m_tab_order; }
    void set_listener(FormControlListener* listener) { m_listener = listener; }

    // Binding to a form; attaching always succeeds.
    bool attach_form(PageForm* form, const SharedWString& name, int32_t index, int32_t form_number);
    void detach_form();
    PageForm* form() const { return m_form; }
    const SharedWString& name() const { return m_name; }
    int32_t index() const { return m_index; }

    // A control with this mark is replaced by a hidden field of the book's
    // index when it goes away, so that its value stays with the form.
    bool has_replacement_mark() const { return m_replacement_mark; }
    void set_replaced_by(const Ref<FormControl>& control) { m_replaced_by = control; }
    FormControl* replaced_by() const { return m_replaced_by.get(); }

    // Shows the value again after a change from outside: the form's page
    // redraws the control.
    virtual void refresh();
    // Hands an event to the listener, or its script to the form.
    void fire_event(int32_t event, const KeyEvent* record);

    // Inline object: the control's box is one line of text.
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool natural_size(ObjectSizing& out) override;
    bool is_control() override { return true; }
    bool order_key(int32_t& key, int32_t& second) override;
    void handle_event(uint32_t event, const KeyEvent* record) override;
    void set_rectangle(const Rect& r, Colour background, uint32_t alignment) override
    {
        m_rect = r;
    }

    // Script face: the heap holds the control by count while a script
    // value designates it.
    ScriptObject* script_object() override { return this; }
    int32_t object_kind() const override { return SOK_FORM_CONTROL; }
    Counted* counted_host() override { return this; }
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

protected:
    FormControl() = default;
    // The box in the given colours with the display text inside.
    void draw_box(DrawingContext& dc, const Rect& r, Colour face, Colour text) const;
    // Whether the control answers "checked" and "selectedIndex".
    virtual bool has_checked() const { return false; }
    virtual bool has_selection() const { return false; }
    virtual int32_t selected_index() const { return -1; }
    virtual bool select_index(uint32_t index) { return false; }
    // The text drawn in the box and the width in characters it is sized for.
    virtual SharedWString display_text() const { return m_value; }
    virtual int32_t width_in_chars() const;

    SharedWString m_value;
    bool m_replacement_mark = false;

private:
    PageForm* m_form = nullptr;
    FormControlListener* m_listener = nullptr;
    SharedWString m_name;
    int32_t m_index = -1;
    int32_t m_form_number = 0;
    SharedWString m_scripts[3]; // change, click, load
    bool m_enabled = true;
    bool m_read_only = false;
    int32_t m_tab_order = -1;
    Ref<FormControl> m_replaced_by;
    Rect m_rect;
};

class TextFieldControl : public FormControl {
public:
    TextFieldControl(const SharedWString& value, bool masked);
    void set_value(const SharedWString& value) override;
    bool is_masked() const override { return m_masked; }

    void set_visible_width(int32_t chars) { m_visible_width = chars; }
    int32_t visible_width() const { return m_visible_width; }
    void set_border(bool on) { m_border = on; }
    bool border() const { return m_border; }
    // 0: no limit. A longer value is cut.
    void set_max_length(uint32_t n);
    uint32_t max_length() const { return m_max_length; }
    void set_input_restriction(int32_t keyword) { m_input_restriction = keyword; }
    int32_t input_restriction() const { return m_input_restriction; }

protected:
    SharedWString display_text() const override;
    int32_t width_in_chars() const override { return m_visible_width; }

private:
    bool m_masked;
    int32_t m_visible_width = 20;
    bool m_border = true;
    uint32_t m_max_length = 0;
    int32_t m_input_restriction = 0;
};

// A check box or a radio button: its recorded value is its checked state.
class CheckBoxControl : public FormControl {
public:
    explicit CheckBoxControl(const SharedWString& submit_value, bool radio = false);
    void set_checked(bool on) { m_value = SharedWString(on ? u"1" : u""); }
    bool is_radio() const { return m_radio; }
    // A click turns a check box over and checks a radio button, whose
    // form unchecks the others of its name; then the click and, when the
    // state changed, the change scripts.
    void activate(ObjectFrame& frame, const Point& p) override;
    bool checked() const { return !m_value.is_empty(); }
    // Submitted only while checked, with its VALUE ("on" without one).
    bool is_submitted() const override { return enabled() && checked(); }
    bool submission_value(int32_t enctype, SharedWString& out) const override;

protected:
    bool has_checked() const override { return true; }
    SharedWString display_text() const override;
    int32_t width_in_chars() const override { return 2; }

private:
    SharedWString m_submit_value;
    bool m_radio;
};

// A value the page does not show, belonging to the page's document.
class HiddenFieldControl : public FormControl {
public:
    HiddenFieldControl(PageDocument* document, const SharedWString& value);
    PageDocument* document() const { return m_document.get(); }
    bool draw(DrawingContext&, const Rect&, const Rect*) override { return true; }
    bool natural_size(ObjectSizing& out) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool is_control() override { return false; }

private:
    Ref<PageDocument> m_document;
};

class ButtonControl : public FormControl {
public:
    // What the button does to its form when clicked.
    enum Role : uint8_t { ROLE_PLAIN, ROLE_SUBMIT, ROLE_RESET };

    explicit ButtonControl(const SharedWString& label);
    void set_role(Role role) { m_role = role; }
    Role role() const { return m_role; }
    const SharedWString& label() const { return m_value; }
    void set_colours(Colour face, Colour text)
    {
        m_face = face;
        m_text = text;
    }
    Colour face_colour() const { return m_face; }
    Colour text_colour() const { return m_text; }
    // A button is pressed, never submitted.
    bool is_submitted() const override { return false; }
    // The label on the button's face colour.
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    void activate(ObjectFrame& frame, const Point& p) override
    {
        fire_event(FORM_EVENT_CLICK, nullptr);
    }

protected:
    int32_t width_in_chars() const override;

private:
    Colour m_face;
    Colour m_text;
    Role m_role = ROLE_PLAIN;
};

// A list of options; its recorded value is the selected option's value.
class ListControl : public FormControl {
public:
    struct Option {
        SharedWString label;
        SharedWString value;
    };
    ListControl(int32_t visible_rows, int32_t width);
    [[nodiscard]] bool add_option(const SharedWString& label, const SharedWString& value);
    // Selects an option by its position; false when there is none.
    bool select(uint32_t index);
    // Selects the first option of that value; an unknown value changes
    // nothing.
    void set_value(const SharedWString& value) override;
    int32_t selected() const { return m_selected; }
    uint32_t option_count() const { return uint32_t(m_options.size()); }
    const Option& option(uint32_t i) const { return m_options[i]; }
    int32_t visible_rows() const { return m_visible_rows; }
    int32_t width() const { return m_width; }

protected:
    bool has_selection() const override { return true; }
    int32_t selected_index() const override { return m_selected; }
    bool select_index(uint32_t index) override { return select(index); }
    SharedWString display_text() const override;
    int32_t width_in_chars() const override;

private:
    std::vector<Option> m_options;
    int32_t m_selected = -1;
    int32_t m_visible_rows;
    int32_t m_width;
};

// The scripts form controls run when their page is shown: a control's
// script for the event the page names (FORM_EVENT_LOAD when it is shown);
// objects that are no form controls have none.
class FormPageScripts : public PageScriptSource {
public:
    bool page_script(ScriptObject& object, int32_t event, ScriptText& code) override;
};

} // namespace quil
