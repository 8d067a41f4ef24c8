// A stand-in for the table flow until tables are laid out: a TABLE start
// tag becomes a table item, and laying that item out drops the table with
// all its content up to its end mark, so the page goes on after it.
#include "layout/block_flow.h"
#include "layout/content_document.h"
#include "layout/element_table.h"

namespace quil {

bool append_table_part(ContentDocument& document, LayoutPass& pass, uint32_t offset)
{
    bool is_end = false, is_empty = false;
    uint32_t code = document.tag_info(is_end, is_empty);
    if (is_end || is_empty || code != ELEMENT_TABLE_CODE)
        return true;
    TableBox table;
    return pass.flow->append_record(table, offset);
}

bool layout_table(
    LayoutPass& pass, LayoutArea&, FlowCursor& cursor, bool& more, bool&, bool, bool& progress)
{
    ContentFlow& flow = *pass.flow;
    uint32_t depth = 0;
    progress = true;
    more = true;
    do {
        if (cursor.at_end()) {
            if (!read_next_token(pass))
                return false;
            continue;
        }
        uint32_t kind = cursor.kind();
        if (kind == FLOW_TABLE) {
            ++depth;
        } else if (kind == FLOW_BREAK_MARK) {
            uint32_t code = cursor.item<BreakMark>()->code;
            if (code == BREAK_END)
                return true;
            if (code == BREAK_TABLE_END)
                --depth;
        }
        flow.remove_at(cursor);
    } while (depth > 0);
    return true;
}

} // namespace quil
