// The interpreter's direct path. Without a yield callback nobody can look at
// the value stack between two instructions, so a run's code words execute
// here on a typed operand stack: numbers, booleans, literal texts and
// references to members of engine-made property objects need no heap value
// while an expression is evaluated, names are found through a per-site guess
// of their member position, and script functions kept in such objects are
// called and returned from here. Whatever it does not handle (host objects,
// eval, `new`, unusual operands) takes the general step in place: the
// operands are put on the run stack first, as the general path would have
// made them, so both paths give the same results, statuses and step counts.
#include <cmath>
#include <cstring>
#include <limits>

#include "script/script_engine.h"
#include "script/script_loops.h"
#include "script/script_operators.h"

namespace quil {

namespace {

// Owning tags last: drop tests one bound.
enum FastTag : uint8_t { F_INT, F_NUM, F_BOOL, F_TEXT, F_ATOM, F_HANDLE, F_REF };

struct FastValue {
    FastTag tag;
    bool own_ref; // F_REF: h is itself the object value for this member
    int32_t i; // integer, boolean, pool string index, atom or member index
    ScriptValue
        h; // F_HANDLE: the owned handle; F_REF: an owned value keeping the object alive, or none
    union {
        double d; // number
        PropertyObject* obj; // F_REF: the object whose member is meant
    };
};

constexpr int FAST_STACK = 64;
constexpr int32_t DEOPT = -1;
constexpr uint32_t NO_SHAPE
    = 0xFFFFFFFEu; // a site hint: no fused statement shape here   // not for the direct path: hand
                   // the instruction to the general step

#define FAST_INLINE inline __attribute__((always_inline))

FAST_INLINE FastValue fast_tagged(FastTag tag, int32_t i)
{
    FastValue v;
    v.tag = tag;
    v.own_ref = false;
    v.i = i;
    v.h = SCRIPT_NONE;
    v.d = 0;
    return v;
}
FAST_INLINE FastValue fast_int(int32_t i)
{
    return fast_tagged(F_INT, i);
}
FAST_INLINE FastValue fast_bool(bool b)
{
    return fast_tagged(F_BOOL, b ? 1 : 0);
}
FAST_INLINE FastValue fast_num(double d)
{
    FastValue v = fast_tagged(F_NUM, 0);
    v.d = d;
    return v;
}
FAST_INLINE FastValue fast_handle(ScriptValue h)
{
    FastValue v = fast_tagged(F_HANDLE, 0);
    v.h = h;
    return v;
}
FAST_INLINE FastValue fast_ref(
    PropertyObject* o, int32_t index, ScriptValue keeper, bool own = false)
{
    FastValue v = fast_tagged(F_REF, index);
    v.own_ref = own;
    v.h = keeper;
    v.obj = o;
    return v;
}

bool is_numeric(const FastValue& v)
{
    return v.tag == F_INT || v.tag == F_NUM || v.tag == F_BOOL;
}

// A number whose decimal text names an index (a whole number that the text
// writes without a point, -0 as 0; -2^31 has a text too long for an index).
bool whole_index(double d)
{
    return d > -2147483648.0 && d < 2147483648.0 && d == double(int32_t(d));
}

// What the loop keeps of the current frame (in locals, so that they stay in registers).
struct FastCode {
    ScriptHeap* heap;
    const ScriptProgram* program;
    const uint32_t* code;
    int32_t pc;
    int32_t end;
    uint32_t string_count;
    uint32_t* hints;
    PropertyObject* inner; // the innermost scope, when it is engine-made
    int n; // values taken over from the run stack
};

class FastRun {
public:
    explicit FastRun(ScriptHeap& h)
        : heap(h)
    {
    }
    ~FastRun()
    {
        for (ScriptValue& v : spare_activations)
            heap.release(v);
    }

    ScriptHeap& heap;
    const ScriptProgram* program = nullptr; // the current frame's
    FastValue stack[FAST_STACK];
    // Callers whose operands stay typed while a function called in the direct
    // path runs: the top frames of run.saved, outermost first. Each level's
    // values (callee and arguments last) start at parked[levels[i].first];
    // the run stack then holds nothing above the callers' common depth.
    struct Level {
        int32_t first;
        FastCode code; // the caller's, to go on with (its program also for literal texts)
    };
    std::vector<FastValue> parked;
    std::vector<Level> levels;
    // Activation objects of ended calls that nothing else designated, emptied,
    // for the next calls (let go when the direct path ends).
    std::vector<ScriptValue> spare_activations;
    // A call in register form stopped short: the run ends within the call
    // the interpreter now makes (or goes deeper than register frames go).
    bool no_compiled_calls = false;

    // The frame's own activation (last in its chain) when only the frame holds
    // it: taken out of the chain, so that the frame's release leaves it.
    ScriptValue detach_activation(ScriptFrame& frame)
    {
        if (frame.scope.empty() || spare_activations.size() >= 8)
            return SCRIPT_NONE;
        ScriptValue act = frame.scope.back();
        if (act == SCRIPT_NONE || value_kind(act) != SV_OBJECT || heap.count_of(act) != 1)
            return SCRIPT_NONE;
        const MemberRef& r = heap.object_at(act);
        if (!r.designates_object() || !direct_property(r.object))
            return SCRIPT_NONE;
        frame.scope.back() = SCRIPT_NONE;
        return act;
    }
    // After the frame's release (the activation goes last, as in the chain):
    // emptied and kept when no other value designates it, else let go.
    void retire_activation(ScriptValue act)
    {
        if (act == SCRIPT_NONE)
            return;
        if (direct_property(heap.object_at(act).object)->empty_for_reuse())
            spare_activations.push_back(act);
        else
            heap.release(act);
    }

    FAST_INLINE void drop(FastValue& v)
    {
        if (v.tag >= F_HANDLE && v.h != SCRIPT_NONE && value_kind(v.h) <= SV_STRING)
            heap.release(v.h);
        v.h = SCRIPT_NONE;
    }

    int32_t kind_of(const FastValue& v) const
    {
        switch (v.tag) {
        case F_INT:
            return SV_INTEGER;
        case F_NUM:
            return SV_NUMBER;
        case F_BOOL:
            return SV_BOOLEAN;
        case F_TEXT:
            return SV_STRING;
        case F_ATOM:
            return SV_ATOM;
        case F_REF:
            return SV_OBJECT;
        default:
            return value_kind(v.h);
        }
    }

    // The heap value the general path would hold (consumes v).
    int32_t materialise(FastValue& v, ScriptValue& out)
    {
        out = SCRIPT_NONE;
        switch (v.tag) {
        case F_INT:
            return heap.new_integer(v.i, out);
        case F_NUM:
            return heap.new_number(v.d, out);
        case F_BOOL:
            return heap.new_boolean(v.i != 0, out);
        case F_TEXT:
            return heap.new_string(program->strings[size_t(v.i)], out);
        case F_ATOM:
            out = atom_operand(v.i);
            return 0;
        case F_HANDLE:
            out = v.h;
            v.h = SCRIPT_NONE;
            return 0;
        case F_REF: {
            if (v.own_ref) {
                out = v.h;
                v.h = SCRIPT_NONE;
                return 0;
            }
            MemberRef r;
            r.object = v.obj;
            r.index = v.i;
            r.value_member = 1;
            int32_t st = heap.new_object_ref(r, out);
            drop(v);
            return st;
        }
        }
        return SS_BAD_HEAP;
    }

    // A value taken over from the run stack (the same value, typed).
    FastValue adopt(ScriptValue h)
    {
        if (h != SCRIPT_NONE && value_kind(h) == SV_OBJECT) {
            const MemberRef& r = heap.object_at(h);
            PropertyObject* po = direct_property(r.object);
            if (po && r.atom == 0 && r.value_member == 1 && r.index >= 0)
                return fast_ref(po, r.index, h, true);
        }
        return fast_handle(h);
    }

    // One more heap value for v, which stays as it is.
    int32_t handle_copy(const FastValue& v, ScriptValue& out)
    {
        if (v.tag == F_HANDLE) {
            out = SCRIPT_NONE;
            if (v.h != SCRIPT_NONE)
                heap.add_reference(v.h, out);
            return 0;
        }
        FastValue c = v;
        c.h = SCRIPT_NONE; // a reference is never copied (operands are dereferenced first)
        c.own_ref = false;
        return materialise(c, out);
    }

    // The value a member holds, as a typed value (the general dereference of
    // an object value for a member of a property object).
    FAST_INLINE int32_t member_value(PropertyObject* o, int32_t index, FastValue& out)
    {
        if (index < 0 || index >= o->member_count())
            return SS_BAD_MEMBER;
        ScriptValue m = o->value_at(index);
        if (m == SCRIPT_NONE)
            return SS_CANNOT_GET;
        switch (value_kind(m)) {
        case SV_INTEGER:
            out = fast_int(heap.integer_at(m));
            return 0;
        case SV_NUMBER:
            out = fast_num(heap.number_at(m));
            return 0;
        case SV_BOOLEAN:
            out = fast_bool(heap.boolean_at(m));
            return 0;
        case SV_OBJECT:
            // A stored reference to a member is dereferenced once more: the general path's
            // business.
            if (!heap.object_at(m).designates_object())
                return DEOPT;
            [[fallthrough]];
        default: {
            ScriptValue c = SCRIPT_NONE;
            if (value_kind(m) <= SV_STRING)
                heap.add_reference(m, c);
            else
                c = m;
            out = fast_handle(c);
            return 0;
        }
        }
    }

    // A value the direct path can dereference as a function's result.
    bool returnable(const FastValue& v) const
    {
        if (v.tag != F_REF)
            return true;
        if (v.i < 0 || v.i >= v.obj->member_count())
            return true; // fails with 25, as the general path does
        ScriptValue m = v.obj->value_at(v.i);
        return m == SCRIPT_NONE || value_kind(m) != SV_OBJECT
            || heap.object_at(m).designates_object();
    }

    // ScriptHeap::dereference on an operand, in place.
    FAST_INLINE int32_t dereference(FastValue& v)
    {
        if (v.tag == F_REF) {
            FastValue r;
            int32_t st = member_value(v.obj, v.i, r);
            if (st == DEOPT)
                return DEOPT;
            if (v.h != SCRIPT_NONE)
                drop(v);
            if (st)
                r = fast_handle(SCRIPT_UNDEFINED);
            v = r;
            return st;
        }
        if (v.tag == F_HANDLE && v.h != SCRIPT_NONE && value_kind(v.h) == SV_OBJECT)
            return heap.dereference(v.h);
        return 0;
    }

    bool is_string(const FastValue& v) const { return kind_of(v) == SV_STRING; }

    FAST_INLINE int32_t number_of(const FastValue& v, double& d)
    {
        switch (v.tag) {
        case F_INT:
        case F_BOOL:
            d = v.i;
            return 0;
        case F_NUM:
            d = v.d;
            return 0;
        case F_TEXT:
            d = heap.text_number(program->strings[size_t(v.i)]);
            return 0;
        case F_HANDLE:
            return heap.to_number(v.h, d);
        default:
            d = std::numeric_limits<double>::quiet_NaN();
            return 0;
        }
    }

    FAST_INLINE int32_t boolean_of(const FastValue& v, bool& b)
    {
        switch (v.tag) {
        case F_INT:
        case F_BOOL:
            b = v.i != 0;
            return 0;
        case F_NUM:
            b = number_truth(v.d);
            return 0;
        case F_TEXT:
            b = !program->strings[size_t(v.i)].empty();
            return 0;
        case F_HANDLE:
            return heap.to_boolean(v.h, b);
        default:
            return SS_BAD_HEAP;
        }
    }

    int32_t text_of(const FastValue& v, ScriptText& t)
    {
        if (v.tag == F_TEXT) {
            t = program->strings[size_t(v.i)];
            return 0;
        }
        if (v.tag == F_HANDLE)
            return heap.to_text(v.h, t);
        ScriptValue h;
        int32_t st = handle_copy(v, h);
        if (!st)
            st = heap.to_text(h, t);
        if (h != SCRIPT_NONE && value_kind(h) <= SV_STRING)
            heap.release(h);
        return st;
    }

    // A call of fn with these arguments run in register form, when it and
    // what it calls can run so (see run_compiled_function): its result and
    // the step count after its return, the call word and charge included.
    bool compiled_call(const ScriptFunctionObject* fn, const FastValue* args, int32_t argc,
        uint64_t steps, uint64_t step_limit, int32_t max_depth, int32_t depth, FastValue& out,
        uint64_t& after)
    {
        constexpr int32_t MOST = 8;
        if (no_compiled_calls)
            return false;
        double numbers[MOST];
        int32_t tags[MOST];
        if (argc > MOST)
            return false;
        for (int32_t k = 0; k < argc; ++k) {
            const FastValue& a = args[k];
            if (a.tag == F_REF) {
                if (a.i < 0 || a.i >= a.obj->member_count())
                    return false;
                ScriptValue m = a.obj->value_at(a.i);
                if (m == SCRIPT_NONE)
                    return false;
                switch (value_kind(m)) {
                case SV_INTEGER:
                    numbers[k] = heap.integer_at(m);
                    tags[k] = LOOP_INT;
                    break;
                case SV_NUMBER:
                    numbers[k] = heap.number_at(m);
                    tags[k] = LOOP_NUMBER;
                    break;
                case SV_BOOLEAN:
                    numbers[k] = heap.boolean_at(m) ? 1 : 0;
                    tags[k] = LOOP_BOOLEAN;
                    break;
                default:
                    return false;
                }
            } else if (a.tag == F_INT || a.tag == F_BOOL) {
                numbers[k] = a.i;
                tags[k] = a.tag == F_INT ? LOOP_INT : LOOP_BOOLEAN;
            } else if (a.tag == F_NUM) {
                numbers[k] = a.d;
                tags[k] = LOOP_NUMBER;
            } else {
                return false;
            }
        }
        const ScriptProgram& p = *fn->program;
        if (fn->index < 0 || size_t(fn->index) >= p.functions.size())
            return false;
        int32_t frames = max_depth > 0 ? max_depth - depth : INT32_MAX;
        FunctionCall call {heap, p, fn->scope, fn->index, numbers, tags, argc,
            steps + 1 + script_call_charge(p, fn->index), step_limit, frames};
        double d = 0;
        int32_t tag = LOOP_INT;
        int32_t ran = run_compiled_function(call, d, tag, after);
        if (ran < 0)
            no_compiled_calls = true;
        if (ran <= 0)
            return false;
        out = tag == LOOP_INT    ? fast_int(int32_t(d))
            : tag == LOOP_NUMBER ? fast_num(d)
                                 : fast_bool(d != 0);
        return true;
    }

    // The new value of a member (PropertyObject::set_value); a number kept by
    // the member alone is overwritten where it is.
    int32_t store(PropertyObject* o, int32_t index, const FastValue& v)
    {
        if (index < 0 || index >= o->member_count())
            return SS_BAD_MEMBER;
        ScriptValue& slot = o->value_at(index);
        ScriptValue nv = SCRIPT_NONE;
        if (v.tag == F_INT) {
            if (heap.overwrite_integer(slot, v.i))
                return 0;
        } else if (v.tag == F_NUM) {
            if (heap.overwrite_number(slot, v.d))
                return 0;
        }
        int32_t st = handle_copy(v, nv);
        if (st)
            return st;
        ScriptValue old = slot;
        slot = nv;
        if (old != SCRIPT_NONE)
            heap.release(old);
        return 0;
    }
};

// After a general step: the frame may be another one, and the values it left
// above the frame's depth come back onto the typed stack.
// The frame's code and position (no scope, no values).
FastCode frame_code(const ScriptFrame& f, FastRun& x)
{
    FastCode c;
    c.heap = &x.heap;
    c.program = f.program.get();
    x.program = c.program;
    c.code = c.program->code.data();
    int32_t size = int32_t(c.program->code.size());
    c.string_count = uint32_t(c.program->strings.size());
    c.hints = c.program->site_hints();
    c.pc = f.pc;
    c.end = f.end < size ? f.end : size;
    c.inner = nullptr;
    c.n = 0;
    return c;
}

FastCode enter_frame(ScriptRun& run, FastRun& x)
{
    ScriptFrame& f = run.frame;
    FastCode c = frame_code(f, x);
    // A malformed program can pop below its frame's depth (the general step
    // counts some operands from the depth, others from the stack's bottom):
    // such a frame runs on the general step alone.
    if (run.stack.size() < f.depth)
        c.end = 0;
    if (!f.scope.empty() && f.scope.back() != SCRIPT_NONE
        && value_kind(f.scope.back()) == SV_OBJECT)
        c.inner = direct_property(x.heap.object_at(f.scope.back()).object);
    int32_t m = run.stack.size() - f.depth;
    if (m > 8)
        m = 8;
    for (int32_t k = m; k-- > 0;)
        x.stack[k] = x.adopt(run.stack.pop_owned());
    c.n = m > 0 ? m : 0;
    return c;
}

// Before a general step: the typed values become the run stack's, the kept
// value the result register's. A value that cannot be made fails with its
// status; the rest are let go.
void push_values(ScriptRun& run, FastRun& x, FastValue* values, size_t n, int32_t& status)
{
    for (size_t k = 0; k < n; ++k) {
        ScriptValue v = SCRIPT_NONE;
        int32_t st = status ? 0 : x.materialise(values[k], v);
        if (status || st) {
            x.drop(values[k]);
            if (!status)
                status = st;
            continue;
        }
        run.stack.push_owned(v);
    }
}

int32_t leave_frame(ScriptRun& run, FastRun& x, int n, bool& pending, FastValue& kept)
{
    int32_t status = 0;
    push_values(run, x, x.stack, size_t(n > 0 ? n : 0), status);
    if (pending) {
        pending = false;
        ScriptValue v = SCRIPT_NONE;
        int32_t st = x.materialise(kept, v);
        if (st) {
            if (!status)
                status = st;
        } else {
            run.result = v;
        }
    }
    return status;
}

// Parked callers back in the general form: their values onto the run stack
// (outermost first), each callee frame's depth just above its caller's.
int32_t unpark(ScriptRun& run, FastRun& x)
{
    size_t count = x.levels.size();
    if (count == 0)
        return 0;
    const ScriptProgram* current = x.program;
    size_t first_saved = run.saved.size() - count;
    int32_t status = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t b = size_t(x.levels[i].first);
        size_t e = i + 1 < count ? size_t(x.levels[i + 1].first) : x.parked.size();
        x.program = x.levels[i].code.program;
        push_values(run, x, x.parked.data() + b, e - b, status);
        ScriptFrame& callee = i + 1 < count ? run.saved[first_saved + i + 1] : run.frame;
        callee.depth = run.stack.size();
    }
    x.program = current;
    x.parked.clear();
    x.levels.clear();
    return status;
}

// Everything of the direct path in the general form (before a general step or
// the end of run_fast).
int32_t flush(ScriptRun& run, FastRun& x, int n, bool& pending, FastValue& kept)
{
    int32_t status = unpark(run, x);
    int32_t st = leave_frame(run, x, n, pending, kept);
    return status ? status : st;
}

// The scope chain look-up of ScriptStack::lookup on engine-made objects.
int32_t lookup_name(ScriptHeap& heap, const std::vector<ScriptValue>& chain, const ScriptText& name,
    uint32_t& hint, FastValue& out)
{
    PropertyObject* found;
    int32_t at;
    if (!find_in_direct_chain(heap, chain, name, hint, found, at))
        return DEOPT;
    if (found) {
        out = fast_ref(found, at, SCRIPT_NONE);
        return 0;
    }
    ScriptObject* inner = nullptr;
    if (!chain.empty() && chain.back() != SCRIPT_NONE && value_kind(chain.back()) == SV_OBJECT)
        inner = heap.object_at(chain.back()).object;
    if (!inner || name.empty())
        return DEOPT;
    PropertyObject* po = direct_property(inner); // checked in the loop above
    int32_t i = po->create_member(name);
    if (i < 0)
        return SS_NO_MEMORY;
    hint = uint32_t(i);
    out = fast_ref(po, i, SCRIPT_NONE);
    return 0;
}

// At "this": the member a following ".name" designates when `this` is an
// engine-made object, with the site's guess kept as TOK_DOT keeps it (po
// stays null when the words have another shape, or `this` another kind).
// The name is created when absent; -1 (with po set) when it cannot be.
int32_t this_member(const FastCode& c, int32_t at, ScriptValue this_value, PropertyObject*& po)
{
    po = nullptr;
    if (at + 5 > c.end || c.code[at] != code_word(script_op::RESOLVE, 0)
        || c.code[at + 3] != code_word(script_op::OPERATOR, 1)
        || c.code[at + 4] != uint32_t(TOK_DOT))
        return 0;
    uint32_t name_word = c.code[at + 1];
    uint32_t operand = c.code[at + 2];
    const ScriptText* name = nullptr;
    ScriptText atom_name;
    if (name_word == code_word(script_op::PUSH_STRING_NAME, 1) && operand < c.string_count) {
        name = &c.program->strings[operand];
    } else if (name_word == code_word(script_op::PUSH_ATOM, 1)
        && operand < uint32_t(SCRIPT_ATOM_COUNT)) {
        atom_name = script_atom_name(int32_t(operand));
        name = &atom_name;
    }
    if (!name || name->empty() || this_value == SCRIPT_NONE || value_kind(this_value) != SV_OBJECT)
        return 0;
    ScriptHeap& heap = *c.heap;
    const MemberRef& r = heap.object_at(this_value);
    PropertyObject* target = r.designates_object() ? direct_property(r.object) : nullptr;
    if (!target)
        return 0;
    if (name_word == code_word(script_op::PUSH_STRING_NAME, 1))
        heap.charge_text(name->length()); // as for a name given as a text
    int32_t i = target->find_hinted(*name, c.hints[at + 3]);
    if (i < 0)
        i = target->create_member(*name);
    po = target;
    return i;
}

} // namespace

int32_t ScriptEngine::run_fast(ScriptRun& run)
{
    ScriptFrame& f = run.frame; // calls and returns change what it holds
    ScriptHeap& heap = run.heap;
    const uint64_t max_steps = m_limits.max_steps;
    const uint64_t step_limit = max_steps ? max_steps : UINT64_MAX; // one compare per word
    FastRun x(heap);
    FastValue* s = x.stack;
    bool pending = false; // a kept value not yet in the result register
    FastValue kept {};
    uint64_t steps = run.steps;

    // The current frame's c.code and typed values; a local whose parts stay in registers.
    FastCode c = enter_frame(run, x);
    auto lookup = [&heap, &f](const ScriptText& name, uint32_t& hint, FastValue& out) {
        return lookup_name(heap, f.scope, name, hint, out);
    };

    FastValue ret; // the result of a function that ends
    for (;;) {
        if (uint32_t(c.pc) >= uint32_t(c.end)) {
            // The c.end of a called function's body (the top level ends in the general step).
            if (c.pc != f.end || run.saved.empty() || c.end == 0)
                goto general;
            if (!f.keep_result) {
                if (pending) {
                    x.drop(kept);
                    pending = false;
                } else if (run.result != SCRIPT_NONE) {
                    heap.release(run.result);
                }
                ret = fast_handle(SCRIPT_NONE);
            } else if (pending) {
                if (!x.returnable(kept))
                    goto general;
                ret = kept;
                pending = false;
            } else {
                ret = fast_handle(run.result);
                run.result = SCRIPT_NONE;
            }
            goto fast_return;
        }
        if (c.n >= FAST_STACK - 1)
            goto general;
        {
            uint32_t w = c.code[c.pc];
            uint32_t nops = word_operands(w);
            int32_t next = c.pc + 1 + int32_t(nops);
            if (next > c.end)
                goto general;
            const uint32_t* ops = c.code + c.pc + 1;
            uint64_t cost = 1;
            int32_t st = 0;
            bool back = false; // a jump back: a loop that may run in register form
            switch (word_opcode(w)) {
            case script_op::LINE:
                if (nops < 1)
                    goto general;
                f.line = int32_t(ops[0]);
                break;
            case script_op::PUSH_INT:
                if (nops < 1)
                    goto general;
                s[c.n++] = fast_int(int32_t(ops[0]));
                break;
            case script_op::PUSH_NUMBER: {
                if (nops < 2)
                    goto general;
                uint64_t bits = uint64_t(ops[0]) | (uint64_t(ops[1]) << 32);
                double d;
                std::memcpy(&d, &bits, 8);
                s[c.n++] = fast_num(d);
                break;
            }
            case script_op::PUSH_BOOL:
                if (nops < 1)
                    goto general;
                s[c.n++] = fast_bool(ops[0] != 0);
                break;
            case script_op::PUSH_STRING_NAME:
                if (nops < 1 || ops[0] >= c.string_count)
                    goto general;
                if (next < c.end && c.code[next] == code_word(script_op::RESOLVE, 0)) {
                    // A name resolved at once, as the general path does it.
                    const ScriptText& name = c.program->strings[ops[0]];
                    uint32_t& hint = c.hints[c.pc];
                    if (c.inner && hint < uint32_t(c.inner->member_count())
                        && PropertyObject::same_name(c.inner->member_name(int32_t(hint)), name)) {
                        // Two statement shapes of every loop, each taken in one go when
                        // the variable holds a number and the budget allows all its words:
                        // "name < constant" with its conditional jump, and "name++;".
                        // Whether the words here have either shape is noted in the
                        // RESOLVE word's hint (that word has no look-up of its own here):
                        // a site of neither shape is not examined again.
                        uint32_t& shape = c.hints[next];
                        bool compare_shape = false, increment_shape = false;
                        if (shape != NO_SHAPE) {
                            compare_shape = next + 7 <= c.end
                                && c.code[next + 1] == code_word(script_op::PUSH_INT, 1)
                                && c.code[next + 3] == code_word(script_op::OPERATOR, 1)
                                && c.code[next + 5] == code_word(script_op::JUMP_IF_FALSE, 1)
                                && c.code[next + 6] <= uint32_t(f.end);
                            increment_shape = next + 5 <= c.end
                                && c.code[next + 1] == code_word(script_op::OPERATOR, 1)
                                && (c.code[next + 2] == TOK_POSTINC
                                    || c.code[next + 2] == TOK_POSTDEC)
                                && c.code[next + 3] == code_word(script_op::KEEP, 1)
                                && c.code[next + 4] == 1;
                            if (!compare_shape && !increment_shape)
                                shape = NO_SHAPE;
                        }
                        ScriptValue m = c.inner->value_at(int32_t(hint));
                        int32_t mk = m == SCRIPT_NONE ? SV_NONE : value_kind(m);
                        if (compare_shape && (mk == SV_INTEGER || mk == SV_NUMBER)
                            && steps + 5 <= step_limit) {
                            uint32_t op = c.code[next + 4];
                            if (op == TOK_LT || op == TOK_LE || op == TOK_GT || op == TOK_GE) {
                                double p
                                    = mk == SV_INTEGER ? heap.integer_at(m) : heap.number_at(m);
                                double q = int32_t(c.code[next + 2]);
                                bool b = compare_numbers(int32_t(op), p, q);
                                next += 7;
                                if (!b)
                                    next = int32_t(c.code[next - 1]);
                                cost = 5;
                                break;
                            }
                        }
                        if (increment_shape && mk == SV_INTEGER && steps + 4 <= step_limit) {
                            double v = double(heap.integer_at(m))
                                + step_delta(int32_t(c.code[next + 2]));
                            FastValue old = fast_int(heap.integer_at(m));
                            FastValue nv = fits_integer(v) ? fast_int(int32_t(v)) : fast_num(v);
                            st = x.store(c.inner, int32_t(hint), nv);
                            if (!st) {
                                if (pending) {
                                    x.drop(kept);
                                } else if (run.result != SCRIPT_NONE) {
                                    heap.release(run.result);
                                }
                                kept = old;
                                pending = true;
                            }
                            next += 5;
                            cost = 4;
                            break;
                        }
                        s[c.n++] = fast_ref(c.inner, int32_t(hint), SCRIPT_NONE);
                        next += 1;
                        cost = 2;
                        break;
                    }
                    FastValue r;
                    st = lookup(name, hint, r);
                    if (st == DEOPT)
                        goto general;
                    if (st) {
                        if (st == SS_OBJECT_UNKNOWN || st == SS_MEMBER_UNKNOWN)
                            run.error.detail = c.program->strings[ops[0]];
                        break;
                    }
                    s[c.n++] = r;
                    next += 1;
                    cost = 2;
                    break;
                }
                s[c.n++] = fast_tagged(F_TEXT, int32_t(ops[0]));
                break;
            case script_op::PUSH_STRING:
                if (nops < 1 || ops[0] >= c.string_count)
                    goto general;
                s[c.n++] = fast_tagged(F_TEXT, int32_t(ops[0]));
                break;
            case script_op::PUSH_ATOM:
                if (nops < 1 || ops[0] >= uint32_t(SCRIPT_ATOM_COUNT))
                    goto general;
                if (ops[0] == uint32_t(ATOM_THIS) && steps + 4 <= step_limit) {
                    // "this.name" in one go when `this` is an engine-made object:
                    // its four instructions as they would run one by one.
                    PropertyObject* po = nullptr;
                    int32_t i = this_member(c, next, f.this_value, po);
                    if (po && i < 0) {
                        st = SS_NO_MEMORY;
                        break;
                    }
                    if (po) {
                        ScriptValue keeper;
                        heap.add_reference(f.this_value, keeper);
                        s[c.n++] = fast_ref(po, i, keeper);
                        next += 5;
                        cost = 4;
                        break;
                    }
                }
                s[c.n++] = fast_tagged(F_ATOM, int32_t(ops[0]));
                break;
            case script_op::RESOLVE: {
                if (c.n < 1)
                    goto general;
                FastValue& v = s[c.n - 1];
                if (v.tag == F_REF
                    || (v.tag == F_HANDLE && value_kind(v.h) == SV_OBJECT && v.h != SCRIPT_NONE))
                    break; // an object value stays as it is
                if (v.tag == F_ATOM && v.i == ATOM_THIS) {
                    ScriptValue t = SCRIPT_UNDEFINED;
                    if (f.this_value != SCRIPT_NONE)
                        heap.add_reference(f.this_value, t);
                    v = fast_handle(t);
                    break;
                }
                if (v.tag != F_TEXT && v.tag != F_ATOM)
                    goto general;
                ScriptText atom_name;
                if (v.tag == F_ATOM)
                    atom_name = script_atom_name(v.i);
                const ScriptText& name
                    = v.tag == F_TEXT ? c.program->strings[size_t(v.i)] : atom_name;
                FastValue r;
                st = lookup(name, c.hints[c.pc], r);
                if (st == DEOPT)
                    goto general;
                if (st) {
                    if (st == SS_OBJECT_UNKNOWN || st == SS_MEMBER_UNKNOWN)
                        run.error.detail = name;
                    break;
                }
                v = r;
                break;
            }
            case script_op::RETURN:
                if (nops < 1 || run.saved.empty())
                    goto general;
                if (ops[0] == 1 && (c.n < 1 || !x.returnable(s[c.n - 1])))
                    goto general;
                if (pending) {
                    x.drop(kept);
                    pending = false;
                } else if (run.result != SCRIPT_NONE) {
                    heap.release(run.result);
                }
                ret = ops[0] == 1 ? s[--c.n] : fast_handle(SCRIPT_NONE);
                f.keep_result = true;
                c.pc = next;
                goto fast_return;
            case script_op::KEEP:
                if (nops < 1 || ops[0] != 1 || c.n < 1)
                    goto general;
                if (pending) {
                    x.drop(kept);
                } else if (run.result != SCRIPT_NONE) {
                    heap.release(run.result);
                }
                kept = s[--c.n];
                pending = true;
                break;
            case script_op::JUMP:
                if (nops < 1)
                    goto general;
                if (ops[0] > uint32_t(f.end))
                    goto general;
                next = int32_t(ops[0]);
                back = next <= c.pc;
                break;
            case script_op::JUMP_IF_FALSE:
            case script_op::JUMP_IF_TRUE: {
                if (nops < 1 || ops[0] > uint32_t(f.end) || c.n < 1)
                    goto general;
                FastValue& v = s[c.n - 1];
                if (v.tag == F_ATOM)
                    goto general;
                // A reference converts the value it designates.
                if (v.tag == F_REF && (st = x.dereference(v)) == DEOPT)
                    goto general;
                bool b = false;
                if (!st)
                    st = x.boolean_of(v, b);
                x.drop(v);
                --c.n;
                if (!st && b == (word_opcode(w) == script_op::JUMP_IF_TRUE)) {
                    next = int32_t(ops[0]);
                    back = next <= c.pc;
                }
                break;
            }
            case script_op::OPERATOR: {
                if (nops < 1)
                    goto general;
                int32_t op = int32_t(ops[0]);
                switch (op) {
                case TOK_LPAREN: { // a call of a script function kept in a member of an engine-made
                                   // object
                    if (nops < 2)
                        goto general;
                    int32_t argc = int32_t(ops[1]);
                    if (argc < 0 || c.n < argc + 1)
                        goto general;
                    FastValue& callee = s[c.n - argc - 1];
                    if (callee.tag == F_HANDLE) {
                        // A method of a built-in object (Math, String, Date), whose
                        // members are never script functions: called as the general
                        // step calls it, with the values on the run stack; Math
                        // functions of numbers are computed at once.
                        if (callee.h == SCRIPT_NONE || value_kind(callee.h) != SV_OBJECT)
                            goto general;
                        const MemberRef cr = heap.object_at(callee.h);
                        if (!cr.object || !cr.object->plain_methods())
                            goto general;
                        int32_t base = c.n - argc - 1;
                        if (cr.object == &m_math && cr.atom == 0
                            && argc == script_math_arity(cr.index)) {
                            double xy[2] = {0, 0};
                            bool numbers = true;
                            for (int32_t k = 0; k < argc && numbers; ++k) {
                                const FastValue& arg = s[base + 1 + k];
                                numbers = is_numeric(arg);
                                xy[k] = arg.tag == F_NUM ? arg.d : arg.i;
                            }
                            if (numbers) {
                                heap.charge(SCRIPT_HOST_CALL_STEPS);
                                double r = script_math_function(cr.index, xy[0], xy[1]);
                                x.drop(callee);
                                c.n = base;
                                s[c.n++] = fast_num(r);
                                break;
                            }
                        }
                        int32_t made = 0;
                        push_values(run, x, s + base, size_t(argc + 1), made);
                        c.n = base;
                        st = made ? made : call(run, TOK_LPAREN, argc);
                        if (!made)
                            s[c.n++] = x.adopt(run.stack.pop_owned());
                        break;
                    }
                    if (callee.tag != F_REF || callee.i < 0
                        || callee.i >= callee.obj->member_count())
                        goto general;
                    ScriptValue m = callee.obj->value_at(callee.i);
                    if (m == SCRIPT_NONE || value_kind(m) != SV_OBJECT)
                        goto general;
                    const MemberRef& fr = heap.object_at(m);
                    if (!fr.object || !fr.designates_object()
                        || fr.object->object_kind() != SOK_FUNCTION)
                        goto general;
                    auto* fn = static_cast<ScriptFunctionObject*>(fr.object);
                    PropertyObject* holder = callee.obj;
                    if (m_compiled_loops) {
                        uint64_t after = 0;
                        FastValue r;
                        if (x.compiled_call(fn, s + c.n - argc, argc, steps, step_limit,
                                m_limits.max_depth, int32_t(run.saved.size()), r, after)) {
                            for (int k = c.n - argc - 1; k < c.n; ++k)
                                x.drop(s[k]);
                            c.n -= argc + 1;
                            s[c.n++] = r;
                            // Its return emptied the result register.
                            if (pending) {
                                x.drop(kept);
                                pending = false;
                            } else if (run.result != SCRIPT_NONE) {
                                heap.release(run.result);
                            }
                            cost = after - steps;
                            break;
                        }
                    }
                    for (int k = c.n - argc; k < c.n; ++k)
                        if (!x.returnable(s[k]))
                            goto general;
                    // enter_function, with the parameters taken from the typed arguments.
                    f.pc = next;
                    run.steps = steps;
                    ScriptFrame nf;
                    PropertyObject* activation;
                    ScriptValue spare = SCRIPT_NONE;
                    if (!x.spare_activations.empty()) {
                        spare = x.spare_activations.back();
                        x.spare_activations.pop_back();
                    }
                    st = new_call_frame(run, fn, argc, nf, activation, spare);
                    if (st)
                        break;
                    ScriptProgram* fp = fn->program.get();
                    // `this` is an object value of the holder: one that designates it
                    // already (the callee's keeper, or a scope of the chain) serves.
                    ScriptValue own = SCRIPT_NONE;
                    if (!holder->no_this) {
                        auto designates_holder = [&](ScriptValue v) {
                            return v != SCRIPT_NONE && value_kind(v) == SV_OBJECT
                                && heap.object_at(v).object == holder
                                && heap.object_at(v).designates_object();
                        };
                        if (designates_holder(callee.h))
                            own = callee.h;
                        for (size_t k = f.scope.size(); own == SCRIPT_NONE && k-- > 0;)
                            if (designates_holder(f.scope[k]))
                                own = f.scope[k];
                    }
                    if (own != SCRIPT_NONE)
                        heap.add_reference(own, nf.this_value);
                    else
                        st = heap.new_object(holder->no_this ? nullptr : holder, nf.this_value);
                    bool others = false; // variables or functions to declare as well
                    if (!st) {
                        int32_t param = 0;
                        for (uint32_t k : fp->declarations_of(fn->index)) {
                            const ScriptDeclaration& d = fp->declarations[k];
                            if (d.kind != DECL_PARAMETER) {
                                others = true;
                                continue;
                            }
                            if (d.name < 0 || size_t(d.name) >= fp->strings.size()) {
                                st = SS_BAD_STRING_NUMBER;
                                break;
                            }
                            if (!activation->declare(fp->strings[size_t(d.name)], true)) {
                                st = SS_NO_MEMORY;
                                break;
                            }
                            // Argument i, dereferenced (or undefined).
                            FastValue a = fast_handle(SCRIPT_UNDEFINED);
                            bool owned = false;
                            if (param < argc) {
                                const FastValue& given = s[c.n - argc + param];
                                if (given.tag == F_REF) {
                                    st = x.member_value(given.obj, given.i, a);
                                    owned = true;
                                } else if (given.tag == F_HANDLE && given.h != SCRIPT_NONE
                                    && value_kind(given.h) == SV_OBJECT) {
                                    ScriptValue cv;
                                    heap.add_reference(given.h, cv);
                                    st = heap.dereference(cv);
                                    a = fast_handle(cv);
                                    owned = true;
                                } else {
                                    a = given;
                                }
                            }
                            if (!st)
                                st = x.store(activation, activation->member_count() - 1, a);
                            if (owned)
                                x.drop(a);
                            if (st)
                                break;
                            ++param;
                        }
                    }
                    if (!st && others)
                        st = declare_all(heap, *fp, fn->index, activation, nf.scope);
                    // The caller's operands stay typed when nothing of it is on the run
                    // stack (parked levels all share that depth) ...
                    bool park = run.stack.size() == f.depth;
                    if (!st && !park) {
                        st = leave_frame(run, x, c.n, pending, kept);
                        c.n = 0;
                    }
                    // A kept text of the caller's program means nothing in a
                    // callee compiled apart (eval, a call by name).
                    if (!st && pending && kept.tag == F_TEXT && fp != c.program) {
                        ScriptValue text = SCRIPT_NONE;
                        st = x.materialise(kept, text);
                        kept = fast_handle(text);
                    }
                    if (st) {
                        release_frame(heap, nf, &run);
                        break;
                    }
                    if (park) {
                        x.levels.push_back({int32_t(x.parked.size()), c});
                        x.levels.back().code.pc = next;
                        x.parked.insert(x.parked.end(), s, s + c.n);
                        c.n = 0;
                    }
                    nf.depth = run.stack.size();
                    run.saved.push_back(std::move(run.frame));
                    run.frame = std::move(nf);
                    if (count_step(run)) {
                        x.program = fp;
                        flush(run, x, 0, pending, kept);
                        return SS_NO_RESOURCES;
                    }
                    steps = run.steps;
                    // A new frame: nothing of it on the run stack, its activation innermost.
                    c = frame_code(run.frame, x);
                    c.inner = activation;
                    continue;
                }
                case TOK_ASSIGN: {
                    if (c.n < 2 || s[c.n - 2].tag != F_REF)
                        goto general;
                    FastValue& b = s[c.n - 1];
                    if (b.tag == F_ATOM)
                        goto general;
                    st = x.dereference(b);
                    if (st == DEOPT)
                        goto general;
                    if (!st)
                        st = x.store(s[c.n - 2].obj, s[c.n - 2].i, b);
                    x.drop(b);
                    --c.n;
                    break;
                }
                case TOK_DOT:
                case TOK_LBRACKET: {
                    // A member of an engine-made object is found here; any
                    // other left operand goes through member_access as the
                    // general step's operator does it.
                    if (c.n < 2)
                        goto general;
                    FastValue& a = s[c.n - 2];
                    FastValue& b = s[c.n - 1];
                    if (op == TOK_DOT ? (b.tag != F_TEXT && b.tag != F_ATOM) : b.tag == F_ATOM)
                        goto general;
                    if (op == TOK_LBRACKET) {
                        st = x.dereference(b);
                        if (st == DEOPT)
                            goto general;
                        if (st) {
                            x.drop(b);
                            --c.n;
                            x.drop(a);
                            a = fast_handle(SCRIPT_NONE);
                            break;
                        }
                    }
                    PropertyObject* po = nullptr;
                    ScriptValue holder = SCRIPT_NONE; // the object value of po
                    if (a.tag == F_REF) {
                        if (a.i >= 0 && a.i < a.obj->member_count())
                            holder = a.obj->value_at(a.i);
                    } else if (a.tag == F_HANDLE) {
                        holder = a.h;
                    }
                    if (holder != SCRIPT_NONE && value_kind(holder) == SV_OBJECT) {
                        const MemberRef& target = heap.object_at(holder);
                        if (target.designates_object())
                            po = direct_property(target.object);
                    }
                    if (!po && holder != SCRIPT_NONE && value_kind(holder) == SV_OBJECT
                        && heap.object_at(holder).object == &m_math
                        && heap.object_at(holder).designates_object() && b.tag == F_ATOM) {
                        // A member of Math, as Math answers it.
                        MemberRef r = heap.object_at(holder);
                        ScriptStatus ms;
                        m_math.resolve_member(ms, MemberName::from_atom(b.i), r, true);
                        if (!ms.ok())
                            goto general;
                        ScriptValue out = SCRIPT_NONE;
                        st = heap.new_object_ref(r, out);
                        x.drop(a);
                        --c.n;
                        a = st ? fast_handle(SCRIPT_NONE) : fast_handle(out);
                        break;
                    }
                    if (!po) {
                        ScriptValue ha = SCRIPT_NONE, hb = SCRIPT_NONE, out = SCRIPT_NONE;
                        st = x.materialise(a, ha);
                        if (!st)
                            st = x.materialise(b, hb);
                        if (!st)
                            st = member_access(run, ha, hb, out);
                        if (!st && out == SCRIPT_NONE)
                            st = SS_CONVERSION;
                        for (ScriptValue* h : {&ha, &hb})
                            if (*h != SCRIPT_NONE && value_kind(*h) <= SV_STRING)
                                heap.release(*h);
                        --c.n;
                        a = st ? fast_handle(SCRIPT_NONE) : x.adopt(out);
                        break;
                    }
                    // The member's name, as member_access makes it.
                    int32_t i = -1;
                    if (b.tag == F_INT || (b.tag == F_NUM && whole_index(b.d))) {
                        int32_t k = b.tag == F_INT ? b.i : int32_t(b.d);
                        i = po->find_index(k);
                        if (i < 0)
                            i = po->create_member(ScriptText::from_ascii(std::to_string(k)));
                    } else {
                        ScriptText atom_name;
                        const ScriptText* name = nullptr;
                        if (b.tag == F_TEXT) {
                            name = &c.program->strings[size_t(b.i)];
                        } else if (b.tag == F_ATOM) {
                            atom_name = script_atom_name(b.i);
                            name = &atom_name;
                        } else if (b.tag == F_HANDLE && b.h != SCRIPT_NONE
                            && value_kind(b.h) == SV_STRING) {
                            name = &heap.string_at(b.h);
                        }
                        if (!name || name->empty())
                            goto general;
                        if (b.tag != F_ATOM)
                            heap.charge_text(name->length()); // as for a name given as a text
                        i = po->find_hinted(*name, c.hints[c.pc]);
                        if (i < 0)
                            i = po->create_member(*name);
                    }
                    if (i < 0) {
                        st = SS_NO_MEMORY;
                        break;
                    }
                    ScriptValue keeper = SCRIPT_NONE;
                    if (a.tag == F_HANDLE) {
                        keeper = a.h; // taken over
                        a.h = SCRIPT_NONE;
                    } else {
                        heap.add_reference(holder, keeper);
                        x.drop(a);
                    }
                    x.drop(b);
                    a = fast_ref(po, i, keeper);
                    --c.n;
                    break;
                }
                case TOK_PREDEC:
                case TOK_PREINC:
                case TOK_POSTDEC:
                case TOK_POSTINC: {
                    if (c.n < 1 || s[c.n - 1].tag != F_REF)
                        goto general;
                    FastValue& a = s[c.n - 1];
                    FastValue old;
                    st = x.member_value(a.obj, a.i, old);
                    if (st == DEOPT)
                        goto general;
                    if (st)
                        break;
                    int32_t delta = step_delta(op);
                    FastValue nv;
                    if (old.tag == F_INT) {
                        double v = double(old.i) + delta;
                        nv = fits_integer(v) ? fast_int(int32_t(v)) : fast_num(v);
                    } else {
                        double d = 0;
                        st = x.number_of(old, d);
                        nv = fast_num(d + delta);
                    }
                    if (!st)
                        st = x.store(a.obj, a.i, nv);
                    x.drop(a);
                    if (step_gives_new(op)) {
                        x.drop(old);
                        a = nv;
                    } else {
                        a = old;
                    }
                    break;
                }
                case TOK_MOD:
                case TOK_MUL:
                case TOK_DIV:
                case TOK_MINUS:
                case TOK_PLUS:
                case TOK_NE:
                case TOK_STRICT_EQ:
                case TOK_EQ:
                case TOK_GE:
                case TOK_LE:
                case TOK_GT:
                case TOK_LT:
                case TOK_STRICT_NE:
                case TOK_AND:
                case TOK_OR: {
                    if (c.n < 2)
                        goto general;
                    FastValue& a = s[c.n - 2];
                    FastValue& b = s[c.n - 1];
                    if (a.tag == F_ATOM || b.tag == F_ATOM)
                        goto general;
                    st = x.dereference(a);
                    if (st == DEOPT)
                        goto general;
                    if (!st) {
                        st = x.dereference(b);
                        if (st == DEOPT)
                            goto general;
                    }
                    if (!st && is_numeric(a) && is_numeric(b) && op != TOK_AND && op != TOK_OR) {
                        // Two numbers (the common case): nothing to convert, nothing to let go.
                        double p = a.tag == F_NUM ? a.d : a.i, q = b.tag == F_NUM ? b.d : b.i;
                        --c.n;
                        a = is_arithmetic(op)
                            ? fast_num(arithmetic(op, p, q))
                            : fast_bool(compare_numbers(
                                op, p, q, same_number_kind(a.tag == F_BOOL, b.tag == F_BOOL)));
                        break;
                    }
                    FastValue r = fast_bool(false);
                    if (!st) {
                        if (op == TOK_AND || op == TOK_OR) {
                            bool p = false, q = false;
                            st = x.boolean_of(a, p);
                            if (!st)
                                st = x.boolean_of(b, q);
                            r = fast_bool(logical(op, p, q));
                        } else if (op == TOK_PLUS && (x.is_string(a) || x.is_string(b))) {
                            ScriptText p, q;
                            st = x.text_of(a, p);
                            if (!st)
                                st = x.text_of(b, q);
                            ScriptValue h;
                            if (!st)
                                st = concatenate(heap, p, q, h);
                            if (!st)
                                r = fast_handle(h);
                        } else if (is_arithmetic(op)) {
                            double p = 0, q = 0;
                            st = x.number_of(a, p);
                            if (!st)
                                st = x.number_of(b, q);
                            r = fast_num(arithmetic(op, p, q));
                        } else {
                            ScriptValue ha = SCRIPT_NONE, hb = SCRIPT_NONE;
                            st = x.handle_copy(a, ha);
                            if (!st)
                                st = x.handle_copy(b, hb);
                            bool out = false;
                            if (!st)
                                st = compare(run, op, ha, hb, out);
                            if (ha != SCRIPT_NONE && value_kind(ha) <= SV_STRING)
                                heap.release(ha);
                            if (hb != SCRIPT_NONE && value_kind(hb) <= SV_STRING)
                                heap.release(hb);
                            r = fast_bool(out);
                        }
                    }
                    x.drop(a);
                    x.drop(b);
                    --c.n;
                    a = st ? fast_handle(SCRIPT_NONE) : r;
                    break;
                }
                case TOK_NOT:
                case TOK_NEG: {
                    if (c.n < 1)
                        goto general;
                    FastValue& a = s[c.n - 1];
                    if (a.tag == F_ATOM)
                        goto general;
                    st = x.dereference(a);
                    if (st == DEOPT)
                        goto general;
                    FastValue r = fast_bool(false);
                    if (!st) {
                        if (op == TOK_NOT) {
                            bool b = false;
                            st = x.boolean_of(a, b);
                            r = fast_bool(!b);
                        } else if (a.tag == F_INT && negation_stays_integer(a.i)) {
                            r = fast_int(-a.i);
                        } else {
                            double d = 0;
                            st = x.number_of(a, d);
                            r = fast_num(-d);
                        }
                    }
                    x.drop(a);
                    a = st ? fast_handle(SCRIPT_NONE) : r;
                    break;
                }
                default:
                    goto general;
                }
                break;
            }
            default:
                goto general;
            }
            int32_t jump_pc = c.pc;
            c.pc = next;
            if (st) {
                f.pc = c.pc;
                run.steps = steps;
                flush(run, x, c.n, pending, kept);
                return st;
            }
            steps += cost + heap.take_work();
            if (steps > step_limit) {
                f.pc = c.pc;
                run.steps = steps;
                flush(run, x, c.n, pending, kept);
                return SS_NO_RESOURCES;
            }
            if (back && c.n == 0 && m_compiled_loops && c.hints[jump_pc] != LOOP_REJECTED) {
                // The loop this jump closes, in register form when it can run so.
                bool may_call
                    = m_limits.max_depth <= 0 || int32_t(run.saved.size()) < m_limits.max_depth;
                LoopEntry entry {heap, *c.program, f.scope, jump_pc, c.pc, c.end, f.line, steps,
                    step_limit, may_call, &m_math};
                LoopExit out;
                st = run_compiled_loop(entry, c.hints[jump_pc], out);
                if (st >= 0) {
                    c.pc = out.pc;
                    steps = out.steps;
                    f.line = out.line;
                    if (out.kept != LoopExit::KEPT_NOTHING) {
                        if (pending) {
                            x.drop(kept);
                        } else if (run.result != SCRIPT_NONE) {
                            heap.release(run.result);
                        }
                        if (out.kept == LoopExit::KEPT_CLEARED)
                            kept = fast_handle(SCRIPT_NONE);
                        else if (out.kept == LoopExit::KEPT_MEMBER)
                            kept = fast_ref(out.kept_object, out.kept_index, out.kept_keeper);
                        else if (out.kept_tag == LOOP_INT)
                            kept = fast_int(int32_t(out.kept_number));
                        else if (out.kept_tag == LOOP_NUMBER)
                            kept = fast_num(out.kept_number);
                        else
                            kept = fast_bool(out.kept_number != 0);
                        pending = out.kept != LoopExit::KEPT_CLEARED;
                    }
                    if (st) {
                        f.pc = c.pc;
                        run.steps = steps;
                        flush(run, x, c.n, pending, kept);
                        return st;
                    }
                }
            }
            continue;
        }
    fast_return:
        // Back to the caller, as the general c.end of a function does it.
        {
            f.pc = c.pc;
            int32_t st = x.dereference(ret);
            // A text of this function's program means nothing in a caller
            // compiled apart from it (eval, a call by name): a value it is.
            if (!st && ret.tag == F_TEXT && !run.saved.empty()
                && run.saved.back().program.get() != c.program) {
                ScriptValue text = SCRIPT_NONE;
                st = x.materialise(ret, text);
                ret = fast_handle(text);
            }
            if (f.constructor && x.kind_of(ret) != SV_OBJECT) {
                x.drop(ret);
                ret = fast_handle(SCRIPT_NONE);
                if (f.this_value != SCRIPT_NONE)
                    heap.add_reference(f.this_value, ret.h);
            }
            int32_t depth = f.depth;
            int32_t argc = f.argument_count;
            release_closures(heap, f);
            ScriptValue act = x.detach_activation(f);
            release_frame(heap, f, &run);
            x.retire_activation(act);
            // What the body left above its depth goes first (top first), then the callee and the
            // arguments.
            for (int k = c.n; k-- > 0;)
                x.drop(s[k]);
            c.n = 0;
            if (run.stack.size() > depth)
                run.stack.pop(run.stack.size() - depth);
            bool parked = !x.levels.empty();
            if (!parked)
                run.stack.pop(argc + 1);
            run.frame = std::move(run.saved.back());
            run.saved.pop_back();
            if (!parked) {
                c = enter_frame(run, x);
            } else {
                // ... and come back as they were, less the callee and its arguments.
                c = x.levels.back().code;
                c.n = 0;
                x.program = c.program;
                int32_t b = x.levels.back().first;
                int32_t e = int32_t(x.parked.size());
                for (int32_t k = e; k-- > e - argc - 1;)
                    x.drop(x.parked[size_t(k)]);
                for (int32_t k = b; k < e - argc - 1; ++k)
                    s[c.n++] = x.parked[size_t(k)];
                x.parked.resize(size_t(b));
                x.levels.pop_back();
            }
            s[c.n++]
                = ret.tag == F_HANDLE && ret.h == SCRIPT_NONE ? fast_handle(SCRIPT_UNDEFINED) : ret;
            if (!st) {
                steps += 1 + heap.take_work();
                if (max_steps && steps > max_steps)
                    st = SS_NO_RESOURCES;
            }
            if (st) {
                run.steps = steps;
                flush(run, x, c.n, pending, kept);
                return st;
            }
            continue;
        }
    general:
        // The general step, exactly as the loop of execute runs it.
        {
            f.pc = c.pc;
            run.steps = steps;
            int32_t st = flush(run, x, c.n, pending, kept);
            c.n = 0;
            if (st)
                return st;
            if (f.pc >= f.end) {
                st = end_function(run);
                if (!st && run.finished)
                    return 0;
            } else {
                st = step(run);
            }
            if (!st && count_step(run))
                st = SS_NO_RESOURCES;
            if (st)
                return st;
            if (run.finished)
                return 0;
            steps = run.steps;
            c = enter_frame(run, x);
        }
    }
}

} // namespace quil

#undef FAST_INLINE
