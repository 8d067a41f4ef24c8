// The reader controller's list widgets for its frames' list pages.
#include "readerctl/frame_list_widgets.h"

#include "layout/frame_content.h"
#include "readerctl/lookup_list_page.h"
#include "readerctl/record_list_page.h"

namespace quil {

std::unique_ptr<LookupListPage> FrameListWidgets::make_lookup_list(PageFrame& frame)
{
    return make_lookup_list_page(m_controller, frame);
}

std::unique_ptr<RecordListPage> FrameListWidgets::make_record_list_page(
    PageFrame& frame, int32_t kind)
{
    if (kind != FRAME_CONTENT_WORD_LIST && kind != FRAME_CONTENT_SEARCH_HISTORY)
        return nullptr;
    return std::make_unique<RecordListContent>(frame, kind);
}

} // namespace quil
