// RecordSet ("[Object RecordSet]"): a cursor over one table of an object
// database, seen by scripts (navigation, search, fields as properties) and
// by list widgets (the EntryList face). A record set holds its database and
// locks its table (no drop, no column changes through scripts) for its whole
// life; its own holders (Ref, and a script heap while values show it) share it.
//
// The current row is a live row index, -1 before the first row ("BOF") or
// -2 past the last ("EOF").
#pragma once

#include "core/util/random_source.h"
#include "database/entry_list.h"
#include "database/object_database.h"

namespace quil {

// The texts database methods give as their result for table and column
// problems (n from 1 to 7; null outside).
const char16_t* database_error_text(int32_t n);
// A new script string holding a NUL-terminated text (null: the empty text);
// the heap's status.
int32_t new_script_string(ScriptHeap& heap, const char16_t* text, ScriptValue& out);

class RecordSet : public ScriptObject, public EntryList {
public:
    // Made on table index `table` of the database (held, the table locked);
    // the current row is -1 (BOF). Make it only for an existing table.
    RecordSet(ObjectDatabase& database, uint32_t table);
    ~RecordSet() override;

    ObjectDatabase& database() const { return *m_database; }
    DbTable& table() const { return *m_database->table(int32_t(m_table)); }
    uint32_t table_index() const { return m_table; }
    int32_t current_row() const { return m_row; }
    void set_current_row(int32_t row) { m_row = row; }
    bool at_live_row() const { return table().is_live_row(m_row); }
    // Seeds the generator of MoveRandom (tests).
    void seed_random(uint32_t seed) { m_random.seed(seed); }

    // ---- navigation as the script methods do it ----
    void move_next();
    void move_previous();
    void move_first();
    void move_last();
    void move_random();
    // The first (from the start) or next live row whose search column is
    // not null and equals the search value; -2 when none.
    void find(bool first);
    // Sets the search column and value; false for a missing column.
    bool set_search_text(int32_t column, const SharedWString& text);
    bool set_search_number(int32_t column, uint32_t number);

    // ---- ScriptObject face ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    Counted* counted_host() override { return this; }

    // ---- EntryList face ----
    EntryPosition previous(EntryPosition position) override;
    EntryPosition next(EntryPosition position) override;
    // The first text column's text; empty when null or none.
    void key_text(EntryPosition position, SharedWString& out) override;
    // Column "formatted", else "orth" (text columns, not null); else empty.
    void display_text(EntryPosition position, SharedWString& out) override;
    // Sets byte 3 to 1.
    void entry_extra(EntryPosition position, EntryExtra& out) override;
    // Number column "icon": 0 -> 403, 1 -> 404, 2 -> 410, 3 -> 409, others
    // as they are; -1 when absent or null.
    int32_t icon(EntryPosition position) override;
    // Text column "shortid".
    void short_id(EntryPosition position, SharedWString& out) override;
    bool table_name(bool next, SharedWString& out) override;
    void set_title(const SharedWString& text) override;
    int32_t ordinal(EntryPosition position) override;
    EntryPosition position_at(int32_t ordinal) override;
    int32_t count() override;
    int32_t index(EntryPosition position) override;

private:
    // The text of the text column of that name at a position's row, when
    // it exists and is not null.
    bool named_text(EntryPosition position, const char16_t* name, SharedWString& out) const;
    bool matches(int32_t row) const;

    Ref<ObjectDatabase> m_database;
    uint32_t m_table;
    int32_t m_row = -1;
    int32_t m_search_column = -1;
    SharedWString m_search_text;
    uint32_t m_search_number = 0;
    RandomSource m_random;
};

} // namespace quil
