// The search history: the dictionary entries the user looked up, kept in
// the object database "quillstone_history" (table "quillstone_history":
// entry number, index table id, book link), newest last, without
// duplicates, at most 100 rows. Shown newest first as an entry list whose
// texts come from the books' own indexes.
#pragma once

#include "database/entry_list.h"
#include "database/object_database.h"

#include <cstdint>

namespace quil {

constexpr uint32_t SEARCH_HISTORY_LIMIT = 100;
constexpr int32_t HISTORY_ICON = 403;
constexpr uint32_t HISTORY_BOOK_CACHE = 6;

// What the history needs of the frame's document manager.
class HistoryDocuments {
public:
    virtual ~HistoryDocuments() = default;
    // A hold on the object database a link names ("oeb:database?name=...");
    // none when it cannot be opened.
    virtual Ref<ObjectDatabase> open_database(const SharedWString& link) = 0;
    // A hold on the document of a book link; none when it cannot be opened.
    virtual Ref<PageDocument> open_document(const SharedWString& link) = 0;
};

class HistoryStore : public EntryList {
public:
    explicit HistoryStore(HistoryDocuments* documents);
    ~HistoryStore() override;

    // True on failure.
    bool ensure_open();
    bool is_open() const { return m_open; }
    void add_entry(const SharedWString& book, int32_t table_id, int32_t entry);
    void clear();
    // The books the history keeps open for its texts are let go.
    void release_documents();
    // True on failure (closed, or the database could not be written).
    [[nodiscard]] bool save();
    void entry_link(EntryPosition position, SharedWString& out);
    ObjectDatabase* database() const { return m_database.get(); }
    DbTable* table() const;

    EntryPosition previous(EntryPosition position) override;
    EntryPosition next(EntryPosition position) override;
    void key_text(EntryPosition position, SharedWString& out) override;
    void display_text(EntryPosition position, SharedWString& out) override;
    void entry_extra(EntryPosition, EntryExtra&) override { }
    int32_t icon(EntryPosition) override { return HISTORY_ICON; }
    void short_id(EntryPosition position, SharedWString& out) override;
    void set_title(const SharedWString& text) override;
    int32_t ordinal(EntryPosition position) override;
    EntryPosition position_at(int32_t ordinal) override;
    int32_t count() override;
    int32_t index(EntryPosition position) override;

private:
    bool find_or_create_table();
    bool columns(int32_t& ent, int32_t& tab, int32_t& book) const;
    bool live_row(EntryPosition position, int32_t& row) const;
    // A hold on the index table that a row names; none when its book can
    // no longer be opened.
    Ref<BookDatabase> row_table(int32_t row);
    PageDocument* cached_document(const SharedWString& link);
    bool entry_key(EntryPosition position, SharedWString& out, bool headword);

    HistoryDocuments* m_documents;
    bool m_open = false;
    Ref<ObjectDatabase> m_database;
    int32_t m_table = -1;
    Ref<PageDocument> m_cache[HISTORY_BOOK_CACHE];
    uint32_t m_cache_next = 0;
};

} // namespace quil
