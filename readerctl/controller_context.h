// The book reader's context in the reader session: what a book asks of its
// owner goes to the controller of the session's main window. Its message
// boxes show there; a notice is a flash over the page for a few seconds, and
// the wait message of a book whose tables load from slow media is a flash
// that stays until the load ends.
//
// The shell keeps one for its reader sessions and lends it to each
// session's document manager; the books opened keep it for their life, so
// it outlives every session: it is attached to the main controller of the
// session made and detached when that session closes. Detached, nothing is
// shown and questions answer no.
// User-interface thread only.
#pragma once

#include "bookfile/reader_context.h"

namespace quil {

class ReaderController;

class ControllerContext final : public ReaderContext {
public:
    ControllerContext() = default;
    ControllerContext(const ControllerContext&) = delete;
    ControllerContext& operator=(const ControllerContext&) = delete;
    ~ControllerContext() override { attach(nullptr); }

    // The controller shown through from now on (none: detached); a wait
    // shown through the one before is taken down.
    void attach(ReaderController* controller);
    bool attached() const { return m_controller != nullptr; }

    bool message_box(int32_t string_id, bool question) override;
    bool show_message(const String& text, bool question) override;
    bool message_box_with_text(int32_t string_id, const String& text) override;
    // A flash over the page that a timer takes down.
    void show_notice(int32_t string_id) override;
    void show_wait(int32_t string_id) override;
    void hide_wait() override;

private:
    ReaderController* m_controller = nullptr;
    bool m_waiting = false;
};

} // namespace quil
