// Compiled programs run end to end: operators and their result kinds, the
// language's own semantics, statements, functions, scopes, eval and `new`.
#include <gtest/gtest.h>

#include "testsupport/script/script_harness.h"

using namespace quil;
using namespace quil::test;

namespace {
// One row of a table: a program, the variable to read once it has run, and that variable's value
// in the text form ScriptBox::get gives. The text carries the kind as well as the value: i: for an
// integer, n: for a number, b: for a boolean and quotes for a string, so i:3 and n:3 are different
// results.
struct Case {
    const char* program;
    const char* variable;
    const char* expected;
};

// The count is passed separately because the array has decayed to a pointer here; callers compute
// it where the array type is still known.
void run_cases(const Case* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // A new box for each row keeps one program's variables and functions out of the next; many
        // rows reuse x, o and f.
        ScriptBox box;
        int st = box.run(cases[i].program);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed
        // program text tells which row it was.
        EXPECT_EQ(st, 0) << cases[i].program;
        EXPECT_EQ(box.get(cases[i].variable), cases[i].expected) << cases[i].program;
    }
}
} // namespace

// The rows vary what surrounds the call: several literals in the caller, a bare 'kept' statement
// just before it, a bare 'x4' inside g, and a call made through h. In the last row h() and g()
// each give 'x4', so the sum is 'x4x4'.
TEST(ScriptRun, TextsCrossBetweenProgramsCompiledApart)
{
    // A function eval compiled returns its own literal text to a caller of
    // another program, and is called while the caller keeps a literal of its
    // own as the result: each text stays the one its program wrote.
    static const Case cases[] = {
        {"eval(\"function g() { var a = 'a'; var b = 'b'; return 'from eval'; }\"); r = g();", "r",
            "'from eval'"},
        {"eval(\"function g() { var o = new Object(); o.a = 1; return o.a; }\");"
         " var a1 = 'a'; var a2 = 'b'; var a3 = 'c'; var a4 = 'd'; 'kept'; r = g();",
            "r", "i:1"},
        {"eval(\"function g() { var a1 = 'a'; var a2 = 'b'; 'x4'; var q = 1; return q; }\");"
         " r = g(); var o = new Object(); o.k = r; r = o.k;",
            "r", "i:1"},
        {"eval(\"function g() { var a1 = 'a'; var a2 = 'b'; return 'x4'; }\");"
         " function h() { return g(); } r = h() + g();",
            "r", "'x4x4'"},
    };
    run_cases(cases, std::size(cases));
    // Called by name from the host, from an empty program of its own.
    ScriptBox box;
    // ASSERT stops the test here on failure, since the call below needs g to be defined.
    ASSERT_EQ(box.run("function g() { var a = 'a'; return 'by name'; }"), 0);
    ScriptValue result = SCRIPT_NONE;
    ScriptError error;
    // The null pointer and 0 mean that g is called without arguments; status 0 must come back
    // before result is read.
    ASSERT_EQ(box.engine.call_function(
                  box.heap, box.scope, ScriptText(u"g"), box.global, nullptr, 0, &result, error),
        0);
    EXPECT_EQ(box.text_of(result), "'by name'");
    // The release comes after text_of, which still needs the value.
    box.heap.release(result);
}

// Binary arithmetic gives n: even for whole operands, while literals and unary signs on them can
// stay i:, as 7 and -(2) do. A literal of 123456789 is i: but 1234567890 is n:. The operators &&
// and || give a boolean, not an operand, so 0 || 'a' is true. Two strings compare as text, making
// '10' < '9' true, but one number makes it numeric, so 10 < '9' is false.
TEST(ScriptRun, OperatorsAndResultKinds)
{
    // Negative zero prints as n:0, so its sign shows only through division. In 1 / 0 - 1 / -0 the
    // second quotient is -Infinity and the result Infinity; with the sign lost it would be NaN. In
    // 0x1F + 017 the prefixes select hex and octal: 31 + 15 = 46. Replacing an empty string
    // inserts at the front, and a count of 0 changes nothing.
    static const Case cases[] = {
        {"x = 1 + 2;", "x", "n:3"},
        {"x = 7;", "x", "i:7"},
        {"x = 2 + '3';", "x", "'23'"},
        {"x = '3' * '2';", "x", "n:6"},
        {"x = 1 / 0;", "x", "n:Infinity"},
        {"x = -7 % 3;", "x", "n:-1"},
        {"x = '10' < '9';", "x", "b:true"},
        {"x = 10 < '9';", "x", "b:false"},
        {"x = 1 === 1.0;", "x", "b:true"},
        {"x = 3 === 2 + 1;", "x", "b:true"},
        {"x = 0.5 + 0.5 === 1;", "x", "b:true"},
        {"x = 0.5 + 0.5 !== 1;", "x", "b:false"},
        {"x = 1 === true;", "x", "b:false"},
        {"x = 1 !== '1';", "x", "b:true"},
        {"x = 1 == 1.0;", "x", "b:true"},
        {"x = 'a' !== 1;", "x", "b:true"},
        {"x = 'abc' < 'abd';", "x", "b:true"},
        {"x = 'ab' < 'abc';", "x", "b:true"},
        {"x = !0;", "x", "b:true"},
        {"x = !'0';", "x", "b:false"},
        {"x = 1 && 0;", "x", "b:false"},
        {"x = 0 || 'a';", "x", "b:true"},
        {"x = -(2);", "x", "i:-2"},
        {"x = -'2';", "x", "n:-2"},
        {"x = typeof true;", "x", "'boolean'"},
        {"x = typeof 1.5;", "x", "'number'"},
        {"x = typeof 'a';", "x", "'string'"},
        {"x = typeof Math;", "x", "'object'"},
        {"function f() {} x = typeof f;", "x", "'function'"},
        {"var v; x = typeof v;", "x", "'undefined'"},
        {"x = 2 + 3 * 4;", "x", "n:14"},
        {"x = (2 + 3) * 4;", "x", "n:20"},
        {"x = 10 - 2 - 3;", "x", "n:5"},
        {"x = 0.1 + 0.2;", "x", "n:0.3"},
        {"x = 1e21 * 1;", "x", "n:1000000000000000000000"},
        {"x = 'a' + 1 + 2;", "x", "'a12'"},
        {"x = 1 + 2 + 'a';", "x", "'3a'"},
        {"x = 'it\\'s';", "x", "'it\\'s'"},
        {"x = 0x1F + 017;", "x", "n:46"},
        {"x = 1234567890;", "x", "n:1234567890"},
        {"x = 123456789;", "x", "i:123456789"},
        {"x = 'abc'.length;", "x", "n:3"},
        {"s = 'hello'; x = s.length;", "x", "n:5"},
        {"x = +5;", "x", "i:5"},
        {"x = +'5' + 1;", "x", "n:6"},
        {"x = +'';", "x", "n:0"},
        {"x = +'a';", "x", "n:NaN"},
        {"x = 2 * +'3';", "x", "n:6"},
        {"x = 1 / +-0;", "x", "n:-Infinity"},
        {"x = 1 / -0;", "x", "n:-Infinity"},
        {"x = 1 / 0 - 1 / -0;", "x", "n:Infinity"},
        {"z = 0; x = 1 / -z;", "x", "n:-Infinity"},
        {"x = -0;", "x", "n:0"},
        {"x = 'abc'.replace('', '+');", "x", "'+abc'"},
        {"x = 'abc'.replace('', '+', 0);", "x", "'abc'"},
        {"x = 'a\\tb';", "x", "'a\tb'"},
        {"x = '\\x41\\102'.length;", "x", "n:2"},
        {"x = '\\x41\\102';", "x", "'AB'"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// A second name for an object, or a member pointing back at its owner, still compares equal, while
// two separately created empty objects do not.
TEST(ScriptRun, ObjectsCompareByIdentity)
{
    static const Case cases[] = {
        {"o = new Object(); p = o; x = o == p;", "x", "b:true"},
        {"o = new Object(); x = o != o;", "x", "b:false"},
        {"o = new Object(); x = o === o;", "x", "b:true"},
        {"o = new Object(); q = new Object(); x = o == q;", "x", "b:false"},
        {"o = new Object(); q = new Object(); x = o != q;", "x", "b:true"},
        {"o = new Object(); q = new Object(); x = o !== q;", "x", "b:true"},
        {"o = new Object(); o.self = o; x = o.self == o;", "x", "b:true"},
        {"function f() {} g = f; x = f == g;", "x", "b:true"},
        {"x = Math == Math;", "x", "b:true"},
        {"x = new String('a') == new String('b');", "x", "b:false"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// The member rows write through one form and read through the other, dot against bracket, so both
// forms have to keep the same spelling.
TEST(ScriptRun, NamesKeepTheirSourceSpelling)
{
    // "clear" and "Clear" (like "remove" and "Remove") are one atom with two
    // spellings: as names they stay two, each as written.
    static const Case cases[] = {
        {"function clear() { return 'cleared'; } x = clear();", "x", "'cleared'"},
        {"function Remove() { return 'R'; } x = Remove();", "x", "'R'"},
        {"remove = 1; Remove = 2; x = remove;", "x", "i:1"},
        {"remove = 1; Remove = 2; x = Remove;", "x", "i:2"},
        {"var clear = 3; x = clear * 2;", "x", "n:6"},
        {"o = new Object(); o.clear = 5; x = o['clear'];", "x", "i:5"},
        {"o = new Object(); o['Clear'] = 6; x = o.Clear;", "x", "i:6"},
        {"o = new Object(); o.clear = 1; o.Clear = 2; x = o.clear;", "x", "i:1"},
        {"o = new Object(); o.clear = 1; o.Clear = 2; x = o.Clear;", "x", "i:2"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// Subtraction gives a number where the literal gives an integer, so 0 - 1 and -1 reach the index
// as different kinds. Clearing the sign bit of a 32-bit -1 gives 2147483647, which is why the
// third row fills both members: a key that lost its sign would read 'd'.
TEST(ScriptRun, SignedIndexTextsAreIndexes)
{
    // An index that is not an integer names the member its decimal text does,
    // a sign included: o[-1] and o[0 - 1] are one member, apart from o[2147483647].
    static const Case cases[] = {
        {"o = new Object(); o[-1] = 'a'; x = o[0 - 1];", "x", "'a'"},
        {"o = new Object(); o[0 - 1] = 'b'; x = o[-1];", "x", "'b'"},
        {"o = new Object(); o[-1] = 'c'; o[2147483647] = 'd'; x = o[-1];", "x", "'c'"},
        {"o = new Object(); o[-1] = 'e'; x = o['-1'];", "x", "'e'"},
        {"o = new Object(); o[1.5 - 0.5] = 'f'; x = o[1];", "x", "'f'"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// Unlike JavaScript, the right side runs even when the left one settles the answer. The counter
// shows it: f is called once by each operator, leaving n at 2, where short-circuiting would leave
// 0.
TEST(ScriptRun, BothOperandsOfAndOrAreEvaluated)
{
    ScriptBox box;
    EXPECT_EQ(box.run("n = 0; function f() { n = n + 1; return true; }\n"
                      "a = false && f(); b = true || f();"),
        0);
    EXPECT_EQ(box.get("n"), "n:2");
    EXPECT_EQ(box.get("a"), "b:false");
    EXPECT_EQ(box.get("b"), "b:true");
}

// The statement is taken as (a = b) = 9: a first receives 5 and is then overwritten with 9.
// Grouping from the right would have put 9 in b too, so b staying 5 is the telling check.
TEST(ScriptRun, AssignmentsGroupFromTheLeft)
{
    ScriptBox box;
    EXPECT_EQ(box.run("a = 0; b = 5; a = b = 9;"), 0);
    EXPECT_EQ(box.get("a"), "i:9");
    EXPECT_EQ(box.get("b"), "i:5");
}

// The continue and break row adds 1, 2, 4 and 5, skipping 3 and stopping at 6, hence 12.
// Increments keep the i: kind until 2147483647, where the next step no longer fits a signed 32-bit
// integer and the result becomes n:.
TEST(ScriptRun, StatementsAndLoops)
{
    static const Case cases[] = {
        {"x = 0; i = 0; while (i < 5) { x = x + i; i++; }", "x", "n:10"},
        {"x = 0; do { x++; } while (x < 3);", "x", "i:3"},
        {"x = 0; for (var i = 0; i < 4; i++) x = x + 2;", "x", "n:8"},
        {"x = 0; for (i = 0; i < 10; i++) { if (i == 3) continue; if (i == 6) break; x = x + i; }",
            "x", "n:12"},
        {"x = 0; for (;;) { x++; if (x > 4) break; }", "x", "i:5"},
        {"if (1 < 2) x = 'yes'; else x = 'no';", "x", "'yes'"},
        {"if (1 > 2) x = 'yes'; else x = 'no';", "x", "'no'"},
        {"x = 1; if (x) { x = 2 }", "x", "i:2"},
        {"x = 5; x--; x--;", "x", "i:3"},
        {"x = 5; y = x++;", "y", "i:5"},
        {"x = 5; y = ++x;", "y", "i:6"},
        {"a = 1; b = a; a++;", "b", "i:1"},
        {"a = 2.5; b = -a;", "a", "n:2.5"},
        {"x = 2147483647; x++;", "x", "n:2147483648"},
        {";;; x = 1;;", "x", "i:1"},
        {"o = new Object(); if (o) x = 'object is true'; else x = 'false';", "x",
            "'object is true'"},
        {"o = new Object(); x = !o;", "x", "b:false"},
        {"if (Math) x = 1; else x = 2;", "x", "i:1"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// With a repeated parameter name the last argument wins, so f(1, 2) gives 2. A constructor's
// return value replaces the new object only when it is itself an object: P returning 5 still
// yields an object, while Q yields r.
TEST(ScriptRun, FunctionsAndScopes)
{
    static const Case cases[] = {
        {"function add(a, b) { return a + b; } x = add(2, 3);", "x", "n:5"},
        {"function f(a, b) { return typeof b; } x = f(1);", "x", "'undefined'"},
        {"function f(a) { return a; } x = f(1, 2, 3);", "x", "i:1"},
        {"function f() { inner = 5; return inner; } x = f();", "x", "i:5"},
        {"function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); } x = fact(10);", "x",
            "n:3628800"},
        {"function f(a, a) { return a; } x = f(1, 2);", "x", "i:2"},
        {"function f() { return; } x = typeof f();", "x", "'undefined'"},
        {"function f() { 5; } x = typeof f();", "x", "'undefined'"},
        {"x = g(); function g() { return 'hoisted'; }", "x", "'hoisted'"},
        {"function outer() { var v = 3; function inner() { return v * 2; } return inner(); } x = "
         "outer();",
            "x", "n:6"},
        {"function P(v) { this.v = v; } o = new P(4); x = o.v;", "x", "i:4"},
        {"function P() { return 5; } o = new P(); x = typeof o;", "x", "'object'"},
        {"function Q() { r = new Object(); r.k = 'made'; return r; } o = new Q(); x = o.k;", "x",
            "'made'"},
        {"o = new Object(); o.a = 1; o['b'] = 2; x = o.a + o.b;", "x", "n:3"},
        {"o = new Object(); o[3] = 'three'; x = o[3];", "x", "'three'"},
        {"o = new Object(); o.Name = 1; o.name = 2; x = o.Name;", "x", "i:1"},
        {"o = new Object(); o.p = new Object(); o.p.q = 7; x = o.p.q;", "x", "i:7"},
        {"o = new Object(); o.f = function_holder; function function_holder() { return this.k; } "
         "o.k = 9; x = o.f();",
            "x", "i:9"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// Assigning to a name that exists nowhere creates it in the running call, so it is gone once f
// returns. An existing global is updated instead, as the counter n is in
// BothOperandsOfAndOrAreEvaluated.
TEST(ScriptRun, UndeclaredInsideFunctionGoesToActivation)
{
    ScriptBox box;
    EXPECT_EQ(box.run("function f() { z = 1; } f();"), 0);
    // A failed lookup shows up as the status in the text, here 4, the same status a missing member
    // gives.
    EXPECT_EQ(box.get("z"), "<status 4>");
}

// Code run by eval shares the caller's variables, and its last expression becomes the result; an
// argument that is not a string comes back unchanged, as 17 does.
TEST(ScriptRun, EvalAndGlobals)
{
    static const Case cases[] = {
        {"eval('var ev = 42;'); x = ev;", "x", "i:42"},
        {"x = eval('1 + 2');", "x", "n:3"},
        {"x = eval(17);", "x", "i:17"},
        {"x = eval('function q() { return 8; } q()');", "x", "i:8"},
        {"eval('y = 2'); x = y;", "x", "i:2"},
        {"x = String('abc');", "x", "'abc'"},
        {"s = new String('abc'); x = s.length;", "x", "n:3"},
        {"x = typeof new String('q');", "x", "'object'"},
        {"x = Object('t').length;", "x", "n:1"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// Similar-looking failures keep separate statuses: reading a name never assigned gives 7, a
// missing member 4, and a declared but unset variable used as a condition 26. The word undefined
// is itself such an unassigned name, so comparing it with itself gives 7.
TEST(ScriptRun, RunTimeErrorStatuses)
{
    struct {
        const char* program;
        int status;
    } cases[] = {
        {"x = typeof never_assigned;", 7},
        {"eval('a', 'b');", 10},
        {"eval('a = ');", 11},
        {"if (undefined_var_v) x = 1;", 7},
        {"var u; if (u) x = 1;", 26},
        {"x = 1 | 2;", 15},
        {"x = 1 & 2;", 15},
        {"x = 1 ^ 2;", 15},
        {"x = 1 << 2;", 15},
        {"x = 1 >> 2;", 15},
        {"x = ~1;", 15},
        {"x = 1; x += 2;", 15},
        {"x = delete y;", 21},
        {"1 = 2;", 5},
        {"x = 5; x.y = 1;", 4},
        {"x = 'abc'; x();", 9},
        {"x = undefined == undefined;", 7},
        {"x = 5; x();", 9},
        {"x = Math.nothing;", 4},
        {"x = Math.max(1);", 13},
        {"x = Object(2.5);", 15},
        {"x = Object(1, 2);", 13},
        {"x = new 5;", 9},
    };
    for (auto& c : cases) {
        ScriptBox box;
        EXPECT_EQ(box.run(c.program), c.status) << c.program;
    }
    ScriptBox box;
    // The failing statement sits on the third line, which checks both that lines count from 1 and
    // that the error keeps its place.
    EXPECT_EQ(box.run("x = 1;\ny = 2;\nz = Math.nothing;"), 4);
    EXPECT_EQ(box.run_error.line, 3);
    EXPECT_TRUE(box.run_error.name.empty());
    EXPECT_EQ(box.run_error.detail, std::u16string_view(u"nothing"));
    // The message for status 4 already ends in a colon and a space, so the detail is appended
    // directly.
    EXPECT_EQ(std::string(script_error_text(4)) + narrow(box.run_error.detail.view()),
        "Error: Member Unknown: nothing");
}

// A string passed to Object stays a plain string, whereas a number becomes an object.
TEST(ScriptRun, ObjectConstructor)
{
    ScriptBox box;
    EXPECT_EQ(
        box.run("a = Object('s'); b = new Object(); c = Object(b); d = Object(2); e = Object();"),
        0);
    EXPECT_EQ(box.get("a"), "'s'");
    // This second program reads c and d left by the first, so both must run in the same box.
    EXPECT_EQ(box.run("x = typeof c; y = typeof d;"), 0);
    EXPECT_EQ(box.get("x"), "'object'");
    EXPECT_EQ(box.get("y"), "'object'");
}
