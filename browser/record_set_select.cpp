// The SELECT control of page forms.
#include "browser/record_set_select.h"

#include "browser/forms.h"
#include "widgets/drawing_context.h"

#include <algorithm>

namespace quil {

namespace {

// Sizes of the box when no measuring context is at hand.
constexpr int32_t LIST_FALLBACK_WIDTH = 8;
constexpr int32_t LIST_FALLBACK_HEIGHT = 16;
constexpr int32_t LIST_PADDING = 3;
constexpr int32_t MAX_BOX_WIDTH = 4096;

} // namespace

RecordSetSelect::RecordSetSelect(int32_t visible_rows, int32_t width)
    : m_visible_rows(visible_rows)
    , m_width(width)
{
}

RecordSetSelect::~RecordSetSelect()
{
    detach_from_form();
}

bool RecordSetSelect::add_option(const SharedWString& label, const SharedWString& value)
{
    try {
        m_options.push_back(Option {label, value});
    } catch (...) {
        return false;
    }
    return true;
}

bool RecordSetSelect::select(uint32_t index)
{
    if (index >= m_options.size())
        return false;
    m_selected = int32_t(index);
    return true;
}

int32_t RecordSetSelect::width_in_chars() const
{
    int32_t widest = 1;
    for (const Option& o : m_options)
        widest = std::max(widest, int32_t(std::min<uint32_t>(o.label.length(), 256)));
    return widest + 2;
}

bool RecordSetSelect::natural_size(ObjectSizing& out)
{
    out.natural = Size {width_in_chars() * LIST_FALLBACK_WIDTH + 2 * LIST_PADDING,
        LIST_FALLBACK_HEIGHT + 2 * LIST_PADDING};
    out.minimum = out.natural;
    out.may_scale = false;
    out.keep_aspect = false;
    return true;
}

bool RecordSetSelect::measure_for_text(
    ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    restyle = false;
    kept_words[0] = kept_words[1] = 0;
    Size one;
    if (!dc.measure_text(u"0", 1, one) || one.width <= 0 || one.height <= 0) {
        descent = 0;
        return natural_size(out);
    }
    out.natural
        = Size {int32_t(std::min<int64_t>(int64_t(width_in_chars()) * one.width, MAX_BOX_WIDTH))
                + 2 * LIST_PADDING,
            one.height + 2 * LIST_PADDING};
    out.minimum = out.natural;
    out.may_scale = false;
    out.keep_aspect = false;
    descent = LIST_PADDING;
    return true;
}

bool RecordSetSelect::draw(DrawingContext& dc, const Rect& r, const Rect*)
{
    dc.set_fill_colour(Colour::rgb(255, 255, 255));
    dc.set_line_colour(Colour::rgb(0, 0, 0));
    dc.draw_rect(r, true);
    if (m_selected < 0)
        return true;
    const SharedWString& shown = m_options[uint32_t(m_selected)].label;
    if (!shown.is_empty()) {
        dc.set_text_colour(Colour::rgb(0, 0, 0));
        dc.draw_text(
            shown.chars(), int32_t(shown.length()), Point {r.x + LIST_PADDING, r.y + LIST_PADDING});
    }
    return true;
}

ScriptStatus& RecordSetSelect::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    ElementScriptObject::resolve_member(st, name, ref, create);
    if (st.code() != SS_MEMBER_UNKNOWN || name.is_index())
        return st;
    const int32_t atom = name.atom_number();
    if (atom == ATOM_VALUE || atom == ATOM_SELECTED_INDEX)
        own_member(st, this, atom, ref);
    return st;
}

ScriptStatus& RecordSetSelect::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    if (is_member(ref, ATOM_VALUE)) {
        SharedWString value;
        (void)submission_value(0, value);
        st.set(heap.new_string(ScriptText(value), out));
        return st;
    }
    if (is_member(ref, ATOM_SELECTED_INDEX)) {
        st.set(heap.new_integer(m_selected, out));
        return st;
    }
    return ElementScriptObject::get_value(st, ref, heap, out, wanted);
}

ScriptStatus& RecordSetSelect::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    if (ref.index != -1 || int32_t(ref.atom) != ATOM_SELECTED_INDEX) {
        st.set(SS_CANNOT_SET);
        return st;
    }
    int32_t n = 0;
    st.set(heap.to_integer(value, n));
    if (st.ok() && (n < 0 || !select(uint32_t(n))))
        st.set(SS_CANNOT_SET);
    if (st.ok())
        refresh();
    return st;
}

bool RecordSetSelect::submission_value(int32_t, SharedWString& out)
{
    if (m_selected < 0)
        return false;
    out = m_options[uint32_t(m_selected)].value;
    return true;
}

bool RecordSetSelect::restore_state(const SharedWString& text)
{
    for (uint32_t i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value.length() == text.length()
            && m_options[i].value.compare(text, false) == 0) {
            m_selected = int32_t(i);
            return true;
        }
    }
    return false;
}

bool RecordSetSelect::save_state(SharedWString& out)
{
    return submission_value(0, out);
}

} // namespace quil
