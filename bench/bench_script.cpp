// The script engine against two reference JavaScript interpreters (mujs and
// duktape) on the same scripts: arithmetic loops, string building, property
// access and function calls, and programs of the shapes page scripts have. Each iteration compiles
// nothing: programs are compiled once and run; the reference engines evaluate a function made once.
#include <benchmark/benchmark.h>

#include <duktape.h>
#include <mujs.h>

#include <string>

#include "script/script_engine.h"

using namespace quil;

namespace {

// Each body is run as the function `work`, called once per iteration.
struct Script {
    const char* name;
    const char* body;
    int statements; // simple statements executed per run, for ns/statement
    double expected; // what `work` returns: every engine must really compute it
};

const Script SCRIPTS[] = {
    {"arithmetic", "var s = 0; for (var i = 0; i < 1000; i++) { s = s + i * 2 - 1; } return s;",
        3000, 998000},
    {"strings", "var t = ''; for (var i = 0; i < 200; i++) { t = t + 'ab'; } return t.length;", 600,
        400},
    {"properties",
        "var o = new Object(); o.a = 1; o.b = 2; for (var i = 0; i < 500; i++) { o.a = o.a + o.b; "
        "} return o.a;",
        1500, 1001},
    {"calls",
        "function f(x) { return x + 1; } var s = 0; for (var i = 0; i < 500; i++) { s = f(s); } "
        "return s;",
        2000, 500},
    // Shapes of real page scripts: recursion, methods that update `this`,
    // texts built from numbers, Math in nested loops, and objects used as an
    // array (a sieve) and as a map (a word count) with thousands of members.
    {"recursion",
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } return fib(18);",
        33437, 2584},
    {"methods",
        "function Counter() { this.n = 0; this.step = 2; this.add = counter_add; }"
        " function counter_add(k) { this.n = this.n + k * this.step; return this.n; }"
        " var c = new Counter(); for (var i = 0; i < 500; i++) { c.add(i); } return c.n;",
        2500, 249500},
    {"string_numbers",
        "var t = ''; for (var i = 0; i < 300; i++) { t = t + i + ','; } return t.length;", 900,
        1090},
    {"math_loops",
        "var s = 0; for (var i = 0; i < 30; i++) { for (var j = 0; j < 30; j++) {"
        " s = s + Math.floor(Math.sqrt(i * j)) + Math.abs(i - j); } } return s;",
        3600, 19939},
    {"sieve_object",
        "var o = new Object(); var n = 5000; for (var i = 2; i < n; i++) { o[i] = true; }"
        " var c = 0; for (var i = 2; i < n; i++) { if (o[i]) { c++;"
        " for (var j = i * i; j < n; j = j + i) { o[j] = false; } } } return c;",
        37000, 669},
    {"word_count",
        "var text = ''; for (var i = 0; i < 2000; i++) { text = text + 'w' + (i * 7919 % 500) + ' "
        "'; }"
        " var counts = new Object(); for (var k = 0; k < 500; k++) { counts['w' + k] = 0; }"
        " var p = 0; var n = text.length; while (p < n) { var q = text.indexOf(' ', p);"
        " var w = text.substring(p, q); counts[w] = counts[w] + 1; p = q + 1; }"
        " return counts['w7'] + counts['w499'];",
        16500, 8},
};

std::string define(const Script& s)
{
    return std::string("function work() { ") + s.body + " }";
}

void bench_ours(benchmark::State& state, const Script* s)
{
    ScriptHeap heap;
    ScriptEngine engine;
    ScriptValue global = SCRIPT_NONE;
    if (engine.init_globals(heap, global, nullptr)) {
        state.SkipWithError("globals");
        return;
    }
    ScriptStack scope(heap);
    scope.push(global, true);
    std::string text = define(*s) + " r = work();";
    std::u16string u(text.begin(), text.end());
    ScriptProgramRef p = ScriptProgram::make();
    ScriptCompileError ce;
    if (!compile_script(ScriptText(u), *p, ce)) {
        state.SkipWithError("compile");
        return;
    }
    {
        // The result of one run, read back from the global r.
        ScriptError err;
        int32_t ran = engine.run(heap, *p, scope, global, nullptr, nullptr, err);
        ScriptObject* g = heap.object_at(global).object;
        MemberRef r;
        ScriptStatus st;
        g->resolve_member(st, MemberName::from_text(ScriptText(u"r")), r, false);
        ScriptValue v = SCRIPT_NONE;
        if (st.ok())
            g->get_value(st, r, heap, v, SV_ANY);
        double d = 0;
        if (ran || !st.ok() || heap.to_number(v, d) || d != s->expected)
            state.SkipWithError("wrong result"); // the timed loop below then does not run
        if (v != SCRIPT_NONE && value_kind(v) <= SV_STRING)
            heap.release(v);
    }
    for (auto _ : state) {
        ScriptError err;
        if (engine.run(heap, *p, scope, global, nullptr, nullptr, err)) {
            state.SkipWithError("run");
            break;
        }
    }
    state.counters["ns_per_statement"]
        = benchmark::Counter(double(state.iterations()) * s->statements,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    p.reset();
    scope.release_all();
    heap.release(global);
}

void bench_mujs(benchmark::State& state, const Script* s)
{
    js_State* J = js_newstate(nullptr, nullptr, 0);
    js_dostring(J, define(*s).c_str());
    js_getglobal(J, "work");
    js_pushundefined(J);
    if (js_pcall(J, 0) || js_tonumber(J, -1) != s->expected) {
        state.SkipWithError("wrong result");
        js_freestate(J);
        return;
    }
    js_pop(J, 1);
    for (auto _ : state) {
        js_getglobal(J, "work");
        js_pushundefined(J);
        if (js_pcall(J, 0)) {
            state.SkipWithError("run");
            break;
        }
        js_pop(J, 1);
    }
    state.counters["ns_per_statement"]
        = benchmark::Counter(double(state.iterations()) * s->statements,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    js_freestate(J);
}

void bench_duktape(benchmark::State& state, const Script* s)
{
    duk_context* ctx = duk_create_heap_default();
    duk_peval_string_noresult(ctx, define(*s).c_str());
    duk_get_global_string(ctx, "work");
    if (duk_pcall(ctx, 0) != 0 || duk_get_number(ctx, -1) != s->expected) {
        state.SkipWithError("wrong result");
        duk_destroy_heap(ctx);
        return;
    }
    duk_pop(ctx);
    for (auto _ : state) {
        duk_get_global_string(ctx, "work");
        if (duk_pcall(ctx, 0) != 0) {
            state.SkipWithError("run");
            break;
        }
        duk_pop(ctx);
    }
    state.counters["ns_per_statement"]
        = benchmark::Counter(double(state.iterations()) * s->statements,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    duk_destroy_heap(ctx);
}

struct Register {
    Register()
    {
        for (const Script& s : SCRIPTS) {
            benchmark::RegisterBenchmark(
                (std::string("script/ours/") + s.name).c_str(), bench_ours, &s);
            benchmark::RegisterBenchmark(
                (std::string("script/mujs/") + s.name).c_str(), bench_mujs, &s);
            benchmark::RegisterBenchmark(
                (std::string("script/duktape/") + s.name).c_str(), bench_duktape, &s);
        }
    }
} g_register;

} // namespace
