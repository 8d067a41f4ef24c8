// A dictionary table inside a book: the inflection table comes from the
// owner book (asked once, then kept), and text fields that name entries of
// another table of the book show those entries' keys.
#include "database/entry_display.h"

#include "testsupport/dictionary/dictionary_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace testing_dictionary;

struct FakeBook : PageDocument {
    // The test holds the tables; the book hands out holds of their own.
    BookDatabase* inflection = nullptr;
    BookDatabase* linked = nullptr;
    int kind_requests = 0;
    Ref<DataSource> record_source(int32_t number, int32_t) override
    {
        if (number == 3 && linked)
            return Ref<DataSource>(linked);
        return nullptr;
    }
    Ref<BookDatabase> open_index(int32_t kind, int32_t*) override
    {
        ++kind_requests;
        if (kind != 6 || !inflection)
            return nullptr;
        return Ref<BookDatabase>(inflection);
    }
};

TEST(BookDictionary, InflectionTableOfTheOwnerBook)
{
    BuiltDictionary built;
    DictionaryBuilder b(1252, 0x409);
    int32_t go = b.add_headword("go");
    b.add_form(go, "went", "past");
    ASSERT_TRUE(b.build(built));

    Ref<FakeBook> maker = Ref<FakeBook>::adopt(new FakeBook());
    FakeBook* book = maker.get();
    Ref<BookDatabase> inflection = Ref<BookDatabase>::adopt(new BookDatabase());
    book->inflection = inflection.get();
    ASSERT_FALSE(book->inflection->open_index(built.db.get(), built.inflection_header));
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(built.db.get(), built.header));
    table->set_owner(book); // the table holds the book now
    maker.reset();
    PositionList list;
    EXPECT_TRUE(table->lookup_word(u"went", 4, list, false, false, true));
    EXPECT_EQ(keys_of(*table, list), std::vector<std::u16string> {u"go"});
    EXPECT_TRUE(table->lookup_word(u"went", 4, list, false, false, true));
    EXPECT_EQ(book->kind_requests, 1);
    EXPECT_EQ(table->inflection_kind(), 2);
    table.reset(); // drops its hold on the inflection table and the book
    inflection.reset();
}

TEST(BookDictionary, TextFieldsOfLinkedTables)
{
    BuiltDictionary words;
    DictionaryBuilder w(1252, 0x409);
    w.add_headword("alpha");
    w.add_headword("beta");
    ASSERT_TRUE(w.build(words, false));

    BuiltDictionary built;
    DictionaryBuilder b(1252, 0x409);
    int32_t e = b.add_headword("entry");
    b.add_value(e, 1, 256 + 9); // entry 1 of the linked table: beta
    b.add_value(e, 0, 256 + 9);
    ASSERT_TRUE(b.build(built, false));

    Ref<FakeBook> book = Ref<FakeBook>::adopt(new FakeBook());
    book->linked = words.table.get();
    built.table->set_owner(book.get());
    book.reset();
    EntryFieldCursor cursor(built.table.get(), nullptr);
    IndexPosition p;
    ASSERT_TRUE(built.table->search_key(u"entry", 5, p, false));
    cursor.move_to(p);
    FieldDescriptor field {
        9, -1, 9 | (FIELD_TEXT << 8) | (FIELD_TEXT_LINKED << 16) | (3u << 24), 2, 0};
    std::u16string text;
    uint32_t number = 0, second = 0;
    bool end = false;
    ASSERT_FALSE(cursor.field_text(field, 0, text, number, second, end));
    EXPECT_EQ(text, u"beta");
    ASSERT_FALSE(cursor.field_text(field, 1, text, number, second, end));
    EXPECT_EQ(text, u"alpha");
    ASSERT_FALSE(cursor.field_text(field, 2, text, number, second, end));
    EXPECT_TRUE(end);
    field.field_code = 9 | (FIELD_TEXT << 8) | (FIELD_TEXT_LINKED << 16) | (4u << 24);
    EXPECT_TRUE(cursor.field_text(field, 0, text, number, second, end)); // no such table
}

} // namespace
} // namespace quil
