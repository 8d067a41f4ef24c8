// The search history: rows newest last without duplicates, at most 100,
// shown newest first; texts and links read from the book's index table.
#include "browser/page_frame.h"
#include "database/search_history.h"
#include "layout/frame_content.h"
#include "readerctl/entry_list_elements.h"
#include "testsupport/dictionary/search_fixture.h"
#include "widgets/reader_command_numbers.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace quil::test;

class Documents : public HistoryDocuments {
public:
    explicit Documents(PageDocument* book)
        : m_book(book)
    {
    }
    Ref<ObjectDatabase> open_database(const SharedWString& link) override
    {
        last_link = narrow(link);
        if (refuse)
            return nullptr;
        // The database is made once and kept, so a later request finds the rows written earlier.
        if (!database)
            database = Ref<ObjectDatabase>::adopt(new ObjectDatabase());
        return database;
    }
    Ref<PageDocument> open_document(const SharedWString& link) override
    {
        // Refused links are counted as well, because the count goes up before the link is
        // compared.
        ++document_opens;
        if (narrow(link) != "file:///dict.book")
            return nullptr;
        return Ref<PageDocument>(m_book);
    }
    Ref<ObjectDatabase> database;
    bool refuse = false;
    std::string last_link;
    int document_opens = 0;

private:
    // This is a borrowed pointer: the book has to outlive this object. It may be null when no test
    // step opens the accepted link.
    PageDocument* m_book;
};

struct HistoryFixture : ::testing::Test {
    // Member order matters: documents borrows the book from t, and history keeps a pointer to
    // documents, so each is built after what it relies on.
    SearchTables t;
    Documents documents {t.doc.get()};
    Ref<HistoryStore> history = Ref<HistoryStore>::adopt(new HistoryStore(&documents));
    SharedWString book = wtext("file:///dict.book");

    HistoryFixture()
    {
        OebLink link;
        link.text = book;
        // The book gets the same link that open_document accepts, so entries stored under it can
        // be resolved.
        t.doc->set_link(link);
    }
    // The store is released before the members are destroyed, while documents and t still exist.
    ~HistoryFixture() override { history.reset(); }
    // The list from its start, newest first: the entry numbers.
    std::vector<int32_t> shown()
    {
        // The walk starts before the first entry and follows next until a position has no row. The
        // cap of 500 is well above the history limit and ends the loop if next never does.
        std::vector<int32_t> out;
        DbTable* table = history->table();
        int32_t ent = table->find_column(SharedWString(u"ent"));
        for (EntryPosition p = history->next(EntryPosition::at_row(-1));
             p.has_row() && out.size() < 500; p = history->next(p))
            out.push_back(int32_t(table->get_int(int32_t(p.row), ent)));
        return out;
    }
};

TEST_F(HistoryFixture, NewestFirstWithoutDuplicates)
{
    history->add_entry(book, 0, 5);
    EXPECT_EQ(documents.last_link, "oeb:database?name=quillstone_history");
    history->add_entry(book, 0, 5);
    // Adding the newest entry again leaves a single row.
    EXPECT_EQ(shown(), (std::vector<int32_t> {5}));
    history->add_entry(book, 0, 7);
    history->add_entry(book, 0, 5);
    EXPECT_EQ(shown(), (std::vector<int32_t> {5, 7})); // A, B, A leaves B, A
    history->add_entry(book, 1, 7); // another table is another entry
    history->add_entry(wtext("file:///other.book"), 0, 7);
    EXPECT_EQ(history->count(), 4);
    // From the newest: 7 of the other book, 7 of table 1, then 5 and 7 of table 0. Entries count
    // as equal when book, table and number all match.
    EXPECT_EQ(shown(), (std::vector<int32_t> {7, 7, 5, 7}));
    // Walking back from the end gives the oldest row first.
    EntryPosition oldest = history->previous(EntryPosition::at_row(-2));
    // Indexes count from the newest entry at 0, so the oldest of four is 3.
    EXPECT_EQ(history->index(oldest), 3);
    EXPECT_EQ(history->icon(oldest), HISTORY_ICON);
    EXPECT_TRUE(history->previous(EntryPosition::at_row(-1)).at_start);
    EXPECT_TRUE(history->next(EntryPosition::at_row(-2)).at_end);
    EntryPosition newest = history->next(EntryPosition::at_row(-1));
    EXPECT_TRUE(history->previous(newest).at_start);
    // ordinal and position_at undo each other, so the newest entry comes back to its own row.
    EXPECT_EQ(history->position_at(history->ordinal(newest)).row, newest.row);
}

TEST_F(HistoryFixture, AtMostAHundredRows)
{
    // Entries 0 to 100 are 101 adds, one over the limit, so entry 0 drops out and 100 down to 1
    // remain.
    for (int32_t i = 0; i < 101; ++i)
        history->add_entry(book, 0, i);
    std::vector<int32_t> list = shown();
    // This check is fatal because front and back below need a list that is not empty.
    ASSERT_EQ(list.size(), SEARCH_HISTORY_LIMIT);
    EXPECT_EQ(list.front(), 100);
    EXPECT_EQ(list.back(), 1); // the oldest lookup is gone
    history->add_entry(book, 0, 50); // moving a row up keeps the count
    list = shown();
    EXPECT_EQ(list.size(), SEARCH_HISTORY_LIMIT);
    EXPECT_EQ(list.front(), 50);
    // Entry 50 was already stored, so adding it again pushes nothing out and 1 stays the oldest.
    EXPECT_EQ(list.back(), 1);
    EXPECT_EQ(history->count(), int32_t(SEARCH_HISTORY_LIMIT));
}

TEST_F(HistoryFixture, ClearLeavesAnEmptyTableWithItsColumns)
{
    history->add_entry(book, 0, 1);
    history->add_entry(book, 0, 2);
    history->clear();
    EXPECT_EQ(history->count(), 0);
    // The table is fetched after clear, so the checks look at what clear left behind.
    DbTable* table = history->table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->column_count(), 3);
    EXPECT_EQ(table->column(table->find_column(SharedWString(u"ent")))->type, TYPE_UINT);
    EXPECT_EQ(table->column(table->find_column(SharedWString(u"tab")))->type, TYPE_UINT);
    EXPECT_EQ(table->column(table->find_column(SharedWString(u"book")))->type, TYPE_STRING);
    // With no rows, the first step from the start already reaches the end.
    EXPECT_TRUE(history->next(EntryPosition::at_row(-1)).at_end);
}

TEST_F(HistoryFixture, TextsAndLinksFromTheBook)
{
    int32_t bat = t.number_of("bat");
    history->add_entry(book, 0, bat);
    history->add_entry(wtext("file:///gone.book"), 0, 3);
    // The unopenable book was added last, so it comes first in the walk and bat second.
    EntryPosition gone = history->next(EntryPosition::at_row(-1));
    EntryPosition found = history->next(gone);
    SharedWString text;
    history->key_text(found, text);
    EXPECT_EQ(narrow(text), "bat");
    history->display_text(found, text);
    EXPECT_EQ(narrow(text), "bat");
    history->entry_link(found, text);
    // The link joins the book's link and a position of ten times the entry number: entry 4 would
    // give "-pos40".
    EXPECT_EQ(narrow(text), "file:///dict.book##-pos" + std::to_string(bat * 10));
    history->short_id(found, text);
    EXPECT_EQ(narrow(text), "file:///dict.book");
    // A book that can no longer be opened: empty texts, "?" and no link.
    history->key_text(gone, text);
    EXPECT_EQ(narrow(text), "");
    history->display_text(gone, text);
    EXPECT_EQ(narrow(text), "?");
    history->entry_link(gone, text);
    EXPECT_EQ(narrow(text), "");
    history->entry_link(EntryPosition::at_row(-1), text);
    EXPECT_EQ(narrow(text), "");
    // The opened book is kept: reading again does not open it again.
    int opens = documents.document_opens;
    history->key_text(found, text);
    EXPECT_EQ(documents.document_opens, opens);
}

TEST(SearchHistory, DatabaseThatCannotOpenDoesNothing)
{
    Documents documents(nullptr);
    documents.refuse = true;
    Ref<HistoryStore> history = Ref<HistoryStore>::adopt(new HistoryStore(&documents));
    // A true result here does not mean there is a database; is_open below tells that.
    EXPECT_TRUE(history->ensure_open());
    history->add_entry(wtext("x"), 0, 1);
    EXPECT_FALSE(history->is_open());
    EXPECT_EQ(history->count(), 0);
    // Without a table the position stays at the start, whereas an existing but empty table gives
    // the end.
    EXPECT_TRUE(history->next(EntryPosition::at_row(-1)).at_start);
    EXPECT_TRUE(history->save());
    SharedWString text;
    history->display_text(EntryPosition::at_row(0), text);
    EXPECT_EQ(narrow(text), "?");
    history.reset();
}

TEST_F(HistoryFixture, TheHistoryPageShowsEachEntryAndClearsThem)
{
    const int32_t bat = t.number_of("bat");
    history->add_entry(book, 0, t.number_of("cat"));
    history->add_entry(book, 0, bat);
    // The page is built on this frame, so the frame is declared first and destroyed last.
    PageFrame frame;
    SearchHistoryElement page(nullptr, frame);
    ASSERT_TRUE(page.bind(history, 0, 0, 0));
    EXPECT_EQ(narrow(page.title_text()), "Search history");
    EXPECT_EQ(page.history(), history.get());
    // Newest first, each row opening the entry's place in its book.
    SharedWString key, link;
    // bat was added after cat, so it is the first row.
    const EntryPosition first = history->next(EntryPosition::at_row(-1));
    history->key_text(first, key);
    EXPECT_EQ(narrow(key), "bat");
    history->entry_link(first, link);
    EXPECT_EQ(narrow(link), "file:///dict.book##-pos" + std::to_string(bat * 10));
    // The history takes no words.
    TitleRedirect word;
    word.title = wtext("dog");
    EXPECT_FALSE(page.add_word(word));
    // The refused word must not change the two stored entries.
    EXPECT_EQ(history->count(), 2);
    // Command 101 clears it; the page shows the empty history from its start.
    EXPECT_TRUE(page.on_command(RC_CLEAR_HISTORY));
    EXPECT_EQ(history->count(), 0);
    EXPECT_FALSE(history->next(EntryPosition::at_row(-1)).has_row());
    // Clearing empties the store but does not unbind it: the page still shows the same object.
    EXPECT_EQ(page.records(), history.get());
    // Hidden, the history lets its books go.
    EXPECT_TRUE(page.show(false));
}

} // namespace
} // namespace quil
