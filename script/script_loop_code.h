// The register form of compiled loops, shared by the loop compiler
// (script_loop_compiler.cpp), which makes it from a program's code words, and
// the register interpreter (script_loops.cpp), which runs it. Inside the
// script engine only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "script/script_loops.h"

namespace quil {

struct CompiledFunction;

namespace loop_code {

struct Reg {
    double d; // integers and booleans too (exact; an integer is never -0)
    int32_t tag; // LoopTag
    int32_t unused;
};

enum LoopOp : uint16_t {
    L_NOP,
    L_LINE,
    L_KEEP,
    L_MOV,
    L_ADD,
    L_SUB,
    L_MUL,
    L_DIV,
    L_MOD,
    L_EQ,
    L_NE,
    L_LT,
    L_LE,
    L_GT,
    L_GE,
    L_SEQ,
    L_SNE,
    L_AND,
    L_OR,
    L_NOT,
    L_NEG,
    L_STEP_OLD,
    L_STEP_NEW,
    // A Math function of numbers (d the function's atom): a = f(b, c).
    L_MATH,
    L_JUMP,
    L_JUMP_KEEP,
    L_LOOP,
    L_LOOP_KEEP,
    L_JF,
    L_JT,
    L_JNLT,
    L_JNLE,
    L_JNGT,
    L_JNGE,
    L_JLT,
    L_JLE,
    L_JGT,
    L_JGE,
    L_EXIT,
    // Calls of functions in register form (see CompiledFunction): L_CALL a
    // the result register, b where its argument registers start in the
    // caller's argument list, c the function called; L_RET b the value.
    L_CALL,
    L_RET,
    // Arithmetic passing its result to the next instruction in a machine
    // register (the accumulator) instead of a temporary: L_ACC + 5 * (op -
    // L_ADD) + form, forms: 0 registers -> accumulator, 1 accumulator and c ->
    // a, 2 accumulator and c -> accumulator, 3 b and accumulator -> a, 4 b and
    // accumulator -> accumulator.
    L_ACC,
    L_ACC_END = L_ACC + 25,
};

// Operands: a is the destination (a jump's target instruction, an exit's pc),
// b and c the sources; register operands become byte offsets into the
// register file once the loop is compiled. L_STEP_*: a the copy kept, b the register stepped, c the
// step. L_LOOP*: b the target's code position (a budget exit goes on there).
// Conditional jumps go on at d when not taken, counting extra words more (the
// words of unconditional jumps threaded through).
struct Ins {
    uint16_t op;
    uint16_t words; // code words this instruction stands for
    uint16_t extra = 0;
    int32_t a, b, c;
    int32_t keep; // L_*_KEEP and L_KEEP: the statement value kept
    int32_t d = -1;
};

inline Ins make_ins(uint16_t op, uint16_t words, int32_t a, int32_t b, int32_t c, int32_t keep)
{
    return Ins {op, words, 0, a, b, c, keep, -1};
}

// ROLE_MATH: a variable holding the engine's Math object, whose functions of numbers are computed
// at once.
enum Role : int32_t { ROLE_NONE, ROLE_NUMBER, ROLE_OBJECT, ROLE_CALLEE, ROLE_MATH };

// A name or an object's member the loop holds in a register.
struct Held {
    ScriptText name;
    bool written = false;
    int32_t reg = -1;
    uint32_t hint = UINT32_MAX;
    // At entry: the member of an object it is.
    PropertyObject* object = nullptr;
    int32_t index = -1;
};

struct Variable : Held {
    int32_t role = ROLE_NONE;
};

struct Member : Held {
    int32_t base = -1; // the variable holding the object
    int32_t role = ROLE_NONE; // ROLE_CALLEE: a method, the function it must hold
    int32_t function = -1;
};

// What a statement keeps: a variable's member, an object's member or a value;
// or nothing after a call (whose return took the run's result register).
struct Keep {
    int32_t kind; // 0 variable, 1 member, 2 register, 3 nothing
    int32_t which;
};

} // namespace loop_code

struct CompiledLoop {
    int32_t jump_pc = 0;
    int32_t frame_end = 0; // the frame it was compiled for ends there (its jumps stay inside)
    std::vector<loop_code::Ins> code;
    std::vector<loop_code::Reg>
        constants; // the register file's start (constants; the rest is filled at entry)
    std::vector<loop_code::Variable> variables;
    std::vector<loop_code::Member> members;
    std::vector<std::pair<int32_t, int32_t>> callees; // variable, function index
    std::vector<loop_code::Keep> keeps;
    std::vector<std::pair<int32_t, int32_t>> labels; // code position, instruction
    int32_t register_count = 0;
    uint64_t bound = 0; // most words between two budget checks
    bool method_calls = false; // calls of members put inline
    uint32_t misses = 0;
    std::vector<loop_code::Reg> registers;
};

// A whole function in register form: a body that only computes numbers from
// its parameters and variables and calls such functions (itself too) by names
// its scope chain holds. Each call gets a register frame of its own.
namespace loop_code {
// The caller of a function running in register form.
struct CallFrame {
    const CompiledFunction* function;
    const Ins* resume; // the caller's next instruction
    size_t base; // the caller's first register
    int32_t result; // the caller's register (offset) for the value
};
} // namespace loop_code

struct CompiledFunction {
    CompiledLoop body; // its code and constants (no variables or members of its own)
    int32_t index = -1;
    ScriptFunctionRange range;
    int32_t parameters = 0;
    std::vector<int32_t> arguments; // of its L_CALLs, register offsets in runs
    std::vector<int32_t> calls; // the functions it calls
    // The names by which it and every function it reaches call each other,
    // with the function each must hold (checked at every entry).
    std::vector<std::pair<ScriptText, int32_t>> names;
    std::vector<uint32_t> name_hints; // member positions to try first
};

struct ScriptLoopCache {
    std::vector<std::unique_ptr<CompiledLoop>> loops;
    size_t entries = 0; // runs of these loops in register form
    // By function index: its register form, or null; and whether one was tried.
    std::vector<std::unique_ptr<CompiledFunction>> functions;
    std::vector<uint8_t> function_tried;
    size_t function_entries = 0; // calls run in register form from outside
    // The frames of a run of functions in register form.
    std::vector<loop_code::Reg> call_registers;
    std::vector<loop_code::CallFrame> call_frames;
};

namespace loop_code {

// Integers, numbers and truths: what a loop holds in registers.
inline bool number_kind(int32_t k)
{
    return k == SV_INTEGER || k == SV_NUMBER || k == SV_BOOLEAN;
}

// Compiles the loop closed by the entry's backward jump into the program's
// loop cache; null when the loop cannot run in register form.
CompiledLoop* compile_loop(const LoopEntry& entry);

// The function a name of a scope chain holds, when it is one of this
// program with that same chain (so that the names it calls by resolve there
// too); -1 otherwise. hint: the member position to try first.
int32_t chain_function(ScriptHeap& heap, const ScriptProgram& program,
    const std::vector<ScriptValue>& chain, const ScriptText& name, uint32_t& hint);
bool same_chain(
    ScriptHeap& heap, const std::vector<ScriptValue>& a, const std::vector<ScriptValue>& b);

// Compiles the function (and every function it calls) into the program's
// cache for calls through the entry's chain (the function object's scope
// chain); null when it cannot run in register form.
CompiledFunction* compile_function(const LoopEntry& entry, int32_t function);

} // namespace loop_code

} // namespace quil
