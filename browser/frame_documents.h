// BookLinkDocuments: how a page frame has the documents of its links made:
// by the document manager (DocumentManager::get_document), the failure
// messages of a book that cannot be opened or read shown as error boxes of
// the frame's controller, so that the frame does not tell them again.
//
// User-interface thread only.
#pragma once

#include "browser/page_frame.h"

#include <cstdint>

namespace quil {

class BookLinkDocuments : public FrameDocuments, private DocumentMessageHost {
public:
    // Both must outlive this object; the controller shows the messages.
    BookLinkDocuments(DocumentManager& manager, FrameController& controller)
        : m_manager(manager)
        , m_controller(controller)
    {
    }

    Ref<PageDocument> get_document(
        const OebLink& link, const OebLink& referrer, bool& reported) override;

private:
    void show_message(uint32_t message_id, const SharedWString* arguments, uint32_t count) override;

    DocumentManager& m_manager;
    FrameController& m_controller;
};

} // namespace quil
