// Loops in register form: a loop the direct path runs compiled must end every
// run as the general step does (status, line, steps, result, variables, live
// values), also when the step budget or the call depth bound ends the run
// inside it, and loops whose variables something else could see must not be
// compiled or entered.
#include <gtest/gtest.h>

#include <random>

#include "testsupport/script/script_harness.h"

namespace quil::test {
namespace {

struct LoopCase {
    const char* source;
    std::vector<std::string> names;
    bool entered; // a loop ran in register form on the direct path
};

const LoopCase LOOPS[] = {
    {"var s = 0; for (var i = 0; i < 50; i++) { s = s + i * 2 - 1; }", {"s", "i"}, true},
    // Integers step as integers and become numbers past the 32-bit range.
    {"var a = 2147483640; var d = -2147483640; for (var i = 0; i < 20; i++) { a++; --d; }"
     " var b = a - 1; var c = a === 2147483660; var e = d;",
        {"a", "b", "c", "e", "i"}, true},
    // Negated integer zero stays an integer zero (1 / z is +Infinity).
    {"var s = 0; var z = 1; var m = 0; for (var i = 0; i < 4; i++) { z = -i; if (i == 0) s = 1 / "
     "z; m = -m; }",
        {"s", "z", "m"}, true},
    // Kinds meet ===: integer, number and boolean differ.
    {"var a; var b; var c; var d; for (var i = 0; i < 3; i++) { a = i === 1; b = (i + 0) === 1; c "
     "= i * 1 == 1;"
     " d = (i < 2) === true; }",
        {"a", "b", "c", "d"}, true},
    {"var s = 0; for (var i = 0; i < 100; i++) { if (i == 7) break; s = s + i; }", {"s", "i"},
        true},
    {"var s = 0; var i = 0; while (i < 5) { i++; if (i == 3) continue; s = s + i; } do { s = s - "
     "1; } while (s > 9);",
        {"s", "i"}, true},
    {"var s = 0; for (var i = 0; i < 10; i++) { for (var j = 0; j < i; j++) { s = s + i * j % 7; } "
     "}",
        {"s", "j"}, true},
    {"var t = 0; var f = 0; for (var i = 0; i < 9; i++) { t = !(i > 3) && i != 2 || i >= 8; if (t "
     "== true) f = f + 1;"
     " f = f / 1.5 + (i <= 4) - -i; }",
        {"t", "f"}, true},
    {"var o = new Object(); o.a = 1; o.b = 2; for (var i = 0; i < 40; i++) { o.a = o.a + o.b; "
     "o.b++; } var r = o.a;",
        {"r", "o"}, true},
    {"function f(x) { return x + 1; } var s = 0; for (var i = 0; i < 30; i++) { s = f(s); }", {"s"},
        true},
    {"function g(x, y) { if (x > 5) return x - y; x = x * 2; return x + 1; } var s = 0; var t = 0;"
     " for (var i = 0; i < 12; i++) { t = g(i, 3) + g(t, i, 0); s = s + t; }",
        {"s", "t", "i"}, true},
    // Results passed on in the accumulator; an argument's register read twice by the body.
    {"function sq(x) { return x * x + x; } var s = 1; for (var i = 0; i < 20; i++) { s = (s + i) % "
     "97 / 2 - i * 3;"
     " s = s + sq(i * 2) - sq(i - s) * 0.5; }",
        {"s"}, true},
    // A call's return empties the result register a statement before it kept.
    {"function f(p) { return p * 2 + 1; } var i = 0; while (i < 7) { i++; if (!(f(1.5))) break; }",
        {"i"}, true},
    // Entered again and again from a loop that cannot be compiled, until a variable turns into a
    // text.
    {"var s = 0; var t = ''; for (var k = 0; k < 6; k++) { for (var i = 0; i < k; i++) { s = s + "
     "i; }"
     " t = t + s; if (k == 3) s = 'x'; }",
        {"s", "t"}, true},
    // A variable the loop could write but does not keeps the value it shares.
    {"var a = 5; var b = a; var o = new Object(); o.m = 7; var q = o.m; for (var i = 0; i < 5; "
     "i++) {"
     " if (i > 100) a = 1; if (i > 100) o.m = 2; }",
        {"a", "b", "q"}, true},
    // Names and members as conditions.
    {"var k = 5; var n = 0; var o = new Object(); o.f = 1; while (k) { k--; n++; if (o.f) o.f = n "
     "< 3; }"
     " do { n = n - 1.5; } while (n > 0 && o);",
        {"k", "n", "o"}, true},
    // Called functions with variables of their own, assigned before they are read.
    {"function g(p) { var t; var p; if (p > 1) t = p * 2; else t = 1; var u = t + p; return u - t; "
     "}"
     " function h(p) { var v = p; v++; return v; } var s = 0; for (var i = 0; i < 9; i++) { s = s "
     "+ g(i) + h(s); }",
        {"s"}, true},
    // A string where a number was: the loop is not entered, the interpreter goes on.
    {"var s = 'a'; for (var i = 0; i < 5; i++) { s = s + 1; }", {"s"}, false},
    {"function f(v) { var s = v; for (var i = 0; i < 5; i++) { s = s + 1; } return s; } var a = "
     "f('x');"
     " var b = f(1); var c = f(true);",
        {"a", "b", "c"}, true},
    // Variables written in the loop are read afterwards through eval and an inner function.
    {"function f() { var s = 0; for (var i = 0; i < 10; i++) { s = s + i; } return eval('s') + "
     "inner();"
     " function inner() { return s * 2 + i; } } var r = f();",
        {"r"}, true},
    // Two names for one object, and an object that is a scope: never held in registers.
    {"var o = new Object(); o.a = 1; var p = o; for (var i = 0; i < 5; i++) { o.a = o.a + 1; p.a = "
     "p.a * 2; }"
     " var r = o.a;",
        {"r"}, false},
    {"var g = this; var x = 0; for (var i = 0; i < 5; i++) { g.x = g.x + 1; x = x + 2; }", {"x"},
        false},
    // A member that does not exist yet when the loop is entered.
    {"var o = new Object(); for (var i = 0; i < 5; i++) { o.n = i; }", {"o", "i"}, true},
    // Methods put inline: `this` is the object whose member holds the function.
    {"function Counter() { this.n = 0; this.step = 2; this.add = counter_add; }"
     " function counter_add(k) { this.n = this.n + k * this.step; return this.n; }"
     " var c = new Counter(); var r = 0; for (var i = 0; i < 30; i++) { r = r + c.add(i); "
     "c.step++; }"
     " var n = c.n; var t = c.step;",
        {"r", "n", "t"}, true},
    // The member holds another function when the loop is entered again.
    {"function up(k) { this.v = this.v + k; return 1; } function down(k) { this.v = this.v - k;"
     " return 2; } var o = new Object(); o.v = 0; o.f = up; var s = 0;"
     " for (var j = 0; j < 4; j++) { for (var i = 0; i < 5; i++) { s = s + o.f(i); }"
     " if (j == 1) o.f = down; if (j == 2) o.f = up; } var v = o.v;",
        {"s", "v"}, true},
    // A member named by a long text costs the budget its length.
    {"var o = new Object(); "
     "o.axxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx = 1; for (var i = "
     "0; i < 5; i++) { o.axxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx = "
     "o.axxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx + i; }"
     " var r = o.axxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;",
        {"r"}, true},
    // Math functions of numbers, computed at once; the Math object named by another variable.
    {"var s = 0; var M = Math; for (var i = 0; i < 12; i++) { for (var j = 0; j < 12; j++) {"
     " s = s + Math.floor(Math.sqrt(i * j)) + Math.abs(i - j) + M.pow(i, 0.5) - Math.max(i, j)"
     " + Math.min(-0, j) / 7 + Math.ceil(true) + Math.atan2(i, j + 1); } }",
        {"s"}, true},
    // The variable holds another object when the loop is entered again.
    {"function ten(x) { return x * 10; } var s = 0; var M = Math;"
     " for (var k = 0; k < 3; k++) { for (var i = 0; i < 4; i++) { s = s + M.abs(i - 2); }"
     " if (k == 1) { M = new Object(); M.abs = ten; } }",
        {"s"}, true},
    // Lines of the loop's statements are the frame's line where the budget ends it.
    {"var s = 0;\nfor (var i = 0; i < 50; i++) {\n  s = s + i;\n  s = s - 1;\n}\nvar t = s;",
        {"s", "t"}, true},
};

// Loops that must run on the interpreter: something in them can see or
// change what a compiled loop would hold, or does what it does not do.
const LoopCase NOT_COMPILED[] = {
    {"var s = 0; for (var i = 0; i < 5; i++) { s = s + eval('i'); }", {"s"}, false},
    {"var s = 0; function h() { return s; } var t = 0; for (var i = 0; i < 5; i++) { s = s + 1; t "
     "= t + h(); }",
        {"s", "t"}, false},
    {"var s = 0; function h(x) { s = x; return x; } for (var i = 0; i < 5; i++) { s = s + h(i); }",
        {"s"}, false},
    {"var t = ''; for (var i = 0; i < 5; i++) { t = t + 'ab'; }", {"t"}, false},
    {"function g(p) { var u; if (p > 2) u = 1; return u; } var s = 0; for (var i = 0; i < 5; i++) "
     "{ s = s + g(i); }",
        {"s"}, false},
    {"var o = new Object(); o.p = new Object(); o.p.q = 1; for (var i = 0; i < 5; i++) { o.p.q = "
     "o.p.q + i; }",
        {"o"}, false},
    {"function f(n) { for (var i = 0; i < 5; i++) { if (i == n) return i; } return -1; } var r = "
     "f(3);",
        {"r"}, false},
    {"function g() { this.n = 1; return 2; } var s = 0; for (var i = 0; i < 5; i++) { s = s + g(); "
     "}",
        {"s", "n"}, false},
    // `this` of a function called by its name alone is a scope.
    {"function inc(p) { this.k = this.k + p; return 0; } var k = 0; var s = 0;"
     " for (var i = 0; i < 5; i++) { s = s + inc(i); }",
        {"s", "k"}, false},
    // A method whose object is a scope, or that a loop also writes as a number.
    {"function m(p) { this.q = this.q + p; return p; } var g = this; var q = 1; g.f = m; var s = 0;"
     " for (var i = 0; i < 5; i++) { s = s + g.f(i); }",
        {"s", "q"}, false},
    {"function m(p) { return p; } var o = new Object(); o.f = m; var s = 0;"
     " for (var i = 0; i < 5; i++) { if (i < 3) s = s + o.f(i); else o.f = 3; }",
        {"s"}, false},
    // Math functions that are not functions of numbers, or called with other counts.
    {"var s = 0; for (var i = 0; i < 5; i++) { s = s + Math.floor(Math.random() * 0); }", {"s"},
        false},
    {"var s = 0; for (var i = 0; i < 5; i++) { s = s + Math.abs(i, 2) + Math.abs(-i); }", {"s"},
        false},
    // A body that can fall off its end gives undefined there.
    {"function f(x) { if (x > 100) { return 1; } x = 2; } var s = 0; for (var i = 0; i < 10; i++) {"
     " s = s + f(i); }",
        {"s"}, false},
};

TEST(ScriptLoops, CompiledLoopsEndAsTheGeneralStep)
{
    std::vector<const LoopCase*> cases;
    for (const LoopCase& c : LOOPS)
        cases.push_back(&c);
    for (const LoopCase& c : NOT_COMPILED)
        cases.push_back(&c);
    {
        for (const LoopCase* cp : cases) {
            const LoopCase& c = *cp;
            size_t loops = 0;
            std::string general = run_summary(c.source, false, 200000, c.names);
            std::string direct = run_summary(c.source, true, 200000, c.names, 400, &loops);
            EXPECT_EQ(general, direct) << c.source;
            EXPECT_EQ(c.entered, loops > 0) << c.source;
            EXPECT_NE(direct.find("status 0 "), std::string::npos) << c.source << " " << direct;
        }
    }
}

// A budget running out inside a compiled loop (or within an iteration of it)
// ends the run at the same word, with the same status, line and steps.
TEST(ScriptLoops, StepBudgetEndsInsideALoopAsTheGeneralStep)
{
    for (const LoopCase& c : LOOPS) {
        for (uint64_t budget = 1; budget < 700; budget += 5) {
            std::string general = run_summary(c.source, false, budget, c.names);
            std::string direct = run_summary(c.source, true, budget, c.names);
            ASSERT_EQ(general, direct) << c.source << " budget " << budget;
        }
    }
}

// Calls put inline count against the depth bound like the calls they stand for.
TEST(ScriptLoops, DepthBoundEndsCallsInsideALoopAsTheGeneralStep)
{
    const char* source
        = "function inc(x) { return x + 1; } function d(n) { var s = 0; if (n > 0) s = d(n - 1);"
          " for (var i = 0; i < 3; i++) { s = s + inc(i); } return s; } var r = d(12);";
    for (int32_t depth = 1; depth < 16; ++depth) {
        size_t loops = 0;
        std::string general = run_summary(source, false, 200000, {"r"}, depth);
        std::string direct = run_summary(source, true, 200000, {"r"}, depth, &loops);
        EXPECT_EQ(general, direct) << "depth " << depth;
        if (depth > 13) {
            EXPECT_GT(loops, 0u);
        }
    }
}

TEST(ScriptLoops, WritesAreVisibleAfterTheLoop)
{
    ScriptBox box;
    ASSERT_EQ(0,
        box.run("var o = new Object(); o.a = 1; o.b = 2; var s = 0; function f(x) { return x + 1; }"
                " for (var i = 0; i < 500; i++) { o.a = o.a + o.b; s = f(s); } var k = typeof s;"));
    ASSERT_EQ(0, box.run("var a = o.a; var b = o.b;"));
    EXPECT_EQ("n:1001", box.get("a"));
    EXPECT_EQ("i:2", box.get("b"));
    EXPECT_EQ("n:500", box.get("s"));
    EXPECT_EQ("i:500", box.get("i"));
    EXPECT_EQ("'number'", box.get("k"));
}

// Whole functions in register form: recursive and mutually recursive calls
// of number functions, entered from the interpreter, must end every run as
// the general step does, and functions that use anything but their own
// parameters and variables and such functions must run on the interpreter.
const LoopCase FUNCTIONS[] = {
    {"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } var r = fib(12);",
        {"r"}, true},
    {"function even(n) { if (n == 0) return true; return odd(n - 1); }"
     " function odd(n) { if (n == 0) return false; return even(n - 1); }"
     " var a = even(10); var b = odd(7); var c = even(true);",
        {"a", "b", "c"}, true},
    // Variables of its own, kinds meeting ===, extra arguments, -0, integers past 32 bits.
    {"function f(a, b) { var t = a * 2; var u; if (t > b) u = t - b; else u = b % 3;"
     " return u + (a === b) - -a + (1 / -(a - a) < 0); }"
     " function big(n) { var k = n; k++; return k; }"
     " var r = f(3, 4) + f(2.5, 1, 7) + f(2, 2); var q = big(2147483647); var z = 1 / f(0, 0);",
        {"r", "q", "z"}, true},
    // A function declared inside a call calls itself through that call's scope.
    {"function outer(k) { function sq(x) { if (x < 1) return 0; return sq(x - 1) + x * 2; }"
     " return sq(k); } var r = outer(6) + outer(3);",
        {"r"}, true},
    // The name a function calls by holds another function at the second entry.
    {"function f(n) { if (n < 1) return 0; return g(n - 1) + 1; } function g(n) { return n * 3; }"
     " function h(n) { return n + 100; } var a = f(4); g = h; var b = f(4);",
        {"a", "b"}, true},
    // The result register: a call's return empties what a statement before kept.
    {"function f(n) { return n * 2; } var s = 1; s; f(4);", {"s"}, true},
    {"function d(n) { if (n == 0) return 0; return d(n - 1) + 1; } var r = d(150);", {"r"}, true},
    // Deeper than the depth bound: given up once, then the interpreter ends the run.
    {"function d(n) { if (n == 0) return 0; return d(n - 1) + 1; } var r = d(1000);", {"r"}, false},
    // Arguments that are no numbers, and missing ones, go to the interpreter.
    {"function f(a, b) { return a; } var r = f('x', 1); var q = f(1);", {"r", "q"}, false},
    // Things a body in register form cannot do: fall off its end, use this,
    // other names, other objects, loops, inner functions.
    {"function f(x) { if (x > 100) { return 1; } x = 2; } var r = f(3);", {"r"}, false},
    {"function f(n) { return this.k + n; } var k = 2; var r = f(3);", {"r"}, false},
    {"var k = 2; function f(n) { return k + n; } var r = f(3);", {"r"}, false},
    {"function f(n) { return Math.floor(n); } var r = f(2.5);", {"r"}, false},
    {"function f(n) { var s = 0; while (n > 0) { s = s + n; n--; } return s; } var r = f(4);",
        {"r"}, false},
    {"function f(n) { var g = 2; return n + g(); } var r = f(4);", {"r"}, false},
    {"function f(n) { if (n < 1) return 0; return f(n - 1) + w(n); } function w(n) { return n + "
     "''; }"
     " var r = f(3);",
        {"r"}, false},
};

TEST(ScriptLoops, FunctionsInRegisterFormEndAsTheGeneralStep)
{
    for (const LoopCase& c : FUNCTIONS) {
        size_t calls = 0;
        std::string general = run_summary(c.source, false, 200000, c.names);
        std::string direct = run_summary(c.source, true, 200000, c.names, 400, nullptr, &calls);
        EXPECT_EQ(general, direct) << c.source;
        EXPECT_EQ(c.entered, calls > 0) << c.source;
    }
}

// The budget running out inside a call in register form ends the run at the
// same word as the general step, whichever call of the tree it falls in.
TEST(ScriptLoops, StepBudgetEndsInsideFunctionsAsTheGeneralStep)
{
    for (const LoopCase& c : FUNCTIONS) {
        std::string all = run_summary(c.source, false, 200000, c.names);
        uint64_t total = std::stoull(all.substr(all.find(" steps ") + 7));
        for (uint64_t budget = 1; budget <= total + 2; budget += 1 + total / 80) {
            std::string general = run_summary(c.source, false, budget, c.names);
            std::string direct = run_summary(c.source, true, budget, c.names);
            ASSERT_EQ(general, direct) << c.source << " budget " << budget;
        }
        for (uint64_t budget = total > 3 ? total - 3 : 1; budget <= total + 1; ++budget)
            ASSERT_EQ(run_summary(c.source, false, budget, c.names),
                run_summary(c.source, true, budget, c.names))
                << c.source << " budget " << budget;
    }
}

TEST(ScriptLoops, DepthBoundEndsCallsInRegisterFormAsTheGeneralStep)
{
    const char* source = "function d(n) { if (n == 0) return 0; return d(n - 1) + 1; }"
                         " var a = d(5); var b = d(12);";
    size_t entered = 0;
    for (int32_t depth = 1; depth < 16; ++depth) {
        size_t calls = 0;
        std::string general = run_summary(source, false, 200000, {"a", "b"}, depth);
        std::string direct = run_summary(source, true, 200000, {"a", "b"}, depth, nullptr, &calls);
        EXPECT_EQ(general, direct) << "depth " << depth;
        entered += calls;
    }
    EXPECT_GT(entered, 0u);
}

// Random loops of the shapes the register form takes (and a few it refuses):
// number variables, members, calls, breaks, nested loops, values of other
// kinds set before the loop.
class LoopGenerator {
public:
    explicit LoopGenerator(uint32_t seed)
        : m_random(seed)
    {
    }

    std::string program()
    {
        m_depth = 0;
        std::string p
            = "function f1(p) { return p * 2 + 1; }"
              " function f2(p, q) { if (p > q) return p - q; return q % 3; }"
              " function f3(p) { p = p + 1; return -p; } function f4(p) { return a + p; }"
              " function f5(p) { var t; if (p > 1) t = p * 2; else t = 1; return t - p; }"
              " function f6(p) { var u; if (p > 2) u = 1; return u + p; }"
              " var o = new Object(); o.x = 1; o.y = 2.5; var a = 0; var b = 1; var c = true;";
        if (pick(4) == 0)
            p += std::string(" ") + var() + " = 'z';";
        if (pick(6) == 0)
            p += " o.y = 'w';";
        p += "\n" + loop() + "\nvar r = a + '/' + b + '/' + c + '/' + o.x + '/' + o.y;";
        return p;
    }

private:
    int pick(int n) { return int(m_random() % uint32_t(n)); }
    const char* var()
    {
        static const char* v[] = {"a", "b", "c"};
        return v[pick(3)];
    }
    std::string target()
    {
        switch (pick(11)) {
        case 0:
        case 1:
            return "o.x";
        case 2:
        case 3:
            return "o.y";
        case 4:
            return "o.z"; // made by the first assignment
        default:
            return var();
        }
    }
    std::string leaf()
    {
        switch (pick(9)) {
        case 0:
            return std::to_string(pick(7) - 2);
        case 1:
            return std::to_string(pick(5)) + ".5";
        case 2:
            return pick(2) ? "true" : "false";
        case 3:
            return "2147483647";
        case 4:
            return "o.x";
        case 5:
            return "i";
        default:
            return var();
        }
    }
    std::string expr(int depth)
    {
        if (depth > 2)
            return leaf();
        static const char* ops[] = {" + ", " - ", " * ", " / ", " % ", " < ", " <= ", " > ",
            " >= ", " == ", " != ", " === ", " !== ", " && ", " || "};
        switch (pick(10)) {
        case 0:
            return (pick(8) ? "f1(" : "f4(") + expr(depth + 1) + ")";
        case 1:
            return "f2(" + expr(depth + 1) + ", " + expr(depth + 1) + ")";
        case 2:
            return (pick(4) ? "f3(" : pick(3) ? "f5(" : "f6(") + expr(depth + 1) + ")";
        case 3:
            return "-" + leaf();
        case 4:
            return "!(" + expr(depth + 1) + ")";
        case 5:
            return std::string(var()) + (pick(2) ? "++" : "--");
        case 6:
            return "(" + target() + " = " + expr(depth + 1) + ")";
        case 7:
            return leaf();
        default:
            return "(" + expr(depth + 1) + ops[pick(15)] + expr(depth + 1) + ")";
        }
    }
    std::string statement()
    {
        switch (pick(9)) {
        case 0:
            return std::string(pick(2) ? "++" : "") + target() + (pick(2) ? "++;" : ";");
        case 1:
            return "if (" + (pick(3) ? expr(1) : target()) + ") " + target() + " = " + expr(1)
                + ";";
        case 2:
            return "if (" + expr(1) + ") break;";
        case 3:
            return "if (i == " + std::to_string(pick(6)) + ") continue;";
        case 4:
            return m_depth < 2 ? loop() : std::string("a = a + 1;");
        default:
            return target() + " = " + expr(0) + ";";
        }
    }
    std::string loop()
    {
        ++m_depth;
        std::string n = std::to_string(pick(12));
        std::string body;
        for (int k = pick(4) + 1; k-- > 0;)
            body += (pick(4) ? " " : "\n") + statement();
        --m_depth;
        switch (pick(3)) {
        case 0:
            return "for (var i = 0; i < " + n + "; i++) {" + body + " }";
        case 1:
            return "var i = 0; while (i < " + n + ") { i++;" + body + " }";
        default:
            return "var i = 0; do { i = i + 1;" + body + " } while (i < " + n + ");";
        }
    }

    std::mt19937 m_random;
    int m_depth = 0;
};

TEST(ScriptLoops, GeneratedLoopsEndAsTheGeneralStep)
{
    LoopGenerator gen(20261217);
    size_t entered = 0;
    for (int k = 0; k < 400; ++k) {
        std::string source = gen.program();
        for (uint64_t budget :
            {uint64_t(200000), uint64_t(40 + k * 7 % 900), uint64_t(3 + k % 50)}) {
            size_t loops = 0;
            std::string general = run_summary(source, false, budget, {"r", "a", "b", "i"}, 3);
            std::string direct = run_summary(source, true, budget, {"r", "a", "b", "i"}, 3, &loops);
            ASSERT_EQ(general, direct) << source << " budget " << budget;
            entered += loops;
        }
    }
    EXPECT_GT(entered, 100u); // the register form really ran
}

} // namespace
} // namespace quil::test
