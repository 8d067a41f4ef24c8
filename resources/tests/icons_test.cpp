// The icon resources: every id the toolbar, the tray and the panes load
// gives a picture with a figure on a transparent ground, at any size.
#include "resources/icons.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

namespace quil {
namespace {

// The annotations pane's row pictures, one per kind, in its list's order.
const uint32_t ANNOTATION_ROWS[] = {417, 304, 305, 416, 414, 415};

// The toolbar's image list in its order, then the tray's two pictures,
// then the annotations pane's.
const uint32_t LOADED[] = {215, 301, 217, 216, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228,
    229, 300, 312, 309, 310, 308, 317, 318, 319, 321, 231, 203, 315, 342, 327, 347, 350, 348,
    ICON_TRAY_IDLE, ICON_TRAY_BUSY, 417, 304, 305, 416, 414, 415};

TEST(Icons, EveryLoadedIdHasAFigureOnATransparentGround)
{
    for (uint32_t id : LOADED) {
        for (int32_t size : {16, 32}) {
            platform::SurfaceRef icon = load_icon_resource(id, size);
            ASSERT_TRUE(icon) << id;
            EXPECT_EQ(icon->width(), size);
            int opaque = 0, clear = 0;
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                    (icon->pixel(x, y) >> 24 == 0xFF ? opaque : clear) += 1;
            EXPECT_GT(opaque, size * size / 10) << id;
            EXPECT_GT(clear, 0) << id;
        }
    }
}

TEST(Icons, TheTrayPicturesDiffer)
{
    EXPECT_FALSE(
        *load_icon_resource(ICON_TRAY_IDLE, 16) == *load_icon_resource(ICON_TRAY_BUSY, 16));
}

TEST(Icons, EachAnnotationKindHasAPictureOfItsOwn)
{
    for (size_t i = 0; i < std::size(ANNOTATION_ROWS); ++i)
        for (size_t j = i + 1; j < std::size(ANNOTATION_ROWS); ++j)
            EXPECT_FALSE(*load_icon_resource(ANNOTATION_ROWS[i], 16)
                == *load_icon_resource(ANNOTATION_ROWS[j], 16))
                << ANNOTATION_ROWS[i] << " and " << ANNOTATION_ROWS[j];
}

TEST(Icons, UnknownIdsAndSizesGiveNothing)
{
    EXPECT_FALSE(load_icon_resource(1, 16));
    EXPECT_FALSE(icon_resource_exists(1));
    EXPECT_FALSE(load_icon_resource(215, 0));
    EXPECT_FALSE(load_icon_resource(215, 257));
    EXPECT_TRUE(load_icon_resource(215, 1));
}

} // namespace
} // namespace quil
