// The register interpreter of compiled loops (see script_loops.h): binds a
// loop's names and members at entry, runs its instructions on the register
// file and writes back what it changed where it hands back.
#include "script/script_loops.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "script/script_engine.h"
#include "script/script_loop_code.h"
#include "script/script_operators.h"

namespace quil {

namespace loop_code {

namespace {

// Only booleans are set apart here: an integer and a fractional number both pass false, so the
// strict comparisons do not tell LOOP_INT from LOOP_NUMBER.
inline bool same_number_kind(const Reg& x, const Reg& y)
{
    return quil::same_number_kind(x.tag == LOOP_BOOLEAN, y.tag == LOOP_BOOLEAN);
}

// The count is tested after it is raised, so 64 failed binds are tolerated and the 65th marks the
// loop LOOP_REJECTED.
constexpr uint32_t MAX_MISSES = 64; // entries refused before the loop is given up

// What op_call and op_ret need beyond the running frame. frames holds only suspended callers, so
// it is empty while the first function runs, and current and base describe the frame that is
// executing.
struct CallState {
    const std::vector<std::unique_ptr<CompiledFunction>>& functions; // by function index
    std::vector<Reg>& registers;
    std::vector<CallFrame>& frames;
    const CompiledFunction* current;
    // An index and not a pointer, because registers may be reallocated when a call needs more
    // room.
    size_t base; // the current frame's first register
    int32_t frames_allowed; // frames at most, the first one included
    Reg result {0, LOOP_INT, 0};
};

// Caps a caller's larger allowance at 65536 frames, which also bounds how far the register vector
// and frame list can grow.
constexpr int32_t MAX_CALL_FRAMES = 1 << 16; // when the depth has no bound of its own

// Runs from instruction at; gives the code position it hands back at. Every
// instruction ends with a dispatch of its own (kept apart in optimised builds).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
// calls: the frames of a function run (L_CALL and L_RET); null for a loop.
// A function run gives 0 at its end and -1 when it stops short (budget,
// depth), having changed nothing outside its frames.
int32_t
execute(const Ins* code, Reg* R, int32_t at, uint64_t& steps_io, uint64_t limit, int32_t& kept_io,
    int32_t& line_io, CallState* calls = nullptr)
{
    // Indexed directly by Ins::op, so the order here must match the opcode numbering exactly; a
    // label out of place would run the wrong handler without any error.
    static const void* const table[] = {
        &&op_nop,
        &&op_line,
        &&op_keep,
        &&op_mov,
        &&op_add,
        &&op_sub,
        &&op_mul,
        &&op_div,
        &&op_mod,
        &&op_eq,
        &&op_ne,
        &&op_lt,
        &&op_le,
        &&op_gt,
        &&op_ge,
        &&op_seq,
        &&op_sne,
        &&op_and,
        &&op_or,
        &&op_not,
        &&op_neg,
        &&op_step_old,
        &&op_step_new,
        &&op_math,
        &&op_jump,
        &&op_jump_keep,
        &&op_loop,
        &&op_loop_keep,
        &&op_jf,
        &&op_jt,
        &&op_jnlt,
        &&op_jnle,
        &&op_jngt,
        &&op_jnge,
        &&op_jlt,
        &&op_jle,
        &&op_jgt,
        &&op_jge,
        &&op_exit,
        &&op_call,
        &&op_ret,
        &&op_add_0,
        &&op_add_1,
        &&op_add_2,
        &&op_add_3,
        &&op_add_4,
        &&op_sub_0,
        &&op_sub_1,
        &&op_sub_2,
        &&op_sub_3,
        &&op_sub_4,
        &&op_mul_0,
        &&op_mul_1,
        &&op_mul_2,
        &&op_mul_3,
        &&op_mul_4,
        &&op_div_0,
        &&op_div_1,
        &&op_div_2,
        &&op_div_3,
        &&op_div_4,
        &&op_mod_0,
        &&op_mod_1,
        &&op_mod_2,
        &&op_mod_3,
        &&op_mod_4,
    };
    // Carries an intermediate result between the numbered arithmetic forms without a register
    // write. Forms _0, _2 and _4 leave their result here; _1 and _2 take it as the left operand,
    // _3 and _4 as the right one, which matters for subtraction, division and modulo. For (x + y)
    // * z, op_add_0 leaves x + y here and op_mul_1 writes the product to a register. It has no tag
    // and op_call does not save it, so it must be used up before a call.
    double acc = 0;
    // Local copies for speed of access; they go back through the references only where a run hands
    // back, so a run that gives -1 leaves the caller's counters as they were.
    uint64_t steps = steps_io;
    int32_t kept = kept_io;
    int32_t line = line_io;
    const Ins* I = code + at;
    // Because operands are already scaled to bytes, a handler adds them without multiplying. This
    // base must be set again whenever the frame changes or the registers move.
    char* base = reinterpret_cast<char*>(R); // register operands are byte offsets
#define RG(x) (*reinterpret_cast<Reg*>(base + (x)))
    // Looks at the value alone; the tag plays no part in truth.
    auto truth = [](const Reg& r) { return number_truth(r.d); };
#define LOOP_DISPATCH()                                                                            \
    do {                                                                                           \
        goto* table[I->op];                                                                        \
    } while (0)
#define LOOP_NEXT()                                                                                \
    do {                                                                                           \
        ++I;                                                                                       \
        LOOP_DISPATCH();                                                                           \
    } while (0)
#define LOOP_GO(target)                                                                            \
    do {                                                                                           \
        I = code + (target);                                                                       \
        LOOP_DISPATCH();                                                                           \
    } while (0)
// Both operands are read before the target is written, so a may be the same register as b or c.
// The result is tagged LOOP_NUMBER even for two integers: 2 + 3 gives 5 as a LOOP_NUMBER.
#define LOOP_ARITH(name, expr)                                                                     \
    name : {                                                                                       \
        double p = RG(I->b).d, q = RG(I->c).d;                                                     \
        RG(I->a).d = (expr);                                                                       \
        RG(I->a).tag = LOOP_NUMBER;                                                                \
        LOOP_NEXT();                                                                               \
    }
// The whole test, including the tag comparison of the strict forms, is evaluated before the target
// changes, so the target may also be an operand.
#define LOOP_TEST(name, expr)                                                                      \
    name : {                                                                                       \
        double p = RG(I->b).d, q = RG(I->c).d;                                                     \
        RG(I->a).d = (expr) ? 1.0 : 0.0;                                                           \
        RG(I->a).tag = LOOP_BOOLEAN;                                                               \
        LOOP_NEXT();                                                                               \
    }
// Both outcomes name an explicit target: a when the test holds, d otherwise, and extra is charged
// only on the way to d. The negated forms are not the opposite comparison: under IEEE rules a NaN
// operand makes !(p < q) true while p >= q is false.
#define LOOP_BRANCH(name, expr)                                                                    \
    name : {                                                                                       \
        double p = RG(I->b).d, q = RG(I->c).d;                                                     \
        steps += I->words;                                                                         \
        if (expr)                                                                                  \
            LOOP_GO(I->a);                                                                         \
        steps += I->extra;                                                                         \
        LOOP_GO(I->d);                                                                             \
    }
    LOOP_DISPATCH();
// Computes nothing but still charges steps. Plain arithmetic and moves add none themselves; the
// count is added in lumps by instructions such as this one, the jumps, calls and exits.
op_nop:
    steps += I->words;
    LOOP_NEXT();
op_line:
    line = I->a;
    LOOP_NEXT();
// Remembers an index into the loop's keeps. Only the last one set counts, and run_compiled_loop
// turns it into the kept value once the run has handed back.
op_keep:
    kept = I->keep;
    LOOP_NEXT();
// Copies the whole register, so the tag travels with the value and an integer or boolean keeps its
// kind.
op_mov:
    RG(I->a) = RG(I->b);
    LOOP_NEXT();
    LOOP_ARITH(op_add, arithmetic(TOK_PLUS, p, q))
    LOOP_ARITH(op_sub, arithmetic(TOK_MINUS, p, q))
    LOOP_ARITH(op_mul, arithmetic(TOK_MUL, p, q))
    LOOP_ARITH(op_div, arithmetic(TOK_DIV, p, q))
    LOOP_ARITH(op_mod, arithmetic(TOK_MOD, p, q))
#define LOOP_ACC(name, expr)                                                                       \
    name##_0:                                                                                      \
    {                                                                                              \
        double p = RG(I->b).d, q = RG(I->c).d;                                                     \
        acc = (expr);                                                                              \
        LOOP_NEXT();                                                                               \
    }                                                                                              \
    name##_1:                                                                                      \
    {                                                                                              \
        double p = acc, q = RG(I->c).d;                                                            \
        RG(I->a).d = (expr);                                                                       \
        RG(I->a).tag = LOOP_NUMBER;                                                                \
        LOOP_NEXT();                                                                               \
    }                                                                                              \
    name##_2:                                                                                      \
    {                                                                                              \
        double p = acc, q = RG(I->c).d;                                                            \
        acc = (expr);                                                                              \
        LOOP_NEXT();                                                                               \
    }                                                                                              \
    name##_3:                                                                                      \
    {                                                                                              \
        double p = RG(I->b).d, q = acc;                                                            \
        RG(I->a).d = (expr);                                                                       \
        RG(I->a).tag = LOOP_NUMBER;                                                                \
        LOOP_NEXT();                                                                               \
    }                                                                                              \
    name##_4:                                                                                      \
    {                                                                                              \
        double p = RG(I->b).d, q = acc;                                                            \
        acc = (expr);                                                                              \
        LOOP_NEXT();                                                                               \
    }
    LOOP_ACC(op_add, arithmetic(TOK_PLUS, p, q))
    LOOP_ACC(op_sub, arithmetic(TOK_MINUS, p, q))
    LOOP_ACC(op_mul, arithmetic(TOK_MUL, p, q))
    LOOP_ACC(op_div, arithmetic(TOK_DIV, p, q))
    LOOP_ACC(op_mod, arithmetic(TOK_MOD, p, q))
#undef LOOP_ACC
    LOOP_TEST(op_eq, compare_numbers(TOK_EQ, p, q))
    LOOP_TEST(op_ne, compare_numbers(TOK_NE, p, q))
    LOOP_TEST(op_lt, compare_numbers(TOK_LT, p, q))
    LOOP_TEST(op_le, compare_numbers(TOK_LE, p, q))
    LOOP_TEST(op_gt, compare_numbers(TOK_GT, p, q))
    LOOP_TEST(op_ge, compare_numbers(TOK_GE, p, q))
    LOOP_TEST(op_seq, compare_numbers(TOK_STRICT_EQ, p, q, same_number_kind(RG(I->b), RG(I->c))))
    LOOP_TEST(op_sne, compare_numbers(TOK_STRICT_NE, p, q, same_number_kind(RG(I->b), RG(I->c))))
op_and:
    // Both operands are already in registers, so nothing is skipped here; short-circuiting has to
    // be expressed with jumps. The result is a boolean and not one of the operands.
    RG(I->a).d = logical(TOK_AND, truth(RG(I->b)), truth(RG(I->c))) ? 1.0 : 0.0;
    RG(I->a).tag = LOOP_BOOLEAN;
    LOOP_NEXT();
op_or:
    RG(I->a).d = logical(TOK_OR, truth(RG(I->b)), truth(RG(I->c))) ? 1.0 : 0.0;
    RG(I->a).tag = LOOP_BOOLEAN;
    LOOP_NEXT();
op_not:
    RG(I->a).d = truth(RG(I->b)) ? 0.0 : 1.0;
    RG(I->a).tag = LOOP_BOOLEAN;
    LOOP_NEXT();
op_neg : {
    // Copied first because the target may be the same register, and the tag is still needed after
    // the value.
    const Reg v = RG(I->b);
    if (v.tag == LOOP_INT && negation_stays_integer(v.d)) {
        // Subtracting from 0.0 cannot give a negative zero, which an integer has no way to hold;
        // the other branch uses plain negation and keeps the sign of zero.
        RG(I->a).d = 0.0 - v.d;
        RG(I->a).tag = LOOP_INT;
    } else {
        RG(I->a).d = -v.d;
        RG(I->a).tag = LOOP_NUMBER;
    }
    LOOP_NEXT();
}
op_step_old : {
    // The stepped register first: "i = i++" leaves the old value.
    Reg* v = &RG(I->b);
    double od = v->d;
    int32_t ot = v->tag;
    // c is the signed step itself here, not a register offset as in the arithmetic instructions.
    double nd = od + double(I->c);
    v->d = nd;
    // LOOP_INT promises a value that converts to int32_t, which store relies on. A counter at
    // 2147483647 stepped by 1 becomes 2147483648, no longer fits, and goes on as LOOP_NUMBER.
    v->tag = ot == LOOP_INT && fits_integer(nd) ? LOOP_INT : LOOP_NUMBER;
    RG(I->a).d = od;
    RG(I->a).tag = ot;
    LOOP_NEXT();
}
op_step_new : {
    Reg* v = &RG(I->b);
    double nd = v->d + double(I->c);
    // The same rule for staying an integer as in op_step_old. Here both registers receive the new
    // value and tag, so the order of the writes does not matter.
    int32_t nt = v->tag == LOOP_INT && fits_integer(nd) ? LOOP_INT : LOOP_NUMBER;
    v->d = nd;
    v->tag = nt;
    RG(I->a).d = nd;
    RG(I->a).tag = nt;
    LOOP_NEXT();
}
op_jump:
    steps += I->words;
    LOOP_GO(I->a);
op_jump_keep:
    steps += I->words;
    kept = I->keep;
    LOOP_GO(I->a);
op_loop_keep:
    kept = I->keep;
    goto op_loop;
// In a loop run this is the only place the limit is tested, so steps may pass it by what one pass
// adds; run_compiled_loop lowers the limit by the loop's bound to leave room for that. With a step
// limit of 1000 and a bound of 40, a count of 960 goes round again and 961 hands back.
op_loop:
    steps += I->words;
    if (steps > limit) {
        steps_io = steps;
        kept_io = kept;
        line_io = line;
        // For a loop this is the position where the interpreter goes on. In a function run any
        // result but 0 means stopped, so the operand must not be 0 there.
        return I->b;
    }
    LOOP_GO(I->a);
// Charges steps as LOOP_BRANCH does: words on either way, extra only when the jump to a is not
// taken.
op_jf:
    steps += I->words;
    if (!truth(RG(I->b)))
        LOOP_GO(I->a);
    steps += I->extra;
    LOOP_GO(I->d);
op_jt:
    steps += I->words;
    if (truth(RG(I->b)))
        LOOP_GO(I->a);
    steps += I->extra;
    LOOP_GO(I->d);
    LOOP_BRANCH(op_jnlt, !compare_numbers(TOK_LT, p, q))
    LOOP_BRANCH(op_jnle, !compare_numbers(TOK_LE, p, q))
    LOOP_BRANCH(op_jngt, !compare_numbers(TOK_GT, p, q))
    LOOP_BRANCH(op_jnge, !compare_numbers(TOK_GE, p, q))
    LOOP_BRANCH(op_jlt, compare_numbers(TOK_LT, p, q))
    LOOP_BRANCH(op_jle, compare_numbers(TOK_LE, p, q))
    LOOP_BRANCH(op_jgt, compare_numbers(TOK_GT, p, q))
    LOOP_BRANCH(op_jge, compare_numbers(TOK_GE, p, q))
op_exit:
    // The normal way out of a loop: counts, kept index and line are all written back before the
    // position is given.
    steps += I->words;
    steps_io = steps;
    kept_io = kept;
    line_io = line;
    return I->a;
op_math:
    // d selects the function. Both operands are read whatever the function is, so b and c must
    // both be valid register offsets.
    RG(I->a).d = script_math_function(I->d, RG(I->b).d, RG(I->c).d);
    RG(I->a).tag = LOOP_NUMBER;
    LOOP_NEXT();
op_call : {
    steps += I->words;
    // Needs a CallState, so this instruction may appear only in code run through
    // run_compiled_function.
    CallState& cs = *calls;
    const CompiledFunction* g = cs.functions[size_t(I->c)].get();
    // The running frame is not in frames, hence the + 1: with 3 frames allowed, one suspended
    // caller may still call, two may not. A null g is a function that has no compiled form. Giving
    // -1 here abandons the whole run, however deep it is.
    if (steps > limit || int32_t(cs.frames.size()) + 1 >= cs.frames_allowed || !g)
        return -1;
    // Frames lie end to end, each as long as its function's constants: a caller at 0 with 10
    // registers puts its callee at 10.
    size_t callee_base = cs.base + cs.current->body.constants.size();
    size_t size = g->body.constants.size();
    // Growing may move the storage, so the base is taken anew before the arguments are read
    // through it. Asking for twice the need keeps deep recursion from resizing at each call.
    if (cs.registers.size() < callee_base + size) {
        cs.registers.resize((callee_base + size) * 2);
        base = reinterpret_cast<char*>(cs.registers.data() + cs.base);
    }
    Reg* callee = cs.registers.data() + callee_base;
    // The constants are an image of the entire frame, so each call starts from the same register
    // contents and sees nothing left by an earlier one.
    std::memcpy(callee, g->body.constants.data(), size * sizeof(Reg));
    // b is an index into the caller's argument list, whose entries are byte offsets in the
    // caller's frame. base must therefore still point at the caller while the parameters, which
    // take the callee's first registers, are filled.
    const int32_t* args = cs.current->arguments.data() + I->b;
    for (int32_t k = 0; k < g->parameters; ++k)
        callee[k] = RG(args[k]);
    // Saves the caller's state before it is replaced below: where to resume, its frame, and the
    // register offset that op_ret fills with the result.
    cs.frames.push_back({cs.current, I + 1, cs.base, I->a});
    cs.current = g;
    cs.base = callee_base;
    base = reinterpret_cast<char*>(callee);
    code = g->body.code.data();
    I = code;
    LOOP_DISPATCH();
}
op_ret : {
    steps += I->words;
    CallState& cs = *calls;
    // Read while base still points at the returning frame; the result register is in another one.
    const Reg v = RG(I->b);
    // No suspended caller means the first function is returning. The limit is tested here too,
    // since code without loops or calls reaches this point without any other test.
    if (cs.frames.empty()) {
        if (steps > limit)
            return -1;
        cs.result = v;
        steps_io = steps;
        return 0;
    }
    // Taken as a copy because pop_back ends the element's life.
    const CallFrame f = cs.frames.back();
    cs.frames.pop_back();
    cs.current = f.function;
    cs.base = f.base;
    code = f.function->body.code.data();
    // Worked out from the stored index, not from a saved pointer, as a call made meanwhile may
    // have moved the registers. It must come before the result is written, since f.result is an
    // offset in the caller's frame.
    base = reinterpret_cast<char*>(cs.registers.data() + f.base);
    RG(f.result) = v;
    I = f.resume;
    LOOP_DISPATCH();
}
#undef RG
#undef LOOP_DISPATCH
#undef LOOP_NEXT
#undef LOOP_GO
#undef LOOP_ARITH
#undef LOOP_TEST
#undef LOOP_BRANCH
}

// The caller must have checked number_kind first: whatever is neither integer nor number is read
// as a boolean. A 32-bit integer fits a double exactly, so the conversion loses nothing.
Reg load(ScriptHeap& heap, ScriptValue m)
{
    switch (value_kind(m)) {
    case SV_INTEGER:
        return Reg {double(heap.integer_at(m)), LOOP_INT, 0};
    case SV_NUMBER:
        return Reg {heap.number_at(m), LOOP_NUMBER, 0};
    default:
        return Reg {heap.boolean_at(m) ? 1.0 : 0.0, LOOP_BOOLEAN, 0};
    }
}

// A register's value into a member (a number kept by the member alone is overwritten in place).
int32_t store(ScriptHeap& heap, PropertyObject* o, int32_t index, const Reg& r)
{
    ScriptValue& slot = o->value_at(index);
    ScriptValue nv = SCRIPT_NONE;
    int32_t st;
    if (r.tag == LOOP_INT) {
        // The conversion is in range because the LOOP_INT tag is kept only for values that fit.
        if (heap.overwrite_integer(slot, int32_t(r.d)))
            return 0;
        st = heap.new_integer(int32_t(r.d), nv);
    } else if (r.tag == LOOP_NUMBER) {
        if (heap.overwrite_number(slot, r.d))
            return 0;
        st = heap.new_number(r.d, nv);
    } else {
        st = heap.new_boolean(r.d != 0, nv);
    }
    // Returns before the slot is touched, so a failed allocation leaves the member with its old
    // value.
    if (st)
        return st;
    // The new value is in place before the old one is released, so the member never refers to a
    // released value.
    ScriptValue old = slot;
    slot = nv;
    if (old != SCRIPT_NONE)
        heap.release(old);
    return 0;
}

// Finds every name and member for this entry and checks that the loop may run on them.
bool bind(const LoopEntry& e, CompiledLoop& L, Reg* R)
{
    ScriptHeap& heap = e.heap;
    // Object and index are found afresh for each entry, as they are what the write-back uses
    // later. A refusal may leave some of them and some registers already filled, which does no
    // harm: script values are unchanged and the registers are reset at the next entry.
    for (Variable& v : L.variables) {
        if (!find_in_direct_chain(heap, e.chain, v.name, v.hint, v.object, v.index) || !v.object)
            return false;
        ScriptValue m = v.object->value_at(v.index);
        if (m == SCRIPT_NONE)
            return false;
        if (v.role == ROLE_NUMBER) {
            if (!number_kind(value_kind(m)))
                return false;
            R[v.reg] = load(heap, m);
            continue;
        }
        if (value_kind(m) != SV_OBJECT)
            return false;
        const MemberRef& r = heap.object_at(m);
        if (!r.designates_object() || !r.object)
            return false;
        // The name must still lead to the very object the entry gives as math; a script that puts
        // another object under that name makes the loop refuse.
        if (v.role == ROLE_MATH) {
            if (!e.math || r.object != e.math)
                return false;
            continue;
        }
        if (v.role == ROLE_CALLEE) {
            if (r.object->object_kind() != SOK_FUNCTION)
                return false;
            auto* fn = static_cast<ScriptFunctionObject*>(r.object);
            bool same = false;
            // callees pairs a variable's position with a function index, so the variable is
            // matched by address. With no matching pair, same stays false and the entry is
            // refused.
            for (auto& c : L.callees)
                if (&L.variables[size_t(c.first)] == &v)
                    same = fn->program.get() == &e.program && fn->index == c.second;
            if (!same)
                return false;
            continue;
        }
        // An object whose members the loop holds: not a scope (its members may be variables).
        PropertyObject* po = direct_property(r.object);
        if (!po)
            return false;
        for (ScriptValue c : e.chain)
            if (c != SCRIPT_NONE && value_kind(c) == SV_OBJECT && heap.object_at(c).object == po)
                return false;
    }
    for (size_t k = 0; k < L.members.size(); ++k) {
        Member& m = L.members[k];
        const Variable& base = L.variables[size_t(m.base)];
        // Needs no checks on the way to the object: the pass over the variables has already shown
        // that the base holds one.
        PropertyObject* po
            = direct_property(heap.object_at(base.object->value_at(base.index)).object);
        int32_t i = po->find_hinted(m.name, m.hint);
        if (i < 0)
            return false;
        ScriptValue v = po->value_at(i);
        if (v == SCRIPT_NONE)
            return false;
        // Two members in one slot would live in two registers, and a write to one would not be
        // seen in the other. If a and b are the same object, a.x and b.x meet here and the loop is
        // refused. Comparing with earlier members only covers each pair once.
        for (size_t j = 0; j < k; ++j)
            if (L.members[j].object == po && L.members[j].index == i)
                return false;
        m.object = po;
        m.index = i;
        if (m.role == ROLE_CALLEE) {
            // A method: the function it was compiled with.
            if (value_kind(v) != SV_OBJECT || !heap.object_at(v).designates_object())
                return false;
            ScriptObject* f = heap.object_at(v).object;
            if (!f || f->object_kind() != SOK_FUNCTION
                || static_cast<ScriptFunctionObject*>(f)->program.get() != &e.program
                || static_cast<ScriptFunctionObject*>(f)->index != m.function)
                return false;
            continue;
        }
        if (!number_kind(value_kind(v)))
            return false;
        R[m.reg] = load(heap, v);
    }
    return true;
}

} // namespace

// Chains match when each position has the same handle or two handles that designate the same
// object. SCRIPT_NONE matches only itself.
bool same_chain(
    ScriptHeap& heap, const std::vector<ScriptValue>& a, const std::vector<ScriptValue>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k] == b[k])
            continue;
        if (a[k] == SCRIPT_NONE || b[k] == SCRIPT_NONE || value_kind(a[k]) != SV_OBJECT
            || value_kind(b[k]) != SV_OBJECT)
            return false;
        const MemberRef& x = heap.object_at(a[k]);
        const MemberRef& y = heap.object_at(b[k]);
        if (x.object != y.object || !x.designates_object() || !y.designates_object())
            return false;
    }
    return true;
}

// Gives the index of the function that name holds, or -1 when it is not a function of this program
// made in this same chain. The scope must match because the compiled code resolves names against
// the caller's chain.
int32_t chain_function(ScriptHeap& heap, const ScriptProgram& program,
    const std::vector<ScriptValue>& chain, const ScriptText& name, uint32_t& hint)
{
    PropertyObject* po;
    int32_t i;
    if (!find_in_direct_chain(heap, chain, name, hint, po, i) || !po)
        return -1;
    ScriptValue m = po->value_at(i);
    if (m == SCRIPT_NONE || value_kind(m) != SV_OBJECT)
        return -1;
    const MemberRef& r = heap.object_at(m);
    if (!r.designates_object() || !r.object || r.object->object_kind() != SOK_FUNCTION)
        return -1;
    auto* fn = static_cast<ScriptFunctionObject*>(r.object);
    if (fn->program.get() != &program || !same_chain(heap, fn->scope, chain))
        return -1;
    return fn->index;
}

} // namespace loop_code

// Gives 1 when the function ran to its end, 0 when it was not started, and -1 when it stopped part
// way. The result, tag and steps are set only with 1, so after the others the caller still holds
// its own values.
int32_t run_compiled_function(
    const FunctionCall& call, double& result, int32_t& tag, uint64_t& steps)
{
    using namespace loop_code;
    const ScriptProgram& p = call.program;
    size_t index = size_t(call.function);
    // A reference, so that a cache set up during compile_function is seen by the code below.
    auto& cache = p.loop_cache();
    CompiledFunction* F = nullptr;
    // A function already tried is not compiled again: if that attempt failed, the stored pointer
    // is null and the call is turned down below.
    if (cache && cache->functions.size() == p.functions.size() && index < p.functions.size()
        && cache->function_tried[index]) {
        F = cache->functions[index].get();
    } else if (index < p.functions.size()) {
        LoopEntry e {call.heap, p, call.chain, -1, 0, 0, 0, 0, 0, false};
        F = compile_function(e, call.function);
    }
    // Too few arguments are refused, since each parameter register is filled from the call;
    // surplus ones are ignored.
    if (!F || call.frames < 1 || call.argc < F->parameters || call.steps > call.step_limit)
        return 0;
    // Guards against code compiled for another extent of the program at the same index.
    const ScriptFunctionRange& now = p.functions[index];
    if (now.start != F->range.start || now.end != F->range.end)
        return 0;
    // Every name the functions call by holds the function it held.
    F->name_hints.resize(F->names.size(), UINT32_MAX);
    // Call instructions use fixed function indexes and look up no names, so this check before the
    // run is what makes them right. One name that now holds something else turns the whole call
    // down.
    for (size_t k = 0; k < F->names.size(); ++k)
        if (chain_function(call.heap, p, call.chain, F->names[k].first, F->name_hints[k])
            != F->names[k].second)
            return 0;
    std::vector<Reg>& registers = cache->call_registers;
    size_t size = F->body.constants.size();
    // The vector stays with the cache between calls and is only ever enlarged; the spare room lets
    // the first nested calls run without a resize.
    if (registers.size() < size)
        registers.resize(size * 2 + 64);
    std::memcpy(registers.data(), F->body.constants.data(), size * sizeof(Reg));
    for (int32_t k = 0; k < F->parameters; ++k)
        registers[size_t(k)] = Reg {call.numbers[k], call.tags[k], 0};
    // A run that stopped part way leaves its callers here, and op_ret relies on an empty list to
    // recognise the end.
    cache->call_frames.clear();
    CallState cs {cache->functions, registers, cache->call_frames, F, 0,
        call.frames < MAX_CALL_FRAMES ? call.frames : MAX_CALL_FRAMES};
    // A separate count, so steps stays untouched if the run gives -1.
    uint64_t n = call.steps;
    int32_t kept = -1, line = 0;
    if (execute(F->body.code.data(), registers.data(), 0, n, call.step_limit, kept, line, &cs) != 0)
        return -1;
    ++cache->function_entries;
    result = cs.result.d;
    tag = cs.result.tag;
    steps = n;
    return 1;
}

// Gives -1 when the loop was not run, otherwise 0 or the error of a failed write-back. hint
// belongs to the caller and carries the loop's state between entries: LOOP_UNTRIED, LOOP_REJECTED
// or an index into the cache's loops.
int32_t run_compiled_loop(const LoopEntry& e, uint32_t& hint, LoopExit& exit)
{
    using namespace loop_code;
    if (hint == LOOP_REJECTED)
        return -1;
    CompiledLoop* L = nullptr;
    auto& cache = e.program.loop_cache();
    if (hint == LOOP_UNTRIED) {
        L = compile_loop(e);
        if (!L) {
            hint = LOOP_REJECTED;
            return -1;
        }
        hint = uint32_t(cache->loops.size() - 1);
    } else {
        // An index alone proves little, so the loop found must also belong to this jump and frame
        // end. A mismatch refuses this entry but leaves the hint as it is.
        if (!cache || hint >= cache->loops.size() || cache->loops[hint]->jump_pc != e.jump_pc)
            return -1;
        L = cache->loops[hint].get();
        if (L->frame_end != e.frame_end)
            return -1;
    }
    // The first test keeps the unsigned subtraction from wrapping: with a limit of 30 and a bound
    // of 40, 30 - 40 would become a huge number and let the loop start.
    if (e.step_limit < L->bound || e.steps > e.step_limit - L->bound)
        return -1;
    if ((!L->callees.empty() || L->method_calls) && !e.may_call)
        return -1;
    int32_t entry = -1;
    // The loop can be entered at more than one script position; labels maps each of them to a
    // position in the compiled code.
    for (auto& l : L->labels)
        if (l.first == e.target)
            entry = l.second;
    if (entry < 0)
        return -1;
    // Starts from fresh constants, wiping what the last entry left; R must be taken after the
    // assignment, which may move the storage.
    L->registers = L->constants;
    Reg* R = L->registers.data();
    if (!bind(e, *L, R)) {
        if (++L->misses > MAX_MISSES)
            hint = LOOP_REJECTED;
        return -1;
    }
    ++cache->entries;
    int32_t kept = -1;
    int32_t line = e.line;
    uint64_t steps = e.steps;
    exit.pc = execute(L->code.data(), R, entry, steps, e.step_limit - L->bound, kept, line);
    exit.steps = steps;
    exit.line = line;
    int32_t status = 0;
    // Happens wherever the run handed back, so the interpreter goes on with current values. reg is
    // a plain index, unlike the byte offsets in instructions. After a failed store the rest are
    // skipped, but exit is still filled in.
    for (const Variable& v : L->variables)
        if (v.written && !status)
            status = store(e.heap, v.object, v.index, R[v.reg]);
    for (const Member& m : L->members)
        if (m.written && !status)
            status = store(e.heap, m.object, m.index, R[m.reg]);
    exit.kept = LoopExit::KEPT_NOTHING;
    if (kept >= 0) {
        // Read after the write-back, so a kept variable or member, given by its object and index,
        // already has its final value there.
        const Keep& k = L->keeps[size_t(kept)];
        if (k.kind == 0) {
            const Variable& v = L->variables[size_t(k.which)];
            exit.kept = LoopExit::KEPT_MEMBER;
            exit.kept_object = v.object;
            exit.kept_index = v.index;
            exit.kept_keeper = SCRIPT_NONE;
        } else if (k.kind == 1) {
            const Member& m = L->members[size_t(k.which)];
            const Variable& base = L->variables[size_t(m.base)];
            exit.kept = LoopExit::KEPT_MEMBER;
            exit.kept_object = m.object;
            exit.kept_index = m.index;
            // A member is reached through its base variable, so a reference to that base value
            // goes along in kept_keeper; a kept variable has none.
            e.heap.add_reference(base.object->value_at(base.index), exit.kept_keeper);
        } else if (k.kind == 2) {
            exit.kept = LoopExit::KEPT_VALUE;
            // Copied out with its tag, because the registers are overwritten at the next entry.
            exit.kept_tag = R[k.which].tag;
            exit.kept_number = R[k.which].d;
        } else {
            exit.kept = LoopExit::KEPT_CLEARED;
        }
    }
    return status;
}

size_t compiled_loop_count(const ScriptProgram& program)
{
    auto& cache = program.loop_cache();
    return cache ? cache->loops.size() : 0;
}

// Counts entries that passed bind; refused ones are not included.
size_t compiled_loop_entries(const ScriptProgram& program)
{
    auto& cache = program.loop_cache();
    return cache ? cache->entries : 0;
}

// Counts only runs that reached their end, unlike the loop counter, which is raised before the
// loop runs.
size_t compiled_function_entries(const ScriptProgram& program)
{
    auto& cache = program.loop_cache();
    return cache ? cache->function_entries : 0;
}

} // namespace quil
