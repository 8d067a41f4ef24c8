// The document manager's caches: documents found again by link, one
// annotation store per book shared by every document of it, the files that
// must be let go before a book moves, the load flags, and opening a book
// link's record database.
#include "browser/document_manager.h"

#include "bookfile/document_source.h"
#include "bookfile/record_database.h"
#include "core/files/path_text.h"
#include "database/source_list_document.h"
#include "platform/sys/file_fault.h"
#include "resources/string_ids.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

// Drives the document manager and the link helpers with stub documents and with real files in a
// scratch folder. document_at builds a stub, gives it a link and registers it; a test then finds
// it through link_of or passes it to the manager's other calls. The manager does not keep a
// document alive: the Ref that document_at returns does, so each test holds on to it for as long
// as the cache entry is needed. Sources are passed as raw pointers and are declared ahead of the
// documents that use them. The later tests attach a RecordedMessages to see what the user would be
// shown.
SharedWString wide_text(const std::string& s)
{
    // Each byte becomes one UTF-16 unit with no decoding, so the text has to be ASCII; a two-byte
    // UTF-8 letter would come out as two wrong units.
    std::u16string w(s.begin(), s.end());
    return SharedWString(w.c_str(), uint32_t(w.size()));
}

// A source that says whether it could reopen its file.
class FileSource : public DocumentSource {
public:
    explicit FileSource(bool reopens)
        : m_reopens(reopens)
    {
    }
    void close() override { }
    // There is no text behind this source: no block is given and the length is 0, so it suits only
    // tests that never read a page.
    bool get_block(uint32_t, TextBlock*, uint32_t, bool) override { return false; }
    void release_block(uint16_t) override { }
    uint32_t to_source_offset(const TextBlock&, uint32_t offset) override { return offset; }
    uint32_t to_target_offset(const TextBlock&, uint32_t offset) override { return offset; }
    uint32_t text_length() override { return 0; }
    int32_t target_encoding() const override { return 1252; }
    int32_t content_kind() override { return 2; }
    int32_t locale() override { return 0x409; }
    // The one answer that varies between instances; an unforced must_release_file turns on it.
    bool can_refresh() override { return m_reopens; }
    // The length counts the five letters of the name without the terminating null.
    const char* name_bytes(uint32_t* length) override
    {
        *length = 5;
        return "Novel";
    }

private:
    bool m_reopens;
};

class FileDocumentStub : public SourceListDocument {
public:
    // The source is borrowed and may be null, which is what document_at passes by default;
    // source() then returns null.
    explicit FileDocumentStub(DocumentSource* source)
        : m_source(source)
    {
    }
    DocumentSource* source() override { return m_source; }
    bool provides_data() override { return true; }

private:
    DocumentSource* m_source;
};

// The returned Ref is the hold that keeps the document in the cache, so a caller that drops it
// loses the entry. container is the length of the leading part of text that names the book file,
// needed for a link to a part inside a book.
Ref<PageDocument> document_at(DocumentManager& manager, const std::string& text, int32_t kind,
    int32_t code = 0, DocumentSource* source = nullptr, int32_t container = 0)
{
    Ref<PageDocument> d = make_counted<FileDocumentStub>(source);
    OebLink link;
    link.text = wide_text(text);
    link.kind = uint32_t(kind);
    link.code = code;
    link.container_length = container;
    // The link is set before the document is registered, as the manager finds its documents by
    // link.
    d->set_link(link);
    EXPECT_TRUE(manager.add_document(d.get()));
    return d;
}

OebLink link_of(const std::string& text, uint32_t kind, int32_t code = 0)
{
    OebLink l;
    l.text = wide_text(text);
    l.kind = kind;
    l.code = code;
    return l;
}

TEST(DocumentManager, FindsCachedDocumentsByLink)
{
    DocumentManager manager;
    Ref<PageDocument> file = document_at(manager, "/books/a.prc", LINK_FILE);
    Ref<PageDocument> library = document_at(manager, "?x", LINK_COMMAND_PAGE, OEB_LIBRARY);
    // A lookup needs the whole text to match, with case respected: /books/A.prc does not find
    // /books/a.prc. The code decides between command pages that share the text ?x.
    struct Case {
        const char* label;
        OebLink link;
        PageDocument* found;
    } cases[] = {
        {"same file link", link_of("/books/a.prc", LINK_FILE), file.get()},
        {"an object database link counts as a file link",
            link_of("/books/a.prc", LINK_OBJECT_DATABASE), file.get()},
        {"another text", link_of("/books/A.prc", LINK_FILE), nullptr},
        {"a text that is longer", link_of("/books/a.prc2", LINK_FILE), nullptr},
        {"another kind", link_of("/books/a.prc", LINK_BOOK_PART), nullptr},
        {"command page of its code", link_of("?x", LINK_COMMAND_PAGE, OEB_LIBRARY), library.get()},
        {"command page of another code", link_of("?x", LINK_COMMAND_PAGE, OEB_ABOUT), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.find_document(c.link).get(), c.found) << c.label;
    EXPECT_EQ(manager.document_count(), 2u);
    // This was the last hold on the document. The pointer to it in cases dangles from here on, so
    // the table must not be read again.
    file.reset();
    EXPECT_EQ(manager.document_count(), 1u); // a document leaves the cache when it goes
    EXPECT_EQ(manager.find_document(link_of("/books/a.prc", LINK_FILE)), nullptr);
}

// Gives each test a scratch folder, made before it and removed with all its contents after it, so
// tests may leave files behind.
class BookFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("quil-docs");
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string book(const std::string& name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

TEST_F(BookFolder, OneAnnotationStorePerBookSharedByItsDocuments)
{
    DocumentManager manager;
    FileSource source(true);
    std::string novel = book("novel.prc");
    Ref<PageDocument> text = document_at(manager, novel, LINK_FILE, 0, &source);
    // The container length covers just the path of novel.prc and leaves out /part2.html, so this
    // part and the whole book name the same file and must share a store.
    Ref<PageDocument> part = document_at(
        manager, novel + "/part2.html", LINK_BOOK_PART, 0, &source, int32_t(novel.size()));
    Ref<PageDocument> other = document_at(manager, book("other.prc"), LINK_FILE, 0, &source);

    Ref<BookAnnotationFile> a = manager.open_annotation_store(text.get());
    ASSERT_TRUE(a);
    // The store's file sits beside the book, with .qst in place of .prc. It is created on opening,
    // even though novel.prc itself is never written here.
    EXPECT_TRUE(fs::exists(m_folder / "novel.qst"));
    Ref<BookAnnotationFile> b = manager.open_annotation_store(part.get());
    EXPECT_EQ(a.get(), b.get());
    Ref<BookAnnotationFile> c = manager.open_annotation_store(other.get());
    ASSERT_TRUE(c);
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(manager.annotation_store_count(), 2u);

    // The store leaves the list with its last hold; the next ask opens it again.
    a.reset();
    EXPECT_EQ(manager.annotation_store_count(), 2u);
    b.reset();
    // Only the store of other.prc, held by c, is left.
    EXPECT_EQ(manager.annotation_store_count(), 1u);
    Ref<BookAnnotationFile> again = manager.open_annotation_store(text.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(manager.annotation_store_count(), 2u);

    // A document of no file has no store.
    Ref<PageDocument> page = document_at(manager, "?x", LINK_COMMAND_PAGE, OEB_ABOUT);
    EXPECT_EQ(manager.open_annotation_store(page.get()), nullptr);
}

TEST_F(BookFolder, GeneratedPagesGoWithTheManager)
{
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the manager exists.
    std::ofstream(m_folder / "QuillstoneAutogenCart.qsg") << "x";
    std::ofstream(m_folder / "notes.qsg") << "x";
    {
        DocumentManager manager;
        manager.attach_session(
            nullptr, path_from_utf8(m_folder.string()), nullptr, nullptr, nullptr);
        // Attaching the folder deletes nothing; the page goes when the manager is destroyed at the
        // end of this block. notes.qsg has the same extension but stays, so the extension alone
        // does not mark a file for removal.
        EXPECT_TRUE(fs::exists(m_folder / "QuillstoneAutogenCart.qsg"));
    }
    EXPECT_FALSE(fs::exists(m_folder / "QuillstoneAutogenCart.qsg"));
    EXPECT_TRUE(fs::exists(m_folder / "notes.qsg"));
}

TEST_F(BookFolder, AnnotationStoreOfABookInAFolderThatCannotHoldOneIsNone)
{
    DocumentManager manager;
    FileSource source(true);
    // missing-folder is never created, so the .qst file has nowhere to go. The result is null, and
    // the failed attempt leaves no entry in the list.
    Ref<PageDocument> d
        = document_at(manager, book("missing-folder/novel.prc"), LINK_FILE, 0, &source);
    EXPECT_EQ(manager.open_annotation_store(d.get()), nullptr);
    EXPECT_EQ(manager.annotation_store_count(), 0u);
}

TEST(DocumentManager, FilesThatMustBeLetGo)
{
    DocumentManager manager;
    FileSource keeps(true), holds(false);
    // These three Refs are never read again, but without them the documents would leave the cache
    // and no path would match.
    Ref<PageDocument> a = document_at(manager, "/Library/Books/a.prc", LINK_FILE, 0, &keeps);
    Ref<PageDocument> b = document_at(manager, "/library/news/b.prc", LINK_FILE, 0, &holds);
    Ref<PageDocument> page = document_at(manager, "?x", LINK_COMMAND_PAGE, OEB_ABOUT);
    struct Case {
        const char* path;
        bool force;
        bool release;
    } cases[] = {
        {"/library/books/a.prc", true, true}, // A to Z folded
        {"/library/books/a.prc", false, false}, // its source reopens the file
        {"/Library/Books", true, true}, // a folder covers the books in it
        {"/library/news", false, true}, // this source cannot reopen its file
        {"/library/new", false, true}, // a prefix of the path
        {"/other", true, false},
        {"", true, false},
    };
    // With force, an open document under the path is enough; without it, only one whose source
    // cannot reopen its file counts. The match goes by characters and not by whole folder names,
    // so /library/new covers /library/news/b.prc. An empty path matches nothing, though it begins
    // every path.
    for (const Case& c : cases)
        EXPECT_EQ(manager.must_release_file(path_from_utf8(c.path), c.force), c.release)
            << c.path << (c.force ? " forced" : "");
}

TEST(DocumentManager, LoadFlagsAndDocumentsThatOutliveTheManager)
{
    Ref<PageDocument> kept;
    {
        DocumentManager manager;
        // Both flags start set: failures are reported.
        EXPECT_EQ(manager.set_load_flags(1, 2), (LoadFlags {1, 1}));
        // Both calls return the flags they replace, so each expectation sees the values set one
        // step before: {1, 2} here, then {3, 4}.
        EXPECT_EQ(manager.exchange_load_flags({3, 4}), (LoadFlags {1, 2}));
        EXPECT_EQ(manager.set_load_flags(0, 0), (LoadFlags {3, 4}));
        kept = document_at(manager, "/a.prc", LINK_FILE);
        EXPECT_EQ(kept->manager(), &manager);
    }
    // The manager clears the back pointer of documents still held when it ends; otherwise the
    // reset below would reach a destroyed manager.
    EXPECT_EQ(kept->manager(), nullptr);
    kept.reset(); // reaches no manager
}

TEST(OebLinks, FilePathAndRoundTrip)
{
    OebLink part;
    part.text = wide_text("/books/novel.prc/images/a.png");
    part.kind = LINK_BOOK_PART;
    // The length of /books/novel.prc: 7 characters for /books/ and 9 for the file name. The path
    // is cut there, which drops /images/a.png.
    part.container_length = 16;
    String path;
    ASSERT_TRUE(document_file_path(part, path));
    EXPECT_EQ(path_to_utf8(path), "/books/novel.prc");

    OebLink encoded;
    // The link keeps this text in encoded form and marks it with text_encoded; document_file_path
    // undoes the encoding, so the space comes back.
    ASSERT_TRUE(encoded.parse(wide_text("/books/my novel.prc"), false));
    EXPECT_TRUE(encoded.text_encoded);
    ASSERT_TRUE(document_file_path(encoded, path));
    EXPECT_EQ(path_to_utf8(path), "/books/my novel.prc");

    OebLink page;
    page.kind = LINK_COMMAND_PAGE;
    page.text = wide_text("?a");
    EXPECT_FALSE(document_file_path(page, path));
}

TEST_F(BookFolder, OpenLinkDatabase)
{
    test::PdbImage image;
    image.type = "BOOK";
    image.creator = "QUIL";
    image.records.push_back(test::bytes("record"));
    test::Bytes file = image.build();
    std::ofstream(m_folder / "b.prc", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    std::unique_ptr<RecordDatabase> db;
    uint32_t type = 0, creator = 0;
    OebLink link;
    ASSERT_TRUE(link.parse_encoded(path_from_utf8(book("b.prc"))));
    // Zero means success; type and creator are then filled from the file's header.
    EXPECT_EQ(open_link_database(link, db, &type, &creator), 0);
    ASSERT_TRUE(db);
    EXPECT_EQ(type, four_cc("BOOK"));
    EXPECT_EQ(creator, four_cc("QUIL"));

    OebLink empty;
    empty.kind = LINK_FILE;
    // db still holds the database opened above. A failed open must empty it, so a caller cannot go
    // on using the earlier book by mistake.
    EXPECT_EQ(open_link_database(empty, db, &type, &creator), 9);
    EXPECT_FALSE(db);
    ASSERT_TRUE(link.parse_encoded(path_from_utf8(book("absent.prc"))));
    EXPECT_NE(open_link_database(link, db, &type, &creator), 0);
    EXPECT_FALSE(db);
}

// The messages the manager shows.
class RecordedMessages : public MessageSink {
public:
    std::vector<uint32_t> shown;
    bool show(uint32_t id, bool) override
    {
        shown.push_back(id);
        return true;
    }
    // Failures go into shown as well, so shown has every message in order, while failure_texts
    // grows only here and its positions need not line up with those in shown.
    void show_failure(uint32_t id, const String& text) override
    {
        shown.push_back(id);
        failure_texts.push_back(utf16_of(text));
    }
    std::vector<std::u16string> failure_texts;
};

// A book's annotation file that cannot be written back when its last hold
// goes is told through the session's messages, once, with the file's path.
TEST_F(BookFolder, AnAnnotationFileThatCannotBeSavedIsToldOnce)
{
    DocumentManager manager;
    RecordedMessages sink;
    manager.attach_session(&sink, String(), nullptr, nullptr, nullptr);
    FileSource source(true);
    Ref<PageDocument> text = document_at(manager, book("novel.prc"), LINK_FILE, 0, &source);
    Ref<BookAnnotationFile> store = manager.open_annotation_store(text.get());
    ASSERT_TRUE(store);
    // Changes the store so that there is something to write back when its last hold goes.
    ASSERT_FALSE(store->set_visit_counter(3));
    {
        platform::FileFaultScope faults;
        // The fault is armed only around the reset that saves the store, so the second save
        // further down runs without it.
        faults.arm(platform::FileFault::RENAME, ENOSPC);
        store.reset();
    }
    EXPECT_EQ(sink.shown, std::vector<uint32_t> {STR_COULD_NOT_SAVE});
    // The text names the annotation file, not the book.
    EXPECT_EQ(sink.failure_texts, std::vector<std::u16string> {utf16_from_utf8(book("novel.qst"))});
    // The store leaves the list even when its save failed.
    EXPECT_EQ(manager.annotation_store_count(), 0u);
    // Saved as it goes: nothing more is told.
    store = manager.open_annotation_store(text.get());
    ASSERT_TRUE(store);
    store.reset();
    EXPECT_EQ(sink.shown.size(), 1u);
}

TEST_F(BookFolder, GetDocumentOpensBooksOnceAndTellsWhatCannotBeOpened)
{
    test::BookBuilder builder;
    builder.text = "<html><body><p>Text</p></body></html>";
    test::Bytes file = builder.image().build();
    std::ofstream(m_folder / "b.prc", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Exists but has no valid book in it, so it fails differently from absent.prc, which is never
    // created.
    std::ofstream(m_folder / "broken.prc", std::ios::binary) << "not a book at all";

    DocumentManager manager;
    RecordedMessages sink;
    manager.attach_session(&sink, String(), nullptr, nullptr, nullptr);
    auto file_link = [&](const std::string& name) {
        OebLink link;
        EXPECT_TRUE(link.parse_encoded(path_from_utf8(book(name))));
        return link;
    };

    // The document, its failure told as a frame tells it: reported says
    // whether the manager left nothing to say.
    bool reported = true;
    // The result is told before its document is moved out, so tell sees it whole.
    auto get_document = [&](OebLink& link) {
        OpenResult result = manager.get_document(link, nullptr);
        reported = manager.tell(result);
        return std::move(result.document);
    };
    OebLink b = file_link("b.prc");
    Ref<PageDocument> first = get_document(b);
    ASSERT_NE(first, nullptr);
    // A successful open leaves reported false too, so the flag means something only when no
    // document came back.
    EXPECT_FALSE(reported);
    // get_document takes the link by reference and may rewrite it, so the second ask starts from a
    // fresh link. It returns the same document because first still holds it.
    b = file_link("b.prc");
    EXPECT_EQ(get_document(b), first);
    EXPECT_EQ(manager.document_count(), 1u);

    // A book that cannot be read or is not there is told once.
    struct Case {
        const char* name;
        std::vector<uint32_t> messages;
        bool reported;
    } cases[] = {{"broken.prc", {5025}, true}, {"absent.prc", {5035}, true}};
    for (const Case& c : cases) {
        // Emptied for each case, so comparing the whole list also proves that no second message
        // was shown.
        sink.shown.clear();
        OebLink link = file_link(c.name);
        EXPECT_EQ(get_document(link), nullptr) << c.name;
        EXPECT_EQ(reported, c.reported) << c.name;
        EXPECT_EQ(sink.shown, c.messages) << c.name;
    }
    // Reporting off: nothing shown, and the caller is told to stay silent.
    const LoadFlags before = manager.set_load_flags(0, 0);
    sink.shown.clear();
    OebLink broken = file_link("broken.prc");
    EXPECT_EQ(get_document(broken), nullptr);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(sink.shown.empty());
    (void)manager.exchange_load_flags(before);
    // Without a sink nothing is shown, and the caller tells the failure itself.
    manager.attach_session(nullptr, String(), nullptr, nullptr, nullptr);
    broken = file_link("broken.prc");
    EXPECT_EQ(get_document(broken), nullptr);
    // Nothing is shown here either, but the answer is the opposite of the one with the flags off:
    // there the silence was asked for, here the failure still has to be told by the caller.
    EXPECT_FALSE(reported);
    // The special pages are no documents of the manager.
    OebLink library = link_of("oeb:library", LINK_SPECIAL_PAGE);
    EXPECT_EQ(get_document(library), nullptr);
    // The one document is b.prc, held by first; the failed opens left nothing in the cache.
    EXPECT_EQ(manager.document_count(), 1u);
}

} // namespace
} // namespace quil
