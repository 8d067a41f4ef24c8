// The annotation overlay in a real frame over a real book: a drawing made
// on a page is listed beside that page, drawn with the mouse through the
// window's widget tree, and found again in the book's annotation file once
// the frame has gone on to another book.
#include "bookfile/annotation_store.h"
#include "browser/tests/frame_fixture.h"
#include "widgets/annotation_overlay.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FrameRig;

TEST(FrameOverlay, ADrawingOfAPageIsKeptInTheBooksFile)
{
    test::BookFolder folder;
    FrameRig rig;
    std::string book = folder.write_book("novel.prc", test::long_text(30));
    std::string other = folder.write_book("other.prc", test::long_text(5));
    ASSERT_TRUE(rig.frame->start(true));
    ASSERT_TRUE(rig.open(book));
    DrawingContext& root = rig.surface.root_widget();
    root.paint(nullptr);
    AnnotationOverlay* overlay = rig.frame->annotation_overlay();
    ASSERT_NE(overlay, nullptr);
    uint32_t id = overlay->new_item(false);
    ASSERT_NE(id, NO_OVERLAY_ITEM);
    root.paint(nullptr);
    ASSERT_EQ(overlay->item_count(), 1u);
    ASSERT_TRUE(overlay->is_shown());

    // A press and release on the tab opens the page; a stroke across it.
    const Rect& list = overlay->list_rect();
    Point tab {list.x + list.width / 2, list.y + 10};
    root.pointer_down(tab);
    root.pointer_up(tab);
    ASSERT_TRUE(overlay->is_open());
    const Rect inner = overlay->inner_rect();
    Point from {inner.x + 10, inner.y + 10};
    root.pointer_down(from);
    for (int i = 1; i <= 30; ++i)
        root.pointer_move(1, {from.x + i, from.y + i / 3});
    root.pointer_up({from.x + 30, from.y + 10});
    ASSERT_EQ(overlay->page()->stroke_count(), 1u);

    ASSERT_TRUE(rig.open(other));
    EXPECT_FALSE(overlay->is_open());
    BookAnnotationFile store;
    ASSERT_FALSE(store.open(path_from_utf8(book), true));
    EXPECT_EQ(store.bookmark_kind(id), ANNOTATION_DRAWING);
    uint32_t length = 0;
    const uint8_t* record = store.bookmark_bytes(id, length);
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> bytes(record, record + length);
    DrawingPage saved(nullptr);
    ASSERT_TRUE(saved.load(bytes.data(), uint32_t(bytes.size()), 0, 0, 0));
    EXPECT_EQ(saved.stroke_count(), 1u);
    EXPECT_GE(saved.point_count(), 2u);
    EXPECT_EQ(saved.point(saved.stroke(0).first), from);
}

} // namespace
} // namespace quil
