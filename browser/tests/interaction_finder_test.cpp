// The interaction finder over three written indexes: the pairs of chosen
// items found once in either order, items without entries, and a name the
// item index does not know.
#include "browser/interaction_finder.h"

#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "core/text/string.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

// Aspirin meets warfarin (through B entries 0 and 2, described by C entry
// 1); caffeine meets nothing; vitamin has no B entry at all.
struct InteractionBook {
    // The memory database is a member declared before the table numbers, so it exists when the
    // constructor writes into it and lives as long as the book. The finder is handed a plain
    // pointer to it, so each test makes the book before the finder.
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    int32_t a = -1, b = -1, c = -1;

    InteractionBook()
    {
        using F = InteractionFinder;
        a = test::write_named_table(*db, "items",
            {{"aspirin", {{F::TAG_ENTRIES, {0}}}}, {"caffeine", {{F::TAG_ENTRIES, {1}}}},
                {"vitamin", {}}, {"warfarin", {{F::TAG_ENTRIES, {2}}}}});
        // The partner and description lists run in parallel: in b0 partner 2 stands at place 1,
        // and place 1 of the descriptions is note 1, "bleeding risk". Partner 5 matches no entry
        // of the three here and must give no result. Entry b2 names the pair from the other side
        // with the same note.
        b = test::write_named_table(*db, "entries",
            {{"b0", {{F::TAG_PARTNERS, {5, 2}}, {F::TAG_DESCRIPTIONS, {0, 1}}}}, {"b1", {}},
                {"b2", {{F::TAG_PARTNERS, {0}}, {F::TAG_DESCRIPTIONS, {1}}}}});
        c = test::write_named_table(*db, "notes", {{"a mild effect", {}}, {"bleeding risk", {}}});
    }
};

void fill_items(StringArray& items, const std::vector<std::string>& names)
{
    for (const std::string& n : names)
        items.append(path_from_utf8(n));
}

TEST(InteractionFinder, PairsFoundOnceInEitherOrder)
{
    InteractionBook book;
    InteractionFinder finder;
    // A false return from open means success, so the three tables are usable from here on.
    ASSERT_FALSE(finder.open(book.db.get(), book.a, book.b, book.c));

    StringArray three;
    fill_items(three, {"aspirin", "caffeine", "warfarin"});
    finder.set_items(&three);
    // The flag starts as true to prove that find itself clears it.
    bool error = true;
    EXPECT_TRUE(finder.find(error));
    EXPECT_FALSE(error);
    ASSERT_EQ(finder.results().count(), 1u);
    const Interaction& r = finder.results()[0];
    EXPECT_EQ(r.first_item, finder.positions()[0]);
    EXPECT_EQ(r.second_item, finder.positions()[2]);
    EXPECT_EQ(r.first_entry, (IndexPosition {1, 0}));
    EXPECT_EQ(r.second_entry, (IndexPosition {1, 2}));
    EXPECT_EQ(r.description, (IndexPosition {1, 1}));

    StringArray reversed;
    fill_items(reversed, {"warfarin", "caffeine", "aspirin"});
    finder.set_items(&reversed);
    EXPECT_FALSE(finder.find(error)); // the swapped record is there already
    EXPECT_FALSE(error);
    EXPECT_EQ(finder.results().count(), 1u);
}

TEST(InteractionFinder, ItemsWithoutEntriesAndUnknownNames)
{
    InteractionBook book;
    InteractionFinder finder;
    ASSERT_FALSE(finder.open(book.db.get(), book.a, book.b, book.c));
    struct Case {
        const char* label;
        std::vector<std::string> items;
        bool found, error;
    } cases[] = {
        {"an item without entries", {"vitamin", "warfarin"}, false, false},
        {"a name the index lacks", {"aspirin", "nosuch", "warfarin"}, false, true},
        {"one item", {"aspirin"}, false, false},
    };
    for (const Case& c : cases) {
        StringArray items;
        fill_items(items, c.items);
        finder.set_items(&items);
        // Starting from the opposite of the expected value makes each case fail if find leaves the
        // flag unwritten. The second case also shows that one unknown name yields no pair at all,
        // although aspirin and warfarin meet in the other test.
        bool error = !c.error;
        EXPECT_EQ(finder.find(error), c.found) << c.label;
        EXPECT_EQ(error, c.error) << c.label;
        EXPECT_EQ(finder.results().count(), 0u) << c.label;
    }
    InteractionFinder closed;
    // With -1 for the entries table open reports failure, and a find after that returns false.
    EXPECT_TRUE(closed.open(book.db.get(), book.a, -1, book.c));
    bool error = false;
    EXPECT_FALSE(closed.find(error));
}

} // namespace
} // namespace quil
