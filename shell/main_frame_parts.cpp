// The least forms of the main frame's panes and views: child windows in the
// shell's colours that take their places and answer the frame's calls,
// until each pane and view brings its own content.
#include "shell/main_frame_parts.h"

#include "platform/ui/window_system.h"
#include "shell/command_dispatch.h"
#include "shell/frame_services.h"
#include "shell/gradient_brush.h"
#include "shell/menu_bar.h"
#include "shell/top_bar_frame.h"

namespace quil {

using namespace platform;

namespace {

// The shell's pane gradient (COLORREF values) over the top bar's height.
constexpr ColorRef PANE_TOP = 0xA99C94;
constexpr ColorRef PANE_BOTTOM = 0x6C6363;
constexpr int32_t TOP_BAR_HEIGHT = 60;
constexpr ColorRef VIEW_BACKGROUND = 0xFFFFFF;

// A child window that fills itself with one brush.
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
            set_window_user_data(m_window, 0);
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
        if (message == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const CreateStruct*>(lparam);
            set_window_user_data(window, reinterpret_cast<intptr_t>(cs->create_params));
        }
        auto* self = reinterpret_cast<PartWindow*>(window_user_data(window));
        if (self && message == WM_ERASEBKGND)
            return 1;
        if (self && message == WM_PAINT) {
            PaintStruct ps;
            if (DeviceContext* dc = begin_paint(window, ps)) {
                IntRect r;
                (void)get_client_rect(window, r);
                dc->fill_rect(r, self->m_brush);
            }
            end_paint(window, ps);
            return 0;
        }
        if (self && message == WM_DESTROY)
            self->m_window = nullptr;
        return def_window_proc(window, message, wparam, lparam);
    }

    const char* m_class;
    Brush m_brush;
    WindowHandle m_window = nullptr;
};

class LeastPreviewPane : public FramePreviewPane {
public:
    LeastPreviewPane()
        : m_pane("PreviewPaneWND", make_gradient_brush(PANE_TOP, PANE_BOTTOM, TOP_BAR_HEIGHT))
    {
    }
    bool create(WindowHandle main_window) override
    {
        return m_pane.create(main_window, IntRect {}, false);
    }
    bool at_bottom() const override { return true; }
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
    PartWindow m_pane;
    int32_t m_full = 0;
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

// A content view with its toolbar table and nothing inside yet.
template <class Base> class LeastView : public Base {
public:
    explicit LeastView(std::vector<ToolbarButtonSpec> toolbar)
        : m_pane("QSTVIEW", Brush::solid(VIEW_BACKGROUND))
        , m_toolbar(std::move(toolbar))
    {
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
    bool set_search_text(const String&) override { return false; }
    bool selected_file(String&, String&) override { return false; }
    int32_t mode() const override { return 0; }
    void update_details(bool) override { }

private:
    PartWindow m_pane;
    std::vector<ToolbarButtonSpec> m_toolbar;
};

constexpr uint8_t PLAIN = BTNS_AUTOSIZE;
constexpr uint8_t DROP_DOWN = BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN;

// The library's buttons for all books while no eNews update runs.
std::vector<ToolbarButtonSpec> library_toolbar()
{
    return {
        {0, 40146, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5419}, // Start reading
        {2, 40145, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5420}, // Send to handheld
        {14, 40113, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5275}, // Filter by
        {15, 40136, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5421}, // Update now
    };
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

class LeastLibraryView : public LeastView<FrameLibraryView> {
public:
    LeastLibraryView()
        : LeastView<FrameLibraryView>(library_toolbar())
    {
    }
    void set_filters(const String&, const String&) override { }
    void set_category_from_view_kind(int32_t) override { }
    bool add_file(const String&) override { return true; }
    void refresh() override { }
};

class LeastStoreView : public LeastView<FrameStoreView> {
public:
    LeastStoreView()
        : LeastView<FrameStoreView>(store_toolbar())
    {
    }
    void set_pending_address(const String& address) override { m_address = address; }
    const String& pending_address() const override { return m_address; }

private:
    String m_address;
};

class LeastReaderHost : public FrameReaderHost {
public:
    LeastReaderHost()
        : m_view(std::vector<ToolbarButtonSpec> {})
    {
    }
    bool create(WindowHandle main_window) override
    {
        return m_view.create_window(main_window, IntRect {});
    }
    ContentView& view() override { return m_view; }
    bool open_book(const String&) override { return false; }
    void apply_page_layout() override { }
    void show_annotations_pane(bool shown) override { m_annotations = shown; }
    bool annotations_pane_shown() const override { return m_annotations; }
    bool page_has_bookmark() override { return false; }
    void set_volume(uint32_t) override { }

private:
    LeastView<ContentView> m_view;
    bool m_annotations = false;
};

} // namespace

std::unique_ptr<FrameReaderHost> FramePartsFactory::make_reader_host(MainFrame&)
{
    return std::make_unique<LeastReaderHost>();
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

std::unique_ptr<FrameLibraryView> FramePartsFactory::make_library_view(MainFrame&)
{
    return std::make_unique<LeastLibraryView>();
}

std::unique_ptr<FrameStoreView> FramePartsFactory::make_store_view(MainFrame&)
{
    return std::make_unique<LeastStoreView>();
}

std::unique_ptr<ContentView> FramePartsFactory::make_newsstand_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<ContentView> FramePartsFactory::make_feeds_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<ContentView> FramePartsFactory::make_device_list_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<ContentView> FramePartsFactory::make_online_account_view(MainFrame&)
{
    return std::make_unique<LeastView<ContentView>>(std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<FrameMenus> FramePartsFactory::make_menus(MainFrame&)
{
    static NoPopupFillers no_fillers;
    return std::make_unique<MainMenus>(no_fillers);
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
