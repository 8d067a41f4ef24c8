// A notification area for tests: it shows every entry, records what was
// done to it, and can play the desktop (a click on an entry, a restart of
// the tray that loses every entry).
#pragma once

#include "platform/ui/tray.h"

#include <string>
#include <vector>

namespace quil::platform {

class FakeTray : public TrayBackend {
public:
    // Installs itself as the tray backend; the destructor takes it away.
    FakeTray();
    ~FakeTray() override;
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

    bool shown(const TrayEntry& entry) override;
    bool changed(const TrayEntry& entry) override;
    void removed(const TrayEntry& entry) override;
    void menu_changed(const TrayEntry& entry, const std::vector<TrayMenuItem>& items) override;

    // "add", "modify" and "delete", in order.
    const std::vector<std::string>& log() const { return m_log; }
    void clear_log() { m_log.clear(); }
    const std::vector<TrayMenuItem>& menu() const { return m_menu; }
    // The desktop's tray restarted: every entry is gone.
    void restart();
    // Posts the entry's mouse message to its window, as a click does.
    bool click(WindowHandle window, uint32_t id, uint32_t mouse_message);

private:
    std::vector<std::string> m_log;
    std::vector<TrayMenuItem> m_menu;
};

} // namespace quil::platform
