// Fuzz target: single-tag and incremental parsing, called until they read
// nothing more; the incremental run captures the elements "p" and "item".
#include "fuzz/fuzz_markup_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::String text = quil::fuzz::markup_text(data, size);
    quil::MarkupDocument doc;
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_SINGLE_TAG);
    doc.set_parse_mode(quil::PARSE_INCREMENTAL);
    quil::String p("p", quil::CODEPAGE_UTF8), item("item", quil::CODEPAGE_UTF8);
    p.select_all();
    item.select_all();
    if (!doc.add_capture_name(p) || !doc.add_capture_name(item))
        return 0;
    text.set_cursor(quil::NO_POSITION, 1);
    for (uint32_t guard = 0; guard <= text.byte_length() + 2; ++guard) {
        if (doc.parse(text))
            break;
        if (guard == text.byte_length() + 2)
            std::abort();
    }
    doc.status().clear();
    doc.check_structure();
    if (!doc.ok())
        std::abort();
    return 0;
}
