// Speed of the layout engine's input: the content document tokenising an
// 8 MB book to the end (the markup benchmark's book, and 8 MB of Debian's
// Python manual), read through the book reader (an uncompressed UTF-8 book,
// decoded window by window) and from text already decoded, beside libxml2's
// HTML push parser with empty handlers over the same bytes; a phrase search
// over a 10 MB book (and over the 8 MB of the manual's pages) with the
// markup and the plain scanner; and the text of a 2 MB book laid into lines
// with the real fonts, page after page of 1920 x 1080 with a 16-pixel face
// (about 1,000 pages), through the book reader and from text already
// decoded.
#include <benchmark/benchmark.h>

#include "bench/bench_book.h"
#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "layout/document_scanner.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "layout/tools/column_layout.h"
#include "testsupport/book_fixture.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quil;

constexpr size_t BOOK_BYTES = 8u * 1024 * 1024;
constexpr size_t SEARCH_BYTES = 10u * 1024 * 1024;

const std::string& synthetic_book()
{
    static const std::string text = bench::xhtml_book(BOOK_BYTES);
    return text;
}

// Python manual pages, whole, in name order, until 8 MB; none when the
// package is not installed.
const std::vector<std::string>& pages()
{
    static const std::vector<std::string> set = [] {
        std::vector<std::string> pages;
        std::error_code error;
        std::filesystem::path root("/usr/share/doc/python3-doc/html");
        auto options = std::filesystem::directory_options::follow_directory_symlink;
        for (auto it = std::filesystem::recursive_directory_iterator(root, options, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".html")
                pages.push_back(it->path().string());
        }
        std::sort(pages.begin(), pages.end());
        std::vector<std::string> texts;
        size_t total = 0;
        for (const std::string& p : pages) {
            std::ifstream in(p, std::ios::binary);
            texts.emplace_back(
                std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            total += texts.back().size();
            if (total >= BOOK_BYTES)
                break;
        }
        return texts;
    }();
    return set;
}

// The pages one after another, as one book of them holds them.
const std::string& page_set()
{
    static const std::string text = [] {
        std::string all;
        for (const std::string& p : pages())
            all += p;
        return all;
    }();
    return text;
}

const std::string& bytes_of(int64_t which)
{
    return which == 0 ? synthetic_book() : page_set();
}

// The documents libxml2 parses: the book, or each page on its own.
std::vector<const std::string*> documents_of(int64_t which)
{
    std::vector<const std::string*> out;
    if (which == 0)
        out.push_back(&synthetic_book());
    else
        for (const std::string& p : pages())
            out.push_back(&p);
    return out;
}

std::u16string decoded(const std::string& utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint8_t b = uint8_t(utf8[i]);
        uint32_t c = b;
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (n > 1) {
            c = b & (0x3F >> (n - 1));
            for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
                c = c << 6 | (uint8_t(utf8[i + k]) & 0x3F);
        }
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// An uncompressed UTF-8 book holding the text, opened as the reader opens one.
struct Book {
    std::vector<uint8_t> image;
    BookFileReader reader;
    bool opened = false;
    explicit Book(const std::string& text)
    {
        test::BookBuilder b;
        b.spec.encoding = CODEPAGE_UTF8;
        b.text = text;
        image = b.image().build();
        auto db = std::make_unique<PdbReader>();
        opened = db->open_memory(image.data(), image.size())
            && reader.open(std::move(db), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16)
                == BOOK_OK;
    }
};

uint64_t tokenise(DocumentSource& source)
{
    HtmlContentDocument doc;
    doc.set_inline_tables_only(false);
    doc.attach(&source, 0);
    doc.seek(0, false);
    uint64_t tokens = 0;
    for (;;) {
        int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind != CONTENT_AGAIN && ++tokens % 256 == 0)
            doc.release_buffers();
    }
    return tokens;
}

void BM_TokeniseBook(benchmark::State& state)
{
    const std::string& bytes = bytes_of(state.range(0));
    if (bytes.empty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    Book book(bytes);
    if (!book.opened) {
        state.SkipWithError("the book does not open");
        return;
    }
    uint64_t tokens = 0;
    for (auto _ : state)
        tokens = tokenise(book.reader);
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TokeniseBook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TokeniseDecoded(benchmark::State& state)
{
    const std::string& bytes = bytes_of(state.range(0));
    if (bytes.empty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    test::MemorySource source(decoded(bytes));
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenise(source));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TokeniseDecoded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A tag whose attribute value runs on for the given number of characters,
// read through windows of one character each: the time grows with the
// length, not with its square.
void BM_LongTokenOneCharacterWindows(benchmark::State& state)
{
    const size_t length = size_t(state.range(0));
    std::u16string text = u"<html><body><p title=\"";
    text.append(length, u'x');
    text.append(u"\">a</p>");
    test::MemorySource source(std::move(text), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenise(source));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_LongTokenOneCharacterWindows)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond);

uint64_t g_elements = 0;

void ignore_element(void*, const xmlChar*, const xmlChar**)
{
    ++g_elements;
}
void ignore_end(void*, const xmlChar*)
{
}
void ignore_characters(void*, const xmlChar*, int)
{
}

void BM_Libxml2HtmlPush(benchmark::State& state)
{
    const std::string& bytes = bytes_of(state.range(0));
    if (bytes.empty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    htmlSAXHandler sax {};
    sax.startElement = ignore_element;
    sax.endElement = ignore_end;
    sax.characters = ignore_characters;
    sax.ignorableWhitespace = ignore_characters;
    sax.cdataBlock = ignore_characters;
    constexpr size_t CHUNK = 64 * 1024;
    const std::vector<const std::string*> documents = documents_of(state.range(0));
    g_elements = 0;
    for (auto _ : state) {
        for (const std::string* document : documents) {
            htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(
                &sax, nullptr, nullptr, 0, "book.html", XML_CHAR_ENCODING_UTF8);
            htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
            const std::string& d = *document;
            for (size_t at = 0; at < d.size(); at += CHUNK)
                htmlParseChunk(ctxt, d.data() + at, int(std::min(CHUNK, d.size() - at)), 0);
            htmlParseChunk(ctxt, nullptr, 0, 1);
            htmlFreeParserCtxt(ctxt);
        }
    }
    state.counters["documents"] = double(documents.size());
    state.counters["elements"] = double(g_elements) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Libxml2HtmlPush)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole-book search for a phrase that is not there (every character is
// read), and for one that is found in every paragraph; the same for whole
// words only.
void phrase_search(
    benchmark::State& state, const std::string& text, const char16_t* phrase_text, bool whole)
{
    if (text.empty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    Book book(text);
    if (!book.opened) {
        state.SkipWithError("the book does not open");
        return;
    }
    const bool markup = state.range(0) != 0;
    SharedWString phrase(phrase_text);
    std::unique_ptr<DocumentScanner> scanner(make_document_scanner(markup, &book.reader));
    uint32_t found = 0;
    for (auto _ : state) {
        found = 0;
        int32_t mode = FIND_FROM_START;
        uint32_t from = 0;
        uint32_t to = UINT32_MAX;
        uint32_t end = 0;
        while (scanner->find(phrase, from, to, end, true, whole, mode)) {
            ++found;
            from = end;
        }
    }
    state.counters["found"] = double(found);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// Arguments: the markup scanner (1) or the plain one, the phrase present (1)
// or not.
void search_cases(benchmark::internal::Benchmark* b)
{
    b->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);
}

const std::string& search_book()
{
    static const std::string text = bench::xhtml_book(SEARCH_BYTES);
    return text;
}

const char16_t* book_phrase(const benchmark::State& state)
{
    return state.range(1) != 0 ? u"age of wisdom" : u"zebra crossing";
}

void BM_PhraseSearch(benchmark::State& state)
{
    phrase_search(state, search_book(), book_phrase(state), false);
}
BENCHMARK(BM_PhraseSearch)->Apply(search_cases);

void BM_WholeWordSearch(benchmark::State& state)
{
    phrase_search(state, search_book(), book_phrase(state), true);
}
BENCHMARK(BM_WholeWordSearch)->Apply(search_cases);

// The same over 8 MB of the Python manual's pages, for a name found on
// most of them.
void BM_PhraseSearchPages(benchmark::State& state)
{
    phrase_search(state, page_set(), state.range(1) != 0 ? u"Python" : u"zebra crossing", false);
}
BENCHMARK(BM_PhraseSearchPages)->Apply(search_cases);

constexpr size_t LAYOUT_BYTES = 2u * 1024 * 1024;

// A book laid into pages of a full-screen column; the source is read from
// the start on each pass.
void BM_LayoutBookIntoLines(benchmark::State& state)
{
    static const std::string text = bench::xhtml_book(LAYOUT_BYTES);
    const bool through_reader = state.range(0) != 0;
    Book book(text);
    if (!book.opened) {
        state.SkipWithError("the book does not open");
        return;
    }
    test::MemorySource decoded_source(decoded(text));
    DocumentSource& source = through_reader ? static_cast<DocumentSource&>(book.reader)
                                            : static_cast<DocumentSource&>(decoded_source);
    ColumnMeasure fonts(false);
    if (!fonts.measure()) {
        state.SkipWithError("the fonts cannot be measured");
        return;
    }
    uint64_t lines = 0;
    uint32_t pages = 0;
    for (auto _ : state) {
        // The lines are not read back: only the layout is timed.
        ColumnLayout layout(source, *fonts.measure());
        std::string error;
        bool more = true;
        for (pages = 0; more; ++pages) {
            if (!layout.next_column(1920, 1080, nullptr, more, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        lines = layout.lines_laid();
    }
    state.counters["lines"] = double(lines);
    state.counters["pages"] = double(pages);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LayoutBookIntoLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
