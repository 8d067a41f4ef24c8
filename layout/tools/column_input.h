// The document that layout_column lays out: a book file (a Palm database,
// read through the book reader as the reader opens one) or an HTML file
// (read as UTF-8 unless it says otherwise), and the content document that
// reads it as the reader does. The outside checks open their pages the same
// way.
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/text_file_source.h"

#include <memory>
#include <string>

namespace quil {

class ContentDocument;
class DocumentSource;

class ColumnInput {
public:
    // A name ending in .pdb, .prc or .quil (any case) must be a book the
    // reader opens; any other file is read as HTML. False with a message
    // that names the file when it cannot be opened.
    [[nodiscard]] bool open(const std::string& path, std::string& error);
    DocumentSource* source() const { return m_source; }
    bool is_book() const { return m_source == &m_book; }
    // The book when the file is one, else null.
    const BookFileReader* book() const { return is_book() ? &m_book : nullptr; }

private:
    BookFileReader m_book;
    TextFileSource m_html;
    DocumentSource* m_source = nullptr;
};

// True for the names of book files.
bool has_book_extension(const std::string& path);

// The content document a source is read with: plain text unless its
// content is markup, as in the reader; the tables of a book (given) before
// format version 2 stay inline as the reader keeps them, and those of other
// markup are laid out as blocks. Null when memory runs out.
std::unique_ptr<ContentDocument> make_content_document(
    DocumentSource& source, const BookFileReader* book);

} // namespace quil
