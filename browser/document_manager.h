// DocumentManager: the one way the page browser obtains a document for a
// link. It hands out the document already open for a link, or has the
// document factory (document_factory.cpp) make one and keeps it in its
// list; it turns the indirect "oeb:" links (a book by title, a database by
// name) into files, opens the object database behind a link and resolves a
// link's fragment into a part of its document (a record, a table, an
// embedded object). It also keeps the annotation stores of the open books,
// one per book file however many documents and frames show it.
//
// The reader session makes one manager and attaches its services to it
// (attach_session). Documents and stores are counted; the manager's lists
// hold plain pointers that the objects' destructors take out again.
// An open hands its outcome up as a value (OpenResult): the document, or
// the failure's code and message. get_document tells nobody; the caller
// tells the user once, or open does it through the message sink, unless
// reporting was switched off (set_load_flags).
//
// User-interface thread only.
#pragma once

#include "bookfile/annotation_store.h"
#include "bookfile/oeb_link.h"
#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "database/page_document.h"
#include "resources/string_ids.h"

#include <cstdint>
#include <memory>

namespace quil {

class CartPages;
class ObjectDatabase;
class ReaderContext;
class RecordDatabase;
class ScriptHeap;
class ServerPageCache;

// The file a document link was opened from: the book of a part inside a
// book, the file of a file or object database link (decoded, without
// query); false for the other kinds.
bool document_file_path(const OebLink& link, String& out);

// Where the reader shows a string-table message: with no caption in the
// error style, or as an OK/Cancel question; true on OK.
class MessageSink {
public:
    virtual bool show(uint32_t string_id, bool ask) = 0;
    // A failure message whose %1 is the text (a file's path, say).
    virtual void show_failure(uint32_t string_id, const String& text) = 0;

protected:
    virtual ~MessageSink() = default;
};

// How opening a link ended: the document, or why there is none. code is
// the failure code of the book or database open that failed (0 when none
// was reached, as for a link the factory makes nothing of) and message its
// string-table message (0: the failure has none of its own, and the caller
// says the link could not be opened). quiet: reporting was off when the
// open began, so the user hears of no failure of it.
struct [[nodiscard]] OpenResult {
    Ref<PageDocument> document;
    int32_t code = 0;
    uint32_t message = 0;
    bool quiet = false;

    bool opened() const { return document != nullptr; }
};

// The library as the manager searches it for a book by title: the
// library's pending folders scanned first, then under the library's lock
// the first entry whose title equals the title unit by unit. (The library
// model lives above the page browser; the composition root lends it.)
class BookTitleLibrary {
public:
    virtual bool book_path_by_title(const SharedWString& title, String& path) = 0;

protected:
    virtual ~BookTitleLibrary() = default;
};

// The two load flags, report_failures first.
struct LoadFlags {
    uint8_t first = 1;
    uint8_t second = 1;
    bool operator==(const LoadFlags&) const = default;
};

// The text of the link a page text leads to: the link set from the text as
// by OebLink::assign, composed back with its query and followed by its
// fragment. False (out emptied) when a step fails.
bool resolve_link_text(const SharedWString& text, const OebLink* base, SharedWString& out);

class DocumentManager : public DocumentRegistry, public AnnotationOwner {
public:
    DocumentManager();
    // The server pages go, the generated pages in the pages folder are
    // deleted; documents and stores that outlive the manager leave it.
    ~DocumentManager() override;
    DocumentManager(const DocumentManager&) = delete;
    DocumentManager& operator=(const DocumentManager&) = delete;

    // The session's services, lent for the manager's life (each may be
    // null: without a sink nothing is shown, without a pages folder or heap
    // no server or generated page opens).
    void attach_session(MessageSink* message_sink, const String& pages_folder,
        AnnotationStore* session_store, CartPages* cart_store, ScriptHeap* script_heap);
    void set_library(BookTitleLibrary* library) { m_library = library; }
    // What the books opened ask of their owner (the wait message of slow
    // media); lent for the life of every book opened after it is set.
    void set_reader_context(ReaderContext* context) { m_reader_context = context; }
    BookTitleLibrary* library() const { return m_library; }
    ReaderContext* reader_context() const { return m_reader_context; }
    // The cart pages, lent by the reader's side once the session is made.
    void set_cart_pages(CartPages* pages) { m_cart_store = pages; }
    // The folder of databases by name; empty: "database" under the library
    // folder.
    void set_databases_folder(const String& folder) { m_databases_folder = folder; }

    // The held document of the link, or why there is none; nobody is told.
    // The link is rewritten to what the document is registered under (the
    // factory may change its text, kind and fragment).
    OpenResult get_document(OebLink& link, const OebLink* base);
    // The same, a failure told through the message sink (tell).
    Ref<PageDocument> open(OebLink& link, const OebLink* base = nullptr);
    // Shows a failed open's message unless the open was quiet; true when
    // the caller is to say nothing more (the message was shown, or the
    // open was quiet), false after an open that succeeded or a failure
    // with no message (or no sink) that the caller tells itself.
    [[nodiscard]] bool tell(const OpenResult& result);
    // The same as get_document, and quiet whatever the load flags; the
    // flags are as they were afterwards.
    Ref<PageDocument> open_quietly(OebLink& link);
    // The object database a link opens (both load flags cleared for the
    // call), or none when it opens something else.
    Ref<ObjectDatabase> open_database(const OebLink& link);
    // The part the link's fragment names, read once the link is opened (a
    // path into a book comes back as the book with its part's marker): "$"
    // and a decimal number a record source, "$" and a text a named part, no
    // "$" the part of an empty name.
    Ref<DataSource> locate(const OebLink& link, int32_t extra);
    Ref<DataSource> locate_text(const SharedWString& text, const OebLink* base, int32_t extra);

    // Both set the load flags and give the pair they replace.
    LoadFlags set_load_flags(uint8_t report, uint8_t second);
    LoadFlags exchange_load_flags(LoadFlags flags);
    bool report_failures() const { return m_flags.first != 0; }
    // Kept with the first and restored with it; nothing here reads it.
    bool second_flag() const { return m_flags.second != 0; }

    // True when an open document's link text (without query) equals the
    // path ignoring case; with any clear only when its source holds its
    // file and could not open it again.
    bool is_open(const String& path, bool any);
    // True when an open document was opened from a file at or below path
    // (ASCII case ignored) and must let it go: with force, or when its
    // source cannot reopen its file.
    bool must_release_file(const String& path, bool force);

    // The store open for a book path (paths compared ignoring ASCII case),
    // with a hold, or none.
    Ref<BookAnnotationFile> find_annotation_store(const String& book_path);
    // The one store of the document's book file: the one open, else the
    // book's store opened (made when the book has none yet) and kept; none
    // when it cannot be opened.
    Ref<BookAnnotationFile> open_annotation_store(PageDocument* document);
    void remove_annotation_store(BookAnnotationFile* store);

    // The first open document of the link (kinds with 3 counted as 1, the
    // codes of command pages, then the texts unit by unit), with a hold.
    Ref<PageDocument> find_document(const OebLink& link);
    // Enters a document made elsewhere into the list, owned by this
    // manager; false when the list cannot grow.
    bool add_document(PageDocument* document);
    // DocumentRegistry: called by the document's destructor.
    void remove_document(PageDocument* document) override;

    // The factory's link resolution (document_factory.cpp and below).
    bool resolve_redirect(OebLink& link, const OebLink* base);
    bool resolve_name(const SharedWString& key, OebLink& link, const OebLink* base);
    OpenResult open_file_link(OebLink& link);
    OpenResult open_file_by_type(OebLink& link);
    // The page run with the link's query; a redirect to another page
    // rewrites the link and gives none with redirected set.
    OpenResult run_server_page(
        OebLink& link, PageDocument* container, const SharedWString& inner_path, bool& redirected);
    OpenResult open_cart_page(OebLink& link, const OebLink* base);

    uint32_t document_count() const { return m_open_documents.count(); }
    uint32_t annotation_store_count() const { return m_annotation_stores.count(); }
    MessageSink* message_sink() const { return m_message_sink; }
    const String& pages_folder() const { return m_pages_folder; }

    // AnnotationOwner: the store leaves the list.
    void forget_annotation_file(BookAnnotationFile* store) override
    {
        remove_annotation_store(store);
    }
    void annotation_save_failed(const String& annotation_path) override;

private:
    OpenResult create_document(OebLink& link, const OebLink* base);
    bool database_folder(String& out);

    // How deep get_document has called itself (redirects, containers,
    // pages that send the reader on): a cycle of links ends at a bound.
    uint32_t m_depth = 0;
    LoadFlags m_flags;
    MessageSink* m_message_sink = nullptr;
    String m_pages_folder;
    AnnotationStore* m_session_store = nullptr;
    CartPages* m_cart_store = nullptr;
    ScriptHeap* m_script_heap = nullptr;
    BookTitleLibrary* m_library = nullptr;
    ReaderContext* m_reader_context = nullptr;
    String m_databases_folder;
    ChunkArray<PageDocument*> m_open_documents;
    ChunkArray<BookAnnotationFile*> m_annotation_stores;
    // The server pages run so far and the engine they run in, made on the
    // first one.
    std::unique_ptr<ServerPageCache> m_server_page_host;
};

// Opens the record database of a book link (open flags 41): 0 and the
// database with its type and creator, else the open's code; 9 when the
// link gives an empty path, 10 when its path cannot be made.
int32_t open_link_database(const OebLink& link, std::unique_ptr<RecordDatabase>& database,
    uint32_t* type, uint32_t* creator);

} // namespace quil
