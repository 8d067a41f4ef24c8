// The list panel: title, list and footer, its commands and state record.
#include "browser/list_panel.h"

#include "browser/frame_script_host.h"
#include "browser/page_frame.h"
#include "layout/page_view.h"
#include "widgets/reader_command_numbers.h"

#include <algorithm>

namespace quil {

namespace {

// Stacks a title, a list and a footer in one rectangle and carries out the commands that page the
// list. Text given to set_title or set_footer is kept, put into its box by fill_box, and placed by
// relayout, which repeats layout over the last rectangle and does nothing before a first layout
// call. The kept texts, not the boxes, decide whether a box takes space and is painted. Paging
// runs through on_command, which drops the footer, moves the list and then calls list_moved, where
// a derived class can set a new footer.
constexpr Colour BOX_BACKGROUND = Colour::rgb(251, 251, 249);
constexpr Colour BOX_FRAME = Colour::rgb(127, 127, 127);
// The style flags of the list font the display settings give.
constexpr uint8_t PANEL_FONT_STYLE = 0x84;

// The commands a list panel never offers.
bool is_refused_command(int32_t c)
{
    // The range tests depend on the numeric order of the command constants: a command numbered
    // inside one of these ranges is refused too.
    return c == RC_SEARCH || c == RC_BOOKMARKS || c == RC_TOGGLE_BOOKMARK || c == RC_GO_TO_PAGE
        || c == RC_FIRST_PAGE || c == RC_CONTENTS
        || (c >= RC_CLICK_ZOOM_IN && c <= RC_IMAGE_COMMANDS_LAST)
        || (c >= RC_DELETE_HIGHLIGHT && c <= RC_CORRECTION)
        || (c >= RC_EDIT_NOTE && c <= RC_SET_LINK_TARGET)
        || (c >= RC_START_AUTOSCROLL && c <= RC_TOGGLE_AUTOSCROLL);
}

} // namespace

bool is_word_list_table(const SharedWString& name, int32_t& number)
{
    static constexpr char16_t PREFIX[] = u"qstwordlist";
    constexpr uint32_t n = 11;
    // Stays -1 on each false return and for a name without "&"; only a fully checked number
    // replaces it.
    number = -1;
    if (name.length() < n || !std::equal(PREFIX, PREFIX + n, name.chars()))
        return false;
    uint32_t amp = 0;
    if (!name.find_char(u'&', amp, n))
        return true;
    // "&" and a decimal number (perhaps negative) other than -1.
    const char16_t* p = name.chars() + amp + 1;
    const uint32_t length = name.length() - amp - 1;
    uint32_t i = length > 0 && p[0] == u'-' ? 1 : 0;
    // Refuses an empty number and a lone "-". With at most ten digits, v stays below
    // 10,000,000,000, so the int64_t sum cannot overflow before the range check. For
    // "qstwordlist&1033", amp is 11, length is 4 and number becomes 1033.
    if (i == length || length - i > 10)
        return false;
    int64_t v = 0;
    for (; i < length; ++i) {
        if (p[i] < u'0' || p[i] > u'9')
            return false;
        v = v * 10 + (p[i] - u'0');
    }
    if (p[0] == u'-')
        v = -v;
    // -1 is refused because callers read it as "no number".
    if (v == -1 || v < INT32_MIN || v > INT32_MAX)
        return false;
    number = int32_t(v);
    return true;
}

ListPanel::ListPanel(PageFrame* frame)
    : m_frame(frame)
    , m_title(frame, true)
    , m_list(frame ? frame->window_timers() : nullptr)
    , m_footer(frame, true)
{
    for (RichTextList* box : {&m_title, &m_footer})
        box->set_colours(BOX_BACKGROUND, Colour::rgb(0, 0, 0), BOX_FRAME);
    (void)m_title.set_parent(this);
    (void)m_list.set_parent(this);
    (void)m_footer.set_parent(this);
    (void)m_list.show(true);
}

ListPanel::~ListPanel()
{
    m_footer.detach();
    m_list.detach();
    m_title.detach();
}

void ListPanel::fill_box(RichTextList& box, const SharedWString& text)
{
    box.clear();
    if (!text.is_empty()) {
        // Before the first layout there is no rectangle to measure against, so a provisional 1024
        // by 256 limit is used; layout sets the real one.
        box.set_maximum_rect(m_has_rect ? m_rect : Rect {0, 0, 1024, 256});
        (void)box.add_item(text, 0, nullptr);
    }
}

void ListPanel::set_title(const SharedWString& text)
{
    m_title_text = text;
    fill_box(m_title, text);
    relayout();
}

void ListPanel::set_footer(const SharedWString& text)
{
    m_footer_text = text;
    fill_box(m_footer, text);
    relayout();
}

void ListPanel::apply_display_font()
{
    PageDisplaySettings settings;
    if (m_frame)
        m_frame->fill_display_settings(settings);
    // Starts from the list's present font, so a base size of 0 keeps the size it has.
    FontSpec font = m_list.font();
    if (settings.base_size != 0)
        font.size = settings.base_size;
    font.face = settings.default_face;
    font.style = PANEL_FONT_STYLE;
    m_list.set_font(font);
    relayout();
}

void ListPanel::rows_removed()
{
    EntryPosition p;
    EntryList* source = m_list.source();
    if (!source || !m_list.selected_position(p) || source->next(p).has_row())
        return;
    // Row 0 keeps the selection, as there is no row above it.
    if (m_list.selected_row() > 0)
        m_list.select_row(m_list.selected_row() - 1, LIST_PART_TEXT);
}

void ListPanel::layout(const Rect& available, Rect& remaining)
{
    m_rect = available;
    m_has_rect = true;
    set_laid_out(true);
    PageDisplaySettings settings;
    if (m_frame)
        m_frame->fill_display_settings(settings);
    // Half the margin is taken off each side of the boxes, while the list keeps the full width: a
    // margin of 20 in a width of 300 gives an inset of 10 and boxes 280 wide.
    const int32_t inset = settings.horizontal_margin / 2;
    Rect area = available;
    Rect rest;
    const Rect boxes {area.x + inset, area.y, std::max(area.width - 2 * inset, 0), area.height};
    if (!m_title_text.is_empty()) {
        m_title.set_maximum_rect(boxes);
        m_title.layout(boxes, rest);
        area.y = m_title.own_rect().bottom();
        area.height = available.bottom() - area.y;
    }
    if (!m_footer_text.is_empty()) {
        m_footer.set_maximum_rect(boxes);
        // The footer is measured first because it is placed upward from the bottom edge. In a
        // height of 400 from y 0, with the title ending at 30 and a footer 20 high, the footer
        // starts at 380 and the list gets 350.
        const Size s = m_footer.preferred_size();
        const Rect bottom {boxes.x, available.bottom() - s.height, boxes.width, s.height};
        m_footer.layout(bottom, rest);
        area.height = std::max(m_footer.own_rect().y - area.y, 0);
    }
    m_list.layout(area, rest);
    // The panel uses up the whole area, so what remains has height 0.
    remaining = {available.x, available.bottom(), available.width, 0};
}

void ListPanel::relayout()
{
    Rect rest;
    if (m_has_rect)
        layout(m_rect, rest);
}

void ListPanel::paint(const Rect* r)
{
    if (!m_shown)
        return;
    if (!m_title_text.is_empty())
        m_title.paint(r);
    m_list.paint(r);
    if (!m_footer_text.is_empty())
        m_footer.paint(r);
}

bool ListPanel::show(bool visible)
{
    m_shown = visible;
    (void)m_list.show(visible);
    return true;
}

void ListPanel::on_focus(bool focused)
{
    if (focused)
        (void)m_list.set_focus();
}

bool ListPanel::key(const KeyEvent& e)
{
    // The base class sees the key first; code 13 and Escape mean Back only when it leaves them.
    if (ContainerWidget::key(e))
        return true;
    const uint32_t code = e.code & 0xFF;
    if (code == 13 || code == KEY_ESCAPE)
        return on_command(RC_BACK);
    return code == KEY_EDIT_ENTER;
}

bool ListPanel::on_command(int32_t command)
{
    switch (command) {
    case RC_BACK:
        if (m_frame)
            m_frame->do_command(RC_BACK);
        return true;
    case RC_NEXT_PAGE:
    case RC_PREVIOUS_PAGE:
    case RC_NEXT_NAVIGATION:
    case RC_PREVIOUS_NAVIGATION:
    case RC_NEXT_THREE:
    case RC_PREVIOUS_THREE:
    case RC_LIST_START: {
        // Clearing the footer lays the panel out again, so the list has the footer's height back
        // before it pages.
        if (!m_footer_text.is_empty())
            set_footer(SharedWString());
        const bool moved = m_list.page_command(command);
        list_moved();
        // Runs after list_moved, so a selection made there is kept. The result still tells whether
        // the list moved, not whether a row was selected here.
        if (m_select_first && m_list.selected_row() < 0 && !m_list.rows().empty()) {
            m_list.select_row(0, LIST_PART_TEXT);
            m_list.repaint();
        }
        return moved;
    }
    case RC_SHOW_FOOTER: {
        if (m_footer_text.is_empty())
            return false;
        FrameScriptHost* host = m_frame ? m_frame->script_host() : nullptr;
        // The message must be shown before set_footer below, which empties m_footer_text. Without
        // a script host the footer is still removed.
        if (host)
            host->flash_message(m_footer_text, FOOTER_FLASH_MS);
        set_footer(SharedWString());
        return true;
    }
    default:
        return false;
    }
}

bool ListPanel::command_enabled(int32_t command) const
{
    return !is_refused_command(command);
}

void ListPanel::save_state(ByteStream& out)
{
    const uint8_t tag[4] = {'L', 'I', 'S', 'T'};
    out.write(tag, 4);
    m_list.save_position(out);
}

bool ListPanel::load_state(ByteStream& in)
{
    const uint32_t start = in.cursor();
    if (in.remaining() < 4)
        return false;
    uint8_t tag[4] = {};
    in.read(tag, 4);
    // The position is read only after all four tag bytes match.
    if (tag[0] != 'L' || tag[1] != 'I' || tag[2] != 'S' || tag[3] != 'T'
        || !m_list.load_position(in)) {
        // Puts the cursor back to the start of the record, so the caller can read the same bytes
        // as something else.
        in.set_cursor(start);
        return false;
    }
    return true;
}

} // namespace quil
