// Page drawing: the line walk with its two passes over each line's items
// (pass 0 fills the background segments, pass 1 draws the text and stores
// where runs and objects went), the object walk with its resume cursor, and
// the marks, the bookmark corner, the focus and the selection drawn over it.
//
// Justification spreads a line's free width over its g inner gaps, each gap
// taking (free + r) / g with the remainder r carried to the next, so that
// the pixels add up exactly and the wider gaps stand at the line's end.
#include "layout/page_drawing.h"

#include "layout/inline_objects.h"
#include "widgets/drawing_context.h"
#include "widgets/ui_resources.h"

#include <algorithm>

namespace quil {

namespace {

// Both marks are 2 characters long, and that length is passed as a literal to draw_before_text; a
// longer string needs the calls changed too.
constexpr char16_t BULLET[] = u"\u2022 ";
constexpr char16_t POETRY_MARK[] = u"[ ";
constexpr char16_t HYPHEN[] = u"-";

// Fills without an outline. It leaves the context's line colour at none and its fill colour at c,
// so code that draws afterwards must set its own colours. Zero-width pieces are dropped here,
// which lets callers compute them freely.
void fill(DrawingContext& dc, const Rect& r, Colour c)
{
    if (r.is_empty() || c.is_none())
        return;
    dc.set_line_colour(Colour::none());
    dc.set_fill_colour(c);
    dc.draw_rect(r, true);
}

// A failed measurement gives 0, which draw_before_text treats as nothing to draw.
int32_t text_width(DrawingContext& dc, const char16_t* text, int32_t length)
{
    Size s;
    return dc.measure_text(text, length, s) ? s.width : 0;
}

// These kinds open a box of their own, so meeting one means that the items of the current line are
// over.
bool ends_line(uint32_t kind)
{
    return kind == FLOW_LINE || kind == FLOW_TABLE || kind == FLOW_ROW || kind == FLOW_CELL;
}

} // namespace

// ---- the page ----

FontSpec PageDrawing::font_of(const TextStyle& style)
{
    FontSpec spec = style.font;
    // The sum is made in 64 bits so that an extreme size and adjustment cannot overflow before the
    // clamp.
    spec.size = clamp_size_step(int64_t(style.font.size) + m_host.font_size_adjustment());
    if (spec.face == 0)
        spec.face = m_host.default_face();
    return spec;
}

bool PageDrawing::draw_page(LaidOutPage& page, bool refresh)
{
    // A refresh keeps the resume cursor of the last drawing, so it counts only for a page that has
    // been drawn before; otherwise the cursor is set to the start below.
    refresh = refresh && page.drawn;
    m_dc = m_host.begin_draw();
    if (!m_dc) {
        m_host.end_draw();
        return false;
    }
    m_tables.ensure_table_pictures();
    // The text style runs on from line to line: the text pass of each line leaves its last style
    // here and the next line starts from it. The page's own style seeds it and it is dropped when
    // the page is done.
    page.carried_style = page.record.text_style;
    page.mark_box = MarkBox {};
    page.has_scrolled_table = false;
    if (!refresh) {
        page.resume = page.flow.cursor_at_start();
        page.resume_count = 0;
    }
    const TextStyle& style = page.record.text_style;
    m_dc->set_font(font_of(style));
    m_dc->set_text_colour(
        style.text_colour.is_none() ? m_host.default_text_colour() : style.text_colour);
    page.background = page.record.section_background.is_none() ? m_host.default_background()
                                                               : page.record.section_background;

    // The order is that of the layers: background, lines with their objects, the last pending mark
    // box, the bookmark corner, then focus and selection. The annotation marks must be prepared
    // before the lines, since the lines consult them while they walk.
    draw_page_background(page, refresh);
    prepare_annotation_marks(page, page.record.start_offset);
    bool ok = draw_lines(
        page, page.flow.cursor_at_start(), page.flow.cursor_at_end(), Point {}, refresh);
    page.mark_box.draw(*m_dc);
    draw_bookmark_corner(page);

    page.drawn = true;
    draw_focus_and_selection(page);
    m_host.end_draw();
    // Must be null outside a drawing: draw_item_highlight takes a non-null context to mean that a
    // page drawing is under way and would otherwise use the ended one.
    m_dc = nullptr;
    page.carried_style.reset();
    return ok;
}

bool PageDrawing::draw_page(int move, bool refresh)
{
    uint32_t current = 0;
    LaidOutPage* page = nullptr;
    if (!m_formatter || !m_formatter->current_record(current)
        || !m_formatter->find_laid_out_page(current, page, move) || !page)
        return false;
    return draw_page(*page, refresh);
}

bool PageDrawing::show_current(bool refresh)
{
    uint32_t current = 0;
    if (!m_formatter || !m_formatter->current_record(current))
        return false;
    // If the record cannot be ensured, the other records are dropped and it is tried once more; a
    // second failure gives up without drawing.
    if (!m_formatter->ensure_next_record(current, LAYOUT_DISPLAY)) {
        bool kept = false;
        m_formatter->drop_records_except(current, kept);
        if (!m_formatter->ensure_next_record(current, LAYOUT_DISPLAY))
            return false;
    }
    LaidOutPage* page = nullptr;
    if (!m_formatter->find_laid_out_page(current, page, MOVE_NONE) || !page)
        return false;
    bool ok = draw_page(*page, refresh);
    // The page counts as shown even when part of it failed to draw; the failure is reported
    // through the result alone.
    m_formatter->set_page_state(current, PAGE_SHOWN);
    return ok;
}

void PageDrawing::prepare_ahead()
{
    uint32_t current = 0, next = 0;
    if (!m_formatter || !m_formatter->current_record(current))
        return;
    m_formatter->prepare_next_page();
    m_formatter->find_page(next, current, MOVE_NEXT_DISPLAYED);
}

// True while the shown page has objects left to draw, or while the next page is not laid out
// although the current one is not the last. ignore_objects skips the first question, leaving the
// look ahead.
bool PageDrawing::has_pending_work(bool ignore_objects)
{
    uint32_t current = 0;
    if (!m_formatter || !m_formatter->current_record(current))
        return false;
    LaidOutPage* page = nullptr;
    if (!ignore_objects && m_formatter->find_laid_out_page(current, page, MOVE_NONE) && page
        && has_waiting_objects(*page))
        return true;
    uint32_t last = 0;
    bool is_last = m_formatter->last_page_start(last) && last == current;
    LaidOutPage* next = nullptr;
    bool next_ready = m_formatter->find_laid_out_page(current, next, MOVE_NEXT_DISPLAYED) && next;
    return !next_ready && !is_last;
}

void PageDrawing::draw_page_background(LaidOutPage& page, bool)
{
    Rect view = m_host.view_rect();
    Ref<InlineObject> picture = m_host.body_background_picture();
    Size picture_size;
    if (picture) {
        ObjectSizing sizing;
        // A picture that cannot tell its size is treated as no picture, so the plain fill is used.
        if (picture->natural_size(sizing))
            picture_size = sizing.natural;
        else
            picture.reset();
    }
    int32_t kind = m_host.document_link_kind();
    if (kind != 1 && kind != 3 && kind != 4) {
        fill(*m_dc, view, page.background);
        return;
    }
    Rect rest = view;
    if (kind == 1 || kind == 3) {
        // The strip takes e pixels: e - 1 of colour and a black line in the last one. With view.x
        // 0 and e 20, the fill covers 0 to 18, the line stands at 19 and the rest starts at 20.
        int32_t e = margin_strip_width(kind, m_host.font_size_adjustment());
        fill(*m_dc, {view.x, view.y, e - 1, view.height}, MARGIN_STRIP_COLOUR);
        m_dc->set_line_colour(Colour::rgb(0, 0, 0));
        m_dc->draw_line({view.x + e - 1, view.y}, {view.x + e - 1, view.bottom() - 1});
        rest.x += e;
        rest.width -= e;
    }
    // Replaces the colour chosen by draw_page, so that the lines and objects drawn next compare
    // and fill against what is really behind them.
    page.background = LIBRARY_PAGE_BACKGROUND;
    if (!picture || picture_size.is_empty()) {
        fill(*m_dc, rest, LIBRARY_PAGE_BACKGROUND);
        return;
    }
    // The picture sits in the bottom right corner, no larger than the remaining area. For a 600 by
    // 800 area at 0,0 and a 200 by 300 picture, at is {400, 500, 200, 300}; one fill covers the
    // 400 pixels to its left at full height, the other the 200 by 500 block above it.
    int32_t pw = std::min(picture_size.width, rest.width);
    int32_t ph = std::min(picture_size.height, rest.height);
    Rect at {rest.right() - pw, rest.bottom() - ph, pw, ph};
    fill(*m_dc, {rest.x, rest.y, rest.width - pw, rest.height}, LIBRARY_PAGE_BACKGROUND);
    fill(*m_dc, {at.x, rest.y, pw, rest.height - ph}, LIBRARY_PAGE_BACKGROUND);
    picture->draw(*m_dc, at, nullptr);
}

// ---- lines ----

bool PageDrawing::draw_lines(LaidOutPage& page, const FlowCursor& from, const FlowCursor& to,
    const Point& origin, bool refresh)
{
    bool ok = true;
    FlowCursor cursor = from;
    // draw_line and draw_table move the cursor past what they draw, so the loop does not advance
    // it. Any other kind at this level stops the walk as a failure.
    while (cursor < to && !cursor.at_end()) {
        uint32_t kind = cursor.kind();
        if (kind == FLOW_LINE)
            ok = draw_line(page, cursor, to, origin, std::nullopt);
        else if (kind == FLOW_TABLE)
            ok = draw_table(page, cursor, to, origin, page.background);
        else
            ok = false;
        if (!ok)
            break;
    }
    m_dc->after_child_paint();
    // Objects come after all lines because the text pass has just stored where the inline ones go.
    // The first pass draws those that are ready and skips pending ones; the second starts at the
    // resume cursor and draws what was left. Their failures do not change the result returned
    // here.
    draw_objects(page, from, to, refresh, page.background, PASS_BACKGROUND);
    draw_objects(page, from, to, refresh, page.background, PASS_TEXT);
    return ok;
}

bool PageDrawing::draw_line(LaidOutPage& page, FlowCursor& cursor, const FlowCursor& end,
    const Point& origin, std::optional<Colour> background)
{
    const LineBox* box = cursor.item<LineBox>();
    if (!box)
        return false;
    LineDraw d;
    d.line = box;
    d.origin = origin;
    d.background = background ? *background : page.background;
    int32_t ascent = m_dc->font_ascent();
    // Steps over the line box itself, so that the cursor stands on the line's first item for the
    // alignment search and both passes.
    cursor.advance();
    Point top_left {box->x - origin.x, box->y - origin.y};
    draw_block_decoration(*box, top_left, d.background, d.inner);
    int32_t x = box->x - origin.x;
    d.alignment = line_alignment(*box, cursor, x, d.poetry_mark, d.list_style);
    d.text = {x, box->baseline + d.inner.y - ascent};

    // Both passes must see the same items under the same marks. The background pass therefore
    // walks a copy of the cursor and of the mark state, and the text pass moves the real ones on
    // to the next line.
    FlowCursor backgrounds = cursor;
    if (page.marks) {
        MarkState copy = *page.marks;
        draw_line_items(page, PASS_BACKGROUND, d, backgrounds, end, &copy);
    } else {
        draw_line_items(page, PASS_BACKGROUND, d, backgrounds, end, nullptr);
    }
    m_dc->set_fill_colour(Colour::none());
    draw_line_items(page, PASS_TEXT, d, cursor, end, page.marks.get());
    return true;
}

void PageDrawing::draw_block_decoration(
    const LineBox& line, const Point& top_left, Colour background, Rect& inner)
{
    // The box reaches over both indents. A line at x 50, 300 wide with indents of 10, gives a box
    // from 40 that is 320 wide.
    Rect box {top_left.x - line.left_indent, top_left.y,
        line.left_indent + line.width + line.right_indent, line.height};
    int32_t top_bit = line.flags & LINE_TOP_BORDER ? 1 : 0;
    int32_t bottom_bit = line.flags & LINE_BOTTOM_BORDER ? 1 : 0;
    // The side borders are drawn for every line of a bordered block, the top and bottom ones only
    // on lines flagged for them. The box shrinks by each border drawn, so the fills below do not
    // paint over it.
    if (line.block.flags & BLOCK_BORDERED) {
        m_dc->set_line_colour(line.block.border_colour);
        m_dc->draw_line({box.x, box.y}, {box.x, box.bottom() - 1});
        m_dc->draw_line({box.right() - 1, box.y}, {box.right() - 1, box.bottom() - 1});
        if (top_bit) {
            m_dc->draw_line({box.x, box.y}, {box.right() - 1, box.y});
            ++box.y;
            --box.height;
        }
        if (bottom_bit) {
            m_dc->draw_line({box.x, box.bottom() - 1}, {box.right() - 1, box.bottom() - 1});
            --box.height;
        }
        ++box.x;
        box.width -= 2;
    }
    const Colour& block_background = line.block.background;
    // Only the spacing above and below the text is filled here, and only when the block's colour
    // differs from what is already behind it. The band between belongs to the background pass.
    if ((line.top_spacing > 0 || line.bottom_spacing > 0) && !block_background.is_none()
        && block_background != background) {
        fill(*m_dc, {box.x, top_left.y + top_bit, box.width, line.top_spacing - top_bit},
            block_background);
        // A border takes its pixel out of the spacing. With height 30, bottom spacing 5 and a
        // bottom border, the border is at offset 29, the box now ends there, and h is 4: the fill
        // covers offsets 25 to 28.
        int32_t h = line.bottom_spacing - bottom_bit;
        fill(*m_dc, {box.x, box.bottom() - h, box.width, h}, block_background);
    }
    // Top and height are taken from the line, not from the shrunken box, so borders do not move
    // the text vertically; left and width do exclude the side borders.
    inner = {box.x, top_left.y + line.top_spacing, box.width,
        line.height - line.top_spacing - line.bottom_spacing};
}

uint32_t PageDrawing::line_alignment(const LineBox& line, const FlowCursor& cursor, int32_t& x,
    bool& poetry_mark, std::optional<TextStyle>& list_style)
{
    uint32_t a = line.block.alignment;
    if (a == ALIGN_NOT_SET)
        a = m_host.default_alignment();
    bool first_line = (line.block.flags & BLOCK_FIRST_LINE) != 0;
    poetry_mark = false;
    // A line that does not wrap on is not stretched: justified text falls back to left, as does
    // the first line of a verse. The later lines of a verse are set to the right with a mark,
    // wrapped or not.
    if (!(line.flags & LINE_WRAPPED)) {
        if (a == ALIGN_JUSTIFY)
            a = ALIGN_LEFT;
        if (a == ALIGN_POETRY && first_line)
            a = ALIGN_LEFT;
    }
    if (a == ALIGN_POETRY && !first_line) {
        a = ALIGN_RIGHT;
        poetry_mark = true;
    }
    list_style.reset();
    // Looks for a text style standing before the line's first text, so that the bullet can take
    // the size of the text it belongs to. If none is found, the bullet is drawn in the font
    // already in force.
    if (first_line && line.block.list_kind() == LIST_UNORDERED) {
        for (FlowCursor c = cursor; !c.at_end(); c.advance()) {
            uint32_t kind = c.kind();
            if (kind == FLOW_TEXT_STYLE) {
                list_style = *c.text_style();
                break;
            }
            if (kind == FLOW_TEXT || ends_line(kind))
                break;
        }
    }
    // x moves by the line's whole free width or half of it. Justified and verse lines keep their
    // x, since their free width goes into the gaps instead.
    if (a == ALIGN_RIGHT)
        x += line.free_width;
    else if (a == ALIGN_CENTER)
        x += line.free_width / 2;
    return a;
}

void PageDrawing::draw_before_text(
    const LineDraw& d, const char16_t* text, int32_t length, const FontSpec* font)
{
    FontSpec current = m_dc->font();
    // The font is set before measuring, and the ascent is read after it, so that the mark shares
    // the line's baseline whatever its size; the font in force is put back at the end.
    if (font)
        m_dc->set_font(*font);
    int32_t w = text_width(*m_dc, text, length);
    // The mark must fit to the left of the text or it is left out. With an indent of 20, a mark 12
    // wide is drawn at text.x - 12; with an indent of 8 it is not drawn. A verse mark may also use
    // the free width, since its line was moved right by that amount.
    int32_t room = d.line->left_indent + (d.poetry_mark ? d.line->free_width : 0);
    if (w > 0 && room >= w) {
        int32_t y = d.line->baseline + d.inner.y - m_dc->font_ascent();
        m_dc->draw_text(text, length, {d.text.x - w, y});
    }
    if (font)
        m_dc->set_font(current);
}

void PageDrawing::apply_text_style(const TextStyle& style)
{
    m_dc->set_font(font_of(style));
    m_dc->set_fill_colour(style.background);
    m_dc->set_text_colour(
        style.text_colour.is_none() ? m_host.default_text_colour() : style.text_colour);
}

// One walk serves both passes, so x advances by the same widths in each and the coloured segments
// lie exactly under the text. A width change made for one pass must hold for the other. The cursor
// stops on the item that ends the line without passing it, which draw_table relies on to see row
// and cell marks.
void PageDrawing::draw_line_items(LaidOutPage& page, int pass, const LineDraw& d,
    FlowCursor& cursor, const FlowCursor& end, MarkState* marks)
{
    const LineBox& line = *d.line;
    const Colour base = line.block.background.is_none() ? d.background : line.block.background;
    // style is the text's own style and shown is that style with the marks applied. They stay
    // apart so that a highlight does not leak into the style carried to the next line.
    TextStyle style = page.carried_style.value_or(page.record.text_style);
    TextStyle shown = style;
    auto background_of
        = [&](const TextStyle& s) { return s.background.is_none() ? base : s.background; };
    // The style to draw in: the marks in force over the current style.
    auto restyle = [&] {
        if (marks && marks->has_marks())
            marks->apply(style, page.background, shown);
        else
            shown = style;
    };
    restyle();

    int32_t x = d.text.x, y = d.text.y;
    Colour segment = background_of(shown);
    // The first segment starts at the left edge of the inner box, not at the text, so the indent
    // gets the block's colour as well.
    int32_t segment_start = d.inner.x;
    auto take_style = [&] {
        if (pass == PASS_TEXT) {
            apply_text_style(shown);
            // Fonts differ in ascent, so y is worked out again at each style change to keep mixed
            // sizes on one baseline.
            y = line.baseline + d.inner.y - m_dc->font_ascent();
            return;
        }
        // A segment is filled when the colour changes, and not at all if it matches what is
        // already behind the line. On a white line from 10, with yellow from 100 to 160, nothing
        // is filled up to 100, and yellow is filled from 100 when the colour changes back at 160.
        Colour now = background_of(shown);
        if (now == segment)
            return;
        if (segment != d.background)
            fill(*m_dc, {segment_start, d.inner.y, x - segment_start, d.inner.height}, segment);
        segment = now;
        segment_start = x;
    };

    if (pass == PASS_TEXT) {
        m_dc->set_fill_colour(shown.background);
        if ((line.block.flags & BLOCK_FIRST_LINE) && line.block.list_kind() == LIST_UNORDERED) {
            FontSpec bullet_font;
            if (d.list_style) {
                // The bullet keeps the size of the text but drops its font style and face; face 0
                // makes font_of choose the default face.
                TextStyle plain = *d.list_style;
                plain.font.style = 0;
                plain.font.face = 0;
                bullet_font = font_of(plain);
            }
            draw_before_text(d, BULLET, 2, d.list_style ? &bullet_font : nullptr);
        }
        if (d.poetry_mark)
            draw_before_text(d, POETRY_MARK, 2, nullptr);
        y = line.baseline + d.inner.y - m_dc->font_ascent();
    }

    const bool spread = d.alignment == ALIGN_JUSTIFY || d.alignment == ALIGN_POETRY;
    // The last counted gap is the trailing space, so one fewer shares the free width. A line with
    // a single gap has g 0 and is not spread.
    const int32_t g = line.gap_count - 1;
    int32_t remainder = 0;
    int32_t space_index = 0;
    bool first_icon = false;
    // A highlight with a note shows the mark icon in the column's margin,
    // one box per annotation and line; a finished box is drawn when the next
    // one takes its place, the last one after the page.
    auto mark_point = [&] {
        if (pass != PASS_TEXT || !marks || marks->highlight_note() == ANNOTATION_NO_RECORD)
            return;
        MarkBox box;
        box.annotation = marks->highlight_annotation();
        box.flags = uint8_t((marks->highlight_code() & MARK_COLOUR_BITS) | MARK_BOX_ICON);
        if (!box.segment_break(false, true, first_icon, *marks, shown)
            || !mark_box_rect(box.flags, {x, y}, line, true, box.rect))
            return;
        // Swapped: box now holds the previous one, which is finished.
        if (!page.mark_box.merge_or_swap(box))
            box.draw(*m_dc);
    };

    for (; cursor < end && !cursor.at_end(); cursor.advance()) {
        uint32_t kind = cursor.kind();
        if (ends_line(kind))
            break;
        // The marks that end a row or a cell end the line too, while the other break marks are
        // part of it and are handled below.
        if (kind == FLOW_BREAK_MARK) {
            uint32_t code = cursor.item<BreakMark>()->code;
            if (code == BREAK_ROW_END || code == BREAK_CELL_END)
                break;
        }
        // The marks are brought up to this item's offset before the item is handled, so a
        // highlight that starts here already colours it.
        if (marks && marks->advance(cursor.offset(), false)) {
            restyle();
            take_style();
        }
        switch (kind) {
        case FLOW_TEXT_STYLE:
            style = *cursor.text_style();
            restyle();
            take_style();
            break;
        case FLOW_TEXT: {
            TextRun* run = cursor.text_run();
            if (pass == PASS_TEXT) {
                mark_point();
                // A line flagged as having no text still stores the run's place and moves x on, so
                // positions stay right although nothing is drawn.
                if (!(line.flags & LINE_NO_TEXT))
                    m_dc->draw_text(run->text.chars(), int32_t(run->text.length()), {x, y});
                run->x = x;
                run->y = y;
            }
            x += run->width;
            break;
        }
        case FLOW_OBJECT: {
            InlineObjectItem* item = cursor.object_item();
            // An object outside the line takes no width and keeps the place it already has; only
            // the colour behind it is noted, for draw_objects.
            if (!(item->flags & OBJECT_INLINE)) {
                item->background = d.background;
                break;
            }
            if (pass == PASS_TEXT) {
                mark_point();
                int32_t t = d.inner.y, h = item->display_height;
                int32_t top = line.text_top, bottom = line.text_bottom;
                item->x = x + item->hspace;
                switch (item->vertical_align) {
                case VALIGN_TOP:
                    item->y = t + item->vspace;
                    break;
                // Centres the object between the top and bottom of the text. With text_top 4,
                // text_bottom 20 and h 10, it starts at (24 - 10) / 2 = 7 and ends at 17, around
                // the centre 12. An object too tall for that starts at the top of the line.
                case VALIGN_MIDDLE:
                    item->y = top + bottom >= h ? t + (top + bottom - h) / 2 : t;
                    break;
                case VALIGN_TEXTTOP:
                    item->y = t + item->vspace + top;
                    break;
                case VALIGN_ABSMIDDLE:
                    item->y = t + (d.inner.height - h) / 2;
                    break;
                case VALIGN_ABSBOTTOM:
                    item->y = t + d.inner.height - h;
                    break;
                default:
                    // By default the object's bottom edge lies its descent below the baseline.
                    item->y = t + line.baseline + item->descent - h;
                    break;
                }
                item->background = background_of(shown);
            }
            x += item->display_width + 2 * item->hspace;
            break;
        }
        case FLOW_BREAK_MARK: {
            const BreakMark* mark = cursor.item<BreakMark>();
            if (mark->code == BREAK_SPACE) {
                int32_t k = space_index++;
                if (k == g)
                    break; // the trailing space takes no room
                int32_t w = mark->value;
                if (spread && g > 0) {
                    // With a free width of 10 and g 3, the shares are 10 / 3 = 3 remainder 1, 11 /
                    // 3 = 3 remainder 2 and 12 / 3 = 4 remainder 0: together 10. Both passes begin
                    // with remainder 0 and so place the gaps alike.
                    int32_t share = line.free_width + remainder;
                    w += share / g;
                    remainder = share % g;
                }
                if (pass == PASS_TEXT)
                    m_dc->draw_decoration_gap({x, y}, w);
                x += w;
            } else if (mark->code == BREAK_HYPHEN) {
                if (pass == PASS_TEXT)
                    m_dc->draw_text(HYPHEN, 1, {x, y});
                x += mark->value;
            }
            break;
        }
        default:
            break; // block styles and section marks
        }
    }
    if (pass == PASS_BACKGROUND) {
        // The last segment runs to the right edge of the inner box, beyond the end of the text, as
        // no further style change closes it.
        if (segment != d.background)
            fill(*m_dc, {segment_start, d.inner.y, d.inner.right() - segment_start, d.inner.height},
                segment);
    } else {
        // Stored by the text pass alone: if the background pass stored it, the text pass of the
        // same line would start from the line's final style.
        page.carried_style = style;
    }
}

// ---- tables ----

// A table: its controls when it is scrollable, then its cells and the lines
// inside, shifted by its scroll position and clipped to its visible box.
bool PageDrawing::draw_table(LaidOutPage& page, FlowCursor& cursor, const FlowCursor& end,
    const Point& origin, Colour background)
{
    const TableBox* table = cursor.item<TableBox>();
    if (!table)
        return false;
    // Cell boxes and line boxes are in page coordinates, like every line of
    // the page: a scrolled table only shifts the origin they are drawn at.
    Point o = origin;
    const Rect& placement = table->placement;
    Rect shown {placement.x - origin.x, placement.y - origin.y, placement.width, placement.height};
    // Taken while the cursor still stands on the table. It identifies the scroll state here and
    // again after the content is drawn, when tables inside may have added states to the same list.
    const uint32_t key = cursor.offset();
    bool clipped = false;
    if (m_tables.is_scrollable(*table)) {
        page.has_scrolled_table = true;
        page.tables_scrolled = true;
        Rect visible;
        m_tables.table_visible_box(placement, visible);
        // The furthest scroll is what does not fit: a table 900 wide in a visible box of 600 can
        // move by 300. The difference is made in 64 bits and clamped.
        const int32_t max_x = clamp_to_int32(int64_t(table->box.width) - visible.width);
        const int32_t max_y = clamp_to_int32(int64_t(table->box.height) - visible.height);
        TableScrollState* state = find_table_state(page.table_states, key);
        if (state) {
            // The limits can grow here but do not shrink; the stored position is then read through
            // clamped().
            state->maximum_x = std::max(state->maximum_x, max_x);
            state->maximum_y = std::max(state->maximum_y, max_y);
            const Point s = state->clamped();
            o.x += s.x;
            o.y += s.y;
        } else if (page.table_states) {
            TableScrollState fresh;
            fresh.table = key;
            fresh.maximum_x = max_x;
            fresh.maximum_y = max_y;
            // If no state can be added, state stays null and the table is drawn like a plain one,
            // without controls, scroll or clip.
            if (page.table_states->append(fresh) >= 0)
                state = &page.table_states->back();
        }
        if (state) {
            // The clip is kept in device pixels; the controls are placed in
            // the coordinates drawing uses.
            Rect clip = m_dc->clip_rect();
            clip.x -= m_dc->origin().x;
            clip.y -= m_dc->origin().y;
            m_tables.draw_table_controls(*m_dc, origin, placement, background, *state, clip);
            // The visible box need not begin where the table was placed, so the content is moved
            // to it. With placement.x 100, visible.x 110 and no scroll, o.x becomes -10 and a cell
            // at 100 is drawn at 110.
            o.x += placement.x - visible.x;
            o.y += placement.y - visible.y;
            shown = {visible.x - origin.x, visible.y - origin.y, visible.width, visible.height};
            // Paired with the pop below through clipped; the loop leaves by break or by its
            // condition, not by return, so the pop is reached after a failure too.
            m_dc->push_clip();
            m_dc->intersect_clip(shown);
            clipped = true;
        }
    } else {
        page.has_scrolled_table = false;
    }
    // An unclipped table may be wider than its placement, and the background has to cover it all.
    if (!clipped)
        shown.width = std::max(shown.width, table->box.width);
    fill(*m_dc, shown, table->box.decoration.background);
    cursor.advance();

    bool ok = true;
    Colour cell_background = Colour::none();
    while (ok && cursor < end && !cursor.at_end()) {
        const uint32_t kind = cursor.kind();
        if (kind == FLOW_BREAK_MARK) {
            const uint32_t code = cursor.item<BreakMark>()->code;
            // The mark is passed before the loop ends, so the caller continues after the table. A
            // nested table consumes its own end mark in the same way, which is why an end mark met
            // here belongs to this table.
            cursor.advance();
            if (code == BREAK_TABLE_END || code == BREAK_END)
                break;
        } else if (kind == FLOW_CELL) {
            const LayoutBox& box = cursor.item<CellBox>()->box;
            const BoxSide* sides = box.decoration.sides;
            cell_background = box.decoration.background;
            const Colour fill_colour = cell_background.is_none() ? background : cell_background;
            Rect r {box.x - o.x, box.y - o.y, box.width, box.height};
            // Without a border the outline takes the fill's colour and does not show. With one,
            // the rectangle grows by the border widths; the top side alone decides whether there
            // is a border and gives its colour.
            Colour pen = fill_colour;
            if (sides[SIDE_TOP].border >= 16) {
                r.inflate(sides[SIDE_LEFT].border_width(), sides[SIDE_TOP].border_width(),
                    sides[SIDE_LEFT].border_width(), sides[SIDE_TOP].border_width());
                pen = sides[SIDE_TOP].border_colour;
            }
            if (!r.is_empty()) {
                m_dc->set_line_colour(pen);
                m_dc->set_fill_colour(fill_colour);
                m_dc->draw_rect(r, true);
            }
            cursor.advance();
        } else if (kind == FLOW_LINE) {
            // o carries the scroll, so the places stored for runs and inline objects are already
            // shifted. The cell's colour, if it has one, becomes the colour behind the line.
            ok = draw_line(page, cursor, end, o,
                cell_background.is_none() ? std::nullopt : std::optional<Colour>(cell_background));
        } else if (kind == FLOW_TABLE) {
            // A table in a cell scrolls with the table around it.
            ok = draw_table(
                page, cursor, end, o, cell_background.is_none() ? background : cell_background);
        } else {
            if (kind == FLOW_TEXT_STYLE) {
                // A style standing between lines has no line to take it up, so it is carried to
                // the next line from here.
                page.carried_style = *cursor.text_style();
                apply_text_style(*page.carried_style);
            }
            cursor.advance();
        }
    }
    if (clipped) {
        m_dc->pop_clip();
        // The frame of a selected table stays visible over its content.
        const TableScrollState* state = find_table_state(page.table_states, key);
        if (state && state->selected) {
            m_dc->set_fill_colour(Colour::none());
            // Drawn after the clip is popped, so the frame is not cut by it, and with no fill so
            // the content stays visible.
            m_dc->set_line_colour(SELECTED_TABLE_FRAME);
            m_dc->draw_rect(shown, false);
        }
    }
    return ok;
}

// ---- objects ----

Ref<InlineObject> PageDrawingHost::view_picture(uint32_t id)
{
    return Picture::from_bitmap(id);
}

// Draws the objects of the range at the places stored earlier. The background pass starts at from
// and passes over pending objects; the text pass starts at the resume cursor, if that lies in the
// range, and draws pending ones too. The result is false when an object fails to draw.
bool PageDrawing::draw_objects(LaidOutPage& page, const FlowCursor& from, const FlowCursor& to,
    bool, Colour background, int pass)
{
    // The resume cursor standing at the range's end means nothing is left.
    FlowCursor cursor
        = pass == PASS_TEXT && page.resume >= from && page.resume <= to ? page.resume : from;
    // Set at the first pending object, after which the resume cursor stays where it is while the
    // walk goes on. With A ready, B pending and C ready, the first pass draws A and C and leaves
    // the cursor on B; the second draws B, then C again.
    bool left = false;
    // Objects inside a scrolled table move with its content and are clipped
    // to its visible box, up to the table's end mark.
    uint32_t depth = 0, scrolled_depth = 0;
    auto end_scrolled = [&] {
        if (scrolled_depth) {
            m_dc->pop_clip();
            scrolled_depth = 0;
            m_in_scrolled_table = false;
            m_table_offset = {};
        }
    };
    // Entering and leaving tables; true at a table's start or end.
    auto track = [&](const FlowCursor& at) {
        const uint32_t kind = at.kind();
        if (kind == FLOW_TABLE) {
            ++depth;
            const TableBox& table = *at.item<TableBox>();
            Rect visible;
            Point offset;
            // Only the outermost scrolled table sets an offset and a clip; a table within it moves
            // along with it.
            if (!scrolled_depth && m_tables.is_scrollable(table)
                && find_table_state(page.table_states, at.offset())
                && m_tables.table_draw_offset(
                    page.table_states, table.placement, at.offset(), visible, offset)) {
                scrolled_depth = depth;
                m_in_scrolled_table = true;
                m_table_offset = offset;
                m_dc->push_clip();
                m_dc->intersect_clip(visible);
            }
            return true;
        }
        if (kind == FLOW_BREAK_MARK && at.item<BreakMark>()->code == BREAK_TABLE_END && depth > 0) {
            // Compared before the depth goes down. With a scrolled table at depth 1 and another
            // inside at 2, the inner end mark leaves the clip alone and the outer one removes it.
            if (depth == scrolled_depth)
                end_scrolled();
            --depth;
            return true;
        }
        return false;
    };
    // A walk that resumes inside a scrolled table starts with its offset and clip.
    for (FlowCursor c = page.flow.cursor_at_start(); c < cursor && !c.at_end(); c.advance())
        track(c);
    bool ok = true;
    for (; cursor < to && !cursor.at_end(); cursor.advance()) {
        if (!track(cursor) && cursor.kind() == FLOW_OBJECT) {
            InlineObjectItem* item = cursor.object_item();
            Rect r {item->x, item->y, item->display_width, item->display_height};
            // Inline objects were placed by a line that was already shifted, so only the others
            // get the offset. It goes into the local rectangle, not the item, so that repeated
            // drawings do not add it up.
            if (m_in_scrolled_table && !(item->flags & OBJECT_INLINE)) {
                r.x += m_table_offset.x;
                r.y += m_table_offset.y;
            }
            bool sized = r.width > 0 && r.height > 0;
            if (item->object && (sized || !(item->flags & OBJECT_MAY_SCALE))) {
                Colour behind = item->background.is_none() ? background : item->background;
                item->object->set_rectangle(r, behind, item->vertical_align);
                m_dc->set_fill_colour(behind);
                if (pass == PASS_BACKGROUND && item->object->is_pending()) {
                    left = true;
                } else if (!item->object->draw(*m_dc, r, nullptr)) {
                    // Leaves before the resume cursor moves, so the cursor does not pass the
                    // failed object and a later finish_objects can try again from there.
                    ok = false;
                    break;
                }
            }
        }
        if (!left) {
            FlowCursor next = cursor;
            next.advance();
            page.resume = next;
            ++page.resume_count;
        }
    }
    // The walk may end or break off inside a scrolled table; this removes the clip and offset that
    // its end mark would have removed.
    end_scrolled();
    return ok;
}

void PageDrawing::finish_objects(LaidOutPage& page)
{
    // Continues a page drawn before, from where its objects were left. A page not yet drawn has no
    // stored places to draw them at.
    if (!page.drawn || page.resume.at_end())
        return;
    m_dc = m_host.begin_draw();
    if (m_dc)
        draw_objects(
            page, page.resume, page.flow.cursor_at_end(), false, page.background, PASS_TEXT);
    m_host.end_draw();
    m_dc = nullptr;
}

bool PageDrawing::has_waiting_objects(const LaidOutPage& page) const
{
    return page.drawn && page.resume < page.flow.cursor_at_end();
}

// ---- marks ----

bool PageDrawing::mark_box_rect(
    uint8_t mark_flags, const Point& text, const LineBox& line, bool in_line, Rect& out)
{
    // Without the icon flag the box is a plain square at the text's position, and the columns are
    // not consulted.
    if (!(mark_flags & MARK_BOX_ICON)) {
        int32_t side = ui_metric(METRIC_MARK_BOX);
        out = {text.x, text.y, side, side};
        return true;
    }
    uint32_t count = m_host.column_count();
    for (uint32_t i = 0; i < count; ++i) {
        Rect column = m_host.column_rect(i);
        if (text.x < column.x || text.x >= column.right())
            continue;
        int32_t room = (m_host.left_margin() + m_host.right_margin()) / 2;
        // A column with neighbours on both sides gets at least the font size adjustment as room;
        // the first and last columns use the mean of the page margins as it is.
        if (i != 0 && i + 1 != count)
            room = std::max<int32_t>(room, m_host.font_size_adjustment());
        int32_t width = std::min(ui_metric(METRIC_MARK_ICON_WIDTH) * (in_line ? 1 : 3), room);
        // Centres the icon in the room left of the column. With room 20 and width 10 it starts (20
        // + 10 + 1) / 2 = 15 pixels before the column and ends 5 before it.
        out = {column.x - (room + width + 1) / 2, line.y + line.top_spacing, width,
            line.height - line.top_spacing - line.bottom_spacing};
        return true;
    }
    // The text lies in no column, so there is no margin to place the icon in, and the caller draws
    // no box.
    return false;
}

bool PageDrawing::prepare_annotation_marks(LaidOutPage& page, uint32_t offset)
{
    BookAnnotationFile* store = m_host.annotations();
    if (!store) {
        page.marks.reset(); // a state bound to an earlier store must not outlive it
        return false;
    }
    if (!page.marks)
        page.marks = std::make_unique<MarkState>();
    // The order matters: the state is bound to the store, then given the page's range, then moved
    // to the offset, so that marks already open there are in force for the first line.
    page.marks->reset(
        store, ANNOTATION_HIGHLIGHT_COLOUR, DEFAULT_HIGHLIGHT_CODE, m_host.default_text_colour());
    page.marks->begin_walk(page.record.start_offset, page.record.end_offset);
    page.marks->advance(offset, false);
    return page.marks->has_marks();
}

void PageDrawing::bookmark_corner_rect(Rect& out)
{
    Rect view = m_host.view_rect();
    int32_t side = ui_metric(METRIC_MARK_BOX), inset = ui_metric(METRIC_CORNER_INSET);
    out = {view.right() - inset - side, view.y + inset, side, side};
}

void PageDrawing::draw_bookmark_corner(LaidOutPage& page)
{
    BookAnnotationFile* store = m_host.annotations();
    if (!store)
        return;
    BookmarkCursor walk;
    uint32_t id = store->find_bookmark_at(page.record.start_offset, page.record.end_offset, walk);
    for (; id != ANNOTATION_NO_RECORD; id = store->next_bookmark(walk)) {
        // Records of other kinds in the page's range are passed over, and the walk ends at the
        // first bookmark, so a page shows one corner however many it has.
        if (!any_of(store->bookmark_kind(id), ANNOTATION_BOOKMARK))
            continue;
        page.corner_annotation = id;
        Rect r;
        bookmark_corner_rect(r);
        int32_t x = r.x, y = r.y, w = r.width, h = r.height;
        m_dc->set_line_colour(BOOKMARK_CORNER_COLOUR);
        // Fills the upper right triangle row by row from the bottom, each row one pixel longer to
        // the left. This needs a square box: there are w rows, and with w 4 the last one is the
        // top row, reaching back to x. The lines after it add the left and bottom edges and the
        // diagonal.
        for (int32_t i = 0; i < w; ++i)
            m_dc->draw_line({x + w, y + h - 1 - i}, {x + w - 1 - i, y + h - 1 - i});
        m_dc->draw_line({x, y + h - 1}, {x, y});
        m_dc->draw_line({x, y + h - 1}, {x + w - 1, y + h - 1});
        m_dc->draw_line({x, y}, {x + w - 1, y + h - 1});
        return;
    }
}

// ---- focus and selection ----

void PageDrawing::draw_focus_and_selection(LaidOutPage& page)
{
    // A reference, so that the corrections below stay in the page's record. -1 means no focus;
    // with 5 items a focus of 9 becomes 4, and with none it becomes -1.
    int32_t& focused = page.record.focused_item;
    if (focused != -1 && m_host.build_active_items(page)) {
        uint32_t count = m_host.active_item_count(page);
        if (count == 0)
            focused = -1;
        else if (focused < 0 || uint32_t(focused) >= count)
            focused = int32_t(count - 1);
        if (focused != -1)
            if (const HighlightShape* shape = m_host.active_item_shape(page, uint32_t(focused)))
                draw_item_highlight(*shape);
    }
    if (selection_is_empty(page))
        return;
    // The shape is built when first needed. It may still be empty afterwards, hence the second
    // test.
    if (page.selection.shape.is_empty())
        m_host.update_selection_shape(page, false);
    if (!page.selection.shape.is_empty())
        page.selection.shape.draw(*m_dc);
}

void PageDrawing::draw_item_highlight(const HighlightShape& shape)
{
    if (shape.active_value() != 0)
        return; // an embedded control shows its own focus
    // Within a page drawing the open context is used and left open for its owner. Called on its
    // own, this begins a drawing and ends it again, also when none could be begun.
    DrawingContext* outer = m_dc;
    DrawingContext* dc = outer ? outer : m_host.begin_draw();
    if (dc)
        shape.draw(*dc);
    if (!outer)
        m_host.end_draw();
}

void PageDrawing::set_item_focus(bool focus, const HighlightShape& shape)
{
    if (shape.active_value() != 0) {
        if (Widget* control = m_host.active_object_widget(shape)) {
            if (focus)
                control->set_focus();
            else
                control->kill_focus();
        }
        return;
    }
    // An item without a control takes the keyboard focus to the widget the page is drawn on.
    // Losing the focus needs no step here, since that widget keeps it.
    if (focus)
        if (Widget* widget = m_host.drawing_widget())
            widget->set_focus();
}

} // namespace quil
