// Base behaviours of the document-source interface: target resolution over
// the list items, the title entry and the short name.
#include "bookfile/document_source.h"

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

} // namespace quil
