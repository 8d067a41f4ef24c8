// PageView: keys, mouse and commands of the page view, its layout into the
// formatter and the page-content answers it gives its frame.
#include "layout/page_view.h"

#include "layout/inline_objects.h"
#include "layout/page_drawing.h"
#include "layout/page_keys.h"
#include "widgets/drawing_context.h"
#include "widgets/ui_resources.h"

#include <algorithm>
#include <cstdlib>

namespace quil {

namespace {

// Key codes of the page that widget.h does not name.
constexpr uint32_t KEY_BACKSPACE_AGAIN = 13;
constexpr uint32_t KEY_SHIFT_UP = KEY_SHIFT | KEY_UP, KEY_SHIFT_LEFT = KEY_SHIFT | KEY_LEFT;
constexpr uint32_t KEY_CONTROL_UP = KEY_CONTROL | KEY_UP, KEY_CONTROL_LEFT = KEY_CONTROL | KEY_LEFT;
constexpr uint32_t KEY_FOCUS_UP = KEY_FOCUS_MOVE | KEY_UP,
                   KEY_FOCUS_DOWN = KEY_FOCUS_MOVE | KEY_DOWN,
                   KEY_FOCUS_RIGHT = KEY_FOCUS_MOVE | KEY_RIGHT,
                   KEY_FOCUS_LEFT = KEY_FOCUS_MOVE | KEY_LEFT;
// Cursor kinds of the drawing context.
constexpr int CURSOR_ARROW = 0, CURSOR_HAND = 1;
// Content modes of special documents and the reader commands they lack:
// the annotation commands and three more for every one, and one each of
// their own.
constexpr int32_t MODE_LIST = 1, MODE_IMAGE = 3, MODE_AUDIO = 4;
struct CommandRange {
    int first, last;
};
constexpr CommandRange SPECIAL_CONTENT_LACKS[] = {{RC_SEND_TO_DEVICE, RC_SEND_TO_DEVICE},
    {RC_TOGGLE_BOOKMARK, RC_TOGGLE_BOOKMARK}, {RC_CONTENTS, RC_CONTENTS},
    {RC_DELETE_HIGHLIGHT, RC_CORRECTION}, {RC_EDIT_NOTE, RC_SET_LINK_TARGET}};
struct ModeCommand {
    int32_t mode;
    int command;
};
// (Command 7 does nothing anywhere; the audio page lacks it all the same.)
constexpr ModeCommand MODE_LACKS[]
    = {{MODE_LIST, RC_LIBRARY}, {MODE_IMAGE, RC_BOOKMARKS}, {MODE_AUDIO, 7}};

bool in_range(uint32_t code, uint32_t first, uint32_t last)
{
    return code >= first && code <= last;
}

} // namespace

Ref<InlineObject> PageViewHost::view_picture(uint32_t id)
{
    return Picture::from_bitmap(id);
}

// ---- index stepping ----

bool step_index_wrapping(bool forward, int32_t index, int32_t count, int32_t& out, uint32_t& flags)
{
    flags = 0;
    if (count <= 0)
        return false;
    if (forward) {
        out = index + 1;
        if (out >= count || out < 0) {
            out = 0;
            flags = 1;
        }
    } else {
        out = index - 1;
        if (out < 0 || out >= count) {
            out = count - 1;
            flags = 1;
        }
    }
    return true;
}

bool step_index_clamping(bool forward, int32_t index, int32_t count, int32_t& out, uint32_t& flags)
{
    flags = 0;
    out = index;
    if (count <= 0)
        return false;
    const int32_t next = forward ? index + 1 : index - 1;
    if (next < 0 || next >= count) {
        out = std::clamp(index, 0, count - 1);
        flags = 1;
        return false;
    }
    out = next;
    return true;
}

bool step_index_open(bool forward, int32_t index, int32_t count, int32_t& out, uint32_t& flags)
{
    if (forward)
        out = index + 1;
    else
        out = index == -1 ? count - 1 : index - 1;
    const bool past_end = out >= count || out < 0;
    flags = past_end ? 1 : 0;
    return !past_end;
}

// ---- what drawing and selection ask of the view ----

class PageView::DrawingLink : public PageDrawingHost, public SelectionHost, public ActiveItemView {
public:
    explicit DrawingLink(PageView& view)
        : m_view(view)
    {
    }
    DrawingContext* begin_draw() override { return m_view.ScrollView::begin_draw(false); }
    void end_draw() override { m_view.ScrollView::end_draw(); }
    Rect view_rect() override
    {
        if (m_view.m_formatter)
            return m_view.m_formatter->view_rect();
        return {0, 0, m_view.content().width, m_view.content().height};
    }
    Colour default_text_colour() override { return m_view.m_settings.text_colour; }
    Colour default_background() override { return m_view.m_settings.background; }
    int8_t font_size_adjustment() override { return m_view.m_settings.base_size; }
    uint8_t default_face() override { return m_view.m_settings.default_face; }
    int32_t document_link_kind() override { return m_view.m_frame.document_link_kind(); }
    BookAnnotationFile* annotations() override { return m_view.m_frame.annotations(); }
    uint32_t column_count() override
    {
        return m_view.m_formatter ? m_view.m_formatter->column_count() : 1;
    }
    Rect column_rect(uint32_t index) override
    {
        return m_view.m_formatter ? m_view.m_formatter->column_rect(index) : view_rect();
    }
    int32_t left_margin() override
    {
        return m_view.m_formatter ? m_view.m_formatter->left_margin() : 0;
    }
    int32_t right_margin() override
    {
        return m_view.m_formatter ? m_view.m_formatter->right_margin() : 0;
    }
    Widget* drawing_widget() override { return &m_view; }
    void update_selection_shape(LaidOutPage& page, bool redraw) override
    {
        m_view.m_selector.update_selection_shape(page, redraw);
    }
    void repaint() override { m_view.m_frame.repaint(); }
    Ref<InlineObject> view_picture(uint32_t id) override { return m_view.m_frame.view_picture(id); }

    bool build_active_items(LaidOutPage& page) override
    {
        return m_view.m_formatter && m_view.m_formatter->build_active_items(page);
    }
    uint32_t active_item_count(LaidOutPage& page) override { return page.active.items.count(); }
    const HighlightShape* active_item_shape(LaidOutPage& page, uint32_t index) override
    {
        return index < page.active.items.count() ? &page.active.items[index].region : nullptr;
    }
    Widget* active_object_widget(const HighlightShape& shape) override
    {
        LaidOutPage* page = m_view.current_page();
        if (!page)
            return nullptr;
        const ActiveItemList& items = page->active.items;
        for (uint32_t i = 0; i < items.count(); ++i)
            if (&items[i].region == &shape && items[i].control)
                return m_view.m_frame.control_widget(*items[i].control);
        return nullptr;
    }
    void clear_active_items(LaidOutPage& page) override
    {
        if (page.active.built)
            page.active.clear();
    }

    LaidOutPage* selection_page() override { return m_view.current_page(); }
    int32_t selection_limit() override { return m_view.m_frame.selection_limit(); }
    TableScroll* table_scroll() override { return &m_view.m_drawing->tables(); }

    bool mark_box_rect(uint8_t mark_flags, const Point& text, const LineBox& line, bool in_line,
        Rect& out) override
    {
        return m_view.m_drawing->mark_box_rect(mark_flags, text, line, in_line, out);
    }
    void set_item_focus(bool focus, const HighlightShape& shape) override
    {
        m_view.m_drawing->set_item_focus(focus, shape);
    }
    void draw_item_highlight(const HighlightShape& shape) override
    {
        m_view.m_drawing->draw_item_highlight(shape);
    }

private:
    PageView& m_view;
};

// ---- construction ----

PageView::PageView(PageViewHost& frame)
    : m_frame(frame)
    , m_link(std::make_unique<DrawingLink>(*this))
    , m_drawing(std::make_unique<PageDrawing>(*m_link))
    , m_selector(*m_link)
{
}

PageView::~PageView() = default;

void PageView::set_formatter(PageFormatter* formatter)
{
    if (formatter == m_formatter)
        return;
    if (m_formatter)
        m_formatter->set_item_view(nullptr);
    m_formatter = formatter;
    m_drawing = std::make_unique<PageDrawing>(*m_link, formatter);
    if (formatter)
        formatter->set_item_view(m_link.get());
    m_selection_mode = SELECT_NONE;
    m_table_drag = false;
    m_pressed = false;
    m_on_item = false;
    m_press_control.reset();
}

void PageView::set_drawing_context(DrawingContext* dc)
{
    ScrollView::set_drawing_context(dc);
    m_measuring = dc ? std::make_unique<DrawingContextMeasuring>(*dc) : nullptr;
}

bool PageView::draw_current_page(bool refresh)
{
    return m_formatter && m_drawing->show_current(refresh);
}

bool PageView::turn(int move)
{
    if (!m_formatter)
        return false;
    // The page that continues the shown one is found by the forward walk,
    // which lands where the shown page ends without laying it out again.
    const bool moved = m_formatter->move(move == MOVE_NEXT_DISPLAYED ? MOVE_NEXT : move);
    m_frame.page_turned(move, moved);
    return moved;
}

bool PageView::scroll_to_line(int32_t pixels, int selector)
{
    if (!m_formatter)
        return false;
    const bool moved = m_formatter->scroll_to_line(pixels, selector);
    m_frame.page_turned(selector, moved);
    return moved;
}

bool PageView::select_range(const TextRange& range)
{
    uint32_t start = 0;
    LaidOutPage* page = nullptr;
    if (!m_formatter || !m_formatter->current_record(start)
        || !m_formatter->ensure_next_record(start, LAYOUT_DISPLAY)
        || !m_formatter->find_laid_out_page(start, page, MOVE_NONE) || !page)
        return false;
    m_selection_mode = SELECT_NONE;
    return PageSelector::select_range(*page, range);
}

PageViewHost& PageView::mover()
{
    PageViewHost* main = m_frame.main_frame();
    return main ? *main : m_frame;
}

void PageView::move_page(int move)
{
    PageViewHost& main = mover();
    if (&main == &m_frame)
        (void)turn(move);
    else
        (void)main.move(move);
}

bool PageView::turn_by_key(uint32_t code)
{
    const PageTurn turn = page_turn_for_key(code);
    switch (turn.kind) {
    case PageTurnKind::MOVE:
        move_page(turn.move);
        return true;
    case PageTurnKind::FIRST:
        clear_item_focus(false);
        (void)mover().go_to_first_page();
        return true;
    case PageTurnKind::LAST:
        clear_item_focus(false);
        (void)mover().go_to_last_page();
        return true;
    default:
        return false;
    }
}

LaidOutPage* PageView::current_page()
{
    if (!m_formatter)
        return nullptr;
    uint32_t start = 0;
    LaidOutPage* page = nullptr;
    if (!m_formatter->current_record(start)
        || !m_formatter->find_laid_out_page(start, page, MOVE_NONE))
        return nullptr;
    return page && page->built ? page : nullptr;
}

// ---- page content ----

int64_t PageView::current_page_offset()
{
    return m_formatter ? m_formatter->current_page_offset() : -1;
}

bool PageView::restore_position(const PagePosition& position, ByteStream* stream)
{
    return m_formatter && m_formatter->restore_position(position, stream);
}

bool PageView::save_position(PagePosition& out, ByteStream& stream)
{
    return m_formatter && m_formatter->save_position(out, stream);
}

bool PageView::restore_state(const int32_t position[2], ByteStream& state)
{
    PagePosition at;
    at.page_number = position[0];
    at.offset = uint32_t(position[1]);
    return restore_position(at, state.remaining() ? &state : nullptr);
}

bool PageView::save_state(int32_t position[2], ByteStream& state)
{
    PagePosition at;
    if (!save_position(at, state))
        return false;
    position[0] = at.page_number;
    position[1] = int32_t(at.offset);
    return state.is_ok();
}

bool PageView::position_info(int64_t& position, int64_t& page_length, int64_t& total)
{
    uint32_t length = 0;
    if (!m_formatter || !m_frame.source_text_length(length))
        return false;
    page_length = m_formatter->current_page_length();
    if (page_length < 0)
        page_length = UNKNOWN_PAGE_LENGTH;
    position = m_formatter->current_page_offset();
    total = length;
    // The head before BODY does not count.
    const int64_t first = m_formatter->first_page_offset();
    if (first >= 0 && first <= total) {
        position = std::max<int64_t>(position - first, 0);
        total -= first;
    }
    return true;
}

void PageView::apply_display_settings()
{
    m_frame.fill_display_settings(m_settings);
    if (!m_formatter)
        return;
    m_selector.clear_selection();
    m_formatter->set_default_style(
        m_settings.default_style, m_settings.base_size, m_settings.default_face);
    StyleContext& styles = m_formatter->style_context();
    styles.link_colour = m_settings.link_colour;
    styles.underline_links = m_settings.underline_links;
    styles.face_mapper = m_settings.face_mapper;
    m_formatter->set_columns(m_settings.column_count);
    m_formatter->set_newspaper_columns(m_settings.newspaper_columns);
    const int32_t horizontal = m_settings.horizontal_margin;
    const int32_t vertical = m_settings.vertical_margin;
    if (m_frame.document_kind() > 0)
        m_formatter->set_margins(1, 1, 1, 1, false);
    else if (horizontal <= 1 && vertical <= 1)
        m_formatter->set_margins(1, 1, 1, 1, m_frame.is_main_frame());
    else
        m_formatter->set_margins(horizontal, vertical, horizontal, vertical, false);
    m_formatter->set_left_strip(
        margin_strip_width(m_frame.document_link_kind(), m_settings.base_size));
    m_formatter->relayout();
}

// ---- widget ----

bool PageView::hit_test(const Point& p)
{
    return m_frame.frame_area().contains(p);
}

bool PageView::intersects(const Rect& r)
{
    return m_frame.frame_area().overlaps(r);
}

void PageView::layout(const Rect& available, Rect& remaining)
{
    Rect unused;
    ScrollView::layout(available, unused);
    remaining = {available.x, available.bottom(), available.width, 0};
    if (!m_formatter)
        return;
    m_formatter->set_view_rect({0, 0, content().width, content().height});
    m_formatter->relayout();
}

Size PageView::content_size(const Size& available)
{
    return available;
}

void PageView::preferred_size(const Rect& in, Rect& out)
{
    out = in;
    if (!m_formatter || !m_frame.automatic_height())
        return;
    int32_t width = in.width, height = in.height;
    if (m_formatter->fit_height(width, height))
        out.height = std::max(in.height, height);
}

void PageView::show_offset(int32_t reserved, int32_t offset)
{
    if (!m_formatter || offset < 0)
        return;
    const int64_t start = m_formatter->current_page_offset();
    const int64_t next = m_formatter->page_offset(MOVE_NEXT_DISPLAYED);
    if (start >= 0 && offset >= start && next >= 0 && offset < next)
        return;
    m_formatter->go_to_offset_in_page(uint32_t(offset));
}

void PageView::on_focus(bool focused)
{
    if (focused)
        restore_item_focus();
    else
        clear_item_focus(true);
}

void PageView::close_popups(void* argument)
{
    if (reinterpret_cast<intptr_t>(argument) == POPUPS_RUN_PAGE_SCRIPTS)
        m_frame.run_page_scripts();
}

void PageView::child_capture(Widget* child, bool hover)
{
    ScrollView::child_capture(child, hover);
    m_frame.view_capture_changed(child, true);
}

void PageView::child_release(Widget* child, int flag)
{
    WidgetRef self(this);
    ScrollView::child_release(child, flag);
    if (self)
        m_frame.view_capture_changed(child, false);
}

void PageView::child_activated(Widget* w, Widget* via, bool active)
{
    if (active) {
        const int32_t index = item_of_control(w);
        if (index >= 0)
            set_focused_item(index, false);
    }
    ScrollView::child_activated(w, via, active);
}

// ---- keys ----

bool PageView::key(const KeyEvent& e)
{
    if (m_selection_mode != SELECT_NONE && selection_key(e))
        return true;
    const uint32_t code = e.code;
    if (turn_by_key(code))
        return true;
    switch (code) {
    case KEY_BACKSPACE_AGAIN:
        if (m_selector.selection_is_empty())
            mover().back();
        else
            end_selection_mode();
        return true;
    case KEY_EDIT_ENTER:
        return true;
    case KEY_ESCAPE:
        if (item_focused())
            clear_item_focus(false);
        end_selection_mode();
        return false;
    case KEY_ENTER: {
        const int32_t focused = focused_item();
        if (focused < 0 || focused >= item_count())
            return false;
        m_frame.activate_current_item();
        return true;
    }
    case KEY_CHAR:
        focus_digit(e.character);
        return false;
    default:
        break;
    }
    Point delta;
    if (in_range(code, KEY_CONTROL_UP, KEY_CONTROL_LEFT)
        && TableScroll::table_key_delta(code, delta)) {
        mover().scroll_table(focused_table(), delta);
        return true;
    }
    if (code == KEY_NEXT_FIELD || code == KEY_PREVIOUS_FIELD
        || in_range(code, KEY_FOCUS_UP, KEY_FOCUS_LEFT)) {
        const bool forward
            = code == KEY_NEXT_FIELD || code == KEY_FOCUS_DOWN || code == KEY_FOCUS_RIGHT;
        if (!focus_step(forward))
            mover().move_focus_out(forward);
        return true;
    }
    return false;
}

bool PageView::selection_key(const KeyEvent& e)
{
    const uint32_t code = e.code;
    if (in_range(code, KEY_UP, KEY_LEFT))
        return caret_step(code, m_selection_mode == SELECT_EXTENDING);
    if (in_range(code, KEY_SHIFT_UP, KEY_SHIFT_LEFT))
        return caret_step(code & 0xFF, true);
    if (code == KEY_ESCAPE) {
        end_selection_mode();
        return false;
    }
    if (code == KEY_ENTER) {
        if (m_selection_mode == SELECT_CARET) {
            m_selection_mode = SELECT_EXTENDING;
            m_selector.anchor_from_word_cursor(ANCHOR_START, false);
            m_selector.anchor_from_word_cursor(ANCHOR_END, true);
        } else {
            Point caret;
            m_selector.selection_anchor_point(caret);
            hand_up_selection(caret);
        }
        return true;
    }
    return false;
}

bool PageView::caret_step(uint32_t command, bool extend)
{
    m_selector.word_cursor_command(int(command));
    if (!extend)
        m_selector.anchor_from_word_cursor(ANCHOR_START, false);
    m_selector.anchor_from_word_cursor(ANCHOR_END, true);
    return true;
}

void PageView::hand_up_selection(const Point& at)
{
    if (std::optional<Selection> selection = m_selector.selection())
        m_frame.report_selection(*selection, at);
}

void PageView::end_selection_mode()
{
    m_selection_mode = SELECT_NONE;
    m_selection_started = false;
    m_selector.clear_selection();
}

void PageView::start_selection_mode(uint8_t mode)
{
    clear_item_focus(false);
    m_selection_mode = mode;
    m_selector.clear_selection();
    // The caret starts on the page's first word and is shown there.
    m_selector.word_cursor_command(WORD_NEXT);
    m_selector.anchor_from_word_cursor(ANCHOR_START, false);
    m_selector.anchor_from_word_cursor(ANCHOR_END, true);
}

bool PageView::focus_step(bool forward)
{
    const int32_t focused = focused_item();
    if (focused < 0)
        return false;
    const int32_t next = next_focusable(focused, forward);
    if (next < 0)
        return false;
    set_focused_item(next, false);
    return true;
}

void PageView::focus_digit(char16_t digit)
{
    if (digit < u'0' || digit > u'9')
        return;
    const int32_t count = item_count();
    if (count <= 0)
        return;
    const int32_t n = digit - u'0';
    set_focused_item(n == 0 || n > count ? count - 1 : n - 1, false);
}

// ---- mouse ----

int32_t PageView::drag_distance()
{
    return ui_metric(METRIC_DRAG_DISTANCE);
}

bool PageView::mouse_down(const Point& p)
{
    if (hover_captured() && hover_child())
        return ScrollView::mouse_down(p);
    const Point c = to_content(p);
    if (start_table_drag(c))
        return true;
    if (m_settings.top_margin_flag && m_formatter && c.y < m_formatter->content_rect().y) {
        m_frame.on_user_action(0, 0);
        return true;
    }
    m_pressed = true;
    m_selection_mode = SELECT_NONE;
    m_selection_started = false;
    m_press = c;
    m_press_index = -1;
    m_press_control.reset();
    m_on_item = false;
    m_focus_taken = false;
    WidgetRef self(this);
    if (!is_focused()) {
        set_focus();
        if (!self)
            return true;
        m_focus_taken = true;
    }
    const int32_t index = item_at(c);
    if (index >= 0) {
        m_on_item = true;
        m_press_index = index;
        if (Widget* control = item_control(index)) {
            m_press_control.set(control);
            control->mouse_down(c);
            return true;
        }
        set_focused_item(index, false);
    } else if (!item_near(c, drag_distance() / 2) && m_frame.selection_allowed()) {
        if (!item_focused()) {
            if (!m_selector.selection_is_empty()) {
                m_selector.clear_selection();
                m_focus_taken = true;
            }
            capture_mouse(false);
            m_selection_started = m_selector.anchor_at_point(c, ANCHOR_START);
            hand_up_selection(c);
            if (!self)
                return true;
        } else {
            clear_item_focus(false);
            m_focus_taken = true;
        }
    }
    if (self && m_pressed)
        capture_mouse(false);
    return true;
}

bool PageView::mouse_move(uint32_t buttons, const Point& p)
{
    if (hover_captured() && hover_child())
        return ScrollView::mouse_move(buttons, p);
    const Point c = to_content(p);
    if (!buttons) {
        const int32_t index = item_at(c);
        if (Widget* control = index >= 0 ? item_control(index) : nullptr)
            return control->mouse_move(0, c);
        set_cursor(index >= 0 ? CURSOR_HAND : CURSOR_ARROW);
        return true;
    }
    if (m_table_drag) {
        drag_tables(c, false);
        return true;
    }
    if (m_pressed && m_on_item && m_press_control) {
        m_press_control.get()->mouse_move(buttons, c);
        return true;
    }
    if (m_pressed && m_selection_mode == SELECT_NONE) {
        const int32_t moved = std::max(std::abs(c.x - m_press.x), std::abs(c.y - m_press.y));
        if (moved > drag_distance()) {
            if (!m_frame.selection_allowed()) {
                m_pressed = false;
                release_mouse(0);
                return true;
            }
            m_selection_mode = SELECT_MOUSE;
            if (!m_selection_started)
                m_selection_started = m_selector.anchor_at_point(m_press, ANCHOR_START);
        }
    }
    if (m_selection_mode == SELECT_MOUSE)
        m_selector.anchor_at_point(c, ANCHOR_END);
    return true;
}

bool PageView::mouse_up(const Point& p)
{
    if (hover_captured() && hover_child())
        return ScrollView::mouse_up(p);
    const Point c = to_content(p);
    WidgetRef self(this);
    if (m_table_drag) {
        release_mouse(0);
        drag_tables(c, true);
        m_table_drag = false;
        m_frame.repaint();
        return true;
    }
    if (m_pressed) {
        release_mouse(0);
        if (!self)
            return true;
        if (m_selection_mode != SELECT_NONE) {
            hand_up_selection(c);
        } else if (m_on_item) {
            if (Widget* control = m_press_control.get()) {
                control->mouse_up(c);
            } else {
                clear_item_focus(false);
                const int32_t index = item_at(c);
                if (index >= 0)
                    m_frame.activate_item(index, c);
            }
        } else if (!m_focus_taken) {
            release_on_page(p, c);
        }
    }
    if (!self)
        return true;
    m_pressed = false;
    m_on_item = false;
    m_selection_mode = SELECT_NONE;
    m_press_control.reset();
    return true;
}

void PageView::release_on_page(const Point& p, const Point& c)
{
    // The preview pane turns no pages: its clicks all place selections.
    if (!m_frame.is_preview()) {
        const Rect area = m_frame.frame_area();
        const int32_t margin = m_settings.horizontal_margin;
        int move = MOVE_NONE;
        if (m_settings.turn_by_halves) {
            const int32_t centre = area.x + area.width / 2;
            move = p.x > centre ? MOVE_NEXT_DISPLAYED
                : p.x < centre  ? MOVE_PREVIOUS_ENDING
                                : MOVE_NONE;
        } else if (p.x < area.x + margin) {
            move = MOVE_PREVIOUS_ENDING;
        } else if (p.x >= area.right() - margin) {
            move = MOVE_NEXT_DISPLAYED;
        }
        if (move != MOVE_NONE) {
            (void)turn(move);
            return;
        }
        if (m_settings.turn_by_halves)
            return;
    }
    // A click places an empty selection at the point.
    m_selector.clear_selection();
    m_selector.anchor_at_point(c, ANCHOR_START);
    hand_up_selection(c);
}

bool PageView::start_table_drag(const Point& c)
{
    LaidOutPage* page = current_page();
    if (!page || item_at(c) >= 0)
        return false;
    int64_t table = NO_TABLE;
    m_drawing->tables().table_at_point(*page, c, table);
    if (table == NO_TABLE)
        return false;
    Rect moved;
    m_drawing->tables().scroll_tables(*page, {0, 0}, true, moved, table);
    m_table_drag = true;
    m_press = c;
    m_press_table = table;
    capture_mouse(false);
    return true;
}

void PageView::drag_tables(const Point& c, bool commit)
{
    LaidOutPage* page = current_page();
    if (!page)
        return;
    const Point delta {2 * (c.x - m_press.x), 2 * (c.y - m_press.y)};
    Rect moved;
    m_drawing->tables().scroll_tables(*page, delta, true, moved, m_press_table);
    if (commit)
        m_drawing->tables().remember_scroll_positions(*page);
}

// ---- commands ----

void PageView::do_command(int command)
{
    switch (command) {
    case RC_ZOOM_IN:
        m_frame.change_font_size(1);
        break;
    case RC_ZOOM_OUT:
        m_frame.change_font_size(-1);
        break;
    case RC_BACK:
        m_frame.back();
        break;
    case RC_CARET_SELECTION:
    case RC_MOUSE_SELECTION:
        if (m_selection_mode != SELECT_NONE)
            end_selection_mode();
        else
            start_selection_mode(command == RC_CARET_SELECTION ? SELECT_CARET : SELECT_MOUSE);
        break;
    case RC_NEXT_PAGE:
        (void)turn(MOVE_NEXT_DISPLAYED);
        break;
    case RC_PREVIOUS_PAGE:
        (void)turn(MOVE_PREVIOUS_ENDING);
        break;
    case RC_READ_ALOUD: {
        const int64_t start = current_page_offset();
        if (start >= 0)
            m_frame.read_aloud(uint32_t(start));
        break;
    }
    case RC_STOP_READING_ALOUD:
        m_frame.stop_speaking();
        break;
    default:
        break;
    }
}

bool PageView::is_command_enabled(int command)
{
    // The image view's commands are never a page view's.
    if (command >= RC_CLICK_ZOOM_IN && command <= RC_IMAGE_COMMANDS_LAST)
        return false;
    const int32_t mode = m_frame.content_mode();
    if (mode == MODE_LIST || mode == MODE_IMAGE || mode == MODE_AUDIO) {
        for (const CommandRange& r : SPECIAL_CONTENT_LACKS)
            if (command >= r.first && command <= r.last)
                return false;
        for (const ModeCommand& m : MODE_LACKS)
            if (m.mode == mode && m.command == command)
                return false;
    }
    switch (command) {
    case RC_NEXT_PAGE:
        return m_formatter && m_formatter->can_move(MOVE_NEXT_DISPLAYED);
    case RC_PREVIOUS_PAGE:
        return m_formatter && m_formatter->can_move(MOVE_PREVIOUS_ENDING);
    case RC_NEXT_NAVIGATION:
        return m_formatter && m_formatter->can_move(MOVE_NEXT);
    case RC_PREVIOUS_NAVIGATION:
        return m_formatter && m_formatter->can_move(MOVE_PREVIOUS);
    default:
        return true;
    }
}

bool PageView::is_command_checked(int command)
{
    return command == RC_CARET_SELECTION && m_selection_mode != SELECT_NONE;
}

// ---- the page's active items ----

ActiveItemList* PageView::items()
{
    ActiveItemList* list = nullptr;
    if (!m_formatter || !m_formatter->current_page(list))
        return nullptr;
    return list;
}

int32_t PageView::item_count()
{
    ActiveItemList* list = items();
    return list ? int32_t(list->count()) : 0;
}

int32_t PageView::focused_item()
{
    return m_formatter ? m_formatter->focused_item() : -1;
}

void PageView::set_focused_item(int32_t index, bool remember)
{
    if (m_formatter)
        m_formatter->set_focused_item(index, remember, true);
}

void PageView::restore_item_focus()
{
    if (m_formatter)
        m_formatter->restore_focus();
}

void PageView::clear_item_focus(bool remember)
{
    set_focused_item(-1, remember);
}

bool PageView::item_focused()
{
    return focused_item() >= 0;
}

int32_t PageView::item_at(const Point& p)
{
    ActiveItemList* list = items();
    if (!list)
        return -1;
    // Tips show while the pointer rests; they are not what a click hits.
    for (uint32_t i = 0; i < list->count(); ++i) {
        const ActiveItem& item = (*list)[i];
        if (!(item.flags & ACTIVE_ITEM_TIP) && item.region.hit_test(p, 0))
            return int32_t(i);
    }
    return -1;
}

bool PageView::item_near(const Point& p, int32_t distance)
{
    ActiveItemList* list = items();
    if (!list)
        return false;
    for (uint32_t i = 0; i < list->count(); ++i) {
        const ActiveItem& item = (*list)[i];
        if (!(item.flags & ACTIVE_ITEM_TIP) && item.region.hit_test(p, distance))
            return true;
    }
    return false;
}

Widget* PageView::item_control(int32_t index)
{
    ActiveItemList* list = items();
    if (!list || index < 0 || uint32_t(index) >= list->count())
        return nullptr;
    const ActiveItem& item = (*list)[uint32_t(index)];
    return item.control ? m_frame.control_widget(*item.control) : nullptr;
}

int32_t PageView::next_focusable(int32_t from, bool forward)
{
    ActiveItemList* list = items();
    if (!list)
        return -1;
    // Focus moves in the order of the items' tab keys: the page's order,
    // except that form controls with a TABINDEX follow by form and index,
    // and a control that takes no part is passed over.
    struct Key {
        uint32_t form = 0, control = 0;
        int32_t item = -1;
        bool operator<(const Key& o) const
        {
            return form != o.form      ? form < o.form
                : control != o.control ? control < o.control
                                       : item < o.item;
        }
    };
    auto key_of = [&](int32_t i, Key& out) {
        const ActiveItem& item = (*list)[uint32_t(i)];
        out.form = 0;
        out.control = uint32_t(i);
        out.item = i;
        return !item.control || item.control->tab_order_key(out.form, out.control);
    };
    const int32_t count = int32_t(list->count());
    Key at;
    (void)key_of(from, at);
    Key best;
    for (int32_t i = 0; i < count; ++i) {
        Key k;
        if (i == from || ((*list)[uint32_t(i)].flags & ACTIVE_ITEM_TIP) || !key_of(i, k))
            continue;
        const bool beyond = forward ? at < k : k < at;
        const bool nearer = best.item < 0 || (forward ? k < best : best < k);
        if (beyond && nearer)
            best = k;
    }
    return best.item;
}

int32_t PageView::item_of_control(Widget* control)
{
    ActiveItemList* list = items();
    if (!list || !control)
        return -1;
    for (uint32_t i = 0; i < list->count(); ++i) {
        const ActiveItem& item = (*list)[i];
        if (item.control && m_frame.control_widget(*item.control) == control)
            return int32_t(i);
    }
    return -1;
}

int64_t PageView::focused_table()
{
    ActiveItemList* list = items();
    const int32_t focused = focused_item();
    if (list && focused >= 0 && uint32_t(focused) < list->count()) {
        const ActiveItem& item = (*list)[uint32_t(focused)];
        if (item.table != 0)
            return item.table;
    }
    return TABLES_SELECTED_OR_ALL;
}

} // namespace quil
