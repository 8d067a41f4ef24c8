// Fuzz target: arbitrary bytes as an XML list of a content view, loaded into
// a content list on a headless window, every row's cells written and drawn,
// the rows sorted by every column both ways, searched by a field and by all
// of them, a rating set, and the list loaded again over the first. Nothing
// may crash, hang, or show a cell text longer than 255 units or ending in
// half a surrogate pair.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "fuzz/fuzz_memory_file.h"
#include "platform/ui/window_system.h"
#include "shell/content_list_view.h"

namespace {

using namespace quil;
using namespace quil::platform;

struct ListOwnerForFuzz : ContentListOwner {
    WindowHandle window = nullptr;
    WindowHandle owner_window() const override { return window; }
};

ListViewColumn g_fuzz_columns[] = {
    {0, 5395, u"Name", 150, true, 0, nullptr},
    {1, 5272, u"Author", 100, true, 0, nullptr},
    {2, 5120, u"Rating", 90, true, 7, nullptr},
    {3, 5392, u"FileSize", 60, true, 5, nullptr},
    {4, 5274, u"Date", 80, true, 3, nullptr},
    {5, 5399, u"Minutes", 80, true, 2, nullptr},
    {6, 5402, u"Price", 60, true, 4, nullptr},
    {7, 5400, u"Count", 40, true, 1, nullptr},
};

void check_list_cells(ContentListView& list)
{
    const int32_t rows = list.row_count();
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < int32_t(std::size(g_fuzz_columns)); ++column) {
            const std::u16string text = list_view_item_text(list.window(), row, column);
            if (text.size() > CELL_TEXT_LIMIT
                || (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF))
                std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quil::fuzz::MemoryFile file("content-list");
    static WindowHandle view = nullptr;
    if (!view) {
        WindowClass cls;
        cls.name = "FuzzContentListView";
        cls.proc = def_window_proc;
        (void)register_class(cls);
        view = create_window(
            "FuzzContentListView", "", WS_VISIBLE, 0, 0, 700, 300, nullptr, nullptr);
    }
    std::string path = file.hold(data, size);
    if (path.empty() || !view)
        return 0;
    String p(path.c_str(), CODEPAGE_UTF8);
    p.select_all();
    ListOwnerForFuzz owner;
    owner.window = view;
    ContentListView list(owner);
    if (!list.create(view))
        return 0;
    list.move(0, 0, 700, 300);
    list.set_today(20000);
    list.set_columns(g_fuzz_columns, int32_t(std::size(g_fuzz_columns)));
    if (!list.load_xml(p, String(u"Item")))
        return 0;
    check_list_cells(list);
    for (int32_t column = 0; column < int32_t(std::size(g_fuzz_columns)); ++column) {
        list.sort(column, true);
        list.sort(column, false);
    }
    (void)invalidate_rect(view, nullptr, true);
    paint_pending_windows();
    (void)list.search(String(u"a"), u"Name");
    (void)list.search(String(u"e"), nullptr);
    (void)list.search(String(u""), nullptr);
    if (list.item_count() > 0) {
        list.item(0)->set_integer(String(u"Rating"), 3);
        list.item(0)->set_text(String(u"Author"), String(u"x & y"));
    }
    (void)list.total_size();
    check_list_cells(list);
    // A second load over the first: the same bytes again.
    (void)list.load_xml(p, String(u"item"));
    check_list_cells(list);
    return 0;
}
