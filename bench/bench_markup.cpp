// Speed of the markup subsystem on an 8 MB XHTML book made here: parsing in
// XML mode and in HTML mode with the element table, writing it back to a
// string, and a path query over it; libxml2 reads the same bytes for
// comparison (xmlReadMemory, htmlReadMemory).
#include <benchmark/benchmark.h>

#include <string>

#include "markup/html_dtd.h"
#include "markup/markup_document.h"
#include "markup/markup_query.h"
#include "markup/markup_writer.h"

#ifdef QUIL_BENCH_LIBXML2
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#endif

namespace {

const std::string& book()
{
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Book</title>"
                        "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                        "charset=utf-8\"/></head><body>\n";
        for (int chapter = 0; s.size() < 8u * 1024 * 1024; ++chapter) {
            s += "<div class=\"chapter\" id=\"c" + std::to_string(chapter) + "\"><h2>Chapter "
                + std::to_string(chapter) + "</h2>\n";
            for (int p = 0; p < 40; ++p) {
                s += "<p class=\"body\">It was the best of times, it was the <i>worst</i> of "
                     "times; "
                     "&amp; the age of <b>wisdom</b>, it was the age of foolishness &#8212; "
                     "<a href=\"#n"
                    + std::to_string(p) + "\">note</a> and <span style=\"x\">more</span>.</p>\n";
            }
            s += "<img src=\"i.gif\" alt=\"\"/><hr/></div>\n";
        }
        s += "</body></html>\n";
        return s;
    }();
    return text;
}

// One parse before timing, so that no benchmark pays for the first growth
// of the process heap.
void warm_up()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    quil::String t;
    t.assign(book().data(), uint32_t(book().size()), quil::CODEPAGE_UTF8);
    t.select_all();
    for (int i = 0; i < 2; ++i) {
        quil::MarkupDocument doc;
        t.set_cursor(quil::NO_POSITION, 1);
        doc.parse(t);
    }
}

quil::String book_text()
{
    warm_up();
    quil::String t;
    t.assign(book().data(), uint32_t(book().size()), quil::CODEPAGE_UTF8);
    t.select_all();
    t.set_cursor(quil::NO_POSITION, 1);
    return t;
}

void BM_ParseXml(benchmark::State& state)
{
    quil::String text = book_text();
    for (auto _ : state) {
        quil::MarkupDocument doc;
        text.set_cursor(quil::NO_POSITION, 1);
        doc.parse(text);
        benchmark::DoNotOptimize(doc.node_count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_ParseXml)->Unit(benchmark::kMillisecond);

void BM_ParseHtml(benchmark::State& state)
{
    quil::BookHtmlDtd dtd(true);
    dtd.build();
    quil::String text = book_text();
    for (auto _ : state) {
        quil::MarkupDocument doc;
        doc.set_dtd(&dtd);
        text.set_cursor(quil::NO_POSITION, 1);
        doc.parse(text);
        benchmark::DoNotOptimize(doc.node_count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_ParseHtml)->Unit(benchmark::kMillisecond);

void BM_SerialiseToString(benchmark::State& state)
{
    quil::String text = book_text();
    quil::MarkupDocument doc;
    doc.parse(text);
    quil::String header;
    for (auto _ : state) {
        quil::String out;
        doc.save_to_string(out, 0, quil::CODEPAGE_UTF8, header);
        benchmark::DoNotOptimize(out.byte_length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_SerialiseToString)->Unit(benchmark::kMillisecond);

void BM_Query(benchmark::State& state)
{
    quil::String text = book_text();
    quil::MarkupDocument doc;
    doc.parse(text);
    quil::String path("//div[@class='chapter']/p/a/@href", quil::CODEPAGE_UTF8);
    path.select_all();
    size_t found = 0;
    for (auto _ : state) {
        quil::GrowArray<uint32_t> out;
        quil::markup_select(doc, path, 0, out);
        found = out.count();
        benchmark::DoNotOptimize(found);
    }
    state.counters["nodes"] = double(found);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond);

#ifdef QUIL_BENCH_LIBXML2
void BM_Libxml2Xml(benchmark::State& state)
{
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(book().data(), int(book().size()), "book.xhtml", nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_Libxml2Xml)->Unit(benchmark::kMillisecond);

void BM_Libxml2Html(benchmark::State& state)
{
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(book().data(), int(book().size()), "book.html", nullptr,
            HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_Libxml2Html)->Unit(benchmark::kMillisecond);
#endif

} // namespace
