// The built-in Math, String and Date objects. Dates are the core library's
// DateTime values; case mapping and folding use its character table.
#include "script/script_builtins.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "core/chars/char_props.h"
#include "core/text/string.h"
#include "core/time/date_time.h"
#include "script/script_engine.h"

namespace quil {

namespace {

// Implements the script language's Math, String and Date objects. A member name is first resolved
// to an atom number kept in the MemberRef, and call_method then picks its branch by that number.
// Args takes arguments from the run stack and converts them, while the set_ helpers build the
// answer in the heap and move it to result; failures travel back as status codes. String and Date
// each have a static form, which stands for the constructor, and an instance form, which holds a
// text or a time. Date reads the current time through one replaceable clock, and each Math object
// keeps its own random state.
double system_now()
{
    DateTime d;
    d.set_now();
    return d.value();
}

// Never null, because set_script_clock puts system_now back in place of a null clock; callers
// therefore call it without a test.
ScriptClock g_clock = &system_now;

// The new value is built in a local and moved only on success, so result keeps what it held when
// the heap cannot make the number. The three helpers below follow the same rule.
int32_t set_number(ScriptHeap& heap, double d, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_number(d, v);
    if (!st)
        heap.move_value(v, result);
    return st;
}

int32_t set_integer(ScriptHeap& heap, int32_t i, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_integer(i, v);
    if (!st)
        heap.move_value(v, result);
    return st;
}

int32_t set_text(ScriptHeap& heap, const ScriptText& t, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_string(t, v);
    if (!st)
        heap.move_value(v, result);
    return st;
}

int32_t set_boolean(ScriptHeap& heap, bool b, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_boolean(b, v);
    if (!st)
        heap.move_value(v, result);
    return st;
}

// Reads argument i as a value (a member reference gives its value).
struct Args {
    ScriptRunStack& stack;
    int32_t argc;
    ScriptHeap& heap() { return stack.heap(); }
    int32_t value(int32_t i, ScriptValue& out)
    {
        // Cleared first, so that drop finds nothing to release when the copy fails.
        out = SCRIPT_NONE;
        // Any failure of the copy is reported as SS_CANNOT_GET, whatever its own code; a failure
        // while fetching the member's value keeps its code.
        return heap().copy_value(stack.argument(argc, i), out) ? SS_CANNOT_GET : fetch(out);
    }
    int32_t fetch(ScriptValue& v) { return heap().fetch_value_member(v); }
    // Releases the heap's hold only for kinds up to SV_STRING, then resets the variable, so a
    // second drop of the same variable does nothing.
    void drop(ScriptValue& v)
    {
        if (v != SCRIPT_NONE && value_kind(v) <= SV_STRING)
            heap().release(v);
        v = SCRIPT_NONE;
    }
    // Argument i through one of the heap's conversions.
    template <typename T>
    int32_t convert(int32_t i, T& out, int32_t (ScriptHeap::*conversion)(ScriptValue, T&))
    {
        ScriptValue v;
        int32_t st = value(i, v);
        if (!st)
            st = (heap().*conversion)(v, out);
        // Dropped on the error path too: the copy may have succeeded before the fetch or the
        // conversion failed.
        drop(v);
        return st;
    }
    int32_t number(int32_t i, double& d) { return convert(i, d, &ScriptHeap::to_number); }
    int32_t integer(int32_t i, int32_t& n) { return convert(i, n, &ScriptHeap::to_integer); }
    int32_t text(int32_t i, ScriptText& t)
    {
        ScriptValue v;
        int32_t st = value(i, v);
        if (!st)
            st = heap().to_text(v, t);
        drop(v);
        heap().charge_text(t.length()); // a method goes through the texts it is given
        return st;
    }
    // A value that cannot be read counts as SV_NONE instead of an error. Callers then go on to a
    // conversion of the same argument, and that reports the failure.
    int32_t kind(int32_t i)
    {
        ScriptValue v;
        if (value(i, v))
            return SV_NONE;
        int32_t k = v == SCRIPT_NONE ? SV_NONE : value_kind(v);
        drop(v);
        return k;
    }
};

// ---------------------------------------------------------------- dates

double now_ms()
{
    return g_clock();
}

// Gives the heap's NaN word both when the time cannot be formatted and when the text cannot be
// turned into UTF-16, so callers always get a text and no status.
ScriptText format_time(double t, bool utc, bool date_part, bool time_part, int style)
{
    DateTime d(t);
    String out;
    if (!d.format(out, utc, date_part, time_part, style) || !out.to_utf16())
        return ScriptHeap::word_nan();
    return ScriptText(out.wide_data(), int32_t(out.char_count()));
}

bool parse_time(const ScriptText& text, double& out)
{
    // Copied because the parser takes a pointer without a length and so needs a terminated string,
    // which a view does not promise.
    std::u16string z(text.view());
    DateTime d(nan_value());
    if (!d.parse(z.c_str()))
        return false;
    // Written before the NaN test, so out has a meaning only when the function returns true.
    out = d.value();
    return !std::isnan(out);
}

// Components as integers: year, month (0-11), date, hours, minutes, seconds, ms, weekday.
bool split(double t, bool utc, double v[8])
{
    DateFields f;
    if (!DateTime(t).fields(utc, f))
        return false;
    // The order matters: Date's getters index this array by their distance from the first getter
    // atom.
    double w[8] = {double(f.year), double(f.month), double(f.day), double(f.hours),
        double(f.minutes), double(f.seconds), double(f.ms), double(f.weekday)};
    for (int i = 0; i < 8; ++i)
        v[i] = w[i];
    return true;
}

// The time value of components; those not given come from base.
double compose(double base, bool utc, const std::optional<double> c[7])
{
    DateTime d(base);
    // An empty optional leaves that field as base has it, which is how a setter for minutes keeps
    // the hour and the date.
    d.set_fields(utc, c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
    return time_clip(d.value());
}

} // namespace

// Null brings back the system clock. The change applies to every later reading, whichever heap or
// Date object asks.
void set_script_clock(ScriptClock clock)
{
    g_clock = clock ? clock : &system_now;
}
double script_now()
{
    return g_clock();
}

// A zero seed is replaced, because a shift-and-xor generator whose state is zero stays at zero for
// ever.
ScriptRandom::ScriptRandom(uint64_t seed)
    : m_state(seed ? seed : 0x9E3779B97F4A7C15ull)
{
}

// One xorshift step with shifts 13, 7 and 17. The result is bits 16 to 47 of the new state, so the
// lowest bits are not handed out.
uint32_t ScriptRandom::next()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return uint32_t(m_state >> 16);
}

// ---------------------------------------------------------------- Math

ScriptMathObject::ScriptMathObject()
    : m_random(uint64_t(std::time(nullptr)) * 2654435761u + 1)
{
    set_plain_methods();
}

// Number of arguments script_math_function uses for an atom, or -1 when it has no such function.
// The random member 183 also gives -1, since it needs the object's state and is handled in
// call_atom.
int32_t script_math_arity(int32_t atom)
{
    if (atom == 179 || atom == 180 || atom == 181 || atom == 182)
        return 2;
    return atom >= 166 && atom <= 178 ? 1 : -1;
}

// Stateless part of Math. One-argument functions ignore y, and an unknown atom gives NaN, so a
// caller that must tell the two apart asks script_math_arity first.
double script_math_function(int32_t atom, double x, double y)
{
    switch (atom) {
    case 166:
        return std::fabs(x);
    case 167:
        return std::acos(x);
    case 168:
        return std::asin(x);
    case 169:
        return std::atan2(x, 1.0);
    case 170:
        return std::ceil(x);
    case 171:
        return std::cos(x);
    case 172:
        return std::exp(x);
    case 173:
        return std::floor(x);
    case 174:
        return std::log(x);
    // Rounds to the nearest whole number with halves going up. modf keeps the sign on both parts:
    // 2.5 splits into 2 and 0.5 and gives 3, -2.5 splits into -2 and -0.5 and gives -2, and -2.6
    // gives -3.
    case 175: {
        double w;
        double f = std::modf(x, &w);
        return f < -0.5 ? w - 1 : f >= 0.5 ? w + 1 : w;
    }
    case 176:
        return std::sin(x);
    case 177:
        return std::sqrt(x);
    case 178:
        return std::tan(x);
    case 179:
        return x > y ? x : y;
    case 180:
        return std::atan2(x, y);
    case 181:
        return x > y ? y : x;
    case 182:
        return std::pow(x, y);
    default:
        return nan_value();
    }
}

// The heap is told before the object goes, so that it keeps no pointer to it. A null m_heap means
// there is no binding left to undo.
ScriptMathObject::~ScriptMathObject()
{
    if (m_heap)
        m_heap->forget_object(this);
}

// Operation 0 records the heap. Any other operation clears the record, but only when it comes from
// the recorded heap, so a notice from a different heap leaves the binding alone.
void ScriptMathObject::bind_heap(int32_t op, ScriptHeap& heap)
{
    // The heap tells once when the last value is gone (or when it dies).
    if (op == 0)
        m_heap = &heap;
    else if (&heap == m_heap)
        m_heap = nullptr;
}

// Accepts 166 to 183 (functions) and 268 to 275 (constants), and only on a reference to the object
// itself. The create flag is ignored, so scripts cannot add members here.
ScriptStatus& ScriptMathObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    // A numeric index becomes atom 0, which lies outside both ranges and is refused as unknown.
    int32_t a = name.is_index() ? 0 : name.atom_number();
    if (!ref.designates_object() || !((a >= 166 && a <= 183) || (a >= 268 && a <= 275))) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ref.object = this;
    // The atom goes into index, with atom left at 0; get_value and call_method below read it from
    // index, unlike String and Date, which read ref.atom.
    ref.index = a;
    ref.atom = 0;
    ref.value_member = 0;
    st.clear();
    return st;
}

// Only the constants can be read as values; a function read without a call gives SS_CANNOT_GET.
ScriptStatus& ScriptMathObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    static const double CONSTANTS[8]
        = {2.718281828459045, 2.302585092994046, 0.6931471805599453, 0.4342944819032518,
            1.4426950408889634, 3.141592653589793, 0.7071067811865476, 1.4142135623730951};
    // This range test also guards the table access. The table follows atom order: 273 minus 268 is
    // 5, which is pi.
    if (ref.index < 268 || ref.index > 275) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    st.set(heap.new_number(CONSTANTS[ref.index - 268], out));
    return st;
}

ScriptStatus& ScriptMathObject::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    return call_atom(st, ref.index, argc, stack, result);
}

// Takes the atom directly instead of a reference, so it can also serve parseInt, parseFloat, isNaN
// and isFinite, whose atoms resolve_member does not accept.
ScriptStatus& ScriptMathObject::call_atom(
    ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    ScriptHeap& heap = stack.heap();
    Args args {stack, argc};
    st.clear();
    if (argc > 2) {
        st.set(SS_BAD_PARAM_COUNT);
        return st;
    }
    bool two = atom == 179 || atom == 180 || atom == 181 || atom == 182;
    // Checks the lower bound only; the upper bound of two is shared by all atoms. A one-argument
    // function given two arguments therefore runs and ignores the second.
    if (atom != 183 && argc < (two ? 2 : 1)) {
        st.set(SS_BAD_PARAM_COUNT);
        return st;
    }
    if (atom == ATOM_PARSE_INT || atom == ATOM_PARSE_FLOAT) {
        ScriptText t;
        if (int32_t s = args.text(0, t)) {
            st.set(s);
            return st;
        }
        double r = nan_value();
        int32_t radix = 0;
        if (atom == ATOM_PARSE_INT && argc == 2) {
            if (int32_t s = args.integer(1, radix)) {
                st.set(s);
                return st;
            }
            // A given radix outside 2 to 36 is not an error for the script: the call succeeds with
            // NaN. Without a second argument the radix starts at 0 and skips this test.
            if (radix < 2 || radix > 36) {
                st.set(set_number(heap, nan_value(), result));
                return st;
            }
        }
        const char16_t* s = t.data();
        int32_t n = t.size();
        int32_t begin = 0;
        while (begin < n && (s[begin] == 9 || s[begin] == 10 || s[begin] == 13 || s[begin] == 32))
            ++begin;
        bool neg = begin < n && s[begin] == '-';
        // The scan gets the whole text, and end counts from its start, just as begin and d do. In
        // "  -12px" begin is 2 and d is 3, so an end of 5 leaves "12" to parse.
        int32_t end = scan_number_prefix(s, n, radix, atom == ATOM_PARSE_FLOAT);
        int32_t d = begin + ((begin < n && (s[begin] == '-' || s[begin] == '+')) ? 1 : 0);
        if (atom == ATOM_PARSE_FLOAT) {
            double v;
            // The digits are parsed without their sign, which is put back afterwards. With nothing
            // after the sign, r stays NaN.
            if (end > d && parse_script_number(s + d, end - d, v))
                r = neg ? -v : v;
        } else {
            int32_t digits = d;
            // For radix 16 a leading 0x is stepped over, so "0xFF" is parsed as FF. A bare "0x"
            // leaves no digits, the test below fails and the result is NaN.
            if (radix == 16 && end - d >= 2 && s[d] == '0' && (s[d + 1] == 'x' || s[d + 1] == 'X'))
                digits += 2;
            bool is_int;
            int32_t iv;
            double dv;
            // Only the double result is used; the integer form is asked for because the function
            // reports both.
            if (end > digits && parse_radix_digits(s + digits, end - digits, radix, is_int, iv, dv))
                r = neg ? -dv : dv;
        }
        st.set(set_number(heap, r, result));
        return st;
    }
    double x = 0, y = 0;
    if (atom != 183) {
        if (int32_t s = args.number(0, x)) {
            st.set(s);
            return st;
        }
        if (two)
            if (int32_t s = args.number(1, y)) {
                st.set(s);
                return st;
            }
    }
    if (atom == ATOM_IS_NAN || atom == ATOM_IS_FINITE) {
        // Works on the argument after conversion to a number, so a text is judged by the number it
        // converts to.
        st.set(set_boolean(heap, atom == ATOM_IS_NAN ? std::isnan(x) : std::isfinite(x), result));
        return st;
    }
    double r;
    switch (atom) {
    case 183:
        // Scales 32 random bits by 2 to the power -32. The largest value, 4294967295, still gives
        // less than 1, so the range is 0 up to but not including 1.
        r = double(m_random.next()) * (1.0 / 4294967296.0);
        break;
    default:
        // Without this test an unknown atom would come back from script_math_function as an
        // ordinary NaN instead of an error.
        if (script_math_arity(atom) < 0) {
            st.set(SS_INVALID_TYPE);
            return st;
        }
        r = script_math_function(atom, x, y);
        break;
    }
    st.set(set_number(heap, r, result));
    return st;
}

// ---------------------------------------------------------------- String

std::unique_ptr<ScriptObject> new_string_instance(const ScriptText& text)
{
    return std::make_unique<ScriptStringObject>(text, false);
}
// The flag true makes the constructor form: it converts, constructs and builds texts from
// character codes, but has no length or text methods.
std::unique_ptr<ScriptObject> new_static_string()
{
    return std::make_unique<ScriptStringObject>(ScriptText(), true);
}
// The constructor form starts with an invalid time, which stays until the object itself is called.
std::unique_ptr<ScriptObject> new_static_date()
{
    return std::make_unique<ScriptDateObject>(nan_value(), true);
}

// The two forms share no members: the static one knows fromCharCode and the construct member, an
// instance knows 184 to 194, length and replace. An index becomes atom 0 and fails in both.
ScriptStatus& ScriptStringObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    int32_t a = name.is_index() ? 0 : name.atom_number();
    bool ok = m_static ? (a == ATOM_FROM_CHAR_CODE || a == ATOM_CONSTRUCT)
                       : ((a >= 184 && a <= 194) || a == ATOM_LENGTH || a == ATOM_REPLACE);
    return answer_member_atom(st, this, name, ref, ok);
}

// Read as a whole, the object gives its text, which for the static form is empty. Of the members
// only an instance's length has a value; methods can be called but not read.
ScriptStatus& ScriptStringObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    if (ref.designates_object()) {
        st.set(heap.new_string(m_text, out));
        return st;
    }
    if (ref.atom == uint32_t(ATOM_LENGTH) && !m_static) {
        st.set(heap.new_number(m_text.size(), out));
        return st;
    }
    st.set(SS_CANNOT_GET);
    return st;
}

ScriptStatus& ScriptStringObject::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    ScriptHeap& heap = stack.heap();
    Args args {stack, argc};
    st.clear();
    // Atom 0 stands for a call of the object itself and not of a member.
    int32_t atom = ref.designates_object() ? 0 : int32_t(ref.atom);
    const ScriptText& t = m_text;
    int32_t len = t.size();
    auto fail = [&](int32_t s) -> ScriptStatus& {
        // A status of 0 is turned into SS_NO_MEMORY, so this path can never report success by
        // mistake.
        st.set(s ? s : SS_NO_MEMORY);
        return st;
    };
    if (m_static) {
        // Calling String gives a plain text value, while the construct member gives a new object
        // around the text. With several arguments the last one counts, and with none the text is
        // empty.
        if (atom == 0 || atom == ATOM_CONSTRUCT) {
            ScriptText text;
            if (argc > 0)
                if (int32_t s = args.text(argc - 1, text))
                    return fail(s);
            if (atom == 0) {
                st.set(set_text(heap, text, result));
                return st;
            }
            ScriptValue o;
            int32_t s = heap.new_owned_object(new_string_instance(text), o);
            if (s)
                return fail(s);
            heap.move_value(o, result);
            return st;
        }
        if (atom == ATOM_FROM_CHAR_CODE) {
            std::u16string u;
            for (int32_t i = 0; i < argc; ++i) {
                int32_t c;
                if (int32_t s = args.integer(i, c))
                    return fail(s);
                // Keeps the low 16 bits, so 65601 (65536 + 65) gives the letter A and -1 gives
                // 0xFFFF.
                u += char16_t(uint32_t(c) & 0xFFFF);
            }
            st.set(set_text(heap, ScriptText(u), result));
            return st;
        }
        st.set(SS_INVALID_TYPE);
        return st;
    }
    // NaN passes through unchanged, since both comparisons are false; callers replace NaN
    // beforehand.
    auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; };
    // Changing case goes through the whole text; searches go as far as they look.
    if (atom >= 192 && atom <= 194)
        heap.charge_text(uint64_t(len));
    switch (atom) {
    case ATOM_TO_STRING:
        st.set(set_text(heap, t, result));
        return st;
    case 185: // charAt
    case 186: { // charCodeAt
        int32_t i = 0;
        if (argc > 0)
            if (int32_t s = args.integer(argc - 1, i))
                return fail(s);
        // Outside the text charAt gives an empty text and charCodeAt gives NaN; neither is an
        // error.
        bool inside = i >= 0 && i < len;
        if (atom == 185)
            st.set(set_text(heap, inside ? t.substr(i, 1) : ScriptText(), result));
        else
            st.set(set_number(heap, inside ? double(t[i]) : nan_value(), result));
        return st;
    }
    case 187: // indexOf
    case 188: { // lastIndexOf
        if (argc < 1 || argc > 2)
            return fail(SS_BAD_PARAM_COUNT);
        ScriptText pat;
        if (int32_t s = args.text(0, pat))
            return fail(s);
        std::u16string_view hay = t.view(), p = pat.view();
        double r;
        if (atom == 187) {
            int32_t from = 0;
            if (argc == 2)
                if (int32_t s = args.integer(1, from))
                    return fail(s);
            // Brings the start into 0 to len, which the search and the charge below both rely on.
            from = from < 0 ? 0 : from > len ? len : from;
            if (p.empty())
                r = from == len ? -1 : from;
            else {
                size_t k = hay.find(p, size_t(from));
                r = k == std::u16string_view::npos ? -1 : double(k);
                // Charges the characters passed over plus the pattern. Looking for "cd" in
                // "abcdef" from 1 finds 2 and costs 1 + 2; a pattern of two that is not found
                // costs 5 + 2.
                heap.charge_text(uint64_t((r < 0 ? len : int32_t(r)) - from) + p.size());
            }
        } else {
            double from = len - 1;
            if (argc == 2) {
                double f;
                if (int32_t s = args.number(1, f))
                    return fail(s);
                // A NaN start keeps the default, the last character, so the whole text is
                // searched.
                if (!std::isnan(f))
                    from = f;
            }
            // Clamped as a double before the cast to size_t, so negative and infinite starts are
            // harmless. An empty text gives 0 instead of -1.
            from = std::trunc(clamp(from, 0, len > 0 ? len - 1 : 0));
            if (p.empty()) {
                r = from;
            } else {
                // Finds the last match that begins at or before from: "abc" in "abcabc" gives 3
                // from position 5 and 0 from position 2.
                size_t k = hay.rfind(p, size_t(from));
                r = k == std::u16string_view::npos ? -1 : double(k);
                heap.charge_text(uint64_t(from - (r < 0 ? 0 : r)) + p.size());
            }
        }
        st.set(set_number(heap, r, result));
        return st;
    }
    case 189: // slice
    case 191: { // substring
        if (argc > 2)
            return fail(SS_BAD_PARAM_COUNT);
        if (argc == 0) {
            st.set(set_text(heap, t, result));
            return st;
        }
        double a, b = len;
        if (int32_t s = args.number(0, a))
            return fail(s);
        if (std::isnan(a))
            a = 0;
        // An undefined second argument counts as absent, so the end stays at the text's length;
        // converting it as a number would lose that distinction.
        if (argc == 2 && args.kind(1) != SV_UNDEFINED) {
            if (int32_t s = args.number(1, b))
                return fail(s);
            if (std::isnan(b))
                b = 0;
        }
        // Positions stay doubles until they are clamped, because a huge or infinite argument would
        // not fit an int32_t.
        a = std::trunc(a);
        b = std::trunc(b);
        // slice counts negative positions from the end and does not swap: on "hello", -3 and -1
        // become 2 and 4 and give "ll", while 3 and 1 give an empty text.
        if (atom == 189) {
            if (a < 0)
                a = std::max(0.0, len + a);
            if (b < 0)
                b = std::max(0.0, len + b);
            a = std::min(a, double(len));
            b = std::min(b, double(len));
            st.set(set_text(
                heap, a >= b ? ScriptText() : t.substr(int32_t(a), int32_t(b - a)), result));
        } else {
            // substring raises negatives to 0 and swaps reversed ends: on "hello", 3 and 1 become
            // 1 and 3 and give "el".
            a = clamp(a, 0, len);
            b = clamp(b, 0, len);
            if (b < a)
                std::swap(a, b);
            st.set(set_text(heap, t.substr(int32_t(a), int32_t(b - a)), result));
        }
        return st;
    }
    case ATOM_REPLACE: {
        if (argc < 2 || argc > 3)
            return fail(SS_BAD_PARAM_COUNT);
        ScriptText pat, rep;
        if (int32_t s = args.text(0, pat))
            return fail(s);
        if (int32_t s = args.text(1, rep))
            return fail(s);
        // How many matches to replace: one by default or when the third argument is NaN, all when
        // negative, none for 0. Replacing "a" by "b" in "aaa" with a count of 2 gives "bba".
        int64_t count = 1;
        if (argc == 3) {
            double c;
            if (int32_t s = args.number(2, c))
                return fail(s);
            if (!std::isnan(c))
                count = int64_t(std::trunc(clamp(c, -1, 2147483647.0)));
        }
        std::u16string out;
        std::u16string_view hay = t.view(), p = pat.view();
        size_t pos = 0;
        int64_t done = 0;
        if (p.empty() && count != 0)
            out.append(rep.view()); // an empty pattern is found at the start
        // An empty pattern must stay out of this loop: it would match at pos again and again
        // without moving forward.
        while (!p.empty() && (count < 0 || done < count)) {
            size_t k = hay.find(p, pos);
            if (k == std::u16string_view::npos)
                break;
            out.append(hay.substr(pos, k - pos));
            out.append(rep.view());
            // Goes on behind the match in the source text, so matches do not overlap and inserted
            // text is not searched again: replacing all "aa" by "b" in "aaa" gives "ba".
            pos = k + p.size();
            ++done;
            // Tested on each round, so that a long replacement with many matches stops early
            // instead of first growing to its full size.
            if (out.size() > size_t(SCRIPT_MAX_TEXT))
                return fail(SS_NO_MEMORY);
        }
        out.append(hay.substr(pos));
        // Tested again because the rest of the source, just added, can also pass the limit.
        if (out.size() > size_t(SCRIPT_MAX_TEXT))
            return fail(SS_NO_MEMORY);
        heap.charge_text(out.size() + uint64_t(len));
        st.set(set_text(heap, ScriptText(out), result));
        return st;
    }
    case 192: // fold
    case 193: // toLowerCase
    case 194: { // toUpperCase
        // Works on a copy, so the object's own text stays as it is. Each UTF-16 unit maps to one
        // unit, so the length does not change.
        std::u16string u(t.view());
        for (auto& c : u)
            c = atom == 192   ? char_base_letter(c)
                : atom == 193 ? char_to_lower(c)
                              : char_to_upper(c);
        st.set(set_text(heap, ScriptText(u), result));
        return st;
    }
    default:
        // "split" and the object called itself have no behaviour.
        st.set(SS_INVALID_TYPE);
        return st;
    }
}

// ---------------------------------------------------------------- Date

namespace {
// A date as text: formatting it through the calendar costs the step budget
// more than an instruction.
constexpr uint64_t DATE_TEXT_STEPS = 32;
ScriptText date_text(
    ScriptHeap& heap, double t, bool utc, bool date_part, bool time_part, int style)
{
    // Charged before the work and whatever its outcome, so an invalid date costs the same.
    heap.charge(DATE_TEXT_STEPS);
    return format_time(t, utc, date_part, time_part, style);
}
} // namespace

namespace {
// One row describes one member that does nothing but format the stored time. call_method searches
// the rows before any check of the argument count, so these members accept and ignore arguments.
struct DateFormat {
    int32_t atom;
    bool utc, date, time;
    int style;
};
// DateFormatTable: atom, UTC flag, date part, time part and style of each text member.
const DateFormat DateFormatTable[7] = {
    {184, false, true, true, 0},
    {197, true, true, true, 1},
    {201, false, false, true, 0},
    {198, false, true, false, 0},
    {199, false, true, true, 2},
    {200, false, true, false, 2},
    {202, false, false, true, 2},
};
} // namespace

// The static form offers 240, 241 and the construct member. An instance accepts 184 and the whole
// range 197 to 242, which includes 240 and 241 as well.
ScriptStatus& ScriptDateObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    int32_t a = name.is_index() ? 0 : name.atom_number();
    bool ok = m_static ? (a == 240 || a == 241 || a == ATOM_CONSTRUCT)
                       : (a == 184 || (a >= 197 && a <= 242));
    return answer_member_atom(st, this, name, ref, ok);
}

// The caller's wanted kind decides: SV_NUMBER gives the time value itself, anything else the date
// as local text.
ScriptStatus& ScriptDateObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    if (!ref.designates_object()) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    if (wanted == SV_NUMBER)
        st.set(heap.new_number(m_time, out));
    else
        st.set(heap.new_string(date_text(heap, m_time, false, true, true, 0), out));
    return st;
}

ScriptStatus& ScriptDateObject::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    ScriptHeap& heap = stack.heap();
    Args args {stack, argc};
    st.clear();
    int32_t atom = ref.designates_object() ? 0 : int32_t(ref.atom);
    auto fail = [&](int32_t s) -> ScriptStatus& {
        st.set(s ? s : SS_NO_MEMORY);
        return st;
    };
    // "UTC" and the construct member: year, month[, date[, hours[, minutes[, seconds[, ms]]]]].
    auto components = [&](bool utc, double& t) -> int32_t {
        // Missing parts default to month 0, day 1 and midnight. All seven are present, so the base
        // of 0 passed to compose contributes no field.
        std::optional<double> c[7] = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
        for (int32_t i = 0; i < argc && i < 7; ++i) {
            int32_t n;
            if (int32_t s = args.integer(i, n))
                return s;
            c[i] = double(n);
        }
        // Two-digit years mean the twentieth century: 99 becomes 1999, while 100 stays 100.
        if (*c[0] >= 0 && *c[0] <= 99)
            c[0] = *c[0] + 1900;
        t = compose(0, utc, c);
        return 0;
    };
    if (atom == 0) {
        if (!m_static)
            return fail(SS_INVALID_TYPE);
        // Calling the static object stores the current time in it and gives that time as text;
        // arguments are ignored. An instance cannot be called.
        m_time = time_clip(now_ms());
        st.set(set_text(heap, date_text(heap, m_time, false, true, true, 0), result));
        return st;
    }
    for (auto& f : DateFormatTable)
        if (f.atom == atom) {
            st.set(set_text(heap, date_text(heap, m_time, f.utc, f.date, f.time, f.style), result));
            return st;
        }
    // Members 203 to 222, the getters among them, take no arguments at all; valueOf lies outside
    // this range and is not checked.
    if (atom >= 203 && atom <= 222 && argc != 0)
        return fail(SS_BAD_PARAM_COUNT);
    switch (atom) {
    case 204:
    case ATOM_VALUE_OF:
        st.set(set_number(heap, m_time, result));
        return st;
    case 221:
        // The offset comes in milliseconds and is given in minutes: 3600000 becomes 60. An invalid
        // date has no offset and gives NaN.
        st.set(set_number(heap,
            std::isnan(m_time) ? nan_value() : DateTime(m_time).timezone_offset() / 60000.0,
            result));
        return st;
    case 224: {
        if (argc != 1)
            return fail(SS_BAD_PARAM_COUNT);
        double t;
        if (int32_t s = args.number(0, t))
            return fail(s);
        // Changes the object in place and leaves result as the caller passed it; the component
        // setters below do the same.
        m_time = time_clip(t);
        return st;
    }
    case 240: {
        if (argc < 1)
            return fail(SS_BAD_PARAM_COUNT);
        ScriptText text;
        if (int32_t s = args.text(0, text))
            return fail(s);
        double t;
        // A text that is no date ends the call with SS_CANNOT_PARSE instead of giving NaN.
        if (!parse_time(text, t))
            return fail(SS_CANNOT_PARSE);
        st.set(set_number(heap, t, result));
        return st;
    }
    case 241: {
        if (argc < 2 || argc > 7)
            return fail(SS_BAD_PARAM_COUNT);
        double t;
        if (int32_t s = components(true, t))
            return fail(s);
        st.set(set_number(heap, t, result));
        return st;
    }
    case ATOM_CONSTRUCT: {
        if (argc > 7)
            return fail(SS_BAD_PARAM_COUNT);
        double t;
        if (argc == 0) {
            t = time_clip(now_ms());
        } else if (argc == 1) {
            // The kind is looked at before converting, because a text is parsed as a date while
            // any other value is taken as a time value.
            if (args.kind(0) == SV_STRING) {
                ScriptText text;
                if (int32_t s = args.text(0, text))
                    return fail(s);
                if (!parse_time(text, t))
                    return fail(SS_CANNOT_PARSE);
            } else {
                if (int32_t s = args.number(0, t))
                    return fail(s);
                t = time_clip(t);
            }
        } else {
            if (int32_t s = components(false, t))
                return fail(s);
        }
        ScriptValue o;
        // The new instance gets its own time; the static object's m_time is not touched.
        int32_t s = heap.new_owned_object(std::make_unique<ScriptDateObject>(t, false), o);
        if (s)
            return fail(s);
        heap.move_value(o, result);
        return st;
    }
    default:
        break;
    }
    // Two runs of eight getters, 205 to 212 local and 213 to 220 UTC, both in the order of split.
    // Atom 216 is UTC, and 11 % 8 = 3 selects the hours.
    if (atom >= 205 && atom <= 220) {
        double v[8];
        if (!split(m_time, atom >= 213, v)) {
            st.set(set_number(heap, nan_value(), result));
            return st;
        }
        st.set(set_integer(heap, int32_t(v[(atom - 205) % 8]), result));
        return st;
    }
    if (atom >= 225 && atom <= 238) {
        // Each setter may also set the smaller units after its own, within the date or within the
        // time: hours takes up to four values, year up to three. This also keeps which + i below
        // 7.
        static const int32_t MAX_ARGS[7] = {3, 2, 1, 4, 3, 2, 1};
        bool utc = atom >= 232;
        int32_t which
            = (atom - 225) % 7; // 0 year, 1 month, 2 date, 3 hours, 4 minutes, 5 seconds, 6 ms
        if (argc < 1 || argc > MAX_ARGS[which])
            return fail(SS_BAD_PARAM_COUNT);
        std::optional<double> c[7];
        for (int32_t i = 0; i < argc; ++i) {
            int32_t n;
            // All arguments are converted before m_time changes, so a failing one leaves the date
            // as it was.
            if (int32_t s = args.integer(i, n))
                return fail(s);
            double v = n;
            if (which == 0 && i == 0 && n >= 0 && n <= 99)
                v += 1900;
            // Atom 235 with 10 and 30 gives which = 3 in UTC, so c[3] is 10 and c[4] is 30; the
            // other fields stay empty and come from the base.
            c[which + i] = v;
        }
        // An invalid date takes a new year from the epoch; other setters leave it invalid.
        double base = std::isnan(m_time) && which == 0 ? 0.0 : m_time;
        m_time = compose(base, utc, c);
        return st;
    }
    st.set(SS_INVALID_TYPE);
    return st;
}

} // namespace quil
