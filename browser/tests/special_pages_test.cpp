// Special pages through a real frame: a picture of the book over the whole
// frame ("$0" and the numbers of its pictures), the message when a picture
// cannot be shown, "$audio" and the names that leave the page view, and the
// list markers, which fail without their pages.
#include "browser/special_pages.h"

#include "bookfile/annotation_store.h"
#include "browser/tests/frame_fixture.h"
#include "layout/inline_objects.h"
#include "resources/string_ids.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::book_with_picture;
using test::FrameRig;
using test::wide;

// Opaque red with alpha in the top byte; the tests compare it with pixels read back where the
// picture must lie, and expect opaque white, 0xFFFFFFFF, around it.
constexpr uint32_t RED = 0xFFFF0000u;

// Plays the host that builds list pages. It logs each marker it is asked for and hands back a page
// that has a kind but no widget, so a test can tell from the log whether a request got as far as
// the host at all.
class Lists : public SpecialPagesHost {
public:
    struct Page : FrameContent {
        int32_t page_kind;
        explicit Page(int32_t k)
            : page_kind(k)
        {
        }
        int32_t kind() override { return page_kind; }
        Widget* widget() override { return nullptr; }
    };
    std::vector<ListMarker> asked;
    std::unique_ptr<FrameContent> make_list_page(
        PageFrame&, ListMarker marker, const SharedWString&) override
    {
        asked.push_back(marker);
        return std::make_unique<Page>(FRAME_CONTENT_LIST);
    }
};

class SpecialPagesTest : public ::testing::Test {
protected:
    test::BookFolder folder;
    FrameRig rig;
    Lists lists;
    // Keeps a pointer to lists, so lists has to be declared before it: it is then built earlier
    // and destroyed later.
    SpecialPages pages {&lists};
    std::string path;

    // The frame gets its content maker before anything is opened; tests that need another maker
    // replace it later through the same call.
    SpecialPagesTest() { rig.frame->set_content_maker(&pages); }
    PageFrame& frame() { return *rig.frame; }
    void write_book(int w = 20, int h = 10)
    {
        path = folder.write("pictures.prc", book_with_picture(w, h));
    }
    // The fragment is appended as it stands and so brings its own "$" or "#"; an empty one opens
    // the plain book. write_book() has to run first, since it sets path.
    bool open(const std::string& fragment) { return rig.open(path + fragment); }
    // Reads what has been drawn on the window's surface, so a test has to paint the root widget
    // before it asks for a pixel.
    uint32_t pixel(int x, int y)
    {
        return platform::window_surface(rig.surface.window_handle())->pixel(x, y);
    }
    // Null both when the frame owns no content and when the content is of another type, so the
    // tests assert on the result before they use it.
    ImagePage* image_page() { return dynamic_cast<ImagePage*>(frame().owned_content()); }
};

TEST_F(SpecialPagesTest, DollarZeroShowsTheFirstPictureOverTheWholeFrame)
{
    write_book();
    ASSERT_TRUE(open("$0"));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_IMAGE);
    ImagePage* page = image_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->position(), -1); // no page was laid out
    // The picture is smaller than the frame both ways and keeps its size, so its corner is (240 -
    // 20) / 2 = 110 across and (160 - 10) / 2 = 75 down.
    EXPECT_EQ(page->picture().natural(), (Size {20, 10}));
    // Centred in the frame's 240 x 160.
    EXPECT_EQ(page->picture_area(), (Rect {110, 75, 20, 10}));
    rig.surface.root_widget().paint(nullptr);
    EXPECT_EQ(pixel(120, 80), RED);
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_TRUE(rig.controller.messages.empty());
}

TEST_F(SpecialPagesTest, APictureOpenedFromAPageKeepsThatPagesOffset)
{
    write_book();
    ASSERT_TRUE(open(""));
    ASSERT_TRUE(frame().move(1));
    int64_t offset = frame().formatter()->current_page_offset();
    // An offset above 0 is needed here: at 0, an offset that was kept and one that was merely
    // reset would look the same.
    ASSERT_GT(offset, 0);
    ASSERT_TRUE(open("$1"));
    ASSERT_NE(image_page(), nullptr);
    EXPECT_EQ(image_page()->position(), offset);
    EXPECT_EQ(image_page()->current_offset(), offset);
    int32_t words[2] = {0, 0};
    ByteStream state;
    ASSERT_TRUE(image_page()->save_state(words, state));
    EXPECT_EQ(words[1], int32_t(offset));
    state.set_cursor(0);
    EXPECT_TRUE(image_page()->restore_state(words, state));
    // The words are the same as before and only the stream differs, so the refusal shows that a
    // restore depends on the stream too.
    ByteStream other;
    other.write_u8(1);
    EXPECT_FALSE(image_page()->restore_state(words, other));
}

TEST_F(SpecialPagesTest, ALargePictureIsShrunkToTheFrameWithItsProportions)
{
    // The width sets the scale: 240 / 480 is one half, so the height of 80 becomes 40 and the top
    // edge lies at (160 - 40) / 2 = 60. Row 80 is then inside the picture and row 50 in the white
    // band above it.
    write_book(480, 80);
    ASSERT_TRUE(open("$0"));
    ASSERT_NE(image_page(), nullptr);
    EXPECT_EQ(image_page()->picture_area(), (Rect {0, 60, 240, 40}));
    rig.surface.root_widget().paint(nullptr);
    EXPECT_EQ(pixel(120, 80), RED);
    EXPECT_EQ(pixel(120, 50), 0xFFFFFFFFu);
}

TEST_F(SpecialPagesTest, PicturesThatAreNotThereOrCannotBeShown)
{
    write_book();
    ASSERT_TRUE(open(""));
    // The book has a single picture, so 2 is a number without one; the open fails and the page
    // view from the line before stays.
    EXPECT_FALSE(open("$2"));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
    // An object without an image: the user is told, the open fails.
    struct NoImages : SpecialPages {
        // Hands the page a picture object that holds no image, so the open gets past finding the
        // object and fails at showing it.
        Ref<InlineObject> create_link_object(PageFrame&, uint32_t) override
        {
            return make_counted<PictureObject>();
        }
    } no_images;
    frame().set_content_maker(&no_images);
    // Drops whatever earlier opens may have left, so that the single message counted below belongs
    // to this failure.
    rig.controller.messages.clear();
    EXPECT_FALSE(open("$1"));
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].id, STR_NOT_ENOUGH_MEMORY_CANNOT_DISPLAY);
    EXPECT_EQ(rig.controller.messages[0].style, MESSAGE_ERROR);
    EXPECT_EQ(rig.controller.messages[0].text,
        "Not enough memory. Cannot display the image in full-screen mode.");
    EXPECT_EQ(frame().owned_content(), nullptr);
}

TEST_F(SpecialPagesTest, OnlyTheExactAudioMarkerShowsTheAudioPage)
{
    write_book();
    // Each row opens over the content of the row before. The audio marker stands first and last,
    // so the rows also check that the audio page can be left for the pages and entered again.
    struct Case {
        const char* fragment;
        int32_t kind;
    } cases[] = {
        {"$audio", FRAME_CONTENT_AUDIO},
        {"$audiox", FRAME_CONTENT_PAGE_VIEW},
        {"$Audio", FRAME_CONTENT_PAGE_VIEW},
        {"$x12", FRAME_CONTENT_PAGE_VIEW},
        {"$", FRAME_CONTENT_PAGE_VIEW},
        {"$audio", FRAME_CONTENT_AUDIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        // A marker that is not recognised is no error: the open succeeds and shows the book's
        // pages.
        ASSERT_TRUE(open(c.fragment));
        EXPECT_EQ(frame().content_kind(), c.kind);
    }
}

TEST_F(SpecialPagesTest, ListMarkersNeedTheirPagesAndTheirDatabase)
{
    // The names are written without their "$". The word must match whole, up to "&" or the end,
    // and in lower case: "qstindex&table=words&1" is an index, while "qstindexx" and "QSTINDEX"
    // are no markers.
    struct Case {
        const char16_t* name;
        ListMarker marker;
    } names[] = {
        {u"qstindex&table=words&1", MARKER_INDEX},
        {u"qstideo", MARKER_IDEOGRAM_INDEX},
        {u"qstsql&select", MARKER_QUERY},
        {u"qstwordlist", MARKER_WORD_LIST},
        {u"qstsearchhistory&2", MARKER_SEARCH_HISTORY},
        {u"qstindexx", NOT_A_LIST_MARKER},
        {u"QSTINDEX", NOT_A_LIST_MARKER},
        {u"audio", NOT_A_LIST_MARKER},
    };
    for (const Case& c : names)
        EXPECT_EQ(list_marker_of(SharedWString(c.name)), c.marker);

    write_book();
    ASSERT_TRUE(open("$qstindex&table=words"));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_LIST);
    // A book is not the object database: no word list.
    EXPECT_FALSE(open("$qstwordlist"));
    // One entry only: the word list was turned down before the host was asked for a page.
    EXPECT_EQ(lists.asked, std::vector<ListMarker> {MARKER_INDEX});
    // Built without a host, this maker has nobody to make a list page, so even a marker it knows
    // cannot be opened.
    SpecialPages without_lists;
    frame().set_content_maker(&without_lists);
    EXPECT_FALSE(open("$qstsql&x"));
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST_F(SpecialPagesTest, ABookLeftOnItsAudioPageOpensThereAgain)
{
    write_book();
    std::string other = folder.write_book("other.prc", test::long_text(5));
    ASSERT_TRUE(open(""));
    ASSERT_TRUE(rig.open(other));
    {
        // The store is changed only after the frame has left the book for the other one, and
        // closed before the book is opened again, so the flag is in place when the frame looks for
        // it. The calls return true on failure, hence ASSERT_FALSE.
        BookAnnotationFile store;
        ASSERT_FALSE(store.open(path_from_utf8(path), false));
        ASSERT_FALSE(store.set_second_position_valid(true));
        ASSERT_FALSE(store.close());
    }
    // The link names no audio page; the flag set above is what leads there, and the frame's
    // fragment then reads as if "$audio" had been asked for.
    ASSERT_TRUE(open(""));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_AUDIO);
    EXPECT_TRUE(frame().fragment().compare_chars(u"$audio", 6, false) == 0);
    // Left on the audio page, the book opens there again; left on a page,
    // it opens on its pages.
    ASSERT_TRUE(rig.open(other));
    ASSERT_TRUE(open(""));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_AUDIO);
    ASSERT_TRUE(open("#start"));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
    ASSERT_TRUE(rig.open(other));
    ASSERT_TRUE(open(""));
    EXPECT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
}

} // namespace
} // namespace quil
