// BookLinkDocuments: how a page frame has the documents of its links made
// while the document manager does not open documents itself: a document
// the manager holds already is handed out again, and a file link opens its
// book as an e-book document entered in the manager. A file that cannot be
// opened or read is told to the user by the failure's own message (as the
// manager tells it), so that the frame does not tell it again.
//
// User-interface thread only.
#pragma once

#include "browser/page_frame.h"

#include <cstdint>

namespace quil {

// The message of a book or database that could not be opened, by the
// failure code: 5023 bad version, 5041 record size, 5025 corrupted, 5034
// memory, 5032 a newer reader needed, 5035 not found for any other.
uint32_t book_failure_message(int32_t code);

class BookLinkDocuments : public FrameDocuments {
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
    DocumentManager& m_manager;
    FrameController& m_controller;
};

} // namespace quil
