// Internal to the GTK display: the desktop's input method of one top-level
// window (a GtkIMMulticontext, so the user's chosen module: IBus, XIM, or
// GTK's own dead keys and compose sequences). It is engaged while the
// window that has the program's keyboard focus lies in this top-level window
// and its input context takes typing (platform/ui/input_method.h): key
// events go to it first, its composition window sits at the context's
// place, and what it commits goes to the program through deliver_text. A
// commit that is just the character of the key being pressed leaves that
// key to the program as a plain key, so typing without composing stays the
// key-down and character it always was.
//
// The input method draws the text being composed in its own window (as the
// system's composition window does); the program only records it.
// Owned by the backend's record of the top-level window; user-interface
// thread only.
#pragma once

#include "platform/loop/window.h"

#include <gtk/gtk.h>

namespace quil::platform {

class GtkInputMethod {
public:
    explicit GtkInputMethod(WindowHandle top);
    ~GtkInputMethod();
    GtkInputMethod(const GtkInputMethod&) = delete;
    GtkInputMethod& operator=(const GtkInputMethod&) = delete;

    // Engages or lets go as the focus window and its context say, and
    // moves the composition window to the context's place. window: the
    // GtkWindow; area: the widget that shows the client area.
    void follow(GtkWidget* window, GtkWidget* area);
    // A key event of the top-level window, offered before the program gets
    // it; true: the input method took it whole.
    bool filter(GdkEventKey* event);
    bool engaged() const { return m_engaged; }
    GtkIMContext* context() const { return m_context; }
    // The caret's rectangle last given to the input method, in the
    // GtkWindow's coordinates.
    const GdkRectangle& cursor() const { return m_cursor; }

private:
    static void on_commit(GtkIMContext* context, const gchar* text, gpointer self);
    static void on_preedit_changed(GtkIMContext* context, gpointer self);
    void let_go();

    WindowHandle m_top;
    WindowHandle m_focus = nullptr; // the window engaged for
    GtkIMContext* m_context = nullptr;
    GdkWindow* m_client = nullptr;
    bool m_engaged = false;
    GdkRectangle m_cursor {0, 0, 0, 0};
    // While a key event is offered: the key, and whether its commit was
    // just the key's own character.
    GdkEventKey* m_filtering = nullptr;
    bool m_key_passes = false;
};

} // namespace quil::platform
