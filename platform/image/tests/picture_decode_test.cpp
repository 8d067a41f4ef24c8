// Decoding pictures written by other encoders (giflib, libjpeg, libpng, a
// plain BMP writer), and bad input of every type: truncated, lying about
// its type, claiming 40,000 x 40,000 pixels.
#include "platform/image/picture.h"
#include "platform/image/tests/picture_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace quil::platform {
namespace {

using test::Bytes;

// Builds the surface a palette picture should decode to. The transparent index becomes 0 and other
// colours get full alpha, the same values decode_gif stores, so the two can be compared with no
// tolerance.
Surface surface_of(const test::IndexedPicture& p, int32_t shift = 0, int32_t transparent = -1)
{
    Surface s(p.width, p.height);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            int32_t i = (p.indices[size_t(y) * p.width + x] + shift) % int32_t(p.palette.size());
            s.row(y)[x] = i == transparent ? 0u : 0xFF000000u | p.palette[size_t(i)];
        }
    return s;
}

// One row of the decoding table. The file and the expected surface are functions, called only when
// the loop reaches the case; their lambdas capture the test's pictures by reference, so those
// pictures must outlive the table.
struct DecodeCase {
    const char* label;
    std::function<Bytes()> make;
    PictureType type;
    int32_t bits, frames;
    std::function<Surface()> expected;
    int32_t tolerance; // largest channel difference allowed
    bool palette_form;
};

// Runs each file through a full decode and a header-only read, and expects both to agree on width,
// depth and frame count.
TEST(PictureDecode, FilesOfOtherEncodersDecodeToTheirPixels)
{
    // 37 is no multiple of 4, so BMP rows need padding: one byte at 24 bits (111 to 112) and three
    // at 8 bits (37 to 40).
    const Surface ramp = test::ramp_picture(37, 23);
    const test::IndexedPicture indexed = test::indexed_ramp(37, 23, 16);
    const test::IndexedPicture full = test::indexed_ramp(37, 23, 256);
    // The depth column follows the decoders' rules: a 16-colour GIF counts as 4 bits and a
    // 256-colour one as 8, while the PNG's 32 is its sample depth times its channels. Only the
    // JPEG gets a tolerance, because it loses detail even at quality 100.
    const DecodeCase cases[] = {
        {"gif of 16 colours", [&] { return test::giflib_gif(indexed); }, PictureType::GIF, 4, 1,
            [&] { return surface_of(indexed); }, 0, true},
        {"interlaced gif of 256 colours", [&] { return test::giflib_gif(full, 1, true); },
            PictureType::GIF, 8, 1, [&] { return surface_of(full); }, 0, true},
        {"animated gif: the first frame", [&] { return test::giflib_gif(indexed, 3); },
            PictureType::GIF, 4, 3, [&] { return surface_of(indexed); }, 0, true},
        {"gif with a transparent index", [&] { return test::giflib_gif(indexed, 1, false, 5); },
            PictureType::GIF, 4, 1, [&] { return surface_of(indexed, 0, 5); }, 0, true},
        {"jpeg", [&] { return test::libjpeg_jpeg(ramp, 100); }, PictureType::JPEG, 24, 1,
            [&] { return ramp; }, 12, false},
        {"png", [&] { return test::gfx_png(ramp); }, PictureType::PNG, 32, 1, [&] { return ramp; },
            0, false},
        {"24-bit bmp", [&] { return test::plain_bmp24(ramp); }, PictureType::BMP, 24, 1,
            [&] { return ramp; }, 0, false},
        {"8-bit bmp, bottom-up", [&] { return test::plain_bmp8(full, false); }, PictureType::BMP, 8,
            1, [&] { return surface_of(full); }, 0, true},
        {"8-bit bmp, top-down", [&] { return test::plain_bmp8(full, true); }, PictureType::BMP, 8,
            1, [&] { return surface_of(full); }, 0, true},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = c.make();
        // The second round names no type, so the decoder has to recognise it from the bytes.
        for (PictureType asked : {c.type, PictureType::UNKNOWN}) {
            Picture p;
            ASSERT_EQ(decode_picture(bytes.data(), bytes.size(), asked, p), PictureError::NONE);
            EXPECT_EQ(p.type, c.type);
            EXPECT_EQ(p.width, 37);
            EXPECT_EQ(p.height, 23);
            EXPECT_EQ(p.bits_per_pixel, c.bits);
            EXPECT_EQ(p.frame_count, c.frames);
            ASSERT_EQ(p.pixels.width(), 37);
            ASSERT_EQ(p.pixels.height(), 23);
            EXPECT_LE(test::max_channel_difference(p.pixels, c.expected()), c.tolerance);
            EXPECT_EQ(!p.indices.empty(), c.palette_form);
            Picture info;
            ASSERT_EQ(
                read_picture_info(bytes.data(), bytes.size(), asked, info), PictureError::NONE);
            EXPECT_EQ(info.width, 37);
            EXPECT_EQ(info.frame_count, c.frames);
            EXPECT_EQ(info.bits_per_pixel, c.bits);
            EXPECT_TRUE(info.pixels.is_empty());
        }
    }
}

// The offsets of the width and height fields each type keeps, for claims.
void claim_size(Bytes& b, PictureType type, uint32_t w, uint32_t h)
{
    // Keeps only the low 16 bits, low byte first: 40,000 is 0x9C40 and is stored as 40 9C. Wider
    // fields are written as two halves by the caller.
    auto le16 = [&](size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto be16 = [&](size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    };
    switch (type) {
    case PictureType::GIF:
        // Changing the screen alone is enough, since take_first_frame uses the larger of screen
        // and frame for its canvas.
        le16(6, w); // logical screen
        le16(8, h);
        break;
    case PictureType::BMP:
        le16(18, w), le16(20, w >> 16);
        le16(22, h), le16(24, h >> 16);
        break;
    case PictureType::PNG:
        // These are the offsets decode_png_picture reads. The chunk's checksum is left stale,
        // which does not matter here: the size is refused before libpng sees the data.
        be16(16, w >> 16), be16(18, w);
        be16(20, h >> 16), be16(22, h);
        break;
    case PictureType::JPEG:
        // Looks for a baseline or progressive frame header, starting after the two-byte start
        // marker. Marker, length and precision take five bytes, so height sits at i + 5 and width
        // at i + 7. The loop bound keeps the last write, at i + 8, inside the buffer.
        for (size_t i = 2; i + 9 < b.size(); ++i)
            if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
                be16(i + 5, h);
                be16(i + 7, w);
                return;
            }
        // FAIL returns from this function only; the calling test carries on with the bytes
        // unchanged.
        FAIL() << "no frame header";
        break;
    case PictureType::UNKNOWN:
        break;
    }
}

// Starts from one intact file of each type and spoils it in one way at a time, so that every kind
// of damage has to produce its own error code.
TEST(PictureDecode, BadInputFailsWithItsReasonAndLeavesNoPicture)
{
    const Surface ramp = test::ramp_picture(64, 48);
    const test::IndexedPicture indexed = test::indexed_ramp(64, 48, 256);
    struct Source {
        PictureType type;
        Bytes bytes;
    };
    const Source sources[] = {
        {PictureType::GIF, test::giflib_gif(indexed)},
        {PictureType::JPEG, test::libjpeg_jpeg(ramp, 90)},
        {PictureType::PNG, test::gfx_png(ramp)},
        {PictureType::BMP, test::plain_bmp24(ramp)},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(int(s.type));
        auto expect = [&](const Bytes& b, PictureType asked, PictureError want, const char* what) {
            SCOPED_TRACE(what);
            Picture p;
            // A value no decode here would give: finding 0 afterwards proves that a failed decode
            // resets the picture it was handed.
            p.width = 99;
            EXPECT_EQ(decode_picture(b.data(), b.size(), asked, p), want);
            EXPECT_TRUE(p.pixels.is_empty());
            EXPECT_EQ(p.width, 0);
            EXPECT_TRUE(p.indices.empty());
        };
        // The shortest cut still holds the signature, so the answer must be DAMAGED and not
        // WRONG_TYPE. For PNG, 30 bytes even pass the 29-byte header check, which leaves the pixel
        // decode to notice the loss.
        for (size_t cut : {s.bytes.size() / 2, s.bytes.size() * 9 / 10, size_t(30)})
            expect(Bytes(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(cut)), s.type,
                PictureError::DAMAGED, "truncated");
        Bytes huge = s.bytes;
        claim_size(huge, s.type, 40000, 40000);
        expect(huge, s.type, PictureError::TOO_LARGE, "40,000 x 40,000");
        expect(huge, PictureType::UNKNOWN, PictureError::TOO_LARGE, "40,000 x 40,000, any type");
        Picture info;
        EXPECT_EQ(
            read_picture_info(huge.data(), huge.size(), s.type, info), PictureError::TOO_LARGE);
        // Here the bytes are intact and only the requested type is false. All twelve pairings of
        // different types must be refused as such, not reported as damage.
        for (const Source& other : sources)
            if (other.type != s.type)
                expect(other.bytes, s.type, PictureError::WRONG_TYPE, "lies about its type");
        expect(Bytes {}, s.type, PictureError::WRONG_TYPE, "no bytes");
    }
    Picture p;
    const Bytes text(200, 'x');
    EXPECT_EQ(decode_picture(text.data(), text.size(), PictureType::UNKNOWN, p),
        PictureError::UNKNOWN_TYPE);
    // Without a requested type, empty input is unknown rather than wrong, unlike the empty case in
    // the loop above.
    EXPECT_EQ(decode_picture(nullptr, 0, PictureType::UNKNOWN, p), PictureError::UNKNOWN_TYPE);
}

// All three files hold the same PNG bytes, so any difference in outcome comes from the name alone.
// The upper-case extension also checks that case is ignored.
TEST(PictureDecode, FilesAreTypedByExtensionAndMustHoldThatType)
{
    const Surface ramp = test::ramp_picture(20, 10);
    const std::string png = test::scratch_file("cover.PNG");
    const std::string lying = test::scratch_file("cover.jpg");
    const std::string other = test::scratch_file("cover.txt");
    test::write_bytes(png, test::gfx_png(ramp));
    test::write_bytes(lying, test::gfx_png(ramp));
    test::write_bytes(other, test::gfx_png(ramp));
    Picture p;
    EXPECT_EQ(load_picture(png, p), PictureError::NONE);
    EXPECT_EQ(p.pixels, ramp);
    EXPECT_EQ(load_picture(lying, p), PictureError::WRONG_TYPE);
    // An unlisted extension is refused even though the content is a valid PNG; loading by name
    // does not fall back to looking at the bytes.
    EXPECT_EQ(load_picture(other, p), PictureError::UNKNOWN_TYPE);
    EXPECT_EQ(load_picture(png + ".missing.gif", p), PictureError::UNREADABLE);
    // 20 x 10 in a 10 x 10 box is limited by its width, which halves both sides to 10 x 5.
    EXPECT_EQ(load_picture_into_box(png, 10, 10, p), PictureError::NONE);
    EXPECT_EQ(p.pixels.width(), 10);
    EXPECT_EQ(p.pixels.height(), 5);
    // The checks above are EXPECTs, which do not end the test, so the files are removed even when
    // one of them fails.
    for (const auto& f : {png, lying, other})
        std::filesystem::remove(f);

    // Only the last extension of the last path component counts: a dot in a directory name or an
    // earlier extension gives UNKNOWN, as does a bare name without a dot.
    const struct {
        const char* name;
        PictureType type;
    } names[] = {{"a.gif", PictureType::GIF}, {"a.JPG", PictureType::JPEG},
        {"a.b.jpeg", PictureType::JPEG}, {"a.Png", PictureType::PNG}, {"a.bmp", PictureType::BMP},
        {"a.tif", PictureType::UNKNOWN}, {"gif", PictureType::UNKNOWN},
        {"dir.gif/file", PictureType::UNKNOWN}, {"a.gif.txt", PictureType::UNKNOWN}};
    for (const auto& n : names)
        EXPECT_EQ(picture_type_from_extension(n.name), n.type) << n.name;
}

TEST(PictureBox, FitKeepsTheAspectRatioAndOnlyShrinks)
{
    // The tighter side sets the scale and the other is truncated: 2000 x 1500 becomes 100 high and
    // 2000 * 100 / 1500 = 133 wide. For 171 x 100 the width decides, and 100 * 170 / 171 leaves
    // 99. An empty picture stays 0 x 0 instead of being raised to one pixel.
    const struct {
        int32_t w, h, box_w, box_h;
        PictureSize want;
    } cases[] = {
        {340, 200, 170, 100, {170, 100}}, // the preview pane's own example
        {1500, 2000, 170, 100, {75, 100}},
        {2000, 1500, 170, 100, {133, 100}},
        {171, 100, 170, 100, {170, 99}}, // width decides, height truncated
        {100, 50, 170, 100, {100, 50}}, // fits: unchanged
        {170, 100, 170, 100, {170, 100}},
        {1, 5000, 170, 100, {1, 100}}, // never below one pixel
        {5000, 1, 170, 100, {170, 1}},
        {0, 10, 170, 100, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_into_box(c.w, c.h, c.box_w, c.box_h), c.want) << c.w << " x " << c.h;
}

TEST(PictureBox, ABigJpegDecodesReducedAndMatchesTheFullDecodeScaled)
{
    // Large enough for the smallest DCT scale: one eighth gives 187 x 250 in reduced_scale, still
    // above both the box and the fitted 75 x 100.
    const Surface big = test::ramp_picture(1500, 2000);
    const Bytes jpeg = test::libjpeg_jpeg(big, 90);
    Picture boxed;
    ASSERT_EQ(
        decode_picture_into_box(jpeg.data(), jpeg.size(), PictureType::UNKNOWN, 170, 100, boxed),
        PictureError::NONE);
    // The picture keeps reporting the size of the file; only its pixels have the boxed size.
    EXPECT_EQ(boxed.width, 1500);
    EXPECT_EQ(boxed.height, 2000);
    ASSERT_EQ(boxed.pixels.width(), 75);
    ASSERT_EQ(boxed.pixels.height(), 100);
    Picture whole;
    ASSERT_EQ(
        decode_picture(jpeg.data(), jpeg.size(), PictureType::JPEG, whole), PictureError::NONE);
    Surface reference;
    ASSERT_TRUE(resample(whole.pixels, 75, 100, reference));
    // A mean is compared because the two routes average pixels differently, so single channels may
    // differ more than the limit.
    EXPECT_LT(test::mean_channel_difference(boxed.pixels, reference), 3.0);
    // Every type goes through the box the same way.
    const test::IndexedPicture indexed = test::indexed_ramp(340, 200, 64);
    const Bytes gif = test::giflib_gif(indexed);
    ASSERT_EQ(decode_picture_into_box(gif.data(), gif.size(), PictureType::GIF, 170, 100, boxed),
        PictureError::NONE);
    EXPECT_EQ(boxed.pixels.width(), 170);
    EXPECT_EQ(boxed.pixels.height(), 100);
    // Indices would describe the 340 x 200 original and no longer match the 170 x 100 pixels, so a
    // boxed picture must carry none.
    EXPECT_TRUE(boxed.indices.empty());
}

} // namespace
} // namespace quil::platform
