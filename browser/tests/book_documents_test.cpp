// The e-book and file documents: content documents and formatters made and
// released (of the content kind, with the book's flags), the source's
// answers, book records handed out as shared data sources (through the
// book's filter when it has one), index tables by record, inner paths.
#include "browser/book_documents.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "bookfile/text_file_source.h"
#include "browser/data_sources.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "layout/content_document.h"
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/plain_text_document.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quil {
namespace {

using test::Bytes;

// Adds one to every byte: what an encoded record reads through.
class PlusOneFilter : public ByteFilter {
public:
    ByteFilter* clone() const override { return new PlusOneFilter(); }
    void encode(const uint8_t* src, uint8_t* dst, uint32_t n) override
    {
        // Undoes decode, wrapping within a byte: 0 becomes 255 here, and decode turns 255 back
        // into 0.
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = uint8_t(src[i] - 1);
    }
    void decode(const uint8_t* src, uint8_t* dst, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = uint8_t(src[i] + 1);
    }
};

// A small HTML book, open in memory.
struct HtmlBook {
    Bytes image;
    // Keeps the records apart from the built image, so that tests can compare what a document
    // reads with the bytes that went in.
    test::PdbImage pdb;

    HtmlBook()
    {
        test::BookBuilder b;
        b.spec.compression = 1;
        b.text = "<html><body><p>First words of the book.</p></body></html>";
        pdb = b.image();
        image = pdb.build();
    }

    std::unique_ptr<BookFileReader> open() const
    {
        auto db = std::make_unique<PdbReader>();
        EXPECT_TRUE(db->open_memory(image.data(), image.size()));
        auto reader = std::make_unique<BookFileReader>();
        // The reader takes over the database; status 0 means that the book opened.
        EXPECT_EQ(reader->open(std::move(db), nullptr, 1252, CODEPAGE_UTF16), 0);
        return reader;
    }
};

TEST(BookPageDocument, MakesAndReleasesItsContentAndFormatter)
{
    HtmlBook book;
    auto doc = make_counted<BookPageDocument>(book.open());
    ASSERT_EQ(doc->source()->content_kind(), 2);
    ContentDocument* content = nullptr;
    PageFormatter* formatter = nullptr;
    ASSERT_TRUE(doc->make_formatter(&content, &formatter, 0));
    ASSERT_NE(content, nullptr);
    ASSERT_NE(formatter, nullptr);
    EXPECT_NE(dynamic_cast<BookFormatter*>(formatter), nullptr);
    // The content must read from the document's own source, not from a second one.
    EXPECT_EQ(content->document_source(), doc->source());
    ASSERT_TRUE(content->seek(0, false));
    bool text = false;
    // At most 200 tokens are asked for, so content that never reports its end fails the test
    // rather than hanging it.
    for (int i = 0; i < 200 && !text; ++i) {
        int32_t kind = content->next_token();
        if (kind == 0)
            break;
        text = kind == 1;
    }
    EXPECT_TRUE(text);
    // Both objects go back to the document that made them; the test does not delete them itself.
    doc->release_formatter(content, formatter);

    // A null formatter argument asks for the content alone, and the release then takes the same
    // null.
    ContentDocument* alone = nullptr;
    ASSERT_TRUE(doc->make_formatter(&alone, nullptr, 0));
    ASSERT_NE(alone, nullptr);
    doc->release_formatter(alone, nullptr);
}

TEST(BookPageDocument, BookRecordsAreSharedDataSources)
{
    HtmlBook book;
    auto doc = make_counted<BookPageDocument>(book.open());
    Ref<DataSource> first = doc->record_source(1, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->owner(), doc.get());
    // A second ask for a record in use gives the same object, not another source. The extra
    // reference ends with the statement, so first is again the only one the test holds.
    EXPECT_EQ(doc->record_source(1, 0).get(), first.get());
    EXPECT_EQ(doc->data_source_count(), 1u);
    const Bytes& record = book.pdb.records[1];
    ASSERT_EQ(first->raw_length(), record.size());
    Bytes out(record.size());
    uint32_t read = 0;
    ASSERT_TRUE(first->read_range(0, out.data(), uint32_t(out.size()), &read));
    EXPECT_EQ(out, record);

    // The two numbers just outside the range: -1, and the record count, which is one past the last
    // record.
    EXPECT_EQ(doc->record_source(-1, 0), nullptr);
    EXPECT_EQ(doc->record_source(int32_t(book.pdb.records.size()), 0), nullptr);
    // The test's last reference is dropped, and the count must fall to 0: the document lists its
    // sources without keeping them alive.
    first.reset();
    EXPECT_EQ(doc->data_source_count(), 0u);
}

TEST(BookPageDocument, EncodedRecordsReadThroughTheBooksFilter)
{
    HtmlBook book;
    // Declared before doc, so the filter is destroyed after the document that was given its
    // address.
    PlusOneFilter filter;
    auto doc = make_counted<BookPageDocument>(book.open(), &filter);
    Ref<DataSource> source = doc->record_source(1, 0);
    ASSERT_TRUE(source);
    const Bytes& record = book.pdb.records[1];
    Bytes out(record.size());
    ASSERT_TRUE(source->raw_read(0, out.data(), uint32_t(out.size())));
    // The cast brings the sum back to a byte before comparing: a record byte of 255 gives 256 as
    // an int, but the filter yields 0.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], uint8_t(record[i] + 1)) << i;
}

TEST(BookPageDocument, IndexesAndInnerPathsOfABookWithoutThem)
{
    HtmlBook book;
    auto doc = make_counted<BookPageDocument>(book.open());
    EXPECT_FALSE(doc->has_index(1));
    int32_t record = -1;
    EXPECT_EQ(doc->open_index(1, &record), nullptr);
    // Three asks that must give nothing: a table number the book lacks, a value that is no number,
    // and a table asked for by word.
    EXPECT_EQ(doc->open_part(SharedWString(u"tableid=1"), 0), nullptr);
    EXPECT_EQ(doc->open_part(SharedWString(u"tableid=x"), 0), nullptr);
    EXPECT_EQ(doc->open_part(SharedWString(u"table=words"), 0), nullptr);
    LinkTarget target;
    // The path has an escaped backslash (%5C) and a query tail; in a book without that picture it
    // must simply be answered false.
    EXPECT_FALSE(doc->locate_path(SharedWString(u"images%5Ca.png?x"), target));
    // Reads as an implication: if the source can refresh, the document must be able to keep its
    // file. A source that cannot refresh passes either way.
    EXPECT_TRUE(doc->can_keep_file() || !doc->source()->can_refresh());
}

// The text tokens of a content document, "<>" for each tag.
std::string token_texts(ContentDocument& content)
{
    std::string out;
    // Goes back to the start, so the result does not depend on what was read before.
    EXPECT_TRUE(content.seek(0, false));
    for (int i = 0; i < 200; ++i) {
        int32_t kind = content.next_token();
        if (kind == CONTENT_END)
            break;
        // Kinds not named here add nothing. Text characters are cut to one byte, so the helper
        // suits ASCII texts only.
        if (kind == CONTENT_TAG)
            out += "<>";
        else if (kind == CONTENT_SPACE)
            out += " ";
        else if (kind == CONTENT_TEXT)
            for (uint32_t k = 0; k < content.token_text().length(); ++k)
                out += char(content.token_text()[k]);
    }
    return out;
}

TEST(FilePageDocument, MarkupFilesGetAnHtmlContentDocumentAndTextFilesAPlainOne)
{
    auto path = test::scratch_path("quil-file-doc") += ".html";
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the file is opened below.
    std::ofstream(path) << "<p>A plain page.</p>";
    struct Case {
        int32_t mode;
        bool markup;
        const char* tokens;
    };
    // A paragraph with no BODY around it does not open, and still stands
    // between words (a space on each side).
    const Case cases[] = {
        {1, true, " A plain page. "},
        {3, true, " A plain page. "},
        {2, false, "<><><p>A plain page.</p><><>"},
    };
    // The same file is opened in each mode, so the mode alone makes the difference: in mode 2 the
    // markup comes out as plain text although the name ends in .html.
    for (const Case& c : cases) {
        auto file = std::make_unique<Win32File>();
        ASSERT_TRUE(file->open(String(path.string().c_str(), 65001), OPEN_READ_SHARED, 0));
        auto source = std::make_unique<TextFileSource>();
        ASSERT_TRUE(source->open(std::move(file), 1252, 1252, 0, -1, SharedWString(u"page.html")));
        auto doc = make_counted<FilePageDocument>(
            std::move(source), String(path.string().c_str(), 65001), c.mode);
        ContentDocument* content = nullptr;
        PageFormatter* formatter = nullptr;
        ASSERT_TRUE(doc->make_formatter(&content, &formatter, 0)) << c.mode;
        ASSERT_NE(content, nullptr);
        ASSERT_NE(formatter, nullptr) << c.mode;
        EXPECT_EQ(formatter->read_head_information(), c.markup) << c.mode;
        EXPECT_EQ(dynamic_cast<HtmlContentDocument*>(content) != nullptr, c.markup) << c.mode;
        EXPECT_EQ(dynamic_cast<PlainTextDocument*>(content) != nullptr, !c.markup) << c.mode;
        EXPECT_EQ(token_texts(*content), c.tokens) << c.mode;
        doc->release_formatter(content, formatter);
    }
    // The loop's documents are gone by now, and with them the sources that held the file open.
    std::filesystem::remove(path);
}

TEST(BookPageDocument, ContentAndFormatterFollowTheBook)
{
    struct Case {
        const char* what;
        uint32_t book_type; // 0: a document of the classic tools (format version 0)
        bool markup;
        bool inline_tables;
        bool reads_head;
    };
    // Types 768 and 1023 give markup content but read no head information, while 1024 reads it
    // again, so the upper edge of that range is tested from both sides. Only the old book has
    // inline tables.
    const Case cases[] = {
        {"a book", 2, true, false, true},
        {"an old book", 0, true, true, true},
        {"a plain text book", 517, false, false, false},
        {"a plain document type", 768, true, false, false},
        {"the last plain document type", 1023, true, false, false},
        {"past the plain document types", 1024, true, false, true},
    };
    const std::string text = "<html><body><p>Words.</p></body></html>";
    for (const Case& c : cases) {
        test::BookBuilder b;
        b.spec.book_type = c.book_type;
        b.text = text;
        // Both builders get the same text, so a difference in the results comes from the kind of
        // book. With type 0 the BookBuilder set up above is not used.
        const Bytes image
            = c.book_type ? b.image().build() : test::palmdoc_document(text, false).build();
        auto db = std::make_unique<PdbReader>();
        // The image is declared before the document, so its bytes stand until the document is
        // gone.
        ASSERT_TRUE(db->open_memory(image.data(), image.size()));
        auto reader = std::make_unique<BookFileReader>();
        ASSERT_EQ(reader->open(std::move(db), nullptr, 1252, CODEPAGE_UTF16), 0) << c.what;
        auto doc = make_counted<BookPageDocument>(std::move(reader));
        ContentDocument* content = nullptr;
        PageFormatter* formatter = nullptr;
        ASSERT_TRUE(doc->make_formatter(&content, &formatter, 0)) << c.what;
        auto* html = dynamic_cast<HtmlContentDocument*>(content);
        EXPECT_EQ(html != nullptr, c.markup) << c.what;
        EXPECT_EQ(dynamic_cast<PlainTextDocument*>(content) != nullptr, !c.markup) << c.what;
        // Plain text content has no such flag. A missing HTML document has already been reported
        // by the check above, so nothing is hidden by passing over it here.
        if (html) {
            EXPECT_EQ(html->inline_tables_only(), c.inline_tables) << c.what;
        }
        // The plain text book gets a BookFormatter too: the book's kind changes the content class,
        // not the formatter's.
        ASSERT_NE(dynamic_cast<BookFormatter*>(formatter), nullptr) << c.what;
        EXPECT_EQ(formatter->read_head_information(), c.reads_head) << c.what;
        doc->release_formatter(content, formatter);
    }
}

TEST(BookPageDocument, AsksGoToTheBookAndNothingAnswersWithoutASource)
{
    HtmlBook book;
    auto doc = make_counted<BookPageDocument>(book.open());
    SharedWString title;
    ASSERT_TRUE(doc->ask(ANSWER_TITLE, &title));
    EXPECT_EQ(std::u16string(title.chars(), title.length()), u"A Fixture Book");
    // Without a string to fill, the same ask only tells whether there is an answer.
    EXPECT_TRUE(doc->ask(ANSWER_TITLE));
    EXPECT_FALSE(doc->ask(7));
    EXPECT_EQ(doc->default_style(), nullptr);

    // With no source behind it, each ask must be refused instead of reaching through the null
    // pointer.
    auto empty = make_counted<FilePageDocument>(nullptr, String(), 1);
    EXPECT_FALSE(empty->ask(ANSWER_TITLE, &title));
    EXPECT_EQ(empty->default_style(), nullptr);
    ContentDocument* content = nullptr;
    PageFormatter* formatter = nullptr;
    EXPECT_FALSE(empty->make_formatter(&content, &formatter, 0));
    // A refused request leaves both pointers null, so the caller has nothing to release.
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(formatter, nullptr);
}

} // namespace
} // namespace quil
