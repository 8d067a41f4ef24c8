// Every book and page of the fuzz corpora (books, markup, text files and
// the layout's own inputs, taken as HTML) is paged and drawn to its end and
// back to its first page without a crash or a hang, and the active items of
// every page it shows are built and take the focus in turn.
#include "layout/tools/page_renderer.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quil {
namespace {

namespace fs = std::filesystem;

// The current page's items: each has something to do and a region within
// its bounds, and the focus goes to each of them and stops at the last.
void check_active_items(PageFormatter& f, uint32_t& seen)
{
    ActiveItemList* items = nullptr;
    ASSERT_TRUE(f.current_page(items));
    const int32_t count = int32_t(items->count());
    seen += uint32_t(count);
    for (int32_t i = 0; i < count; ++i) {
        const ActiveItem& item = (*items)[uint32_t(i)];
        EXPECT_TRUE(item.action || item.control);
        Rect shape;
        item.region.bounds(shape);
        EXPECT_EQ(shape, item.bounds);
        f.set_focused_item(i, false, false);
        EXPECT_EQ(f.focused_item(), i);
    }
    f.set_focused_item(count + 5, false, false);
    EXPECT_EQ(f.focused_item(), count - 1);
    f.set_focused_item(-1, false, false);
}

TEST(FormatCorpora, EveryFileFormatsToItsEndAndBack)
{
    const fs::path corpora = QUIL_FUZZ_CORPORA;
    const fs::path scratch = test::scratch_path("format-corpora");
    fs::create_directories(scratch);
    struct Set {
        const char* folder;
        const char* extension;
    } sets[] = {{"book", ".pdb"}, {"book_navigation", ".pdb"}, {"markup_html", ".html"},
        {"text_file", ".txt"}, {"layout", ".html"}};
    uint32_t files = 0, items_seen = 0;
    for (const Set& set : sets) {
        if (!fs::is_directory(corpora / set.folder))
            continue;
        for (const auto& entry : fs::directory_iterator(corpora / set.folder)) {
            SCOPED_TRACE(entry.path().string());
            const fs::path copy = scratch / (entry.path().filename().string() + set.extension);
            fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
            ColumnInput input;
            std::string error;
            if (!input.open(copy.string(), error))
                continue; // a damaged book is refused with a message
            ++files;
            PageRenderer renderer(240, 160, true);
            if (!renderer.open(*input.source(), input.book(), error)) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            PageFormatter& f = renderer.formatter();
            const uint32_t bound = f.total_length() + 2;
            uint32_t pages = 0;
            for (; pages < bound; ++pages) {
                EXPECT_TRUE(renderer.draw_current());
                check_active_items(f, items_seen);
                if (!f.can_move(MOVE_NEXT) || !f.move(MOVE_NEXT))
                    break;
            }
            EXPECT_LT(pages, bound);
            uint32_t back = 0;
            for (; back < bound && f.can_move(MOVE_PREVIOUS); ++back)
                if (!f.move(MOVE_PREVIOUS))
                    break;
            EXPECT_LT(back, bound);
            EXPECT_EQ(f.current_page_offset(), f.first_page_offset());
            EXPECT_TRUE(f.go_to_page(-1));
        }
    }
    EXPECT_GT(files, 10u);
    EXPECT_GT(items_seen, 0u); // the corpora's pages have links
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

} // namespace
} // namespace quil
