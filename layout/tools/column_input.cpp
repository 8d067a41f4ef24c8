// Opening the document of layout_column by its name, and the content
// document of its kind.
#include "layout/tools/column_input.h"

#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/string.h"
#include "layout/html_content_document.h"
#include "layout/plain_text_document.h"

#include <memory>
#include <new>

namespace quil {

namespace {

// Turns a path into a DocumentSource, and a source into the ContentDocument that reads it. The
// ending of the name alone picks the route: ColumnInput::open sends book names through a record
// database into m_book and other names through a Win32File into m_html, then points m_source at
// the member that opened. That pointer refers into the ColumnInput itself, so the object must
// outlive whatever uses the source. make_content_document chooses by the source's content kind, so
// it has to run after open has set that.
const char* const BOOK_EXTENSIONS[] = {".pdb", ".prc", ".quil"};

// Folds only the capitals A to Z of the name, so the suffix must already be lower case: "A.PDB"
// matches ".pdb", but a suffix ".PDB" would match nothing.
bool ends_with_folded(const std::string& name, const std::string& suffix)
{
    // Without this test the index below would wrap around for a name shorter than the suffix.
    if (name.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

bool has_book_extension(const std::string& path)
{
    for (const char* extension : BOOK_EXTENSIONS)
        if (ends_with_folded(path, extension))
            return true;
    return false;
}

bool ColumnInput::open(const std::string& path, std::string& error)
{
    // Cleared first, so a failed open leaves source() null and is_book() false instead of naming
    // an earlier document.
    m_source = nullptr;
    const String name = path_from_utf8(path);
    if (has_book_extension(path)) {
        int32_t code = DB_OK;
        std::unique_ptr<RecordDatabase> database
            = open_record_database(name, OPEN_READ_SHARED, 0, 0, &code);
        if (!database) {
            // Only DB_CANNOT_OPEN is reported as a failure to open; every other code is put down
            // to the format.
            error = code == DB_CANNOT_OPEN ? path + ": cannot be opened"
                                           : path + ": not a Palm database";
            return false;
        }
        int32_t status
            = m_book.open(std::move(database), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16);
        if (status != BOOK_OK) {
            error = path + ": not a book the reader opens (status " + std::to_string(status) + ")";
            return false;
        }
        m_source = &m_book;
        return true;
    }
    auto file = std::make_unique<Win32File>();
    if (!file->open(name, OPEN_READ_SHARED, 0)) {
        error = path + ": cannot be opened";
        return false;
    }
    if (!m_html.open(
            std::move(file), CODEPAGE_UTF8, CODEPAGE_UTF16, 0, -1, SharedWString(u"page"))) {
        error = path + ": cannot be read";
        return false;
    }
    // Whatever its name, a file that is no book is read as HTML.
    m_html.set_content_kind(SOURCE_MARKUP);
    m_source = &m_html;
    return true;
}

std::unique_ptr<ContentDocument> make_content_document(
    DocumentSource& source, const BookFileReader* book)
{
    if (source.content_kind() != SOURCE_MARKUP)
        return std::unique_ptr<ContentDocument>(new (std::nothrow) PlainTextDocument());
    // With nothrow a failed allocation gives a null pointer, which is passed on as the result.
    std::unique_ptr<HtmlContentDocument> markup(new (std::nothrow) HtmlContentDocument());
    if (markup)
        markup->set_inline_tables_only(book && book->file_version() < FIRST_BLOCK_TABLE_VERSION);
    return markup;
}

} // namespace quil
