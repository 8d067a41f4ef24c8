// The least forms of the main frame's panes and views: child windows in the
// shell's colours that take their places and answer the frame's calls,
// until each pane and view brings its own content.
#include "shell/main_frame_parts.h"

#include "bookfile/display_params.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gradient_brush.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/book_preview_pane.h"
#include "shell/book_viewer.h"
#include "shell/command_dispatch.h"
#include "shell/feeds_view.h"
#include "shell/frame_services.h"
#include "shell/left_pane.h"
#include "shell/library_view.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/newsstand_view.h"
#include "shell/now_reading_view.h"
#include "shell/online_account_view.h"
#include "shell/options_sheet.h"
#include "shell/store_view.h"
#include "shell/top_bar_frame.h"
#include "shell/top_bar_view.h"
#include "shell/ui_helpers.h"
#include "shell/view_menus.h"

#include <functional>
#include <string>

namespace quil {

using namespace platform;

namespace {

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

// What a least view shows of itself in the top bar: its title (a string
// id) and its search flags.
struct ViewLook {
    uint32_t title;
    uint32_t search_flags;
};

constexpr ViewLook STORE_LOOK {5020, SEARCH_HAS_BOX};
constexpr ViewLook DEVICES_LOOK {5412, 0};

// A content view with its toolbar table, its title and search box in the
// top bar, and nothing inside yet: an empty view (mode 0) that shows its
// title across its middle.
template <class Base> class LeastView : public Base {
public:
    LeastView(MainFrame* frame, const ViewLook& look, std::vector<ToolbarButtonSpec> toolbar)
        : Base(frame)
        , m_look(look)
        , m_toolbar(std::move(toolbar))
    {
    }
    void close() override { }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return m_toolbar; }
    bool set_search_text(const String& text) override
    {
        this->set_search_text_kept(text);
        return false;
    }

    // ---- TopBarView ----
    uint32_t search_flags() override { return m_look.search_flags; }
    void get_titles(String& title, String& status) override
    {
        title = string_of(view_title());
        title.select_all();
        status = string_of(u"");
    }

protected:
    virtual std::u16string view_title() { return resource_text(m_look.title); }
    // The title changed: the empty view writes it again.
    void repaint()
    {
        if (this->window())
            (void)invalidate_rect(this->window(), nullptr, true);
    }
    bool has_search_text() const { return !this->search_text().is_empty(); }

private:
    ViewLook m_look;
    std::vector<ToolbarButtonSpec> m_toolbar;
};

using namespace button_styles;

// The library's kinds of book, as a category or a row's "Type" names them.
constexpr int32_t BOOK_TYPE_EBOOK = 2;
constexpr int32_t BOOK_TYPE_EAUDIO = 4;
constexpr int32_t BOOK_TYPE_ENEWS = 257;
constexpr int32_t BOOK_TYPE_EDOC = 512;

} // namespace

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

namespace {

} // namespace

void FrameLibraryView::apply_book_information(const String&)
{
    report_absent_service(u"Book information arrived, but the library view of this build "
                          u"cannot take it yet.");
}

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
    return std::make_unique<BookPreviewPane>();
}

std::unique_ptr<FrameTrayIcon> FramePartsFactory::make_tray_icon(MainFrame& frame)
{
    return make_frame_tray_icon(frame);
}

std::unique_ptr<FrameLeftPane> FramePartsFactory::make_left_pane(MainFrame& frame)
{
    return std::make_unique<LeftPane>(frame);
}

std::unique_ptr<FrameLibraryView> FramePartsFactory::make_library_view(MainFrame& frame)
{
    return std::make_unique<LibraryView>(frame);
}

std::unique_ptr<FrameStoreView> FramePartsFactory::make_store_view(MainFrame& frame)
{
    return std::make_unique<StoreView>(frame);
}

std::unique_ptr<ViewWindow> FramePartsFactory::make_newsstand_view(MainFrame& frame)
{
    return std::make_unique<NewsstandView>(frame);
}

std::unique_ptr<ViewWindow> FramePartsFactory::make_feeds_view(MainFrame& frame)
{
    return std::make_unique<FeedsView>(frame);
}

std::unique_ptr<ViewWindow> FramePartsFactory::make_device_list_view(MainFrame& frame)
{
    return std::make_unique<LeastView<ViewWindow>>(
        &frame, DEVICES_LOOK, std::vector<ToolbarButtonSpec> {});
}

std::unique_ptr<ViewWindow> FramePartsFactory::make_online_account_view(MainFrame& frame)
{
    return std::make_unique<OnlineAccountView>(frame);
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

int32_t FramePartsFactory::run_options_sheet(MainFrame& frame, int32_t first_page)
{
    // Without an open book the Reading page edits a look of the defaults,
    // which the next book does not take.
    BookDisplayParams idle;
    BookDisplayParams* params
        = frame.reader_host() ? frame.reader_host()->display_params() : nullptr;
    if (!params) {
        // The metrics (sizes and margins) come with a load; no store is needed.
        (void)idle.load(true);
        params = &idle;
    }
    OptionsSheet sheet;
    return sheet.run(frame.window(), *params, uint32_t(std::max(0, first_page))) ? 1 : 0;
}

FramePartsFactory& default_frame_parts()
{
    static FramePartsFactory factory;
    return factory;
}

} // namespace quil
