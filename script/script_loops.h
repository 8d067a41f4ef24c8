// Hot loops in register form. A loop whose words only do number arithmetic
// and comparisons on names, members of engine-made objects and calls of small
// functions that only use their own parameters is compiled once per program
// into instructions on typed registers (unboxed numbers). While it runs no
// other code runs, so nothing can look at the variables it holds in
// registers: they are read from their objects when the loop is entered and
// written back when it hands back to the interpreter (a jump out of the loop,
// or a step budget that might run out within the next iteration), which then
// goes on at exactly the word the loop stopped at, with the same step count.
#pragma once

#include <cstdint>
#include <vector>

#include "script/property_object.h"
#include "script/script_program.h"

namespace quil {

// How a run enters a loop: at the target of the backward jump at jump_pc.
struct LoopEntry {
    ScriptHeap& heap;
    const ScriptProgram& program;
    const std::vector<ScriptValue>& chain; // the frame's scope chain
    int32_t jump_pc;
    int32_t target;
    int32_t frame_end;
    int32_t line;
    uint64_t steps;
    uint64_t step_limit; // the run ends when steps exceed it
    bool may_call; // one more script call stays within the depth bound
    const ScriptObject* math = nullptr; // the engine's Math object
};

enum LoopTag : int32_t { LOOP_INT = 0, LOOP_NUMBER = 1, LOOP_BOOLEAN = 2 };

// Where the loop handed back and what its last statement kept.
struct LoopExit {
    int32_t pc = 0;
    uint64_t steps = 0;
    int32_t line = 0;
    // KEPT_NOTHING: the result register stays as it was; KEPT_CLEARED: a call's return emptied it.
    enum Kept { KEPT_NOTHING, KEPT_MEMBER, KEPT_VALUE, KEPT_CLEARED } kept = KEPT_NOTHING;
    PropertyObject* kept_object = nullptr; // KEPT_MEMBER: the member meant
    int32_t kept_index = -1;
    ScriptValue kept_keeper
        = SCRIPT_NONE; // KEPT_MEMBER: an owned value keeping the object alive, or none
    int32_t kept_tag = LOOP_INT; // KEPT_VALUE
    double kept_number = 0;
};

// A loop's state in the jump word's site hint.
constexpr uint32_t LOOP_UNTRIED = UINT32_MAX;
constexpr uint32_t LOOP_REJECTED = 0xFFFFFFFDu;

// Compiles the loop on first use (hint LOOP_UNTRIED) and runs it. -1: not
// entered, nothing changed (the hint may now be LOOP_REJECTED); otherwise the
// status of the write-back (0 or 1) with exit filled in.
int32_t run_compiled_loop(const LoopEntry& entry, uint32_t& hint, LoopExit& exit);

// A call of a script function in register form (its arguments all numbers):
// run to its end when it and everything it calls can run so, the budget and
// the depth bound allow all of it, and the names it calls by still hold the
// functions it was compiled with. Such functions change nothing but their
// own frames, so a call that would end the run (budget, depth) is simply
// not taken here: the interpreter then runs it and ends where it ends.
struct FunctionCall {
    ScriptHeap& heap;
    const ScriptProgram& program;
    const std::vector<ScriptValue>& chain; // the function object's scope chain
    int32_t function;
    const double* numbers; // the arguments
    const int32_t* tags; // LoopTag of each
    int32_t argc;
    uint64_t steps; // after the call word and its charge
    uint64_t step_limit;
    int32_t frames; // most nested calls it may make, the first one included (0: none)
};

// 1 when the call ran: result and steps (the count after its return) are
// set. 0 when it did not start; -1 when it stopped short, which only the
// budget, the depth bound or a very deep recursion makes it do: then the
// interpreter's run of the call ends the run where the budget or bound ends
// it, and another call in register form would only be given up again.
int32_t run_compiled_function(
    const FunctionCall& call, double& result, int32_t& tag, uint64_t& steps);

// Compiled loops of a program (its loop cache) and how often they ran, for tests.
size_t compiled_loop_count(const ScriptProgram& program);
size_t compiled_loop_entries(const ScriptProgram& program);
// Calls of functions run in register form from the interpreter.
size_t compiled_function_entries(const ScriptProgram& program);

} // namespace quil
