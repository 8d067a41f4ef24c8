// The two documents the factory makes over files: BookPageDocument over a
// book's reader (a book, or a page the reader generated, which is a book
// too) and FilePageDocument over a plain HTML, text or media file. Each
// makes, on request, the content document that reads its source as tokens
// (markup or plain text) and the formatter that lays it out, and hands out
// its parts: a book's records (pictures, sounds, part files) as record
// sources, its embedded parts and its index tables by name, a media file's
// whole content; each entered in the document's part list so that a second
// ask for the same record or name shares the first part.
//
// Made by the document factory (document_factory.cpp) and kept by the
// DocumentManager; user-interface thread only.
#pragma once

#include "core/text/string.h"
#include "database/page_document.h"

#include <cstdint>
#include <memory>

namespace quil {

class BookFileReader;
class ByteFilter;

// Book types of plain documents rather than e-books.
constexpr int32_t FIRST_PLAIN_BOOK_TYPE = 768;
constexpr int32_t LAST_PLAIN_BOOK_TYPE = 1023;

class BookPageDocument : public PageDocument {
public:
    // The reader of an open book; filter_factory (copied, may be null) is
    // what encoded records of the book are read through.
    explicit BookPageDocument(
        std::unique_ptr<BookFileReader> book, const ByteFilter* filter_factory = nullptr);
    ~BookPageDocument() override;

    BookFileReader& book() const { return *m_book; }

    bool provides_data() override { return true; }
    DocumentSource* source() override;
    // Content type 1 gives a plain-text content document, type 2 an HTML
    // one (keeping tables inline for books of format version below 2); a
    // formatter of the book is attached when asked for, reading no head
    // information for plain text and for books of the plain document types.
    bool make_formatter(
        ContentDocument** content, PageFormatter** formatter, int32_t mode) override;
    void release_formatter(ContentDocument* content, PageFormatter* formatter) override;
    // The path up to its first "?", percent-decoded, with "/" for every
    // "\", as a target of kind 8 of the book.
    bool locate_path(const SharedWString& path, LinkTarget& target) override;
    // The index table or part a query text names, shared through the
    // document's list under that text (prefixes compared case for case):
    // "table=<name>" and "key_table<...>=<name>" the plain and the key table
    // of a directory entry; "tableid=<record>" the table at that record;
    // "special_table=" with "naming", "default" or "lookup_key" the index of
    // kind 7, 0 or 9; "eo=<inner path>" the records of an embedded part.
    Ref<DataSource> open_part(const SharedWString& text, int32_t flag) override;
    // The book record of that number as a data source, shared through the
    // document's list.
    Ref<DataSource> record_source(int32_t number, int32_t flag) override;
    bool has_index(int32_t kind) override;
    Ref<BookDatabase> open_index(int32_t kind, int32_t* record) override;
    Ref<BookDatabase> open_index_at(int32_t record) override;
    Ref<BookDatabase> open_index_by_pair(const SharedWString& name, int32_t mode) override;

    // The link text of the entry that index entry number's tag 7 names in
    // the book's index of kind 3; false when any step fails.
    bool entry_link_by_number(int32_t number, SharedWString& out);
    // The same through tag 6, the entry found by its key (or, without one,
    // by its number); true when the text is not empty.
    bool entry_link_by_key(const SharedWString* key, int32_t number, SharedWString& out);

private:
    Ref<DataSource> enter_table(Ref<BookDatabase> table, const SharedWString& text);
    Ref<DataSource> open_embedded_part(const SharedWString& text, const SharedWString& path);
    bool follow_entry_link(
        const SharedWString* key, int32_t number, uint8_t tag, SharedWString& out);

    std::unique_ptr<BookFileReader> m_book;
    std::unique_ptr<ByteFilter> m_filter_factory;
};

class FilePageDocument : public PageDocument {
public:
    // The source over the file at path and the file's type (1 HTML, 2
    // plain text, 3 a picture or sound); types 1 and 3 read as markup.
    FilePageDocument(std::unique_ptr<DocumentSource> source, const String& path, int32_t type);
    ~FilePageDocument() override;

    int32_t type() const { return m_type; }
    bool is_markup() const { return m_type != 2; }

    // Only a picture or sound gives its data.
    bool provides_data() override { return m_type == 3; }
    DocumentSource* source() override { return m_source.get(); }
    // Markup gives an HTML content document, text a plain-text one, with,
    // when asked for, a page formatter attached (reading no head
    // information for text).
    bool make_formatter(
        ContentDocument** content, PageFormatter** formatter, int32_t mode) override;
    void release_formatter(ContentDocument* content, PageFormatter* formatter) override;
    // Whatever the name or number: the whole file of a picture or sound.
    Ref<DataSource> open_part(const SharedWString& text, int32_t flag) override
    {
        return whole_file_source();
    }
    Ref<DataSource> record_source(int32_t number, int32_t flag) override
    {
        return whole_file_source();
    }
    // The one source over the whole file, shared while it is held; none for
    // HTML and text files and when the file cannot be read.
    Ref<DataSource> whole_file_source();

private:
    std::unique_ptr<DocumentSource> m_source;
    String m_path;
    int32_t m_type;
};

} // namespace quil
