// Fuzz target: the prolog probes that decide a file's encoding.
#include "fuzz/fuzz_markup_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::String text = quil::fuzz::markup_text(data, size);
    quil::MarkupDocument doc;
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_XML_PROLOG);
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_XML_PROLOG_ENCODING);
    return 0;
}
