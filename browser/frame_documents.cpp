// Documents of a frame's links, opened by the document manager, its
// failure messages shown through the frame's controller.
#include "browser/frame_documents.h"

namespace quil {

Ref<PageDocument> BookLinkDocuments::get_document(
    const OebLink& link, const OebLink& referrer, bool& reported)
{
    return m_manager.get_document(link, referrer, reported, this);
}

void BookLinkDocuments::show_message(
    uint32_t message_id, const SharedWString* arguments, uint32_t count)
{
    if (count == 0)
        m_controller.message_box(NO_CAPTION, message_id, MESSAGE_ERROR);
    else
        m_controller.message_box_with_text(NO_CAPTION, message_id, MESSAGE_ERROR, arguments, count);
}

} // namespace quil
