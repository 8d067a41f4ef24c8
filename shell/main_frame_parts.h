// The panes, content views and menus the main frame builds, lays out and
// switches between, as the frame sees them: the top bar (with the main
// toolbar it owns), the left pane, the book preview pane, the tray icon,
// the menu manager, the reader view host and the content views.
//
// Each has a small interface here and a least form (main_frame_parts.cpp):
// a child window in the shell's colours with nothing inside yet, which the
// full pane or view replaces by giving the frame its own factory entry.
// All of them belong to the user-interface thread.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/surface.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/window.h"
#include "shell/content_view.h"
#include "shell/main_window_protocol.h"
#include "shell/toolbar.h"
#include "shell/view_window.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class BookDisplayParams;
class MainFrame;

// What the book preview pane shows of a list row: the row's "Name",
// "Author" and "Abstract" values and its "Cover" element's "href".
struct PreviewRow {
    String name, author, abstract_text, cover;
};

// A pane: a child window of the main window the frame places.
class MainFramePane {
public:
    virtual ~MainFramePane() = default;
    virtual platform::WindowHandle window() const = 0;
    virtual bool is_visible() const = 0;
    // Shows or hides at once (no animation).
    virtual void show(bool visible) = 0;
    virtual void move(const platform::IntRect& r) = 0;
};

// The top bar: the strip of 60 pixels across the top; it owns the main
// toolbar and shows the background tasks.
class FrameTopBar : public MainFramePane {
public:
    // Creates the bar's window on the main window at the empty rectangle
    // (and the toolbar with it); false when that fails.
    virtual bool create(platform::WindowHandle main_window) = 0;
    // Null when the toolbar could not be made.
    virtual MainToolbar* toolbar() = 0;
    virtual void refresh_from_view() = 0;
    virtual void show_search_cue() = 0;
    // The bar's background tasks, or null when it has none.
    virtual TopBarTasks* tasks() = 0;
};

// The book preview pane: at the bottom (full extent 140) or at the right
// (170); its extent runs from 0 (hidden) to the full extent as it slides.
class FramePreviewPane : public MainFramePane {
public:
    virtual bool create(platform::WindowHandle main_window) = 0;
    virtual bool at_bottom() const = 0;
    // The pane lies at the bottom (true) or at the right; the frame lays
    // the panes out again after it.
    virtual void set_bottom_layout(bool bottom) = 0;
    virtual void set_full_extent(int32_t extent) = 0;
    virtual int32_t extent() const = 0;
    virtual void hide_at_once() = 0;
    virtual void slide_closed() = 0;
    // The values of a content view's selected row (none: the pane slides
    // closed).
    virtual void show_row(const PreviewRow*) { }
    // Whether the last row shown found its cover in the covers folder.
    virtual bool has_cover() const { return false; }
};

// The left pane of sources, devices and reading lists.
class FrameLeftPane : public MainFramePane {
public:
    virtual bool create(platform::WindowHandle main_window) = 0;
    // Selects the node of a view kind and its two texts.
    virtual void select_node(int32_t kind, const String& first, const String& second) = 0;
    // The list's WM_NOTIFY (through the main window); its answer.
    virtual intptr_t on_notify(intptr_t) { return 0; }
    // The reading-list commands; true when they did something.
    virtual bool new_reading_list() { return false; }
    virtual bool rename_selected() { return false; }
    virtual bool delete_reading_list() { return false; }
    // The selected node's caption when it is a reading list or a device.
    virtual bool selected_caption(String&) { return false; }
    // A library row dragged over the pane and dropped, at a point of the
    // main window's client area.
    virtual void drag_over(platform::IntPoint) { }
    virtual bool drop(platform::IntPoint) { return false; }
    // The count shown beside a reading list's node changes by delta.
    virtual void change_count(const String&, int32_t) { }
};

// The tray icon.
class FrameTrayIcon : public TrayActions {
public:
    virtual bool create(platform::WindowHandle main_window) = 0;
};

// The menu manager: the menu bar on the main window and its items.
class FrameMenus {
public:
    virtual ~FrameMenus() = default;
    // Loads the menu bar and takes the main window.
    virtual bool create(platform::WindowHandle main_window) = 0;
    // Puts the menu bar on the window (true) or takes it away.
    virtual void set_menu(bool shown) = 0;
    virtual void check_item(uint32_t command, bool checked) = 0;
    virtual void set_radio(uint32_t first, uint32_t last, uint32_t chosen) = 0;
    virtual void enable_item(uint32_t command, bool enabled) = 0;
    virtual void set_item_text(uint32_t command, const String& text) = 0;
    // Enables the commands whose view masks take the view kind.
    virtual void enable_commands_for_view(int32_t kind) = 0;
    // The accelerator table's turn at a message of the loop; true when it
    // became a command.
    virtual bool translate_accelerator(const platform::Message& msg) = 0;
    // The owner-drawn bar's side of the window messages; null when none.
    virtual MenuBarHost* bar_host() = 0;
};

// The command dispatch: every WM_COMMAND of the main window that the frame
// does not answer itself.
class FrameCommands {
public:
    virtual ~FrameCommands() = default;
    // True when the command was handled.
    virtual bool on_command(uintptr_t wparam, intptr_t lparam) = 0;
};

// The library view.
class FrameLibraryView : public ViewWindow {
public:
    using ViewWindow::ViewWindow;
    virtual void set_filters(const String& first, const String& second) = 0;
    virtual void set_category_from_view_kind(int32_t kind) = 0;
    virtual bool add_file(const String& path) = 0;
    virtual void refresh() = 0;
    // The reply of a book-information look-up (an XML file) fills the
    // entries it names; the least view only says it cannot.
    virtual void apply_book_information(const String& reply_file);
};

// The eBookstore view.
class FrameStoreView : public ContentView {
public:
    explicit FrameStoreView(MainFrame* frame = nullptr)
        : ContentView(frame, true)
    {
    }
    // The address the view goes to when it next navigates.
    virtual void set_pending_address(const String& address) = 0;
    virtual const String& pending_address() const = 0;
};

// The reader view host: the Now Reading view with the page browser.
class FrameReaderHost {
public:
    virtual ~FrameReaderHost() = default;
    // Builds the page browser's top frame on the main window.
    virtual bool create(platform::WindowHandle main_window) = 0;
    virtual ViewWindow& view() = 0;
    virtual bool open_book(const String& path) = 0;
    // Closes the book when it is the one at the path; whether it was open.
    virtual bool close_book_if_open(const String&) { return false; }
    // The path of the open book; false without one.
    virtual bool open_book_link(String&) { return false; }
    // The open book's display parameters; null without a book.
    virtual BookDisplayParams* display_params() { return nullptr; }
    // A book named at the start is on its way: until it is opened (or the
    // view is hidden), showing the view without a book waits for it quietly.
    virtual void expect_book() { }
    // Applies the current page layout again (sets the Layout menu's radio).
    virtual void apply_page_layout() = 0;
    virtual void show_annotations_pane(bool shown) = 0;
    virtual bool annotations_pane_shown() const = 0;
    virtual bool page_has_bookmark() = 0;
    // The reader controller runs a reader command (the audio toolbar's
    // previous track, pause and next track); false when it did not.
    virtual bool execute_reader_command(int32_t command) = 0;
    // The audio output's volume, and a new one: 0 to 0xffff.
    virtual uint32_t volume() = 0;
    virtual void set_volume(uint32_t volume) = 0;
};

// Builds the panes and views. Each returns null only when it cannot.
class FramePartsFactory {
public:
    virtual ~FramePartsFactory() = default;
    virtual std::unique_ptr<FrameReaderHost> make_reader_host(MainFrame& frame);
    virtual std::unique_ptr<FrameTopBar> make_top_bar(MainFrame& frame);
    virtual std::unique_ptr<FramePreviewPane> make_preview_pane(MainFrame& frame);
    virtual std::unique_ptr<FrameTrayIcon> make_tray_icon(MainFrame& frame);
    virtual std::unique_ptr<FrameLeftPane> make_left_pane(MainFrame& frame);
    virtual std::unique_ptr<FrameLibraryView> make_library_view(MainFrame& frame);
    // The views made on first use.
    virtual std::unique_ptr<FrameStoreView> make_store_view(MainFrame& frame);
    virtual std::unique_ptr<ViewWindow> make_newsstand_view(MainFrame& frame);
    virtual std::unique_ptr<ViewWindow> make_feeds_view(MainFrame& frame);
    virtual std::unique_ptr<ViewWindow> make_device_list_view(MainFrame& frame);
    virtual std::unique_ptr<ViewWindow> make_online_account_view(MainFrame& frame);
    // Null: the frame runs without a menu bar.
    virtual std::unique_ptr<FrameMenus> make_menus(MainFrame& frame);
    // Null: the frame answers only Exit and the full-screen command.
    virtual std::unique_ptr<FrameCommands> make_commands(MainFrame& frame);
    // Runs the options sheet on the main window from its first page to
    // show; the sheet's result.
    virtual int32_t run_options_sheet(MainFrame& frame, int32_t first_page);
};

// The library's toolbar for a kind of book (a row's "Type", or the
// category's when no row is chosen): whether an eNews update runs, the
// audio player plays, and the first button may start reading.
std::vector<ToolbarButtonSpec> library_toolbar(
    int32_t type, bool updating, bool playing, bool can_start);

// The factory of the parts this build has.
FramePartsFactory& default_frame_parts();

} // namespace quil
