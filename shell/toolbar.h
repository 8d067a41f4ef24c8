// MainToolbar: the main window's toolbar, the row of buttons between the
// top bar and the content view. Each view gives its buttons as a table of
// ToolbarButtonSpec rows; the toolbar is rebuilt from that table whenever
// the view changes. Buttons are flat, white text on the toolbar's blue; a
// drop-down button asks the main window for its menu with the button's
// bottom-left corner, a check button keeps its pressed state, and the one
// plain button of a table is the spacer that stretches so that the
// buttons after it sit at the right edge.
//
// A row wider than the toolbar first drops the texts of its buttons that
// have a picture, from the last one back; what still does not fit leaves
// the row for the menu of a chevron button at the right edge, so that no
// button is drawn past the edge or out of reach.
//
// The toolbar is a child window of the main window that draws itself. A
// click sends WM_COMMAND with the button's command to the main window; a
// drop-down sends the main window WM_NOTIFY with TBN_DROPDOWN, which comes
// back to on_notify. Runs on the user-interface thread.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/device_context.h"
#include "platform/loop/window.h"
#include "platform/ui/kit/kit_types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class ImageList;
namespace platform {
struct Menu;
}

// Button states and styles, as the views' tables spell them.
inline constexpr uint8_t TBSTATE_CHECKED = 0x01;
inline constexpr uint8_t TBSTATE_PRESSED = 0x02;
inline constexpr uint8_t TBSTATE_ENABLED = 0x04;
inline constexpr uint8_t TBSTATE_HIDDEN = 0x08;
inline constexpr uint8_t TBSTATE_INDETERMINATE = 0x10; // drawn greyed
inline constexpr uint8_t BTNS_BUTTON = 0x00;
inline constexpr uint8_t BTNS_CHECK = 0x02;
inline constexpr uint8_t BTNS_DROPDOWN = 0x08;
inline constexpr uint8_t BTNS_AUTOSIZE = 0x10;
inline constexpr uint8_t BTNS_WHOLEDROPDOWN = 0x80;
// The styles the frame's and the views' button tables give most buttons.
namespace button_styles {
inline constexpr uint8_t PLAIN = BTNS_AUTOSIZE;
inline constexpr uint8_t CHECK = BTNS_AUTOSIZE | BTNS_CHECK;
inline constexpr uint8_t DROP_DOWN = BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN;
} // namespace button_styles

// The toolbar's control id, and its notification of a drop-down press.
inline constexpr uint32_t TOOLBAR_ID = 20001;
inline constexpr int32_t TBN_DROPDOWN = -710;
inline constexpr intptr_t TBDDRET_DEFAULT = 0;
// The toolbar's own background, a COLORREF (red 0x38, green 0x5E, blue 0x9C).
inline constexpr platform::ColorRef TOOLBAR_COLOUR = 0x9C5E38;

// One row of a view's toolbar table.
struct ToolbarButtonSpec {
    int32_t image = -1; // index in the toolbar's image list; -1 for none
    int32_t command = 0;
    uint8_t state = TBSTATE_ENABLED;
    uint8_t style = BTNS_AUTOSIZE;
    uint8_t reserved[2] = {0, 0};
    int32_t data = 0;
    uint32_t text_id = 0; // string-table id of the text; 0 for none
};

// The spacer row of the views' tables.
inline constexpr ToolbarButtonSpec TOOLBAR_SPACER = {-1, 0, TBSTATE_INDETERMINATE, BTNS_BUTTON};

// A button as the toolbar keeps it (and as insert_buttons takes it): its
// text given as text.
struct ToolbarButton {
    int32_t image = -1;
    int32_t command = 0;
    uint8_t state = TBSTATE_ENABLED;
    uint8_t style = BTNS_AUTOSIZE;
    int32_t data = 0;
    String text;
    int32_t width = 0; // in the row; set by the toolbar
    // Set by the toolbar: the widths with and without the text, and
    // whether the row shows the text and the button.
    int32_t full_width = 0;
    int32_t narrow_width = 0;
    bool text_shown = true;
    bool in_row = true;
};

// The chevron at the right edge of a row that holds not every button.
inline constexpr int32_t TOOLBAR_CHEVRON_WIDTH = 18;

// What TBN_DROPDOWN carries after its header.
struct ToolbarNotify {
    platform::NotifyHeader header;
    int32_t command = 0;
};

class MainToolbar {
public:
    MainToolbar() = default;
    ~MainToolbar();
    MainToolbar(const MainToolbar&) = delete;
    MainToolbar& operator=(const MainToolbar&) = delete;

    // The toolbar window on the main window, visible, at the empty rectangle.
    bool create(platform::WindowHandle main_window);
    platform::WindowHandle window() const { return m_window; }

    // The pictures of the buttons' image indexes (the list stays the
    // caller's); null draws texts only.
    void set_image_list(const ImageList* images);

    // Replaces all buttons; the texts come from the string table.
    void set_buttons(const ToolbarButtonSpec* table, size_t count);
    // Inserts ready buttons at the spacer (before it), or appends them
    // when there is none.
    void insert_buttons(const ToolbarButton* buttons, size_t count);
    // A notification of the toolbar that the main window passes on; true
    // when handled, with the notification's result.
    bool on_notify(intptr_t header, intptr_t& result);

    // Moves only when the size changed; then the spacer is sized again.
    void move(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void show(bool visible);
    bool is_visible() const;
    // Client rectangle of the command's button; false when it has none
    // (or it is not in the row).
    bool button_rect(int32_t command, platform::IntRect& out) const;
    // The chevron's rectangle; false while every button is in the row.
    bool chevron_rect(platform::IntRect& out) const;
    // The chevron's menu: the buttons out of the row, by their texts (a
    // button without one by its item of the main window's menu bar).
    std::unique_ptr<platform::Menu> overflow_menu() const;

    const std::vector<ToolbarButton>& buttons() const { return m_buttons; }
    // The spacer's index, or -1 when there is none.
    int32_t spacer_index() const;
    int32_t client_width() const { return m_width; }

    // The window procedure's side.
    intptr_t window_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

private:
    bool has_image(const ToolbarButton& b) const;
    void measure_buttons();
    void size_spacer();
    void drop_overflow_menu();
    void run_button(int32_t index, intptr_t drop_point);
    intptr_t screen_point(int32_t x, int32_t y) const;
    int32_t button_at(int32_t x, int32_t y) const;
    void press(int32_t index);
    void paint(platform::DeviceContext& dc);
    void repaint();

    platform::WindowHandle m_window = nullptr;
    platform::WindowHandle m_owner = nullptr;
    std::vector<ToolbarButton> m_buttons;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pressed = -1;
    bool m_overflow = false; // the chevron is shown
    platform::FontRef m_font;
    const ImageList* m_images = nullptr;
};

// The spacer's width: the client width less the widths of every button
// that is not a plain one, never below 0 (buttons wider than the toolbar
// leave the spacer empty).
int32_t toolbar_spacer_width(int32_t client_width, const std::vector<ToolbarButton>& buttons);
// Fits measured buttons (full and narrow widths set) into a client width:
// all with their texts when they fit, else texts dropped from the last
// button back, else the last buttons out of the row with room left for the
// chevron. True when the chevron is needed.
bool fit_toolbar_buttons(int32_t client_width, std::vector<ToolbarButton>& buttons);

} // namespace quil
