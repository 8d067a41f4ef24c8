// Palette image decoding: GIF and BMP at every source depth and compression,
// output depths 1-16, scaling, clipping, transparency, interlace, hostile
// lengths and codes; the packed row copy and the colour tables.
#include "bookfile/bitmap_rows.h"
#include "bookfile/palette_image.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>

namespace quil {
namespace {

using test::Bytes;

// Builds small GIF and BMP files in memory, opens them with PaletteImageDecoder and compares the
// decoded pixels with the ones that went in; the first two tests call make_colour_table and
// copy_row_span directly. A decoding test constructs the decoder, calls configure_output to name
// depth and target, sets options, then calls decode, which returns true on failure. Targets are
// often prefilled with a value no pixel has, such as 0xEE, so that a pixel left unwritten shows
// up. The palettes and seeded pixels made by the helpers are the same on each run.
std::vector<uint8_t> grey_palette(int n)
{
    std::vector<uint8_t> p;
    for (int i = 0; i < n; ++i) {
        uint8_t v = uint8_t(n == 1 ? 0 : i * 255 / (n - 1));
        p.insert(p.end(), {v, uint8_t(255 - v), uint8_t(i * 7)});
    }
    return p;
}

std::vector<uint8_t> random_pixels(size_t n, int colours, uint32_t seed)
{
    // The seed is fixed and mt19937 has a standardised sequence, so a failing case can be repeated
    // exactly.
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(n);
    for (auto& v : px)
        v = uint8_t(rng() % colours);
    return px;
}

// Rows of an interlaced image in storage order.
std::vector<uint8_t> interlace(const std::vector<uint8_t>& px, int w, int h)
{
    std::vector<uint8_t> out;
    // The four GIF passes. With h = 19 they take rows 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18,
    // then the odd rows 1 to 17.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int r = start[p]; r < h; r += step[p])
            out.insert(out.end(), px.begin() + long(r) * w, px.begin() + long(r + 1) * w);
    return out;
}

TEST(BitmapRows, ColourTables)
{
    const uint8_t white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
    // The caller owns the table and frees it with delete[], hence the array form of unique_ptr.
    std::unique_ptr<uint8_t[]> t(make_colour_table(4, white, 1, COLOUR_ENTRIES_RGB));
    ASSERT_TRUE(t);
    EXPECT_EQ(t[0], 15);
    EXPECT_EQ(t[1], 0); // beyond count
    t.reset(make_colour_table(16, red, 1, COLOUR_ENTRIES_RGB));
    // Red takes the top five bits of a 16-bit entry, 0xF800, and the high byte comes first in the
    // table.
    EXPECT_EQ(t[0], 0xF8);
    EXPECT_EQ(t[1], 0x00);
    const uint8_t bgrx[4] = {0, 0, 255, 0}; // red in BMP order
    t.reset(make_colour_table(16, bgrx, 1, COLOUR_ENTRIES_BGRX));
    EXPECT_EQ(t[0], 0xF8);
    t.reset(make_colour_table(1, white, 1, COLOUR_ENTRIES_RGB));
    EXPECT_EQ(t[0], 1);
    // Depth 8 gets no table at all, and neither does an entry layout other than the two named
    // ones, here 3. Callers have to expect null.
    EXPECT_EQ(make_colour_table(8, white, 1, COLOUR_ENTRIES_RGB), nullptr);
    EXPECT_EQ(make_colour_table(4, white, 1, 3), nullptr);
}

TEST(BitmapRows, SharedEdgeBytesKeepOutsideBits)
{
    uint8_t target[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    const uint8_t source[3] = {0xFF, 0x00, 0xFF};
    PackedBitmap bm;
    bm.bits_per_pixel = 1;
    bm.bytes_per_row = 4;
    bm.pixels = target;
    bm.first_shared = true;
    // Set bits in first_mask are taken from the source, the opposite of last_mask below. With 0xAA
    // in the target and 0xFF in the source, the result is 0xA0 | 0x0F = 0xAF.
    bm.first_mask = 0x0F;
    bm.copy_row_span(source, 1, 8, 0, 0); // a one-byte span: only the masked byte
    EXPECT_EQ(target[1], 0xAF);
    EXPECT_EQ(target[2], 0xAA);
    bm.last_shared = true;
    bm.last_mask = 0x0F; // kept bits
    // Three bytes exercise both edges: byte 0 is merged through first_mask, byte 1 is replaced
    // whole, and byte 2 keeps its low nibble, giving 0xF0 | 0x0A = 0xFA.
    bm.copy_row_span(source, 3, 0, 0, 0);
    EXPECT_EQ(target[0], 0xAF);
    EXPECT_EQ(target[1], 0x00);
    EXPECT_EQ(target[2], 0xFA);
}

TEST(GifDecode, RoundTripsIndicesAtEveryOutputDepth)
{
    test::GifSpec s;
    s.width = 37;
    s.height = 23;
    s.palette = grey_palette(256);
    s.pixels = random_pixels(size_t(s.width) * s.height, 256, 1);
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    ASSERT_TRUE(d.is_valid());
    EXPECT_EQ(d.source_kind(), IMAGE_SOURCE_GIF);
    EXPECT_EQ(test::decode_indices(d), s.pixels);

    for (int depth : {1, 2, 4, 16}) {
        SCOPED_TRACE(depth);
        std::unique_ptr<uint8_t[]> table(
            make_colour_table(uint32_t(depth), s.palette.data(), 256, COLOUR_ENTRIES_RGB));
        PaletteImageDecoder e(gif.data(), gif.size());
        // With the last argument true no target is needed: this call only settles the stride, so
        // that the buffer can be allocated before the second call passes it in.
        ASSERT_TRUE(
            e.configure_output(s.width, s.height, depth, nullptr, 0, nullptr, nullptr, true));
        int32_t stride = e.output_stride();
        std::vector<uint8_t> out(size_t(stride) * s.height, 0x5A);
        ASSERT_TRUE(
            e.configure_output(s.width, s.height, depth, out.data(), 0, nullptr, nullptr, false));
        // False is success here, the reverse of configure_output.
        ASSERT_FALSE(e.decode(0, 0));
        for (int r = 0; r < s.height; ++r)
            for (int c = 0; c < s.width; ++c) {
                uint8_t idx = s.pixels[size_t(r) * s.width + c];
                if (depth == 16) {
                    ASSERT_EQ(out[size_t(r) * stride + 2 * c], table[2 * idx]);
                    ASSERT_EQ(out[size_t(r) * stride + 2 * c + 1], table[2 * idx + 1]);
                } else {
                    // Pixels are packed from the high bits down. At depth 2, column 5 starts at
                    // bit 10, so it sits in byte 1 and is shifted right by 8 - 2 - 2 = 4.
                    uint32_t bit = uint32_t(c) * depth;
                    uint8_t byte = out[size_t(r) * stride + bit / 8];
                    uint32_t v = (byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                    ASSERT_EQ(v, table[idx]) << r << "," << c;
                }
            }
    }
}

TEST(GifDecode, StrideFromWidth)
{
    test::GifSpec s;
    s.width = 9;
    s.height = 1;
    s.palette = grey_palette(2);
    s.pixels.assign(9, 1);
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    // Rows are rounded up to whole bytes and no further: nine pixels at depth 1 are 9 bits, so 2
    // bytes, and at depth 4 they are 36 bits, so 5 bytes.
    const std::pair<int, int> cases[] = {{1, 2}, {2, 3}, {4, 5}, {8, 9}, {16, 18}};
    for (auto [depth, stride] : cases) {
        ASSERT_TRUE(d.configure_output(9, 1, depth, nullptr, 0, nullptr, nullptr, true));
        EXPECT_EQ(d.output_stride(), stride) << depth;
    }
    EXPECT_FALSE(d.configure_output(9, 1, 3, nullptr, 0, nullptr, nullptr, true));
    // A real configuration with neither a target buffer nor a row callback is refused; the null
    // target above passes only because the last argument is true.
    EXPECT_FALSE(d.configure_output(9, 1, 8, nullptr, 0, nullptr, nullptr, false));
}

TEST(GifDecode, TransparencyLeavesTargetUntouched)
{
    test::GifSpec s;
    s.width = 8;
    s.height = 2;
    s.palette = grey_palette(4);
    s.pixels = {0, 1, 2, 2, 1, 2, 3, 0, 2, 2, 2, 2, 1, 1, 1, 1};
    s.transparent = 2;
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    EXPECT_EQ(d.transparent_index(), 2);
    std::vector<uint8_t> got = test::decode_indices(d, true, 0xEE);
    for (size_t i = 0; i < s.pixels.size(); ++i)
        EXPECT_EQ(got[i], s.pixels[i] == 2 ? 0xEE : s.pixels[i]) << i;

    // At depth 4 the transparent pixels keep their nibble.
    std::vector<uint8_t> out(8, 0xFF);
    ASSERT_TRUE(d.configure_output(8, 2, 4, out.data(), 0, nullptr, nullptr, false));
    // The third option turns transparency on. With raw indices stored, pixels 0 and 1 of the first
    // row pack into the byte 0x01.
    d.set_options(false, true, true, false, false);
    ASSERT_FALSE(d.decode(0, 0));
    EXPECT_EQ(out[1], 0xFF); // pixels 2, 3 transparent
    EXPECT_EQ(out[0], 0x01);
    // The second row starts at byte 4, as eight pixels at depth 4 take four bytes; its first two
    // pixels are both index 2.
    EXPECT_EQ(out[4], 0xFF);
}

TEST(GifDecode, ControlAfterFirstImageAndSecondImagesAreIgnored)
{
    test::GifSpec s;
    s.palette = grey_palette(4);
    s.pixels = random_pixels(16, 4, 2);
    s.transparent = 1;
    s.control_after_image = true;
    // The second image is all zeros, so decoding it over the first would change the result.
    // Likewise, honouring the late control block would leave pixels of index 1 at the background
    // 0.
    s.second_image = true;
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    EXPECT_EQ(d.transparent_index(), -1);
    EXPECT_EQ(test::decode_indices(d, true), s.pixels);
}

// Counts the calls and can stop a decode from flush, where returning true means stop. The count is
// raised before the comparison, so stop_at = 1 stops at the first flush and -1 never matches.
struct PassListener : ImageDirtyListener {
    int flushes = 0;
    int stop_at = -1;
    int rects = 0;
    void add_dirty_rect(int32_t, int32_t, int32_t, int32_t) override { ++rects; }
    bool flush() override { return ++flushes == stop_at; }
};

TEST(GifDecode, InterlacedRowsAndProgressiveDisplay)
{
    test::GifSpec s;
    s.width = 5;
    s.height = 19;
    s.palette = grey_palette(256);
    std::vector<uint8_t> px(size_t(s.width) * s.height);
    for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c)
            px[size_t(r) * s.width + c] = uint8_t(r * 10 + c);
    // The file holds the rows in pass order while px stays in display order, so comparing the
    // result with px proves that the decoder puts the rows back in place.
    s.pixels = interlace(px, s.width, s.height);
    s.interlaced = true;
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    ASSERT_TRUE(d.interlaced());
    EXPECT_EQ(test::decode_indices(d), px);

    // Stopped at the first pass change: every row holds its pass-0 row.
    PassListener stop_after_pass0;
    stop_after_pass0.stop_at = 1;
    std::vector<uint8_t> out(px.size(), 0xEE);
    ASSERT_TRUE(d.configure_output(s.width, s.height, 8, out.data(), 0, nullptr, nullptr, false));
    // The first option is the one that differs from decode_indices: it spreads the rows of an
    // early pass over the rows still to come.
    d.set_options(true, true, false, false, false);
    d.set_listener(&stop_after_pass0);
    // A stop asked for by the listener is not reported as a failure.
    EXPECT_FALSE(d.decode(0, 0));
    for (int r = 0; r < s.height; ++r)
        EXPECT_EQ(out[size_t(r) * s.width], (r / 8) * 80) << r;
}

TEST(GifDecode, ScalingAndClipping)
{
    test::GifSpec s;
    s.width = 8;
    s.height = 4;
    s.palette = grey_palette(256);
    for (int i = 0; i < 32; ++i)
        s.pixels.push_back(uint8_t(i));
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    // Enlarging by 2/1 and a zero denominator are both rejected.
    EXPECT_FALSE(d.set_scale(2, 1, 1, 1));
    EXPECT_FALSE(d.set_scale(1, 0, 1, 1));
    ASSERT_TRUE(d.set_scale(1, 2, 1, 2));
    std::vector<uint8_t> out(16, 0xEE);
    // The target has four rows but the halved image fills only two. The stride is given as 4 here,
    // where other calls pass 0 and let the decoder work it out.
    ASSERT_TRUE(d.configure_output(4, 4, 8, out.data(), 4, nullptr, nullptr, false));
    d.set_options(false, true, false, false, false);
    ASSERT_FALSE(d.decode(0, 0));
    // Columns 0, 2, 4, 6 of rows 0 and 2.
    const uint8_t want[8] = {0, 2, 4, 6, 16, 18, 20, 22};
    EXPECT_EQ(0, std::memcmp(out.data(), want, 8));
    // Byte 8 begins the third target row, below the scaled image.
    EXPECT_EQ(out[8], 0xEE);

    PaletteImageDecoder c(gif.data(), gif.size());
    std::vector<uint8_t> clip(32, 0xEE);
    ASSERT_TRUE(c.configure_output(8, 4, 8, clip.data(), 0, nullptr, nullptr, false));
    c.set_options(false, true, false, false, false);
    // The right and bottom edges are exclusive: columns 2 to 4 of rows 1 and 2 are written, six
    // pixels in all, with values 10, 11, 12, 18, 19 and 20.
    c.set_clip(2, 1, 5, 3);
    ASSERT_FALSE(c.decode(0, 0));
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 8; ++col) {
            bool inside = r >= 1 && r < 3 && col >= 2 && col < 5;
            EXPECT_EQ(clip[size_t(r) * 8 + col], inside ? r * 8 + col : 0xEE);
        }
}

TEST(GifDecode, FitScalesToTheTargetSize)
{
    test::GifSpec s;
    s.width = 8;
    s.height = 4;
    s.palette = grey_palette(256);
    for (int i = 0; i < 32; ++i)
        s.pixels.push_back(uint8_t(i));
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    // Fitting 8 x 4 into 4 x 2 has to pick the same source pixels as the explicit half scale in
    // the test above.
    d.fit(4, 2, 0, 0, 4, 2);
    std::vector<uint8_t> out(8, 0xEE);
    ASSERT_TRUE(d.configure_output(4, 2, 8, out.data(), 0, nullptr, nullptr, false));
    d.set_options(false, true, false, false, false);
    ASSERT_FALSE(d.decode(0, 0));
    EXPECT_EQ(out, (std::vector<uint8_t> {0, 2, 4, 6, 16, 18, 20, 22}));
}

TEST(GifDecode, RowCallbackSeesEveryRow)
{
    test::GifSpec s;
    s.width = 3;
    s.height = 3;
    s.palette = grey_palette(4);
    s.pixels = {0, 1, 2, 3, 0, 1, 2, 3, 0};
    Bytes gif = test::make_gif(s);
    PaletteImageDecoder d(gif.data(), gif.size());
    std::vector<uint8_t> seen;
    // The lambda captures nothing and reaches the vector through the user pointer. Rows arrive in
    // order with one index byte per pixel, so appending them rebuilds the image.
    auto cb = [](void* user, int32_t, int32_t width, const uint8_t* idx, const uint8_t*) {
        auto* v = static_cast<std::vector<uint8_t>*>(user);
        v->insert(v->end(), idx, idx + width);
    };
    // A callback can stand in for the target buffer, which is null here.
    ASSERT_TRUE(d.configure_output(3, 3, 8, nullptr, 0, cb, &seen, false));
    ASSERT_FALSE(d.decode(0, 0));
    EXPECT_EQ(seen, s.pixels);
}

TEST(GifDecode, HostileInputFails)
{
    test::GifSpec s;
    s.width = 4;
    s.height = 4;
    s.palette = grey_palette(4);
    s.pixels = random_pixels(16, 4, 3);
    Bytes good = test::make_gif(s);
    // 13 + 12 + 10 = 35: six signature bytes and seven of screen descriptor, four palette entries
    // of three bytes, and the image descriptor. Changing the palette size in the spec moves this
    // offset.
    size_t data_at = 13 + 12 + 10; // header, palette, descriptor: LZW size byte

    // A code beyond the next free code: clear (4), then 7 with 3-bit codes.
    Bytes bad_code(good.begin(), good.begin() + long(data_at) + 1);
    // The code size is 2, so clear is 4, end is 5 and the first free code is 6. Straight after a
    // clear there is no earlier string to extend, so 7 cannot be valid. Packed low bits first, 4
    // and 7 give the byte 0x3C.
    Bytes tail = {2, uint8_t(4 | (7 << 3)), 0, 0, 0x3B};
    bad_code.insert(bad_code.end(), tail.begin(), tail.end());
    PaletteImageDecoder a(bad_code.data(), bad_code.size());
    // Opening succeeds although the LZW data is bad; the error appears only in decode.
    ASSERT_TRUE(a.is_valid());
    EXPECT_TRUE(test::decode_indices(a).empty());

    // A sub-block length running past the data.
    Bytes long_block(good.begin(), good.begin() + long(data_at) + 1);
    // The block claims 200 bytes and one follows.
    long_block.push_back(200);
    long_block.push_back(1);
    PaletteImageDecoder b;
    (void)b.open(long_block.data(), long_block.size(), true); // either answer, never a crash
    if (b.is_valid()) {
        EXPECT_TRUE(test::decode_indices(b).empty());
    }

    // Truncated at every length: never a crash, never success with missing
    // rows (a background no pixel has shows any row left out).
    PaletteImageDecoder whole(good.data(), good.size());
    const std::vector<uint8_t> all = test::decode_indices(whole, false, 0xEE);
    ASSERT_EQ(all, s.pixels);
    // The bound leaves out the cut that drops only the trailer byte. A cut just before it also
    // loses the block terminator, so full output is still accepted as an answer.
    for (size_t n = 0; n < good.size() - 1; ++n) {
        PaletteImageDecoder t(good.data(), n);
        if (t.is_valid()) {
            const std::vector<uint8_t> got = test::decode_indices(t, false, 0xEE);
            EXPECT_TRUE(got.empty() || got == all) << "cut at " << n << " of " << good.size();
        }
    }
    // An LZW minimum code size out of range.
    Bytes bad_min = good;
    // GIF codes are at most 12 bits wide, and a minimum size of 12 would start with 13-bit codes.
    bad_min[data_at] = 12;
    PaletteImageDecoder m(bad_min.data(), bad_min.size());
    EXPECT_TRUE(test::decode_indices(m).empty());
    // An extension whose length runs past the end.
    Bytes ext(good.begin(), good.begin() + 25);
    // A comment extension that promises 50 bytes and has one. It follows directly on the 25 bytes
    // of header and palette, so no image is ever reached.
    Bytes e = {0x21, 0xFE, 50, 'x'};
    ext.insert(ext.end(), e.begin(), e.end());
    PaletteImageDecoder x(ext.data(), ext.size());
    EXPECT_FALSE(x.is_valid());
}

TEST(BmpDecode, EveryDepthBothDirections)
{
    for (int bits : {1, 2, 4, 8})
        for (bool top_down : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, top-down " << top_down);
            test::BmpSpec s;
            // An odd width leaves a part-filled last byte at 1, 2 and 4 bits, and at 8 bits a row
            // of 13 bytes padded to 16.
            s.width = 13;
            s.height = 5;
            s.bits = bits;
            s.top_down = top_down;
            s.palette = grey_palette(1 << bits);
            s.pixels = random_pixels(size_t(s.width) * s.height, 1 << bits, uint32_t(bits));
            Bytes bmp = test::make_bmp(s);
            PaletteImageDecoder d(bmp.data(), bmp.size());
            ASSERT_TRUE(d.is_valid());
            EXPECT_EQ(d.source_kind(), IMAGE_SOURCE_BMP);
            // The fixture writes 0 for the used colours when the palette is full, so this count
            // has to come from the bit depth.
            EXPECT_EQ(d.palette_count(), 1 << bits);
            EXPECT_EQ(test::decode_indices(d), s.pixels);
        }
}

TEST(BmpDecode, Rle8AndRle4)
{
    // 6 x 3, bottom-up: escapes for end of line, delta and end of bitmap.
    test::BmpSpec s8;
    s8.width = 6;
    s8.height = 3;
    s8.bits = 8;
    s8.compression = 1;
    s8.palette = grey_palette(8);
    // After the two 5s the position is column 2 of the middle row; the delta of 2 and 1 moves it
    // to column 4 of the top row, as rows run upwards.
    s8.rle = {3, 1, 0, 3, 2, 3, 4, 0, // run of 1s, literal 2 3 4 (padded)
        0, 0, // end of line (bottom row done)
        2, 5, 0, 2, 2, 1, // two 5s, delta by 2 columns and 1 row
        1, 7, 0, 1}; // one 7 at column 4 of the top row, end
    Bytes bmp = test::make_bmp(s8);
    PaletteImageDecoder d(bmp.data(), bmp.size());
    ASSERT_TRUE(d.is_valid());
    // Pixels the stream skips are expected as 0, which is also the background decode_indices fills
    // in, so this check cannot tell a written 0 from an untouched pixel.
    std::vector<uint8_t> want = {0, 0, 0, 0, 7, 0, // top row
        5, 5, 0, 0, 0, 0, // middle
        1, 1, 1, 2, 3, 4}; // bottom
    EXPECT_EQ(test::decode_indices(d), want);

    test::BmpSpec s4;
    s4.width = 5;
    s4.height = 1;
    s4.bits = 4;
    s4.compression = 2;
    s4.top_down = true;
    s4.palette = grey_palette(16);
    // An RLE4 run alternates the two nibbles: three pixels of 0x12 give 1, 2, 1, and two of 0xAB
    // give 10, 11, which fills the row of five.
    s4.rle = {3, 0x12, 2, 0xAB, 0, 1};
    Bytes rle4 = test::make_bmp(s4);
    PaletteImageDecoder e(rle4.data(), rle4.size());
    EXPECT_EQ(test::decode_indices(e), (std::vector<uint8_t> {1, 2, 1, 10, 11}));

    // A run past the row end (+3) fails.
    s4.rle = {9, 0x11, 0, 1};
    Bytes over = test::make_bmp(s4);
    PaletteImageDecoder f(over.data(), over.size());
    EXPECT_TRUE(test::decode_indices(f).empty());
    // Truncated compressed data fails rather than reading on.
    s4.rle = {0, 5, 0x12};
    Bytes cut = test::make_bmp(s4);
    PaletteImageDecoder g(cut.data(), cut.size());
    EXPECT_TRUE(test::decode_indices(g).empty());
}

TEST(BmpDecode, PlanesNameTheTransparentIndex)
{
    test::BmpSpec s;
    s.width = 4;
    s.height = 1;
    s.bits = 8;
    // An ordinary BMP has one plane. Here the value 5 has to be read as transparent index 3, and
    // the two pixels with that index keep the background.
    s.planes = 5;
    s.palette = grey_palette(4);
    s.pixels = {3, 1, 3, 2};
    Bytes bmp = test::make_bmp(s);
    PaletteImageDecoder d(bmp.data(), bmp.size());
    EXPECT_EQ(d.transparent_index(), 3);
    EXPECT_EQ(test::decode_indices(d, true, 0xEE), (std::vector<uint8_t> {0xEE, 1, 0xEE, 2}));
}

TEST(BmpDecode, BoundsOfHeaderFields)
{
    test::BmpSpec s;
    s.width = 4;
    s.height = 2;
    s.palette = grey_palette(4);
    s.pixels.assign(8, 1);
    Bytes good = test::make_bmp(s);

    Bytes many = good;
    test::Bytes v;
    test::put_le32(v, 300);
    // Offset 46 is 14 bytes of file header plus 32 into the info header. 300 is more than the 256
    // colours that 8 bits can address.
    std::memcpy(many.data() + 46, v.data(), 4); // used colours
    PaletteImageDecoder a(many.data(), many.size());
    EXPECT_FALSE(a.is_valid());
    // Decoding with a decoder that failed to open must report failure.
    EXPECT_TRUE(a.decode(0, 0));

    Bytes min_height = good;
    v.clear();
    // INT_MIN has no positive counterpart in an int, so the usual negation of a top-down height
    // would overflow.
    test::put_le32(v, uint32_t(INT_MIN));
    std::memcpy(min_height.data() + 22, v.data(), 4);
    PaletteImageDecoder b(min_height.data(), min_height.size());
    EXPECT_FALSE(b.is_valid());

    Bytes far_pixels = good;
    v.clear();
    test::put_le32(v, 0x7FFFFFF0);
    // Offset 10 holds the start of the pixel data, here far past the end of the file.
    std::memcpy(far_pixels.data() + 10, v.data(), 4);
    PaletteImageDecoder c(far_pixels.data(), far_pixels.size());
    EXPECT_FALSE(c.is_valid());

    // Rows are four bytes each and stored bottom-up, so this cut leaves one byte of the top row.
    Bytes short_rows(good.begin(), good.end() - 3); // the last stored row cut
    PaletteImageDecoder e(short_rows.data(), short_rows.size());
    EXPECT_TRUE(test::decode_indices(e).empty());

    Bytes deep = good;
    deep[28] = 24; // true colour is not a palette image
    PaletteImageDecoder f(deep.data(), deep.size());
    EXPECT_FALSE(f.is_valid());

    // Truncated at every length: the rows all there, or a failure.
    PaletteImageDecoder whole(good.data(), good.size());
    ASSERT_EQ(test::decode_indices(whole, false, 0xEE), s.pixels);
    // With no padding and no trailer, each cut that reaches past the headers loses pixels.
    for (size_t n = 0; n < good.size(); ++n) {
        PaletteImageDecoder t(good.data(), n);
        if (t.is_valid()) {
            const std::vector<uint8_t> got = test::decode_indices(t, false, 0xEE);
            EXPECT_TRUE(got.empty() || got == s.pixels) << "cut at " << n << " of " << good.size();
        }
    }
}

} // namespace
} // namespace quil
