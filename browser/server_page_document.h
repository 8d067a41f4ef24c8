// The documents of a server page. ServerPageDocument is the document source
// over what a run writes: it keeps its own list of text chunks and, while
// the run goes on, steps the run whenever a reader asks beyond what was
// written so far, so the page shows as it is made. Without a run it is a
// plain source over a list of texts. ScriptPageDocument is the page
// document a frame shows for a server page: the source above and the page
// document that holds the page's text (its tables and indexes are that
// document's).
//
// open_server_page is the document manager's road to a server page: it
// opens the run, follows redirects to the same page (keeping the page's
// Session object), and gives the document, or the link a redirect names
// elsewhere.
//
// User-interface thread only.
#pragma once

#include "bookfile/document_source.h"
#include "browser/server_page_host.h"
#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "database/page_document.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

// Longest window the source hands out (a block's source length is 16-bit).
constexpr uint32_t SERVER_PAGE_WINDOW = 0x8000;

class ServerPageDocument : public DocumentSource {
public:
    ServerPageDocument() = default;
    ~ServerPageDocument() override;
    ServerPageDocument(const ServerPageDocument&) = delete;
    ServerPageDocument& operator=(const ServerPageDocument&) = delete;

    // The run that writes this page and the document that holds the page.
    // The frameset that the run named (Frameset.Use) is looked up in the
    // underlying document. A finished run's output is taken at once and
    // the host dropped; otherwise the host is kept and stepped on demand.
    void bind_run(std::unique_ptr<ServerPageHost> host, DocumentSource* underlying, bool finished);
    // A text appended to the source's own list (a plain source over texts);
    // false when memory runs out.
    bool append_text(const SharedWString& text);

    bool run_finished() const { return m_finished; }
    ServerPageHost* host() const { return m_host.get(); }
    uint32_t chunk_count() const { return m_chunks.count(); }
    // The offset of the frame set Frameset.Use named, -1 without one.
    int64_t frameset_offset() const { return m_frameset_offset; }

    void close() override { }
    bool get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw) override;
    void release_block(uint16_t block_id) override { }
    uint32_t to_source_offset(const TextBlock& block, uint32_t offset) override { return offset; }
    uint32_t to_target_offset(const TextBlock& block, uint32_t offset) override { return offset; }
    // Unknown (all bits set) while the run goes on.
    uint32_t text_length() override;
    int32_t target_encoding() const override { return CODEPAGE_UTF16; }
    int32_t content_kind() override { return 2; }
    int32_t locale() override { return m_underlying ? m_underlying->locale() : 0; }
    // The head of the output (its title and meta entries), read once on
    // the first question.
    bool title(SharedWString& text) override;
    // 4: -1; 3: one title; 2: the meta entries; any other 0.
    int32_t info_value(int32_t n) override;
    bool has_list(int32_t kind) override;
    int32_t list_count(int32_t kind) override;
    // Kind 2: meta entry index (name as type, content as title); kind 3
    // with index 0: the title.
    bool list_item(uint32_t index, int32_t kind, LinkTarget& item) override;
    bool resolve_target(const char16_t* text, uint32_t length, int32_t kind, int32_t extra,
        LinkTarget& target) override;
    // Every position shows the frame set the run named.
    bool tree_node_at(uint32_t position, BookTreeCursor* cursor, bool* changed,
        uint32_t previous_position, uint32_t* range) override;

private:
    // Steps the run once and takes what it wrote.
    void pull();
    void take_output();
    void read_head();
    bool append_chunk(const SharedWString& text);

    struct Chunk {
        uint32_t start = 0;
        SharedWString text;
    };
    ChunkArray<Chunk> m_chunks {uint8_t(4)};
    uint32_t m_total = 0;
    uint32_t m_taken = 0; // host chunks copied so far
    bool m_finished = true;
    std::unique_ptr<ServerPageHost> m_host;
    DocumentSource* m_underlying = nullptr;
    int64_t m_frameset_offset = -1;
    uint32_t m_cached_chunk = 0;
    struct HeadMeta {
        SharedWString name;
        SharedWString content;
    };
    bool m_head_read = false;
    SharedWString m_title;
    std::vector<HeadMeta> m_meta;
};

class ScriptPageDocument : public PageDocument {
public:
    ScriptPageDocument(std::unique_ptr<ServerPageDocument> source, PageDocument* holder);
    ~ScriptPageDocument() override;

    ServerPageDocument& page_source() const { return *m_source; }
    PageDocument* holder() const { return m_holder.get(); }

    DocumentSource* source() override { return m_source.get(); }
    bool make_formatter(
        ContentDocument** content, PageFormatter** formatter, int32_t mode) override;
    void release_formatter(ContentDocument* content, PageFormatter* formatter) override;
    bool provides_data() override;
    Ref<DataSource> open_part(const SharedWString& text, int32_t flag) override;
    Ref<DataSource> open_sub_table_in(const SharedWString& text, int32_t selector) override;
    Ref<BookDatabase> open_index(int32_t kind, int32_t* record) override;
    Ref<BookDatabase> open_index_at(int32_t record) override;
    Ref<BookDatabase> open_index_by_pair(const SharedWString& name, int32_t mode) override;
    int32_t document_kind() override { return 0; }

private:
    std::unique_ptr<ServerPageDocument> m_source;
    Ref<PageDocument> m_holder;
};

struct ServerPageOpening {
    int32_t status = 0; // the run's status (a run-time error is shown in the page)
    Ref<ScriptPageDocument> document;
    // Set when the page redirected to another page: the caller opens this
    // link instead (no document is given).
    bool redirected = false;
    SharedWString redirect;
};

// Most times a page may send its run back to itself before it is shown as
// it is (a page that always redirects to itself must not hang the reader).
constexpr uint32_t SERVER_PAGE_MAX_RESTARTS = 16;

// Opens the server page of a link: compile and bind (status and nothing
// on failure), run, follow redirects to the same page, make the document.
ServerPageOpening open_server_page(ServerPageCache& cache, const SharedWString& link_text,
    PageDocument* page, const ScriptReference& reference);
// The same for a page text in memory.
ServerPageOpening open_server_page_text(ServerPageCache& cache, const SharedWString& link_text,
    PageDocument* page, const char16_t* text, uint32_t length);

// The script reference of an inner path's target (what a book's name index
// gives for it: its type, 2 page text or 3 a stored program, in the second
// extra value; its start and length): false for targets of other types.
bool script_reference_of(const LinkTarget& target, ScriptReference& out);
// The server page at an inner path of a container document; status 15
// (and no document) when the path names no server page.
ServerPageOpening open_inner_server_page(ServerPageCache& cache, const SharedWString& link_text,
    PageDocument* container, const SharedWString& inner_path);

// Whether two link texts name the same page (their texts before "?" are equal).
bool same_server_page(const SharedWString& a, const SharedWString& b);

} // namespace quil
