// Fuzz target: HTML through the element table (with and without implied
// containers) and the head-reading modes.
#include "fuzz/fuzz_markup_common.h"

// The two element tables are built on the first run and kept for the life of the process, so later
// inputs pay only for parsing. One document then takes the same text four times, and the table is
// removed before the two head modes, which run without one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quil::BookHtmlDtd* implying = [] {
        auto* d = new quil::BookHtmlDtd(true);
        d->build();
        return d;
    }();
    static quil::StandardHtmlDtd* plain = [] {
        auto* d = new quil::StandardHtmlDtd(false);
        d->build();
        return d;
    }();
    quil::String text = quil::fuzz::markup_text(data, size);
    quil::MarkupDocument doc;
    doc.set_dtd(implying);
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_XML);
    doc.set_dtd(plain);
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_XML);
    doc.set_dtd(nullptr);
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_HTML_HEAD);
    quil::fuzz::parse_and_check(doc, text, quil::PARSE_HTML_HEAD_CHARSET);
    return 0;
}
