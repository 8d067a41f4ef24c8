// The notification area of the tests.
#include "platform/ui/tray_fake.h"

#include "platform/loop/event_loop.h"

namespace quil::platform {

// Installs itself as the tray backend on construction and turns the tray's calls into log words
// and a saved menu that a test can read back.
FakeTray::FakeTray()
{
    set_tray_backend(this);
}

FakeTray::~FakeTray()
{
    // Another backend may have taken the place since construction; clearing it unasked would leave
    // that one cut off.
    if (tray_backend() == this)
        set_tray_backend(nullptr);
}

bool FakeTray::shown(const TrayEntry&)
{
    m_log.push_back("add");
    return true;
}

bool FakeTray::changed(const TrayEntry&)
{
    m_log.push_back("modify");
    return true;
}

void FakeTray::removed(const TrayEntry&)
{
    m_log.push_back("delete");
}

void FakeTray::menu_changed(const TrayEntry&, const std::vector<TrayMenuItem>& items)
{
    m_menu = items;
}

void FakeTray::restart()
{
    tray_entries_lost();
}

bool FakeTray::click(WindowHandle window, uint32_t id, uint32_t mouse_message)
{
    for (const TrayEntry& e : tray_entries())
        if (e.window == window && e.id == id)
            return post_message(window, e.callback_message, id, intptr_t(mouse_message));
    return false;
}

} // namespace quil::platform
