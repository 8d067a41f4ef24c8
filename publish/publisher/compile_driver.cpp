// The publisher's compile driver: sources compiled into the text stream one
// by one, and the whole book written through the e-book writer at the end.
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "markup/markup_writer.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

namespace quil {

bool Publisher::write_body_start(Win32File& stream, String& document)
{
    MarkupDocument scratch;
    scratch.lock_errors();
    scratch.set_parse_mode(PARSE_INCREMENTAL);
    document.reset_cursor();
    bool found = false;
    for (bool end = false; !end;) {
        end = scratch.parse(document);
        const MarkupNode& root = scratch.node_unchecked(0);
        if (root.child_count()) {
            const MarkupNode& first = scratch.node_unchecked(root.child(0));
            if (first.kind == NODE_ELEMENT && scratch.value_is(first, "body")) {
                found = true;
                break;
            }
        }
        scratch.clear();
    }
    document.reset_cursor();
    if (!found)
        return false;
    MarkupTextWriter writer(&m_status, &stream, document.code_page(),
        WRITE_SKIP_BLANK | WRITE_LOWER_NAMES | WRITE_COLLAPSE_SPACE);
    writer.set_after_space(false);
    scratch.write_node(writer, 0);
    return m_status.ok();
}

void Publisher::add_empty_picture(uint32_t position, bool in_text_stream)
{
    try {
        m_empty_pictures.push_back({-1, position, uint8_t(in_text_stream ? 1 : 0)});
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_PART_LIST);
    }
}

} // namespace quil
