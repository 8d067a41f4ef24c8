// Fuzz target: the parser's XML modes (plain XML and raw blocks).
#include "fuzz/fuzz_markup_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::String text = quil::fuzz::markup_text(data, size);
    quil::MarkupDocument doc;
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_XML);
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_RAW_BLOCKS);
    return 0;
}
