// The pane window and its controls.
#include "shell/pane_window.h"

#include "platform/gfx/gradient_brush.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/icons.h"
#include "shell/main_frame.h"
#include "shell/ui_helpers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quil {

using namespace platform;

namespace {

constexpr const char* CONTROL_CLASS = "QuilPaneControl";
constexpr int32_t PANE_ICON_SIZE = 16;
constexpr int32_t PREVIEW_HEIGHT = 140;
constexpr size_t MEASURED_TEXT = 2048;
constexpr ColorRef WHITE = 0xFFFFFF;

} // namespace

enum class PaneControlKind { text, picture, icon_button };

// The state behind one control window. The pane owns it through a unique_ptr, so its address stays
// fixed while m_controls grows, and the window can keep a plain pointer to it.
struct PaneControl {
    PaneWindow* pane = nullptr;
    uint32_t id = 0;
    PaneControlKind kind = PaneControlKind::text;
    FontRef font;
    bool no_wrap = false;
    // True between a press on an icon button and the release, so that a release whose press began
    // elsewhere is no click.
    bool pressed = false;
    SurfaceRef picture;
    WindowHandle window = nullptr;
};

namespace {

// Null until add_control binds the object, which happens after create_window returns. The messages
// sent during creation therefore find no control.
PaneControl* control_of(WindowHandle h)
{
    return window_object<PaneControl>(h);
}

// The pane's brush behind a control, lined up with the pane's gradient.
void fill_behind(PaneControl& c, DeviceContext& dc, const IntRect& client)
{
    IntRect r;
    get_window_rect(c.window, r);
    IntPoint origin {r.left, r.top};
    screen_to_client(c.pane->window(), origin);
    // The brush origin moves back by the control's place in the pane. For a control 30 pixels
    // below the pane's top the origin is -30, so the control's row 0 shows the gradient's row 30
    // and no seam appears.
    dc.set_brush_origin(-origin.x, -origin.y);
    dc.fill_rect(client, c.pane->background());
    dc.set_brush_origin(0, 0);
}

// The text on lines no wider than the width, broken after spaces (a word
// wider than the width is broken where it no longer fits) and at line feeds.
std::vector<std::u16string> wrapped_lines(
    const DeviceContext& dc, const std::u16string& text, int32_t width)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    // Each turn takes one paragraph up to a line feed. "a\n\nb" gives "a", an empty line and "b";
    // a line feed at the very end adds no further line.
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        std::u16string paragraph
            = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        start = end == std::u16string::npos ? text.size() : end + 1;
        if (!paragraph.empty() && paragraph.back() == u'\r')
            paragraph.pop_back();
        size_t at = 0;
        // The test is at the end so that an empty paragraph still passes once and yields its empty
        // line.
        do {
            int fit = 0;
            const int rest = int(paragraph.size() - at);
            if (!dc.text_extent_fit(paragraph.data() + at, rest, width, fit) || fit >= rest) {
                lines.push_back(paragraph.substr(at));
                break;
            }
            // The search includes the character just after the fitting part, since a space there
            // can be dropped. In "one two three" with 7 characters fitting, the space at 7 gives
            // the line "one two"; with 5 fitting, the search falls back to the space at 3 and
            // gives "one".
            size_t cut = paragraph.rfind(u' ', at + size_t(fit));
            size_t next;
            if (cut == std::u16string::npos || cut < at || cut == at) {
                // No usable space: the word is cut where it stops fitting. At least one character
                // is taken even when none fits, or the loop would not advance.
                cut = at + size_t(std::max(fit, 1));
                next = cut;
            } else {
                next = cut + 1;
            }
            lines.push_back(paragraph.substr(at, cut - at));
            at = next;
            // Further spaces at the break are skipped, so the next line starts with a word. If
            // only spaces remain, the loop ends without another line.
            while (at < paragraph.size() && paragraph[at] == u' ')
                ++at;
        } while (at < paragraph.size());
    }
    return lines;
}

void paint_control(PaneControl& c)
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(c.window, ps);
    if (!dc)
        return;
    IntRect client;
    get_client_rect(c.window, client);
    if (c.kind == PaneControlKind::icon_button) {
        // A square of 20 by 20 leaves a border of 2 pixels around the 16 by 16 icon, which is
        // blended at (2, 2). Without an icon the white square alone is drawn.
        dc->fill_rect({0, 0, PANE_ICON_SIZE + 4, PANE_ICON_SIZE + 4}, Brush::solid(WHITE));
        if (const SurfaceRef& icon = c.pane->button_icon()) {
            DeviceContext mem;
            mem.select_surface(icon);
            dc->alpha_blend(2, 2, PANE_ICON_SIZE, PANE_ICON_SIZE, mem, 0, 0, PANE_ICON_SIZE,
                PANE_ICON_SIZE, 255, true);
        }
    } else if (c.kind == PaneControlKind::picture) {
        fill_behind(c, *dc, client);
        if (c.picture) {
            // Centred in the control, at its own size.
            DeviceContext mem;
            mem.select_surface(c.picture);
            const int32_t w = c.picture->width(), h = c.picture->height();
            dc->bit_blt(
                (client.width() - w) / 2, (client.height() - h) / 2, w, h, mem, 0, 0, SRCCOPY);
        }
    } else {
        fill_behind(c, *dc, client);
        std::u16string text = PaneWindow::shown_text(c.window);
        FontRef previous = dc->select_font(c.font);
        dc->set_text_colour(WHITE);
        dc->set_bk_mode(TRANSPARENT);
        if (c.no_wrap) {
            dc->text_out(0, 0, text.data(), int(text.size()));
        } else {
            // The height of this sample is the step for all lines, so an empty line takes as much
            // room as a full one.
            int32_t cx = 0, line_height = 0;
            (void)dc->text_extent(u"Ag", 2, cx, line_height);
            int32_t y = 0;
            for (const std::u16string& line : wrapped_lines(*dc, text, client.width())) {
                // Lines that start below the control are left out; the last one drawn may be cut
                // off by the lower edge.
                if (y >= client.height())
                    break;
                dc->text_out(0, y, line.data(), int(line.size()));
                // A step of at least 1 keeps y moving, so the test above can end the loop even if
                // the measured height is 0.
                y += std::max(line_height, 1);
            }
        }
        dc->select_font(previous);
    }
    end_paint(c.window, ps);
}

intptr_t control_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    PaneControl* c = control_of(h);
    if (!c)
        return def_window_proc(h, message, wparam, lparam);
    switch (message) {
    case WM_PAINT:
        paint_control(*c);
        return 0;
    case WM_ERASEBKGND:
        // Reported as erased, because paint_control draws the background together with the
        // content; a separate erase would flicker.
        return 1;
    case WM_LBUTTONDOWN:
        if (c->kind != PaneControlKind::icon_button)
            break;
        c->pressed = true;
        // With the capture the button also gets the release when the mouse has left it, so pressed
        // is cleared there too.
        set_capture(h);
        return 0;
    case WM_LBUTTONUP: {
        if (c->kind != PaneControlKind::icon_button || !c->pressed)
            break;
        c->pressed = false;
        release_capture();
        IntRect client;
        get_client_rect(h, client);
        // The coordinates are signed 16-bit values: with the mouse captured, a release left of the
        // button can give 0xFFFB, which must read as -5 and not 65531. A release outside the
        // client area sends no command.
        int32_t x = int16_t(lparam & 0xFFFF), y = int16_t((lparam >> 16) & 0xFFFF);
        if (x >= 0 && y >= 0 && x < client.right && y < client.bottom)
            post_message(c->pane->window(), WM_COMMAND, c->id, reinterpret_cast<intptr_t>(h));
        return 0;
    }
    case WM_SETTEXT:
        // The new text is stored by the default procedure after this. The order does no harm, as
        // invalidating only marks the area and the painting follows later.
        invalidate_rect(h, nullptr, true);
        break;
    default:
        break;
    }
    return def_window_proc(h, message, wparam, lparam);
}

} // namespace

intptr_t pane_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* pane = bound_window_object<PaneWindow>(window, message, lparam);
    if (message == WM_NCCREATE) {
        if (!pane)
            return 0; // a pane window is never made without its pane
        // Set here and not from the result of create_window, because WM_CREATE arrives before that
        // call returns and create_children needs the window to add controls.
        pane->m_window = window;
    }
    if (!pane)
        return def_window_proc(window, message, wparam, lparam);
    intptr_t result = pane->window_proc(message, wparam, lparam);
    // The last message of the window. Clearing m_window also covers a pane destroyed along with
    // its parent: a later destroy() then finds no window to destroy again.
    if (message == WM_NCDESTROY) {
        unbind_window_object(window);
        pane->m_window = nullptr;
    }
    return result;
}

PaneWindow::PaneWindow() = default;

// Messages sent while the window is destroyed from here reach PaneWindow's own virtual functions,
// since the derived part is already gone. A derived class that must handle them has to call
// destroy() in its own destructor.
PaneWindow::~PaneWindow()
{
    destroy();
}

bool PaneWindow::create(WindowHandle parent, int32_t left, int32_t top, int32_t right,
    int32_t bottom, bool top_bar_style)
{
    m_parent = parent;
    m_brush = top_bar_style
        ? make_gradient_brush(PANE_LIGHT_GREY_BROWN, PANE_DARK_GREY, TOP_BAR_HEIGHT)
        : make_gradient_brush(PANE_DARK_GREY, PANE_LIGHT_GREY_BROWN, PREVIEW_HEIGHT);
    m_class = top_bar_style ? TOP_BAR_CLASS : PREVIEW_PANE_CLASS;
    // A class is registered once and shared by later panes of the same style.
    if (!is_class_registered(m_class))
        register_class({m_class, pane_window_proc, CS_HREDRAW | CS_VREDRAW, 0});
    if (!is_class_registered(CONTROL_CLASS))
        register_class({CONTROL_CLASS, control_proc, 0, 0});
    WindowHandle h = create_window(m_class, "", WS_CHILD | WS_CLIPCHILDREN, left, top, right - left,
        bottom - top, parent, this);
    return h != nullptr;
}

void PaneWindow::destroy()
{
    if (m_window) {
        kill_timer(m_window, TIMER_PANE_SLIDE);
        // The windows go before m_controls is cleared, since each control window holds a plain
        // pointer to its PaneControl.
        destroy_window(m_window); // the controls go with it
    }
    m_controls.clear();
    m_button_icon.reset();
}

intptr_t PaneWindow::window_proc(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_CREATE:
        create_children();
        return 0;
    case WM_SIZE: {
        IntRect client;
        get_client_rect(m_window, client);
        layout(client.left, client.top, client.right, client.bottom);
        return 0;
    }
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<DeviceContext*>(wparam);
        IntRect client;
        if (dc && get_client_rect(m_window, client))
            dc->fill_rect(client, m_brush);
        return 1;
    }
    case WM_TIMER:
        if (wparam != TIMER_PANE_SLIDE)
            break;
        on_slide_tick();
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (auto* dc = reinterpret_cast<DeviceContext*>(wparam)) {
            dc->set_text_colour(WHITE);
            dc->set_bk_mode(TRANSPARENT);
        }
        // The caller gets the address of the brush, so it must be the member and not a local copy.
        return reinterpret_cast<intptr_t>(&m_brush);
    default:
        break;
    }
    return def_window_proc(m_window, message, wparam, lparam);
}

// Animated, this only starts the timer; on_slide_tick changes the size. At once, it ends a running
// slide and sets the final size, but does not tell the parent, so the caller has to see to the new
// layout.
void PaneWindow::slide(bool show, bool animate)
{
    if (!m_window)
        return;
    if (animate) {
        if ((show && m_shown_size >= m_full_size && is_visible()) || (!show && m_shown_size <= 0))
            return;
        // Shown for both directions, as a pane sliding out must stay visible while it shrinks.
        show_window(m_window, SW_SHOWNA);
        m_step = show ? PANE_SLIDE_STEP : -PANE_SLIDE_STEP;
        // Setting the same timer again replaces it, so a slide can be reversed halfway and goes on
        // from the size reached.
        set_timer(m_window, TIMER_PANE_SLIDE, PANE_SLIDE_MS, nullptr);
        m_sliding = true;
        return;
    }
    kill_timer(m_window, TIMER_PANE_SLIDE);
    m_sliding = false;
    show_window(m_window, show ? SW_SHOWNA : SW_HIDE);
    m_shown_size = show ? m_full_size : 0;
}

void PaneWindow::on_slide_tick()
{
    // The step may overshoot, so the end value is clamped. With a full size of 45, showing goes
    // 10, 20, 30, 40, 50 and is set to 45; hiding goes 35, 25, 15, 5, -5 and is set to 0.
    m_shown_size += m_step;
    if (m_step > 0 && m_shown_size >= m_full_size) {
        m_shown_size = m_full_size;
        kill_timer(m_window, TIMER_PANE_SLIDE);
        m_sliding = false;
    } else if (m_step < 0 && m_shown_size < 1) {
        m_shown_size = 0;
        kill_timer(m_window, TIMER_PANE_SLIDE);
        m_sliding = false;
    }
    // The pane does not resize itself: the parent is asked to lay out again and can read
    // shown_size(). The window is not hidden at the end of a slide, so is_visible() may still be
    // true at size 0.
    post_message(m_parent, WM_SIZE, 0, 0);
}

bool PaneWindow::is_visible() const
{
    return m_window && platform::is_window_visible(m_window);
}

void PaneWindow::move(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!m_window)
        return;
    // The rectangle, not only the size: a pane at the bottom keeps its size
    // while the main window grows taller, and must still follow its edge.
    IntRect r;
    IntPoint origin {0, 0};
    // The window's rectangle is in screen coordinates, while the wanted one is in the parent's
    // client coordinates; the two can be compared only after conversion.
    if (get_window_rect(m_window, r)) {
        origin = {r.left, r.top};
        if (WindowHandle parent = window_parent(m_window))
            screen_to_client(parent, origin);
    }
    if (origin.x == left && origin.y == top && r.width() == right - left
        && r.height() == bottom - top)
        return;
    move_window(m_window, left, top, right - left, bottom - top, true);
}

WindowHandle PaneWindow::add_control(std::unique_ptr<PaneControl> control)
{
    // Controls need the pane's window, so they can be added from create_children on, not before
    // create. They start at size 0 by 0 and get their place from layout.
    if (!m_window)
        return nullptr;
    control->pane = this;
    WindowHandle h
        = create_window(CONTROL_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_window, nullptr);
    if (!h)
        return nullptr;
    control->window = h;
    bind_window_object(h, control.get());
    m_controls.push_back(std::move(control));
    return h;
}

WindowHandle PaneWindow::add_text_control(uint32_t id, const LogFont& font, bool no_wrap)
{
    auto c = std::make_unique<PaneControl>();
    c->id = id;
    c->kind = PaneControlKind::text;
    c->font = create_font(font);
    c->no_wrap = no_wrap;
    return add_control(std::move(c));
}

WindowHandle PaneWindow::add_picture_control(uint32_t id)
{
    auto c = std::make_unique<PaneControl>();
    c->id = id;
    c->kind = PaneControlKind::picture;
    return add_control(std::move(c));
}

void PaneWindow::set_control_picture(uint32_t id, SurfaceRef picture)
{
    for (const auto& c : m_controls)
        if (c->id == id && c->kind == PaneControlKind::picture) {
            c->picture = std::move(picture);
            invalidate_rect(c->window, nullptr, true);
        }
}

SurfaceRef PaneWindow::control_picture(uint32_t id) const
{
    for (const auto& c : m_controls)
        if (c->id == id && c->kind == PaneControlKind::picture)
            return c->picture;
    return nullptr;
}

WindowHandle PaneWindow::add_icon_button(uint32_t id, uint32_t icon)
{
    // One icon serves all the pane's buttons: once it is loaded, the icon argument of later calls
    // has no effect. After a failed load the next call tries again.
    if (!m_button_icon)
        m_button_icon = load_icon_resource(icon, PANE_ICON_SIZE);
    auto c = std::make_unique<PaneControl>();
    c->id = id;
    c->kind = PaneControlKind::icon_button;
    return add_control(std::move(c));
}

WindowHandle PaneWindow::control(uint32_t id) const
{
    // A PaneControl stays in the list until destroy(), even if its window has gone, hence the
    // check.
    for (const auto& c : m_controls)
        if (c->id == id && is_window(c->window))
            return c->window;
    return nullptr;
}

IntPoint PaneWindow::text_size(WindowHandle window) const
{
    if (!is_window(window))
        return {0, 0};
    // Only the first 2048 units are measured, so a longer text reports the size of that part.
    std::u16string text = window_text(window).substr(0, MEASURED_TEXT);
    DeviceContext* dc = get_dc(window);
    if (!dc)
        return {0, 0};
    int32_t cx = 0, cy = 0;
    bool ok = dc->text_extent(text.data(), int(text.size()), cx, cy);
    release_dc(window, dc);
    return ok ? IntPoint {cx, cy} : IntPoint {0, 0};
}

void PaneWindow::set_control_text(uint32_t id, const String& text)
{
    WindowHandle h = control(id);
    if (!h)
        return;
    // "R&D" is stored as "R&&D", which shown_text turns back into "R&D" when painting.
    std::u16string doubled;
    for (char16_t ch : utf16_of(text)) {
        doubled += ch;
        if (ch == u'&')
            doubled += u'&';
    }
    set_window_text(h, doubled);
    invalidate_rect(h, nullptr, true);
}

std::u16string PaneWindow::shown_text(WindowHandle control)
{
    std::u16string text = window_text(control), shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // Of a pair the first mark is skipped and the second is added below. A single mark is
        // dropped: "&File" shows as "File", and a lone "&" at the end disappears.
        if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'&')
            ++i;
        else if (text[i] == u'&')
            continue; // a mnemonic mark, not shown
        shown += text[i];
    }
    return shown;
}

} // namespace quil
