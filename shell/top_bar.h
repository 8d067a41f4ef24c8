// The top bar: the strip across the top of the main window, above the
// content views. It shows the current view's title, a search box with a
// button that drops the view's search-scope menu, and the caption bar of
// the background tasks (see background_tasks.h), whose tree it roots. It
// also makes the main toolbar's image list, which the frame's toolbar
// shows.
//
// The main frame creates one TopBar with the main window, places it across
// the top at a height of 60 and keeps it for the window's life; the bar
// reads the current view through the frame each time. User-interface
// thread, except the task reports of BackgroundTasks.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/font.h"
#include "shell/background_tasks.h"
#include "shell/pane_window.h"
#include "shell/top_bar_view.h"
#include "widgets/image_list.h"
#include "widgets/surface_windows.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quil {

// Control ids of the bar.
inline constexpr uint32_t TOP_BAR_TOOLBAR_ID = 20001;
inline constexpr uint32_t TOP_BAR_SEARCH_BOX = 20102;
inline constexpr uint32_t TOP_BAR_TITLE = 20104;
inline constexpr uint32_t TOP_BAR_SCOPE_BUTTON = 20107;

// The commands of the search-scope menu.

// The toolbar's background (COLORREF) and its image list's icons, by image index.
inline constexpr platform::ColorRef TOOLBAR_BACKGROUND = 0x9C5E38;
inline constexpr uint32_t TOOLBAR_ICONS[]
    = {215, 301, 217, 216, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 300, 312, 309,
        310, 308, 317, 318, 319, 321, 231, 203, 315, 342, 327, 347, 350, 348};

class TopBar : public BackgroundTasks,
               public PaneWindow,
               public ViewTaskBar,
               private GaugeChangeListener,
               private LabelClickListener {
public:
    // Tracks a popup menu at a screen point with the owner window and
    // gives the command chosen, 0 for none.
    using PopupMenu = std::function<uint32_t(
        platform::WindowHandle owner, platform::Menu& menu, int32_t x, int32_t y)>;

    explicit TopBar(TopBarFrame& frame);
    ~TopBar() override;

    // The bar's window on the main window, at the empty rectangle.
    bool create(platform::WindowHandle main_window);

    void refresh_from_view();
    void show_search_cue();
    void set_search_text(const String& text);
    String search_text() const;
    bool has_search_text() const { return m_user_text; }
    void focus_search() override;
    void submit_search();
    intptr_t on_command(uintptr_t wparam, intptr_t lparam);
    // edge -1: the search box's left edge.
    void layout_texts(int32_t edge);

    // ---- ViewTaskBar ----
    using BackgroundTasks::begin_task;
    ProgressTask* begin_task(
        TopBarView* owner, bool animated, ProgressFormatter* formatter, bool secondary) override
    {
        return BackgroundTasks::begin_task(owner, animated, formatter, secondary);
    }
    void end_task(ProgressTask* task) override { BackgroundTasks::end_task(task); }
    ProgressFormatter* page_formatter() override { return &m_page_formatter; }
    ProgressFormatter* time_formatter() override { return &m_time_formatter; }
    // The current view's own task is shown: the caption bar's indicator
    // and numbers answer the pointer for it.
    bool view_task_shown();

    // By default the menu system tracks the popup.
    void set_popup_menu(PopupMenu popup) { m_popup = std::move(popup); }
    // The main toolbar's image list (made with the bar's children).
    ImageList* toolbar_images() { return m_toolbar_images.get(); }
    CaptionSurface& caption_window() { return m_caption; }
    platform::WindowHandle search_box() const { return m_search_box; }
    platform::WindowHandle scope_button() const { return m_menu_button; }
    platform::WindowHandle title_control() const { return m_title; }

protected:
    intptr_t window_proc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void create_children() override;
    void layout(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void show_caption_window() override;
    void display_refreshed() override;

private:
    friend intptr_t search_edit_proc(platform::WindowHandle, uint32_t, uintptr_t, intptr_t);
    intptr_t on_search_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
    void drop_posted_texts();
    void show_user_font();
    void paint_search_lines();
    uint32_t view_search_flags();
    // The caption bar's receivers: they go to the current view.
    void gauge_changed(ProgressGauge& gauge) override;
    void label_clicked(ScrollingLabel& label) override;

    TopBarFrame& m_frame;
    platform::WindowHandle m_search_box = nullptr;
    platform::WindowHandle m_menu_button = nullptr;
    platform::WindowHandle m_title = nullptr;
    platform::FontRef m_title_font;
    platform::FontRef m_normal_font;
    platform::FontRef m_cue_font;
    std::unique_ptr<ImageList> m_toolbar_images;
    CaptionSurface m_caption;
    progress::PageFormatter m_page_formatter;
    TimeFormatter m_time_formatter;
    // The search box holds the user's text (not the cue).
    bool m_user_text = false;
    platform::WindowProc m_edit_proc = nullptr;
    PopupMenu m_popup;
};

intptr_t search_edit_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

} // namespace quil
