// The identifiers a library entry reads from its book on first use: the key
// text (database name, ":" and unique number) and the store identifier
// text, each kept once read; text and HTML entries have neither, and a book
// that cannot be read keeps nothing. Also the default folder list.
#include "bookfile/book_identity.h"
#include "core/base/byte_order.h"
#include "services/library_model.h"
#include "services/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quil {
namespace {

using test::BookBuilder;
using test::Bytes;
using test::ScratchLibrary;
using test::text_of;
using test::utf8_of;

// Builds small books with a chosen database name, unique number and metadata, adds them to a
// scratch library and asks the entries for their identifiers. Because an entry reads its book at
// the first ask, the tests remove, cut or restore the file between asks to tell a kept value from
// a fresh read. The last two tests cover the plain key function and the folder list on their own.
constexpr uint32_t UNIQUE_ID_OFFSET = 32; // in record 0

// The name and number are patched into the finished image, after the builder has made record 0 and
// before the file bytes are built. The number is stored big-endian in four bytes.
Bytes identified_book(const std::string& database_name, uint32_t unique_id,
    std::vector<std::pair<uint32_t, Bytes>> metadata)
{
    BookBuilder builder;
    builder.text = "some text";
    builder.spec.metadata = std::move(metadata);
    test::PdbImage image = builder.image();
    image.name = database_name;
    write_u32_be(&image.records[0][UNIQUE_ID_OFFSET], unique_id);
    return image.build();
}

Bytes utf8_bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

struct BookEntryIdentityTest : ::testing::Test {
    // The scratch folder is declared before the library, so it is destroyed after it and the bound
    // store outlives the model.
    ScratchLibrary dir;
    LibraryModel library {nullptr};

    BookEntryIdentityTest() { dir.bind(library); }

    BookEntry* add(const std::string& rel) { return library.add_file(text_of(dir.path(rel))); }
};

TEST_F(BookEntryIdentityTest, KeyTextIsTheDatabaseNameAndTheUniqueNumberAndIsKept)
{
    // 4000000000 is above 2147483647, so a key that took the number as signed would show a
    // negative value here.
    dir.write("My eBooks/a.prc", identified_book("Kept Name", 4000000000u, {}));
    BookEntry* entry = add("My eBooks/a.prc");
    ASSERT_NE(entry, nullptr);
    String key;
    ASSERT_TRUE(entry->book_key(key));
    EXPECT_EQ(utf8_of(key), "Kept Name:4000000000");

    // Kept: the book going away changes nothing.
    std::filesystem::remove(dir.path("My eBooks/a.prc"));
    String again;
    ASSERT_TRUE(entry->book_key(again));
    EXPECT_EQ(utf8_of(again), "Kept Name:4000000000");
    String guid;
    // The guid is the same text as the key, and it too is answered without the file.
    ASSERT_TRUE(entry->guid(guid));
    EXPECT_EQ(utf8_of(guid), "Kept Name:4000000000");
}

TEST_F(BookEntryIdentityTest, StoreIdsTextIsTheFirstIdentifierThatIsNotEmpty)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, Bytes>> metadata;
        bool has_text;
        const char* text;
    };
    // The cases fix the order in which metadata items are preferred: 3, then 1, then 2, whatever
    // their order in the book.
    const Case cases[] = {
        {"item 3 first", {{1, utf8_bytes("one")}, {3, utf8_bytes("three")}}, true, "three"},
        {"item 1 without item 3", {{1, utf8_bytes("one")}, {2, utf8_bytes("two")}}, true, "one"},
        {"item 2 alone", {{2, utf8_bytes("two")}}, true, "two"},
        {"no identifier", {}, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string rel = "My eBooks/b" + std::to_string(n++) + ".prc";
        // Each case gets a file of its own, so no entry can answer with a text kept from an
        // earlier case.
        dir.write(rel, identified_book("B", 1, c.metadata));
        BookEntry* entry = add(rel);
        ASSERT_NE(entry, nullptr) << c.what;
        String text;
        // A readable book without identifiers still succeeds here with an empty text; only book_id
        // tells the two apart by returning false.
        ASSERT_TRUE(entry->store_ids_text(text)) << c.what;
        EXPECT_EQ(utf8_of(text), c.text) << c.what;
        String id;
        EXPECT_EQ(entry->book_id(id), c.has_text) << c.what;
        if (c.has_text) {
            EXPECT_EQ(utf8_of(id), c.text) << c.what;
        }
    }
}

TEST_F(BookEntryIdentityTest, PlainDocumentsAndUnreadableBooksAnswerFalseAndKeepNothing)
{
    dir.write_text("My eBooks/notes.txt", "plain");
    BookEntry* text = add("My eBooks/notes.txt");
    ASSERT_NE(text, nullptr);
    String out;
    EXPECT_FALSE(text->book_key(out));
    EXPECT_FALSE(text->store_ids_text(out));

    // The book is added while whole, since a damaged one would give no entry to ask.
    dir.write("My eBooks/c.prc", identified_book("C", 7, {{3, utf8_bytes("id")}}));
    BookEntry* book = add("My eBooks/c.prc");
    ASSERT_NE(book, nullptr);
    // The file is damaged before the first ask: nothing can be read, and
    // the next ask, once the book is whole again, reads it.
    const Bytes whole = identified_book("C", 7, {{3, utf8_bytes("id")}});
    dir.write("My eBooks/c.prc", Bytes(whole.begin(), whole.begin() + 40));
    // A marker value shows that a failed ask leaves the caller's string alone.
    out = text_of("unchanged");
    EXPECT_FALSE(book->book_key(out));
    EXPECT_FALSE(book->store_ids_text(out));
    EXPECT_EQ(utf8_of(out), "unchanged");
    dir.write("My eBooks/c.prc", whole);
    ASSERT_TRUE(book->book_key(out));
    EXPECT_EQ(utf8_of(out), "C:7");
    ASSERT_TRUE(book->store_ids_text(out));
    EXPECT_EQ(utf8_of(out), "id");
}

TEST(BookKeyText, MissingOrEmptyPathsFail)
{
    String out = text_of("kept");
    // The function returns zero for success, so any other value is a failure, and out must keep
    // its old text.
    EXPECT_NE(book_key_text(String(), out), 0);
    EXPECT_NE(book_key_text(text_of("/nonexistent/book.prc"), out), 0);
    EXPECT_EQ(utf8_of(out), "kept");
}

TEST_F(BookEntryIdentityTest, ResetDefaultFoldersLeavesOnlyTheLibraryFolder)
{
    FolderRecord added;
    added.path = text_of(dir.path("elsewhere"));
    added.kind = FOLDER_KIND_ADDED;
    // Adding the same folder twice succeeds both times, and the reset must still end with a single
    // record.
    ASSERT_GE(library.find_or_add_folder(added), 0);
    ASSERT_GE(library.find_or_add_folder(added), 0);
    ASSERT_TRUE(library.reset_default_folders());
    ASSERT_EQ(library.folder_count(), 1u);
    FolderRecord only;
    ASSERT_TRUE(library.folder_at(0, only));
    // The stored folder path ends with a separator, which library_path() does not have.
    EXPECT_EQ(utf8_of(only.path), dir.library_path() + "/");
    EXPECT_EQ(utf8_of(only.name), "My library");
    EXPECT_EQ(only.kind, FOLDER_KIND_LIBRARY);
}

} // namespace
} // namespace quil
