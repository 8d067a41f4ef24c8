// Form controls: values, submission rules, the binding to a form and the
// plain one-line box they draw.
#include "browser/form_controls.h"

#include "browser/forms.h"
#include "widgets/drawing_context.h"

#include <algorithm>

namespace quil {

namespace {

// Sizes of a control box when no measuring context is at hand.
constexpr int32_t FALLBACK_CHAR_WIDTH = 8;
constexpr int32_t FALLBACK_LINE_HEIGHT = 16;
constexpr int32_t BOX_PADDING = 3;

int32_t script_slot(int32_t event)
{
    switch (event) {
    case FORM_EVENT_CHANGE:
        return 0;
    case FORM_EVENT_CLICK:
        return 1;
    case FORM_EVENT_LOAD:
        return 2;
    default:
        return -1;
    }
}

// Script atoms of the control's members.
constexpr int32_t ATOM_CHECKED = 277;
constexpr int32_t ATOM_VALUE = 278;
constexpr int32_t ATOM_NAME = 279;
constexpr int32_t ATOM_SELECTED_INDEX = 282;
constexpr int32_t ATOM_FORM = 283;

const SharedWString& empty_text()
{
    static const SharedWString empty;
    return empty;
}

} // namespace

FormControl::~FormControl()
{
    if (m_form)
        m_form->release_control(*this);
}

bool FormControl::submission_value(int32_t, SharedWString& out) const
{
    out = m_value;
    return true;
}

void FormControl::set_script(int32_t event, const SharedWString& text)
{
    const int32_t slot = script_slot(event);
    if (slot >= 0)
        m_scripts[slot] = text;
}

const SharedWString& FormControl::script(int32_t event) const
{
    const int32_t slot = script_slot(event);
    return slot >= 0 ? m_scripts[slot] : empty_text();
}

bool FormControl::attach_form(
    PageForm* form, const SharedWString& name, int32_t index, int32_t form_number)
{
    m_form = form;
    m_name = name;
    m_index = index;
    m_form_number = form_number;
    return true;
}

void FormControl::detach_form()
{
    m_form = nullptr;
}

void FormControl::refresh()
{
    if (m_form && m_form->page_widget())
        m_form->page_widget()->control_changed(*this);
}

void FormControl::fire_event(int32_t event, const KeyEvent* record)
{
    // What the event runs may close the page that holds the control.
    Ref<FormControl> keep(this);
    if (m_listener) {
        m_listener->control_event(*this, event, record);
        return;
    }
    const SharedWString& text = script(event);
    if (m_form && !text.is_empty())
        m_form->run_control_script(*this, event, text, record);
}

int32_t FormControl::width_in_chars() const
{
    return std::max<int32_t>(1, int32_t(display_text().length()));
}

bool FormControl::natural_size(ObjectSizing& out)
{
    out.natural = Size {width_in_chars() * FALLBACK_CHAR_WIDTH + 2 * BOX_PADDING,
        FALLBACK_LINE_HEIGHT + 2 * BOX_PADDING};
    out.may_scale = false;
    out.keep_aspect = false;
    return true;
}

bool FormControl::measure_for_text(
    ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    restyle = false;
    kept_words[0] = kept_words[1] = 0;
    Size one;
    if (!dc.measure_text(u"0", 1, one) || one.width <= 0 || one.height <= 0) {
        descent = 0;
        return natural_size(out);
    }
    out.natural = Size {
        int32_t(std::min<int64_t>(int64_t(width_in_chars()) * one.width, 4096)) + 2 * BOX_PADDING,
        one.height + 2 * BOX_PADDING};
    out.may_scale = false;
    out.keep_aspect = false;
    descent = BOX_PADDING;
    return true;
}

void FormControl::draw_box(DrawingContext& dc, const Rect& r, Colour face, Colour text) const
{
    dc.set_fill_colour(face);
    dc.set_line_colour(Colour::rgb(0, 0, 0));
    dc.draw_rect(r, true);
    const SharedWString shown = display_text();
    if (!shown.is_empty()) {
        dc.set_text_colour(text);
        dc.draw_text(
            shown.chars(), int32_t(shown.length()), Point {r.x + BOX_PADDING, r.y + BOX_PADDING});
    }
}

bool FormControl::draw(DrawingContext& dc, const Rect& r, const Rect*)
{
    draw_box(dc, r, Colour::rgb(255, 255, 255), Colour::rgb(0, 0, 0));
    return true;
}

bool FormControl::order_key(int32_t& key, int32_t& second)
{
    key = m_form_number;
    second = m_tab_order;
    return true;
}

void FormControl::handle_event(uint32_t event, const KeyEvent* record)
{
    fire_event(int32_t(event), record);
}

ScriptStatus& FormControl::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    const int32_t atom = name.is_index() ? 0 : name.atom_number();
    const bool known = atom == ATOM_FORM || atom == ATOM_NAME || atom == ATOM_VALUE
        || (atom == ATOM_CHECKED && has_checked())
        || (atom == ATOM_SELECTED_INDEX && has_selection());
    if (!known) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ref.object = this;
    ref.index = atom;
    ref.atom = 0;
    ref.value_member = 1;
    st.clear();
    return st;
}

ScriptStatus& FormControl::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    switch (ref.index) {
    case ATOM_FORM:
        if (!m_form) {
            st.set(SS_CANNOT_GET);
            return st;
        }
        st.set(heap.new_object(m_form, out));
        return st;
    case ATOM_NAME:
        st.set(heap.new_string(ScriptText(m_name), out));
        return st;
    case ATOM_VALUE:
        st.set(heap.new_string(ScriptText(m_value), out));
        return st;
    case ATOM_CHECKED:
        st.set(heap.new_boolean(!m_value.is_empty(), out));
        return st;
    case ATOM_SELECTED_INDEX:
        st.set(heap.new_integer(selected_index(), out));
        return st;
    default:
        st.set(SS_CANNOT_GET);
        return st;
    }
}

ScriptStatus& FormControl::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    switch (ref.index) {
    case ATOM_VALUE: {
        ScriptText text;
        st.set(heap.to_text(value, text));
        if (st.ok()) {
            set_value(SharedWString(text));
            refresh();
        }
        return st;
    }
    case ATOM_CHECKED: {
        bool on = false;
        st.set(heap.to_boolean(value, on));
        if (st.ok()) {
            set_value(SharedWString(on ? u"1" : u""));
            refresh();
        }
        return st;
    }
    case ATOM_SELECTED_INDEX: {
        int32_t n = 0;
        st.set(heap.to_integer(value, n));
        if (st.ok() && (n < 0 || !select_index(uint32_t(n))))
            st.set(SS_CANNOT_SET);
        if (st.ok())
            refresh();
        return st;
    }
    default:
        st.set(SS_CANNOT_SET);
        return st;
    }
}

bool FormPageScripts::page_script(ScriptObject& object, int32_t event, ScriptText& code)
{
    auto* control = dynamic_cast<FormControl*>(&object);
    if (!control || control->script(event).is_empty())
        return false;
    code = ScriptText(control->script(event));
    return true;
}

// ---- text field ----

TextFieldControl::TextFieldControl(const SharedWString& value, bool masked)
    : m_masked(masked)
{
    m_value = value;
}

void TextFieldControl::set_value(const SharedWString& value)
{
    m_value = value;
    if (m_max_length && m_value.length() > m_max_length)
        m_value.assign_left(value, m_max_length);
}

void TextFieldControl::set_max_length(uint32_t n)
{
    m_max_length = n;
    set_value(SharedWString(m_value));
}

SharedWString TextFieldControl::display_text() const
{
    if (!m_masked)
        return m_value;
    SharedWString stars;
    if (!stars.append_fill(u'*', m_value.length()))
        stars.release();
    return stars;
}

// ---- check box ----

CheckBoxControl::CheckBoxControl(const SharedWString& submit_value, bool radio)
    : m_submit_value(submit_value)
    , m_radio(radio)
{
}

void CheckBoxControl::activate(ObjectFrame&, const Point&)
{
    if (!enabled() || read_only())
        return;
    Ref<FormControl> keep(this);
    const bool was = checked();
    set_checked(m_radio || !was);
    if (m_radio && form())
        form()->uncheck_radios(name(), *this);
    refresh();
    fire_event(FORM_EVENT_CLICK, nullptr);
    if (checked() != was)
        fire_event(FORM_EVENT_CHANGE, nullptr);
}

bool CheckBoxControl::submission_value(int32_t, SharedWString& out) const
{
    out = m_submit_value.is_empty() ? SharedWString(u"on") : m_submit_value;
    return true;
}

SharedWString CheckBoxControl::display_text() const
{
    return SharedWString(checked() ? u"X" : u" ");
}

// ---- hidden field ----

HiddenFieldControl::HiddenFieldControl(PageDocument* document, const SharedWString& value)
    : m_document(document)
{
    m_value = value;
    m_replacement_mark = true;
}

bool HiddenFieldControl::natural_size(ObjectSizing& out)
{
    out.natural = Size {0, 0};
    out.may_scale = false;
    out.keep_aspect = false;
    return true;
}

bool HiddenFieldControl::measure_for_text(
    ObjectSizing& out, DrawingContext&, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    restyle = false;
    descent = 0;
    kept_words[0] = kept_words[1] = 0;
    return natural_size(out);
}

// ---- button ----

ButtonControl::ButtonControl(const SharedWString& label)
{
    m_value = label;
}

bool ButtonControl::draw(DrawingContext& dc, const Rect& r, const Rect*)
{
    draw_box(dc, r, m_face, m_text);
    return true;
}

int32_t ButtonControl::width_in_chars() const
{
    return std::max<int32_t>(2, int32_t(m_value.length()) + 2);
}

// ---- list ----

ListControl::ListControl(int32_t visible_rows, int32_t width)
    : m_visible_rows(visible_rows)
    , m_width(width)
{
}

bool ListControl::add_option(const SharedWString& label, const SharedWString& value)
{
    try {
        m_options.push_back(Option {label, value});
    } catch (...) {
        return false;
    }
    return true;
}

bool ListControl::select(uint32_t index)
{
    if (index >= m_options.size())
        return false;
    m_selected = int32_t(index);
    m_value = m_options[index].value;
    return true;
}

void ListControl::set_value(const SharedWString& value)
{
    for (uint32_t i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value.compare(value, false) == 0) {
            select(i);
            return;
        }
    }
}

SharedWString ListControl::display_text() const
{
    return m_selected >= 0 ? m_options[uint32_t(m_selected)].label : SharedWString();
}

int32_t ListControl::width_in_chars() const
{
    int32_t widest = 1;
    for (const Option& o : m_options)
        widest = std::max(widest, int32_t(std::min<uint32_t>(o.label.length(), 256)));
    return widest + 2;
}

} // namespace quil
