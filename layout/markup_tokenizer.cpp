// The book reader's tokens from the HTML content document: kinds mapped,
// the calls that deliver nothing (held tags, joined text, non-joiners)
// passed over.
#include "layout/markup_tokenizer.h"

#include "markup/attribute_value.h"

#include <new>

namespace quil {

void MarkupTokenizer::attach(DocumentSource* source)
{
    m_document.attach(source, 0);
    m_attached = source != nullptr;
    m_document.seek(0, false);
}

bool MarkupTokenizer::rewind()
{
    return m_attached && m_document.seek(0, true);
}

int32_t MarkupTokenizer::next_token()
{
    if (!m_attached)
        return TOKEN_END;
    for (;;) {
        switch (m_document.next_token()) {
        case CONTENT_END:
            return TOKEN_END;
        case CONTENT_TEXT:
            return TOKEN_TEXT;
        case CONTENT_TAG:
            return TOKEN_ELEMENT;
        case CONTENT_SPACE:
            return TOKEN_SPACE;
        default:
            continue;
        }
    }
}

uint16_t MarkupTokenizer::element(bool* is_end)
{
    bool end = false;
    bool empty = false;
    uint32_t code = m_document.tag_info(end, empty);
    if (is_end)
        *is_end = end;
    return uint16_t(code);
}

bool MarkupTokenizer::string_attribute(uint16_t code, SharedWString& text)
{
    // The book reader keeps these beyond the tokenizer, whose windows they
    // may share: it gets copies.
    SharedWString shared;
    if (!m_document.attribute_text(code, shared)) {
        text.set_empty();
        return false;
    }
    text.set_empty();
    return text.append_chars(shared.chars(), shared.length());
}

bool MarkupTokenizer::number_attribute(uint16_t code, uint32_t& value)
{
    SharedWString text;
    return m_document.attribute_text(code, text)
        && parse_decimal(text.chars(), text.length(), value);
}

ContentTokenizer* make_markup_tokenizer()
{
    return new (std::nothrow) MarkupTokenizer();
}

} // namespace quil
