// The desktop's input method of a top-level window on the GTK display.
#include "platform/ui/gtk/gtk_input_method.h"
#include "platform/ui/gtk/gtk_windows.h"

#include "platform/ui/input_method.h"
#include "platform/ui/window_system.h"

#include <algorithm>

namespace quil::platform {

GtkInputMethod::GtkInputMethod(WindowHandle top)
    : m_top(top)
    , m_context(gtk_im_multicontext_new())
{
    // The input method shows what is being composed in its own window at
    // the caret; the program draws none of it.
    gtk_im_context_set_use_preedit(m_context, FALSE);
    g_signal_connect(m_context, "commit", G_CALLBACK(on_commit), this);
    g_signal_connect(m_context, "preedit-changed", G_CALLBACK(on_preedit_changed), this);
    g_signal_connect(m_context, "preedit-end", G_CALLBACK(on_preedit_changed), this);
}

GtkInputMethod::~GtkInputMethod()
{
    let_go();
    g_signal_handlers_disconnect_by_data(m_context, this);
    gtk_im_context_set_client_window(m_context, nullptr);
    g_object_unref(m_context);
}

void GtkInputMethod::follow(GtkWidget* window, GtkWidget* area)
{
    WindowHandle f = get_focus();
    InputContext* ic = f && top_level_of(f) == m_top ? input_context(f) : nullptr;
    GdkWindow* client = window ? gtk_widget_get_window(window) : nullptr;
    if (!ic || !ic->taking_text || !client) {
        let_go();
        return;
    }
    if (client != m_client) {
        gtk_im_context_set_client_window(m_context, client);
        m_client = client;
    }
    // A composition begun in another field does not end in this one.
    if (m_engaged && f != m_focus)
        gtk_im_context_reset(m_context);
    m_focus = f;
    if (!m_engaged) {
        gtk_im_context_focus_in(m_context);
        m_engaged = true;
    }
    IntPoint p = ic->forced_position ? ic->position : IntPoint {0, 0};
    if (!client_to_screen(f, p) || !screen_to_client(m_top, p))
        return;
    gint x = p.x, y = p.y;
    if (area)
        (void)gtk_widget_translate_coordinates(area, window, p.x, p.y, &x, &y);
    // A password is typed as a password: the input method keeps nothing of it.
    g_object_set(m_context, "input-purpose",
        ic->secret ? GTK_INPUT_PURPOSE_PASSWORD : GTK_INPUT_PURPOSE_FREE_FORM, "input-hints",
        ic->secret ? GTK_INPUT_HINT_NO_SPELLCHECK : GTK_INPUT_HINT_NONE, nullptr);
    m_cursor = GdkRectangle {x, y, 1, std::max(ic->line_height, 1)};
    gtk_im_context_set_cursor_location(m_context, &m_cursor);
}

void GtkInputMethod::let_go()
{
    if (!m_engaged)
        return;
    gtk_im_context_reset(m_context);
    gtk_im_context_focus_out(m_context);
    if (InputContext* ic = m_focus ? input_context(m_focus) : nullptr)
        ic->composition.clear();
    m_engaged = false;
    m_focus = nullptr;
}

bool GtkInputMethod::filter(GdkEventKey* event)
{
    if (!m_engaged)
        return false;
    m_filtering = event;
    m_key_passes = false;
    const bool taken = gtk_im_context_filter_keypress(m_context, event);
    m_filtering = nullptr;
    return taken && !m_key_passes;
}

void GtkInputMethod::on_commit(GtkIMContext*, const gchar* text, gpointer self)
{
    auto* im = static_cast<GtkInputMethod*>(self);
    const std::u16string committed = gtk_utf16(text);
    if (committed.empty())
        return;
    // The key's own character: the program takes the key as typed.
    const GdkEventKey* key = im->m_filtering;
    if (key && key->type == GDK_KEY_PRESS && committed.size() == 1
        && gdk_keyval_to_unicode(key->keyval) == committed[0]) {
        im->m_key_passes = true;
        return;
    }
    deliver_text(committed);
}

void GtkInputMethod::on_preedit_changed(GtkIMContext* context, gpointer self)
{
    auto* im = static_cast<GtkInputMethod*>(self);
    gchar* text = nullptr;
    gtk_im_context_get_preedit_string(context, &text, nullptr, nullptr);
    if (InputContext* ic = im->m_focus ? input_context(im->m_focus) : nullptr)
        ic->composition = gtk_utf16(text);
    g_free(text);
}

} // namespace quil::platform
