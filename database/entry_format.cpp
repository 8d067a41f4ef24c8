// The entry display format's check: the format parsed as the content of one
// element in the strict markup mode; any error or malformed-markup condition
// makes it invalid.
#include "database/entry_format.h"

#include "markup/markup_document.h"

namespace quil {

namespace {

// Conditions the strict parse records for markup it had to repair.
bool malformed(int32_t condition)
{
    switch (condition) {
    case MARKUP_COND_NO_EQUALS:
    case MARKUP_COND_CLOSED_MORE:
    case MARKUP_COND_UNMATCHED_END:
    case MARKUP_COND_BAD_TAG_CHAR:
    case MARKUP_COND_END_TAG_OPEN:
    case MARKUP_COND_START_TAG_CHAR:
    case MARKUP_COND_OPEN_AT_END:
    case MARKUP_COND_DUPLICATE_ATTRIBUTE:
    case MARKUP_COND_UNQUOTED_VALUE:
    case MARKUP_COND_BARE_AMPERSAND:
    case MARKUP_COND_BAD_CHARACTER:
    case MARKUP_COND_BAD_DECLARATION:
    case MARKUP_COND_COMMENT_DASHES:
    case MARKUP_COND_AFTER_DOCUMENT:
    case MARKUP_COND_CASE_FOLDED_END:
    case MARKUP_COND_OPEN_QUOTE:
        return true;
    default:
        return false;
    }
}

} // namespace

EntryFormat::~EntryFormat() = default;

int32_t EntryFormat::parse(const String& text)
{
    if (text.is_empty())
        return ENTRY_FORMAT_VALID;
    // One enclosing element, so that text and several elements side by
    // side read as one document.
    String wrapped;
    wrapped.assign("<f>", 3, text.code_page());
    wrapped.append(text);
    String close;
    close.assign("</f>", 4, text.code_page());
    wrapped.append(close);
    if (!wrapped.ok())
        return ENTRY_FORMAT_INVALID;
    wrapped.select_all();
    wrapped.set_cursor(NO_POSITION, 1);
    MarkupDocument document;
    document.set_parse_mode(PARSE_XML);
    if (document.parse(wrapped) || !document.status().ok()
        || malformed(document.status().condition()))
        return ENTRY_FORMAT_INVALID;
    // The enclosing element must be the one that closed last: a stray end
    // tag inside would have closed it early.
    const MarkupNode& root = document.node_unchecked(0);
    uint32_t elements = 0;
    for (uint32_t i = 0; i < root.child_count(); ++i) {
        const MarkupNode& c = document.node_unchecked(root.child(i));
        if (c.kind == NODE_ELEMENT)
            ++elements;
        else if (c.kind == NODE_END_TAG || c.kind == NODE_TEXT)
            return ENTRY_FORMAT_INVALID;
    }
    return elements == 1 ? ENTRY_FORMAT_VALID : ENTRY_FORMAT_INVALID;
}

} // namespace quil
