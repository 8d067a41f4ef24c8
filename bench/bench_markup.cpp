// Speed of the markup subsystem on an 8 MB XHTML book made here: parsing in
// XML mode and in HTML mode with the element table, writing it back to a
// string, and a path query over it; libxml2 (xmlReadMemory, htmlReadMemory)
// and pugixml read the same bytes for comparison. Memory: the peak of the
// heap while 10 MB of nested elements, flat elements or attributes are
// parsed and held, counted by this program's own malloc (every allocation of
// the three parsers goes through it), reported as the counter peak_MB.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "bench/bench_book.h"
#include "markup/html_dtd.h"
#include "markup/markup_document.h"
#include "markup/markup_query.h"
#include "markup/markup_writer.h"

#ifdef QUIL_BENCH_LIBXML2
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#endif
#ifdef QUIL_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include <malloc.h>

// ---- the heap counter: glibc's allocator underneath, live bytes counted ----

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
// Both counters are constant-initialised, so allocations made by other static constructors before
// main are counted correctly.
std::atomic<int64_t> g_live {0};
std::atomic<int64_t> g_peak {0};

// Counts the usable size of a block, not the size asked for, because free is given only the
// pointer and must subtract the same number.
void count_in(void* p)
{
    if (!p)
        return;
    // fetch_add returns the value before the addition, so the size is added once more to get the
    // new total: 1000 live bytes and a block of 24 give 1024.
    int64_t now = g_live.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) { }
}
// Must run before the block is released, since its size is read from the block itself.
void count_out(void* p)
{
    if (p)
        g_live.fetch_sub(int64_t(malloc_usable_size(p)));
}
} // namespace

extern "C" {
// Defining these names here replaces the C library's allocator for the whole program. They call
// the __libc_ entry points because a call to malloc would come back to this function.
void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    count_in(p);
    return p;
}
void* calloc(size_t n, size_t m)
{
    void* p = __libc_calloc(n, m);
    count_in(p);
    return p;
}
void* realloc(void* old, size_t n)
{
    // Counted out first, as the old pointer may no longer be valid after the call.
    count_out(old);
    void* p = __libc_realloc(old, n);
    // On null with n above zero the old block is still alive and is counted in again; on null with
    // n zero it has been freed, so nothing is added.
    count_in(p ? p : (n ? old : nullptr));
    return p;
}
void free(void* p)
{
    count_out(p);
    __libc_free(p);
}
void* memalign(size_t a, size_t n)
{
    void* p = __libc_memalign(a, n);
    count_in(p);
    return p;
}
void* aligned_alloc(size_t a, size_t n)
{
    // Goes through the memalign above, which does the counting; counting here too would enter the
    // block twice.
    return memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n)
{
    *out = memalign(a, n);
    return *out ? 0 : 12; // ENOMEM
}
}

namespace {

// Peak heap growth in MB from here on. The blocks that markup documents
// keep for reuse are freed first, so that a parse pays for all it holds.
struct PeakMeter {
    int64_t base;
    // The comma operator frees the spare blocks before the live bytes are read, so base excludes
    // them.
    PeakMeter()
        : base((quil::markup_release_spare_blocks(), g_live.load()))
    {
        // Lowers the peak left by earlier work, which would otherwise hide a smaller one.
        g_peak.store(base);
    }
    // Growth over base, not the whole heap: 50 MB live at the start and a peak of 170 MB give 120.
    double megabytes() const { return double(g_peak.load() - base) / (1024.0 * 1024.0); }
};

const std::string& book()
{
    static const std::string text = quil::bench::xhtml_book(8u * 1024 * 1024);
    return text;
}

// One parse before timing, so that no benchmark pays for the first growth
// of the process heap.
void warm_up()
{
    static bool done = false;
    if (done)
        return;
    // Set before the parses, so that later calls return at once.
    done = true;
    quil::String t;
    t.assign(book().data(), uint32_t(book().size()), quil::CODEPAGE_UTF8);
    t.select_all();
    for (int i = 0; i < 2; ++i) {
        quil::MarkupDocument doc;
        // The same text is parsed twice, so its cursor is set anew before each parse.
        t.set_cursor(quil::NO_POSITION, 1);
        doc.parse(t);
    }
}

// Returns the book with its selection and cursor set for a parse, so callers that parse once need
// no set-up of their own.
quil::String book_text()
{
    warm_up();
    quil::String t;
    t.assign(book().data(), uint32_t(book().size()), quil::CODEPAGE_UTF8);
    t.select_all();
    t.set_cursor(quil::NO_POSITION, 1);
    return t;
}

// The document is made and destroyed inside the loop, so the time covers freeing the tree as well
// as building it.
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
    // Built once outside the loop, and declared before the documents that are given a pointer to
    // it, so it outlives them.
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

// The book is parsed once, untimed; each iteration writes into a new string, so growing the output
// is part of the cost. The rate is reckoned on the bytes of the source book, not on those written.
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
    // Selects the href attributes of links that are direct children of a paragraph directly inside
    // a chapter div, with the div at any depth.
    quil::String path("//div[@class='chapter']/p/a/@href", quil::CODEPAGE_UTF8);
    path.select_all();
    size_t found = 0;
    for (auto _ : state) {
        quil::GrowArray<uint32_t> out;
        if (quil::markup_select(doc, path, 0, out) != 0)
            state.SkipWithError("query failed");
        found = out.count();
        benchmark::DoNotOptimize(found);
    }
    state.counters["nodes"] = double(found);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond);

// ---- memory: 10 MB of nested elements, flat elements and attributes ----

enum Shape { NESTED, FLAT, ATTRIBUTES };

// Each shape is generated on its first request and kept; a string that is not empty marks it as
// done. Callers fetch it before they make a PeakMeter, so the input itself is not counted as
// growth.
const std::string& shaped(int shape)
{
    static std::string texts[3];
    std::string& s = texts[shape];
    if (!s.empty())
        return s;
    const size_t size = 10u * 1024 * 1024;
    if (shape == NESTED) {
        // An opening and a closing tag take 3 + 4 = 7 bytes, so 10,485,760 bytes give 1,497,965
        // levels of nesting.
        size_t n = size / 7;
        s.reserve(size + 16);
        for (size_t i = 0; i < n; ++i)
            s += "<a>";
        for (size_t i = 0; i < n; ++i)
            s += "</a>";
    } else {
        s = "<r>";
        // Stops at the first element that reaches the size, so the text overshoots by less than
        // one element and the closing tag.
        while (s.size() < size)
            s += shape == FLAT ? "<a>x</a>" : "<a x=\"1\" y=\"2\" z=\"3\"/>";
        s += "</r>";
    }
    return s;
}

void BM_PeakQuil(benchmark::State& state)
{
    const std::string& input = shaped(int(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        PeakMeter meter;
        {
            quil::String t;
            // Made after the meter, so whatever the string allocates is part of the peak.
            t.assign(input.data(), uint32_t(input.size()), quil::CODEPAGE_UTF8);
            t.select_all();
            t.set_cursor(quil::NO_POSITION, 1);
            quil::MarkupDocument doc;
            doc.parse(t);
            benchmark::DoNotOptimize(doc.node_count());
            // Taken while the text and the document are still held. Both are gone before the next
            // iteration sets its base, and the figure reported is that of the last iteration.
            peak = meter.megabytes();
        }
    }
    state.counters["peak_MB"] = peak;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_PeakQuil)
    ->Arg(NESTED)
    ->Arg(FLAT)
    ->Arg(ATTRIBUTES)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

#ifdef QUIL_BENCH_LIBXML2
void BM_PeakLibxml2(benchmark::State& state)
{
    const std::string& input = shaped(int(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        PeakMeter meter;
        // Past 256 levels libxml2 stops unless told the input is huge.
        xmlDocPtr doc = xmlReadMemory(input.data(), int(input.size()), "shaped.xml", nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
        benchmark::DoNotOptimize(doc);
        peak = meter.megabytes();
        xmlFreeDoc(doc);
    }
    state.counters["peak_MB"] = peak;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_PeakLibxml2)
    ->Arg(NESTED)
    ->Arg(FLAT)
    ->Arg(ATTRIBUTES)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
#endif

#ifdef QUIL_BENCH_PUGIXML
void BM_PeakPugixml(benchmark::State& state)
{
    const std::string& input = shaped(int(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        PeakMeter meter;
        {
            pugi::xml_document doc;
            // load_buffer works on a private copy of the input, so that copy is part of the peak.
            pugi::xml_parse_result r = doc.load_buffer(input.data(), input.size());
            benchmark::DoNotOptimize(r);
            peak = meter.megabytes();
        }
    }
    state.counters["peak_MB"] = peak;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_PeakPugixml)
    ->Arg(NESTED)
    ->Arg(FLAT)
    ->Arg(ATTRIBUTES)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_PugixmlXml(benchmark::State& state)
{
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_buffer(book().data(), book().size());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_PugixmlXml)->Unit(benchmark::kMillisecond);
#endif

#ifdef QUIL_BENCH_LIBXML2
void BM_Libxml2Xml(benchmark::State& state)
{
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(book().data(), int(book().size()), "book.xhtml", nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(doc);
        // Freed inside the timed loop, to match the documents of the other parsers, which are
        // destroyed there too.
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
        // An HTML tree is the same structure as an XML one in libxml2, so the same call frees it.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book().size()));
}
BENCHMARK(BM_Libxml2Html)->Unit(benchmark::kMillisecond);
#endif

} // namespace
