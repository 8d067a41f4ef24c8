// The interpreter of compiled programs and the engine a host holds to run
// scripts: runs with frames on an explicit stack (a script call never recurses
// on the machine stack), suspend and resume, eval, globals and error reports.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "script/property_object.h"
#include "script/script_builtins.h"
#include "script/script_compiler.h"
#include "script/script_program.h"
#include "script/script_value.h"

namespace quil {

// The value stack of a run; host objects read their arguments from it.
class ScriptRunStack {
public:
    explicit ScriptRunStack(ScriptHeap& heap)
        : m_heap(heap)
    {
    }
    ~ScriptRunStack() { clear(); }
    ScriptHeap& heap() { return m_heap; }
    int32_t size() const { return int32_t(m_values.size()); }
    // The i-th (from 0) of the top argc values.
    ScriptValue argument(int32_t argc, int32_t i) const
    {
        return m_values[m_values.size() - size_t(argc) + size_t(i)];
    }
    ScriptValue top(int32_t from_top = 0) const
    {
        return m_values[m_values.size() - 1 - size_t(from_top)];
    }
    ScriptValue& top_ref(int32_t from_top = 0)
    {
        return m_values[m_values.size() - 1 - size_t(from_top)];
    }
    // Takes over a handle (no new reference).
    void push_owned(ScriptValue v) { m_values.push_back(v); }
    // Adds one reference.
    void push(ScriptValue v)
    {
        ScriptValue c = SCRIPT_NONE;
        if (v != SCRIPT_NONE)
            m_heap.add_reference(v, c);
        m_values.push_back(v == SCRIPT_NONE ? SCRIPT_NONE : c);
    }
    ScriptValue pop_owned()
    {
        ScriptValue v = m_values.back();
        m_values.pop_back();
        return v;
    }
    void pop(int32_t n)
    {
        for (int32_t i = 0; i < n && !m_values.empty(); ++i) {
            ScriptValue v = pop_owned();
            if (v != SCRIPT_NONE)
                m_heap.release(v);
        }
    }
    void clear() { pop(size()); }

private:
    ScriptHeap& m_heap;
    std::vector<ScriptValue> m_values;
};

struct ScriptFrame {
    ScriptProgramRef program;
    int32_t pc = 0;
    int32_t end = 0;
    int32_t argument_count = 0;
    bool keep_result = false;
    bool constructor = false;
    ScriptValue this_value = SCRIPT_NONE;
    std::vector<ScriptValue> scope; // counted handles, innermost last
    int32_t depth = 0;
    int32_t line = 0;
    ScriptText name;
};

struct ScriptError {
    int32_t status = 0;
    int32_t line = 0;
    ScriptText name;
    ScriptText detail;
    // The message as the user sees it.
    static ScriptText format(const ScriptError& error);
    // Its arguments: the status text and detail, the frame's name ("global
    // text" without one), the line in decimal.
    static void format_arguments(const ScriptError& error, ScriptText out[3]);
};

// Bounds of one run: outside input must not hang or exhaust the program.
// Each ends the run with status 14 (insufficient resources).
// The step budget counts instructions and the work they do beyond that
// (long texts, calls, new objects), so that its steps cost about the same time
// whatever a script does: 250 million steps take a few seconds of a page
// script's work, and a runaway script of any kind ends within about five.
struct ScriptLimits {
    uint64_t max_steps = 250000000; // steps per run (0: no bound)
    int32_t max_depth = 400; // nested script calls
};

// Holds an engine to the default step and depth bounds, for as long as it
// lives, wherever the engine was told to run without them: code that
// comes from pages never runs unbounded. The engine's own limits come back
// afterwards.
class ScriptBoundedLimits {
public:
    explicit ScriptBoundedLimits(ScriptLimits& limits)
        : m_limits(limits)
        , m_kept(limits)
    {
        const ScriptLimits bounded;
        if (limits.max_steps == 0)
            limits.max_steps = bounded.max_steps;
        if (limits.max_depth <= 0)
            limits.max_depth = bounded.max_depth;
    }
    ~ScriptBoundedLimits() { m_limits = m_kept; }
    ScriptBoundedLimits(const ScriptBoundedLimits&) = delete;
    ScriptBoundedLimits& operator=(const ScriptBoundedLimits&) = delete;

private:
    ScriptLimits& m_limits;
    ScriptLimits m_kept;
};

// What a call of a script function costs the step budget beyond its call
// word: its frame and activation object, and one step per declaration bound.
constexpr uint64_t SCRIPT_CALL_STEPS = 8;
inline uint64_t script_call_charge(const ScriptProgram& program, int32_t function)
{
    return SCRIPT_CALL_STEPS + program.declarations_of(function).size();
}
// A call of a host object's method and `new`, beyond their words.
constexpr uint64_t SCRIPT_HOST_CALL_STEPS = 8;
constexpr uint64_t SCRIPT_NEW_STEPS = 8;
// A member of a string value: the text is wrapped in a String object first.
constexpr uint64_t SCRIPT_STRING_MEMBER_STEPS = 4;
// eval compiles its text and runs it in a frame of its own.
constexpr uint64_t SCRIPT_EVAL_STEPS = 48;
// A function declared in a scope: a function object with its scope chain.
constexpr uint64_t SCRIPT_FUNCTION_STEPS = 16;

struct ScriptRun {
    explicit ScriptRun(ScriptHeap& h)
        : heap(h)
        , stack(h)
    {
    }
    ScriptHeap& heap;
    bool call_by_name = false;
    ScriptFrame frame;
    ScriptValue result = SCRIPT_NONE;
    ScriptRunStack stack;
    std::vector<ScriptFrame> saved;
    int32_t status = 0;
    ScriptError error;
    uint64_t steps = 0;
    bool finished = false;
    bool yielding = false; // a yield callback is given: one instruction per step
    std::vector<std::vector<ScriptValue>>
        spare_scopes; // room of ended frames' chains, for the next calls
};

// The reporter of run errors (the reader controller shows them).
class ScriptErrorReporter {
public:
    virtual ~ScriptErrorReporter() = default;
    virtual void show_error(const ScriptText& message) = 0;
};

// A script function: program, function index and the captured scope chain.
class ScriptFunctionObject : public ScriptObject {
public:
    ScriptFunctionObject(ScriptHeap& heap, const ScriptText& name, ScriptProgram* program,
        int32_t index, const std::vector<ScriptValue>& scope);
    ~ScriptFunctionObject() override;
    int32_t object_kind() const override { return SOK_FUNCTION; }
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    void visit_values(ScriptValueVisitor& visitor) override
    {
        for (ScriptValue& v : scope)
            visitor.visit(v);
    }
    // Declares the parameters in a new activation object and gives them the arguments.
    int32_t bind_arguments(PropertyObject& activation, ScriptRunStack& stack, int32_t argc);

    ScriptText name;
    ScriptProgramRef program;
    int32_t index;
    std::vector<ScriptValue> scope;

private:
    ScriptHeap& m_heap;
};

class ScriptEngine {
public:
    using YieldCallback = bool (*)(void* argument);

    ScriptEngine();
    ~ScriptEngine();

    void set_reporter(ScriptErrorReporter* reporter) { m_reporter = reporter; }
    ScriptErrorReporter* reporter() const { return m_reporter; }
    ScriptLimits& limits() { return m_limits; }
    // Runs without a yield callback take the interpreter's direct path
    // (on by default; off runs every instruction through the general step).
    void set_direct_path(bool on) { m_direct_path = on; }
    // The direct path runs hot number loops in register form (on by default).
    void set_compiled_loops(bool on) { m_compiled_loops = on; }
    ScriptMathObject& math() { return m_math; }

    [[nodiscard]] int32_t init_globals(ScriptHeap& heap, ScriptValue& global, ScriptObject* host);
    [[nodiscard]] int32_t start(ScriptRun& run, const ScriptStack& scope, ScriptProgram& program,
        ScriptValue this_value, const ScriptText* function_name);
    int32_t execute(
        ScriptRun& run, bool& finished, YieldCallback yield = nullptr, void* argument = nullptr);
    [[nodiscard]] int32_t resume(ScriptRun& run);
    void finish_run(ScriptRun& run, ScriptError& error, ScriptValue* result);
    [[nodiscard]] int32_t run(ScriptHeap& heap, ScriptProgram& program, const ScriptStack& scope,
        ScriptValue this_value, const ScriptText* function_name, ScriptValue* result,
        ScriptError& error);
    // Runs a program compiled as the body of a function of that name (so
    // that its text may return) as the top level of the scope, the way run
    // without a name does, and makes the body's own declarations in the
    // scope's innermost object first, as a call would make them in its
    // activation: the functions the text declares can be called.
    [[nodiscard]] int32_t run_body(ScriptHeap& heap, ScriptProgram& program,
        const ScriptStack& scope, ScriptValue this_value, const ScriptText& function_name,
        ScriptValue* result, ScriptError& error);
    // Calls the script function that the scope's innermost object holds
    // under the name, with `this` and the arguments in order (the caller
    // keeps its own references), and runs it to its end: status 0, the
    // object's when the name is unknown, SS_INVALID_TYPE when it holds
    // no script function, or the run's. result receives the return value.
    [[nodiscard]] int32_t call_function(ScriptHeap& heap, const ScriptStack& scope,
        const ScriptText& name, ScriptValue this_value, const ScriptValue* arguments, int32_t count,
        ScriptValue* result, ScriptError& error);
    void report_error(const ScriptError& error);

    // The typeof words, windows on one constant text.
    static ScriptText typeof_word(int32_t which);

private:
    // One instruction more and the work it did beyond that: true when the
    // run has spent its budget.
    bool count_step(ScriptRun& run)
    {
        run.steps += 1 + run.heap.take_work();
        return m_limits.max_steps && run.steps > m_limits.max_steps;
    }
    int32_t step(ScriptRun& run);
    // The direct path (script_fast.cpp): runs the run to its end or first error.
    int32_t run_fast(ScriptRun& run);
    int32_t end_function(ScriptRun& run);
    int32_t resolve_name(ScriptRun& run);
    int32_t apply_operator(ScriptRun& run, int32_t op);
    int32_t member_access(ScriptRun& run, ScriptValue left, ScriptValue name, ScriptValue& out);
    int32_t compare(ScriptRun& run, int32_t op, ScriptValue a, ScriptValue b, bool& out);
    int32_t step_value(ScriptRun& run, int32_t op, ScriptValue ref, ScriptValue& out);
    int32_t call(ScriptRun& run, int32_t op, int32_t argc);
    int32_t enter_function(ScriptRun& run, ScriptFunctionObject* f, ScriptValue this_value,
        int32_t argc, bool constructor);
    // Enters the script function the object holds under the name, with
    // the run's `this` and the arguments.
    int32_t enter_named_function(ScriptRun& run, ScriptObject* scope_object, const ScriptText& name,
        const ScriptValue* arguments, int32_t count);
    // A frame for a call of f with its scope chain and a new activation object
    // (this, constructor flag, parameters and depth are the caller's to set).
    // spare: an emptied activation object value to use (taken over), or none.
    int32_t new_call_frame(ScriptRun& run, ScriptFunctionObject* f, int32_t argc,
        ScriptFrame& frame, PropertyObject*& activation, ScriptValue spare = SCRIPT_NONE);
    int32_t eval(ScriptRun& run, int32_t argc);
    // Executes a run that started with that status to its end and finishes it.
    int32_t run_to_end(ScriptRun& run, int32_t status, ScriptValue* result, ScriptError& error);
    int32_t declare_all(ScriptHeap& heap, ScriptProgram& program, int32_t key,
        ScriptObject* scope_object, const std::vector<ScriptValue>& chain);
    void release_frame(ScriptHeap& heap, ScriptFrame& frame, ScriptRun* run = nullptr);
    // At the end of a call: breaks the cycle between its activation object and
    // the functions declared in it when nothing else holds either.
    void release_closures(ScriptHeap& heap, ScriptFrame& frame);

    ScriptErrorReporter* m_reporter = nullptr;
    ScriptMathObject m_math;
    ScriptLimits m_limits;
    bool m_direct_path = true;
    bool m_compiled_loops = true;
};

} // namespace quil
