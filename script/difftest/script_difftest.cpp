// Differential check of the common subset against a reference JavaScript
// interpreter (mujs): each program prints lines, and both outputs must be
// equal. Programs where the language deliberately differs from JavaScript are
// listed with both expected outputs.
#include <gtest/gtest.h>

#include <mujs.h>

#include <string>

#include "script/script_engine.h"

using namespace quil;

namespace {

// print(a, b, ...): the texts of the arguments joined by blanks, one line.
class PrintHost : public ScriptObject {
public:
    // Gathers the lines of the whole run. run_ours reads it after the program has ended, also when
    // it ended in an error, so lines printed before the error still count.
    std::string out;
    // The member reference is ignored: a call that reaches this object is a print. With no
    // arguments it gives an empty line, and the script result is left untouched.
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef&, int32_t argc,
        ScriptRunStack& stack, ScriptValue&) override
    {
        ScriptHeap& heap = stack.heap();
        for (int32_t i = 0; i < argc; ++i) {
            // Each step runs only if the one before gave 0, so s keeps the first failure. The
            // argument is copied first, which lets the following calls work on v and not on the
            // stack's own slot.
            ScriptValue v = SCRIPT_NONE;
            int32_t s = heap.copy_value(stack.argument(argc, i), v);
            if (!s)
                s = heap.fetch_value_member(v);
            ScriptText t;
            if (!s)
                s = heap.to_text(v, t);
            // The release comes before the status check, so the early return below does not skip
            // it.
            if (v != SCRIPT_NONE && value_kind(v) <= SV_STRING)
                heap.release(v);
            if (s) {
                st.set(s);
                return st;
            }
            if (i)
                out += ' ';
            // Units from 128 up become a question mark; the programs compared here print ASCII
            // only.
            for (char16_t c : t.view())
                out += c < 128 ? char(c) : '?';
        }
        out += '\n';
        st.clear();
        return st;
    }
};

// Runs one program on a fresh heap, engine and global object, so nothing carries over between
// programs. The answer is the printed text, with "error N" and a newline added if the run fails. A
// compile error gives "compile error N" alone, without a newline.
std::string run_ours(const std::string& source)
{
    // Locals are destroyed in reverse order, so the heap, declared first, outlives the engine and
    // the print object.
    ScriptHeap heap;
    ScriptEngine engine;
    PrintHost print;
    ScriptValue global = SCRIPT_NONE;
    if (engine.init_globals(heap, global, nullptr))
        return "globals failed";
    ScriptObject* g = heap.object_at(global).object;
    // Binds a name on the global object: the member reference is wrapped in a value, the member is
    // created (the true argument) and the value stored. The lambda then gives up its own reference
    // to the value.
    auto define = [&](const char16_t* name, const MemberRef& ref) {
        ScriptValue v;
        heap.new_object_ref(ref, v);
        MemberRef r;
        ScriptStatus st;
        g->resolve_member(st, MemberName::from_text(ScriptText(std::u16string(name))), r, true);
        g->set_value(st, r, heap, v);
        heap.release(v);
    };
    MemberRef pr;
    pr.object = &print;
    define(u"print", pr);
    // The window object forwards these to Math; the plain global does it here.
    for (int32_t atom : {ATOM_PARSE_INT, ATOM_PARSE_FLOAT, ATOM_IS_NAN, ATOM_IS_FINITE}) {
        // The atom goes into index here, with the engine's Math object as the target, so a plain
        // parseInt call lands on the Math method of that number.
        MemberRef r;
        r.object = &engine.math();
        r.index = atom;
        ScriptText n = script_atom_name(atom);
        // define wants zero-terminated text, which a view does not promise. The temporary string
        // lives until the call returns, which is long enough.
        define(std::u16string(n.view()).c_str(), r);
    }
    std::string result;
    {
        // The block ends the scope chain and the program before the print object is forgotten and
        // the global released below.
        ScriptStack scope(heap);
        scope.push(global, true);
        ScriptProgramRef p = ScriptProgram::make();
        ScriptCompileError ce;
        // Widens each byte to one UTF-16 unit, which is right for the ASCII sources used here.
        std::u16string text(source.begin(), source.end());
        if (!compile_script(ScriptText(text), *p, ce)) {
            result = "compile error " + std::to_string(ce.code);
        } else {
            ScriptError err;
            int st = engine.run(heap, *p, scope, global, nullptr, nullptr, err);
            result = print.out + (st ? "error " + std::to_string(st) + "\n" : "");
        }
        p.reset();
        scope.release_all();
    }
    // The print object is a local of this function, so the heap has to drop it while it still
    // exists.
    heap.forget_object(&print);
    heap.release(global);
    return result;
}

// Where mujs_print writes. It is set only while run_mujs runs, so two runs must not overlap.
std::string* g_mujs_out = nullptr;

void mujs_print(js_State* J)
{
    int top = js_gettop(J);
    // In mujs, stack slot 0 holds the this value and the arguments start at 1, so a blank goes
    // before the second argument, i = 2, and later ones.
    for (int i = 1; i < top; ++i) {
        if (i > 1)
            *g_mujs_out += ' ';
        *g_mujs_out += js_tostring(J, i);
    }
    *g_mujs_out += '\n';
    // A mujs C function returns what it leaves on top of the stack.
    js_pushundefined(J);
}

std::string run_mujs(const std::string& source)
{
    std::string out;
    g_mujs_out = &out;
    js_State* J = js_newstate(nullptr, nullptr, 0);
    js_newcfunction(J, mujs_print, "print", 0);
    js_setglobal(J, "print");
    // A compile error and an uncaught exception both end here with the same text. It never equals
    // the numbered error texts of run_ours, so a program that fails in both interpreters still
    // fails the comparison.
    if (js_dostring(J, source.c_str()))
        out += "error\n";
    js_freestate(J);
    g_mujs_out = nullptr;
    return out;
}

} // namespace

TEST(ScriptDifferential, CommonSubsetPrintsTheSame)
{
    // No expected values are written down, as the reference run supplies them. For example, the
    // continue and break loop adds 0, 1, 3, 4, 5 and 6 and prints 19. The last program puts 6000
    // members on one object, half by text and half by number, and prints 2999 + 5998 = 8997, 17
    // and 34.
    const char* programs[] = {
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\nprint(fib(15));",
        "var s = 0; for (var i = 0; i < 100; i++) { s = s + i * 2; } print(s);",
        "var i = 0; var t = ''; while (i < 5) { t = t + i; i++; } print(t);",
        "var j = 10; do { j = j - 3; } while (j > 0); print(j);",
        "var k = 0; for (var a = 0; a < 10; a++) { if (a == 2) continue; if (a == 7) break; k = k "
        "+ a; } print(k);",
        "var w = 'Hello World'; print(w.charAt(4), w.indexOf('o'), w.lastIndexOf('o'), w.length);",
        "var w = 'Hello World'; print(w.slice(-5), w.slice(1, 4), w.substring(6), w.substring(4, "
        "1));",
        "var w = 'Hello World'; print(w.toLowerCase(), w.toUpperCase(), w.charCodeAt(1), "
        "w.indexOf('x'));",
        "print(Math.abs(-3), Math.floor(2.7), Math.ceil(2.1), Math.round(-2.5), Math.round(2.5));",
        "print(Math.max(3, 8), Math.min(3, 8), Math.pow(2, 16), Math.sqrt(144), Math.floor(Math.PI "
        "* 1000));",
        "print(parseInt('42px'), parseInt('ff', 16), parseFloat('3.25abc'), parseInt('0x1F'), "
        "parseInt('-17'));",
        "print(isNaN(parseInt('x')), isFinite(1 / 0), isNaN(3));",
        "print('10' < '9', 10 < 9, 'a' + 1 + 2, 1 + 2 + 'a', 7 % 3, -7 % 3, 2 * '3');",
        "print(1 == 1, 1 === 1, 'a' != 'b', 3 >= 3, 2 <= 1, typeof 1, typeof 'a', typeof true);",
        "var o = new Object(); o.x = 1; o['y'] = 2; print(o.x + o.y);",
        "function P(v) { this.v = v; } var p = new P(5); print(p.v, typeof p);",
        "print(eval('1 + 2'), eval('var e = 4; e * 2'));",
        "function outer() { var v = 3; function inner() { return v * 2; } return inner(); } "
        "print(outer());",
        "var x = 5; var y = x++; var z = ++x; print(x, y, z, -x);",
        "print(0.5, 0.25, 100, 1e20, 1.5e-7, 123.456, -0);",
        "var a = 'x'; a = a + 'y' + 3 + 0.5; print(a, a.length);",
        "function f(a, b) { return typeof b; } print(f(1), f(1, 2));",
        "if (1 > 2) print('no'); else print('yes');\nif ('') print('empty is true'); else "
        "print('empty is false');",
        "print(3 === 2 + 1, 1 === 1.0, 0.5 + 0.5 === 1, 2 !== 1 + 1, 1 === true, '1' === 1);",
        "print(+'5' + 1, +'', 2 * +'3', 1 / -0, -0, 'abc'.replace('', '+'));",
        "var e = 'a\\tb\\x41\\x42\\v'; print(e.length, e.charCodeAt(1), e.charAt(3), "
        "e.charAt(4), e.charCodeAt(5));",
        "var o = new Object(); var p = o; var q = new Object(); print(o == p, o == q, o != q, o "
        "=== p, o !== q);",
        "function clear() { return 'c'; } function Remove() { return 'R'; } var remove = 'r'; "
        "print(clear(), Remove(), remove);",
        "var o = new Object(); o.clear = 1; o['Clear'] = 2; o[-1] = 3; print(o['clear'], o.Clear, "
        "o[0 - 1], o['-1']);",
        "var o = new Object(); for (var i = 0; i < 3000; i++) { o['k' + i] = i; o[i] = i * 2; } "
        "print(o.k2999 + o[2999], o['k17'], o[17]);",
    };
    for (const char* p : programs)
        EXPECT_EQ(run_ours(p), run_mujs(p)) << p;
}

TEST(ScriptDifferential, DeliberateDifferences)
{
    // Both outputs are compared exactly, newline included. That is why the row with a compile
    // error has no newline in ours, while the run-time errors have one. In the second row f runs
    // once for each operator, so n ends at 2 instead of 0.
    struct {
        const char* program;
        const char* ours;
        const char* javascript;
        const char* why;
    } rows[] = {
        {"print(0 || 'a', 1 && 2);", "true true\n", "a 2\n", "&& and || give booleans"},
        {"var n = 0; function f() { n++; return true; } var r = false && f(); r = true || f(); "
         "print(n);",
            "2\n", "0\n", "&& and || evaluate both operands"},
        {"print(1 / 3);", "0.333333333333333\n", "0.3333333333333333\n",
            "numbers print 15 significant digits"},
        {"print(1e21, 1e22);", "1000000000000000000000 1e22\n", "1e+21 1e+22\n",
            "exponents start above 21 and have no plus sign"},
        {"print(parseInt('08'));", "0\n", "8\n", "a leading zero reads octal"},
        {"print(typeof never_declared);", "error 7\n", "undefined\n",
            "an unknown name has no value"},
        {"var a = 5; print(a > 2 ? 'big' : 'small');", "compile error 13", "big\n",
            "no conditional expression"},
        {"print(6 & 3);", "error 15\n", "2\n", "no bitwise operators"},
        {"var t; if (t) print('a'); else print('b');", "error 26\n", "b\n",
            "a condition on no value is an error"},
    };
    // The reference column is checked too, so a row cannot claim a JavaScript result that mujs
    // does not give.
    for (auto& r : rows) {
        EXPECT_EQ(run_ours(r.program), r.ours) << r.why;
        EXPECT_EQ(run_mujs(r.program), r.javascript) << r.why;
    }
}
