// Hostile documents end in bounded time and memory with sensible lines: a
// table of 10,000 columns, a word of a million characters, 100,000 nested
// inline elements and a picture of 65535 x 65535 pixels are laid into a
// column with fixed metrics, and their lines lose no text and stay inside
// the column.
#include "layout/tests/memory_source.h"
#include "layout/tests/outside/content_words.h"
#include "layout/tests/outside/line_checks.h"
#include "layout/text_measure.h"
#include "layout/tools/column_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

std::u16string repeat(const std::u16string& piece, size_t n)
{
    std::u16string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

TEST(BadInput, HostileDocumentsGiveSensibleLines)
{
    struct Case {
        const char* what;
        std::u16string markup;
        size_t min_lines;
    } cases[] = {
        {"a table of 10,000 columns",
            u"<body><p>before</p><table><tr>" + repeat(u"<td>cell</td>", 10000)
                + u"</tr></table><p>after</p>",
            2},
        {"a word of a million characters", u"<body><p>" + repeat(u"a", 1000000) + u"</p>",
            1000000 / 50},
        {"100,000 nested inline elements",
            u"<body><p>" + repeat(u"<b>", 100000) + u"deep text" + repeat(u"</b>", 100000)
                + u" after</p>",
            1},
        {"a picture of 65535 x 65535 pixels",
            u"<body><p>see <img width=65535 height=65535 src=huge.png> here</p>", 1},
    };
    for (const Case& c : cases) {
        test::MemorySource source(c.markup);
        FixedMeasure measure;
        std::vector<ColumnLine> lines;
        uint32_t columns = 0;
        std::string error;
        ASSERT_TRUE(lay_out_column(source, measure, 400, 600, 100000, lines, columns, error))
            << c.what << ": " << error;
        EXPECT_GE(lines.size(), c.min_lines) << c.what;
        test::LineCheck check = test::check_lines(lines, test::content_words(source), 400, 600);
        for (const std::string& p : check.problems)
            ADD_FAILURE() << c.what << ": " << p;
    }
}

} // namespace
} // namespace quil
