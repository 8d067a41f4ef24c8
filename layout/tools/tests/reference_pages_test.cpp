// Reference pages: the first page of small fixture documents (a justified
// paragraph beside a poem, a table wider than the page) laid out by the page
// formatter with the real fonts that scripts/install-deps.sh installs,
// drawn by the page drawing and compared pixel by pixel with the PNG files
// kept in layout/tests/reference_pages. QUIL_WRITE_REFERENCE_PAGES=1 writes
// the files anew (after a deliberate change of what pages look like).
#include "layout/tests/memory_source.h"
#include "layout/tools/page_renderer.h"
#include "platform/gfx/png_io.h"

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

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReferencePages, FirstPagesMatchTheirPngFiles)
{
    const Reference references[] = {
        {"justified_poem", poem()},
        {"wide_table", wide_table()},
    };
    const char* write = std::getenv("QUIL_WRITE_REFERENCE_PAGES");
    for (const Reference& r : references) {
        SCOPED_TRACE(r.name);
        test::MemorySource source(r.markup);
        PageRenderer renderer(W, H, false);
        std::string error;
        ASSERT_TRUE(renderer.open(source, nullptr, error)) << error;
        const std::string path = std::string(QUIL_REFERENCE_PAGES) + "/" + r.name + ".png";
        if (write && std::string(write) == "1") {
            ASSERT_TRUE(renderer.save_current(path));
            continue;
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
}

} // namespace
} // namespace quil
