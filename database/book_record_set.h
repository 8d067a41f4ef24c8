// The script view of a search result set: a BookRecordSet has a current
// match and reads its headword, display line, language and fields, moves
// through the matches, finds by headword and inflects. A RecordSetField is
// one field of the current entry as a script object, whose values turn into
// anchors and links to the places of the book they point to.
#pragma once

#include "database/search_result_set.h"
#include "script/script_value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

// Field codes: byte 0 the tag, byte 1 the value kind, byte 2 the text kind,
// byte 3 the linked key table's index.
inline uint32_t field_code(uint32_t tag, uint32_t value_kind, uint32_t text_kind, uint32_t table)
{
    return (tag & 0xFF) | (value_kind & 0xFF) << 8 | (text_kind & 0xFF) << 16
        | (table & 0xFF) << 24;
}

// Made for the heap to own (ScriptHeap::new_owned_object).
class BookRecordSet : public ScriptObject {
public:
    BookRecordSet(SearchResultSet* set, const IndexPosition& position);
    ~BookRecordSet() override;

    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    bool query_flag(uint32_t flag) override { return !flag; }

    SearchResultSet* result_set() const { return m_set.get(); }
    BookDatabase* table() const { return m_set ? m_set->table() : nullptr; }
    BookDatabase* naming() const { return m_naming.get(); }
    const IndexPosition& position() const { return m_position; }
    void set_position(const IndexPosition& position) { m_position = position; }

    // The field code of a field name (naming table, then key tables); 1
    // found, 0 not found, -1 a key table without a name.
    int32_t resolve_field(const std::u16string& name, uint32_t& code);
    // Repetition of a field at a position. Status 0, or 28 when it cannot
    // be read; present false when the entry has no such value.
    [[nodiscard]] int32_t read_field(uint32_t code, const IndexPosition& position,
        uint32_t repetition, std::u16string& text, uint32_t& number, bool& present);
    // "##-pos<n>-tableid<id>-entry<e>", and "-sub<tag>" (".<i>") for a field value.
    bool anchor_text(const IndexPosition& position, uint32_t number, int32_t sub_tag,
        int32_t repetition, std::u16string& out);
    // The link of the result set's book, as text.
    std::u16string book_link() const;

private:
    int32_t entry_anchor(const MemberRef& ref, bool url, std::u16string& out);

    // Let go in the reverse order: key tables, naming table, result set.
    Ref<SearchResultSet> m_set;
    Ref<BookDatabase> m_naming;
    IndexPosition m_position;
    std::vector<Ref<BookDatabase>> m_key_tables;
    std::vector<SharedWString> m_key_names;
};

// Made for the heap to own, as the record set is.
class RecordSetField : public ScriptObject {
public:
    // Takes a heap reference to the record set's value for its own life.
    RecordSetField(
        ScriptHeap& heap, ScriptValue record_set, uint32_t code, const IndexPosition& position);
    ~RecordSetField() override;

    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(
        ScriptStatus& st, const MemberRef&, int32_t, ScriptRunStack&, ScriptValue&) override
    {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;

    BookRecordSet* record_set() const;
    void set_field_code(uint32_t code) { m_code = code; }
    uint32_t code() const { return m_code; }

private:
    ScriptHeap& m_heap;
    ScriptValue m_record_set;
    uint32_t m_code;
    IndexPosition m_position;
};

// For member names that carry an index (bit 31 of the atom word).
bool name_index(const MemberName& name, int32_t& index);

} // namespace quil
