// ViewWindow: every content view of the main window (Now Reading, the
// library, the eBookstore, the online account, the eNewsstand, the feeds and
// the device list). A view is a child window of class "QSTVIEW" with one
// fixed set of view operations through which the main frame shows, hides,
// moves and searches it, asks for its toolbar buttons and forwards commands,
// and through which the top bar (as its TopBarView) asks for its titles,
// search scopes and progress.
//
// The base makes the window, keeps the view's mode and search scope, and
// paints an empty view (mode 0): the view's title in grey across its middle.
// Views that show a list and a page derive from ContentView
// (content_view.h). A view that makes its own window (the Now Reading view)
// overrides create_window and window().
//
// Typical use (by the main frame):
//     view->create_window(main_window, view_rect);   // once, on first show
//     view->show(true); view->move(rect); view->command(wparam, lparam);
//
// User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/loop/window.h"
#include "shell/toolbar.h"
#include "shell/top_bar_view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class MainFrame;

inline constexpr char VIEW_WINDOW_CLASS[] = "QSTVIEW";

// The view's modes: how its list and page share the window.
inline constexpr int32_t VIEW_MODE_EMPTY = 0;
inline constexpr int32_t VIEW_MODE_PAGE = 1;
inline constexpr int32_t VIEW_MODE_LIST = 2;
inline constexpr int32_t VIEW_MODE_SIDE_BY_SIDE = 3;
inline constexpr int32_t VIEW_MODE_LIST_ABOVE_PAGE = 4;

// The empty view's title: "Verdana" of 60 pixels in grey.
inline constexpr int32_t VIEW_FONT_HEIGHT = 60;
inline constexpr platform::ColorRef EMPTY_VIEW_TITLE_COLOUR = 0x999999;

class ViewWindow : public TopBarView {
public:
    // frame: the owning main frame; null for a view outside one (tests).
    explicit ViewWindow(MainFrame* frame = nullptr);
    // Destroys the window and the font.
    ~ViewWindow() override;
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    // Once, when the frame first shows the view: the window on the parent
    // (the main window) at the rectangle, hidden; false when it cannot be
    // created.
    virtual bool create_window(platform::WindowHandle parent, const platform::IntRect& r);
    virtual platform::WindowHandle window() const { return m_window; }
    virtual void show(bool visible);
    virtual void focus() { }
    virtual void move(const platform::IntRect& r);
    // Saves what the view keeps, when the main window closes.
    virtual void close() = 0;
    virtual std::vector<ToolbarButtonSpec> toolbar_buttons() = 0;
    virtual void refresh() { }
    // A command the main window does not take itself; true when handled.
    virtual bool command(uintptr_t wparam, intptr_t lparam);
    // WM_NOTIFY of the view's children.
    virtual intptr_t notify(uintptr_t wparam, intptr_t lparam);
    // The empty view's title; false when the children cover the window.
    virtual bool paint();
    virtual void create_children() { }
    virtual void layout(int32_t left, int32_t top, int32_t right, int32_t bottom) { }
    virtual bool selected_file(String& path, String& key);

    // What the frame asks of every view; a view without a list or a page
    // keeps the defaults.
    virtual int32_t mode() const { return m_mode; }
    // The selection goes to the book preview pane (views with a list).
    virtual void update_details(bool load_cover) { }
    // The view's page goes to the address (views with a page).
    virtual void navigate_page(const String& address) { }

    // Stores the mode; a new one lays the view out again (WM_SIZE posted to
    // its own window).
    void set_mode(int32_t mode);
    bool is_window_visible() const;
    MainFrame* frame() const { return m_frame; }
    const String& search_text() const { return m_search_text; }

    // ---- TopBarView ----
    uint32_t search_flags() override { return 0; }
    void get_titles(String& title, String& status) override;
    std::unique_ptr<platform::Menu> search_scope_menu() override { return nullptr; }
    bool get_progress(ViewProgress&) override { return false; }
    int32_t search_field() override { return m_search_field; }
    void set_search_field(int32_t scope) override { m_search_field = scope; }
    bool set_search_text(const String&) override { return false; }

protected:
    void set_search_text_kept(const String& text);
    const platform::FontRef& view_font() const { return m_font; }

private:
    friend intptr_t view_window_proc(platform::WindowHandle, uint32_t, uintptr_t, intptr_t);

    MainFrame* m_frame;
    platform::WindowHandle m_window = nullptr;
    platform::FontRef m_font;
    String m_title;
    String m_search_text;
    int32_t m_mode = VIEW_MODE_EMPTY;
    int32_t m_search_field = SEARCH_SCOPE_ALL;
};

intptr_t view_window_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The program folder joined with a relative path (the device list view's
// pages).
String program_file_path(const String& relative);

} // namespace quil
