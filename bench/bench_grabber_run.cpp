// The feed grabber over a page of real shape: about 1 MB of Python's
// documentation pages (python3-doc) run together, or, where the package is
// missing, paragraphs of the same shape. Goals: the filter in under 20 ms,
// a script looping 100 times over the page in under 50 ms.
#include "core/text/text_boundary.h"
#include "markup/html_dtd.h"
#include "services/news/grabber_channel.h"
#include "services/news/html_filter.h"
#include "services/news/news_grabber.h"
#include "services/news/script_interpreter.h"
#include "services/web_connector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quil;

// Both benchmarks work on the same text, prepared before their timed loops: page_of_one_megabyte
// joins whole files until 2^20 bytes are reached, and utf16_page converts the result. One
// benchmark sends the page through HtmlFilter into a new output string each time. The other parses
// a small script into a grabber's channel and lets ScriptInterpreter run it over a new copy of the
// page.
std::string page_of_one_megabyte()
{
    std::string page;
    std::vector<std::filesystem::path> files;
    // With an error code the iterator over a missing folder is simply empty instead of throwing,
    // which leads to the paragraphs below.
    std::error_code ec;
    for (const auto& e :
        std::filesystem::directory_iterator("/usr/share/doc/python3-doc/html/library", ec))
        if (e.path().extension() == ".html")
            files.push_back(e.path());
    // A directory is listed in no fixed order; sorting makes each run pick the same pages.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        if (page.size() >= (1u << 20))
            break;
        std::ifstream in(f, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        page += s.str();
    }
    // This also fills up the rest when the documentation pages come to less than the target.
    while (page.size() < (1u << 20))
        page += "<p>A paragraph with <b>bold</b>, <a href=\"x.html#y\">a link</a> and "
                "<code>code</code>, running on for a line.</p>\n";
    return page;
}

String utf16_page(const std::string& bytes)
{
    String text(bytes.c_str(), CODEPAGE_UTF8);
    (void)text.to_utf16();
    text.select_all();
    return text;
}

void BM_FilterOneMegabytePage(benchmark::State& state)
{
    // The DTD is built once, outside the loop, so only its use is timed.
    BookHtmlDtd dtd(false);
    dtd.build();
    String text = utf16_page(page_of_one_megabyte());
    String words(u"");
    for (auto _ : state) {
        String out;
        HtmlFilter::apply(
            &text, nullptr, out, &words, 0, nullptr, 0, String(u"http://h.test/"), &dtd);
        benchmark::DoNotOptimize(out);
    }
    // UTF-16 takes two bytes a unit, so halving counts units: 2,097,152 bytes are reported as
    // 1,048,576, which for ASCII equals the size of the source.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.byte_length() / 2));
}
BENCHMARK(BM_FilterOneMegabytePage)->Unit(benchmark::kMillisecond);

void BM_InterpreterLoopOfHundredOverOneMegabyte(benchmark::State& state)
{
    WebConnector web;
    NewsGrabber grabber(&web, nullptr, nullptr);
    GrabberChannel& channel = grabber.channel(0);
    String page = utf16_page(page_of_one_megabyte());
    // The begin and end markers are themselves tags, so they are escaped to stand as text inside
    // the script's own markup.
    String script(u"<feedharbor-config><enews><list action=\"iterate\" max=\"100\">"
                  u"<p action=\"extract\"><begin>&lt;p&gt;</begin><end>&lt;/p&gt;</end></p>"
                  u"</list></enews></feedharbor-config>");
    for (auto _ : state) {
        // One channel serves all iterations, so each resets it and parses the script again; both
        // are part of the measured time.
        channel.reset();
        channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
        // The parser gets a copy, so the script stays as it was for the next iteration.
        String s = script;
        (void)channel.script.parse(s);
        TextScanner text;
        // Assigning through the String base replaces the scanner's text alone; selection and
        // cursor are then set for the new text.
        static_cast<String&>(text) = page;
        text.select_all();
        text.set_cursor(NO_POSITION, 1);
        ScriptInterpreter interpreter(channel);
        interpreter.run_from(text, ScriptContext {}, String(u"http://h.test/"));
        benchmark::DoNotOptimize(channel.page(0));
    }
}
BENCHMARK(BM_InterpreterLoopOfHundredOverOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
