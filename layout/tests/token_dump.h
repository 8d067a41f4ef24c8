// Every token of a content document with all that a reader can ask of it
// (kind, offset after it, text, tag and attributes), one line a token, for
// comparing two ways of reading the same text.
#pragma once

#include "core/chars/shared_wstring.h"
#include "layout/content_document.h"
#include "layout/tests/utf8_text.h"

#include <string>
#include <vector>

namespace quil::test {

inline std::string utf8_of(const SharedWString& s)
{
    return s.chars() ? utf8_of(s.chars(), s.length()) : std::string();
}

inline std::vector<std::string> token_dump(ContentDocument& doc, size_t most = 2000000)
{
    std::vector<std::string> out;
    for (size_t n = 0; n < most; ++n) {
        const int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            break;
        uint32_t offset = 0;
        doc.current_offset(offset);
        std::string line = std::to_string(kind) + "@" + std::to_string(offset) + " ";
        if (kind == CONTENT_TAG) {
            bool end = false;
            bool empty = false;
            const uint32_t code = doc.tag_info(end, empty);
            line += (end ? "</" : "<") + std::to_string(code) + (empty ? "/>" : ">");
            for (uint32_t i = 0; i < doc.attribute_count(); ++i) {
                const AttributeRecord* a = doc.attribute_at(i);
                line += " " + std::to_string(a->code) + (a->complete ? "=" : "?") + "["
                    + utf8_of(a->value) + "]";
            }
        } else if (kind == CONTENT_TEXT) {
            line += utf8_of(doc.token_text());
        }
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace quil::test
