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
constexpr char16_t POSITION_KEY[] = u"position";

// The scripts of SUBMIT and RESET buttons.
constexpr char16_t SUBMIT_SCRIPT[] = u"form.submit()";
constexpr char16_t RESET_SCRIPT[] = u"form.reset()";

// The fewest bytes one length-prefixed state takes.
constexpr uint32_t BLOCK_HEADER_BYTES = 4;

// Attribute texts may be windows on the document's buffers, which hold only
// until the next token: what a form keeps is copied.
SharedWString kept_copy(const SharedWString& text)
{
    return text.is_empty() ? SharedWString() : SharedWString(text.chars(), text.length());
}

// A missing attribute and one with an empty text both come back as an empty string, so callers
// test is_empty() and cannot tell the two apart. The copy lets the text outlive the moves to later
// tokens.
SharedWString document_text(ContentDocument& document, uint32_t code)
{
    SharedWString text;
    if (!document.attribute_text(code, text))
        return SharedWString();
    return kept_copy(text);
}

// Presence alone counts: the value read into v is dropped, so CHECKED or DISABLED is on whatever
// value it was given.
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
    // The unit flags are cleared before the sign test, so the number alone decides. Zero is
    // returned as it is, and callers choose what it means: a text field ignores a SIZE of 0, a
    // list passes it on as its row count.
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

// A position kept in saved state; -1 when the text is none.
int32_t decimal_position(const SharedWString& text)
{
    // Ten digits are as many as INT32_MAX has, and ten of them fit easily in 64 bits, so the sum
    // below cannot overflow before the range test. "2147483647" is accepted, "2147483648" gives
    // -1.
    if (text.is_empty() || text.length() > 10)
        return -1;
    uint64_t v = 0;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.chars()[i];
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + uint32_t(c - u'0');
    }
    return v > INT32_MAX ? -1 : int32_t(v);
}

// A script result that cancels a reset or a submission.
bool cancels(const SharedWString& result)
{
    // The result is compared as text: a script that returns an empty string is recognised by its
    // two quote characters. Other results let the action go on.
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
    // Context and widget start as the same object but are kept apart, because drop_forms() takes
    // the widget from a persistent form whose page is gone while the context stays usable for
    // scripts and links.
    if (registry)
        m_window_context = m_page_widget = registry->window_context();
}

PageForm::~PageForm()
{
    // The weak reference dies first, so that script_submit(), if it is still running further up
    // the stack, sees that the form is gone. The script heap forgets the form before its controls
    // are let go.
    m_weak.kill();
    if (m_registry && m_registry->script_heap())
        m_registry->script_heap()->forget_object(this);
    m_closing = 1;
    for (FormEntry& entry : m_entries) {
        // The entry lets go of the control before forget_form() is called, so a control that calls
        // back into the form is no longer found by entry_of(). The hold is dropped last because it
        // may be what keeps the control alive during that call.
        ElementScriptObject* control = entry.control;
        entry.control = nullptr;
        if (control)
            control->forget_form();
        entry.held = nullptr;
    }
}

// Absent ACTION, ONSUBMIT and ONRESET leave their members as they were. METHOD falls back to GET
// and ENCTYPE to URL encoding. The two flags need a value of exactly 1; being present is not
// enough, unlike the flags read by document_flag().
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

// Takes over what the book's index recorded for a form whose element has not been read. Fields are
// overwritten even when the index has them empty; the name is not among them, since it was given
// to the constructor.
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

// A live control is asked for its state and entry.current is not consulted; current counts only
// after the control has gone. A control that cannot save gives an empty text rather than an
// outdated one.
SharedWString PageForm::entry_state(const FormEntry& entry)
{
    if (!entry.control)
        return entry.current;
    SharedWString state;
    if (!entry.control->save_state(state))
        return SharedWString();
    return state;
}

// The position decides first, then the name. With "c" at 40 and "c" at 60, (60, "c") finds the
// second, (-1, "c") the first, and (80, "c") none, so that bind_control() makes a third entry. An
// entry of unknown position matches by name alone. The pointer returned is good until m_entries
// grows or shrinks.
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

FormEntry* PageForm::entry_of(const ElementScriptObject& control)
{
    for (FormEntry& entry : m_entries)
        if (entry.control == &control)
            return &entry;
    return nullptr;
}

Ref<InlineObject> PageForm::create_control(
    ContentDocument& document, DrawingContext& measuring, const FontSpec& font)
{
    // Kept for create_control() below, which hands it to the lists it makes.
    m_layout_context = &measuring;
    uint32_t offset = 0;
    // Clearing the top bit keeps the position from turning negative, which leaves -1 free to mean
    // that there is none.
    const int32_t index = document.current_offset(offset) ? int32_t(offset & 0x7FFFFFFF) : -1;
    Ref<ElementScriptObject> control = create_control(document, index);
    // This reaches reused controls as well as new ones, so a control that survives a new layout
    // takes on the font of that layout.
    if (control)
        control->apply_font(font);
    return control;
}

Ref<ElementScriptObject> PageForm::create_control(ContentDocument& document, int32_t index)
{
    if (index != -1) {
        // Laying the page out again meets the same element again. The control bound at that
        // position is handed back, and with it what the user entered. A control the form itself
        // owns came from the index and does not take this way: a new one is made and replaces it
        // in bind_control().
        FormEntry* entry = find_entry(index, nullptr);
        if (entry && entry->control && !entry->owned) {
            document.skip_element();
            return Ref<ElementScriptObject>(entry->control);
        }
    }
    bool is_end = false;
    bool is_empty = false;
    const uint32_t element = document.tag_info(is_end, is_empty);
    if (is_end)
        return nullptr;

    // The attributes belong to the current token, so they are read before anything moves the
    // document on, as read_select() does for a list.
    const SharedWString name = document_text(document, ATTR_NAME);
    uint32_t tab = 0;
    const bool has_tab = document.attribute_value(ATTR_TABINDEX, tab);
    const bool read_only = document_flag(document, ATTR_READONLY);
    const bool disabled = document_flag(document, ATTR_DISABLED);
    const SharedWString onchange = document_text(document, FORM_ATTR_ONCHANGE);
    SharedWString onclick = document_text(document, ATTR_ONCLICK);
    const SharedWString onload = document_text(document, FORM_ATTR_ONLOAD);
    const SharedWString value = document_text(document, FORM_ATTR_VALUE);

    Ref<ElementScriptObject> control;
    switch (element) {
    case FORM_ELEMENT_INPUT: {
        // A missing TYPE means a text field. A TYPE that is given but unknown, or outside the
        // range of input types, makes no control at all.
        int32_t type = INPUT_TEXT;
        SharedWString type_text;
        if (document.attribute_text(FORM_ATTR_TYPE, type_text)
            && (!find_attribute_keyword(type_text.chars(), type_text.length(), type)
                || type < INPUT_TEXT || type > INPUT_FILE))
            return nullptr;
        switch (type) {
        case INPUT_TEXT:
        case INPUT_PASSWORD: {
            Ref<TextField> field = make_counted<TextField>(
                m_window_context ? m_window_context->window_timers() : nullptr);
            field->set_password(type == INPUT_PASSWORD);
            const int32_t size = signed_attribute(document, ATTR_SIZE);
            if (size > 0)
                field->set_size(size);
            uint32_t v = 0;
            if (document.attribute_value(ATTR_BORDER, v))
                field->set_border(v != 0);
            SharedWString text = value;
            // A MAXLENGTH above INT32_MAX, which includes negative numbers seen as unsigned, is
            // ignored. The limit is set before the text, and the text is cut here: with MAXLENGTH
            // 3, "abcde" becomes "abc".
            if (document.attribute_value(ATTR_MAXLENGTH, v) && v <= uint32_t(INT32_MAX)) {
                field->set_max_length(int32_t(v));
                // A VALUE longer than the field takes is cut to it.
                if (text.length() > v)
                    text.assign_left(value, v);
            }
            if (document.attribute_value(ATTR_INPUT_RESTRICT, v))
                field->set_input_restrict(int32_t(v));
            (void)field->set_text(text);
            control = field;
            break;
        }
        case INPUT_CHECKBOX:
        case INPUT_RADIO: {
            Ref<CheckBoxControl> box = make_counted<CheckBoxControl>(type == INPUT_RADIO);
            box->set_value(value);
            if (document_flag(document, ATTR_CHECKED))
                box->set_state(CHECK_CHECKED);
            control = box;
            break;
        }
        case INPUT_HIDDEN: {
            // Hidden fields use the same class that the index yields for them in
            // hidden_field_from_index(), so the entry treats both sources alike.
            Ref<DataControl> hidden = make_counted<DataControl>(
                nullptr, m_registry ? Ref<PageDocument>(m_registry->document()) : nullptr);
            (void)hidden->set_hidden_value(value);
            control = hidden;
            break;
        }
        case INPUT_SUBMIT:
        case INPUT_RESET:
        case INPUT_BUTTON: {
            SharedWString label = value;
            if (type == INPUT_SUBMIT) {
                // An ONCLICK of the element's own is replaced. The exact text matters:
                // run_control_script() compares against it to carry out the action when scripts do
                // not run.
                onclick = SharedWString(SUBMIT_SCRIPT);
                if (label.is_empty())
                    label = resource_wstring(STR_SUBMIT);
            } else if (type == INPUT_RESET) {
                onclick = SharedWString(RESET_SCRIPT);
                if (label.is_empty())
                    label = resource_wstring(STR_RESET);
            }
            Ref<PushButton> button = make_counted<PushButton>(nullptr);
            button->set_label(label);
            button->set_colours(theme_colour(COLOUR_BUTTON_FACE), Colour::none());
            button->set_label_colour(theme_colour(COLOUR_BUTTON_LABEL));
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
        Ref<RecordSetSelect> list = make_counted<RecordSetSelect>(
            m_window_context ? m_window_context->window_timers() : nullptr, m_layout_context);
        list->set_rows(rows >= 0 ? rows : 1);
        // The width is unsigned here and is capped at 32767 before it becomes signed, so a huge or
        // negative WIDTH ends up as that cap.
        list->set_width(int32_t(std::min<uint32_t>(width, 0x7FFF)));
        // The SRC is read before the options move the document on.
        const SharedWString source = document_text(document, ATTR_SRC);
        // An empty element has no end tag. Reading options for it would run on into the page until
        // some later SELECT ended or the content did.
        if (!is_empty && !read_select(document, *list))
            return nullptr;
        // A list without options of its own (an empty element, or nothing
        // but white space before its end tag) may show a query's rows; a
        // query that fails leaves the empty option list.
        if (list->option_count() == 0 && source.length() > 4
            && source.compare_chars(u"sql:", 4, true) == 0) {
            // The statement is what follows the four-character prefix. The length test above
            // requires at least one character there, so a bare "sql:" leaves the list empty.
            SharedWString statement;
            statement.assign_tail(source, 4);
            (void)list->set_source(statement, m_window_context);
        }
        control = list;
        break;
    }
    case FORM_ELEMENT_TEXTAREA:
        // The content is passed over together with the element, so it does not reach the page as
        // ordinary text.
        document.skip_element();
        return nullptr;
    case FORM_ELEMENT_LABEL:
        // No skip here, in contrast to TEXTAREA: the document stays at the label, so its content
        // can still be read by the caller.
        return nullptr;
    default:
        document.skip_element();
        return nullptr;
    }

    // From here on the settings common to the kinds of control are applied. A script that is
    // refused gives up the control before it is bound, so the form has no entry to undo.
    if (disabled)
        control->set_enabled(false);
    if (!onchange.is_empty() && !control->set_event_script(EVENT_CHANGE, onchange))
        return nullptr;
    if (!onclick.is_empty() && !control->set_event_script(EVENT_CLICK, onclick))
        return nullptr;
    if (!onload.is_empty() && !control->set_event_script(EVENT_LOAD, onload))
        return nullptr;
    // A negative TABINDEX takes the control out of the tab order. The sign is tested on the raw
    // value, and the unit flags are cleared only for the number that is used.
    if (has_tab && int32_t(tab) < 0)
        control->set_tab_focusable(false);
    else if (has_tab)
        control->set_tab_index(int32_t(tab & ~(VALUE_EM | VALUE_PERCENT | VALUE_RELATIVE)));
    if (read_only)
        control->set_read_only(true);
    // Binding comes last because bind_control() records the control's state as the one to reset
    // to. VALUE, CHECKED and the selected option must already be in place by then.
    if (!bind_control(*control, name, index, false))
        return nullptr;
    return control;
}

// Reads tokens up to the SELECT end tag or the end of the content, collecting one option at a
// time. For "<OPTION>A<OPTION SELECTED>B</SELECT>" the second OPTION closes A as option 0, and the
// end of the loop closes B as option 1, which is then selected. False means that a text or an
// option could not be added.
bool PageForm::read_select(ContentDocument& document, RecordSetSelect& list)
{
    bool in_option = false;
    bool option_selected = false;
    int32_t selected = -1;
    SharedWString label;
    SharedWString value;
    bool has_value = false;
    auto finish_option = [&]() {
        // Closing with no option open succeeds and does nothing. That makes it harmless to call at
        // each OPTION tag, start or end, and once more after the loop.
        if (!in_option)
            return true;
        in_option = false;
        if (label.is_empty())
            label = SharedWString(u" ");
        // The label stands in for a missing VALUE. A VALUE that is present but empty is kept as
        // empty, which is why has_value is tested and not the text.
        if (!list.add_option(label, has_value ? value : label))
            return false;
        // The position is known only after the option was added. When several options are marked
        // SELECTED, the last one wins.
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
        // Other tags inside an option are ignored without closing it, so the text they enclose
        // still joins the label.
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
    // With no option marked, the first is selected. An empty list is left alone, since there is no
    // position 0 to select.
    if (list.option_count())
        list.select_option(selected >= 0 ? uint32_t(selected) : 0, true);
    return true;
}

namespace {

// How an entry submits while its control is gone.
FieldKind field_kind(ElementScriptObject& control)
{
    if (dynamic_cast<PushButton*>(&control))
        return FieldKind::none;
    if (dynamic_cast<CheckBoxControl*>(&control))
        return FieldKind::check;
    if (auto* data = dynamic_cast<DataControl*>(&control)) {
        const int32_t kind = data->kind();
        if (kind == CONTROL_CHECKBOX || kind == CONTROL_RADIO)
            return FieldKind::check;
        return kind == CONTROL_TEXT || kind == CONTROL_PASSWORD || kind == CONTROL_HIDDEN
                || kind == CONTROL_SELECT
            ? FieldKind::text
            : FieldKind::none;
    }
    return FieldKind::text;
}

// The value a check box submits, taken while it is bound.
SharedWString check_value(ElementScriptObject& control)
{
    SharedWString value;
    if (auto* box = dynamic_cast<CheckBoxControl*>(&control))
        (void)box->submission_value(0, value);
    else if (auto* data = dynamic_cast<DataControl*>(&control))
        value = data->value();
    return value;
}

} // namespace

// Ties a control to the entry of its position or name, or to a new entry, and brings the entry's
// kept value into it. The entry outlives its controls: initial is what reset() goes back to,
// current is what the last control left. On failure the control is not bound, and an entry added
// for it is removed.
bool PageForm::bind_control(
    ElementScriptObject& control, const SharedWString& name, int32_t index, bool owned)
{
    // Keeps the control alive through the calls below, which run code of other objects and may
    // drop other references to it.
    Ref<ElementScriptObject> keep(&control);
    FormEntry* entry = find_entry(index, &name);
    bool appended = false;
    SharedWString own_state;
    // Taken before binding and restoring, so it is the state the markup or the index gave the
    // control, not one the user made.
    const bool has_own_state = control.save_state(own_state);
    if (entry) {
        if (entry->control && entry->control != &control) {
            Ref<ElementScriptObject> old(entry->control);
            // The old control's value is saved first and handed to the new one by restore_state()
            // below; initial stays that of the first control. The link is cut before
            // forget_form(), and the local reference keeps the old object valid until the script
            // heap has moved its references over.
            entry->current = entry_state(*entry);
            entry->control = nullptr;
            old->forget_form();
            entry->held = nullptr;
            // Scripts that hold the control it replaces go on with this one.
            if (m_registry && m_registry->script_heap() && old->heap_uses())
                m_registry->script_heap()->replace_object(old.get(), &control);
            // Looked up again because the calls above may have led back into the form and changed
            // m_entries, which would leave the pointer stale.
            entry = find_entry(index, &name);
        } else if (entry->owned && !entry->control) {
            // A state restored from saved state: the new control's own
            // state is the one to reset to. A secret (a password kept by
            // an older reader) is not taken back from it.
            entry->initial = own_state;
            if (!control.is_persistent())
                entry->current = own_state;
        }
    }
    // A new entry resets to the control's own state and starts from it. Running out of memory here
    // leaves the form without the control and otherwise as it was.
    if (!entry) {
        FormEntry fresh;
        fresh.index = index;
        fresh.initial = own_state;
        fresh.current = own_state;
        try {
            m_entries.push_back(std::move(fresh));
        } catch (...) {
            return false;
        }
        entry = &m_entries.back();
        appended = true;
    }
    // An unknown position does not erase one that the entry already has.
    if (index != -1)
        entry->index = index;
    entry->control = &control;
    entry->name = name;
    entry->owned = owned;
    entry->masked = !control.is_persistent();
    entry->kind = field_kind(control);
    entry->value = check_value(control);
    // An owned control has no page to keep it alive, so the entry holds it. Otherwise the entry
    // has a plain pointer, and release_control() must be called before the control goes.
    entry->held = owned ? keep : nullptr;
    // On refusal the entry drops its pointer and hold. Only an entry appended in this call is
    // removed; one that was there before keeps its states for a later control.
    if (!control.bind_to_form(this, index, int32_t(m_sequence))) {
        entry->control = nullptr;
        entry->held = nullptr;
        if (appended)
            m_entries.pop_back();
        return false;
    }
    if (has_own_state || !entry->current.is_empty()) {
        SharedWString state = entry->current;
        // States kept by earlier versions wrote a checked box as "1".
        if (entry->kind == FieldKind::check && same_text(state, SharedWString(u"1")))
            state = check_state_text(CHECK_CHECKED);
        (void)control.restore_state(state);
    }
    // Restoring may have checked a radio button, so the rest of its group is cleared now. This
    // needs the entry's name and control to be set, since uncheck_radios() finds the group through
    // them.
    if (auto* box = dynamic_cast<CheckBoxControl*>(&control);
        box && box->is_radio() && box->checked())
        uncheck_radios(*box);
    return true;
}

// The control calls this when it leaves the form. Its state and box value are copied into the
// entry, which stays and can still be submitted, reset, saved or bound again.
void PageForm::release_control(ElementScriptObject& control)
{
    FormEntry* entry = entry_of(control);
    if (!entry)
        return;
    entry->current = entry_state(*entry);
    entry->value = check_value(control);
    entry->control = nullptr;
    // An owned entry without a control is how read_state() marks a restored field, whose initial
    // state bind_control() then replaces. Clearing the flag keeps this entry's initial state.
    entry->owned = 0;
    // The hold goes last: it may be the control's last.
    Ref<ElementScriptObject> held = std::move(entry->held);
}

// Takes two ways: with a window that runs no scripts, clicks on SUBMIT and RESET buttons are
// carried out directly and other events are dropped. In the remaining cases the script goes to the
// registry, which passes it to the window.
void PageForm::run_control_script(
    ElementScriptObject& control, int32_t event, const SharedWString& text, const Point& point)
{
    if (m_window_context && !m_window_context->runs_scripts()) {
        // No script context to run the submit or reset script in: the form
        // does what it would.
        if (event != EVENT_CLICK)
            return;
        if (same_text(text, SharedWString(SUBMIT_SCRIPT)))
            script_submit();
        else if (same_text(text, SharedWString(RESET_SCRIPT)))
            reset();
        return;
    }
    if (m_registry)
        m_registry->run_control_script(control, event, text, point);
}

void PageForm::uncheck_radios(CheckBoxControl& checked)
{
    const FormEntry* own = entry_of(checked);
    if (!own)
        return;
    const SharedWString name = own->name;
    // Buttons of the group that are on the page are changed and redrawn. For entries whose control
    // is gone the kept state is changed instead, so that two members of a group are not submitted
    // together.
    for (FormEntry& entry : m_entries) {
        auto* box = dynamic_cast<CheckBoxControl*>(entry.control);
        if (box && box != &checked && box->is_radio() && same_text(entry.name, name)
            && box->checked()) {
            (void)box->restore_state(check_state_text(CHECK_UNCHECKED));
            box->refresh();
        } else if (!entry.control && &entry != own && entry.kind == FieldKind::check
            && same_text(entry.name, name)) {
            entry.current = check_state_text(CHECK_UNCHECKED);
        }
    }
}

// Counts nameless and masked entries too, which has_saved_values() leaves out. A form with just a
// typed password is therefore changed but has nothing to save.
bool PageForm::is_unchanged() const
{
    for (const FormEntry& entry : m_entries)
        if (!same_text(entry_state(entry), entry.initial))
            return false;
    return true;
}

// Applies the same tests as write_state(), so a form that passes writes at least one field.
bool PageForm::has_saved_values() const
{
    for (const FormEntry& entry : m_entries) {
        if (!entry.name.is_empty() && !entry.masked
            && !same_text(entry_state(entry), entry.initial))
            return true;
    }
    return false;
}

// A script that cannot be run counts as a refusal, as does a missing window. Callers therefore ask
// only when there is a script; an empty one must not end up here.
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
    // A local copy makes sure that the begin and end calls reach the same widget, whatever happens
    // to the member between them.
    FormPage* widget = m_page_widget;
    if (widget)
        widget->begin_drawing();
    for (FormEntry& entry : m_entries) {
        if (entry.control) {
            (void)entry.control->restore_state(entry.initial);
            // Read back from the control instead of copied from initial, because the result of
            // restore_state() is ignored and the control may have kept another state.
            entry.current = entry_state(entry);
            entry.control->refresh();
        } else {
            entry.current = entry.initial;
        }
    }
    if (widget)
        widget->end_drawing();
}

// Only a failure to build the link gives false. A submission cancelled by its script, or a page
// that did not open, counts as handled.
bool PageForm::submit()
{
    return send() != Submission::failed;
}

// Builds the link from ACTION and the fields in entry order. With ACTION "find?x=1", a text a
// holding "1" and a password p holding "z", the link is "find?x=1&a=1&p=z" and the kept one
// "find?x=1&a=1&p=". Both go to the window when a secret was involved; otherwise the link alone is
// opened.
PageForm::Submission PageForm::send()
{
    // The script runs before any value is read, so what it changes in the fields is part of the
    // submission.
    if (m_registry && !m_onsubmit.is_empty() && !script_allows(m_onsubmit))
        return Submission::cancelled;
    SharedWString query;
    // The query as the page may keep it: secrets (a password) without their
    // values.
    SharedWString kept_query;
    bool any = false;
    bool secret = false;
    // Entries are read by position: a field from the index may be appended
    // while the loop runs.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].control && m_registry) {
            // Copied because binding the field found may move the entries, and a reference into
            // them would not survive that.
            const SharedWString name = m_entries[i].name;
            // Without the book's index an entry submits the state its
            // control left (the control went with its page).
            (void)m_registry->hidden_field_from_index(*this, name, m_entries[i].index);
        }
        // Taken after the lookup above for the same reason. If the index supplied a control, this
        // entry now has it and the first branch below applies.
        const FormEntry& entry = m_entries[i];
        SharedWString value;
        if (entry.control) {
            if (!entry.control->is_successful())
                continue;
            if (!entry.control->submission_value(m_enctype, value))
                continue;
        } else if (entry.kind == FieldKind::check) {
            if (!same_text(entry.current, check_state_text(CHECK_CHECKED)))
                continue;
            value = entry.value.is_empty() ? SharedWString(u"on") : entry.value;
        } else if (entry.kind == FieldKind::text) {
            value = entry.current;
        } else {
            continue;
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
        // An empty password has nothing to hide, so it does not by itself call for a separate kept
        // link.
        const bool masked = entry.masked && !value_coded.is_empty();
        secret = secret || masked;
        for (SharedWString* q : {&query, &kept_query})
            if ((any && !q->append_chars(u"&", 1)) || !q->append(name_coded)
                || !q->append_chars(u"=", 1)
                || (!(masked && q == &kept_query) && !q->append(value_coded)))
                return Submission::failed;
        any = true;
    }
    SharedWString link = m_action;
    SharedWString kept = m_action;
    if (any) {
        // An ACTION that has a query already is continued with "&"; otherwise "?" begins one. The
        // test is made once on the link and serves both texts, which are still equal at this
        // point.
        const bool has_query = link.index_of_char(u'?') < link.length();
        if (!link.append_chars(has_query ? u"&" : u"?", 1) || !link.append(query)
            || !kept.append_chars(has_query ? u"&" : u"?", 1) || !kept.append(kept_query))
            return Submission::failed;
    }
    // A page that fails to open has told the user why.
    if (!m_window_context
        || !(secret ? m_window_context->open_submission(link, kept)
                    : m_window_context->open_link(link)))
        return Submission::unopened;
    return Submission::sent;
}

// Tells whether the form is one that submits by itself, not whether the submission worked.
bool PageForm::auto_submit()
{
    if (!m_auto_submit)
        return false;
    submit();
    return true;
}

bool PageForm::script_submit()
{
    // Opening the link may replace the page and destroy this form. The destructor kills m_weak, so
    // testing alive is what makes touching the members again permissible.
    WeakRef alive(&m_weak);
    const Submission sent = send();
    // The fields go back to their initial states only after the page opened. A cancelled or
    // unopened submission leaves the user's entries for another try.
    if (sent == Submission::sent && alive)
        reset();
    return sent != Submission::failed;
}

// Writes the form's name and its changed, named, unmasked fields. For form "f" with field "a" at
// position 12 the items are: "f", 0, "a", 0, "state", the value, 1, "position", "12", 2, and a
// final 2 for the form. With with_block the whole is written as one block, which load_states() can
// take out without parsing the fields.
bool PageForm::write_state(ByteStream& out, bool with_block) const
{
    // Gathered in a stream of its own, so that a failure while collecting leaves out untouched.
    ByteStream state;
    BinaryArchive archive(&state);
    archive.write_wide_string(m_name);
    bool first = true;
    for (const FormEntry& entry : m_entries) {
        const SharedWString value = entry_state(entry);
        if (entry.name.is_empty() || entry.masked || same_text(value, entry.initial))
            continue;
        archive.write_byte(first ? STATE_FIRST : STATE_NEXT);
        first = false;
        archive.write_wide_string(entry.name);
        archive.write_byte(STATE_FIRST);
        archive.write_wide_string(SharedWString(STATE_KEY));
        archive.write_wide_string(value);
        if (entry.index != -1) {
            // The element's position tells apart the controls of one name
            // (the radio buttons of a group).
            SharedWString position;
            if (!position.append_unsigned(uint32_t(entry.index)))
                return false;
            archive.write_byte(STATE_NEXT);
            archive.write_wide_string(SharedWString(POSITION_KEY));
            archive.write_wide_string(position);
        }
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

// Reads what write_state() wrote, without a block header. The name is read just to get past it, as
// add_form() has matched it already. Unknown keys are skipped, and their order does not matter. On
// false, fields read before the damage stay restored.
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
        int32_t position = -1;
        uint8_t item = 0;
        while (archive.read_small_enum(item) && item != STATE_END) {
            SharedWString key;
            SharedWString value;
            if (!archive.read_wide_string(key) || !archive.read_wide_string(value))
                return false;
            if (equals(key, STATE_KEY)) {
                restored = value;
                has_state = true;
            } else if (equals(key, POSITION_KEY)) {
                position = decimal_position(value);
            }
        }
        // The inner loop ends at the end marker and also when reading fails. This test tells the
        // two apart, so a field cut short is not applied.
        if (!in.is_ok())
            return false;
        FormEntry* entry = find_entry(position, &field);
        if (!entry) {
            FormEntry fresh;
            fresh.name = field;
            fresh.index = position;
            // The field has no control yet. The flag marks the entry as restored, so that
            // bind_control() takes the initial state from the control that comes later and gives
            // it the restored value.
            fresh.owned = 1;
            m_entries.push_back(std::move(fresh));
            entry = &m_entries.back();
        }
        // A field known to be secret keeps its present value even if the saved state names it.
        if (has_state && !entry->masked) {
            entry->current = restored;
            if (entry->control)
                (void)entry->control->restore_state(restored);
        }
    }
    return in.is_ok();
}

// Looks for the form's own members first, so a field named "submit" or "reset" is not reached by
// that name. Then come a live control, a hidden field from the index, and the kept state of a
// field whose control is gone.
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
    // Also tried for an entry that lost its control, since binding a field from the index gives
    // scripts a real object again. The entry is looked up anew afterwards because binding may have
    // moved the list.
    if ((!entry || !entry->control) && !text.is_empty() && m_registry
        && m_registry->hidden_field_from_index(*this, text, entry ? entry->index : -1))
        entry = find_entry(-1, &text);
    if (entry && entry->control) {
        ref.object = entry->control;
        ref.index = -1;
        ref.atom = 0;
        ref.value_member = 0;
        return st;
    }
    if (entry) {
        // The field's control went with its page: its kept state.
        ref.object = this;
        // Refers to the entry by its place in the list: the third entry becomes 0x10002. The base
        // keeps these numbers clear of the atoms that share the same member.
        ref.index = ENTRY_MEMBER_BASE + int32_t(entry - m_entries.data());
        ref.atom = 0;
        ref.value_member = 1;
        return st;
    }
    // The reference names the form with no member; reading it through get_value() ends in
    // SS_CANNOT_GET.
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
    // Scripts get script_submit(), which also resets the fields after a successful submission.
    // Whether the page opened is not reported: the status stays clear.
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
    // The place is checked against the present size, because the list may have changed since
    // resolve_member() made the reference.
    if (ref.index >= ENTRY_MEMBER_BASE
        && uint32_t(ref.index - ENTRY_MEMBER_BASE) < m_entries.size()) {
        const FormEntry& entry = m_entries[uint32_t(ref.index - ENTRY_MEMBER_BASE)];
        st.set(heap.new_string(ScriptText(entry_state(entry)), out));
        return st;
    }
    st.set(SS_CANNOT_GET);
    return st;
}

// ------------------------------------------------------------ FormRegistry

FormRegistry::~FormRegistry()
{
    // The forms go while the registry's members are intact: each form's destructor asks the
    // registry for the script heap.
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

// Takes ownership, attaches the form to the window and gives it the saved state waiting under its
// name. The sequence number is passed on to each control when it is bound.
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
        // A saved state is used once. Leaving it in the list would write it again in
        // save_states(), beside the form's own newer state.
        m_saved_states.erase(m_saved_states.begin() + std::ptrdiff_t(i));
        break;
    }
    return made;
}

// Finds the form an element belongs to, or makes it from the element's attributes. Without a
// reader this is a lookup only. Named forms match by name wherever they begin, so a form met again
// on another page is the same object with its values.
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
        // A source number of -1 means that none is set yet; the first page part to ask claims the
        // form, and drop_forms() later goes by that number.
        if (form->source_id() == -1)
            form->set_source_id(source_id);
        return form;
    }
    if (!reader)
        return nullptr;
    auto made = std::make_unique<PageForm>(this, kept_copy(name));
    made->read_attributes(*reader);
    // The range starts out empty, so until it is widened find_form_at_offset() matches this form
    // at its first position alone.
    made->set_range(position, position);
    made->set_source_id(source_id);
    return add_form(std::move(made));
}

PageForm* FormRegistry::find_form_at_offset(uint32_t offset, int32_t source_id)
{
    for (const std::unique_ptr<PageForm>& form : m_forms) {
        const uint32_t* range = form->range();
        // The start belongs to the form and the end does not: for 100 to 200, offsets 100 and 199
        // match and 200 does not. The separate test of the start lets an empty range match its own
        // position.
        if (offset == range[0] || (offset > range[0] && offset < range[1])) {
            if (form->source_id() == -1)
                form->set_source_id(source_id);
            return form.get();
        }
    }
    if (!m_index)
        return nullptr;
    // No form in memory covers the offset, so the index is asked, with the offset in decimal
    // digits as the key.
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
    // The index may lead to a form that exists already under that name. It is returned as it is,
    // so its current values are not replaced by a second form.
    if (PageForm* form = find_form(entry.name))
        return form;
    auto made = std::make_unique<PageForm>(this, entry.name);
    made->set_index_form(entry);
    return add_form(std::move(made));
}

// Looks up the key made of form and field name, such as "order.id" for field id of form order, and
// binds the control found as one the form owns. This may append an entry, so callers must not keep
// entry pointers across the call.
bool FormRegistry::hidden_field_from_index(
    PageForm& form, const SharedWString& field, int32_t index)
{
    if (!m_index)
        return false;
    SharedWString key = form.name();
    if (!key.append_chars(u".", 1) || !key.append(field))
        return false;
    int32_t position = -1;
    if (!m_index->find_key(key, position))
        return false;
    Ref<DataControl> control = m_index->read_field(position);
    if (!control)
        return false;
    return form.bind_control(
        *control, field, index == -1 ? control->index_position() : index, true);
}

void FormRegistry::drop_forms(int32_t source_id)
{
    // Source 0 stands for everything: persistent forms go too, along with the document and its
    // index. A later set_document() can then make a new index.
    if (source_id == 0) {
        release_all();
        m_document = nullptr;
        m_index.reset();
        return;
    }
    // Runs from the back, so erasing a form does not shift those still to be visited.
    for (size_t i = m_forms.size(); i > 0; --i) {
        PageForm& form = *m_forms[i - 1];
        if (form.source_id() != source_id)
            continue;
        if (form.is_persistent()) {
            // The form stays for the next page but must not draw on the one that goes; reset()
            // tests for the missing widget.
            form.set_page_widget(nullptr);
            continue;
        }
        // Moved out first, so the form's destructor runs after the list is whole again and a call
        // back into the registry finds it consistent.
        std::unique_ptr<PageForm> gone = std::move(m_forms[i - 1]);
        m_forms.erase(m_forms.begin() + std::ptrdiff_t(i - 1));
    }
}

// Writes a count followed by one block for each form that is named, persistent and changed, and
// for each kept state no form has claimed. With no forms it writes nothing and returns false. The
// body is built apart because the count goes in front of it.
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
    // Done after the states have been copied out, since release_all() destroys the forms they are
    // read from.
    if (release) {
        release_all();
        m_saved_states.clear();
    }
    return out.is_ok() && body.is_ok();
}

// Replaces the waiting states with those of the stream; any damage leaves none of them. The fields
// are not parsed here but in add_form(), when a form of that name appears.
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
        // The name was read ahead for matching. It is still part of the state, and read_state()
        // expects to begin with it.
        kept.state.set_cursor(0);
        m_saved_states.push_back(std::move(kept));
    }
    return true;
}

void FormRegistry::set_document(PageDocument* document)
{
    m_document = Ref<PageDocument>(document);
    // An index that exists is kept when the document is set again; drop_forms(0) is what clears
    // the way for another.
    if (!m_index && document && m_index_maker)
        m_index = m_index_maker(*document);
}

void FormRegistry::run_control_script(
    ElementScriptObject& control, int32_t event, const SharedWString& text, const Point& point)
{
    if (m_window_context)
        m_window_context->run_control_script(control, event, text, point);
}

// Makes forms reachable by name, those in memory first and then those the index knows. The index
// form is read without following on. A name the index has but whose form cannot be made is
// reported as SS_NO_MEMORY, not as unknown.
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
