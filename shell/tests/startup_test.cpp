// The start-up: every process-wide service is in place after it, the check
// names each one that is not, and what is installed is the program's own
// (the entity table, the database's index tables, the string table).
#include "shell/startup.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/book_index_access.h"
#include "bookfile/content_tokens.h"
#include "bookfile/pdb_reader.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"
#include "database/book_index_tables.h"
#include "database/page_document.h"
#include "layout/document_scanner.h"
#include "layout/markup_tokenizer.h"
#include "testsupport/book_fixture.h"
#include "testsupport/platform/loaded_libraries.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

// Installs the process-wide services and checks them from outside: the list of missing names, the
// decoding of character references, a small book read and searched, and texts loaded by id. The
// services are shared by the whole process, so the fixture clears them after each test and each
// test installs what it needs itself. Clearing means handing null to each setter; a service added
// to the start-up needs its line here too, or it stays in place for the next test.
void remove_every_service()
{
    set_entity_resolver(nullptr);
    set_book_index_access(nullptr);
    set_resource_source(nullptr);
    set_content_tokenizer_factory(nullptr);
    set_scanner_factory(nullptr);
}

class StartUp : public ::testing::Test {
protected:
    void TearDown() override { remove_every_service(); }
};

TEST_F(StartUp, AfterItNoServiceIsMissing)
{
    install_process_services();
    EXPECT_EQ(missing_process_services(), std::vector<std::string> {});
}

// WebKit comes with the first web view's factory on the GTK display.
TEST_F(StartUp, AHeadlessStartLoadsNoWebEngine)
{
    // The whole installation runs first, so the libraries are looked for once the services are
    // already in place.
    install_process_services();
    EXPECT_FALSE(test::library_loaded("libquil_webkit_views"));
    EXPECT_FALSE(test::library_loaded("libwebkit2gtk"));
}

TEST_F(StartUp, TheCheckNamesEveryServiceNotInPlace)
{
    // Clearing first keeps the result independent of what was installed before. The names are
    // compared as a vector, so their order counts too.
    remove_every_service();
    EXPECT_EQ(missing_process_services(),
        (std::vector<std::string> {"entity resolver", "book index access", "resource source",
            "content tokenizer", "scanner factory"}));
    install_process_services();
    // With all services back and one taken out again, the list must hold that one name alone.
    set_book_index_access(nullptr);
    EXPECT_EQ(missing_process_services(), std::vector<std::string> {"book index access"});
}

TEST_F(StartUp, NamedReferencesDecodeThroughTheEntityTable)
{
    install_process_services();
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"caf&eacute; &hellip;", u"caf\u00E9 \u2026"},
        {u"&quot;&amp;&apos;&lt;&gt;&nbsp;", u"\"&'<>\u00A0"},
        {u"&diams;&OElig;&euro;&trade;", u"\u2666\u0152\u20AC\u2122"},
        {u"&Eacute;&EACUTE;", u"\u00C9&EACUTE;"}, // names keep their case
        {u"&nosuch;", u"&nosuch;"},
    };
    for (const Case& c : cases) {
        String out(u"");
        // An unknown name is no failure: decoding still returns true and leaves the reference in
        // the text as it stood.
        EXPECT_TRUE(decode_char_references(String(c.in.c_str()), out, false));
        // byte_length counts bytes and a UTF-16 unit takes two, so half of it is the number of
        // units. The first case decodes to 6 units, which is 12 bytes.
        EXPECT_EQ(
            std::u16string(out.wide_data() ? out.wide_data() : u"", out.byte_length() / 2), c.out)
            << std::string(c.in.begin(), c.in.end());
    }
    // One reference in 8-bit bytes goes through the same table.
    const char bytes[] = "&eacute;x";
    uint32_t length = 0;
    // The 9 bytes passed in include the trailing x. The length that comes back is 8, ampersand to
    // semicolon, which is how far a caller steps to get past the reference.
    EXPECT_EQ(decode_entity(reinterpret_cast<const uint8_t*>(bytes), 9, length), 0xE9u);
    EXPECT_EQ(length, 8u);
}

TEST_F(StartUp, TheBookReaderReachesTheDatabaseIndexTables)
{
    install_process_services();
    EXPECT_EQ(book_index_access(), &book_index_tables());
}

// A version 2 book without a name in record 0 takes its title from the head.
const std::string HEAD_BOOK
    = "<html><head><guide><reference title=\"Contents\" type=\"toc\" filepos=0000000300 />"
      "<!-- <reference filepos=1/> --></guide><dc:title>The  Real\nTitle &amp; more</dc:title>"
      "<dc:language>fr</dc:language></head>\n<body><p>Body <b>text</b>.</p></body></html>";

// The image is declared before the reader, so its bytes outlive the reader that was opened over
// them. opened stays BOOK_UNREADABLE when the database itself does not open, so one check of it
// covers both steps.
struct HeadBook {
    test::Bytes image;
    BookFileReader reader;
    int32_t opened = BOOK_UNREADABLE;
    HeadBook()
    {
        test::BookBuilder b;
        b.spec.version = 2;
        b.spec.full_name = "";
        b.text = HEAD_BOOK;
        image = b.image().build();
        auto db = std::make_unique<PdbReader>();
        if (db->open_memory(image.data(), image.size()))
            opened = reader.open(std::move(db), nullptr, 1252, CODEPAGE_UTF16);
    }
};

TEST_F(StartUp, BooksReadTheirHeadAndAreSearchedThroughTheLayoutEngine)
{
    install_process_services();
    EXPECT_EQ(content_tokenizer_factory(), &make_markup_tokenizer);
    EXPECT_EQ(scanner_factory(), &make_document_scanner);
    HeadBook book;
    ASSERT_EQ(book.opened, BOOK_OK);
    ASSERT_EQ(book.reader.status(), BOOK_OK);
    EXPECT_EQ(book.reader.content_kind(), 2);
    // The reference inside the HTML comment is not counted, which leaves the one for the contents.
    ASSERT_EQ(book.reader.list_count(2), 1);
    LinkTarget item;
    ASSERT_TRUE(book.reader.list_item(0, 2, item));
    EXPECT_EQ(item.position, 300);
    EXPECT_EQ(std::u16string(item.title.chars(), item.title.length()), u"Contents");
    ASSERT_TRUE(book.reader.list_item(0, 3, item));
    // The double space and the line break of the title each come out as one space, and its
    // character reference is decoded.
    EXPECT_EQ(std::u16string(item.title.chars(), item.title.length()), u"The Real Title & more");
    EXPECT_EQ(book.reader.locale(), 0x040C);

    std::unique_ptr<DocumentScanner> scanner(scanner_factory()(true, &book.reader));
    ASSERT_NE(scanner, nullptr);
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t end = 0;
    int32_t mode = FIND_FROM_START;
    ASSERT_TRUE(scanner->find(SharedWString(u"body text."), from, to, end, true, true, mode));
    // Offsets count the book's raw markup, not its visible text. The match ignores case and runs
    // across the closing b tag; its end lies one past the full stop.
    EXPECT_EQ(from, uint32_t(HEAD_BOOK.find("Body")));
    EXPECT_EQ(end, uint32_t(HEAD_BOOK.find(".</p>")) + 1);
}

TEST_F(StartUp, ResourceTextsComeFromTheStringTable)
{
    install_process_services();
    SharedWString text;
    ASSERT_TRUE(load_resource_wstring(5035, text));
    EXPECT_EQ(std::u16string(text.chars(), text.length()), u"File not found");
    SharedWString wide;
    ASSERT_TRUE(load_resource_wstring(5025, wide));
    EXPECT_EQ(std::u16string(wide.chars(), wide.length()), u"File corrupted");
    EXPECT_FALSE(load_resource_wstring(5036, text)); // no text of that id
    EXPECT_EQ(ResourceImage::from_bitmap(1), nullptr); // no bitmaps compiled in yet
    EXPECT_EQ(ResourceImage::from_icon(1), nullptr);
}

} // namespace
} // namespace quil
