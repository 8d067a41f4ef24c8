// The notification area's entries.
#include "platform/ui/tray.h"

#include <algorithm>

namespace quil::platform {

namespace {

// Entries and menus are separate lists, both keyed by window and identifier. A menu can therefore
// be set before its entry is added and survives the entry's removal.
struct TrayState {
    TrayBackend* backend = nullptr;
    std::vector<TrayEntry> entries;
    std::vector<std::pair<TrayEntry, std::vector<TrayMenuItem>>> menus;
};

// The state is built on the first call, so it does not depend on the order in which static objects
// are initialised.
TrayState& tray()
{
    static TrayState state;
    return state;
}

// Returns end() when nothing matches. Adding or erasing entries invalidates the result.
std::vector<TrayEntry>::iterator find_entry(WindowHandle window, uint32_t id)
{
    auto& entries = tray().entries;
    return std::find_if(entries.begin(), entries.end(),
        [&](const TrayEntry& e) { return e.window == window && e.id == id; });
}

std::u16string tip_of(const NotifyIconData& data)
{
    // Without a terminator the search stops at the array's end and all 64 units are taken.
    const char16_t* end = std::find(data.tip, data.tip + TRAY_TIP_LENGTH, u'\0');
    return std::u16string(data.tip, end);
}

// Unflagged fields keep their value, which for a new entry is the default.
void apply(TrayEntry& entry, const NotifyIconData& data)
{
    if (data.flags & NIF_MESSAGE)
        entry.callback_message = data.callback_message;
    if (data.flags & NIF_ICON)
        entry.icon = data.icon;
    if (data.flags & NIF_TIP)
        entry.tip = tip_of(data);
}

// The pointer leads into the stored list and holds only until set_tray_menu next changes it.
const std::vector<TrayMenuItem>* menu_of(WindowHandle window, uint32_t id)
{
    for (const auto& m : tray().menus)
        if (m.first.window == window && m.first.id == id)
            return &m.second;
    return nullptr;
}

} // namespace

void set_tray_backend(TrayBackend* backend)
{
    TrayState& t = tray();
    if (t.backend == backend)
        return;
    // The old backend hears of each removal before the list is cleared. The new one starts empty,
    // so windows must add their entries again; menus are kept.
    if (t.backend)
        for (const TrayEntry& e : t.entries)
            t.backend->removed(e);
    t.entries.clear();
    t.backend = backend;
}

TrayBackend* tray_backend()
{
    return tray().backend;
}

bool shell_notify_icon(uint32_t action, const NotifyIconData& data)
{
    TrayState& t = tray();
    if (!t.backend || !data.window)
        return false;
    auto it = find_entry(data.window, data.id);
    switch (action) {
    case NIM_ADD: {
        if (it != t.entries.end())
            return false;
        TrayEntry entry;
        entry.window = data.window;
        entry.id = data.id;
        apply(entry, data);
        // The entry is stored only once the backend accepts it, so a refused add can be tried
        // again.
        if (!t.backend->shown(entry))
            return false;
        // Must come before the push_back, which moves the entry's contents away.
        if (const std::vector<TrayMenuItem>* items = menu_of(entry.window, entry.id))
            t.backend->menu_changed(entry, *items);
        t.entries.push_back(std::move(entry));
        return true;
    }
    case NIM_MODIFY:
        if (it == t.entries.end())
            return false;
        // The stored entry changes even when the backend then returns false.
        apply(*it, data);
        return t.backend->changed(*it);
    case NIM_DELETE:
        if (it == t.entries.end())
            return false;
        // The backend gets a reference to the stored entry, so erasing has to come second.
        t.backend->removed(*it);
        t.entries.erase(it);
        return true;
    default:
        return false;
    }
}

void set_tray_menu(WindowHandle window, uint32_t id, const std::vector<TrayMenuItem>& items)
{
    TrayState& t = tray();
    auto& menus = t.menus;
    // Dropping the old menu first leaves at most one per entry.
    menus.erase(std::remove_if(menus.begin(), menus.end(),
                    [&](const auto& m) { return m.first.window == window && m.first.id == id; }),
        menus.end());
    if (!items.empty()) {
        TrayEntry key;
        key.window = window;
        key.id = id;
        menus.emplace_back(key, items);
    }
    // An entry already shown gets the new items at once, including an empty list.
    auto it = find_entry(window, id);
    if (t.backend && it != t.entries.end())
        t.backend->menu_changed(*it, items);
}

void tray_entries_lost()
{
    // The backend gets no removed calls. Menus stay, so the next NIM_ADD passes them on again.
    tray().entries.clear();
}

std::vector<TrayEntry> tray_entries()
{
    return tray().entries;
}

} // namespace quil::platform
