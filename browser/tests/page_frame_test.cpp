// The page frame over real book files: opening links to a shown and
// positioned page, moves, reopening the link shown, failures told with
// their cause while the history and the page stay as they were, the
// book's reading place kept in its annotation file, and the history of
// places with its limit, checkpoints and focus block.
#include "browser/document_factory.h"
#include "browser/page_frame.h"

#include "bookfile/annotation_store.h"
#include "browser/tests/frame_fixture.h"
#include "layout/plain_text_document.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FrameRig;
using test::wide;

class PageFrameTest : public ::testing::Test {
protected:
    // The folder is declared first and so destroyed last, after the rig's frame has let go of the
    // book and annotation files in it.
    test::BookFolder folder;
    FrameRig rig;
    // Must not be called once rig.frame has been reset, as it dereferences the pointer unchecked.
    // The test that resets it goes on with a second rig.
    PageFrame& frame() { return *rig.frame; }
    std::string book(int paragraphs = 40)
    {
        return folder.write_book("novel.prc", test::long_text(paragraphs));
    }
};

// Places of the history by their document offsets.
std::vector<uint32_t> history_offsets(PageFrame& frame)
{
    std::vector<uint32_t> out;
    // The oldest place comes first, which is the order the limit test relies on when it works out
    // which one was dropped.
    for (uint32_t i = 0; i < frame.history().count(); ++i)
        out.push_back(uint32_t(frame.history().entry(i).position[1]));
    return out;
}

TEST_F(PageFrameTest, OpensABookAtItsFirstPageAndMovesThroughIt)
{
    ASSERT_TRUE(rig.open(book()));
    ASSERT_NE(frame().document(), nullptr);
    ASSERT_NE(frame().formatter(), nullptr);
    EXPECT_TRUE(frame().page_view_is_content());
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
    EXPECT_EQ(frame().page_view().formatter(), frame().formatter());
    EXPECT_EQ(frame().current_page(), 1);
    const int64_t first = frame().current_position();
    EXPECT_GE(first, 0);
    EXPECT_TRUE(rig.controller.messages.empty());
    // The main frame's book becomes the book last read.
    OebLink last_read;
    // The controller keeps the book as link text, not as a path, so it is parsed and turned back
    // into a path before the two are compared.
    ASSERT_TRUE(last_read.parse_link_form(rig.controller.book_link));
    String read_path;
    last_read.to_string(read_path);
    EXPECT_EQ(path_to_utf8(read_path), folder.path("novel.prc"));

    ASSERT_TRUE(frame().move(MOVE_NEXT));
    EXPECT_EQ(frame().current_page(), 2);
    const int64_t second = frame().current_position();
    EXPECT_GT(second, 0);
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(frame().current_range(start, end));
    // The current position is the offset at which the page's range starts, so the two ways of
    // asking have to agree.
    EXPECT_EQ(start, uint32_t(second));

    ASSERT_TRUE(frame().go_to_last_page());
    const int64_t last = frame().current_position();
    EXPECT_GT(last, second);
    EXPECT_FALSE(frame().move(MOVE_NEXT)); // nothing after the last page
    EXPECT_EQ(frame().current_position(), last);
    ASSERT_TRUE(frame().move(MOVE_PREVIOUS));
    EXPECT_LT(frame().current_position(), last);
    // Pages are numbered from 1, so 0 is refused and the frame stays where it is.
    EXPECT_FALSE(frame().go_to_page(0));
    ASSERT_TRUE(frame().go_to_first_page());
    EXPECT_EQ(frame().current_position(), first);
    // The start offset of a page leads back to exactly that page, which is what makes an offset
    // usable as a saved place.
    ASSERT_TRUE(frame().go_to_position(uint32_t(second)));
    EXPECT_EQ(frame().current_position(), second);
}

TEST_F(PageFrameTest, ReopeningTheLinkShownKeepsItsFormatterAndPlace)
{
    const std::string path = book();
    ASSERT_TRUE(rig.open(path));
    ASSERT_TRUE(frame().go_to_page(3));
    // The pointer is kept to compare identity: the same formatter after the second open means that
    // the book was not laid out anew. A document count of 1 likewise shows that no second document
    // was made.
    PageFormatter* formatter = frame().formatter();
    const int64_t third = frame().current_position();

    ASSERT_TRUE(rig.open(path));
    EXPECT_EQ(frame().formatter(), formatter);
    EXPECT_EQ(frame().current_position(), third);
    EXPECT_EQ(rig.manager.document_count(), 1u);

    // Another fragment of the same link still positions there.
    ASSERT_TRUE(frame().go_to_first_page());
    // The text after ##-pos is a document offset in decimal. The frame was sent to the first page
    // before, so arriving on page 3 can only come from this link.
    ASSERT_TRUE(frame().open_link(wide("##-pos" + std::to_string(third)), false));
    EXPECT_EQ(frame().formatter(), formatter);
    EXPECT_EQ(frame().current_page(), 3);
    EXPECT_TRUE(rig.controller.messages.empty());
}

TEST_F(PageFrameTest, FailedOpensTellTheirCauseAndTakeBackTheHistoryPush)
{
    const std::string path = book();
    test::PdbImage broken;
    // The file is a well-formed record database whose record zero is not a book's header, so it
    // fails as a corrupted book and not as a missing file.
    broken.records.push_back(test::bytes("no record zero of a book"));
    const std::string damaged = folder.write("damaged.prc", broken.build());
    test::BookBuilder empty;
    // A book with no text opens as a file but gives no page to show, which ends in the general
    // message instead of one of the file errors.
    empty.text = "";
    const std::string blank = folder.write("blank.prc", empty.image().build());
    struct Case {
        const char* label;
        std::string link;
        uint32_t message;
        std::string text;
    } cases[] = {
        {"missing file", folder.path("absent.prc"), 5035, "File not found"},
        {"damaged book", damaged, 5025, "File corrupted"},
        {"special page without a document", "oeb:about", STR_COULD_NOT_OPEN,
            "Could not open: oeb:about"},
        // A command page closes the book before it asks for its document.
        {"command page without a document", "oeb:cart", STR_COULD_NOT_OPEN,
            "Could not open: oeb:cart"},
        {"book without pages", blank, STR_COULD_NOT_OPEN, "Could not open: " + blank},
    };
    ASSERT_TRUE(rig.open(path));
    // A place other than the first page is needed here, or a frame that fell back to the start of
    // the book would pass the checks of the loop.
    ASSERT_TRUE(frame().go_to_page(2));
    const int64_t place = frame().current_position();
    const uint32_t count = frame().history().count();
    const uint32_t index = frame().history_index();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        rig.controller.messages.clear();
        EXPECT_FALSE(rig.open(c.link));
        ASSERT_EQ(rig.controller.messages.size(), 1u);
        EXPECT_EQ(rig.controller.messages[0].id, c.message);
        EXPECT_EQ(rig.controller.messages[0].text, c.text);
        EXPECT_EQ(rig.controller.messages[0].style, MESSAGE_ERROR);
        // Never "Not enough memory" for what is not a lack of memory.
        EXPECT_NE(rig.controller.messages[0].id, STR_NOT_ENOUGH_MEMORY);
        // Opening pushes the place being left before the outcome is known. A failure has to undo
        // that push, so both the count and the index return to their earlier values.
        EXPECT_EQ(frame().history().count(), count);
        EXPECT_EQ(frame().history_index(), index);
        // This matters most for the command page, which closes the book first: the document has to
        // be back, and at the same offset.
        ASSERT_NE(frame().document(), nullptr);
        EXPECT_EQ(frame().current_position(), place);
    }
    // With the history full, the place the push gave up comes back too.
    for (int32_t n = 3; frame().history().count() < HISTORY_LIMIT; ++n)
        ASSERT_TRUE(frame().go_to_page(n % 20 + 1));
    // The history is already full, so this move drops an old place to make room. The list is
    // copied after it, and the failed open then has to restore that list entry by entry, since its
    // count alone would not show a lost place.
    ASSERT_TRUE(frame().go_to_page(2));
    std::vector<uint32_t> before = history_offsets(frame());
    EXPECT_FALSE(rig.open(folder.path("absent.prc")));
    EXPECT_EQ(history_offsets(frame()), before);
    // The index counts the places behind the one shown, so with a full history and nothing ahead
    // it equals the limit, one past the last entry.
    EXPECT_EQ(frame().history_index(), HISTORY_LIMIT);

    // A text that is no link at all changes nothing and tells nothing.
    rig.controller.messages.clear();
    EXPECT_FALSE(frame().open_link(wide("http://example.com/"), false));
    EXPECT_TRUE(rig.controller.messages.empty());
    EXPECT_EQ(frame().history().count(), HISTORY_LIMIT);
}

TEST_F(PageFrameTest, TheReadingPlaceIsKeptAcrossReopeningTheBook)
{
    const std::string path = book();
    int64_t place = -1;
    {
        ASSERT_TRUE(rig.open(path));
        ASSERT_TRUE(frame().go_to_page(4));
        place = frame().current_position();
        rig.frame.reset(); // closes the book and its annotation file
    }
    // The annotation file lies beside the book under the same base name, novel.qst for novel.prc.
    EXPECT_TRUE(std::filesystem::exists(folder.path("novel.qst")));

    FrameRig again;
    ASSERT_TRUE(again.open(path));
    EXPECT_EQ(again.frame->current_position(), place);
    EXPECT_EQ(again.frame->current_page(), 4);

    // On a newly opened book a name that does not resolve falls back to
    // the saved place, and a name that does wins over it.
    ASSERT_TRUE(again.frame->go_to_page(5));
    const int64_t fifth = again.frame->current_position();
    again.frame->close_document();
    ASSERT_TRUE(again.frame->open_link(wide(path + "#nowhere"), true));
    EXPECT_EQ(again.frame->current_position(), fifth);
    again.frame->close_document();
    ASSERT_TRUE(again.frame->open_link(wide(path + "##-pos" + std::to_string(place)), true));
    EXPECT_EQ(again.frame->current_position(), place);
}

TEST_F(PageFrameTest, SpecialPages)
{
    ASSERT_TRUE(rig.open(book()));
    // The link counts as opened although no page is shown: with nothing annotated the reader gets
    // an information message, and the controller is not asked to show bookmarks.
    ASSERT_TRUE(frame().open_link(wide("oeb:bookmarks"), false));
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].id, STR_THERE_IS_NO_ANNOTATION_SELECT);
    EXPECT_EQ(rig.controller.messages[0].caption, STR_INFORMATION);
    EXPECT_EQ(rig.controller.messages[0].style, MESSAGE_INFORMATION);
    EXPECT_EQ(rig.controller.bookmark_notices, 0);

    ASSERT_NE(frame().annotation_store(), nullptr);
    // One bookmark is enough for the same link to go to the controller instead of ending in the
    // message.
    frame().annotation_store()->add_bookmark(0, 10, 0, 0, 0, ANNOTATION_BOOKMARK);
    rig.controller.messages.clear();
    ASSERT_TRUE(frame().open_link(wide("oeb:bookmarks"), false));
    EXPECT_TRUE(rig.controller.messages.empty());
    EXPECT_EQ(rig.controller.bookmark_notices, 1);

    ASSERT_TRUE(frame().open_link(wide("oeb:library"), false));
    EXPECT_EQ(rig.controller.library_notices, 1);
}

TEST_F(PageFrameTest, TheHistoryKeepsThirtyTwoPlacesAndItsCheckpoints)
{
    ASSERT_TRUE(rig.open(book(140)));
    // The loops below visit pages up to 40, so the fixture text has to fill at least that many in
    // the rig's window.
    ASSERT_GE(frame().formatter()->page_count(), 40);
    std::vector<uint32_t> starts;
    for (int32_t n = 1; n <= 40; ++n) {
        ASSERT_TRUE(frame().go_to_page(n));
        // Page n is stored at index n - 1, so the first 33 elements are the starts of pages 1 to
        // 33.
        starts.push_back(uint32_t(frame().current_position()));
    }
    frame().clear_history();
    struct Case {
        const char* label;
        uint32_t checkpoints;
        uint32_t dropped;
    } cases[] = {
        {"none marked", 0, 0},
        {"the first three marked", 3, 3},
        {"all marked", 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        frame().clear_history();
        ASSERT_TRUE(frame().go_to_page(1));
        // Going to page 1 pushes a place of its own, so the history is cleared again to begin the
        // count from nothing.
        frame().clear_history();
        // Pages 1 to 33 are left one after the other.
        for (uint32_t n = 2; n <= 34; ++n) {
            // The mark goes on the page shown, before it is left. With 3 checkpoints n is 2, 3 and
            // 4 when they are set, which marks pages 1, 2 and 3.
            if (n - 2 < c.checkpoints)
                frame().set_checkpoint();
            ASSERT_TRUE(frame().go_to_page(int32_t(n)));
        }
        // Leaving pages 1 to 33 makes 33 pushes into 32 slots, so exactly one place has been lost.
        ASSERT_EQ(frame().history().count(), HISTORY_LIMIT);
        EXPECT_EQ(frame().history_index(), HISTORY_LIMIT);
        std::vector<uint32_t> expected(starts.begin(), starts.begin() + 33);
        // The oldest unmarked place is the one given up. With none marked that is page 1 at index
        // 0, and with the first three marked it is page 4 at index 3. With 32 marked each place
        // already held is a checkpoint, and the oldest, page 1, goes after all.
        expected.erase(expected.begin() + c.dropped);
        EXPECT_EQ(history_offsets(frame()), expected);
    }

    // A checkpoint is found again from the end; back and forward step
    // through the places.
    ASSERT_TRUE(frame().go_to_page(1));
    frame().clear_history();
    frame().set_checkpoint();
    ASSERT_TRUE(frame().go_to_page(5)); // leaves page 1, marked
    ASSERT_TRUE(frame().go_to_page(9)); // leaves page 5
    EXPECT_EQ(frame().history().count(), 2u);
    // The history holds pages 1 and 5 while page 9 is shown. Each step back lowers the index by
    // one, from 2 to 1 and then to 0.
    ASSERT_TRUE(frame().back(true));
    EXPECT_EQ(frame().current_page(), 5);
    EXPECT_EQ(frame().history_index(), 1u);
    ASSERT_TRUE(frame().back(true));
    EXPECT_EQ(frame().current_page(), 1);
    EXPECT_EQ(frame().history_index(), 0u);
    // At index 0 a call with false just fails, while one with true leaves for the library, as the
    // end of this test shows.
    EXPECT_FALSE(frame().back(false));
    ASSERT_TRUE(frame().forward());
    EXPECT_EQ(frame().current_page(), 5);
    // Page 9 was shown but not yet left by a move when going back began. That forward reaches it
    // means the first step back kept it as well.
    ASSERT_TRUE(frame().forward());
    EXPECT_EQ(frame().current_page(), 9);
    EXPECT_FALSE(frame().forward());
    ASSERT_TRUE(frame().go_to_checkpoint());
    EXPECT_EQ(frame().current_page(), 1);
    // A push after going back drops the places after the one shown.
    ASSERT_TRUE(frame().back(true));
    ASSERT_TRUE(frame().go_to_page(20));
    // An index equal to the count means that nothing lies ahead: the places that forward could
    // still have reached were cut off by the move to page 20.
    EXPECT_EQ(frame().history_index(), frame().history().count());

    // Back at the start of the history leaves for the library.
    frame().clear_history();
    rig.controller.commands.clear();
    ASSERT_TRUE(frame().back(true));
    EXPECT_EQ(rig.controller.commands, std::vector<int32_t> {RC_LIBRARY});
}

TEST_F(PageFrameTest, TheMainFramesPlacesBeginWithTheFocusBlock)
{
    ASSERT_TRUE(rig.open(book()));
    ASSERT_TRUE(frame().go_to_page(3));
    HistoryEntry entry;
    ASSERT_TRUE(frame().history().save_place(entry, false));
    // Checked with an assertion that ends the test, because the next lines read 16 bytes from the
    // start of the state.
    ASSERT_GE(entry.state.length(), 16u);
    uint8_t head[16];
    entry.state.bytes().read_at(0, head, 16);
    // The block starts with four letters, followed by the version as a big-endian number in bytes
    // 4 to 7, here 1.
    const uint8_t expected[16]
        = {'E', 'B', 'A', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(head, head + 16), std::vector<uint8_t>(expected, expected + 16));

    ASSERT_TRUE(frame().go_to_page(1));
    // The frame was moved to page 1 first, so being on page 3 afterwards shows that the entry
    // alone carries enough to find its place again.
    ASSERT_TRUE(frame().history().go_to_history_entry(entry, false));
    EXPECT_EQ(frame().current_page(), 3);

    // Another version of the block is not restored.
    ASSERT_TRUE(frame().go_to_page(1));
    HistoryEntry other = entry;
    const uint8_t version_2[4] = {0, 0, 0, 2};
    // Only the version in bytes 4 to 7 changes, so the refusal cannot come from any other part of
    // the state. The entry still describes page 3, and staying on page 1 shows that nothing of it
    // was applied.
    other.state.bytes().write_at(4, version_2, 4);
    EXPECT_FALSE(frame().history().restore_place(other));
    EXPECT_EQ(frame().current_page(), 1);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(PageFrameStart, ReopensTheBookLastReadAtItsPlace)
{
    test::BookFolder folder;
    const std::string path = folder.write_book("novel.prc", test::long_text(40));
    SharedWString last_read;
    int64_t place = -1;
    {
        FrameRig rig;
        ASSERT_TRUE(rig.open(path));
        ASSERT_TRUE(rig.frame->go_to_page(3));
        place = rig.frame->current_position();
        // The link is copied out because the controller goes away with its rig at the end of this
        // block. Handing it to the next rig plays the part of a setting kept between two runs.
        last_read = rig.controller.book_link;
    }
    FrameRig rig;
    rig.controller.book_link = last_read;
    ASSERT_TRUE(rig.frame->start(false));
    EXPECT_EQ(rig.controller.commands, std::vector<int32_t> {RC_VIEW_UPRIGHT});
    ASSERT_NE(rig.frame->document(), nullptr);
    EXPECT_EQ(rig.frame->current_position(), place);

    // Without a link to reopen the frame shows the library.
    FrameRig fresh;
    // The link is still set here, so this shows that the reopen setting decides and a stored link
    // alone does not bring the book back.
    fresh.controller.reopen = false;
    fresh.controller.book_link = last_read;
    ASSERT_TRUE(fresh.frame->start(false));
    EXPECT_EQ(fresh.frame->document(), nullptr);
    EXPECT_EQ(fresh.controller.library_notices, 1);
}

TEST(PageFrameStart, TextSizeStepsThatAreRefusedChangeNothing)
{
    test::BookFolder folder;
    FrameRig rig;
    ASSERT_TRUE(rig.open(folder.write_book("novel.prc", test::long_text(40))));
    ASSERT_TRUE(rig.frame->go_to_page(2));
    EXPECT_TRUE(rig.frame->change_font_size(1));
    EXPECT_EQ(rig.controller.size, 18);
    // The controller's size is set directly to its upper limit, so the next step up has nowhere to
    // go. The place and the page count are read after this, just before the refused step.
    rig.controller.size = rig.controller.largest;
    ASSERT_TRUE(rig.frame->go_to_page(3));
    const int64_t place = rig.frame->current_position();
    const int32_t pages = rig.frame->page_count();
    // A refused step still returns true. That it did nothing can be seen only from the size, the
    // place and the page count.
    EXPECT_TRUE(rig.frame->change_font_size(1));
    EXPECT_EQ(rig.controller.size, rig.controller.largest);
    EXPECT_EQ(rig.frame->current_position(), place);
    EXPECT_EQ(rig.frame->page_count(), pages);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(BookFailureMessages, EachFailureCodeHasItsMessage)
{
    // Different codes may share a message, as 12 and -3 do. 5025 and 5035 are the ids the failed
    // opens above report for a damaged and a missing file.
    const struct {
        int32_t code;
        uint32_t message;
    } cases[] = {{1, 5023}, {2, 5041}, {8, 5025}, {10, 5034}, {11, 5032}, {12, 5035}, {-3, 5035}};
    for (const auto& c : cases) {
        EXPECT_EQ(book_failure_message(c.code), c.message) << c.code;
        EXPECT_NE(string_table_text(c.message), nullptr) << c.message;
    }
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// The window's invalid area, taken (the window is painted after it).
platform::IntRect take_invalid(test::FrameRig& rig)
{
    platform::IntRect area;
    // The area is read without being validated, and before the messages are pumped, because the
    // painting done there clears it. That painting also lets the next call see only what was
    // invalidated since.
    if (!platform::get_update_rect(rig.surface.window_handle(), &area, false))
        area = platform::IntRect {};
    platform::pump_messages();
    return area;
}

TEST(PageFrameRepaints, RequestsInsideAnUpdateFoldIntoOne)
{
    test::BookFolder folder;
    test::FrameRig rig;
    const std::string path = folder.write_book("novel.prc", test::long_text(40));
    // The frame takes part of the window.
    Rect rest;
    rig.frame->layout({20, 10, 160, 120}, rest);
    ASSERT_TRUE(rig.open(path));
    // Layout and opening have left areas of their own to paint. They are taken and thrown away so
    // that the first case starts with nothing pending.
    take_invalid(rig);

    // The layout rectangle gives a position and a size, this one gives edges: 20 + 160 is 180 and
    // 10 + 120 is 130.
    const platform::IntRect frame_area {20, 10, 180, 130};
    const platform::IntRect window {0, 0, test::FrameRig::WIDTH, test::FrameRig::HEIGHT};
    struct Case {
        const char* label;
        std::vector<bool> requests; // full or not
        platform::IntRect invalid;
    } cases[] = {
        {"one partial request", {false}, frame_area},
        {"two partial requests", {false, false}, frame_area},
        {"a partial and a full request", {false, true}, window},
        {"a full and a partial request", {true, false}, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        rig.frame->begin_update();
        for (bool full : c.requests)
            rig.frame->request_repaint(full);
        EXPECT_TRUE(take_invalid(rig).is_empty()); // nothing before the update ends
        rig.frame->end_update();
        // The requests leave one area behind. A full request widens it to the whole window whether
        // it came before or after a partial one, so the order must not matter.
        EXPECT_EQ(take_invalid(rig), c.invalid);
    }
    // A page move outside an update repaints the frame's area at once, the
    // controls refreshed first.
    const int refreshes = rig.controller.control_refreshes;
    ASSERT_TRUE(rig.frame->move(MOVE_NEXT));
    EXPECT_EQ(take_invalid(rig), frame_area);
    EXPECT_GT(rig.controller.control_refreshes, refreshes);
}

TEST(PageFrameQueries, TheFirstWordsOfThePageAndNoSelection)
{
    test::BookFolder folder;
    test::FrameRig rig;
    ASSERT_TRUE(rig.open(folder.write_book("novel.prc", test::long_text(40))));
    rig.frame->paint(nullptr);
    SharedWString words;
    ASSERT_TRUE(rig.frame->text_at_position(words));
    EXPECT_EQ(test::narrow(words), "Paragraph 0 of");
    uint32_t start = 1, end = 1;
    SharedWString text;
    Rect area;
    // Having no selection is not a failure: the call returns true with an empty range, where start
    // equals end, and empty text. Both offsets begin at 1 and are only required to be equal.
    ASSERT_TRUE(rig.frame->get_selection(start, end, text, area));
    EXPECT_EQ(start, end);
    EXPECT_TRUE(text.is_empty());
    EXPECT_FALSE(rig.frame->target_title(0, text)); // the book has no guide
}

TEST(PageFrameQueries, WhatTheDocumentAndItsSourceAnswer)
{
    test::BookFolder folder;
    test::FrameRig rig;
    // Without a document: no answers, no scanner, and a check that passes.
    SharedWString title;
    EXPECT_FALSE(rig.frame->ask_document(3, &title));
    EXPECT_EQ(rig.frame->source_info_count(), 0);
    EXPECT_EQ(rig.frame->document_scanner(), nullptr);
    EXPECT_TRUE(rig.frame->source_check());

    test::BookBuilder b;
    b.spec.full_name = "Novel";
    b.text = test::long_text(3);
    ASSERT_TRUE(rig.open(folder.write("novel.prc", b.image().build())));
    // The program installs the layout engine's scanners when it starts.
    const ScannerFactory before = scanner_factory();
    set_scanner_factory(make_document_scanner);
    std::unique_ptr<DocumentScanner> scanner = rig.frame->document_scanner();
    set_scanner_factory(before);
    EXPECT_NE(scanner, nullptr);
    // Question 3, which went unanswered without a document, now gives the full name stored in the
    // book and not its file name.
    ASSERT_TRUE(rig.frame->ask_document(3, &title));
    EXPECT_EQ(test::narrow(title), "Novel");
    EXPECT_EQ(rig.frame->source_info_count(), 0); // a book has no such count
    EXPECT_TRUE(rig.frame->source_check());
}

TEST(PageFrameQueries, TheLibraryEntryOfABookLeftIsRefreshed)
{
    test::BookFolder folder;
    test::FrameRig rig;
    const std::string path = folder.write_book("novel.prc", test::long_text(3));
    ASSERT_TRUE(rig.open(path));
    // Opening alone must not refresh the library entry. That happens when the book is left, once,
    // under its file path.
    EXPECT_TRUE(rig.controller.refreshed.empty());
    rig.frame->close_document();
    ASSERT_EQ(rig.controller.refreshed.size(), 1u);
    EXPECT_EQ(rig.controller.refreshed[0], path);
}

TEST(PageFrameQueries, LinksOfABookResolveToItsPartsAndToTheBooksBesideIt)
{
    test::BookFolder folder;
    test::FrameRig rig;
    EXPECT_EQ(rig.frame->location_link().kind, uint32_t(LINK_EMPTY));
    const std::string path = folder.write_book("novel.prc", test::long_text(3));
    ASSERT_TRUE(rig.open(path));
    const OebLink base = rig.frame->location_link();
    EXPECT_EQ(base.kind, uint32_t(LINK_FILE));
    struct Case {
        const char* text;
        std::string path;
    } cases[] = {
        {"pictures/map.htm", path + "/pictures/map.htm"},
        {"other.prc", folder.path("other.prc")},
        {"##-pos10", path + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OebLink link;
        // The book acts as a folder for its parts, so pictures/map.htm lands below novel.prc,
        // while other.prc is looked for beside it. A bare ##-pos10 names the book itself, and the
        // offset does not appear in the resulting path.
        ASSERT_TRUE(link.resolve(wide(c.text), base));
        String resolved;
        link.to_string(resolved);
        EXPECT_EQ(path_to_utf8(resolved), c.path);
    }
}

// A book whose source may say that its places are not worth keeping.
class PlacedBook : public BookFileReader {
public:
    explicit PlacedBook(bool keeps)
        : m_keeps(keeps)
    {
    }
    bool keeps_positions() override { return m_keeps; }

private:
    bool m_keeps;
};

// The book at path, read by book, as a document of the manager of the kind
// given, entered under the link the frame asks for, so that the frame
// shows this one.
template <class Document>
Ref<PageDocument> place_document(
    DocumentManager& manager, const std::string& path, std::unique_ptr<BookFileReader> book)
{
    OebLink link;
    if (!link.parse_encoded(path_from_utf8(path)))
        return nullptr;
    std::unique_ptr<RecordDatabase> database;
    uint32_t type = 0, creator = 0;
    // Zero means success for both calls. The order matters: the database is handed over to the
    // book only after it was opened, and a failure of either gives the caller null.
    if (open_link_database(link, database, &type, &creator) != 0
        || book->open(std::move(database), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16) != 0)
        return nullptr;
    Ref<Document> document = make_counted<Document>(std::move(book));
    if (!manager.add_document(document.get()))
        return nullptr;
    // The frame looks the document up by its link. Without this it would open the file itself and
    // the test's special reader or document would never be used.
    document->set_link(link);
    return Ref<PageDocument>(document.get());
}

Ref<PageDocument> place_book(DocumentManager& manager, const std::string& path, bool keeps)
{
    return place_document<BookPageDocument>(manager, path, std::make_unique<PlacedBook>(keeps));
}

TEST(PageFrameFind, AMatchInsideAQuotedWordIsOnThePageShownAndSelected)
{
    // Far into a book, the word inside quotes, brackets and character
    // references, in markup and in a plain-text PalmDoc book.
    std::string filler;
    // About forty sentences of filler push the match off the first page, so the frame has to move
    // to show it.
    for (int k = 0; k < 40; ++k)
        filler += "Paragraph " + std::to_string(k)
            + " of the fixture book runs over a few lines so that a page holds a few. ";
    struct Case {
        const char* name;
        std::string text;
        bool palmdoc;
    } cases[] = {
        {"references", "<html><body><p>" + filler + "</p><p>To &quot;convey&quot; a work</p>",
            false},
        {"quotes", "<html><body><p>" + filler + "</p><p>To \"convey\" a work</p>", false},
        {"brackets", "<html><body><p>" + filler + "</p><p>To (convey) a work</p>", false},
        {"plain quotes", filler + "\nTo \"convey\" a work\n", true},
        {"plain brackets", filler + "\nTo [convey] a work\n", true},
        {"inside a word", "<html><body><p>" + filler + "</p><p>To reconveyed a work</p>", false},
        {"plain inside a word", filler + "\nTo reconveyed a work\n", true},
    };
    struct Restore {
        // The current factory is saved when the object is made, so it has to be made before the
        // new one is set. The destructor puts the old one back even when an ASSERT leaves the test
        // early.
        ScannerFactory factory = scanner_factory();
        ~Restore() { set_scanner_factory(factory); }
    } restore;
    set_scanner_factory(make_document_scanner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::BookFolder folder;
        test::FrameRig rig;
        const std::string path = c.palmdoc
            ? folder.write("book.prc", test::palmdoc_document(c.text, true).build())
            : folder.write_book("book.prc", c.text);
        ASSERT_TRUE(rig.open(path));
        std::unique_ptr<DocumentScanner> scanner = rig.frame->document_scanner();
        ASSERT_NE(scanner, nullptr);
        uint32_t from = 0, to = 0, end = 0;
        // The search runs from offset 0 to the length of the source text, so the whole book is
        // covered wherever the match lies.
        ASSERT_TRUE(rig.frame->source_text_length(to));
        int32_t mode = FIND_FORWARD;
        ASSERT_TRUE(scanner->find(SharedWString(u"convey", 6), from, to, end, true, false, mode));
        // The offsets count in the book's source, markup included, and not in the text as
        // displayed. In the first case the reference before the word takes six characters, and
        // from has to point past it.
        ASSERT_EQ(c.text.substr(from, 6), "convey");
        rig.frame->show_match(TextRange(from, end));
        rig.frame->paint(nullptr);
        uint32_t start = 0, stop = 0;
        ASSERT_TRUE(rig.frame->current_range(start, stop));
        EXPECT_LE(start, from);
        // The end of the page's range is exclusive, so the match's first character is on the page
        // only if stop is greater than from.
        EXPECT_GT(stop, from);
        std::optional<Selection> selected = rig.frame->selection();
        ASSERT_TRUE(selected.has_value());
        // The selection may be wider than the match, for instance by the quotes or the rest of the
        // word around it. It is therefore asked to contain the six letters, not to equal them.
        EXPECT_NE(test::narrow(selected->text).find("convey"), std::string::npos)
            << test::narrow(selected->text);
        EXPECT_LE(selected->range.start, from);
        EXPECT_GE(selected->range.end, from + 6);
    }
}

TEST(PageFrameReadingPlace, OnlyASourceThatKeepsPositionsHasItsPlaceKept)
{
    for (bool keeps : {true, false}) {
        SCOPED_TRACE(keeps ? "a source that keeps positions" : "one that does not");
        test::BookFolder folder;
        const std::string path = folder.write_book("novel.prc", test::long_text(40));
        {
            FrameRig rig;
            // The document is registered before the open, under the same link, so the frame takes
            // this one with its chosen answer instead of making its own.
            Ref<PageDocument> placed = place_book(rig.manager, path, keeps);
            ASSERT_NE(placed, nullptr);
            ASSERT_TRUE(rig.open(path));
            ASSERT_TRUE(rig.frame->go_to_page(3));
            rig.frame.reset(); // closes the book and its annotation file
        }
        // The second rig has its own manager and opens the file as an ordinary book. The page it
        // starts on thus depends only on what the first rig left in the annotation file.
        FrameRig again;
        ASSERT_TRUE(again.open(path));
        EXPECT_EQ(again.frame->current_page(), keeps ? 3 : 1);
    }
}

// A plain text whose reading place cannot be kept: what a formatter meets
// when memory runs out as it starts.
class StatelessText : public PlainTextDocument {
public:
    bool save_state(ByteStream&) override { return false; }
};

// A book laid out over a StatelessText.
class StatelessBook : public BookPageDocument {
public:
    using BookPageDocument::BookPageDocument;
    bool make_formatter(ContentDocument** content, PageFormatter** formatter, int32_t mode) override
    {
        *content = nullptr;
        // The content pointer has been set to null by now, so a caller that passes no formatter
        // pointer gets false and nothing to free.
        if (!formatter)
            return false;
        auto text = std::make_unique<StatelessText>();
        auto made = std::make_unique<PageFormatter>();
        text->attach(source(), uint32_t(mode));
        made->set_read_head_information(false);
        // The formatter works on the text through a plain pointer, so the text has to outlive
        // their link. Both are then handed out as raw pointers and belong to the caller until
        // release_formatter takes them back.
        made->attach_document(text.get());
        *formatter = made.release();
        *content = text.release();
        return true;
    }
    void release_formatter(ContentDocument* content, PageFormatter* formatter) override
    {
        // The formatter is detached while its content still exists, and only then are both
        // deleted. Either pointer may be null: the check covers the formatter, and deleting null
        // does nothing.
        if (formatter)
            formatter->attach_document(nullptr);
        delete formatter;
        delete content;
    }
};

TEST(PageFrameOpening, AFormatterOutOfMemoryAtItsStartIsToldOnceAsSuch)
{
    test::BookFolder folder;
    const std::string path = folder.write_book("novel.prc", test::long_text(10));
    FrameRig rig;
    Ref<PageDocument> placed
        = place_document<StatelessBook>(rig.manager, path, std::make_unique<BookFileReader>());
    ASSERT_NE(placed, nullptr);
    EXPECT_FALSE(rig.open(path));
    // Exactly one message is expected: the general one about a link that could not be opened must
    // not follow the one about memory.
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].id, STR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(rig.controller.messages[0].style, MESSAGE_ERROR);
    // The formatter that failed to start must not stay behind in the frame.
    EXPECT_EQ(rig.frame->formatter(), nullptr);
}

} // namespace
} // namespace quil
