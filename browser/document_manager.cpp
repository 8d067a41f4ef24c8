// The document manager's caches and the link forms of documents.
#include "browser/document_manager.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/document_source.h"
#include "bookfile/open_record_database.h"
#include "browser/book_documents.h"
#include "browser/file_locations.h"
#include "core/files/path_text.h"

#include <string>

namespace quil {

namespace {

constexpr int32_t FAILED_BAD_VERSION = 1;
constexpr int32_t FAILED_RECORD_SIZE = 2;
constexpr int32_t FAILED_CORRUPTED = 8;
constexpr int32_t FAILED_NO_MEMORY = 10;
constexpr int32_t FAILED_TOO_NEW = 11;

constexpr const char16_t* BOOK_EXTENSIONS[] = {u".prc", u".pdb", u".quil", u".enews"};

char16_t ascii_lower_unit(char16_t c)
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
            while (extension[n] && i + n < path.length()
                && ascii_lower_unit(path[i + n]) == extension[n])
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

// Shows a failure message through the host; true when one was shown.
bool show_failure(DocumentMessageHost* messages, uint32_t message_id)
{
    if (!messages)
        return false;
    messages->show_message(message_id, nullptr, 0);
    return true;
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// a begins with prefix, A to Z folded.
bool starts_with_folded(const std::string& a, const std::string& prefix)
{
    if (prefix.size() > a.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(prefix[i]))
            return false;
    return true;
}

bool document_path_utf8(PageDocument* document, std::string& out)
{
    String path;
    if (!document || !document_file_path(document->link(), path))
        return false;
    out = path_to_utf8(path);
    return !out.empty();
}

int32_t counted_kind(int32_t kind)
{
    return kind == LINK_OBJECT_DATABASE ? int32_t(LINK_FILE) : kind;
}

bool same_units(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length() && a.compare(b, false) == 0;
}

} // namespace

bool document_file_path(const OebLink& link, String& out)
{
    OebLink file = link;
    file.fragment = SharedWString();
    if (link.kind == LINK_BOOK_PART) {
        if (link.container_length <= 0 || uint32_t(link.container_length) > link.text.length())
            return false;
        file.text.assign_left(link.text, uint32_t(link.container_length));
        file.kind = LINK_FILE;
        file.container_length = 0;
    } else if (link.kind != LINK_FILE && link.kind != LINK_OBJECT_DATABASE) {
        return false;
    }
    String path;
    file.to_string(path);
    if (!path.ok() || path.is_empty())
        return false;
    out = std::move(path);
    return true;
}

DocumentManager::DocumentManager(const String& generated_pages_folder)
    : m_generated_pages_folder(generated_pages_folder)
{
}

DocumentManager::~DocumentManager()
{
    // Documents and stores that outlive the manager must not reach it.
    for (uint32_t i = 0; i < m_documents.count(); ++i)
        m_documents[i]->set_manager(nullptr);
    for (uint32_t i = 0; i < m_stores.count(); ++i)
        m_stores[i]->set_owner(nullptr);
    if (!m_generated_pages_folder.is_empty())
        delete_generated_pages(m_generated_pages_folder);
}

bool DocumentManager::add_document(PageDocument* document)
{
    if (!document || m_documents.append(document) < 0)
        return false;
    document->set_manager(this);
    return true;
}

Ref<PageDocument> DocumentManager::find_cached_document(const OebLink& link)
{
    for (uint32_t i = 0; i < m_documents.count(); ++i) {
        PageDocument* d = m_documents[i];
        const OebLink& l = d->link();
        if (counted_kind(int32_t(l.kind)) != counted_kind(int32_t(link.kind)))
            continue;
        if (link.kind == LINK_COMMAND_PAGE && l.code != link.code)
            continue;
        if (same_units(l.text, link.text))
            return Ref<PageDocument>(d);
    }
    return nullptr;
}

Ref<BookAnnotationFile> DocumentManager::held_annotation_store(const String& book_path)
{
    std::string path = path_to_utf8(book_path);
    for (uint32_t i = 0; i < m_stores.count(); ++i) {
        std::string held = path_to_utf8(m_stores[i]->book_path());
        if (held.size() == path.size() && starts_with_folded(held, path))
            return Ref<BookAnnotationFile>(m_stores[i]);
    }
    return nullptr;
}

Ref<BookAnnotationFile> DocumentManager::annotation_store_for(PageDocument* document)
{
    String book;
    if (!document || !document_file_path(document->link(), book))
        return nullptr;
    if (Ref<BookAnnotationFile> held = held_annotation_store(book))
        return held;
    Ref<BookAnnotationFile> store = make_counted<BookAnnotationFile>(this);
    if (!store)
        return nullptr;
    uint32_t name_length = 0;
    const char* name = nullptr;
    if (DocumentSource* source = document->source())
        name = source->name_bytes(&name_length);
    // create answers true when it failed.
    if (store->create(book, name ? name : "", name ? name_length : 0, false)
        || m_stores.append(store.get()) < 0)
        return nullptr;
    return store;
}

void DocumentManager::forget_annotation_store(BookAnnotationFile* store)
{
    for (uint32_t i = 0; i < m_stores.count(); ++i) {
        if (m_stores[i] == store) {
            m_stores.erase(i, 1);
            return;
        }
    }
}

void DocumentManager::forget_document(PageDocument* document)
{
    for (uint32_t i = 0; i < m_documents.count(); ++i) {
        if (m_documents[i] == document) {
            m_documents.erase(i, 1);
            return;
        }
    }
}

bool DocumentManager::must_release_file(const String& path, bool force)
{
    std::string prefix = path_to_utf8(path);
    if (prefix.empty())
        return false;
    for (uint32_t i = 0; i < m_documents.count(); ++i) {
        PageDocument* d = m_documents[i];
        std::string file;
        if (document_path_utf8(d, file) && starts_with_folded(file, prefix)
            && (force || !d->can_keep_file()))
            return true;
    }
    return false;
}

LoadFlags DocumentManager::exchange_load_flags(LoadFlags flags)
{
    LoadFlags old = m_load_flags;
    m_load_flags = flags;
    return old;
}

LoadFlags DocumentManager::set_load_flags(uint8_t first, uint8_t second)
{
    return exchange_load_flags({first, second});
}

int32_t open_link_database(const OebLink& link, std::unique_ptr<RecordDatabase>& database,
    uint32_t* type, uint32_t* creator)
{
    constexpr int32_t PATH_NOT_MADE = 10;
    constexpr int32_t PATH_EMPTY = 9;
    database.reset();
    String path;
    link.to_string(path);
    if (!path.ok())
        return PATH_NOT_MADE;
    if (path.is_empty())
        return PATH_EMPTY;
    int32_t code = DB_OK;
    database = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
    if (!database)
        return code == DB_OK ? DB_CANNOT_OPEN : code;
    if (!database->info(nullptr, nullptr, nullptr, type, creator)) {
        database.reset();
        return DB_INVALID;
    }
    return DB_OK;
}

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

Ref<PageDocument> DocumentManager::get_document(
    const OebLink& link, const OebLink&, bool& reported, DocumentMessageHost* messages)
{
    if (!messages)
        messages = m_hosts.messages;
    reported = false;
    OebLink plain = link;
    plain.fragment.release();
    bool part = false;
    if (plain.kind == LINK_FILE && !book_file_link(link, plain, part))
        return nullptr;
    // The parts inside a book are not opened here.
    if (part)
        return nullptr;
    if (Ref<PageDocument> cached = find_cached_document(plain))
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
        reported = show_failure(messages, book_failure_message(code));
        return nullptr;
    }
    Ref<EbookDocument> document = make_counted<EbookDocument>(std::move(reader));
    if (!document) {
        reported = show_failure(messages, MESSAGE_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    document->set_link(plain);
    if (!add_document(document.get()))
        return nullptr;
    return Ref<PageDocument>(document.get());
}

} // namespace quil
