// The data control: reading a field from its index entry, its members,
// submission and state texts by kind.
#include "browser/data_control.h"

#include "bookfile/document_source.h"
#include "browser/push_button.h"
#include "core/text/string.h"
#include "database/book_record_set.h"
#include "database/search_result_set.h"
#include "database/select_language.h"

#include <vector>

namespace quil {

namespace {

// Keeps one form field as a kind, a text, a check mark and a selected index, and lets the kind
// decide which script members exist, what is submitted and what is saved. A field is filled by
// set_hidden_value or by load_from_index, which gathers an index entry's tagged values and stores
// them together at the end. Scripts pass through resolve_member and then get_value or set_value,
// with has_member as the common gate. save_state and restore_state mirror each other, using
// select_state_text and parse_select_state for selects.
bool kind_has_text(int32_t kind)
{
    return kind == CONTROL_TEXT || kind == CONTROL_PASSWORD || kind == CONTROL_HIDDEN;
}

bool kind_has_check(int32_t kind)
{
    return kind == CONTROL_CHECKBOX || kind == CONTROL_RADIO;
}

// Kinds that take part in a submission and in saved state without a value,
// and of those the two whose state texts fail.
bool kind_without_state(int32_t kind)
{
    return kind == CONTROL_BUTTON_INPUT || kind == CONTROL_TEXTAREA;
}

// The image kind is what this adds: it saves an empty text and reports success, where the two
// kinds of kind_without_state report failure.
bool kind_without_value(int32_t kind)
{
    return kind_without_state(kind) || kind == CONTROL_IMAGE;
}

// How much of the page a field's tag is looked for in.
constexpr uint32_t TAG_SCAN_UNITS = 1024;

bool is_tag_blank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Whether text[from, to) is the ASCII word, letter case aside.
bool is_word(const SharedWString& text, uint32_t from, uint32_t to, const char* word)
{
    uint32_t k = 0;
    for (; from + k < to && word[k]; ++k)
        if (ascii_lower(text.chars()[from + k]) != uint32_t(uint8_t(word[k])))
            return false;
    // The loop stops at whichever side ends first, so both must have ended here: "typ" and "types"
    // each fail against "type".
    return from + k == to && !word[k];
}

// Whether the text starts with an input tag whose first type attribute is
// password.
bool starts_password_input(const SharedWString& text)
{
    const char16_t* c = text.chars();
    const uint32_t n = text.length();
    const uint32_t name_end = 6;
    // The length test comes first so that c[6], the character after the tag's name, can be read.
    // That character must be a blank or a slash, or a longer tag name would pass as input.
    if (n <= name_end || c[0] != u'<' || !is_word(text, 1, name_end, "input")
        || !(is_tag_blank(c[name_end]) || c[name_end] == u'/'))
        return false;
    uint32_t at = name_end;
    while (at < n) {
        while (at < n && (is_tag_blank(c[at]) || c[at] == u'/'))
            ++at;
        if (at >= n || c[at] == u'>')
            return false;
        const uint32_t name = at;
        // The character here is no blank, slash or '>', so either the name takes it or it is '='
        // and the branch below does. Without that the outer loop could stand still.
        while (at < n && !is_tag_blank(c[at]) && c[at] != u'=' && c[at] != u'>' && c[at] != u'/')
            ++at;
        const uint32_t name_stop = at;
        while (at < n && is_tag_blank(c[at]))
            ++at;
        // An attribute without '=' keeps this empty range, so a bare type attribute ends the
        // search with false.
        uint32_t value = at, value_stop = at;
        if (at < n && c[at] == u'=') {
            ++at;
            while (at < n && is_tag_blank(c[at]))
                ++at;
            if (at < n && (c[at] == u'"' || c[at] == u'\'')) {
                const char16_t quote = c[at++];
                value = at;
                // Inside quotes blanks and '>' belong to the value. A quote that does not close
                // within the scanned text makes the whole answer false.
                while (at < n && c[at] != quote)
                    ++at;
                if (at >= n)
                    return false;
                // The stop excludes the closing quote, while the position moves past it for the
                // next attribute.
                value_stop = at++;
            } else {
                value = at;
                while (at < n && !is_tag_blank(c[at]) && c[at] != u'>')
                    ++at;
                value_stop = at;
            }
        }
        // For an input tag with name="a" type=password, the first pass finds the name at 7 to 11
        // and the value at 13 to 14. The second finds type at 16 to 20 and its value at 21 to 29,
        // which matches.
        if (is_word(text, name, name_stop, "type"))
            return is_word(text, value, value_stop, "password");
    }
    return false;
}

} // namespace

bool index_tag_values(IndexEntryReader& reader, uint8_t tag, std::vector<uint32_t>& out)
{
    out.clear();
    uint32_t length = 0, per_group = 0;
    if (reader.find_tag(tag, length, per_group))
        return false;
    // The product is taken in 64 bits so that it cannot wrap before it is compared with the byte
    // length; 4 groups of 3 make 12 values and need at least 12 bytes.
    const uint64_t count = uint64_t(reader.count_groups(length, per_group)) * per_group;
    // Every value takes a byte at least.
    if (count == 0 || count > length)
        return true;
    out.resize(size_t(count));
    // A failed read still answers true, because the tag is there; callers must test for an empty
    // list before they index it.
    if (reader.read_values(out.data(), uint32_t(count), true))
        out.clear();
    return true;
}

// Record-set mode, index 3 and text "abc" give "I3;abc". A negative index is written as 0, since
// the parser takes digits only. A failed append gives an empty text, which the parser refuses.
SharedWString select_state_text(bool record_set, int32_t index, const SharedWString& text)
{
    SharedWString out(record_set ? u"I" : u"N");
    if (!out.append_unsigned(uint32_t(index < 0 ? 0 : index)) || !out.append_chars(u";", 1)
        || !out.append(text))
        return SharedWString();
    return out;
}

// The three outputs are written only after the whole text has passed, so a refused text leaves the
// caller's values alone.
bool parse_select_state(
    const SharedWString& state, bool& record_set, int32_t& index, SharedWString& text)
{
    const uint32_t n = state.length();
    // The shortest valid state is three units, such as "N0;", which carries an empty text.
    if (n < 3 || (state.chars()[0] != u'N' && state.chars()[0] != u'I'))
        return false;
    const uint32_t semicolon = state.index_of_char(u';');
    // A semicolon at 1 means there are no digits, as in "N;x". Only the first semicolon divides,
    // so later ones stay in the text.
    if (semicolon >= n || semicolon < 2)
        return false;
    uint64_t value = 0;
    for (uint32_t i = 1; i < semicolon; ++i) {
        const char16_t c = state.chars()[i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + uint32_t(c - u'0');
        // Testing after each digit keeps the 64-bit value from overflowing however long the number
        // is; "N2147483648;" is refused at its last digit.
        if (value > INT32_MAX)
            return false;
    }
    record_set = state.chars()[0] == u'I';
    index = int32_t(value);
    text = SharedWString(state.chars() + semicolon + 1, n - semicolon - 1);
    return true;
}

DataControl::DataControl(Ref<BookDatabase> index, Ref<PageDocument> document)
    : m_index(std::move(index))
    , m_document(std::move(document))
{
}

DataControl::~DataControl()
{
    // Done here because this class's members and overrides are already gone when the base
    // destructor runs.
    detach_from_form();
}

bool DataControl::set_hidden_value(const SharedWString& text)
{
    m_kind = CONTROL_HIDDEN;
    m_value = text;
    return true;
}

// Everything is collected in locals first, and the members are set after the last point of
// failure, so a failed load leaves the control as it was.
bool DataControl::load_from_index(BookDatabase& index, const IndexPosition& entry)
{
    IndexEntryReader reader(index);
    if (!reader.usable() || reader.seek(entry))
        return false;
    std::vector<uint32_t> values;
    if (!index_tag_values(reader, FORM_TAG_KIND, values) || values.empty()
        || values[0] < CONTROL_TEXT || values[0] > CONTROL_LAST)
        return false;
    const int32_t kind = int32_t(values[0]);
    // A missing position, or one above INT32_MAX, stays -1 and does not fail the load.
    int32_t position = -1;
    if (index_tag_values(reader, FORM_TAG_POSITION, values) && !values.empty()
        && values[0] <= INT32_MAX)
        position = int32_t(values[0]);
    SharedWString value;
    if (index_tag_values(reader, FORM_TAG_TEXTS, values)) {
        // Texts come in threes: a code and the two numbers pooled_text needs. With 7 values two
        // groups are read and the odd one is ignored. If the value code repeats, the last one
        // stays.
        for (size_t i = 0; i + 3 <= values.size(); i += 3) {
            if (values[i] != FORM_TEXT_VALUE)
                continue;
            if (!index.pooled_text(values[i + 1], values[i + 2], value) || value.is_empty())
                return false;
        }
    }
    bool checked = false;
    int32_t selected = 0;
    if (index_tag_values(reader, FORM_TAG_FLAGS, values)) {
        // Flags are pairs of code and value; codes other than these two are skipped, and a
        // selected index too large for int32_t is ignored.
        for (size_t i = 0; i + 2 <= values.size(); i += 2) {
            if (values[i] == FORM_FLAG_CHECKED)
                checked = values[i + 1] != 0;
            else if (values[i] == FORM_FLAG_SELECTED && values[i + 1] <= INT32_MAX)
                selected = int32_t(values[i + 1]);
        }
    }
    m_kind = kind;
    if (kind == CONTROL_TEXT && position >= 0 && m_document && m_document->source()) {
        // A password input is kept in the book as a text field: its tag in
        // the page tells it apart, so its value stays out of saved state.
        SharedWString tag;
        // The position is at most INT32_MAX, so adding the scan length cannot wrap. If the page
        // text cannot be read, the field stays a text field.
        if (read_source_text(*m_document->source(), 0, uint32_t(position),
                uint32_t(position) + TAG_SCAN_UNITS, tag)
            && starts_password_input(tag))
            m_kind = CONTROL_PASSWORD;
    }
    m_position = position;
    m_value = value;
    m_checked = checked;
    m_selected = selected;
    m_index = Ref<BookDatabase>(&index);
    return true;
}

// ---- inline object ----

bool DataControl::draw(DrawingContext&, const Rect&, const Rect*)
{
    return m_kind == CONTROL_HIDDEN;
}

bool DataControl::measure_for_text(
    ObjectSizing& out, DrawingContext&, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    restyle = false;
    descent = 0;
    kept_words[0] = kept_words[1] = 0;
    return natural_size(out);
}

// The sizes are zeroed before the answer, so they are set even for the kinds that answer false.
bool DataControl::natural_size(ObjectSizing& out)
{
    out.natural = Size {0, 0};
    out.minimum = Size {0, 0};
    out.may_scale = false;
    out.keep_aspect = false;
    return m_kind == CONTROL_HIDDEN;
}

// ---- script face ----

bool DataControl::has_member(int32_t atom) const
{
    if (kind_has_text(m_kind))
        return atom == ATOM_VALUE;
    if (kind_has_check(m_kind))
        return atom == ATOM_CHECKED;
    // All four names resolve in either mode of a select; get_value then refuses those that do not
    // fit the mode.
    if (m_kind == CONTROL_SELECT)
        return atom == ATOM_VALUE || atom == ATOM_SELECTED_INDEX || atom == ATOM_SOURCE
            || atom == ATOM_RECORDSET;
    return false;
}

ScriptStatus& DataControl::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    // The base class goes first, so its members win over the control's own; only a name it does
    // not know is tried here.
    ElementScriptObject::resolve_member(st, name, ref, create);
    if (st.code() != SS_MEMBER_UNKNOWN || name.is_index())
        return st;
    const int32_t atom = name.atom_number();
    if (has_member(atom))
        own_member(st, this, atom, ref);
    return st;
}

ScriptStatus& DataControl::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    if (ref.index != -1) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    const int32_t atom = int32_t(ref.atom);
    if (!has_member(atom))
        return ElementScriptObject::get_value(st, ref, heap, out, wanted);
    // Options answer value and selected index, a record set answers source and recordset. A member
    // of the other mode falls through to SS_CANNOT_GET.
    const bool options = m_kind == CONTROL_SELECT && !m_record_set;
    const bool records = m_kind == CONTROL_SELECT && m_record_set;
    if (atom == ATOM_VALUE && (kind_has_text(m_kind) || options)) {
        st.set(heap.new_string(ScriptText(m_value), out));
        return st;
    }
    if (atom == ATOM_CHECKED) {
        st.set(heap.new_boolean(m_checked != 0, out));
        return st;
    }
    if (atom == ATOM_SELECTED_INDEX && options) {
        st.set(heap.new_integer(m_selected, out));
        return st;
    }
    if (atom == ATOM_SOURCE && records) {
        st.set(heap.new_string(ScriptText(m_value), out));
        return st;
    }
    if (atom == ATOM_RECORDSET && records) {
        Ref<SearchResultSet> set;
        // The query runs again on every read of the member, and a nonzero result is handed to the
        // script as its status.
        if (int32_t s = execute_query(m_value.chars(), m_value.length(), m_document.get(), set)) {
            st.set(s);
            return st;
        }
        std::unique_ptr<BookRecordSet> wrapper(
            set ? new (std::nothrow) BookRecordSet(set.get(), IndexPosition {}) : nullptr);
        if (!wrapper) {
            st.set(SS_NO_MEMORY);
            return st;
        }
        st.set(heap.new_owned_object(std::move(wrapper), out));
        return st;
    }
    st.set(SS_CANNOT_GET);
    return st;
}

ScriptStatus& DataControl::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    const int32_t atom = int32_t(ref.atom);
    if ((ref.index != -1 && m_kind != CONTROL_SELECT) || !has_member(atom)) {
        st.set(SS_CANNOT_SET);
        return st;
    }
    if (atom == ATOM_VALUE && kind_has_text(m_kind))
        return set_text_member(st, heap, value, m_value);
    if (atom == ATOM_CHECKED) {
        bool on = false;
        // A value that cannot be converted sets the error status and leaves the check mark as it
        // was.
        st.set(heap.to_boolean(value, on));
        if (st.ok())
            m_checked = on;
        return st;
    }
    if (atom == ATOM_SOURCE && m_kind == CONTROL_SELECT && m_record_set)
        return set_text_member(st, heap, value, m_value);
    // A select's value, selected index and recordset end here, so scripts can only read them.
    st.set(SS_CANNOT_SET);
    return st;
}

// ---- FormControl ----

bool DataControl::is_successful()
{
    if (kind_has_text(m_kind) || m_kind == CONTROL_SELECT)
        return true;
    if (kind_has_check(m_kind))
        return m_checked != 0;
    return kind_without_value(m_kind);
}

// A check kind hands out its value whether it is checked or not; is_successful is what keeps an
// unchecked one out of a submission.
bool DataControl::submission_value(int32_t, SharedWString& out)
{
    if (kind_has_text(m_kind) || kind_has_check(m_kind) || m_kind == CONTROL_SELECT) {
        out = m_value;
        return true;
    }
    return false;
}

bool DataControl::is_persistent()
{
    // The password kind is missing here on purpose of the rule that it is not saved. save_state
    // would still write its text, so this must be asked first.
    return m_kind == CONTROL_TEXT || m_kind == CONTROL_HIDDEN || kind_has_check(m_kind)
        || m_kind == CONTROL_SELECT || kind_without_value(m_kind);
}

bool DataControl::restore_state(const SharedWString& text)
{
    if (kind_has_text(m_kind)) {
        m_value = text;
        return true;
    }
    if (kind_has_check(m_kind)) {
        // Any text that does not read as checked clears the mark.
        m_checked = check_state_from_text(text) == CHECK_CHECKED;
        return true;
    }
    if (m_kind == CONTROL_SELECT) {
        bool record_set = false;
        int32_t index = 0;
        SharedWString value;
        if (!parse_select_state(text, record_set, index, value))
            return false;
        // A select starts in option mode, and this is the only place that switches it to a record
        // set.
        m_record_set = record_set;
        m_selected = index;
        m_value = value;
        return true;
    }
    // Kinds without a value take any text and keep nothing, but for two.
    return !kind_without_state(m_kind);
}

bool DataControl::save_state(SharedWString& out)
{
    if (kind_has_text(m_kind)) {
        out = m_value;
        return true;
    }
    if (kind_has_check(m_kind)) {
        out = check_state_text(m_checked ? CHECK_CHECKED : CHECK_UNCHECKED);
        return true;
    }
    if (m_kind == CONTROL_SELECT) {
        out = select_state_text(m_record_set != 0, m_selected, m_value);
        return true;
    }
    out = SharedWString();
    return !kind_without_state(m_kind);
}

} // namespace quil
