// DocumentManager: the page browser's cache of the documents it has opened
// and of the annotation stores of their books, one store per book file
// however many documents show it. Documents and stores are counted; the
// manager's lists hold plain pointers that the objects' destructors take
// out again. Also the path of the file a link names.
//
// User-interface thread only.
#pragma once

#include "bookfile/annotation_store.h"
#include "bookfile/oeb_link.h"
#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "database/page_document.h"

#include <cstdint>
#include <memory>

namespace quil {

class CartStore;
class GlobalParameterFile;
class RecordDatabase;
class ScriptHeap;
class ViewerHost;

// The file a document link was opened from: the book of a part inside a
// book, the file of a file or object database link (decoded, without
// query); false for the other kinds.
bool document_file_path(const OebLink& link, String& out);

// String-table message of a load that ran out of memory.
constexpr uint32_t MESSAGE_NOT_ENOUGH_MEMORY = 5034;

// The message of a book or database that could not be opened, by the
// failure code: 5023 bad version, 5041 record size, 5025 corrupted, 5034
// memory, 5032 a newer reader needed, 5035 not found for any other.
uint32_t book_failure_message(int32_t code);

// Where the manager's documents show the user their messages. (Stands in
// for the reader controller's message boxes.)
class DocumentMessageHost {
public:
    // A string-table message with its arguments.
    virtual void show_message(uint32_t message_id, const SharedWString* arguments, uint32_t count)
        = 0;

protected:
    virtual ~DocumentMessageHost() = default;
};

// The collaborators the reader session hands the manager.
struct DocumentHosts {
    DocumentMessageHost* messages = nullptr;
    ViewerHost* viewer = nullptr;
    GlobalParameterFile* configuration = nullptr;
    CartStore* cart = nullptr;
    ScriptHeap* heap = nullptr;
};

struct LoadFlags {
    uint8_t first = 0;
    uint8_t second = 0;
    bool operator==(const LoadFlags&) const = default;
};

class DocumentManager : public DocumentRegistry, public AnnotationOwner {
public:
    // generated_pages_folder: where the pages the reader writes itself lie
    // (deleted when the manager goes); empty for none.
    explicit DocumentManager(const String& generated_pages_folder = String());
    ~DocumentManager() override;
    DocumentManager(const DocumentManager&) = delete;
    DocumentManager& operator=(const DocumentManager&) = delete;

    // A held document for the link, or none: a cached document handed out
    // again, else a file link's book opened as an e-book document and
    // entered in the cache (the parts inside a book and the other kinds of
    // link are not opened here). A file that cannot be opened or read is
    // told to the user through messages (none: the hosts' message host);
    // reported says whether a message was shown.
    Ref<PageDocument> get_document(const OebLink& link, const OebLink& referrer, bool& reported,
        DocumentMessageHost* messages = nullptr);
    // Enters a document the page browser made into the cache; false when
    // the list cannot grow.
    bool add_document(PageDocument* document);
    // The first cached document of the link (kinds with 3 counted as 1, the
    // codes of command pages, then the texts unit by unit), with a hold.
    Ref<PageDocument> find_cached_document(const OebLink& link);
    // The one store of the document's book file (paths compared ignoring
    // ASCII case), made when there is none yet; none when it cannot be
    // opened or made.
    Ref<BookAnnotationFile> annotation_store_for(PageDocument* document);
    // The store of the book file open already (paths compared the same
    // way), or none.
    Ref<BookAnnotationFile> held_annotation_store(const String& book_path);
    void forget_annotation_store(BookAnnotationFile* store);
    void forget_document(PageDocument* document);
    // True when a cached document was opened from a file at or below path
    // (ASCII case ignored) and must let it go: with force, or when its
    // source cannot reopen its file.
    bool must_release_file(const String& path, bool force);

    void set_hosts(const DocumentHosts& hosts) { m_hosts = hosts; }
    const DocumentHosts& hosts() const { return m_hosts; }
    // Both set the load flags and give the pair they replace.
    LoadFlags exchange_load_flags(LoadFlags flags);
    LoadFlags set_load_flags(uint8_t first, uint8_t second);
    ChunkArray<OebLink>& recent_links() { return m_recent_links; }

    uint32_t document_count() const { return m_documents.count(); }
    uint32_t annotation_store_count() const { return m_stores.count(); }

    // DocumentRegistry and AnnotationOwner: the objects leave the lists.
    void remove_document(PageDocument* document) override { forget_document(document); }
    void forget_annotation_file(BookAnnotationFile* store) override
    {
        forget_annotation_store(store);
    }

private:
    ChunkArray<PageDocument*> m_documents;
    ChunkArray<BookAnnotationFile*> m_stores;
    ChunkArray<OebLink> m_recent_links;
    LoadFlags m_load_flags;
    DocumentHosts m_hosts;
    String m_generated_pages_folder;
};

// Opens the record database of a book link (open flags 41): 0 and the
// database with its type and creator, else the open's code; 9 when the
// link gives an empty path, 10 when its path cannot be made.
int32_t open_link_database(const OebLink& link, std::unique_ptr<RecordDatabase>& database,
    uint32_t* type, uint32_t* creator);

} // namespace quil
