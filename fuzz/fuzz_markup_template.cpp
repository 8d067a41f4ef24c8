// Fuzz target: XSL template reading and the style-sheet encoding probe.
#include "fuzz/fuzz_markup_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::String text = quil::fuzz::markup_text(data, size);
    quil::MarkupDocument doc;
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_XSL_TEMPLATE);
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_XSL_ENCODING);
    return 0;
}
