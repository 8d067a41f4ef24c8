// Tag-text builders of the presentational markup the publisher writes
// around styled elements.
#pragma once

#include "core/text/string.h"

namespace quil {

enum TagKind : int32_t {
    TAG_START = 0,
    TAG_END = 1,
    TAG_EMPTY = 2,
};

// Appends '<', the name ('/' before it for an end tag, after it for an empty
// element) and, with close, '>'; the range becomes the whole text.
void append_tag(String& text, const String& name, TagKind kind, bool close);
// Puts the complete tag in front of the text.
void prepend_tag(String& text, const String& name, TagKind kind);
// Appends ' name="value"'. The value is escaped, so that a quotation mark in
// it cannot end the attribute early.
void append_attribute(String& text, const String& name, const String& value);

} // namespace quil
