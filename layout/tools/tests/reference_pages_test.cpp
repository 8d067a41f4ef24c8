// Reference pages: the first page of small fixture documents (a justified
// paragraph beside a poem, a table wider than the page, a book's text page
// with a picture of its image records) laid out by the page
// formatter with the real fonts that scripts/install-deps.sh installs,
// drawn by the page drawing and compared pixel by pixel with the PNG files
// kept in layout/tests/reference_pages. QUIL_WRITE_REFERENCE_PAGES=1 writes
// the files anew (after a deliberate change of what pages look like).
#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "layout/tests/memory_source.h"
#include "layout/tools/page_renderer.h"
#include "platform/gfx/png_io.h"
#include "testsupport/book_fixture.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace quil {
namespace {

constexpr int32_t W = 320, H = 240;

struct Reference {
    const char* name;
    std::u16string markup;
};

std::u16string poem()
{
    return u"<body><p align=justify>A justified paragraph spreads the free width of "
           u"every line but its last over the gaps between the words, so that the "
           u"lines end at the right edge.</p><p align=poetry>The first line of a verse "
           u"that runs on longer than the column is wide</p><p align=poetry>a short "
           u"line</p><p align=poetry>and the last line of the little poem, long enough "
           u"to wrap round</p></body>";
}

std::u16string wide_table()
{
    std::u16string row = u"<tr>";
    for (int c = 0; c < 8; ++c)
        row += u"<td>cell" + std::u16string(1, char16_t(u'A' + c)) + u"wide</td>";
    row += u"</tr>";
    return u"<body><p>Before the table.</p><table border=1>" + row + row + row
        + u"</table><p>After the table.</p></body>";
}

// A GIF of 96 x 64: a blue sky over a green field, a yellow sun in the sky
// and a brown house with a red door on the field.
test::Bytes landscape()
{
    constexpr int w = 96, h = 64;
    test::GifSpec spec;
    spec.width = w;
    spec.height = h;
    spec.palette = {120, 170, 230, 60, 150, 60, 240, 210, 40, 140, 90, 50, 200, 40, 40, 0, 0, 0,
        255, 255, 255, 0, 0, 0};
    spec.pixels.assign(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t c = y >= 40 ? 1 : 0;
            if ((x - 76) * (x - 76) + (y - 14) * (y - 14) <= 64)
                c = 2;
            if (x >= 20 && x < 52 && y >= 26 && y < 48)
                c = 3;
            if (x >= 32 && x < 40 && y >= 36 && y < 48)
                c = 4;
            spec.pixels[size_t(y) * w + x] = c;
        }
    }
    return test::make_gif(spec);
}

// A book of one text record and the picture as its first image record.
test::Bytes picture_book()
{
    test::BookBuilder b;
    b.text = "<body><p>A page of text with a picture of the book's own: the picture "
             "stands in the line <img recindex=1 align=middle> among the words, and "
             "the line is as high as the picture.</p><p>The text goes on below it "
             "with a second paragraph that fills the rest of the page.</p></body>";
    test::PdbImage image = b.image();
    // The record after the text becomes the book's first image.
    const uint32_t picture = uint32_t(image.records.size() - 1);
    image.records.back() = landscape();
    test::Bytes& head = image.records[0];
    head[108] = head[109] = 0;
    head[110] = uint8_t(picture >> 8);
    head[111] = uint8_t(picture);
    return image.build();
}

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Draws the renderer's current page and compares it with the reference of
// that name, or writes the reference when QUIL_WRITE_REFERENCE_PAGES is 1.
void expect_reference(PageRenderer& renderer, const char* name)
{
    const std::string path = std::string(QUIL_REFERENCE_PAGES) + "/" + name + ".png";
    const char* write = std::getenv("QUIL_WRITE_REFERENCE_PAGES");
    if (write && std::string(write) == "1") {
        ASSERT_TRUE(renderer.save_current(path));
        return;
    }
    ASSERT_TRUE(renderer.draw_current());
    const platform::Surface* drawn = renderer.surface();
    ASSERT_NE(drawn, nullptr);
    std::string bytes = read_bytes(path);
    platform::Surface expected;
    ASSERT_TRUE(platform::decode_png(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), expected))
        << path;
    ASSERT_EQ(expected.width(), W);
    ASSERT_EQ(expected.height(), H);
    uint32_t differ = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            differ += (drawn->row(y)[x] & 0xFFFFFF) != (expected.row(y)[x] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u) << "pixels that differ from " << path;
}

TEST(ReferencePages, FirstPagesMatchTheirPngFiles)
{
    const Reference references[] = {
        {"justified_poem", poem()},
        {"wide_table", wide_table()},
    };
    for (const Reference& r : references) {
        SCOPED_TRACE(r.name);
        test::MemorySource source(r.markup);
        PageRenderer renderer(W, H, false);
        std::string error;
        ASSERT_TRUE(renderer.open(source, nullptr, error)) << error;
        expect_reference(renderer, r.name);
    }
}

TEST(ReferencePages, BookPageWithPictureMatchesItsPngFile)
{
    const test::Bytes file = picture_book();
    auto database = std::make_unique<PdbReader>();
    ASSERT_TRUE(database->open_memory(file.data(), file.size()));
    BookFileReader book;
    ASSERT_EQ(
        book.open(std::move(database), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16), BOOK_OK);
    PageRenderer renderer(W, H, false);
    std::string error;
    ASSERT_TRUE(renderer.open(book, &book, error, "picture.prc")) << error;
    expect_reference(renderer, "picture_page");
}

} // namespace
} // namespace quil
