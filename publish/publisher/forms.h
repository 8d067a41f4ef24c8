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
#include "database/form_entries.h"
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

// Special-table tag words of forms and controls.
constexpr uint32_t FORM_WORD_RANGE = 2 * 256 + FORM_TAG_RANGE;
constexpr uint32_t FORM_WORD_KIND = 256 + FORM_TAG_KIND;
constexpr uint32_t FORM_WORD_TEXT = 3 * 256 + FORM_TAG_TEXTS;
constexpr uint32_t FORM_WORD_FLAG = 2 * 256 + FORM_TAG_FLAGS;
constexpr uint32_t FORM_WORD_POSITION = 256 + FORM_TAG_POSITION;
constexpr uint32_t FORM_WORD_FORM = 256 + FORM_TAG_FORM;
constexpr uint32_t FORM_WORD_CONTROL = 256 + FORM_TAG_CONTROL;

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
