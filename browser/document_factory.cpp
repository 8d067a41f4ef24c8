// The document factory: file links and the walk into a container, files by
// type, server pages, the cart and interactions pages, and the makers of
// book and file documents.
#include "browser/document_factory.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/document_source.h"
#include "bookfile/record_database.h"
#include "bookfile/text_file_source.h"
#include "browser/book_documents.h"
#include "browser/cart_pages.h"
#include "browser/document_manager.h"
#include "browser/server_page_document.h"
#include "browser/server_page_host.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "database/object_database.h"
#include "resources/string_ids.h"

#include <new>
#include <string>

namespace quil {

namespace {

// Turns links into open documents. open_file_link finds the part of a path that exists on disk,
// opens it as a container through get_document, and locates the rest inside it as a position, an
// embedded object or a server page. open_file_by_type picks the maker by file extension, and for
// databases also by the type reported on opening. run_server_page and open_cart_page produce pages
// through the script host and the cart store. The link passed in is rewritten along the way to
// name what was opened, and a failure comes back as a result without a document.
constexpr int32_t FAILED_BAD_VERSION = 1;
constexpr int32_t FAILED_RECORD_SIZE = 2;
constexpr int32_t FAILED_CORRUPTED = 8;
constexpr int32_t FAILED_NO_MEMORY = 10;
constexpr int32_t FAILED_TOO_NEW = 11;

constexpr uint32_t TYPE_OBJECT_DATABASE = four_cc("DUMP");
// Server pages: page text (2) or a stored program (3); types above this
// are embedded objects; the others are text positions.
constexpr int32_t TARGET_PAGE_TEXT = 2;
constexpr int32_t TARGET_STORED_PROGRAM = 3;
constexpr int32_t LAST_POSITION_TYPE = 31;
// A page that keeps sending the reader on to other pages is given up.
constexpr uint32_t MAX_PAGE_REDIRECTS = 16;

constexpr char16_t INTERACTIONS_NAME[] = u"interactions";

struct ExtensionType {
    const char* extension;
    int32_t type; // 0: a Palm database
};
constexpr ExtensionType EXTENSION_TYPES[] = {
    {"pdb", 0},
    {"prc", 0},
    {"qsg", 0},
    {"ebase", 0},
    {"quil", 0},
    {"htm", FILE_DOCUMENT_HTML},
    {"html", FILE_DOCUMENT_HTML},
    {"txt", FILE_DOCUMENT_TEXT},
    {"gif", FILE_DOCUMENT_MEDIA},
    {"bmp", FILE_DOCUMENT_MEDIA},
    {"ogg", FILE_DOCUMENT_MEDIA},
};

bool is_separator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

// Only the bytes A to Z change, so the bytes of other letters in a UTF-8 path pass through
// untouched.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The extension of the path's file name, lower case; empty without one.
std::string extension_of(const std::string& path)
{
    const size_t name = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "a.b/file" has no extension, while
    // "a/x.PDB" gives "pdb".
    if (dot == std::string::npos || (name != std::string::npos && dot < name))
        return std::string();
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = ascii_lower(c);
    return extension;
}

// The type of an extension: 0 a Palm database, 1 to 3 a file document, -1
// none.
int32_t type_of_extension(const std::string& extension)
{
    for (const ExtensionType& e : EXTENSION_TYPES)
        if (extension == e.extension)
            return e.type;
    return -1;
}

// The decoded values of a link's name, title and whether it has an action.
struct CartQuery {
    SharedWString name;
    SharedWString title;
    bool action = false;
};

// Codes and values run side by side, so one index serves both. A name or title that cannot be
// decoded refuses the whole query, and unknown codes are skipped.
bool read_cart_query(const OebLink& link, CartQuery& out)
{
    ChunkArray<int32_t> codes;
    ChunkArray<SharedWString> values;
    (void)parse_link_parameters(link.text, codes, values);
    for (uint32_t i = 0; i < codes.count(); ++i) {
        switch (codes[i]) {
        case OEB_PARAMETER_NAME:
            if (!link_percent_decode(values[i], out.name))
                return false;
            break;
        case OEB_PARAMETER_TITLE:
            if (!link_percent_decode(values[i], out.title))
                return false;
            break;
        case OEB_PARAMETER_ACTION:
            // Only the presence of the parameter counts; its value is not read.
            out.action = true;
            break;
        default:
            break;
        }
    }
    return true;
}

// A failed book or database open, with the message of its code.
OpenResult failed_open(int32_t code)
{
    OpenResult result;
    result.code = code;
    result.message = book_failure_message(code);
    return result;
}

// The result that hands out the document.
OpenResult opened(PageDocument* document)
{
    OpenResult result;
    // A null pointer is accepted and gives a result without a document, which is how a file
    // document that could not be made is reported.
    result.document = Ref<PageDocument>(document);
    return result;
}

bool same_text(const SharedWString& text, const char16_t* units)
{
    uint32_t n = 0;
    while (units[n])
        ++n;
    // The lengths must agree as well, so a text that merely begins with the name does not match.
    return text.length() == n && text.compare_chars(units, n, false) == 0;
}

} // namespace

uint32_t book_failure_message(int32_t code)
{
    switch (code) {
    case FAILED_BAD_VERSION:
        return STR_BAD_VERSION_NUMBER;
    case FAILED_RECORD_SIZE:
        return STR_RECORD_SIZE_NOT_SUPPORTED;
    case FAILED_CORRUPTED:
        return STR_FILE_CORRUPTED;
    case FAILED_NO_MEMORY:
        return STR_NOT_ENOUGH_MEMORY;
    case FAILED_TOO_NEW:
        return STR_THIS_BOOK_NEEDS_A_NEWER;
    // A code without a message of its own is told as a missing file.
    default:
        return STR_FILE_NOT_FOUND;
    }
}

// Refuses a leading separator, a drive mark, a zero character and any step that is exactly two
// dots. An empty path passes and stands for the container itself.
bool inner_path_stays_inside(const SharedWString& path)
{
    const uint32_t n = path.length();
    if (n > 0 && is_separator(path[0]))
        return false;
    // A drive mark ("C:") starts again at a root.
    if (n >= 2 && path[1] == u':')
        return false;
    uint32_t step = 0;
    // The loop runs one place past the end so that the last step is checked without a separator
    // after it.
    for (uint32_t i = 0; i <= n; ++i) {
        if (i < n && path[i] == 0)
            return false;
        if (i < n && !is_separator(path[i]))
            continue;
        // In "a/.." the last step starts at 2 and ends at 4, so it is two long and refused. Steps
        // such as "..." or "..a" have another length and pass.
        if (i - step == 2 && path[step] == u'.' && path[step + 1] == u'.')
            return false;
        step = i + 1;
    }
    return true;
}

// Answers 0 or a failure code, and out is set only with 0. The database is handed over in either
// case, so the caller cannot use it again after a failure.
int32_t create_book_document(std::unique_ptr<RecordDatabase> database, ReaderContext* sink,
    int32_t default_code_page, int32_t output_code_page, Ref<BookPageDocument>& out)
{
    out = nullptr;
    std::unique_ptr<BookFileReader> reader(new (std::nothrow) BookFileReader());
    if (!reader)
        return FAILED_NO_MEMORY;
    const int32_t code
        = reader->open(std::move(database), sink, default_code_page, output_code_page);
    if (code != 0)
        return code;
    out = make_counted<BookPageDocument>(std::move(reader));
    return out ? 0 : FAILED_NO_MEMORY;
}

Ref<FilePageDocument> create_file_document(const OebLink& link, int32_t type)
{
    String path;
    link.to_string(path);
    if (!path.ok() || path.is_empty())
        return nullptr;
    auto file = std::unique_ptr<Win32File>(new (std::nothrow) Win32File());
    if (!file || !file->open(path, OPEN_READ_SHARED, 0))
        return nullptr;
    const std::string utf8 = path_to_utf8(path);
    // Searching the UTF-8 bytes works because a slash or backslash byte cannot occur inside a
    // longer character.
    const size_t slash = utf8.find_last_of("/\\");
    SharedWString name;
    if (!name.assign_string(
            path_from_utf8(slash == std::string::npos ? utf8 : utf8.substr(slash + 1))))
        return nullptr;
    auto source = std::unique_ptr<TextFileSource>(new (std::nothrow) TextFileSource());
    if (!source
        || !source->open(std::move(file), CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16, 0, -1, name))
        return nullptr;
    // Any type other than HTML and text takes the last case, which includes media files.
    source->set_content_kind(type == FILE_DOCUMENT_HTML ? SOURCE_MARKUP
            : type == FILE_DOCUMENT_TEXT                ? SOURCE_TEXT
                                                        : SOURCE_PLAIN_TEXT);
    return make_counted<FilePageDocument>(std::move(source), path, type);
}

// ---- the manager's factory ----

OpenResult DocumentManager::open_file_link(OebLink& link)
{
    // One pass opens the first page, and up to 16 more follow its redirects; the empty result
    // after the loop is for a chain longer than that.
    for (uint32_t redirects = 0; redirects <= MAX_PAGE_REDIRECTS; ++redirects) {
        link.kind = LINK_FILE;
        link.container_length = 0;
        String whole;
        link.to_string(whole);
        SharedWString path;
        if (!whole.ok() || !path.assign_string(whole))
            return {};
        // A path that ends in a separator names the file before it as the
        // folder its parts live in.
        const bool trailing = path.length() > 0 && is_separator(path[path.length() - 1]);
        // A path that exists as a whole needs no container and is opened directly.
        if (path.is_empty() || (!trailing && path_exists(whole)))
            return open_file_by_type(link);

        // The longest existing prefix names the container.
        uint32_t end = path.length();
        String prefix;
        bool found = false;
        // The first pass tries the whole path, and each later one cuts off its last step. For
        // "lib/b.pdb/x.htm" the end goes from 15 to 9, and "lib/b.pdb" is found as the container.
        for (bool first = true; !found; first = false) {
            if (!first) {
                while (end > 0 && !is_separator(path[end - 1]))
                    --end;
                if (end == 0)
                    break;
                --end;
            }
            // A doubled separator names no step of its own.
            while (end > 1 && is_separator(path[end - 1]))
                --end;
            if (end == 0)
                break;
            SharedWString head;
            head.assign_left(path, end);
            if (!head.to_string(prefix))
                return {};
            found = path_exists(prefix);
        }
        if (!found)
            return {};
        SharedWString inner;
        // One is added to step over the separator: with the end at 9 the inner part starts at 10.
        // A path with nothing after the separator leaves it empty.
        if (end + 1 < path.length())
            inner.assign_tail(path, end + 1);
        // The part named inside the container never leaves it: refused
        // before the container is walked, in its decoded form as well.
        SharedWString decoded;
        if (!inner_path_stays_inside(inner) || !link_percent_decode(inner, decoded)
            || !inner_path_stays_inside(decoded))
            return {};
        SharedWString query, inner_text, container_text;
        // The query is joined after the encoding, so the marks that divide its parameters are not
        // encoded along with the path.
        if (!link_percent_encode(inner, inner_text)
            || (link_query_part(link.text, query, true) && !inner_text.append(query)))
            return {};

        OebLink container_link;
        if (!container_link.parse_encoded(prefix))
            return {};
        container_text = container_link.text;
        // Copied now because link is overwritten by the container's link below, and the fragment
        // has to be put back on it.
        const SharedWString fragment = link.fragment;
        OpenResult opened_container = get_document(container_link, nullptr);
        if (!opened_container.opened()) {
            // A file missing from a folder is told as the file it is.
            if (!opened_container.message && !path_exists(whole)) {
                // Works on a copy because open_file_by_type may change the link it is given, and
                // the caller's link should not change for a file that is missing.
                OebLink missing = link;
                return open_file_by_type(missing);
            }
            return opened_container;
        }
        Ref<PageDocument> container = std::move(opened_container.document);
        link = container_link;
        link.fragment = fragment;
        // A fragment is left on the link and the container is handed out without looking up the
        // inner path; the same goes for a link that names only the container.
        if (!link.fragment.is_empty() || inner.is_empty())
            return opened(container.get());

        LinkTarget target;
        if (!container->locate_path(inner_text, target))
            return {};
        const int32_t type = target.extra[1];
        const int32_t start = target.position;
        const int32_t count = target.extra[0];
        if (type == TARGET_PAGE_TEXT || type == TARGET_STORED_PROGRAM) {
            // The container and inner texts are joined by an encoded slash, and the container's
            // length marks where they divide: "a.pdb" and "p.htm" give "a.pdb%2Fp.htm" with length
            // 5.
            SharedWString full;
            if (!full.append(container_text) || !full.append_chars(u"%2F", 3)
                || !full.append(inner_text)
                || !link.parse_book_part(full, int32_t(container_text.length())))
                return {};
            link.text_encoded = true;
            bool redirected = false;
            OpenResult page = run_server_page(link, container.get(), inner_text, redirected);
            if (!redirected)
                return page;
            // Another page: its link is resolved from the start.
            if (link.kind != LINK_FILE && link.kind != LINK_BOOK_PART)
                return get_document(link, nullptr);
            continue;
        }
        if (type > LAST_POSITION_TYPE) {
            constexpr int32_t CLEAR = 0;
            // An object with a count of 1 and a clear third value is marked by its position,
            // counted from 1, so start 0 becomes 1. Any other is marked by its inner path.
            const bool ok = count == 1 && target.extra[2] == CLEAR && start >= 0
                ? link.set_position_marker(uint32_t(start) + 1)
                : link.set_entry_marker(inner_text);
            if (!ok)
                return {};
        } else if (start < 0 || !link.set_offset_marker(uint32_t(start))) {
            return {};
        }
        return opened(container.get());
    }
    return {};
}

OpenResult DocumentManager::open_file_by_type(OebLink& link)
{
    String path;
    link.to_string(path);
    if (!path.ok())
        return {};
    const int32_t type = type_of_extension(extension_of(path_to_utf8(path)));
    if (type > 0) {
        Ref<FilePageDocument> file = create_file_document(link, type);
        return opened(file.get());
    }
    // An extension outside the table is refused before the file is opened as a database.
    if (type < 0)
        return {};

    std::unique_ptr<RecordDatabase> database;
    uint32_t database_type = 0;
    int32_t code = open_link_database(link, database, &database_type, nullptr);
    if (code == 0 && database_type == TYPE_OBJECT_DATABASE) {
        Ref<ObjectDatabase> objects;
        // open_from gets a plain pointer, so this function still owns the database and lets it go
        // as soon as the objects are read.
        code = ObjectDatabase::open_from(database.get(), objects);
        database.reset();
        if (code == 0) {
            link.kind = LINK_FILE;
            return opened(objects.get());
        }
    } else if (code == 0) {
        Ref<BookPageDocument> book;
        code = create_book_document(
            std::move(database), m_reader_context, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16, book);
        if (code == 0) {
            // Books whose type lies in the page range have their link marked as a command page;
            // for other books the kind is left alone.
            const int32_t book_type = book->book().book_type();
            if (book_type >= FIRST_PAGE_BOOK_TYPE && book_type <= LAST_PAGE_BOOK_TYPE)
                link.kind = LINK_COMMAND_PAGE;
            return opened(book.get());
        }
    } else if (link.kind == LINK_OBJECT_DATABASE && !path.is_empty() && !path_exists(path)) {
        // A database by name that is not there yet starts empty; it is
        // written when a script saves it. A file that is there but cannot
        // be read is never replaced by an empty one.
        Ref<ObjectDatabase> objects = make_counted<ObjectDatabase>();
        if (objects) {
            link.kind = LINK_FILE;
            return opened(objects.get());
        }
        code = FAILED_NO_MEMORY;
    }
    // Every path to this line carries a nonzero code, from opening the database, reading it or
    // running out of memory.
    return failed_open(code);
}

OpenResult DocumentManager::run_server_page(
    OebLink& link, PageDocument* container, const SharedWString& inner_path, bool& redirected)
{
    redirected = false;
    if (!m_script_heap || m_pages_folder.is_empty() || !container)
        return {};
    // The host is made on first use and kept for later pages. One that turns out invalid is
    // dropped, so the next call tries again.
    if (!m_server_page_host) {
        m_server_page_host.reset(new (std::nothrow) ServerPageCache());
        if (!m_server_page_host || !m_server_page_host->valid()) {
            m_server_page_host.reset();
            return failed_open(FAILED_NO_MEMORY);
        }
    }
    SharedWString text;
    if (!link.compose(text, true))
        return {};
    // Redirects to the same page run again inside; another page comes back.
    ServerPageOpening opening
        = open_inner_server_page(*m_server_page_host, text, container, inner_path);
    // A redirect is looked at before the status, since it brings a new link instead of a document.
    if (opening.redirected) {
        redirected = true;
        OebLink next;
        // The redirect is resolved against the current link, so the result goes into a separate
        // object and replaces link only once it has succeeded.
        if (!next.assign(opening.redirect, &link))
            return {};
        link = next;
        return {};
    }
    if (opening.status != 0 || !opening.document)
        return {};
    return opened(opening.document.get());
}

OpenResult DocumentManager::open_cart_page(OebLink& link, const OebLink* base)
{
    CartQuery query;
    if (!m_cart_store || m_pages_folder.is_empty() || !read_cart_query(link, query))
        return {};
    std::unique_ptr<RecordDatabase> page;
    // Without an action the store builds the cart page from name and title alone. With one, the
    // interactions page is built from the tables of a reference book that has to be opened first.
    if (!query.action) {
        page = m_cart_store->cart_page(m_pages_folder, query.name, query.title);
    } else {
        String reference_path;
        OebLink reference_link;
        // reference_path answers true when no path is kept.
        if (!same_text(query.name, INTERACTIONS_NAME) || !m_cart_store->has_cart(query.name)
            || !m_session_store || m_session_store->reference_path(reference_path)
            || reference_path.is_empty() || !reference_link.parse_encoded(reference_path))
            return {};
        OpenResult reference = get_document(reference_link, base);
        if (!reference.opened())
            return reference;
        // The reference may open as something other than a book, such as a text file; the cast
        // then gives null and the request is refused below.
        auto* book = dynamic_cast<BookPageDocument*>(reference.document.get());
        RecordDatabase* records = nullptr;
        // Filled with NO_RECORD beforehand, so an index that the book does not set counts as
        // absent. All three are required.
        uint16_t extra[3] = {NO_RECORD, NO_RECORD, NO_RECORD};
        if (!book
            || !book->book().extra_indexes(
                &records, &extra[0], &extra[1], &extra[2], nullptr, nullptr)
            || !records)
            return {};
        int32_t tables[3];
        for (int i = 0; i < 3; ++i) {
            if (extra[i] == NO_RECORD)
                return {};
            tables[i] = extra[i];
        }
        // The records are borrowed from the reference book, which the open result above keeps
        // alive during this call.
        page = m_cart_store->interactions_page(m_pages_folder, query.title, *records, tables);
    }
    if (!page)
        return {};
    Ref<BookPageDocument> book;
    // Unlike books opened from a file, these pages get no reader context, and a failure is
    // returned without its message.
    if (create_book_document(std::move(page), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16, book)
        != 0)
        return {};
    return opened(book.get());
}

} // namespace quil
