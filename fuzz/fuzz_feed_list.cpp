// Fuzz target: arbitrary bytes as a news feed turned into the feeds view's
// list document. Whenever a list is made it must load as a content list
// (every feed text escaped), with four fields an item and no cell longer
// than 255 units or ending in half a surrogate pair; nothing may crash or
// hang.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "fuzz/fuzz_memory_file.h"
#include "platform/ui/window_system.h"
#include "shell/content_list_view.h"
#include "shell/feed_list.h"

namespace {

using namespace quil;
using namespace quil::platform;

struct FeedOwnerForFuzz : ContentListOwner {
    WindowHandle window = nullptr;
    WindowHandle owner_window() const override { return window; }
};

ListViewColumn g_feed_columns[] = {
    {0, 5408, u"title", 250, true, 0, nullptr},
    {1, 5405, u"description", 250, true, 0, nullptr},
    {2, 5409, u"link", 150, true, 0, nullptr},
    {3, 5398, u"pubDate", 90, true, 0, nullptr},
};

String feed_fuzz_path(const std::string& path)
{
    String p(path.c_str(), CODEPAGE_UTF8);
    p.select_all();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quil::fuzz::MemoryFile feed("feed");
    static quil::fuzz::MemoryFile list_file("feed-list");
    static WindowHandle view = nullptr;
    if (!view) {
        WindowClass cls;
        cls.name = "FuzzFeedListView";
        cls.proc = def_window_proc;
        (void)register_class(cls);
        view = create_window("FuzzFeedListView", "", WS_VISIBLE, 0, 0, 700, 300, nullptr, nullptr);
    }
    const std::string path = feed.hold(data, size);
    if (path.empty() || !view)
        return 0;
    std::string document;
    if (!feed_list_document(feed_fuzz_path(path), document))
        return 0;
    const std::string list_path
        = list_file.hold(reinterpret_cast<const uint8_t*>(document.data()), document.size());
    if (list_path.empty())
        return 0;
    FeedOwnerForFuzz owner;
    owner.window = view;
    ContentListView list(owner);
    if (!list.create(view))
        return 0;
    list.set_columns(g_feed_columns, int32_t(std::size(g_feed_columns)));
    if (!list.load_xml(feed_fuzz_path(list_path), String(u"Item")))
        std::abort();
    for (int32_t row = 0; row < list.row_count(); ++row)
        for (int32_t column = 0; column < int32_t(std::size(g_feed_columns)); ++column) {
            const std::u16string text = list_view_item_text(list.window(), row, column);
            if (text.size() > CELL_TEXT_LIMIT
                || (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF))
                std::abort();
        }
    return 0;
}
