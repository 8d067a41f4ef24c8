// The contents a page frame chooses by the link's fragment: the page view,
// the marker pages and the full-screen picture of a maker, the audio page
// that a book's annotation file asks for when it is opened without a
// fragment, list contents that take moves as list commands, a picture that
// cannot be had, and the drawing annotations of the page shown.
#include "browser/page_frame.h"

#include "bookfile/annotation_store.h"
#include "browser/tests/frame_fixture.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::FrameRig;
using test::wide;

// A content that takes the area it is given and records what it is told.
class AreaWidget : public Widget {
public:
    Rect area;
    // Commands pile up in the order they arrive, so a test can compare a whole run of moves with
    // one vector.
    std::vector<int> commands;
    bool hit_test(const Point& p) override { return area.contains(p); }
    void layout(const Rect& available, Rect& remaining) override
    {
        area = available;
        // An empty rest at the area's own corner tells the caller that nothing is left over for
        // another widget to be laid out in.
        remaining = Rect {available.x, available.y, 0, 0};
    }
    int32_t z_order() override { return 0; }
    void do_command(int command) override { commands.push_back(command); }
};

// Stands in for audio, list and picture contents alike: the kind is whatever the maker passes in.
// Its only real state is place, which goes out through save_state and comes back through
// restore_state, so a test can follow one number through a close and a reopening.
class RecordedContent : public FrameContent {
public:
    explicit RecordedContent(int32_t kind, int32_t at = 0)
        : m_kind(kind)
        , place(at)
    {
    }
    int32_t kind() override { return m_kind; }
    // The place travels in position[1]; restore_state reads only that slot and ignores position[0]
    // and the stream. The two must keep using the same slot, or a place saved on closing would
    // come back wrong.
    bool save_state(int32_t position[2], ByteStream& state) override
    {
        position[0] = 7;
        position[1] = place;
        const uint8_t bytes[4] = {1, 2, 3, 4};
        state.write(bytes, 4);
        return true;
    }
    bool restore_state(const int32_t position[2], ByteStream&) override
    {
        place = position[1];
        // Counted so that a test can tell a place restored once from one merely given to the
        // constructor or restored twice.
        ++restores;
        return true;
    }
    Widget* widget() override { return &view; }
    bool list_command(const SharedWString& text) override
    {
        list_commands.push_back(test::narrow(text));
        return true;
    }

    AreaWidget view;
    std::vector<std::string> list_commands;
    int32_t m_kind;
    int32_t place;
    int restores = 0;
};

// Logs each request as text, "marker " or "image " followed by what was asked, before deciding
// whether to make anything, so refused requests show up in the log too.
class RecordingMaker : public FrameContentMaker {
public:
    std::vector<std::string> asked;
    // Not owned: the content goes to the caller as a unique_ptr, and this pointer is good only
    // while that content lives. A refused request leaves it as it was, so it may name an earlier
    // content.
    RecordedContent* last = nullptr;
    bool image_available = true;
    int32_t audio_place = 0;

    std::unique_ptr<FrameContent> make_marker_content(
        PageFrame&, const SharedWString& name, bool& failed) override
    {
        // Kept false even when nullptr is returned below: an unknown marker is not a failure, and
        // the tests expect the page view for it.
        failed = false;
        asked.push_back("marker " + test::narrow(name));
        int32_t kind = FRAME_CONTENT_NONE;
        // The audio name must match whole and in the same case, so "audiox" and "Audio" get no
        // content. The list name need only begin the text, so "qstindex&a=1" with its arguments
        // still gives a list.
        if (test::narrow(name) == "audio")
            kind = FRAME_CONTENT_AUDIO;
        else if (test::narrow(name).rfind("qstindex", 0) == 0)
            kind = FRAME_CONTENT_LIST;
        if (kind == FRAME_CONTENT_NONE)
            return nullptr;
        auto made = std::make_unique<RecordedContent>(kind, audio_place);
        last = made.get();
        return made;
    }
    std::unique_ptr<FrameContent> make_image_content(
        PageFrame& frame, uint32_t n, uint32_t& message) override
    {
        asked.push_back("image " + std::to_string(n));
        if (!image_available) {
            // The reason goes back through the out parameter; the picture test expects the frame
            // to report this same string to its controller.
            message = STR_NOT_ENOUGH_MEMORY_CANNOT_DISPLAY;
            return nullptr;
        }
        auto made = std::make_unique<RecordedContent>(FRAME_CONTENT_IMAGE);
        last = made.get();
        return made;
    }
};

class FrameContentTest : public ::testing::Test {
protected:
    test::BookFolder folder;
    FrameRig rig;
    RecordingMaker maker;
    // Built from folder and therefore declared after it, since members are initialised in the
    // order of declaration.
    std::string path = folder.write_book("novel.prc", test::long_text(40));

    void SetUp() override { rig.frame->set_content_maker(&maker); }
    PageFrame& frame() { return *rig.frame; }
    bool open(const std::string& fragment) { return rig.open(path + fragment); }
};

TEST_F(FrameContentTest, TheFragmentChoosesTheContent)
{
    struct Case {
        const char* fragment;
        int32_t kind;
        const char* asked; // "" when the maker is not asked
    } cases[] = {
        {"", FRAME_CONTENT_PAGE_VIEW, ""},
        {"$audio", FRAME_CONTENT_AUDIO, "marker audio"},
        {"$audiox", FRAME_CONTENT_PAGE_VIEW, "marker audiox"},
        {"$Audio", FRAME_CONTENT_PAGE_VIEW, "marker Audio"},
        {"$0", FRAME_CONTENT_IMAGE, "image 0"},
        {"$x12", FRAME_CONTENT_PAGE_VIEW, "marker x12"},
        {"$", FRAME_CONTENT_PAGE_VIEW, "marker "},
        {"$qstindex&a=1", FRAME_CONTENT_LIST, "marker qstindex&a=1"},
    };
    // All cases run on one frame without closing it, so each also tests the change from the
    // content before it: "$x12", for one, must replace the picture of "$0" with pages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        maker.asked.clear();
        ASSERT_TRUE(open(c.fragment));
        EXPECT_EQ(frame().content_kind(), c.kind);
        EXPECT_EQ(maker.asked.size(), std::string(c.asked).empty() ? 0u : 1u);
        if (!maker.asked.empty()) {
            EXPECT_EQ(maker.asked[0], c.asked);
        }
        EXPECT_EQ(test::narrow(frame().fragment()), c.fragment);
        if (c.kind != FRAME_CONTENT_PAGE_VIEW) {
            EXPECT_EQ(frame().owned_content()->widget()->parent(), &frame());
        }
    }
    // The fragment shown again needs nothing.
    RecordedContent* shown = maker.last;
    // The table's last case left this very list on show. An unchanged maker.last means that no
    // second content was made for the same fragment.
    ASSERT_TRUE(open("$qstindex&a=1"));
    EXPECT_EQ(maker.last, shown);
    EXPECT_TRUE(rig.controller.messages.empty());
}

TEST_F(FrameContentTest, MovesOnAListBecomeListCommands)
{
    ASSERT_TRUE(open("$qstindex&a=1"));
    ASSERT_NE(maker.last, nullptr);
    const int moves[] = {MOVE_NEXT, MOVE_NEXT_THREE, MOVE_PREVIOUS_THREE, MOVE_PREVIOUS_ENDING,
        MOVE_PREVIOUS, MOVE_NONE};
    for (int kind : moves)
        EXPECT_TRUE(frame().move(kind));
    // The results pair with the moves by position. The two less obvious pairs are
    // MOVE_PREVIOUS_ENDING, which becomes RC_PREVIOUS_PAGE, and MOVE_NONE, which becomes
    // RC_NEXT_PAGE.
    EXPECT_EQ(maker.last->view.commands,
        (std::vector<int> {RC_NEXT_NAVIGATION, RC_NEXT_THREE, RC_PREVIOUS_THREE, RC_PREVIOUS_PAGE,
            RC_PREVIOUS_NAVIGATION, RC_NEXT_PAGE}));
    // Command texts go to the list page, and to no other content.
    EXPECT_TRUE(frame().list_command(test::wide("select * where a=2")));
    EXPECT_EQ(maker.last->list_commands, std::vector<std::string> {"select * where a=2"});
    // A page move switches back to the page view.
    ASSERT_TRUE(frame().go_to_page(2));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
    EXPECT_FALSE(frame().list_command(test::wide("select *")));
    EXPECT_EQ(frame().current_page(), 2);
}

TEST_F(FrameContentTest, ABookLeftOnItsAudioPageOpensThereAgain)
{
    maker.audio_place = 4321;
    ASSERT_TRUE(open("$audio"));
    ASSERT_EQ(frame().content_kind(), FRAME_CONTENT_AUDIO);
    frame().close_document(); // keeps the audio place and sets the audio flag

    // With new contents now starting at 0, the 4321 found below can only have come from the saved
    // state by way of restore_state.
    maker.audio_place = 0;
    maker.asked.clear();
    ASSERT_TRUE(open(""));
    EXPECT_EQ(maker.asked, std::vector<std::string> {"marker audio"});
    ASSERT_EQ(frame().content_kind(), FRAME_CONTENT_AUDIO);
    // The link had no fragment, yet the frame reports the one it chose for itself.
    EXPECT_EQ(test::narrow(frame().fragment()), "$audio");
    EXPECT_EQ(maker.last->place, 4321);
    EXPECT_EQ(maker.last->restores, 1);

    // Left on a page, the book opens on pages again.
    ASSERT_TRUE(frame().go_to_page(2));
    frame().close_document();
    ASSERT_TRUE(open(""));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
    EXPECT_EQ(frame().current_page(), 2);
}

TEST_F(FrameContentTest, APictureThatCannotBeHadIsToldOnce)
{
    ASSERT_TRUE(open(""));
    ASSERT_TRUE(frame().go_to_page(2));
    // Taken on page 2 and not at the start of the book, so that returning to the same place
    // differs from simply opening the book anew.
    const int64_t place = frame().current_position();
    maker.image_available = false;
    EXPECT_FALSE(frame().open_link(wide("$0"), false));
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].id, STR_NOT_ENOUGH_MEMORY_CANNOT_DISPLAY);
    EXPECT_EQ(rig.controller.messages[0].text,
        "Not enough memory. Cannot display the image in full-screen mode.");
    // The page left is shown again.
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
    EXPECT_EQ(frame().current_position(), place);
    // Opening the book, moving to page 2 and failing to show the picture leave a single history
    // entry between them.
    EXPECT_EQ(frame().history().count(), 1u);
}

TEST_F(FrameContentTest, TheOverlayListsTheDrawingsOfThePageShown)
{
    ASSERT_TRUE(frame().start(true));
    ASSERT_NE(frame().annotation_overlay(), nullptr);
    ASSERT_TRUE(open(""));
    uint32_t start = 0, end = 0;
    frame().paint(nullptr);
    ASSERT_TRUE(frame().current_range(start, end));
    BookAnnotationFile* store = frame().annotation_store();
    ASSERT_NE(store, nullptr);
    // The drawing begins at the first offset of the page shown, which ties it to this page and
    // lets the next one serve as the empty case.
    ASSERT_NE(
        store->add_bookmark(start, start + 10, 0, 0, 0, ANNOTATION_DRAWING), ANNOTATION_NO_RECORD);
    ASSERT_TRUE(open("")); // the list is made again when the page is shown
    frame().paint(nullptr);
    EXPECT_EQ(frame().annotation_overlay()->item_count(), 1u);
    // The next page has none.
    ASSERT_TRUE(frame().move(MOVE_NEXT));
    frame().paint(nullptr);
    EXPECT_EQ(frame().annotation_overlay()->item_count(), 0u);
}

} // namespace
} // namespace quil
