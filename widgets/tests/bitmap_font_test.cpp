// Bitmap faces: which font files open, which glyph set a size and style get,
// how runs measure, and how glyph pixels land in the 8-bit target (clipped
// to it on every side, the underline row included). Fonts are written by
// the test as record databases.
#include "core/files/path_text.h"
#include "testsupport/bitmap_font_fixture.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"
#include "widgets/bitmap_font_renderer.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::Bytes;
using test::glyph_record;
using test::GlyphSpec;
using test::header_record;
using test::put16;
using test::SetSpec;
using test::standard_glyphs;

// Owns a font file on disk from construction to destruction. It must not be copied, since the
// first copy to go would delete the file for the others. Tests declare it before the renderer, so
// the file outlasts the renderer using it.
class FontFile {
public:
    explicit FontFile(const std::vector<Bytes>& records)
    {
        test::PdbImage image;
        image.type = "Font";
        image.records = records;
        Bytes file = image.build();
        // The path's += appends the extension to the file name, where /= would make it a new path
        // element.
        m_path = test::scratch_path("quil-bitmap-font") += ".pdb";
        // The stream is a temporary that closes at the end of this statement, so the data is on
        // disk before a font opens the file.
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    ~FontFile() { std::filesystem::remove(m_path); }
    String path() const { return path_from_utf8(m_path.string()); }

private:
    std::filesystem::path m_path;
};

FontFile standard_font(SetSpec set = {12})
{
    // Record 0 is the header and record 1 the glyphs, which the descriptor refers to. The object
    // is built directly in the caller, without a copy, so no temporary deletes the file on the
    // way.
    return FontFile({header_record({set}, 1), glyph_record(standard_glyphs())});
}

// An 8-bit image stored row by row, 16 bytes to a row without padding, and blank at the start. The
// accessors do not check their arguments, so rows must lie within the height.
struct Target {
    static constexpr int32_t W = 16;
    int32_t height;
    std::vector<uint8_t> pixels;
    explicit Target(int32_t h = 8)
        : height(h)
        , pixels(size_t(W * h), 0)
    {
    }
    uint8_t at(int32_t x, int32_t y) const { return pixels[size_t(y * W + x)]; }
    std::vector<uint8_t> row(int32_t y) const
    {
        return {pixels.begin() + y * W, pixels.begin() + (y + 1) * W};
    }
};

// Builds a full expected row from its non-zero pixels, as pairs of column and value. Columns must
// be 0 to 15.
std::vector<uint8_t> row_of(std::initializer_list<std::pair<int, uint8_t>> set)
{
    std::vector<uint8_t> r(Target::W, 0);
    for (auto [x, v] : set)
        r[size_t(x)] = v;
    return r;
}

TEST(BitmapFont, OpenChecksTheHeaderRecord)
{
    std::vector<SetSpec> one {{12}};
    Bytes good = header_record(one, 1);
    Bytes short_header = good;
    short_header.resize(1359);
    Bytes bad_magic = good;
    bad_magic[0] = 'X';
    Bytes no_sets = header_record({}, 0);
    Bytes missing_set = good; // says two descriptors, holds one
    // Raises the descriptor count stored at offset 328 to 2 while the record keeps its length.
    put16(missing_set, 328, 2);
    struct Case {
        const char* label;
        Bytes header;
        bool fails;
    } cases[] = {
        {"a header with one descriptor", good, false},
        {"1359 bytes", short_header, true},
        {"a magic other than CLFO", bad_magic, true},
        {"no descriptors", no_sets, true},
        {"a descriptor past the record", missing_set, true},
    };
    for (const auto& c : cases) {
        // The glyph record is a good one in each case, so only the header can make the opening
        // fail.
        FontFile file({c.header, glyph_record(standard_glyphs())});
        BitmapFontRenderer font;
        // open_font() returns true on failure, which is why its result is compared with the
        // expected failure while is_open() is compared with the opposite.
        EXPECT_EQ(font.open_font(file.path()), c.fails) << c.label;
        EXPECT_EQ(font.is_open(), !c.fails) << c.label;
        EXPECT_EQ(font.palette() != nullptr, !c.fails) << c.label;
    }
    BitmapFontRenderer font;
    EXPECT_TRUE(font.open_font(path_from_utf8("/nonexistent/quil-font.pdb")));
    EXPECT_FALSE(font.is_open());
}

TEST(BitmapFont, SizeAndStyleChooseTheGlyphSet)
{
    // The descriptors are walked in file order and the order matters. For italic 12, a plain 12
    // followed by an italic 10 gives 10, since the better style wins over the set already chosen.
    // With the italic 10 first, the plain 12 wins, because a larger size that still fits starts
    // the comparison afresh.
    struct Case {
        const char* label;
        std::vector<SetSpec> sets;
        uint32_t size;
        bool italic, bold;
        int expected; // descriptor size chosen, -1 failure
    } cases[] = {
        {"the largest size not above the request", {{10}, {12}, {16}}, 14, false, false, 12},
        {"no size small enough", {{10}, {12}, {16}}, 8, false, false, -1},
        {"an exact size and style ends the walk", {{12}, {12, 1, 1}, {12}}, 12, true, true, 12},
        {"other depths are not considered", {{10}, {12, 0, 0, 4}}, 12, false, false, 10},
        {"a better style beats a larger size once chosen", {{12}, {10, 1, 0}}, 12, true, false, 10},
        {"a larger size resets the score", {{10, 1, 0}, {12}}, 12, true, false, 12},
        {"only size 0 sets", {{0}}, 5, false, false, -1},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> records {header_record(c.sets, uint32_t(c.sets.size()))};
        // All descriptors use this one glyph record, so the size reported afterwards is what shows
        // which was chosen.
        records.push_back(glyph_record(standard_glyphs()));
        FontFile file(records);
        BitmapFontRenderer font;
        ASSERT_FALSE(font.open_font(file.path())) << c.label;
        // Here too true means failure. The last argument is the wanted depth: a 4-bit set of size
        // 12 is passed over for an 8-bit one of size 10.
        bool failed = font.select_size(c.size, c.italic, c.bold, 8);
        EXPECT_EQ(failed, c.expected < 0) << c.label;
        EXPECT_EQ(font.has_glyphs(), c.expected >= 0) << c.label;
        if (c.expected >= 0) {
            EXPECT_EQ(font.selected_size(), c.expected) << c.label;
        }
    }
}

TEST(BitmapFont, AFailedChoiceLeavesNoGlyphSet)
{
    FontFile file = standard_font();
    BitmapFontRenderer font;
    ASSERT_FALSE(font.open_font(file.path()));
    ASSERT_FALSE(font.select_size(12, false, false, 8));
    // The earlier success matters: the failed request for size 8 has to drop the set of 12 already
    // selected, not keep using it.
    EXPECT_TRUE(font.select_size(8, false, false, 8));
    EXPECT_FALSE(font.has_glyphs());
    // Starting from -1 shows that the metrics are really set to 0 and not just left alone.
    int32_t h = -1, a = -1;
    font.font_metrics(h, a);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(font.run_width(u"AB", 2), 0);
}

TEST(BitmapFont, DamagedGlyphRecordsAreRefused)
{
    Bytes bad_magic = glyph_record(standard_glyphs());
    bad_magic[0] = 'g';
    struct Case {
        const char* label;
        Bytes glyphs;
        uint8_t record;
    } cases[] = {
        {"a magic other than GLYT", bad_magic, 1},
        {"more entries than the record holds", glyph_record(standard_glyphs(), 300), 1},
        {"a record shorter than its own header", Bytes {'G', 'L', 'Y'}, 1},
        {"a record number past the file", glyph_record(standard_glyphs()), 7},
    };
    for (const auto& c : cases) {
        // The header is sound and points to the given record, so opening succeeds in each case and
        // the damage shows only when a size is selected. Record 7 does not exist in a file of two
        // records.
        SetSpec set {12};
        set.record = c.record;
        FontFile file({header_record({set}, 1), c.glyphs});
        BitmapFontRenderer font;
        ASSERT_FALSE(font.open_font(file.path())) << c.label;
        EXPECT_TRUE(font.select_size(12, false, false, 8)) << c.label;
        EXPECT_FALSE(font.has_glyphs()) << c.label;
    }
}

TEST(BitmapFont, RunsMeasureTheirAdvancesAndBearings)
{
    FontFile file = standard_font();
    BitmapFontRenderer font;
    ASSERT_FALSE(font.open_font(file.path()));
    ASSERT_FALSE(font.select_size(12, false, false, 8));
    struct Case {
        std::u16string text;
        // The three parts add up to the run's advance. A advances 5 (1 + 3 + 1) and B 3, so "AB"
        // gives 1 + 6 + 1 = 8. In "xAz" the characters at the ends have no glyph, so both bearings
        // are 0 and all 5 of A count as inner. U+0141 has the low byte 0x41 and measures like A.
        int32_t first, inner, last;
    } cases[] = {
        {u"A", 1, 3, 1},
        {u"AB", 1, 6, 1},
        {u"BA", 0, 7, 1},
        {u"xAz", 0, 5, 0},
        {u"zz", 0, 0, 0},
        // Only the low byte picks the glyph.
        {u"\u0141", 1, 3, 1},
        {u"D", 0, 2, 0},
    };
    for (const auto& c : cases) {
        int32_t first = -1, inner = -1, last = -1;
        font.measure_run(c.text.data(), int32_t(c.text.size()), first, inner, last);
        EXPECT_EQ(first, c.first) << int(c.text[0]);
        EXPECT_EQ(inner, c.inner) << int(c.text[0]);
        EXPECT_EQ(last, c.last) << int(c.text[0]);
    }
    int32_t h = 0, a = 0;
    font.font_metrics(h, a);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(a, 4);
}

// Ties a font file, a renderer with a selected set and a target together. The renderer is bound to
// the target's raw pixel pointer, so the pixel vector must not be resized and the object not
// copied after construction.
struct Drawn {
    FontFile file;
    BitmapFontRenderer font;
    Target target;
    explicit Drawn(SetSpec set = {12}, int32_t height = 8)
        : file(standard_font(set))
        , target(height)
    {
        EXPECT_FALSE(font.open_font(file.path()));
        // Asks for exactly the size the set has, so the choice cannot fail for being too large.
        EXPECT_FALSE(font.select_size(set.size, false, false, 8));
        font.bind_target(target.pixels.data(), Target::W, target.height, 8);
    }
    void draw(int32_t x, int32_t y, const std::u16string& text, bool underline = false)
    {
        font.draw_run(x, y, text.data(), int32_t(text.size()), underline);
    }
};

TEST(BitmapFont, GlyphPixelsAreCombinedIntoTheTarget)
{
    Drawn d;
    // This is where A draws its value 2, so the result is 0x40 | 2 = 0x42. B starts at column 5,
    // after A's advance.
    d.target.pixels[size_t(1 * Target::W + 2)] = 0x40; // ORed, not replaced
    d.draw(0, 0, u"AB");
    EXPECT_EQ(d.target.row(0), row_of({{5, 7}, {6, 8}}));
    EXPECT_EQ(d.target.row(1), row_of({{1, 1}, {2, 0x42}, {3, 3}, {5, 9}, {6, 10}}));
    EXPECT_EQ(d.target.row(2), row_of({{1, 4}, {2, 5}, {3, 6}}));
    EXPECT_EQ(d.font.background_index(), 0);
}

TEST(BitmapFont, GlyphsAreClippedToTheTarget)
{
    // Columns are clipped one by one, but rows are not: a glyph that does not fit below is left
    // out whole. A run starting at y -1 draws nothing, although A's pixels would fall on rows 0
    // and 1.
    struct Case {
        const char* label;
        // A's pixels begin one column after the run's x. At -2 they fall on columns -1 to 1 and
        // the first is lost; at 13 they fall on 14 to 16 and the last is lost. The skipped C still
        // advances 1, so the A after it starts at column 2.
        int32_t x, y;
        std::u16string text;
        std::vector<std::pair<int, std::vector<uint8_t>>> rows; // rows that are not blank
    } cases[] = {
        {"half outside the left edge: from the first visible column", -2, 0, u"A",
            {{1, row_of({{0, 2}, {1, 3}})}, {2, row_of({{0, 5}, {1, 6}})}}},
        {"past the right edge: cut at the last column", 13, 0, u"A",
            {{1, row_of({{14, 1}, {15, 2}})}, {2, row_of({{14, 4}, {15, 5}})}}},
        {"a glyph reaching below the bottom is skipped, the others drawn", 0, 0, u"CA",
            {{1, row_of({{2, 1}, {3, 2}, {4, 3}})}, {2, row_of({{2, 4}, {3, 5}, {4, 6}})}}},
        {"characters without a glyph draw and advance nothing", 0, 0, u"zzB",
            {{0, row_of({{0, 7}, {1, 8}})}, {1, row_of({{0, 9}, {1, 10}})}}},
        {"pixels outside their record are not drawn, the advance stays", 0, 0, u"DB",
            {{0, row_of({{2, 7}, {3, 8}})}, {1, row_of({{2, 9}, {3, 10}})}}},
        {"a run starting below the target draws nothing", 0, 9, u"AB", {}},
        {"a run above the target draws nothing", 0, -1, u"AB", {}},
        {"far to the left draws nothing", -40000, 0, u"AB", {}},
    };
    for (const auto& c : cases) {
        // Glyph pixels are ORed into the target, so each case needs a blank one.
        Drawn d;
        d.draw(c.x, c.y, c.text);
        // All rows are compared, including those expected blank, so a pixel written in the wrong
        // place fails as well.
        for (int32_t y = 0; y < d.target.height; ++y) {
            std::vector<uint8_t> expected(Target::W, 0);
            for (const auto& [row, pixels] : c.rows)
                if (row == y)
                    expected = pixels;
            EXPECT_EQ(d.target.row(y), expected) << c.label << ", row " << y;
        }
    }
}

TEST(BitmapFont, UnderlineRunsBelowTheBaselineInsideTheTarget)
{
    struct Case {
        const char* label;
        int32_t x, y;
        std::u16string text;
        // The row is y plus the ascent of 4 plus 2, so y 0 gives 6, y 1 gives 7, and y 2 gives 8,
        // just past the 8 rows. The end column is exclusive: "ABAB" is 16 wide, and from -3 it
        // covers columns 0 to 12.
        int32_t row, from, to; // row -1: none drawn
    } cases[] = {
        {"under the whole advance", 0, 0, u"AB", 6, 0, 8},
        {"cut at the left and right edges", -3, 1, u"ABAB", 7, 0, 13},
        {"the row past the bottom is not written", 0, 2, u"AB", -1, 0, 0},
        {"nothing for a run without glyphs", 0, 0, u"zz", -1, 0, 0},
    };
    for (const auto& c : cases) {
        Drawn d;
        d.draw(c.x, c.y, c.text, true);
        for (int32_t y = 0; y < d.target.height; ++y)
            for (int32_t x = 0; x < Target::W; ++x) {
                // The fixture's glyph pixels have small values, so 255 can only come from the
                // underline. A row of -1 matches no y, and then no pixel may be 255.
                bool under = y == c.row && x >= c.from && x < c.to;
                if (under)
                    EXPECT_EQ(d.target.at(x, y), 255) << c.label << " " << x << "," << y;
                else
                    EXPECT_NE(d.target.at(x, y), 255) << c.label << " " << x << "," << y;
            }
    }
}

TEST(BitmapFont, SlantLeansLowerRowsLeft)
{
    // Cell 6 high with slant 3: one pixel to the left every two rows, the
    // first after the top row; near the left edge the lean is cut off.
    SetSpec set {12};
    set.slant = 3;
    struct Case {
        int32_t x;
        // The shift is (row + 1) / 2 in whole numbers: 0, 1, 1, 2, 2 and so on to 4 at row 8. From
        // column 4 the glyph just reaches column 0; from column 1 it is cut from row 3 on.
        std::vector<int32_t> columns; // of each row of the tall glyph, -1 cut
    } cases[] = {
        {4, {4, 3, 3, 2, 2, 1, 1, 0, 0}},
        {1, {1, 0, 0, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        // The glyph is 9 rows high and would be skipped in the usual 8, so this target has 12.
        Drawn d(set, 12);
        d.draw(c.x, 0, u"C");
        // The glyph is one pixel wide with the value 11. A cut row has the column -1, which no x
        // equals, so it must be blank.
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < Target::W; ++x)
                EXPECT_EQ(d.target.at(x, y), x == c.columns[size_t(y)] ? 11 : 0)
                    << "x " << c.x << " at " << x << "," << y;
    }
}

TEST(BitmapFont, NothingIsDrawnWithoutATargetOrAnEightBitSet)
{
    SetSpec four {12};
    four.depth = 4;
    FontFile file = standard_font(four);
    BitmapFontRenderer font;
    ASSERT_FALSE(font.open_font(file.path()));
    // Asking for depth 4 makes the selection succeed, so the blank target is due to draw_run()
    // itself, which must not draw the underline either.
    ASSERT_FALSE(font.select_size(12, false, false, 4));
    Target t;
    font.bind_target(t.pixels.data(), Target::W, t.height, 8);
    font.draw_run(0, 0, u"AB", 2, true);
    EXPECT_EQ(t.pixels, std::vector<uint8_t>(t.pixels.size(), 0));

    Drawn d;
    // The renderer still has its glyph set but no target, so even a run that would otherwise be
    // visible must leave the old buffer alone.
    d.font.unbind_target();
    d.draw(0, 0, u"AB", true); // must not write anywhere
    EXPECT_EQ(d.target.pixels, std::vector<uint8_t>(d.target.pixels.size(), 0));
}

// A drawing context whose face 9 is a bitmap font file.
struct BitmapFaceWindow {
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    FontTable table;
    explicit BitmapFaceWindow(const String& font_path)
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 40, 30, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        // The table is filled before the context gets its address, and it is a member so that it
        // outlives the constructor.
        table.set_entry(9, font_path, true);
        dc.set_font_table(&table);
    }
    uint32_t at(int x, int y) const
    {
        return platform::window_surface(surface.window_handle())->pixel(x, y);
    }
};

// Index 10 gives 0xFF0AF505. The top byte is set because this window's at() returns the whole
// pixel, unmasked.
uint32_t palette_argb(uint8_t index)
{
    // The fixture palette: red = index, green = 255 - index, blue = index / 2.
    return 0xFF000000u | uint32_t(index) << 16 | uint32_t(255 - index) << 8 | uint32_t(index / 2);
}

TEST(BitmapFaceText, IsMeasuredAndDrawnInThePaletteColours)
{
    FontFile file = standard_font();
    BitmapFaceWindow w(file.path());
    w.dc.begin_draw(false);
    w.dc.set_font({14, FONT_UNDERLINE, 9}); // the 12-pixel set is the best fit
    Size size;
    EXPECT_TRUE(w.dc.measure_text(u"AB", 2, size));
    // The width is the sum of the advances, 5 + 3. The height of 6 is that of the chosen set, not
    // the requested 14, and splits into an ascent of 4 and a descent of 2.
    EXPECT_EQ(size.width, 8);
    EXPECT_EQ(size.height, 6);
    EXPECT_EQ(w.dc.font_ascent(), 4);
    EXPECT_EQ(w.dc.font_descent(), 2);
    EXPECT_EQ(w.dc.fit_text(u"AB", 2, 100), 0);
    w.dc.draw_text(u"AB", 2, {10, 5});
    w.dc.end_draw();
    EXPECT_EQ(w.dc.loaded_bitmap_face(), 9);
    EXPECT_EQ(w.dc.bitmap_font().selected_size(), 12);
    // A's top row one below the cell, B at the cell top, the underline at
    // ascent + 2; background pixels leave the window as it was.
    EXPECT_EQ(w.at(11, 6), palette_argb(1));
    EXPECT_EQ(w.at(13, 7), palette_argb(6));
    EXPECT_EQ(w.at(15, 5), palette_argb(7));
    EXPECT_EQ(w.at(16, 6), palette_argb(10));
    EXPECT_EQ(w.at(10, 5), 0xFFFFFFFFu);
    for (int x = 10; x < 18; ++x)
        EXPECT_EQ(w.at(x, 11), palette_argb(255)) << x;
    EXPECT_EQ(w.at(18, 11), 0xFFFFFFFFu);
}

TEST(BitmapFaceText, AFaceThatCannotLoadFallsBackToFaceOne)
{
    // A header without descriptors makes the opening fail. The good file opens, but its only set
    // of 12 is too large for the requested 8, so both kinds of failure are covered.
    FontFile broken({header_record({}, 0)});
    FontFile good = standard_font();
    struct Case {
        const char* label;
        String path;
        int8_t size;
    } cases[] = {
        {"a damaged file", broken.path(), 12},
        {"a missing file", path_from_utf8("/nonexistent/quil-face.pdb"), 12},
        {"no glyph set small enough", good.path(), 8},
    };
    for (const auto& c : cases) {
        BitmapFaceWindow w(c.path);
        w.dc.begin_draw(false);
        w.dc.set_font({c.size, 0, 9});
        Size size;
        EXPECT_TRUE(w.dc.measure_text(u"AB", 2, size)) << c.label;
        EXPECT_GT(size.width, 0) << c.label;
        // The context itself must now report face 1 instead of the requested 9, and the text above
        // must still have a width.
        EXPECT_EQ(w.dc.font().face, 1) << c.label;
        w.dc.end_draw();
    }
}

} // namespace
} // namespace quil
