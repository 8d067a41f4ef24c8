// The operations the content document interface implements itself, over
// the attribute records, the last tag and the token stream.
#include "layout/content_document.h"

#include "markup/attribute_value.h"

namespace quil {

// The first record with the code wins when a tag repeats an attribute, and null records are passed
// over.
bool ContentDocument::attribute_text(uint32_t code, SharedWString& out)
{
    uint32_t n = attribute_count();
    for (uint32_t i = 0; i < n; ++i) {
        const AttributeRecord* a = attribute_at(i);
        if (a && a->code == code) {
            out = a->value;
            return true;
        }
    }
    out.set_empty();
    return false;
}

// Unlike attribute_text, this leaves out untouched when no record has the code.
bool ContentDocument::attribute_value(uint32_t code, uint32_t& out)
{
    uint32_t n = attribute_count();
    for (uint32_t i = 0; i < n; ++i) {
        const AttributeRecord* a = attribute_at(i);
        if (a && a->code == code)
            return parse_attribute_value(uint16_t(code), a->value, out);
    }
    return false;
}

bool ContentDocument::skip_element()
{
    bool is_end = false;
    bool is_empty = false;
    uint32_t code = tag_info(is_end, is_empty);
    // An end tag or an empty element has no content to skip, so no token is read.
    if (is_end || is_empty)
        return true;
    // Counts open elements of the same code, so a nested one does not end the skip early: two
    // start tags and two end tags take depth through 1, 2, 1, 0.
    uint32_t depth = 1;
    for (;;) {
        int32_t kind = next_token();
        if (kind == CONTENT_END)
            return false;
        if (kind != CONTENT_TAG)
            continue;
        bool end = false;
        bool empty = false;
        // Other elements do not change the depth, even when their tags are unbalanced.
        if (tag_info(end, empty) != code)
            continue;
        if (end) {
            if (--depth == 0)
                return true;
        } else if (!empty) {
            ++depth;
        }
    }
}

} // namespace quil
