// Search history rows in the object database and their list face: newest
// first, texts and links read through the books' own index tables.
#include "database/search_history.h"

#include "database/book_database.h"
#include "database/decimal_text.h"

#include <string>

namespace quil {

namespace {

// Keeps looked-up entries as rows of one database table and shows them from the last row
// backwards. ensure_open has to succeed first, because table() gives null until then and the list
// methods answer such a store with empty texts, zero counts or an unchanged position. A row holds
// two numbers and a book link but no text. To show a row, row_table opens the book through a small
// cache, takes the index table the row names, and entry_key or entry_link reads the entry there.
// ensure_open, find_or_create_table and save return true on failure, while columns, live_row and
// entry_key return true on success.
const char16_t HISTORY_LINK[] = u"oeb:database?name=quillstone_history";
const char16_t HISTORY_TABLE[] = u"quillstone_history";

bool same_text(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length() && a.compare(b, false) == 0;
}

} // namespace

HistoryStore::HistoryStore(HistoryDocuments* documents)
    : m_documents(documents)
{
}

// The cached books go before the database (the members' order).
HistoryStore::~HistoryStore() = default;

DbTable* HistoryStore::table() const
{
    return m_open && m_database.get() ? m_database->table(m_table) : nullptr;
}

// A table that exists already is taken as it stands. Its columns are not checked here but by
// columns(), each time a method needs them.
bool HistoryStore::find_or_create_table()
{
    ObjectDatabase* db = m_database.get();
    SharedWString name(HISTORY_TABLE);
    m_table = db->find_table(name);
    if (m_table >= 0)
        return false;
    m_table = db->create_table(name);
    DbTable* t = db->table(m_table);
    if (!t)
        return true;
    // The results are joined with |=, which does not stop at the first failure, so all three
    // columns are tried before the answer is given.
    bool failed = t->add_column(SharedWString(u"ent"), TYPE_UINT) < 0;
    failed |= t->add_column(SharedWString(u"tab"), TYPE_UINT) < 0;
    failed |= t->add_column(SharedWString(u"book"), TYPE_STRING) < 0;
    return failed;
}

bool HistoryStore::ensure_open()
{
    if (m_open)
        return false;
    if (!m_documents)
        return true;
    Ref<ObjectDatabase> db = m_documents->open_database(SharedWString(HISTORY_LINK));
    if (!db)
        return true;
    m_database = std::move(db);
    // m_open is set after the table is in place. On failure the database is let go and m_table
    // goes back to -1, so a later call starts again from the link.
    if (find_or_create_table()) {
        m_database.reset();
        m_table = -1;
        return true;
    }
    m_open = true;
    return false;
}

bool HistoryStore::columns(int32_t& ent, int32_t& tab, int32_t& book) const
{
    DbTable* t = table();
    if (!t)
        return false;
    ent = t->find_column(SharedWString(u"ent"));
    tab = t->find_column(SharedWString(u"tab"));
    book = t->find_column(SharedWString(u"book"));
    return ent >= 0 && tab >= 0 && book >= 0 && t->column(ent)->type == TYPE_UINT
        && t->column(tab)->type == TYPE_UINT && t->column(book)->type == TYPE_STRING;
}

void HistoryStore::add_entry(const SharedWString& book, int32_t table_id, int32_t entry)
{
    int32_t ent = -1, tab = -1, col_book = -1;
    if (ensure_open() || !columns(ent, tab, col_book))
        return;
    DbTable* t = table();
    uint32_t rows = 0;
    int32_t match = -1, last = -1;
    // One pass over the rows gathers three things: how many there are, the first row that equals
    // the new entry in all three columns, and the last row. Rows with a null in one of the columns
    // are counted but cannot match.
    for (int32_t r = t->first_row(); r >= 0; r = t->next_row(r)) {
        ++rows;
        last = r;
        if (match < 0 && !t->is_null(r, ent) && !t->is_null(r, tab) && !t->is_null(r, col_book)
            && t->get_int(r, ent) == uint32_t(entry) && t->get_int(r, tab) == uint32_t(table_id)
            && same_text(t->get_text(r, col_book), book))
            match = r;
    }
    // The entry is the newest row already, so the table is left untouched.
    if (match >= 0 && match == last)
        return;
    // A repeated lookup moves to the end by being deleted and added again. The count follows, so
    // with 100 rows it goes to 99 and back to 100, and the limit below does not remove another
    // row.
    if (match >= 0) {
        t->delete_row(match);
        --rows;
    }
    int32_t r = t->add_row();
    if (r < 0)
        return;
    // The setters return true on failure. A row that was filled in part is taken out again, so
    // that no half-written entry stays in the list.
    if (t->set_text(r, col_book, book) || t->set_int(r, tab, uint32_t(table_id))
        || t->set_int(r, ent, uint32_t(entry))) {
        t->delete_row(r);
        return;
    }
    // New rows go to the end, so the first row is the oldest. The 101st row makes the count exceed
    // the limit and pushes that one out.
    if (++rows > SEARCH_HISTORY_LIMIT)
        t->delete_row(t->first_row());
}

void HistoryStore::clear()
{
    if (!m_open)
        return;
    ObjectDatabase* db = m_database.get();
    if (db->table(m_table) && db->drop_table(m_table))
        return; // a record set still holds the table
    // After the drop m_table names a table that is gone, so a new empty one has to be made at
    // once. If that fails the store counts as closed, and table() gives null instead of using the
    // old number.
    if (find_or_create_table())
        m_open = false;
}

void HistoryStore::release_documents()
{
    for (Ref<PageDocument>& d : m_cache)
        d = nullptr;
    m_cache_next = 0;
}

bool HistoryStore::save()
{
    return !m_open || m_database->save();
}

bool HistoryStore::live_row(EntryPosition position, int32_t& row) const
{
    DbTable* t = table();
    if (!t || !position.has_row())
        return false;
    row = int32_t(position.row);
    return t->is_live_row(row);
}

// The list runs against the table: the next entry is the previous row, which is older. Running out
// of rows gives -2, the mark for the end of the list, while previous() gives -1 for its start.
EntryPosition HistoryStore::next(EntryPosition position)
{
    DbTable* t = table();
    if (!t || position.at_end)
        return position;
    int32_t r = position.at_start ? t->last_row() : t->previous_row(int32_t(position.row));
    return EntryPosition::at_row(r < 0 ? -2 : r);
}

EntryPosition HistoryStore::previous(EntryPosition position)
{
    DbTable* t = table();
    if (!t || (position.at_start && !position.at_end))
        return position;
    int32_t r = position.at_end ? t->first_row() : t->next_row(int32_t(position.row));
    return EntryPosition::at_row(r < 0 ? -1 : r);
}

int32_t HistoryStore::ordinal(EntryPosition position)
{
    DbTable* t = table();
    if (!t)
        return position.as_row();
    return t->row_ordinal(position.as_row());
}

EntryPosition HistoryStore::position_at(int32_t ordinal)
{
    DbTable* t = table();
    return EntryPosition::at_row(t ? t->row_at_ordinal(ordinal) : -1);
}

int32_t HistoryStore::count()
{
    DbTable* t = table();
    return t ? int32_t(t->live_row_count()) : 0;
}

int32_t HistoryStore::index(EntryPosition position)
{
    DbTable* t = table();
    if (!t || !position.has_row())
        return -1;
    // Subtracting from the live count turns the table's order round, so that newer rows get the
    // lower index.
    return int32_t(t->live_row_count()) - t->row_ordinal(int32_t(position.row));
}

void HistoryStore::set_title(const SharedWString& text)
{
    if (m_open)
        m_database->set_title(text);
}

// The cache owns the document it returns. The pointer holds until release_documents is called or
// enough other books are opened to reuse its place, so callers take what they need from it at
// once.
PageDocument* HistoryStore::cached_document(const SharedWString& link)
{
    for (const Ref<PageDocument>& d : m_cache)
        if (d && same_text(d->link().text, link))
            return d.get();
    // A book that cannot be opened is not remembered, so the next request for its link tries
    // again. The cache is left as it was.
    Ref<PageDocument> d = m_documents ? m_documents->open_document(link) : nullptr;
    if (!d)
        return nullptr;
    // The six places are replaced in turn.
    m_cache_next = (m_cache_next + 1) % HISTORY_BOOK_CACHE;
    m_cache[m_cache_next] = std::move(d);
    return m_cache[m_cache_next].get();
}

Ref<BookDatabase> HistoryStore::row_table(int32_t row)
{
    int32_t ent = -1, tab = -1, book = -1;
    DbTable* t = table();
    if (!columns(ent, tab, book) || t->is_null(row, book) || t->is_null(row, tab))
        return nullptr;
    // The row's link leads to the book and its table id to a part of that book: an id of 7 asks
    // for "tableid=7".
    PageDocument* d = cached_document(t->get_text(row, book));
    if (!d)
        return nullptr;
    return as_book_table(
        d->open_part(shared_of(u"tableid=" + decimal_text(t->get_int(row, tab))), 0));
}

void HistoryStore::entry_link(EntryPosition position, SharedWString& out)
{
    out.set_empty();
    int32_t row = -1;
    if (!live_row(position, row))
        return;
    Ref<BookDatabase> index = row_table(row);
    if (!index)
        return;
    DbTable* t = table();
    int32_t ent = t->find_column(SharedWString(u"ent"));
    IndexPosition p = index->number_to_position(int32_t(t->get_int(row, ent)));
    IndexEntryReader reader(*index);
    uint32_t length = 0, per_group = 0, text_position = 0;
    bool ok
        = !(p == POSITION_INVALID) && !(p == POSITION_NONE) && reader.usable() && !reader.seek(p);
    // A redirect changes p to another entry, and the reader has to be placed there before tag 1 is
    // read. The chain of conditions keeps each read from running after a failed one.
    if (ok && reader.follow_redirect(p))
        ok = !reader.seek(p);
    ok = ok && !reader.find_tag(1, length, per_group) && length > 0
        && !reader.read_values(&text_position, 1, true);
    index.reset();
    if (!ok)
        return;
    const SharedWString& book = t->get_text(row, t->find_column(SharedWString(u"book")));
    out = book;
    // The link is the book's own link followed by the text position: position 1234 appends
    // "##-pos1234". On the failure paths above, out stays empty.
    std::u16string anchor = u"##-pos" + decimal_text(text_position);
    out.append_chars(anchor.data(), uint32_t(anchor.size()));
}

bool HistoryStore::entry_key(EntryPosition position, SharedWString& out, bool headword)
{
    out.set_empty();
    int32_t row = -1;
    if (!live_row(position, row))
        return false;
    Ref<BookDatabase> index = row_table(row);
    if (!index)
        return false;
    DbTable* t = table();
    IndexPosition p = index->number_to_position(
        int32_t(t->get_int(row, t->find_column(SharedWString(u"ent")))));
    bool ok = !(p == POSITION_INVALID) && !(p == POSITION_NONE) && !index->key_text(p, out);
    if (ok && headword) {
        // The headword is the key without the characters that tag 3 cuts.
        IndexEntryReader reader(*index);
        uint32_t length = 0, per_group = 0, cut = 0;
        // A missing or unreadable tag 3 is no failure: the whole key then serves as the headword.
        // A cut as long as the key is ignored too, so the headword is not emptied by it.
        if (reader.usable() && !reader.seek(p) && !reader.find_tag(3, length, per_group)
            && length > 0 && !reader.read_values(&cut, 1, true) && cut < out.length()) {
            SharedWString tail;
            tail.assign_tail(out, cut);
            out = tail;
        }
    }
    index.reset();
    if (!ok)
        out.set_empty();
    return ok;
}

void HistoryStore::key_text(EntryPosition position, SharedWString& out)
{
    entry_key(position, out, false);
}

void HistoryStore::display_text(EntryPosition position, SharedWString& out)
{
    entry_key(position, out, true);
    // An entry whose book or key cannot be read still gets a visible line in the list.
    if (out.is_empty())
        out = SharedWString(u"?");
}

void HistoryStore::short_id(EntryPosition position, SharedWString& out)
{
    // Books name themselves by their link here; the index keeps no text of
    // its own for this.
    out.set_empty();
    int32_t row = -1;
    if (!live_row(position, row))
        return;
    int32_t ent = -1, tab = -1, book = -1;
    if (columns(ent, tab, book) && !table()->is_null(row, book))
        out = table()->get_text(row, book);
}

} // namespace quil
