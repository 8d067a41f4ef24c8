// The escapes of the texts the reader writes into its own pages and files:
// HTML text, HTML attribute values, string literals of page scripts (which
// stand inside event attributes), and XML text. Also where a placeholder of
// a page template stands, so that each value gets the escape of its place.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quil {

enum class EscapeKind : uint8_t {
    HTML_TEXT, // & < >
    HTML_ATTRIBUTE, // & < > " ' inside a quoted value
    // A script string literal inside a quoted event attribute: quotes,
    // backslashes, the HTML characters and controls as \xHH, so that
    // neither the attribute nor the literal can be left.
    SCRIPT_STRING,
    XML_TEXT, // & < > " (texts and attribute values of the cart file)
};

void append_escaped(std::u16string& out, const char16_t* text, uint32_t length, EscapeKind kind);

// Where a placeholder stands in a template.
enum class PlaceholderPlace : uint8_t {
    TEXT, // between tags
    ATTRIBUTE, // inside a quoted attribute value
    SCRIPT_STRING, // inside a string literal of a quoted event attribute
    SCRIPT_CODE, // inside an event attribute, outside any string literal
    TAG, // inside a tag, outside any quoted value
};

// The place of position `at` of the template's first `at` characters.
PlaceholderPlace placeholder_place(const char16_t* text, uint32_t at);

} // namespace quil
