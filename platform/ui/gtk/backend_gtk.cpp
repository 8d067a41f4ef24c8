// GTK 3 backend of the window system.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_input_method.h"
#include "platform/ui/gtk/gtk_pixels.h"
#include "platform/ui/gtk/gtk_windows.h"

#include "platform/gfx/font.h"
#include "platform/ui/dropped_files.h"
#include "platform/ui/native_controls.h"
#include "platform/ui/window_system.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quil::platform {

namespace {

struct GtkTop {
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr; // a menu bar above, the client area below
    // The client area's place in the box. A layout asks for no size of its
    // own, so the areas it holds do not become the window's minimum size.
    GtkWidget* layout = nullptr;
    GtkWidget* area = nullptr;
    int draws = 0;
    int chrome = 0; // the height of what the box shows above the client area
    bool following = false; // the window system takes a size the display gave
    bool shaped = false; // a shape was given to GTK
    // The desktop was asked to end full screen and has not done it yet:
    // sizes it gives meanwhile are its full screen's, and the window's own
    // place is given back once it has.
    bool leaving_fullscreen = false;
    guint follow_source = 0;
    // The desktop's input method of the window.
    std::shared_ptr<GtkInputMethod> input;
};

struct AreaInfo {
    WindowHandle top = nullptr;
    WindowHandle window = nullptr;
};

// A widget of another library shown over a child window.
struct EmbeddedWidget {
    WindowHandle top = nullptr;
    GtkWidget* widget = nullptr;
};

// A native control: the GTK widget that shows it (a GtkEntry, a GtkTextView
// in a scrolled window for a multi-line edit, a GtkComboBoxText or a
// GtkLabel) in an event box of its own window, so that it stacks above the
// drawing areas of its top-level window.
struct NativeWidget {
    WindowHandle top = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* widget = nullptr;
    GtkCssProvider* style = nullptr; // the widget's own colours and font (its style holds it)
    // What gives way so that the widget fits its rectangle (see fit_to_height).
    GtkCssProvider* fit = nullptr;
    int fitted_height = -1; // the height the fit was made for; -1: none yet
};

// The event box a native control sits in. Its size is its size request
// alone, the control's rectangle, whatever the theme asks of the widget
// inside: the layout gives it just that rectangle, and its own window
// clips what the widget draws to it.
struct QuilControlBox {
    GtkEventBox parent;
};
struct QuilControlBoxClass {
    GtkEventBoxClass parent_class;
};
G_DEFINE_TYPE(QuilControlBox, quil_control_box, GTK_TYPE_EVENT_BOX)

// GTK wants every widget measured before it is given a size.
void measure_box_child(GtkWidget* box)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(box));
    if (!child || !gtk_widget_get_visible(child))
        return;
    gint minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(child, &minimum, &natural);
    gtk_widget_get_preferred_height(child, &minimum, &natural);
}

void control_box_size(GtkWidget* box, gint* minimum, gint* natural)
{
    measure_box_child(box);
    *minimum = *natural = 1;
}

GtkSizeRequestMode control_box_request_mode(GtkWidget*)
{
    return GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

void quil_control_box_class_init(QuilControlBoxClass* cls)
{
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(cls);
    widget->get_request_mode = control_box_request_mode;
    widget->get_preferred_width = control_box_size;
    widget->get_preferred_height = control_box_size;
}

void quil_control_box_init(QuilControlBox*)
{
}

class GtkBackend;
GtkBackend* g_backend = nullptr;
guint g_wake_source = 0;
GtkKeyHook g_key_hook = nullptr;

uint32_t keys_of(guint state)
{
    uint32_t k = 0;
    if (state & GDK_BUTTON1_MASK)
        k |= MK_LBUTTON;
    if (state & GDK_BUTTON3_MASK)
        k |= MK_RBUTTON;
    if (state & GDK_BUTTON2_MASK)
        k |= MK_MBUTTON;
    if (state & GDK_SHIFT_MASK)
        k |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK)
        k |= MK_CONTROL;
    return k;
}

// The window is top or a pop-up that top owns (through its owners).
bool held_by(WindowHandle window, WindowHandle top)
{
    for (int depth = 0; window && depth < 64; ++depth) {
        if (window == top)
            return true;
        WindowHandle owner = window_parent(window);
        window = owner ? top_level_of(owner) : nullptr;
    }
    return false;
}

uint32_t virtual_key(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_BackSpace:
        return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_space:
        return VK_SPACE;
    case GDK_KEY_Page_Up:
        return VK_PRIOR;
    case GDK_KEY_Page_Down:
        return VK_NEXT;
    case GDK_KEY_End:
        return VK_END;
    case GDK_KEY_Home:
        return VK_HOME;
    case GDK_KEY_Left:
        return VK_LEFT;
    case GDK_KEY_Up:
        return VK_UP;
    case GDK_KEY_Right:
        return VK_RIGHT;
    case GDK_KEY_Down:
        return VK_DOWN;
    case GDK_KEY_Delete:
        return VK_DELETE;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return VK_CONTROL;
    default:
        break;
    }
    guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9'))
        return upper;
    return keyval & 0xFF;
}

class GtkBackend : public DisplayBackend, public NativeControlBackend {
public:
    std::map<WindowHandle, GtkTop> tops;
    std::map<WindowHandle, GtkWidget*> children; // child window -> its drawing area
    std::map<GtkWidget*, AreaInfo> areas;
    std::map<WindowHandle, NativeWidget> natives;
    std::map<WindowHandle, EmbeddedWidget>
        embedded; // child window -> its top and the widget over it
    // Set while the backend shows a control's state: GTK's notices of it
    // are not the user's acts.
    bool showing = false;

    GtkTop* top_of(WindowHandle h)
    {
        auto it = tops.find(h);
        return it == tops.end() ? nullptr : &it->second;
    }

    void created(WindowHandle h) override
    {
        WindowHandle top = top_level_of(h);
        if (top == h) {
            GtkTop t;
            bool popup = (window_style(h) & WS_POPUP) != 0;
            t.window = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
            g_object_ref_sink(t.window);
            t.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            t.layout = gtk_layout_new(nullptr, nullptr);
            t.area = make_area(h, h);
            gtk_container_add(GTK_CONTAINER(t.window), t.box);
            gtk_box_pack_end(GTK_BOX(t.box), t.layout, TRUE, TRUE, 0);
            gtk_layout_put(GTK_LAYOUT(t.layout), t.area, 0, 0);
            gtk_widget_show(t.box);
            gtk_widget_show(t.layout);
            gtk_widget_show(t.area);
            g_signal_connect_after(t.box, "size-allocate", G_CALLBACK(on_box_allocated), h);
            g_signal_connect(t.window, "configure-event", G_CALLBACK(on_configure), h);
            g_signal_connect(t.window, "window-state-event", G_CALLBACK(on_window_state), h);
            g_signal_connect(t.window, "key-press-event", G_CALLBACK(on_key), h);
            g_signal_connect(t.window, "key-release-event", G_CALLBACK(on_key), h);
            g_signal_connect(t.window, "focus-in-event", G_CALLBACK(on_focus), h);
            g_signal_connect(t.window, "focus-out-event", G_CALLBACK(on_focus), h);
            g_signal_connect(t.window, "delete-event", G_CALLBACK(on_delete), h);
            g_signal_connect(t.window, "realize", G_CALLBACK(on_realize), nullptr);
            t.input = std::make_shared<GtkInputMethod>(h);
            tops[h] = t;
            text_changed(h);
            moved(h);
            shape_changed(h);
            // A window made visible from the start is shown now: no
            // show_window call follows for it.
            if (is_window_visible(h))
                shown(h, true);
            return;
        }
        GtkTop* t = top_of(top);
        if (!t)
            return;
        if (native_control_kind(h) != NativeControlKind::none) {
            make_native(*t, top, h);
            sync(top);
            return;
        }
        GtkWidget* a = make_area(top, h);
        children[h] = a;
        gtk_layout_put(GTK_LAYOUT(t->layout), a, 0, 0);
        sync(top);
    }

    // ---- native controls ----

    // The GTK widget of the control's kind and style, in the widget the
    // control's box holds (a multi-line edit's scrolled window; otherwise
    // the widget itself), which is returned.
    static GtkWidget* new_control_widget(WindowHandle h, GtkWidget*& widget)
    {
        NativeControlKind kind = native_control_kind(h);
        if (kind == NativeControlKind::edit && is_multiline_edit(h)) {
            widget = gtk_text_view_new();
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widget),
                (window_style(h) & ES_AUTOHSCROLL) ? GTK_WRAP_NONE : GTK_WRAP_WORD_CHAR);
            GtkWidget* outer = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(outer),
                (window_style(h) & ES_AUTOHSCROLL) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                GTK_POLICY_AUTOMATIC);
            gtk_container_add(GTK_CONTAINER(outer), widget);
            gtk_widget_show(widget);
            return outer;
        }
        if (kind == NativeControlKind::edit) {
            widget = gtk_entry_new();
            // Its width is the rectangle's, not a number of characters.
            gtk_entry_set_width_chars(GTK_ENTRY(widget), 0);
        } else if (kind == NativeControlKind::combo_box) {
            widget = gtk_combo_box_text_new();
        } else {
            widget = gtk_label_new("");
            gtk_label_set_xalign(GTK_LABEL(widget), 0);
        }
        return widget;
    }

    void make_native(GtkTop& t, WindowHandle top, WindowHandle h)
    {
        NativeWidget n;
        n.top = top;
        GtkWidget* outer = new_control_widget(h, n.widget);
        if (GTK_IS_TEXT_VIEW(n.widget)) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(n.widget));
            g_signal_connect(buffer, "mark-set", G_CALLBACK(on_text_view_mark), h);
            g_signal_connect(buffer, "changed", G_CALLBACK(on_text_view_changed), h);
            g_signal_connect(n.widget, "button-press-event", G_CALLBACK(on_native_press), h);
        } else if (GTK_IS_ENTRY(n.widget)) {
            g_signal_connect(n.widget, "notify::cursor-position", G_CALLBACK(on_edit_selection), h);
            g_signal_connect(n.widget, "notify::selection-bound", G_CALLBACK(on_edit_selection), h);
            g_signal_connect(n.widget, "button-press-event", G_CALLBACK(on_native_press), h);
            g_signal_connect(n.widget, "changed", G_CALLBACK(on_edit_changed), h);
        } else if (GTK_IS_COMBO_BOX(n.widget)) {
            g_signal_connect(n.widget, "changed", G_CALLBACK(on_combo_changed), h);
        }
        n.box = GTK_WIDGET(g_object_new(quil_control_box_get_type(), nullptr));
        gtk_container_add(GTK_CONTAINER(n.box), outer);
        gtk_widget_show(outer);
        gtk_layout_put(GTK_LAYOUT(t.layout), n.box, 0, 0);
        natives[h] = n;
        for (NativeChange what : {NativeChange::text, NativeChange::entries,
                 NativeChange::selection, NativeChange::enabled, NativeChange::colours})
            control_changed(h, what);
    }

    NativeWidget* native_of(WindowHandle h)
    {
        auto it = natives.find(h);
        return it == natives.end() ? nullptr : &it->second;
    }

    // What the control holds, shown by its widget.
    void control_changed(WindowHandle h, NativeChange what) override
    {
        NativeWidget* n = native_of(h);
        const NativeControlState* st = native_control_state(h);
        if (!n || !st)
            return;
        showing = true;
        std::string text = gtk_utf8(window_text(h));
        switch (what) {
        case NativeChange::text:
            if (GTK_IS_ENTRY(n->widget)) {
                gtk_entry_set_text(GTK_ENTRY(n->widget), text.c_str());
                show_edit_selection(*n, *st);
            } else if (GTK_IS_TEXT_VIEW(n->widget)) {
                std::string lines = gtk_utf8(lines_of_edit(window_text(h)));
                gtk_text_buffer_set_text(
                    gtk_text_view_get_buffer(GTK_TEXT_VIEW(n->widget)), lines.c_str(), -1);
                show_edit_selection(*n, *st);
            } else if (GTK_IS_LABEL(n->widget)) {
                gtk_label_set_text(GTK_LABEL(n->widget), text.c_str());
            }
            break;
        case NativeChange::selection:
            if (GTK_IS_ENTRY(n->widget) || GTK_IS_TEXT_VIEW(n->widget))
                show_edit_selection(*n, *st);
            else if (GTK_IS_COMBO_BOX(n->widget))
                gtk_combo_box_set_active(GTK_COMBO_BOX(n->widget), st->selected);
            break;
        case NativeChange::entries:
            if (GTK_IS_COMBO_BOX_TEXT(n->widget)) {
                auto* combo = GTK_COMBO_BOX_TEXT(n->widget);
                gtk_combo_box_text_remove_all(combo);
                for (const std::u16string& entry : st->entries)
                    gtk_combo_box_text_append_text(combo, gtk_utf8(entry).c_str());
                gtk_combo_box_set_active(GTK_COMBO_BOX(n->widget), st->selected);
            }
            break;
        case NativeChange::enabled:
            gtk_widget_set_sensitive(n->widget, is_window_enabled(h));
            break;
        case NativeChange::redraw:
            if (st->redraw)
                gtk_widget_queue_draw(n->widget);
            break;
        case NativeChange::colours:
        case NativeChange::font:
            show_style(h, *n, *st);
            break;
        }
        showing = false;
    }

    // CSS knows the weights 100 to 900 in hundreds; 0 is the normal weight.
    static int32_t css_weight(int32_t weight)
    {
        return weight <= 0 ? 400 : std::clamp((weight + 50) / 100 * 100, 100, 900);
    }

    static std::string css_colour(ColorRef c)
    {
        return "rgb(" + std::to_string(c & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + ","
            + std::to_string((c >> 16) & 0xFF) + ")";
    }

    // The parent's colours and the control's font, as the widget's own
    // style: the font the program's own text would be drawn with.
    static void show_style(WindowHandle h, NativeWidget& n, const NativeControlState& st)
    {
        const char* selector = GTK_IS_TEXT_VIEW(n.widget) ? "textview, textview text"
            : GTK_IS_ENTRY(n.widget)                      ? "entry"
            : GTK_IS_LABEL(n.widget)                      ? "label"
                                                          : nullptr;
        if (!selector || (!st.background && !st.font && !n.style))
            return;
        std::string css = std::string(selector) + " {";
        if (st.background)
            css += " background-color: " + css_colour(*st.background)
                + "; background-image: none; color: " + css_colour(st.text_colour) + ";";
        if (st.font) {
            FontRef font = create_font(*st.font);
            if (font) {
                const TextMetric& m = font->metrics();
                const int32_t em = std::max(1, m.height - m.internal_leading);
                css += " font-family: \"" + font->family() + "\"; font-size: " + std::to_string(em)
                    + "px; font-weight: " + std::to_string(css_weight(st.font->weight))
                    + "; font-style: " + (st.font->italic ? "italic" : "normal") + ";";
            }
        }
        css += " }";
        if (!n.style) {
            n.style = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(n.widget),
                GTK_STYLE_PROVIDER(n.style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(n.style);
        }
        gtk_css_provider_load_from_data(n.style, css.c_str(), -1, nullptr);
        // Another font needs another fit.
        if (n.fitted_height >= 0) {
            const int height = n.fitted_height;
            n.fitted_height = -1;
            fit_to_height(h, n, height);
        }
    }

    // The font size the widget's text is drawn with, in pixels.
    static int font_pixels(GtkWidget* widget)
    {
        GtkStyleContext* context = gtk_widget_get_style_context(widget);
        PangoFontDescription* font = nullptr;
        gtk_style_context_get(
            context, gtk_style_context_get_state(context), "font", &font, nullptr);
        if (!font)
            return 0;
        double size = double(pango_font_description_get_size(font)) / PANGO_SCALE;
        if (!pango_font_description_get_size_is_absolute(font)) {
            double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(widget));
            size = size * (dpi > 0 ? dpi : 96.0) / 72.0;
        }
        pango_font_description_free(font);
        return int(size + 0.5);
    }

    struct Probe {
        int height = 0; // the least height the widget takes
        int font_pixels = 0;
    };

    // GTK takes a style changed on a widget in at its next frame, and a
    // new widget's at once: the fit is measured on a new widget of the
    // control's kind with the control's font and the fit to try.
    static Probe probe(WindowHandle h, const NativeWidget& n, const std::string& fit)
    {
        GtkWidget* widget = nullptr;
        GtkWidget* shown = new_control_widget(h, widget);
        g_object_ref_sink(shown);
        if (GTK_IS_COMBO_BOX_TEXT(widget)) {
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), "Wg");
            gtk_combo_box_set_active(GTK_COMBO_BOX(widget), 0);
        }
        if (n.style)
            gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                GTK_STYLE_PROVIDER(n.style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, fit.c_str(), -1, nullptr);
        add_fit_provider(shown, css);
        g_object_unref(css);
        gtk_widget_show(shown);
        // An entry measures its text with its Pango context, which takes a
        // new font from the style only at the next frame: it gets it now,
        // or every size tried would measure as the theme's.
        GtkStyleContext* context = gtk_widget_get_style_context(widget);
        PangoFontDescription* font = nullptr;
        gtk_style_context_get(
            context, gtk_style_context_get_state(context), "font", &font, nullptr);
        if (font) {
            pango_context_set_font_description(gtk_widget_get_pango_context(widget), font);
            pango_font_description_free(font);
        }
        Probe p;
        gint natural = 0;
        gtk_widget_get_preferred_height(shown, &p.height, &natural);
        p.font_pixels = font_pixels(widget);
        gtk_widget_destroy(shown);
        g_object_unref(shown);
        return p;
    }

    // The provider reaches the widget's own parts that are widgets of
    // their own (a drop-down list's button and the text in it).
    static void add_fit_provider(GtkWidget* widget, gpointer provider)
    {
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
            GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        if (GTK_IS_CONTAINER(widget))
            gtk_container_forall(GTK_CONTAINER(widget), add_fit_provider, provider);
    }

    // The theme's minimum height and padding make an entry or a drop-down
    // list taller than many of the program's own lines. Where the widget
    // would not fit its rectangle they give way, and then the font, so that
    // the text shows whole inside it; where it fits, the theme's look stays.
    static void fit_to_height(WindowHandle h, NativeWidget& n, int height)
    {
        if (n.fitted_height == height)
            return;
        n.fitted_height = height;
        const char* node = GTK_IS_ENTRY(n.widget) ? "entry"
            : GTK_IS_COMBO_BOX(n.widget)          ? "combobox button"
            : GTK_IS_TEXT_VIEW(n.widget)          ? "scrollbar.vertical slider"
                                                  : nullptr;
        if (!node)
            return;
        // A multi-line edit's scrolled window, or the widget itself.
        GtkWidget* shown = gtk_bin_get_child(GTK_BIN(n.box));
        if (!n.fit) {
            n.fit = gtk_css_provider_new();
            add_fit_provider(shown, n.fit);
            g_object_unref(n.fit);
        }
        gtk_css_provider_load_from_data(n.fit, fitted(h, n, node, height).c_str(), -1, nullptr);
    }

    // The least that gives way for the widget to fit the height: nothing,
    // the theme's minimum height and padding, then the font's size.
    static std::string fitted(WindowHandle h, const NativeWidget& n, const char* node, int height)
    {
        Probe theme = probe(h, n, "");
        if (theme.height <= height)
            return {};
        const std::string rule
            = std::string(node) + " { min-height: 0; padding-top: 0; padding-bottom: 0;";
        // A multi-line edit's lines scroll under a scroll bar whose slider may be short.
        if (GTK_IS_TEXT_VIEW(n.widget))
            return std::string(node) + " { min-height: 0; }";
        std::string css = rule + " }";
        for (int pixels = theme.font_pixels - 1; probe(h, n, css).height > height && pixels > 1;
             --pixels)
            css = rule + " font-size: " + std::to_string(pixels) + "px; }";
        return css;
    }

    // GTK counts characters, the control UTF-16 units; a multi-line
    // edit's CR LF is one line break in GTK.
    static uint32_t units_of_character(const std::u16string& text, uint32_t i)
    {
        bool pair = i + 1 < text.size()
            && ((text[i] >= 0xD800 && text[i] < 0xDC00)
                || (text[i] == u'\r' && text[i + 1] == u'\n'));
        return pair ? 2 : 1;
    }
    static gint characters_before(const std::u16string& text, uint32_t units)
    {
        gint n = 0;
        for (uint32_t i = 0; i < units && i < text.size(); i += units_of_character(text, i))
            ++n;
        return n;
    }
    static uint32_t units_before(const std::u16string& text, gint characters)
    {
        uint32_t i = 0;
        for (gint n = 0; n < characters && i < text.size(); ++n)
            i += units_of_character(text, i);
        return i;
    }
    // A multi-line edit's text as GTK shows it (LF), and back (CR LF).
    static std::u16string lines_of_edit(const std::u16string& text)
    {
        std::u16string out;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'))
                out += text[i];
        return out;
    }
    static std::u16string edit_of_lines(const std::u16string& lines)
    {
        std::u16string out;
        for (char16_t c : lines) {
            if (c == u'\n')
                out += u'\r';
            out += c;
        }
        return out;
    }

    void show_edit_selection(NativeWidget& n, const NativeControlState& st)
    {
        std::u16string text = window_text(native_handle(n));
        uint32_t anchor = st.caret == st.selection_end ? st.selection_start : st.selection_end;
        if (GTK_IS_TEXT_VIEW(n.widget)) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(n.widget));
            GtkTextIter caret, bound;
            gtk_text_buffer_get_iter_at_offset(buffer, &caret, characters_before(text, st.caret));
            gtk_text_buffer_get_iter_at_offset(buffer, &bound, characters_before(text, anchor));
            gtk_text_buffer_select_range(buffer, &caret, &bound);
            gtk_text_view_scroll_mark_onscreen(
                GTK_TEXT_VIEW(n.widget), gtk_text_buffer_get_insert(buffer));
            return;
        }
        gtk_editable_select_region(GTK_EDITABLE(n.widget), characters_before(text, anchor),
            characters_before(text, st.caret));
    }

    WindowHandle native_handle(const NativeWidget& n)
    {
        for (auto& [h, m] : natives)
            if (m.widget == n.widget)
                return h;
        return nullptr;
    }

    static void on_edit_selection(GObject* entry, GParamSpec*, gpointer h)
    {
        if (!g_backend || g_backend->showing)
            return;
        auto control = static_cast<WindowHandle>(h);
        std::u16string text = window_text(control);
        gint caret = gtk_editable_get_position(GTK_EDITABLE(entry));
        gint bound = 0;
        g_object_get(entry, "selection-bound", &bound, nullptr);
        user_select_edit_text(control, units_before(text, bound), units_before(text, caret));
    }

    // The keys reach the program, which types into the control; what GTK
    // changes itself (a paste or cut through the entry's menu, a drop) goes
    // back to the control, and a change the control refuses is undone.
    static void on_edit_changed(GtkEditable* entry, gpointer h)
    {
        if (!g_backend || g_backend->showing)
            return;
        auto control = static_cast<WindowHandle>(h);
        std::u16string text = gtk_utf16(gtk_entry_get_text(GTK_ENTRY(entry)));
        if (!user_edit_text(control, text, units_before(text, gtk_editable_get_position(entry))))
            g_idle_add(show_refused_text, h);
    }

    static gint mark_offset(GtkTextBuffer* buffer, GtkTextMark* mark)
    {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(buffer, &at, mark);
        return gtk_text_iter_get_offset(&at);
    }

    // The multi-line edit's caret or selection placed in the text view.
    static void on_text_view_mark(
        GtkTextBuffer* buffer, GtkTextIter*, GtkTextMark* mark, gpointer h)
    {
        if (!g_backend || g_backend->showing)
            return;
        if (mark != gtk_text_buffer_get_insert(buffer)
            && mark != gtk_text_buffer_get_selection_bound(buffer))
            return;
        auto control = static_cast<WindowHandle>(h);
        std::u16string text = window_text(control);
        gint caret = mark_offset(buffer, gtk_text_buffer_get_insert(buffer));
        gint bound = mark_offset(buffer, gtk_text_buffer_get_selection_bound(buffer));
        user_select_edit_text(control, units_before(text, bound), units_before(text, caret));
    }

    // As on_edit_changed, for the text view of a multi-line edit.
    static void on_text_view_changed(GtkTextBuffer* buffer, gpointer h)
    {
        if (!g_backend || g_backend->showing)
            return;
        auto control = static_cast<WindowHandle>(h);
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* lines = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::u16string text = edit_of_lines(gtk_utf16(lines));
        g_free(lines);
        gint caret = mark_offset(buffer, gtk_text_buffer_get_insert(buffer));
        if (!user_edit_text(control, text, units_before(text, caret)))
            g_idle_add(show_refused_text, h);
    }

    static gboolean show_refused_text(gpointer h)
    {
        auto control = static_cast<WindowHandle>(h);
        if (g_backend && g_backend->native_of(control))
            g_backend->control_changed(control, NativeChange::text);
        return G_SOURCE_REMOVE;
    }

    // A press on a control gives it the keyboard focus; GTK places the caret.
    // A press in an edit reaches its procedure first, as on the desktop
    // system (a subclass may act on it); the widget then places the caret.
    static gboolean on_native_press(GtkWidget*, GdkEventButton* e, gpointer h)
    {
        auto control = static_cast<WindowHandle>(h);
        if (!is_window_enabled(control))
            return FALSE;
        if (e->type == GDK_BUTTON_PRESS && e->button == 1)
            (void)send_message(
                control, WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(int32_t(e->x), int32_t(e->y)));
        if (is_window(control) && get_focus() != control)
            (void)set_focus(control);
        return FALSE;
    }

    static void on_combo_changed(GtkComboBox* combo, gpointer h)
    {
        if (!g_backend || g_backend->showing)
            return;
        user_choose_entry(static_cast<WindowHandle>(h), gtk_combo_box_get_active(combo));
    }

    // The input method follows the field that takes typing.
    void follow_input_method(WindowHandle top)
    {
        if (GtkTop* t = top_of(top); t && t->input)
            t->input->follow(t->window, t->area);
    }

    void input_context_changed(WindowHandle window) override
    {
        follow_input_method(top_level_of(window));
    }

    // The caret shows in the edit that has the program's focus.
    void focus_changed(WindowHandle window) override
    {
        for (auto& top : tops)
            follow_input_method(top.first);
        for (auto& [h, n] : natives)
            if (h == window && (GTK_IS_ENTRY(n.widget) || GTK_IS_TEXT_VIEW(n.widget))) {
                showing = true;
                gtk_widget_grab_focus(n.widget);
                if (const NativeControlState* st = native_control_state(h))
                    show_edit_selection(n, *st);
                showing = false;
                return;
            }
        // A widget shown over the window takes the keys.
        if (auto it = embedded.find(window); it != embedded.end()) {
            gtk_widget_grab_focus(it->second.widget);
            return;
        }
        // Another window has it: no GTK widget shows a caret or takes keys.
        for (auto& [top, t] : tops)
            if (GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(t.window));
                f && (GTK_IS_ENTRY(f) || GTK_IS_TEXT_VIEW(f) || in_embedded(f)))
                gtk_window_set_focus(GTK_WINDOW(t.window), nullptr);
    }

    GtkWidget* make_area(WindowHandle top, WindowHandle h)
    {
        GtkWidget* a = gtk_drawing_area_new();
        gtk_widget_add_events(a,
            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK
                | GDK_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(a, "draw", G_CALLBACK(on_draw), this);
        g_signal_connect(a, "button-press-event", G_CALLBACK(on_button), this);
        g_signal_connect(a, "button-release-event", G_CALLBACK(on_button), this);
        g_signal_connect(a, "motion-notify-event", G_CALLBACK(on_motion), this);
        g_signal_connect(a, "scroll-event", G_CALLBACK(on_scroll), this);
        g_signal_connect(a, "leave-notify-event", G_CALLBACK(on_leave), this);
        // Files dragged from the desktop come as a list of their URIs.
        static GtkTargetEntry uri_list = {const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_dest_set(a, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
        g_signal_connect(a, "drag-data-received", G_CALLBACK(on_drag_data), this);
        areas[a] = {top, h};
        return a;
    }

    // Places and shows the child areas of a top-level window as the window system has them.
    void sync(WindowHandle top)
    {
        GtkTop* t = top_of(top);
        if (!t)
            return;
        for (auto& [h, a] : children) {
            if (areas[a].top != top)
                continue;
            IntRect r;
            IntPoint o;
            get_client_rect(h, r);
            client_to_screen(h, o);
            IntPoint base;
            client_to_screen(top, base);
            gtk_layout_move(GTK_LAYOUT(t->layout), a, o.x - base.x, o.y - base.y);
            gtk_widget_set_size_request(a, std::max(1, r.width()), std::max(1, r.height()));
            gtk_widget_set_visible(a, is_window_visible(h));
        }
        for (auto& [h, n] : natives) {
            if (n.top != top)
                continue;
            IntRect r;
            IntPoint o, base;
            get_client_rect(h, r);
            client_to_screen(h, o);
            client_to_screen(top, base);
            gtk_layout_move(GTK_LAYOUT(t->layout), n.box, o.x - base.x, o.y - base.y);
            gtk_widget_set_size_request(n.box, std::max(1, r.width()), std::max(1, r.height()));
            fit_to_height(h, n, r.height());
            gtk_widget_set_visible(n.box, is_window_visible(h));
        }
        for (auto& [h, e] : embedded) {
            if (e.top != top)
                continue;
            GtkWidget* w = e.widget;
            IntRect r;
            IntPoint o, base;
            get_client_rect(h, r);
            client_to_screen(h, o);
            client_to_screen(top, base);
            gtk_layout_move(GTK_LAYOUT(t->layout), w, o.x - base.x, o.y - base.y);
            gtk_widget_set_size_request(w, std::max(1, r.width()), std::max(1, r.height()));
            gtk_widget_set_visible(w, is_window_visible(h));
        }
        // Stacking: the newest child window on top, as in the window system;
        // native controls above the drawing areas.
        std::vector<WindowHandle> order;
        collect(top, order);
        for (WindowHandle h : order) {
            auto it = children.find(h);
            if (it != children.end() && gtk_widget_get_window(it->second))
                gdk_window_raise(gtk_widget_get_window(it->second));
        }
        for (auto& [h, n] : natives)
            if (n.top == top && gtk_widget_get_window(n.box))
                gdk_window_raise(gtk_widget_get_window(n.box));
        for (auto& [h, e] : embedded)
            if (e.top == top && gtk_widget_get_window(e.widget))
                gdk_window_raise(gtk_widget_get_window(e.widget));
    }

    bool embed(WindowHandle h, GtkWidget* widget)
    {
        auto it = children.find(h);
        if (it == children.end())
            return false;
        GtkTop* t = top_of(areas[it->second].top);
        if (!t)
            return false;
        unembed(h);
        if (!widget)
            return true;
        g_object_ref_sink(widget);
        gtk_layout_put(GTK_LAYOUT(t->layout), widget, 0, 0);
        const WindowHandle top = areas[it->second].top;
        embedded[h] = {top, widget};
        sync(top);
        return true;
    }

    void unembed(WindowHandle h)
    {
        auto it = embedded.find(h);
        if (it == embedded.end())
            return;
        GtkWidget* w = it->second.widget;
        embedded.erase(it);
        if (GtkWidget* parent = gtk_widget_get_parent(w))
            gtk_container_remove(GTK_CONTAINER(parent), w);
        g_object_unref(w);
    }

    void collect(WindowHandle h, std::vector<WindowHandle>& out)
    {
        std::vector<WindowHandle> kids = child_windows(h);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            out.push_back(*it);
            collect(*it, out);
        }
    }

    void destroyed(WindowHandle h) override
    {
        for (auto it = embedded.begin(); it != embedded.end();) {
            const auto [e, info] = *it++;
            if (e == h || info.top == h)
                unembed(e);
        }
        for (auto it = natives.begin(); it != natives.end();)
            it = it->second.top == h ? natives.erase(it) : std::next(it);
        if (auto it = natives.find(h); it != natives.end()) {
            gtk_widget_destroy(it->second.box);
            natives.erase(it);
            return;
        }
        if (GtkTop* t = top_of(h)) {
            for (auto it = areas.begin(); it != areas.end();)
                it = it->second.top == h ? areas.erase(it) : std::next(it);
            for (auto it = children.begin(); it != children.end();)
                it = areas.count(it->second) ? std::next(it) : children.erase(it);
            if (t->follow_source)
                g_source_remove(t->follow_source);
            t->input.reset();
            gtk_widget_destroy(t->window);
            g_object_unref(t->window);
            tops.erase(h);
            return;
        }
        auto it = children.find(h);
        if (it != children.end()) {
            areas.erase(it->second);
            gtk_widget_destroy(it->second);
            children.erase(it);
        }
    }

    void shown(WindowHandle h, bool visible) override
    {
        if (GtkTop* t = top_of(h)) {
            if (visible) {
                gtk_widget_show(t->window);
                sync(h);
            } else {
                gtk_widget_hide(t->window);
            }
            return;
        }
        sync(top_level_of(h));
    }

    void moved(WindowHandle h) override
    {
        if (GtkTop* t = top_of(h)) {
            IntRect r;
            get_window_rect(h, r);
            gtk_widget_set_size_request(t->area, std::max(1, r.width()), std::max(1, r.height()));
            // The size is the window's size, not its minimum: the user and
            // the desktop may change it again. A size the display gave
            // itself is not sent back to it.
            if (!t->following && !t->leaving_fullscreen) {
                // The program's place wins over one the display gave
                // before it and that was not taken yet.
                if (t->follow_source)
                    g_source_remove(t->follow_source);
                t->follow_source = 0;
                gtk_window_move(GTK_WINDOW(t->window), r.left, r.top);
                resize_to_client(*t, r);
            }
            sync(h);
            return;
        }
        sync(top_level_of(h));
    }

    // The height of what the box shows above the client area as its next
    // layout gives it: a menu bar shown a moment ago counts at once. (The
    // desktop can hand a window back from full screen before its box is
    // laid out again with the bar: the last layout's height would ask for a
    // window a bar's height too short, and GTK may not ask again.)
    static int chrome_of(const GtkTop& t)
    {
        int height = 0;
        GList* children = gtk_container_get_children(GTK_CONTAINER(t.box));
        for (GList* c = children; c; c = c->next) {
            GtkWidget* w = GTK_WIDGET(c->data);
            if (w == t.layout || !gtk_widget_get_visible(w))
                continue;
            gint minimum = 0, natural = 0;
            gtk_widget_get_preferred_height(w, &minimum, &natural);
            height += natural;
        }
        g_list_free(children);
        return height;
    }

    // The GtkWindow's size for a client size: the client area and what
    // the box shows above it (the menu bar).
    static void resize_to_client(GtkTop& t, const IntRect& client)
    {
        gtk_window_resize(GTK_WINDOW(t.window), std::max(1, client.width()),
            std::max(1, client.height() + chrome_of(t)));
    }

    // The display gave the window a size or a place of its own (the user's
    // drag, the desktop's maximise): the window system takes it later, out
    // of GTK's layout pass, as if the program had moved the window.
    void follow_later(WindowHandle h, GtkTop& t)
    {
        if (!t.follow_source)
            t.follow_source = g_idle_add(on_follow, h);
    }

    void follow(WindowHandle h)
    {
        GtkTop* t = top_of(h);
        if (!t)
            return;
        t->follow_source = 0;
        if (t->leaving_fullscreen)
            return;
        GtkAllocation a;
        gtk_widget_get_allocation(t->layout, &a);
        IntRect r;
        if (!get_window_rect(h, r) || a.width <= 1 || a.height <= 1)
            return;
        int32_t x = r.left, y = r.top;
        if (gtk_widget_get_mapped(t->window))
            gtk_window_get_position(GTK_WINDOW(t->window), &x, &y);
        if (x == r.left && y == r.top && a.width == r.width() && a.height == r.height())
            return;
        t->following = true;
        move_window(h, x, y, a.width, a.height, true);
        if ((t = top_of(h)) != nullptr)
            t->following = false;
    }

    void text_changed(WindowHandle h) override
    {
        GtkTop* t = top_of(h);
        if (!t)
            return;
        std::string utf8 = gtk_utf8(window_text(h));
        gtk_window_set_title(GTK_WINDOW(t->window), utf8.c_str());
    }

    // Only the changed part is drawn again: the client area's layout holds
    // every drawing area at its place in the client area.
    void invalidated(WindowHandle top, const IntRect& r) override
    {
        if (GtkTop* t = top_of(top); t && !r.is_empty())
            gtk_widget_queue_draw_area(t->layout, r.left, r.top, r.width(), r.height());
    }

    void cursor_changed(WindowHandle top, CursorHandle cursor) override
    {
        GtkTop* t = top_of(top);
        if (!t || !gtk_widget_get_window(t->window))
            return;
        const char* name = cursor == IDC_IBEAM ? "text"
            : cursor == IDC_WAIT               ? "wait"
            : cursor == IDC_HAND               ? "pointer"
                                               : "default";
        GdkWindow* w = gtk_widget_get_window(t->window);
        GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(w), name);
        for (auto& [a, info] : areas)
            if (info.top == top && gtk_widget_get_window(a))
                gdk_window_set_cursor(gtk_widget_get_window(a), c);
        if (c)
            g_object_unref(c);
    }

    void topmost_changed(WindowHandle h) override
    {
        if (GtkTop* t = top_of(h))
            gtk_window_set_keep_above(GTK_WINDOW(t->window), is_topmost(h));
    }

    // The desktop covers the monitor with the window and drops its frame;
    // without a window manager the window system's own place does it.
    void fullscreen_changed(WindowHandle h) override
    {
        GtkTop* t = top_of(h);
        if (!t)
            return;
        if (is_fullscreen(h)) {
            gtk_window_fullscreen(GTK_WINDOW(t->window));
            return;
        }
        t->leaving_fullscreen
            = gtk_widget_get_mapped(t->window) && desktop_does_fullscreen(t->window);
        gtk_window_unfullscreen(GTK_WINDOW(t->window));
    }

    // Whether a window manager (or a compositor) takes the full-screen state.
    static bool desktop_does_fullscreen(GtkWidget* window)
    {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (!GDK_IS_X11_SCREEN(screen))
            return true;
        return gdk_x11_screen_supports_net_wm_hint(
            screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
    }

    void placement_changed(WindowHandle h) override
    {
        GtkTop* t = top_of(h);
        if (!t)
            return;
        GtkWindow* w = GTK_WINDOW(t->window);
        if (is_zoomed(h))
            gtk_window_maximize(w);
        else
            gtk_window_unmaximize(w);
        if (is_iconic(h))
            gtk_window_iconify(w);
        else
            gtk_window_deiconify(w);
    }

    // The X shape extension cuts the window to its region (what it shows
    // and where it takes the pointer); the opacity shows where a compositor
    // blends windows, and the window stays opaque where none runs.
    void shape_changed(WindowHandle h) override
    {
        GtkTop* t = top_of(h);
        if (!t)
            return;
        const Region* region = window_region(h);
        if (region) {
            cairo_region_t* shape = cairo_region_create();
            for (const IntRect& r : region->offset(0, t->chrome).rectangles()) {
                const cairo_rectangle_int_t c {r.left, r.top, r.width(), r.height()};
                cairo_region_union_rectangle(shape, &c);
            }
            gtk_widget_shape_combine_region(t->window, shape);
            cairo_region_destroy(shape);
        } else if (t->shaped) {
            gtk_widget_shape_combine_region(t->window, nullptr);
        }
        t->shaped = region != nullptr;
        gtk_widget_set_opacity(t->window, window_alpha(h) / 255.0);
    }

    void icon_changed(WindowHandle h) override
    {
        GtkTop* t = top_of(h);
        if (!t)
            return;
        SurfaceRef icon = window_icon(h);
        GdkPixbuf* pb = icon ? pixbuf_of(*icon) : nullptr;
        gtk_window_set_icon(GTK_WINDOW(t->window), pb);
        if (pb)
            g_object_unref(pb);
    }

    bool pointer_position(IntPoint& out) override
    {
        GdkDisplay* d = gdk_display_get_default();
        GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return false;
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        out = {x, y};
        return true;
    }

    // The monitor a top-level window is on; without one (or no window) the
    // primary monitor, else the first.
    GdkMonitor* monitor_of(WindowHandle h)
    {
        GdkDisplay* d = gdk_display_get_default();
        if (!d)
            return nullptr;
        GtkTop* t = h ? top_of(h) : nullptr;
        GdkWindow* w = t ? gtk_widget_get_window(t->window) : nullptr;
        GdkMonitor* m = w ? gdk_display_get_monitor_at_window(d, w) : nullptr;
        if (!m)
            m = gdk_display_get_primary_monitor(d);
        return m ? m : gdk_display_get_monitor(d, 0);
    }

    // A monitor's work area (the desktop's panels left out) or its whole
    // rectangle; false without a monitor.
    bool monitor_area(WindowHandle h, bool whole, IntRect& out)
    {
        GdkMonitor* m = monitor_of(h);
        if (!m)
            return false;
        GdkRectangle r;
        if (whole)
            gdk_monitor_get_geometry(m, &r);
        else
            gdk_monitor_get_workarea(m, &r);
        out = {r.x, r.y, r.x + r.width, r.y + r.height};
        return true;
    }
    bool work_area(IntRect& out) override { return monitor_area(nullptr, false, out); }
    bool screen_area(WindowHandle h, IntRect& out) override { return monitor_area(h, true, out); }

    // ---- GTK signals ----

    static gboolean on_follow(gpointer h)
    {
        if (g_backend)
            g_backend->follow(static_cast<WindowHandle>(h));
        return G_SOURCE_REMOVE;
    }

    // What the box shows above the client area changed its height (a menu
    // bar came or went): the client area keeps its size and the window
    // grows or shrinks (a maximised window keeps its size and the client
    // area gives way). Any other new size of the client area came from
    // outside.
    static void on_box_allocated(GtkWidget* box, GdkRectangle*, gpointer h)
    {
        auto top = static_cast<WindowHandle>(h);
        GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
        if (!t)
            return;
        GtkAllocation outer, inner;
        gtk_widget_get_allocation(box, &outer);
        gtk_widget_get_allocation(t->layout, &inner);
        IntRect r;
        get_window_rect(top, r);
        int chrome = std::max(0, outer.height - inner.height);
        // Client points on the screen lie below the bar.
        gint dx = 0, dy = chrome;
        if (!gtk_widget_translate_coordinates(t->layout, t->window, 0, 0, &dx, &dy))
            dx = 0, dy = chrome;
        set_client_origin(top, {dx, dy});
        bool maximized = gtk_window_is_maximized(GTK_WINDOW(t->window)) || is_fullscreen(top);
        if (chrome != t->chrome && !maximized) {
            t->chrome = chrome;
            if (t->shaped)
                g_backend->shape_changed(top);
            resize_to_client(*t, r);
            return;
        }
        t->chrome = chrome;
        if (inner.width != r.width() || inner.height != r.height())
            g_backend->follow_later(top, *t);
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer h)
    {
        auto top = static_cast<WindowHandle>(h);
        if (GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr)
            g_backend->follow_later(top, *t);
        return FALSE;
    }

    // The desktop maximised, minimised or restored the window.
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer h)
    {
        auto top = static_cast<WindowHandle>(h);
        GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
        if (t && t->leaving_fullscreen && (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
            && !(e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)) {
            // Full screen has ended: the window goes back to its own place.
            t->leaving_fullscreen = false;
            IntRect r;
            if (get_window_rect(top, r)) {
                gtk_window_move(GTK_WINDOW(t->window), r.left, r.top);
                resize_to_client(*t, r);
            }
        }
        const auto placement = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED;
        if (e->changed_mask & placement)
            deliver_placement(static_cast<WindowHandle>(h),
                (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        return FALSE;
    }

    // What the windows have left to paint is painted as the display's frame
    // begins, so that the frame shows it: painted while the frame draws, it
    // would reach the display only with the next frame.
    static void on_realize(GtkWidget* window, gpointer)
    {
        if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window))
            g_signal_connect(clock, "before-paint", G_CALLBACK(on_before_paint), nullptr);
    }

    static void on_before_paint(GdkFrameClock*, gpointer) { paint_pending_windows(); }

    static gboolean on_draw(GtkWidget* a, cairo_t* cr, gpointer self)
    {
        auto* b = static_cast<GtkBackend*>(self);
        auto it = b->areas.find(a);
        if (it == b->areas.end())
            return FALSE;
        WindowHandle top = it->second.top;
        update_window(top); // the surface is current before it is shown
        const Surface* s = window_surface(top);
        if (!s || s->is_empty())
            return TRUE;
        IntPoint o, base;
        client_to_screen(it->second.window, o);
        client_to_screen(top, base);
        cairo_surface_t* img = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(s->data())), CAIRO_FORMAT_RGB24,
            s->width(), s->height(), s->width() * 4);
        cairo_set_source_surface(cr, img, -(o.x - base.x), -(o.y - base.y));
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_surface_destroy(img);
        if (GtkTop* t = b->top_of(top))
            ++t->draws;
        return TRUE;
    }

    static IntPoint top_point(GtkBackend* b, GtkWidget* a, double x, double y, WindowHandle& top)
    {
        const AreaInfo& info = b->areas[a];
        top = info.top;
        IntPoint o, base;
        client_to_screen(info.window, o);
        client_to_screen(info.top, base);
        return {int32_t(x) + o.x - base.x, int32_t(y) + o.y - base.y};
    }

    static gboolean on_button(GtkWidget* a, GdkEventButton* e, gpointer self)
    {
        auto* b = static_cast<GtkBackend*>(self);
        if (!b->areas.count(a))
            return FALSE;
        WindowHandle top;
        IntPoint p = top_point(b, a, e->x, e->y, top);
        bool down = e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS;
        if (e->type == GDK_3BUTTON_PRESS)
            return TRUE;
        uint32_t msg = 0;
        if (e->button == 1)
            msg = e->type == GDK_2BUTTON_PRESS ? WM_LBUTTONDBLCLK
                : down                         ? WM_LBUTTONDOWN
                                               : WM_LBUTTONUP;
        else if (e->button == 3)
            msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else if (e->button == 2)
            msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (msg) {
            uint32_t k = keys_of(e->state);
            if (down)
                k |= e->button == 1 ? MK_LBUTTON : e->button == 3 ? MK_RBUTTON : MK_MBUTTON;
            deliver_mouse(top, msg, p, k);
        }
        return TRUE;
    }

    static gboolean on_motion(GtkWidget* a, GdkEventMotion* e, gpointer self)
    {
        auto* b = static_cast<GtkBackend*>(self);
        if (!b->areas.count(a))
            return FALSE;
        WindowHandle top;
        IntPoint p = top_point(b, a, e->x, e->y, top);
        deliver_mouse(top, WM_MOUSEMOVE, p, keys_of(e->state));
        return TRUE;
    }

    static gboolean on_scroll(GtkWidget* a, GdkEventScroll* e, gpointer self)
    {
        auto* b = static_cast<GtkBackend*>(self);
        if (!b->areas.count(a))
            return FALSE;
        WindowHandle top;
        IntPoint p = top_point(b, a, e->x, e->y, top);
        int delta = e->direction == GDK_SCROLL_UP ? WHEEL_DELTA
            : e->direction == GDK_SCROLL_DOWN     ? -WHEEL_DELTA
                                                  : 0;
        if (e->direction == GDK_SCROLL_SMOOTH)
            delta = int(-e->delta_y * WHEEL_DELTA);
        if (delta)
            deliver_mouse(top, WM_MOUSEWHEEL, p, keys_of(e->state), delta);
        return TRUE;
    }

    static gboolean on_leave(GtkWidget* a, GdkEventCrossing* e, gpointer self)
    {
        auto* b = static_cast<GtkBackend*>(self);
        auto it = b->areas.find(a);
        if (it != b->areas.end() && e->detail != GDK_NOTIFY_INFERIOR
            && it->second.window == it->second.top)
            deliver_pointer_left(it->second.top);
        return FALSE;
    }

    // A drop: the window under the point that takes files gets the paths.
    static void on_drag_data(GtkWidget* a, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
        guint, guint, gpointer self)
    {
        auto* b = static_cast<GtkBackend*>(self);
        if (!b->areas.count(a) || !data || gtk_selection_data_get_length(data) <= 0)
            return;
        const guchar* bytes = gtk_selection_data_get_data(data);
        std::string list(
            reinterpret_cast<const char*>(bytes), size_t(gtk_selection_data_get_length(data)));
        WindowHandle top;
        IntPoint p = top_point(b, a, x, y, top);
        (void)deliver_dropped_files(top, p, file_paths_of_uri_list(list));
    }

    // Whether the widget is (inside) a widget of another library shown over
    // a child window: such a widget takes its own keys.
    bool in_embedded(GtkWidget* widget) const
    {
        for (; widget; widget = gtk_widget_get_parent(widget))
            for (auto& [h, e] : embedded)
                if (e.widget == widget)
                    return true;
        return false;
    }

    static gboolean on_key(GtkWidget* window, GdkEventKey* e, gpointer h)
    {
        if (g_backend && g_backend->in_embedded(gtk_window_get_focus(GTK_WINDOW(window))))
            return FALSE;
        bool down = e->type == GDK_KEY_PRESS;
        if (down && g_key_hook && g_key_hook(static_cast<WindowHandle>(h), e))
            return TRUE;
        // A field that takes typing hears the input method first; a
        // release it took still reaches the program, which saw the press.
        if (GtkTop* t = g_backend ? g_backend->top_of(static_cast<WindowHandle>(h)) : nullptr;
            t && t->input) {
            t->input->follow(t->window, t->area);
            if (t->input->filter(e) && down)
                return TRUE;
        }
        uint32_t vk = virtual_key(e->keyval);
        deliver_key(down ? WM_KEYDOWN : WM_KEYUP, vk, 0);
        if (down) {
            gunichar ch = gdk_keyval_to_unicode(e->keyval);
            if (vk == VK_RETURN)
                ch = '\r';
            else if (vk == VK_BACK)
                ch = 8;
            else if (vk == VK_TAB)
                ch = '\t';
            else if (vk == VK_ESCAPE)
                ch = 27;
            if (ch && ch < 0x10000 && !(e->state & GDK_CONTROL_MASK))
                deliver_key(WM_CHAR, ch, 0);
        }
        return TRUE;
    }

    static gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer h)
    {
        auto top = static_cast<WindowHandle>(h);
        WindowHandle f = get_focus();
        if (e->in) {
            // A pop-up the window owns (a note's bubble) keeps the focus:
            // the display never gives such a pop-up the keyboard itself.
            if (!f || !held_by(top_level_of(f), top))
                set_focus(top);
        } else if (f && top_level_of(f) == top) {
            set_focus(nullptr);
        }
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer h)
    {
        post_message(static_cast<WindowHandle>(h), WM_CLOSE, 0, 0);
        return TRUE;
    }
};

// The queue has input: drain the descriptor and stay quiet until a loop
// that is about to block re-arms it.
gboolean on_wake(gint fd, GIOCondition, gpointer)
{
    uint64_t v;
    [[maybe_unused]] ssize_t r = read(fd, &v, sizeof v);
    return TRUE;
}

void run_pending_gtk()
{
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i)
        gtk_main_iteration_do(FALSE);
}

// Runs GTK's pending events only until one of them has given the program
// something to handle: what the program does with a click (a field taking
// the focus) must be done before the next event is routed, or keys typed
// ahead of a busy program go where the focus was before the click.
void run_gtk_until_input()
{
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) {
        gtk_main_iteration_do(FALSE);
        if (queue_has_input())
            return;
    }
}

gboolean on_timer_due(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return FALSE;
}

} // namespace

namespace {

// Changes of the screen, reported by the display server's damage extension
// on a connection of its own: a test that waits for the screen to show
// something reads it back again only once something was drawn.
struct ScreenWatch {
    Display* display = nullptr;
    Damage damage = 0;
    int event_base = 0;
    bool failed = false;
    bool changed = true;

    bool open()
    {
        if (display || failed)
            return display != nullptr;
        int error_base = 0;
        GdkDisplay* shown = gdk_display_get_default();
        display = shown && GDK_IS_X11_DISPLAY(shown) ? XOpenDisplay(gdk_display_get_name(shown))
                                                     : nullptr;
        if (display && XDamageQueryExtension(display, &event_base, &error_base)) {
            damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
            XSync(display, False);
            return true;
        }
        if (display)
            XCloseDisplay(display);
        display = nullptr;
        failed = true;
        return false;
    }
    void close()
    {
        if (display) {
            XDamageDestroy(display, damage);
            XCloseDisplay(display);
        }
        *this = ScreenWatch {};
    }
    // Called right before the screen is read: what is drawn from now on
    // reports a change again.
    void reading()
    {
        if (!open())
            return;
        XDamageSubtract(display, damage, None, None);
        XSync(display, True);
        changed = false;
    }
    bool has_changed()
    {
        if (!open())
            return true;
        XEvent event;
        while (XCheckTypedEvent(display, event_base + XDamageNotify, &event))
            changed = true;
        return changed;
    }
};

ScreenWatch g_screen_watch;

} // namespace

bool choose_display(DisplayChoice choice)
{
    const char* forced = std::getenv("QUIL_DISPLAY");
    if (choice == DisplayChoice::headless || (forced && std::string(forced) == "headless")) {
        gtk_display_stop();
        return false;
    }
    if (choice == DisplayChoice::automatic && !std::getenv("DISPLAY")
        && !std::getenv("WAYLAND_DISPLAY"))
        return false;
    return gtk_display_start();
}

bool gtk_display_start()
{
    if (g_backend)
        return true;
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    share_fontconfig(); // GTK's text keeps fontconfig's caches to the end
    init_window_system();
    g_backend = new GtkBackend;
    set_display_backend(g_backend);
    set_native_control_backend(g_backend);
    g_wake_source = g_unix_fd_add(queue_wake_fd(), G_IO_IN, on_wake, nullptr);
    return true;
}

void gtk_display_stop()
{
    if (!g_backend)
        return;
    set_display_backend(nullptr);
    set_native_control_backend(nullptr);
    g_screen_watch.close();
    if (g_wake_source)
        g_source_remove(g_wake_source);
    g_wake_source = 0;
    for (auto& [h, t] : g_backend->tops) {
        if (t.follow_source)
            g_source_remove(t.follow_source);
        gtk_widget_destroy(t.window);
        g_object_unref(t.window);
    }
    for (auto& [h, e] : g_backend->embedded)
        g_object_unref(e.widget);
    delete g_backend;
    g_backend = nullptr;
    run_pending_gtk();
}

bool gtk_display_running()
{
    return g_backend != nullptr;
}

namespace {

// Blocks in GTK until a GTK event, queue input or the next timer.
void wait_in_gtk()
{
    rearm_queue_wake();
    if (queue_has_input())
        return;
    bool fired = false;
    int64_t due = next_timer_due_ms();
    guint id = due >= 0 ? g_timeout_add(guint(due), on_timer_due, &fired) : 0;
    g_main_context_iteration(nullptr, TRUE);
    if (id && !fired)
        g_source_remove(id);
}

} // namespace

void gtk_pump(bool wait)
{
    if (wait)
        wait_in_gtk();
    pump_messages();
    // Each event's messages are handled before the next event is routed.
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) {
        gtk_main_iteration_do(FALSE);
        if (queue_has_input())
            pump_messages();
    }
}

int gtk_get_message(Message& out)
{
    for (;;) {
        if (peek_message(out, nullptr, 0, 0, PM_REMOVE))
            return out.message == WM_QUIT ? 0 : 1;
        run_gtk_until_input();
        if (peek_message(out, nullptr, 0, 0, PM_REMOVE))
            return out.message == WM_QUIT ? 0 : 1;
        paint_pending_windows();
        wait_in_gtk();
    }
}

bool gtk_capture_window(WindowHandle top, Surface& out)
{
    GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
    if (!t || !gtk_widget_get_window(t->area))
        return false;
    GdkWindow* w = gtk_widget_get_window(t->area);
    int width = gdk_window_get_width(w), height = gdk_window_get_height(w);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, 0, 0, width, height);
    bool ok = pb && surface_from_pixbuf(pb, out);
    if (pb)
        g_object_unref(pb);
    return ok;
}

namespace {

// The root window read straight from the X server when its pixels are the
// common 24-bit true colour in 32-bit words (0x00RRGGBB): the same colours
// as through a pixbuf, without two conversions of the whole screen.
bool capture_x_root(GdkWindow* root, int width, int height, Surface& out)
{
    if (!GDK_IS_X11_WINDOW(root))
        return false;
    GdkDisplay* gdk_display = gdk_window_get_display(root);
    gdk_x11_display_error_trap_push(gdk_display);
    XImage* image = XGetImage(GDK_WINDOW_XDISPLAY(root), GDK_WINDOW_XID(root), 0, 0,
        unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0 && image) {
        XDestroyImage(image);
        return false;
    }
    if (!image)
        return false;
    const bool plain = image->bits_per_pixel == 32 && image->depth >= 24
        && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF
        && image->byte_order == LSBFirst && image->width == width && image->height == height;
    if (plain) {
        if (out.width() != width || out.height() != height)
            out.resize(width, height); // every pixel is written below

        for (int y = 0; y < height; ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(
                image->data + size_t(y) * size_t(image->bytes_per_line));
            uint32_t* to = out.row(y);
            for (int x = 0; x < width; ++x)
                to[x] = 0xFF000000u | (from[x] & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return plain;
}

} // namespace

bool gtk_screen_changed()
{
    return !g_backend || g_screen_watch.has_changed();
}

bool gtk_capture_screen(Surface& out)
{
    if (!g_backend)
        return false;
    GdkWindow* root = gdk_get_default_root_window();
    if (!root)
        return false;
    int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    g_screen_watch.reading();
    if (capture_x_root(root, width, height, out))
        return true;
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    bool ok = pb && surface_from_pixbuf(pb, out);
    if (pb)
        g_object_unref(pb);
    return ok;
}

GdkPixbuf* pixbuf_of(const Surface& s)
{
    if (s.width() <= 0 || s.height() <= 0)
        return nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, s.width(), s.height());
    if (!pb)
        return nullptr;
    int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            uint32_t argb = s.pixel(x, y);
            guchar* p = px + y * stride + x * 4;
            p[0] = guchar(argb >> 16);
            p[1] = guchar(argb >> 8);
            p[2] = guchar(argb);
            p[3] = guchar(argb >> 24);
        }
    return pb;
}

bool surface_from_pixbuf(GdkPixbuf* pb, Surface& out)
{
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    if (n < 3)
        return false;
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    out.resize(gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb));
    // Row by row through plain pointers: a screen of a million pixels is
    // read back many times while a test waits for it.
    const int width = out.width();
    for (int y = 0; y < out.height(); ++y) {
        const guchar* p = px + size_t(y) * size_t(stride);
        uint32_t* to = out.row(y);
        for (int x = 0; x < width; ++x, p += n)
            to[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    return true;
}

std::string gtk_utf8(const std::u16string& s)
{
    std::u16string clean = s;
    for (size_t i = 0; i < clean.size(); ++i) {
        char16_t c = clean[i];
        bool lead = c >= 0xD800 && c < 0xDC00, trail = c >= 0xDC00 && c < 0xE000;
        if (lead && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] < 0xE000)
            ++i;
        else if (lead || trail)
            clean[i] = 0xFFFD;
    }
    gchar* out = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(clean.data()),
        glong(clean.size()), nullptr, nullptr, nullptr);
    std::string r = out ? out : "";
    g_free(out);
    return r;
}

std::u16string gtk_utf16(const char* utf8)
{
    std::u16string out;
    if (!utf8)
        return out;
    glong written = 0;
    gunichar2* units = g_utf8_to_utf16(utf8, -1, nullptr, &written, nullptr);
    if (!units)
        return out;
    out.assign(reinterpret_cast<const char16_t*>(units), size_t(written));
    g_free(units);
    return out;
}

GtkWidget* gtk_top_window(WindowHandle top)
{
    GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
    return t ? t->window : nullptr;
}

GtkWidget* gtk_native_widget(WindowHandle control)
{
    NativeWidget* n = g_backend ? g_backend->native_of(control) : nullptr;
    return n ? n->widget : nullptr;
}

bool gtk_embed_widget(WindowHandle child, GtkWidget* widget)
{
    return g_backend && g_backend->embed(child, widget);
}

GtkWidget* gtk_top_box(WindowHandle top)
{
    GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
    return t ? t->box : nullptr;
}

GtkIMContext* gtk_input_method_of(WindowHandle top)
{
    GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
    return t && t->input ? t->input->context() : nullptr;
}

bool gtk_input_method_cursor(WindowHandle top, GdkRectangle& out)
{
    GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
    if (!t || !t->input || !t->input->engaged())
        return false;
    out = t->input->cursor();
    return true;
}

void gtk_set_key_hook(GtkKeyHook hook)
{
    g_key_hook = hook;
}

bool gtk_window_size(WindowHandle top, int& width, int& height)
{
    GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
    if (!t)
        return false;
    gtk_window_get_size(GTK_WINDOW(t->window), &width, &height);
    return true;
}

bool gtk_display_shapes_windows()
{
    GdkDisplay* d = g_backend ? gdk_display_get_default() : nullptr;
    return d && gdk_display_supports_shapes(d);
}

bool gtk_display_blends_windows()
{
    GdkScreen* s = g_backend ? gdk_screen_get_default() : nullptr;
    return s && gdk_screen_is_composited(s);
}

int gtk_draw_count(WindowHandle top)
{
    GtkTop* t = g_backend ? g_backend->top_of(top) : nullptr;
    return t ? t->draws : 0;
}

} // namespace quil::platform
