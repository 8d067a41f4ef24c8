// A random entry of a book's index shown in a page frame: the book, written
// by the test, holds an index whose entries name places of its text, and
// the naming table that gives the index its name. Whichever entry the
// frame picks, the page shown holds the place it names; an index the book
// does not name shows nothing.
#include "bookfile/open_record_database.h"
#include "browser/tests/frame_fixture.h"
#include "database/book_index_tables.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace frame_random_entry {

using test::one;

// Record 0 fields: the default table, the naming table and the base
// record of the tables.
constexpr uint32_t FIELD_KIND0 = 40, FIELD_KIND7 = 48, FIELD_BASE = 80;
constexpr uint32_t TAG_TEXT_POSITION = 1;

struct IndexedBook {
    std::string text = test::long_text(60);
    std::vector<uint32_t> places;

    test::Bytes build()
    {
        for (const char* mark : {"<p>Paragraph 12 ", "<p>Paragraph 31 ", "<p>Paragraph 55 "})
            places.push_back(uint32_t(text.find(mark)));
        test::BookBuilder builder;
        builder.text = text;
        std::unique_ptr<RecordDatabase> db = test::book_records(builder);
        const uint32_t base = db->record_count();
        test::IndexWriter words, naming;
        words.w.set_name(String("words", 1252));
        words.add("alpha", {{one(TAG_TEXT_POSITION), {places[0]}}});
        words.add("beta", {{one(TAG_TEXT_POSITION), {places[1]}}});
        words.add("gamma", {{one(TAG_TEXT_POSITION), {places[2]}}});
        const int32_t words_header = words.w.write(*db);
        naming.add("words", {{one(1), {uint32_t(words_header) - base}}});
        const int32_t naming_header = naming.w.write(*db);
        test::patch32(*db, 0, FIELD_BASE, base);
        test::patch32(*db, 0, FIELD_KIND0, uint32_t(words_header));
        test::patch32(*db, 0, FIELD_KIND7, uint32_t(naming_header));
        return test::book_image(*db);
    }
};

class FrameRandomEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    test::BookFolder folder;
    test::FrameRig rig;
    IndexedBook book;

    // The entry place the page shown holds, or -1.
    int64_t place_shown()
    {
        rig.frame->paint(nullptr);
        uint32_t start = 0, end = 0;
        if (!rig.frame->current_range(start, end))
            return -1;
        for (uint32_t place : book.places)
            if (place >= start && place < end)
                return place;
        return -1;
    }
};

TEST_F(FrameRandomEntry, ThePageShownHoldsThePlaceOfTheEntryChosen)
{
    ASSERT_TRUE(rig.open(folder.write("indexed.prc", book.build())));
    ASSERT_GE(rig.frame->page_count(), 6);
    ASSERT_EQ(place_shown(), -1); // the first page holds none of them
    struct Case {
        const char* label;
        const char* index;
    };
    const Case cases[] = {
        {"the book's default index", ""},
        {"the index named by its target", "words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(rig.frame->go_to_random_entry(test::wide(c.index)));
            EXPECT_NE(place_shown(), -1);
        }
    }
    ASSERT_TRUE(rig.frame->go_to_page(1));
    EXPECT_FALSE(rig.frame->go_to_random_entry(test::wide("phrases")));
    EXPECT_EQ(rig.frame->current_page(), 1);
}

} // namespace frame_random_entry
} // namespace quil
