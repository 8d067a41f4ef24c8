// The document that layout_column lays out: a book file (a Palm database,
// read through the book reader as the reader opens one) or an HTML file
// (read as UTF-8 unless it says otherwise). The outside checks open their
// pages the same way.
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/text_file_source.h"

#include <string>

namespace quil {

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

} // namespace quil
