// Fuzz target: style sheets. The input is read as a style text (its first
// byte chooses UTF-8 or UTF-16) and as a style-sheet file's first bytes (the
// "@charset" rule), then cascaded over a small page whose elements match
// every selector kind, and turned into presentational markup.
#include <cstdlib>

#include "fuzz/fuzz_markup_common.h"
#include "markup/computed_style.h"
#include "markup/style_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::String css = quil::fuzz::markup_text(data, size);
    (void)quil::read_charset_rule(css);
    quil::StyleSheet sheet;
    if (!sheet.parse_text(css))
        std::abort(); // reading a style text always succeeds
    quil::MarkupDocument doc;
    quil::String page(
        "<html><body><p class=\"a\" id=\"b\" style=\"color: red\">x<span class=\"a\">y"
        "</span></p><a href=\"#\">z</a><h1 style=\"font-size: 2em\">t</h1>"
        "<table border=\"1\"><tr><td>c</td></tr></table></body></html>",
        quil::CODEPAGE_UTF8);
    page.select_all();
    page.set_cursor(quil::NO_POSITION, 1);
    doc.set_parse_mode(quil::PARSE_XML);
    doc.parse(page);
    // Element by element in document order, as the publisher runs it; a
    // style pushed for an element is popped after its subtree.
    for (uint32_t i = 1; i < doc.node_count(); ++i)
        if (doc.node_unchecked(i).kind == quil::NODE_ELEMENT)
            sheet.apply_to_element(doc, i);
    while (sheet.pop_style()) { }
    doc.status().clear();
    doc.check_structure();
    if (!doc.ok())
        std::abort();
    quil::String out;
    doc.save_to_string(out, quil::WRITE_CLOSE_EMPTY, -1, quil::String());
    return 0;
}
