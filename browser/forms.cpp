// Forms of a page frame: making and binding controls, reset, submission
// into a link, the saved state of changed values and the registry that
// keeps forms and their states from one page to the next.
#include "browser/forms.h"

#include "bookfile/oeb_link.h"
#include "core/containers/binary_archive.h"
#include "layout/content_document.h"
#include "layout/element_source.h"
#include "markup/attribute_value.h"
#include "resources/string_ids.h"
#include "widgets/ui_resources.h"

#include <algorithm>

namespace quil {

namespace {

// Interface colours of button faces and texts.
constexpr int32_t COLOUR_BUTTON_FACE = 21;
constexpr int32_t COLOUR_BUTTON_TEXT = 22;

// Script atoms of the form object's members.
constexpr int32_t ATOM_RESET = 77;
constexpr int32_t ATOM_SUBMIT = 78;
constexpr int32_t ATOM_NAME = 279;
// Member references to an entry's value: the entry's position above this.
constexpr int32_t ENTRY_MEMBER_BASE = 0x10000;

// The markers of the saved state: the first item, each later item, the end.
constexpr uint8_t STATE_FIRST = 0;
constexpr uint8_t STATE_NEXT = 1;
constexpr uint8_t STATE_END = 2;
constexpr char16_t STATE_KEY[] = u"state";

// The fewest bytes one length-prefixed state takes.
constexpr uint32_t BLOCK_HEADER_BYTES = 4;

// Attribute texts may be windows on the document's buffers, which hold only
// until the next token: what a form keeps is copied.
SharedWString kept_copy(const SharedWString& text)
{
    return text.is_empty() ? SharedWString() : SharedWString(text.chars(), text.length());
}

SharedWString document_text(ContentDocument& document, uint32_t code)
{
    SharedWString text;
    if (!document.attribute_text(code, text))
        return SharedWString();
    return kept_copy(text);
}

bool document_flag(ContentDocument& document, uint32_t code)
{
    uint32_t v = 0;
    return document.attribute_value(code, v);
}

// A signed attribute value (TABINDEX, SIZE) without its unit flags; -1 when
// absent, negative or not a number.
int32_t signed_attribute(ContentDocument& document, uint32_t code)
{
    uint32_t v = 0;
    if (!document.attribute_value(code, v))
        return -1;
    const int32_t n = int32_t(v & ~(VALUE_EM | VALUE_PERCENT | VALUE_RELATIVE));
    return n < 0 ? -1 : n;
}

bool equals(const SharedWString& a, const char16_t* b)
{
    uint32_t n = 0;
    while (b[n])
        ++n;
    return a.compare_chars(b, n, false) == 0;
}

bool same_text(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length() && a.compare(b, false) == 0;
}

// A script result that cancels a reset or a submission.
bool cancels(const SharedWString& result)
{
    return equals(result, u"false") || equals(result, u"\"\"") || equals(result, u"0");
}

void write_be32(ByteStream& out, uint32_t value)
{
    out.write_u32_array_be(&value, 1);
}

void append_stream(ByteStream& out, ByteStream& from)
{
    from.set_cursor(0);
    from.write_to(
        [&out](uint32_t, const uint8_t* data, uint32_t n) {
            out.write(data, n);
            return out.is_ok();
        },
        0, from.length());
}

} // namespace

// ---------------------------------------------------------------- PageForm

PageForm::PageForm(FormRegistry* registry, const SharedWString& name)
    : m_registry(registry)
    , m_name(name)
{
    if (registry)
        m_window_context = m_page_widget = registry->window_context();
}

PageForm::~PageForm()
{
    m_weak.kill();
    if (m_registry && m_registry->script_heap())
        m_registry->script_heap()->forget_object(this);
    m_closing = 1;
    for (FormEntry& entry : m_entries) {
        FormControl* control = entry.control;
        entry.control = nullptr;
        if (control)
            control->detach_form();
        entry.held = nullptr;
    }
}

void PageForm::read_attributes(ElementSource& element)
{
    SharedWString text;
    if (element.find_text_attribute(FORM_ATTR_ACTION, text))
        m_action = kept_copy(text);
    if (element.find_text_attribute(FORM_ATTR_ONSUBMIT, text))
        m_onsubmit = kept_copy(text);
    if (element.find_text_attribute(FORM_ATTR_ONRESET, text))
        m_onreset = kept_copy(text);
    uint32_t v = 0;
    m_method = element.find_value_attribute(ATTR_METHOD, v) ? int32_t(v) : FORM_METHOD_GET;
    m_enctype
        = element.find_value_attribute(ATTR_ENCTYPE, v) ? int32_t(v) : FORM_ENCTYPE_URLENCODED;
    m_auto_submit = element.find_value_attribute(ATTR_AUTO_SUBMIT, v) && v == 1;
    m_persistent = element.find_value_attribute(ATTR_PERSISTENT, v) && v == 1;
}

void PageForm::set_index_form(const FormIndexForm& form)
{
    m_range[0] = form.range[0];
    m_range[1] = form.range[1];
    m_action = form.action;
    m_onsubmit = form.onsubmit;
    m_method = form.method;
    m_enctype = form.enctype;
    m_auto_submit = form.auto_submit;
    m_persistent = form.persistent;
}

const SharedWString& PageForm::entry_value(const FormEntry& entry)
{
    return entry.control ? entry.control->value() : entry.current;
}

FormEntry* PageForm::find_entry(int32_t index, const SharedWString* name)
{
    if (index != -1) {
        for (FormEntry& entry : m_entries)
            if (entry.index == index)
                return &entry;
    }
    if (!name)
        return nullptr;
    for (FormEntry& entry : m_entries) {
        if (same_text(entry.name, *name)
            && (index == -1 || entry.index == -1 || entry.index == index))
            return &entry;
    }
    return nullptr;
}

Ref<InlineObject> PageForm::create_control(
    ContentDocument& document, DrawingContext& measuring, const FontSpec& font)
{
    m_layout_context = &measuring;
    uint32_t offset = 0;
    const int32_t index = document.current_offset(offset) ? int32_t(offset & 0x7FFFFFFF) : -1;
    Ref<FormControl> control = create_control(document, index);
    if (control)
        control->set_font(font);
    return control;
}

Ref<FormControl> PageForm::create_control(ContentDocument& document, int32_t index)
{
    if (index != -1) {
        FormEntry* entry = find_entry(index, nullptr);
        if (entry && entry->control && !entry->owned) {
            document.skip_element();
            return Ref<FormControl>(entry->control);
        }
    }
    bool is_end = false;
    bool is_empty = false;
    const uint32_t element = document.tag_info(is_end, is_empty);
    if (is_end)
        return nullptr;

    const SharedWString name = document_text(document, ATTR_NAME);
    const int32_t tab_order = signed_attribute(document, ATTR_TABINDEX);
    const bool read_only = document_flag(document, ATTR_READONLY);
    SharedWString onchange = document_text(document, FORM_ATTR_ONCHANGE);
    SharedWString onclick = document_text(document, ATTR_ONCLICK);
    const SharedWString onload = document_text(document, FORM_ATTR_ONLOAD);
    const SharedWString value = document_text(document, FORM_ATTR_VALUE);

    Ref<FormControl> control;
    switch (element) {
    case FORM_ELEMENT_INPUT: {
        int32_t type = INPUT_TEXT;
        SharedWString type_text;
        if (document.attribute_text(FORM_ATTR_TYPE, type_text)
            && (!find_attribute_keyword(type_text.chars(), type_text.length(), type)
                || type < INPUT_TEXT || type > INPUT_FILE))
            return nullptr;
        switch (type) {
        case INPUT_TEXT:
        case INPUT_PASSWORD: {
            Ref<TextFieldControl> field
                = make_counted<TextFieldControl>(value, type == INPUT_PASSWORD);
            if (document_flag(document, ATTR_DISABLED))
                field->set_enabled(false);
            const int32_t size = signed_attribute(document, ATTR_SIZE);
            if (size > 0)
                field->set_visible_width(size);
            uint32_t v = 0;
            if (document.attribute_value(ATTR_BORDER, v))
                field->set_border(v != 0);
            if (document.attribute_value(ATTR_MAXLENGTH, v))
                field->set_max_length(v);
            if (document.attribute_value(ATTR_INPUT_RESTRICT, v))
                field->set_input_restriction(int32_t(v));
            control = field;
            break;
        }
        case INPUT_CHECKBOX:
        case INPUT_RADIO: {
            Ref<CheckBoxControl> box = make_counted<CheckBoxControl>(value, type == INPUT_RADIO);
            box->set_checked(document_flag(document, ATTR_CHECKED));
            // As for a text field: a disabled box neither turns nor submits.
            if (document_flag(document, ATTR_DISABLED))
                box->set_enabled(false);
            control = box;
            break;
        }
        case INPUT_HIDDEN:
            control = make_counted<HiddenFieldControl>(
                m_registry ? m_registry->document() : nullptr, value);
            break;
        case INPUT_SUBMIT:
        case INPUT_RESET:
        case INPUT_BUTTON: {
            SharedWString label = value;
            if (type == INPUT_SUBMIT) {
                onclick = SharedWString(u"form.submit()");
                if (label.is_empty())
                    label = resource_wstring(STR_SUBMIT);
            } else if (type == INPUT_RESET) {
                onclick = SharedWString(u"form.reset()");
                if (label.is_empty())
                    label = resource_wstring(STR_RESET);
            }
            Ref<ButtonControl> button = make_counted<ButtonControl>(label);
            button->set_role(type == INPUT_SUBMIT ? ButtonControl::ROLE_SUBMIT
                    : type == INPUT_RESET         ? ButtonControl::ROLE_RESET
                                                  : ButtonControl::ROLE_PLAIN);
            button->set_colours(theme_colour(COLOUR_BUTTON_FACE), theme_colour(COLOUR_BUTTON_TEXT));
            button->set_enabled(true);
            control = button;
            break;
        }
        default: // IMAGE and FILE
            return nullptr;
        }
        break;
    }
    case FORM_ELEMENT_SELECT: {
        int32_t rows = signed_attribute(document, ATTR_SIZE);
        uint32_t width = 0;
        if (!document.attribute_value(ATTR_WIDTH, width))
            width = 0;
        Ref<ListControl> list = make_counted<ListControl>(rows > 0 ? rows : 1, int32_t(width));
        // The SRC is read before the options move the document on.
        const SharedWString source = document_text(document, ATTR_SRC);
        if (!is_empty && !read_select(document, *list))
            return nullptr;
        // A list without options of its own (an empty element, or nothing
        // but white space before its end tag) may be filled by a query.
        if (list->option_count() == 0 && source.length() > 4
            && source.compare_chars(u"sql:", 4, true) == 0 && m_window_context) {
            SharedWString statement;
            statement.assign_tail(source, 4);
            m_window_context->fill_list(*list, statement);
        }
        control = list;
        break;
    }
    case FORM_ELEMENT_TEXTAREA:
        document.skip_element();
        return nullptr;
    case FORM_ELEMENT_LABEL:
        return nullptr;
    default:
        document.skip_element();
        return nullptr;
    }

    control->set_script(FORM_EVENT_CHANGE, onchange);
    control->set_script(FORM_EVENT_CLICK, onclick);
    control->set_script(FORM_EVENT_LOAD, onload);
    control->set_tab_order(tab_order);
    control->set_read_only(read_only);
    if (!bind_control(*control, name, index, false))
        return nullptr;
    return control;
}

bool PageForm::read_select(ContentDocument& document, ListControl& list)
{
    bool in_option = false;
    bool option_selected = false;
    int32_t selected = -1;
    SharedWString label;
    SharedWString value;
    bool has_value = false;
    auto finish_option = [&]() {
        if (!in_option)
            return true;
        in_option = false;
        if (label.is_empty())
            label = SharedWString(u" ");
        if (!list.add_option(label, has_value ? value : label))
            return false;
        if (option_selected)
            selected = int32_t(list.option_count() - 1);
        return true;
    };
    for (;;) {
        const int32_t kind = document.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_TEXT && in_option) {
            if (!label.append(document.token_text()))
                return false;
            continue;
        }
        if (kind == CONTENT_SPACE && in_option) {
            if (!label.append_chars(u" ", 1))
                return false;
            continue;
        }
        if (kind != CONTENT_TAG)
            continue;
        bool end = false;
        bool empty = false;
        const uint32_t code = document.tag_info(end, empty);
        if (code == FORM_ELEMENT_SELECT && end)
            break;
        if (code != FORM_ELEMENT_OPTION)
            continue;
        // An OPTION ends at its end tag, or at the next OPTION when its end
        // tag is left out.
        if (!finish_option())
            return false;
        if (end)
            continue;
        in_option = true;
        label = SharedWString();
        SharedWString v;
        has_value = document.attribute_text(FORM_ATTR_VALUE, v);
        value = kept_copy(v);
        option_selected = document_flag(document, ATTR_SELECTED);
    }
    if (!finish_option())
        return false;
    if (list.option_count())
        list.select(selected >= 0 ? uint32_t(selected) : 0);
    return true;
}

bool PageForm::bind_control(
    FormControl& control, const SharedWString& name, int32_t index, bool owned)
{
    FormEntry* entry = find_entry(index, &name);
    bool appended = false;
    if (entry) {
        if (entry->control) {
            FormControl* old = entry->control;
            entry->current = old->value();
            entry->control = nullptr;
            old->detach_form();
            entry->held = nullptr;
        } else if (entry->owned) {
            // A value restored from saved state: the new control's own
            // value is the one to reset to.
            entry->initial = control.value();
        }
    } else {
        FormEntry fresh;
        fresh.index = index;
        fresh.initial = control.value();
        fresh.current = fresh.initial;
        m_entries.push_back(std::move(fresh));
        entry = &m_entries.back();
        appended = true;
    }
    if (index != -1)
        entry->index = index;
    entry->control = &control;
    entry->name = name;
    entry->owned = owned;
    entry->masked = control.is_masked();
    entry->held = owned ? Ref<FormControl>(&control) : nullptr;
    if (!control.attach_form(this, name, index, int32_t(m_sequence))) {
        entry->control = nullptr;
        entry->held = nullptr;
        if (appended)
            m_entries.pop_back();
        return false;
    }
    control.set_value(entry->current);
    return true;
}

void PageForm::release_control(FormControl& control)
{
    for (FormEntry& entry : m_entries) {
        if (entry.control != &control)
            continue;
        entry.current = control.value();
        entry.control = nullptr;
        const bool was_owned = entry.owned != 0;
        entry.owned = 0;
        control.detach_form();
        Ref<FormControl> held = std::move(entry.held);
        // Binding a replacement may move the entries: the entry is found
        // again by its name and index.
        const SharedWString name = entry.name;
        const int32_t index = entry.index;
        if (!m_closing && !was_owned && control.has_replacement_mark() && m_registry
            && m_registry->hidden_field_from_index(*this, name, index)) {
            FormEntry* now = find_entry(index, &name);
            if (now && now->control)
                control.set_replaced_by(Ref<FormControl>(now->control));
        }
        return;
    }
}

void PageForm::run_control_script(
    FormControl& control, int32_t event, const SharedWString& text, const KeyEvent* record)
{
    if (m_window_context && !m_window_context->runs_scripts()) {
        // No script context to run "form.submit()" or "form.reset()" in:
        // the form does what those scripts would.
        auto* button = dynamic_cast<ButtonControl*>(&control);
        if (event != FORM_EVENT_CLICK || !button)
            return;
        if (button->role() == ButtonControl::ROLE_SUBMIT)
            script_submit();
        else if (button->role() == ButtonControl::ROLE_RESET)
            reset();
        return;
    }
    if (m_registry)
        m_registry->run_control_script(control, event, text, record);
}

void PageForm::uncheck_radios(const SharedWString& name, const FormControl& except)
{
    for (FormEntry& entry : m_entries) {
        auto* box = dynamic_cast<CheckBoxControl*>(entry.control);
        if (box && box != &except && box->is_radio() && same_text(entry.name, name)
            && box->checked()) {
            box->set_checked(false);
            box->refresh();
        }
    }
}

bool PageForm::is_unchanged() const
{
    for (const FormEntry& entry : m_entries)
        if (!same_text(entry_value(entry), entry.initial))
            return false;
    return true;
}

bool PageForm::has_saved_values() const
{
    for (const FormEntry& entry : m_entries) {
        if (!entry.name.is_empty() && !entry.masked
            && !same_text(entry_value(entry), entry.initial))
            return true;
    }
    return false;
}

bool PageForm::script_allows(const SharedWString& script)
{
    SharedWString result;
    if (!m_window_context || !m_window_context->run_script(this, script, result))
        return false;
    return !cancels(result);
}

void PageForm::reset()
{
    if (m_registry && !m_onreset.is_empty() && !script_allows(m_onreset))
        return;
    FormPage* widget = m_page_widget;
    if (widget)
        widget->begin_drawing();
    for (FormEntry& entry : m_entries) {
        if (entry.control) {
            entry.control->set_value(entry.initial);
            entry.current = entry.control->value();
            entry.control->refresh();
        } else {
            entry.current = entry.initial;
        }
    }
    if (widget)
        widget->end_drawing();
}

bool PageForm::submit()
{
    return send() != Submission::failed;
}

PageForm::Submission PageForm::send()
{
    if (m_registry && !m_onsubmit.is_empty() && !script_allows(m_onsubmit))
        return Submission::cancelled;
    SharedWString query;
    bool any = false;
    // Entries are read by position: a hidden field from the index may be
    // appended while the loop runs.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].control && m_registry) {
            const SharedWString name = m_entries[i].name;
            if (!m_registry->hidden_field_from_index(*this, name, m_entries[i].index)) {
                // Without the book's index an entry keeps the value its
                // control had (the control went with its page).
            }
        }
        const FormEntry& entry = m_entries[i];
        if (entry.masked)
            continue;
        SharedWString value;
        if (entry.control) {
            if (!entry.control->is_submitted())
                continue;
            if (!entry.control->submission_value(m_enctype, value))
                return Submission::failed;
        } else {
            value = entry.current;
        }
        if (entry.name.is_empty())
            continue;
        if (equals(entry.name, FORM_SILENT_FIELD) && equals(value, u"yes"))
            continue;
        SharedWString name_coded;
        SharedWString value_coded;
        if (!link_percent_encode(entry.name, name_coded)
            || !link_percent_encode(value, value_coded))
            return Submission::failed;
        if ((any && !query.append_chars(u"&", 1)) || !query.append(name_coded)
            || !query.append_chars(u"=", 1) || !query.append(value_coded))
            return Submission::failed;
        any = true;
    }
    SharedWString link = m_action;
    if (any) {
        const bool has_query = link.index_of_char(u'?') < link.length();
        if (!link.append_chars(has_query ? u"&" : u"?", 1) || !link.append(query))
            return Submission::failed;
    }
    // A page that fails to open has told the user why.
    if (!m_window_context || !m_window_context->open_link(link))
        return Submission::unopened;
    return Submission::sent;
}

bool PageForm::auto_submit()
{
    if (!m_auto_submit)
        return false;
    submit();
    return true;
}

bool PageForm::script_submit()
{
    WeakRef alive(&m_weak);
    const Submission sent = send();
    if (sent == Submission::sent && alive)
        reset();
    return sent != Submission::failed;
}

bool PageForm::write_state(ByteStream& out, bool with_block) const
{
    ByteStream state;
    BinaryArchive archive(&state);
    archive.write_wide_string(m_name);
    bool first = true;
    for (const FormEntry& entry : m_entries) {
        const SharedWString& value = entry_value(entry);
        if (entry.name.is_empty() || entry.masked || same_text(value, entry.initial))
            continue;
        archive.write_byte(first ? STATE_FIRST : STATE_NEXT);
        first = false;
        archive.write_wide_string(entry.name);
        archive.write_byte(STATE_FIRST);
        archive.write_wide_string(SharedWString(STATE_KEY));
        archive.write_wide_string(value);
        archive.write_byte(STATE_END);
    }
    archive.write_byte(STATE_END);
    if (!state.is_ok())
        return false;
    if (with_block)
        out.write_block(state);
    else
        append_stream(out, state);
    return out.is_ok();
}

bool PageForm::read_state(ByteStream& in)
{
    BinaryArchive archive(&in);
    SharedWString name;
    if (!archive.read_wide_string(name))
        return false;
    uint8_t marker = 0;
    while (archive.read_small_enum(marker) && marker != STATE_END) {
        SharedWString field;
        if (!archive.read_wide_string(field))
            return false;
        // The field's keys and values, up to its end marker.
        SharedWString restored;
        bool has_state = false;
        uint8_t item = 0;
        while (archive.read_small_enum(item) && item != STATE_END) {
            SharedWString key;
            SharedWString value;
            if (!archive.read_wide_string(key) || !archive.read_wide_string(value))
                return false;
            if (equals(key, STATE_KEY)) {
                restored = value;
                has_state = true;
            }
        }
        if (!in.is_ok())
            return false;
        FormEntry* entry = find_entry(-1, &field);
        if (!entry) {
            FormEntry fresh;
            fresh.name = field;
            fresh.owned = 1;
            m_entries.push_back(std::move(fresh));
            entry = &m_entries.back();
        }
        if (has_state) {
            entry->current = restored;
            if (entry->control)
                entry->control->set_value(restored);
        }
    }
    return in.is_ok();
}

ScriptStatus& PageForm::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    st.clear();
    const int32_t atom = name.is_index() ? 0 : name.atom_number();
    if (atom == ATOM_NAME || atom == ATOM_RESET || atom == ATOM_SUBMIT) {
        ref.object = this;
        ref.index = atom;
        ref.atom = 0;
        ref.value_member = 0;
        return st;
    }
    const SharedWString& text = name.text;
    FormEntry* entry = text.is_empty() ? nullptr : find_entry(-1, &text);
    if (!entry && !text.is_empty() && m_registry
        && m_registry->hidden_field_from_index(*this, text, -1))
        entry = find_entry(-1, &text);
    if (entry && entry->control) {
        ref.object = entry->control;
        ref.index = -1;
        ref.atom = 0;
        ref.value_member = 0;
        return st;
    }
    if (entry) {
        // The field's control went with its page: its kept value.
        ref.object = this;
        ref.index = ENTRY_MEMBER_BASE + int32_t(entry - m_entries.data());
        ref.atom = 0;
        ref.value_member = 1;
        return st;
    }
    if (create) {
        ref.object = this;
        ref.index = -1;
        ref.atom = 0;
        ref.value_member = 0;
        return st;
    }
    st.set(SS_MEMBER_UNKNOWN);
    return st;
}

ScriptStatus& PageForm::call_method(
    ScriptStatus& st, const MemberRef& ref, int32_t argc, ScriptRunStack&, ScriptValue&)
{
    st.clear();
    if (ref.index != ATOM_RESET && ref.index != ATOM_SUBMIT) {
        st.set(SS_INVALID_TYPE);
        return st;
    }
    if (argc != 0) {
        st.set(SS_BAD_PARAM_COUNT);
        return st;
    }
    if (ref.index == ATOM_RESET)
        reset();
    else
        script_submit();
    return st;
}

ScriptStatus& PageForm::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    if (ref.index == ATOM_NAME) {
        st.set(heap.new_string(ScriptText(m_name), out));
        return st;
    }
    if (ref.index >= ENTRY_MEMBER_BASE
        && uint32_t(ref.index - ENTRY_MEMBER_BASE) < m_entries.size()) {
        const FormEntry& entry = m_entries[uint32_t(ref.index - ENTRY_MEMBER_BASE)];
        st.set(heap.new_string(ScriptText(entry_value(entry)), out));
        return st;
    }
    st.set(SS_CANNOT_GET);
    return st;
}

// ------------------------------------------------------------ FormRegistry

FormRegistry::~FormRegistry()
{
    release_all();
    if (m_heap)
        m_heap->forget_object(this);
}

void FormRegistry::release_all()
{
    // A form's end may end controls that call back into it: each leaves
    // the list before it goes.
    while (!m_forms.empty()) {
        std::unique_ptr<PageForm> form = std::move(m_forms.back());
        m_forms.pop_back();
    }
}

PageForm* FormRegistry::find_form(const SharedWString& name) const
{
    for (const std::unique_ptr<PageForm>& form : m_forms)
        if (same_text(form->name(), name))
            return form.get();
    return nullptr;
}

PageForm* FormRegistry::add_form(std::unique_ptr<PageForm> form)
{
    form->set_sequence(m_next_sequence++);
    form->set_window_context(m_window_context);
    form->set_page_widget(m_window_context);
    PageForm* made = form.get();
    m_forms.push_back(std::move(form));
    for (size_t i = 0; i < m_saved_states.size(); ++i) {
        if (!same_text(m_saved_states[i].name, made->name()))
            continue;
        ByteStream& state = m_saved_states[i].state;
        state.set_cursor(0);
        // A damaged state restores what it could before the damage.
        (void)made->read_state(state);
        m_saved_states.erase(m_saved_states.begin() + std::ptrdiff_t(i));
        break;
    }
    return made;
}

PageForm* FormRegistry::get_form_for_element(
    const SharedWString& name, ElementSource* reader, uint32_t position, int32_t source_id)
{
    PageForm* form = nullptr;
    if (!name.is_empty()) {
        form = find_form(name);
    } else {
        // Forms without a name are told apart by where they begin.
        for (const std::unique_ptr<PageForm>& f : m_forms)
            if (f->name().is_empty() && f->range()[0] == position)
                form = f.get();
    }
    if (form) {
        if (form->source_id() == -1)
            form->set_source_id(source_id);
        return form;
    }
    if (!reader)
        return nullptr;
    auto made = std::make_unique<PageForm>(this, kept_copy(name));
    made->read_attributes(*reader);
    made->set_range(position, position);
    made->set_source_id(source_id);
    return add_form(std::move(made));
}

PageForm* FormRegistry::find_form_at_offset(uint32_t offset, int32_t source_id)
{
    for (const std::unique_ptr<PageForm>& form : m_forms) {
        const uint32_t* range = form->range();
        if (offset == range[0] || (offset > range[0] && offset < range[1])) {
            if (form->source_id() == -1)
                form->set_source_id(source_id);
            return form.get();
        }
    }
    if (!m_index)
        return nullptr;
    SharedWString key;
    int32_t position = -1;
    if (!key.append_unsigned(offset) || !m_index->find_key(key, position))
        return nullptr;
    return get_form_from_index(position, true);
}

PageForm* FormRegistry::get_form_from_index(int32_t position, bool follow)
{
    FormIndexForm entry;
    if (!m_index || !m_index->read_form(position, follow, entry))
        return nullptr;
    if (PageForm* form = find_form(entry.name))
        return form;
    auto made = std::make_unique<PageForm>(this, entry.name);
    made->set_index_form(entry);
    return add_form(std::move(made));
}

bool FormRegistry::hidden_field_from_index(
    PageForm& form, const SharedWString& field, int32_t index)
{
    if (!m_index)
        return false;
    SharedWString key = form.name();
    if (!key.append_chars(u".", 1) || !key.append(field))
        return false;
    int32_t position = -1;
    SharedWString value;
    int32_t own_index = -1;
    if (!m_index->find_key(key, position)
        || !m_index->read_hidden_field(position, value, own_index))
        return false;
    Ref<HiddenFieldControl> control = make_counted<HiddenFieldControl>(m_document.get(), value);
    return form.bind_control(*control, field, index == -1 ? own_index : index, true);
}

void FormRegistry::drop_forms(int32_t source_id)
{
    if (source_id == 0) {
        release_all();
        m_document = nullptr;
        m_index.reset();
        return;
    }
    for (size_t i = m_forms.size(); i > 0; --i) {
        PageForm& form = *m_forms[i - 1];
        if (form.source_id() != source_id)
            continue;
        if (form.is_persistent()) {
            form.set_page_widget(nullptr);
            continue;
        }
        std::unique_ptr<PageForm> gone = std::move(m_forms[i - 1]);
        m_forms.erase(m_forms.begin() + std::ptrdiff_t(i - 1));
    }
}

bool FormRegistry::save_states(ByteStream& out, bool release)
{
    if (m_forms.empty()) {
        // The kept states belong to the document being left; they stay in
        // its stored block.
        if (release)
            m_saved_states.clear();
        return false;
    }
    ByteStream body;
    uint32_t count = 0;
    for (const std::unique_ptr<PageForm>& form : m_forms) {
        if (form->name().is_empty() || !form->is_persistent() || !form->has_saved_values())
            continue;
        if (!form->write_state(body, true))
            return false;
        ++count;
    }
    for (SavedState& kept : m_saved_states) {
        body.write_block(kept.state);
        ++count;
    }
    write_be32(out, count);
    append_stream(out, body);
    if (release) {
        release_all();
        m_saved_states.clear();
    }
    return out.is_ok() && body.is_ok();
}

bool FormRegistry::load_states(ByteStream& in)
{
    m_saved_states.clear();
    uint32_t count = 0;
    in.read_u32_be_checked(&count, 1);
    // Each state takes at least its length word: a count beyond the bytes
    // there is damage, not a reason to loop.
    if (!in.is_ok() || uint64_t(count) * BLOCK_HEADER_BYTES > in.remaining()) {
        m_saved_states.clear();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        SavedState kept;
        if (!in.read_block(kept.state)) {
            m_saved_states.clear();
            return false;
        }
        BinaryArchive archive(&kept.state);
        if (!archive.read_wide_string(kept.name)) {
            m_saved_states.clear();
            return false;
        }
        kept.state.set_cursor(0);
        m_saved_states.push_back(std::move(kept));
    }
    return true;
}

void FormRegistry::set_document(PageDocument* document)
{
    m_document = Ref<PageDocument>(document);
    if (!m_index && document && m_index_maker)
        m_index = m_index_maker(*document);
}

void FormRegistry::run_control_script(
    FormControl& control, int32_t event, const SharedWString& text, const KeyEvent* record)
{
    if (m_window_context)
        m_window_context->run_control_script(control, event, text, record);
}

ScriptStatus& FormRegistry::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    st.clear();
    const SharedWString& text = name.text;
    PageForm* form = text.is_empty() ? nullptr : find_form(text);
    if (!form && !text.is_empty() && m_index) {
        int32_t position = -1;
        if (m_index->find_key(text, position)) {
            form = get_form_from_index(position, false);
            if (!form) {
                st.set(SS_NO_MEMORY);
                return st;
            }
        }
    }
    if (!form) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ref.object = form;
    ref.index = -1;
    ref.atom = 0;
    ref.value_member = 0;
    return st;
}

} // namespace quil
