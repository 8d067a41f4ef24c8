// The interpreter loop, calls, eval and the engine's run cycle (the general
// step's operators are script_operators.cpp).
#include "script/script_engine.h"

#include <cstring>

#include "script/script_operators.h"

namespace quil {

// Fills the three slots that format() substitutes: out[0] the message text with the error's detail
// appended directly, out[1] the function name, or "global text" when the name is empty, out[2] the
// line number as decimal text.
void ScriptError::format_arguments(const ScriptError& error, ScriptText out[3])
{
    const char* text = error.status == SS_NO_MATHLIB
        ? "Could not execute script because Mathlib is not installed." // resource 5031
        : script_error_text(error.status);
    out[0] = ScriptText::concat(ScriptText::from_ascii(text).view(), error.detail.view());
    out[1] = error.name.empty() ? ScriptText(u"global text") : error.name;
    out[2] = ScriptText::from_ascii(std::to_string(error.line));
}

// Copies the format text character by character, replacing %1 to %3 with the matching argument and
// %% with a single percent sign. Any other character, including a percent sign followed by
// something else, is copied as it stands.
ScriptText ScriptError::format(const ScriptError& error)
{
    // String resource 5030 with "%1".."%3" replaced; the shipped text uses none of them.
    static const char16_t FORMAT[] = u"Some error happened while executing a script.";
    ScriptText args[3];
    format_arguments(error, args);
    std::u16string out;
    for (const char16_t* p = FORMAT; *p; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '3') {
            // The digit selects the slot counting from one: for "%2", '2' - '1' is 1, so args[1],
            // the function name, goes in. The extra ++p skips the digit.
            out.append(args[p[1] - '1'].view());
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += u'%';
            ++p;
        } else {
            out += *p;
        }
    }
    return ScriptText(out);
}

// ---------------------------------------------------------------- functions

ScriptFunctionObject::ScriptFunctionObject(ScriptHeap& heap, const ScriptText& n, ScriptProgram* p,
    int32_t i, const std::vector<ScriptValue>& chain)
    : name(n)
    , program(p)
    , index(i)
    , m_heap(heap)
{
    scope.reserve(chain.size());
    // The function takes its own reference to each scope entry, so the chain outlives the frame
    // that declared it. Empty entries are copied as SCRIPT_NONE, which keeps the positions equal
    // to those in the source chain.
    for (ScriptValue v : chain) {
        ScriptValue c = SCRIPT_NONE;
        if (v != SCRIPT_NONE)
            heap.add_reference(v, c);
        scope.push_back(c);
    }
}

ScriptFunctionObject::~ScriptFunctionObject()
{
    // The chain is moved out first, so scope is already empty while the releases run, whatever
    // else they cause to be destroyed.
    std::vector<ScriptValue> s;
    s.swap(scope);
    for (auto& v : s)
        if (v != SCRIPT_NONE)
            m_heap.release(v);
}

// A function object has no plain value to hand out: each read ends in SS_CANNOT_GET and leaves out
// untouched.
ScriptStatus& ScriptFunctionObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    st.set(SS_CANNOT_GET);
    return st;
}

int32_t ScriptFunctionObject::bind_arguments(
    PropertyObject& activation, ScriptRunStack& stack, int32_t argc)
{
    // Parameters in declaration order (a name used twice gets a fresh member);
    // parameter i takes the dereferenced argument i, or undefined.
    ScriptHeap& heap = stack.heap();
    int32_t param = 0;
    for (uint32_t k : program->declarations_of(index)) {
        const ScriptDeclaration& d = program->declarations[k];
        if (d.kind != DECL_PARAMETER)
            continue;
        // String numbers come from the compiled program and are checked before they index the
        // string table.
        if (d.name < 0 || size_t(d.name) >= program->strings.size())
            return SS_BAD_STRING_NUMBER;
        if (!activation.declare(program->strings[size_t(d.name)], true))
            return SS_NO_MEMORY;
        ScriptValue v = SCRIPT_UNDEFINED;
        // Missing arguments leave the parameter undefined and surplus ones are ignored. With
        // parameters (a, b) and argc 1, a has param 0 < 1 and takes the argument, while b has
        // param 1 and stays undefined.
        if (param < argc) {
            heap.add_reference(stack.argument(argc, param), v);
            int32_t st = heap.dereference(v);
            if (st) {
                if (v != SCRIPT_NONE && value_kind(v) <= SV_STRING)
                    heap.release(v);
                return st;
            }
        }
        MemberRef r;
        r.object = &activation;
        // declare() was told to make a fresh member, so the parameter just added is the last one.
        // Addressing it by index instead of by name keeps two parameters of the same name apart.
        r.index = activation.member_count() - 1;
        ScriptStatus s;
        activation.set_value(s, r, heap, v);
        if (v != SCRIPT_NONE && value_kind(v) <= SV_STRING)
            heap.release(v);
        ++param;
    }
    return SS_OK;
}

// `new` asks a script function for the construct member.
class ScriptFunctionConstruct {
public:
    // Builds the construct reference for a script function without a member lookup. The reference
    // still names the function as its object, which is how call() later finds SOK_FUNCTION and
    // enters the body. For anything else it returns false and call() asks the object itself
    // through resolve_member.
    static bool answer(ScriptObject* o, MemberRef& ref)
    {
        if (!o || o->object_kind() != SOK_FUNCTION)
            return false;
        ref.object = o;
        ref.index = -1;
        ref.atom = ATOM_CONSTRUCT;
        ref.value_member = 0;
        return true;
    }
};

// ---------------------------------------------------------------- engine

ScriptEngine::ScriptEngine() = default;
ScriptEngine::~ScriptEngine() = default;

// Gives back what a frame holds: its this value, its scope chain and its program reference. The
// chain is swapped out before the releases, so the frame no longer shows entries that are being
// released. Without a run the emptied vector is simply freed.
void ScriptEngine::release_frame(ScriptHeap& heap, ScriptFrame& f, ScriptRun* run)
{
    if (f.this_value != SCRIPT_NONE)
        heap.release(f.this_value);
    std::vector<ScriptValue> s;
    s.swap(f.scope);
    for (auto& v : s)
        if (v != SCRIPT_NONE)
            heap.release(v);
    // At most eight emptied vectors are kept. clear() drops the elements but not the capacity, so
    // new_call_frame can fill a recycled vector without allocating when it is large enough.
    if (run && run->spare_scopes.size() < 8) {
        // The next call's frame takes the chain's room.
        s.clear();
        run->spare_scopes.push_back(std::move(s));
    }
    f.program.reset();
}

// Has to run before release_frame, because it reads the activation from the end of the frame's
// chain and counts the frame's own reference to it.
void ScriptEngine::release_closures(ScriptHeap& heap, ScriptFrame& f)
{
    // A function declared in a call holds the call's activation in its scope
    // chain, and the activation holds the function: counted references alone
    // would keep both for ever. When the frame and those functions are all
    // that hold the activation, and the activation alone holds each of them,
    // nothing can reach the group once the call ends: its members go first.
    if (f.scope.empty())
        return;
    ScriptValue act = f.scope.back();
    // With a count below two only the frame holds the activation, so there is no cycle and
    // release_frame is enough.
    if (act == SCRIPT_NONE || value_kind(act) != SV_OBJECT || heap.count_of(act) < 2)
        return;
    const MemberRef& r = heap.object_at(act);
    PropertyObject* po = direct_property(r.object);
    // The activation object must be a plain property object reached through this one heap entry;
    // another use of it means that somebody else may still see its members.
    if (!po || !r.designates_object() || po->heap_uses() != 1)
        return;
    uint32_t captured = 0;
    for (int32_t i = 0; i < po->member_count(); ++i) {
        ScriptValue v = po->member_value(i);
        if (v == SCRIPT_NONE || value_kind(v) != SV_OBJECT)
            continue;
        const MemberRef& m = heap.object_at(v);
        if (!m.object || !m.designates_object() || m.object->object_kind() != SOK_FUNCTION)
            continue;
        const auto* fn = static_cast<const ScriptFunctionObject*>(m.object);
        // Functions whose innermost scope is another object, such as ones received as arguments,
        // are not counted. If one of them does hold the activation further out in its chain, the
        // final count does not match and the group is left alone.
        if (fn->scope.empty() || fn->scope.back() != act)
            continue;
        // A closure that is being returned is also held by run.result, so its count is above one
        // and the activation stays alive for it.
        if (heap.count_of(v) != 1 || fn->heap_uses() != 1)
            return; // the function is held elsewhere too
        ++captured;
    }
    // The one added is the frame's own reference. An activation with two local functions that
    // nobody else holds has count 3 = 2 + 1 and is emptied. An eval frame shares its caller's
    // activation, so the caller's frame adds one more reference, the sums differ and the members
    // survive.
    if (captured + 1 == heap.count_of(act))
        po->empty_for_reuse();
}

// Replaces global with the host object, or with a new property object when host is null, and then
// defines Math, eval, String, Date and Object on it. The first failure stops the sequence and is
// returned, with the members defined so far left in place.
int32_t ScriptEngine::init_globals(ScriptHeap& heap, ScriptValue& global, ScriptObject* host)
{
    m_math.set_reporter(m_reporter);
    if (global != SCRIPT_NONE)
        heap.release(global);
    int32_t st = host ? heap.new_object(host, global) : heap.new_property_object(global);
    if (st)
        return st;
    ScriptObject* g = heap.object_at(global).object;
    // Stores one built-in under its atom. The caller's reference to value is released whether or
    // not the member could be resolved, so the callers need no cleanup of their own.
    auto define = [&](int32_t atom, ScriptValue value) -> int32_t {
        MemberRef r;
        ScriptStatus s;
        g->resolve_member(s, MemberName::from_atom(atom), r, true);
        if (s.ok())
            g->set_value(s, r, heap, value);
        heap.release(value);
        return s.code();
    };
    ScriptValue v;
    // Math is the engine's own m_math, shared by every global object set up by this engine, so the
    // engine has to outlive their use. The String, Date and Object entries are handed to the heap
    // as owned objects.
    if ((st = heap.new_object(&m_math, v)))
        return st;
    if ((st = define(ATOM_MATH, v)))
        return st;
    // eval is a reference with an atom but no object behind it. call() recognises exactly this
    // combination and compiles the text instead of calling an object.
    MemberRef eval_ref;
    eval_ref.atom = ATOM_EVAL;
    if ((st = heap.new_object_ref(eval_ref, v)))
        return st;
    if ((st = define(ATOM_EVAL, v)))
        return st;
    if ((st = heap.new_owned_object(new_static_string(), v)))
        return st;
    if ((st = define(ATOM_STRING, v)))
        return st;
    if ((st = heap.new_owned_object(new_static_date(), v)))
        return st;
    if ((st = define(ATOM_DATE, v)))
        return st;
    if ((st = heap.new_owned_object(PropertyObject::make_constructor_form(), v)))
        return st;
    return define(ATOM_OBJECT, v);
}

// Puts the functions and variables declared under key (-1 for the top level, otherwise a function
// index) into scope_object before any code of that body runs, which is why a script can call a
// function that appears further down. Parameters are passed over here, as bind_arguments handles
// them. Each function object captures chain as its scope.
int32_t ScriptEngine::declare_all(ScriptHeap& heap, ScriptProgram& program, int32_t key,
    ScriptObject* scope_object, const std::vector<ScriptValue>& chain)
{
    if (!scope_object)
        return SS_OBJECT_UNKNOWN;
    // A property object can declare names directly. For other scope objects po stays null and
    // variables go through resolve_member instead.
    PropertyObject* po = direct_property(scope_object);
    if (!po)
        po = dynamic_cast<PropertyObject*>(scope_object);
    for (uint32_t k : program.declarations_of(key)) {
        const ScriptDeclaration& d = program.declarations[k];
        if (d.name < 0 || size_t(d.name) >= program.strings.size())
            return SS_BAD_STRING_NUMBER;
        const ScriptText& name = program.strings[size_t(d.name)];
        if (d.kind == DECL_FUNCTION) {
            if (d.function < 0 || size_t(d.function) >= program.functions.size())
                return SS_CORRUPT;
            // Charged before the object is made, so declaring functions counts as work even though
            // no instruction of the script has run yet.
            heap.charge(SCRIPT_FUNCTION_STEPS);
            ScriptValue v;
            int32_t st = heap.new_owned_object(
                std::make_unique<ScriptFunctionObject>(heap, name, &program, d.function, chain), v);
            if (st)
                return st;
            MemberRef r;
            ScriptStatus s;
            scope_object->resolve_member(s, MemberName::from_text(name), r, true);
            if (s.ok())
                scope_object->set_value(s, r, heap, v);
            heap.release(v);
            if (!s.ok())
                return s.code();
        } else if (d.kind == DECL_VARIABLE) {
            if (po) {
                // Unlike for parameters, no fresh member is demanded: a variable that repeats a
                // parameter's name is not meant to get a second slot.
                if (!po->declare(name, false))
                    return SS_NO_MEMORY;
            } else {
                MemberRef r;
                ScriptStatus s;
                scope_object->resolve_member(s, MemberName::from_text(name), r, true);
                if (!s.ok())
                    return s.code();
            }
        }
    }
    return SS_OK;
}

// Prepares a run without executing an instruction: resets the frame and counters, takes references
// to the scope chain and declares the top level's names. A failure is stored in run.status as well
// as returned, and the frame keeps what it already took until finish_run releases it.
int32_t ScriptEngine::start(ScriptRun& run, const ScriptStack& scope, ScriptProgram& program,
    ScriptValue this_value, const ScriptText* function_name)
{
    ScriptHeap& heap = run.heap;
    run.frame = ScriptFrame();
    run.frame.program = ScriptProgramRef(&program);
    run.frame.pc = 0;
    run.frame.end = program.code_length();
    if (this_value != SCRIPT_NONE)
        heap.add_reference(this_value, run.frame.this_value);
    // Copied in stack order, so the innermost scope ends up last in the frame's chain. Calls, eval
    // and release_closures rely on back() being the innermost one.
    for (int32_t i = 0; i < scope.size(); ++i) {
        ScriptValue c = SCRIPT_NONE;
        if (scope.at(i) != SCRIPT_NONE)
            heap.add_reference(scope.at(i), c);
        run.frame.scope.push_back(c);
    }
    run.status = 0;
    run.finished = false;
    run.steps = 0;
    (void)heap.take_work(); // what an earlier run left uncounted
    // A program marked as failed is refused before any of its declarations reach the scope.
    if (program.failed)
        return run.status = SS_BAD_OPCODE;
    ScriptObject* inner = scope.top_object();
    // The declarations go into the innermost scope object, and the functions made here capture the
    // frame's whole chain.
    int32_t st = declare_all(heap, program, -1, inner, run.frame.scope);
    if (st)
        return run.status = st;
    if (!function_name)
        return SS_OK;
    // Start inside the named function: the top level itself does not run.
    run.frame.pc = run.frame.end = 0;
    st = enter_named_function(run, inner, *function_name, nullptr, 0);
    if (st)
        return run.status = st;
    // The name is taken out of the scope so that the body runs once.
    if (auto* po = dynamic_cast<PropertyObject*>(inner)) {
        int32_t i = po->find(*function_name);
        if (i >= 0 && po->member_value(i) != SCRIPT_NONE) {
            ScriptStatus s2;
            MemberRef mr;
            mr.object = po;
            mr.index = i;
            po->set_value(s2, mr, heap, SCRIPT_NONE);
        }
    }
    // Tells finish_run that the value to report lies on the stack, where end_function pushes it,
    // and not in run.result.
    run.call_by_name = true;
    return run.status = st;
}

// Looks the name up in scope_object alone, not along the scope chain, and enters the function
// found there. Only script functions are accepted; another kind of value gives SS_INVALID_TYPE.
// The body itself runs when execute() is called.
int32_t ScriptEngine::enter_named_function(ScriptRun& run, ScriptObject* scope_object,
    const ScriptText& name, const ScriptValue* arguments, int32_t count)
{
    ScriptHeap& heap = run.heap;
    if (!scope_object)
        return SS_MEMBER_UNKNOWN;
    MemberRef r;
    ScriptStatus s;
    scope_object->resolve_member(s, MemberName::from_text(name), r, false);
    if (!s.ok())
        return s.code();
    ScriptValue fv = SCRIPT_NONE;
    s.clear();
    scope_object->get_value(s, r, heap, fv, SV_ANY);
    if (!s.ok())
        return s.code();
    ScriptObject* fo = value_kind(fv) == SV_OBJECT ? heap.object_at(fv).object : nullptr;
    if (!fo || fo->object_kind() != SOK_FUNCTION) {
        heap.release(fv);
        return SS_INVALID_TYPE;
    }
    // The callee, then its arguments, as a call in the script lays them out.
    run.stack.push_owned(fv);
    for (int32_t i = 0; i < count; ++i)
        run.stack.push(arguments[i]);
    return enter_function(
        run, static_cast<ScriptFunctionObject*>(fo), run.frame.this_value, count, false);
}

// Runs until the script ends, fails or the yield callback asks for a pause. The callback is asked
// after each successful step that did not finish the run. When it returns true, execute returns 0
// with finished false, and all state stays in run, so a later call continues at the same place.
int32_t ScriptEngine::execute(ScriptRun& run, bool& finished, YieldCallback yield, void* argument)
{
    const ScriptHeapRun under_way(run.heap);
    // A run that is already over, or that failed in start(), reports its status again without
    // executing anything.
    if (run.finished || run.status) {
        finished = true;
        run.finished = true;
        return run.status;
    }
    // step() reads this flag: with a callback present it does not merge a name push with the
    // RESOLVE after it, so the callback gets its turn between the two.
    run.yielding = yield != nullptr;
    for (;;) {
        int32_t st;
        if (!yield && m_direct_path) {
            // The direct path runs the whole run (taking the general step where it must).
            st = run_fast(run);
            if (!st) {
                finished = true;
                return 0;
            }
        } else if (run.frame.pc >= run.frame.end) {
            // Reaching the end of a range is an implicit return. It leaves the current function,
            // or finishes the run when this is the top level.
            st = end_function(run);
            if (!st && run.finished) {
                finished = true;
                return 0;
            }
        } else {
            st = step(run);
        }
        // The step budget is checked only after a step that succeeded, so the script's own error
        // takes precedence over SS_NO_RESOURCES.
        if (!st && count_step(run))
            st = SS_NO_RESOURCES;
        // The line and function name are copied while the frame that is current at the failure
        // still exists; finish_run releases it afterwards.
        if (st) {
            run.status = st;
            run.error.status = st;
            run.error.line = run.frame.line;
            run.error.name = run.frame.name;
            run.finished = true;
            finished = true;
            return st;
        }
        if (run.finished) {
            finished = true;
            return 0;
        }
        if (yield && yield(argument)) {
            finished = false;
            return 0;
        }
    }
}

// Continues a paused run with no callback, so it goes on to the end or to an error and cannot
// pause again.
int32_t ScriptEngine::resume(ScriptRun& run)
{
    bool finished = false;
    return execute(run, finished);
}

// Leaves the current function and hands its value to the caller. On the stack, the callee and
// arguments are replaced by one result, so a finished call looks to the caller like a single
// pushed value. With no saved frame the run is over and the stack is left alone.
int32_t ScriptEngine::end_function(ScriptRun& run)
{
    ScriptHeap& heap = run.heap;
    // A value left by KEEP is not a function's return value, so a body that runs off its end gives
    // undefined. RETURN and eval frames set keep_result to get past this.
    if (!run.frame.keep_result && run.result != SCRIPT_NONE)
        heap.release(run.result);
    if (run.saved.empty()) {
        run.finished = true;
        return 0;
    }
    int32_t st = 0;
    // The result may refer to a member of the activation, such as a local variable, so it is
    // turned into a plain value before the frame and its activation go.
    if (run.result != SCRIPT_NONE)
        st = heap.dereference(run.result);
    // After `new`, a body that returned nothing or a non-object gives the new object instead:
    // `return 5` in a constructor is discarded in favour of this.
    if (run.frame.constructor
        && (run.result == SCRIPT_NONE || value_kind(run.result) != SV_OBJECT)) {
        if (run.result != SCRIPT_NONE)
            heap.release(run.result);
        if (run.frame.this_value != SCRIPT_NONE)
            heap.add_reference(run.frame.this_value, run.result);
    }
    // Both numbers are saved because run.frame is about to be replaced by the caller's frame.
    int32_t depth = run.frame.depth;
    int32_t argc = run.frame.argument_count;
    release_closures(heap, run.frame);
    release_frame(heap, run.frame, &run);
    // Example: the caller has 3 values on the stack, then pushes the callee and 2 arguments, so
    // depth is 6. Leftovers above 6 are dropped here, the next pop removes argc + 1 = 3, and
    // pushing the result leaves 4.
    if (run.stack.size() > depth)
        run.stack.pop(run.stack.size() - depth);
    run.stack.pop(argc + 1);
    run.frame = std::move(run.saved.back());
    run.saved.pop_back();
    ScriptValue r = run.result == SCRIPT_NONE ? SCRIPT_UNDEFINED : run.result;
    run.result = SCRIPT_NONE;
    run.stack.push_owned(r);
    return st;
}

// Decodes and executes one instruction. Operand counts, string numbers and stack depth are tested
// before use, so a malformed program ends in a status code. Since f refers to run.frame itself, a
// call or return changes what it stands for, and those cases leave at once.
int32_t ScriptEngine::step(ScriptRun& run)
{
    ScriptFrame& f = run.frame;
    ScriptHeap& heap = run.heap;
    const std::vector<uint32_t>& code = f.program->code;
    if (f.pc < 0 || size_t(f.pc) >= code.size())
        return SS_BAD_OPCODE;
    uint32_t w = code[size_t(f.pc)];
    uint32_t nops = word_operands(w);
    // The operands must lie inside the current function's range as well, not merely inside the
    // code array.
    if (size_t(f.pc) + 1 + nops > size_t(f.end))
        return SS_BAD_OPCODE;
    const uint32_t* ops = code.data() + f.pc + 1;
    // pc moves on before the instruction acts. A call therefore saves a frame that already points
    // behind the call, and a jump just overwrites pc. With pc 10 and two operands, pc becomes 13.
    f.pc += int32_t(1 + nops);
    auto need = [&](uint32_t n) { return nops >= n; };
    switch (word_opcode(w)) {
    case script_op::RETURN: {
        if (!need(1))
            return SS_BAD_OPCODE;
        if (run.result != SCRIPT_NONE)
            heap.release(run.result);
        if (ops[0] == 1) {
            // Values at or below f.depth belong to the callers and to this call's own arguments,
            // so a return value has to lie above it.
            if (run.stack.size() <= f.depth)
                return SS_STACK_UNDERFLOW;
            run.result = run.stack.pop_owned();
        }
        // A return at the top level ends the run here without end_function, which is how the
        // result survives in run.result.
        if (run.saved.empty()) {
            run.finished = true;
            return 0;
        }
        // Return at once, keeping the result.
        f.keep_result = true;
        return end_function(run);
    }
    case script_op::OPERATOR: {
        if (!need(1))
            return SS_BAD_OPCODE;
        int32_t op = int32_t(ops[0]);
        // Call operators carry the argument count as a second operand; the others work on the
        // stack alone.
        if (script_operator(op).flags & OPF_CALL) {
            if (!need(2))
                return SS_BAD_OPCODE;
            return call(run, op, int32_t(ops[1]));
        }
        return apply_operator(run, op);
    }
    case script_op::RESOLVE:
        return resolve_name(run);
    // Moves the top value into run.result, replacing the one kept before, so the latest kept value
    // is what eval finally yields.
    case script_op::KEEP: {
        if (!need(1) || ops[0] != 1)
            return SS_BAD_OPCODE;
        if (run.stack.size() <= 0)
            return SS_STACK_UNDERFLOW;
        if (run.result != SCRIPT_NONE)
            heap.release(run.result);
        run.result = run.stack.pop_owned();
        return 0;
    }
    case script_op::PUSH_BOOL: {
        if (!need(1))
            return SS_BAD_OPCODE;
        ScriptValue v;
        int32_t st = heap.new_boolean(ops[0] != 0, v);
        if (!st)
            run.stack.push_owned(v);
        return st;
    }
    case script_op::PUSH_NUMBER: {
        if (!need(2))
            return SS_BAD_OPCODE;
        // The double is stored as two words, low half first. 1.0 has the bits 0x3FF0000000000000,
        // so ops[0] is 0 and ops[1] is 0x3FF00000. memcpy reinterprets the bits without converting
        // the number.
        uint64_t bits = uint64_t(ops[0]) | (uint64_t(ops[1]) << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        ScriptValue v;
        int32_t st = heap.new_number(d, v);
        if (!st)
            run.stack.push_owned(v);
        return st;
    }
    case script_op::PUSH_INT: {
        if (!need(1))
            return SS_BAD_OPCODE;
        ScriptValue v;
        // The operand is a signed number stored in an unsigned word: 0xFFFFFFFF is pushed as -1.
        int32_t st = heap.new_integer(int32_t(ops[0]), v);
        if (!st)
            run.stack.push_owned(v);
        return st;
    }
    case script_op::PUSH_STRING_NAME:
        // A name followed by RESOLVE is looked up at once (without a yield
        // callback nobody can see the string value in between).
        if (!run.yielding && need(1) && ops[0] < f.program->strings.size() && f.pc < f.end
            && code[size_t(f.pc)] == code_word(script_op::RESOLVE, 0)) {
            ++f.pc;
            // The swallowed RESOLVE is counted here, so the merged form costs the same number of
            // steps as two separate instructions.
            ++run.steps;
            MemberName name;
            name.text = f.program->strings[ops[0]];
            name.atom = uint32_t(f.program->string_atom(ops[0]));
            ScriptValue out;
            int32_t st = scope_chain_lookup(heap, f.scope.data(), f.scope.size(), name, out);
            if (st) {
                // The name is recorded only for the two "unknown" statuses, where the message
                // needs it; format_arguments appends it to the text.
                if (st == SS_OBJECT_UNKNOWN || st == SS_MEMBER_UNKNOWN)
                    run.error.detail = name.text;
                return st;
            }
            run.stack.push_owned(out);
            return 0;
        }
        [[fallthrough]];
    case script_op::PUSH_STRING: {
        if (!need(1))
            return SS_BAD_OPCODE;
        if (ops[0] >= f.program->strings.size())
            return SS_BAD_STRING_NUMBER;
        ScriptValue v;
        int32_t st = heap.new_string(f.program->strings[ops[0]], v);
        if (!st)
            run.stack.push_owned(v);
        return st;
    }
    case script_op::PUSH_ATOM:
        if (!need(1))
            return SS_BAD_OPCODE;
        if (ops[0] >= uint32_t(SCRIPT_ATOM_COUNT))
            return SS_BAD_OPCODE;
        // Pushes the atom itself, not what it names; a following RESOLVE turns it into this or
        // looks it up in the scope chain.
        run.stack.push_owned(atom_operand(int32_t(ops[0])));
        return 0;
    case script_op::JUMP:
        if (!need(1))
            return SS_BAD_OPCODE;
        // The comparison is made in 64 bits so that a huge operand such as 0xFFFFFFFF counts as
        // 4294967295 and is refused instead of turning into -1. A target equal to f.end is
        // accepted and ends the function.
        if (int64_t(ops[0]) > f.end)
            return SS_BAD_OPCODE;
        f.pc = int32_t(ops[0]);
        return 0;
    case script_op::JUMP_IF_FALSE:
    case script_op::JUMP_IF_TRUE: {
        if (!need(1))
            return SS_BAD_OPCODE;
        if (int64_t(ops[0]) > f.end)
            return SS_BAD_OPCODE;
        if (run.stack.size() <= 0)
            return SS_STACK_UNDERFLOW;
        ScriptValue v = run.stack.pop_owned();
        bool b = false;
        int32_t st = heap.to_boolean(v, b);
        if (v != SCRIPT_NONE)
            heap.release(v);
        if (st)
            return st;
        // One comparison serves both opcodes: a false condition equals the false that
        // JUMP_IF_FALSE gives on the right-hand side, so it jumps, and a true condition does the
        // same for JUMP_IF_TRUE.
        if (b == (word_opcode(w) == script_op::JUMP_IF_TRUE))
            run.frame.pc = int32_t(ops[0]);
        return 0;
    }
    case script_op::LINE:
        if (!need(1))
            return SS_BAD_OPCODE;
        // Costs a step but only records the source line, which execute() and finish_run copy into
        // the error if the run fails.
        f.line = int32_t(ops[0]);
        return 0;
    default:
        return SS_BAD_OPCODE;
    }
}

// Replaces the name on top of the stack with what it refers to. An object value is already
// resolved and goes back unchanged, strings and atoms are searched in the scope chain, and another
// kind, such as a number, gives SS_CANNOT_RESOLVE.
int32_t ScriptEngine::resolve_name(ScriptRun& run)
{
    ScriptHeap& heap = run.heap;
    if (run.stack.size() <= 0)
        return SS_STACK_UNDERFLOW;
    ScriptValue v = run.stack.pop_owned();
    int32_t kind = value_kind(v);
    if (v != SCRIPT_NONE && kind == SV_OBJECT) {
        run.stack.push_owned(v);
        return 0;
    }
    MemberName name;
    if (v != SCRIPT_NONE && kind == SV_STRING) {
        name = MemberName::from_text(heap.string_at(v));
        heap.release(v);
    } else if (kind == SV_ATOM && v != SCRIPT_NONE) {
        int32_t atom = int32_t(value_slot(v));
        // this comes from the frame and is not searched in the scopes; a frame without one gives
        // undefined.
        if (atom == ATOM_THIS) {
            ScriptValue t = SCRIPT_UNDEFINED;
            if (run.frame.this_value != SCRIPT_NONE)
                heap.add_reference(run.frame.this_value, t);
            run.stack.push_owned(t);
            return 0;
        }
        name = MemberName::from_atom(atom);
    } else {
        if (v != SCRIPT_NONE)
            heap.release(v);
        return SS_CANNOT_RESOLVE;
    }
    ScriptValue out;
    int32_t st
        = scope_chain_lookup(heap, run.frame.scope.data(), run.frame.scope.size(), name, out);
    if (st) {
        if (st == SS_OBJECT_UNKNOWN || st == SS_MEMBER_UNKNOWN)
            run.error.detail = name.text;
        return st;
    }
    run.stack.push_owned(out);
    return 0;
}

// Expects the callee on the stack with argc arguments above it. A script function or eval text
// normally only gets a new frame here and delivers its value later through end_function, while a
// host object is called at once and its result replaces the operands.
int32_t ScriptEngine::call(ScriptRun& run, int32_t op, int32_t argc)
{
    ScriptHeap& heap = run.heap;
    // Counting from the frame's depth keeps a call from using values that belong to the calling
    // function.
    if (argc < 0 || run.stack.size() - run.frame.depth < argc + 1)
        return SS_STACK_UNDERFLOW;
    ScriptValue callee_slot = run.stack.top(argc);
    if (callee_slot == SCRIPT_NONE || value_kind(callee_slot) != SV_OBJECT)
        return SS_INVALID_TYPE;
    // A reference of its own, because callee is dereferenced and, for `new`, replaced below, while
    // the stack slot must stay as it is until the call ends.
    ScriptValue callee = SCRIPT_NONE;
    heap.add_reference(callee_slot, callee);
    ScriptValue this_value = SCRIPT_NONE;
    int32_t st = 0;
    auto cleanup = [&]() {
        if (callee != SCRIPT_NONE && value_kind(callee) <= SV_STRING)
            heap.release(callee);
        if (this_value != SCRIPT_NONE && value_kind(this_value) <= SV_STRING)
            heap.release(this_value);
    };
    if (op == TOK_NEW) {
        heap.charge(SCRIPT_NEW_STEPS);
        st = heap.new_property_object(this_value);
    } else {
        // The this value has to be worked out before the dereference below, which replaces callee
        // by what it refers to and so loses the object it was reached through. A function found in
        // a scope gets that scope object, or a null object when its no_this flag is set.
        ScriptObject* o = heap.object_at(callee).object;
        if (o && o->object_kind() == SOK_SCOPE) {
            PropertyObject* po = direct_property(o);
            if (!po)
                po = dynamic_cast<PropertyObject*>(o);
            st = heap.new_object(po && po->no_this ? nullptr : o, this_value);
        } else {
            heap.add_reference(callee, this_value);
        }
    }
    if (!st)
        st = heap.dereference(callee);
    if (st) {
        cleanup();
        return st;
    }
    if (callee == SCRIPT_NONE || value_kind(callee) != SV_OBJECT) {
        cleanup();
        return SS_INVALID_TYPE;
    }
    // `new` calls the construct member and not the object itself, so callee is exchanged for a
    // reference to that member. For a script function the member's object is still the function,
    // which leads to enter_function with constructor set.
    if (op == TOK_NEW) {
        ScriptObject* o = heap.object_at(callee).object;
        MemberRef r;
        ScriptStatus s;
        if (!ScriptFunctionConstruct::answer(o, r)) {
            if (o)
                o->resolve_member(s, MemberName::from_atom(ATOM_CONSTRUCT), r, false);
            if (!o || !s.ok() || !r.object) {
                cleanup();
                return SS_INVALID_TYPE;
            }
        }
        ScriptValue c;
        st = heap.new_object_ref(r, c);
        if (st) {
            cleanup();
            return st;
        }
        heap.move_value(c, callee);
    }
    MemberRef cref = heap.object_at(callee);
    if (!cref.object) {
        // Only a plain call reaches eval. Its arguments are still on the stack, since cleanup()
        // releases just the local references.
        if (cref.atom == uint32_t(ATOM_EVAL) && op == TOK_LPAREN) {
            cleanup();
            return eval(run, argc);
        }
        cleanup();
        return SS_INVALID_TYPE;
    }
    if (cref.object->object_kind() == SOK_FUNCTION) {
        // enter_function takes its own references to the program, scope and this value, so the
        // local ones can be released right after it.
        st = enter_function(
            run, static_cast<ScriptFunctionObject*>(cref.object), this_value, argc, op == TOK_NEW);
        cleanup();
        return st;
    }
    ScriptValue result = SCRIPT_UNDEFINED;
    ScriptStatus s;
    heap.charge(SCRIPT_HOST_CALL_STEPS);
    // The host method reads its arguments from the stack, so the operands are popped only after it
    // returns, also when it reports an error.
    cref.object->call_method(s, cref, argc, run.stack, result);
    cleanup();
    run.stack.pop(argc + 1);
    run.stack.push_owned(result == SCRIPT_NONE ? SCRIPT_UNDEFINED : result);
    return s.code();
}

// Fills nf for a call of fn and returns its activation, the object that holds parameters and
// locals. A spare activation passed in becomes this function's responsibility: it ends up in
// nf.scope on success and is released on failure.
int32_t ScriptEngine::new_call_frame(ScriptRun& run, ScriptFunctionObject* fn, int32_t argc,
    ScriptFrame& nf, PropertyObject*& activation, ScriptValue spare)
{
    ScriptHeap& heap = run.heap;
    activation = nullptr;
    auto fail = [&](int32_t st) {
        if (spare != SCRIPT_NONE)
            heap.release(spare);
        return st;
    };
    // Saved frames count the calls under way. With max_depth 3, calls made at 0, 1 or 2 saved
    // frames pass and one at 3 fails; a limit of 0 or less switches the test off.
    if (m_limits.max_depth > 0 && int32_t(run.saved.size()) >= m_limits.max_depth)
        return fail(SS_NO_RESOURCES);
    ScriptProgram* p = fn->program.get();
    if (fn->index < 0 || size_t(fn->index) >= p->functions.size())
        return fail(SS_CORRUPT);
    ScriptFunctionRange range = p->functions[size_t(fn->index)];
    if (range.start < 0 || range.end < range.start || size_t(range.end) > p->code.size())
        return fail(SS_CORRUPT);
    heap.charge(script_call_charge(*p, fn->index));
    nf.program = fn->program;
    nf.pc = range.start;
    nf.end = range.end;
    nf.argument_count = argc;
    nf.name = fn->name;
    if (!run.spare_scopes.empty()) {
        nf.scope.swap(run.spare_scopes.back());
        run.spare_scopes.pop_back();
    }
    nf.scope.reserve(fn->scope.size() + 1);
    // The chain comes from where the function was declared, not from its caller, so free names are
    // looked up in the declaring scope.
    for (ScriptValue v : fn->scope) {
        ScriptValue c = SCRIPT_NONE;
        if (v != SCRIPT_NONE)
            heap.add_reference(v, c);
        nf.scope.push_back(c);
    }
    ScriptValue act = spare;
    int32_t st = spare != SCRIPT_NONE ? SS_OK : heap.new_property_object(act);
    if (st) {
        release_frame(heap, nf, &run);
        return st;
    }
    // The activation goes last, as the innermost scope, and the frame now owns this reference. A
    // spare must hold a PropertyObject, because the cast below does not test it.
    nf.scope.push_back(act);
    activation = static_cast<PropertyObject*>(heap.object_at(act).object);
    return SS_OK;
}

// Builds the complete new frame before touching run.frame, so a failure in binding or declaring
// leaves the caller's frame current and its line available for the error.
int32_t ScriptEngine::enter_function(ScriptRun& run, ScriptFunctionObject* fn,
    ScriptValue this_value, int32_t argc, bool constructor)
{
    ScriptHeap& heap = run.heap;
    ScriptFrame nf;
    PropertyObject* activation;
    int32_t st = new_call_frame(run, fn, argc, nf, activation);
    if (st)
        return st;
    nf.constructor = constructor;
    if (this_value != SCRIPT_NONE)
        heap.add_reference(this_value, nf.this_value);
    // Parameters go in before the function's own declarations, so a local function with a
    // parameter's name is stored after the argument and not overwritten by it.
    st = fn->bind_arguments(*activation, run.stack, argc);
    if (!st)
        st = declare_all(heap, *fn->program, fn->index, activation, nf.scope);
    if (st) {
        release_frame(heap, nf, &run);
        return st;
    }
    // Taken with the callee and arguments already on the stack: values above this mark belong to
    // the new function, and end_function cuts the stack back to it.
    nf.depth = run.stack.size();
    run.saved.push_back(std::move(run.frame));
    run.frame = std::move(nf);
    return 0;
}

// A string argument is compiled and entered as a frame that shares the caller's scope chain and
// this value. Any other argument is simply the result, so eval(5) gives 5.
int32_t ScriptEngine::eval(ScriptRun& run, int32_t argc)
{
    ScriptHeap& heap = run.heap;
    if (argc != 1)
        return SS_BAD_EVAL;
    ScriptValue arg = SCRIPT_NONE;
    heap.add_reference(run.stack.top(), arg);
    int32_t st = heap.dereference(arg);
    if (st) {
        if (arg != SCRIPT_NONE && value_kind(arg) <= SV_STRING)
            heap.release(arg);
        return st;
    }
    if (value_kind(arg) != SV_STRING || arg == SCRIPT_NONE) {
        // Two values go: the argument and the eval reference under it.
        run.stack.pop(2);
        run.stack.push_owned(arg == SCRIPT_NONE ? SCRIPT_UNDEFINED : arg);
        return 0;
    }
    // eval text takes up a saved frame like a function call, so nested eval falls under the same
    // depth limit.
    if (m_limits.max_depth > 0 && int32_t(run.saved.size()) >= m_limits.max_depth) {
        heap.release(arg);
        return SS_NO_RESOURCES;
    }
    ScriptProgramRef p = ScriptProgram::make();
    ScriptCompileError ce;
    heap.charge(SCRIPT_EVAL_STEPS);
    heap.charge_text(heap.string_at(arg).length());
    // Details of a compile error stay in ce; the running script sees only SS_CANNOT_PARSE.
    bool ok = compile_script(heap.string_at(arg), *p, ce);
    heap.release(arg);
    if (!ok)
        return SS_CANNOT_PARSE;
    ScriptFrame nf;
    nf.program = p;
    nf.pc = 0;
    nf.end = p->code_length();
    // Makes end_function pop the argument and the eval reference, just as for a one-argument call.
    nf.argument_count = 1;
    nf.keep_result = true;
    nf.name = ScriptText(u"__eval_text");
    if (run.frame.this_value != SCRIPT_NONE)
        heap.add_reference(run.frame.this_value, nf.this_value);
    for (ScriptValue v : run.frame.scope) {
        ScriptValue c = SCRIPT_NONE;
        if (v != SCRIPT_NONE)
            heap.add_reference(v, c);
        nf.scope.push_back(c);
    }
    ScriptObject* inner = nullptr;
    if (!nf.scope.empty() && nf.scope.back() != SCRIPT_NONE
        && value_kind(nf.scope.back()) == SV_OBJECT)
        inner = heap.object_at(nf.scope.back()).object;
    // No activation is created, so names declared by the text land in the caller's innermost scope
    // object and remain there after eval ends.
    st = declare_all(heap, *p, -1, inner, nf.scope);
    if (st) {
        release_frame(heap, nf);
        return st;
    }
    nf.depth = run.stack.size();
    // An earlier kept value is dropped, otherwise text that keeps no value would yield that one
    // instead of undefined.
    if (run.result != SCRIPT_NONE)
        heap.release(run.result);
    run.saved.push_back(std::move(run.frame));
    run.frame = std::move(nf);
    return 0;
}

// The common end of a run, successful or not: hands over the result, fills error, then releases
// the frames and the stack. The line and name must be read from the frame before release_frame.
void ScriptEngine::finish_run(ScriptRun& run, ScriptError& error, ScriptValue* result)
{
    ScriptHeap& heap = run.heap;
    // After a successful call by name, the value that end_function pushed is taken off before the
    // stack is cleared.
    if (run.call_by_name && run.stack.size() > 0 && run.status == 0) {
        if (run.result != SCRIPT_NONE)
            heap.release(run.result);
        run.result = run.stack.pop_owned();
    }
    if (result) {
        // The caller's variable may still hold a value from an earlier use, which is released
        // before being overwritten. Afterwards run.result is emptied, since ownership has passed
        // to the caller.
        if (*result != SCRIPT_NONE && value_kind(*result) <= SV_STRING)
            heap.release(*result);
        *result = run.result;
        run.result = SCRIPT_NONE;
    } else if (run.result != SCRIPT_NONE) {
        heap.release(run.result);
    }
    error = run.error;
    error.status = run.status;
    if (run.status) {
        error.line = run.frame.line;
        error.name = run.frame.name;
    }
    release_frame(heap, run.frame);
    while (!run.saved.empty()) {
        release_frame(heap, run.saved.back());
        run.saved.pop_back();
    }
    run.stack.clear();
    run.finished = true;
    report_error(error);
}

int32_t ScriptEngine::run(ScriptHeap& heap, ScriptProgram& program, const ScriptStack& scope,
    ScriptValue this_value, const ScriptText* function_name, ScriptValue* result,
    ScriptError& error)
{
    ScriptRun r(heap);
    return run_to_end(r, start(r, scope, program, this_value, function_name), result, error);
}

// Takes the status of start() so that a failed start skips execution but still passes through
// finish_run, which releases the references already taken and reports the error.
int32_t ScriptEngine::run_to_end(
    ScriptRun& run, int32_t status, ScriptValue* result, ScriptError& error)
{
    if (!status) {
        bool finished = false;
        (void)execute(run, finished);
    } else {
        run.status = status;
    }
    finish_run(run, error, result);
    return error.status;
}

// Runs the program's code from its first word as top-level code instead of calling the named
// function. No activation is made: the names declared in that function's body go into the scope's
// top object, and a return there ends the run with its value.
int32_t ScriptEngine::run_body(ScriptHeap& heap, ScriptProgram& program, const ScriptStack& scope,
    ScriptValue this_value, const ScriptText& function_name, ScriptValue* result,
    ScriptError& error)
{
    ScriptRun r(heap);
    int32_t st = start(r, scope, program, this_value, nullptr);
    const std::vector<uint32_t>& top_level = program.declarations_of(-1);
    for (size_t i = 0; !st && i < top_level.size(); ++i) {
        const ScriptDeclaration& d = program.declarations[top_level[i]];
        if (d.kind == DECL_FUNCTION && d.name >= 0 && size_t(d.name) < program.strings.size()
            && program.strings[size_t(d.name)] == function_name) {
            // start() has declared only the top level under key -1; this adds the declarations
            // filed under the function's own index. The first function with a matching name is
            // used.
            st = declare_all(heap, program, d.function, scope.top_object(), r.frame.scope);
            break;
        }
    }
    return run_to_end(r, st, result, error);
}

int32_t ScriptEngine::call_function(ScriptHeap& heap, const ScriptStack& scope,
    const ScriptText& name, ScriptValue this_value, const ScriptValue* arguments, int32_t count,
    ScriptValue* result, ScriptError& error)
{
    // The call runs from an empty top level, which ends when the function
    // returns to it.
    ScriptRun r(heap);
    ScriptProgramRef empty = ScriptProgram::make();
    int32_t st = empty ? start(r, scope, *empty, this_value, nullptr) : SS_NO_MEMORY;
    // A negative count is refused before the callee or an argument reaches the stack.
    if (!st && count < 0)
        st = SS_BAD_PARAM_COUNT;
    // Unlike start() with a function name, this leaves the function in its scope, so it can be
    // called again.
    if (!st)
        st = enter_named_function(r, scope.top_object(), name, arguments, count);
    if (!st) {
        r.call_by_name = true;
        bool finished = false;
        (void)execute(r, finished);
    } else {
        r.status = st;
    }
    finish_run(r, error, result);
    // A call that failed gives no value.
    if (error.status && result && *result != SCRIPT_NONE) {
        if (value_kind(*result) <= SV_STRING)
            heap.release(*result);
        *result = SCRIPT_NONE;
    }
    return error.status;
}

// finish_run calls this for successful runs too, so a zero status has to pass silently.
void ScriptEngine::report_error(const ScriptError& error)
{
    if (m_reporter && error.status != 0)
        m_reporter->show_error(ScriptError::format(error));
}

} // namespace quil
