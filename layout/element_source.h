// ElementSource: the layout engine's view of one element, as the style
// resolver, the anchor's link action and the open-element stack read it:
// its tag, its source position and its attributes by code. Two views exist:
// DocumentElement over the current tag of a content document, and the
// open-element stack's cursor over one of its saved records. A view lives
// no longer than what it reads; user-interface thread.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

class ContentDocument;

class ElementSource {
public:
    virtual ~ElementSource() = default;
    // The element's position word; false when it has none.
    virtual bool position_word(uint32_t& word) = 0;
    // The element code; an end tag or an element that opens nothing (an
    // empty element) sets the flags.
    virtual uint16_t tag_id(bool& end_tag, bool& ignore) = 0;
    virtual uint32_t attribute_count() = 0;
    // False when there is no attribute at the index.
    virtual bool attribute_at(uint32_t index, uint16_t& id, SharedWString& text) = 0;
    // The first attribute with the code, as text or converted by the
    // attribute value parser. These walk attribute_at; a view with faster
    // look-ups replaces them.
    virtual bool find_text_attribute(uint16_t id, SharedWString& text);
    virtual bool find_value_attribute(uint16_t id, uint32_t& word);

    // Whether the element has the attribute at all (as text or as a value).
    bool has_attribute(uint16_t id);
    uint16_t tag_code()
    {
        bool end_tag, ignore;
        return tag_id(end_tag, ignore);
    }
};

// The current tag of a content document. Empty elements are ignored: they
// have no end tag, so the open-element stack never keeps them.
class DocumentElement : public ElementSource {
public:
    explicit DocumentElement(ContentDocument& document)
        : m_document(document)
    {
    }
    bool position_word(uint32_t& word) override;
    uint16_t tag_id(bool& end_tag, bool& ignore) override;
    uint32_t attribute_count() override;
    bool attribute_at(uint32_t index, uint16_t& id, SharedWString& text) override;
    bool find_text_attribute(uint16_t id, SharedWString& text) override;
    bool find_value_attribute(uint16_t id, uint32_t& word) override;

private:
    ContentDocument& m_document;
};

} // namespace quil
