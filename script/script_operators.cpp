// The general step's operators: members, assignment, arithmetic and the
// concatenation of texts, comparisons, truth, ++ and --, typeof and the
// rest, on heap values (their meaning on numbers is script_operators.h).
#include <algorithm>
#include <string>

#include "script/script_engine.h"
#include "script/script_operators.h"

namespace quil {

namespace {

// The six words stand end to end with no separator, so a word can only be cut out by the offsets
// and lengths in typeof_word; changing a word means changing both tables.
const char16_t TYPEOF_TEXT[] = u"undefinedobjectbooleannumberstringfunction";
// These values index OFF and LEN in typeof_word, so their order must stay the order of the words
// in TYPEOF_TEXT.
enum { TW_UNDEFINED, TW_OBJECT, TW_BOOLEAN, TW_NUMBER, TW_STRING, TW_FUNCTION };

} // namespace

// Cuts a word out of the shared static array by offset and length, for example TW_NUMBER (3) gives
// offset 22 and length 6, "number". The index is not checked, so it must be one of the six TW_
// values.
ScriptText ScriptEngine::typeof_word(int32_t which)
{
    static const int32_t OFF[6] = {0, 9, 15, 22, 28, 34};
    static const int32_t LEN[6] = {9, 6, 7, 6, 6, 8};
    return ScriptText::external(TYPEOF_TEXT + OFF[which], LEN[which]);
}

// Turns name_value into an index or a name, resolves it on what left designates and puts a new
// object reference in out. It works on a reference of its own, so left and name_value still belong
// to the caller, which must release them on success and on failure alike.
int32_t ScriptEngine::member_access(
    ScriptRun& run, ScriptValue left, ScriptValue name_value, ScriptValue& out)
{
    ScriptHeap& heap = run.heap;
    out = SCRIPT_NONE;
    MemberName name;
    int32_t nk = value_kind(name_value);
    if (name_value == SCRIPT_NONE)
        return SS_INVALID_TYPE;
    if (nk == SV_INTEGER) {
        name = MemberName::from_index(heap.integer_at(name_value));
    } else if (nk == SV_ATOM) {
        name = MemberName::from_atom(int32_t(value_slot(name_value)));
    } else if (nk == SV_STRING) {
        name = MemberName::from_text(heap.string_at(name_value));
        heap.charge_text(name.text.length());
    } else {
        // A name of another kind, such as a computed number or an object, goes through its text:
        // "-12" becomes index -12, while "1.5" stops at the point and stays a text name.
        ScriptText t;
        int32_t st = heap.to_text(name_value, t);
        if (st)
            return st;
        // A decimal integer text names an index.
        int32_t i = 0, n = t.size();
        if (i < n && (t[i] == '-' || t[i] == '+'))
            ++i;
        // False for an empty text and for a lone sign, which therefore stay text names; this also
        // keeps t[0] below from being read on an empty text.
        bool digits = i < n;
        int64_t v = 0;
        // The bound is tested after each digit, so v cannot overflow however long the text is.
        // 2147483647 is still an index, 2147483648 becomes a text name.
        for (int32_t k = i; k < n && digits; ++k) {
            if (t[k] < '0' || t[k] > '9')
                digits = false;
            else if ((v = v * 10 + (t[k] - '0')) > 0x7FFFFFFF)
                digits = false;
        }
        if (digits)
            name = MemberName::from_index(int32_t(t[0] == '-' ? -v : v));
        else
            name = MemberName::from_text(t);
    }
    // Strings have no members of their own here, so a string is replaced in place by a new string
    // instance object whose members can be resolved. Other values pass through unchanged with
    // status 0.
    auto wrap_string = [&](ScriptValue& v) -> int32_t {
        if (value_kind(v) != SV_STRING || v == SCRIPT_NONE)
            return 0;
        heap.charge(SCRIPT_STRING_MEMBER_STEPS);
        ScriptValue o;
        int32_t st = heap.new_owned_object(new_string_instance(heap.string_at(v)), o);
        if (st)
            return st;
        heap.move_value(o, v);
        return 0;
    };
    // The second reference lets wrap_string replace l without touching the caller's left. From
    // here on each way out has to release l.
    ScriptValue l = SCRIPT_NONE;
    heap.add_reference(left, l);
    int32_t st = wrap_string(l);
    if (st || l == SCRIPT_NONE || value_kind(l) != SV_OBJECT) {
        if (l != SCRIPT_NONE && value_kind(l) <= SV_STRING)
            heap.release(l);
        return st ? st : SS_INVALID_TYPE;
    }
    MemberRef ref = heap.object_at(l);
    if (!ref.object) {
        heap.release(l);
        return SS_INVALID_TYPE;
    }
    ScriptStatus s;
    MemberRef r = ref;
    // First try, with the reference as it stands. In x.y.z the left may designate member y of x;
    // if z is unknown there, the block below reads y's value and looks for z in that.
    ref.object->resolve_member(s, name, r, true);
    if (s.code() == SS_MEMBER_UNKNOWN && !ref.designates_object()) {
        // The left designates a member: resolve the name in that member's value.
        ScriptValue mv = SCRIPT_NONE;
        // The unknown-member status has to go first, or the s.ok() tests below would still see the
        // failed first try.
        s.clear();
        ref.object->get_value(s, ref, heap, mv, SV_ANY);
        if (s.ok()) {
            int32_t w = wrap_string(mv);
            if (w)
                s.set(w);
        }
        if (s.ok()) {
            // A member holding a number, nothing or an empty object reference has no members to
            // offer, so the name is reported as unknown.
            if (mv == SCRIPT_NONE || value_kind(mv) != SV_OBJECT || !heap.object_at(mv).object) {
                s.set(SS_MEMBER_UNKNOWN);
            } else {
                MemberRef inner = heap.object_at(mv);
                r = inner;
                inner.object->resolve_member(s, name, r, true);
            }
        } else if (s.code() == SS_CANNOT_GET) {
            // A member that cannot be read counts as lacking the name, so the error below carries
            // the name as its detail; other failures keep their own code.
            s.set(SS_MEMBER_UNKNOWN);
        }
        // The answer is made before the value is let go: a wrapped string
        // lives only through it.
        int32_t made = s.ok() ? heap.new_object_ref(r, out) : 0;
        if (mv != SCRIPT_NONE && value_kind(mv) <= SV_STRING)
            heap.release(mv);
        heap.release(l);
        if (!s.ok()) {
            if (s.code() == SS_MEMBER_UNKNOWN)
                run.error.detail = name.is_index()
                    ? ScriptText::from_ascii(std::to_string(name.index()))
                    : name.text;
            return s.code();
        }
        return made;
    }
    int32_t made = s.ok() ? heap.new_object_ref(r, out) : 0;
    heap.release(l);
    if (!s.ok()) {
        if (s.code() == SS_MEMBER_UNKNOWN)
            run.error.detail = name.is_index()
                ? ScriptText::from_ascii(std::to_string(name.index()))
                : name.text;
        return s.code();
    }
    return made;
}

// Tries the cheapest answers first: the kinds alone, then object identity, then undefined against
// undefined, and only then converts both sides to text or to numbers. The operands must already be
// dereferenced and are not released here.
int32_t ScriptEngine::compare(ScriptRun& run, int32_t op, ScriptValue a, ScriptValue b, bool& out)
{
    ScriptHeap& heap = run.heap;
    int32_t ka = value_kind(a), kb = value_kind(b);
    if (decided_by_kinds(op, same_strict_kind(ka, kb), out))
        return 0;
    // Two objects: one object is equal to itself; objects without a value of
    // their own are equal to no other object.
    bool two_objects = ka == SV_OBJECT && kb == SV_OBJECT && is_equality(op)
        && heap.object_at(a).designates_object() && heap.object_at(b).designates_object();
    // Order 0 means equal, so one object compared with itself needs no conversion, which might
    // fail for an object without a value.
    if (two_objects && heap.object_at(a).object == heap.object_at(b).object) {
        out = compare_order(op, 0);
        return 0;
    }
    // Text comparison is used for two strings, or for a string with an object or undefined,
    // whichever side the string is on. All other pairs compare as numbers: "10" with "9" goes by
    // text, "10" with 9 by number.
    bool textual;
    if (ka == SV_UNDEFINED) {
        if (kb == SV_UNDEFINED) {
            out = op == TOK_STRICT_EQ || op == TOK_EQ;
            return 0;
        }
        textual = kb == SV_STRING;
    } else if (ka != SV_STRING) {
        textual = ka == SV_OBJECT && kb == SV_STRING;
    } else {
        textual = !(kb != SV_STRING && kb != SV_OBJECT && kb != SV_UNDEFINED);
    }
    if (textual) {
        ScriptText ta, tb;
        int32_t st = heap.to_text(a, ta);
        if (!st)
            st = heap.to_text(b, tb);
        if (st)
            return st;
        // Comparing can go no further than the shorter text, so only that length is charged.
        heap.charge_text(std::min(ta.length(), tb.length()));
        out = compare_order(op, ta.compare(tb));
    } else {
        double x, y;
        int32_t st = heap.to_number(a, x);
        if (!st)
            st = heap.to_number(b, y);
        // Two different objects without a numeric value are an answer, not an error: order 1
        // stands for unequal. two_objects is only true for equality operators, so an ordering such
        // as < still returns the failure.
        if (two_objects && (st == SS_CANNOT_GET || st == SS_BAD_MEMBER)) {
            out = compare_order(op, 1);
            return 0;
        }
        if (st)
            return st;
        out = compare_numbers(op, x, y);
    }
    return is_comparison(op) ? 0 : SS_BAD_OPERATOR;
}

// The lengths are added in 64 bits so that the sum cannot wrap before the limit is tested. A text
// of exactly SCRIPT_MAX_TEXT is still allowed; a longer one fails before anything is joined.
int32_t concatenate(ScriptHeap& heap, const ScriptText& x, const ScriptText& y, ScriptValue& out)
{
    if (int64_t(x.size()) + y.size() > SCRIPT_MAX_TEXT)
        return SS_NO_MEMORY;
    return heap.new_string(heap.join_texts(x, y), out);
}

// Reads the member ref designates, stores the changed value through it and hands back one of the
// two. With 5 in the member, both forms of ++ store 6; prefix gives 6 in out and postfix gives 5.
// The caller keeps ref and owns out.
int32_t ScriptEngine::step_value(ScriptRun& run, int32_t op, ScriptValue ref, ScriptValue& out)
{
    ScriptHeap& heap = run.heap;
    out = SCRIPT_NONE;
    if (ref == SCRIPT_NONE || value_kind(ref) != SV_OBJECT || !heap.object_at(ref).object)
        return SS_BAD_ASSIGNMENT;
    MemberRef r = heap.object_at(ref);
    ScriptValue old = SCRIPT_NONE;
    // dereference replaces its argument by the value, so it works on a second reference and the
    // caller's ref stays whole.
    heap.add_reference(ref, old);
    int32_t st = heap.dereference(old);
    if (st) {
        if (old != SCRIPT_NONE && value_kind(old) <= SV_STRING)
            heap.release(old);
        return st;
    }
    int32_t delta = step_delta(op);
    ScriptValue nv = SCRIPT_NONE;
    // The sum is made as a double, so stepping 2147483647 up gives 2147483648 without integer
    // overflow; it no longer fits and is stored as a number.
    if (value_kind(old) == SV_INTEGER && old != SCRIPT_NONE) {
        double v = double(heap.integer_at(old)) + delta;
        st = fits_integer(v) ? heap.new_integer(int32_t(v), nv) : heap.new_number(v, nv);
    } else {
        double d;
        st = heap.to_number(old, d);
        if (!st)
            st = heap.new_number(d + delta, nv);
    }
    if (!st) {
        ScriptStatus s;
        r.object->set_value(s, r, heap, nv);
        st = s.code();
    }
    if (st) {
        // No kind test is needed for nv, which only new_integer or new_number can have made.
        if (nv != SCRIPT_NONE)
            heap.release(nv);
        if (old != SCRIPT_NONE && value_kind(old) <= SV_STRING)
            heap.release(old);
        return st;
    }
    // Exactly one of the two values leaves through out; the other has to be released here.
    if (step_gives_new(op)) {
        out = nv;
        if (old != SCRIPT_NONE && value_kind(old) <= SV_STRING)
            heap.release(old);
    } else {
        out = old;
        heap.release(nv);
    }
    return 0;
}

// Takes the operands off the stack, computes, releases them and pushes one result. The checks
// before the pops leave the stack untouched; a failure after them has consumed the operands and
// pushes nothing.
int32_t ScriptEngine::apply_operator(ScriptRun& run, int32_t op)
{
    ScriptHeap& heap = run.heap;
    const ScriptOperatorInfo& info = script_operator(op);
    if (info.flags & OPF_NOT_IMPLEMENTED)
        return SS_NOT_IMPLEMENTED;
    if (info.flags & OPF_NOT_RUN)
        return SS_BAD_OPERATOR;
    int32_t arity = info.arity;
    if (arity <= 0 || arity > 3)
        return SS_BAD_OPERATOR;
    // Only what lies above the frame's depth belongs to it: with 7 values and depth 6, a binary
    // operator underflows instead of taking a value of the caller.
    if (run.stack.size() - run.frame.depth < arity)
        return SS_STACK_UNDERFLOW;
    ScriptValue a = SCRIPT_NONE, b = SCRIPT_NONE;
    if (arity == 2) {
        // The right operand was pushed last, so it comes off first.
        b = run.stack.pop_owned();
        a = run.stack.pop_owned();
    } else {
        a = run.stack.pop_owned();
    }
    auto drop = [&](ScriptValue& v) {
        if (v != SCRIPT_NONE && value_kind(v) <= SV_STRING)
            heap.release(v);
        v = SCRIPT_NONE;
    };
    // Operators that write to their left side need the member itself; dereferencing it would leave
    // only a value with nowhere to store to.
    bool keep_first = (info.flags & OPF_REFERENCE) != 0;
    int32_t st = 0;
    if (!keep_first)
        st = heap.dereference(a);
    if (!st && arity == 2)
        st = heap.dereference(b);
    ScriptValue result = SCRIPT_NONE;
    if (!st) {
        switch (op) {
        case TOK_DOT:
        case TOK_LBRACKET:
            st = member_access(run, a, b, result);
            break;
        case TOK_ASSIGN: {
            if (a == SCRIPT_NONE || value_kind(a) != SV_OBJECT || !heap.object_at(a).object) {
                st = SS_BAD_ASSIGNMENT;
                break;
            }
            MemberRef r = heap.object_at(a);
            ScriptStatus s;
            r.object->set_value(s, r, heap, b);
            st = s.code();
            // The result is the member again, not the value: in x = (y = 3) the outer assignment
            // dereferences it to 3. It needs its own reference because a is dropped below.
            if (!st)
                heap.add_reference(a, result);
            break;
        }
        case TOK_PLUS:
            // One string is enough to join as text, so 1 + "2" gives "12". Without a string,
            // objects too are made numbers by the shared arithmetic case.
            if (value_kind(a) == SV_STRING || value_kind(b) == SV_STRING) {
                ScriptText x, y;
                st = heap.to_text(a, x);
                if (!st)
                    st = heap.to_text(b, y);
                if (!st)
                    st = concatenate(heap, x, y, result);
                break;
            }
            [[fallthrough]];
        case TOK_MOD:
        case TOK_MUL:
        case TOK_DIV:
        case TOK_MINUS: {
            // Both made numbers (read in place: the operands are released anyway).
            double x = 0, y = 0;
            st = heap.to_number(a, x);
            if (!st)
                st = heap.to_number(b, y);
            if (!st)
                st = heap.new_number(arithmetic(op, x, y), result);
            break;
        }
        case TOK_NOT: {
            bool r = false;
            st = heap.to_boolean(a, r);
            if (!st)
                st = heap.new_boolean(!r, result);
            break;
        }
        // Both sides are already evaluated and both are converted, so a failing conversion of the
        // second is an error even where the first would settle the answer. The result is a
        // boolean, not one of the operands.
        case TOK_AND:
        case TOK_OR: {
            bool x = false, y = false;
            st = heap.to_boolean(a, x);
            if (!st)
                st = heap.to_boolean(b, y);
            if (!st)
                st = heap.new_boolean(logical(op, x, y), result);
            break;
        }
        case TOK_PREDEC:
        case TOK_PREINC:
        case TOK_POSTDEC:
        case TOK_POSTINC:
            st = step_value(run, op, a, result);
            break;
        case TOK_TYPEOF: {
            int32_t w = TW_UNDEFINED;
            switch (value_kind(a)) {
            case SV_BOOLEAN:
                w = TW_BOOLEAN;
                break;
            case SV_NUMBER:
            case SV_INTEGER:
                w = TW_NUMBER;
                break;
            case SV_STRING:
                w = TW_STRING;
                break;
            case SV_OBJECT: {
                ScriptObject* o = heap.object_at(a).object;
                // A reference without an object must not be asked for its kind; it gives "object".
                w = (o && o->object_kind() == SOK_FUNCTION) ? TW_FUNCTION : TW_OBJECT;
                break;
            }
            default:
                break;
            }
            // Overrides whatever kind the bits of SCRIPT_NONE happen to read as.
            if (a == SCRIPT_NONE)
                w = TW_UNDEFINED;
            st = heap.new_string(typeof_word(w), result);
            break;
        }
        case TOK_LITTERALSTR: {
            int32_t i = 0;
            st = heap.to_integer(a, i);
            if (st)
                break;
            // The operand is a number into the program's string table; the sign is tested before
            // the cast, which would turn a negative into a huge index.
            if (i < 0 || size_t(i) >= run.frame.program->strings.size()) {
                st = SS_BAD_STRING_NUMBER;
                break;
            }
            st = heap.new_string(run.frame.program->strings[size_t(i)], result);
            break;
        }
        case TOK_NEG: {
            // Some integers have no int32 negative, -2147483648 for one; those take the double
            // path below.
            if (value_kind(a) == SV_INTEGER && negation_stays_integer(heap.integer_at(a))) {
                st = heap.new_integer(-heap.integer_at(a), result);
            } else {
                double d = 0;
                st = heap.to_number(a, d);
                if (!st)
                    st = heap.new_number(-d, result);
            }
            break;
        }
        default: {
            if (!is_comparison(op)) {
                st = SS_BAD_OPERATOR;
                break;
            }
            bool r = false;
            st = compare(run, op, a, b, r);
            if (!st)
                st = heap.new_boolean(r, result);
            break;
        }
        }
    }
    // Keeps an empty value off the stack: an operator that reports success without a result
    // becomes a conversion error.
    if (st == SS_OK && result == SCRIPT_NONE)
        st = SS_CONVERSION;
    // The cases leave by break, not return, so that the operands are released here on success and
    // failure, and only after the result no longer needs them.
    drop(a);
    drop(b);
    if (st)
        return st;
    run.stack.push_owned(result);
    return 0;
}

} // namespace quil
