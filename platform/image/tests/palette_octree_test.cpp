// The octree colour quantizer: clusters reduce to their centres, a single
// colour to one leaf, lookups find the leaf of a colour.
#include "platform/image/palette_octree.h"

#include <gtest/gtest.h>

namespace quil::platform {
namespace {

TEST(OctreeQuantizer, ReducesToWantedColoursAndLooksUp)
{
    OctreeQuantizer q;
    // 64 colours in four clusters.
    const uint8_t centres[4][3] = {{10, 10, 10}, {240, 20, 20}, {20, 240, 20}, {20, 20, 240}};
    for (auto& c : centres)
        for (int d = 0; d < 16; ++d)
            ASSERT_TRUE(
                q.add_colour(uint8_t(c[0] + (d & 3) * 2), uint8_t(c[1] + (d >> 2) * 2), c[2], 0));
    EXPECT_EQ(q.leaf_count(), 64);
    while (q.leaf_count() > 4)
        ASSERT_LT(q.reduce(), 1);
    EXPECT_EQ(q.leaf_count(), 4);
    uint8_t pal[4 * 4];
    ASSERT_EQ(q.palette(pal, 4), 4);
    for (auto& c : centres) {
        int32_t i = q.lookup(c[0], c[1], c[2]);
        ASSERT_GE(i, 0);
        EXPECT_NEAR(pal[i * 4], c[0], 8);
        EXPECT_NEAR(pal[i * 4 + 1], c[1], 8);
        EXPECT_NEAR(pal[i * 4 + 2], c[2], 4);
    }
    // A colour never added still finds a leaf through the first existing child.
    EXPECT_GE(q.lookup(128, 128, 128), 0);
    OctreeQuantizer empty;
    EXPECT_EQ(empty.lookup(1, 2, 3), -1);
    EXPECT_EQ(empty.reduce(), 0);
}

TEST(OctreeQuantizer, OneColourReducesToOneLeaf)
{
    OctreeQuantizer q;
    for (int i = 0; i < 1000; ++i)
        q.add_colour(7, 8, 9, 3);
    EXPECT_EQ(q.leaf_count(), 1);
    EXPECT_EQ(q.lookup(7, 8, 9), 3);
    uint8_t pal[4];
    EXPECT_EQ(q.palette(pal, 1), 1);
    EXPECT_EQ(pal[0], 7);
    EXPECT_EQ(pal[2], 9);
}

} // namespace
} // namespace quil::platform
