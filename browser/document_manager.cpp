// The document manager: its list of open documents, the indirect links,
// the parts a fragment names, the load flags and the annotation stores.
#include "browser/document_manager.h"

#include "bookfile/document_source.h"
#include "bookfile/open_record_database.h"
#include "browser/document_factory.h"
#include "browser/file_locations.h"
#include "browser/server_page_host.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "database/object_database.h"

#include <string>

namespace quil {

namespace {

// The value document_kind() must give before open_database may cast a document to ObjectDatabase.
constexpr uint32_t OBJECT_DATABASE_DOCUMENT = 1;
// More links followed within one request than any book needs: a cycle.
constexpr uint32_t MAX_LINK_DEPTH = 16;
constexpr char16_t DATABASE_EXTENSION[] = u".ebase";

// Folds by arithmetic on A to Z, so 'B' (66) becomes 66 - 65 + 97 = 98, 'b'. Bytes of multi-byte
// UTF-8 characters lie outside that range and pass unchanged, so a path stays valid UTF-8 and
// accented letters still differ by case.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// a begins with prefix, A to Z folded.
bool starts_with_folded(const std::string& a, const std::string& prefix)
{
    // Checked first so that the loop can index both strings up to the prefix length. An empty
    // prefix matches whatever it is tried on, which is why must_release_file turns an empty path
    // away beforehand.
    if (prefix.size() > a.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(prefix[i]))
            return false;
    return true;
}

bool equal_folded(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && starts_with_folded(a, b);
}

// False for no document, for a link with no file behind it, and for a path that converts to empty
// text; out may have been overwritten in the last case.
bool document_path_utf8(PageDocument* document, std::string& out)
{
    String path;
    if (!document || !document_file_path(document->link(), path))
        return false;
    out = path_to_utf8(path);
    return !out.empty();
}

// An object database is a file too, so both kinds count as one here. A database opened through a
// view link is then found again when its path is asked for as a plain file, and is not opened
// twice.
uint32_t counted_kind(uint32_t kind)
{
    return kind == LINK_OBJECT_DATABASE ? uint32_t(LINK_FILE) : kind;
}

bool same_units(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length() && a.compare(b, false) == 0;
}

bool is_text(const SharedWString& text, const char16_t* units)
{
    uint32_t n = 0;
    while (units[n])
        ++n;
    return text.length() == n && text.compare_chars(units, n, false) == 0;
}

// A database name names one file in the databases folder: no separator, no
// drive mark, not "." or "..", not empty.
bool is_plain_database_name(const SharedWString& name)
{
    if (name.is_empty() || is_text(name, u".") || is_text(name, u".."))
        return false;
    // The name arrives already percent-decoded from resolve_redirect, so "a%2Fb" is seen as "a/b"
    // and refused. A NUL is refused as well, since it could end the path early where it is read as
    // a C string.
    for (uint32_t i = 0; i < name.length(); ++i)
        if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':' || name[i] == 0)
            return false;
    return true;
}

// The link made empty: a relative link of no text, which no document
// matches and no factory opens.
void empty_link(OebLink& link)
{
    OebLink none;
    (void)none.parse(SharedWString(), true);
    // Replacing the whole link also drops the old kind, code, fragment and container length, so
    // nothing of the failed link is left to match on.
    link = none;
}

} // namespace

// Gives the path of the file behind a link, without its fragment. For a part inside a book this is
// the book itself: with text "C:/a.lit/b" and a container length of 8, the path is "C:/a.lit".
// Kinds with no file give false, and out is written on success alone.
bool document_file_path(const OebLink& link, String& out)
{
    OebLink file = link;
    file.fragment = SharedWString();
    if (link.kind == LINK_BOOK_PART) {
        // The sign is tested before the cast: a negative length turned unsigned would be a huge
        // number. A length past the end of the text is refused too, so assign_left stays within
        // it.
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

// Resolves text against base and writes the result back with its fragment. On failure out is
// released, so a caller does not see half-composed text.
bool resolve_link_text(const SharedWString& text, const OebLink* base, SharedWString& out)
{
    OebLink link;
    if (!link.assign(text, base) || !link.compose_with_fragment(out)) {
        out.release();
        return false;
    }
    return true;
}

// ---- life ----

DocumentManager::DocumentManager() = default;

DocumentManager::~DocumentManager()
{
    // The server page host goes first, while the lists and the pages folder it might still use are
    // whole.
    m_server_page_host.reset();
    // Documents and stores that outlive the manager must not reach it.
    for (uint32_t i = 0; i < m_open_documents.count(); ++i)
        m_open_documents[i]->set_manager(nullptr);
    for (uint32_t i = 0; i < m_annotation_stores.count(); ++i)
        m_annotation_stores[i]->set_owner(nullptr);
    if (!m_pages_folder.is_empty())
        delete_generated_pages(m_pages_folder);
}

// The message sink may be null: tell and annotation_save_failed both test it before use. The pages
// folder given here is the one whose generated pages the destructor deletes; while it is empty,
// nothing is deleted.
void DocumentManager::attach_session(MessageSink* message_sink, const String& pages_folder,
    AnnotationStore* session_store, CartPages* cart_store, ScriptHeap* script_heap)
{
    m_message_sink = message_sink;
    m_pages_folder = pages_folder;
    m_session_store = session_store;
    m_cart_store = cart_store;
    m_script_heap = script_heap;
}

bool DocumentManager::tell(const OpenResult& result)
{
    // Tested before anything else: a quiet result counts as dealt with even though nothing was
    // shown. Past this point, true means a message was put up, and false means the document opened
    // or there was nothing, or no one, to show it with.
    if (result.quiet)
        return true;
    if (result.opened() || !result.message || !m_message_sink)
        return false;
    // An error box has only OK: its answer says nothing.
    (void)m_message_sink->show(result.message, false);
    return true;
}

void DocumentManager::annotation_save_failed(const String& annotation_path)
{
    if (m_message_sink)
        m_message_sink->show_failure(STR_COULD_NOT_SAVE, annotation_path);
}

// ---- the list ----

bool DocumentManager::add_document(PageDocument* document)
{
    // The manager is set after the append has succeeded. get_document reads a set manager as
    // "already in the list", so a document that failed to go in must not carry one.
    if (!document || m_open_documents.append(document) < 0)
        return false;
    document->set_manager(this);
    return true;
}

// Matches by address and ignores a document that is not in the list. The document's own manager
// pointer is left as it is.
void DocumentManager::remove_document(PageDocument* document)
{
    for (uint32_t i = 0; i < m_open_documents.count(); ++i) {
        if (m_open_documents[i] == document) {
            m_open_documents.erase(i, 1);
            return;
        }
    }
}

// Compares kind and text and leaves the fragment out, so links to different places in one file
// share one document. Command pages must agree in their code as well. The first match in list
// order wins.
Ref<PageDocument> DocumentManager::find_document(const OebLink& link)
{
    for (uint32_t i = 0; i < m_open_documents.count(); ++i) {
        PageDocument* d = m_open_documents[i];
        const OebLink& l = d->link();
        if (counted_kind(l.kind) != counted_kind(link.kind))
            continue;
        if (link.kind == LINK_COMMAND_PAGE && l.code != link.code)
            continue;
        if (same_units(l.text, link.text))
            return Ref<PageDocument>(d);
    }
    return nullptr;
}

// Finds or makes the document for a link, and may rewrite the link on the way. An open document is
// returned at once; otherwise create_document makes one, which is then registered under the
// rewritten link. The early failure returns carry no document and no message, but keep the quiet
// mark.
OpenResult DocumentManager::get_document(OebLink& link, const OebLink* base)
{
    OpenResult result;
    // With reporting off the caller stays silent as well.
    result.quiet = !report_failures();
    // A path is kept in one text form, whatever form it was written in, so
    // that one file is one document.
    if ((link.kind == LINK_FILE || link.kind == LINK_OBJECT_DATABASE) && !link.text_encoded) {
        SharedWString encoded;
        if (!link.compose(encoded, true))
            return result;
        link.text = encoded;
        link.text_encoded = true;
    }
    if (Ref<PageDocument> open = find_document(link)) {
        result.document = std::move(open);
        return result;
    }
    // The factory rewrites the link in place: it must own its texts.
    if ((!link.text.is_empty() && !link.text.make_unique())
        || (!link.fragment.is_empty() && !link.fragment.make_unique()))
        return result;
    // Tested after the lookup, so a document that is already open is still found at the limit.
    // m_depth counts the create_document calls under way: sixteen may be nested, and a seventeenth
    // is refused, which ends a link that leads back to itself.
    if (m_depth >= MAX_LINK_DEPTH)
        return result;
    // Kept from before the call, because resolving a redirect or a database view changes link.kind
    // to the kind of the target.
    const uint32_t kind = link.kind;
    ++m_depth;
    OpenResult made = create_document(link, base);
    --m_depth;
    made.quiet = result.quiet;
    // The nested call on the resolved link registered it; a document with
    // an owner is an open container of a part inside it.
    if (!made.opened() || kind == LINK_REDIRECT || kind == LINK_DATABASE_VIEW
        || made.document->manager())
        return made;
    // If the list cannot grow, the new document is given up and the empty result returned; handing
    // it out unregistered would let the same link open a second copy.
    if (!add_document(made.document.get()))
        return result;
    // The link as the factory left it, which is what later lookups, is_open and must_release_file
    // compare with.
    made.document->set_link(link);
    return made;
}

Ref<PageDocument> DocumentManager::open(OebLink& link, const OebLink* base)
{
    OpenResult result = get_document(link, base);
    // Whether the user heard of a failure is no concern of these callers.
    (void)tell(result);
    return std::move(result.document);
}

// Picks the maker by link kind and registers nothing itself. The two indirect kinds are first
// resolved in place and then go back through get_document, so their target may turn out to be open
// already.
OpenResult DocumentManager::create_document(OebLink& link, const OebLink* base)
{
    switch (link.kind) {
    case LINK_COMMAND_PAGE:
        // Frames handle the other commands themselves.
        return link.code == OEB_CART ? open_cart_page(link, base) : OpenResult {};
    case LINK_FILE:
    case LINK_BOOK_PART:
        return open_file_link(link);
    case LINK_OBJECT_DATABASE:
        return open_file_by_type(link);
    case LINK_REDIRECT:
    case LINK_DATABASE_VIEW:
        if (!resolve_redirect(link, base))
            return {};
        return get_document(link, base);
    default:
        return {};
    }
}

// ---- indirect links ----

bool DocumentManager::resolve_redirect(OebLink& link, const OebLink* base)
{
    ChunkArray<int32_t> codes;
    ChunkArray<SharedWString> values;
    if (!parse_link_parameters(link.text, codes, values))
        return false;
    SharedWString key, subpath, param;
    bool has_key = false;
    // Name and title fill the same key, and a repeated parameter overrides the earlier one.
    // Unknown codes are passed over.
    for (uint32_t i = 0; i < codes.count(); ++i) {
        switch (codes[i]) {
        case OEB_PARAMETER_NAME:
        case OEB_PARAMETER_TITLE:
            key = values[i];
            has_key = true;
            break;
        case OEB_PARAMETER_SUBPATH:
            subpath = values[i];
            break;
        case OEB_PARAMETER_PARAM:
            param = values[i];
            break;
        default:
            break;
        }
    }
    if (!has_key)
        return false;
    SharedWString decoded;
    if (!link_percent_decode(key, decoded) || !resolve_name(decoded, link, base)) {
        empty_link(link);
        return true;
    }
    if (subpath.is_empty() && param.is_empty())
        return true;
    // The parts the link adds stay inside the file it names: a subpath that
    // climbs out or starts again at a root leaves the link empty.
    SharedWString text, inner, request, encoded;
    // resolve_name has just set the kind of the target. It is kept here and put back after
    // parse_link_form, so that reading the longer text again cannot change it.
    const uint32_t kind = link.kind;
    bool ok = link.compose(text, true) && link_percent_decode(subpath, inner)
        && link_percent_decode(param, request) && inner_path_stays_inside(inner);
    // The subpath was decoded for the check and is encoded again to be joined on. With subpath
    // "a%2Fb" and param "x%3D1", the file's text is followed by "%2F", the encoded form of "a/b",
    // and then "?x=1".
    if (ok && !inner.is_empty())
        ok = link_percent_encode(inner, encoded) && text.append_chars(u"%2F", 3)
            && text.append(encoded);
    if (ok && !request.is_empty())
        ok = text.append_chars(u"?", 1) && text.append(request);
    if (!ok || !link.parse_link_form(text)) {
        empty_link(link);
        return true;
    }
    link.kind = kind;
    return true;
}

// A folder set on the manager takes the place of the default one and is created if missing. The
// quil:: prefix calls the free function of the same name; without it the method would call itself.
bool DocumentManager::database_folder(String& out)
{
    if (m_databases_folder.is_empty())
        return quil::database_folder(out);
    if (!path_exists(m_databases_folder) && !create_directory_tree(m_databases_folder))
        return false;
    out = m_databases_folder;
    return true;
}

// Looks the key up by the link's kind: a redirect asks the library for a book of that title, a
// database view builds a path in the databases folder. A failure may leave the link partly
// changed, so the caller empties it.
bool DocumentManager::resolve_name(const SharedWString& key, OebLink& link, const OebLink*)
{
    const uint32_t kind = link.kind;
    link.code = 0;
    if (kind == LINK_REDIRECT) {
        String path;
        if (!m_library || !m_library->book_path_by_title(key, path) || !link.parse_encoded(path))
            return false;
        link.kind = LINK_FILE;
        return true;
    }
    if (kind != LINK_DATABASE_VIEW || !is_plain_database_name(key))
        return false;
    String folder;
    if (!database_folder(folder))
        return false;
    std::string path = path_to_utf8(folder);
    // The separator is added when the folder lacks one: folder "/data" and key "Notes" give
    // "/data/Notes.ebase".
    if (!path.empty() && path.back() != '/')
        path += '/';
    SharedWString file;
    String name;
    if (!file.append(key) || !file.append_chars(DATABASE_EXTENSION, 6) || !file.to_string(name))
        return false;
    path += path_to_utf8(name);
    if (!link.parse_encoded(path_from_utf8(path)))
        return false;
    link.kind = LINK_OBJECT_DATABASE;
    return true;
}

// ---- databases and parts ----

Ref<PageDocument> DocumentManager::open_quietly(OebLink& link)
{
    // Off for the whole open: the pages it runs open quietly too.
    const LoadFlags saved = set_load_flags(0, 0);
    Ref<PageDocument> document = get_document(link, nullptr).document;
    (void)exchange_load_flags(saved);
    return document;
}

Ref<ObjectDatabase> DocumentManager::open_database(const OebLink& link)
{
    // A copy, because get_document rewrites the link it is given and the caller's must stay as it
    // was.
    OebLink opened = link;
    Ref<PageDocument> document = open_quietly(opened);
    // The static_cast below is valid because of this test; a file that opened as another kind of
    // document gives null.
    if (!document || document->document_kind() != int32_t(OBJECT_DATABASE_DOCUMENT))
        return nullptr;
    return Ref<ObjectDatabase>(static_cast<ObjectDatabase*>(document.get()));
}

// Opens the document behind the link and asks it for the data of one part: by record number when
// the fragment is a marker with a number of zero or more, otherwise by name. It goes through open,
// so unlike open_database it lets the user hear of a failure.
Ref<DataSource> DocumentManager::locate(const OebLink& link, int32_t extra)
{
    OebLink opened = link;
    Ref<PageDocument> document = open(opened);
    if (!document)
        return nullptr;
    // The fragment as the factory left it: a path into a book comes back
    // as the book's link with the part's marker.
    int64_t number = -1;
    SharedWString name;
    if (link_marker_value(opened.fragment, number, name) && number >= 0)
        return document->record_source(int32_t(number), extra);
    return document->open_part(name, extra);
}

Ref<DataSource> DocumentManager::locate_text(
    const SharedWString& text, const OebLink* base, int32_t extra)
{
    OebLink link;
    if (!link.assign(text, base))
        return nullptr;
    return locate(link, extra);
}

// ---- flags ----

LoadFlags DocumentManager::exchange_load_flags(LoadFlags flags)
{
    const LoadFlags old = m_flags;
    m_flags = flags;
    return old;
}

LoadFlags DocumentManager::set_load_flags(uint8_t report, uint8_t second)
{
    return exchange_load_flags({report, second});
}

// ---- files in use ----

bool DocumentManager::is_open(const String& path, bool any)
{
    const std::string wanted = path_to_utf8(path);
    if (wanted.empty())
        return false;
    for (uint32_t i = 0; i < m_open_documents.count(); ++i) {
        PageDocument* d = m_open_documents[i];
        String shown;
        d->link().to_string(shown);
        if (!shown.ok() || !equal_folded(path_to_utf8(shown), wanted))
            continue;
        if (any || !d->can_keep_file())
            return true;
    }
    return false;
}

// Matches by prefix, so a folder's path also covers documents open from files beneath it. A part
// inside a book counts under the book's path. With force, documents that can keep their file count
// too.
bool DocumentManager::must_release_file(const String& path, bool force)
{
    std::string prefix = path_to_utf8(path);
    if (prefix.empty())
        return false;
    for (uint32_t i = 0; i < m_open_documents.count(); ++i) {
        PageDocument* d = m_open_documents[i];
        std::string file;
        if (document_path_utf8(d, file) && starts_with_folded(file, prefix)
            && (force || !d->can_keep_file()))
            return true;
    }
    return false;
}

// ---- annotation stores ----

Ref<BookAnnotationFile> DocumentManager::find_annotation_store(const String& book_path)
{
    const std::string path = path_to_utf8(book_path);
    for (uint32_t i = 0; i < m_annotation_stores.count(); ++i)
        if (equal_folded(path_to_utf8(m_annotation_stores[i]->book_path()), path))
            return Ref<BookAnnotationFile>(m_annotation_stores[i]);
    return nullptr;
}

// Keeps to one store for a book file: a listed one is handed out again, and documents for parts of
// the same book get it too, since the path is that of the container.
Ref<BookAnnotationFile> DocumentManager::open_annotation_store(PageDocument* document)
{
    String book;
    if (!document || !document_file_path(document->link(), book))
        return nullptr;
    if (Ref<BookAnnotationFile> held = find_annotation_store(book))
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
        || m_annotation_stores.append(store.get()) < 0)
        return nullptr;
    return store;
}

void DocumentManager::remove_annotation_store(BookAnnotationFile* store)
{
    for (uint32_t i = 0; i < m_annotation_stores.count(); ++i) {
        if (m_annotation_stores[i] == store) {
            m_annotation_stores.erase(i, 1);
            return;
        }
    }
}

// Opens the record database a link names, shared for reading, and reports its type and creator.
// The database is set if and only if the answer is DB_OK.
int32_t open_link_database(const OebLink& link, std::unique_ptr<RecordDatabase>& database,
    uint32_t* type, uint32_t* creator)
{
    // In the numbering of book_failure_message, 10 reads "Not enough memory", while 9 is not
    // listed and so reads "File not found".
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

} // namespace quil
