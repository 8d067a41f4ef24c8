// DataControl: a form control without a widget. It holds the kind and the
// state of one form field and answers the form and page scripts as a shown
// control of that kind would. It stands for an INPUT TYPE HIDDEN of a page
// (kind 7, no extent in the flow) and for the form fields a book describes
// in its index rather than on the page shown (kinds 2 to 14, read from the
// index entry "form.field").
//
// The kinds (2 to 14) decide the members, the submission and the state:
// 2 and 7 a text, 3 a password (never in saved state; a 2 whose tag in the
// page is a password input reads as 3), 4 and 11 a checked state, 12 a
// select (an option's value or a query), the others no value.
//
// Counted like every control; the form holds the ones it builds.
// User-interface thread only.
#pragma once

#include "browser/element_script_object.h"
#include "database/book_database.h"
#include "database/form_entries.h"
#include "database/index_records.h"
#include "database/page_document.h"

#include <cstdint>
#include <vector>

namespace quil {

// The kinds, tags and codes of the entries: database/form_entries.h.

// The values of a tag of the entry the reader stands on (empty when they
// cannot be read); false when the tag is absent.
bool index_tag_values(IndexEntryReader& reader, uint8_t tag, std::vector<uint32_t>& out);

// A select's state text: "N" (options) or "I" (a query), the selected
// index, ";", then the option's value or the query.
SharedWString select_state_text(bool record_set, int32_t index, const SharedWString& text);
// False unless the text has that shape with an index of at least 0.
bool parse_select_state(
    const SharedWString& state, bool& record_set, int32_t& index, SharedWString& text);

class DataControl : public ElementScriptObject {
public:
    // index: the book index the control comes from (queries of a select run
    // against its document); either may be none.
    explicit DataControl(Ref<BookDatabase> index = nullptr, Ref<PageDocument> document = nullptr);
    ~DataControl() override;

    // Kind 7 with that value.
    bool set_hidden_value(const SharedWString& text);
    // Reads the entry's tagged fields; false on a missing or out-of-range
    // kind and on an empty pooled value text.
    bool load_from_index(BookDatabase& index, const IndexPosition& entry);

    int32_t kind() const { return m_kind; }
    const SharedWString& value() const { return m_value; }
    bool checked() const { return m_checked != 0; }
    int32_t selected_index() const { return m_selected; }
    bool record_set_mode() const { return m_record_set != 0; }
    // The element position the index gave (-1 when none).
    int32_t index_position() const { return m_position; }
    void set_index_position(int32_t position) { m_position = position; }

    // ---- inline object: no extent, nothing drawn ----
    bool draw(DrawingContext&, const Rect&, const Rect*) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool natural_size(ObjectSizing& out) override;
    bool is_control() override { return false; }

    // ---- script face ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

    // ---- FormControl ----
    bool is_successful() override;
    bool submission_value(int32_t form_argument, SharedWString& out) override;
    bool is_persistent() override;
    void set_read_only(bool) override { }
    bool restore_state(const SharedWString& text) override;
    bool save_state(SharedWString& out) override;

private:
    bool has_member(int32_t atom) const;

    int32_t m_kind = CONTROL_NONE;
    SharedWString m_value;
    uint8_t m_checked = 0;
    int32_t m_selected = 0;
    uint8_t m_record_set = 0;
    int32_t m_position = -1;
    Ref<BookDatabase> m_index;
    Ref<PageDocument> m_document;
};

} // namespace quil
