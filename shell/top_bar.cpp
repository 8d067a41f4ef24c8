// The top bar's window: its children, layout, search box and commands.
#include "shell/top_bar.h"

#include "platform/gfx/gradient_brush.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/icons.h"
#include "resources/string_ids.h"
#include "shell/posted_strings.h"
#include "shell/top_bar_search.h"
#include "shell/ui_helpers.h"

#include <algorithm>

namespace quil {

using namespace platform;

namespace {

// Builds the strip's controls, places them and carries messages between them and the frame's
// current view, which is asked for anew at each use and may be null. The search box holds either a
// cue or the user's text; m_user_text tells which, and has to change before the text does.
// Messages to the box pass through search_edit_proc to on_search_message, while commands, timers
// and painting come to window_proc. Task texts are posted to the bar's window as owned strings, so
// they are drained before the window goes.
constexpr int32_t TOOLBAR_ICON_SIZE = 16;
constexpr int32_t BAR_HEIGHT = 60; // the gradient behind the bar and its caption
constexpr int32_t TITLE_LEFT = 20;
constexpr int32_t TITLE_TOP = 10;
constexpr int32_t SEARCH_FROM_RIGHT = 170;
constexpr int32_t CAPTION_MIN_WIDTH = 40;
constexpr int32_t CAPTION_MAX_WIDTH = 400;
constexpr int32_t TOOLBAR_ROOM = 25;
// Indexed by scope less one, so the order has to follow the scope values: scope 2 takes 5272.
constexpr uint32_t SCOPE_NAMES[] = {5395, 5272, 5397, 5403}; // scopes 1 to 4
constexpr ColorRef SEARCH_EDGE_COLOUR = 0xFFFFFF;

// Gives -1 for a command that picks no scope; on_command goes by the sign, so a scope value must
// not be negative.
int32_t scope_of_command(uint32_t command)
{
    switch (command) {
    case MENU_SEARCH_ALL:
        return SEARCH_SCOPE_ALL;
    case MENU_SEARCH_TITLE:
        return SEARCH_SCOPE_TITLE;
    case MENU_SEARCH_AUTHOR:
        return SEARCH_SCOPE_AUTHOR;
    case MENU_SEARCH_PUBLISHER:
        return SEARCH_SCOPE_PUBLISHER;
    case MENU_SEARCH_ABSTRACT:
        return SEARCH_SCOPE_ABSTRACT;
    default:
        return -1;
    }
}

// The window's rectangle in its parent's client coordinates.
IntRect rect_in_parent(WindowHandle window)
{
    IntRect r;
    get_window_rect(window, r);
    // Only the corner is converted; the size is the same in both coordinate systems and is added
    // back afterwards.
    IntPoint origin {r.left, r.top};
    screen_to_client(window_parent(window), origin);
    return {origin.x, origin.y, origin.x + r.width(), origin.y + r.height()};
}

} // namespace

TopBar::TopBar(TopBarFrame& frame)
    : BackgroundTasks(frame, nullptr)
    , m_frame(frame)
    , m_popup([](WindowHandle owner, Menu& menu, int32_t x, int32_t y) {
        // With TPM_RETURNCMD the choice comes back as the result instead of being sent to the
        // owner; on_command posts it itself.
        return track_popup_menu(menu, TPM_RETURNCMD, x, y, owner);
    })
{
    // Connected in the body because m_caption is a member, not yet constructed while the base
    // constructors run.
    set_caption_bar(&m_caption.caption_bar());
    m_caption.caption_bar().set_gauge_handler(this);
    m_caption.caption_bar().set_label_handler(this);
}

TopBar::~TopBar()
{
    // The drain needs the task window's handle, so it comes before the handle is cleared. The
    // window is destroyed here, while the members and this class's window_proc still exist; a
    // WM_DESTROY arriving now finds a null task window and drains nothing.
    drop_posted_texts();
    set_task_window(nullptr);
    PaneWindow::destroy();
}

void TopBar::drop_posted_texts()
{
    // The task texts still on their way die with the window, freed here.
    Message m;
    WindowHandle posted_to = task_window();
    // The null test matters: a peek without a window would take this message from any window of
    // the thread. The filter leaves the other messages in the queue.
    while (posted_to && peek_message(m, posted_to, MSG_TASK_TEXT, MSG_TASK_TEXT, PM_REMOVE)) {
        String text;
        take_posted_string(m.wparam, text);
    }
}

bool TopBar::create(WindowHandle main_window)
{
    return PaneWindow::create(main_window, 0, 0, 0, 0, true);
}

void TopBar::create_children()
{
    set_task_window(window());
    // The toolbar's pictures.
    m_toolbar_images
        = ImageList::create(TOOLBAR_ICON_SIZE, TOOLBAR_ICON_SIZE, ILC_COLOR32 | ILC_MASK, 20, 4);
    if (m_toolbar_images) {
        m_toolbar_images->set_background(CLR_NONE);
        // A picture's index is its place in TOOLBAR_ICONS: 0 is icon 215, 2 is icon 217.
        // Reordering that table changes the pictures of the views' buttons.
        for (uint32_t icon : TOOLBAR_ICONS)
            add_icon_res(*m_toolbar_images, icon, TOOLBAR_ICON_SIZE);
    }
    m_search_box = create_search_box(window(), TOP_BAR_SEARCH_BOX);
    // m_search_box is set first, since search_edit_proc recognises the box by it. The procedure
    // replaced here is kept, and on_search_message hands on to it what it does not consume.
    if (m_search_box)
        m_edit_proc = set_window_proc(m_search_box, search_edit_proc);
    m_menu_button = add_icon_button(TOP_BAR_SCOPE_BUTTON, ICON_SEARCH_MENU);
    LogFont title_font = make_font(String(u"Arial"), 20, true, false, false);
    m_title_font = create_font(title_font);
    m_normal_font = create_font(make_font(String(u"Tahoma"), 15, false, false, false));
    m_cue_font = create_font(make_font(String(u"Tahoma"), 15, false, false, true));
    search_box_set_font(m_search_box, m_normal_font);
    m_title = add_text_control(TOP_BAR_TITLE, title_font, true);
    // The size is a placeholder; layout_texts gives the real one. The window stays hidden until
    // show_caption_window.
    if (m_caption.create(window(), 0, 0, 10, 10, false))
        m_caption.show(false);
    // The bar and the caption window share one gradient over BAR_HEIGHT; layout_texts shifts the
    // caption's part of it so that the two line up.
    Brush brush = make_gradient_brush(PANE_LIGHT_GREY_BROWN, PANE_DARK_GREY, BAR_HEIGHT);
    set_background(brush);
    m_caption.set_background(brush, 0);
    start_animation();
}

void TopBar::layout(int32_t, int32_t top, int32_t right, int32_t)
{
    // With right at 1000 the button spans 960 to 980 and the box 830 to 960, so they touch, and
    // 830 becomes the edge that the texts must keep to.
    if (m_menu_button)
        move_window(m_menu_button, right - 40, top + 5, 20, 22, true);
    if (m_search_box)
        move_window(m_search_box, right - SEARCH_FROM_RIGHT, top + 7, 130, 20, true);
    layout_texts(right - SEARCH_FROM_RIGHT);
}

void TopBar::layout_texts(int32_t edge)
{
    if (!window())
        return;
    // Without a search box the edge is 0, which makes the room below negative, and the clamp then
    // gives the caption its minimum width.
    if (edge == -1)
        edge = m_search_box ? rect_in_parent(m_search_box).left : 0;
    IntRect client;
    get_client_rect(window(), client);
    IntPoint size = text_size(m_title);
    // The title counts for at most a quarter of the bar, then gets a quarter more as slack. In a
    // client 1000 wide, a text of 200 gives a control of 250; with the edge at 830 that leaves 830
    // - 270 - 40 = 520, clamped to 400, and the caption starts at 300.
    int32_t width = std::min(size.x, client.width() / 4);
    int32_t title_width = width * 5 / 4;
    if (m_title)
        move_window(m_title, TITLE_LEFT, TITLE_TOP, title_width, size.y * 5 / 4, true);
    int32_t available
        = std::clamp(edge - (TITLE_LEFT + title_width) - 40, CAPTION_MIN_WIDTH, CAPTION_MAX_WIDTH);
    // The width is settled first because the height is asked for it. The offset equals the
    // caption's top within the bar, so its gradient continues the bar's.
    int32_t height = m_caption.caption_height_for_width(available);
    int32_t caption_top = std::max(0, (client.height() - height - TOOLBAR_ROOM) / 2);
    int32_t caption_left = std::max(0, (client.width() - available) / 2);
    m_caption.set_background_offset(caption_top);
    m_caption.move_to(caption_left, caption_top, caption_left + available, caption_top + height);
}

void TopBar::show_caption_window()
{
    m_caption.show(true);
}

bool TopBar::view_task_shown()
{
    TopBarView* view = m_frame.current_view();
    // A negative index means that no notice is displayed, so it is tested before the cast to
    // unsigned. A task with another owner gives false even while a view is current.
    int32_t shown = displayed_notice();
    return view && shown >= 0 && notice_at(uint32_t(shown)).owner == view;
}

void TopBar::gauge_changed(ProgressGauge& gauge)
{
    TopBarView* view = m_frame.current_view();
    // The position goes to the view as a ratio of value to maximum. Negative numbers are raised to
    // 0 first, as -1 cast to uint32_t would become 4294967295.
    if (view && view_task_shown())
        view->go_to_position(ScaleRatio {
            uint32_t(std::max(0, gauge.value())), uint32_t(std::max(0, gauge.maximum()))});
}

void TopBar::label_clicked(ScrollingLabel&)
{
    TopBarView* view = m_frame.current_view();
    if (view && view_task_shown())
        view->on_caption_click();
}

void TopBar::display_refreshed()
{
    // Only a view's own task is a position the pointer can move; a
    // program-wide task's indicator just reports.
    m_caption.caption_bar().set_gauge_interactive(view_task_shown());
    // The caption window takes the height of the parts now shown.
    platform::WindowHandle caption = m_caption.window_handle();
    IntRect r;
    // Laid out again only when the height needed at the present width differs from the actual one;
    // a caption window without a width is left alone.
    if (caption && get_client_rect(caption, r) && r.width() > 0
        && m_caption.caption_height_for_width(r.width()) != r.height())
        layout_texts(-1);
}

uint32_t TopBar::view_search_flags()
{
    TopBarView* view = m_frame.current_view();
    return view ? view->search_flags() : 0;
}

void TopBar::refresh_from_view()
{
    TopBarView* view = m_frame.current_view();
    if (!view)
        return;
    String title, status;
    view->get_titles(title, status);
    set_control_text(TOP_BAR_TITLE, title);
    // The new title's width decides the caption's room, so the texts are placed at once, and again
    // after the task display is refreshed, since the caption may then need another height.
    layout_texts(-1);
    refresh_task_display();
    layout_texts(-1);
}

void TopBar::show_search_cue()
{
    if (!m_search_box)
        return;
    bool shown = (view_search_flags() & SEARCH_HAS_BOX) != 0;
    show_window(m_search_box, shown ? SW_SHOWNA : SW_HIDE);
    if (m_menu_button)
        show_window(m_menu_button, shown ? SW_SHOWNA : SW_HIDE);
    // The line above the box is drawn by the bar itself, so the bar has to repaint when the box
    // appears or goes.
    invalidate_rect(window(), nullptr, true);
    if (!shown)
        return;
    // Cleared before the cue is written: a change notice raised by writing it then reads an empty
    // search text, not the cue.
    m_user_text = false;
    search_box_set_font(m_search_box, m_cue_font);
    std::u16string cue = resource_text(STR_SEARCH);
    TopBarView* view = m_frame.current_view();
    int32_t scope = view ? view->search_field() : SEARCH_SCOPE_ALL;
    // The scope for everything adds nothing to the cue; scope 2 adds " - " and text 5272.
    if (scope >= SEARCH_SCOPE_TITLE && scope <= SEARCH_SCOPE_ABSTRACT)
        cue += u" - " + resource_text(SCOPE_NAMES[scope - 1]);
    search_box_set_text(m_search_box, cue);
}

void TopBar::show_user_font()
{
    m_user_text = true;
    search_box_set_font(m_search_box, m_normal_font);
}

void TopBar::set_search_text(const String& text)
{
    if (text.is_empty()) {
        show_search_cue();
        return;
    }
    // The flag is set before the text, so that a search started by the change already sees the new
    // text.
    show_user_font();
    search_box_set_text(m_search_box, utf16_of(text));
}

String TopBar::search_text() const
{
    if (!m_user_text)
        return String(u"");
    return string_of(search_box_text(m_search_box));
}

void TopBar::focus_search()
{
    if (m_search_box)
        set_focus(m_search_box);
}

void TopBar::submit_search()
{
    m_frame.search(search_text());
}

intptr_t TopBar::on_command(uintptr_t wparam, intptr_t lparam)
{
    // The low word is the command, the high word the control's notice: 0x03004E86 is EN_CHANGE
    // from the search box, 20102.
    auto command = uint32_t(wparam & 0xFFFF);
    auto notice = uint32_t((wparam >> 16) & 0xFFFF);
    TopBarView* view = m_frame.current_view();
    bool while_typing = view && (view->search_flags() & SEARCH_WHILE_TYPING) != 0;
    if (command == TOP_BAR_SCOPE_BUTTON) {
        if (view && m_popup && m_menu_button) {
            IntRect r;
            get_window_rect(m_menu_button, r);
            std::unique_ptr<Menu> menu = view->search_scope_menu();
            if (!menu)
                return 0;
            // Posted, not called, so the choice is handled by window_proc after this call has
            // returned and the menu is freed. A result of 0 means nothing was chosen.
            if (uint32_t chosen = m_popup(window(), *menu, r.left, r.bottom - 2))
                platform::post_message(window(), WM_COMMAND, chosen, 0);
        }
        return 0;
    }
    if (int32_t scope = scope_of_command(command); scope >= 0) {
        if (view)
            view->set_search_field(scope);
        // The new scope is already set here. The user's text is searched again only in a view that
        // searches while typing; a cue is rewritten because it names the scope.
        if (m_user_text) {
            if (while_typing)
                submit_search();
        } else {
            show_search_cue();
        }
        return 0;
    }
    if (command == MENU_SEARCH_CLEAR) {
        // The cue comes first, so that the search that may follow is submitted with an empty text.
        show_search_cue();
        if (while_typing)
            submit_search();
        return 0;
    }
    if (notice == EN_CHANGE) {
        if (while_typing)
            submit_search();
        return 0;
    }
    return m_frame.on_command(wparam, lparam);
}

void TopBar::paint_search_lines()
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(window(), ps);
    if (!dc)
        return;
    if (m_search_box && platform::is_window_visible(m_search_box)) {
        IntRect box = rect_in_parent(m_search_box);
        // A line two pixels high directly above the box: with the box at 7 it fills rows 5 and 6.
        dc->fill_rect(
            {box.left, box.top - 2, box.right, box.top}, Brush::solid(SEARCH_EDGE_COLOUR));
    }
    end_paint(window(), ps);
}

intptr_t TopBar::window_proc(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (on_task_message(message, wparam, lparam))
        return 0;
    switch (message) {
    case MSG_SUBMIT_SEARCH:
        submit_search();
        return 0;
    case WM_COMMAND:
        return on_command(wparam, lparam);
    case WM_TIMER:
        if (on_task_timer(wparam))
            return 0;
        break;
    case WM_PAINT:
        paint_search_lines();
        return 0;
    case WM_DESTROY:
        // The last moment the window's handle is valid for draining; the message then still goes
        // on to PaneWindow.
        drop_posted_texts();
        set_task_window(nullptr);
        break;
    default:
        break;
    }
    return PaneWindow::window_proc(message, wparam, lparam);
}

intptr_t TopBar::on_search_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    WindowHandle box = m_search_box;
    switch (message) {
    case WM_KEYDOWN:
        if (wparam == VK_RETURN) {
            // Posted so that the search runs after the box has finished with the key, which is not
            // passed on.
            platform::post_message(window(), MSG_SUBMIT_SEARCH, 0, 0);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        // The first click removes the cue, then goes on to the box as usual. A click in the user's
        // own text changes nothing here.
        if (!m_user_text) {
            show_user_font();
            search_box_set_text(box, u"");
        }
        break;
    case WM_KILLFOCUS:
        if (search_box_text(box).empty())
            show_search_cue();
        break;
    default:
        break;
    }
    return m_edit_proc ? m_edit_proc(box, message, wparam, lparam)
                       : search_box_proc(box, message, wparam, lparam);
}

intptr_t search_edit_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The window's object is read as PaneWindow, and dynamic_cast then finds the TopBar, which has
    // another base before it. A parent that is no TopBar, or a box not yet stored in m_search_box,
    // gets the default handling.
    auto* pane = window_object<PaneWindow>(window_parent(window));
    auto* bar = dynamic_cast<TopBar*>(pane);
    if (!bar || bar->m_search_box != window)
        return search_box_proc(window, message, wparam, lparam);
    return bar->on_search_message(message, wparam, lparam);
}

} // namespace quil
