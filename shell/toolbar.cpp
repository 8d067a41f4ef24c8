// The main toolbar: its buttons, the spacer, its drawing and its clicks.
#include "shell/toolbar.h"

#include "platform/ui/kit/kit_types.h"
#include "platform/ui/kit/menu_model.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_system.h"
#include "shell/string_text.h"
#include "shell/ui_helpers.h"
#include "widgets/image_list.h"

#include <algorithm>

namespace quil {

using namespace platform;

namespace {

constexpr char TOOLBAR_CLASS[] = "ToolbarWindow32";
constexpr ColorRef TOOLBAR_TEXT_COLOUR = 0xFFFFFF;
constexpr ColorRef GREYED_TEXT = 0xB4A49C;
constexpr ColorRef CHECKED_FILL = 0xB87A52;
// measure_buttons reserves these paddings and paint draws with them, so both must use the same
// constants or text and arrows would run out of their buttons.
constexpr int32_t TEXT_PAD = 7; // on each side of a button's text
constexpr int32_t ARROW_ROOM = 12; // a whole drop-down's arrow
// Also the width of the strip that window_proc takes as a click on the arrow rather than on the
// button.
constexpr int32_t SPLIT_ARROW_ROOM = 14; // a drop-down's own arrow part
constexpr int32_t EMPTY_BUTTON = 23; // a button without text or picture
constexpr int32_t IMAGE_GAP = 4; // between a button's picture and its text

intptr_t toolbar_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Messages that come while no bar is bound to the window get the default handling.
    auto* bar = bound_window_object<MainToolbar>(window, message, lparam);
    if (bar)
        return bar->window_proc(window, message, wparam, lparam);
    return def_window_proc(window, message, wparam, lparam);
}

bool is_plain(const ToolbarButton& b)
{
    // An exact comparison, not a bit test: a button with any other style bit is an ordinary
    // button, and one with the bare style is the spacer.
    return b.style == BTNS_BUTTON;
}

bool is_enabled(const ToolbarButton& b)
{
    // The indeterminate state counts as disabled even with the enabled bit set; clicks, text
    // colour and the overflow menu go by this.
    return (b.state & TBSTATE_ENABLED) && !(b.state & TBSTATE_INDETERMINATE);
}

std::u16string button_text(const ToolbarButton& b)
{
    return b.text.is_empty() ? std::u16string() : utf16_of(b.text);
}

// A button the row lays out (the spacer apart).
bool takes_room(const ToolbarButton& b)
{
    return !is_plain(b) && !(b.state & TBSTATE_HIDDEN);
}

// A menu item's text as a user reads it: no mnemonic marks, no shortcut.
std::u16string readable_menu_text(const std::u16string& text)
{
    std::u16string out;
    // Stops at the tab that starts the shortcut and drops a lone ampersand: "&Find\tCtrl+F"
    // becomes "Find". Of a doubled ampersand one stays, so "A && B" becomes "A & B".
    for (size_t i = 0; i < text.size() && text[i] != u'\t'; ++i) {
        if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] != u'&')
            continue;
        out += text[i];
    }
    return out;
}

// Whole drop-downs and drop-downs ask for their menu at a place.
bool drops_down(const ToolbarButton& b)
{
    return (b.style & (BTNS_WHOLEDROPDOWN | BTNS_DROPDOWN)) != 0;
}

} // namespace

// The spacer takes what the other visible buttons leave: in a bar of 300 with buttons of 80 and 60
// it gets 160. It shrinks to 0 when nothing is left. Buttons moved to the overflow menu count as
// 0, because fit_toolbar_buttons zeroes their width.
int32_t toolbar_spacer_width(int32_t client_width, const std::vector<ToolbarButton>& buttons)
{
    int32_t others = 0;
    for (const ToolbarButton& b : buttons)
        if (!is_plain(b) && !(b.state & TBSTATE_HIDDEN))
            others += b.width;
    return std::max(0, client_width - others);
}

// Works in two passes from the right, first dropping texts, then whole buttons, and returns true
// when buttons had to leave the row. With three buttons of 80, or 30 without text, and a client
// width of 200, the 240 needed falls to 190 after the last text goes, and the result is false.
bool fit_toolbar_buttons(int32_t client_width, std::vector<ToolbarButton>& buttons)
{
    int32_t used = 0;
    for (ToolbarButton& b : buttons) {
        // Each call starts afresh from full_width, so a bar that has grown gets back the texts and
        // buttons an earlier call took away.
        b.text_shown = true;
        b.in_row = true;
        if (!takes_room(b))
            continue;
        b.width = b.full_width;
        used += b.width;
    }
    // The last buttons give up their texts first: the first ones are read
    // most.
    for (size_t i = buttons.size(); i-- > 0 && used > client_width;) {
        ToolbarButton& b = buttons[i];
        // A button that would gain no room by losing its text keeps it.
        if (!takes_room(b) || b.narrow_width >= b.full_width)
            continue;
        used -= b.full_width - b.narrow_width;
        b.width = b.narrow_width;
        b.text_shown = false;
    }
    if (used <= client_width)
        return false;
    // The chevron's room is charged from here on, since it appears just when buttons are left out.
    // A row that fits without it doesn't lose that width.
    for (size_t i = buttons.size(); i-- > 0 && used + TOOLBAR_CHEVRON_WIDTH > client_width;) {
        ToolbarButton& b = buttons[i];
        if (!takes_room(b))
            continue;
        used -= b.width;
        // The zero width keeps the button out of the sum in toolbar_spacer_width, which doesn't
        // look at in_row.
        b.width = 0;
        b.in_row = false;
    }
    return true;
}

MainToolbar::~MainToolbar()
{
    if (m_window && is_window(m_window)) {
        // Unbinding comes first so that messages sent while the window is destroyed no longer
        // reach this dying object.
        unbind_window_object(m_window);
        destroy_window(m_window);
    }
}

bool MainToolbar::create(WindowHandle main_window)
{
    // The class is shared by name, so a second toolbar finds it registered and goes straight on.
    if (!is_class_registered(TOOLBAR_CLASS)) {
        WindowClass cls;
        cls.name = TOOLBAR_CLASS;
        cls.proc = toolbar_proc;
        (void)register_class(cls);
    }
    m_owner = main_window;
    String face(u"Tahoma");
    face.select_all();
    m_font = create_font(make_font(face, 15, false, false, false));
    // The window starts with no size; move() gives it its place and triggers the first real fit.
    // Passing this lets toolbar_proc find the bar for the window.
    m_window = platform::create_window(
        TOOLBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main_window, this);
    return m_window != nullptr;
}

void MainToolbar::set_image_list(const ImageList* images)
{
    // The pointer is kept, not a copy, so the list must outlive its use here. Pictures change the
    // button widths, hence the new measurement before the fit.
    m_images = images;
    measure_buttons();
    size_spacer();
    repaint();
}

bool MainToolbar::has_image(const ToolbarButton& b) const
{
    // A negative image or one past the list's end means no picture, as does a bar without a list;
    // measuring and painting both rely on this check.
    return m_images && b.image >= 0 && b.image < m_images->count();
}

void MainToolbar::set_buttons(const ToolbarButtonSpec* table, size_t count)
{
    m_buttons.clear();
    // m_pressed is an index into the list just cleared and would point at an unrelated button.
    m_pressed = -1;
    for (size_t i = 0; i < count; ++i) {
        const ToolbarButtonSpec& row = table[i];
        ToolbarButton b;
        b.image = row.image;
        b.command = row.command;
        b.state = row.state;
        b.style = row.style;
        b.data = row.data;
        // A text_id of 0 leaves the text empty, and the button is then measured as a picture or as
        // an EMPTY_BUTTON.
        if (row.text_id)
            b.text = string_of(resource_text(row.text_id));
        m_buttons.push_back(std::move(b));
    }
    measure_buttons();
    size_spacer();
    repaint();
}

void MainToolbar::insert_buttons(const ToolbarButton* buttons, size_t count)
{
    // New buttons go in front of the spacer in their given order: X and Y put into A, spacer, B
    // give A, X, Y, spacer, B. The index moves on with each insertion and so keeps pointing at the
    // spacer. Without a spacer they go to the end.
    int32_t at = spacer_index();
    for (size_t i = 0; i < count; ++i) {
        if (at < 0)
            m_buttons.push_back(buttons[i]);
        else
            m_buttons.insert(m_buttons.begin() + at++, buttons[i]);
    }
    measure_buttons();
    size_spacer();
    repaint();
}

int32_t MainToolbar::spacer_index() const
{
    // Searches from the end, so with several plain buttons the last one is the spacer.
    for (size_t i = m_buttons.size(); i-- > 0;)
        if (is_plain(m_buttons[i]))
            return int32_t(i);
    return -1;
}

void MainToolbar::measure_buttons()
{
    // Without a window or font the text can't be measured, and a guess of 7 pixels a character
    // stands in: four characters give 4 * 7 + 14 = 42.
    DeviceContext* dc = m_window ? get_dc(m_window) : nullptr;
    if (dc && m_font)
        dc->select_font(m_font);
    for (ToolbarButton& b : m_buttons) {
        if (is_plain(b))
            continue; // the spacer: sized apart
        std::u16string text = button_text(b);
        int32_t cx = 0, cy = 0;
        int32_t image = has_image(b) ? m_images->width() : 0;
        if (text.empty())
            b.width = image ? image + 2 * TEXT_PAD : EMPTY_BUTTON;
        else if (dc && m_font && dc->text_extent(text.data(), int(text.size()), cx, cy))
            b.width = cx + 2 * TEXT_PAD;
        else
            b.width = int32_t(text.size()) * 7 + 2 * TEXT_PAD;
        if (image && !text.empty())
            b.width += image + IMAGE_GAP;
        // Without its text a button with a picture is the picture alone.
        b.narrow_width = image && !text.empty() ? image + 2 * TEXT_PAD : b.width;
        const int32_t arrow = (b.style & BTNS_WHOLEDROPDOWN) ? ARROW_ROOM
            : (b.style & BTNS_DROPDOWN)                      ? SPLIT_ARROW_ROOM
                                                             : 0;
        b.width += arrow;
        b.narrow_width += arrow;
        // The fit overwrites width, so the measured value is kept here for later fits to start
        // from.
        b.full_width = b.width;
    }
    if (dc)
        release_dc(m_window, dc);
}

void MainToolbar::size_spacer()
{
    // The fit must run before the spacer is sized: it settles the final button widths and whether
    // the chevron takes part of the bar.
    m_overflow = fit_toolbar_buttons(m_width, m_buttons);
    int32_t at = spacer_index();
    if (at >= 0)
        m_buttons[size_t(at)].width
            = toolbar_spacer_width(m_width - (m_overflow ? TOOLBAR_CHEVRON_WIDTH : 0), m_buttons);
}

void MainToolbar::move(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t width = right - left, height = bottom - top;
    const bool resized = width != m_width || height != m_height;
    // A bar of the same size still follows its place: the top bar above it
    // may have come or gone since the last layout.
    if (!resized && left == m_left && top == m_top)
        return;
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    if (m_window)
        (void)move_window(m_window, left, top, width, height, true);
    // A bar that merely moved keeps its button widths, so the fit and the repaint are skipped.
    if (!resized)
        return;
    size_spacer();
    repaint();
}

void MainToolbar::show(bool visible)
{
    if (m_window)
        (void)show_window(m_window, visible ? SW_SHOW : SW_HIDE);
}

bool MainToolbar::is_visible() const
{
    return m_window && platform::is_window_visible(m_window);
}

// Finds the button by adding up the widths before it, the spacer's included. It returns false and
// leaves out untouched for a button that is hidden or in the overflow menu.
bool MainToolbar::button_rect(int32_t command, IntRect& out) const
{
    int32_t x = 0;
    for (const ToolbarButton& b : m_buttons) {
        if ((b.state & TBSTATE_HIDDEN) || !b.in_row)
            continue;
        if (b.command == command && !is_plain(b)) {
            out = IntRect {x, 0, x + b.width, m_height};
            return true;
        }
        x += b.width;
    }
    return false;
}

int32_t MainToolbar::button_at(int32_t x, int32_t y) const
{
    // The height check matters while the mouse is captured, when points outside the bar arrive
    // too. Across, a button owns its left edge but not its right one, so neighbours don't overlap;
    // the spacer answers -1.
    if (y < 0 || y >= m_height)
        return -1;
    int32_t left = 0;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const ToolbarButton& b = m_buttons[i];
        if ((b.state & TBSTATE_HIDDEN) || !b.in_row)
            continue;
        if (x >= left && x < left + b.width)
            return is_plain(b) ? -1 : int32_t(i);
        left += b.width;
    }
    return -1;
}

bool MainToolbar::chevron_rect(IntRect& out) const
{
    if (!m_overflow)
        return false;
    // Starts at 0 in a bar narrower than the chevron, so the rectangle never begins left of the
    // bar.
    out = IntRect {std::max(0, m_width - TOOLBAR_CHEVRON_WIDTH), 0, m_width, m_height};
    return true;
}

std::unique_ptr<Menu> MainToolbar::overflow_menu() const
{
    auto menu = std::make_unique<Menu>();
    // A button with a picture alone has no text to list, so its name is borrowed from the owner's
    // menu item with the same command.
    Menu* bar = m_owner ? get_menu(m_owner) : nullptr;
    for (const ToolbarButton& b : m_buttons) {
        if (!takes_room(b) || b.in_row)
            continue;
        std::u16string text = button_text(b);
        if (text.empty()) {
            MenuItem* item = bar ? bar->find_command(uint32_t(b.command)) : nullptr;
            text = item ? readable_menu_text(item->text) : std::u16string();
        }
        if (text.empty())
            continue; // nothing to call it by
        MenuItem& item = menu->append(uint32_t(b.command), text);
        if (!is_enabled(b))
            item.state |= MFS_GRAYED;
        // Greyed and checked marks are set apart, so a disabled button that is checked shows both.
        if (b.state & TBSTATE_CHECKED)
            item.state |= MFS_CHECKED;
    }
    return menu;
}

intptr_t MainToolbar::screen_point(int32_t x, int32_t y) const
{
    IntPoint p {x, y};
    (void)client_to_screen(m_window, p);
    // Packs the point as mouse messages do, x in the low and y in the high 16 bits: (300, 40)
    // becomes 0x0028012C. Screen coordinates can be negative, so a reader must take each half as
    // signed.
    return intptr_t(uint32_t(uint16_t(p.x)) | uint32_t(uint16_t(p.y)) << 16);
}

void MainToolbar::drop_overflow_menu()
{
    IntRect r;
    if (!chevron_rect(r))
        return;
    std::unique_ptr<Menu> menu = overflow_menu();
    if (menu->items.empty())
        return;
    // With TPM_RIGHTALIGN this corner is the menu's top right, so the menu hangs under the chevron
    // and ends level with the bar.
    IntPoint at {r.right, r.bottom};
    (void)client_to_screen(m_window, at);
    // TPM_RETURNCMD hands the choice back instead of sending it to the owner, so run_button can
    // treat it like a click. A result of 0 means nothing was chosen.
    const auto chosen = int32_t(track_popup_menu(
        *menu, TPM_RIGHTALIGN | TPM_RETURNCMD, at.x, at.y, m_owner ? m_owner : m_window));
    for (size_t i = 0; chosen && i < m_buttons.size(); ++i)
        if (m_buttons[i].command == chosen && !m_buttons[i].in_row) {
            // A drop-down's menu comes where the chevron's did.
            run_button(int32_t(i), screen_point(r.left, r.bottom));
            // The owner has handled the command by now and may have changed the buttons, so the
            // loop must not go on.
            return;
        }
}

void MainToolbar::run_button(int32_t index, intptr_t drop_point)
{
    const ToolbarButton& b = m_buttons[size_t(index)];
    // Checked again here, since it is the button's state now that counts, not its state when the
    // menu was built.
    if (!is_enabled(b))
        return;
    if (drops_down(b)) {
        // The point travels in lparam, telling the owner where to open the menu; a plain press
        // sends 0 there.
        if (m_owner)
            (void)send_message(m_owner, WM_COMMAND, uintptr_t(uint32_t(b.command)), drop_point);
        return;
    }
    press(index);
}

void MainToolbar::press(int32_t index)
{
    ToolbarButton& b = m_buttons[size_t(index)];
    // A check button flips before the message goes out, so an owner that reads the state while
    // handling the command sees the new one.
    if (b.style & BTNS_CHECK)
        b.state ^= TBSTATE_CHECKED;
    repaint();
    if (m_owner)
        (void)send_message(m_owner, WM_COMMAND, uintptr_t(uint32_t(b.command)), 0);
}

bool MainToolbar::on_notify(intptr_t header, intptr_t& result)
{
    const auto* notify = reinterpret_cast<const ToolbarNotify*>(header);
    // The lparam may belong to a notification of another kind, so nothing past the common header
    // is read until the code matches. On false, result is left as it was.
    if (!notify || notify->header.code != TBN_DROPDOWN)
        return false;
    IntRect r;
    // Turns the arrow click into a command whose lparam is the button's bottom left corner on the
    // screen, where its menu is to open. The notification counts as handled even if the button
    // isn't in the row.
    if (button_rect(notify->command, r) && m_owner)
        (void)send_message(m_owner, WM_COMMAND, uintptr_t(uint32_t(notify->command)),
            screen_point(r.left, r.bottom));
    result = TBDDRET_DEFAULT;
    return true;
}

void MainToolbar::repaint()
{
    if (m_window)
        (void)invalidate_rect(m_window, nullptr, true);
}

// Walks the row by the same rules as button_rect and button_at. A change to what is skipped or how
// x advances must be made in all three, or clicks would land on the wrong button.
void MainToolbar::paint(DeviceContext& dc)
{
    dc.fill_rect(IntRect {0, 0, m_width, m_height}, Brush::solid(TOOLBAR_COLOUR));
    if (m_font)
        dc.select_font(m_font);
    dc.set_bk_mode(TRANSPARENT);
    int32_t x = 0;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const ToolbarButton& b = m_buttons[i];
        if ((b.state & TBSTATE_HIDDEN) || !b.in_row)
            continue;
        IntRect r {x, 0, x + b.width, m_height};
        // Moves on before the spacer is skipped, so that its width still pushes the later buttons
        // to the right.
        x += b.width;
        if (is_plain(b))
            continue;
        bool down = (b.state & TBSTATE_CHECKED) || int32_t(i) == m_pressed;
        if (down) {
            dc.fill_rect(IntRect {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1},
                Brush::solid(CHECKED_FILL));
            dc.select_pen(Pen {false, TOOLBAR_TEXT_COLOUR});
            // The hollow brush lets the rectangle draw its outline without painting over the fill
            // below it.
            dc.select_brush(Brush::hollow());
            dc.rectangle(r.left, r.top, r.right, r.bottom);
        }
        dc.set_text_colour(is_enabled(b) ? TOOLBAR_TEXT_COLOUR : GREYED_TEXT);
        std::u16string text = b.text_shown ? button_text(b) : std::u16string();
        int32_t arrow = (b.style & BTNS_WHOLEDROPDOWN) ? ARROW_ROOM
            : (b.style & BTNS_DROPDOWN)                ? SPLIT_ARROW_ROOM
                                                       : 0;
        int32_t x_text = r.left + TEXT_PAD;
        if (has_image(b)) {
            (void)m_images->draw(dc, b.image, x_text, (m_height - m_images->height()) / 2);
            x_text += m_images->width() + IMAGE_GAP;
        }
        if (!text.empty()) {
            int32_t cx = 0, cy = 0;
            (void)dc.text_extent(text.data(), int(text.size()), cx, cy);
            dc.text_out(x_text, (m_height - cy) / 2, text.data(), int(text.size()));
        }
        if (arrow) {
            // A small white triangle pointing down, centred in the arrow room.
            int32_t cx = r.right - arrow / 2 - 1, cy = m_height / 2 - 1;
            for (int32_t row = 0; row < 3; ++row)
                for (int32_t dx = -(2 - row); dx <= 2 - row; ++dx)
                    dc.set_pixel(
                        cx + dx, cy + row, is_enabled(b) ? TOOLBAR_TEXT_COLOUR : GREYED_TEXT);
        }
    }
    IntRect chevron;
    if (chevron_rect(chevron)) {
        // Two small white angles pointing right: more buttons behind.
        const int32_t cy = m_height / 2;
        for (int32_t left : {chevron.left + 4, chevron.left + 9})
            for (int32_t d = 0; d < 4; ++d) {
                // The two strokes start 3 pixels above and below the middle and meet on it at left
                // + 3, the tip of the angle.
                dc.set_pixel(left + d, cy - 3 + d, TOOLBAR_TEXT_COLOUR);
                dc.set_pixel(left + d, cy + 3 - d, TOOLBAR_TEXT_COLOUR);
            }
    }
}

intptr_t MainToolbar::window_proc(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The halves are read as signed because a captured mouse can be left of or above the bar: x =
    // -1 arrives as 0xFFFF and would otherwise read as 65535.
    int32_t x = int16_t(lparam & 0xFFFF), y = int16_t((lparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the background as erased, since paint fills the whole bar itself; erasing first
        // would make it flicker.
        return 1;
    case WM_PAINT: {
        PaintStruct ps;
        if (DeviceContext* dc = begin_paint(window, ps))
            paint(*dc);
        end_paint(window, ps);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        IntRect chevron;
        if (chevron_rect(chevron) && x >= chevron.left && x < chevron.right && y >= 0
            && y < m_height) {
            // The chevron is tried before the buttons and acts on the press, without waiting for
            // the release.
            drop_overflow_menu();
            return 0;
        }
        int32_t at = button_at(x, y);
        if (at < 0 || !is_enabled(m_buttons[size_t(at)]))
            return 0;
        const ToolbarButton& b = m_buttons[size_t(at)];
        IntRect r;
        (void)button_rect(b.command, r);
        // A whole drop-down opens wherever it is hit, a split one just in its last 14 pixels: on a
        // button from 100 to 180, from x = 166. Elsewhere it is pressed like a normal button.
        bool on_arrow = (b.style & BTNS_WHOLEDROPDOWN)
            || ((b.style & BTNS_DROPDOWN) && x >= r.right - SPLIT_ARROW_ROOM);
        if (on_arrow) {
            // The structure can live on the stack because send_message returns after the owner has
            // dealt with it.
            ToolbarNotify notify;
            notify.header.from = window;
            notify.header.id = TOOLBAR_ID;
            notify.header.code = TBN_DROPDOWN;
            notify.command = b.command;
            if (m_owner)
                (void)send_message(
                    m_owner, WM_NOTIFY, TOOLBAR_ID, reinterpret_cast<intptr_t>(&notify));
            return 0;
        }
        // The press is only remembered here; the command waits for the release. The capture makes
        // sure that release arrives even when the mouse has left the bar.
        m_pressed = at;
        (void)set_capture(window);
        repaint();
        return 0;
    }
    case WM_LBUTTONUP: {
        int32_t pressed = m_pressed;
        // Cleared before press() runs, so the repaint shows the button up and the owner's handler
        // doesn't meet a press still in progress.
        m_pressed = -1;
        if (get_capture() == window)
            (void)release_capture();
        // Letting go anywhere but on the same button cancels the click, and just the pressed look
        // is removed.
        if (pressed >= 0 && button_at(x, y) == pressed)
            press(pressed);
        else
            repaint();
        return 0;
    }
    case WM_DESTROY:
        // The window can go before this object, for instance along with its parent; clearing the
        // handle turns later calls such as repaint() and show() into no-ops.
        m_window = nullptr;
        break;
    default:
        break;
    }
    return def_window_proc(window, message, wparam, lparam);
}

} // namespace quil
