// Documents of a frame's links: cached ones, and books opened by path.
#include "browser/frame_documents.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/record_database.h"
#include "browser/book_documents.h"
#include "core/text/string.h"

#include <memory>
#include <new>

namespace quil {

namespace {

constexpr int32_t FAILED_BAD_VERSION = 1;
constexpr int32_t FAILED_RECORD_SIZE = 2;
constexpr int32_t FAILED_CORRUPTED = 8;
constexpr int32_t FAILED_NO_MEMORY = 10;
constexpr int32_t FAILED_TOO_NEW = 11;

constexpr const char16_t* BOOK_EXTENSIONS[] = {u".prc", u".pdb", u".quil", u".enews"};

char16_t ascii_lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// The end of the first book file name in the path that a separator (or
// the path's end) follows; 0 when there is none.
uint32_t book_file_end(const SharedWString& path)
{
    for (uint32_t i = 0; i < path.length(); ++i) {
        for (const char16_t* extension : BOOK_EXTENSIONS) {
            uint32_t n = 0;
            while (
                extension[n] && i + n < path.length() && ascii_lower(path[i + n]) == extension[n])
                ++n;
            if (extension[n])
                continue;
            const uint32_t end = i + n;
            if (end == path.length() || path[end] == u'\\' || path[end] == u'/')
                return end;
        }
    }
    return 0;
}

// The book file a file link names, in one text form whatever form the
// link was written in (as typed, or encoded by a resolve); part is set
// when the path goes on past the book's name to a part inside the book.
bool book_file_link(const OebLink& link, OebLink& out, bool& part)
{
    part = false;
    SharedWString path;
    if (!link.compose(path, false))
        return false;
    const uint32_t end = book_file_end(path);
    if (end > 0 && end < path.length()) {
        part = end + 1 < path.length();
        path.assign_left(path, end);
    }
    // Encoded whole: a "#" or "$" in a file name stays part of it.
    SharedWString query;
    if (!path.url_code(true, true)
        || (link_query_part(link.text, query, true) && !path.append(query)))
        return false;
    return out.parse_link_form(path);
}

} // namespace

uint32_t book_failure_message(int32_t code)
{
    switch (code) {
    case FAILED_BAD_VERSION:
        return 5023;
    case FAILED_RECORD_SIZE:
        return 5041;
    case FAILED_CORRUPTED:
        return 5025;
    case FAILED_NO_MEMORY:
        return MESSAGE_NOT_ENOUGH_MEMORY;
    case FAILED_TOO_NEW:
        return 5032;
    default:
        return 5035;
    }
}

Ref<PageDocument> BookLinkDocuments::get_document(
    const OebLink& link, const OebLink&, bool& reported)
{
    reported = false;
    OebLink plain = link;
    plain.fragment.release();
    bool part = false;
    if (plain.kind == LINK_FILE && !book_file_link(link, plain, part))
        return nullptr;
    // The parts inside a book are not opened here.
    if (part)
        return nullptr;
    if (Ref<PageDocument> cached = m_manager.find_cached_document(plain))
        return cached;
    if (plain.kind != LINK_FILE)
        return nullptr;
    std::unique_ptr<RecordDatabase> database;
    uint32_t type = 0, creator = 0;
    int32_t code = open_link_database(plain, database, &type, &creator);
    std::unique_ptr<BookFileReader> reader;
    if (code == 0) {
        reader.reset(new (std::nothrow) BookFileReader());
        code = reader
            ? reader->open(std::move(database), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16)
            : FAILED_NO_MEMORY;
    }
    if (code != 0) {
        m_controller.message_box(NO_CAPTION, book_failure_message(code), MESSAGE_ERROR);
        reported = true;
        return nullptr;
    }
    Ref<EbookDocument> document = make_counted<EbookDocument>(std::move(reader));
    if (!document) {
        m_controller.message_box(NO_CAPTION, MESSAGE_NOT_ENOUGH_MEMORY, MESSAGE_ERROR);
        reported = true;
        return nullptr;
    }
    document->set_link(plain);
    if (!m_manager.add_document(document.get()))
        return nullptr;
    return Ref<PageDocument>(document.get());
}

} // namespace quil
