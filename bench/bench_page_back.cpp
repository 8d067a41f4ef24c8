// Paging back and to the last page in long books of real text: the licence
// texts of /usr/share/common-licenses as paragraphs and the word lists of
// /usr/share/dict as paragraphs of words, in turn until the book is as long
// as asked (an uncompressed UTF-8 book opened as the reader opens one), with
// the real fonts on 1920 x 1080 pages of a 16-pixel face.
//
// Each case opens the book afresh (untimed), makes its jump and then times
// every press on its own: "Last page" with the page count unknown in a 3 MB
// book; Page Up after a jump (End, go to page, a contents link, a search
// hit) in a 10 MB book; Page Up far back after 600 pages paged forward,
// and 200 times from the end. The counters give the mean and the
// slowest press; layout only, the pages are not drawn.
#include "bench/bench_page_book.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace quil;
using bench::PageBook;

constexpr size_t MB = 1024 * 1024;

// The book opened (the time is the presses' alone), or the benchmark
// skipped.
std::unique_ptr<PageBook> open_book(benchmark::State& state, size_t bytes)
{
    auto book = std::make_unique<PageBook>(bytes);
    if (!book->ok || !book->lay_out()) {
        state.SkipWithError("the book does not open");
        book.reset();
    }
    return book;
}

// Times the presses one by one; the iteration's time is theirs. The
// processor time of the slowest press is counted too: on a busy machine a
// press may wait for a processor longer than it works.
struct Presses {
    double total = 0, slowest = 0, iteration = 0, slowest_cpu = 0;
    int64_t count = 0;

    template <typename Press> bool time(Press press)
    {
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = press();
        const double s
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
        total += s;
        iteration += s;
        slowest = std::max(slowest, s);
        slowest_cpu = std::max(slowest_cpu, cpu);
        ++count;
        return ok;
    }
    // Page Up n times; false (the benchmark skipped) when one fails.
    bool page_up(benchmark::State& state, PageBook& book, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (!time([&] { return book.turn(MOVE_PREVIOUS); })) {
                state.SkipWithError("Page Up failed");
                return false;
            }
        }
        end_iteration(state);
        return true;
    }
    void end_iteration(benchmark::State& state)
    {
        state.SetIterationTime(iteration);
        iteration = 0;
    }
    void report(benchmark::State& state) const
    {
        state.counters["presses"] = double(count);
        state.counters["mean ms"] = count ? total * 1000 / double(count) : 0;
        state.counters["slowest ms"] = slowest * 1000;
        state.counters["slowest cpu ms"] = slowest_cpu * 1000;
    }
};

void BM_LastPageWithTheCountUnknown(benchmark::State& state)
{
    Presses presses;
    for (auto _ : state) {
        auto book = open_book(state, size_t(state.range(0)) * MB);
        if (!book)
            return;
        if (!presses.time([&] { return book->f().go_to_page(-1) && book->lay_out(); })) {
            state.SkipWithError("the last page is not shown");
            return;
        }
        state.counters["pages"] = double(book->f().page_count());
        presses.end_iteration(state);
    }
    presses.report(state);
}
BENCHMARK(BM_LastPageWithTheCountUnknown)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

enum Jump { JUMP_END, JUMP_PAGE, JUMP_CONTENTS, JUMP_SEARCH_HIT };

// A jump, then Page Up twenty times.
void BM_PageUpAfterAJump(benchmark::State& state)
{
    Presses presses;
    for (auto _ : state) {
        auto book = open_book(state, 10 * MB);
        if (!book)
            return;
        PageFormatter& f = book->f();
        // Places near the end, where a replay from the first page costs most.
        const uint32_t length = f.total_length();
        bool jumped = false;
        switch (state.range(0)) {
        case JUMP_END:
            jumped = f.go_to_page(-1);
            break;
        case JUMP_PAGE:
            jumped = f.go_to_page(f.page_count() * 9 / 10);
            break;
        case JUMP_CONTENTS:
            jumped = f.go_to_offset(length / 10 * 9);
            break;
        case JUMP_SEARCH_HIT:
            jumped = f.go_to_offset_in_page(length / 20 * 17);
            break;
        }
        if (!jumped || !book->lay_out()) {
            state.SkipWithError("the jump failed");
            return;
        }
        if (!presses.page_up(state, *book, 20))
            return;
    }
    presses.report(state);
}
BENCHMARK(BM_PageUpAfterAJump)
    ->ArgName("jump")
    ->Arg(JUMP_END)
    ->Arg(JUMP_PAGE)
    ->Arg(JUMP_CONTENTS)
    ->Arg(JUMP_SEARCH_HIT)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

enum Walk { AFTER_PAGING_FORWARD, FROM_THE_END };

// Page Up a long way: back over 300 of 600 pages paged forward from the
// first (most long out of the record cache), or 200 times from the last
// page found with the count unknown.
void BM_PageUpALongWay(benchmark::State& state)
{
    Presses presses;
    const bool forward = state.range(0) == AFTER_PAGING_FORWARD;
    for (auto _ : state) {
        auto book = open_book(state, 10 * MB);
        if (!book)
            return;
        bool ready = true;
        for (int i = 0; forward && ready && i < 600; ++i)
            ready = book->turn(MOVE_NEXT);
        if (!forward)
            ready = book->f().go_to_page(-1) && book->lay_out();
        if (!ready) {
            state.SkipWithError("the book does not page so far");
            return;
        }
        if (!presses.page_up(state, *book, forward ? 300 : 200))
            return;
    }
    presses.report(state);
}
BENCHMARK(BM_PageUpALongWay)
    ->ArgName("walk")
    ->Arg(AFTER_PAGING_FORWARD)
    ->Arg(FROM_THE_END)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
