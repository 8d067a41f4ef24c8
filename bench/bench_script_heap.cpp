// The script heap's collection of unreachable groups, on heaps of the shape
// page scripts leave: many objects reached from the window (a page's data,
// each entry with a closure over its own scope), and beside them groups
// that hold only one another. A collection walks every object value, so its
// time per object bounds what closing a book, or a run that grew the heap,
// costs the reader.
#include <benchmark/benchmark.h>

#include <string>

#include "script/script_engine.h"

using namespace quil;

namespace {

// The page's data: n entries reached from the global object, each an object
// whose closure holds the call that made it.
const char KEPT[]
    = "function entry(i) { var o = new Object(); o.i = i; function get() { return o; }"
      " o.get = get; return o; } var data = new Object(); var i = 0;"
      " for (i = 0; i < count; i++) { data[i] = entry(i); }";
// A thousand pairs of objects, each holding the other, that nothing reaches
// (too few for the end of the run to collect them itself).
const char LOST[] = "var k = 0; for (k = 0; k < 1000; k++) { var a = new Object();"
                    " var b = new Object(); a.b = b; b.a = a; } a = 0; b = 0;";

struct PageHeap {
    ScriptHeap heap;
    ScriptEngine engine;
    ScriptValue global = SCRIPT_NONE;
    ScriptStack scope {heap};

    bool start()
    {
        if (engine.init_globals(heap, global, nullptr))
            return false;
        scope.push(global, true);
        engine.limits().max_steps = 0;
        return true;
    }
    bool run(const std::string& text)
    {
        std::u16string u(text.begin(), text.end());
        ScriptProgramRef p = ScriptProgram::make();
        ScriptCompileError ce;
        ScriptError err;
        return compile_script(ScriptText(u), *p, ce)
            && engine.run(heap, *p, scope, global, nullptr, nullptr, err) == 0;
    }
    ~PageHeap()
    {
        scope.release_all();
        heap.release(global);
    }
};

void BM_CollectAHeapThatKeepsItsData(benchmark::State& state)
{
    PageHeap page;
    const std::string count = "var count = " + std::to_string(state.range(0)) + ";";
    if (!page.start() || !page.run(count + KEPT)) {
        state.SkipWithError("script");
        return;
    }
    (void)page.heap.collect_cycles();
    const uint32_t objects = page.heap.live_count(SV_OBJECT);
    for (auto _ : state)
        benchmark::DoNotOptimize(page.heap.collect_cycles());
    state.counters["object_values"] = double(objects);
    state.counters["ns_per_object_value"] = benchmark::Counter(double(state.iterations()) * objects,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectAHeapThatKeepsItsData)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

void BM_CollectLostGroupsBesideKeptData(benchmark::State& state)
{
    PageHeap page;
    const std::string count = "var count = " + std::to_string(state.range(0)) + ";";
    if (!page.start() || !page.run(count + KEPT)) {
        state.SkipWithError("script");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool built = page.run(LOST);
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError("script");
            break;
        }
        benchmark::DoNotOptimize(page.heap.collect_cycles());
    }
}
BENCHMARK(BM_CollectLostGroupsBesideKeptData)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
