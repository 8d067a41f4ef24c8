// Forms: the source compiler's handlers of "form" and its controls, the
// publisher's open form, and the form's entries in the special table, where
// the reader looks forms and controls up by their final names.
#include "publish/publisher/forms.h"

#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/text_utils.h"
#include "publish/compiler/index_writer.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <new>
#include <string>

namespace quil {

namespace {

// Takes UTF-8 bytes by explicit length, so the text need not end in a null.
String form_text(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), CODEPAGE_UTF8);
    return s;
}

// Digits "0" to "9", then "A" to "Z".
std::string base36(uint32_t n)
{
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    // The loop body runs once even for 0, which gives "0". Remainders come out lowest digit first,
    // so each goes in at the front: 37 yields "1", then n becomes 1 and the result is "11".
    do {
        out.insert(out.begin(), digits[n % 36]);
        n /= 36;
    } while (n);
    return out;
}

struct KindWord {
    const char* type;
    int32_t kind;
};

// The words are compared exactly, so the caller has to pass the type already reduced to its
// keyword form.
const KindWord INPUT_KINDS[] = {{"checkbox", CONTROL_CHECKBOX}, {"file", CONTROL_FILE},
    {"button", CONTROL_BUTTON_INPUT}, {"hidden", CONTROL_HIDDEN}, {"reset", CONTROL_RESET},
    {"submit", CONTROL_SUBMIT}, {"image", CONTROL_IMAGE}, {"radio", CONTROL_RADIO}};

// An absent, empty or unlisted type falls through to a text control.
int32_t input_kind(const std::string& type)
{
    for (const KindWord& k : INPUT_KINDS)
        if (type == k.type)
            return k.kind;
    return CONTROL_TEXT;
}

} // namespace

// ---- form records ----

void FormRecord::reset()
{
    // A position of -1 is the mark for "no form open" that begin_form, add_form_control and
    // end_form test.
    position = -1;
    end = -1;
    auto_submit = 0;
    persistent = 0;
    for (String* text : {&name, &action, &method, &enctype, &onsubmit})
        *text = String(u"");
    controls.clear();
}

// The base part is copied in one assignment and the rest field by field, so a field added to the
// record must be added here too. Only the controls are moved; the name has to stay readable in the
// source, because form_element compares it after begin_form returns.
void FormRecord::take(FormRecord& other)
{
    static_cast<LinkFixup&>(*this) = other;
    end = other.end;
    auto_submit = other.auto_submit;
    persistent = other.persistent;
    name = other.name;
    action = other.action;
    method = other.method;
    enctype = other.enctype;
    onsubmit = other.onsubmit;
    controls = std::move(other.controls);
    other.controls.clear();
}

// True means the name now belongs to this form: make_unique_name stops on it, while begin_form
// treats false as a name already taken.
bool FormRecord::claim_name(IndexRecordWriter& table)
{
    int32_t entry = -1;
    return table.find_key(name, false, entry) && entry >= 0;
}

bool FormRecord::make_unique_name(IndexRecordWriter& table, uint32_t& counter)
{
    // The counter belongs to the caller and advances on refused names too, so a later form does
    // not retry them. A counter of 0 gives "1__form", and 35 gives "10__form".
    for (int32_t tries = 0; tries < FORM_NAME_TRIES; ++tries) {
        name = form_text(base36(counter + 1) + "__form");
        ++counter;
        if (claim_name(table))
            return true;
    }
    // An empty name tells end_form that this form has no entry to write to.
    name = String(u"");
    return false;
}

// A failure is remembered while the remaining values are still written, so false can mean a partly
// written form. Only a missing form entry stops the work at once.
bool FormRecord::write_to_table(IndexRecordWriter& table) const
{
    bool failed = false;
    // Stores a text as three words: its code, its pool reference and its length. A negative
    // reference short-circuits the test, so no values are added for a text the pool did not take.
    // A true result from add_values counts as failure.
    auto text_values = [&](int32_t entry, uint32_t code, const String& text) {
        uint32_t length = 0;
        int32_t ref = table.add_pool_text(text, &length);
        uint32_t values[3] = {code, uint32_t(ref), length};
        failed |= ref < 0 || table.add_values(entry, values, FORM_WORD_TEXT);
    };
    auto pair = [&](int32_t entry, uint32_t tag_word, uint32_t a, uint32_t b) {
        uint32_t values[2] = {a, b};
        failed |= table.add_values(entry, values, tag_word);
    };
    auto one = [&](int32_t entry, uint32_t tag_word, uint32_t value) {
        failed |= table.add_values(entry, &value, tag_word);
    };
    int32_t form_entry = -1;
    (void)table.find_key(name, false, form_entry);
    if (form_entry < 0)
        return false;
    if (in_text_stream)
        pair(form_entry, FORM_WORD_RANGE, uint32_t(position), uint32_t(end));
    one(form_entry, FORM_WORD_KIND, CONTROL_FORM);
    text_values(form_entry, FORM_TEXT_ACTION, action);
    text_values(form_entry, FORM_TEXT_METHOD, method);
    text_values(form_entry, FORM_TEXT_ENCTYPE, enctype);
    // The flags are stored only when set, so a missing flag word stands for "no".
    if (auto_submit)
        pair(form_entry, FORM_WORD_FLAG, FORM_FLAG_AUTO_SUBMIT, auto_submit);
    if (persistent)
        pair(form_entry, FORM_WORD_FLAG, FORM_FLAG_PERSISTENT, persistent);
    if (!onsubmit.is_empty())
        text_values(form_entry, FORM_TEXT_ONSUBMIT, onsubmit);
    // Controls are keyed by form name, a dot and their own name: "user" in form "login" becomes
    // "login.user". The form's name must therefore be final before this point.
    const std::string form_name = path_to_utf8(name);
    for (const FormControlRecord& c : controls) {
        int32_t entry = -1;
        (void)table.find_key(form_text(form_name + "." + path_to_utf8(c.name)), false, entry);
        // One control without an entry fails the whole result but does not keep the others from
        // being written.
        if (entry < 0) {
            failed = true;
            continue;
        }
        if (c.in_text_stream)
            one(entry, FORM_WORD_POSITION, uint32_t(c.position));
        one(entry, FORM_WORD_KIND, uint32_t(c.kind));
        if (!c.value.is_empty())
            text_values(entry, FORM_TEXT_VALUE, c.value);
        // Option 0 is left out, so a select entry without this flag means its first option.
        if (c.kind == CONTROL_SELECT && c.selected != 0)
            pair(entry, FORM_WORD_FLAG, FORM_FLAG_SELECTED, uint32_t(c.selected));
        if ((c.kind == CONTROL_RADIO || c.kind == CONTROL_CHECKBOX) && c.checked)
            pair(entry, FORM_WORD_FLAG, FORM_FLAG_CHECKED, uint32_t(c.checked));
        one(entry, FORM_WORD_FORM, uint32_t(form_entry));
        if (c.in_text_stream) {
            // A second entry, keyed by the control's position in decimal digits, leads from a
            // place in the text to the form and the control. A control at 1200 is found under
            // "1200".
            int32_t at = -1;
            (void)table.find_key(
                String(std::to_string(c.position).c_str(), CODEPAGE_WINDOWS_1252), false, at);
            if (at < 0) {
                failed = true;
                continue;
            }
            one(at, FORM_WORD_FORM, uint32_t(form_entry));
            one(at, FORM_WORD_CONTROL, uint32_t(entry));
        }
    }
    return !failed;
}

// ---- the publisher's open form ----

void Publisher::begin_form(FormRecord& form)
{
    // A form inside an open one is refused and the open one stays as it is, so controls that
    // follow are still added to the outer form.
    if (m_form.position != -1) {
        notice(PUB_COND_FORM_OPEN, path_to_utf8(form.name));
        return;
    }
    if (m_index) {
        IndexRecordWriter& table = m_index->script_object_index();
        if (form.name.is_empty()) {
            (void)form.make_unique_name(table, m_form_counter);
        } else if (!form.claim_name(table)) {
            // The name is saved first because make_unique_name overwrites it, and the notice has
            // to carry the one the source gave.
            std::string given = path_to_utf8(form.name);
            (void)form.make_unique_name(table, m_form_counter);
            notice(PUB_COND_FORM_NAME_TAKEN, given);
        }
    }
    // Taken only after naming, so the open form holds the name its entry was claimed under.
    m_form.take(form);
}

// Returns the control's place in the open form's list, or -1 when no form is open or memory runs
// out.
int32_t Publisher::add_form_control(const FormControlRecord& control)
{
    if (m_form.position == -1) {
        notice(PUB_COND_CONTROL_OUTSIDE, path_to_utf8(control.name));
        return -1;
    }
    try {
        m_form.controls.push_back(control);
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_PART_LIST);
        return -1;
    }
    return int32_t(m_form.controls.size() - 1);
}

void Publisher::end_form(int32_t end)
{
    if (m_form.position == -1) {
        if (m_index)
            notice(PUB_COND_FORM_END, std::string());
        return;
    }
    // Without an index builder nothing is written, but the form still
    // closes: the next form is no form inside this one. A form left without
    // a name (every generated one refused) is not written either.
    if (m_index && !m_form.name.is_empty()) {
        // The end must be set before the write, which stores it with the start as the form's
        // range.
        m_form.end = end;
        if (!m_form.write_to_table(m_index->script_object_index()))
            m_status.set_error(PUB_ERR_SCRIPT_VALUES);
    }
    // Reached after a failed write as well, so the next form can open.
    m_form.reset();
}

// ---- the compiler's handlers ----

void SourceCompiler::record_condition(int32_t code, const std::string& argument)
{
    // The code is kept on the compiler as well as passed to the publisher, which also gets the
    // argument.
    set_condition(code);
    m_owner.notice_condition(code, argument);
}

bool SourceCompiler::form_element(Win32File& file, uint32_t node)
{
    FormRecord form;
    bool present = false;
    const String given = attribute_string(node, "name", present);
    if (given.is_empty())
        record_condition(SRC_COND_FORM_NAMELESS, std::string());
    form.name = given;
    form.action = attribute_string(node, "action", present);
    form.method = attribute_string(node, "method", present);
    form.enctype = attribute_string(node, "enctype", present);
    form.onsubmit = attribute_string(node, "onsubmit", present);
    form.auto_submit = keyword_of(attribute_string(node, "qst:auto-submit", present)) == "yes";
    form.persistent = keyword_of(attribute_string(node, "qst:persistent", present)) == "yes";
    // A negative file position is raised to 0, since -1 would make the publisher take the form as
    // not open.
    form.position = int32_t(std::max<int64_t>(file.position(), 0));
    form.in_text_stream = m_main_text ? 1 : 0;
    // The form is passed by reference and may come back with a generated name, which is why the
    // given one was kept apart.
    m_owner.begin_form(form);
    // The written tag carries the name the book knows the form by.
    if (!form.name.is_empty() && !form.name.equals_nocase(given)) {
        // Needed only when the publisher replaced the name; a name differing at most in case
        // leaves the tag alone.
        String key("name", CODEPAGE_UTF8);
        key.select_all();
        if (!set_attribute(node, key, form.name, true))
            set_error(ERR_ARRAY_MEMORY);
    }
    return true;
}

// The first option is the default until a marked one replaces it. For options A, B and C with only
// B marked, A sets index 0 and its value, B changes both to its own with index 1, and C is passed
// over.
void SourceCompiler::select_options(uint32_t select, FormControlRecord& control)
{
    control.selected = 0;
    bool selected_seen = false;
    uint32_t number = 0;
    // Depth first over the select's descendants, without recursion: a
    // hostile page may nest as deep as it likes.
    std::vector<std::pair<uint32_t, uint32_t>> stack {{select, 0}};
    while (!stack.empty()) {
        // Both names refer into the stack, so the child index is advanced before the push below,
        // which may move the storage. Neither is used after it.
        auto& [parent, next] = stack.back();
        const MarkupNode& p = node_unchecked(parent);
        if (next >= p.child_count()) {
            stack.pop_back();
            continue;
        }
        uint32_t child = p.child(next++);
        const MarkupNode& c = node_unchecked(child);
        // Attributes are child nodes too, so they are stepped over here.
        if (c.kind != NODE_ELEMENT)
            continue;
        if (value_is(c, "option")) {
            bool selected = false;
            // The attribute's presence is enough, whatever its value.
            for (uint32_t i = 0; i < c.child_count() && !selected; ++i) {
                const MarkupNode& a = node_unchecked(c.child(i));
                selected = a.kind == NODE_ATTRIBUTE && name_is(a, "selected");
            }
            if (selected && selected_seen)
                record_condition(SRC_COND_SELECT_MULTIPLE, path_to_utf8(control.name));
            if (number == 0 || selected) {
                control.selected = int32_t(number);
                if (!selected_seen) {
                    bool present = false;
                    control.value = attribute_string(child, "value", present);
                    // The option's text stands in only when the attribute is absent; one that is
                    // present but empty stays empty.
                    if (!present && !inner_text(child, control.value, -1, false))
                        control.value = String(u"");
                }
                selected_seen = selected_seen || selected;
            }
            // Options are numbered across the whole select in document order, including those
            // nested in other elements.
            ++number;
        }
        if (c.child_count() != 0)
            stack.push_back({child, 0});
    }
}

bool SourceCompiler::control_element(Win32File& file, uint32_t node)
{
    FormControlRecord control;
    bool present = false;
    control.name = attribute_string(node, "name", present);
    // A nameless control is reported and not added, since its table key is built from its name.
    if (control.name.is_empty()) {
        record_condition(SRC_COND_CONTROL_NAMELESS, element_name(node));
        return true;
    }
    const MarkupNode& e = node_unchecked(node);
    if (value_is(e, "input")) {
        control.kind = input_kind(keyword_of(attribute_string(node, "type", present)));
        control.value = attribute_string(node, "value", present);
        (void)attribute_string(node, "checked", present);
        // Presence alone counts as checked. It is recorded for all input kinds, but write_to_table
        // stores it only for radio buttons and checkboxes.
        control.checked = present ? 1 : 0;
    } else if (value_is(e, "select")) {
        control.kind = CONTROL_SELECT;
        (void)attribute_string(node, "multiple", present);
        if (present)
            record_condition(SRC_COND_SELECT_MULTIPLE, path_to_utf8(control.name));
        select_options(node, control);
    } else {
        // Whatever is not an input, select or textarea is treated as a button.
        control.kind = value_is(e, "textarea") ? CONTROL_TEXTAREA : CONTROL_BUTTON;
        control.value = attribute_string(node, "value", present);
    }
    if (!control.value.is_empty()) {
        // Decoding works on a copy, and the value is replaced only by a usable, non-empty result;
        // otherwise the undecoded text stays.
        String in(control.value), decoded;
        in.select_all();
        if (!decode_char_references(in, decoded, false))
            record_condition(SRC_COND_CONTROL_VALUE, path_to_utf8(control.name));
        if (decoded.ok() && !decoded.is_empty())
            control.value = decoded;
    }
    control.position = int32_t(std::max<int64_t>(file.position(), 0));
    control.in_text_stream = m_main_text ? 1 : 0;
    (void)m_owner.add_form_control(control);
    return true;
}

void SourceCompiler::form_end(Win32File& file)
{
    m_owner.end_form(int32_t(std::max<int64_t>(file.position(), 0)));
}

} // namespace quil
