// Compiles arbitrary text as a script and runs it with the engine's bounds on
// (step budget, call depth, heap pool limit): no input may crash or hang it,
// and the interpreter's direct path must end every run as its general step does.
// Input bytes are taken as UTF-8-ish: each byte becomes one UTF-16 unit, and
// a 0xC0-0xFF byte pair combines into one unit above U+007F.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/script_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size > 1 << 16)
        return 0;
    std::u16string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0xC0 && i + 1 < size) {
            text += char16_t((data[i] & 0x3F) << 8 | data[i + 1]);
            ++i;
        } else {
            text += char16_t(data[i]);
        }
    }
    // Each text runs twice, on the interpreter's direct path and on its general
    // step alone: both must end alike (status, line, steps, result, values left).
    std::string outcome[2];
    ScriptProgram* program = new ScriptProgram();
    ScriptCompileError error;
    bool compiled = compile_script(ScriptText(text), *program, error);
    for (int pass = 0; pass < 2 && compiled; ++pass) {
        ScriptHeap heap;
        heap.set_pool_limit(1 << 16);
        ScriptEngine engine;
        engine.limits().max_steps = 200000;
        engine.limits().max_depth = 200;
        engine.set_direct_path(pass == 0);
        ScriptValue global = SCRIPT_NONE;
        if (engine.init_globals(heap, global, nullptr))
            return 0;
        {
            ScriptStack scope(heap);
            scope.push(global, true);
            ScriptValue result = SCRIPT_NONE;
            ScriptError run_error;
            uint64_t steps = 0;
            {
                ScriptRun run(heap);
                int32_t st = engine.start(run, scope, *program, global, nullptr);
                if (!st) {
                    bool finished = false;
                    engine.execute(run, finished);
                } else {
                    run.status = st;
                }
                steps = run.steps;
                engine.finish_run(run, run_error, &result);
            }
            std::string& o = outcome[pass];
            o = std::to_string(run_error.status) + " " + std::to_string(run_error.line) + " " + std::to_string(steps);
            if (result != SCRIPT_NONE) {
                ScriptText t;
                int32_t st = heap.dereference(result);
                if (!st) st = heap.to_text(result, t);
                o += " " + std::to_string(st) + ":" + std::to_string(t.size());
                if (result != SCRIPT_NONE && value_kind(result) <= SV_STRING)
                    heap.release(result);
            }
            scope.release_all();
        }
        heap.release(global);
        for (int32_t kind : {SV_BOOLEAN, SV_NUMBER, SV_OBJECT, SV_INTEGER, SV_STRING})
            outcome[pass] += " " + std::to_string(heap.live_count(kind));
    }
    // A run stopped by the pool bound may stop a little later on the direct
    // path (it makes fewer values): only other outcomes must match.
    bool bounded = outcome[0].rfind("1 ", 0) == 0 || outcome[1].rfind("1 ", 0) == 0;
    if (compiled && !bounded && outcome[0] != outcome[1])
        __builtin_trap();
    if (compiled) {
        // The stored form of every compiled program loads back.
        std::vector<uint8_t> bytes;
        if (program->write_stored(bytes, 65002)) {
            ScriptProgram* again = new ScriptProgram();
            ScriptProgramLoader loader;
            if (loader.feed(*again, bytes.data(), bytes.size(), 65002) || !loader.finished())
                __builtin_trap();
            again->release();
        }
    }
    program->release();
    return 0;
}
