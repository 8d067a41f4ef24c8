// The reader controller's list widgets for its frames' list pages.
#include "readerctl/frame_list_widgets.h"

#include "layout/frame_content.h"
#include "readerctl/entry_list_elements.h"
#include "readerctl/lookup_list_page.h"

namespace quil {

// Chooses the concrete list page for a frame and hands it the window's controller. The lookup list
// comes from its own factory function, while record lists are picked by content kind.
std::unique_ptr<LookupListPage> FrameListWidgets::make_lookup_list(PageFrame& frame)
{
    return make_lookup_list_page(m_controller, frame);
}

std::unique_ptr<RecordListPage> FrameListWidgets::make_record_list_page(
    PageFrame& frame, int32_t kind)
{
    if (kind == FRAME_CONTENT_WORD_LIST)
        return std::make_unique<WordListElement>(&m_controller, frame);
    if (kind == FRAME_CONTENT_SEARCH_HISTORY)
        return std::make_unique<SearchHistoryElement>(&m_controller, frame);
    // No other kind has a record list page, so callers have to test for null.
    return nullptr;
}

} // namespace quil
