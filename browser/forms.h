// The forms of a page frame. Each frame owns one FormRegistry, which holds
// the page's PageForm objects by name and keeps the state of forms that
// must survive from one page to the next. A form comes from a FORM element
// of the page's markup or from an entry of the book's own index. While the
// layout engine lays a form element out it asks the registry for the
// enclosing form and asks that form to make the control; the form records
// every control with its name, its initial value and its current value,
// resets and submits itself, saves its changed values, and answers scripts
// as the object `form` and under its own name. Submission turns the form
// into a link with a query string that the page opens.
//
// Each entry keeps its control's state text (the text FormControl's save and
// restore speak): a control made later for the field starts from it, reset
// restores the one it had at load, and persistent forms save the changed
// ones. A password's value reaches scripts and submissions only: it goes
// into no saved state. Radio buttons of one name keep their states per
// control (entries are told apart by their element's position) and checking
// one unchecks the others, so a submission sends one value for the group.
//
// User-interface thread only: scripts run synchronously inside reset and
// submit, which is why the script method "submit" guards the form with a
// weak reference.
#pragma once

#include "browser/data_control.h"
#include "browser/form_controls.h"
#include "browser/push_button.h"
#include "browser/record_set_select.h"
#include "browser/text_field.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/byte_stream.h"
#include "core/util/weak_ref.h"
#include "layout/embedded_items.h"
#include "script/script_value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class ContentDocument;
class ElementSource;
class FormRegistry;
class WindowTimers;

// Markup name codes the forms read (the markup name table's numbering).
enum FormMarkupCode : uint16_t {
    FORM_ELEMENT_FORM = 81,
    FORM_ELEMENT_INPUT = 82,
    FORM_ELEMENT_SELECT = 84,
    FORM_ELEMENT_OPTION = 86,
    FORM_ELEMENT_TEXTAREA = 87,
    FORM_ELEMENT_LABEL = 88,
    FORM_ATTR_TYPE = 66,
    FORM_ATTR_ACTION = 100,
    FORM_ATTR_VALUE = 105,
    FORM_ATTR_ONCHANGE = 138,
    FORM_ATTR_ONSUBMIT = 144,
    FORM_ATTR_ONRESET = 145,
    FORM_ATTR_ONLOAD = 147,
};

// The value keywords of an INPUT's TYPE.
enum FormInputType : int32_t {
    INPUT_TEXT = 30,
    INPUT_PASSWORD = 31,
    INPUT_CHECKBOX = 32,
    INPUT_RADIO = 33,
    INPUT_SUBMIT = 34,
    INPUT_IMAGE = 35,
    INPUT_RESET = 36,
    INPUT_BUTTON = 37,
    INPUT_HIDDEN = 38,
    INPUT_FILE = 39,
};

// A form's METHOD.
enum FormMethod : int32_t {
    FORM_METHOD_POST = 0,
    FORM_METHOD_GET = 1,
};

// The script object kind of a form.
inline constexpr int32_t FORM_OBJECT_KIND = 4;

// A field named so, whose value is "yes", is never submitted.
inline constexpr char16_t FORM_SILENT_FIELD[] = u"qstrdr_silent";

// What the forms ask of the page that shows them: its script context, its
// window and the page widget.
class FormPage {
public:
    // Runs script text in the page's script context with self as `this`;
    // result gets the result's text. False without a script context or
    // when the script fails.
    virtual bool run_script(ScriptObject* self, const SharedWString& text, SharedWString& result)
        = 0;
    // Whether the page has a script context to run scripts in. Without
    // one, a submit or reset button still submits or resets its form.
    virtual bool runs_scripts() const { return false; }
    // Runs a control's event script with the control as `this` (its
    // members, "form" among them, are names of the script's scope).
    virtual void run_control_script(
        ElementScriptObject& control, int32_t event, const SharedWString& text, const Point& point)
        = 0;
    // Opens a link text in the page; false when it was not opened.
    [[nodiscard]] virtual bool open_link(const SharedWString& text) = 0;
    // Runs a select's query on the book's index: 0 with its rows, else the
    // query's status (19 syntax, 20 a table or column that does not exist).
    virtual int32_t run_select_query(const SharedWString& statement, Ref<EntryList>& out)
    {
        out = nullptr;
        return SS_SQL_UNKNOWN;
    }
    // Opens a submission that carries a secret (a password): kept is the
    // same link with the secrets' values left out, and all the page may
    // keep or show of it (history, the book's current link, bookmarks,
    // messages); the opened document alone gets the whole link.
    [[nodiscard]] virtual bool open_submission(const SharedWString& text, const SharedWString& kept)
    {
        return open_link(text);
    }
    // The page widget's drawing bracket around a reset.
    virtual void begin_drawing() { }
    virtual void end_drawing() { }
    // A control's value changed: the page redraws it.
    virtual void control_changed(ElementScriptObject& control) { }
    // Brings a control's rectangle, at a document position, into sight.
    virtual void scroll_into_view(const Rect& r, int32_t position) { }
    // The window's timer table: the caret blink of text fields runs on it.
    virtual WindowTimers* window_timers() { return nullptr; }

protected:
    virtual ~FormPage() = default;
};

// What a form entry of the book's index gives.
struct FormIndexForm {
    SharedWString name; // the entry's key
    uint32_t range[2] = {0, 0};
    SharedWString action;
    SharedWString onsubmit;
    int32_t method = FORM_METHOD_GET;
    int32_t enctype = FORM_ENCTYPE_URLENCODED;
    bool auto_submit = false;
    bool persistent = false;
};

// The book's index as the forms read it (books define forms and hidden
// fields as index entries).
class FormIndex {
public:
    virtual ~FormIndex() = default;
    // The position of the entry of a key; false when there is none.
    virtual bool find_key(const SharedWString& key, int32_t& position) = 0;
    // The form of an entry; with follow the entry first leads to its form's
    // own entry (as an offset's entry does).
    virtual bool read_form(int32_t position, bool follow, FormIndexForm& out) = 0;
    // The field control of an entry ("form.field"); none when the entry
    // describes no field the data control takes.
    virtual Ref<DataControl> read_field(int32_t position) = 0;
};

// Opens the index of a page's document for its forms; none when the book
// has no index of forms.
using FormIndexMaker = std::unique_ptr<FormIndex> (*)(PageDocument& document);

// How an entry without a control submits its kept state text.
enum class FieldKind : uint8_t {
    none, // nothing (buttons)
    text, // the state text is the value
    check, // successful while "checked", with the value kept beside it
};

struct FormEntry {
    int32_t index = -1; // the element's position, or -1 for none
    SharedWString name;
    SharedWString initial; // the state text at load, restored by reset
    SharedWString current; // the state text last taken from the control, or restored
    ElementScriptObject* control = nullptr; // the bound control, or none
    // The control was made by the form itself, or the entry came from
    // saved state before any control was bound.
    uint8_t owned = 0;
    // The control's state goes into no saved state (a password).
    uint8_t masked = 0;
    FieldKind kind = FieldKind::text;
    // A check box's value, submitted while no control is bound.
    SharedWString value;
    // The hold on a control the form made.
    Ref<ElementScriptObject> held;
};

class PageForm : public ObjectForm, public ScriptObject {
public:
    PageForm(FormRegistry* registry, const SharedWString& name);
    // Sets closing, ends the controls it owns and lets go of the others.
    ~PageForm() override;
    PageForm(const PageForm&) = delete;
    PageForm& operator=(const PageForm&) = delete;

    // The layout engine's call: the control of the document's current tag.
    Ref<InlineObject> create_control(
        ContentDocument& document, DrawingContext& measuring, const FontSpec& font) override;
    // Makes the control of the element at the document's current tag;
    // none when the element makes none (its content is then skipped).
    Ref<ElementScriptObject> create_control(ContentDocument& document, int32_t index);
    [[nodiscard]] bool bind_control(
        ElementScriptObject& control, const SharedWString& name, int32_t index, bool owned);
    // The control goes: its entry keeps its state text.
    void release_control(ElementScriptObject& control);
    void run_control_script(
        ElementScriptObject& control, int32_t event, const SharedWString& text, const Point& point);

    // Unchecks the other radio buttons of the checked one's name.
    void uncheck_radios(CheckBoxControl& checked);
    // The entry of a bound control, or none.
    FormEntry* entry_of(const ElementScriptObject& control);
    // The entry of an index (-1 for any) or else of a name (or none).
    FormEntry* find_entry(int32_t index, const SharedWString* name);
    bool is_unchanged() const;
    void reset();
    // Submits the form; false when no query could be built.
    bool submit();
    bool auto_submit();
    // What the script method "submit" does: a submission, then a reset
    // while the form lives once its page opened. A submission its script
    // cancelled, or whose page did not open, keeps what the reader typed.
    bool script_submit();

    // The saved state of the form; with_block wraps it in a length prefix
    // and padding. The stream's ok flag.
    bool write_state(ByteStream& out, bool with_block) const;
    [[nodiscard]] bool read_state(ByteStream& in);
    // Whether write_state would record a value.
    bool has_saved_values() const;

    FormRegistry* registry() const { return m_registry; }
    const SharedWString& name() const { return m_name; }
    const SharedWString& action() const { return m_action; }
    int32_t method() const { return m_method; }
    int32_t enctype() const { return m_enctype; }
    const SharedWString& onreset() const { return m_onreset; }
    const SharedWString& onsubmit() const { return m_onsubmit; }
    bool is_auto_submit() const { return m_auto_submit != 0; }
    bool is_persistent() const { return m_persistent != 0; }
    bool closing() const { return m_closing != 0; }
    const uint32_t* range() const { return m_range; }
    int32_t source_id() const { return m_source_id; }
    uint32_t entry_count() const { return uint32_t(m_entries.size()); }
    const FormEntry& entry(uint32_t i) const { return m_entries[i]; }
    DrawingContext* layout_context() const { return m_layout_context; }
    FormPage* window_context() const { return m_window_context; }
    FormPage* page_widget() const { return m_page_widget; }
    WeakRefList& weak_refs() { return m_weak; }

    // Reads ACTION, METHOD, ENCTYPE, ONSUBMIT, ONRESET and the two flags of
    // a FORM element.
    void read_attributes(ElementSource& element);
    void set_index_form(const FormIndexForm& form);
    void set_range(uint32_t start, uint32_t end)
    {
        m_range[0] = start;
        m_range[1] = end;
    }
    void set_source_id(int32_t id) { m_source_id = id; }
    void set_window_context(FormPage* page) { m_window_context = page; }
    void set_page_widget(FormPage* page) { m_page_widget = page; }
    void set_layout_context(DrawingContext* dc) { m_layout_context = dc; }
    uint32_t sequence() const { return m_sequence; }
    void set_sequence(uint32_t n) { m_sequence = n; }

    // Script face.
    int32_t object_kind() const override { return FORM_OBJECT_KIND; }
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;

private:
    // The state text an entry holds now: its control's, else current.
    static SharedWString entry_state(const FormEntry& entry);
    // How a submission ended.
    enum class Submission { sent, cancelled, unopened, failed };
    [[nodiscard]] Submission send();
    // Runs onreset or onsubmit; false when the script cancels.
    bool script_allows(const SharedWString& script);
    bool read_select(ContentDocument& document, RecordSetSelect& list);

    WeakRefList m_weak;
    FormRegistry* m_registry;
    DrawingContext* m_layout_context = nullptr;
    FormPage* m_window_context = nullptr;
    FormPage* m_page_widget = nullptr;
    SharedWString m_name;
    SharedWString m_action;
    int32_t m_method = FORM_METHOD_GET;
    int32_t m_enctype = FORM_ENCTYPE_URLENCODED;
    SharedWString m_onreset;
    SharedWString m_onsubmit;
    std::vector<FormEntry> m_entries;
    uint8_t m_auto_submit = 0;
    uint8_t m_closing = 0;
    uint8_t m_persistent = 0;
    uint32_t m_range[2] = {0, 0};
    int32_t m_source_id = -1;
    uint32_t m_sequence = 0;
};

class FormRegistry : public ScriptObject {
public:
    FormRegistry() = default;
    ~FormRegistry() override;
    FormRegistry(const FormRegistry&) = delete;
    FormRegistry& operator=(const FormRegistry&) = delete;

    // The page's window and script context, handed to the forms.
    void set_window_context(FormPage* page) { m_window_context = page; }
    FormPage* window_context() const { return m_window_context; }
    // The script heap whose values may designate the forms: each form is
    // forgotten there when it goes.
    void set_script_heap(ScriptHeap* heap) { m_heap = heap; }
    ScriptHeap* script_heap() const { return m_heap; }
    // How the registry opens a document's index of forms.
    void set_index_maker(FormIndexMaker maker) { m_index_maker = maker; }

    PageForm* get_form_for_element(
        const SharedWString& name, ElementSource* reader, uint32_t position, int32_t source_id);
    PageForm* find_form_at_offset(uint32_t offset, int32_t source_id);
    PageForm* get_form_from_index(int32_t position, bool follow);
    [[nodiscard]] bool hidden_field_from_index(
        PageForm& form, const SharedWString& field, int32_t index);
    void drop_forms(int32_t source_id);
    [[nodiscard]] bool save_states(ByteStream& out, bool release);
    [[nodiscard]] bool load_states(ByteStream& in);
    void set_document(PageDocument* document);
    void run_control_script(
        ElementScriptObject& control, int32_t event, const SharedWString& text, const Point& point);

    PageForm* find_form(const SharedWString& name) const;
    uint32_t form_count() const { return uint32_t(m_forms.size()); }
    PageForm& form(uint32_t i) const { return *m_forms[i]; }
    uint32_t saved_state_count() const { return uint32_t(m_saved_states.size()); }
    const SharedWString& saved_state_name(uint32_t i) const { return m_saved_states[i].name; }
    PageDocument* document() const { return m_document.get(); }
    FormIndex* index() const { return m_index.get(); }

    // Script face: a member name is a form.
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;

private:
    struct SavedState {
        SharedWString name;
        ByteStream state;
    };
    // Enters a new form (with the next sequence number) and applies a kept
    // state of its name.
    PageForm* add_form(std::unique_ptr<PageForm> form);
    void release_all();

    std::vector<std::unique_ptr<PageForm>> m_forms;
    uint32_t m_next_sequence = 0;
    std::vector<SavedState> m_saved_states;
    FormPage* m_window_context = nullptr;
    Ref<PageDocument> m_document;
    std::unique_ptr<FormIndex> m_index;
    FormIndexMaker m_index_maker = nullptr;
    ScriptHeap* m_heap = nullptr;
};

} // namespace quil
