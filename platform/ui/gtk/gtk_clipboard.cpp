// The clipboard over GTK: texts go to the CLIPBOARD selection as UTF-8 (the
// desktop offers them to other programs in every text form they ask for)
// and are read back the same way.
#include "platform/ui/gtk/gtk_clipboard.h"

#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_windows.h"

#include <gtk/gtk.h>

#include <string>

namespace quil::platform {

namespace {

class GtkClipboardBackend final : public ClipboardBackend {
public:
    bool set_text(const std::u16string& text) override
    {
        GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!board)
            return false;
        const std::string utf8 = gtk_utf8(text);
        gtk_clipboard_set_text(board, utf8.c_str(), gint(utf8.size()));
        // Kept for other programs after this one ends, where the desktop can.
        gtk_clipboard_set_can_store(board, nullptr, 0);
        return true;
    }

    bool text(std::u16string& out) override
    {
        GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!board)
            return false;
        gchar* utf8 = gtk_clipboard_wait_for_text(board);
        if (!utf8)
            return false;
        out = gtk_utf16(utf8);
        g_free(utf8);
        return true;
    }
};

} // namespace

ClipboardBackend* gtk_clipboard()
{
    if (!gtk_display_running())
        return nullptr;
    static GtkClipboardBackend backend;
    return &backend;
}

} // namespace quil::platform
