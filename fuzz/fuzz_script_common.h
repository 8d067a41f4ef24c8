// Shared by the script fuzz targets: runs a program on a fresh heap with the
// engine's bounds on, on the interpreter's direct path (with or without its
// loops in register form) or on its general step alone, and sums up how the
// run ended.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_engine.h"

namespace quil::fuzz {

// Status, line, steps, the result's conversion and the values left per kind.
enum class RunPath { general, direct, direct_without_loops };

// The bounds of a run: tight ones (a small heap) for comparing the paths on
// many inputs, or the engine's own, under which page scripts run.
struct RunBounds {
    uint64_t max_steps;
    int32_t max_depth;
    uint32_t pool_limit;
    static RunBounds tight(uint64_t max_steps, int32_t max_depth)
    {
        return {max_steps, max_depth, 1u << 16};
    }
    static RunBounds engine_defaults()
    {
        ScriptLimits limits;
        return {limits.max_steps, limits.max_depth, 0};
    }
};

inline std::string script_run_outcome(ScriptProgram& program, RunPath path, const RunBounds& bounds)
{
    ScriptHeap heap;
    if (bounds.pool_limit)
        heap.set_pool_limit(bounds.pool_limit);
    ScriptEngine engine;
    engine.limits().max_steps = bounds.max_steps;
    engine.limits().max_depth = bounds.max_depth;
    engine.set_direct_path(path != RunPath::general);
    engine.set_compiled_loops(path == RunPath::direct);
    ScriptValue global = SCRIPT_NONE;
    if (engine.init_globals(heap, global, nullptr))
        return "globals";
    std::string o;
    {
        ScriptStack scope(heap);
        scope.push(global, true);
        ScriptValue result = SCRIPT_NONE;
        ScriptError run_error;
        uint64_t steps = 0;
        {
            ScriptRun run(heap);
            int32_t st = engine.start(run, scope, program, global, nullptr);
            if (!st) {
                bool finished = false;
                engine.execute(run, finished);
            } else {
                run.status = st;
            }
            steps = run.steps;
            engine.finish_run(run, run_error, &result);
        }
        o = std::to_string(run_error.status) + " " + std::to_string(run_error.line) + " "
            + std::to_string(steps);
        if (result != SCRIPT_NONE) {
            ScriptText t;
            int32_t st = heap.dereference(result);
            if (!st)
                st = heap.to_text(result, t);
            o += " " + std::to_string(st) + ":" + std::to_string(t.size());
            if (result != SCRIPT_NONE && value_kind(result) <= SV_STRING)
                heap.release(result);
        }
        scope.release_all();
    }
    heap.release(global);
    for (int32_t kind : {SV_BOOLEAN, SV_NUMBER, SV_OBJECT, SV_INTEGER, SV_STRING})
        o += " " + std::to_string(heap.live_count(kind));
    return o;
}

// Every path must end a run alike. A run stopped by the pool bound may stop a
// little later on the direct path (it makes fewer values): only other
// outcomes must match.
inline void check_every_path(ScriptProgram& program, uint64_t max_steps, int32_t max_depth)
{
    RunBounds bounds = RunBounds::tight(max_steps, max_depth);
    std::string general = script_run_outcome(program, RunPath::general, bounds);
    for (RunPath path : {RunPath::direct, RunPath::direct_without_loops}) {
        std::string direct = script_run_outcome(program, path, bounds);
        bool bounded = direct.rfind("1 ", 0) == 0 || general.rfind("1 ", 0) == 0;
        if (!bounded && direct != general)
            __builtin_trap();
    }
}

} // namespace quil::fuzz
