// Markup read the way a page lays its forms out, for the forms tests and
// the form markup fuzz target: each FORM start makes or finds its form (a
// named one from its element, else the one holding the offset), each
// control element inside one asks the form for its control.
#pragma once

#include "browser/forms.h"
#include "layout/element_source.h"
#include "layout/html_content_document.h"
#include "markup/attribute_value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quil::test {

// The elements the layout's form-control builder hands on.
inline bool form_control_element(uint32_t code)
{
    return code == FORM_ELEMENT_INPUT || code == FORM_ELEMENT_SELECT
        || code == FORM_ELEMENT_TEXTAREA || code == FORM_ELEMENT_LABEL;
}

// Reads the document to its end, the controls made going to made; false
// when it did not end within bound tokens.
inline bool lay_out_forms(ContentDocument& doc, FormRegistry& registry, int32_t source_id,
    size_t bound, std::vector<Ref<ElementScriptObject>>& made)
{
    PageForm* form = nullptr;
    for (size_t calls = 0; calls <= bound; ++calls) {
        const int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            return true;
        if (kind != CONTENT_TAG)
            continue;
        bool end = false;
        bool empty = false;
        const uint32_t code = doc.tag_info(end, empty);
        uint32_t offset = 0;
        doc.current_offset(offset);
        if (code == FORM_ELEMENT_FORM) {
            form = nullptr;
            if (end)
                continue;
            SharedWString name;
            doc.attribute_text(ATTR_NAME, name);
            DocumentElement element(doc);
            form = name.is_empty()
                ? registry.find_form_at_offset(offset, source_id)
                : registry.get_form_for_element(name, &element, offset, source_id);
            continue;
        }
        if (!form || end || !form_control_element(code))
            continue;
        if (Ref<ElementScriptObject> control
            = form->create_control(doc, int32_t(offset & 0x7FFFFFFF)))
            made.push_back(control);
    }
    return false;
}

} // namespace quil::test
