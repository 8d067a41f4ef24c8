// The element views: the default attribute look-ups and the view over a
// content document's current tag.
#include "layout/element_source.h"

#include "layout/content_document.h"
#include "markup/attribute_value.h"

namespace quil {

namespace {

// Token texts may be windows on the source's buffers that end with the next
// token: a text kept beyond it is copied unless its buffer is counted.
void keep_text(const SharedWString& window, SharedWString& out)
{
    if (window.buffer() && window.buffer()->owns)
        out = window;
    else
        out = SharedWString(window.chars(), window.length());
}

} // namespace

bool ElementSource::find_text_attribute(uint16_t id, SharedWString& text)
{
    uint32_t n = attribute_count();
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t code = 0;
        SharedWString value;
        if (attribute_at(i, code, value) && code == id) {
            text = value;
            return true;
        }
    }
    return false;
}

bool ElementSource::find_value_attribute(uint16_t id, uint32_t& word)
{
    SharedWString text;
    return find_text_attribute(id, text) && parse_attribute_value(id, text, word);
}

bool ElementSource::has_attribute(uint16_t id)
{
    SharedWString text;
    uint32_t word;
    return find_text_attribute(id, text) || find_value_attribute(id, word);
}

bool DocumentElement::position_word(uint32_t& word)
{
    return m_document.current_offset(word);
}

uint16_t DocumentElement::tag_id(bool& end_tag, bool& ignore)
{
    bool is_empty = false;
    uint32_t code = m_document.tag_info(end_tag, is_empty);
    ignore = is_empty && !end_tag;
    return uint16_t(code);
}

uint32_t DocumentElement::attribute_count()
{
    return m_document.attribute_count();
}

bool DocumentElement::attribute_at(uint32_t index, uint16_t& id, SharedWString& text)
{
    const AttributeRecord* record = m_document.attribute_at(index);
    if (!record)
        return false;
    id = uint16_t(record->code);
    keep_text(record->value, text);
    return true;
}

bool DocumentElement::find_text_attribute(uint16_t id, SharedWString& text)
{
    SharedWString window;
    if (!m_document.attribute_text(id, window))
        return false;
    keep_text(window, text);
    return true;
}

bool DocumentElement::find_value_attribute(uint16_t id, uint32_t& word)
{
    return m_document.attribute_value(id, word);
}

} // namespace quil
