// Book navigation on books the tests build: sections, the guide and title
// from the book's head, names and header helpers, markers at a position and
// the navigation tree, with damaged navigation data failing softly.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_navigation_tree.h"
#include "bookfile/book_summary.h"
#include "bookfile/oeb_link.h"
#include "bookfile/pdb_reader.h"
#include "bookfile/tests/test_files.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "testsupport/navigation_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace quil {
namespace {

using test::BookBuilder;
using test::Bytes;
using test::PdbImage;

// Passes the length explicitly, so a zero unit inside the text is kept and no terminator is
// needed. A null chars() is replaced by an empty literal to keep a null pointer out of the
// u16string constructor.
std::u16string str(const SharedWString& s)
{
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

// Opens a built image from memory. The member order matters: image is declared before reader, so
// the bytes exist before the reader is opened on them and are destroyed after it.
struct Book {
    Bytes image;
    BookFileReader reader;
    // Stays -1 when open_memory refuses the image, because reader.open is then not called. Tests
    // compare it with BOOK_OK before they rely on the reader.
    int32_t status = -1;

    // The target is the encoding in which the reader hands out text. Most tests take the UTF-16
    // default, and some pass 1252 to check the 8-bit path.
    explicit Book(const PdbImage& img, int32_t target = CODEPAGE_UTF16)
        : image(img.build())
    {
        auto db = std::make_unique<PdbReader>();
        if (db->open_memory(image.data(), image.size()))
            status = reader.open(std::move(db), nullptr, 1252, target);
    }
};

// ---- sections ----

TEST(BookNavigation, SectionsFromTheTableOrTheWholeText)
{
    BookBuilder b;
    b.text = std::string(9000, 'a');
    {
        Book book(b.image());
        ASSERT_EQ(book.status, BOOK_OK);
        // Both start at 1 so that the expected start of 0 proves the call wrote its result.
        uint32_t s = 1, e = 1;
        ASSERT_TRUE(book.reader.section_range(0, &s, &e));
        EXPECT_EQ(s, 0u);
        EXPECT_EQ(e, 9000u);
        // Without a table the whole text is section 0, here 0 to 9000, and there is no section 1.
        EXPECT_FALSE(book.reader.section_range(1, &s, &e));
    }
    // Five sections, two per FDST record: section k lies in record k / 2.
    PdbImage img = b.image();
    // Index the first table record will get once appended. It has to be taken before the loop
    // below adds records, since record 0 must point at it.
    uint32_t first = uint32_t(img.records.size());
    // Two sections per record spread the five over three records: 0 and 1, 2 and 3, then 4 alone.
    for (Bytes& r : test::fdst_records({{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 9000}}, 2))
        img.records.push_back(r);
    // Record 0 holds the table's first record number at offset 192 and the section count at 196.
    write_u32_be(&img.records[0][192], first);
    write_u32_be(&img.records[0][196], 5);
    {
        Book book(img);
        ASSERT_EQ(book.status, BOOK_OK);
        const uint32_t expected[5][2] = {{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 9000}};
        for (uint32_t k = 0; k < 5; ++k) {
            uint32_t s = 0, e = 0;
            ASSERT_TRUE(book.reader.section_range(k, &s, &e)) << k;
            EXPECT_EQ(s, expected[k][0]);
            EXPECT_EQ(e, expected[k][1]);
        }
        uint32_t s = 0, e = 0;
        // The count is 5, so index 5 is the first one out of range.
        EXPECT_FALSE(book.reader.section_range(5, &s, &e));
    }
    // A table record without its magic fails every section.
    img.records[first][0] = 'X';
    // The book still opens, because a bad table shows up in the section lookup and not in open.
    // Section 4 fails as well, although its own entry lies two records after the damaged one.
    Book damaged(img);
    ASSERT_EQ(damaged.status, BOOK_OK);
    uint32_t s = 0, e = 0;
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_FALSE(damaged.reader.section_range(k, &s, &e)) << k;
    // A section whose FDST record is missing fails too.
    write_u32_be(&img.records[0][196], 9);
    // Puts the magic back so that the raised count of 9 is the one thing wrong. Section 4 lies in
    // record first + 2, which exists. Section 8 would lie in record first + 4, past the last
    // record at first + 2.
    img.records[first][0] = 'F';
    Book short_table(img);
    EXPECT_TRUE(short_table.reader.section_range(4, &s, &e));
    EXPECT_FALSE(short_table.reader.section_range(8, &s, &e));
}

// ---- guide, title and names ----

const char GUIDE_HEAD[]
    = "<html><head><guide>"
      "<reference title=\"Contents\" type=\"toc\" filepos=0000000300 />"
      "<reference title=\"Notes &amp; more\" type=\"notes\" href=\"notes.html\"/>"
      "<reference title=\"Go\" type=\"start\" onclick=\"oeb:redirect?x\"/>"
      "<reference title=\"Nowhere\" type=\"none\"/>"
      "<!-- <reference title=\"Comment\" filepos=1/> -->"
      "</guide>"
      "<metadata href=\"info.html\" filepos=00000200></metadata>"
      "<dc:title>The  Real\nTitle</dc:title><dc:language>fr</dc:language>"
      "</head><body><guide><reference title=\"Late\" filepos=5/></guide>"
      "<p>Body text.</p></body></html>";

// Checks which head elements become guide entries, how each one's target is chosen, and that the
// name in record 0 wins over the head's title.
TEST(BookNavigation, GuideEntriesFromTheHead)
{
    BookBuilder b;
    b.text = GUIDE_HEAD;
    Book book(b.image());
    ASSERT_EQ(book.status, BOOK_OK);
    EXPECT_TRUE(book.reader.has_list(2));
    EXPECT_TRUE(book.reader.has_list(3));
    EXPECT_FALSE(book.reader.has_list(1));
    // An unsupported list can answer -1 or 0, as kinds 4 and 7 show, so a caller should test for a
    // count above zero.
    EXPECT_EQ(book.reader.list_count(4), -1);
    EXPECT_EQ(book.reader.list_count(7), 0);
    // Three references plus the metadata element make four. The reference without any target, the
    // one inside the comment and the guide in the body are left out.
    ASSERT_EQ(book.reader.list_count(2), 4);
    struct Expect {
        const char16_t* type;
        const char16_t* title;
        const char16_t* link;
        int32_t position;
        uint32_t link_kind;
    };
    // The metadata element carries both href and filepos: the position decides the link kind,
    // while the href is still kept as link text. Leading zeros in filepos do not change the
    // number, so 0000000300 reads as 300, and the entity in the notes title is decoded.
    const Expect expected[] = {
        {u"toc", u"Contents", u"", 300, LINK_POSITION},
        {u"notes", u"Notes & more", u"notes.html", LinkTarget::USE_LINK, LINK_FILE},
        {u"start", u"Go", u"oeb:redirect?x", LinkTarget::USE_REDIRECT, LINK_REDIRECT},
        {u"eBook Info", u"eBook Info", u"info.html", 200, LINK_POSITION},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        LinkTarget item;
        ASSERT_TRUE(book.reader.list_item(i, 2, item)) << i;
        EXPECT_EQ(item.kind, 2);
        EXPECT_EQ(str(item.type), expected[i].type);
        EXPECT_EQ(str(item.title), expected[i].title);
        EXPECT_EQ(str(item.link), expected[i].link);
        EXPECT_EQ(item.position, expected[i].position);
        OebLink link = item.to_link();
        EXPECT_EQ(link.kind, expected[i].link_kind);
        // An item with a real position carries it in the link's extra field. The special values
        // USE_LINK and USE_REDIRECT mean the target is the link text instead.
        if (item.position >= 0)
            EXPECT_EQ(int32_t(link.extra), item.position);
        else
            EXPECT_EQ(str(link.text), expected[i].link);
    }
    LinkTarget item;
    EXPECT_FALSE(book.reader.list_item(4, 2, item));
    // The base search over the guide by type.
    LinkTarget found;
    // The number after the type is its length in units, 3 for "toc", and the next one picks the
    // guide list. An unknown type such as "index" makes the call return false.
    ASSERT_TRUE(book.reader.resolve_target(u"toc", 3, 2, -1, found));
    EXPECT_EQ(found.position, 300);
    EXPECT_FALSE(book.reader.resolve_target(u"index", 5, 2, -1, found));
    // The record-0 name stands; the head's language is taken when record 0
    // gave none.
    ASSERT_TRUE(book.reader.list_item(0, 3, item));
    EXPECT_EQ(str(item.title), u"A Fixture Book");
    // 0x040C is the Windows locale id for French, taken from the head's dc:language of "fr".
    EXPECT_EQ(book.reader.locale(), 0x040C);
    SharedWString title;
    ASSERT_TRUE(book.reader.title(title));
    EXPECT_EQ(str(title), u"A Fixture Book");
}

// With version 2 and an empty name in record 0, the title comes from dc:title. The same text under
// version 6 shows that the version decides this, not the missing name alone.
TEST(BookNavigation, OlderBooksTakeTheirTitleFromTheHead)
{
    BookBuilder b;
    b.spec.version = 2;
    b.spec.full_name = "";
    b.text = GUIDE_HEAD;
    Book book(b.image());
    ASSERT_EQ(book.status, BOOK_OK);
    EXPECT_EQ(book.reader.list_count(3), 1);
    LinkTarget item;
    ASSERT_TRUE(book.reader.list_item(0, 3, item));
    EXPECT_EQ(item.kind, 3);
    EXPECT_EQ(str(item.type), u"title");
    // The double space and the line break inside the element each collapse to one space.
    EXPECT_EQ(str(item.title), u"The Real Title");
    EXPECT_FALSE(book.reader.list_item(1, 3, item));
    // A version 3 book without a name gets the database name instead.
    b.spec.version = 6;
    Book newer(b.image());
    ASSERT_EQ(newer.status, BOOK_OK);
    // The count is 0, yet item 0 below still succeeds with the database name. Code that checks the
    // count first would miss this fallback.
    EXPECT_EQ(newer.reader.list_count(3), 0);
    LinkTarget named;
    ASSERT_TRUE(newer.reader.list_item(0, 3, named));
    EXPECT_EQ(str(named.title), u"Fixture_Book");
}

// Runs one title through three pairs of book encoding and target encoding to check byte decoding
// and entity decoding together.
TEST(BookNavigation, HeadTitleInEachEncoding)
{
    struct Case {
        // The encoding is the one the book declares for its text, and the target is the one the
        // reader converts to.
        uint32_t encoding;
        int32_t target;
        std::string title;
        std::u16string expected;
    };
    // In the first row the bytes C3 A9 become the single unit 00E9, and the hexadecimal entity
    // becomes the single unit 263A. The last row has equal encodings, so byte E9 simply widens to
    // 00E9.
    const Case cases[] = {
        {CODEPAGE_UTF8, CODEPAGE_UTF16, "Caf\xC3\xA9 &#x263A; &lt;1&gt;", u"Caf\u00e9 \u263a <1>"},
        {1252, CODEPAGE_UTF16, "Caf\xE9", u"Caf\u00e9"},
        {1252, 1252, "Caf\xE9", u"Caf\u00e9"}, // 8-bit blocks: units as they stand
    };
    for (const Case& c : cases) {
        BookBuilder b;
        // Version 2 and an empty full name are both needed here. With a name in record 0 the title
        // would not be read from the head.
        b.spec.version = 2;
        b.spec.full_name = "";
        b.spec.encoding = c.encoding;
        b.text = "<html><head><dc:title>" + c.title + "</dc:title></head><body>x</body></html>";
        Book book(b.image(), c.target);
        ASSERT_EQ(book.status, BOOK_OK);
        SharedWString title;
        ASSERT_TRUE(book.reader.title(title)) << c.title;
        EXPECT_EQ(str(title), c.expected) << c.title;
    }
}

TEST(BookNavigation, ContentKindOfPlainDocumentsAndBooksWithoutGuide)
{
    struct Case {
        const char* text;
        int32_t kind;
    };
    // Kind 2 needs an html element as the first tag, in either letter case, and leading spaces and
    // comments are skipped. Another tag first, plain text, empty text or a lone '<' gives kind 1.
    const Case cases[] = {{"<html><body>Hello</body></html>", 2}, {"  <!-- x --><HTML>", 2},
        {"Plain <b>bold</b> text", 1}, {"<body>no root first</body>", 1}, {"", 1}, {"a < b", 1}};
    for (const Case& c : cases) {
        Book book(test::palmdoc_document(c.text, false));
        ASSERT_EQ(book.status, BOOK_OK) << c.text;
        EXPECT_EQ(book.reader.content_kind(), c.kind) << c.text;
        EXPECT_EQ(book.reader.content_kind(), c.kind) << c.text; // kept
    }
    // Text books (type 517) never read a guide.
    BookBuilder b;
    // The text starts with an html element and holds a full guide, so the kind of 1 and the empty
    // list below come from the book type and not from the content.
    b.spec.book_type = 517;
    b.text = GUIDE_HEAD;
    Book text_book(b.image());
    EXPECT_EQ(text_book.reader.content_kind(), 1);
    EXPECT_EQ(text_book.reader.list_count(2), 0);
}

TEST(BookNavigation, NamesConversionAndLimits)
{
    BookBuilder b;
    b.text = "text";
    // Metadata record 200 supplies the value that short_name returns below.
    b.spec.metadata = {{200, test::bytes("FIX")}};
    Book book(b.image());
    ASSERT_EQ(book.status, BOOK_OK);
    SharedWString text;
    ASSERT_TRUE(book.reader.name(text));
    EXPECT_EQ(str(text), u"Fixture_Book");
    uint32_t length = 0;
    // The result is read by pointer and length, so the test does not depend on a terminator after
    // the name.
    const char* bytes = book.reader.name_bytes(&length);
    ASSERT_EQ(length, 12u);
    EXPECT_EQ(std::string(bytes, length), "Fixture_Book");
    ASSERT_TRUE(book.reader.short_name(text));
    EXPECT_EQ(str(text), u"FIX");

    // Four bytes without a terminator, so the conversion has to stop at the length it is given.
    const uint8_t cafe[] = {'c', 'a', 'f', 0xE9};
    ASSERT_TRUE(book.reader.convert_text(text, cafe, 4));
    EXPECT_EQ(str(text), u"caf\u00e9");
    Book narrow(b.image(), 1252);
    ASSERT_TRUE(narrow.reader.convert_text(text, cafe, 4));
    EXPECT_EQ(str(text), u"caf\u00e9"); // the same encoding: copied unit by unit

    EXPECT_EQ(book.reader.owner_value(), 0);
    EXPECT_EQ(book.reader.lower_limit(), 0);
    // The default upper limit of -1 means no limit: even position 1 << 30 gets status 0 until
    // set_limits is called.
    EXPECT_EQ(book.reader.upper_limit(), -1);
    EXPECT_EQ(book.reader.position_status(1u << 30), 0);
    // After this, status 6 means past the upper limit and 7 means before the lower one. The upper
    // limit itself is still inside, since 200 gives 0.
    book.reader.set_limits(100, 200);
    EXPECT_EQ(book.reader.position_status(250), 6);
    EXPECT_EQ(book.reader.position_status(50), 7);
    EXPECT_EQ(book.reader.position_status(150), 0);
    EXPECT_EQ(book.reader.position_status(200), 0);
}

TEST(BookNavigation, HeaderHelpersReadWithoutAReader)
{
    BookBuilder b;
    b.text = "text";
    b.spec.word12 = 0;
    PdbImage img = b.image();
    // Opens a database on bytes the caller keeps. Each built image below stays in its own named
    // local, so its bytes are alive as long as the database opened on them.
    auto open = [](const Bytes& bytes) {
        auto db = std::make_unique<PdbReader>();
        EXPECT_TRUE(db->open_memory(bytes.data(), bytes.size()));
        return db;
    };
    Bytes bytes = img.build();
    auto db = open(bytes);
    int32_t version = 0, type = 0, encoding = 0, pair = 0;
    // Starts at 7 so that the 0 stored in the header is seen to be written.
    uint16_t word12 = 7;
    SharedWString name, database_name, full;
    // Both header helpers return true on failure and false on success, the reverse of the reader's
    // methods, hence ASSERT_FALSE here.
    ASSERT_FALSE(read_book_summary(db.get(), &version, &type, &encoding, &name, &word12));
    EXPECT_EQ(version, 6);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(encoding, 1252);
    EXPECT_EQ(word12, 0);
    EXPECT_EQ(str(name), u"A Fixture Book");
    ASSERT_FALSE(
        read_book_title(db.get(), &type, &encoding, &pair, &word12, &database_name, &full));
    EXPECT_EQ(pair, -1); // no main word index
    EXPECT_EQ(str(database_name), u"Fixture_Book");
    EXPECT_EQ(str(full), u"A Fixture Book");

    // With a main index the languages pair up.
    write_u32_be(&img.records[0][40], 3);
    // The pair takes the low byte of each language: 0x0409 gives 09 for the high part and 0x040C
    // gives 0C for the low part, together 0x090C.
    write_u32_be(&img.records[0][96], 0x0409);
    write_u32_be(&img.records[0][100], 0x040C);
    Bytes second = img.build();
    db = open(second);
    // Outputs the caller does not want may be null.
    ASSERT_FALSE(read_book_title(db.get(), nullptr, nullptr, &pair, nullptr, nullptr, &full));
    EXPECT_EQ(pair, 0x09 << 8 | 0x0C);

    // Not a book: failure.
    img.type = "DATA";
    Bytes other = img.build();
    db = open(other);
    EXPECT_TRUE(read_book_summary(db.get(), &version, &type, &encoding, &name, &word12));
    EXPECT_TRUE(read_book_title(db.get(), &type, &encoding, &pair, &word12, &database_name, &full));
    // A null database is reported as failure as well, with all outputs null.
    EXPECT_TRUE(read_book_summary(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// The annotation file is found by swapping the book's extension for .qst, so files with another
// base name must survive.
TEST(BookNavigation, DeletingABookTakesItsAnnotationFileAlong)
{
    test::ScratchFolder folder;
    folder.write("novel.quil", test::bytes("book"));
    folder.write("novel.qst", test::bytes("notes"));
    folder.write("other.qst", test::bytes("notes"));
    EXPECT_TRUE(delete_book_files(folder.text_path("novel.quil")));
    EXPECT_FALSE(folder.exists("novel.quil"));
    EXPECT_FALSE(folder.exists("novel.qst"));
    EXPECT_TRUE(folder.exists("other.qst"));
    // No book: nothing is deleted.
    EXPECT_FALSE(delete_book_files(folder.text_path("other.quil")));
    EXPECT_TRUE(folder.exists("other.qst"));
    // A name without an extension and without an annotation file beside it still counts as a
    // successful deletion.
    folder.write("plain", test::bytes("book"));
    EXPECT_TRUE(delete_book_files(folder.text_path("plain")));
    EXPECT_FALSE(folder.exists("plain"));
}

// ---- markers ----

// Two records of 'x' with tags placed around the marker offsets.
std::string marker_text()
{
    // Two records of 4096 characters, matching the record size used in marker_book.
    std::string t(8192, 'x');
    // Overwrites as many characters as it inserts, so the text keeps its length and the other
    // offsets stay valid.
    auto put = [&](size_t at, const char* s) { t.replace(at, std::strlen(s), s); };
    put(800, "<p>");
    put(1599, "</p>");
    put(2398, "<br/>");
    put(3197, "<img src=a>");
    put(4896, "yyy>");
    return t;
}

// Builds the book, then swaps its two text records for ones that carry marker lists. The lists are
// added whatever the flags say, which lets a test with flags 0 check that the reader goes by the
// flag.
PdbImage marker_book(uint32_t flags = 0x04)
{
    BookBuilder b;
    b.spec.trailing_flags = flags;
    b.text = marker_text();
    PdbImage img = b.image();
    // Text record 0 is database record 1, since the header comes first. Marker offsets count from
    // the start of their own record, so 800 in the second record is position 4096 + 800 = 4896.
    img.records[1] = test::text_record_with(
        b.text, 0, 4096, {test::marker_list({800, 1600, 2400, 3200, 4000})});
    img.records[2] = test::text_record_with(b.text, 1, 4096, {test::marker_list({800})});
    return img;
}

// A marker inside a tag moves to the tag's '<' or to just after its '>'. Backwards picks the last
// result in the range and forwards the first, with -1 for none.
TEST(BookNavigation, MarkersSnapToElementBoundaries)
{
    Book book(marker_book());
    ASSERT_EQ(book.status, BOOK_OK);
    EXPECT_TRUE(book.reader.has_markers());
    struct Case {
        uint32_t from, to;
        bool backwards;
        int32_t expected;
    };
    // The range is tested against the moved position and its end is exclusive. Marker 2400 lies in
    // the br element at 2398 and moves to 2403, so a range ending at 2403 misses it and one ending
    // at 2404 finds it. Marker 3200 moves back to 3197 and is found in a range ending at 3198.
    const Case cases[] = {
        {0, 8192, true, 4900}, // after '>' found ahead
        {0, 4096, true, 4000}, // no element near: stays
        {0, 8192, false, 800}, // on '<'
        {801, 8192, false, 1603}, // end of a closing element
        {1604, 2403, false, -1},
        {1604, 2404, false, 2403}, // end of an empty element
        {1604, 3198, true, 3197}, // the '<' found before
        {4001, 4896, false, -1}, // the next record's marker lies past the range
        {4001, 8192, false, 4900},
        {5000, 8192, true, -1},
        {300, 300, true, -1},
        {301, 300, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(book.reader.find_marker(c.from, c.to, c.backwards), c.expected)
            << c.from << ".." << c.to << (c.backwards ? " back" : " forward");
    // Without the marker flag there are none.
    Book plain(marker_book(0));
    EXPECT_FALSE(plain.reader.has_markers());
    EXPECT_EQ(plain.reader.find_marker(0, 8192, true), -1);
}

// ---- navigation tree ----

struct TreeBook {
    PdbImage img;
    // Database index of the first tree record. The second tree record and the string record follow
    // at first + 1 and first + 2.
    uint32_t first = 0;
};

// Two tree records and a string record. Record 0 maps 0 to "Part One" (with
// children "Chapter 1" and "Chapter 2"), 1000 to "Chapter 2", 2000 to an
// untitled node; record 1 maps 3000 to "Appendix".
TreeBook tree_book()
{
    BookBuilder b;
    // The length matters: the last node's range ends at the end of the text, so "Appendix" covers
    // 3000 to 4000.
    b.text = std::string(4000, 'a');
    TreeBook t;
    t.img = b.image();
    t.first = uint32_t(t.img.records.size());
    Bytes strings;
    auto text = [&](const std::string& s) {
        // A reference holds the record number above the shift and the offset below it. Each string
        // takes a two-byte length and its characters, so the four start at 0, 10, 21 and 32.
        uint32_t ref = uint32_t(strings.size()); // string record 0, shift 16
        test::put_be16(strings, uint16_t(s.size()));
        strings.insert(strings.end(), s.begin(), s.end());
        return ref;
    };
    uint32_t part_one = text("Part One"), chapter1 = text("Chapter 1"),
             chapter2 = text("Chapter 2"), appendix = text("Appendix");
    // Record 0: head, start table (2), pairs (3), nodes from 48.
    Bytes r0(16, 0);
    // The head gives the start table's offset at 4, the reference shift at 8 and the number of
    // pairs at 12.
    write_u32_be(&r0[4], 16);
    write_u32_be(&r0[8], 16);
    write_u32_be(&r0[12], 3);
    // The start table holds the first position of each tree record, and a lookup uses it to choose
    // the record before it searches that record's pairs.
    test::put_be32(r0, 0);
    test::put_be32(r0, 3000);
    // The head takes 16 bytes, the start table 8 and the three pairs 24, which puts the first node
    // at 48. Nodes are 16 bytes each, so "Chapter 1" is at 64, "Chapter 2" at 80 and the untitled
    // node at 96.
    const uint32_t n0 = 48, n2 = 80, n3 = 96;
    for (auto [start, node] : {std::pair {0u, n0}, {1000u, n2}, {2000u, n3}}) {
        test::put_be32(r0, start);
        test::put_be32(r0, node);
    }
    // The 2 is the number of children, which follow directly in the record. The n3 is where next()
    // goes, past those children.
    test::put_node(r0, {TREE_HAS_CHILDREN, 3, 0, part_one, 2, n3});
    test::put_node(r0, {0, 1, 0, chapter1, 0, 0});
    test::put_node(r0, {TREE_FLAG, 2, 1000, chapter2, 0, 0});
    test::put_node(r0, {0, 4, 2000, TREE_NO_TEXT, 0, 0});
    Bytes r1(16, 0);
    write_u32_be(&r1[4], 16);
    write_u32_be(&r1[12], 1);
    test::put_be32(r1, 3000);
    // Record 1 of the tree, offset 24: the 16-byte head and one 8-byte pair come before the node,
    // as this record has no start table.
    test::put_be32(r1, 1u << 16 | 24);
    test::put_node(r1, {0, 5, 3000, appendix, 0, 0});
    t.img.records.push_back(r0);
    t.img.records.push_back(r1);
    t.img.records.push_back(strings);
    // Record 0 of the book names the first tree record at 200, their count at 204 and the first
    // string record at 208.
    write_u32_be(&t.img.records[0][200], t.first);
    write_u32_be(&t.img.records[0][204], 2);
    write_u32_be(&t.img.records[0][208], t.first + 2);
    return t;
}

TEST(BookNavigation, TreeNodeAtAPositionAndItsNeighbours)
{
    TreeBook t = tree_book();
    Book book(t.img);
    ASSERT_EQ(book.status, BOOK_OK);
    struct Case {
        uint32_t position;
        uint32_t start, end;
        const char16_t* text;
    };
    // A node covers positions from its own start up to the next start, even across records: 2500
    // gives 2000 to 3000, where 3000 comes from the second tree record.
    const Case cases[] = {{0, 0, 1000, u"Part One"}, {999, 0, 1000, u"Part One"},
        {1000, 1000, 2000, u"Chapter 2"}, {2500, 2000, 3000, u""}, {3000, 3000, 4000, u"Appendix"},
        {3999, 3000, 4000, u"Appendix"}};
    for (const Case& c : cases) {
        BookTreeCursor cursor;
        bool changed = false;
        uint32_t range[2] = {};
        // The fourth argument is an earlier position to compare with. The range's start lies
        // inside the range, so nothing changed, while the range's end, passed further down, lies
        // outside it and reports a change.
        ASSERT_TRUE(book.reader.tree_node_at(c.position, &cursor, &changed, c.start, range))
            << c.position;
        EXPECT_EQ(range[0], c.start);
        EXPECT_EQ(range[1], c.end);
        EXPECT_FALSE(changed);
        SharedWString text;
        ASSERT_TRUE(cursor.text(text));
        EXPECT_EQ(str(text), c.text);
        ASSERT_TRUE(book.reader.tree_node_at(c.position, &cursor, &changed, c.end, range));
        EXPECT_TRUE(changed);
    }

    BookTreeCursor cursor;
    bool changed = false;
    uint32_t range[2] = {};
    ASSERT_TRUE(book.reader.tree_node_at(10, &cursor, &changed, 5000, range));
    EXPECT_TRUE(cursor.has_children());
    EXPECT_EQ(cursor.word(), TREE_HAS_CHILDREN);
    uint32_t position = 9, count = 0;
    bool flag = true;
    cursor.values(&position, &count, &flag);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(flag);
    // The children, then past them.
    BookTreeCursor child = cursor;
    ASSERT_TRUE(child.enter());
    SharedWString text;
    child.text(text);
    EXPECT_EQ(str(text), u"Chapter 1");
    // A failed enter() leaves the cursor where it was, and the next() after it still moves from
    // "Chapter 1" to "Chapter 2".
    EXPECT_FALSE(child.enter());
    ASSERT_TRUE(child.next());
    child.text(text);
    EXPECT_EQ(str(text), u"Chapter 2");
    child.values(&position, &count, &flag);
    EXPECT_EQ(position, 1000u);
    EXPECT_TRUE(flag);
    EXPECT_FALSE(child.next()); // the last child
    ASSERT_TRUE(cursor.next());
    EXPECT_EQ(cursor.offset(), TREE_NO_TEXT);
    // A node without text succeeds with an empty string, unlike a string that cannot be read,
    // which returns false.
    ASSERT_TRUE(cursor.text(text));
    EXPECT_TRUE(text.is_empty());
    EXPECT_FALSE(cursor.next()); // end of the record
}

TEST(BookNavigation, TreeNeedsAVersion4BookAndIntactRecords)
{
    TreeBook t = tree_book();
    {
        PdbImage old = t.img;
        // Offset 36 of record 0 holds the version. The tree records stay intact, so the failed
        // lookup comes from the version alone.
        write_u32_be(&old.records[0][36], 3);
        Book book(old);
        ASSERT_EQ(book.status, BOOK_OK);
        BookTreeCursor cursor;
        EXPECT_FALSE(book.reader.tree_node_at(10, &cursor, nullptr, 0, nullptr));
    }
    struct Damage {
        uint32_t record; // relative to the first tree record
        uint32_t offset;
        uint32_t value;
    };
    // Offsets follow the layout in tree_book: in the first record 16 is the first start and 28 the
    // node reference of the first pair.
    const Damage damages[] = {
        {0, 8, 40}, // shift too large
        {0, 4, 0xFFFFFF00}, // start table outside
        {0, 12, 100000}, // more pairs than the record holds
        {0, 28, 9u << 16}, // node in a record past the tree
        {0, 28, 0xFFF0}, // node offset past the record
        {0, 16, 50}, // first start above the position
        {1, 12, 0}, // no pairs
        {2, 0, 0xFFFFFFFF}, // string lengths past the record
    };
    for (const Damage& d : damages) {
        PdbImage img = t.img;
        write_u32_be(&img.records[t.first + d.record][d.offset], d.value);
        Book book(img);
        ASSERT_EQ(book.status, BOOK_OK);
        // The first two positions use the first tree record and the last one the second, so each
        // damage is met by a lookup.
        for (uint32_t position : {10u, 1500u, 3500u}) {
            BookTreeCursor cursor;
            uint32_t range[2];
            if (book.reader.tree_node_at(position, &cursor, nullptr, 0, range)) {
                SharedWString text;
                cursor.text(text);
                // No result is checked here. The lookups may fail or succeed, but the calls must
                // return and this walk must end by itself.
                while (cursor.next())
                    cursor.text(text);
            }
        }
    }
    // A string record that is not there fails the text, not the node.
    PdbImage img = t.img;
    write_u32_be(&img.records[0][208], 0xFFF0);
    Book book(img);
    BookTreeCursor cursor;
    ASSERT_TRUE(book.reader.tree_node_at(10, &cursor, nullptr, 0, nullptr));
    SharedWString text;
    EXPECT_FALSE(cursor.text(text));
}

// Bytes flipped in the tree and string records: the node found covers the
// position asked for, its text lies inside the string record, and every walk
// over children or siblings ends inside its record (a node is 16 bytes, so
// no record here holds more than seven).
TEST(BookNavigation, FlippedNavigationRecordsStayInBounds)
{
    TreeBook t = tree_book();
    // A fixed seed, with plain remainders instead of a distribution, gives the same damage in each
    // run, so a failing round can be repeated.
    std::mt19937 rng(7);
    int found = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        PdbImage img = t.img;
        for (int k = 0; k < 4; ++k) {
            Bytes& r = img.records[t.first + rng() % 3];
            if (!r.empty())
                r[rng() % r.size()] = uint8_t(rng());
        }
        const size_t strings = img.records[t.first + 2].size();
        Book book(img);
        ASSERT_EQ(book.status, BOOK_OK);
        BookTreeCursor cursor;
        uint32_t range[2];
        bool changed = false;
        // Stays below the text length of 4000, so a lookup that fails does so because of the
        // damage and not because of the position.
        const uint32_t position = rng() % 4000;
        if (!book.reader.tree_node_at(position, &cursor, &changed, 0, range))
            continue;
        ++found;
        EXPECT_LE(range[0], position);
        EXPECT_LT(position, range[1]);
        SharedWString text;
        // The string object is reused between calls, so the empty check also proves that a failed
        // text() clears what the previous node left there.
        auto check_text = [&](const BookTreeCursor& node) {
            if (node.text(text))
                EXPECT_LE(text.length(), strings);
            else
                EXPECT_TRUE(text.is_empty());
        };
        check_text(cursor);
        BookTreeCursor child = cursor;
        int depth = 0;
        // The cap of 64 turns an endless walk into a failed check instead of a hang. The larger
        // tree record has 112 bytes, room for seven nodes, hence the bound of 8 below.
        for (; depth < 64 && child.enter(); ++depth)
            check_text(child);
        EXPECT_LT(depth, 8) << "the walk into children did not end";
        int steps = 0;
        for (; steps < 64 && cursor.next(); ++steps)
            check_text(cursor);
        EXPECT_LT(steps, 8) << "the walk over siblings did not end";
    }
    // Rounds without a node are skipped, so without this the test could pass having checked
    // nothing.
    EXPECT_GT(found, 100); // most damage still finds a node
}

} // namespace
} // namespace quil
