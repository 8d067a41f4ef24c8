// Layout areas and page records.
#include "layout/layout_pass.h"

#include "layout/content_document.h"

#include <algorithm>

namespace quil {

int32_t LayoutArea::max_pending() const
{
    return int32_t(std::min<uint32_t>(std::max(pending[0], pending[1]), INT32_MAX));
}

int32_t LayoutArea::remaining_height() const
{
    if (full)
        return 0;
    return clamp_to_int32(int64_t(height) - used - max_pending());
}

void LayoutArea::advance(int32_t h)
{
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
    text_style = other.text_style;
    block_style = other.block_style;
    section_value = other.section_value;
    has_section = other.has_section;
    return document_state.is_ok() && open_elements.copy_from(other.open_elements);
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
        state.set_failed();
        return false;
    }
    return true;
}

} // namespace quil
