// Base of every document a frame shows and the document manager keeps by
// link: its link (without fragment), the manager whose list holds it, the
// data sources opened from it; its holders share it through Ref
// (core/base/counted.h). Also the shared data-source interface that book
// tables and other data sources implement.
#pragma once

#include "bookfile/oeb_link.h"
#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <vector>

namespace quil {

class DocumentSource;
class PageDocument;
class BookDatabase;
class ContentDocument;
class PageFormatter;
class DocumentScanner;
struct LinkTarget;
struct SourceStyle;

// The list that a document manager keeps; a document leaves it when it dies.
class DocumentRegistry {
public:
    virtual ~DocumentRegistry() = default;
    virtual void remove_document(PageDocument* document) = 0;
};

// Counted random-access bytes that a document hands on: a record of a book,
// a range of a file, a block in memory, one table of a book's index. A
// source entered in a document's list holds that document (its owner) and
// leaves the list when it ends, so a document lives as long as any of its
// sources. The plain kinds live with the page browser; index tables are
// BookDatabase.
class DataSource : public Counted {
public:
    DataSource() = default;

    virtual bool is_valid() { return true; }
    // False when offset is at or past the end; otherwise count is cut to
    // the bytes left, reported through read, and raw_read reads them.
    [[nodiscard]] virtual bool read_range(
        uint32_t offset, void* destination, uint32_t count, uint32_t* read);
    // The raw length; true.
    virtual bool length(uint32_t* out);
    ~DataSource() override;
    // -1, 0 or 1: the source's number against number.
    virtual int match_id(int32_t number) { return 1; }
    // 0 when the source's name is text.
    virtual int match_name(const SharedWString& text) { return 1; }
    // The whole data in memory when the kind can give it; true when a
    // pointer was given (an empty source may answer true with null).
    virtual bool whole_data(const uint8_t** data, uint32_t* size);
    // Gives back what whole_data handed out.
    virtual void release_data() { }
    virtual uint32_t raw_length() { return 0; }
    // Reads exactly count bytes at offset; true on success.
    [[nodiscard]] virtual bool raw_read(uint32_t offset, void* destination, uint32_t count)
    {
        return false;
    }
    // -1 for the plain kinds; index tables give their number.
    virtual int32_t table_number() { return -1; }
    virtual int32_t source_kind() { return PLAIN_SOURCE_KIND; }

    static constexpr int32_t PLAIN_SOURCE_KIND = 33;

    // Takes a hold on the owning document, dropping the old owner's (which
    // may end it); nothing when it is the same.
    void set_owner(PageDocument* document);
    PageDocument* owner() const { return m_owner.get(); }

protected:
    Ref<PageDocument> m_owner;
};

// The source as a book table; the hold on a source of another kind is
// dropped (null when there is none or it is not a table).
Ref<BookDatabase> as_book_table(Ref<DataSource> source);

class PageDocument : public Counted {
public:
    PageDocument() = default;

    // 0
    ~PageDocument() override;
    // 1: keeps the link without its fragment.
    virtual void set_link(const OebLink& link);
    // True when a title was given.
    virtual bool title(SharedWString& text);
    // 3: whether the document stands for a file of its own.
    virtual bool provides_data() { return false; }
    // 4: the data source a query text names ("table=words", "tableid=3");
    // the base asks open_sub_table_in with the selector -1.
    virtual Ref<DataSource> open_part(const SharedWString& text, int32_t flag)
    {
        return open_sub_table_in(text, -1);
    }
    virtual Ref<DataSource> open_sub_table_in(const SharedWString& text, int32_t selector)
    {
        return nullptr;
    }
    // The data source of a number (a table of the book by its record).
    virtual Ref<DataSource> record_source(int32_t number, int32_t flag) { return nullptr; }
    // 6: the target of an inner path of the document; false when absent.
    virtual bool locate_path(const SharedWString& path, LinkTarget& target) { return false; }
    // 7
    virtual DocumentSource* source() { return nullptr; }
    // 8, 9: the content document over the source and, when formatter is
    // not null, its formatter attached to it; release_formatter detaches
    // and destroys both.
    virtual bool make_formatter(ContentDocument** content, PageFormatter** formatter, int32_t mode)
    {
        return false;
    }
    virtual void release_formatter(ContentDocument* content, PageFormatter* formatter) { }
    // 10: a scanner of the markup kind for markup sources, else the text kind.
    virtual DocumentScanner* make_scanner();
    // 11
    virtual bool has_index(int32_t kind) { return false; }
    // 12, 13, 14: the index of a kind (its record number out), the index at
    // a record, and the index that the book's directory entry of a name
    // names (mode 0 its plain table, 1 the same without falling back to
    // the key table, 2 its key table with its sub-ranges).
    virtual Ref<BookDatabase> open_index(int32_t kind, int32_t* record);
    virtual Ref<BookDatabase> open_index_at(int32_t record);
    virtual Ref<BookDatabase> open_index_by_pair(const SharedWString& name, int32_t mode);
    // 15: 1 for the object database, 0 for every other document.
    virtual int32_t document_kind() { return 0; }
    // The link and title of another book this document names by number
    // (an index entry's book value); false when it names no such book.
    virtual bool referenced_book(uint32_t number, SharedWString& link, SharedWString& title)
    {
        return false;
    }

    // False only when the source holds its file and cannot reopen it (a
    // file that is about to move or go must then be let go).
    bool can_keep_file();
    // The source's answer to a request of an information kind (the title
    // into text for kind 3); false without a source.
    bool ask(int32_t kind, SharedWString* text = nullptr);
    // The style the source's pages start from; none without a source.
    const SourceStyle* default_style();

    // The link it was opened by, without fragment.
    const OebLink& link() const { return m_link; }
    DocumentRegistry* manager() const { return m_manager; }
    // Set by the manager when it enters the document into its list.
    void set_manager(DocumentRegistry* manager) { m_manager = manager; }

    // A hold on the first data source whose match_name (by_name) or
    // match_id (by_number) gives 0; none when absent.
    Ref<DataSource> find_part_by_name(const SharedWString& text);
    Ref<DataSource> find_part_by_id(int32_t number);
    // Appends a new data source and makes this its owner; false when the
    // list cannot grow. The document does not hold its sources: a source
    // holds its document and leaves the list when it ends.
    bool add_data_source(DataSource* source);
    // Takes the source out of the list, the others keeping their order.
    void remove_part(DataSource* source);
    uint32_t data_source_count() const { return uint32_t(m_sources.size()); }
    DataSource* data_source(uint32_t i) const { return m_sources[i]; }

private:
    OebLink m_link;
    DocumentRegistry* m_manager = nullptr;
    std::vector<DataSource*> m_sources;
};

// The layout engine installs the maker of document scanners (markup or text
// kind, attached to the source); until then make_scanner gives none.
using ScannerFactory = DocumentScanner* (*)(bool markup, DocumentSource* source);
void set_scanner_factory(ScannerFactory factory);
ScannerFactory scanner_factory();

} // namespace quil
