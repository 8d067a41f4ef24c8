// Fuzz target: a fixed book template, using every instruction, rendered
// over arbitrary data text (the first byte picks its encoding). Rendering
// must end; when no element of the data is marked raw text, the output
// must hold no script, event attribute, frame, refresh, declaration or
// foreign-scheme reference (aborts otherwise).
#include "core/text/text_boundary.h"
#include "fuzz/fuzz_markup_common.h"
#include "services/news/book_template.h"
#include "testsupport/safe_markup_check.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The per-item instructions sit inside the for-each, so they run only when the data has an item
// element; the heading and the date lie outside it and need none.
const char TEMPLATE[]
    = "<xsl:stylesheet><html><body><h1><xsl:value-of select='//title' "
      "max-char='80'/></h1>"
      "<xsl:for-each select='//item' index='n'><div>"
      "<xsl:attribute name='title' select='title'/>"
      "<xsl:aname><xsl:value-of select='title' html-filter='no-tags'/></xsl:aname>"
      "<xsl:copy select='description' max-char='300'/><xsl:copy select='*[0]'/>"
      "<xsl:value-of select='description' max-char='50'/>"
      "<xsl:img select='image' select-log='@log'/><xsl:img/>"
      "<xsl:if-exist select='link'><xsl:ahref select='../item[#n]'>more"
      "</xsl:ahref></xsl:if-exist><xsl:if-not-exist select='link'>-"
      "</xsl:if-not-exist><xsl:context select='*'><xsl:value-of/></xsl:context>"
      "<xsl:value-of select='*[#random]'/><xsl:value-of select='@*'/>"
      "</div></xsl:for-each><xsl:date format='yyyy-MM-dd'/></body></html>"
      "</xsl:stylesheet>";

// One matching attribute anywhere in the document is enough, so a single mark turns off the output
// check for the whole input.
bool marks_raw_text(const quil::MarkupDocument& doc)
{
    for (uint32_t i = 1; i < doc.node_count(); ++i) {
        const quil::MarkupNode& n = doc.node_unchecked(i);
        if (n.kind == quil::NODE_ATTRIBUTE && doc.name_is(n, "content")
            && doc.value_is(n, "raw-text"))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept for the life of the process, so later inputs skip the load
    // but share the template's state.
    static quil::BookTemplate* tpl = [] {
        auto* t = new quil::BookTemplate;
        quil::String text;
        // sizeof counts the closing zero of the literal, which is not part of the text.
        text.assign(TEMPLATE, uint32_t(sizeof TEMPLATE - 1), quil::CODEPAGE_UTF8);
        // The template does not depend on the input, so a failed load stops the run at once;
        // returning would let every input pass without rendering anything.
        if (!t->load_text(text)) {
            std::fprintf(stderr, "the fixed template does not load: %d\n", t->error());
            std::abort();
        }
        return t;
    }();
    quil::String text = quil::fuzz::markup_text(data, size);
    quil::MarkupDocument source, out;
    source.set_parse_mode(quil::PARSE_XML);
    source.parse(text);
    // Clears what the previous input left in the shared template, counters included, so that a
    // failure can be repeated from its own input alone.
    tpl->clear();
    for (uint32_t i = 0; i < tpl->index_counters.count(); ++i)
        *tpl->index_counters.slot(i) = 0;
    tpl->render_node(source, out, 0, 0);
    quil::String html;
    out.save_to_string(html, 0, quil::CODEPAGE_UTF16, quil::String(u""));
    html.select_all();
    // The source is asked, not the output. Marked inputs have still been rendered and saved by
    // now, so they test for crashes and hangs.
    if (!marks_raw_text(source)) {
        std::string problem = quil::test::unsafe_markup(quil::utf16_of(html));
        if (!problem.empty()) {
            std::fprintf(stderr, "rendered output not safe: %s\n", problem.c_str());
            std::abort();
        }
    }
    return 0;
}
