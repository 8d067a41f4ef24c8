// MainFrame: the reader's application object. It owns the main window of
// class "QuilDesktopReader" and everything in it: the services (device
// manager, news manager, stores, web-service client, converters), the panes
// (top bar with the toolbar, left pane, book preview pane, tray icon), the
// menu manager and the content views. It builds them when the window is
// created, lays them out, switches between the views, runs the message loop
// and the start action of each start, and on close saves the window layout
// and takes everything down in a fixed order.
//
// The panes, views and services are made through two factories, so that
// each arrives as its own piece replaces its least form, and tests give
// fakes. The frame, its window, panes and views belong to the
// user-interface thread; other threads reach it only through posted
// messages (post_view_command, refresh_toolbar with later) and the lock of
// its list of start-action threads.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/surface.h"
#include "platform/sys/sync_objects.h"
#include "shell/frame_library.h"
#include "shell/frame_services.h"
#include "shell/main_frame_parts.h"
#include "shell/main_window_protocol.h"
#include "shell/menu_bar.h"
#include "shell/reader_main.h"
#include "shell/reader_settings.h"
#include "shell/view_kinds.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quil {

class VolumePopup;

class LookupWindow;

// The command of a view command that refreshes the current view.
inline constexpr int32_t VIEW_REFRESH = 4;

// Visibility of the main window.
inline constexpr int32_t VISIBILITY_UNDECIDED = 0;
inline constexpr int32_t VISIBILITY_BACKGROUND = 1; // a background start: stays hidden
inline constexpr int32_t VISIBILITY_SHOWN = 2;

// The pane sizes of the layout.
inline constexpr int32_t TOP_BAR_HEIGHT = 60;
inline constexpr int32_t LEFT_PANE_WIDTH = 170;
inline constexpr int32_t TOOLBAR_HEIGHT = 25;
inline constexpr int32_t PREVIEW_EXTENT_BOTTOM = 140;
inline constexpr int32_t PREVIEW_EXTENT_RIGHT = 170;

// What layout_panes gives each pane, in client coordinates.
struct PaneLayout {
    platform::IntRect top_bar;
    platform::IntRect left_pane;
    platform::IntRect preview;
    platform::IntRect toolbar;
    platform::IntRect view;
};

// What the layout depends on.
struct PaneState {
    bool top_bar_visible = true;
    bool left_pane_visible = true;
    bool toolbar_visible = true;
    bool preview_visible = false;
    bool preview_at_bottom = true;
    int32_t preview_extent = 0; // its current extent (0 while hidden)
};

// The rectangles of the panes for a client rectangle.
PaneLayout compute_pane_layout(const platform::IntRect& client, const PaneState& state);

class MainFrame : public ApplicationFrame,
                  public FrameActions,
                  public FrameChrome,
                  public NotifyTargets {
public:
    // settings_path empty: the settings file of the product folder.
    explicit MainFrame(FrameServiceFactory& services = default_frame_services(),
        FramePartsFactory& parts = default_frame_parts(), const String& settings_path = String());
    ~MainFrame() override;
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // ---- the start-up's side ----
    void set_start_mode(int32_t mode, const String& argument) override;
    bool create_window() override;
    platform::WindowHandle window() const override { return m_window; }
    void run_message_loop() override;
    // The start action of the current mode and argument on a new thread
    // "LaunchAction"; whether it started.
    bool start_launch_action() override;

    // ---- used by the panes, views and services ----
    ViewWindow* current_view() const { return m_current_view; }
    int32_t visibility() const { return m_visibility; }
    int32_t start_mode() const { return m_start_mode; }
    const String& start_argument() const { return m_argument; }
    ReaderSettings* settings() const { return m_settings.get(); }
    FrameTopBar* top_bar() const { return m_top_bar.get(); }
    FrameLeftPane* left_pane() const { return m_left_pane.get(); }
    FramePreviewPane* preview_pane() const { return m_preview.get(); }
    FrameTrayIcon* tray_icon() const { return m_tray.get(); }
    FrameMenus* menus() const { return m_menus.get(); }
    FrameCommands* commands() const { return m_commands.get(); }
    FrameLibraryView* library_view() const { return m_library.get(); }
    // The program's one library model, made with the children; the reader
    // session finds books named by title and looks words up through it.
    LibraryModel* library_model() const { return m_books ? &m_books->model() : nullptr; }
    BookTitleLibrary* book_titles() const { return m_books ? &m_books->titles() : nullptr; }
    GlobalParameterFile* global_parameters() const
    {
        return m_books ? m_books->parameters() : nullptr;
    }
    DictionaryShelf* dictionary_shelf() const
    {
        return m_books ? &m_books->dictionaries() : nullptr;
    }
    // The lookup popup the main window shows (its command) and asks for a
    // lookup of the clipboard (its message); lent, none at the start, and
    // both requests do nothing without one.
    void set_lookup_popup(LookupWindow* popup) { m_lookup_popup = popup; }
    LookupWindow* lookup_popup() const { return m_lookup_popup; }
    FrameStoreView* store_view() const { return m_store.get(); }
    // The views made on first use; null until then.
    ViewWindow* online_account_view() const { return m_online_account.get(); }
    ViewWindow* newsstand_view() const { return m_newsstand.get(); }
    ViewWindow* feeds_view() const { return m_feeds.get(); }
    FrameReaderHost* reader_host() const { return m_reader_host.get(); }
    FrameDeviceManager* device_manager() const { return m_devices.get(); }
    FrameNewsManager* news_manager() const { return m_news.get(); }
    FrameWebClient* web_client() const { return m_web.get(); }
    FrameStoreList* store_list() const { return m_stores.get(); }
    MainToolbar* toolbar() const { return m_top_bar ? m_top_bar->toolbar() : nullptr; }
    const platform::IntRect& view_rect() const { return m_view_rect; }
    MainWindowProtocol& protocol() { return m_protocol; }

    // Any thread: the view switch later, on the user-interface thread.
    bool post_view_command(int32_t kind, const String& first, const String& second);
    void broadcast_refresh();
    // later: the rebuild runs on the user-interface thread (any thread may ask).
    void refresh_toolbar(bool later);
    bool search(const String& text);
    bool selected_file(String& path, String& key);
    void layout_panes(const platform::IntRect& client);
    void relayout();
    void apply_layout();
    void save_layout();
    void toggle_fullscreen();
    bool open_book(const String& path);
    // The options sheet from its first page; the settings are saved after
    // it and the layout applied again. The sheet's result.
    int32_t run_options(int32_t first_page);
    void on_volume_changed(uint32_t numerator, uint32_t denominator);
    // The volume slider below the toolbar at the pointer, set to the reader
    // controller's volume; null while none is shown.
    void show_volume_popup();
    VolumePopup* volume_popup() const { return m_volume.get(); }

    // ---- the window protocol's side ----
    bool build_children(platform::WindowHandle window) override;
    void layout_panes(int32_t width, int32_t height) override;
    bool focus_current_view() override;
    void close_frame() override;
    bool on_command(uintptr_t wparam, intptr_t lparam) override;
    // False for a kind that names no view.
    bool show_view(int32_t kind, const String& first, const String& second) override;
    bool add_and_open_file(const String& path) override;
    void refresh_toolbar() override { refresh_toolbar(false); }

    // ---- the window's full-screen mode ----
    bool is_fullscreen() override { return m_fullscreen; }
    // Whether full-screen mode was on.
    bool leave_fullscreen() override;
    void paint_fullscreen_strip(platform::WindowHandle) override { }
    void paint_menu_line(platform::WindowHandle) override { }

    // ---- WM_NOTIFY of the toolbar ----
    uintptr_t toolbar_id() override;
    bool toolbar_on_notify(intptr_t header, intptr_t& result) override;
    intptr_t left_pane_on_notify(intptr_t header) override
    {
        return m_left_pane ? m_left_pane->on_notify(header) : 0;
    }

private:
    struct Launch;
    static uint32_t launch_procedure(void* parameter);
    void run_launch(const Launch& launch);
    bool build_parts();
    void show_initial_view();
    void check_for_update();
    ViewWindow* view_of_kind(int32_t kind, bool& created);
    void set_source_radio(int32_t kind);
    void wait_for_launches();
    MainWindowParts protocol_parts();

    FrameServiceFactory& m_service_factory;
    FramePartsFactory& m_part_factory;

    int32_t m_start_mode = 0;
    String m_argument;
    int32_t m_visibility = VISIBILITY_UNDECIDED;
    // Guards m_launches, and m_window and m_visibility as the start-action
    // threads read them.
    std::mutex m_launch_lock;
    std::vector<platform::SysHandle> m_launches;
    platform::WindowHandle m_window = nullptr;

    std::unique_ptr<FrameMenus> m_menus;
    std::unique_ptr<FrameCommands> m_commands;
    std::unique_ptr<FrameLeftPane> m_left_pane;
    std::unique_ptr<FrameTopBar> m_top_bar;
    std::unique_ptr<FramePreviewPane> m_preview;
    std::unique_ptr<FrameTrayIcon> m_tray;

    ViewWindow* m_current_view = nullptr;
    platform::IntRect m_view_rect;
    // Outlives the views and the reader host, which are lent it.
    std::unique_ptr<FrameLibrary> m_books;
    LookupWindow* m_lookup_popup = nullptr;
    std::unique_ptr<FrameLibraryView> m_library;
    std::unique_ptr<FrameStoreView> m_store;
    std::unique_ptr<ViewWindow> m_newsstand;
    std::unique_ptr<FrameReaderHost> m_reader_host;
    std::unique_ptr<ViewWindow> m_feeds;
    std::unique_ptr<ViewWindow> m_device_list;
    std::unique_ptr<ViewWindow> m_online_account;

    std::unique_ptr<ReaderSettings> m_settings;

    std::unique_ptr<FrameDeviceManager> m_devices;
    std::unique_ptr<FrameNewsManager> m_news;
    std::unique_ptr<FrameStoreList> m_stores;
    std::unique_ptr<FrameWebClient> m_web;
    std::unique_ptr<FrameConverterManager> m_converters;

    bool m_fullscreen = false;
    std::unique_ptr<VolumePopup> m_volume;

    MainWindowProtocol m_protocol;
};

} // namespace quil
