// The two page documents that show text: the e-book document over a book
// file's reader and the file document over a plain markup or text file.
// Each makes, on request, the content document that reads its source as
// tokens and the formatter that lays it out, and hands out the data sources
// of its file: a book's records (pictures, sounds, part files) through
// book-record sources, entered in the document's list so that a second ask
// for the same record shares the first source.
//
// Made by the page browser's document side and cached by the
// DocumentManager; user-interface thread only.
#pragma once

#include "database/page_document.h"

#include <cstdint>
#include <memory>

namespace quil {

class BookFileReader;
class ByteFilter;

// Book types of plain documents rather than e-books.
constexpr int32_t FIRST_PLAIN_BOOK_TYPE = 768;
constexpr int32_t LAST_PLAIN_BOOK_TYPE = 1023;

class EbookDocument : public PageDocument {
public:
    // The reader of an open book; filter_factory (copied, may be null) is
    // what encoded records of the book are read through.
    explicit EbookDocument(
        std::unique_ptr<BookFileReader> book, const ByteFilter* filter_factory = nullptr);
    ~EbookDocument() override;

    BookFileReader& book() const { return *m_book; }

    bool is_file_based() override { return true; }
    DocumentSource* source() override;
    // Content type 2 gives an HTML content document; a formatter of the
    // book is attached when asked for. (A plain-text content document is
    // not part of the layout engine yet: type 1 makes nothing.)
    bool make_formatter(
        ContentDocument** content, PageFormatter** formatter, int32_t mode) override;
    void release_formatter(ContentDocument* content, PageFormatter* formatter) override;
    // The path up to its first "?", percent-decoded, with "/" for every
    // "\", as a target of kind 8 of the book.
    bool locate_path(const SharedWString& path, LinkTarget& target) override;
    // "tableid=<record>": the index table at that record, shared through
    // the document's list.
    Ref<DataSource> open_sub_table(const SharedWString& text, int32_t flag) override;
    // The book record of that number as a data source, shared through the
    // document's list.
    Ref<DataSource> open_data_source_at(int32_t number, int32_t flag) override;
    bool has_index(int32_t kind) override;
    Ref<BookDatabase> open_index(int32_t kind, int32_t* record) override;
    Ref<BookDatabase> open_index_at(int32_t record) override;

private:
    std::unique_ptr<BookFileReader> m_book;
    std::unique_ptr<ByteFilter> m_filter_factory;
};

class FileDocument : public PageDocument {
public:
    // Open modes 1 and 3 read the file as markup, the others as text.
    FileDocument(std::unique_ptr<DocumentSource> source, int32_t open_mode);
    ~FileDocument() override;

    int32_t open_mode() const { return m_open_mode; }
    bool is_markup() const { return m_open_mode == 1 || m_open_mode == 3; }

    bool is_file_based() override { return true; }
    DocumentSource* source() override { return m_source.get(); }
    // Markup gives an HTML content document with, when asked for, a page
    // formatter. (Plain text makes nothing yet, as for books.)
    bool make_formatter(
        ContentDocument** content, PageFormatter** formatter, int32_t mode) override;
    void release_formatter(ContentDocument* content, PageFormatter* formatter) override;

private:
    std::unique_ptr<DocumentSource> m_source;
    int32_t m_open_mode;
};

} // namespace quil
