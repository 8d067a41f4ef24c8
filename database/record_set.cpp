// Record sets: navigation over live rows, search, the script face
// ("[Object RecordSet]" with fields as properties) and the EntryList face
// through which word lists show the rows of a table.
#include "database/record_set.h"

#include "script/script_engine.h"

#include <new>

namespace quil {

namespace {

// Steps a cursor over the live rows of one table and lets scripts and list widgets read through
// it. The script moves turn the stored row into an EntryPosition, step it with next or previous,
// and turn it back, so both faces share one stepping rule that skips deleted rows. A script access
// starts in resolve_member, which leaves either a method atom or a column index in the MemberRef
// for call_method, get_value or set_value to act on. FindFirst stores the column and value that
// FindNext reuses. The table stays locked from constructor to destructor.
const char16_t* const DATABASE_ERRORS[7] = {
    u"Database ERROR 01: the table already exists or there is not enough memory to create it.",
    u"Database ERROR 02: table not found",
    u"Database ERROR 03: the table is locked. Discard existing RecorSet objects and try again.",
    u"Database ERROR 04: could not save the database.",
    u"Database ERROR 05: not enough memory for this operation.",
    u"Database ERROR 06: column not found",
    u"Database ERROR 07: cannot create column because it already exists with a different type",
};

constexpr char16_t RECORD_SET_TEXT[] = u"[Object RecordSet]";

// The script atoms of the record-set members, by their script names.
enum : int32_t {
    ATOM_MOVE_NEXT = 140, // MoveNext
    ATOM_MOVE_PREVIOUS = 141, // MovePrevious
    ATOM_BOF = 142, // BOF
    ATOM_EOF = 143, // EOF
    ATOM_MOVE_FIRST = 144, // MoveFirst
    ATOM_MOVE_LAST = 145, // MoveLast
    ATOM_ADD_NEW = 148, // AddNew
    ATOM_DELETE = 149, // Delete
    ATOM_FIND_FIRST = 150, // FindFirst
    ATOM_FIND_NEXT = 151, // FindNext
    ATOM_MOVE_RANDOM = 152, // MoveRandom
};

// Two ranges, because 146 and 147 are not members. BOF and EOF fall in the first range and resolve
// like methods, but it is get_value that answers them.
bool is_record_set_method(int32_t atom)
{
    return (atom >= ATOM_MOVE_NEXT && atom <= ATOM_MOVE_LAST)
        || (atom >= ATOM_ADD_NEW && atom <= ATOM_MOVE_RANDOM);
}

} // namespace

int32_t new_script_string(ScriptHeap& heap, const char16_t* text, ScriptValue& out)
{
    int32_t n = 0;
    while (text && text[n])
        ++n;
    return heap.new_string(ScriptText(text ? text : u"", n), out);
}

const char16_t* database_error_text(int32_t n)
{
    return n >= 1 && n <= 7 ? DATABASE_ERRORS[n - 1] : nullptr;
}

RecordSet::RecordSet(ObjectDatabase& database, uint32_t table)
    : m_database(&database)
    , m_table(table)
{
    // The lock taken here is given back in the destructor, so the two must stay paired. Later
    // methods go through table(), which dereferences its look-up without a test.
    if (DbTable* t = database.table(int32_t(table)))
        t->lock();
}

RecordSet::~RecordSet()
{
    if (DbTable* t = m_database->table(int32_t(m_table)))
        t->unlock();
    m_search_text.release();
}

// ---------------------------------------------------------------- navigation

EntryPosition RecordSet::next(EntryPosition p)
{
    // The end is sticky: a further step stays there, and the start mark is cleared so that the two
    // marks are never both set on return.
    if (p.at_end) {
        p.at_start = 0;
        return p;
    }
    const DbTable& t = table();
    uint32_t row = 0;
    // `row` is the first slot to look at. From the start it is 0; from row 4 it is 5, asked for as
    // the live row after 4. A position at or beyond the slot count is clamped, so p.row + 1 cannot
    // wrap round to 0.
    if (p.at_start)
        p.at_start = 0;
    else
        row = p.row >= t.row_count() ? t.row_count() : p.row + 1;
    int32_t live = row == 0 ? t.first_row() : t.next_row(int32_t(row - 1));
    if (live < 0) {
        p.at_end = 1;
        p.row = t.row_count();
    } else {
        p.row = uint32_t(live);
    }
    return p;
}

EntryPosition RecordSet::previous(EntryPosition p)
{
    if (p.at_start) {
        p.at_end = 0;
        return p;
    }
    const DbTable& t = table();
    // `from` is the slot to search back from and is not itself a candidate. Coming from the end it
    // is the slot count, so the last slot is still considered.
    uint32_t from = p.row > t.row_count() ? t.row_count() : p.row;
    if (p.at_end) {
        p.at_end = 0;
        from = t.row_count();
    }
    int32_t live = t.previous_row(int32_t(from));
    if (live < 0) {
        p.at_start = 1;
        p.row = 0;
    } else {
        p.row = uint32_t(live);
    }
    return p;
}

void RecordSet::move_next()
{
    // BOF (-1) and EOF (-2) travel as the position's start and end marks, so moving on from EOF
    // leaves the row at -2.
    m_row = next(EntryPosition::at_row(m_row)).as_row();
}
void RecordSet::move_previous()
{
    m_row = previous(EntryPosition::at_row(m_row)).as_row();
}
void RecordSet::move_first()
{
    // Stepping forward from BOF skips deleted rows at the front, and a table with no live row ends
    // at EOF.
    m_row = next(EntryPosition::at_row(-1)).as_row();
}
void RecordSet::move_last()
{
    // The mirror of move_first: with no live row this ends at BOF, not EOF.
    m_row = previous(EntryPosition::at_row(-2)).as_row();
}

void RecordSet::move_random()
{
    const uint32_t n = table().row_count();
    if (n == 0) {
        m_row = -2;
        return;
    }
    EntryPosition p;
    // The draw is over all slots, deleted ones included, and the row taken is the next live one
    // after it. With slots 1 and 2 of four deleted, draws of 0, 1 and 2 all give row 3, and 3
    // wraps to row 0.
    p.row = m_random.next() % n;
    p = next(p);
    // Nothing live follows the drawn slot, so the search wraps to the first live row; if every row
    // is deleted, this too gives EOF.
    if (p.at_end)
        p = next(EntryPosition::at_row(-1));
    m_row = p.as_row();
}

// A missing column leaves the earlier search as it was. Text and number are kept in separate
// fields, and matches picks one by the column's type, so the setter called must suit that type.
bool RecordSet::set_search_text(int32_t column, const SharedWString& text)
{
    if (!table().column(column))
        return false;
    m_search_column = column;
    m_search_text = text;
    return true;
}

bool RecordSet::set_search_number(int32_t column, uint32_t number)
{
    if (!table().column(column))
        return false;
    m_search_column = column;
    m_search_number = number;
    return true;
}

bool RecordSet::matches(int32_t row) const
{
    const DbTable& t = table();
    // Null never matches, not even a search for empty text or 0.
    if (t.is_null(row, m_search_column))
        return false;
    if (t.is_text_column(m_search_column))
        return t.get_text(row, m_search_column).compare(m_search_text, false) == 0;
    if (t.is_number_column(m_search_column))
        return t.get_int(row, m_search_column) == m_search_number;
    return false;
}

void RecordSet::find(bool first)
{
    // The column is -1 until a search is set, so FindNext without an earlier FindFirst goes to
    // EOF.
    if (m_search_column < 0 || !table().column(m_search_column)) {
        m_row = -2;
        return;
    }
    // A repeated search starts after the current row, so it cannot find the same row again; once
    // at EOF it stays there. The loop ends because each step either advances or sets the end mark.
    EntryPosition p = EntryPosition::at_row(first ? -1 : m_row);
    for (;;) {
        p = next(p);
        if (p.at_end || matches(int32_t(p.row)))
            break;
    }
    m_row = p.as_row();
}

// ---------------------------------------------------------------- script face

ScriptStatus& RecordSet::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    // The status starts as a failure and is cleared only where a member is found, so each early
    // return reports an unknown member. A reference that already holds a method atom cannot be
    // resolved further.
    st.set(SS_MEMBER_UNKNOWN);
    if (ref.atom != 0 || name.is_index())
        return st;
    const int32_t atom = name.atom_number();
    // Methods are tried before columns, so a column that shares a method's name is not reached by
    // it. An index other than -1 means a column was already chosen, and a column has no members
    // here.
    if (is_record_set_method(atom)) {
        if (ref.index == -1) {
            ref.object = this;
            ref.atom = uint32_t(atom);
            ref.value_member = 0;
            st.clear();
        }
        return st;
    }
    int32_t c = table().find_column(shared_text(name.text));
    if (c >= 0 && ref.index == -1) {
        ref.object = this;
        ref.index = c;
        ref.atom = 0;
        ref.value_member = 0;
        st.clear();
    }
    return st;
}

// Runs the method whose atom resolve_member stored. Only FindFirst writes `result`; the other
// methods report through the status and the current row.
ScriptStatus& RecordSet::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    st.clear();
    ScriptHeap& heap = stack.heap();
    switch (int32_t(ref.atom)) {
    case ATOM_MOVE_NEXT:
        move_next();
        break;
    case ATOM_MOVE_PREVIOUS:
        move_previous();
        break;
    case ATOM_MOVE_FIRST:
        move_first();
        break;
    case ATOM_MOVE_LAST:
        move_last();
        break;
    case ATOM_MOVE_RANDOM:
        move_random();
        break;
    case ATOM_ADD_NEW: {
        // The cursor moves to the new row so that the field assignments that follow fill it. On
        // failure it stays where it was.
        int32_t row = table().add_row();
        if (row < 0)
            st.set(SS_NO_MEMORY);
        else
            m_row = row;
        break;
    }
    case ATOM_DELETE: {
        if (m_row < 0) {
            st.set(SS_UNHANDLED);
            break;
        }
        DbTable& t = table();
        t.delete_row(m_row);
        // The deleted slot still serves as the starting point for the next live row. With live
        // rows 3 and 5, deleting 3 leaves the cursor on 5, and deleting 5 then leaves it at EOF,
        // not on an earlier row.
        int32_t after = t.next_row(m_row);
        m_row = after < 0 ? -2 : after;
        break;
    }
    case ATOM_FIND_FIRST: {
        if (argc < 2) {
            st.set(SS_BAD_PARAM_COUNT);
            break;
        }
        ScriptText name;
        int32_t s = heap.to_text(stack.argument(argc, 0), name);
        if (s) {
            st.set(s);
            break;
        }
        DbTable& t = table();
        int32_t c = t.find_column(shared_text(name));
        // A missing column is no script error: the message becomes the method's result, and the
        // row and the earlier search stay unchanged. The status tells only whether the string
        // could be made.
        if (c < 0) {
            st.set(new_script_string(heap, database_error_text(6), result));
            break;
        }
        // The column's type decides how the argument is converted. A failed conversion returns
        // before the search, so the cursor does not move.
        if (t.is_text_column(c)) {
            ScriptText value;
            s = heap.to_text(stack.argument(argc, 1), value);
            if (!s)
                set_search_text(c, shared_text(value));
        } else {
            int32_t value = 0;
            s = heap.to_integer(stack.argument(argc, 1), value);
            // Negative numbers are cast just as set_value casts them: -1 is searched for as
            // 0xFFFFFFFF.
            if (!s)
                set_search_number(c, uint32_t(value));
        }
        if (s) {
            st.set(s);
            break;
        }
        find(true);
        // The empty text means that the search ran, not that it found a row; a script learns that
        // from EOF.
        st.set(new_script_string(heap, u"", result));
        break;
    }
    case ATOM_FIND_NEXT:
        find(false);
        break;
    default:
        st.set(SS_INVALID_TYPE);
        break;
    }
    return st;
}

ScriptStatus& RecordSet::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    if (ref.index < 0 || ref.atom != 0) {
        st.set(SS_NO_MEMORY);
        return st;
    }
    DbTable& t = table();
    // The row is tested at each access, since the cursor may stand at BOF or EOF or on a row
    // deleted since it was reached.
    if (!t.column(ref.index) || !at_live_row()) {
        st.set(SS_CANNOT_SET);
        return st;
    }
    int32_t s = 0;
    bool failed = false;
    if (t.is_text_column(ref.index)) {
        ScriptText text;
        s = heap.to_text(value, text);
        // The table's setters return true on failure, unlike set_search_text. They run only when
        // the conversion gave status 0.
        if (!s)
            failed = t.set_text(m_row, ref.index, shared_text(text));
    } else {
        int32_t number = 0;
        s = heap.to_integer(value, number);
        if (!s)
            failed = t.set_int(m_row, ref.index, uint32_t(number));
    }
    if (s)
        st.set(s);
    else if (failed)
        st.set(SS_NO_MEMORY);
    return st;
}

ScriptStatus& RecordSet::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    st.clear();
    out = SCRIPT_NONE;
    if (ref.atom == uint32_t(ATOM_BOF)) {
        st.set(heap.new_boolean(m_row == -1, out));
        return st;
    }
    if (ref.atom == uint32_t(ATOM_EOF)) {
        // Also true at BOF: -1 read unsigned is beyond every row slot.
        st.set(heap.new_boolean(m_row == -2 || uint32_t(m_row) >= table().row_count(), out));
        return st;
    }
    // The remaining atoms are methods, which have no value to read.
    if (ref.atom != 0) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    // With no member chosen, the record set itself is being read, and it shows as its fixed text.
    if (ref.index < 0) {
        st.set(new_script_string(heap, RECORD_SET_TEXT, out));
        return st;
    }
    const DbTable& t = table();
    if (!t.column(ref.index) || !at_live_row()) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    // Null is tested before the type, so a null field reads as a null object and not as empty text
    // or 0.
    if (t.is_null(m_row, ref.index)) {
        st.set(heap.new_object(nullptr, out));
    } else if (t.is_text_column(ref.index)) {
        st.set(heap.new_string(script_text(t.get_text(m_row, ref.index)), out));
    } else {
        uint32_t v = t.get_int(m_row, ref.index);
        // Values beyond the script's 32-bit integers read as numbers, so a
        // large TYPE_UINT value never reads back negative.
        st.set(
            v > 0x7FFFFFFFu ? heap.new_number(double(v), out) : heap.new_integer(int32_t(v), out));
    }
    return st;
}

// ---------------------------------------------------------------- entry list

bool RecordSet::named_text(EntryPosition p, const char16_t* name, SharedWString& out) const
{
    const DbTable& t = table();
    int32_t c = t.find_column(SharedWString(name));
    // The order matters: the column must exist before its type is asked, and the position must
    // hold a row before p.row is used. On false `out` is untouched, so callers release it first.
    if (c < 0 || !t.is_text_column(c) || !p.has_row() || !t.is_live_row(int32_t(p.row))
        || t.is_null(int32_t(p.row), c))
        return false;
    out = t.get_text(int32_t(p.row), c);
    return true;
}

void RecordSet::key_text(EntryPosition p, SharedWString& out)
{
    out.release();
    const DbTable& t = table();
    if (!p.has_row() || !t.is_live_row(int32_t(p.row)))
        return;
    for (int32_t c = t.first_column(); c >= 0; c = t.next_column(c)) {
        if (t.is_text_column(c)) {
            if (!t.is_null(int32_t(p.row), c))
                out = t.get_text(int32_t(p.row), c);
            // The search stops at the first text column even when it is null; a later text column
            // never stands in for it.
            return;
        }
    }
}

void RecordSet::display_text(EntryPosition p, SharedWString& out)
{
    out.release();
    // The fallback is for a missing or null "formatted"; one that holds empty text still wins and
    // shows as empty.
    if (!named_text(p, u"formatted", out))
        named_text(p, u"orth", out);
}

void RecordSet::entry_extra(EntryPosition, EntryExtra& out)
{
    out.bytes[3] = 1;
}

int32_t RecordSet::icon(EntryPosition p)
{
    const DbTable& t = table();
    int32_t c = t.find_column(SharedWString(u"icon"));
    if (c < 0 || !t.is_number_column(c) || !p.has_row() || !t.is_live_row(int32_t(p.row))
        || t.is_null(int32_t(p.row), c))
        return -1;
    uint32_t v = t.get_int(int32_t(p.row), c);
    switch (v) {
    case 0:
        return 403;
    case 1:
        return 404;
    case 2:
        return 410;
    case 3:
        return 409;
    default:
        // A stored 0xFFFFFFFF becomes -1 here, the same answer as for no icon.
        return int32_t(v);
    }
}

void RecordSet::short_id(EntryPosition p, SharedWString& out)
{
    out.release();
    named_text(p, u"shortid", out);
}

bool RecordSet::table_name(bool next, SharedWString& out)
{
    if (!next) {
        out = table().name();
        return true;
    }
    // Looks for the table after this one, wrapping to the first: with tables 0 and 2, table 2
    // names table 0. It only reads the name; the record set stays on its own table.
    int32_t other = m_database->next_table(int32_t(m_table));
    if (other < 0)
        other = m_database->first_table();
    // Wrapping back to this table means that there is no other to name.
    if (other < 0 || uint32_t(other) == m_table)
        return false;
    out = m_database->table_name(other);
    return true;
}

void RecordSet::set_title(const SharedWString& text)
{
    // The title belongs to the database, so it is shared by all record sets over it.
    m_database->set_title(text);
}

int32_t RecordSet::ordinal(EntryPosition p)
{
    if (p.at_end)
        return -2;
    if (p.at_start)
        return -1;
    return table().row_ordinal(int32_t(p.row));
}

EntryPosition RecordSet::position_at(int32_t k)
{
    return EntryPosition::at_row(table().row_at_ordinal(k));
}

int32_t RecordSet::count()
{
    // Counts live rows, not slots, so deleted rows do not lengthen the list.
    return int32_t(table().live_row_count());
}

int32_t RecordSet::index(EntryPosition p)
{
    // Both marks give -1 here; without this test, subtracting 1 from their ordinals would give -2
    // for the start and -3 for the end.
    if (!p.has_row())
        return -1;
    return ordinal(p) - 1;
}

} // namespace quil
