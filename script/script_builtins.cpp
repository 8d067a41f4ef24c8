// The built-in Math, String and Date objects.
//
// TEMPORARY: the core library's DateTime is not in the tree yet; the calendar
// arithmetic, local offset, formatting and parsing below stand in for it and
// are to be replaced by it once it lands.
#include "script/script_builtins.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <limits>
#include <string>

#include "script/script_engine.h"

namespace quil {

namespace {

double nan_value() { return std::numeric_limits<double>::quiet_NaN(); }

double system_now()
{
    return double(std::time(nullptr)) * 1000.0;
}

ScriptClock g_clock = &system_now;

int32_t set_number(ScriptHeap& heap, double d, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_number(d, v);
    if (!st) heap.move_value(v, result);
    return st;
}

int32_t set_integer(ScriptHeap& heap, int32_t i, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_integer(i, v);
    if (!st) heap.move_value(v, result);
    return st;
}

int32_t set_text(ScriptHeap& heap, const ScriptText& t, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_string(t, v);
    if (!st) heap.move_value(v, result);
    return st;
}

int32_t set_boolean(ScriptHeap& heap, bool b, ScriptValue& result)
{
    ScriptValue v;
    int32_t st = heap.new_boolean(b, v);
    if (!st) heap.move_value(v, result);
    return st;
}

// Reads argument i as a value (a member reference gives its value).
struct Args {
    ScriptRunStack& stack;
    int32_t argc;
    ScriptHeap& heap() { return stack.heap(); }
    int32_t value(int32_t i, ScriptValue& out)
    {
        out = SCRIPT_NONE;
        return heap().copy_value(stack.argument(argc, i), out) ? SS_CANNOT_GET : fetch(out);
    }
    int32_t fetch(ScriptValue& v) { return heap().fetch_value_member(v); }
    void drop(ScriptValue& v)
    {
        if (v != SCRIPT_NONE && value_kind(v) <= SV_STRING) heap().release(v);
        v = SCRIPT_NONE;
    }
    int32_t number(int32_t i, double& d)
    {
        ScriptValue v;
        int32_t st = value(i, v);
        if (!st) st = heap().to_number(v, d);
        drop(v);
        return st;
    }
    int32_t integer(int32_t i, int32_t& n)
    {
        ScriptValue v;
        int32_t st = value(i, v);
        if (!st) st = heap().to_integer(v, n);
        drop(v);
        return st;
    }
    int32_t text(int32_t i, ScriptText& t)
    {
        ScriptValue v;
        int32_t st = value(i, v);
        if (!st) st = heap().to_text(v, t);
        drop(v);
        return st;
    }
    int32_t kind(int32_t i)
    {
        ScriptValue v;
        if (value(i, v)) return SV_NONE;
        int32_t k = v == SCRIPT_NONE ? SV_NONE : value_kind(v);
        drop(v);
        return k;
    }
};

// ---------------------------------------------------------------- calendar

int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int32_t& m, int32_t& d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = int32_t(doy - (153 * mp + 2) / 5 + 1);
    m = int32_t(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

double time_clip(double x)
{
    if (!std::isfinite(x) || std::fabs(x) >= 8.64e15)
        return nan_value();
    return std::floor(x);
}

// Local time of t minus t, in milliseconds.
double local_offset(double t)
{
    if (!std::isfinite(t))
        return 0;
    std::time_t s = std::time_t(std::floor(t / 1000.0));
    std::tm* lt = std::localtime(&s);
    if (!lt)
        return 0;
    std::tm l = *lt;
    double local = double(days_from_civil(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday)) * 86400.0 +
                   l.tm_hour * 3600.0 + l.tm_min * 60.0 + l.tm_sec;
    return (local - double(s)) * 1000.0;
}

struct Parts {
    double year, month, date, hours, minutes, seconds, ms;   // month 0-11
    int32_t weekday;
};

Parts split(double t, bool utc)
{
    if (!utc)
        t += local_offset(t);
    double day = std::floor(t / 86400000.0);
    double in_day = t - day * 86400000.0;
    int64_t y;
    int32_t m, d;
    civil_from_days(int64_t(day), y, m, d);
    Parts p;
    p.year = double(y);
    p.month = m - 1;
    p.date = d;
    p.hours = std::floor(in_day / 3600000.0);
    p.minutes = std::floor(std::fmod(in_day, 3600000.0) / 60000.0);
    p.seconds = std::floor(std::fmod(in_day, 60000.0) / 1000.0);
    p.ms = std::fmod(in_day, 1000.0);
    int64_t wd = (int64_t(day) % 7 + 11) % 7;   // 1970-01-01 was a Thursday
    p.weekday = int32_t(wd);
    return p;
}

double make_time(const Parts& p, bool utc)
{
    if (!std::isfinite(p.year) || !std::isfinite(p.month) || !std::isfinite(p.date) || !std::isfinite(p.hours) ||
        !std::isfinite(p.minutes) || !std::isfinite(p.seconds) || !std::isfinite(p.ms))
        return nan_value();
    if (std::fabs(p.year) > 400000 || std::fabs(p.month) > 1e7 || std::fabs(p.date) > 1e9)
        return nan_value();
    double ym = p.year + std::floor(p.month / 12);
    double mn = std::fmod(p.month, 12);
    if (mn < 0) mn += 12;
    double days = double(days_from_civil(int64_t(ym), int64_t(mn) + 1, 1)) + p.date - 1;
    double t = days * 86400000.0 + p.hours * 3600000.0 + p.minutes * 60000.0 + p.seconds * 1000.0 + p.ms;
    if (!utc)
        t -= local_offset(t - local_offset(t));
    return time_clip(t);
}

const char* const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

ScriptText format_time(double t, bool utc, bool date_part, bool time_part, int style)
{
    if (std::isnan(t))
        return ScriptHeap::word_nan();
    Parts p = split(t, utc || style == 1);
    char buf[96];
    std::string out;
    if (style == 1) {
        std::snprintf(buf, sizeof buf, "%s, %d %s %lld %02d:%02d:%02d UTC", DAY_NAMES[p.weekday], int(p.date),
                      MONTH_NAMES[int(p.month)], (long long)p.year, int(p.hours), int(p.minutes), int(p.seconds));
        return ScriptText::from_ascii(buf);
    }
    if (date_part) {
        if (style == 2)
            std::snprintf(buf, sizeof buf, "%02d/%02d/%lld", int(p.month) + 1, int(p.date), (long long)p.year);
        else
            std::snprintf(buf, sizeof buf, "%s %s %d %lld", DAY_NAMES[p.weekday], MONTH_NAMES[int(p.month)],
                          int(p.date), (long long)p.year);
        out += buf;
    }
    if (time_part) {
        if (!out.empty()) out += ' ';
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(p.hours), int(p.minutes), int(p.seconds));
        out += buf;
    }
    return ScriptText::from_ascii(out);
}

// Accepts "YYYY-MM-DD[ HH:MM[:SS]]", "MM/DD/YYYY[ HH:MM[:SS]]" and
// "[Day ]Mon DD YYYY[ HH:MM[:SS]]"; a trailing "UTC" or "Z" reads the time as UTC.
bool parse_time(const ScriptText& text, double& out)
{
    std::string s;
    for (int32_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c > 127) return false;
        s += char(c == ',' ? ' ' : c);
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, n = 0;
    char mon[4] = {0};
    char rest[32] = {0};
    bool ok = false;
    const char* str = s.c_str();
    while (*str == ' ') ++str;
    if (std::sscanf(str, "%d-%d-%d%n", &y, &mo, &d, &n) == 3) ok = true;
    else if (std::sscanf(str, "%d/%d/%d%n", &mo, &d, &y, &n) == 3) ok = true;
    else {
        const char* q = str;
        for (auto* dn : DAY_NAMES)
            if (std::string(q, 3) == dn) { q += 3; while (*q == ' ') ++q; break; }
        if (std::sscanf(q, "%3s %d %d%n", mon, &d, &y, &n) == 3) {
            for (int k = 0; k < 12; ++k)
                if (std::string(mon) == MONTH_NAMES[k]) { mo = k + 1; ok = true; }
            str = q;
        }
    }
    if (!ok || mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    const char* t = str + n;
    while (*t == ' ' || *t == 'T') ++t;
    if (*t) {
        int m2 = 0;
        if (std::sscanf(t, "%d:%d:%d%n", &h, &mi, &se, &m2) == 3 || (se = 0, std::sscanf(t, "%d:%d%n", &h, &mi, &m2) == 2))
            t += m2;
        else
            m2 = 0;
        if (h > 24 || mi > 59 || se > 59) return false;
    }
    while (*t == ' ') ++t;
    bool utc = false;
    if (std::sscanf(t, "%31s", rest) == 1) {
        std::string r = rest;
        if (r == "UTC" || r == "GMT" || r == "Z") utc = true;
        else return false;
    }
    Parts p{double(y), double(mo - 1), double(d), double(h), double(mi), double(se), 0, 0};
    out = make_time(p, utc);
    return !std::isnan(out);
}

char16_t base_letter(char16_t c)
{
    static const char BASE[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    if (c >= 0xC0 && c <= 0xFF) {
        char b = BASE[c - 0xC0];
        if (b != 'x' && b != '/' && b != 'T' && b != 't' && b != 's') return char16_t(b);
    }
    return c;
}

} // namespace

void set_script_clock(ScriptClock clock) { g_clock = clock ? clock : &system_now; }
double script_now() { return g_clock(); }

ScriptRandom::ScriptRandom(uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}

uint32_t ScriptRandom::next()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return uint32_t(m_state >> 16);
}

// ---------------------------------------------------------------- Math

ScriptMathObject::ScriptMathObject() : m_random(uint64_t(std::time(nullptr)) * 2654435761u + 1) {}

ScriptMathObject::~ScriptMathObject()
{
    if (m_heap)
        m_heap->forget_object(this);
}

void ScriptMathObject::bind_heap(int32_t op, ScriptHeap& heap)
{
    // The heap tells once when the last value is gone (or when it dies).
    if (op == 0)
        m_heap = &heap;
    else if (&heap == m_heap)
        m_heap = nullptr;
}

ScriptStatus& ScriptMathObject::resolve_member(ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    int32_t a = name.is_index() ? 0 : name.atom_number();
    if (!ref.designates_object() || !((a >= 166 && a <= 183) || (a >= 268 && a <= 275))) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ref.object = this;
    ref.index = a;
    ref.atom = 0;
    ref.value_member = 0;
    st.clear();
    return st;
}

ScriptStatus& ScriptMathObject::get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out,
                                          int32_t)
{
    static const double CONSTANTS[8] = {2.718281828459045, 2.302585092994046, 0.6931471805599453,
                                        0.4342944819032518, 1.4426950408889634, 3.141592653589793,
                                        0.7071067811865476, 1.4142135623730951};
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

ScriptStatus& ScriptMathObject::call_atom(ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack,
                                          ScriptValue& result)
{
    ScriptHeap& heap = stack.heap();
    Args args{stack, argc};
    st.clear();
    if (argc > 2) {
        st.set(SS_BAD_PARAM_COUNT);
        return st;
    }
    bool two = atom == 179 || atom == 180 || atom == 181 || atom == 182;
    if (atom != 183 && argc < (two ? 2 : 1)) {
        st.set(SS_BAD_PARAM_COUNT);
        return st;
    }
    if (atom == ATOM_PARSE_INT || atom == ATOM_PARSE_FLOAT) {
        ScriptText t;
        if (int32_t s = args.text(0, t)) { st.set(s); return st; }
        double r = nan_value();
        int32_t radix = 0;
        if (atom == ATOM_PARSE_INT && argc == 2) {
            if (int32_t s = args.integer(1, radix)) { st.set(s); return st; }
            if (radix < 2 || radix > 36) {
                st.set(set_number(heap, nan_value(), result));
                return st;
            }
        }
        const char16_t* s = t.data();
        int32_t n = t.size();
        int32_t begin = 0;
        while (begin < n && (s[begin] == 9 || s[begin] == 10 || s[begin] == 13 || s[begin] == 32)) ++begin;
        bool neg = begin < n && s[begin] == '-';
        int32_t end = scan_number_prefix(s, n, radix, atom == ATOM_PARSE_FLOAT);
        int32_t d = begin + ((begin < n && (s[begin] == '-' || s[begin] == '+')) ? 1 : 0);
        if (atom == ATOM_PARSE_FLOAT) {
            double v;
            if (end > d && parse_script_number(s + d, end - d, v))
                r = neg ? -v : v;
        } else {
            int32_t digits = d;
            if (radix == 16 && end - d >= 2 && s[d] == '0' && (s[d + 1] == 'x' || s[d + 1] == 'X'))
                digits += 2;
            bool is_int;
            int32_t iv;
            double dv;
            if (end > digits && parse_radix_digits(s + digits, end - digits, radix, is_int, iv, dv))
                r = neg ? -dv : dv;
        }
        st.set(set_number(heap, r, result));
        return st;
    }
    double x = 0, y = 0;
    if (atom != 183) {
        if (int32_t s = args.number(0, x)) { st.set(s); return st; }
        if (two)
            if (int32_t s = args.number(1, y)) { st.set(s); return st; }
    }
    if (atom == ATOM_IS_NAN || atom == ATOM_IS_FINITE) {
        st.set(set_boolean(heap, atom == ATOM_IS_NAN ? std::isnan(x) : std::isfinite(x), result));
        return st;
    }
    double r;
    switch (atom) {
    case 166: r = std::fabs(x); break;
    case 167: r = std::acos(x); break;
    case 168: r = std::asin(x); break;
    case 169: r = std::atan2(x, 1.0); break;
    case 170: r = std::ceil(x); break;
    case 171: r = std::cos(x); break;
    case 172: r = std::exp(x); break;
    case 173: r = std::floor(x); break;
    case 174: r = std::log(x); break;
    case 175: {
        double w;
        double f = std::modf(x, &w);
        r = f < -0.5 ? w - 1 : f >= 0.5 ? w + 1 : w;
        break;
    }
    case 176: r = std::sin(x); break;
    case 177: r = std::sqrt(x); break;
    case 178: r = std::tan(x); break;
    case 179: r = x > y ? x : y; break;
    case 180: r = std::atan2(x, y); break;
    case 181: r = x > y ? y : x; break;
    case 182: r = std::pow(x, y); break;
    case 183: r = double(m_random.next()) * (1.0 / 4294967296.0); break;
    default:
        st.set(SS_INVALID_TYPE);
        return st;
    }
    st.set(set_number(heap, r, result));
    return st;
}

// ---------------------------------------------------------------- String

ScriptObject* new_string_instance(const ScriptText& text) { return new ScriptStringObject(text, false); }
ScriptObject* new_static_string() { return new ScriptStringObject(ScriptText(), true); }
ScriptObject* new_static_date() { return new ScriptDateObject(nan_value(), true); }

ScriptStatus& ScriptStringObject::resolve_member(ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    int32_t a = name.is_index() ? 0 : name.atom_number();
    bool ok = m_static ? (a == ATOM_FROM_CHAR_CODE || a == ATOM_CONSTRUCT)
                       : ((a >= 184 && a <= 194) || a == ATOM_LENGTH || a == ATOM_REPLACE);
    if (!ref.designates_object() || !ok) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ref.object = this;
    ref.index = -1;
    ref.atom = uint32_t(a);
    ref.value_member = 0;
    st.clear();
    return st;
}

ScriptStatus& ScriptStringObject::get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
                                            ScriptValue& out, int32_t)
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
    Args args{stack, argc};
    st.clear();
    int32_t atom = ref.designates_object() ? 0 : int32_t(ref.atom);
    const ScriptText& t = m_text;
    int32_t len = t.size();
    auto fail = [&](int32_t s) -> ScriptStatus& {
        st.set(s ? s : SS_NO_MEMORY);
        return st;
    };
    if (m_static) {
        if (atom == 0 || atom == ATOM_CONSTRUCT) {
            ScriptText text;
            if (argc > 0)
                if (int32_t s = args.text(argc - 1, text)) return fail(s);
            if (atom == 0) {
                st.set(set_text(heap, text, result));
                return st;
            }
            ScriptValue o;
            int32_t s = heap.new_object(new_string_instance(text), o);
            if (s) return fail(s);
            heap.move_value(o, result);
            return st;
        }
        if (atom == ATOM_FROM_CHAR_CODE) {
            std::u16string u;
            for (int32_t i = 0; i < argc; ++i) {
                int32_t c;
                if (int32_t s = args.integer(i, c)) return fail(s);
                u += char16_t(uint32_t(c) & 0xFFFF);
            }
            st.set(set_text(heap, ScriptText(u), result));
            return st;
        }
        st.set(SS_INVALID_TYPE);
        return st;
    }
    auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; };
    switch (atom) {
    case ATOM_TO_STRING:
        st.set(set_text(heap, t, result));
        return st;
    case 185:    // charAt
    case 186: {  // charCodeAt
        int32_t i = 0;
        if (argc > 0)
            if (int32_t s = args.integer(argc - 1, i)) return fail(s);
        bool inside = i >= 0 && i < len;
        if (atom == 185)
            st.set(set_text(heap, inside ? t.substr(i, 1) : ScriptText(), result));
        else
            st.set(set_number(heap, inside ? double(t[i]) : nan_value(), result));
        return st;
    }
    case 187:    // indexOf
    case 188: {  // lastIndexOf
        if (argc < 1 || argc > 2) return fail(SS_BAD_PARAM_COUNT);
        ScriptText pat;
        if (int32_t s = args.text(0, pat)) return fail(s);
        std::u16string_view hay = t.view(), p = pat.view();
        double r;
        if (atom == 187) {
            int32_t from = 0;
            if (argc == 2)
                if (int32_t s = args.integer(1, from)) return fail(s);
            from = from < 0 ? 0 : from > len ? len : from;
            if (p.empty())
                r = from == len ? -1 : from;
            else {
                size_t k = hay.find(p, size_t(from));
                r = k == std::u16string_view::npos ? -1 : double(k);
            }
        } else {
            double from = len - 1;
            if (argc == 2) {
                double f;
                if (int32_t s = args.number(1, f)) return fail(s);
                if (!std::isnan(f)) from = f;
            }
            from = std::trunc(clamp(from, 0, len > 0 ? len - 1 : 0));
            if (p.empty())
                r = from;
            else if (hay.substr(size_t(from), p.size()) == p)
                r = from;
            else {
                r = -1;
                for (int64_t k = int64_t(from) - 1; k >= 0; --k)
                    if (hay.substr(size_t(k), p.size()) == p) { r = double(k); break; }
            }
        }
        st.set(set_number(heap, r, result));
        return st;
    }
    case 189:    // slice
    case 191: {  // substring
        if (argc > 2) return fail(SS_BAD_PARAM_COUNT);
        if (argc == 0) {
            st.set(set_text(heap, t, result));
            return st;
        }
        double a, b = len;
        if (int32_t s = args.number(0, a)) return fail(s);
        if (std::isnan(a)) a = 0;
        if (argc == 2 && args.kind(1) != SV_UNDEFINED) {
            if (int32_t s = args.number(1, b)) return fail(s);
            if (std::isnan(b)) b = 0;
        }
        a = std::trunc(a);
        b = std::trunc(b);
        if (atom == 189) {
            if (a < 0) a = std::max(0.0, len + a);
            if (b < 0) b = std::max(0.0, len + b);
            a = std::min(a, double(len));
            b = std::min(b, double(len));
            st.set(set_text(heap, a >= b ? ScriptText() : t.substr(int32_t(a), int32_t(b - a)), result));
        } else {
            a = clamp(a, 0, len);
            b = clamp(b, 0, len);
            if (b < a) std::swap(a, b);
            st.set(set_text(heap, t.substr(int32_t(a), int32_t(b - a)), result));
        }
        return st;
    }
    case ATOM_REPLACE: {
        if (argc < 2 || argc > 3) return fail(SS_BAD_PARAM_COUNT);
        ScriptText pat, rep;
        if (int32_t s = args.text(0, pat)) return fail(s);
        if (int32_t s = args.text(1, rep)) return fail(s);
        int64_t count = 1;
        if (argc == 3) {
            double c;
            if (int32_t s = args.number(2, c)) return fail(s);
            if (!std::isnan(c)) count = int64_t(std::trunc(clamp(c, -1, 2147483647.0)));
        }
        std::u16string out;
        std::u16string_view hay = t.view(), p = pat.view();
        size_t pos = 0;
        int64_t done = 0;
        while (!p.empty() && (count < 0 || done < count)) {
            size_t k = hay.find(p, pos);
            if (k == std::u16string_view::npos) break;
            out.append(hay.substr(pos, k - pos));
            out.append(rep.view());
            pos = k + p.size();
            ++done;
            if (out.size() > size_t(SCRIPT_MAX_TEXT)) return fail(SS_NO_MEMORY);
        }
        out.append(hay.substr(pos));
        if (out.size() > size_t(SCRIPT_MAX_TEXT)) return fail(SS_NO_MEMORY);
        st.set(set_text(heap, ScriptText(out), result));
        return st;
    }
    case 192:    // fold
    case 193:    // toLowerCase
    case 194: {  // toUpperCase
        std::u16string u(t.view());
        for (auto& c : u)
            c = atom == 192 ? base_letter(c)
                : atom == 193 ? char16_t(std::towlower(wint_t(c)))
                              : char16_t(std::towupper(wint_t(c)));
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
struct DateFormat {
    int32_t atom;
    bool utc, date, time;
    int style;
};
// DateFormatTable: atom, UTC flag, date part, time part and style of each text member.
const DateFormat DateFormatTable[7] = {
    {184, false, true, true, 0}, {197, true, true, true, 1}, {201, false, false, true, 0},
    {198, false, true, false, 0}, {199, false, true, true, 2}, {200, false, true, false, 2},
    {202, false, false, true, 2},
};
} // namespace

ScriptStatus& ScriptDateObject::resolve_member(ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    int32_t a = name.is_index() ? 0 : name.atom_number();
    bool ok = m_static ? (a == 240 || a == 241 || a == ATOM_CONSTRUCT) : (a == 184 || (a >= 197 && a <= 242));
    if (!ref.designates_object() || !ok) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ref.object = this;
    ref.index = -1;
    ref.atom = uint32_t(a);
    ref.value_member = 0;
    st.clear();
    return st;
}

ScriptStatus& ScriptDateObject::get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out,
                                          int32_t wanted)
{
    if (!ref.designates_object()) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    if (wanted == SV_NUMBER)
        st.set(heap.new_number(m_time, out));
    else
        st.set(heap.new_string(format_time(m_time, false, true, true, 0), out));
    return st;
}

ScriptStatus& ScriptDateObject::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
                                            ScriptRunStack& stack, ScriptValue& result)
{
    ScriptHeap& heap = stack.heap();
    Args args{stack, argc};
    st.clear();
    int32_t atom = ref.designates_object() ? 0 : int32_t(ref.atom);
    auto fail = [&](int32_t s) -> ScriptStatus& {
        st.set(s ? s : SS_NO_MEMORY);
        return st;
    };
    auto components = [&](int32_t first_default_date, Parts& p) -> int32_t {
        double v[7] = {0, 0, double(first_default_date), 0, 0, 0, 0};
        for (int32_t i = 0; i < argc && i < 7; ++i) {
            int32_t n;
            if (int32_t s = args.integer(i, n)) return s;
            v[i] = n;
        }
        if (v[0] >= 0 && v[0] <= 99) v[0] += 1900;
        p = Parts{v[0], v[1], v[2], v[3], v[4], v[5], v[6], 0};
        return 0;
    };
    if (atom == 0) {
        if (!m_static) return fail(SS_INVALID_TYPE);
        m_time = time_clip(script_now());
        st.set(set_text(heap, format_time(m_time, false, true, true, 0), result));
        return st;
    }
    for (auto& f : DateFormatTable)
        if (f.atom == atom) {
            st.set(set_text(heap, format_time(m_time, f.utc, f.date, f.time, f.style), result));
            return st;
        }
    if (atom >= 203 && atom <= 222 && argc != 0)
        return fail(SS_BAD_PARAM_COUNT);
    switch (atom) {
    case 204:
    case ATOM_VALUE_OF:
        st.set(set_number(heap, m_time, result));
        return st;
    case 221:
        st.set(set_number(heap, std::isnan(m_time) ? nan_value() : local_offset(m_time) / 60000.0, result));
        return st;
    case 224: {
        if (argc != 1) return fail(SS_BAD_PARAM_COUNT);
        double t;
        if (int32_t s = args.number(0, t)) return fail(s);
        m_time = time_clip(t);
        return st;
    }
    case 240: {
        if (argc < 1) return fail(SS_BAD_PARAM_COUNT);
        ScriptText text;
        if (int32_t s = args.text(0, text)) return fail(s);
        double t;
        if (!parse_time(text, t)) return fail(SS_CANNOT_PARSE);
        st.set(set_number(heap, t, result));
        return st;
    }
    case 241: {
        if (argc < 2 || argc > 7) return fail(SS_BAD_PARAM_COUNT);
        Parts p;
        if (int32_t s = components(1, p)) return fail(s);
        st.set(set_number(heap, make_time(p, true), result));
        return st;
    }
    case ATOM_CONSTRUCT: {
        if (argc > 7) return fail(SS_BAD_PARAM_COUNT);
        double t;
        if (argc == 0) {
            t = time_clip(script_now());
        } else if (argc == 1) {
            if (args.kind(0) == SV_STRING) {
                ScriptText text;
                if (int32_t s = args.text(0, text)) return fail(s);
                if (!parse_time(text, t)) return fail(SS_CANNOT_PARSE);
            } else {
                if (int32_t s = args.number(0, t)) return fail(s);
                t = time_clip(t);
            }
        } else {
            Parts p;
            if (int32_t s = components(1, p)) return fail(s);
            t = make_time(p, false);
        }
        ScriptValue o;
        int32_t s = heap.new_object(new ScriptDateObject(t, false), o);
        if (s) return fail(s);
        heap.move_value(o, result);
        return st;
    }
    default:
        break;
    }
    if (atom >= 205 && atom <= 220) {
        if (std::isnan(m_time)) {
            st.set(set_number(heap, nan_value(), result));
            return st;
        }
        bool utc = atom >= 213;
        Parts p = split(m_time, utc);
        double v[8] = {p.year, p.month, p.date, p.hours, p.minutes, p.seconds, p.ms, double(p.weekday)};
        st.set(set_integer(heap, int32_t(v[(atom - 205) % 8]), result));
        return st;
    }
    if (atom >= 225 && atom <= 238) {
        static const int32_t MAX_ARGS[7] = {3, 2, 1, 4, 3, 2, 1};
        bool utc = atom >= 232;
        int32_t which = (atom - 225) % 7;   // 0 year, 1 month, 2 date, 3 hours, 4 minutes, 5 seconds, 6 ms
        if (argc < 1 || argc > MAX_ARGS[which]) return fail(SS_BAD_PARAM_COUNT);
        Parts p = split(std::isnan(m_time) ? 0.0 : m_time, utc);
        double* field[7] = {&p.year, &p.month, &p.date, &p.hours, &p.minutes, &p.seconds, &p.ms};
        int32_t start = which == 2 ? 2 : which;
        for (int32_t i = 0; i < argc; ++i) {
            int32_t n;
            if (int32_t s = args.integer(i, n)) return fail(s);
            double v = n;
            if (which == 0 && i == 0 && n >= 0 && n <= 99) v += 1900;
            *field[start + i] = v;
        }
        if (std::isnan(m_time) && which != 0)
            m_time = nan_value();
        else
            m_time = make_time(p, utc);
        return st;
    }
    st.set(SS_INVALID_TYPE);
    return st;
}

} // namespace quil
