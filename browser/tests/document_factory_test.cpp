// The document factory through the manager, over files the tests write: the
// kinds of document by extension and book type, the failure messages with
// reporting on and off, one document per file (a database link counting as
// a file link), databases by name, books by title, the cart page, the parts
// that links of files name, and paths into a file refused when they leave
// it.
#include "browser/document_factory.h"

#include "bookfile/annotation_store.h"
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "browser/book_documents.h"
#include "browser/cart_pages.h"
#include "browser/document_manager.h"
#include "browser/tests/frame_fixture.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "database/object_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace document_factory_test {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;

class RecordedMessages : public MessageSink {
public:
    std::vector<uint32_t> shown;
    bool show(uint32_t id, bool) override
    {
        shown.push_back(id);
        return true;
    }
    void show_failure(uint32_t id, const String& text) override
    {
        shown.push_back(id);
        failure_texts.push_back(utf16_of(text));
    }
    std::vector<std::u16string> failure_texts;
};

// The library by title, as the library model answers it.
class TitleShelf : public BookTitleLibrary {
public:
    std::vector<std::pair<std::u16string, std::string>> books;
    bool book_path_by_title(const SharedWString& title, String& path) override
    {
        for (const auto& [name, file] : books)
            if (std::u16string(title.chars(), title.length()) == name) {
                path = path_from_utf8(file);
                return true;
            }
        return false;
    }
};

// The cart pages: each page a small book written into the pages folder.
class WrittenCartPages : public CartPages {
public:
    std::vector<std::string> asked; // name and title of each cart page
    bool fail = false;

    // The reference book's record count and the three tables of each
    // interactions page asked for.
    std::vector<std::string> interactions;

    std::unique_ptr<RecordDatabase> cart_page(
        const String& pages_folder, const SharedWString& name, const SharedWString& title) override
    {
        asked.push_back(narrow(name) + "|" + narrow(title));
        return fail ? nullptr : write_page(pages_folder, "QuillstoneAutogenCart.qsg", title);
    }
    bool has_cart(const SharedWString&) override { return true; }
    std::unique_ptr<RecordDatabase> interactions_page(const String& pages_folder,
        const SharedWString& title, RecordDatabase& reference, const int32_t tables[3]) override
    {
        interactions.push_back(std::to_string(reference.record_count()) + ":"
            + std::to_string(tables[0]) + "," + std::to_string(tables[1]) + ","
            + std::to_string(tables[2]));
        return write_page(pages_folder, "QuillstoneAutogenInteractions.qsg", title);
    }

private:
    static std::unique_ptr<RecordDatabase> write_page(
        const String& pages_folder, const std::string& file, const SharedWString& title)
    {
        test::BookBuilder page;
        page.spec.book_type = 800;
        page.text = "<html><body><p>" + narrow(title) + "</p></body></html>";
        const std::string path = path_to_utf8(pages_folder) + "/" + file;
        const test::Bytes bytes = page.image().build();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, nullptr);
    }
};

OebLink file_link(const std::string& path)
{
    OebLink link;
    EXPECT_TRUE(link.parse_encoded(path_from_utf8(path)));
    return link;
}

OebLink text_link(const std::string& text)
{
    OebLink link;
    EXPECT_TRUE(link.assign(wide(text), nullptr)) << text;
    return link;
}

test::Bytes book_of_type(uint32_t type, uint32_t version = 6, uint32_t record_size = 4096)
{
    test::BookBuilder b;
    b.spec.book_type = type;
    b.spec.version = version;
    b.spec.record_size = record_size;
    b.text = "<html><body><p>A page.</p></body></html>";
    return b.image().build();
}

// An object database file with one table.
void write_database(const std::string& path)
{
    Ref<ObjectDatabase> db = make_counted<ObjectDatabase>();
    ASSERT_NE(db, nullptr);
    ASSERT_GE(db->create_table(SharedWString(u"notes")), 0);
    const std::u16string wide_path(path.begin(), path.end());
    ASSERT_TRUE(db->set_path(wide_path.c_str()));
    ASSERT_FALSE(db->save()); // false on success
}

class DocumentFactoryTest : public ::testing::Test {
protected:
    test::BookFolder folder;
    DocumentManager manager;
    RecordedMessages sink;

    void SetUp() override
    {
        manager.attach_session(&sink, path_from_utf8(folder.path("")), nullptr, nullptr, nullptr);
        manager.set_databases_folder(path_from_utf8(folder.path("database")));
    }
    // The document of the link, its failure told as a frame tells it:
    // reported (when given) says whether the manager left nothing to say.
    Ref<PageDocument> open(OebLink& link, bool* reported = nullptr)
    {
        OpenResult result = manager.get_document(link, nullptr);
        const bool told = manager.tell(result);
        if (reported)
            *reported = told;
        return std::move(result.document);
    }
};

TEST_F(DocumentFactoryTest, FilesOpenByExtensionAndBookType)
{
    enum Made { BOOK, OBJECTS, FILE_HTML, FILE_TEXT, FILE_MEDIA, NONE };
    struct Case {
        const char* name;
        test::Bytes bytes;
        Made made;
        uint32_t kind; // the link's kind afterwards
    };
    write_database(folder.path("NOTES.EBASE"));
    write_database(folder.path("dump.pdb"));
    const Case cases[] = {
        {"a.prc", book_of_type(2), BOOK, LINK_FILE},
        {"b.PDB", book_of_type(2), BOOK, LINK_FILE},
        {"c.quil", book_of_type(2), BOOK, LINK_FILE},
        {"d.qsg", book_of_type(2), BOOK, LINK_FILE},
        {"page768.prc", book_of_type(768), BOOK, LINK_COMMAND_PAGE},
        {"page1022.prc", book_of_type(1022), BOOK, LINK_COMMAND_PAGE},
        {"page1023.prc", book_of_type(1023), BOOK, LINK_FILE},
        {"NOTES.EBASE", {}, OBJECTS, LINK_FILE},
        {"dump.pdb", {}, OBJECTS, LINK_FILE},
        {"page.htm", test::bytes("<p>x</p>"), FILE_HTML, LINK_FILE},
        {"page.HTML", test::bytes("<p>x</p>"), FILE_HTML, LINK_FILE},
        {"readme.txt", test::bytes("plain"), FILE_TEXT, LINK_FILE},
        {"pic.gif", test::bytes("GIF89a"), FILE_MEDIA, LINK_FILE},
        {"pic.bmp", test::bytes("BM"), FILE_MEDIA, LINK_FILE},
        {"song.ogg", test::bytes("OggS"), FILE_MEDIA, LINK_FILE},
        {"page.xml", test::bytes("<x/>"), NONE, LINK_FILE},
        {"noextension", test::bytes("x"), NONE, LINK_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path
            = c.bytes.empty() ? folder.path(c.name) : folder.write(c.name, c.bytes);
        OebLink link = file_link(path);
        bool reported = true;
        Ref<PageDocument> d = open(link, &reported);
        EXPECT_FALSE(reported);
        EXPECT_TRUE(sink.shown.empty());
        if (c.made == NONE) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(d->link().kind, c.kind);
        EXPECT_EQ(d->manager(), &manager);
        EXPECT_EQ(d->document_kind(), c.made == OBJECTS ? 1 : 0);
        auto* file = dynamic_cast<FilePageDocument*>(d.get());
        EXPECT_EQ(dynamic_cast<BookPageDocument*>(d.get()) != nullptr, c.made == BOOK);
        EXPECT_EQ(file ? file->type() : 0,
            c.made == FILE_HTML        ? 1
                : c.made == FILE_TEXT  ? 2
                : c.made == FILE_MEDIA ? 3
                                       : 0);
        EXPECT_EQ(d->provides_data(), c.made == BOOK || c.made == FILE_MEDIA);
    }
}

TEST_F(DocumentFactoryTest, FailuresAreToldOnceWhileReportingIsOn)
{
    struct Case {
        const char* name;
        test::Bytes bytes; // empty: no file
        uint32_t message;
    };
    const Case cases[] = {
        {"absent.prc", {}, 5035},
        {"garbage.prc", test::bytes("not a database"), 5025},
        {"version1.prc", book_of_type(2, 1), 5025},
        {"tiny-records.prc", book_of_type(2, 6, 100), 5041},
        {"newer.prc", book_of_type(2, 8), 5032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path
            = c.bytes.empty() ? folder.path(c.name) : folder.write(c.name, c.bytes);
        for (bool reporting : {true, false}) {
            const LoadFlags before = manager.set_load_flags(reporting, 1);
            sink.shown.clear();
            OebLink link = file_link(path);
            bool reported = !reporting;
            EXPECT_EQ(open(link, &reported), nullptr);
            // Reported: a message was shown, or reporting is off and the
            // caller must stay silent too.
            EXPECT_TRUE(reported);
            EXPECT_EQ(sink.shown,
                reporting ? std::vector<uint32_t> {c.message} : std::vector<uint32_t> {});
            // The reason comes back with the result, told or not.
            OebLink again = file_link(path);
            const OpenResult result = manager.get_document(again, nullptr);
            EXPECT_FALSE(result.opened());
            EXPECT_EQ(result.message, c.message);
            EXPECT_EQ(result.quiet, !reporting);
            EXPECT_EQ(sink.shown.size(), reporting ? 1u : 0u) << "get_document told";
            (void)manager.exchange_load_flags(before);
        }
    }
    EXPECT_EQ(manager.document_count(), 0u);
}

TEST_F(DocumentFactoryTest, OneDocumentPerFileWhileItIsHeld)
{
    const std::string book = folder.write("novel.prc", book_of_type(2));
    OebLink first_link = file_link(book);
    Ref<PageDocument> first = open(first_link);
    ASSERT_NE(first, nullptr);
    const int32_t holds = first->references();
    // Written as typed or encoded, the same path finds the same document.
    OebLink typed;
    ASSERT_TRUE(typed.parse(wide(book), true));
    Ref<PageDocument> again = open(typed);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->references(), holds + 1);
    again.reset();
    PageDocument* const old = first.get();
    first.reset();
    EXPECT_EQ(manager.document_count(), 0u);
    OebLink third = file_link(book);
    Ref<PageDocument> reopened = open(third);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(manager.document_count(), 1u);
    (void)old;

    // A database link (kind 3) and a file link of the same text share one.
    write_database(folder.path("notes.ebase"));
    OebLink as_file = file_link(folder.path("notes.ebase"));
    Ref<PageDocument> objects = open(as_file);
    ASSERT_NE(objects, nullptr);
    OebLink as_database = file_link(folder.path("notes.ebase"));
    as_database.kind = LINK_OBJECT_DATABASE;
    EXPECT_EQ(open(as_database), objects);
}

TEST_F(DocumentFactoryTest, DatabasesByNameLieInTheDatabaseFolder)
{
    // A name not there yet is a new empty database, with no file until it
    // is saved.
    OebLink link = text_link("oeb:database?name=notes");
    ASSERT_EQ(link.kind, LINK_DATABASE_VIEW);
    Ref<PageDocument> d = open(link);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->document_kind(), 1);
    EXPECT_EQ(link.kind, LINK_FILE);
    String path;
    link.to_string(path);
    EXPECT_EQ(path_to_utf8(path), folder.path("database") + "/notes.ebase");
    EXPECT_TRUE(fs::is_directory(folder.path("database")));
    EXPECT_FALSE(fs::exists(folder.path("database/notes.ebase")));
    EXPECT_EQ(manager.open_database(text_link("oeb:database?name=notes")).get(),
        static_cast<ObjectDatabase*>(d.get()));

    // Names that would reach another folder are refused.
    for (const char* name : {"a%5Cb", "a/b", "..", ".", "..%2Fx", "c:x", ""}) {
        SCOPED_TRACE(name);
        OebLink refused = text_link(std::string("oeb:database?name=") + name);
        EXPECT_EQ(open(refused), nullptr);
        EXPECT_TRUE(sink.shown.empty());
    }
    EXPECT_EQ(manager.document_count(), 1u);
}

TEST_F(DocumentFactoryTest, ADatabaseFileThatCannotBeReadIsNeverReplaced)
{
    const std::string path = folder.write("broken.ebase", test::bytes("not a database"));
    OebLink link = file_link(path);
    link.kind = LINK_OBJECT_DATABASE;
    bool reported = false;
    EXPECT_EQ(open(link, &reported), nullptr);
    EXPECT_TRUE(reported);
    EXPECT_EQ(sink.shown, std::vector<uint32_t> {5025});
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a database");
}

TEST_F(DocumentFactoryTest, OpenDatabaseGivesOnlyDatabasesAndKeepsTheFlags)
{
    const std::string book = folder.write("novel.prc", book_of_type(2));
    write_database(folder.path("notes.ebase"));
    const LoadFlags flags {1, 0};
    (void)manager.exchange_load_flags(flags);
    EXPECT_EQ(manager.open_database(file_link(book)), nullptr);
    EXPECT_EQ(manager.exchange_load_flags(flags), flags);
    EXPECT_EQ(manager.open_database(file_link(folder.path("absent.prc"))), nullptr);
    EXPECT_TRUE(sink.shown.empty()); // quiet while it looks
    EXPECT_NE(manager.open_database(file_link(folder.path("notes.ebase"))), nullptr);
    EXPECT_EQ(manager.exchange_load_flags(flags), flags);
}

TEST_F(DocumentFactoryTest, BooksByTitleComeFromTheLibrary)
{
    TitleShelf shelf;
    const std::string book = folder.write("novel.prc", book_of_type(2));
    shelf.books.push_back({u"My Novel", book});
    manager.set_library(&shelf);

    OebLink link = text_link("oeb:redirect?title=My%20Novel");
    ASSERT_EQ(link.kind, LINK_REDIRECT);
    Ref<PageDocument> d = open(link);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(link.kind, LINK_FILE);
    OebLink direct = file_link(book);
    EXPECT_EQ(open(direct), d);
    // The library's own form of the link, by name.
    OebLink by_name = text_link("oeb:library?name=My%20Novel");
    EXPECT_EQ(open(by_name), d);

    // A title the library lacks opens nothing and says nothing.
    bool reported = false;
    OebLink unknown = text_link("oeb:redirect?title=Other");
    EXPECT_EQ(open(unknown, &reported), nullptr);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(sink.shown.empty());
    // A subpath that climbs out of what the title names, or starts at a
    // root, is refused before anything beside it is opened: here the title
    // names a folder, where the system would follow a "..".
    fs::create_directories(folder.path("shelf"));
    shelf.books.push_back({u"Shelf", folder.path("shelf")});
    write_database(folder.path("notes.ebase"));
    OebLink inside = text_link("oeb:redirect?title=Shelf&subpath=..%2Fshelf%2F..%2Fnovel.prc");
    EXPECT_EQ(open(inside), nullptr);
    // A subpath and a param lead on to the path inside and its query.
    folder.write("shelf/page.htm", test::bytes("<p>x</p>"));
    OebLink onward = text_link("oeb:redirect?title=Shelf&subpath=page%2Ehtm&param=a%3D1%26b");
    Ref<PageDocument> page = open(onward);
    ASSERT_NE(page, nullptr);
    SharedWString composed;
    ASSERT_TRUE(onward.compose(composed, true));
    OebLink back;
    ASSERT_TRUE(back.parse_link_form(composed));
    String page_path;
    back.to_string(page_path);
    EXPECT_EQ(path_to_utf8(page_path), folder.path("shelf") + "/page.htm");
    EXPECT_EQ(narrow(composed).substr(narrow(composed).find('?')), "?a=1&b");
    page.reset();
    for (const char* subpath : {"..%2Fnotes.ebase", "%2E%2E%2Fnotes.ebase", "%2Fetc%2Fpasswd",
             "a%2F..%2F..%2Fnotes.ebase"}) {
        SCOPED_TRACE(subpath);
        for (const char* title : {"My%20Novel", "Shelf"}) {
            OebLink climbing
                = text_link(std::string("oeb:redirect?title=") + title + "&subpath=" + subpath);
            EXPECT_EQ(open(climbing), nullptr) << title;
        }
    }
    EXPECT_EQ(manager.document_count(), 1u);
}

TEST_F(DocumentFactoryTest, TheInteractionsPageIsMadeFromTheReferenceBooksIndexTables)
{
    // The session keeps the reference book's path; the book's first three
    // extra indexes are the tables the page is made from, and a book that
    // lacks one of them (or is not there) gives no page.
    struct Case {
        const char* book;
        uint32_t extra[3];
        const char* asked; // what the cart pages were asked, "" for nothing
    };
    const Case cases[] = {
        {"reference.prc", {5, 6, 7}, "3:5,6,7"},
        {"no_second.prc", {5, 0xFFFF, 7}, ""},
        {"absent.prc", {5, 6, 7}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        test::BookBuilder b;
        b.text = "<html><body><p>Reference.</p></body></html>";
        test::PdbImage image = b.image();
        for (int k = 0; k < 3; ++k)
            write_u32_be(&image.records[0][56 + 4 * k], c.extra[k]);
        const std::string book = folder.path(c.book);
        if (std::string(c.book) != "absent.prc")
            folder.write(c.book, image.build());
        GlobalParameterFile session;
        ASSERT_FALSE(
            session.open(path_from_utf8(folder.path(std::string(c.book) + ".qst")), false));
        const std::u16string units(book.begin(), book.end());
        ASSERT_FALSE(session.set_linked_text(ANNOTATION_FIRST_RECORD, 252, units.data(),
            uint32_t(units.size()), TAG_GPAR, TAG_DATA));
        WrittenCartPages pages;
        manager.attach_session(&sink, path_from_utf8(folder.path("")), &session, &pages, nullptr);

        OebLink link = text_link("oeb:cart?name=interactions&action=1&title=Mixing");
        Ref<PageDocument> page = open(link);
        EXPECT_EQ(page != nullptr, *c.asked != 0);
        EXPECT_EQ(pages.interactions,
            *c.asked ? std::vector<std::string> {c.asked} : std::vector<std::string> {});
        if (page) {
            EXPECT_EQ(page->link().code, OEB_CART);
        }
        page.reset();
        manager.attach_session(&sink, path_from_utf8(folder.path("")), nullptr, nullptr, nullptr);
    }
}

TEST_F(DocumentFactoryTest, TheCartLinkWritesAndOpensTheCartPage)
{
    WrittenCartPages pages;
    manager.attach_session(&sink, path_from_utf8(folder.path("")), nullptr, &pages, nullptr);
    OebLink link = text_link("oeb:cart?name=basket&title=My%20cart");
    ASSERT_EQ(link.kind, LINK_COMMAND_PAGE);
    Ref<PageDocument> page = open(link);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pages.asked, std::vector<std::string> {"basket|My cart"});
    EXPECT_NE(dynamic_cast<BookPageDocument*>(page.get()), nullptr);
    EXPECT_EQ(page->link().code, OEB_CART);

    // An action other than the interactions opens nothing, and so do the
    // interactions without a reference book.
    for (const char* text : {"oeb:cart?name=x&action=1", "oeb:cart?name=interactions&action=1",
             "oeb:cart?name=Interactions&action=1"}) {
        OebLink other = text_link(text);
        EXPECT_EQ(open(other), nullptr) << text;
    }
    page.reset();
    pages.fail = true;
    OebLink failing = text_link("oeb:cart?name=basket&title=again");
    EXPECT_EQ(open(failing), nullptr);
    EXPECT_TRUE(sink.shown.empty());
    // The other command pages are not the manager's to make.
    for (const char* text : {"oeb:bookstore", "oeb:qst_iconlib"}) {
        OebLink other = text_link(text);
        EXPECT_EQ(open(other), nullptr) << text;
    }
}

TEST_F(DocumentFactoryTest, AMediaFileHasOneWholeFileSourceAndAMarkupFileNone)
{
    const std::string song = folder.write("song.ogg", test::bytes("OggS and the rest of it"));
    folder.write("page.htm", test::bytes("<p>x</p>"));
    Ref<DataSource> first = manager.locate(file_link(song), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.locate_text(wide(song + "$7"), nullptr, 0), first);
    ASSERT_EQ(first->raw_length(), 23u);
    // Reads past the end are cut; a read at the end fails.
    char buffer[100];
    uint32_t read = 0;
    EXPECT_TRUE(first->read_range(13, buffer, 100, &read));
    EXPECT_EQ(std::string(buffer, read), "rest of it");
    EXPECT_FALSE(first->read_range(23, buffer, 1, &read));
    EXPECT_EQ(manager.locate(file_link(folder.path("page.htm")), 0), nullptr);
}

TEST_F(DocumentFactoryTest, PathsRunningPastAFileStayInsideIt)
{
    // A plain file with no parts: a path past it names nothing inside.
    const std::string book = folder.write("novel.prc", book_of_type(2));
    write_database(folder.path("notes.ebase"));
    for (const std::string rest : {"/images/b.gif", "/../notes.ebase", "/%2E%2E/notes.ebase",
             "//etc/passwd", "/a/../../notes.ebase"}) {
        SCOPED_TRACE(rest);
        OebLink link;
        ASSERT_TRUE(link.parse(wide(book + rest), true));
        bool reported = false;
        EXPECT_EQ(open(link, &reported), nullptr);
        EXPECT_FALSE(reported);
    }
    EXPECT_TRUE(sink.shown.empty());
    // Nothing but the book was opened for them (the refused ones not even
    // that).
    EXPECT_LE(manager.document_count(), 1u);
    // A fragment after the book's own path and separator is the book's.
    OebLink marked;
    ASSERT_TRUE(marked.assign(wide(book + "/$3"), nullptr));
    Ref<PageDocument> d = open(marked);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(narrow(marked.fragment), "$3");
    EXPECT_EQ(d.get(), open(marked).get());
}

TEST_F(DocumentFactoryTest, WhichFilesAreOpen)
{
    const std::string book = folder.write("Novel.prc", book_of_type(2));
    OebLink link = file_link(book);
    Ref<PageDocument> d = open(link);
    ASSERT_NE(d, nullptr);
    std::string upper = book;
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    EXPECT_TRUE(manager.is_open(path_from_utf8(upper), true)); // case ignored
    // A book read from its file is let go only when asked to be.
    EXPECT_FALSE(manager.is_open(path_from_utf8(book), false));
    EXPECT_FALSE(manager.is_open(path_from_utf8(folder.path("other.prc")), true));
    d.reset();
    EXPECT_FALSE(manager.is_open(path_from_utf8(book), true));
}

TEST(LinkTexts, ALinkTextIsResolvedAndComposedWithItsFragment)
{
    OebLink base;
    ASSERT_TRUE(base.parse_encoded(path_from_utf8("/books/a/page.htm")));
    struct Case {
        const char* text;
        bool with_base;
        bool ok;
        const char* path; // of the composed text
        const char* fragment;
    } cases[] = {
        {"other.htm#top", true, true, "/books/a/other.htm", "#top"},
        {"/books/b.prc$12", false, true, "/books/b.prc", "$12"},
        {"/books/b.prc?x=1#n$2", false, true, "/books/b.prc", "#n$2"},
        {"http://example.com/", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SharedWString out(u"left");
        ASSERT_EQ(resolve_link_text(wide(c.text), c.with_base ? &base : nullptr, out), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(out.is_empty());
            continue;
        }
        OebLink back;
        ASSERT_TRUE(back.parse_link_form(out));
        String path;
        back.to_string(path);
        EXPECT_EQ(path_to_utf8(path), c.path);
        SharedWString fragment;
        (void)link_fragment_part(out, fragment);
        EXPECT_EQ(narrow(fragment), c.fragment);
    }
}

TEST(InnerPaths, StayInsideUnlessTheyClimbOrStartAgain)
{
    struct Case {
        const char16_t* path;
        bool inside;
    } cases[] = {
        {u"images/b.gif", true},
        {u"a..b/c", true},
        {u"..b", true},
        {u"", true},
        {u"..", false},
        {u"../x", false},
        {u"a/../../x", false},
        {u"a\\..\\x", false},
        {u"/etc/passwd", false},
        {u"\\x", false},
        {u"c:x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inner_path_stays_inside(SharedWString(c.path)), c.inside)
            << narrow(SharedWString(c.path));
}

} // namespace document_factory_test
} // namespace quil
