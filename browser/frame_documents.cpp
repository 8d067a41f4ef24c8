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
