// Base behaviours of the document-source interface: target resolution over
// the list items, the title entry and the short name.
#include "bookfile/document_source.h"

#include "core/text/code_page.h"

#include <algorithm>
#include <new>
#include <vector>

namespace quil {

LinkTarget::LinkTarget(const LinkTarget& other)
    : kind(other.kind)
    , type(other.type)
    , title(other.title)
    , link(other.link)
    , position(other.position)
{
    extra[0] = other.extra[0];
}

LinkTarget& LinkTarget::operator=(const LinkTarget& other)
{
    if (this != &other) {
        kind = other.kind;
        type = other.type;
        title = other.title;
        link = other.link;
        position = other.position;
        extra[0] = other.extra[0];
    }
    return *this;
}

bool DocumentSource::resolve_target(
    const char16_t* text, uint32_t length, int32_t kind, int32_t extra, LinkTarget& target)
{
    if (kind == 4)
        return false;
    for (uint32_t i = 0;; ++i) {
        LinkTarget item;
        if (!list_item(i, kind, item))
            break;
        if (item.type.compare_chars(text, length, false) == 0) {
            target = item;
            return true;
        }
    }
    target.position = 0;
    target.type.set_empty();
    target.title.set_empty();
    return false;
}

bool DocumentSource::title(SharedWString& text)
{
    LinkTarget item;
    if (!list_item(0, 3, item))
        return false;
    text = item.title;
    return true;
}

bool DocumentSource::answer(int32_t kind, SharedWString* text)
{
    if (kind == ANSWER_TITLE) {
        SharedWString title_text;
        if (!title(title_text))
            return false;
        if (text)
            *text = title_text;
        return true;
    }
    return has_list(kind) && list_count(kind) > 0;
}

bool DocumentSource::short_name(SharedWString& text)
{
    if (short_name_item(text))
        return true;
    SharedWString full;
    if (!title(full))
        return false;
    if (full.length() > 3)
        text.assign_left(full, 3);
    else
        text = full;
    return true;
}

bool for_each_source_window(DocumentSource& source, uint32_t section, uint32_t start, uint32_t end,
    const std::function<bool(const char16_t*, uint32_t)>& take)
{
    const int32_t code_page = source.target_encoding();
    const bool wide = code_page == CODEPAGE_UTF16;
    std::vector<char16_t> widened;
    uint32_t offset = start;
    while (offset < end) {
        TextBlock block;
        if (!source.get_block(offset, &block, section, false))
            return true; // the source has no more text
        const uint32_t block_end = block.start + block.source_length;
        bool ok = block.data && offset >= block.start && block_end > offset;
        const char16_t* chars = reinterpret_cast<const char16_t*>(block.data);
        if (ok && !wide) {
            try {
                widened.resize(block.length);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            uint32_t size = block.length * 2;
            ok = ok && !decode_to_wide(block.data, block.length, code_page, widened.data(), size)
                && size == block.length * 2;
            chars = widened.data();
        }
        if (ok) {
            const uint32_t first
                = std::min(source.to_target_offset(block, offset - block.start), block.length);
            uint32_t last = block.length;
            if (end < block_end)
                last = std::min(source.to_target_offset(block, end - block.start), block.length);
            ok = first <= last && take(chars + first, last - first);
        }
        source.release_block(block.id);
        if (!ok)
            return false;
        offset = block_end;
    }
    return true;
}

bool read_source_text(
    DocumentSource& source, uint32_t section, uint32_t start, uint32_t end, SharedWString& out)
{
    return for_each_source_window(source, section, start, end,
        [&](const char16_t* text, uint32_t length) { return out.append_chars(text, length); });
}

} // namespace quil
