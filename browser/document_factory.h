// The document factory: the part of the DocumentManager that makes a new
// document for a link no open document matches. By link kind and file
// extension it builds a book or generated page over a Palm database
// (BookPageDocument), an object database, a document over a plain HTML,
// text or media file (FilePageDocument), the output of a server page inside
// a book, or the cart and interactions pages; a path that runs through a
// book becomes the book's document with a fragment naming the part inside.
// The operations on links live in document_factory.cpp as members of
// DocumentManager; the two makers below are used by it and by the tests.
//
// User-interface thread only.
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <memory>

namespace quil {

class BookPageDocument;
class FilePageDocument;
class OebLink;
class PageDocument;
class ReaderContext;
class RecordDatabase;

// Failure codes of opening a book or database and their string-table
// messages: 1 "Bad version number" 5023, 2 "Record size not supported"
// 5041, 8 "File corrupted" 5025, 10 "Not enough memory" 5034, 11 a newer
// reader needed 5032; any other code "File not found" 5035.
uint32_t book_failure_message(int32_t code);

// File types of FilePageDocument.
enum FileDocumentType : int32_t {
    FILE_DOCUMENT_HTML = 1,
    FILE_DOCUMENT_TEXT = 2,
    FILE_DOCUMENT_MEDIA = 3, // a picture or a sound
};

// Record-0 book types whose documents are registered as pages of the
// reader's own (link kind 0) rather than as files; 1023 is not one.
constexpr int32_t FIRST_PAGE_BOOK_TYPE = 768;
constexpr int32_t LAST_PAGE_BOOK_TYPE = 1022;

// A BookPageDocument over a book reader attached to the record database
// with the default code page and the output code page: 0 and the document,
// else the reader's failure code (10 when memory ran out) and none.
int32_t create_book_document(std::unique_ptr<RecordDatabase> database, ReaderContext* sink,
    int32_t default_code_page, int32_t output_code_page, Ref<BookPageDocument>& out);

// A FilePageDocument of the type over the file the link names (opened
// shared for reading), its source reading the file as HTML, plain text or
// raw data; none when the file cannot be opened.
Ref<FilePageDocument> create_file_document(const OebLink& link, int32_t type);

// Whether a decoded inner path or subpath stays inside the file it runs
// through: no ".." step, no separator, drive mark or NUL at its start or
// within a step's name where it would make it a root.
bool inner_path_stays_inside(const SharedWString& path);

} // namespace quil
