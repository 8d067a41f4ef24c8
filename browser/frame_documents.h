// ControllerMessages: the message sink of a reading session over the
// controller of its main frame: the document manager's failure messages
// shown as message boxes with no caption, in the error style or as an
// OK/Cancel question.
//
// User-interface thread only.
#pragma once

#include "browser/document_manager.h"
#include "browser/page_frame.h"
#include "core/text/text_boundary.h"

#include <cstdint>

namespace quil {

class ControllerMessages : public MessageSink {
public:
    // The controller must outlive this object.
    explicit ControllerMessages(FrameController& controller)
        : m_controller(controller)
    {
    }

    bool show(uint32_t string_id, bool ask) override
    {
        return m_controller.message_box(
            NO_CAPTION, string_id, ask ? MESSAGE_QUESTION : MESSAGE_ERROR);
    }
    void show_failure(uint32_t string_id, const String& text) override
    {
        const SharedWString shown = shared_of(utf16_of(text));
        (void)m_controller.message_box_with_text(
            NO_CAPTION, string_id, MESSAGE_ERROR, &shown, 1); // OK is its only answer
    }

private:
    FrameController& m_controller;
};

} // namespace quil
