// Fonts: face names resolve to installed metric-compatible faces; metrics
// and advances are FreeType's, as whole pixels and without kerning.
#include "platform/gfx/device_context.h"
#include "platform/gfx/png_io.h"
#include "testsupport/scratch_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace quil::platform {
namespace {

// Fonts are checked against FreeType itself: a test opens the file that a created font reports,
// sets the same pixel size and compares the metrics and advances with those of the font and of
// text_extent. Other tests measure and draw short strings through a DeviceContext, which needs a
// font selected first, and send a small surface through a PNG file and back. The name tests expect
// the Liberation faces to be installed.
TEST(FontResolve, SystemFaceNamesLandOnInstalledFaces)
{
    EXPECT_EQ(resolve_face_family(u"Arial", false, false), "Liberation Sans");
    EXPECT_EQ(resolve_face_family(u"Courier New", false, false), "Liberation Mono");
    EXPECT_EQ(resolve_face_family(u"Times New Roman", true, false), "Liberation Serif");
    EXPECT_FALSE(resolve_face_family(u"Tahoma", false, false).empty());
}

TEST(FontMetrics, MatchFreeTypeAtTheRequestedSizes)
{
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (int px : {12, 16, 13}) {
        // A negative height asks for the character size in pixels, the value handed to
        // FT_Set_Pixel_Sizes below; a positive one asks for the cell height.
        FontRef f = create_font({-px, FW_NORMAL, false, false, false, u"Arial"});
        ASSERT_TRUE(f);
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, f->file().c_str(), 0, &face), 0);
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
        const TextMetric& tm = f->metrics();
        // FreeType gives these in 1/64 pixel, so the shift yields whole pixels. The descender is
        // negative below the baseline and is negated to give a positive descent.
        EXPECT_EQ(tm.ascent, face->size->metrics.ascender >> 6);
        EXPECT_EQ(tm.descent, -(face->size->metrics.descender >> 6));
        EXPECT_EQ(tm.height, tm.ascent + tm.descent);
        // Advances: hinted, rounded, no kerning between "A" and "V".
        int32_t sum = 0;
        for (char16_t ch : std::u16string(u"AVAVWo, text")) {
            FT_Load_Char(face, ch, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
            // Adding 32 rounds to the nearest pixel for each character, before summing: 620 / 64 =
            // 9.69 becomes 10.
            sum += int32_t((face->glyph->advance.x + 32) >> 6);
        }
        Surface s(10, 10);
        DeviceContext dc(&s, 0, 0, s.bounds());
        dc.select_font(f);
        int32_t cx, cy;
        ASSERT_TRUE(dc.text_extent(u"AVAVWo, text", 12, cx, cy));
        EXPECT_EQ(cx, sum) << px;
        EXPECT_EQ(cy, tm.height);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

TEST(FontMetrics, PositiveHeightIsTheCellHeight)
{
    FontRef f = create_font({20, FW_NORMAL, false, false, false, u"Arial"});
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->metrics().height, 20, 1);
    // The cell is taller than the character size, and the difference is the internal leading.
    EXPECT_GT(f->metrics().internal_leading, 0);
}

TEST(FontText, FitCountsWholeCharacters)
{
    Surface s(10, 10);
    DeviceContext dc(&s, 0, 0, s.bounds());
    dc.select_font(create_font({-16, FW_NORMAL, false, false, false, u"Courier New"}));
    int32_t cx, cy;
    dc.text_extent(u"m", 1, cx, cy);
    int fit = -1;
    // One pixel short of four characters, so only three count. Every m has the same width in this
    // face.
    ASSERT_TRUE(dc.text_extent_fit(u"mmmmmm", 6, cx * 3 + cx - 1, fit));
    EXPECT_EQ(fit, 3);
    // An exact fit counts the last character; a width of 0, tried next, succeeds with a fit of 0.
    ASSERT_TRUE(dc.text_extent_fit(u"mmmmmm", 6, cx * 3, fit));
    EXPECT_EQ(fit, 3);
    ASSERT_TRUE(dc.text_extent_fit(u"mm", 2, 0, fit));
    EXPECT_EQ(fit, 0);
}

TEST(FontText, DrawsInsideTheCellAndUnderlines)
{
    Surface s(60, 30, 0xFFFFFFFFu);
    DeviceContext dc(&s, 0, 0, s.bounds());
    FontRef f = create_font({-16, FW_BOLD, false, true, false, u"Arial"});
    dc.select_font(f);
    dc.set_bk_mode(TRANSPARENT);
    dc.set_text_colour(rgb(0, 0, 0));
    dc.text_out(5, 4, u"Hi", 2);
    int32_t cx, cy;
    dc.text_extent(u"Hi", 2, cx, cy);
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            if (s.pixel(x, y) != 0xFFFFFFFFu) {
                ++inked;
                // One pixel of slack at the left, right and bottom allows for soft glyph edges.
                EXPECT_TRUE(x >= 4 && x < 5 + cx + 1 && y >= 4 && y < 4 + cy + 1) << x << "," << y;
            }
    EXPECT_GT(inked, 20);
    // The baseline is 4 + ascent; the underline's position is added downwards and half its
    // thickness taken off.
    int32_t underline_y
        = 4 + f->metrics().ascent + f->underline_position() - f->underline_thickness() / 2;
    EXPECT_EQ(s.pixel(5 + cx / 2, underline_y), 0xFF000000u);
}

TEST(PngFiles, SaveAndDecodeKeepThePixels)
{
    Surface s(7, 5, 0xFF102030u);
    s.set_pixel(3, 2, 0xFFFF8000u);
    const std::string path = quil::test::scratch_path("quil-gfx-roundtrip").string() + ".png";
    ASSERT_TRUE(save_png(s, path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Surface back;
    ASSERT_TRUE(decode_png(bytes.data(), bytes.size(), back));
    EXPECT_TRUE(back == s);
    std::remove(path.c_str());
    bytes.resize(bytes.size() / 2); // truncated file
    EXPECT_FALSE(decode_png(bytes.data(), bytes.size(), back));
    // back held the whole picture from the first decode, so this shows that a failed decode
    // empties its target.
    EXPECT_TRUE(back.is_empty());
}

} // namespace
} // namespace quil::platform
