// Book annotation files: creating and opening, the first record and its
// creation values, growth of short records, bookmark order and cursors,
// linked records, categories and cached metadata, the content stamp, saving
// through a renamed temporary file, and the copies kept before any of the
// user's data is dropped.
#include "bookfile/annotation_store.h"
#include "bookfile/display_params.h"
#include "bookfile/open_record_database.h"
#include "bookfile/tests/annotation_fixture.h"
#include "bookfile/tests/test_files.h"
#include "platform/sys/file_fault.h"
#include "platform/sys/save_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace quil {
namespace {

using test::be_words;
using test::Bytes;
using test::parse_saved;
using test::PdbImage;
using test::ScratchFolder;
using test::tagged_record;
using test::u16;
using test::units_of;
using test::word_at;

// Drives the annotation and global parameter stores through their public calls, then checks the
// result twice: through a store opened again, and through parse_saved on the raw bytes. Most store
// calls return true on failure, so EXPECT_FALSE marks success; calls that return an id give NONE
// instead. Changes reach the disk only through save(), close() or the end of the store, so tests
// do one of these before they look at the file. Later tests feed hand-built, truncated or
// bit-flipped images to the same calls and check that the old bytes survive beside the new file.
constexpr uint32_t NONE = ANNOTATION_NO_RECORD;

// Each test gets a scratch folder of its own. dir has to stay the first member, because book and
// qst are initialised from it. The book file itself is not created; only its path is used.
struct AnnotationTest : ::testing::Test {
    ScratchFolder dir;
    String book = dir.text_path("Some Book.prc");
    std::string qst = dir.path("Some Book.qst");

    // Uses EXPECT rather than ASSERT because a fatal gtest assertion cannot be used in a function
    // that returns a value. The 9 is the length of "Some Book". The store closes when the returned
    // pointer goes away.
    std::unique_ptr<BookAnnotationFile> created(bool read_only = false)
    {
        auto f = std::make_unique<BookAnnotationFile>();
        EXPECT_FALSE(f->create(book, "Some Book", 9, read_only));
        return f;
    }
    // Parses what is on disk now, so unsaved changes of an open store do not show here.
    test::SavedFile saved() { return parse_saved(dir.read("Some Book.qst")); }
    // The start words of the bookmarks behind the first record, in file order.
    std::vector<uint32_t> bookmark_starts()
    {
        std::vector<uint32_t> out;
        for (auto& r : saved().records)
            if (r.tag() == "BKMK")
                out.push_back(word_at(r.payload(), 0));
        return out;
    }
};

TEST_F(AnnotationTest, PathReplacesTheExtension)
{
    // Only a .prc extension, in either case, is replaced; any other is kept and .qst added, so
    // a.txt and a.pdb do not share a file. A dot in a folder name, as in b.d, does not count as an
    // extension, and backslashes come out as slashes.
    struct Case {
        const char* book;
        const char* expected;
    } cases[] = {
        {"/a/b/book.prc", "/a/b/book.qst"},
        {"/a/b/book.PRC", "/a/b/book.qst"},
        {"/a/b.d/book", "/a/b.d/book.qst"},
        {"/a/b/my.book.quil", "/a/b/my.book.quil.qst"},
        {"/a/b/a.txt", "/a/b/a.txt.qst"},
        {"/a/b/a.pdb", "/a/b/a.pdb.qst"},
        {"C:\\books\\x.prc", "C:/books/x.qst"},
    };
    for (const Case& c : cases) {
        String out;
        EXPECT_FALSE(resolve_annotation_path(path_from_utf8(c.book), out));
        EXPECT_EQ(path_to_utf8(out), c.expected) << c.book;
    }
    // An empty book path is refused; there is no folder or stem to build a name from.
    String out;
    EXPECT_TRUE(resolve_annotation_path(String(), out));
}

// Books of one stem in one folder keep files of their own; a file of the old
// stem-only name goes to the book that can be its only owner and is never
// replaced.
TEST_F(AnnotationTest, BooksOfOneStemKeepTheirOwnFiles)
{
    // Each row lists the files in the folder before the call and the path expected from it. In the
    // first row a.qst is renamed to a.txt.qst; in the second the .prc also lies there, so a.qst is
    // left to it.
    struct Case {
        const char* label;
        std::vector<const char*> present; // files in the folder before
        const char* book;
        const char* expected;
        bool old_file_stays; // "a.qst" still there afterwards
    } cases[] = {
        {"old file adopted", {"a.txt", "a.qst"}, "a.txt", "a.txt.qst", false},
        {"a .prc owns the old file", {"a.txt", "a.prc", "a.qst"}, "a.txt", "a.txt.qst", true},
        {"own file kept", {"a.txt", "a.qst", "a.txt.qst"}, "a.txt", "a.txt.qst", true},
        {"the .prc keeps its name", {"a.txt", "a.prc", "a.qst"}, "a.prc", "a.qst", true},
        {"nothing to adopt", {"a.pdb"}, "a.pdb", "a.pdb.qst", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string folder = "case" + std::to_string(++number) + "/";
        // Every case runs in its own folder, so files left by one row cannot change the answer of
        // the next.
        std::filesystem::create_directories(dir.path(folder));
        // Each file contains its own name, which lets the check below tell an adopted a.qst from
        // an a.txt.qst that was there before.
        for (const char* name : c.present)
            dir.write(folder + name, test::bytes(name));
        String out;
        ASSERT_FALSE(resolve_annotation_path(dir.text_path(folder + c.book), out)) << c.label;
        EXPECT_EQ(path_to_utf8(out), dir.path(folder + c.expected)) << c.label;
        EXPECT_EQ(dir.exists(folder + "a.qst"), c.old_file_stays) << c.label;
        // The adopted file is the old one; a file of the book's own is kept.
        if (dir.exists(folder + "a.txt.qst")) {
            EXPECT_EQ(dir.read(folder + "a.txt.qst"),
                test::bytes(c.old_file_stays ? "a.txt.qst" : "a.qst"))
                << c.label;
        }
    }
}

// Two books of one stem: notes written for one never show in the other.
TEST_F(AnnotationTest, NotesOfOneBookStayOutOfItsNamesake)
{
    // The .prc has to be on disk: its presence is what keeps the .txt book from adopting "Some
    // Book.qst" further down.
    dir.write("Some Book.prc", test::bytes("book"));
    {
        auto prc = created();
        ASSERT_FALSE(prc->set_book_category(u"Mine", 4));
        ASSERT_FALSE(prc->save());
    }
    dir.write("Some Book.txt", test::bytes("text"));
    BookAnnotationFile text;
    ASSERT_FALSE(text.create(dir.text_path("Some Book.txt"), "Some Book", 9, false));
    uint32_t count = 0;
    // The category "Mine" was saved in the other book's file, so a null here shows that the .txt
    // store did not read it.
    EXPECT_EQ(text.book_category(count), nullptr);
    EXPECT_TRUE(dir.exists("Some Book.qst"));
    EXPECT_TRUE(dir.exists("Some Book.txt.qst"));
}

TEST_F(AnnotationTest, OpenFailsWithoutAFileAndCreateMakesOneRecord)
{
    BookAnnotationFile f;
    // Unlike create(), open() does not make a missing file, and a failed call leaves the store
    // closed and the folder as it was.
    EXPECT_TRUE(f.open(book, false));
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(dir.exists("Some Book.qst"));

    const char* long_name = "A rather long book name that goes on";
    ASSERT_FALSE(f.create(book, long_name, uint32_t(strlen(long_name)), false));
    f.close();
    auto file = saved();
    EXPECT_EQ(file.type, "BPAR");
    EXPECT_EQ(file.creator, "QUIL");
    // The name is cut to 27 characters so that "_PAR" still fits: 31 bytes, which leaves one byte
    // of the 32-byte name field.
    EXPECT_EQ(file.name, std::string(long_name, 27) + "_PAR");
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].tag(), "BPAR");
    // 100 bytes are the 8-byte head and the 92-byte payload.
    EXPECT_EQ(file.records[0].data.size(), 100u);
    Bytes p = file.records[0].payload();
    ASSERT_EQ(p.size(), 92u);
    // The 23 creation values by word. Links and the content stamp start as NONE, the positions and
    // counters as 0; the word at offset 20 starts as 127.
    std::vector<uint32_t> expected = {NONE, 0, 0, NONE, NONE, 127, NONE, BPAR_RESERVED_28, NONE,
        NONE, NONE, NONE, 0, 0, NONE, NONE, NONE, NONE, NONE, 0, 0, NONE, NONE};
    EXPECT_EQ(p, be_words(expected));

    EXPECT_FALSE(f.open(book, true));
    EXPECT_EQ(f.content_stamp(), NONE);
    EXPECT_EQ(f.visit_counter(), 0u);
}

TEST_F(AnnotationTest, FieldsRoundTripThroughTheFile)
{
    {
        auto f = created();
        uint8_t path[] = {'E', 'B', 'A', 'R', 0, 0, 0, 1};
        EXPECT_FALSE(f->set_first_position(1234, 5, path, sizeof path));
        // A null path with length 0 stores the position alone; it reads back below as a null
        // pointer.
        EXPECT_FALSE(f->set_second_position(77, 88, nullptr, 0));
        EXPECT_FALSE(f->set_second_position_valid(true));
        EXPECT_FALSE(f->set_visit_counter(3));
        EXPECT_FALSE(f->set_library_rating(0xA));
        EXPECT_FALSE(f->set_library_publishing_date(0xB));
        EXPECT_FALSE(f->set_content_stamp(0x01020304));
        std::u16string cat = u"Fiction";
        EXPECT_FALSE(f->set_book_category(cat.data(), uint32_t(cat.size())));
        uint8_t list[] = {0, 0, 0, 9};
        EXPECT_FALSE(f->set_browser_list(list, 4));
        // The seven text setters share one signature, so a table of member pointers runs them
        // through the same check.
        struct Meta {
            bool (BookAnnotationFile::*set)(const char16_t*, uint32_t);
            const char* text;
        } metas[] = {{&BookAnnotationFile::set_author, "Ann Author"},
            {&BookAnnotationFile::set_genre, "Essays"}, {&BookAnnotationFile::set_publisher, "Pub"},
            {&BookAnnotationFile::set_abstract, "What it is about"},
            {&BookAnnotationFile::set_isbn, "0-000-00000-0"},
            {&BookAnnotationFile::set_cover, "cover.gif"},
            {&BookAnnotationFile::set_title, "The Title"}};
        for (const Meta& m : metas) {
            std::u16string t = u16(m.text);
            EXPECT_FALSE(((*f).*m.set)(t.data(), uint32_t(t.size()))) << m.text;
        }
        EXPECT_FALSE(f->save());
    }
    BookAnnotationFile f;
    // Reads come from a second store over the saved file, so values only cached in the first store
    // cannot pass.
    ASSERT_FALSE(f.open(book, true));
    uint32_t primary = 0, secondary = 0, length = 0, n = 0;
    const uint8_t* path = nullptr;
    ASSERT_FALSE(f.first_position(primary, secondary, path, length));
    EXPECT_EQ(primary, 1234u);
    EXPECT_EQ(secondary, 5u);
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(Bytes(path, path + 8), (Bytes {'E', 'B', 'A', 'R', 0, 0, 0, 1}));
    // The same variables are used again, so path must be set back to null by this call; it still
    // points at the first path.
    ASSERT_FALSE(f.second_position(primary, secondary, path, length));
    EXPECT_EQ(primary, 77u);
    EXPECT_EQ(path, nullptr);
    EXPECT_TRUE(f.second_position_valid());
    EXPECT_EQ(f.visit_counter(), 3u);
    EXPECT_EQ(f.library_rating(), 0xAu);
    EXPECT_EQ(f.library_publishing_date(), 0xBu);
    EXPECT_EQ(f.content_stamp(), 0x01020304u);
    // units_of takes n by reference, so it reads the length after the getter has set it, whichever
    // argument is evaluated first.
    EXPECT_EQ(units_of(f.book_category(n), n), u"Fiction");
    const uint8_t* list = f.browser_list(length);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(list[3], 9);
    EXPECT_EQ(units_of(f.author(n), n), u"Ann Author");
    EXPECT_EQ(units_of(f.genre(n), n), u"Essays");
    EXPECT_EQ(units_of(f.publisher(n), n), u"Pub");
    EXPECT_EQ(units_of(f.abstract(n), n), u"What it is about");
    EXPECT_EQ(units_of(f.isbn(n), n), u"0-000-00000-0");
    EXPECT_EQ(units_of(f.cover(n), n), u"cover.gif");
    EXPECT_EQ(units_of(f.title(n), n), u"The Title");
    f.close();

    // Every linked text lies in its own tagged record, stored big-endian.
    auto file = saved();
    std::vector<std::string> tags;
    for (auto& r : file.records)
        tags.push_back(r.tag());
    // Exactly one record of each tag: a second one would mean that a text was stored twice, a
    // missing one that it was never linked.
    for (const char* t : {"CATE", "AUTH", "GENR", "PUBL", "ABST", "ISBN", "COVE", "TITL"})
        EXPECT_EQ(std::count(tags.begin(), tags.end(), t), 1) << t;
    EXPECT_EQ(tags.front(), "BPAR");
    for (auto& r : file.records) {
        if (r.tag() == "TITL") {
            // Nine characters make 18 bytes. The record is padded from 26 to 28 bytes, and
            // payload() cuts the padding off by the length field.
            EXPECT_EQ(r.payload(),
                (Bytes {0, 'T', 0, 'h', 0, 'e', 0, ' ', 0, 'T', 0, 'i', 0, 't', 0, 'l', 0, 'e'}));
        }
    }
}

TEST_F(AnnotationTest, EmptyLinkedTextDeletesItsRecord)
{
    auto f = created();
    std::u16string cat = u"Poetry";
    ASSERT_FALSE(f->set_book_category(cat.data(), uint32_t(cat.size())));
    uint32_t id = NONE;
    // The word at offset 16 of the first record holds the id of the category record.
    ASSERT_FALSE(f->read_u32(ANNOTATION_FIRST_RECORD, 16, id, TAG_BPAR));
    EXPECT_NE(id, NONE);
    EXPECT_EQ(f->database()->record_count(), 2u);
    // Clearing must do both halves, delete the CATE record and set the link back to NONE; a link
    // left behind would name a record that no longer exists.
    ASSERT_FALSE(f->clear_book_category());
    ASSERT_FALSE(f->read_u32(ANNOTATION_FIRST_RECORD, 16, id, TAG_BPAR));
    EXPECT_EQ(id, NONE);
    EXPECT_EQ(f->database()->record_count(), 1u);
    // n starts at 7 so that the 0 checked below can only come from the call.
    uint32_t n = 7;
    EXPECT_EQ(f->book_category(n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST_F(AnnotationTest, WriteOverARecordOfAnotherTagFails)
{
    auto f = created();
    std::u16string t = u"x";
    uint32_t data_id = NONE;
    // An id of NONE asks for a new record, and the new id comes back in data_id.
    ASSERT_FALSE(f->write_record_text(data_id, t.data(), 1, TAG_DATA, ANNOTATION_DEFAULT_INDEX));
    // The call takes the id by reference, so a copy goes in and data_id stays usable for the
    // checks below.
    uint32_t id = data_id;
    uint8_t bytes[12] = {1, 2, 3};
    EXPECT_TRUE(f->write_record_bytes(id, bytes, 12, TAG_CATE, ANNOTATION_DEFAULT_INDEX));
    // The first record is guarded the same way: a DATA write aimed at it must fail and leave its
    // BPAR tag and length alone.
    id = ANNOTATION_FIRST_RECORD;
    EXPECT_TRUE(f->write_record_bytes(id, bytes, 12, TAG_DATA, ANNOTATION_DEFAULT_INDEX));
    EXPECT_TRUE(f->delete_record_by_id(data_id, TAG_CATE));
    uint32_t n = 0;
    // The refused write and the refused delete must both leave the old text in place.
    EXPECT_EQ(units_of(f->load_text(data_id, n, TAG_DATA), n), u"x");
    uint32_t length = 0;
    EXPECT_NE(f->load_record(0, length, TAG_BPAR), nullptr);
    EXPECT_EQ(length, BPAR_PAYLOAD);
    EXPECT_EQ(f->database()->record_count(), 2u);
}

TEST_F(AnnotationTest, FieldReadsCheckTagAndLength)
{
    auto f = created();
    uint32_t value = 0;
    // The payload has 92 bytes, so a 4-byte read fits up to offset 88: 88 + 4 = 92 passes, while
    // 89 + 4 = 93 fails.
    EXPECT_TRUE(f->read_u32(ANNOTATION_FIRST_RECORD, 92, value, TAG_BPAR));
    EXPECT_TRUE(f->read_u32(ANNOTATION_FIRST_RECORD, 89, value, TAG_BPAR));
    EXPECT_FALSE(f->read_u32(ANNOTATION_FIRST_RECORD, 88, value, TAG_BPAR));
    // The offset is fine here but the tag is not, so the read must fail.
    EXPECT_TRUE(f->read_u32(ANNOTATION_FIRST_RECORD, 0, value, TAG_GPAR));
    // No record has this id.
    EXPECT_TRUE(f->read_u32(0x123456, 0, value, TAG_BPAR));
    EXPECT_TRUE(f->write_u32(ANNOTATION_FIRST_RECORD, 90, 1, TAG_BPAR));
    uint8_t bytes[32];
    // The same limit for 32 bytes: 60 + 32 = 92 just fits, 61 + 32 = 93 does not.
    EXPECT_FALSE(f->read_32_bytes(ANNOTATION_FIRST_RECORD, 60, bytes, TAG_BPAR));
    EXPECT_TRUE(f->read_32_bytes(ANNOTATION_FIRST_RECORD, 61, bytes, TAG_BPAR));
}

// A file written by an older reader: a 28-byte first record and a 36-byte
// bookmark.
Bytes old_file()
{
    PdbImage img;
    img.type = "BPAR";
    img.name = "Old_PAR";
    img.seed = 10;
    // Seven words end just after the content stamp at offset 24; every later field of the first
    // record lies past its end.
    img.records.push_back(tagged_record("BPAR", be_words({NONE, 40, 2, NONE, NONE, 127, 0xCAFE})));
    // Nine words end at offset 36, so the four links at 36, 40, 44 and 48 are absent.
    img.records.push_back(
        tagged_record("BKMK", be_words({100, 120, 1, 2, 9, 0, NONE, NONE, NONE})));
    img.ids = {1, 2};
    return img.build();
}

TEST_F(AnnotationTest, CreateGrowsShortRecordsAndOpenLeavesThem)
{
    dir.write("Some Book.qst", old_file());
    {
        BookAnnotationFile f;
        // Opened for writing and still not grown: growth belongs to create().
        ASSERT_FALSE(f.open(book, false));
        EXPECT_EQ(f.content_stamp(), 0xCAFEu);
        EXPECT_EQ(f.visit_counter(), 0u); // beyond the short record: the default
        EXPECT_EQ(f.bookmark_tag_value(2), NONE);
        uint32_t n = 0;
        EXPECT_EQ(f.title(n), nullptr);
        EXPECT_TRUE(f.set_visit_counter(5)); // no room for it in the old record
    }
    // Closing wrote the file back as it was: open() grows nothing.
    auto file = saved();
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].payload().size(), 28u);
    EXPECT_EQ(file.records[1].payload().size(), 36u);

    // create() on an existing file keeps its contents and extends short records to the current
    // size.
    auto f = created();
    // create() has already grown the records, so a further upgrade() finds nothing left to grow.
    EXPECT_FALSE(f->upgrade());
    f->close();
    file = saved();
    ASSERT_EQ(file.records.size(), 2u);
    Bytes bpar = file.records[0].payload();
    ASSERT_EQ(bpar.size(), 92u);
    // Words the old record had are kept: the position 40 and the stamp 0xCAFE. Only words past
    // offset 24 receive creation values.
    EXPECT_EQ(word_at(bpar, 4), 40u);
    EXPECT_EQ(word_at(bpar, 24), 0xCAFEu);
    EXPECT_EQ(word_at(bpar, 28), BPAR_RESERVED_28);
    for (uint32_t off : {32u, 36u, 40u, 44u, 56u, 60u, 64u, 68u, 72u, 84u, 88u})
        EXPECT_EQ(word_at(bpar, off), NONE) << off;
    // Counters and flags grow as 0 rather than NONE, so that a book from an old file does not
    // start with a huge count.
    for (uint32_t off : {48u, 52u, 76u, 80u})
        EXPECT_EQ(word_at(bpar, off), 0u) << off;
    Bytes mark = file.records[1].payload();
    // 36 bytes grow to 52, which is 13 words; the four new ones are links and start as NONE.
    ASSERT_EQ(mark.size(), 52u);
    EXPECT_EQ(word_at(mark, 0), 100u);
    EXPECT_EQ(word_at(mark, 16), 9u);
    for (uint32_t off : {36u, 40u, 44u, 48u})
        EXPECT_EQ(word_at(mark, off), NONE) << off;
    EXPECT_EQ(file.name, "Old_PAR"); // a valid file keeps its name
    // Growth drops nothing, so no copy is set aside.
    EXPECT_FALSE(dir.exists("Some Book.qst.bak"));
}

TEST_F(AnnotationTest, BookmarksStayInBookmarkOrder)
{
    auto f = created();
    // Added out of order on purpose; each insert has to find its place among the records already
    // there.
    for (uint32_t start : {500u, 100u, 300u})
        EXPECT_NE(f->add_bookmark(start, start, 0, 0, 0, ANNOTATION_NONE), NONE);
    // Second class: by word 3, then word 2.
    EXPECT_NE(f->add_bookmark(1, 1, 7, 2, 0, ANNOTATION_AUDIO_PLACE), NONE);
    // One audio flag is enough for the second class, even together with ANNOTATION_BOOKMARK.
    EXPECT_NE(f->add_bookmark(2, 2, 3, 2, 0, ANNOTATION_BOOKMARK | ANNOTATION_AUDIO_PLACE), NONE);
    EXPECT_NE(f->add_bookmark(3, 3, 9, 1, 0, ANNOTATION_AUDIO_PLACE), NONE);
    // Added last, yet a first-class bookmark must go in front of the whole second class.
    EXPECT_NE(f->add_bookmark(50, 50, 0, 0, 0, ANNOTATION_NONE), NONE);
    std::u16string cat = u"c";
    ASSERT_FALSE(f->set_book_category(cat.data(), 1)); // inserted behind the first record
    f->close();
    auto file = saved();
    std::vector<std::string> tags;
    for (auto& r : file.records)
        tags.push_back(r.tag());
    EXPECT_EQ(tags,
        (std::vector<std::string> {
            "BPAR", "CATE", "BKMK", "BKMK", "BKMK", "BKMK", "BKMK", "BKMK", "BKMK"}));
    // The first class sorts by start: 50, 100, 300, 500. In the second, word 3 decides first, so
    // start 3 with value 1 leads; starts 2 and 1 both have 2 there, and their word 2 values 3 and
    // 7 put 2 before 1.
    EXPECT_EQ(bookmark_starts(), (std::vector<uint32_t> {50, 100, 300, 500, 3, 2, 1}));
}

TEST_F(AnnotationTest, FindBookmarkAtPositions)
{
    auto f = created();
    uint32_t a = f->add_bookmark(300, 400, 0, 0, 0, ANNOTATION_NONE);
    uint32_t b = f->add_bookmark(320, 360, 0, 0, 0, ANNOTATION_NONE);
    uint32_t c = f->add_bookmark(600, 600, 0, 0, 0, ANNOTATION_NONE);
    // Starts at 10, ahead of the others, but belongs to the second class. The search from position
    // 0 must skip it and return a.
    uint32_t s = f->add_bookmark(10, 10, 0, 0, 0, ANNOTATION_AUDIO_PLACE);
    // The end is exclusive: the bookmark at 600 is refused with end 600 and found with end 601.
    struct Case {
        uint32_t position, end, expected;
    } cases[] = {
        {350, NONE, a}, // covered by both: the earliest
        {330, NONE, a},
        {300, NONE, a}, // starts there
        {320, NONE, a}, // covered by a as well
        {450, NONE, c}, // nothing covers: the next one
        {0, NONE, a},
        {601, NONE, NONE},
        {450, 600, NONE}, // the next starts at the end limit
        {450, 601, c},
    };
    for (const Case& k : cases) {
        // A fresh cursor for each row, so no state from an earlier search can help.
        BookmarkCursor cursor;
        EXPECT_EQ(f->find_bookmark_at(k.position, k.end, cursor), k.expected) << k.position;
        EXPECT_EQ(cursor.id, k.expected);
        EXPECT_EQ(cursor.bookmark_class, 1);
    }
    BookmarkCursor cursor;
    EXPECT_EQ(f->find_bookmark_at(0, NONE, cursor), a);
    EXPECT_EQ(f->next_bookmark(cursor), b);
    EXPECT_EQ(f->next_bookmark(cursor), c);
    EXPECT_EQ(f->next_bookmark(cursor), NONE); // the second class is not walked into
    // A cursor that has reached its end stays there; asking again does not start over.
    EXPECT_EQ(f->next_bookmark(cursor), NONE);
    EXPECT_EQ(f->first_bookmark_of_second_class(cursor), s);
    EXPECT_EQ(cursor.bookmark_class, 2);
    EXPECT_EQ(f->next_bookmark(cursor), NONE);
    // The cursor finds its record again after records before it moved.
    EXPECT_EQ(f->find_bookmark_at(0, NONE, cursor), a);
    // The new bookmark at 5 sorts in front and moves a and b one place on. A cursor that
    // remembered only a record index would now return a again.
    f->add_bookmark(5, 5, 0, 0, 0, ANNOTATION_NONE);
    EXPECT_EQ(f->next_bookmark(cursor), b);
    // End limit on the walk.
    EXPECT_EQ(f->find_bookmark_at(300, 330, cursor), a);
    // The cursor keeps the limit 330 from the search: b starts at 320 and is returned, while c at
    // 600 ends the walk.
    EXPECT_EQ(f->next_bookmark(cursor), b);
    EXPECT_EQ(f->next_bookmark(cursor), NONE);
}

TEST_F(AnnotationTest, SecondClassStartsAtTheFirstOfARunOfEqualKeys)
{
    auto f = created();
    std::vector<uint32_t> ids;
    // Only the start differs, and the second class does not sort by it, so all five have equal
    // keys.
    for (int i = 0; i < 5; ++i)
        ids.push_back(f->add_bookmark(uint32_t(i), 0, 0, 0, 0, ANNOTATION_AUDIO_PLACE));
    BookmarkCursor cursor;
    uint32_t first = f->first_bookmark_of_second_class(cursor);
    uint32_t n = 0;
    // A binary search may land in the middle of an equal run. Counting all five shows that the
    // search went back to the first of them.
    for (uint32_t id = first; id != NONE; id = f->next_bookmark(cursor))
        ++n;
    EXPECT_EQ(n, 5u);
}

TEST_F(AnnotationTest, BookmarkTextsAndDeletion)
{
    auto f = created();
    uint32_t keep = f->add_bookmark(10, 20, 1, 2, 3, ANNOTATION_HIGHLIGHT);
    uint32_t id = f->add_bookmark(30, 40, 5, 6, 7, ANNOTATION_DRAWING);
    std::u16string note = u"a note", text = u"marked text", label = u"Label";
    uint8_t path[] = {1, 2, 3, 4}, raw[] = {9, 9};
    ASSERT_FALSE(f->set_bookmark_note(id, note.data(), uint32_t(note.size())));
    ASSERT_FALSE(f->set_bookmark_text(id, text.data(), uint32_t(text.size())));
    ASSERT_FALSE(f->set_bookmark_label(id, label.data(), uint32_t(label.size())));
    ASSERT_FALSE(f->set_bookmark_path(id, path, 4));
    ASSERT_FALSE(f->set_bookmark_bytes(id, raw, 2));
    ASSERT_FALSE(f->set_bookmark_tag_value(id, 77));
    // The other bookmark gets a note with the same text, so a delete that matched by content or
    // tag instead of by link would be caught.
    ASSERT_FALSE(f->set_bookmark_note(keep, note.data(), uint32_t(note.size())));
    uint32_t start, end, primary, secondary, value, n = 0;
    ASSERT_FALSE(f->read_bookmark(id, start, end, primary, secondary, value));
    EXPECT_EQ(std::vector<uint32_t>({start, end, primary, secondary, value}),
        std::vector<uint32_t>({30, 40, 5, 6, 7}));
    EXPECT_EQ(f->bookmark_kind(id), ANNOTATION_DRAWING);
    EXPECT_EQ(f->bookmark_tag_value(id), 77u);
    EXPECT_EQ(f->bookmark_tag_value(keep), NONE);
    EXPECT_EQ(units_of(f->bookmark_note(id, n), n), note);
    EXPECT_EQ(units_of(f->bookmark_label(id, n), n), label);
    String out;
    ASSERT_FALSE(f->bookmark_text(id, out));
    // The length is in bytes, two for each UTF-16 unit.
    EXPECT_EQ(std::u16string(out.wide_data(), out.byte_length() / 2), text);
    EXPECT_EQ(f->bookmark_path(id, n)[3], 4);
    EXPECT_EQ(f->bookmark_bytes(id, n)[1], 9);
    // Nine records: the first record, two bookmarks, five records linked from id (note, text,
    // label, path, bytes) and the note of keep. The tag value sits in the bookmark itself and adds
    // none.
    EXPECT_EQ(f->database()->record_count(), 9u);

    // Deleting a bookmark also deletes the records it links to: one bookmark and five linked
    // records go, so 9 becomes 3.
    ASSERT_FALSE(f->delete_bookmark(id));
    EXPECT_EQ(f->database()->record_count(), 3u); // BPAR, the kept bookmark and its note
    EXPECT_EQ(units_of(f->bookmark_note(keep, n), n), note);
    EXPECT_TRUE(f->read_bookmark(id, start, end, primary, secondary, value));
    // For a deleted id the kind is ANNOTATION_NONE, the same answer as for a plain bookmark;
    // read_bookmark is the call that tells them apart.
    EXPECT_EQ(f->bookmark_kind(id), ANNOTATION_NONE);
}

TEST_F(AnnotationTest, BookmarkTextFallsBackToTheOlderForm)
{
    auto f = created();
    uint32_t id = f->add_bookmark(1, 2, 0, 0, 0, ANNOTATION_NONE);
    // In the older form spaces are written as %20 or +; both have to come back as a space.
    std::u16string older = u"two%20words+here";
    uint32_t data = NONE;
    ASSERT_FALSE(f->write_record_text(
        data, older.data(), uint32_t(older.size()), TAG_DATA, ANNOTATION_DEFAULT_INDEX));
    // The link at offset 44 is set by hand, since set_bookmark_text stores the current form.
    ASSERT_FALSE(f->write_u32(id, 44, data, TAG_BKMK));
    String out;
    ASSERT_FALSE(f->bookmark_text(id, out));
    EXPECT_EQ(std::u16string(out.wide_data(), out.byte_length() / 2), u"two words here");
    uint32_t other = f->add_bookmark(5, 6, 0, 0, 0, ANNOTATION_NONE);
    // With neither form linked the call fails instead of returning an empty text.
    EXPECT_TRUE(f->bookmark_text(other, out));
}

TEST_F(AnnotationTest, ClearBookmarksLeavesOtherRecords)
{
    auto f = created();
    std::u16string t = u"T";
    ASSERT_FALSE(f->set_title(t.data(), 1));
    uint8_t path[] = {1, 2, 3, 4};
    ASSERT_FALSE(f->set_first_position(9, 9, path, 4));
    for (uint32_t i = 0; i < 6; ++i) {
        // Alternates the two classes and gives each bookmark a note, so clearing has to remove
        // twelve records from both parts of the file.
        uint32_t id = f->add_bookmark(
            i * 10, i * 10, 0, 0, 0, i % 2 ? ANNOTATION_AUDIO_PLACE : ANNOTATION_NONE);
        ASSERT_FALSE(f->set_bookmark_note(id, t.data(), 1));
    }
    f->clear_bookmarks();
    f->close();
    auto file = saved();
    // The path record of the first position is gone as well, which leaves only the first record
    // and the title.
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].tag(), "BPAR");
    EXPECT_EQ(file.records[1].tag(), "TITL");
    Bytes bpar = file.records[0].payload();
    // Offsets 4 and 8 hold the first position and offset 12 the link to its path; all three return
    // to their creation values.
    EXPECT_EQ(word_at(bpar, 4), 0u);
    EXPECT_EQ(word_at(bpar, 8), 0u);
    EXPECT_EQ(word_at(bpar, 12), NONE);
}

TEST_F(AnnotationTest, ContentStampKeepsTheBookmarksAsideBeforeDroppingThem)
{
    auto f = created();
    ASSERT_FALSE(f->set_content_stamp(0x11223344));
    f->add_bookmark(5, 6, 0, 0, 0, ANNOTATION_NONE);
    // The same stamp means the book is unchanged, so the bookmarks stay and no copy is made.
    EXPECT_EQ(f->check_content_stamp(0x11223344), ContentStampCheck::MATCHES);
    EXPECT_EQ(f->check_content_stamp(0x44332211), ContentStampCheck::MATCHES); // byte-reversed
    EXPECT_FALSE(dir.exists("Some Book.qst.bak"));
    EXPECT_EQ(f->database()->record_count(), 2u);

    uint32_t second = f->add_bookmark(7, 8, 0, 0, 0, ANNOTATION_NONE); // not yet saved to the file
    EXPECT_NE(second, NONE);
    uint8_t path[] = {1, 1, 1, 1};
    ASSERT_FALSE(f->set_first_position(40, 41, path, 4));
    // A different stamp means that stored positions no longer fit the text. The store writes a
    // copy first, then drops bookmarks and position and takes the new stamp.
    EXPECT_EQ(f->check_content_stamp(0x55667788), ContentStampCheck::RENEWED);
    EXPECT_EQ(f->content_stamp(), 0x55667788u);
    EXPECT_EQ(f->database()->record_count(), 1u);
    // Both start at 1 so that the zeros checked below must come from the call.
    uint32_t primary = 1, secondary = 1, length = 0;
    const uint8_t* p = nullptr;
    ASSERT_FALSE(f->first_position(primary, secondary, p, length));
    EXPECT_EQ(primary, 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(path_to_utf8(f->kept_copy()), qst + ".bak");

    // The copy is the store as it stood, unsaved bookmarks included.
    auto kept = parse_saved(dir.read("Some Book.qst.bak"));
    // Four records: the first record, the path's DATA record and both bookmarks.
    ASSERT_EQ(kept.records.size(), 4u);
    EXPECT_EQ(kept.records[1].tag(), "DATA");
    // The copy still has the old stamp and the old position 40, so it was written before anything
    // was reset.
    EXPECT_EQ(word_at(kept.records[0].payload(), 24), 0x11223344u);
    EXPECT_EQ(word_at(kept.records[0].payload(), 4), 40u);

    // Nothing to drop: no copy.
    EXPECT_EQ(f->check_content_stamp(1), ContentStampCheck::RENEWED);
    EXPECT_FALSE(dir.exists("Some Book.qst.bak.2"));
    f->add_bookmark(1, 1, 0, 0, 0, ANNOTATION_NONE);
    EXPECT_EQ(f->check_content_stamp(2), ContentStampCheck::RENEWED);
    // The name .bak is taken by the first copy, so this one gets the next free number.
    EXPECT_TRUE(dir.exists("Some Book.qst.bak.2"));
}

TEST_F(AnnotationTest, AForeignFirstRecordIsKeptAsideThenEmptied)
{
    PdbImage img;
    img.type = "BPAR";
    // A readable database, but its first record is not BPAR, so nothing in it can be addressed as
    // a book's annotations.
    img.records
        = {tagged_record("DATA", be_words({1, 2, 3})), tagged_record("BKMK", be_words({1}))};
    Bytes old = img.build();
    dir.write("Some Book.qst", old);
    // A second name for the same file on disk. If the file were replaced by a rename, the two
    // names would no longer be equivalent, even with equal bytes.
    std::filesystem::create_hard_link(qst, dir.path("link"));
    BookAnnotationFile f;
    EXPECT_TRUE(f.open(book, false));
    // A failed open leaves the very file in place (no rewrite by rename).
    EXPECT_TRUE(std::filesystem::equivalent(qst, dir.path("link")));
    EXPECT_EQ(dir.read("Some Book.qst"), old);
    // create() succeeds where open() failed: it copies the old file to .bak, then starts over with
    // an empty store.
    ASSERT_FALSE(f.create(book, "Book", 4, false));
    EXPECT_EQ(dir.read("Some Book.qst.bak"), old);
    f.close();
    auto file = saved();
    // The old BKMK record goes too; only a new first record remains, and the database name is made
    // from the name given to create().
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].tag(), "BPAR");
    EXPECT_EQ(file.name, "Book_PAR");
}

TEST_F(AnnotationTest, AnInvalidFileIsKeptAsideAndReplaced)
{
    // Shorter than the 78 bytes of header a database file starts with, so it cannot be read as
    // one.
    Bytes junk = test::bytes("this is not a palm database, but somebody's bytes");
    dir.write("Some Book.qst", junk);
    {
        BookAnnotationFile f;
        // Writable or read-only, open() refuses the file, and the check after the block shows that
        // the bytes are untouched.
        EXPECT_TRUE(f.open(book, false));
        EXPECT_TRUE(f.open(book, true));
    }
    EXPECT_EQ(dir.read("Some Book.qst"), junk);
    // An older copy is never overwritten.
    dir.write("Some Book.qst.bak", test::bytes("older copy"));
    {
        auto f = created();
        // kept_copy() names the file really used, which is .bak.2 here because .bak already
        // exists.
        EXPECT_EQ(path_to_utf8(f->kept_copy()), qst + ".bak.2");
    }
    EXPECT_EQ(dir.read("Some Book.qst.bak"), test::bytes("older copy"));
    EXPECT_EQ(dir.read("Some Book.qst.bak.2"), junk);
    auto file = saved();
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].payload().size(), 92u);
}

TEST_F(AnnotationTest, SavingWritesATemporaryFileAndRenamesIt)
{
    auto f = created();
    ASSERT_FALSE(f->save());
    Bytes first = dir.read("Some Book.qst");
    // A second name for the old file: writing in place would change it too.
    std::filesystem::create_hard_link(qst, dir.path("link.qst"));
    ASSERT_FALSE(f->set_visit_counter(42));
    ASSERT_FALSE(f->save());
    // The second name still shows the old bytes, so the save made a new file and put it in place
    // under the book's name.
    EXPECT_EQ(dir.read("link.qst"), first);
    EXPECT_NE(dir.read("Some Book.qst"), first);
    // A save that succeeds leaves no temporary file in the folder.
    EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());
    // The store stays attached to the renamed file.
    ASSERT_FALSE(f->set_visit_counter(43));
    // close() writes the pending 43, which proves that the store can save again after its file was
    // replaced.
    f->close();
    BookAnnotationFile g;
    ASSERT_FALSE(g.open(book, true));
    EXPECT_EQ(g.visit_counter(), 43u);
}

TEST_F(AnnotationTest, ReadOnlyStoresNeverWrite)
{
    // Makes a valid file to open; without one the read-only open below would have nothing to read.
    created()->close();
    Bytes before = dir.read("Some Book.qst");
    for (bool via_create : {false, true}) {
        BookAnnotationFile f;
        if (via_create)
            ASSERT_FALSE(f.create(book, "Other", 5, true));
        else
            ASSERT_FALSE(f.open(book, true));
        EXPECT_TRUE(f.read_only());
        EXPECT_TRUE(f.set_visit_counter(9));
        // A refused setter must not change the value in memory either, or readers would see a
        // count that is never saved.
        EXPECT_EQ(f.visit_counter(), 0u);
        EXPECT_EQ(f.add_bookmark(1, 2, 3, 4, 5, ANNOTATION_NOTE | ANNOTATION_HIGHLIGHT), NONE);
        std::u16string t = u"x";
        EXPECT_TRUE(f.set_title(t.data(), 1));
        // save() reports failure on a read-only store instead of pretending that something was
        // written.
        EXPECT_TRUE(f.save());
        f.close();
        EXPECT_EQ(dir.read("Some Book.qst"), before);
    }
}

// Records both callbacks, so tests can check how often and with what they were called.
struct Owner : AnnotationOwner {
    std::vector<BookAnnotationFile*> forgotten;
    void forget_annotation_file(BookAnnotationFile* store) override { forgotten.push_back(store); }
    void annotation_save_failed(const String& path) override
    {
        failed.push_back(path_to_utf8(path));
    }
    std::vector<std::string> failed;
};

TEST_F(AnnotationTest, LastReferenceClosesAndTellsTheOwner)
{
    Owner owner;
    Ref<BookAnnotationFile> f = make_counted<BookAnnotationFile>(&owner);
    ASSERT_FALSE(f->create(book, "B", 1, false));
    ASSERT_FALSE(f->set_visit_counter(11));
    Ref<BookAnnotationFile> second = f;
    // Dropping one of two references must not close the store or call the owner.
    second.reset();
    EXPECT_TRUE(owner.forgotten.empty());
    EXPECT_EQ(f->references(), 1);
    // Kept only to compare addresses; the object is gone after the reset and must not be used
    // through it.
    const BookAnnotationFile* ended = f.get();
    f.reset();
    ASSERT_EQ(owner.forgotten.size(), 1u);
    EXPECT_EQ(owner.forgotten[0], ended);
    // Closing wrote the change.
    BookAnnotationFile g;
    ASSERT_FALSE(g.open(book, true));
    EXPECT_EQ(g.visit_counter(), 11u);
    EXPECT_TRUE(g.open_default(nullptr, true));
}

// A file that cannot be written back as its last hold goes tells its owner
// once, with its path; the file on disk stays as it was last saved.
TEST_F(AnnotationTest, AFailedSaveAtTheLastReferenceIsToldOnce)
{
    Owner owner;
    Ref<BookAnnotationFile> f = make_counted<BookAnnotationFile>(&owner);
    ASSERT_FALSE(f->create(book, "B", 1, false));
    // Saved once so that there is a good file on disk, which the failed save below must leave
    // alone.
    ASSERT_FALSE(f->save());
    const auto before = dir.read("Some Book.qst");
    ASSERT_FALSE(f->set_visit_counter(11));
    {
        platform::FileFaultScope faults;
        // The fault hits the rename, the last step of a save. The new contents have not yet
        // replaced the old file at that point.
        faults.arm(platform::FileFault::RENAME, ENOSPC);
        // Dropping the last reference closes the store, and closing tries to save; the caller has
        // no return value to look at, so the owner is told.
        f.reset();
    }
    // The owner is still told to forget the store when its save fails; otherwise it would keep a
    // pointer to an object that is gone.
    EXPECT_EQ(owner.forgotten.size(), 1u);
    EXPECT_EQ(owner.failed, std::vector<std::string> {qst});
    EXPECT_EQ(dir.read("Some Book.qst"), before);
    // A read-only file has nothing to write and tells nothing.
    Ref<BookAnnotationFile> reader = make_counted<BookAnnotationFile>(&owner);
    ASSERT_FALSE(reader->open(book, true));
    {
        platform::FileFaultScope faults;
        // The same fault is armed, but a read-only store never reaches a save, so the count of
        // failures stays at 1.
        faults.arm(platform::FileFault::RENAME, ENOSPC);
        reader.reset();
    }
    EXPECT_EQ(owner.failed.size(), 1u);
}

TEST_F(AnnotationTest, ClosedStoreFailsEverything)
{
    // Never opened, so there is no database behind it. Each call has to return its failure value
    // or default without touching one.
    BookAnnotationFile f;
    uint32_t v = 0, n = 0;
    EXPECT_TRUE(f.read_u32(ANNOTATION_FIRST_RECORD, 0, v, TAG_BPAR));
    EXPECT_TRUE(f.write_u32(ANNOTATION_FIRST_RECORD, 0, 0, TAG_BPAR));
    EXPECT_EQ(f.content_stamp(), NONE);
    EXPECT_EQ(f.add_bookmark(1, 1, 1, 1, 1, ANNOTATION_BOOKMARK), NONE);
    BookmarkCursor c;
    EXPECT_EQ(f.find_bookmark_at(0, NONE, c), NONE);
    EXPECT_EQ(f.first_bookmark_of_second_class(c), NONE);
    EXPECT_EQ(f.author(n), nullptr);
    EXPECT_FALSE(f.upgrade());
    EXPECT_TRUE(f.save());
    // Returns nothing; the check is that it comes back at all on a closed store.
    f.clear_bookmarks();
}

// ---- the global parameter file ----

TEST(GlobalParameterFileTest, CategoriesAppendFindAndDelete)
{
    ScratchFolder dir;
    // An empty name gives the scratch folder itself; open_default adds the fixed file name.
    String folder = dir.text_path("");
    GlobalParameterFile g;
    ASSERT_FALSE(g.open_default(&folder, false));
    EXPECT_EQ(g.count_categories(), 0u);
    std::u16string names[] = {u"Novels", u"Poetry", u"History"};
    uint32_t ids[3];
    for (int i = 0; i < 3; ++i)
        ids[i] = g.add_category(names[i].data(), uint32_t(names[i].size()));
    EXPECT_EQ(g.count_categories(), 3u);
    EXPECT_EQ(g.find_category(u"Poetry", 6), ids[1]);
    // Only the whole text matches: "Poet" does not find "Poetry", and an empty text finds nothing.
    EXPECT_EQ(g.find_category(u"Poet", 4), NONE);
    EXPECT_EQ(g.find_category(u"", 0), NONE);
    uint32_t n = 0;
    EXPECT_EQ(units_of(g.category_text(ids[2], n), n), u"History");
    // Replaces the text under the same id, so the category keeps its place in the order.
    ASSERT_FALSE(g.set_category(ids[0], u"Stories", 7));
    ASSERT_FALSE(g.delete_category(ids[1]));
    // A second delete of the same id fails, because the record is already gone.
    EXPECT_TRUE(g.delete_category(ids[1]));
    std::vector<std::u16string> seen;
    // next_category() takes no argument: the store itself keeps the place, so two walks over one
    // store would disturb each other.
    for (uint32_t id = g.first_category(); id != NONE; id = g.next_category())
        seen.push_back(units_of(g.category_text(id, n), n));
    EXPECT_EQ(seen, (std::vector<std::u16string> {u"Stories", u"History"}));
    g.close();
    auto file = parse_saved(dir.read(GLOBAL_PARAMETER_FILE_NAME));
    EXPECT_EQ(file.type, "GPAR");
    EXPECT_EQ(file.creator, "QUIL");
    // The GPAR record and the two categories left after the delete.
    ASSERT_EQ(file.records.size(), 3u);
    EXPECT_EQ(file.records[0].tag(), "GPAR");
    EXPECT_EQ(file.records[0].payload().size(), 296u);
    EXPECT_EQ(file.records[1].tag(), "CATE");
}

// A global parameter file written by the test: the GPAR record with some
// of its link words set, and the records they may name.
Bytes general_parameters(const std::vector<std::pair<uint32_t, uint32_t>>& links,
    const std::vector<std::pair<uint32_t, Bytes>>& records)
{
    Bytes gpar(GPAR_PAYLOAD);
    // Starts from the creation values, so every link not named in links has its normal initial
    // value.
    gpar_creation_payload(gpar.data());
    // The first of each pair is a byte offset into the payload, not a word number.
    for (auto [word, id] : links)
        write_u32_be(&gpar[word], id);
    PdbImage image;
    image.type = "GPAR";
    image.records = {tagged_record("GPAR", gpar)};
    // The first record takes id 1, so the ids passed in records should be others.
    image.ids = {1};
    for (const auto& [id, record] : records) {
        image.records.push_back(record);
        image.ids.push_back(id);
    }
    return image.build();
}

std::u16string wide_text_of(const String& s)
{
    // An empty String takes its own branch, so wide_data() is not asked for text that is not
    // there.
    return s.is_empty() ? u"" : std::u16string(s.wide_data(), s.byte_length() / 2);
}

Bytes utf16_be(const std::u16string& text)
{
    Bytes out;
    for (char16_t c : text) {
        // High byte first, as the records store text: U+00E9 becomes 00 E9.
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
    return out;
}

TEST(GlobalParameterFileTest, ThePreferredDictionaryIsTheTextLinkedAtWord64)
{
    const Bytes path = utf16_be(u"/books/d\u00e9f.prc");
    const Bytes data = tagged_record("DATA", path);
    // Each failing row breaks one link of the chain: no link set, a linked record with the wrong
    // tag, or a link to id 9 that no record has. Every one must count as nothing kept, without an
    // error on open.
    struct Case {
        const char* what;
        Bytes file;
        std::u16string preferred; // empty: none kept
        std::u16string reference;
    } cases[] = {
        {"kept", general_parameters({{64, 7}}, {{7, data}}), u"/books/d\u00e9f.prc", u""},
        {"none", general_parameters({}, {{7, data}}), u"", u""},
        {"another tag", general_parameters({{64, 7}}, {{7, tagged_record("CATE", path)}}), u"",
            u""},
        {"missing record", general_parameters({{64, 9}}, {{7, data}}), u"", u""},
        // The reference text sits at word 252 of the same record.
        {"reference", general_parameters({{252, 7}}, {{7, data}}), u"", u"/books/d\u00e9f.prc"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        dir.write("g.qst", c.file);
        GlobalParameterFile g;
        ASSERT_FALSE(g.open(dir.text_path("g.qst"), true)) << c.what;
        String preferred, reference;
        // The getter returns true when there is no text, so its result has to equal whether the
        // expected text is empty.
        EXPECT_EQ(g.preferred_dictionary(preferred), c.preferred.empty()) << c.what;
        EXPECT_EQ(wide_text_of(preferred), c.preferred) << c.what;
        EXPECT_EQ(g.reference_path(reference), c.reference.empty()) << c.what;
        EXPECT_EQ(wide_text_of(reference), c.reference) << c.what;
        g.close();
        // Reading changed nothing.
        EXPECT_EQ(dir.read("g.qst"), c.file) << c.what;
    }
    // A book's annotation file has no general parameters: nothing is kept.
    BookAnnotationFile book;
    dir.write("book.prc", test::bytes("book"));
    ASSERT_FALSE(book.create(dir.text_path("book.prc"), "book", 4, false));
    // The book's own first record also reaches offset 64, and a DATA text is linked there on
    // purpose. The getter must still refuse it, because the record is tagged BPAR and not GPAR.
    ASSERT_FALSE(book.set_linked_text(ANNOTATION_FIRST_RECORD, 64, u"x", 1, TAG_BPAR, TAG_DATA));
    String preferred;
    EXPECT_TRUE(book.preferred_dictionary(preferred));
}

TEST(GlobalParameterFileTest, AForeignOrInvalidFileIsKeptAsideBeforeItIsRecreated)
{
    ScratchFolder dir;
    PdbImage foreign;
    foreign.type = "GPAR";
    foreign.records = {tagged_record("CATE", be_words({0x00410042}))};
    // Two ways to be unusable: a readable database whose first record is not GPAR, and bytes that
    // are no database.
    Bytes cases[] = {foreign.build(), test::bytes("short junk")};
    for (const Bytes& old : cases) {
        // The folder is emptied for each case, so the copy is always named .bak.
        std::filesystem::remove_all(dir.root());
        std::filesystem::create_directories(dir.root());
        dir.write("g.qst", old);
        GlobalParameterFile g;
        // A writable open() of the global file replaces what it cannot use, after keeping a copy;
        // a book's store leaves that to create().
        ASSERT_FALSE(g.open(dir.text_path("g.qst"), false));
        EXPECT_EQ(dir.read("g.qst.bak"), old);
        g.close();
        auto file = parse_saved(dir.read("g.qst"));
        ASSERT_EQ(file.records.size(), 1u);
        EXPECT_EQ(file.records[0].tag(), "GPAR");
    }
    // A missing file is simply created; a read-only open of it works too.
    GlobalParameterFile g;
    ASSERT_FALSE(g.open(dir.text_path("new.qst"), true));
    EXPECT_TRUE(g.is_open());
    EXPECT_TRUE(g.read_only());
    EXPECT_FALSE(dir.exists("new.qst.bak"));
    // The store opens read-only with default contents, but still refuses to add a category.
    EXPECT_EQ(g.add_category(u"x", 1), NONE);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Every truncation and a sample of byte flips of a real annotation file:
// nothing crashes, and whenever create() replaces what was there, the
// damaged bytes are kept beside it.
TEST(AnnotationDamage, TruncatedAndFlippedFilesAreReadSafelyAndKept)
{
    ScratchFolder dir;
    String book = dir.text_path("b.prc");
    {
        BookAnnotationFile f;
        ASSERT_FALSE(f.create(book, "b", 1, false));
        uint32_t id = f.add_bookmark(10, 20, 1, 2, 3, ANNOTATION_NONE);
        // The results are not checked here; the calls only fill the file with both bookmark
        // classes, a note and a title.
        f.set_bookmark_note(id, u"note", 4);
        f.add_bookmark(5, 5, 0, 0, 0, ANNOTATION_AUDIO_PLACE);
        f.set_title(u"title", 5);
    }
    const Bytes good = dir.read("b.qst");
    std::vector<Bytes> variants;
    // Cuts the file at lengths 0, 3, 6 and so on, so the cuts fall inside the header, the record
    // table and the record data.
    for (size_t n = 0; n < good.size(); n += 3)
        variants.emplace_back(good.begin(), good.begin() + n);
    // A fixed seed gives the same variants on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        Bytes v = good;
        // One to three flips for each variant: i = 0 gives one, i = 2 gives three.
        for (int k = 0; k < 1 + i % 3; ++k) {
            seed = seed * 1103515245 + 12345;
            // Flips a single bit; the higher bits of seed choose the byte and three lower ones the
            // bit within it.
            v[(seed >> 8) % v.size()] ^= uint8_t(1u << ((seed >> 4) & 7));
        }
        variants.push_back(v);
    }
    for (const Bytes& v : variants) {
        std::filesystem::remove_all(dir.root());
        std::filesystem::create_directories(dir.root());
        dir.write("b.qst", v);
        BookAnnotationFile f;
        // Either answer is fine for a damaged file. What matters is that a file which does open
        // can be walked to the end.
        bool readable = !f.open(book, true);
        if (readable) {
            uint32_t n = 0;
            BookmarkCursor c;
            // Record ids, links and lengths may all be damaged here; the loop must still end and
            // each read stay inside its record.
            for (uint32_t id = f.find_bookmark_at(0, NONE, c); id != NONE;
                 id = f.next_bookmark(c)) {
                String text;
                f.bookmark_text(id, text);
                f.bookmark_note(id, n);
            }
            f.title(n);
            f.content_stamp();
        }
        // create() has to succeed on any input, either by using the file or by replacing it.
        ASSERT_FALSE(f.create(book, "b", 1, false));
        // Closed first, so that the files compared below are in their final state.
        f.close();
        bool kept = dir.exists("b.qst.bak");
        if (kept) {
            EXPECT_EQ(dir.read("b.qst.bak"), v);
        }
        // Without a kept copy the old file must have been a database whose
        // records all survived.
        if (!kept && !v.empty()) {
            dir.write("orig.pdb", v);
            int32_t code = 0;
            // Opens the damaged bytes under another name, with the same creator and type the store
            // uses, to learn how many records they held.
            std::unique_ptr<RecordDatabase> orig = open_record_database(
                dir.text_path("orig.pdb"), OPEN_READ_SHARED, CREATOR_QUIL, TAG_BPAR, &code);
            std::unique_ptr<RecordDatabase> now = open_record_database(
                dir.text_path("b.qst"), OPEN_READ_SHARED, CREATOR_QUIL, TAG_BPAR, &code);
            ASSERT_TRUE(orig) << "dropped without a copy, size " << v.size();
            ASSERT_TRUE(now);
            // At least as many, not equal: create() may add a first record, but without a copy it
            // must not have dropped one.
            EXPECT_GE(now->record_count(), orig->record_count()) << "size " << v.size();
        }
    }
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Found by fuzzing: bookmark records shorter than their header are read
// only as far as they go while the order is searched.
TEST(AnnotationDamage, ShortBookmarkRecordsAreNotReadPast)
{
    ScratchFolder dir;
    PdbImage img;
    img.type = "BPAR";
    // Four shapes: a full first record, a 7-byte bookmark shorter than its own 8-byte head, one
    // with only start and end, and one of six words that reaches just to the kind at offset 20.
    img.records = {tagged_record("BPAR", Bytes(92, 0)), Bytes {'B', 'K', 'M', 'K', 0, 0, 0},
        tagged_record("BKMK", be_words({5, 9})),
        tagged_record("BKMK", be_words({50, 60, 0, 0, 0, 0x40}))};
    dir.write("b.qst", img.build());
    BookAnnotationFile f;
    ASSERT_FALSE(f.open(dir.text_path("b.prc"), true));
    BookmarkCursor c;
    // Start 5 and end 9 would cover position 6, but a bookmark too short for its kind word is not
    // taken as a match.
    EXPECT_EQ(
        f.find_bookmark_at(6, NONE, c), NONE); // the 8-byte bookmark has no room for its words
    // The short records before it must not keep the search from finding a bookmark of the second
    // class.
    EXPECT_NE(f.first_bookmark_of_second_class(c), NONE);
    EXPECT_EQ(f.bookmark_kind(2), ANNOTATION_NONE);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Growth addresses records by place: in a damaged file two records may carry
// one id, and each still gets its own defaults.
TEST(AnnotationDamage, RepeatedIdsGrowEachRecord)
{
    ScratchFolder dir;
    PdbImage img;
    img.type = "BPAR";
    // All three records have the old short lengths, 28 and 36 bytes, so create() has to grow each
    // of them.
    img.records = {tagged_record("BPAR", be_words({NONE, 0, 0, NONE, NONE, 127, 1})),
        tagged_record("BKMK", be_words({1, 1, 0, 0, 0, 0, NONE, NONE, NONE})),
        tagged_record("BKMK", be_words({2, 2, 0, 0, 0, 0, NONE, NONE, NONE}))};
    // Both bookmarks carry id 2. Growing by id would find the same record twice and leave the
    // other short.
    img.ids = {1, 2, 2};
    dir.write("b.qst", img.build());
    {
        BookAnnotationFile f;
        // The end of the block closes the store, so the grown records are on disk before they are
        // parsed.
        ASSERT_FALSE(f.create(dir.text_path("b.prc"), "b", 1, false));
    }
    auto file = parse_saved(dir.read("b.qst"));
    ASSERT_EQ(file.records.size(), 3u);
    for (int i : {1, 2}) {
        Bytes p = file.records[i].payload();
        // Both have the full 52 bytes, and each has NONE in its four new links.
        ASSERT_EQ(p.size(), 52u);
        for (uint32_t off : {36u, 40u, 44u, 48u})
            EXPECT_EQ(word_at(p, off), NONE) << i << " " << off;
    }
}

} // namespace
} // namespace quil
