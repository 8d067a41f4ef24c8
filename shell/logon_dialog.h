// LogonDialog: the page of the sign-in wizard that asks for the user name
// and password of a store. The web-service client runs it on the
// user-interface thread when a sign-in needs an account; it gives the store
// chosen with the typed user name and password, or, after "Forgot
// password ?", the store's forgotten-password page to show.
#pragma once

#include "platform/ui/kit/modal_dialog.h"
#include "services/retailer_record.h"

#include <optional>
#include <vector>

namespace quil {

class LogonDialog : public platform::WizardPage {
public:
    // stores: the list's records in order; chosen: the store to preselect
    // (none: the current one is not forced).
    LogonDialog(std::vector<RetailerRecord> stores, const RetailerRecord* chosen,
        const String& message, bool allow_store_choice);

    void on_init() override;
    bool on_activate() override;
    bool on_next() override;
    void on_command(uint32_t id) override;

    // After a confirmed run: the store chosen, with the typed account.
    const std::optional<RetailerRecord>& chosen_store() const { return m_chosen; }
    const String& forgotten_password_address() const { return m_forgotten; }

private:
    std::vector<RetailerRecord> m_stores;
    std::optional<RetailerRecord> m_chosen;
    String m_message;
    String m_forgotten;
    bool m_allow_choice;
};

// Runs the dialog as the only page of a sheet over owner; true when the
// user confirmed.
bool run_logon_dialog(platform::WindowHandle owner, LogonDialog& dialog);

} // namespace quil
