// The library model: adding files of each kind, the hash buckets, the
// dictionaries and their selection, sizes and byte totals, folders that
// hold a path only at a separator, iterators, reading lists stored as
// NUL-terminated UTF-16, and fields written through to the annotation file
// and read back by a library started again.
#include "services/library_model.h"
#include "services/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quil {
namespace {

using test::BookFile;
using test::ScratchLibrary;
using test::text_of;
using test::utf8_of;
using test::visible_paths;

// Runs the library model against real files in a scratch folder, with a fresh store and an empty
// library for each test. Most tests write files, add them by path and then check the entry
// together with the library's totals, folders or lists, since a change to one must show in the
// others. Where persistence matters, the annotation file is opened directly or a second library
// adds the same path. The folder is declared before the library so that the bound store outlives
// it.
struct LibraryTest : ::testing::Test {
    ScratchLibrary dir;
    LibraryModel library {nullptr};

    LibraryTest() { dir.bind(library); }

    BookEntry* add(const std::string& rel) { return library.add_file(text_of(dir.path(rel))); }
    std::string title_of(BookEntry* e)
    {
        String t;
        e->title(t);
        return utf8_of(t);
    }
};

TEST_F(LibraryTest, EachKindOfFileIsAddedOrLeftOut)
{
    // Types 255 and 512 are added while 256 and 511 are not, which marks both edges of the refused
    // range.
    struct Case {
        const char* name;
        int32_t type; // book type written into the header (0: not a book)
        int32_t kind; // expected entry kind, -1 when nothing is added
        const char* title;
    } cases[] = {
        {"plain.txt", 0, KIND_TEXT_FILE, "plain"},
        {"page.html", 0, KIND_HTML_FILE, "page"},
        {"page2.HTM", 0, KIND_HTML_FILE, "page2"},
        {"notes.doc", 0, -1, ""},
        {"noext", 0, -1, ""},
        {"Book.PRC", 2, 2, "Fish &amp; Chips"},
        {"other.pdb", 517, 517, "Fish &amp; Chips"},
        {"own.quil", 255, 255, "Fish &amp; Chips"},
        {"news.prc", KIND_ENEWS, -1, ""},
        {"news256.prc", 256, -1, ""},
        {"news511.prc", 511, -1, ""},
        {"past.prc", 512, 512, "Fish &amp; Chips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.type) {
            BookFile b;
            b.title = "Fish &amp; Chips";
            b.type = uint32_t(c.type);
            dir.write_book(c.name, b);
        } else {
            dir.write_text(c.name, "some words");
        }
        BookEntry* e = add(c.name);
        if (c.kind < 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind(), c.kind);
        // A book's title comes from its header with the entity decoded, "Fish &amp; Chips"
        // becoming "Fish & Chips"; a text or HTML file takes its file name without the extension.
        std::string want = c.type ? "Fish & Chips" : c.title;
        EXPECT_EQ(title_of(e), want);
        SharedWString key;
        e->key(key);
        EXPECT_EQ(key.length(), c.type ? 5u : 0u); // "ABook"
        // A book without a dictionary index answers NO_DICTIONARY, while a plain file answers 0,
        // so the two values must not be treated as one.
        EXPECT_EQ(e->dictionary_languages(), c.type ? NO_DICTIONARY : 0);
    }
    // Three text or HTML files and four books remain; the five refused files leave no entry
    // behind.
    EXPECT_EQ(library.entry_count(), 7u);
}

TEST_F(LibraryTest, DamagedAndMissingBooksAddNothing)
{
    // The extension alone is not enough: both files are named like books, but their content cannot
    // be read as one.
    dir.write_text("damaged.prc", "not a database at all, just words");
    dir.write("short.pdb", test::Bytes(10, 0xFF));
    EXPECT_EQ(add("damaged.prc"), nullptr);
    EXPECT_EQ(add("short.pdb"), nullptr);
    EXPECT_EQ(add("missing.prc"), nullptr);
    EXPECT_EQ(library.add_file(String()), nullptr);
    EXPECT_EQ(library.entry_count(), 0u);
}

TEST_F(LibraryTest, AddingAPathAgainFindsTheEntryAndCountsItsBytesOnce)
{
    // This "My eBooks" lies directly under the scratch root, while the library folder is docs/My
    // eBooks, so the file is in no listed folder until one is added below.
    dir.write_text("My eBooks/a.txt", std::string(3000, 'a'));
    library.create_default_folders();
    BookEntry* first = add("My eBooks/a.txt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(library.total_folder_bytes(), 0); // the folder is elsewhere
    FolderRecord record;
    record.path = text_of(dir.path("My eBooks"));
    record.kind = FOLDER_KIND_ADDED;
    // The default folder holds index 0, so the new one gets 1. Adding it also counts the entries
    // that were already there, which lifts the total from 0 to 3000.
    ASSERT_EQ(library.find_or_add_folder(record), 1);
    EXPECT_EQ(library.total_folder_bytes(), 3000);
    // Adding a path again makes a hidden entry visible and returns the same entry; the total stays
    // 3000 rather than growing to 6000.
    first->set_visible(false);
    EXPECT_EQ(add("My eBooks/a.txt"), first);
    EXPECT_TRUE(first->visible());
    EXPECT_EQ(add("My eBooks/a.txt"), first);
    EXPECT_EQ(library.total_folder_bytes(), 3000);
    // A file that grew is counted at its new size, once.
    dir.write_text("My eBooks/a.txt", std::string(5000, 'a'));
    // The old size is taken out before the new one counts: 5000, not 8000.
    add("My eBooks/a.txt");
    EXPECT_EQ(library.total_folder_bytes(), 5000);
    // A file that is gone hides its entry and leaves the totals.
    std::filesystem::remove(dir.path("My eBooks/a.txt"));
    // The entry is still returned for a missing file, so a non-null result does not mean that the
    // file exists.
    EXPECT_EQ(add("My eBooks/a.txt"), first);
    EXPECT_FALSE(first->visible());
    EXPECT_EQ(library.total_folder_bytes(), 0);
    EXPECT_EQ(library.entry_count(), 1u);
}

TEST_F(LibraryTest, EntriesLiveInTheBucketOfTheirPathHashAndPathsCompareWithCase)
{
    // With 300 entries in 256 buckets at least one bucket holds several, so lookups and iteration
    // must also work inside a shared bucket.
    for (int i = 0; i < 300; ++i)
        dir.write_text("b/book" + std::to_string(i) + ".txt", "x");
    // This name differs from book0.txt only in case, so the test needs a file system that keeps
    // the two apart.
    dir.write_text("b/Book0.txt", "x");
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(add("b/book" + std::to_string(i) + ".txt"), nullptr);
    BookEntry* upper = add("b/Book0.txt");
    ASSERT_NE(upper, nullptr);
    BookEntry* lower = nullptr;
    ASSERT_TRUE(library.find_by_path(text_of(dir.path("b/book0.txt")), &lower));
    EXPECT_NE(lower, upper);
    EXPECT_EQ(library.entry_count(), 301u);
    // Iteration walks bucket 0 to 255: the low byte of each path's hash
    // never goes down, and every entry is met once.
    std::unique_ptr<LibraryIterator> it = library.iterate_all();
    uint32_t last = 0, seen = 0;
    for (BookEntry* e = it->first(); e; e = it->next(), ++seen) {
        String p;
        e->get_path(p);
        // The bucket is the low byte of the hash: a hash of 0x1234 goes to bucket 0x34, which is
        // 52.
        uint32_t bucket = p.hash() & 0xFF;
        EXPECT_LE(last, bucket);
        last = bucket;
    }
    EXPECT_EQ(seen, 301u);
}

TEST_F(LibraryTest, DictionaryLanguagesKeepTheLowTenBitsAndSelectionOrdersExactFirst)
{
    // The table's order matters, because selections answer with dictionary indexes: d912 is 0, d99
    // is 1, d97 is 2 and d0 is 3. Keeping the low ten bits turns both 0x0409 and 0x0809 into 9,
    // and 0x040C into 12.
    struct Dict {
        const char* name;
        uint16_t in, out;
    } dicts[] = {
        {"d912.prc", 0x0409, 0x040C}, // sublanguage bits dropped: 9 -> 12
        {"d99.prc", 0x0809, 0x0009}, {"d97.prc", 0x0009, 0x0007},
        {"d0.prc", 0x0000, 0x0009}, // no input language: never selected
    };
    for (const Dict& d : dicts) {
        BookFile b;
        b.dictionary = std::make_pair(d.in, d.out);
        dir.write_book(d.name, b);
        ASSERT_NE(add(d.name), nullptr);
    }
    dir.write_book("plain.prc");
    BookEntry* plain = add("plain.prc");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->dictionary_languages(), NO_DICTIONARY);
    EXPECT_FALSE(plain->is_dictionary());
    BookEntry* first = nullptr;
    library.find_by_path(text_of(dir.path("d912.prc")), &first);
    // The input language sits in the high byte and the output language in the low one: 9 and 12
    // give 0x090C.
    EXPECT_EQ(first->dictionary_languages(), 0x090C);
    EXPECT_EQ(first->input_language(), 9);
    EXPECT_EQ(first->output_language(), 12);
    // The dictionary without an input language still counts, although no selection returns it; the
    // plain book does not count.
    ASSERT_EQ(library.dictionary_count(), 4u);

    // Besides collecting the indexes, the helper checks that the return value is true exactly when
    // something was found.
    auto select = [&](int32_t in, int32_t out, char selector) {
        GrowArray<int32_t> found;
        bool any = library.select_by_code(in, out, found, selector);
        std::vector<int32_t> v;
        for (uint32_t i = 0; i < found.count(); ++i)
            v.push_back(found.at(i));
        EXPECT_EQ(any, !v.empty());
        return v;
    };
    // For 9 to 12, the comma gives the exact pair and then the other translation from 9, leaving
    // out the 9 to 9 dictionary. The dash gives only that one, and the star gives all three.
    EXPECT_EQ(select(9, 12, ','), (std::vector<int32_t> {0, 2}));
    EXPECT_EQ(select(9, 12, '-'), (std::vector<int32_t> {1}));
    EXPECT_EQ(select(9, 12, '*'), (std::vector<int32_t> {0, 1, 2}));
    // The codes asked for are masked like the stored ones, so 0x0409 and 0x080C select the same as
    // 9 and 12.
    EXPECT_EQ(select(0x0409, 0x080C, ','), (std::vector<int32_t> {0, 2}));
    // Direction counts: a 9 to 12 dictionary does not serve 12 to 9.
    EXPECT_EQ(select(12, 9, ','), (std::vector<int32_t> {}));
    String title, path;
    EXPECT_TRUE(library.dictionary_title(0, title));
    EXPECT_TRUE(library.dictionary_path(2, path));
    EXPECT_EQ(utf8_of(path), dir.path("d97.prc"));
    // Four dictionaries have indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_FALSE(library.dictionary_title(4, title));
}

TEST_F(LibraryTest, ReadingTimeAndFileSizeComeFromTheBytes)
{
    dir.write_text("t.txt", std::string(5000, 'w'));
    BookEntry* e = add("t.txt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->file_size(), 5000u);
    // Both shifts round down: 5000 bytes give a reading time of 2 and a size of 4 KB.
    EXPECT_EQ(e->reading_time(), 5000u >> 11);
    EXPECT_EQ(e->file_size_kb(), 5000u >> 10);
}

TEST_F(LibraryTest, IteratorsShowVisibleEntriesOfKindsUpTo767)
{
    // The types sit on both sides of the limits tested below: 699 ends the first range, 767 is the
    // last kind shown by default and 768 the first left out.
    for (uint32_t type : {0u, 2u, 600u, 699u, 767u, 768u, 1000u}) {
        BookFile b;
        b.type = type;
        dir.write_book("k" + std::to_string(type) + ".prc", b);
        ASSERT_NE(add("k" + std::to_string(type) + ".prc"), nullptr) << type;
    }
    dir.write_text("t.txt", "x");
    dir.write_text("h.html", "<p>x</p>");
    add("t.txt");
    BookEntry* html = add("h.html");
    std::vector<std::string> all = visible_paths(library);
    EXPECT_EQ(all.size(), 7u); // 768 and 1000 are left out
    html->set_visible(false);
    EXPECT_EQ(visible_paths(library).size(), 6u);
    // Both bounds are inclusive, as 699, 767 and 768 each fall in the range that names them.
    auto count = [&](int32_t min, int32_t max) {
        std::unique_ptr<LibraryIterator> it = library.iterate(min, max, -1);
        uint32_t n = 0;
        for (BookEntry* e = it->first(); e; e = it->next())
            ++n;
        return n;
    };
    // Kinds 0, 2, 600 and 699 make four; the HTML entry is hidden by now and counts in no range.
    EXPECT_EQ(count(0, 699), 4u);
    EXPECT_EQ(count(700, 767), 2u); // the text file and kind 767
    // The higher kinds are left out only by the default iterator; a range that names them finds
    // 768 and 1000.
    EXPECT_EQ(count(768, 2000), 2u);
}

TEST_F(LibraryTest, AFolderHoldsOnlyPathsBelowItsSeparator)
{
    // "Books" is also the beginning of "Books2", so a plain prefix comparison would put both files
    // in the first folder.
    dir.write_text("Books/a.txt", std::string(100, 'a'));
    dir.write_text("Books2/b.txt", std::string(200, 'b'));
    library.create_default_folders();
    FolderRecord books;
    books.path = text_of(dir.path("Books"));
    books.kind = FOLDER_KIND_ADDED;
    ASSERT_EQ(library.find_or_add_folder(books), 1);
    BookEntry* a = add("Books/a.txt");
    BookEntry* b = add("Books2/b.txt");
    EXPECT_EQ(a->folder_index(), 1);
    // Index 0 is also the answer for a path that lies in no listed folder, so it does not prove
    // that the file is in the library folder.
    EXPECT_EQ(b->folder_index(), 0);
    EXPECT_TRUE(a->matches_file(books.path));
    EXPECT_FALSE(b->matches_file(books.path));
    FolderRecord out;
    library.folder_at(1, out);
    // Only a.txt counts; a total of 300 would mean that Books2 had been taken in.
    EXPECT_EQ(out.byte_total, 100);
    // Removing Books never hides the entries of Books2.
    EXPECT_TRUE(library.remove_folder(books.path));
    // Removing a folder hides its entries instead of deleting them, and their folder index falls
    // back to 0.
    EXPECT_FALSE(a->visible());
    EXPECT_TRUE(b->visible());
    EXPECT_EQ(library.folder_count(), 1u);
    EXPECT_EQ(a->folder_index(), 0);
}

TEST_F(LibraryTest, ReadingListsAreStoredAsNulTerminatedUtf16AndKeptInStep)
{
    dir.write_book("a.prc");
    dir.write_book("b.prc");
    BookEntry* a = add("a.prc");
    BookEntry* b = add("b.prc");
    ASSERT_TRUE(library.add_reading_list(String(u"Fiction")));
    EXPECT_FALSE(library.add_reading_list(String(u"Fiction")));
    ASSERT_TRUE(library.add_reading_list(String(u"Later")));
    EXPECT_TRUE(a->add_to_reading_list(String(u"Fiction"), true));
    EXPECT_TRUE(a->add_to_reading_list(String(u"Later"), true));
    EXPECT_TRUE(b->add_to_reading_list(String(u"Later"), true));
    // A list named by an entry only is registered in the store.
    EXPECT_TRUE(b->add_to_reading_list(String(u"Ideas"), true));
    EXPECT_TRUE(library.has_reading_list(String(u"Ideas")));
    EXPECT_EQ(library.reading_list_count(), 3u);

    // Reads the annotation file itself, so the checks see what was written and not what the entry
    // holds in memory. The count is in UTF-16 units and includes the NULs; a missing category
    // becomes an empty string.
    auto stored = [&](const char* rel) {
        BookAnnotationFile f;
        EXPECT_FALSE(f.open(text_of(dir.path(rel)), true));
        uint32_t count = 0;
        const char16_t* text = f.book_category(count);
        return std::u16string(text ? text : u"", text ? count : 0);
    };
    // Each name is followed by its own NUL: 7 + 1 + 5 + 1 makes 14 units. The length is given
    // because the literal would otherwise end at its first NUL.
    EXPECT_EQ(stored("a.prc"), std::u16string(u"Fiction\0Later\0", 14));

    // Renamed to a name b has already: b keeps it once.
    ASSERT_TRUE(library.rename_reading_list(String(u"Later"), String(u"Ideas")));
    // b was in both Later and Ideas, so a rename that only replaced the name would leave Ideas
    // twice.
    EXPECT_EQ(b->reading_list_count(), 1u);
    EXPECT_EQ(stored("b.prc"), std::u16string(u"Ideas\0", 6));
    EXPECT_TRUE(a->in_reading_list(String(u"Ideas")));
    EXPECT_FALSE(a->in_reading_list(String(u"Later")));

    // Merged into a list that must exist.
    EXPECT_FALSE(library.merge_reading_list(String(u"Fiction"), String(u"Nowhere")));
    // a is in Fiction and, since the rename, in Ideas; the merge must drop the first without
    // repeating the second.
    ASSERT_TRUE(library.merge_reading_list(String(u"Fiction"), String(u"Ideas")));
    EXPECT_FALSE(library.has_reading_list(String(u"Fiction")));
    EXPECT_EQ(stored("a.prc"), std::u16string(u"Ideas\0", 6));

    // Deleting a list takes it out of the entries and their files as well as the store.
    ASSERT_TRUE(library.delete_reading_list(String(u"Ideas")));
    EXPECT_EQ(a->reading_list_count(), 0u);
    EXPECT_EQ(stored("a.prc"), std::u16string());
    // Renaming onto a name the store holds left it there once.
    EXPECT_EQ(library.reading_list_count(), 0u);
}

TEST_F(LibraryTest, StoredReadingListTextsSplitAtNulAndSkipEmptyNames)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lists;
    } cases[] = {
        {std::u16string(u"One\0Two\0", 8), {u"One", u"Two"}},
        {std::u16string(u"One\0\0Two\0", 9), {u"One", u"Two"}},
        {std::u16string(u"One\0Tail", 8), {u"One"}}, // the piece after the last NUL
        {std::u16string(u"", 0), {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string rel = "r" + std::to_string(n++) + ".prc";
        dir.write_book(rel);
        {
            // The file is written and closed in this scope before the book is added, so the entry
            // reads the finished text when it is created.
            BookAnnotationFile f;
            ASSERT_FALSE(f.create(text_of(dir.path(rel)), "ABook", 5, false));
            ASSERT_FALSE(f.set_book_category(c.text.data(), uint32_t(c.text.size())));
            ASSERT_FALSE(f.close());
        }
        BookEntry* e = add(rel);
        ASSERT_NE(e, nullptr);
        std::vector<std::u16string> got;
        for (uint32_t i = 0; i < e->reading_list_count(); ++i) {
            String name;
            e->reading_list_at(i, name);
            // byte_length counts bytes, two for each UTF-16 unit: "One" has 6 bytes and 3 units.
            got.emplace_back(name.wide_data(), name.byte_length() / 2);
        }
        EXPECT_EQ(got, c.lists) << rel;
        // Refreshing again gives the same lists, not a second copy.
        EXPECT_TRUE(e->refresh());
        EXPECT_EQ(e->reading_list_count(), c.lists.size());
    }
    // Adding the book was enough to register the list names found in its annotation file.
    EXPECT_TRUE(library.has_reading_list(String(u"Two")));
}

TEST_F(LibraryTest, FieldSettersWriteThroughAndARestartedLibraryReadsThemBack)
{
    dir.write_book("book.prc");
    dir.write_text("notes.txt", "plain words");
    for (const char* rel : {"book.prc", "notes.txt"}) {
        SCOPED_TRACE(rel);
        {
            BookEntry* e = add(rel);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->set_author(String(u"Ann Author")));
            // A setter returns true only when it changed something, so false here is not a failure
            // to write.
            EXPECT_FALSE(e->set_author(String(u"Ann Author"))); // unchanged
            EXPECT_TRUE(e->set_genre(String(u"Poetry")));
            EXPECT_TRUE(e->set_publisher(String(u"Press")));
            EXPECT_TRUE(e->set_isbn(String(u"978-0")));
            EXPECT_TRUE(e->set_abstract(String(u"Short.")));
            EXPECT_TRUE(e->set_cover(String(u"cover.png")));
            EXPECT_TRUE(e->set_title(String(u"Kept Title"), true));
            EXPECT_TRUE(e->set_rating(4));
            EXPECT_TRUE(e->set_read_count(7));
            EXPECT_TRUE(e->set_publishing_date(20261217));
        }
        // A new library starts without entries, so the values checked below must come from what
        // the setters wrote to disk.
        LibraryModel again(nullptr);
        dir.bind(again);
        BookEntry* e = again.add_file(text_of(dir.path(rel)));
        ASSERT_NE(e, nullptr);
        // The text getters share one signature, so a member pointer lets a single helper call any
        // of them.
        auto text = [](bool (BookEntry::*get)(String&) const, BookEntry* entry) {
            String s;
            (entry->*get)(s);
            return utf8_of(s);
        };
        EXPECT_EQ(text(&BookEntry::author, e), "Ann Author");
        EXPECT_EQ(text(&BookEntry::genre, e), "Poetry");
        EXPECT_EQ(text(&BookEntry::publisher, e), "Press");
        EXPECT_EQ(text(&BookEntry::isbn, e), "978-0");
        EXPECT_EQ(text(&BookEntry::abstract_text, e), "Short.");
        EXPECT_EQ(text(&BookEntry::cover, e), "cover.png");
        EXPECT_EQ(text(&BookEntry::title, e), "Kept Title");
        EXPECT_EQ(e->rating(), 4);
        EXPECT_EQ(e->read_count(), 7);
        EXPECT_EQ(e->publishing_date(), 20261217);
        // Without writing, the title changes in the entry only.
        EXPECT_TRUE(e->set_title(String(u"Shown"), false));
        LibraryModel third(nullptr);
        // This third library finds the earlier title, which shows that the change made with false
        // did not reach the file.
        BookEntry* f = third.add_file(text_of(dir.path(rel)));
        EXPECT_EQ(text(&BookEntry::title, f), "Kept Title");
    }
}

TEST_F(LibraryTest, ASetterWithoutAWritableFileChangesNothing)
{
    // The book is added first, while nothing is in the way; only the later writes meet the blocked
    // annotation path.
    dir.write_book("ro/book.prc");
    BookEntry* e = add("ro/book.prc");
    ASSERT_NE(e, nullptr);
    // A folder where the annotation file would go: it cannot be made.
    std::filesystem::create_directories(dir.path("ro/book.qst"));
    EXPECT_FALSE(e->set_author(String(u"Nobody")));
    EXPECT_FALSE(e->set_rating(3));
    EXPECT_FALSE(e->add_to_reading_list(String(u"List"), true));
    // The setters must leave the entry's memory alone too when the write fails, or it would show
    // values that a restart loses.
    String author;
    e->author(author);
    EXPECT_TRUE(author.is_empty());
    EXPECT_EQ(e->rating(), 0);
}

TEST_F(LibraryTest, KeysPathsAndDistinctValues)
{
    BookFile b;
    b.database_name = "KeyOne";
    dir.write_book("one.prc", b);
    b.database_name = "KeyTwo";
    dir.write_book("two.prc", b);
    BookEntry* one = add("one.prc");
    BookEntry* two = add("two.prc");
    SharedWString key;
    ASSERT_TRUE(library.key_for_path(text_of(dir.path("two.prc")), key));
    EXPECT_EQ(std::u16string(key.chars(), key.length()), u"KeyTwo");
    SharedWString path;
    ASSERT_TRUE(library.path_for_key(SharedWString(u"KeyOne"), path));
    EXPECT_EQ(
        utf8_of(String(std::u16string(path.chars(), path.length()).c_str())), dir.path("one.prc"));
    // Keys are compared with case, so "keyone" does not find "KeyOne".
    EXPECT_FALSE(library.path_for_key(SharedWString(u"keyone"), path));
    // Genres that differ only in case count as one value, so Poetry and POETRY give a single item.
    one->set_genre(String(u"Poetry"));
    two->set_genre(String(u"POETRY"));
    StringArray genres;
    library.distinct_genres(genres);
    EXPECT_EQ(genres.count(), 1u);
    one->set_language_tag(String(u"fr"));
    two->set_language_tag(String(u"de"));
    StringArray languages;
    library.distinct_languages(languages);
    EXPECT_EQ(languages.count(), 2u);
}

// Counts the calls that the library makes on the frame while it moves or deletes a document.
struct RecordingFrame : LibraryFrame {
    int closed = 0, reloaded = 0;
    void close_document() override { ++closed; }
    void reload() override { ++reloaded; }
};

TEST_F(LibraryTest, DeletingAndMovingEntriesKeepTheListsInStep)
{
    dir.write_book("a.prc");
    std::filesystem::create_directories(dir.path("shelf"));
    BookEntry* a = add("a.prc");
    // Setting the author creates a.qst beside the book, which gives the move a second file to
    // carry along.
    ASSERT_TRUE(a->set_author(String(u"Moved Along")));
    library.create_default_folders();
    FolderRecord shelf;
    shelf.path = text_of(dir.path("shelf"));
    shelf.kind = FOLDER_KIND_ADDED;
    ASSERT_EQ(library.find_or_add_folder(shelf), 1);
    RecordingFrame frame;
    ASSERT_TRUE(library.move_entry(a, 1, &frame));
    EXPECT_EQ(frame.closed, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path("shelf/a.prc")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("shelf/a.qst")));
    EXPECT_EQ(a->folder_index(), 1);
    BookEntry* found = nullptr;
    // The same entry is now found under its new path and no longer under the old one, so a pointer
    // to it survives a move.
    EXPECT_TRUE(library.find_by_path(text_of(dir.path("shelf/a.prc")), &found));
    EXPECT_EQ(found, a);
    EXPECT_FALSE(library.find_by_path(text_of(dir.path("a.prc")), &found));
    // Only folders 0 and 1 exist, so index 5 is refused.
    EXPECT_FALSE(library.move_entry(a, 5, &frame));

    // Deletion removes the entry with both of its files, so the pointer a is not used after this
    // call.
    ASSERT_TRUE(library.delete_entry(a, &frame));
    EXPECT_EQ(frame.reloaded, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path("shelf/a.prc")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("shelf/a.qst")));
    EXPECT_EQ(library.entry_count(), 0u);
    EXPECT_EQ(library.total_folder_bytes(), 0);
    EXPECT_FALSE(library.find_by_path(text_of(dir.path("shelf/a.prc")), &found));
}

TEST_F(LibraryTest, ListenersAreKeptOnce)
{
    test::RecordingListener l;
    EXPECT_FALSE(library.add_listener(nullptr));
    EXPECT_TRUE(library.add_listener(&l));
    // A second registration is refused, so one removal is enough and the next finds nothing.
    EXPECT_FALSE(library.add_listener(&l));
    EXPECT_TRUE(library.remove_listener(&l));
    EXPECT_FALSE(library.remove_listener(&l));
}

} // namespace
} // namespace quil
