// Fuzz target: a fixed extraction script (markers, a loop, blocks, feed
// items, writes) interpreted over arbitrary page text, with a grabber whose
// jobs are queued but never run. Nothing may crash or hang, and the page
// written holds nothing that could run (aborts otherwise).
#include "core/text/text_boundary.h"
#include "fuzz/fuzz_markup_common.h"
#include "markup/markup_writer.h"
#include "services/news/grabber_channel.h"
#include "services/news/news_grabber.h"
#include "services/news/script_interpreter.h"
#include "services/web_connector.h"
#include "testsupport/safe_markup_check.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The markers are entity-escaped because the script is itself markup: a plain <title> inside begin
// would be read as another element of the script. The max values, 100 for the list and 5 for the
// feed items, are there to bound the work one input can cause.
const char16_t* SCRIPT = u"<feedharbor-config><enews>"
                         u"<title action=\"extract\"><begin>&lt;title&gt;</begin>"
                         u"<end>&lt;/title&gt;</end></title>"
                         u"<list action=\"iterate\" max=\"100\"><p action=\"extract\" "
                         u"html-filter=\"keep-tables lettrine\"><begin>&lt;p</begin>"
                         u"<end>&lt;/p&gt;</end></p></list>"
                         u"<b action=\"extract-blocks\" html-filter=\"no-tags\">"
                         u"<blocks>+div(0){-script(0){}}</blocks></b>"
                         u"<u action=\"extract-rss-url write\" max=\"5\"/>"
                         u"<g action=\"goto-top\"/><l action=\"extract-url\"/>"
                         u"<w action=\"write\"/></enews></feedharbor-config>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One connector serves all inputs of the process, while the grabber is built anew for each, so
    // its channel and pages do not carry over from one input to the next.
    static quil::WebConnector web;
    quil::NewsGrabber grabber(&web, nullptr, nullptr);
    quil::GrabberChannel& channel = grabber.channel(0);
    quil::String script(SCRIPT);
    channel.script.set_parse_mode(quil::PARSE_RAW_BLOCKS);
    (void)channel.script.parse(script);
    quil::TextScanner text;
    // The cast picks the assignment of the String base, which replaces the text alone. Selection
    // and cursor are therefore set afterwards, once the text has its final UTF-16 form.
    static_cast<quil::String&>(text) = quil::fuzz::markup_text(data, size);
    (void)text.to_utf16();
    text.select_all();
    text.set_cursor(quil::NO_POSITION, 1);
    quil::ScriptInterpreter interpreter(channel);
    interpreter.run_from(
        text, quil::ScriptContext {}, quil::String(u"http://h.test/"), nullptr, nullptr, true);
    // A run may leave no page, or a page without a document; there is then nothing to check and
    // the input passes.
    quil::OutputPage* page = channel.page(0);
    if (page && page->document) {
        quil::String out;
        page->document->save_to_string(out, quil::WRITE_SKIP_BLANK | quil::WRITE_UNWRAP,
            quil::CODEPAGE_UTF16, quil::String(u""));
        // The check reads the saved text, not the node tree, so it also covers what the writer
        // makes of the nodes. An empty answer means nothing was found.
        std::string problem = quil::test::unsafe_markup(quil::utf16_of(out));
        if (!problem.empty()) {
            std::fprintf(stderr, "interpreted page not safe: %s\n", problem.c_str());
            std::abort();
        }
    }
    return 0;
}
