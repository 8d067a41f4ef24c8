// The status-notifier tray over libayatana-appindicator3. Pictures reach
// the tray host as PNG files in a folder of the user's own (mode 0700)
// under the runtime folder, named after their pixels, so that a picture
// shown again is the same icon to the host.
#include "platform/ui/gtk/tray_indicator.h"

#include "platform/gfx/png_io.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/gtk/backend_gtk.h"

#ifdef QUIL_HAVE_INDICATOR
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#endif

namespace quil::platform {

#ifdef QUIL_HAVE_INDICATOR

namespace {

// Shows tray entries as desktop indicators. indicator_tray() hands out its one tray object only
// while GTK's display runs and the watcher name has an owner on the session bus. shown() builds an
// indicator with picture, title and empty menu and keeps it under window and id; changed(),
// menu_changed() and removed() then find it by that key and do nothing for an unknown one. A
// chosen menu item comes back as a message posted to the entry's window.
constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr uint32_t WM_COMMAND_MESSAGE = 0x0111;

// Asks the session bus whether a status-notifier host listens. Without a
// session bus nothing is started to find one.
bool watcher_running()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return false;
    GError* error = nullptr;
    // The connection is shared within the process; the unref at the end gives back only the
    // reference taken here.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The question goes to the bus itself, so asking does not start a watcher. The call blocks,
    // for 500 ms at most, and a timeout counts as no watcher.
    GVariant* reply
        = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", WATCHER),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
    bool owned = false;
    if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        owned = has != FALSE;
        g_variant_unref(reply);
    }
    // Does nothing when the call succeeded and left error null.
    g_clear_error(&error);
    g_object_unref(bus);
    return owned;
}

std::string icon_folder()
{
    // An unset and an empty variable both lead to /tmp, where another user may already have made a
    // folder of this name; hence the check after mkdir, whose own result is ignored because the
    // folder usually exists.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime ? runtime : "/tmp";
    std::string folder = base + "/quillstone-tray-" + std::to_string(getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat st { };
    // The folder must be the user's own and closed to others.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()
        || (st.st_mode & 0077) != 0)
        return std::string();
    return folder;
}

// The picture's name: a hash of its pixels.
std::string icon_name(const Surface& s)
{
    // Each byte is xored in and followed by a multiplication, low byte first: 0x11223344 goes in
    // as 44, 33, 22, 11.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    // The size goes in before the pixels, so a 2x8 and a 4x4 picture with equal pixel data get
    // different names.
    mix(uint32_t(s.width()));
    mix(uint32_t(s.height()));
    for (int32_t i = 0; i < s.width() * s.height(); ++i)
        mix(s.data()[i]);
    char text[40];
    // Always 26 characters, the prefix of 10 and 16 zero-padded hex digits, which fits the buffer.
    std::snprintf(text, sizeof text, "quil-tray-%016llx", static_cast<unsigned long long>(h));
    return text;
}

// What a menu item needs to report its choice. Each item owns a copy, so it does not depend on the
// TrayEntry outliving the call that built the menu.
struct MenuCommand {
    WindowHandle window;
    uint32_t command;
};

void on_item(GtkMenuItem*, gpointer data)
{
    auto* c = static_cast<MenuCommand*>(data);
    post_message(c->window, WM_COMMAND_MESSAGE, c->command, 0);
}

// GObject calls this when the signal's closure goes away, so the records of a replaced menu are
// freed along with its items.
void free_command(gpointer data, GClosure*)
{
    delete static_cast<MenuCommand*>(data);
}

class IndicatorTray : public TrayBackend {
public:
    bool shown(const TrayEntry& entry) override
    {
        // Looked up once and kept; after a failure it stays empty and the next shown() tries
        // again.
        if (m_folder.empty())
            m_folder = icon_folder();
        if (m_folder.empty())
            return false;
        std::string name = picture(entry);
        std::string id = "quillstone-reader-" + std::to_string(entry.id);
        // The host gets the picture's name without ".png" and finds the file through the folder
        // given as icon path.
        AppIndicator* indicator = app_indicator_new_with_path(
            id.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, m_folder.c_str());
        if (!indicator)
            return false;
        std::string tip = utf8(entry.tip);
        app_indicator_set_title(indicator, tip.c_str());
        Shown& s = m_shown[key(entry)];
        s.indicator = indicator;
        // The host shows nothing without a menu.
        set_menu(s, entry, {});
        // A new indicator starts passive, so it appears only here, with its menu already in place.
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        return true;
    }
    bool changed(const TrayEntry& entry) override
    {
        auto it = m_shown.find(key(entry));
        if (it == m_shown.end())
            return false;
        std::string name = picture(entry);
        std::string tip = utf8(entry.tip);
        app_indicator_set_icon_full(it->second.indicator, name.c_str(), tip.c_str());
        return true;
    }
    void removed(const TrayEntry& entry) override
    {
        auto it = m_shown.find(key(entry));
        if (it == m_shown.end())
            return;
        app_indicator_set_status(it->second.indicator, APP_INDICATOR_STATUS_PASSIVE);
        // Drops the reference from app_indicator_new_with_path, which the map entry held.
        g_object_unref(it->second.indicator);
        m_shown.erase(it);
    }
    void menu_changed(const TrayEntry& entry, const std::vector<TrayMenuItem>& items) override
    {
        auto it = m_shown.find(key(entry));
        if (it != m_shown.end())
            set_menu(it->second, entry, items);
    }

private:
    struct Shown {
        AppIndicator* indicator = nullptr;
    };
    using Key = std::pair<WindowHandle, uint32_t>;
    static Key key(const TrayEntry& e) { return {e.window, e.id}; }

    static std::string utf8(const std::u16string& text)
    {
        // Yields null for broken UTF-16, such as a lone surrogate; the text is then empty. The
        // result is GLib's memory and must go to g_free.
        gchar* s = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
            glong(text.size()), nullptr, nullptr, nullptr);
        std::string out = s ? s : "";
        g_free(s);
        return out;
    }

    std::string picture(const TrayEntry& entry)
    {
        if (!entry.icon)
            return "image-missing";
        // Needs m_folder set. That holds for changed() too, as it gets here only for entries
        // shown() has stored.
        std::string name = icon_name(*entry.icon);
        std::string path = m_folder + "/" + name + ".png";
        // The name follows from the pixels, so an existing file already holds this picture and is
        // not written again.
        if (!std::filesystem::exists(path))
            save_png(*entry.icon, path);
        return name;
    }

    void set_menu(Shown& s, const TrayEntry& entry, const std::vector<TrayMenuItem>& items)
    {
        GtkWidget* menu = gtk_menu_new();
        for (const TrayMenuItem& item : items) {
            // A command of 0 marks a separator, which gets no handler.
            GtkWidget* w = item.command ? gtk_menu_item_new_with_label(utf8(item.text).c_str())
                                        : gtk_separator_menu_item_new();
            if (item.command)
                g_signal_connect_data(w, "activate", G_CALLBACK(on_item),
                    new MenuCommand {entry.window, item.command}, free_command, GConnectFlags(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        }
        // GTK 3 widgets start hidden; without this the items would not appear.
        gtk_widget_show_all(menu);
        // The indicator takes over the new menu's floating reference and lets go of the menu it
        // had.
        app_indicator_set_menu(s.indicator, GTK_MENU(menu));
    }

    std::string m_folder;
    std::map<Key, Shown> m_shown;
};

} // namespace

bool indicator_tray_available()
{
    // The display is checked first, so without one the blocking bus call is skipped.
    return gtk_display_running() && watcher_running();
}

TrayBackend* indicator_tray()
{
    // Built on the first call and then kept, while availability is asked anew each time: a later
    // call may return null after an earlier one gave the object.
    static IndicatorTray tray;
    return indicator_tray_available() ? &tray : nullptr;
}

#else

bool indicator_tray_available()
{
    return false;
}

TrayBackend* indicator_tray()
{
    return nullptr;
}

#endif

} // namespace quil::platform
