// Book record sets and their fields: members resolved by name, values read
// through the entry field cursor, anchors built from the entry's position.
#include "database/book_record_set.h"

#include "core/text/text_utils.h"
#include "database/decimal_text.h"
#include "database/entry_display.h"
#include "database/inflection_rules.h"
#include "script/script_engine.h"

#include <algorithm>
#include <memory>

namespace quil {

namespace {

// Members are told apart by codes of their own, above every atom number,
// since not all of these names are atoms of the script language.
enum Member : uint32_t {
    // M_LANGUAGE takes the same value as M_BASE, so the codes run upward from 0x10000 without a
    // gap. Zero stays free to mean "no member" in member_code and in MemberRef::atom.
    M_BASE = 0x10000,
    M_LANGUAGE = M_BASE,
    M_GRAMGRP,
    M_ORTH,
    M_FORMAT,
    M_FORMATTED,
    M_MOVE_NEXT,
    M_MOVE_PREVIOUS,
    M_BOF,
    M_EOF,
    M_MOVE_FIRST,
    M_FIND_FIRST,
    M_FIND_NEXT,
    M_MOVE_RANDOM,
    M_INFL,
    M_FIELDS,
    M_ANCHOR,
    M_URL,
    // Used by RecordSetField alone. It is absent from RECORD_SET_MEMBERS, so on a record set the
    // name "Count" can only be looked up as a field name.
    M_COUNT,
};

struct MemberEntry {
    const char16_t* name;
    uint32_t code;
};

// Names are compared exactly, case included: "BOF" is found, "bof" is not. resolve_member looks
// here before it tries the book's fields, so a field that shares one of these names can't be
// reached as a plain member, only through Fields("name").
const MemberEntry RECORD_SET_MEMBERS[]
    = {{u"language", M_LANGUAGE}, {u"gramgrp", M_GRAMGRP}, {u"orth", M_ORTH}, {u"format", M_FORMAT},
        {u"Formatted", M_FORMATTED}, {u"MoveNext", M_MOVE_NEXT}, {u"MovePrevious", M_MOVE_PREVIOUS},
        {u"BOF", M_BOF}, {u"EOF", M_EOF}, {u"MoveFirst", M_MOVE_FIRST},
        {u"FindFirst", M_FIND_FIRST}, {u"FindNext", M_FIND_NEXT}, {u"MoveRandom", M_MOVE_RANDOM},
        {u"Infl", M_INFL}, {u"Fields", M_FIELDS}, {u"anchor", M_ANCHOR}, {u"url", M_URL}};

// Uses the text the name carries and falls back to the atom's own name. Both resolve_member
// methods sort out index names before they call this.
std::u16string member_text(const MemberName& name)
{
    if (!name.text.is_empty())
        return std::u16string(name.text.data(), size_t(name.text.size()));
    ScriptText t = script_atom_name(name.atom_number());
    return std::u16string(t.data(), size_t(t.size()));
}

// Returns 0 for an unknown name, which can't clash with a member since the codes begin at 0x10000.
uint32_t member_code(const std::u16string& name)
{
    for (const MemberEntry& m : RECORD_SET_MEMBERS)
        if (name == m.name)
            return m.code;
    return 0;
}

int32_t new_text(ScriptHeap& heap, const std::u16string& text, ScriptValue& out)
{
    return heap.new_string(ScriptText(text), out);
}

// Two position values name no entry: POSITION_NONE, which scripts see as BOF, and
// POSITION_INVALID, seen as EOF. Code that reads an entry has to pass this test first.
bool valid_position(const IndexPosition& p)
{
    return !(p == POSITION_NONE) && !(p == POSITION_INVALID);
}

// What a script gets when it reads the object itself as a value. PROPERTY_TEXT stands in for a
// field value whose kind isn't FIELD_TEXT.
constexpr char16_t RECORD_SET_TEXT[] = u"[Object RecordSet]";
constexpr char16_t PROPERTY_TEXT[] = u"[Object RecordSetProperty]";
constexpr char16_t FIELD_TEXT_VALUE[] = u"[Object RecordSetField]";

} // namespace

// Leaves index untouched when the name carries none, so callers must test the result before using
// it.
bool name_index(const MemberName& name, int32_t& index)
{
    if (!name.is_index())
        return false;
    index = name.index();
    return true;
}

// ------------------------------------------------------------------ record set

BookRecordSet::BookRecordSet(SearchResultSet* set, const IndexPosition& position)
    : m_set(set)
    , m_position(position)
{
    // The naming table is taken once and held for the object's life. Without a set or a table it
    // stays null, and then field names don't resolve, Formatted gives no text and Fields is
    // refused.
    if (m_set) {
        if (BookDatabase* t = m_set->table())
            m_naming = t->naming_table();
    }
}

BookRecordSet::~BookRecordSet() = default;

// Empty when there is no table or the table has no owning document; a url then comes out the same
// as the anchor.
std::u16string BookRecordSet::book_link() const
{
    BookDatabase* t = table();
    PageDocument* d = t ? t->owner() : nullptr;
    if (!d)
        return std::u16string();
    const SharedWString& link = d->link().text;
    return utf16_of(link);
}

// Tries the naming table first, then a key table opened under that name. Key tables are kept, and
// their place in m_key_tables goes into byte 3 of the code. Codes live on in member references and
// field objects, so the list may only grow at its end and must never be reordered.
int32_t BookRecordSet::resolve_field(const std::u16string& name, uint32_t& code)
{
    BookDatabase* t = table();
    if (!t || name.empty())
        return 0;
    uint32_t naming_code = 0;
    uint32_t tag = naming_field(name.data(), uint32_t(name.size()), m_naming.get(), t, naming_code);
    // Tag 255 means the naming table doesn't know the name. Otherwise byte 1 of the naming code
    // becomes the value kind: 0x0200 there would give kind 2.
    if (tag != 255) {
        code = field_code(tag, (naming_code >> 8) & 0xFF, FIELD_TEXT_STRING, 0);
        return 1;
    }
    // If the name isn't known yet, d ends as the list's size, which is also the index the newly
    // opened table will get below.
    size_t d = 0;
    for (; d < m_key_names.size(); ++d)
        if (std::u16string(
                m_key_names[d].chars() ? m_key_names[d].chars() : u"", m_key_names[d].length())
            == name)
            break;
    if (d == m_key_names.size()) {
        PageDocument* doc = t->owner();
        // The index has to fit into the one byte the field code has for it, so no more tables are
        // opened once 255 are held.
        if (!doc || m_key_tables.size() >= 255)
            return 0;
        std::u16string parameters = u"key_table=" + name;
        Ref<BookDatabase> opened = as_book_table(doc->open_part(shared_of(parameters), 0));
        if (!opened)
            return 0;
        // Both lists grow together and only after the table has opened, so index d means the same
        // table in each. A name that failed to open isn't remembered and is tried again at the
        // next call.
        m_key_tables.push_back(std::move(opened));
        m_key_names.push_back(shared_of(name));
    }
    BookDatabase* key_table = m_key_tables[d].get();
    const SharedWString& table_name = key_table->header().name;
    // Fields turns this -1 into an error, while 0 gives the script a null object. The table stays
    // in the list, so asking again gives -1 without opening it anew.
    if (table_name.is_empty())
        return -1;
    if (!m_naming)
        return 0;
    // The look-up wants the table's number counted from the base record, with a negative base
    // taken as 0: table 130 with base 100 is looked up as 30, with base -1 as 130.
    int32_t base = std::max(key_table->base_record(), 0);
    uint32_t linking = directory_pair_value(
        table_name, m_naming.get(), uint32_t(key_table->table_number() - base), true);
    if (linking == 255)
        return 0;
    // With linking tag 7 and the third key table (d = 2), byte 0 holds 7 and byte 3 holds 2;
    // read_field gets the table back with code >> 24.
    code = field_code(linking, FIELD_TEXT, FIELD_TEXT_LINKED, uint32_t(d));
    return 1;
}

// The outputs are reset first, and present turns true only at the very end, so it must be checked
// even when the status is SS_OK. A code belongs to the record set that resolved it, because its
// table index counts in that set's own list.
int32_t BookRecordSet::read_field(uint32_t code, const IndexPosition& position, uint32_t repetition,
    std::u16string& text, uint32_t& number, bool& present)
{
    text.clear();
    number = 0;
    present = false;
    BookDatabase* t = table();
    if (!t || !valid_position(position))
        return SS_UNHANDLED;
    uint32_t text_kind = (code >> 16) & 0xFF;
    // Both bytes have to match; this is the pair resolve_field writes for key tables. A FIELD_TEXT
    // field with another text kind is read directly as text.
    bool linked = (code >> 8 & 0xFF) == FIELD_TEXT && text_kind == FIELD_TEXT_LINKED;
    FieldDescriptor field;
    field.tag = code & 0xFF;
    field.descriptor_kind = 2;
    // A key-table field holds entry numbers of that table: read the number,
    // then the key it names.
    field.field_code = linked ? field_code(field.tag, FIELD_NUMBER, 0, 0) : code;
    EntryFieldCursor cursor(t, m_naming.get());
    cursor.move_to(position);
    uint32_t second = 0;
    bool end = false;
    if (cursor.field_text(field, repetition, text, number, second, end))
        return SS_UNHANDLED;
    // Running past the last repetition isn't an error: the status is SS_OK and present stays
    // false.
    if (end)
        return SS_OK;
    if (linked) {
        size_t d = code >> 24;
        if (d >= m_key_tables.size())
            return SS_UNHANDLED;
        SharedWString key;
        // The number just read is an entry number in the key table: it becomes a position there,
        // and the key at that position becomes the text. The number itself is still handed back to
        // the caller.
        IndexPosition p = m_key_tables[d]->number_to_position(int32_t(number));
        if (!valid_position(p) || m_key_tables[d]->key_text(p, key))
            return SS_UNHANDLED;
        // chars() may be null for an empty key, and assign needs a real pointer, hence the empty
        // literal.
        text.assign(key.chars() ? key.chars() : u"", key.length());
    }
    present = true;
    return SS_OK;
}

// A negative sub_tag or repetition leaves that part out. Number 420 in table 3, entry 17, tag 5,
// repetition 0 gives "##-pos420-tableid3-entry17-sub5.0"; with both at -1 it ends after "entry17".
bool BookRecordSet::anchor_text(const IndexPosition& position, uint32_t number, int32_t sub_tag,
    int32_t repetition, std::u16string& out)
{
    BookDatabase* t = table();
    if (!t || !valid_position(position))
        return false;
    // Both numbers are printed unsigned, so a negative one has to be refused here. In that case
    // out keeps its old content.
    int32_t entry = t->position_to_number(position);
    if (entry < 0 || t->table_number() < 0)
        return false;
    out = u"##-pos" + decimal_text(number) + u"-tableid" + decimal_text(uint32_t(t->table_number()))
        + u"-entry" + decimal_text(uint32_t(entry));
    if (sub_tag >= 0)
        out += u"-sub" + decimal_text(uint32_t(sub_tag));
    if (repetition >= 0)
        out += u"." + decimal_text(uint32_t(repetition));
    return true;
}

// Without a field in ref, the place comes from the number under tag 1 and the anchor has no "-sub"
// part. With a field, that field's first value gives the place and its tag becomes the "-sub"
// part, with no repetition after it.
int32_t BookRecordSet::entry_anchor(const MemberRef& ref, bool url, std::u16string& out)
{
    bool has_field = ref.index >= 0;
    uint32_t code
        = has_field ? uint32_t(ref.index) : field_code(1, FIELD_NUMBER, FIELD_TEXT_STRING, 0);
    std::u16string text;
    uint32_t number = 0;
    bool present = false;
    int32_t st = read_field(code, m_position, 0, text, number, present);
    if (st || !present)
        return SS_UNHANDLED;
    std::u16string anchor;
    if (!anchor_text(m_position, number, has_field ? int32_t(code & 0xFF) : -1, -1, anchor))
        return SS_UNHANDLED;
    out = url ? book_link() + anchor : anchor;
    return SS_OK;
}

// A ref can be filled in two steps: a field name sets index and leaves atom 0, and a following
// "anchor" or "url" then sets atom and keeps index. get_value tells the cases apart by these two
// members. The status starts as unknown and is cleared only when a name is accepted.
ScriptStatus& BookRecordSet::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    st.set(SS_MEMBER_UNKNOWN);
    if (ref.atom != 0 || name.is_index())
        return st;
    std::u16string text = member_text(name);
    uint32_t code = member_code(text);
    // Tested before the index check below, since these are the only names that may follow a field.
    if (code == M_ANCHOR || code == M_URL) {
        ref.object = this;
        ref.atom = code;
        st.clear();
        return st;
    }
    if (ref.index >= 0)
        return st;
    if (code) {
        ref.object = this;
        ref.atom = code;
        st.clear();
        return st;
    }
    uint32_t field = 0;
    // Only 1 counts as found; a nameless key table (-1) is reported as an unknown member, just
    // like 0.
    if (m_naming && resolve_field(text, field) == 1) {
        ref.object = this;
        ref.index = int32_t(field);
        ref.atom = 0;
        st.clear();
    }
    return st;
}

// With atom 0 the ref means the record set itself (negative index) or one of its fields (index
// holds the field code); any other atom is a member code.
ScriptStatus& BookRecordSet::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    st.clear();
    out = SCRIPT_NONE;
    BookDatabase* t = table();
    if (ref.atom == 0) {
        if (ref.index < 0) {
            st.set(new_text(heap, RECORD_SET_TEXT, out));
            return st;
        }
        uint32_t code = uint32_t(ref.index);
        std::u16string text;
        uint32_t number = 0;
        bool present = false;
        int32_t read = read_field(code, m_position, 0, text, number, present);
        bool text_kind = ((code >> 8) & 0xFF) == FIELD_TEXT;
        // A failed read is an error for a text field only. For other kinds it gives a null object,
        // the same as a value that isn't there.
        if (read) {
            if (text_kind)
                st.set(read);
            else
                st.set(heap.new_object(nullptr, out));
        } else if (!present) {
            st.set(heap.new_object(nullptr, out));
        } else {
            // Only text fields show their content. For the rest the script gets a fixed text and
            // reaches the place they point to through anchor or url.
            st.set(new_text(heap, text_kind ? text : std::u16string(PROPERTY_TEXT), out));
        }
        return st;
    }
    switch (ref.atom) {
    case M_LANGUAGE: {
        uint32_t length = 0;
        const char16_t* tag
            = t ? language_tag_from_id(uint16_t(t->index_language()), length) : nullptr;
        // A language with no known tag, or a missing table, gives an empty string and not an
        // error.
        st.set(new_text(heap, tag ? std::u16string(tag, length) : std::u16string(), out));
        return st;
    }
    case M_GRAMGRP:
        st.set(heap.new_object(nullptr, out));
        return st;
    case M_ORTH: {
        if (!t || !valid_position(m_position)) {
            st.set(SS_UNHANDLED);
            return st;
        }
        EntryFieldCursor cursor(t, m_naming.get());
        cursor.move_to(m_position);
        FieldDescriptor headword;
        // The headword is asked for by this special selector with descriptor kind 1, while
        // read_field asks by tag with kind 2.
        headword.special = FIELD_HEADWORD_CUT;
        headword.descriptor_kind = 1;
        std::u16string text;
        uint32_t number = 0, second = 0;
        bool end = false;
        if (cursor.field_text(headword, 0, text, number, second, end))
            st.set(SS_UNHANDLED);
        else
            st.set(new_text(heap, text, out));
        return st;
    }
    case M_FORMAT: {
        std::u16string text;
        uint32_t offset = 0;
        bool present = false;
        // The number under tag 5 is used as an offset into the table's strings; string_text turns
        // it into the text. An entry without that number is an error, but an empty string gives a
        // null object.
        if (read_field(field_code(5, FIELD_NUMBER, 0, 0), m_position, 0, text, offset, present)
            || !present) {
            st.set(SS_UNHANDLED);
            return st;
        }
        SharedWString s;
        if (t->string_text(offset, s, false)) {
            st.set(SS_UNHANDLED);
            return st;
        }
        if (s.is_empty())
            st.set(heap.new_object(nullptr, out));
        else
            st.set(new_text(heap, utf16_of(s), out));
        return st;
    }
    case M_BOF:
        // BOF and EOF compare the current position with the two special values and nothing more;
        // they neither move nor ask the result set.
        st.set(heap.new_boolean(m_position == POSITION_NONE, out));
        return st;
    case M_EOF:
        st.set(heap.new_boolean(m_position == POSITION_INVALID, out));
        return st;
    case M_ANCHOR:
    case M_URL: {
        std::u16string text;
        int32_t r = entry_anchor(ref, ref.atom == M_URL, text);
        st.set(r ? r : new_text(heap, text, out));
        return st;
    }
    // Reached by the members that are methods, such as MoveNext or Fields: they can be called but
    // not read.
    default:
        st.set(SS_CANNOT_GET);
        return st;
    }
}

// The methods share m_position: the moves replace it, and Formatted, Infl and Fields work on the
// entry it names. The move methods leave result as it was passed in.
ScriptStatus& BookRecordSet::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    st.clear();
    ScriptHeap& heap = stack.heap();
    BookDatabase* t = table();
    // Converts argument i to text. The status has to be checked before out is used, since out is
    // assigned either way.
    auto argument_text = [&](int32_t i, std::u16string& out) {
        ScriptText text;
        int32_t r = heap.to_text(stack.argument(argc, i), text);
        out.assign(text.data(), size_t(text.size()));
        return r;
    };
    // Surplus arguments are reported as an error. A missing result set only returns false and
    // leaves st clear, so the call ends without effect and without an error.
    auto no_arguments = [&]() {
        if (argc != 0)
            st.set(SS_INVALID_TYPE);
        return argc == 0 && m_set;
    };
    switch (ref.atom) {
    case M_FORMATTED: {
        if (!no_arguments())
            return st;
        if (!m_naming || !t)
            return st;
        DictionaryIndex index(t, m_naming.get());
        SharedWString line;
        // At BOF or EOF there is no entry to format, so line stays empty and the script gets an
        // empty string.
        if (valid_position(m_position))
            index.entry_text(line, m_position);
        st.set(new_text(heap, utf16_of(line), result));
        return st;
    }
    case M_MOVE_NEXT:
        // The answer is stored as it comes, special positions included, which is how a script's
        // BOF or EOF test notices the end of the matches.
        if (no_arguments())
            m_position = m_set->next(m_position);
        return st;
    case M_MOVE_PREVIOUS:
        if (no_arguments())
            m_position = m_set->previous(m_position);
        return st;
    case M_MOVE_FIRST:
        if (no_arguments())
            m_position = m_set->first();
        return st;
    case M_MOVE_RANDOM:
        if (no_arguments())
            m_position = m_set->random();
        return st;
    case M_FIND_FIRST:
    case M_FIND_NEXT: {
        if (argc < 2 || !m_set) {
            st.set(SS_INVALID_TYPE);
            return st;
        }
        std::u16string field, text;
        if (int32_t r = argument_text(0, field)) {
            st.set(r);
            return st;
        }
        // Only the headword can be searched, spelled exactly "orth". This is settled before the
        // second argument is converted.
        if (field != u"orth") {
            st.set(SS_NOT_IMPLEMENTED);
            return st;
        }
        if (int32_t r = argument_text(1, text)) {
            st.set(r);
            return st;
        }
        // One call serves both methods: the flag is true for FindFirst and false for FindNext.
        bool found = m_set->find_text(
            text.data(), uint32_t(text.size()), ref.atom == M_FIND_FIRST, m_position);
        st.set(heap.new_boolean(found, result));
        return st;
    }
    case M_INFL: {
        if (argc < 1) {
            st.set(SS_INVALID_TYPE);
            return st;
        }
        std::u16string rule;
        if (int32_t r = argument_text(0, rule)) {
            st.set(r);
            return st;
        }
        SharedWString form;
        // No table, no current entry or an empty rule gives an empty string, not an error.
        if (t && valid_position(m_position) && !rule.empty())
            t->inflected_form(m_position, rule.data(), uint32_t(rule.size()), form);
        st.set(new_text(heap, utf16_of(form), result));
        return st;
    }
    case M_FIELDS: {
        if (argc < 1 || !m_naming) {
            st.set(SS_INVALID_TYPE);
            return st;
        }
        std::u16string name;
        if (int32_t r = argument_text(0, name)) {
            st.set(r);
            return st;
        }
        uint32_t code = 0;
        // Three outcomes: -1 is an error, 0 gives a null object a script can test for, and 1 goes
        // on to build the field.
        int32_t found = resolve_field(name, code);
        if (found < 0) {
            st.set(SS_INVALID_TYPE);
            return st;
        }
        if (found == 0) {
            st.set(heap.new_object(nullptr, result));
            return st;
        }
        // The field keeps the record set's value (the callee below the arguments).
        ScriptValue self = SCRIPT_NONE;
        // Only object is set, so the value made from it stands for the record set as a whole and
        // not for one of its members.
        MemberRef whole;
        whole.object = this;
        if (int32_t r = heap.new_object_ref(whole, self)) {
            st.set(r);
            return st;
        }
        // The field takes its own reference in its constructor, so self may be released only after
        // this line. It also copies the position: a later MoveNext doesn't change which entry the
        // field reads.
        auto field = std::make_unique<RecordSetField>(heap, self, code, m_position);
        heap.release(self);
        st.set(heap.new_owned_object(std::move(field), result));
        return st;
    }
    default:
        st.set(SS_INVALID_TYPE);
        return st;
    }
}

// ------------------------------------------------------------------ field

RecordSetField::RecordSetField(
    ScriptHeap& heap, ScriptValue record_set, uint32_t code, const IndexPosition& position)
    : m_heap(heap)
    , m_record_set(SCRIPT_NONE)
    , m_code(code)
    , m_position(position)
{
    // Without a record set the member stays SCRIPT_NONE; such a field reports a Count of 0 and
    // can't read values.
    if (record_set != SCRIPT_NONE)
        heap.add_reference(record_set, m_record_set);
}

RecordSetField::~RecordSetField()
{
    // Pairs with add_reference in the constructor. The heap is held by C++ reference, so it has to
    // outlive the field.
    if (m_record_set != SCRIPT_NONE)
        m_heap.release(m_record_set);
}

// Looked up through the heap at each use instead of keeping a pointer. Null comes back when the
// value is gone, isn't an object or is an object of another type, so callers have to check.
BookRecordSet* RecordSetField::record_set() const
{
    if (m_record_set == SCRIPT_NONE || value_kind(m_record_set) != SV_OBJECT
        || !m_heap.valid(m_record_set))
        return nullptr;
    return dynamic_cast<BookRecordSet*>(m_heap.object_at(m_record_set).object);
}

ScriptStatus& RecordSetField::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    st.set(SS_MEMBER_UNKNOWN);
    if (ref.atom != 0)
        return st;
    int32_t index = 0;
    // An index picks a repetition, counted from 0. It may be followed by "anchor" or "url", which
    // need the index set here.
    if (name_index(name, index)) {
        ref.object = this;
        ref.index = index;
        st.clear();
        return st;
    }
    std::u16string text = member_text(name);
    // "Value" is another way to write index 0, so Value and [0] read the same repetition.
    if (text == u"Value") {
        ref.object = this;
        ref.index = 0;
        st.clear();
    } else if (text == u"Count" && ref.index == -1) {
        // Count belongs to the field as a whole, so it is accepted only while no index has been
        // chosen.
        ref.object = this;
        ref.atom = M_COUNT;
        st.clear();
    } else if ((text == u"anchor" || text == u"url") && ref.index >= 0) {
        // object and index stay as the earlier step set them; get_value needs the index to know
        // which repetition to link to.
        ref.atom = text == u"url" ? M_URL : M_ANCHOR;
        st.clear();
    }
    return st;
}

ScriptStatus& RecordSetField::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    st.clear();
    out = SCRIPT_NONE;
    BookRecordSet* set = record_set();
    if (ref.atom == M_COUNT) {
        BookDatabase* t = set ? set->table() : nullptr;
        uint32_t tag = m_code & 0xFF;
        // Anything that prevents counting, tag 255 included, gives 0 and no error, so a script can
        // loop up to Count without testing first.
        int32_t n = t && valid_position(m_position) && tag != 255
            ? int32_t(t->tag_group_count(uint8_t(tag), m_position))
            : 0;
        st.set(heap.new_integer(n, out));
        return st;
    }
    if (ref.index < 0) {
        st.set(ref.atom ? SS_MEMBER_UNKNOWN : new_text(heap, FIELD_TEXT_VALUE, out));
        return st;
    }
    if (!set) {
        st.set(SS_UNHANDLED);
        return st;
    }
    uint32_t value_kind_of = (m_code >> 8) & 0xFF;
    std::u16string text;
    uint32_t number = 0;
    bool present = false;
    if (ref.atom == M_ANCHOR || ref.atom == M_URL) {
        // A text field's value isn't a place in the book, so it has no anchor.
        if (value_kind_of == FIELD_TEXT) {
            st.set(SS_MEMBER_UNKNOWN);
            return st;
        }
    } else if (ref.atom != 0) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    // ref.index is the repetition: field[2] reads the third value.
    if (int32_t r
        = set->read_field(m_code, m_position, uint32_t(ref.index), text, number, present)) {
        st.set(r);
        return st;
    }
    // Checked before the anchor is built, so field[9].anchor on a field with fewer values gives a
    // null object and not a link.
    if (!present) {
        st.set(heap.new_object(nullptr, out));
        return st;
    }
    if (ref.atom == 0) {
        st.set(new_text(
            heap, value_kind_of == FIELD_TEXT ? text : std::u16string(PROPERTY_TEXT), out));
        return st;
    }
    std::u16string anchor;
    // Unlike the record set's own anchors, this one names the repetition: field[1] with tag 5 ends
    // in "-sub5.1".
    if (!set->anchor_text(m_position, number, int32_t(m_code & 0xFF), ref.index, anchor)) {
        st.set(SS_UNHANDLED);
        return st;
    }
    st.set(new_text(heap, ref.atom == M_URL ? set->book_link() + anchor : anchor, out));
    return st;
}

} // namespace quil
