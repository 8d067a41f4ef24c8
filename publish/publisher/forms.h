// Forms of a compile: the record of the form being read with its controls,
// named uniquely in the book and written into the special table at the
// form's end, where the reader finds every form and control by name
// (forms.cpp, which also holds the source compiler's form handlers). The
// publisher keeps at most one open form; everything runs on its thread.
//
//   FormRecord form;                 // filled from the "form" tag
//   publisher.begin_form(form);      // named, made the open form
//   publisher.add_form_control(c);   // each control inside it
//   publisher.end_form(position);    // written into the special table
#pragma once

#include "core/text/string.h"
#include "publish/publisher/link_fixups.h"

#include <cstdint>
#include <vector>

namespace quil {

class IndexRecordWriter;

// Conditions of the compiler's form handlers.
constexpr int32_t SRC_COND_CONTROL_VALUE = 86;
constexpr int32_t SRC_COND_SELECT_MULTIPLE = 87;
constexpr int32_t SRC_COND_FORM_NAMELESS = 95;
constexpr int32_t SRC_COND_CONTROL_NAMELESS = 96;
// Conditions of the publisher.
constexpr int32_t PUB_COND_FORM_OPEN = 94;
constexpr int32_t PUB_COND_CONTROL_OUTSIDE = 97;
constexpr int32_t PUB_COND_FORM_END = 98;
constexpr int32_t PUB_COND_FORM_NAME_TAKEN = 100;

// Kinds of form controls.
constexpr int32_t CONTROL_TEXT = 2;
constexpr int32_t CONTROL_CHECKBOX = 4;
constexpr int32_t CONTROL_FILE = 5;
constexpr int32_t CONTROL_BUTTON_INPUT = 6;
constexpr int32_t CONTROL_HIDDEN = 7;
constexpr int32_t CONTROL_RESET = 8;
constexpr int32_t CONTROL_SUBMIT = 9;
constexpr int32_t CONTROL_IMAGE = 10;
constexpr int32_t CONTROL_RADIO = 11;
constexpr int32_t CONTROL_SELECT = 12;
constexpr int32_t CONTROL_TEXTAREA = 13;
constexpr int32_t CONTROL_BUTTON = 14;

// Special-table tag words of forms and controls (value count x 256 + tag).
constexpr uint32_t FORM_TAG_RANGE = 518;
constexpr uint32_t FORM_TAG_KIND = 257;
constexpr uint32_t FORM_TAG_TEXT = 779;
constexpr uint32_t FORM_TAG_FLAG = 519;
constexpr uint32_t FORM_TAG_POSITION = 258;
constexpr uint32_t FORM_TAG_FORM = 277;
constexpr uint32_t FORM_TAG_CONTROL = 278;

// The codes that say which text or flag a tag-11 or tag-7 entry holds.
constexpr uint32_t FORM_TEXT_ACTION = 0;
constexpr uint32_t FORM_TEXT_ENCTYPE = 1;
constexpr uint32_t FORM_TEXT_METHOD = 2;
constexpr uint32_t FORM_TEXT_VALUE = 3;
constexpr uint32_t FORM_FLAG_CHECKED = 5;
constexpr uint32_t FORM_FLAG_SELECTED = 6;
constexpr uint32_t FORM_FLAG_AUTO_SUBMIT = 7;
constexpr uint32_t FORM_TEXT_ONSUBMIT = 8;
constexpr uint32_t FORM_FLAG_PERSISTENT = 9;

// Names tried before a form is left without one.
constexpr int32_t FORM_NAME_TRIES = 1000;

struct FormControlRecord : LinkFixup {
    int32_t kind = 0;
    String name;
    String value;
    int32_t checked = 0;
    int32_t selected = 0;

    FormControlRecord()
        : name(u"")
        , value(u"")
    {
    }
};

struct FormRecord : LinkFixup {
    int32_t end = -1;
    uint8_t auto_submit = 0;
    uint8_t persistent = 0;
    String name, action, method, enctype, onsubmit;
    std::vector<FormControlRecord> controls;

    FormRecord() { reset(); }
    // Flags cleared, position and end -1, the texts emptied, no controls.
    void reset();
    // The fields of other; its controls move here.
    void take(FormRecord& other);

    // The name entered as a key of the table; true when it was new.
    bool claim_name(IndexRecordWriter& table);
    // Up to 1000 generated names, the counter plus 1 in base 36 and
    // "__form", the counter counting each; true with the first the table
    // takes as new, false (the name emptied) when none was.
    bool make_unique_name(IndexRecordWriter& table, uint32_t& counter);
    // The form's entries, then each control's, in the table's order; false
    // when an entry could not be stored (the rest are still written).
    bool write_to_table(IndexRecordWriter& table) const;
};

} // namespace quil
