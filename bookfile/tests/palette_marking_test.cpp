// Nearest system colour and the publisher's marking.
#include "bookfile/palette_image.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

TEST(NearestSystemColour, ExactAndNearest)
{
    EXPECT_EQ(nearest_system_colour(255, 255, 255), 0);
    // From white, a step of 51 down in green moves the index by 1 and the same step in blue by 6,
    // so swapped channels would fail here.
    EXPECT_EQ(nearest_system_colour(255, 204, 255), 1);
    EXPECT_EQ(nearest_system_colour(255, 255, 204), 6);
    EXPECT_EQ(nearest_system_colour(0, 0, 0), 215);
    EXPECT_EQ(nearest_system_colour(0x11, 0x11, 0x11), 216);
    EXPECT_EQ(nearest_system_colour(0xC0, 0xC0, 0xC0), 226);
    EXPECT_EQ(nearest_system_colour(250, 2, 1), nearest_system_colour(255, 0, 0));
    // Two equal wrong answers would satisfy the line above, so the red of the entry found is
    // looked up as well.
    EXPECT_EQ(PALM_SYSTEM_PALETTE[nearest_system_colour(255, 0, 0)][0], 255);
}

TEST(Marking, GifGetsPaletteMapExtension)
{
    test::GifSpec s;
    s.width = 4;
    s.height = 4;
    for (int i = 0; i < 200; ++i)
        s.palette.insert(s.palette.end(), {uint8_t(i), uint8_t(255 - i), 0});
    s.pixels.assign(16, 5);
    test::Bytes gif = test::make_gif(s); // the table is padded to 256 entries
    PaletteImageDecoder d;
    ASSERT_TRUE(d.parse_for_marking(gif.data(), gif.size()));
    // One byte per entry, and 10 around them: a GIF sub-block's length byte cannot say 256, so the
    // map goes out as two halves of 128, and the second length byte makes 10 of the 9 that a
    // single sub-block needs.
    EXPECT_EQ(d.marking_extra_size(), 256u + 10);
    test::Bytes out(gif.size() + d.marking_extra_size());
    ASSERT_TRUE(d.write_marked(out.data()));
    PaletteImageDecoder m(out.data(), out.size());
    ASSERT_TRUE(m.is_valid());
    EXPECT_EQ(m.palette_map_length(), 128u);
    EXPECT_EQ(m.palette_map_second_length(), 128u);
    EXPECT_EQ(m.palette_map_data()[0], nearest_system_colour(0, 255, 0));
    EXPECT_EQ(test::decode_indices(m), s.pixels);

    // Up to 128 entries fit one sub-block: the extension adds count + 9.
    PaletteImageDecoder small;
    test::GifSpec t = s;
    t.palette.resize(128 * 3);
    test::Bytes g2 = test::make_gif(t);
    ASSERT_TRUE(small.parse_for_marking(g2.data(), g2.size()));
    EXPECT_EQ(small.marking_extra_size(), 128u + 9);
}

TEST(Marking, BmpReservedBytesAndTransparentColour)
{
    test::BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.palette = {255, 255, 255, 253, 254, 255, 0, 1, 2, 255, 0, 0};
    s.pixels = {0, 1};
    test::Bytes bmp = test::make_bmp(s);
    PaletteImageDecoder d;
    ASSERT_TRUE(d.parse_for_marking(bmp.data(), bmp.size()));
    EXPECT_EQ(d.marking_extra_size(), 0u);
    test::Bytes out(bmp.size());
    ASSERT_TRUE(d.write_marked(out.data()));
    // The colour table follows the 14-byte file header and the 40-byte info header. An entry is
    // blue, green, red and a reserved byte that takes the mark, so entry 3 has it at 3 * 4 + 3 =
    // 15.
    const uint8_t* pal = out.data() + 54;
    EXPECT_EQ(pal[3], 0); // white
    EXPECT_EQ(pal[15], nearest_system_colour(255, 0, 0)); // red
    // Offset 26 is the low byte of the plane count, which is 1 in an ordinary BMP.
    EXPECT_EQ(out[26], 1 + 2); // first marker colour
    PaletteImageDecoder m(out.data(), out.size());
    EXPECT_EQ(m.transparent_index(), 1);
}

} // namespace
} // namespace quil
