// The one place every command of the main window comes through: the menu
// bar, the accelerator, the main toolbar, the tray menu and the top bar all
// deliver command numbers to CommandDispatch::on_command. The dispatch runs
// the command table of the application object, then the ranges and special
// commands, and gives any other command to the current view.
//
// The dispatch acts on the main frame through CommandHost, which the frame
// implements with its panes, views and services; a service this build does
// not have answers in its own words (shell/frame_services.h). The frame
// owns one dispatch for its whole life. User-interface thread.
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "platform/ui/kit/menu_model.h"
#include "shell/menu_bar.h"
#include "shell/owner_drawn_menu_bar.h"

#include <cstdint>

namespace quil {

// What the commands do to the main frame. The operations that reach the
// system (choosers, starting programs, the desktop's opener) have the
// system's forms by default; tests replace them.
class CommandHost : public PopupFillers {
public:
    virtual WindowHandle main_window() = 0;
    // Null: the frame has no menu bar.
    virtual FrameMenus* menus() = 0;

    // ---- panes, views and the window ----
    // Each toggle gives the pane's new state. The left pane and the
    // annotations pane write their settings at once.
    virtual bool toggle_top_bar() = 0;
    virtual bool toggle_left_pane() = 0;
    virtual bool toggle_preview_pane() = 0;
    virtual void place_preview_pane(bool bottom) = 0;
    virtual bool toggle_annotations_pane() = 0;
    virtual void toggle_fullscreen() = 0;
    virtual void broadcast_refresh() = 0;
    virtual void run_options(uint32_t first_page) = 0;
    virtual bool add_and_open_file(const String& path) = 0;
    // The current view's mode, and its preview pane brought up to date.
    virtual int32_t current_view_mode() = 0;
    virtual void update_current_view_details() = 0;
    // The current view's own commands; false without a current view.
    virtual bool view_command(uint32_t command, intptr_t parameter) = 0;
    // The tray menu's "Open": the window shown, restored and in front.
    virtual void show_from_tray() = 0;
    // The width of the main toolbar's button of the command, -1 when it has none.
    virtual int32_t toolbar_button_width(uint32_t command) = 0;

    // ---- the library and its left pane ----
    virtual bool new_reading_list() = 0;
    virtual bool delete_reading_list() = 0;
    virtual bool rename_selected() = 0;
    virtual bool library_add_file(const String& path) = 0;
    // The library view's list stops (false) or starts again (true) redrawing.
    virtual void library_redraw(bool redraw) = 0;
    virtual bool library_add_subscription(const String& path) = 0;

    // ---- services ----
    virtual void check_update() = 0; // the manual form
    // The converter manager asks for a document and converts it.
    virtual bool convert_chosen_file() = 0;
    virtual bool device_command(uint32_t command) = 0;
    // The store list: the store chosen (index from 0), how many there are;
    // the store view (when one exists) goes back to its first mode; its
    // page navigates to an address.
    virtual void select_store(uint32_t index) = 0;
    virtual uint32_t store_count() = 0;
    virtual void store_view_reset() = 0;
    virtual void navigate_store_page(const String& address) = 0;
    // The online account view's commands; false when there is no such view.
    virtual bool account_command(uint32_t command) = 0;
    // The reader view's controller runs a reader command.
    virtual void reader_execute(uint32_t reader_command) = 0;
    virtual void show_volume_popup() = 0;
    // The lookup popup, when one exists, is activated (not from the clipboard).
    virtual void activate_lookup_popup() = 0;
    // The About box on the main window.
    virtual void show_about_box();

    // ---- the system ----
    // The folder of the program's files.
    virtual String program_folder_path();
    // The host of the help pages' address: "HelpHost" of section
    // "General" when it is a web address, else DEFAULT_HELP_HOST.
    virtual String help_host();
    // The address dialog on the main window: true after OK, with the address.
    virtual bool ask_address(String& address) = 0;
    virtual bool choose_file(const char16_t* filter, String& path);
    virtual bool choose_folder(String& folder, const String& prompt);
    virtual bool shell_open(const String& address);
    virtual bool run_command_line(const String& command);
};

// The About box: the product, its version and build, and the licence text
// of "license.txt" in the program folder, on a sheet whose one button is OK.
void run_about_box(WindowHandle owner, const String& folder);
// "version : 5.0 - Build 524".
std::u16string about_version_text();

// The help pages' host while the settings name none.
inline constexpr const char16_t* DEFAULT_HELP_HOST = u"https://help.quillstone.example";

class MainFrame;

// The placeholder popups filled by the frame's device manager and its list
// of online stores.
class FramePopupFillers : public PopupFillers {
public:
    explicit FramePopupFillers(MainFrame& frame)
        : m_frame(frame)
    {
    }
    void send_to_menu(platform::Menu& popup) override;
    void install_menu(platform::Menu& popup) override;
    void store_menu(platform::Menu& popup) override;

private:
    MainFrame& m_frame;
};

// The commands on the main frame as its parts stand: what a part does not
// offer yet is reported in words when its command comes (report_absent_service).
class FrameCommandHost : public CommandHost {
public:
    explicit FrameCommandHost(MainFrame& frame)
        : m_frame(frame)
    {
    }
    WindowHandle main_window() override;
    FrameMenus* menus() override;
    bool toggle_top_bar() override;
    bool toggle_left_pane() override;
    bool toggle_preview_pane() override;
    void place_preview_pane(bool bottom) override;
    bool toggle_annotations_pane() override;
    void toggle_fullscreen() override;
    void broadcast_refresh() override;
    void run_options(uint32_t first_page) override;
    bool add_and_open_file(const String& path) override;
    int32_t current_view_mode() override;
    void update_current_view_details() override;
    bool view_command(uint32_t command, intptr_t parameter) override;
    void show_from_tray() override;
    int32_t toolbar_button_width(uint32_t command) override;
    bool new_reading_list() override;
    bool delete_reading_list() override;
    bool rename_selected() override;
    bool library_add_file(const String& path) override;
    void library_redraw(bool) override { }
    bool library_add_subscription(const String& path) override;
    void check_update() override;
    bool convert_chosen_file() override;
    bool device_command(uint32_t command) override;
    void select_store(uint32_t index) override;
    uint32_t store_count() override;
    void store_view_reset() override { }
    void navigate_store_page(const String& address) override;
    bool account_command(uint32_t command) override;
    void reader_execute(uint32_t reader_command) override;
    void show_volume_popup() override;
    void activate_lookup_popup() override;
    bool ask_address(String& address) override;
    void send_to_menu(platform::Menu& popup) override { m_fillers.send_to_menu(popup); }
    void install_menu(platform::Menu& popup) override { m_fillers.install_menu(popup); }
    void store_menu(platform::Menu& popup) override { m_fillers.store_menu(popup); }

private:
    MainFrame& m_frame;
    FramePopupFillers m_fillers {m_frame};
};

class CommandDispatch {
public:
    explicit CommandDispatch(CommandHost& host)
        : m_host(host)
    {
    }

    // WM_COMMAND: the command in the low word of wparam; true when handled.
    bool on_command(uintptr_t wparam, intptr_t lparam);
    // The help page's address for its word ("Help", "Support", ...).
    String help_address(const char16_t* word);

    // The filter list of the book file dialog: label, pattern, ..., an empty text.
    static const char16_t* book_filter();

private:
    using Operation = bool (CommandDispatch::*)(uint32_t command, intptr_t lparam);
    struct Entry {
        uint16_t command;
        Operation operation;
    };
    static const Entry TABLE[];

    bool open_help(uint32_t command, intptr_t);
    bool check_update(uint32_t, intptr_t);
    bool update_news(uint32_t, intptr_t);
    bool convert_file(uint32_t, intptr_t);
    bool toggle_toolbar(uint32_t, intptr_t);
    bool toggle_left_pane(uint32_t, intptr_t);
    bool toggle_preview(uint32_t, intptr_t);
    bool place_preview(uint32_t command, intptr_t);
    bool toggle_annotations(uint32_t, intptr_t);
    bool fullscreen(uint32_t, intptr_t);
    bool show_view_kind(uint32_t command, intptr_t);
    bool refresh_library(uint32_t, intptr_t);
    bool run_device_program(uint32_t, intptr_t);
    bool options(uint32_t command, intptr_t);
    bool open_book(uint32_t, intptr_t);
    bool open_address(uint32_t, intptr_t);
    bool open_enews(uint32_t, intptr_t);
    bool reading_list(uint32_t command, intptr_t);
    bool add_file(uint32_t, intptr_t);
    bool add_folder(uint32_t, intptr_t);
    bool lookup_popup(uint32_t, intptr_t);
    bool exit(uint32_t, intptr_t);
    bool about(uint32_t, intptr_t);

    void post_view_command(uint32_t kind);
    void check(uint32_t command, bool checked);
    void resize_main_window();
    bool store_popup(intptr_t lparam);

    CommandHost& m_host;
};

// The main frame's command dispatch, as the frame's parts make it.
class MainCommands : public FrameCommands {
public:
    explicit MainCommands(MainFrame& frame)
        : m_host(frame)
        , m_dispatch(m_host)
    {
    }
    bool on_command(uintptr_t wparam, intptr_t lparam) override
    {
        return m_dispatch.on_command(wparam, lparam);
    }

private:
    FrameCommandHost m_host;
    CommandDispatch m_dispatch;
};

} // namespace quil
