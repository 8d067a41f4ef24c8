// The least forms of the main frame's panes and views: child windows in the
// shell's colours that take their places and answer the frame's calls,
// until each pane and view brings its own content.
#include "shell/main_frame_parts.h"

#include "platform/gfx/font.h"
#include "platform/gfx/gradient_brush.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/book_viewer.h"
#include "shell/command_dispatch.h"
#include "shell/frame_services.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/now_reading_view.h"
#include "shell/top_bar_frame.h"
#include "shell/top_bar_view.h"
#include "shell/ui_helpers.h"
#include "shell/view_menus.h"

#include <functional>
#include <string>

namespace quil {

using namespace platform;

namespace {

// The panes' two colours (COLORREF values): the light grey-brown and the dark grey.
constexpr ColorRef PANE_TOP = 0xA99C94;
constexpr ColorRef PANE_BOTTOM = 0x6C6363;
constexpr ColorRef VIEW_BACKGROUND = 0xFFFFFF;

// What an empty view writes across its middle: its title, in grey.
constexpr ColorRef EMPTY_VIEW_TEXT = 0x999999;
constexpr int32_t EMPTY_VIEW_FONT_HEIGHT = 60;

// A child window that fills itself with one brush, and writes a text (when
// it is given one) centred on one line.
class PartWindow {
public:
    PartWindow(const char* class_name, Brush brush)
        : m_class(class_name)
        , m_brush(std::move(brush))
    {
    }
    ~PartWindow()
    {
        if (m_window && is_window(m_window)) {
            unbind_window_object(m_window);
            destroy_window(m_window);
        }
    }
    PartWindow(const PartWindow&) = delete;
    PartWindow& operator=(const PartWindow&) = delete;

    bool create(WindowHandle parent, const IntRect& r, bool visible)
    {
        if (!is_class_registered(m_class)) {
            WindowClass cls;
            cls.name = m_class;
            cls.proc = proc;
            (void)register_class(cls);
        }
        m_window = platform::create_window(m_class, "", WS_CHILD | (visible ? WS_VISIBLE : 0),
            r.left, r.top, r.width(), r.height(), parent, this);
        return m_window != nullptr;
    }
    WindowHandle window() const { return m_window; }
    void set_brush(Brush brush)
    {
        m_brush = std::move(brush);
        if (m_window)
            (void)invalidate_rect(m_window, nullptr, true);
    }
    // The text across the middle (an empty one writes nothing).
    void set_text_source(std::function<std::u16string()> text) { m_text = std::move(text); }
    // The window that takes the keyboard focus when this one is given it
    // (null: this one keeps it).
    void set_focus_target(std::function<WindowHandle()> target) { m_focus_to = std::move(target); }
    bool is_visible() const { return m_window && platform::is_window_visible(m_window); }
    void show(bool visible)
    {
        if (m_window)
            (void)show_window(m_window, visible ? SW_SHOW : SW_HIDE);
    }
    void move(const IntRect& r)
    {
        if (m_window)
            (void)move_window(m_window, r.left, r.top, r.width(), r.height(), true);
    }

private:
    static intptr_t proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        auto* self = bound_window_object<PartWindow>(window, message, lparam);
        if (self && message == WM_ERASEBKGND)
            return 1;
        if (self && message == WM_PAINT) {
            PaintStruct ps;
            if (DeviceContext* dc = begin_paint(window, ps)) {
                IntRect r;
                (void)get_client_rect(window, r);
                dc->fill_rect(r, self->m_brush);
                self->write_text(*dc, r);
            }
            end_paint(window, ps);
            return 0;
        }
        if (self && message == WM_SETFOCUS && self->m_focus_to) {
            WindowHandle target = self->m_focus_to();
            if (target && target != window && is_window(target))
                (void)set_focus(target);
            return 0;
        }
        if (self && message == WM_DESTROY)
            self->m_window = nullptr;
        return def_window_proc(window, message, wparam, lparam);
    }

    void write_text(DeviceContext& dc, const IntRect& r)
    {
        std::u16string text = m_text ? m_text() : std::u16string();
        if (text.empty())
            return;
        if (!m_font)
            m_font = create_font(
                make_font(string_of(u"Verdana"), EMPTY_VIEW_FONT_HEIGHT, false, false, false));
        FontRef old = dc.select_font(m_font);
        ColorRef old_colour = dc.set_text_colour(EMPTY_VIEW_TEXT);
        int old_mode = dc.set_bk_mode(TRANSPARENT);
        int32_t cx = 0, cy = 0;
        int n = int(text.size());
        if (dc.text_extent(text.data(), n, cx, cy))
            dc.text_out(
                r.left + (r.width() - cx) / 2, r.top + (r.height() - cy) / 2, text.data(), n);
        dc.set_bk_mode(old_mode);
        dc.set_text_colour(old_colour);
        dc.select_font(old);
    }

    const char* m_class;
    Brush m_brush;
    std::function<std::u16string()> m_text;
    std::function<WindowHandle()> m_focus_to;
    FontRef m_font;
    WindowHandle m_window = nullptr;
};

// The book preview pane: at the bottom in the gradient from the dark grey
// to the light grey-brown over its 140 pixels, at the right in the dark grey.
class LeastPreviewPane : public FramePreviewPane {
public:
    LeastPreviewPane()
        : m_pane("PreviewPaneWND", pane_brush(true))
    {
    }
    bool create(WindowHandle main_window) override
    {
        return m_pane.create(main_window, IntRect {}, false);
    }
    bool at_bottom() const override { return m_bottom; }
    void set_bottom_layout(bool bottom) override
    {
        m_bottom = bottom;
        m_pane.set_brush(pane_brush(bottom));
    }
    void set_full_extent(int32_t extent) override { m_full = extent; }
    // Nothing to preview yet: the pane stays closed.
    int32_t extent() const override { return 0; }
    void hide_at_once() override { m_pane.show(false); }
    void slide_closed() override { m_pane.show(false); }
    WindowHandle window() const override { return m_pane.window(); }
    bool is_visible() const override { return m_pane.is_visible(); }
    void show(bool visible) override { m_pane.show(visible); }
    void move(const IntRect& r) override { m_pane.move(r); }

private:
    static Brush pane_brush(bool bottom)
    {
        return bottom ? make_gradient_brush(PANE_BOTTOM, PANE_TOP, PREVIEW_EXTENT_BOTTOM)
                      : Brush::solid(PANE_BOTTOM);
    }

    PartWindow m_pane;
    int32_t m_full = 0;
    bool m_bottom = true;
};

class LeastLeftPane : public FrameLeftPane {
public:
    LeastLeftPane()
        : m_pane("QuilLeftPane", Brush::solid(VIEW_BACKGROUND))
    {
    }
    bool create(WindowHandle main_window) override
    {
        return m_pane.create(main_window, IntRect {}, true);
    }
    void select_node(int32_t, const String&, const String&) override { }
    WindowHandle window() const override { return m_pane.window(); }
    bool is_visible() const override { return m_pane.is_visible(); }
    void show(bool visible) override { m_pane.show(visible); }
    void move(const IntRect& r) override { m_pane.move(r); }

private:
    PartWindow m_pane;
};

// What a least view shows of itself in the top bar: its title (a string
// id) and its search flags.
struct ViewLook {
    uint32_t title;
    uint32_t search_flags;
};

constexpr ViewLook LIBRARY_LOOK {5268, SEARCH_HAS_BOX | SEARCH_WHILE_TYPING};
constexpr ViewLook STORE_LOOK {5020, SEARCH_HAS_BOX};
constexpr ViewLook NEWSSTAND_LOOK {5415, SEARCH_HAS_BOX};
constexpr ViewLook FEEDS_LOOK {5416, 0};
constexpr ViewLook DEVICES_LOOK {5412, 0};
constexpr ViewLook ACCOUNT_LOOK {5410, SEARCH_HAS_BOX | SEARCH_WHILE_TYPING};

// A content view with its toolbar table, its title and search box in the
// top bar, and nothing inside yet.
template <class Base> class LeastView : public Base, public TopBarView {
public:
    LeastView(const ViewLook& look, std::vector<ToolbarButtonSpec> toolbar)
        : m_pane("QSTVIEW", Brush::solid(VIEW_BACKGROUND))
        , m_look(look)
        , m_toolbar(std::move(toolbar))
    {
        // An empty view (mode 0) shows its title across its middle.
        m_pane.set_text_source([this] {
            String title, status;
            get_titles(title, status);
            return utf16_of(title);
        });
    }
    bool create_window(WindowHandle parent, const IntRect& r) override
    {
        return m_pane.create(parent, r, false);
    }
    WindowHandle window() const override { return m_pane.window(); }
    void show(bool visible) override { m_pane.show(visible); }
    void move(const IntRect& r) override { m_pane.move(r); }
    void close() override { }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return m_toolbar; }
    bool set_search_text(const String& text) override
    {
        m_search = text;
        m_search.select_all();
        return false;
    }
    bool selected_file(String&, String&) override { return false; }
    int32_t mode() const override { return 0; }
    void update_details(bool) override { }

    // ---- TopBarView ----
    uint32_t search_flags() override { return m_look.search_flags; }
    void get_titles(String& title, String& status) override
    {
        title = string_of(view_title());
        title.select_all();
        status = string_of(u"");
    }
    std::unique_ptr<Menu> search_scope_menu() override { return nullptr; }
    bool get_progress(ViewProgress&) override { return false; }
    int32_t search_field() override { return m_field; }
    void set_search_field(int32_t scope) override { m_field = scope; }

protected:
    virtual std::u16string view_title() { return resource_text(m_look.title); }
    // The title changed: the empty view writes it again.
    void repaint()
    {
        if (m_pane.window())
            (void)invalidate_rect(m_pane.window(), nullptr, true);
    }
    bool has_search_text() const { return !m_search.is_empty(); }
    PartWindow& pane() { return m_pane; }

private:
    PartWindow m_pane;
    ViewLook m_look;
    std::vector<ToolbarButtonSpec> m_toolbar;
    String m_search;
    int32_t m_field = SEARCH_SCOPE_ALL;
};

using namespace button_styles;
constexpr uint8_t DROP_DOWN = BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN;

// The library's kinds of book, as a category or a row's "Type" names them.
constexpr int32_t BOOK_TYPE_EBOOK = 2;
constexpr int32_t BOOK_TYPE_EAUDIO = 4;
constexpr int32_t BOOK_TYPE_ENEWS = 257;
constexpr int32_t BOOK_TYPE_EDOC = 512;

int32_t book_type_of_view(int32_t kind)
{
    switch (kind) {
    case VIEW_LIBRARY_EBOOKS:
        return BOOK_TYPE_EBOOK;
    case VIEW_LIBRARY_ENEWS:
        return BOOK_TYPE_ENEWS;
    case VIEW_LIBRARY_EDOCS:
        return BOOK_TYPE_EDOC;
    case VIEW_LIBRARY_EAUDIO:
        return BOOK_TYPE_EAUDIO;
    default:
        return 0; // all kinds
    }
}

// The library's buttons for a kind of book (a row's "Type", or the
// category's when no row is chosen): whether an eNews update runs, the
// audio player plays, and the first button may start reading.
std::vector<ToolbarButtonSpec> library_toolbar(
    int32_t type, bool updating, bool playing, bool can_start)
{
    if (type >= BOOK_TYPE_EDOC && type < 768)
        type = BOOK_TYPE_EDOC;
    const uint8_t start = can_start ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE;
    const ToolbarButtonSpec send = {2, 40145, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5420};
    const ToolbarButtonSpec store = {24, 40110, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5020};
    const ToolbarButtonSpec update = {15, 40136, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5421};
    const ToolbarButtonSpec stop = {27, 40136, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5592};
    switch (type) {
    case BOOK_TYPE_EBOOK:
        return {
            {0, 40146, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5419}, // Start reading
            send,
            {28, 40004, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5444}, // New Reading List
            TOOLBAR_SPACER,
            store,
        };
    case BOOK_TYPE_EAUDIO:
        return {
            playing ? ToolbarButtonSpec {20, 40149, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5276}
                    : ToolbarButtonSpec {0, 40141, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5429},
            send,
            TOOLBAR_SPACER,
            store,
        };
    case BOOK_TYPE_ENEWS:
        return {
            {0, 40146, start, PLAIN, {0, 0}, 0, 5419}, updating ? stop : update, TOOLBAR_SPACER,
            {25, 40079, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5415}, // eNewsstand
        };
    case BOOK_TYPE_EDOC:
        return {
            {0, 40146, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5419}, send, TOOLBAR_SPACER,
            {-1, 40054, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5430}, // Convert file...
        };
    default:
        if (updating)
            return {
                {0, 40146, start, PLAIN, {0, 0}, 0, 5419},
                send,
                {14, 40113, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5275}, // Filter by
                TOOLBAR_SPACER,
                stop,
            };
        return {
            {0, 40146, start, PLAIN, {0, 0}, 0, 5419},
            send,
            {14, 40113, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5275},
            update,
        };
    }
}

std::vector<ToolbarButtonSpec> store_toolbar()
{
    return {
        {12, 40045, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5005}, // Back
        {13, 40046, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 0}, // Forward
        {16, 40106, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5200}, // Table of contents
        TOOLBAR_SPACER, {24, 40110, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5020}, // eBookstore
    };
}

// The library's categories by view kind: the name after the title.
uint32_t category_name(int32_t kind)
{
    switch (kind) {
    case VIEW_LIBRARY_EBOOKS:
        return 5153;
    case VIEW_LIBRARY_ENEWS:
        return 5155;
    case VIEW_LIBRARY_EDOCS:
        return 5154;
    case VIEW_LIBRARY_EAUDIO:
        return 5152;
    default:
        return 5156; // All
    }
}

class LeastLibraryView : public LeastView<FrameLibraryView>, public LibraryActions {
public:
    explicit LeastLibraryView(MainFrame& frame)
        : LeastView<FrameLibraryView>(LIBRARY_LOOK, {})
        , m_frame(frame)
    {
    }
    // The category's buttons: no row to start reading or a player playing
    // yet, an update as the news manager runs one.
    std::vector<ToolbarButtonSpec> toolbar_buttons() override
    {
        FrameNewsManager* news = m_frame.news_manager();
        return library_toolbar(
            book_type_of_view(m_kind), news && news->is_updating(), false, false);
    }
    // ---- LibraryActions ----
    void add_subscription(const String&) override
    {
        report_absent_service(u"eNews subscriptions are not part of this build of the reader "
                              u"yet: the file was not subscribed to.");
    }
    void redraw_shown_rows() override { }
    // The news update's timer: no rows of subscriptions to turn yet, the
    // tray icon blinks.
    bool on_timer(uintptr_t id) override
    {
        if (id != TIMER_NEWS_UPDATE)
            return false;
        blink_tray_icon(m_frame);
        return true;
    }
    void set_filters(const String&, const String&) override { }
    void set_category_from_view_kind(int32_t kind) override
    {
        if (kind >= VIEW_LIBRARY_ALL && kind <= VIEW_LIBRARY_EAUDIO && kind != m_kind) {
            m_kind = kind;
            repaint();
        }
    }
    bool add_file(const String&) override { return true; }
    void refresh() override { }
    std::unique_ptr<Menu> search_scope_menu() override
    {
        return search_scope_popup(search_field(), has_search_text());
    }

protected:
    std::u16string view_title() override
    {
        return LeastView::view_title() + u" - " + resource_text(category_name(m_kind));
    }

private:
    MainFrame& m_frame;
    int32_t m_kind = VIEW_LIBRARY_ALL;
};

class LeastStoreView : public LeastView<FrameStoreView> {
public:
    LeastStoreView()
        : LeastView<FrameStoreView>(STORE_LOOK, store_toolbar())
    {
    }
    void set_pending_address(const String& address) override { m_address = address; }
    const String& pending_address() const override { return m_address; }
    // No page yet: the address is where the view goes when it has one.
    void navigate_page(const String& address) override { set_pending_address(address); }

private:
    String m_address;
};

} // namespace

std::unique_ptr<FrameReaderHost> FramePartsFactory::make_reader_host(MainFrame& frame)
{
    return std::make_unique<ReaderViewHost>(frame);
}

std::unique_ptr<FrameTopBar> FramePartsFactory::make_top_bar(MainFrame& frame)
{
    return make_frame_top_bar(frame);
}

std::unique_ptr<FramePreviewPane> FramePartsFactory::make_preview_pane(MainFrame&)
{
    return std::make_unique<LeastPreviewPane>();
}

std::unique_ptr<FrameTrayIcon> FramePartsFactory::make_tray_icon(MainFrame& frame)
{
    return make_frame_tray_icon(frame);
}

std::unique_ptr<FrameLeftPane> FramePartsFactory::make_left_pane(MainFrame&)
{
    return std::make_unique<LeastLeftPane>();
}

std::unique_ptr<FrameLibraryView> FramePartsFactory::make_library_view(MainFrame& frame)
{
    return std::make_unique<LeastLibraryView>(frame);
}

std::unique_ptr<FrameStoreView> FramePartsFactory::make_store_view(MainFrame&)
{
    return std::make_unique<LeastStoreView>();
}

std::unique_ptr<ContentView> FramePartsFactory::make_newsstand_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(
        NEWSSTAND_LOOK, std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<ContentView> FramePartsFactory::make_feeds_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(FEEDS_LOOK, std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<ContentView> FramePartsFactory::make_device_list_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(
        DEVICES_LOOK, std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<ContentView> FramePartsFactory::make_online_account_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(
        ACCOUNT_LOOK, std::vector<ToolbarButtonSpec> {});
}

namespace {

// The main menus with the frame's fillers of their placeholder popups
// (made before the menus, which keep a reference to them).
struct FrameFillersFirst {
    explicit FrameFillersFirst(MainFrame& frame)
        : fillers(frame)
    {
    }
    FramePopupFillers fillers;
};

class FrameMainMenus : private FrameFillersFirst, public MainMenus {
public:
    explicit FrameMainMenus(MainFrame& frame)
        : FrameFillersFirst(frame)
        , MainMenus(fillers)
    {
    }
};

} // namespace

std::unique_ptr<FrameMenus> FramePartsFactory::make_menus(MainFrame& frame)
{
    return std::make_unique<FrameMainMenus>(frame);
}

std::unique_ptr<FrameCommands> FramePartsFactory::make_commands(MainFrame& frame)
{
    return std::make_unique<MainCommands>(frame);
}

int32_t FramePartsFactory::run_options_sheet(MainFrame&, int32_t)
{
    report_absent_service(u"The options sheet is not part of this build of the reader yet: no "
                          u"option was changed.");
    return 0;
}

FramePartsFactory& default_frame_parts()
{
    static FramePartsFactory factory;
    return factory;
}

} // namespace quil
