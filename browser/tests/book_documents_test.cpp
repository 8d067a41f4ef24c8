// The e-book and file documents: content documents and formatters made and
// released, book records handed out as shared data sources (through the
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
#include "layout/page_formatter.h"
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
        EXPECT_EQ(reader->open(std::move(db), nullptr, 1252, CODEPAGE_UTF16), 0);
        return reader;
    }
};

TEST(EbookDocument, MakesAndReleasesItsContentAndFormatter)
{
    HtmlBook book;
    auto doc = make_counted<EbookDocument>(book.open());
    ASSERT_EQ(doc->source()->content_kind(), 2);
    ContentDocument* content = nullptr;
    PageFormatter* formatter = nullptr;
    ASSERT_TRUE(doc->make_formatter(&content, &formatter, 0));
    ASSERT_NE(content, nullptr);
    ASSERT_NE(formatter, nullptr);
    EXPECT_NE(dynamic_cast<BookFormatter*>(formatter), nullptr);
    EXPECT_EQ(content->document_source(), doc->source());
    ASSERT_TRUE(content->seek(0, false));
    bool text = false;
    for (int i = 0; i < 200 && !text; ++i) {
        int32_t kind = content->next_token();
        if (kind == 0)
            break;
        text = kind == 1;
    }
    EXPECT_TRUE(text);
    doc->release_formatter(content, formatter);

    ContentDocument* alone = nullptr;
    ASSERT_TRUE(doc->make_formatter(&alone, nullptr, 0));
    ASSERT_NE(alone, nullptr);
    doc->release_formatter(alone, nullptr);
}

TEST(EbookDocument, BookRecordsAreSharedDataSources)
{
    HtmlBook book;
    auto doc = make_counted<EbookDocument>(book.open());
    Ref<DataSource> first = doc->open_data_source_at(1, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->owner(), doc.get());
    EXPECT_EQ(doc->open_data_source_at(1, 0).get(), first.get());
    EXPECT_EQ(doc->data_source_count(), 1u);
    const Bytes& record = book.pdb.records[1];
    ASSERT_EQ(first->raw_length(), record.size());
    Bytes out(record.size());
    uint32_t read = 0;
    ASSERT_TRUE(first->read_range(0, out.data(), uint32_t(out.size()), &read));
    EXPECT_EQ(out, record);

    EXPECT_EQ(doc->open_data_source_at(-1, 0), nullptr);
    EXPECT_EQ(doc->open_data_source_at(int32_t(book.pdb.records.size()), 0), nullptr);
    first.reset();
    EXPECT_EQ(doc->data_source_count(), 0u);
}

TEST(EbookDocument, EncodedRecordsReadThroughTheBooksFilter)
{
    HtmlBook book;
    PlusOneFilter filter;
    auto doc = make_counted<EbookDocument>(book.open(), &filter);
    Ref<DataSource> source = doc->open_data_source_at(1, 0);
    ASSERT_TRUE(source);
    const Bytes& record = book.pdb.records[1];
    Bytes out(record.size());
    ASSERT_TRUE(source->raw_read(0, out.data(), uint32_t(out.size())));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], uint8_t(record[i] + 1)) << i;
}

TEST(EbookDocument, IndexesAndInnerPathsOfABookWithoutThem)
{
    HtmlBook book;
    auto doc = make_counted<EbookDocument>(book.open());
    EXPECT_FALSE(doc->has_index(1));
    int32_t record = -1;
    EXPECT_EQ(doc->open_index(1, &record), nullptr);
    EXPECT_EQ(doc->open_sub_table(SharedWString(u"tableid=1"), 0), nullptr);
    EXPECT_EQ(doc->open_sub_table(SharedWString(u"tableid=x"), 0), nullptr);
    EXPECT_EQ(doc->open_sub_table(SharedWString(u"table=words"), 0), nullptr);
    LinkTarget target;
    EXPECT_FALSE(doc->locate_path(SharedWString(u"images%5Ca.png?x"), target));
    EXPECT_TRUE(doc->can_keep_file() || !doc->source()->can_refresh());
}

TEST(FileDocument, MarkupFilesGetAContentDocument)
{
    auto path = test::scratch_path("quil-file-doc") += ".html";
    std::ofstream(path) << "<html><body><p>A plain page.</p></body></html>";
    for (int32_t mode : {1, 3, 0, 2}) {
        auto file = std::make_unique<Win32File>();
        ASSERT_TRUE(file->open(String(path.string().c_str(), 65001), OPEN_READ_SHARED, 0));
        auto source = std::make_unique<TextFileSource>();
        ASSERT_TRUE(source->open(std::move(file), 1252, 1252, 0, -1, SharedWString(u"page.html")));
        auto doc = make_counted<FileDocument>(std::move(source), mode);
        ContentDocument* content = nullptr;
        PageFormatter* formatter = nullptr;
        bool made = doc->make_formatter(&content, &formatter, 0);
        EXPECT_EQ(made, mode == 1 || mode == 3) << mode;
        EXPECT_EQ(content != nullptr, made) << mode;
        EXPECT_EQ(formatter != nullptr, made) << mode;
        doc->release_formatter(content, formatter);
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace quil
