// The common base of page form controls: font, tab keys, event scripts,
// form membership and the script members every control answers.
#include "browser/element_script_object.h"

#include "browser/forms.h"
#include "widgets/drawing_context.h"
#include "widgets/widget.h"

namespace quil {

namespace {

// The event_script method returns a reference, so a miss needs an empty text that outlives the
// call; this static one serves every control.
const SharedWString& no_script()
{
    static const SharedWString empty;
    return empty;
}

// Both biases are subtracted in unsigned arithmetic and rely on wrap-around. A TABINDEX of 5
// becomes 0xC0000005 and one of -2 becomes 0xBFFFFFFE, so negative indexes still sort below 0 when
// compared unsigned.
constexpr uint32_t FORM_KEY_BIAS = 0x80000000u;
constexpr uint32_t CONTROL_KEY_BIAS = 0x40000000u;

} // namespace

ElementScriptObject::ElementScriptObject() = default;

// The scripts are still in place while the form releases the control. If the control has already
// left its form, m_form is null and the detach does nothing.
ElementScriptObject::~ElementScriptObject()
{
    detach_from_form();
    m_scripts.clear();
}

void ElementScriptObject::set_font(const FontSpec& font)
{
    m_font_size = font.size;
    m_font_face = font.face;
}

void ElementScriptObject::select_plain_font(DrawingContext& dc) const
{
    dc.set_plain_font(m_font_face, m_font_size);
}

// With TABINDEX 3 in a form of sequence 2 the keys are 0x80000002 and 0xC0000003. An index of -1
// means no TABINDEX: form_key becomes 0 and control_key is not written, so the caller must give it
// a value beforehand.
bool ElementScriptObject::tab_order_key(uint32_t& form_key, uint32_t& control_key)
{
    if (!m_tab_focusable)
        return false;
    form_key = m_form && m_tab_index != -1 ? m_form->sequence() - FORM_KEY_BIAS : 0;
    if (m_tab_index != -1)
        control_key = uint32_t(m_tab_index) - CONTROL_KEY_BIAS;
    return true;
}

void ElementScriptObject::handle_event(uint32_t event, const KeyEvent*)
{
    fire_event(int32_t(event), Point {});
}

// A parent takes the event outright, and the control's own scripts are then not looked at.
// Otherwise the first entry with the key runs, and an event without an entry is dropped.
void ElementScriptObject::fire_event(int32_t key, const Point& point)
{
    if (m_parent) {
        m_parent->on_child_event(*this, key, point);
        return;
    }
    if (!m_form || m_scripts.count() == 0)
        return;
    // What the script runs may close the page that holds the control.
    Ref<ElementScriptObject> keep(this);
    for (uint32_t i = 0; i < m_scripts.count(); ++i) {
        if (m_scripts[i].key != key)
            continue;
        // The text is copied because the running script may replace this entry through
        // set_event_script while the form is still using it.
        const SharedWString text = m_scripts[i].text;
        m_form->run_control_script(*this, key, text, point);
        return;
    }
}

// Replacing the text of an existing key keeps keys unique, which lets fire_event stop at its first
// match. An empty text still occupies an entry.
bool ElementScriptObject::set_event_script(int32_t key, const SharedWString& text)
{
    for (uint32_t i = 0; i < m_scripts.count(); ++i) {
        if (m_scripts[i].key == key) {
            m_scripts[i].text = text;
            return true;
        }
    }
    EventScript* entry = m_scripts.append_new();
    if (!entry)
        return false;
    entry->key = key;
    entry->text = text;
    return true;
}

// The reference leads into m_scripts, so a caller that needs the text after the list changes must
// copy it. An entry with empty text looks the same as no entry.
const SharedWString& ElementScriptObject::event_script(int32_t key) const
{
    for (uint32_t i = 0; i < m_scripts.count(); ++i)
        if (m_scripts[i].key == key)
            return m_scripts[i].text;
    return no_script();
}

bool ElementScriptObject::bind_to_form(
    PageForm* form, int32_t document_position, int32_t form_value)
{
    m_form = form;
    m_document_position = document_position;
    m_form_value = form_value;
    return true;
}

// The form is held in a local because m_form is null by the time release_control runs. Should that
// call destroy the control, the destructor's own detach finds null and returns, so the form is
// told once. Nothing of the control may be touched after the call.
void ElementScriptObject::detach_from_form()
{
    PageForm* form = m_form;
    if (!form)
        return;
    // Cleared first: the form may let go of the last hold on this control.
    m_form = nullptr;
    form->release_control(*this);
}

void ElementScriptObject::notify_form(bool)
{
    // The form keeps no record of which controls are shown.
}

bool ElementScriptObject::submit_on_enter()
{
    return m_form && m_form->auto_submit();
}

void ElementScriptObject::refresh()
{
    if (m_shown && widget()) {
        draw_now();
        return;
    }
    if (m_form && m_form->page_widget())
        m_form->page_widget()->control_changed(*this);
}

void ElementScriptObject::draw_now()
{
    Widget* w = widget();
    if (!m_shown || !w)
        return;
    if (DrawingContext* dc = w->begin_draw(false))
        draw(*dc, m_rect, nullptr);
    // This runs even when begin_draw gave no context, so a return added between the two would
    // leave the pair open.
    w->end_draw();
}

// An index of -1 marks a member designated by atom; is_member and call_method both test for it.
void ElementScriptObject::own_member(
    ScriptStatus& st, ScriptObject* self, int32_t atom, MemberRef& ref)
{
    ref.object = self;
    ref.index = -1;
    ref.atom = uint32_t(atom);
    ref.value_member = 0;
    st.clear();
}

// When the conversion fails, into keeps its former text and the status carries the reason.
ScriptStatus& ElementScriptObject::set_text_member(
    ScriptStatus& st, ScriptHeap& heap, ScriptValue value, SharedWString& into)
{
    ScriptText text;
    st.set(heap.to_text(value, text));
    if (st.ok())
        into = SharedWString(text);
    return st;
}

ScriptStatus& ElementScriptObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    // An indexed name is given atom 0, which matches neither test below and so ends as an unknown
    // member.
    const int32_t atom = name.is_index() ? 0 : name.atom_number();
    // The range test needs the four atoms 256 to 259 to stay consecutive in ControlAtom.
    if (atom >= ATOM_SCROLL_INTO_VIEW && atom <= ATOM_BLUR) {
        own_member(st, this, atom, ref);
        return st;
    }
    if (atom == ATOM_FORM && m_form) {
        // The member is the form object itself.
        ref.object = m_form;
        ref.index = -1;
        ref.atom = 0;
        ref.value_member = 0;
        st.clear();
        return st;
    }
    st.set(SS_MEMBER_UNKNOWN);
    return st;
}

// The hasFocus member resolves like the methods but has no case here, so calling it gives
// SS_INVALID_TYPE. Calling focus on a control that is not shown, or blur on any control, succeeds
// without effect.
ScriptStatus& ElementScriptObject::call_method(
    ScriptStatus& st, const MemberRef& ref, int32_t argc, ScriptRunStack&, ScriptValue&)
{
    if (argc != 0 || ref.index != -1) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    switch (int32_t(ref.atom)) {
    case ATOM_SCROLL_INTO_VIEW:
        if (m_form && m_form->page_widget())
            m_form->page_widget()->scroll_into_view(m_rect, m_document_position);
        break;
    case ATOM_FOCUS:
        if (m_shown && widget())
            (void)widget()->set_focus();
        break;
    case ATOM_BLUR:
        break;
    default:
        st.set(SS_INVALID_TYPE);
        return st;
    }
    st.clear();
    return st;
}

ScriptStatus& ElementScriptObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    if (is_member(ref, ATOM_HAS_FOCUS)) {
        Widget* w = widget();
        st.set(heap.new_boolean(w && w->is_focused(), out));
        return st;
    }
    st.set(SS_CANNOT_GET);
    return st;
}

// Any op other than 0 or 1 leaves the heap pointer as it was.
void ElementScriptObject::bind_heap(int32_t op, ScriptHeap& heap)
{
    if (op == 0)
        m_heap = &heap;
    else if (op == 1)
        m_heap = nullptr;
}

} // namespace quil
