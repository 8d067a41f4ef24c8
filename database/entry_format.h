// The display format of a dictionary entry: the template a headword's
// "format" attribute gives, which the index reader fills with the entry's
// fields. The publishing compiler asks it only whether a format is usable
// before storing its text with the key; the check is that the text reads as
// well-formed markup. One object per format, on its caller's thread.
//
//   EntryFormat f;
//   if (f.parse(text) == ENTRY_FORMAT_INVALID) ...
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

// Answers of EntryFormat::parse.
constexpr int32_t ENTRY_FORMAT_VALID = 0;
constexpr int32_t ENTRY_FORMAT_INVALID = 1;
// Valid, with a remark for the user; the markup check gives no remarks.
constexpr int32_t ENTRY_FORMAT_REMARK = 2;

class EntryFormat {
public:
    EntryFormat() = default;
    ~EntryFormat();
    EntryFormat(const EntryFormat&) = delete;
    EntryFormat& operator=(const EntryFormat&) = delete;

    // The format's text (its character references already decoded) checked
    // as markup: text and elements that open and close in order, quoted
    // attribute values, no stray "&" or "<". An empty format is valid.
    int32_t parse(const String& text);
};

} // namespace quil
