// The reader controller's list widgets for its frames' list pages.
#include "readerctl/frame_list_widgets.h"

#include "readerctl/lookup_list_page.h"

namespace quil {

std::unique_ptr<LookupListPage> FrameListWidgets::make_lookup_list(PageFrame& frame)
{
    return make_lookup_list_page(m_controller, frame);
}

} // namespace quil
