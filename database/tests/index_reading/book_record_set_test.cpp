// Book record sets over a written dictionary with a naming table: moving,
// BOF and EOF, headword, format, language, anchors and links, fields named
// by the naming table and by key tables, statuses of the script faces.
#include "database/book_record_set.h"
#include "database/entry_display.h"
#include "database/select_language.h"
#include "script/script_engine.h"
#include "testsupport/dictionary/search_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace quil::test;

constexpr uint8_t TAG_FORMAT = 5;
constexpr uint8_t TAG_KEY_LINK = 71; // word entry: numbers of its entries in the key table

// Builds three small tables in memory and opens a record set on "bat", the one word entry with a
// format, glosses and a key link. Its neighbours lack these, so moving off "bat" is how the tests
// reach the absent-value cases. The helpers below stand in for a script: they resolve names, read
// values and call methods.
struct RecordFixture : ::testing::Test {
    std::unique_ptr<RecordDatabase> db;
    Ref<SearchDocument> doc = Ref<SearchDocument>::adopt(new SearchDocument());
    Ref<BookDatabase> words;
    Ref<BookDatabase> keys;
    Ref<BookDatabase> naming;
    // Kept in key order, so the index here equals the entry's ordinal in the table. The query
    // tests turn an ordinal back into its key through this list.
    std::vector<std::string> list = {"able", "bat", "cat", "dog"};
    ScriptHeap heap;
    ScriptRunStack stack {heap};
    ScriptValue value = SCRIPT_NONE;
    // Borrowed: the heap owns the object through value, so this pointer is good only until value
    // is released.
    BookRecordSet* rs = nullptr;
    Ref<SearchResultSet> set;

    RecordFixture()
    {
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        test::TableWriter writer(1252, 0x409);
        writer.set_name(String("words", 1252));
        for (size_t i = 0; i < list.size(); ++i) {
            int32_t entry = -1;
            // Gives each entry a distinct position that can be recognised in anchors: "bat" at
            // index 1 gets 101.
            uint32_t pos = uint32_t(100 + i);
            writer.add_entry(reinterpret_cast<const uint8_t*>(list[i].data()),
                uint32_t(list[i].size()), false, &pos, 256 + TAG_POSITION, &entry);
            if (i == 1) {
                // The text goes into the pool and the entry stores only the reference to it,
                // passed on as a plain 32-bit value.
                int32_t ref = writer.add_pool_data_text(String("format of bat", 1252));
                writer.add_values(entry, reinterpret_cast<uint32_t*>(&ref), 256 + TAG_FORMAT);
                // Two values under one tag, added by separate calls, give a field that counts 2.
                // The numbers 7 and 9 reappear as the pos part of the gloss anchors.
                uint32_t gloss = 7, more = 9;
                writer.add_values(entry, &gloss, 256 + TAG_GLOSS);
                writer.add_values(entry, &more, 256 + TAG_GLOSS);
                uint32_t noun = 0; // "noun" is entry 0 of the key table
                writer.add_values(entry, &noun, 256 + TAG_KEY_LINK);
            }
        }
        // The words and key tables must be written before the naming table is filled, because its
        // entries store the header numbers these writes return.
        int32_t words_header = writer.write(*db);
        test::TableWriter key_writer(1252, 0x409);
        key_writer.set_name(String("pos", 1252));
        for (const char* k : {"noun", "verb"})
            key_writer.add_entry(
                reinterpret_cast<const uint8_t*>(k), 4, false, nullptr, 0, nullptr);
        int32_t keys_header = key_writer.write(*db);
        // The naming table: field names with {field code, table record, tag}
        // in tag 11, and the key table's linking tag in tag 7 of its name.
        test::TableWriter naming_writer(1252, 0x409);
        // Adds one naming entry whose values form a single group of three. The last argument packs
        // the group size above the tag: 3 * 256 + 11 means three values per group in tag 11, just
        // as 256 + tag means one.
        auto field = [&](const char* name, uint32_t value_kind, uint32_t tag) {
            int32_t entry = -1;
            naming_writer.add_entry(reinterpret_cast<const uint8_t*>(name),
                uint32_t(std::strlen(name)), false, nullptr, 0, &entry);
            uint32_t group[3] = {field_code(tag, value_kind, 0, 0), uint32_t(words_header), tag};
            naming_writer.add_values(entry, group, 3 * 256 + 11);
        };
        field("gloss", 3, TAG_GLOSS);
        field("page", 3, TAG_POSITION);
        // No word entry has a value under tag 88, so this name is known but its field is absent
        // everywhere.
        field("note", 0, 88);
        int32_t entry = -1;
        naming_writer.add_entry(
            reinterpret_cast<const uint8_t*>("pos"), 3, false, nullptr, 0, &entry);
        // Ties the name "pos" to the key table and to the tag by which word entries point into it,
        // as one group of two values in tag 7.
        uint32_t pair[2] = {uint32_t(keys_header), TAG_KEY_LINK};
        naming_writer.add_values(entry, pair, 2 * 256 + 7);
        int32_t naming_header = naming_writer.write(*db);

        words = open(words_header, "table=words");
        keys = open(keys_header, "key_table=pos");
        naming = open(naming_header, "special_table=naming");
        // The record set's url values start with this link text, followed by the anchor.
        OebLink link;
        link.text = wtext("file:///books/dict.book");
        doc->set_link(link);
        set = Ref<SearchResultSet>::adopt(new SearchResultSet(words.get()));
        // Starts on ordinal 1, "bat". Tests that do not move first rely on this.
        auto owned = std::make_unique<BookRecordSet>(set.get(), words->number_to_position(1));
        // The raw pointer has to be taken before the move below, which leaves owned empty.
        rs = owned.get();
        EXPECT_EQ(heap.new_owned_object(std::move(owned), value), 0);
    }
    ~RecordFixture() override
    {
        // Releases the record set first, then what it was built on: the result set, the tables and
        // the document. The database is a member, so it outlives this whole body.
        heap.release(value);
        stack.clear();
        set.reset();
        words.reset();
        keys.reset();
        naming.reset();
        doc.reset();
    }
    Ref<BookDatabase> open(int32_t header, const char* parameters)
    {
        return open_table(*db, *doc, header, parameters);
    }

    // Resolves a chain of member names on the record set; status of the last.
    int32_t resolve(std::initializer_list<const char16_t*> names, MemberRef& ref,
        ScriptObject* object = nullptr)
    {
        // Starts from a clean reference, so no index or name from an earlier lookup carries over.
        // Tests that need an index to persist call resolve_member themselves.
        ref = MemberRef();
        ref.object = object ? object : rs;
        ScriptStatus st;
        for (const char16_t* n : names) {
            st.clear();
            // Each step asks the object the previous step left in ref, so {"gloss", "anchor"}
            // looks up "anchor" on what "gloss" resolved to. The first failure ends the chain with
            // its status.
            ref.object->resolve_member(
                st, MemberName::from_text(ScriptText(std::u16string_view(n))), ref, false);
            if (!st.ok())
                return st.code();
        }
        return 0;
    }
    // The value of a member as text ("null" for the null value); status in st.
    std::string read(const MemberRef& ref, int32_t& status)
    {
        ScriptStatus st;
        ScriptValue out = SCRIPT_NONE;
        ref.object->get_value(st, ref, heap, out, SV_ANY);
        status = st.code();
        // The text must be taken before the value is released below.
        std::string text = describe(out);
        if (out != SCRIPT_NONE)
            heap.release(out);
        return text;
    }
    std::string describe(ScriptValue v)
    {
        if (v == SCRIPT_NONE)
            return "<none>";
        if (value_kind(v) == SV_OBJECT && heap.object_at(v).object == nullptr)
            return "null";
        ScriptText t;
        heap.to_text(v, t);
        return narrow(t);
    }
    // Resolves and reads in one go. The status comes from whichever step failed, and
    // "<unresolved>" marks a name that failed before any read took place.
    std::string get(std::initializer_list<const char16_t*> names, int32_t* status = nullptr)
    {
        MemberRef ref;
        int32_t r = resolve(names, ref);
        if (r) {
            if (status)
                *status = r;
            return "<unresolved>";
        }
        int32_t st = 0;
        std::string text = read(ref, st);
        if (status)
            *status = st;
        return text;
    }
    // Calls a method with text arguments; the status, and the result as text.
    int32_t call(const char16_t* method, std::vector<std::u16string> args,
        std::string* result = nullptr, ScriptValue* keep = nullptr)
    {
        MemberRef ref;
        // An unknown method returns here, before any argument is pushed, so the stack stays
        // balanced.
        if (int32_t r = resolve({method}, ref))
            return r;
        for (const auto& a : args) {
            ScriptValue v = SCRIPT_NONE;
            heap.new_string(ScriptText(std::u16string_view(a)), v);
            // Arguments are pushed left to right, so the last one ends on top.
            stack.push_owned(v);
        }
        ScriptStatus st;
        ScriptValue out = SCRIPT_NONE;
        rs->call_method(st, ref, int32_t(args.size()), stack, out);
        // Pops the same number as was pushed, whether or not the call succeeded.
        stack.pop(int32_t(args.size()));
        if (result)
            *result = describe(out);
        // A caller that passes keep takes over the result and must release it; otherwise it is
        // released here.
        if (keep)
            *keep = out;
        else if (out != SCRIPT_NONE)
            heap.release(out);
        return st.code();
    }
};

TEST_F(RecordFixture, MovingAndBofEof)
{
    // The record set starts on "bat", so neither end is reported.
    EXPECT_EQ(get({u"BOF"}), "false");
    EXPECT_EQ(get({u"EOF"}), "false");
    EXPECT_EQ(call(u"MoveFirst", {}), 0);
    EXPECT_EQ(get({u"orth"}), "able");
    // Stepping back from the first entry succeeds and leaves the set before it, with no current
    // entry.
    EXPECT_EQ(call(u"MovePrevious", {}), 0);
    EXPECT_EQ(get({u"BOF"}), "true");
    EXPECT_EQ(get({u"EOF"}), "false");
    // From before the start, one step forward lands on the first entry and does not skip it.
    EXPECT_EQ(call(u"MoveNext", {}), 0);
    EXPECT_EQ(get({u"orth"}), "able");
    // From "able" the four steps go to "bat", "cat", "dog" and then past the end.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(call(u"MoveNext", {}), 0);
    EXPECT_EQ(get({u"EOF"}), "true");
    int32_t st = 0;
    get({u"orth"}, &st);
    EXPECT_EQ(st, SS_UNHANDLED); // no current entry
    // MoveLast is no member; a method with an argument it does not take is status 9.
    MemberRef ref;
    EXPECT_EQ(resolve({u"MoveLast"}, ref), SS_MEMBER_UNKNOWN);
    EXPECT_EQ(call(u"MoveNext", {u"x"}), SS_INVALID_TYPE);
    // The entry chosen is not fixed, so only a nonempty text is asked for.
    EXPECT_EQ(call(u"MoveRandom", {}), 0);
    EXPECT_NE(get({u"orth"}), "");
}

TEST_F(RecordFixture, FindByHeadword)
{
    std::string result;
    EXPECT_EQ(
        call(u"FindFirst", {u"Orth", u"cat"}), SS_NOT_IMPLEMENTED); // the name is compared exactly
    // The name alone is not enough: the text to find is required as a second argument.
    EXPECT_EQ(call(u"FindFirst", {u"orth"}), SS_INVALID_TYPE);
    EXPECT_EQ(call(u"FindFirst", {u"orth", u"cat"}, &result), 0);
    EXPECT_EQ(result, "true");
    EXPECT_EQ(get({u"orth"}), "cat");
    // The search continues after "cat", and no second entry has that key. A failed find does not
    // stay on the old entry but leaves the set at EOF.
    EXPECT_EQ(call(u"FindNext", {u"orth", u"cat"}, &result), 0);
    EXPECT_EQ(result, "false");
    EXPECT_EQ(get({u"EOF"}), "true");
}

TEST_F(RecordFixture, EntryTexts)
{
    EXPECT_EQ(get({u""}), "<unresolved>");
    // A reference with an object and no member name reads as the object itself.
    MemberRef whole;
    whole.object = rs;
    int32_t st = 0;
    EXPECT_EQ(read(whole, st), "[Object RecordSet]");
    EXPECT_EQ(get({u"orth"}), "bat");
    EXPECT_EQ(get({u"format"}), "format of bat");
    // A missing grammar value reads as null, unlike a missing format, which is an error status at
    // the end of this test.
    EXPECT_EQ(get({u"gramgrp"}), "null");
    // The table was written with language 0x409. Only the first two letters are compared, so a
    // region suffix does not matter.
    EXPECT_EQ(get({u"language"}).substr(0, 2), "en");
    get({u"MoveNext"}, &st);
    // The method name resolves, as the calls elsewhere show, but it has no value to read.
    EXPECT_EQ(st, SS_CANNOT_GET);
    std::string formatted;
    EXPECT_EQ(call(u"Formatted", {}, &formatted), 0);
    // The display line is the dictionary index's.
    DictionaryIndex index(words.get(), naming.get());
    SharedWString line;
    index.entry_text(line, words->number_to_position(1));
    EXPECT_EQ(formatted, narrow(line));
    std::string form;
    EXPECT_EQ(call(u"Infl", {u"plural"}, &form), 0);
    EXPECT_EQ(form, ""); // the entry lists no inflection rules
    EXPECT_EQ(call(u"Infl", {}), SS_INVALID_TYPE);
    // An entry without tag 5 cannot give its format.
    rs->set_position(words->number_to_position(0));
    get({u"format"}, &st);
    EXPECT_EQ(st, SS_UNHANDLED);
}

TEST_F(RecordFixture, AnchorsAndLinks)
{
    // pos101 is the position stored for "bat" (100 + 1) and entry1 is its ordinal.
    EXPECT_EQ(get({u"anchor"}), "##-pos101-tableid0-entry1");
    EXPECT_EQ(get({u"url"}), "file:///books/dict.book##-pos101-tableid0-entry1");
    // A field's anchor takes its pos from the first stored value, 7, and adds a sub part. Reached
    // from the record set it carries no value index, unlike the anchors of RecordSetField in the
    // next test.
    EXPECT_EQ(get({u"gloss", u"anchor"}), "##-pos7-tableid0-entry1-sub9");
    // With no current entry there is nothing to anchor to, so the read fails instead of giving
    // null.
    rs->set_position(POSITION_NONE);
    int32_t st = 0;
    get({u"anchor"}, &st);
    EXPECT_EQ(st, SS_UNHANDLED);
}

TEST_F(RecordFixture, FieldsByNamingTableAndKeyTable)
{
    // Number fields read as the property text; an absent field reads as null.
    EXPECT_EQ(get({u"gloss"}), "[Object RecordSetProperty]");
    // The naming table knows "note", so it resolves and reads as null for this entry. "nosuch"
    // below is in neither table and already fails to resolve.
    EXPECT_EQ(get({u"note"}), "null");
    int32_t st = 0;
    EXPECT_EQ(get({u"nosuch"}, &st), "<unresolved>");
    EXPECT_EQ(st, SS_MEMBER_UNKNOWN);

    ScriptValue field_value = SCRIPT_NONE;
    std::string text;
    // The returned field is kept alive by field_value, which must be released before the variable
    // is reused.
    ASSERT_EQ(call(u"Fields", {u"gloss"}, &text, &field_value), 0);
    EXPECT_EQ(text, "[Object RecordSetField]");
    auto* field = static_cast<RecordSetField*>(heap.object_at(field_value).object);
    EXPECT_EQ(field->record_set(), rs);
    MemberRef ref;
    ASSERT_EQ(resolve({u"Count"}, ref, field), 0);
    EXPECT_EQ(read(ref, st), "2");
    ref = MemberRef();
    ref.object = field;
    ScriptStatus s;
    // Leaves index 1 in ref. The anchor lookup below deliberately goes on with the same ref, so it
    // describes the second value: pos9 with the suffix .1.
    field->resolve_member(s, MemberName::from_index(1), ref, false);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(read(ref, st), "[Object RecordSetProperty]");
    field->resolve_member(
        s, MemberName::from_text(ScriptText(std::u16string_view(u"anchor"))), ref, false);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(read(ref, st), "##-pos9-tableid0-entry1-sub9.1");
    // Clearing the atom drops the "anchor" name, so the read is of the indexed value itself. Index
    // 5 lies beyond the two glosses.
    ref.atom = 0;
    ref.index = 5;
    EXPECT_EQ(read(ref, st), "null"); // past the last value
    // Value without an index stands for the first gloss, hence pos7 and the suffix .0.
    ASSERT_EQ(resolve({u"Value", u"url"}, ref, field), 0);
    EXPECT_EQ(read(ref, st), "file:///books/dict.book##-pos7-tableid0-entry1-sub9.0");
    EXPECT_EQ(resolve({u"anchor"}, ref, field), SS_MEMBER_UNKNOWN); // needs an index first
    MemberRef method;
    method.object = field;
    ScriptValue out = SCRIPT_NONE;
    s.clear();
    field->call_method(s, method, 0, stack, out);
    EXPECT_EQ(s.code(), SS_MEMBER_UNKNOWN);
    // The field keeps its own position when the record set moves.
    EXPECT_EQ(call(u"MoveNext", {}), 0);
    // The record set is now on "cat", which has no gloss, so a count of 2 can only come from
    // "bat".
    ASSERT_EQ(resolve({u"Count"}, ref, field), 0);
    EXPECT_EQ(read(ref, st), "2");
    heap.release(field_value);

    // A field of a key table: the linked entry's key.
    rs->set_position(words->number_to_position(1));
    ASSERT_EQ(call(u"Fields", {u"pos"}, &text, &field_value), 0);
    field = static_cast<RecordSetField*>(heap.object_at(field_value).object);
    ASSERT_EQ(resolve({u"Value"}, ref, field), 0);
    // The link stores 0, and entry 0 of the key table is "noun". The reader gets that key, not the
    // number.
    EXPECT_EQ(read(ref, st), "noun");
    heap.release(field_value);
    EXPECT_EQ(get({u"pos"}), "noun");

    // A name known to neither gives null; a field absent from the entry counts 0.
    EXPECT_EQ(call(u"Fields", {u"color"}, &text), 0);
    EXPECT_EQ(text, "null");
    // Ordinal 2 is "cat". The naming table still knows "gloss", so a field object is returned even
    // though the entry has no such value.
    rs->set_position(words->number_to_position(2));
    ASSERT_EQ(call(u"Fields", {u"gloss"}, &text, &field_value), 0);
    field = static_cast<RecordSetField*>(heap.object_at(field_value).object);
    ASSERT_EQ(resolve({u"Count"}, ref, field), 0);
    EXPECT_EQ(read(ref, st), "0");
    ASSERT_EQ(resolve({u"Value"}, ref, field), 0);
    EXPECT_EQ(read(ref, st), "null");
    heap.release(field_value);
}

TEST_F(RecordFixture, NullTestsNameFieldsThroughTheNamingTable)
{
    // Without a resolver of its own the query asks the book's naming table.
    struct Case {
        const char16_t* query;
        int32_t status;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {u"select * from words where gloss is null", 0, {"bat"}},
        {u"select * from words where gloss is not null", 0, {"able", "cat", "dog"}},
        {u"select * from words where color is null", 20, {}},
    };
    for (const Case& c : cases) {
        Ref<SearchResultSet> found;
        std::u16string q = c.query;
        // "color" is in no table, so that query fails with status 20 and lists no keys.
        ASSERT_EQ(execute_query(q.data(), uint32_t(q.size()), doc.get(), found), c.status);
        // Where the query gave no result set, its status is the whole check.
        if (!found)
            continue;
        std::vector<std::string> got;
        // Walks the matches in order and turns each ordinal back into its key.
        for (IndexPosition p = found->first(); !(p == POSITION_INVALID); p = found->next(p))
            got.push_back(list[size_t(found->ordinal(p))]);
        EXPECT_EQ(got, c.keys);
        found.reset();
    }
}

TEST_F(RecordFixture, EntryListOpensARecordSet)
{
    Ref<SearchResultSet> found;
    // The underscore stands for exactly one character and the percent sign for any rest, so "bat"
    // and "cat" match while "able" and "dog" do not.
    std::u16string q = u"select * from words where orth like '_a%'";
    ASSERT_EQ(execute_query(q.data(), uint32_t(q.size()), doc.get(), found), 0);
    // Row -1 lies before the first row, so the next position is the first match.
    EntryPosition p = found->next(EntryPosition::at_row(-1));
    SharedWString key;
    found->key_text(p, key);
    EXPECT_EQ(narrow(key), "bat");
    // The ordinal counts in the words table, not among the matches: "bat" is the first match but
    // has ordinal 1.
    EXPECT_EQ(found->ordinal(p), 1);
    EntryPosition q2 = found->next(p);
    found->display_text(q2, key);
    EXPECT_EQ(narrow(key), "cat");
    EXPECT_TRUE(found->next(q2).at_end);
    EXPECT_TRUE(found->previous(p).at_start);
    EXPECT_EQ(found->icon(p), -1);
    // The count is -1 although two entries match, so callers have to walk the list to its end.
    EXPECT_EQ(found->count(), -1);
    EXPECT_EQ(found->position_at(-2).at_end, 1);
    ScriptValue opened = SCRIPT_NONE;
    // Opens a second record set, owned by the heap and placed on the entry at q2, "cat".
    ASSERT_EQ(found->entry_object(q2, heap, opened), 0);
    auto* record = static_cast<BookRecordSet*>(heap.object_at(opened).object);
    EXPECT_EQ(record->result_set(), found.get());
    MemberRef ref;
    ASSERT_EQ(resolve({u"orth"}, ref, record), 0);
    int32_t st = 0;
    EXPECT_EQ(read(ref, st), "cat");
    found.reset(); // the record set keeps the result set alive
    ASSERT_EQ(resolve({u"MovePrevious"}, ref, record), 0);
    ScriptStatus s;
    ScriptValue out = SCRIPT_NONE;
    // Called directly because the call helper always works on the fixture's own record set.
    record->call_method(s, ref, 0, stack, out);
    ASSERT_EQ(resolve({u"orth"}, ref, record), 0);
    EXPECT_EQ(read(ref, st), "bat");
    heap.release(opened);
}

} // namespace
} // namespace quil
