// Server pages: a page that queries a 5,000-word dictionary and lists 1,000
// of its rows in a table, opened from its link as the document manager
// opens one (translated, compiled, run, its document made) and laid out to
// its first page with the real fonts. The goal is under 10 ms from the
// link to the laid-out first page. A second benchmark measures the opening
// alone (translation, compilation and the run).
#include "bench/bench_tables.h"
#include "bookfile/open_record_database.h"
#include "browser/server_page_document.h"
#include "database/book_database.h"
#include "database/source_list_document.h"
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/tests/memory_source.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

constexpr uint32_t WORD_COUNT = 5000;
constexpr int32_t W = 1024, H = 768;

const char16_t PAGE[]
    = u"<%@Language=Javascript%><html><head><title>Words</title></head><body>\n"
      u"<h1>The first <%= Request('rows') %> words</h1>\n<table>\n"
      u"<% var rows = sql_execute('select * from words');\n"
      u"   var wanted = parseInt(Request('rows')); var n = 0; rows.MoveFirst();\n"
      u"   while (!rows.EOF && n < wanted) { %>"
      u"<tr><td><%= n + 1 %></td><td><%= Server.HTMLEncode(rows.orth) %></td></tr>\n"
      u"<%   rows.MoveNext(); n = n + 1; } %>"
      u"</table><p><%= n %> rows.</p></body></html>";

// The book that holds the page: its text and its dictionary table.
class WordBook : public PageDocument {
public:
    WordBook()
        : m_source(std::u16string(PAGE))
    {
        m_db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        m_table = bench::random_word_table(*m_db, WORD_COUNT);
        m_tables->add_data_source(m_table.get());
    }
    DocumentSource* source() override { return &m_source; }
    Ref<DataSource> open_part(const SharedWString& text, int32_t flag) override
    {
        return m_tables->open_part(text, flag);
    }
    uint32_t page_length() const { return uint32_t(std::size(PAGE) - 1); }

private:
    test::MemorySource m_source;
    std::unique_ptr<RecordDatabase> m_db;
    Ref<SourceListDocument> m_tables = Ref<SourceListDocument>::adopt(new SourceListDocument());
    Ref<BookDatabase> m_table;
};

struct Fixture {
    Ref<WordBook> book = Ref<WordBook>::adopt(new WordBook());
    DrawingSurfaceWindow window {nullptr, true};
    DrawingContextMeasuring measuring {window.root_widget()};
    ScriptReference reference {ScriptReference::PAGE_TEXT, 0, 0, book->page_length()};
    SharedWString link = SharedWString::from_bytes("words.asp?rows=1000", 19);

    Fixture() { window.create(nullptr, 0, 0, W, H, false); }
};

// How a page came out: its status, its length and the rows it wrote.
bool page_is_whole(ServerPageOpening& opening)
{
    if (opening.status || !opening.document)
        return false;
    DocumentSource& source = opening.document->page_source();
    return source.text_length() > 1000 * 20 && source.text_length() != UINT32_MAX;
}

void BM_ServerPageToFirstPage(benchmark::State& state)
{
    Fixture f;
    ServerPageCache cache;
    bool whole = true;
    for (auto _ : state) {
        ServerPageOpening opening = open_server_page(cache, f.link, f.book.get(), f.reference);
        whole = whole && page_is_whole(opening);
        if (!opening.document)
            break;
        ContentDocument* content = nullptr;
        PageFormatter* formatter = nullptr;
        if (!opening.document->make_formatter(&content, &formatter, 0)) {
            whole = false;
            break;
        }
        formatter->set_measuring_widget(&f.measuring);
        formatter->set_view_rect({0, 0, W, H});
        formatter->set_margins(40, 30, 40, 30, true);
        formatter->set_default_style(StyleContext().initial, 16);
        formatter->start();
        formatter->relayout();
        const uint32_t current = uint32_t(formatter->current_page_offset());
        benchmark::DoNotOptimize(formatter->ensure_next_record(current, LAYOUT_DISPLAY));
        opening.document->release_formatter(content, formatter);
    }
    if (!whole)
        state.SkipWithError("the page did not come out whole");
}
BENCHMARK(BM_ServerPageToFirstPage)->Unit(benchmark::kMillisecond);

void BM_ServerPageOpen(benchmark::State& state)
{
    Fixture f;
    ServerPageCache cache;
    bool whole = true;
    for (auto _ : state) {
        ServerPageOpening opening = open_server_page(cache, f.link, f.book.get(), f.reference);
        whole = whole && page_is_whole(opening);
        benchmark::DoNotOptimize(opening.document.get());
    }
    if (!whole)
        state.SkipWithError("the page did not come out whole");
}
BENCHMARK(BM_ServerPageOpen)->Unit(benchmark::kMillisecond);

} // namespace
