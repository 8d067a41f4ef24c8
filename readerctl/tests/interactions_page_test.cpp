// The interactions page of a prescription over a reference book's three
// written index tables: the check's texts on the page, and no page when a
// drug is unknown to the book or a table cannot be opened.
#include "bookfile/open_record_database.h"
#include "browser/interaction_finder.h"
#include "core/text/string.h"
#include "readerctl/cart.h"
#include "readerctl/generated_pages.h"
#include "readerctl/interaction_checker.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

// Aspirin (a salicylate) meets warfarin (a coumarin): bleeding risk. Keys
// in key order; entries are numbered in that order.
struct ReferenceBook {
    // The three tables are written into this one in-memory database, and a table is later named by
    // the number its writer returned, kept in `tables`.
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    int32_t tables[3] = {-1, -1, -1};

    // The entry numbers link the tables: aspirin (drug 0) points to class 1, salicylate; warfarin
    // (drug 2) to class 0, coumarin; salicylate names class 0 as partner and note 0, "bleeding
    // risk". A key added out of order would shift these numbers and join the wrong entries.
    ReferenceBook()
    {
        using F = InteractionFinder;
        tables[0] = test::write_named_table(*db, "drugs",
            {{"aspirin", {{F::TAG_ENTRIES, {1}}}}, {"caffeine", {{F::TAG_ENTRIES, {2}}}},
                {"warfarin", {{F::TAG_ENTRIES, {0}}}}});
        // The interaction is written on the salicylate side alone; coumarin has no tags, so the
        // check has to find the pair from either drug's class.
        tables[1] = test::write_named_table(*db, "classes",
            {{"coumarin", {}}, {"salicylate", {{F::TAG_PARTNERS, {0}}, {F::TAG_DESCRIPTIONS, {0}}}},
                {"xanthine", {}}});
        tables[2] = test::write_named_table(*db, "notes", {{"bleeding risk", {}}});
    }
};

std::u16string text_of(RecordDatabase& db)
{
    std::u16string text;
    // Record 0 is left out; the text is gathered from record 1 on.
    for (uint16_t i = 1; i < db.record_count(); ++i) {
        uint32_t size = 0;
        db.record_size(i, &size);
        std::vector<uint8_t> bytes(size);
        EXPECT_TRUE(db.read_bytes(i, 0, size, bytes.data()));
        // Two bytes make one UTF-16 unit, high byte first, so 0x00 0x41 gives "A". An odd last
        // byte is dropped.
        for (size_t k = 0; k + 1 < bytes.size(); k += 2)
            text += char16_t(bytes[k] << 8 | bytes[k + 1]);
    }
    return text;
}

TEST(InteractionsPage, ThePrescriptionsInteractionsFromTheReferenceBook)
{
    ReferenceBook book;
    ReaderListStore store;
    Cart* cart = store.get_cart(SharedWString(u"interactions"));
    // Caffeine comes first and its class has no partner, so three drugs must still give a count of
    // one interaction.
    for (const char16_t* drug : {u"caffeine", u"aspirin", u"warfarin"})
        cart->add(SharedWString(drug), SharedWString(u""));
    GeneratedPages pages(store);
    std::unique_ptr<RecordDatabase> page = pages.interactions_page(
        String(u"/generated/"), SharedWString(u"Rx"), *book.db, book.tables);
    ASSERT_NE(page, nullptr);
    const std::u16string text = text_of(*page);
    EXPECT_NE(text.find(u"<b>1&nbsp;interaction(s)</b>"), std::u16string::npos);
    EXPECT_NE(text.find(u"&nbsp;aspirin - warfarin </a>"), std::u16string::npos);
    EXPECT_NE(text.find(u"aspirin (<b>salicylate</b>) - warfarin (<b>coumarin</b>)<br/>&nbsp;<br/>"
                        u"bleeding risk<br/>&nbsp;<br/>"),
        std::u16string::npos);
}

TEST(InteractionsPage, NoPageWhenTheCheckCannotBeMade)
{
    ReferenceBook book;
    struct Case {
        const char* what;
        std::vector<const char16_t*> drugs;
        int32_t second_table;
    };
    // Each case spoils one thing: the first has an unknown drug with good tables, the second known
    // drugs with -1 for the classes table.
    const Case cases[] = {
        {"a drug the book does not know", {u"aspirin", u"nosuch"}, book.tables[1]},
        {"a table that cannot be opened", {u"aspirin", u"warfarin"}, -1},
    };
    for (const Case& c : cases) {
        // A fresh store per case keeps the drugs of the case before out of the cart.
        ReaderListStore store;
        Cart* cart = store.get_cart(SharedWString(u"interactions"));
        for (const char16_t* drug : c.drugs)
            cart->add(SharedWString(drug), SharedWString(u""));
        GeneratedPages pages(store);
        const int32_t tables[3] = {book.tables[0], c.second_table, book.tables[2]};
        EXPECT_EQ(
            pages.interactions_page(String(u"/g/"), SharedWString(u""), *book.db, tables), nullptr)
            << c.what;
    }
}

} // namespace
} // namespace quil
