// Menus on GTK 3.
#include "platform/ui/menu/gtk/menu_gtk.h"

#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_pixels.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/native_controls.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>

namespace quil::platform {

namespace {

class GtkMenus;
// The live backend, set by make_gtk_menus and cleared by its destructor. The static signal
// handlers and the free functions below reach the bars through it and have to allow for null.
GtkMenus* g_menus = nullptr;

// What a GTK item stands for: the item at a position of a model menu. The
// model's items may move when the owner refills a menu, the menus
// themselves stay, so the item is found again at each use.
struct ItemRef {
    WindowHandle owner;
    // Not owned: the menu must outlive the widgets that refer to it. Accelerator references leave
    // it null and keep a command in position, so item() must not be called on those.
    Menu* parent;
    uint32_t position;
    MenuItem* item() const { return parent->at(position); }
};

// GLib calls this when the closure holding the reference is finalised. Each signal connection
// therefore needs an ItemRef of its own; sharing one would delete it twice.
void free_ref(gpointer data, GClosure*)
{
    delete static_cast<ItemRef*>(data);
}

// "&File" as GTK's "_File": "&&" is a plain "&", a plain "_" is doubled.
std::string mnemonic_text(const std::u16string& text)
{
    // For example "&Save_as\tCtrl+S" becomes "_Save__as", and "A&&B" becomes "A&B".
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'&' && i + 1 < text.size() && text[i + 1] == u'&') {
            out += u'&';
            ++i;
        } else if (c == u'&') {
            out += u'_';
        } else if (c == u'_') {
            out += u"__";
        } else if (c == u'\t') {
            break; // the accelerator's own text: GTK shows the accelerator
        } else {
            out += c;
        }
    }
    return gtk_utf8(out);
}

// GDK key values of the virtual keys an accelerator table may name.
guint keyval_of(uint32_t vk)
{
    // Letters and digits have their ASCII codes as virtual keys, so 'S' is 18 past 'A' and gives
    // GDK_KEY_s. The lower-case value is used because Shift travels separately, in the modifiers.
    if (vk >= 'A' && vk <= 'Z')
        return GDK_KEY_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return GDK_KEY_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87) // F1 .. F24
        return GDK_KEY_F1 + (vk - 0x70);
    switch (vk) {
    case VK_BACK:
        return GDK_KEY_BackSpace;
    case VK_TAB:
        return GDK_KEY_Tab;
    case VK_RETURN:
        return GDK_KEY_Return;
    case VK_ESCAPE:
        return GDK_KEY_Escape;
    case VK_SPACE:
        return GDK_KEY_space;
    case VK_PRIOR:
        return GDK_KEY_Page_Up;
    case VK_NEXT:
        return GDK_KEY_Page_Down;
    case VK_END:
        return GDK_KEY_End;
    case VK_HOME:
        return GDK_KEY_Home;
    case VK_LEFT:
        return GDK_KEY_Left;
    case VK_UP:
        return GDK_KEY_Up;
    case VK_RIGHT:
        return GDK_KEY_Right;
    case VK_DOWN:
        return GDK_KEY_Down;
    case VK_DELETE:
        return GDK_KEY_Delete;
    default:
        // Zero means that the key has no counterpart; both callers then leave the accelerator out.
        return 0;
    }
}

GdkModifierType modifiers_of(uint8_t flags)
{
    int m = 0;
    if (flags & FSHIFT)
        m |= GDK_SHIFT_MASK;
    if (flags & FCONTROL)
        m |= GDK_CONTROL_MASK;
    if (flags & FALT)
        m |= GDK_MOD1_MASK;
    return GdkModifierType(m);
}

std::string css_colour(ColorRef c)
{
    // Red is in the lowest byte of a ColorRef, so 0x00C08040 becomes "#4080c0".
    char buf[16];
    g_snprintf(buf, sizeof buf, "#%02x%02x%02x", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
        unsigned((c >> 16) & 0xFF));
    return buf;
}

void paint_surface(cairo_t* cr, const Surface& s)
{
    // Cairo wraps the pixels without copying them, so they must stay valid while it paints. The
    // const is cast away only to fit the signature, as the image serves purely as a source. RGB24
    // ignores the top byte of each pixel.
    cairo_surface_t* img = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(s.data())), CAIRO_FORMAT_RGB24,
        s.width(), s.height(), s.width() * 4);
    cairo_set_source_surface(cr, img, 0, 0);
    // SOURCE replaces what the widget's area held instead of blending with it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_surface_destroy(img);
}

// Any of the three may be null independently of the others. The widget belongs to the GTK box it
// is packed in, while css and accel each hold a reference that has to be released here.
struct Bar {
    GtkWidget* bar = nullptr;
    GtkCssProvider* css = nullptr;
    GtkAccelGroup* accel = nullptr;
};

class GtkMenus : public MenuBackend {
public:
    // The "destroy" handler of a bar keeps the address of its Bar, which relies on map nodes not
    // moving when other windows are added. Replacing this with a container that relocates its
    // elements would leave that address dangling.
    std::map<WindowHandle, Bar> bars;
    // Of a tracked pop-up: the command chosen and the loop that waits.
    uint32_t popup_choice = 0;
    // Also the sign that a pop-up is being tracked: while it is set, on_activate records the
    // choice instead of posting it, and track_popup refuses to start a second one.
    GMainLoop* popup_loop = nullptr;

    ~GtkMenus() override
    {
        // The hook goes first so that no key reaches take_key during the teardown. The bars are
        // dropped while the map still exists, because destroying a widget writes to its node
        // through on_bar_destroyed.
        gtk_set_key_hook(nullptr);
        for (auto& [window, bar] : bars)
            drop(window, bar, true);
        g_menus = nullptr;
    }

    // With accelerators false only the bar and its style go, so a window that loses its menu keeps
    // its shortcuts.
    void drop(WindowHandle window, Bar& bar, bool accelerators)
    {
        if (bar.bar)
            gtk_widget_destroy(bar.bar); // on_bar_destroyed forgets it
        drop_style(bar);
        if (accelerators && bar.accel) {
            // The top window may already be gone; then there is nothing to detach from, and only
            // our own reference is released.
            if (GtkWidget* w = gtk_top_window(window))
                gtk_window_remove_accel_group(GTK_WINDOW(w), bar.accel);
            g_object_unref(bar.accel);
            bar.accel = nullptr;
        }
    }

    static void drop_style(Bar& bar)
    {
        if (!bar.css)
            return;
        // The screen holds a reference of its own, so releasing ours alone would leave the old
        // rules in force, and each restyling would add another set.
        if (GdkScreen* screen = gdk_screen_get_default())
            gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(bar.css));
        g_object_unref(bar.css);
        bar.css = nullptr;
    }

    // The bar goes with its window's widgets (or when it is taken off).
    static void on_bar_destroyed(GtkWidget*, gpointer data)
    {
        // Clearing the pointer keeps drop from destroying the widget a second time and makes the
        // next menu_bar_changed build a new bar.
        static_cast<Bar*>(data)->bar = nullptr;
    }

    // ---- the bar ----

    void menu_bar_changed(WindowHandle window) override
    {
        // This lookup creates the entry when the window has none, even if it turns out to have no
        // menu.
        Bar& bar = bars[window];
        Menu* menu = get_menu(window);
        GtkWidget* box = gtk_top_box(window);
        if (!menu || !box) {
            drop(window, bar, false);
            return;
        }
        if (!bar.bar) {
            // The box owns the bar; the map's node stays where it is.
            bar.bar = gtk_menu_bar_new();
            g_signal_connect(bar.bar, "destroy", G_CALLBACK(on_bar_destroyed), &bar);
            gtk_box_pack_start(GTK_BOX(box), bar.bar, FALSE, FALSE, 0);
            gtk_box_reorder_child(GTK_BOX(box), bar.bar, 0);
            // The style provider applies to the whole screen, so the window's address in the class
            // name keeps one window's colours off another's bar. style_bar has to format the
            // address in the same way for its selectors to match.
            gchar* name = g_strdup_printf("quil-bar-%p", static_cast<void*>(window));
            gtk_style_context_add_class(gtk_widget_get_style_context(bar.bar), name);
            g_free(name);
        }
        style_bar(window, bar, *menu);
        fill(window, GTK_MENU_SHELL(bar.bar), *menu, true);
        gtk_widget_show_all(bar.bar);
    }

    // The bar in the menu's background brush; its owner-drawn items fill
    // their whole place.
    void style_bar(WindowHandle window, Bar& bar, const Menu& menu)
    {
        // The old style goes before the background is checked, so a menu that no longer has one
        // returns to the theme's look.
        drop_style(bar);
        if (!menu.has_background)
            return;
        gchar* css = g_strdup_printf(
            ".quil-bar-%p { background: %s; padding: 0; border: none; box-shadow: none; "
            "min-height: 0; }\n"
            ".quil-bar-%p > menuitem.quil-owner-drawn { padding: 0; margin: 0; border: none; "
            "box-shadow: none; background: none; min-height: 0; }",
            static_cast<void*>(window), css_colour(menu.background).c_str(),
            static_cast<void*>(window));
        bar.css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(bar.css, css, -1, nullptr);
        g_free(css);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
            GTK_STYLE_PROVIDER(bar.css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    // The shell's items made anew from the model.
    void fill(WindowHandle owner, GtkMenuShell* shell, Menu& menu, bool in_bar)
    {
        // GTK returns a fresh list, so destroying children while walking it is fine, and only the
        // list itself needs freeing. Destroying an item also disconnects its handlers, which frees
        // their references.
        GList* old = gtk_container_get_children(GTK_CONTAINER(shell));
        for (GList* l = old; l; l = l->next)
            gtk_widget_destroy(GTK_WIDGET(l->data));
        g_list_free(old);
        // The index becomes the identity of the widget: after a reordering without a refill, the
        // widget made for position 2 acts for whatever item is at position 2 by then.
        for (uint32_t i = 0; i < menu.items.size(); ++i)
            gtk_menu_shell_append(shell, make_item(owner, menu, i, in_bar));
        gtk_widget_show_all(GTK_WIDGET(shell));
    }

    // Builds the widget for one model item, including its whole submenu through fill. Separators
    // return early and get no handlers, but they still take up a position in the shell.
    GtkWidget* make_item(WindowHandle owner, Menu& menu, uint32_t position, bool in_bar)
    {
        MenuItem& item = menu.items[position];
        if (item.type & MFT_SEPARATOR)
            return gtk_separator_menu_item_new();
        GtkWidget* w;
        if (item.type & MFT_OWNERDRAW) {
            w = gtk_menu_item_new();
            gtk_style_context_add_class(gtk_widget_get_style_context(w), "quil-owner-drawn");
            GtkWidget* area = gtk_drawing_area_new();
            MeasureItemStruct m = measure_owner_drawn(owner, item);
            // Only items in the bar get the extra width, as in FakeMenus::draw_bar. An owner that
            // measures zero still gets one pixel each way.
            int32_t room = in_bar ? BAR_ITEM_PADDING : 0;
            gtk_widget_set_size_request(
                area, std::max(m.item_width + room, 1), std::max(m.item_height, 1));
            g_signal_connect_data(area, "draw", G_CALLBACK(on_draw_item),
                new ItemRef {owner, &menu, position}, free_ref, GConnectFlags(0));
            gtk_container_add(GTK_CONTAINER(w), area);
        } else if (!item.submenu && (item.state & MFS_CHECKED)) {
            // Only an item that is checked now gets a check widget; an unchecked one is a plain
            // item until the next fill. An item with a submenu never shows a check.
            w = gtk_check_menu_item_new_with_mnemonic(mnemonic_text(item.text).c_str());
            gtk_check_menu_item_set_draw_as_radio(
                GTK_CHECK_MENU_ITEM(w), (item.type & MFT_RADIOCHECK) != 0);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
        } else {
            w = gtk_menu_item_new_with_mnemonic(mnemonic_text(item.text).c_str());
        }
        gtk_widget_set_sensitive(w, !(item.state & MFS_GRAYED));
        // Only commands inside drop-downs and pop-ups show their shortcut, not those placed
        // directly in the bar.
        if (!in_bar && !item.submenu)
            show_accelerator(owner, w, item.command);
        if (item.submenu) {
            GtkWidget* sub = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
            // The submenu is filled at once, all the way down, so it has contents before its first
            // opening; on_select fills it again each time it is about to show.
            fill(owner, GTK_MENU_SHELL(sub), *item.submenu, false);
            g_signal_connect_data(w, "select", G_CALLBACK(on_select),
                new ItemRef {owner, &menu, position}, free_ref, GConnectFlags(0));
        } else {
            // Connected last: making a check item active activates it.
            g_signal_connect_data(w, "activate", G_CALLBACK(on_activate),
                new ItemRef {owner, &menu, position}, free_ref, GConnectFlags(0));
        }
        return w;
    }

    // The first entry for the command that is a virtual key with a known GDK value supplies the
    // text. Entries given as characters are passed over here, although accelerators_changed binds
    // them.
    void show_accelerator(WindowHandle owner, GtkWidget* w, uint32_t command)
    {
        const AcceleratorTable* table = window_accelerators(owner);
        // An owner-drawn item has a drawing area as its child, not an accelerator label, and so
        // returns here.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
        if (!table || !label || !GTK_IS_ACCEL_LABEL(label))
            return;
        for (const Accelerator& a : *table)
            if (a.command == command && (a.flags & FVIRTKEY) && keyval_of(a.key)) {
                gtk_accel_label_set_accel(
                    GTK_ACCEL_LABEL(label), keyval_of(a.key), modifiers_of(a.flags));
                return;
            }
    }

    // ---- the user's acts ----

    static gboolean on_draw_item(GtkWidget* area, cairo_t* cr, gpointer data)
    {
        auto* ref = static_cast<ItemRef*>(data);
        MenuItem* item = ref->item();
        int width = gtk_widget_get_allocated_width(area);
        int height = gtk_widget_get_allocated_height(area);
        // The item may have vanished from the model since the widget was made, and a cell needs a
        // positive size.
        if (!item || width <= 0 || height <= 0)
            return FALSE;
        // GTK highlights the menu item and not the drawing area inside it, so the state is read
        // from the parent.
        GtkStateFlags flags = gtk_widget_get_state_flags(gtk_widget_get_parent(area));
        uint32_t state = flags & GTK_STATE_FLAG_PRELIGHT ? ODS_SELECTED : 0;
        if (item->state & MFS_GRAYED)
            state |= ODS_GRAYED;
        ColorRef background
            = ref->parent->has_background ? ref->parent->background : get_sys_colour(COLOR_MENU);
        // The cell starts out in the menu's background, so whatever the owner leaves unpainted
        // matches the bar or menu around it.
        Surface cell(width, height, argb_from_colorref(background));
        draw_owner_drawn(ref->owner, *ref->parent, *item, state, cell);
        paint_surface(cr, cell);
        return TRUE;
    }

    // A drop-down is about to open: the owner may refill it, then it shows
    // the model as it stands.
    static void on_select(GtkMenuItem* w, gpointer data)
    {
        auto* ref = static_cast<ItemRef*>(data);
        MenuItem* item = ref->item();
        GtkWidget* sub = gtk_menu_item_get_submenu(w);
        if (!item || !item->submenu || !sub || !g_menus)
            return;
        notify_popup_opening(ref->owner, *item->submenu, ref->position);
        // Looked up anew because the answer may have moved or removed the items, which would leave
        // the earlier pointer stale.
        item = ref->item();
        if (item && item->submenu)
            g_menus->fill(ref->owner, GTK_MENU_SHELL(sub), *item->submenu, false);
    }

    static void on_activate(GtkMenuItem*, gpointer data)
    {
        auto* ref = static_cast<ItemRef*>(data);
        MenuItem* item = ref->item();
        if (!item || !g_menus)
            return;
        // A tracked pop-up returns its choice to the caller of track_popup, so nothing is posted
        // from here. A choice that does not qualify leaves popup_choice at 0, which reads as a
        // dismissal.
        if (g_menus->popup_loop) {
            if (!item->submenu && !(item->type & MFT_SEPARATOR) && !(item->state & MFS_GRAYED))
                g_menus->popup_choice = item->command;
            return;
        }
        post_menu_command(ref->owner, *item);
    }

    // ---- pop-up menus ----

    static void on_popup_done(GtkMenuShell*, gpointer loop)
    {
        // Only ends the wait; the choice has usually not arrived yet, so track_popup still runs
        // the pending events afterwards.
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
    }

    // A press of the first button at the time of the user's last input on
    // the window's display; none inside GTK's handling of an event, or off X.
    static GdkEvent* opening_press(GtkWidget* top)
    {
        GdkWindow* window = gtk_widget_get_window(top);
        GdkDisplay* display = gtk_widget_get_display(top);
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        // gtk_get_current_event returns a copy, which has to be freed even though only its
        // presence matters. With a null trigger GTK takes the current event by itself.
        if (GdkEvent* current = gtk_get_current_event()) {
            gdk_event_free(current);
            return nullptr;
        }
        // The user time below is read through an X11 call, which must not be made on a display of
        // another kind.
        if (!window || !seat || !GDK_IS_X11_DISPLAY(display))
            return nullptr;
        GdkEvent* e = gdk_event_new(GDK_BUTTON_PRESS);
        // The event owns a reference to its window, and gdk_event_free drops it; without the extra
        // reference the window would lose one of its own.
        e->button.window = GDK_WINDOW(g_object_ref(window));
        e->button.send_event = TRUE;
        e->button.time = gdk_x11_display_get_user_time(display);
        e->button.button = 1;
        gdk_event_set_device(e, gdk_seat_get_pointer(seat));
        return e;
    }

    // Shows the menu and waits in a nested main loop, so other events of the program are handled
    // before this returns. Gives the chosen command, or 0 when the menu is dismissed or cannot be
    // shown.
    uint32_t track_popup(
        Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) override
    {
        GtkWidget* top = gtk_top_window(top_level_of(owner));
        if (!top || popup_loop || !gtk_widget_get_window(top))
            return 0;
        GtkWidget* popup = gtk_menu_new();
        // Takes ownership of the new widget, so it survives the detaching below until the final
        // unref.
        g_object_ref_sink(popup);
        fill(owner, GTK_MENU_SHELL(popup), menu, false);
        gtk_menu_attach_to_widget(GTK_MENU(popup), top, nullptr);
        // The menu is placed in the GTK window, from the window's own corner.
        IntRect r;
        get_window_rect(top_level_of(owner), r);
        // Screen point (130, 90) in a window whose corner is at (100, 50) becomes a one-pixel
        // rectangle at (30, 40).
        GdkRectangle at {x - r.left, y - r.top, 1, 1};
        // Reset for each pop-up, or a dismissal would return the command chosen in the one before.
        popup_choice = 0;
        popup_loop = g_main_loop_new(nullptr, FALSE);
        g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_done), popup_loop);
        // Outside GTK's own event handling the menu has no event that opened
        // it; the user's last press stands for it, so that the release of
        // the click that asked for the menu does not close it again.
        GdkEvent* trigger = opening_press(top);
        // The first gravity picks the corner of the rectangle, the second the corner of the menu
        // laid on it: with TPM_RIGHTALIGN the menu extends to the left of the point.
        gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(top), &at,
            GDK_GRAVITY_NORTH_WEST,
            flags & TPM_RIGHTALIGN ? GDK_GRAVITY_NORTH_EAST : GDK_GRAVITY_NORTH_WEST, trigger);
        if (trigger)
            gdk_event_free(trigger);
        // A menu that did not come up sends no "deactivate", and the loop would then never end.
        if (gtk_widget_get_visible(popup))
            g_main_loop_run(popup_loop);
        // The chosen item's "activate" comes after "deactivate".
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        // The loop has to stay set until the pending events have run, because on_activate needs it
        // to tell a pop-up's choice from a command to post.
        g_main_loop_unref(popup_loop);
        popup_loop = nullptr;
        gtk_menu_detach(GTK_MENU(popup));
        gtk_widget_destroy(popup);
        g_object_unref(popup);
        return popup_choice;
    }

    // ---- accelerators ----

    static gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data)
    {
        auto* ref = static_cast<ItemRef*>(data);
        // The 1 in the high word marks the command as coming from an accelerator: 40001 (0x9C41)
        // is posted as 0x19C41.
        post_message(ref->owner, WM_COMMAND, ref->position | (1u << 16), 0);
        return TRUE;
    }

    void accelerators_changed(WindowHandle window) override
    {
        // The group is rebuilt from scratch on each change. Shortcut texts in existing menus are
        // not touched; they follow when those menus are next filled.
        Bar& bar = bars[window];
        GtkWidget* top = gtk_top_window(window);
        // The old group must leave the window first, or its keys would go on posting their
        // commands beside the new ones. This also happens when the table has been taken away.
        if (bar.accel) {
            if (top)
                gtk_window_remove_accel_group(GTK_WINDOW(top), bar.accel);
            g_object_unref(bar.accel);
            bar.accel = nullptr;
        }
        const AcceleratorTable* table = window_accelerators(window);
        if (!table || !top)
            return;
        bar.accel = gtk_accel_group_new();
        for (const Accelerator& a : *table) {
            // An entry is either a virtual key or a character, and each kind has its own way to a
            // GDK key value.
            guint key = (a.flags & FVIRTKEY) ? keyval_of(a.key) : gdk_unicode_to_keyval(a.key);
            if (!key)
                continue;
            // The command rides in the position of the reference.
            GClosure* c = g_cclosure_new(
                G_CALLBACK(on_accel), new ItemRef {window, nullptr, a.command}, free_ref);
            // The group takes over the closure, so the ItemRef lives as long as the connection and
            // is freed with it.
            gtk_accel_group_connect(bar.accel, key, modifiers_of(a.flags), GTK_ACCEL_VISIBLE, c);
        }
        gtk_window_add_accel_group(GTK_WINDOW(top), bar.accel);
    }
};

// Keys of the window's accelerators, its menu mnemonics and F10 belong to
// the menus; the program gets the others.
bool take_key(WindowHandle top, GdkEventKey* event)
{
    // An edit with the focus selects, cuts, copies and pastes itself.
    const guint upper = gdk_keyval_to_upper(event->keyval);
    // Key values from 0x80 up are left out because the edit is asked about plain character codes.
    // Returning false here passes Ctrl+C and the like on instead of letting an accelerator take
    // them.
    if ((event->state & GDK_CONTROL_MASK) && upper < 0x80
        && edit_takes_control_key(get_focus(), uint32_t(upper)))
        return false;
    GtkWidget* w = gtk_top_window(top);
    // Uses count, since indexing would add an entry for every window that receives a key.
    return w && g_menus && g_menus->bars.count(top)
        && gtk_window_activate_key(GTK_WINDOW(w), event);
}

} // namespace

// Gives null without a running GTK display, so the caller has to handle having no backend. There
// is one g_menus and one key hook, so only one such backend may live at a time.
std::unique_ptr<MenuBackend> make_gtk_menus()
{
    if (!gtk_display_running())
        return nullptr;
    auto menus = std::make_unique<GtkMenus>();
    g_menus = menus.get();
    gtk_set_key_hook(take_key);
    return menus;
}

bool gtk_menus_capture_screen(Surface& out)
{
    GdkWindow* root = gdk_get_default_root_window();
    if (!root)
        return false;
    // The pixbuf is a new reference or null, and it is released below whether or not the
    // conversion succeeded.
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(
        root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    bool ok = pb && surface_from_pixbuf(pb, out);
    if (pb)
        g_object_unref(pb);
    return ok;
}

namespace {

bool screen_rect_of(GtkWidget* w, IntRect& out)
{
    GdkWindow* gw = w ? gtk_widget_get_window(w) : nullptr;
    if (!gw || !gtk_widget_get_mapped(w))
        return false;
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    // A widget without a GDK window of its own reports the origin of the window it is drawn in, so
    // its offset there is added. With the origin at (200, 100) and an allocation of 300 by 20 at
    // (0, 24), the result is {200, 124, 500, 144}.
    if (!gtk_widget_get_has_window(w)) {
        x += a.x;
        y += a.y;
    }
    out = {x, y, x + a.width, y + a.height};
    return true;
}

} // namespace

bool gtk_menus_bar_rect(WindowHandle window, IntRect& out)
{
    if (!g_menus || !g_menus->bars.count(window))
        return false;
    // The entry may exist while its bar is null, for instance after the menu was taken off;
    // screen_rect_of then returns false.
    return screen_rect_of(g_menus->bars[window].bar, out);
}

bool gtk_menus_popup_rect(WindowHandle window, uint32_t position, IntRect& out)
{
    if (!g_menus || !g_menus->bars.count(window) || !g_menus->bars[window].bar)
        return false;
    GList* items = gtk_container_get_children(GTK_CONTAINER(g_menus->bars[window].bar));
    // The position counts separators too, since fill appends one widget for each model item. A
    // position past the end gives null.
    GList* l = g_list_nth(items, position);
    GtkWidget* sub = l ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data)) : nullptr;
    g_list_free(items);
    GtkWidget* top = sub ? gtk_widget_get_toplevel(sub) : nullptr;
    // The submenu exists from the time the bar is filled, so its window's visibility is what tells
    // an open drop-down from a closed one.
    return top && gtk_widget_get_visible(top) && screen_rect_of(top, out);
}

void gtk_menus_press_key(WindowHandle window, unsigned keyval, unsigned modifiers)
{
    GtkWidget* top = gtk_top_window(window);
    if (!top || !gtk_widget_get_window(top))
        return;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // Both events go straight to GTK's dispatcher, so their handlers have run by the time this
    // returns.
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* e = gdk_event_new(type);
        // While a menu holds the keyboard the key goes to the menu's window.
        GtkWidget* grab = gtk_grab_get_current();
        // Determined again for the release, because the press may have opened or closed a menu.
        GtkWidget* target = grab ? gtk_widget_get_toplevel(grab) : top;
        e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target)));
        e->key.send_event = TRUE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.state = modifiers;
        e->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        // GTK translates the hardware key code to match accelerators and mnemonics, so the key
        // value alone is not enough. The first key that produces the value is used; if the keymap
        // has none, the code stays 0.
        if (gdk_keymap_get_entries_for_keyval(
                gdk_keymap_get_for_display(display), keyval, &keys, &n)
            && n > 0)
            e->key.hardware_keycode = guint16(keys[0].keycode);
        g_free(keys);
        gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
}

} // namespace quil::platform
