// The script face of the object database ("[Object Database]" with the
// methods OpenTable, AddField, RemoveField, CreateTable, DropTable and
// Save) and its PageDocument face. Table and column problems come back as
// the "Database ERROR" texts, not as statuses, so that a page can show them.
#include "database/object_database.h"

#include "database/record_set.h"
#include "script/script_engine.h"

#include <new>

namespace quil {

namespace {

enum : int32_t {
    ATOM_OPEN_TABLE = 159,
    ATOM_ADD_FIELD = 160,
    ATOM_REMOVE_FIELD = 161,
    ATOM_CREATE_TABLE = 162,
    ATOM_DROP_TABLE = 163,
    ATOM_SAVE = 165,
};

constexpr char16_t DATABASE_TEXT[] = u"[Object Database]";

int32_t minimum_arguments(int32_t atom)
{
    switch (atom) {
    case ATOM_ADD_FIELD:
        return 3;
    case ATOM_REMOVE_FIELD:
        return 2;
    case ATOM_SAVE:
        return 0;
    default:
        return 1;
    }
}

} // namespace

ScriptStatus& ObjectDatabase::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    const int32_t atom = name.atom_number();
    bool known = atom == ATOM_OPEN_TABLE || atom == ATOM_ADD_FIELD || atom == ATOM_REMOVE_FIELD
        || atom == ATOM_CREATE_TABLE || atom == ATOM_DROP_TABLE || atom == ATOM_SAVE;
    return answer_member_atom(st, this, name, ref, known);
}

ScriptStatus& ObjectDatabase::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    st.clear();
    ScriptHeap& heap = stack.heap();
    const int32_t atom = int32_t(ref.atom);
    if (atom != ATOM_OPEN_TABLE && atom != ATOM_ADD_FIELD && atom != ATOM_REMOVE_FIELD
        && atom != ATOM_CREATE_TABLE && atom != ATOM_DROP_TABLE && atom != ATOM_SAVE) {
        st.set(SS_INVALID_TYPE);
        return st;
    }
    if (argc < minimum_arguments(atom)) {
        st.set(SS_BAD_PARAM_COUNT);
        return st;
    }
    // Arguments: table name, column name, type code (as many as the method takes).
    ScriptText texts[2];
    int32_t type = 0;
    const int32_t wanted_texts = atom == ATOM_SAVE            ? 0
        : atom == ATOM_ADD_FIELD || atom == ATOM_REMOVE_FIELD ? 2
                                                              : 1;
    for (int32_t i = 0; i < wanted_texts; ++i) {
        int32_t s = heap.to_text(stack.argument(argc, i), texts[i]);
        if (s) {
            st.set(s);
            return st;
        }
    }
    if (atom == ATOM_ADD_FIELD) {
        int32_t s = heap.to_integer(stack.argument(argc, 2), type);
        if (s) {
            st.set(s);
            return st;
        }
    }
    const SharedWString table_name = shared_text(texts[0]);
    const SharedWString column_name = shared_text(texts[1]);
    int32_t error = 0;
    switch (atom) {
    case ATOM_OPEN_TABLE: {
        int32_t index = find_table(table_name);
        if (index < 0) {
            st.set(heap.new_object(nullptr, result));
            return st;
        }
        Ref<RecordSet> records = make_counted<RecordSet>(*this, uint32_t(index));
        if (!records) {
            st.set(SS_NO_MEMORY);
            return st;
        }
        records->move_first();
        // The heap takes its own hold on the record set; the maker's goes here.
        st.set(heap.new_object(records.get(), result));
        return st;
    }
    case ATOM_ADD_FIELD: {
        DbTable* table = this->table(find_table(table_name));
        if (!table) {
            error = 2;
        } else if (table->is_locked()) {
            error = 3;
        } else {
            int32_t c = table->find_column(column_name);
            if (c < 0) {
                if (table->add_column(column_name, uint32_t(type)) < 0)
                    error = 5;
            } else if (table->column(c)->type != uint32_t(type)) {
                error = 7;
            }
        }
        break;
    }
    case ATOM_REMOVE_FIELD: {
        DbTable* table = this->table(find_table(table_name));
        if (!table)
            error = 2;
        else if (table->is_locked())
            error = 3;
        else if (table->remove_column_by_name(column_name))
            error = 6;
        break;
    }
    case ATOM_CREATE_TABLE:
        if (create_table(table_name) < 0)
            error = 1;
        break;
    case ATOM_DROP_TABLE: {
        int32_t index = find_table(table_name);
        if (index < 0)
            error = 2;
        else if (drop_table(index))
            error = 3;
        break;
    }
    case ATOM_SAVE:
        if (save())
            error = 4;
        break;
    }
    st.set(new_script_string(heap, error ? database_error_text(error) : u"", result));
    return st;
}

ScriptStatus& ObjectDatabase::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    out = SCRIPT_NONE;
    if (!ref.designates_object()) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    st.set(new_script_string(heap, DATABASE_TEXT, out));
    return st;
}

// ---------------------------------------------------------------- document

void ObjectDatabase::set_link(const OebLink& link)
{
    PageDocument::set_link(link);
    if (link.kind < 1 || link.kind > 3)
        return;
    // The file's path as the link names it: decoded, as the file was opened
    // (a link's own text may hold its path percent-encoded).
    SharedWString text;
    if (!link.compose(text, false))
        text = link.text;
    const uint32_t n = text.length();
    char16_t* path = new (std::nothrow) char16_t[n + 1];
    if (!path)
        return;
    for (uint32_t i = 0; i < n; ++i)
        path[i] = text[i];
    path[n] = 0;
    set_path(path);
    delete[] path;
    if (!m_name.is_empty())
        return;
    // The file name: after the last separator (both kinds are accepted in
    // links), without a final ".ebase" in exactly that case.
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (text[i] == u'\\' || text[i] == u'/')
            start = i + 1;
    uint32_t end = n;
    static const char16_t EXTENSION[] = u".ebase";
    if (end - start >= 6) {
        bool same = true;
        for (uint32_t k = 0; k < 6; ++k)
            same &= text[end - 6 + k] == EXTENSION[k];
        if (same)
            end -= 6;
    }
    SharedWString name;
    name.assign_substring(text, start, end - start);
    set_name(name);
}

bool ObjectDatabase::title(SharedWString& text)
{
    text = m_title;
    return !m_title.is_empty();
}

} // namespace quil
