// GTK 3 backend of the dialog kit. The kit holds every control's state;
// this file builds a widget per control, shows the state and turns the
// user's acts on the widgets into the kit's user_* calls. While it writes a
// widget it ignores that widget's signals, so only real input reaches the kit.
#include "platform/ui/kit/gtk/kit_gtk.h"

#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_pixels.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/window_system.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quil::platform {

namespace {

std::string utf8(const std::u16string& s)
{
    return gtk_utf8(s);
}

std::u16string utf16(const char* s)
{
    return gtk_utf16(s);
}

// Windows puts "&" before a mnemonic; "&&" is a plain ampersand.
std::string label_text(const std::u16string& s)
{
    // A marker is dropped and the character after it kept, so "&Open" gives "Open" and "Save &&
    // Close" gives "Save & Close". An ampersand at the very end has nothing to mark and stays. The
    // mnemonic itself is not passed on to GTK.
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&' && i + 1 < s.size()) {
            out += s[++i] == u'&' ? u"&" : std::u16string(1, s[i]);
            continue;
        }
        out += s[i];
    }
    return utf8(out);
}

// A ColorRef holds red in its lowest byte, the reverse of the CSS order, so the bytes are taken
// from the bottom up: 0x004080FF becomes "#ff8040". The result is seven characters, well within
// the buffer.
std::string css_colour(ColorRef c)
{
    char buf[16];
    g_snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

// Ties one kit control to its GTK widgets. For simple controls outer and inner are the same
// widget; for lists, multi-line edits and links outer is a wrapper. Size, place, sensitivity and
// visibility go to outer, value and style to inner. The css reference belongs to this record and
// is released in dialog_destroyed.
struct Widget {
    WindowHandle control = nullptr;
    GtkWidget* outer = nullptr; // what is placed in the layer
    GtkWidget* inner = nullptr; // what holds the value (entry, text view, label ...)
    GtkCssProvider* css = nullptr;
    GtkWidget* hidden_radio = nullptr; // the group member that stands for "none checked"
};

// The drawing surface of one dialog or one sheet page: a fixed container with the background at
// the bottom and the controls above it. It holds plain pointers, so copies refer to the same
// widgets.
struct Layer {
    WindowHandle window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* background = nullptr;
};

// The state of one top-level window. draws counts finished draw signals and shown_called records
// that the shown callback has run; run_modal uses the two together to call back once, after the
// first drawing.
struct Top {
    WindowHandle dialog = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* tabs = nullptr; // option sheets
    std::vector<GtkWidget*> tab_buttons;
    int draws = 0;
    bool shown_called = false;
};

class GtkKit;
// The GTK callbacks are static and reach the kit through this pointer. make_gtk_kit sets it and
// the destructor clears it, and callbacks that use it test for null.
GtkKit* g_kit = nullptr;
std::function<void(WindowHandle)> g_when_shown;

class GtkKit : public KitBackend {
public:
    std::map<WindowHandle, Top> tops;
    std::map<WindowHandle, Layer> layers; // dialogs and pages
    std::map<WindowHandle, Widget> widgets;
    std::map<GtkWidget*, WindowHandle> by_widget;
    std::map<GtkWidget*, GtkWidget*> group_of; // first radio of a group -> its hidden member
    // Above zero while the kit writes to widgets; control_of_widget and on_tab then ignore
    // signals. It is a counter and not a flag because the writers nest: control_changed calls
    // show_check, and the inner one must not lift the outer one's guard.
    int updating = 0;

    // Destroys the windows that are still open while g_kit is set, then clears it, after which
    // make_gtk_kit can build a new kit.
    ~GtkKit() override
    {
        for (auto& [h, t] : tops)
            if (t.window)
                gtk_widget_destroy(t.window);
        g_kit = nullptr;
    }

    void dialog_font_metrics(
        const std::u16string& face, int points, int32_t& average_width, int32_t& height) override
    {
        // Measures with Pango alone, so no window has to exist. The context is fixed at 96 dots
        // per inch whatever the screen reports, which makes 9 points 12 pixels and keeps dialog
        // sizes the same on different screens.
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* ctx = pango_font_map_create_context(map);
        pango_cairo_context_set_resolution(ctx, 96);
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, utf8(face).c_str());
        pango_font_description_set_size(desc, points * PANGO_SCALE);
        PangoLayout* layout = pango_layout_new(ctx);
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        // The sample has 52 letters, so w / 26 is twice the average width, and adding one before
        // halving rounds it. A width of 338 gives 13, then 14 / 2 = 7, for a true average of 6.5.
        average_width = (w / 26 + 1) / 2;
        height = h;
        g_object_unref(layout);
        pango_font_description_free(desc);
        g_object_unref(ctx);
    }

    static gboolean on_background_draw(GtkWidget* w, cairo_t* cr, gpointer data)
    {
        auto window = static_cast<WindowHandle>(data);
        // Without a background picture nothing is painted here and the window's own background
        // shows.
        const Surface* s = dialog_background(window);
        if (!s || s->is_empty())
            return FALSE;
        // The cairo surface borrows the pixels instead of copying them, which is why the const has
        // to be cast away; cairo just reads them here. The rows must be packed, four bytes to a
        // pixel, and the RGB24 format ignores the top byte. The borrowed surface is released
        // before the handler returns, so it cannot outlive the pixels it was built on.
        cairo_surface_t* img = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(s->data())), CAIRO_FORMAT_RGB24,
            s->width(), s->height(), s->width() * 4);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(img);
        return FALSE;
    }

    static gboolean on_top_draw(GtkWidget*, cairo_t*, gpointer data)
    {
        if (!g_kit)
            return FALSE;
        auto it = g_kit->tops.find(static_cast<WindowHandle>(data));
        // A draw signal may arrive for a dialog that has already left the map, so the entry is
        // looked up by handle and not kept as a pointer in the signal's data.
        if (it != g_kit->tops.end())
            ++it->second.draws;
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        // The kit decides what closing means and may keep the dialog open. Returning TRUE stops
        // GTK from destroying the window by itself, which would leave tops with a dead pointer.
        user_close(static_cast<WindowHandle>(data));
        return TRUE;
    }

    static gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data)
    {
        // The handler sits on the window and runs before the window passes the key to the focused
        // widget, so Escape closes the dialog whichever control has the focus. Other keys go on
        // their usual way.
        if (e->keyval == GDK_KEY_Escape) {
            user_close(static_cast<WindowHandle>(data));
            return TRUE;
        }
        return FALSE;
    }

    // Builds the container for a dialog or page and fills it with a widget per control. The
    // controls are added in the kit's order, which radio_group_widget relies on to find the first
    // radio of a group already built. Nothing is made visible here; show_layer does that.
    Layer make_layer(WindowHandle window, const IntRect& size)
    {
        Layer l;
        l.window = window;
        l.fixed = gtk_fixed_new();
        l.background = gtk_drawing_area_new();
        gtk_widget_set_size_request(l.background, size.width(), size.height());
        g_signal_connect(l.background, "draw", G_CALLBACK(on_background_draw), window);
        // The background goes in before the controls because a GtkFixed draws its children in the
        // order they were added; put in later, it would paint over them.
        gtk_fixed_put(GTK_FIXED(l.fixed), l.background, 0, 0);
        gtk_widget_set_size_request(l.fixed, size.width(), size.height());
        for (WindowHandle c : dialog_controls(window))
            add_widget(l, c);
        layers[window] = l;
        return l;
    }

    // Builds the window and the dialog's own controls but shows nothing; run_modal does the
    // showing. For a sheet the pages get their widgets later, in page_shown, when they are first
    // needed.
    void dialog_created(WindowHandle dialog) override
    {
        Top t;
        t.dialog = dialog;
        t.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // GTK holds its own reference to a top-level window. This extra one keeps the pointer in
        // tops valid until dialog_destroyed gives it back.
        g_object_ref_sink(t.window);
        gtk_window_set_modal(GTK_WINDOW(t.window), TRUE);
        gtk_window_set_resizable(GTK_WINDOW(t.window), FALSE);
        gtk_window_set_title(GTK_WINDOW(t.window), utf8(kit_text(dialog)).c_str());
        IntRect r = kit_window_rect(dialog);
        gtk_window_set_default_size(GTK_WINDOW(t.window), r.width(), r.height());
        Layer l = make_layer(dialog, {0, 0, r.width(), r.height()});
        t.fixed = l.fixed;
        gtk_container_add(GTK_CONTAINER(t.window), l.fixed);
        // A wizard moves between its pages with buttons, so only an ordinary sheet gets the row of
        // tabs. Each tab carries its page index as data for on_tab. No tab is pressed in yet;
        // sync_tabs does that once a page is shown.
        if (is_sheet(dialog) && !sheet_is_wizard(dialog)) {
            t.tabs = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            for (uint32_t i = 0; i < sheet_page_count(dialog); ++i) {
                GtkWidget* b
                    = gtk_toggle_button_new_with_label(utf8(sheet_page_title(dialog, i)).c_str());
                g_object_set_data(G_OBJECT(b), "page", GUINT_TO_POINTER(i));
                g_signal_connect(b, "toggled", G_CALLBACK(on_tab), dialog);
                gtk_box_pack_start(GTK_BOX(t.tabs), b, FALSE, FALSE, 0);
                t.tab_buttons.push_back(b);
            }
            gtk_fixed_put(GTK_FIXED(l.fixed), t.tabs, 7, 7);
        }
        g_signal_connect(t.window, "delete-event", G_CALLBACK(on_delete), dialog);
        g_signal_connect(t.window, "key-press-event", G_CALLBACK(on_key), dialog);
        // Connected to run after the default handler, which draws the contents, so a counted draw
        // means that the controls have been painted too.
        g_signal_connect_after(t.window, "draw", G_CALLBACK(on_top_draw), dialog);
        gtk_window_move(GTK_WINDOW(t.window), r.left, r.top);
        // The desktop keeps the dialog in front of the window it was run for.
        if (WindowHandle owner = kit_dialog_owner(dialog))
            if (GtkWidget* above = gtk_top_window(top_level_of(owner)))
                gtk_window_set_transient_for(GTK_WINDOW(t.window), GTK_WINDOW(above));
        tops[dialog] = t;
    }

    void topmost_changed(WindowHandle dialog) override
    {
        auto t = tops.find(dialog);
        if (t != tops.end())
            gtk_window_set_keep_above(GTK_WINDOW(t->second.window), is_kit_topmost(dialog));
    }

    // A toggle button also fires when the active tab is clicked and pops out. That selects the
    // same page again, and the sync afterwards presses the tab back in.
    static void on_tab(GtkToggleButton* b, gpointer data)
    {
        if (!g_kit || g_kit->updating)
            return;
        auto sheet = static_cast<WindowHandle>(data);
        user_select_page(sheet, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "page")));
        g_kit->sync_tabs(sheet); // a refused switch puts the old tab back
    }

    void sync_tabs(WindowHandle sheet)
    {
        auto it = tops.find(sheet);
        if (it == tops.end())
            return;
        // Setting a button active emits "toggled" for it, and without the guard on_tab would take
        // that for a click and call back into sync_tabs.
        ++updating;
        int32_t active = sheet_active_page(sheet);
        // With no active page the index is -1, which matches no button, so the whole row is popped
        // out.
        for (size_t i = 0; i < it->second.tab_buttons.size(); ++i)
            gtk_toggle_button_set_active(
                GTK_TOGGLE_BUTTON(it->second.tab_buttons[i]), int32_t(i) == active);
        --updating;
    }

    // Takes the dialog apart in a fixed order: the maps are emptied first, then the window is
    // destroyed. The kit must still know the dialog's pages and controls at this point, because
    // they are what leads to the entries to remove.
    void dialog_destroyed(WindowHandle dialog) override
    {
        auto it = tops.find(dialog);
        if (it == tops.end())
            return;
        // Forget the widgets of the dialog and of its pages before they go.
        std::vector<WindowHandle> owners {dialog};
        for (uint32_t i = 0; i < sheet_page_count(dialog); ++i)
            if (WindowHandle p = sheet_page(dialog, i))
                owners.push_back(p);
        for (WindowHandle o : owners) {
            for (WindowHandle c : dialog_controls(o)) {
                auto w = widgets.find(c);
                if (w == widgets.end())
                    continue;
                // Signals sent while the widgets are being destroyed look their control up in
                // by_widget. With the entries gone they find nothing, so destruction is not
                // reported to the kit as input. Where inner and outer are the same widget the
                // second erase does nothing.
                by_widget.erase(w->second.inner);
                by_widget.erase(w->second.outer);
                if (w->second.css)
                    g_object_unref(w->second.css);
                widgets.erase(w);
            }
            layers.erase(o);
        }
        // Destroying the window takes its child widgets with it, and giving back the reference
        // from dialog_created lets the window object go.
        gtk_widget_destroy(it->second.window);
        g_object_unref(it->second.window);
        tops.erase(it);
        // Works through the events that are waiting, so the window leaves the screen now even if
        // the program does not return to its event loop for a while. The entry is erased
        // beforehand, so handlers run here no longer find the dialog.
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    // Switches a sheet to a page. A page's widgets are built the first time it is shown and are
    // then hidden and shown again, so they keep their state between visits.
    void page_shown(WindowHandle sheet, WindowHandle page) override
    {
        auto t = tops.find(sheet);
        if (t == tops.end())
            return;
        if (!layers.count(page)) {
            IntRect r = kit_window_rect(page);
            Layer l = make_layer(page, {0, 0, r.width(), r.height()});
            // The page's rectangle gives both the size of its layer and its place inside the
            // sheet's container.
            gtk_fixed_put(GTK_FIXED(t->second.fixed), l.fixed, r.left, r.top);
            if (gtk_widget_get_visible(t->second.window))
                show_layer(l);
        }
        for (uint32_t i = 0; i < sheet_page_count(sheet); ++i) {
            WindowHandle p = sheet_page(sheet, i);
            // Pages that have not been shown yet have no layer, so there is nothing to hide for
            // them.
            auto l = layers.find(p);
            if (l == layers.end())
                continue;
            if (p == page)
                show_layer(l->second);
            else
                gtk_widget_hide(l->second.fixed);
        }
        sync_tabs(sheet);
    }

    // Makes a layer visible and brings the controls' visibility in line with the kit. Changes to
    // visibility made while the layer was hidden take effect here, as control_changed leaves a
    // control alone until its layer is shown.
    void show_layer(Layer& l)
    {
        gtk_widget_show(l.fixed);
        gtk_widget_show(l.background);
        for (WindowHandle c : dialog_controls(l.window)) {
            auto w = widgets.find(c);
            if (w == widgets.end())
                continue;
            // Showing a wrapper must also show what is inside it, but show_all knows nothing of
            // the kit's hidden controls. They are therefore hidden again right after, in this
            // order.
            gtk_widget_show_all(w->second.outer);
            if (w->second.hidden_radio)
                gtk_widget_hide(w->second.hidden_radio);
            if (!is_control_visible(c))
                gtk_widget_hide(w->second.outer);
        }
    }

    void background_changed(WindowHandle page) override
    {
        auto l = layers.find(page);
        if (l != layers.end())
            gtk_widget_queue_draw(l->second.background);
    }

    void window_moved(WindowHandle dialog) override
    {
        auto t = tops.find(dialog);
        if (t == tops.end())
            return;
        IntRect r = kit_window_rect(dialog);
        gtk_window_move(GTK_WINDOW(t->second.window), r.left, r.top);
    }

    // ---- widgets ----

    static WindowHandle control_of_widget(GtkWidget* w)
    {
        if (!g_kit || g_kit->updating)
            return nullptr;
        auto it = g_kit->by_widget.find(w);
        return it == g_kit->by_widget.end() ? nullptr : it->second;
    }

    static void on_clicked(GtkButton* b, gpointer)
    {
        if (WindowHandle c = control_of_widget(GTK_WIDGET(b)))
            user_press(c);
    }

    static void on_toggled(GtkToggleButton* b, gpointer)
    {
        WindowHandle c = control_of_widget(GTK_WIDGET(b));
        if (!c)
            return;
        // A radio reports both the one turned off and the one turned on; the press is the latter.
        if (control_kind(c) == ControlKind::radio_button && !gtk_toggle_button_get_active(b))
            return;
        user_press(c);
        // GTK has already flipped the button by now, while the kit may have refused the press or
        // set another state. show_check looks the control up afresh, so it does nothing if the
        // press has destroyed the dialog.
        if (g_kit)
            g_kit->show_check(c); // the kit's state wins
    }

    static void on_entry_changed(GtkEditable* e, gpointer)
    {
        if (WindowHandle c = control_of_widget(GTK_WIDGET(e))) {
            // The range 0 to -1 takes the whole text: the kit receives the full new content and
            // not the single edit. GTK hands over a copy, which has to be freed.
            gchar* t = gtk_editable_get_chars(e, 0, -1);
            user_type(c, utf16(t));
            g_free(t);
        }
    }

    // Return goes through the control's procedure first: a page that takes
    // it keeps it from activating the default button.
    static gboolean on_entry_key(GtkWidget* w, GdkEventKey* e, gpointer)
    {
        if (e->keyval != GDK_KEY_Return && e->keyval != GDK_KEY_KP_Enter)
            return FALSE;
        WindowHandle c = control_of_widget(w);
        // TRUE ends GTK's handling, so the entry does not activate the default button. That
        // happens when user_key gives false; when it gives true, or no control is found, FALSE
        // lets GTK carry on with the key.
        return c && !user_key(c, VK_RETURN) ? TRUE : FALSE;
    }

    static void on_buffer_changed(GtkTextBuffer* b, gpointer data)
    {
        // The signal comes from the text buffer, which is not a widget and is not in by_widget, so
        // the text view is passed along as the data to look up.
        if (WindowHandle c = control_of_widget(GTK_WIDGET(data))) {
            GtkTextIter s, e;
            gtk_text_buffer_get_bounds(b, &s, &e);
            gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
            user_type(c, utf16(t));
            g_free(t);
        }
    }

    static void on_combo_changed(GtkComboBox* box, gpointer)
    {
        WindowHandle c = control_of_widget(GTK_WIDGET(box));
        if (!c)
            return;
        // An index of -1 means that no entry is chosen. In an editable combo box that is what
        // typing in the entry gives, so the text is passed on instead. The other combo boxes have
        // no entry, and for them -1 goes to the kit as an empty selection.
        int i = gtk_combo_box_get_active(box);
        if (i >= 0 || control_kind(c) != ControlKind::combo_editable) {
            user_select(c, i);
            return;
        }
        gchar* t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(box));
        user_type(c, utf16(t));
        g_free(t);
    }

    static void on_list_selected(GtkListBox* list, GtkListBoxRow* row, gpointer)
    {
        // GTK passes a null row when the selection is cleared, which becomes the kit's index -1.
        if (WindowHandle c = control_of_widget(GTK_WIDGET(list)))
            user_select(c, row ? gtk_list_box_row_get_index(row) : -1);
    }

    static void on_scale_changed(GtkRange* r, gpointer)
    {
        if (WindowHandle c = control_of_widget(GTK_WIDGET(r)))
            user_slide(c, int32_t(gtk_range_get_value(r)));
    }

    static gboolean on_link_event(GtkWidget* w, GdkEvent* e, gpointer)
    {
        WindowHandle c = control_of_widget(w);
        if (!c)
            return FALSE;
        // Pointer events return FALSE so that GTK can go on handling them; the release is used up
        // by the press. Leaving is reported as a move to (-1, -1), a point outside the control, so
        // the kit can tell that the pointer has gone.
        switch (e->type) {
        case GDK_ENTER_NOTIFY:
        case GDK_MOTION_NOTIFY: {
            double x = 0, y = 0;
            gdk_event_get_coords(e, &x, &y);
            user_mouse_move(c, {int32_t(x), int32_t(y)});
            return FALSE;
        }
        case GDK_LEAVE_NOTIFY:
            user_mouse_move(c, {-1, -1});
            return FALSE;
        case GDK_BUTTON_RELEASE:
            user_press(c);
            return TRUE;
        default:
            return FALSE;
        }
    }

    GtkWidget* radio_group_widget(WindowHandle c, Layer& l)
    {
        // The group runs from the radio flagged as its start; a hidden
        // member of each group stands for "none checked".
        std::vector<WindowHandle> all = dialog_controls(l.window);
        auto at = std::find(all.begin(), all.end(), c);
        auto first = at;
        // Walks back to the control flagged as the start of the group. With radios A (flagged), B
        // and C, the walk from C stops at A, and A's widget becomes the leader that C joins. For A
        // itself the walk ends at once, no leader is found and a new group is made.
        while (first != all.begin() && !(control_flags(*first) & ITEM_GROUP_START))
            --first;
        GtkWidget* leader = nullptr;
        auto w = widgets.find(*first);
        if (*first != c && w != widgets.end() && control_kind(*first) == ControlKind::radio_button)
            leader = w->second.inner;
        GtkWidget* radio = leader
            ? gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(leader), "")
            : gtk_radio_button_new_with_label(nullptr, "");
        // GTK keeps one radio of a group on, while the kit allows a group with none checked. The
        // extra member takes the "on" state in that case. It is not put into a container, so its
        // floating reference is claimed here to give it an owner.
        if (!leader) {
            GtkWidget* none = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(radio));
            g_object_ref_sink(none);
            group_of[radio] = none;
        }
        return radio;
    }

    // Builds the widget for one control, places it, enters it in the maps and then has
    // control_changed fill in text, entries, state and style. Signal handlers are connected before
    // the first values are written; the updating count keeps those writes from coming back as
    // input.
    void add_widget(Layer& l, WindowHandle c)
    {
        Widget w;
        w.control = c;
        ControlKind kind = control_kind(c);
        switch (kind) {
        case ControlKind::static_text:
        case ControlKind::icon:
            w.inner = gtk_label_new("");
            gtk_label_set_xalign(GTK_LABEL(w.inner), 0);
            gtk_label_set_yalign(GTK_LABEL(w.inner), 0);
            gtk_label_set_line_wrap(GTK_LABEL(w.inner), TRUE);
            w.outer = w.inner;
            break;
        case ControlKind::hyperlink:
            w.inner = gtk_label_new("");
            gtk_label_set_xalign(GTK_LABEL(w.inner), 0);
            gtk_label_set_yalign(GTK_LABEL(w.inner), 0);
            // A label has no window of its own and so gets no pointer events. The event box around
            // it receives them, and with its window invisible the dialog's background still shows
            // through.
            w.outer = gtk_event_box_new();
            gtk_event_box_set_visible_window(GTK_EVENT_BOX(w.outer), FALSE);
            gtk_widget_add_events(w.outer,
                GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK
                    | GDK_BUTTON_RELEASE_MASK);
            gtk_container_add(GTK_CONTAINER(w.outer), w.inner);
            for (const char* sig : {"enter-notify-event", "leave-notify-event",
                     "motion-notify-event", "button-release-event"})
                g_signal_connect(w.outer, sig, G_CALLBACK(on_link_event), nullptr);
            break;
        case ControlKind::edit:
        case ControlKind::edit_password:
            w.inner = gtk_entry_new();
            // A size request sets a minimum and cannot make a widget smaller than its own. An
            // entry asks for many characters by default, so it is cut down to one here and the
            // control's rectangle decides the width.
            gtk_entry_set_width_chars(GTK_ENTRY(w.inner), 1);
            // Return in the entry activates the window's default button, unless on_entry_key stops
            // the key first.
            gtk_entry_set_activates_default(GTK_ENTRY(w.inner), TRUE);
            if (kind == ControlKind::edit_password)
                gtk_entry_set_visibility(GTK_ENTRY(w.inner), FALSE);
            gtk_editable_set_editable(GTK_EDITABLE(w.inner), !(control_flags(c) & ITEM_READ_ONLY));
            g_signal_connect(w.inner, "changed", G_CALLBACK(on_entry_changed), nullptr);
            g_signal_connect(w.inner, "key-press-event", G_CALLBACK(on_entry_key), nullptr);
            w.outer = w.inner;
            break;
        case ControlKind::edit_multiline:
            w.inner = gtk_text_view_new();
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(w.inner), GTK_WRAP_WORD_CHAR);
            gtk_text_view_set_editable(
                GTK_TEXT_VIEW(w.inner), !(control_flags(c) & ITEM_READ_ONLY));
            // The view is handed over as the data because on_buffer_changed needs a registered
            // widget.
            g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w.inner)), "changed",
                G_CALLBACK(on_buffer_changed), w.inner);
            w.outer = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w.outer), GTK_SHADOW_IN);
            gtk_container_add(GTK_CONTAINER(w.outer), w.inner);
            break;
        case ControlKind::push_button:
        case ControlKind::default_button:
            w.inner = gtk_button_new_with_label("");
            g_signal_connect(w.inner, "clicked", G_CALLBACK(on_clicked), nullptr);
            // GTK refuses to make a button the default unless this is set; run_modal relies on it
            // when it grabs the default.
            if (kind == ControlKind::default_button)
                gtk_widget_set_can_default(w.inner, TRUE);
            w.outer = w.inner;
            break;
        case ControlKind::check_box:
            w.inner = gtk_check_button_new_with_label("");
            g_signal_connect(w.inner, "toggled", G_CALLBACK(on_toggled), nullptr);
            w.outer = w.inner;
            break;
        case ControlKind::radio_button: {
            w.inner = radio_group_widget(c, l);
            // Only the radio that started a group has an entry in group_of, so one Widget record
            // per group holds the hidden member.
            auto g = group_of.find(w.inner);
            if (g != group_of.end())
                w.hidden_radio = g->second;
            g_signal_connect(w.inner, "toggled", G_CALLBACK(on_toggled), nullptr);
            w.outer = w.inner;
            break;
        }
        case ControlKind::group_box:
            w.inner = gtk_frame_new("");
            w.outer = w.inner;
            break;
        case ControlKind::combo_list:
        case ControlKind::combo_sorted:
        case ControlKind::combo_editable:
            w.inner = kind == ControlKind::combo_editable ? gtk_combo_box_text_new_with_entry()
                                                          : gtk_combo_box_text_new();
            g_signal_connect(w.inner, "changed", G_CALLBACK(on_combo_changed), nullptr);
            w.outer = w.inner;
            break;
        case ControlKind::list_box:
            w.inner = gtk_list_box_new();
            g_signal_connect(w.inner, "row-selected", G_CALLBACK(on_list_selected), nullptr);
            w.outer = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w.outer), GTK_SHADOW_IN);
            gtk_container_add(GTK_CONTAINER(w.outer), w.inner);
            break;
        case ControlKind::trackbar:
            // The range is a placeholder. The position change at the end of this method replaces
            // it with the trackbar's real one.
            w.inner = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
            gtk_scale_set_draw_value(GTK_SCALE(w.inner), FALSE);
            g_signal_connect(w.inner, "value-changed", G_CALLBACK(on_scale_changed), nullptr);
            w.outer = w.inner;
            break;
        }
        IntRect r = control_rect(c);
        // A combo box's rectangle includes its drop-down part; the box itself is one line.
        int32_t h = kind == ControlKind::combo_list || kind == ControlKind::combo_sorted
                || kind == ControlKind::combo_editable
            ? std::min(r.height(), 28)
            : r.height();
        // For a combo box of height 120 the request is 28, and one of height 20 keeps its 20.
        gtk_widget_set_size_request(w.outer, r.width(), h);
        gtk_fixed_put(GTK_FIXED(l.fixed), w.outer, r.left, r.top);
        // These entries have to exist before the loop below, because control_changed finds the
        // control through widgets and show_check tells real radios from the hidden one through
        // by_widget.
        by_widget[w.inner] = c;
        by_widget[w.outer] = c;
        widgets[c] = w;
        // The order matters for painted controls: text comes first and painted last, so the
        // painted text is what stays in the label. Visibility is left out because show_layer
        // applies it when the layer is shown.
        for (ControlChange what :
            {ControlChange::text, ControlChange::entries, ControlChange::selection,
                ControlChange::check, ControlChange::position, ControlChange::enabled,
                ControlChange::font, ControlChange::colours, ControlChange::painted})
            control_changed(c, what);
    }

    // Copies the kit's check state to the button. Turning a radio on makes GTK turn off the one
    // that was on, so that case needs nothing more; turning off the last active one has to go
    // through the group's hidden member.
    void show_check(WindowHandle c)
    {
        auto it = widgets.find(c);
        if (it == widgets.end())
            return;
        ++updating;
        bool on = send_message(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (on)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(it->second.inner), TRUE);
        else if (control_kind(c) != ControlKind::radio_button)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(it->second.inner), FALSE);
        else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(it->second.inner))) {
            // No radio of the group is on: the group's hidden member is.
            GSList* group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(it->second.inner));
            // The hidden member is the one in the group that by_widget does not know. Setting the
            // visible radio to inactive directly would have no effect, since GTK will not leave a
            // group without an active member. If another radio is checked next, it takes the "on"
            // state over from the hidden one.
            for (GSList* g = group; g; g = g->next)
                if (!by_widget.count(GTK_WIDGET(g->data)))
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g->data), TRUE);
        }
        --updating;
    }

    // Writes the kit's text to the part of the widget that shows it. Captions go through
    // label_text to lose their ampersand markers, while text that the user edits is passed on
    // unchanged.
    void show_text(Widget& w)
    {
        std::u16string text = kit_text(w.control);
        ControlKind kind = control_kind(w.control);
        switch (kind) {
        case ControlKind::static_text:
        case ControlKind::icon:
        case ControlKind::hyperlink:
            // A control with painted text shows that text instead, and show_style writes it.
            if (!control_painted_text(w.control))
                gtk_label_set_text(GTK_LABEL(w.inner), label_text(text).c_str());
            break;
        case ControlKind::edit:
        case ControlKind::edit_password:
            gtk_entry_set_text(GTK_ENTRY(w.inner), utf8(text).c_str());
            break;
        case ControlKind::edit_multiline:
            gtk_text_buffer_set_text(
                gtk_text_view_get_buffer(GTK_TEXT_VIEW(w.inner)), utf8(text).c_str(), -1);
            break;
        case ControlKind::push_button:
        case ControlKind::default_button:
        case ControlKind::check_box:
        case ControlKind::radio_button:
            gtk_button_set_label(GTK_BUTTON(w.inner), label_text(text).c_str());
            // With underline handling off, an underscore in a caption appears as it is and is not
            // taken for a GTK mnemonic.
            gtk_button_set_use_underline(GTK_BUTTON(w.inner), FALSE);
            break;
        case ControlKind::group_box:
            gtk_frame_set_label(GTK_FRAME(w.inner), label_text(text).c_str());
            break;
        case ControlKind::combo_editable:
            // With an entry chosen, GTK fills the text field from that entry. The kit's text is
            // written just for the case where nothing is chosen and the text was typed or set
            // freely.
            if (control_selection(w.control) < 0) {
                GtkWidget* entry = gtk_bin_get_child(GTK_BIN(w.inner));
                gtk_entry_set_text(GTK_ENTRY(entry), utf8(text).c_str());
            }
            break;
        default:
            break;
        }
    }

    // Rebuilds the rows from the kit's entries instead of working out what changed. The old
    // selection goes with the old rows, so show_selection has to follow.
    void show_entries(Widget& w)
    {
        std::vector<std::u16string> entries = control_entries(w.control);
        if (control_kind(w.control) == ControlKind::list_box) {
            // The children come as a separate list, so destroying rows does not disturb the walk.
            // The list itself has to be freed.
            GList* rows = gtk_container_get_children(GTK_CONTAINER(w.inner));
            for (GList* r = rows; r; r = r->next)
                gtk_widget_destroy(GTK_WIDGET(r->data));
            g_list_free(rows);
            for (const std::u16string& e : entries) {
                GtkWidget* label = gtk_label_new(utf8(e).c_str());
                gtk_label_set_xalign(GTK_LABEL(label), 0);
                // GTK wraps the label in a row of its own, and -1 appends it, so row numbers match
                // the kit's entry indexes.
                gtk_list_box_insert(GTK_LIST_BOX(w.inner), label, -1);
                // Entries can be added after the layer was shown, when no further show_all comes
                // for the list, so the label is shown here.
                gtk_widget_show(label);
            }
        } else {
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w.inner));
            for (const std::u16string& e : entries)
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.inner), utf8(e).c_str());
        }
        show_selection(w);
    }

    void show_selection(Widget& w)
    {
        int32_t sel = control_selection(w.control);
        if (control_kind(w.control) == ControlKind::list_box) {
            // A negative selection gives a null row, which clears the list's selection; the combo
            // box below takes -1 to the same effect.
            GtkListBoxRow* row
                = sel >= 0 ? gtk_list_box_get_row_at_index(GTK_LIST_BOX(w.inner), sel) : nullptr;
            gtk_list_box_select_row(GTK_LIST_BOX(w.inner), row);
        } else {
            gtk_combo_box_set_active(GTK_COMBO_BOX(w.inner), sel);
        }
    }

    void show_style(Widget& w)
    {
        // Font and colours as a style sheet of the widget alone.
        std::string css = "* {";
        if (const LogFont* f = control_font(w.control)) {
            // The height can be negative, as in Windows fonts, and its size is used either way:
            // -16 and 16 both give 16px. Zero leaves the size to the theme.
            int32_t px = f->height < 0 ? -f->height : f->height;
            if (!f->face_name.empty())
                css += " font-family: \"" + utf8(f->face_name) + "\";";
            if (px > 0)
                css += " font-size: " + std::to_string(px) + "px;";
            css += f->weight >= FW_BOLD ? " font-weight: bold;" : "";
            css += f->italic ? " font-style: italic;" : "";
        }
        const PaintedText* painted = control_painted_text(w.control);
        ControlColours colours = control_colours(w.control);
        // Painted text brings its own colour and underline, and these win over the control's
        // colours. Otherwise a text colour of 0 with no brush counts as not set, so the theme's
        // colour stays; with a brush even 0 is written out, as "#000000".
        if (painted) {
            css += " color: " + css_colour(painted->colour) + ";";
            if (painted->font.underline)
                css += " text-decoration-line: underline;";
        } else if (colours.has_brush || colours.text != 0) {
            css += " color: " + css_colour(colours.text) + ";";
        }
        css += " }";
        // The provider is attached to the inner widget once and then reused. Loading new data
        // replaces the earlier rules, so old styles do not pile up. The style context takes its
        // own reference.
        if (!w.css) {
            w.css = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(w.inner),
                GTK_STYLE_PROVIDER(w.css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        gtk_css_provider_load_from_data(w.css, css.c_str(), -1, nullptr);
        // The inner widget must be a label here, so painted text belongs on text, icon and link
        // controls.
        if (painted)
            gtk_label_set_text(GTK_LABEL(w.inner), utf8(painted->text).c_str());
    }

    // The kit's way of saying that part of a control's state is new. The value is read back from
    // the kit and written to the widget with the updating count raised. Changes for controls
    // without a widget, such as those on a page not yet shown, are dropped; add_widget reads the
    // current state when it builds them.
    void control_changed(WindowHandle control, ControlChange what) override
    {
        // A dialog's own text is its title.
        if (auto top = tops.find(control); top != tops.end()) {
            if (what == ControlChange::text)
                gtk_window_set_title(
                    GTK_WINDOW(top->second.window), utf8(kit_text(control)).c_str());
            return;
        }
        auto it = widgets.find(control);
        if (it == widgets.end())
            return;
        Widget& w = it->second;
        ++updating;
        switch (what) {
        case ControlChange::text:
            show_text(w);
            break;
        case ControlChange::check:
            // The tests on the widget's type let add_widget send the same list of changes to every
            // kind of control.
            if (GTK_IS_TOGGLE_BUTTON(w.inner))
                show_check(control);
            break;
        case ControlChange::entries:
            if (GTK_IS_COMBO_BOX(w.inner) || GTK_IS_LIST_BOX(w.inner))
                show_entries(w);
            break;
        case ControlChange::selection:
            if (GTK_IS_COMBO_BOX(w.inner) || GTK_IS_LIST_BOX(w.inner))
                show_selection(w);
            break;
        case ControlChange::position:
            if (GTK_IS_RANGE(w.inner)) {
                int32_t lo = 0, hi = 0;
                trackbar_range(control, lo, hi);
                // GTK wants an upper end above the lower one, so a trackbar running from 5 to 5 is
                // given 5 to 6. The range is set before the value because GTK limits a value to
                // the range in force.
                gtk_range_set_range(GTK_RANGE(w.inner), lo, std::max(hi, lo + 1));
                gtk_range_set_value(
                    GTK_RANGE(w.inner), double(send_message(control, TBM_GETPOS, 0, 0)));
            }
            break;
        case ControlChange::enabled:
            // Applied to the outer widget so that the scroll bars of a list or text box are
            // switched along with it.
            gtk_widget_set_sensitive(w.outer, is_control_enabled(control));
            break;
        case ControlChange::visible: {
            // In a layer that is not shown the widget is not made visible yet; show_layer does it
            // together with the rest of the layer.
            auto l = layers.find(window_parent(control));
            bool layer_shown = l != layers.end() && gtk_widget_get_visible(l->second.fixed);
            if (!is_control_visible(control))
                gtk_widget_hide(w.outer);
            else if (layer_shown)
                gtk_widget_show_all(w.outer);
            break;
        }
        case ControlChange::focus:
            // The inner widget takes the keys; the wrapper of a list or text box is just a frame
            // around it.
            gtk_widget_grab_focus(w.inner);
            break;
        case ControlChange::font:
        case ControlChange::colours:
        case ControlChange::painted:
            show_style(w);
            break;
        case ControlChange::cursor: {
            GdkWindow* gw = gtk_widget_get_window(w.outer);
            if (gw && control_cursor(control) == IDC_HAND) {
                GdkCursor* cur = gdk_cursor_new_from_name(gdk_window_get_display(gw), "pointer");
                gdk_window_set_cursor(gw, cur);
                if (cur)
                    g_object_unref(cur);
            }
            break;
        }
        case ControlChange::image:
            break;
        }
        --updating;
    }

    // Shows the dialog and handles events until the kit reports that it has ended. Handlers run
    // from the loop may open further dialogs, which run their own loop inside this one, or may
    // destroy this dialog.
    void run_modal(WindowHandle dialog) override
    {
        auto t = tops.find(dialog);
        if (t == tops.end()) {
            // Without a window the user could not answer, so the dialog is ended at once with 0
            // and its caller is not left waiting.
            end_dialog(dialog, 0);
            return;
        }
        GtkWidget* window = t->second.window;
        // The contents are shown first: a window mapped over hidden
        // contents takes a size of its own, not the table's.
        gtk_widget_show(t->second.fixed);
        auto l = layers.find(dialog);
        if (l != layers.end())
            show_layer(l->second);
        if (t->second.tabs)
            gtk_widget_show_all(t->second.tabs);
        gtk_widget_show(window);
        // The active page's layer may not exist yet. page_shown builds it if need be, shows it,
        // hides the other pages and presses in the right tab.
        if (int32_t a = sheet_active_page(dialog); a >= 0)
            page_shown(dialog, sheet_page(dialog, uint32_t(a)));
        // The first visible default button of the dialog becomes the window's default, the one
        // that Return in an entry activates. It is grabbed after the layers are shown, when the
        // button is in its window.
        for (WindowHandle c : dialog_controls(dialog))
            if (control_kind(c) == ControlKind::default_button && is_control_visible(c))
                if (auto w = widgets.find(c); w != widgets.end()) {
                    gtk_widget_grab_default(w->second.inner);
                    break;
                }
        while (!dialog_ended(dialog)) {
            gtk_pump(true);
            // The events just handled may have removed the dialog from the map, so an iterator or
            // pointer from before the pump cannot be reused.
            auto again = tops.find(dialog);
            if (again == tops.end())
                break;
            if (!again->second.shown_called && again->second.draws > 0 && g_when_shown) {
                // Set before the call, because the callback may itself handle events or run
                // another dialog and must not be entered a second time for this one.
                again->second.shown_called = true;
                // Let the server finish drawing what GTK sent.
                gdk_display_sync(gtk_widget_get_display(window));
                g_when_shown(dialog);
            }
        }
    }

    // Shows a GTK message dialog whose buttons carry the Windows ids as their responses, so the
    // result of the run can be returned without a table.
    int message_box(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
        uint32_t style) override
    {
        GtkMessageType type = GTK_MESSAGE_OTHER;
        switch (style & MB_ICONMASK) {
        case MB_ICONERROR:
            type = GTK_MESSAGE_ERROR;
            break;
        case MB_ICONWARNING:
            type = GTK_MESSAGE_WARNING;
            break;
        case MB_ICONQUESTION:
            type = GTK_MESSAGE_QUESTION;
            break;
        case MB_ICONINFORMATION:
            type = GTK_MESSAGE_INFO;
            break;
        default:
            break;
        }
        // The text is passed as an argument to "%s", so a percent sign in it is shown and not read
        // as a format.
        GtkWidget* box = gtk_message_dialog_new(
            nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", utf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(box), utf8(caption).c_str());
        // The answer for a box that is closed without a button. It is Cancel where there is such a
        // button, No for a yes/no box and OK where OK is the only choice.
        int escape = int(IDCANCEL);
        switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL:
            gtk_dialog_add_buttons(
                GTK_DIALOG(box), "OK", int(IDOK), "Cancel", int(IDCANCEL), nullptr);
            break;
        case MB_YESNO:
            gtk_dialog_add_buttons(GTK_DIALOG(box), "Yes", int(IDYES), "No", int(IDNO), nullptr);
            escape = int(IDNO);
            break;
        case MB_YESNOCANCEL:
            gtk_dialog_add_buttons(GTK_DIALOG(box), "Yes", int(IDYES), "No", int(IDNO), "Cancel",
                int(IDCANCEL), nullptr);
            break;
        default:
            gtk_dialog_add_buttons(GTK_DIALOG(box), "OK", int(IDOK), nullptr);
            escape = int(IDOK);
            break;
        }
        if (style & MB_SETFOREGROUND)
            gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
        int r = gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        // The button ids are positive, while GTK's own responses, such as the one for closing the
        // window, are negative. Closing a yes/no box therefore gives a negative number, which is
        // turned into IDNO.
        return r > 0 ? r : escape;
    }

    static void add_filters(GtkFileChooser* chooser, const FileChooserRequest& request)
    {
        for (const auto& [name, patterns] : request.filters) {
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, utf8(name).c_str());
            std::string all = utf8(patterns);
            size_t start = 0;
            // Splits the patterns at semicolons. For "*.txt;*.md" the first pass finds the
            // separator at 5 and adds "*.txt"; the next starts at 6, finds none and adds the rest,
            // "*.md". Empty pieces, as after a trailing semicolon, are skipped.
            while (start <= all.size()) {
                size_t end = all.find(';', start);
                std::string p = all.substr(start, end == std::string::npos ? end : end - start);
                if (!p.empty())
                    gtk_file_filter_add_pattern(f, p.c_str());
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
            gtk_file_chooser_add_filter(chooser, f);
        }
    }

    // The chooser's own widget inside its dialog; null when none is found.
    static GtkWidget* chooser_widget(GtkWidget* w)
    {
        if (GTK_IS_FILE_CHOOSER_WIDGET(w))
            return w;
        if (!GTK_IS_CONTAINER(w))
            return nullptr;
        GtkWidget* found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c && !found; c = c->next)
            found = chooser_widget(GTK_WIDGET(c->data));
        g_list_free(children);
        return found;
    }

    // The chooser's bars slide in without an animation: a bar that slides
    // maps its contents only at the display's next frame.
    static void reveal_at_once(GtkWidget* w)
    {
        if (GTK_IS_REVEALER(w))
            gtk_revealer_set_transition_duration(GTK_REVEALER(w), 0);
        if (!GTK_IS_CONTAINER(w))
            return;
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next)
            reveal_at_once(GTK_WIDGET(c->data));
        g_list_free(children);
    }

    // Typing in the list of files would open the chooser's location entry
    // and hand it the key before the entry is realized, which the toolkit
    // reports as a critical fault: the entry is open from the start, and
    // realized at once (its bar does not slide in), so that keys typed as
    // soon as the chooser shows reach it.
    static void on_chooser_mapped(GtkWidget* dialog, gpointer)
    {
        if (GtkWidget* chooser = chooser_widget(dialog)) {
            // The bars have to lose their animation before the signal below opens the location
            // entry, or that entry would still slide in.
            reveal_at_once(chooser);
            g_signal_emit_by_name(chooser, "location-popup", "");
        }
    }

    // Runs a chooser built by choose_file or choose_folder and takes it over: the dialog is
    // destroyed on both outcomes, so the caller must not touch it afterwards. The output is
    // written only on success.
    static bool run_chooser(GtkWidget* dialog, std::u16string& out)
    {
        if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) == GTK_FILE_CHOOSER_ACTION_OPEN)
            g_signal_connect(dialog, "map", G_CALLBACK(on_chooser_mapped), nullptr);
        bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
        if (ok) {
            gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            // GTK gives null when the choice has no local path. That counts as a cancel, so the
            // caller does not get an empty name reported as a success.
            ok = name != nullptr;
            if (name) {
                out = utf16(name);
                g_free(name);
            }
        }
        gtk_widget_destroy(dialog);
        return ok;
    }

    bool choose_file(const FileChooserRequest& request, std::u16string& path) override
    {
        GtkWidget* d = gtk_file_chooser_dialog_new(request.open ? "Open" : "Save As", nullptr,
            request.open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE, "Cancel",
            GTK_RESPONSE_CANCEL, request.open ? "Open" : "Save", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
        add_filters(GTK_FILE_CHOOSER(d), request);
        // Without a folder in the request GTK picks the one to start in.
        if (!request.folder.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), utf8(request.folder).c_str());
        return run_chooser(d, path);
    }

    bool choose_folder(WindowHandle owner, const std::u16string& title,
        const std::u16string& initial, std::u16string& folder) override
    {
        GtkWidget* d = gtk_file_chooser_dialog_new(utf8(title).c_str(), nullptr,
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Cancel", GTK_RESPONSE_CANCEL, "Select",
            GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(d), TRUE);
        if (!initial.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), utf8(initial).c_str());
        return run_chooser(d, folder);
    }

    // Spreads the three bytes over GTK's 0 to 1 scale, red from the lowest byte: 0x000080FF gives
    // red 1.0, green about 0.502 and blue 0. The alpha is fixed at opaque, as a ColorRef is used
    // here without one.
    static GdkRGBA rgba_of(ColorRef colour)
    {
        return {(colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
            ((colour >> 16) & 0xFF) / 255.0, 1.0};
    }

    bool choose_colour(WindowHandle owner, ColorRef& colour, ColorRef* custom) override
    {
        GtkWidget* d = gtk_color_chooser_dialog_new("Colour", nullptr);
        GdkRGBA c = rgba_of(colour);
        gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(d), FALSE);
        // A non-null custom must point to 16 colours. They are shown eight to a line, in two
        // lines, and take the place of GTK's standard palettes.
        if (custom) {
            GdkRGBA palette[16];
            for (int i = 0; i < 16; ++i)
                palette[i] = rgba_of(custom[i]);
            gtk_color_chooser_add_palette(
                GTK_COLOR_CHOOSER(d), GTK_ORIENTATION_HORIZONTAL, 8, 16, palette);
        }
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(d), &c);
        bool ok = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK;
        if (ok) {
            gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &c);
            // Adding 0.5 rounds to the nearest step, so a byte that went through rgba_of comes
            // back unchanged: 128 / 255 * 255 + 0.5 is cut to 128. The clamp keeps a channel
            // outside 0 to 1 from spilling into its neighbour's byte.
            auto ch = [](double v) { return ColorRef(std::clamp(int(v * 255.0 + 0.5), 0, 255)); };
            colour = ch(c.red) | (ch(c.green) << 8) | (ch(c.blue) << 16);
        }
        gtk_widget_destroy(d);
        return ok;
    }

    int32_t screen_dpi() override
    {
        GdkScreen* screen = gdk_screen_get_default();
        // GDK gives -1 when no resolution has been set; that and a missing screen both lead to the
        // usual 96.
        double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
        return dpi > 0 ? int32_t(dpi + 0.5) : 96;
    }

    std::vector<std::u16string> font_families() override
    {
        std::vector<std::u16string> out;
        PangoFontFamily** families = nullptr;
        int n = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
        for (int i = 0; i < n; ++i)
            out.push_back(utf16(pango_font_family_get_name(families[i])));
        // The array is the caller's to free, but the families in it belong to the font map. Their
        // names are converted before the array goes.
        g_free(families);
        return out;
    }

    IntRect screen_rect() override
    {
        GdkDisplay* display = gdk_display_get_default();
        // A display need not name a primary monitor, so the first one stands in. With no monitor
        // at all a fixed size is returned, which leaves callers a usable area to place dialogs in.
        GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!m && display)
            m = gdk_display_get_monitor(display, 0);
        if (!m)
            return {0, 0, 1920, 1080};
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        // GDK gives a position and a size, while IntRect wants the edges: a monitor at x = 1920
        // that is 1280 wide has its right edge at 3200.
        return {g.x, g.y, g.x + g.width, g.y + g.height};
    }
};

} // namespace

// Gives null when GTK is not running or a kit already exists, as the callbacks share the single
// g_kit. The caller owns the result; destroying it clears g_kit.
std::unique_ptr<KitBackend> make_gtk_kit()
{
    if (!gtk_display_running() || g_kit)
        return nullptr;
    auto kit = std::make_unique<GtkKit>();
    g_kit = kit.get();
    return kit;
}

// Replaces the earlier callback; an empty function switches the call off. A dialog that is already
// running when the callback is set still gets its call, because run_modal marks it as shown only
// once there is something to call.
void gtk_kit_when_shown(std::function<void(WindowHandle)> call)
{
    g_when_shown = std::move(call);
}

// Reads the dialog's contents back from its window, without the frame the desktop adds. It fails
// for an unknown dialog, before the window has been realized and when GDK cannot deliver the
// pixels.
bool gtk_kit_capture(WindowHandle dialog, Surface& out)
{
    if (!g_kit)
        return false;
    auto t = g_kit->tops.find(dialog);
    if (t == g_kit->tops.end())
        return false;
    GdkWindow* w = gtk_widget_get_window(t->second.fixed);
    if (!w)
        return false;
    GtkAllocation a;
    // The container has no window of its own, so the window found above is that of its parent and
    // the allocation tells which part of it to read.
    gtk_widget_get_allocation(t->second.fixed, &a);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, a.x, a.y, a.width, a.height);
    bool ok = pb && surface_from_pixbuf(pb, out);
    if (pb)
        g_object_unref(pb);
    return ok;
}

} // namespace quil::platform
