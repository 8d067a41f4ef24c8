// The word-list and search-history pages a reader window's frame shows.
#include "readerctl/record_list_page.h"

#include "browser/list_pages.h"
#include "core/containers/byte_stream.h"
#include "database/object_database.h"
#include "database/record_set.h"
#include "layout/frame_content.h"
#include "readerctl/tests/controller_fixture.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::wide;

// These tests open list pages through a frame over a word table in an object database and check
// rows, heading, selection and saved place. Words enter either straight through add_word_to_list
// before a page opens, or through the frame's add_to_word_list while a page is its content. The
// fixture prepares the table first, since open builds its record set from the table's number. The
// page it returns belongs to the frame, so the tests only borrow the pointer.
class RecordListPages : public ::testing::Test {
protected:
    RecordListPages()
    {
        // A fatal ASSERT contains a return and cannot stand in a constructor, so the setup is
        // checked with EXPECT.
        EXPECT_TRUE(database);
        table = open_word_list_table(*database, 0x09);
        EXPECT_NE(table, nullptr);
        // The search comes after open_word_list_table has returned the table. open casts this
        // number to unsigned, so it has to be a found table rather than -1.
        number = database->find_table(wide("wl_en"));
    }
    TitleRedirect word(const char* title, int32_t n = -1)
    {
        TitleRedirect w;
        w.title = wide(title);
        w.link = wide(std::string("oeb:redirect?title=") + title);
        // With the default of -1 the word carries no number.
        w.number = n;
        return w;
    }
    // Opens the page through the frame and makes it the frame's content.
    RecordListContent* open(int32_t kind, int32_t message, const TitleRedirect* added)
    {
        SharedWString marker;
        std::unique_ptr<FrameContent> page = rig.frame->open_record_list_page(kind,
            make_counted<RecordSet>(*database, uint32_t(number)), marker, 0x09, message, 0, 0, 0,
            added);
        if (!page)
            return nullptr;
        // Ownership of the page moves to the frame here, so it is fetched back from the frame
        // below. The cast gives null if the content is of another type.
        rig.frame->show_list_content(std::move(page), marker, true);
        return dynamic_cast<RecordListContent*>(rig.frame->owned_content());
    }
    static std::vector<std::string> keys(RecordListContent& page)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < page.row_count(); ++r)
            out.push_back(narrow(page.row_key(r)));
        return out;
    }
    static std::string heading(RecordListContent& page)
    {
        // A page without a message has no runs in its heading, so the count is checked before run
        // 0 is read.
        return page.heading().run_count() ? narrow(page.heading().run(0).text) : "";
    }

    test::ControllerRig rig;
    Ref<ObjectDatabase> database = make_counted<ObjectDatabase>();
    DbTable* table = nullptr;
    int32_t number = -1;
};

TEST_F(RecordListPages, TheWordListShowsItsWordsAndTakesNewOnes)
{
    const TitleRedirect house = word("house");
    // Both words go in before the page opens, which makes apple row 0 and house row 1.
    ASSERT_EQ(add_word_to_list(*table, word("apple")), WordAdd::added);
    ASSERT_EQ(add_word_to_list(*table, house), WordAdd::added);
    RecordListContent* page
        = open(FRAME_CONTENT_WORD_LIST, int32_t(STR_THE_WORD_HAS_BEEN_ADDED), &house);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->kind(), FRAME_CONTENT_WORD_LIST);
    EXPECT_EQ(page->widget(), page);
    EXPECT_EQ(page->current_offset(), -1);
    EXPECT_EQ(keys(*page), (std::vector<std::string> {"apple", "house"}));
    // The word just added is the selected row; the heading tells so.
    EXPECT_EQ(page->selected_row(), 1);
    EXPECT_EQ(heading(*page), "The word has been added to your list");
    // The heading takes the lines it needs at the top, the rows the rest.
    Rect rest;
    page->layout({0, 0, 240, 160}, rest);
    const Rect& top = page->heading().own_rect();
    EXPECT_EQ(top.y, 0);
    EXPECT_GT(top.height, 0);
    // The two areas share the 160 units of height without gap or overlap: a heading 20 high would
    // leave the rows {0, 20, 240, 140}.
    EXPECT_EQ(page->rows().own_rect(), (Rect {0, top.height, 240, 160 - top.height}));
    EXPECT_EQ(page->rows().maximum_rect(), page->rows().own_rect());
    // A row opens the dictionary link the word came with.
    const LinkActionRef& action = page->rows().item(1).action;
    ASSERT_TRUE(action);
    EXPECT_EQ(action->kind(), uint32_t(LINK_ACTION_OPEN_LINK));
    EXPECT_EQ(narrow(action->text()), "oeb:redirect?title=house");

    struct Case {
        const char* label;
        const char* word;
        int32_t number;
        const char* heading;
        std::vector<std::string> keys;
        int32_t selected;
    } cases[] = {
        {"a new word", "garden", 3, "The word has been added to your list",
            {"apple", "house", "garden"}, 2},
        {"a numbered word already there", "apple", 7, "This word is already in your list",
            {"apple", "house", "garden"}, 0},
        // The store keeps one row of a word: the page says it is there.
        {"a word without a number already there", "house", -1, "This word is already in your list",
            {"apple", "house", "garden"}, 1},
    };
    // The cases share one page and must run in order: garden becomes row 2, then the repeats
    // select rows 0 and 1 without adding any.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The result is true for a repeated word too; the heading tells whether it was added or
        // already there.
        EXPECT_TRUE(rig.frame->add_to_word_list(word(c.word, c.number)));
        EXPECT_EQ(heading(*page), c.heading);
        EXPECT_EQ(keys(*page), c.keys);
        EXPECT_EQ(page->selected_row(), c.selected);
    }
    // The selected row is the page's saved place.
    int32_t position[2] = {-1, -1};
    ByteStream state;
    ASSERT_TRUE(page->save_state(position, state));
    // The last case selected house, hence row 1.
    EXPECT_EQ(position[0], 1);
    // Moving to row 2 first makes the restore visible, as the selection has to come back to 1.
    ASSERT_TRUE(page->locate(2));
    EXPECT_EQ(page->selected_row(), 2);
    // Three rows are numbered 0 to 2, so 3 is just past the end.
    EXPECT_FALSE(page->locate(3));
    ASSERT_TRUE(page->restore_state(position, state));
    EXPECT_EQ(page->selected_row(), 1);
}

TEST_F(RecordListPages, TheSearchHistoryPageListsItsRecordsAndTakesNoWords)
{
    ASSERT_EQ(add_word_to_list(*table, word("apple")), WordAdd::added);
    // The same table serves as the records here; the kind passed in sets how the page behaves.
    // With message -1 and no added word, the heading stays empty and no row is selected.
    RecordListContent* page = open(FRAME_CONTENT_SEARCH_HISTORY, -1, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->kind(), FRAME_CONTENT_SEARCH_HISTORY);
    EXPECT_EQ(keys(*page), (std::vector<std::string> {"apple"}));
    EXPECT_EQ(heading(*page), "");
    EXPECT_EQ(page->selected_row(), -1);
    EXPECT_FALSE(rig.frame->add_to_word_list(word("pear")));
    // The refused word must leave no row behind, so apple is still alone.
    EXPECT_EQ(page->row_count(), 1);
}

} // namespace
} // namespace quil
