// The entries of a book's special table that describe its forms, declared
// once for the book build that writes them and the reader that reads them.
// A form's entry, keyed by its name, holds kind 1, its text range, its
// texts (action, method, enctype, onsubmit) and its flags; a control's
// entry, keyed "form.control", holds its kind, position, value and
// settings and the number of its form's entry; an entry keyed by a
// control's position (decimal digits) names both.
#pragma once

#include <cstdint>

namespace quil {

// What an entry describes: kind 1 a form, 2 to 14 a control. Every input
// type the build does not list is a text (2); no control is stored as a
// password (3), which the reader still takes.
enum FormEntryKind : int32_t {
    CONTROL_NONE = 0,
    CONTROL_FORM = 1,
    CONTROL_TEXT = 2,
    CONTROL_PASSWORD = 3,
    CONTROL_CHECKBOX = 4,
    CONTROL_FILE = 5,
    CONTROL_BUTTON_INPUT = 6,
    CONTROL_HIDDEN = 7,
    CONTROL_RESET = 8,
    CONTROL_SUBMIT = 9,
    CONTROL_IMAGE = 10,
    CONTROL_RADIO = 11,
    CONTROL_SELECT = 12,
    CONTROL_TEXTAREA = 13,
    CONTROL_BUTTON = 14,
    CONTROL_LAST = 14,
};

// The tags of the entries (a tag word is the value count x 256 + the tag):
// the kind, a control's position, a form's range (start, end), the flags
// (pairs of code and value), the texts (groups of code, string-pool
// reference, byte length), the form's entry and the control's entry.
inline constexpr uint8_t FORM_TAG_KIND = 1, FORM_TAG_POSITION = 2, FORM_TAG_RANGE = 6,
                         FORM_TAG_FLAGS = 7, FORM_TAG_TEXTS = 11, FORM_TAG_FORM = 21,
                         FORM_TAG_CONTROL = 22;

// The codes that say which text or flag a tag-11 or tag-7 group holds.
inline constexpr uint32_t FORM_TEXT_ACTION = 0;
inline constexpr uint32_t FORM_TEXT_ENCTYPE = 1;
inline constexpr uint32_t FORM_TEXT_METHOD = 2;
inline constexpr uint32_t FORM_TEXT_VALUE = 3;
inline constexpr uint32_t FORM_FLAG_CHECKED = 5;
inline constexpr uint32_t FORM_FLAG_SELECTED = 6;
inline constexpr uint32_t FORM_FLAG_AUTO_SUBMIT = 7;
inline constexpr uint32_t FORM_TEXT_ONSUBMIT = 8;
inline constexpr uint32_t FORM_FLAG_PERSISTENT = 9;

} // namespace quil
