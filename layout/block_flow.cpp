// The block flow: tokens into flow items (runs, marks, styles, objects and
// table parts), and the driver that fills areas with lines and tables.
#include "layout/block_flow.h"

#include "core/chars/char_props.h"
#include "layout/content_document.h"
#include "layout/element_source.h"
#include "layout/element_table.h"
#include "layout/embedded_items.h"
#include "layout/line_composition.h"
#include "layout/text_measure.h"

#include <algorithm>
#include <vector>

namespace quil {

namespace {

constexpr uint32_t TAG_HTML = 1, TAG_BODY = 2;
constexpr char16_t ZERO_WIDTH_NON_JOINER = 0x200C;

bool append_mark(
    ContentFlow& flow, uint32_t code, uint8_t value, uint32_t offset, uint8_t flags = 0)
{
    BreakMark mark;
    mark.code = code;
    mark.value = value;
    mark.flags = flags;
    return flow.append_record(mark, offset);
}

bool append_level(
    LayoutPass& pass, uint32_t level, uint32_t display, uint8_t flags, uint32_t offset)
{
    const StyleStack& stack = pass.page->open_elements;
    bool in_table = stack.find_tag(ELEMENT_TABLE_CODE, true) >= 0;
    BreakMark mark;
    if (!break_mark_for_level(level, display, in_table, mark))
        return true;
    mark.flags = flags;
    return pass.flow->append_record(mark, offset);
}

// A space of the current font's width.
bool append_space(LayoutPass& pass, uint32_t offset)
{
    int32_t width = char_width(pass.measure(), u' ');
    return append_mark(*pass.flow, BREAK_SPACE, uint8_t(std::clamp(width, 0, 255)), offset);
}

bool append_text_token(LayoutPass& pass, int32_t kind, uint32_t offset)
{
    ContentDocument& document = pass.document();
    ContentFlow& flow = *pass.flow;
    if (kind == CONTENT_ZWNJ) {
        // The token text of a non-joiner is not its own (it may still hold
        // the text before it): the reference is a break opportunity only.
        uint32_t after = 0;
        if (!document.current_offset(after))
            after = offset + 1;
        return append_mark(flow, BREAK_SPACE, 0, offset)
            && append_mark(flow, BREAK_SPACE, 0, after);
    }
    const SharedWString& text = document.token_text();
    if (text.is_empty())
        return true;
    char16_t c = text[0];
    if (is_east_asian_char(c) || c == ZERO_WIDTH_NON_JOINER) {
        if (!append_mark(flow, BREAK_SPACE, 0, offset))
            return false;
        if (c == ZERO_WIDTH_NON_JOINER)
            return true;
    }
    // The token's characters belong to the document's window: the run
    // keeps a copy (in the pool's current block when there is one).
    TextRun item;
    if (SharedWStringPool* pool = pass.formatter->run_texts) {
        item.text = text;
        pool->pack(item.text, true);
    } else {
        item.text = SharedWString(text.chars(), text.length());
    }
    if (item.text.length() != text.length())
        return false;
    // Where the token's characters are not one source unit each, the run
    // keeps where each lies: a run cut at a line end starts its second
    // part at that part's own first character.
    uint32_t end = offset;
    if (document.current_offset(end) && end - offset != text.length()
        && (!document.token_char_offsets(item.char_offsets)
            || item.char_offsets.size() != text.length()))
        item.char_offsets.clear();
    return flow.append_text(item, offset);
}

// Whether the text read now keeps its white space as written.
bool keeps_white_space(const PageRecord& page)
{
    const LayoutStyle* top = page.open_elements.from_top(0);
    return top && top->white_space == WHITE_SPACE_PRE;
}

// A run of spaces, one at each source offset given; `after` is the offset
// after it. Within a line the run is one space as wide as all of them,
// which hangs at the end of a line it wraps; at the start of a line it is
// text (the line's indentation), with a break opportunity after it.
bool append_kept_spaces(
    LayoutPass& pass, std::vector<uint32_t>& offsets, uint32_t after, bool line_start)
{
    constexpr char16_t SPACES[] = u"                                ";
    constexpr uint32_t MOST = sizeof(SPACES) / sizeof(SPACES[0]) - 1;
    ContentFlow& flow = *pass.flow;
    const int64_t width = int64_t(std::max(char_width(pass.measure(), u' '), 0)) * offsets.size();
    if (!line_start && width <= 255) {
        const uint32_t first = offsets[0];
        offsets.clear();
        return append_mark(flow, BREAK_SPACE, uint8_t(width), first);
    }
    for (uint32_t from = 0; from < offsets.size(); from += MOST) {
        const uint32_t n = std::min<uint32_t>(MOST, uint32_t(offsets.size()) - from);
        TextRun item;
        item.text = SharedWString(SPACES, n);
        if (SharedWStringPool* pool = pass.formatter->run_texts)
            pool->pack(item.text, true);
        if (item.text.length() != n)
            return false;
        const uint32_t first = offsets[from];
        bool identity = true;
        for (uint32_t k = 0; k < n; ++k)
            identity = identity && offsets[from + k] == first + k;
        if (!identity)
            item.char_offsets.assign(offsets.begin() + from, offsets.begin() + from + n);
        if (!flow.append_text(item, first))
            return false;
    }
    offsets.clear();
    return append_mark(flow, BREAK_SPACE, 0, after);
}

// White space in an element that keeps it: a line end is a line break
// (one after the start tag is not), a tab the spaces to the next tab stop,
// and spaces stay; a line may wrap at them.
bool append_kept_space(LayoutPass& pass, uint32_t offset, const KeptSpaceState& before)
{
    constexpr uint32_t TAB_STOP = 8;
    ContentDocument& document = pass.document();
    KeptSpaceState& state = pass.page->kept_space;
    SharedWString written;
    const char16_t one_space = u' ';
    const char16_t* chars = &one_space;
    uint32_t n = 1;
    if (document.space_text(written) && !written.is_empty()) {
        chars = written.chars();
        n = written.length();
    }
    uint32_t end = offset;
    if (!document.current_offset(end) || end < offset)
        end = offset + n;
    // Where character i lies: the token's units shared out evenly.
    auto at = [&](uint32_t i) { return offset + uint32_t(uint64_t(end - offset) * i / n); };
    std::vector<uint32_t> spaces;
    bool line_start = state.column == 0;
    bool after_cr = before.after_cr != 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = chars[i];
        if (c == u'\n' || c == u'\r') {
            const bool joined = c == u'\n' && after_cr;
            after_cr = c == u'\r';
            if (joined || (before.after_start && i == 0))
                continue;
            if (!spaces.empty() && !append_kept_spaces(pass, spaces, at(i), line_start))
                return false;
            if (!append_mark(*pass.flow, BREAK_LINE, 0, at(i)))
                return false;
            state.column = 0;
            line_start = true;
            continue;
        }
        after_cr = false;
        const uint32_t width = c == u'\t' ? TAB_STOP - state.column % TAB_STOP : 1;
        for (uint32_t k = 0; k < width; ++k)
            spaces.push_back(at(i));
        state.column += width;
    }
    state.after_cr = after_cr ? 1 : 0;
    return spaces.empty() || append_kept_spaces(pass, spaces, end, line_start);
}

bool pop_open_element(PageRecord& page, uint32_t code)
{
    if (page.unpushed_depth > 0) {
        --page.unpushed_depth;
        return false;
    }
    StyleStack& stack = page.open_elements;
    int32_t top = stack.record_from_top(0);
    // An end tag that is not the innermost open element's closes nothing.
    if (top < 0 || stack.tag_id_at(uint32_t(top)) != code)
        return false;
    stack.pop_element();
    return true;
}

bool append_tag(LayoutPass& pass, uint32_t offset)
{
    ContentDocument& document = pass.document();
    ContentFlow& flow = *pass.flow;
    PageRecord& page = *pass.page;
    StyleStack& stack = page.open_elements;
    const StyleContext& context = pass.styles();
    bool is_end = false, is_empty = false;
    uint32_t code = document.tag_info(is_end, is_empty);

    LayoutStyle entry;
    StyleChanges changes;
    uint32_t closing_display = DISPLAY_INLINE;
    Colour closing_background = Colour::none();
    if (is_end) {
        const LayoutStyle* top = stack.from_top(0);
        LayoutStyle element = top ? *top : context.initial;
        bool known = find_element_defaults(code) != nullptr;
        if (!pop_open_element(page, code))
            return true;
        if (code == TAG_BODY || code == TAG_HTML)
            return true;
        const LayoutStyle* parent = stack.from_top(0);
        entry = parent ? *parent : context.initial;
        closing_display = element.display;
        closing_background = element.cell_background;
        if (known) {
            changes.structure = changes.text = true;
            changes.block = element.display != DISPLAY_INLINE;
            changes.cell_background = !(entry.cell_background == element.cell_background)
                || block_decoration_differs(entry.block, element.block);
            if (changes.block)
                entry.block.flags &= uint8_t(~(BLOCK_FIRST_LINE | BLOCK_OWN_BACKGROUND));
            uint8_t flags = element.display == DISPLAY_BLOCK && changes.cell_background ? 1 : 0;
            if (!append_level(pass, element.break_after, element.display, flags, offset))
                return false;
        }
    } else if (stack.record_count() == 0 && page.unpushed_depth == 0) {
        if (code != TAG_BODY)
            return true;
        entry = context.initial;
    } else {
        const LayoutStyle* top = stack.from_top(0);
        DocumentElement element(document);
        resolve_element_style(element, context, top ? *top : context.initial, entry, changes);
        if (changes.block)
            entry.block.flags |= BLOCK_FIRST_LINE;
        if (changes.structure && !append_level(pass, entry.break_before, entry.display, 0, offset))
            return false;
    }

    // An element inside BODY that breaks no line (a form) still ends the
    // word before it.
    if (!changes.structure && code != TAG_BODY && separates_words(code) && !is_table_part(code)
        && !append_space(pass, offset))
        return false;
    if (is_object_element(code)) {
        ObjectBuild build;
        build.document = &document;
        build.flow = &flow;
        build.styles = &context;
        build.measuring = pass.measure().drawing_context();
        build.host = pass.formatter->host;
        build.open_elements = &stack;
        build.restyle = &pass.restyle;
        bool go_on = false;
        if (!build_object_element(build, go_on, offset))
            return false;
        if (!go_on)
            return true;
    }
    if (!is_end && is_empty && !append_level(pass, entry.break_after, entry.display, 0, offset))
        return false;
    if (!is_end && !is_empty) {
        if (stack.record_count() >= MAX_NESTING_DEPTH || page.unpushed_depth > 0) {
            ++page.unpushed_depth;
        } else {
            DocumentElement element(document);
            if (!stack.push_element(element, entry))
                return false;
        }
    }
    if (!is_end && code == ELEMENT_PRE_CODE) {
        page.kept_space.column = 0;
        page.kept_space.after_start = 1;
    } else if (!is_end && entry.display == DISPLAY_BREAK) {
        page.kept_space.column = 0;
    }
    if (is_table_part(code) && !append_table_part(document, pass, offset))
        return false;
    uint32_t display = is_end ? closing_display : entry.display;
    if (changes.cell_background && display == DISPLAY_SECTION) {
        SectionMark mark;
        mark.value = int32_t((is_end ? closing_background : entry.cell_background).value);
        mark.flag = is_end ? 0 : 1;
        if (!flow.append_record(mark, offset))
            return false;
    }
    if (changes.block && !flow.append_record(entry.block, offset))
        return false;
    if (changes.text && !flow.append_style(entry.text, offset))
        return false;
    if (!is_end) {
        ObjectBuild build;
        build.document = &document;
        build.flow = &flow;
        build.styles = &context;
        build.measuring = pass.measure().drawing_context();
        build.host = pass.formatter->host;
        build.open_elements = &stack;
        build.restyle = &pass.restyle;
        if (!build_log_mark(build, offset))
            return false;
    }
    return true;
}

} // namespace

bool break_mark_for_level(uint32_t level, uint32_t display, bool in_table, BreakMark& out)
{
    out = BreakMark();
    out.value = 1;
    switch (level) {
    case STYLE_BREAK_LINE:
        out.code = BREAK_LINE;
        out.value = display == DISPLAY_BREAK ? 0 : 1;
        return true;
    case STYLE_BREAK_PARAGRAPH:
        out.code = BREAK_PARAGRAPH;
        return true;
    case STYLE_BREAK_PAGE:
        out.code = in_table ? BREAK_LINE : BREAK_PAGE;
        return true;
    case STYLE_BREAK_TABLE_END:
        out.code = BREAK_TABLE_END;
        return true;
    case STYLE_BREAK_ROW_END:
        out.code = BREAK_ROW_END;
        return true;
    case STYLE_BREAK_CELL_END:
        out.code = BREAK_CELL_END;
        return true;
    default:
        return false;
    }
}

bool append_next_token(LayoutPass& pass, uint32_t offset)
{
    ContentDocument& document = pass.document();
    ContentFlow& flow = *pass.flow;
    PageRecord& page = *pass.page;
    // Before BODY, text is shown unless it stands in the head, its title,
    // a style sheet or a script: that is never page text.
    const bool hidden = page.open_elements.record_count() == 0 && page.unpushed_depth == 0
        && document.in_hidden_text();
    // What the tokens before left for kept white space holds for this one only.
    const KeptSpaceState kept = page.kept_space;
    page.kept_space.after_start = page.kept_space.after_cr = 0;
    bool ok = true;
    switch (document.last_kind()) {
    case CONTENT_END:
        ok = append_mark(flow, BREAK_END, 1, offset);
        break;
    case CONTENT_TEXT:
    case CONTENT_ZWNJ:
        if (hidden)
            break;
        ok = append_text_token(pass, document.last_kind(), offset);
        if (document.last_kind() == CONTENT_TEXT && keeps_white_space(page))
            page.kept_space.column += document.token_text().length();
        break;
    case CONTENT_SPACE: {
        if (hidden)
            break;
        if (keeps_white_space(page)) {
            ok = append_kept_space(pass, offset, kept);
            break;
        }
        ok = append_space(pass, offset);
        break;
    }
    case CONTENT_TAG:
        ok = append_tag(pass, offset);
        break;
    default:
        break;
    }
    uint32_t now = 0;
    if (document.current_offset(now))
        flow.set_end_offset(now);
    return ok;
}

namespace {

// The reader of read_next_token; text, spaces and non-joiners that end at
// or before pass_over make no items. start, when given, is the document's
// offset now; end, when given, takes the offset after the token.
bool read_token(LayoutPass& pass, uint32_t pass_over, const uint32_t* start, uint32_t* end)
{
    ContentDocument& document = pass.document();
    uint32_t offset = 0;
    bool continuing = start != nullptr;
    if (start)
        offset = *start;
    for (uint32_t tries = 0; tries < MAX_AGAIN; ++tries) {
        // A token gathered over several calls begins where the first began.
        if (!continuing && !document.current_offset(offset))
            offset = pass.flow->end_offset();
        if (document.next_token() != CONTENT_AGAIN) {
            const int32_t kind = document.last_kind();
            uint32_t after = 0;
            // Text whose white space is kept is read whole: its line ends
            // and tabs count the columns of the text after them.
            if ((kind == CONTENT_TEXT || kind == CONTENT_SPACE || kind == CONTENT_ZWNJ)
                && document.current_offset(after) && after <= pass_over
                && !keeps_white_space(*pass.page)) {
                pass.flow->set_end_offset(after);
                if (end)
                    *end = after;
                return true;
            }
            if (!append_next_token(pass, offset))
                return false;
            if (end && !document.current_offset(*end))
                *end = pass.flow->end_offset();
            return true;
        }
        continuing = document.continues_token();
    }
    return false;
}

} // namespace

bool read_next_token(LayoutPass& pass)
{
    return read_token(pass, 0, nullptr, nullptr);
}

bool read_next_token_for_state(LayoutPass& pass, uint32_t start, uint32_t before, uint32_t& end)
{
    return read_token(pass, before, &start, &end);
}

bool layout_area(
    LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& first_line, bool one_line)
{
    bool ok = true;
    FlowCursor c = cursor;
    bool table_failed = false;
    uint32_t stalls = 0;
    for (;;) {
        uint32_t r0 = pass.page->resume_offset;
        uint32_t index0 = c.index();
        int32_t used0 = area.used;
        bool more = false, progress = false, done = false;
        if (!table_failed && !c.at_end() && c.kind() == FLOW_TABLE) {
            if (layout_table(pass, area, c, more, first_line, one_line, progress)) {
                done = true;
                ok = true;
            } else {
                table_failed = true;
            }
        }
        if (!done) {
            uint8_t not_table = 1;
            ok = composeLine(pass, area, c, more, first_line, not_table, table_failed);
            table_failed = false;
            progress = not_table != 0;
        }
        if (one_line && pass.page->resume_offset == r0)
            progress = false;
        // A call that moved nothing twice in a row would repeat for ever.
        stalls = c.index() == index0 && area.used == used0 && !area.full ? stalls + 1 : 0;
        if (!(more && ok && area.remaining_height() >= 1 && (!one_line || !progress))
            || stalls >= 2)
            break;
    }
    cursor = c;
    return ok;
}

bool run_column(LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& more, bool one_line)
{
    auto at_text_end = [&cursor]() {
        return !cursor.at_end() && cursor.kind() == FLOW_BREAK_MARK
            && cursor.item<BreakMark>()->code == BREAK_END;
    };
    more = !at_text_end();
    if (area.remaining_height() < 1)
        return true;
    PageRecord& page = *pass.page;
    ContentDocument& document = pass.document();
    if (page.document_state.length() > 0) {
        page.document_state.set_cursor(0);
        if (!document.restore_state(page.document_state))
            return false;
    }
    if (pass.flow->is_empty())
        document.rewind_to(page.resume_offset);
    set_font_from_style(pass, page.text_style);
    bool first_line = area.used == 0;
    bool ok = layout_area(pass, area, cursor, first_line, one_line);
    more = !at_text_end();
    return ok;
}

bool finish_page(LayoutPass& pass, FlowCursor& cursor)
{
    PageRecord& page = *pass.page;
    ContentFlow& flow = *pass.flow;
    for (;;) {
        if (cursor.at_end()) {
            if (!read_next_token(pass))
                return false;
            if (pass.restyle) {
                pass.restyle = 0;
                set_font_from_style(pass, page.text_style);
            }
            continue;
        }
        uint32_t kind = cursor.kind();
        if (kind == FLOW_LINE) {
            // The box of a line that did not fit: the next page makes its
            // own, and the marks after it are consumed as any page end's.
        } else if (kind == FLOW_BLOCK_STYLE) {
            const BlockStyle& block = *cursor.item<BlockStyle>();
            if (block.flags & BLOCK_FIRST_LINE)
                break;
            page.block_style = block;
        } else if (kind == FLOW_TEXT_STYLE) {
            page.text_style = *cursor.text_style();
        } else if (kind == FLOW_BREAK_MARK) {
            uint32_t code = cursor.item<BreakMark>()->code;
            if (code != BREAK_PAGE && code != BREAK_PARAGRAPH && code != BREAK_SPACE
                && code != BREAK_HYPHEN)
                break;
        } else {
            break;
        }
        flow.remove_at(cursor);
    }
    page.resume_offset = pass.offset_at(cursor);
    pass.save_document_state();
    return true;
}

} // namespace quil
