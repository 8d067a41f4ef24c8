// Paging speed of the page formatter over a 2 MB book (an uncompressed
// UTF-8 book opened as the reader opens one), with the real fonts on
// 1920 x 1080 pages of a 16-pixel face: the book opened and its first page
// laid out; one page forward, averaged over the whole book; one page
// backward, averaged from the last page to the first after the book was
// paged forward once; one page forward with the page in two columns or in
// newspaper columns; and 1,000 pages forward from the first, laid out only
// and, over a book of real text, laid out and drawn as the reader shows them.
#include "bench/bench_book.h"
#include "bench/bench_page_book.h"
#include "bookfile/display_params.h"
#include "testsupport/book_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quil;

constexpr size_t BOOK_BYTES = 2u * 1024 * 1024;
constexpr int32_t W = 1920, H = 1080;

const std::vector<uint8_t>& book_image()
{
    static const std::vector<uint8_t> image = [] {
        test::BookBuilder b;
        b.spec.encoding = CODEPAGE_UTF8;
        b.text = bench::xhtml_book(BOOK_BYTES);
        return b.image().build();
    }();
    return image;
}

// The book opened and its formatter started on the first page.
struct OpenBook : bench::PageBook {
    explicit OpenBook(int32_t width = W, int32_t height = H)
        : PageBook(book_image(), width, height)
    {
    }
};

// The book opened outside the timing, or the benchmark skipped.
std::unique_ptr<OpenBook> open_untimed(
    benchmark::State& state, int32_t width = W, int32_t height = H)
{
    state.PauseTiming();
    auto book = std::make_unique<OpenBook>(width, height);
    if (!book->ok || !book->lay_out()) {
        state.SkipWithError("the book does not open");
        book.reset();
    }
    state.ResumeTiming();
    return book;
}

void per_page(benchmark::State& state, int64_t pages)
{
    state.SetItemsProcessed(pages);
    state.counters["per page"] = benchmark::Counter(
        double(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OpenToFirstPage(benchmark::State& state)
{
    book_image();
    for (auto _ : state) {
        OpenBook book;
        if (!book.ok || !book.lay_out()) {
            state.SkipWithError("the book does not open");
            return;
        }
    }
}
BENCHMARK(BM_OpenToFirstPage)->Unit(benchmark::kMillisecond);

void BM_PageForward(benchmark::State& state)
{
    int64_t pages = 0;
    for (auto _ : state) {
        auto book = open_untimed(state);
        if (!book)
            return;
        while (book->turn(MOVE_NEXT))
            ++pages;
    }
    per_page(state, pages);
}
BENCHMARK(BM_PageForward)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PageBackward(benchmark::State& state)
{
    int64_t pages = 0;
    for (auto _ : state) {
        auto book = open_untimed(state);
        if (!book)
            return;
        state.PauseTiming();
        while (book->turn(MOVE_NEXT)) { }
        state.ResumeTiming();
        while (book->turn(MOVE_PREVIOUS))
            ++pages;
    }
    per_page(state, pages);
}
BENCHMARK(BM_PageBackward)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One page forward over the whole book with the page in columns: two pages
// side by side, or newspaper columns (four on these pages).
void BM_PageForwardInColumns(benchmark::State& state)
{
    int64_t pages = 0;
    for (auto _ : state) {
        auto book = open_untimed(state);
        if (!book)
            return;
        state.PauseTiming();
        book->f().set_columns(2);
        book->f().set_newspaper_columns(state.range(0) == PAGE_ARRANGEMENT_NEWSPAPER);
        book->f().relayout();
        const bool laid_out = book->lay_out();
        state.counters["columns"] = double(book->f().column_count());
        state.ResumeTiming();
        if (!laid_out) {
            state.SkipWithError("the first page does not lay out in columns");
            return;
        }
        while (book->turn(MOVE_NEXT))
            ++pages;
    }
    per_page(state, pages);
}
BENCHMARK(BM_PageForwardInColumns)
    ->Arg(PAGE_ARRANGEMENT_TWO_PAGES)
    ->Arg(PAGE_ARRANGEMENT_NEWSPAPER)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Pages of 480 x 360, so that the book holds over 1,000 of them.
void BM_ThousandPagesForward(benchmark::State& state)
{
    int64_t pages = 0;
    for (auto _ : state) {
        auto book = open_untimed(state, 480, 360);
        if (!book)
            return;
        for (int n = 0; n < 1000 && book->f().move(MOVE_NEXT); ++n)
            ++pages;
    }
    state.counters["pages"] = double(pages);
    if (pages < 1000)
        state.SkipWithError("the book holds fewer than 1,000 pages");
}
BENCHMARK(BM_ThousandPagesForward)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The render path: 1,000 pages of 480 x 360 of a 2 MB book of real text,
// each laid out and drawn into the window as the reader shows the page it
// turns to.
void BM_ThousandPagesRendered(benchmark::State& state)
{
    int64_t pages = 0;
    bench::real_text_book(BOOK_BYTES);
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<bench::PageBook>(bench::real_text_book(BOOK_BYTES), 480, 360);
        const bool ok = book->ok && book->renderer.draw_current();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the book does not open");
            return;
        }
        for (int n = 0; n < 1000 && book->f().move(MOVE_NEXT) && book->renderer.draw_current(); ++n)
            ++pages;
    }
    state.counters["pages"] = double(pages);
    if (pages < 1000)
        state.SkipWithError("the book holds fewer than 1,000 pages");
}
BENCHMARK(BM_ThousandPagesRendered)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
