// The address dialog (dialog 147, "Open RSS Feed"): one line for a web
// address, with OK and Cancel. The main frame's "Open URL..." runs it over
// the main window and sends the eBookstore's page to the address; the
// feeds view's own use of it shows the check box "Add to my eNews Library"
// and the Browse button, hidden here. User-interface thread.
#pragma once

#include "core/text/string.h"
#include "platform/ui/kit/modal_dialog.h"

#include <cstdint>

namespace quil {

// The dialog's controls (dialog DIALOG_FEED_URL of the resources).
inline constexpr uint32_t FEED_URL_PROMPT = 1092;
inline constexpr uint32_t FEED_URL_EDIT = 1032;
inline constexpr uint32_t FEED_URL_ADD_TO_LIBRARY = 1030;
inline constexpr uint32_t FEED_URL_BROWSE = 1031;

class FeedUrlDialog : public platform::ModalDialog {
public:
    FeedUrlDialog();

    void on_init() override;
    // The address typed and the check box's state; the dialog ends only
    // with an address.
    bool on_ok() override;

    const String& address() const { return m_address; }
    bool add_to_library() const { return m_add_to_library; }

private:
    String m_address;
    bool m_add_to_library = false;
};

} // namespace quil
