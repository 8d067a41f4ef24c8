// Writing pictures: colour reduction with and without error diffusion, the
// reserved palette tail, canvas expansion, and GIF and BMP files that the
// decoders read back to the same palette and indices.
#include "platform/image/picture_encode.h"
#include "platform/image/tests/picture_writers.h"

#include <gtest/gtest.h>

#include <set>

namespace quil::platform {
namespace {

// Turns indices back into colours, so a reduced picture can be compared with its source pixel by
// pixel. The indices must fill width times height, and each must lie below the palette's size, as
// neither is checked here.
Surface colours_of(const IndexedImage& image)
{
    Surface s(image.width, image.height);
    for (size_t i = 0; i < image.indices.size(); ++i)
        s.data()[i] = image.palette[image.indices[i]];
    return s;
}

// Mean difference of the 8 x 8 block averages: what the eye sees of a
// dithered picture from a step back.
double block_mean_difference(const Surface& a, const Surface& b)
{
    double total = 0;
    int32_t blocks = 0;
    // Whole blocks alone are measured, so a strip of under 8 pixels at the right or bottom is left
    // out. The surfaces need at least one whole block, because the block count is a divisor at the
    // end.
    for (int32_t by = 0; by + 8 <= a.height(); by += 8)
        for (int32_t bx = 0; bx + 8 <= a.width(); bx += 8) {
            // Shifts 0, 8 and 16 pick blue, green and red. Alpha is left out, which is why the
            // result is divided by three channels.
            for (int shift = 0; shift < 24; shift += 8) {
                int32_t sa = 0, sb = 0;
                for (int32_t y = by; y < by + 8; ++y)
                    for (int32_t x = bx; x < bx + 8; ++x) {
                        sa += int32_t(a.row(y)[x] >> shift & 0xFF);
                        sb += int32_t(b.row(y)[x] >> shift & 0xFF);
                    }
                // The sums are compared, not the single pixels, so errors of opposite sign cancel:
                // one pixel 10 too bright and one 10 too dark add nothing. That is what lets a
                // diffused picture score well here.
                total += std::abs(sa - sb) / 64.0;
            }
            ++blocks;
        }
    return total / (3.0 * blocks);
}

TEST(ColourReduction, FewColoursAreKeptExactly)
{
    // 200 colours apart in the seven high bits of each channel, which the
    // quantizer's tree tells apart.
    Surface source(50, 40);
    for (int32_t i = 0; i < 50 * 40; ++i) {
        uint32_t c = uint32_t(i % 200);
        // The number is split into digits, so no two of the 200 give the same colour: 199 has red
        // 7 * 32 = 224, green 0 and blue 3 * 64 = 192, which is 0xFFE000C0.
        source.data()[i] = 0xFF000000u | (c % 8 * 32) << 16 | (c / 8 % 8 * 32) << 8 | (c / 64 * 64);
    }
    // With a palette entry for each source colour there is no error to spread, so both modes must
    // return the source itself.
    for (bool diffuse : {false, true}) {
        IndexedImage out;
        ASSERT_TRUE(reduce_colours(source, 256, diffuse, -1, out));
        EXPECT_TRUE(out.is_valid());
        EXPECT_EQ(out.palette.size(), 200u);
        EXPECT_EQ(colours_of(out), source);
    }
}

TEST(ColourReduction, ManyColoursReduceAndDiffusionKeepsTheAreasTrue)
{
    const Surface ramp = test::ramp_picture(256, 192); // about 49,000 colours
    IndexedImage plain, diffused;
    ASSERT_TRUE(reduce_colours(ramp, 64, false, -1, plain));
    ASSERT_TRUE(reduce_colours(ramp, 64, true, -1, diffused));
    EXPECT_LE(plain.palette.size(), 64u);
    EXPECT_LE(diffused.palette.size(), 64u);
    const double plain_blocks = block_mean_difference(colours_of(plain), ramp);
    const double diffused_blocks = block_mean_difference(colours_of(diffused), ramp);
    // Both pictures have the same budget of 64 colours, so the gain must come from diffusion. The
    // fixed bound on the next line also catches the case where both results are poor.
    EXPECT_LT(diffused_blocks, plain_blocks / 2);
    EXPECT_LT(diffused_blocks, 4.0);
    IndexedImage full;
    ASSERT_TRUE(reduce_colours(ramp, 256, true, -1, full));
    EXPECT_GT(full.palette.size(), 200u);
    // This compares single pixels, so the dither noise counts in full and the bound is looser than
    // the one for block averages.
    EXPECT_LT(test::mean_channel_difference(colours_of(full), ramp), 6.0);
}

TEST(ColourReduction, AReservedTailIsLeftToTheCaller)
{
    const Surface ramp = test::ramp_picture(64, 64);
    IndexedImage out;
    ASSERT_TRUE(reduce_colours(ramp, 256, true, 255, out));
    ASSERT_EQ(out.palette.size(), 256u);
    // The palette keeps its full 256 entries while no pixel may point at number 255. The count of
    // used indices guards against passing by using hardly any colours.
    std::set<uint8_t> used(out.indices.begin(), out.indices.end());
    EXPECT_EQ(used.count(255), 0u);
    EXPECT_GT(used.size(), 128u);
    // One colour, two colours.
    ASSERT_TRUE(reduce_colours(Surface(5, 5, 0xFF102030), 256, true, -1, out));
    // The palette holds just the colours found, not the 256 allowed.
    EXPECT_EQ(out.palette, std::vector<uint32_t> {0xFF102030});
    ASSERT_TRUE(reduce_colours(ramp, 2, true, -1, out));
    EXPECT_LE(out.palette.size(), 2u);
    EXPECT_FALSE(reduce_colours(Surface(), 256, true, -1, out));
}

TEST(ColourReduction, TranslucentPixelsLieOverWhite)
{
    Surface s(3, 1);
    s.row(0)[0] = 0x00000000; // transparent black
    s.row(0)[1] = 0x80000000; // half black
    s.row(0)[2] = 0xFF336699;
    Surface flat = flatten_to_24_bits(s);
    EXPECT_EQ(flat.row(0)[0], 0xFFFFFFFFu);
    // Alpha 0x80 is 128, so white shows through with weight 127 of 255: 0 * 128 / 255 + 255 * 127
    // / 255 = 127, or 0x7F.
    EXPECT_EQ(flat.row(0)[1], 0xFF7F7F7Fu);
    EXPECT_EQ(flat.row(0)[2], 0xFF336699u);
}

TEST(CanvasExpansion, ThePictureIsCentredWithTheRestToTheRightAndBelow)
{
    IndexedImage image;
    image.width = 4;
    image.height = 2;
    // The picture is all ones and the fill is zero, so the position of the ones shows where it
    // landed.
    image.indices.assign(8, 1);
    image.palette = {0xFF000000, 0xFFFFFFFF};
    ASSERT_TRUE(expand_canvas(image, 7, 5, 0));
    // Three columns added: one left, two right; three rows: one above, two below.
    const std::vector<uint8_t> want = {
        0, 0, 0, 0, 0, 0, 0, //
        0, 1, 1, 1, 1, 0, 0, //
        0, 1, 1, 1, 1, 0, 0, //
        0, 0, 0, 0, 0, 0, 0, //
        0, 0, 0, 0, 0, 0, 0, //
    };
    EXPECT_EQ(image.indices, want);
    // The picture is 7 wide by now, so a width of 6 would cut it and is refused.
    EXPECT_FALSE(expand_canvas(image, 6, 5, 0));
}

TEST(PictureWriting, GifAndBmpReadBackToTheirPaletteAndIndices)
{
    // The counts include one below the smallest GIF palette of two, sizes that are no power of
    // two, and the full range of a byte.
    for (int32_t colours : {1, 2, 3, 16, 200, 256}) {
        SCOPED_TRACE(colours);
        const test::IndexedPicture p = test::indexed_ramp(33, 21, colours);
        IndexedImage image = test::indexed_image_of(p);
        // Index 2 exists only from three colours up. The smaller pictures go without transparency,
        // so both GIF signatures checked below are reached.
        image.transparent_index = colours > 2 ? 2 : -1;
        const std::vector<uint8_t> gif = encode_gif(image);
        Picture back;
        ASSERT_EQ(
            decode_picture(gif.data(), gif.size(), PictureType::GIF, back), PictureError::NONE);
        EXPECT_EQ(back.frame_count, 1);
        EXPECT_EQ(back.indices, image.indices);
        EXPECT_EQ(back.transparent_index, image.transparent_index);
        ASSERT_GE(back.palette.size(), image.palette.size());
        // Three colours come back as four and 200 as 256, so the padding is cut off before
        // comparing.
        back.palette.resize(image.palette.size()); // padded to a power of two
        EXPECT_EQ(back.palette, image.palette);
        EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6),
            image.transparent_index >= 0 ? "GIF89a" : "GIF87a");

        const std::vector<uint8_t> bmp = encode_bmp(image);
        ASSERT_EQ(
            decode_picture(bmp.data(), bmp.size(), PictureType::BMP, back), PictureError::NONE);
        // Even a one-colour picture is stored with a byte for each pixel.
        EXPECT_EQ(back.bits_per_pixel, 8);
        EXPECT_EQ(back.indices, image.indices);
        EXPECT_EQ(back.palette, image.palette);
    }
    // A row of 31 pixels takes 93 bytes and is padded to 96 in the file, so a mistake in the row
    // padding would shift the pixels.
    const Surface ramp = test::ramp_picture(31, 17);
    const std::vector<uint8_t> bmp = encode_bmp(ramp);
    Picture back;
    ASSERT_EQ(decode_picture(bmp.data(), bmp.size(), PictureType::BMP, back), PictureError::NONE);
    EXPECT_EQ(back.bits_per_pixel, 24);
    EXPECT_EQ(back.pixels, ramp);
    // A picture without pixels gives no bytes at all, not a file with only a header.
    EXPECT_TRUE(encode_gif(IndexedImage {}).empty());
    EXPECT_TRUE(encode_bmp(IndexedImage {}).empty());
}

} // namespace
} // namespace quil::platform
