// Shared driver of the markup fuzz targets: the first input byte chooses
// the text's unit kind and tag, the rest is the markup. Every parse must
// finish and leave a node table that passes its own structure check.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/string.h"
#include "markup/html_dtd.h"
#include "markup/markup_document.h"
#include "markup/markup_writer.h"

namespace quil::fuzz {

inline String markup_text(const uint8_t* data, size_t size)
{
    String text;
    uint8_t choice = size ? data[0] : 0;
    const uint8_t* body = size ? data + 1 : data;
    uint32_t n = size ? uint32_t(size - 1) : 0;
    if (choice & 1) {
        text.assign(body, n & ~1u, CODEPAGE_UTF16);
    } else {
        static const int32_t tags[] = {CODEPAGE_UTF8, CODEPAGE_UNKNOWN, 1252, 932};
        text.assign(body, n, tags[(choice >> 1) & 3]);
    }
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    return text;
}

// Parses in a mode (calling again while a token-wise mode reads pieces),
// then checks, writes and clears the document.
inline void parse_and_check(MarkupDocument& doc, String& text, int32_t mode)
{
    doc.set_parse_mode(mode);
    text.set_cursor(NO_POSITION, 1);
    for (uint32_t guard = 0; guard <= text.byte_length() + 2; ++guard) {
        if (doc.parse(text) || (mode != PARSE_INCREMENTAL && mode != PARSE_SINGLE_TAG))
            break;
        if (guard == text.byte_length() + 2)
            std::abort(); // token-wise parsing must make progress
    }
    doc.status().clear();
    doc.check_structure();
    if (!doc.ok())
        std::abort();
    String out;
    doc.save_to_string(out, WRITE_CLOSE_EMPTY | WRITE_COLLAPSE_SPACE, -1, String());
    doc.reset();
}

} // namespace quil::fuzz
