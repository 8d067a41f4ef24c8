// Image lists: what they take, and pictures blended where they are drawn.
#include "widgets/image_list.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using platform::Surface;
using platform::SurfaceRef;

// A square of one colour, held by a shared reference, as add() expects.
SurfaceRef picture(int32_t size, uint32_t argb)
{
    return std::make_shared<Surface>(size, size, argb);
}

TEST(ImageList, TakesOnlyPicturesOfItsSize)
{
    // A size of zero and a negative count are both refused with an empty result.
    EXPECT_FALSE(ImageList::create(0, 16, ILC_COLOR32, 4, 4));
    EXPECT_FALSE(ImageList::create(16, 16, ILC_COLOR32, -1, 4));
    auto list = ImageList::create(16, 16, ILC_COLOR32 | ILC_MASK, 20, 4);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->add(picture(16, 0xFF0000FFu)), 0);
    EXPECT_EQ(list->add(picture(32, 0xFF0000FFu)), -1);
    EXPECT_EQ(list->add(nullptr), -1);
    // Full transparency is no reason to refuse a picture. It gets index 1, so the two refused ones
    // in between used up no index.
    EXPECT_EQ(list->add(picture(16, 0x00000000u)), 1);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->image(2), nullptr);
    EXPECT_EQ(list->image(-1), nullptr);
}

TEST(ImageList, DrawsOpaquePixelsAndLeavesTransparentOnes)
{
    auto list = ImageList::create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_TRUE(list);
    SurfaceRef p = picture(4, 0x00000000u);
    // One opaque pixel in a transparent picture: drawn at (3, 2), it lands at (4, 3), and the
    // picture's corner at (3, 2) must keep the white.
    p->set_pixel(1, 1, 0xFFFF0000u);
    ASSERT_EQ(list->add(p), 0);
    Surface target(10, 10, 0xFFFFFFFFu);
    platform::DeviceContext dc(&target, 0, 0, target.bounds());
    EXPECT_TRUE(list->draw(dc, 0, 3, 2));
    // The list holds one picture, so index 1 draws nothing.
    EXPECT_FALSE(list->draw(dc, 1, 3, 2));
    EXPECT_EQ(target.pixel(4, 3) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(target.pixel(3, 2) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFFu, 0xFFFFFFu);
}

} // namespace
} // namespace quil
