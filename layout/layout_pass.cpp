// Layout areas and page records.
#include "layout/layout_pass.h"

#include "layout/content_document.h"

#include <algorithm>

namespace quil {

// The pending heights are unsigned, so the larger one is capped at INT32_MAX before it becomes
// signed. They overlap rather than add up: 12 and 20 count as 20, not 32.
int32_t LayoutArea::max_pending() const
{
    return int32_t(std::min<uint32_t>(std::max(pending[0], pending[1]), INT32_MAX));
}

int32_t LayoutArea::remaining_height() const
{
    if (full)
        return 0;
    // A height of 100 with 70 used and 20 pending leaves 10. The result goes negative once the
    // content is taller than the area, so callers can't take 0 as the lowest value.
    return clamp_to_int32(int64_t(height) - used - max_pending());
}

void LayoutArea::advance(int32_t h)
{
    // The pending height must be added before the next line clears it, or the gap would vanish
    // from the page.
    used = clamp_to_int32(int64_t(used) + h + max_pending());
    pending[0] = pending[1] = 0;
}

Point LayoutArea::line_origin(int32_t indent) const
{
    Point p;
    p.y = clamp_to_int32(int64_t(y) + used + max_pending());
    p.x = clamp_to_int32(int64_t(x) + indent);
    return p;
}

bool PageRecord::copy_from(const PageRecord& other)
{
    if (this == &other)
        return true;
    page_number = other.page_number;
    start_offset = other.start_offset;
    resume_offset = other.resume_offset;
    document_state = other.document_state;
    unpushed_depth = other.unpushed_depth;
    kept_space = other.kept_space;
    text_style = other.text_style;
    block_style = other.block_style;
    section_value = other.section_value;
    has_section = other.has_section;
    origin_offset = other.origin_offset;
    move = other.move;
    end_offset = other.end_offset;
    stop_offset = other.stop_offset;
    use_stamp = other.use_stamp;
    table_colour = other.table_colour;
    focused_item = other.focused_item;
    // The plain fields are already overwritten here, so after a false result the record is a mix
    // of both pages.
    if (!carried.copy_from(other.carried))
        return false;
    // Section values met in the flow must reach this record, not the one copied from.
    carried.set_owner(this);
    return document_state.is_ok() && open_elements.copy_from(other.open_elements);
}

void PageRecord::clear()
{
    page_number = -1;
    start_offset = resume_offset = 0;
    document_state = ByteStream();
    open_elements.clear();
    unpushed_depth = 0;
    kept_space = KeptSpaceState();
    text_style = TextStyle();
    block_style = BlockStyle();
    section_value = 0;
    has_section = 0;
    origin_offset = 0;
    move = 0;
    end_offset = -1;
    stop_offset = -1;
    use_stamp = 0;
    carried.clear();
    carried.set_owner(this);
    table_colour = Colour::none();
    table_states.clear();
    focused_item = -1;
}

uint32_t LayoutPass::offset_at(const FlowCursor& cursor) const
{
    if (!cursor.at_end())
        return cursor.offset();
    uint32_t offset = 0;
    if (formatter && formatter->document && formatter->document->current_offset(offset))
        return offset;
    return flow->end_offset();
}

bool LayoutPass::save_document_state() const
{
    ByteStream& state = page->document_state;
    state.clear();
    state.set_cursor(0);
    if (!document().save_state(state) || !state.is_ok()) {
        // The failed mark stays with the record, so a later copy_from of it also returns false.
        state.set_failed();
        return false;
    }
    return true;
}

} // namespace quil
