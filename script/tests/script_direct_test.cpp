// The interpreter's direct path against the general step: every program must
// end with the same status, error line and detail, step count, result,
// variables and live value counts whichever path runs it.
#include <gtest/gtest.h>

#include "script/script_tokens.h"
#include "testsupport/script/script_harness.h"

namespace quil::test {
namespace {

// Runs small scripts with the direct path switched off and then on, and compares the two outcomes
// as text, so a slip in values, errors, step counts or cleanup shows up as a string mismatch. One
// table of scripts feeds both the plain comparison and the step budget sweep, which picks its
// scripts from the table by position. The later tests drive the engine by hand to reach states
// that a plain run does not: a run stopped halfway, and hand-written code words that take a value
// from the caller. The last test checks absolute results, because two paths that agree can still
// both be wrong.
struct Case {
    const char* source;
    // Globals whose final values join the comparison. An empty list still compares the rest of the
    // summary, which is enough for scripts that are there for how they stop, such as the two
    // functions that call each other forever.
    std::vector<std::string> names;
};

// The budget test below refers to entries by index, so add new scripts at the end: one inserted
// earlier would silently change which scripts that test sweeps. Many entries sit on an edge where
// a shortcut could differ from the general step. The second one, for example, starts at 2147483646
// and increments twice, which gives 2147483648, one more than a signed 32-bit integer holds.
const Case CASES[] = {
    {"var s = 0; for (var i = 0; i < 50; i++) { s = s + i * 2 - 1; }", {"s", "i"}},
    {"var a = 2147483646; a++; a++; var b = a; b--; var c = -a;", {"a", "b", "c"}},
    {"var t = ''; for (var i = 0; i < 20; i++) { t = t + 'ab' + i; } var n = t.length;",
        {"t", "n"}},
    {"var x = 2 + '3'; var y = '3' * '2'; var z = 1 / 0; var w = '10' < '9'; var v = 10 < '9';",
        {"x", "y", "z", "w", "v"}},
    {"var a = 1 === 1.5 - 0.5; var b = 1 == 1.5 - 0.5; var c = 1 !== 1; var d = true == 1; var e = "
     "'a' != 'b';",
        {"a", "b", "c", "d", "e"}},
    {"var u; var a = u == u; var b = u === 'undefined'; var c = u < 1;", {"a", "b", "c"}},
    {"var a = true && 0; var b = 0 || 'x'; var c = !''; var d = !'0'; var e = -'4';",
        {"a", "b", "c", "d", "e"}},
    {"var o = new Object(); o.a = 1; o.b = 2; for (var i = 0; i < 10; i++) { o.a = o.a + o.b; } "
     "var r = o.a;",
        {"r"}},
    {"var o = new Object(); o.p = new Object(); o.p.q = 'deep'; var r = o.p.q + o.p.q.length;",
        {"r"}},
    {"var o = new Object(); var r = o.missing;", {"r"}},
    {"var r = nowhere + 1;", {"r"}},
    {"var r = 1; if (u) r = 2; var u;", {"r"}},
    {"var s = '5'; s++; var t = '5'; var k = t--;", {"s", "t", "k"}},
    {"function f(x) { return x + 1; } var s = 0; for (var i = 0; i < 30; i++) { s = f(s); }",
        {"s"}},
    {"function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); } var r = fact(10);", {"r"}},
    {"function mk() { var c = 0; function inc() { c = c + 1; return c; } inc(); inc(); return "
     "inc(); } var r = mk();",
        {"r"}},
    {"function P(v) { this.v = v; } var p = new P(7); var r = p.v; var t = typeof p;", {"r", "t"}},
    {"var a = 1; var b = 2; a = b = 3;", {"a", "b"}},
    {"var x = 5; eval('var y = x * 2;'); var r = y + eval(3);", {"r"}},
    {"var r = Math.floor(7.5) + Math.max(2, 9); var s = 'Hello'.toLowerCase().indexOf('l');",
        {"r", "s"}},
    {"var s = 0; var i = 0; while (i < 5) { i++; if (i == 3) continue; s = s + i; } do { s = s - "
     "1; } while (s > 9);",
        {"s", "i"}},
    {"var a = 7 % 3; var b = -7 % 3; var c = 7 / 2; var d = 0 / 0; var e = d == d;",
        {"a", "b", "c", "d", "e"}},
    {"var t = typeof 1; var u = typeof 'a'; var v = typeof Math; var w = typeof undefined;",
        {"t", "u", "v", "w"}},
    {"var r = 1 ^ 2;", {"r"}},
    {"x = 3; x = x + 1;", {"x"}},
    {"var n = 0; for (;;) { n++; }", {"n"}},
    {"function f() { return g(); } function g() { return f(); } f();", {}},
    {"var s = 'a'; for (var i = 0; i < 40; i++) { s = s + s; }", {}},
    {"var o = new Object(); o.f = 2.5; o.f++; ++o.f; var r = o.f; var q = o.g++;", {"r", "q"}},
    {"var b = true; b++; var c = true + true; var d = 'x' + true + 1.5;", {"b", "c", "d"}},
    {"var o = new Object(); o.a = 4; function g() { return o.a; } function h() { return; } "
     "function k() { }"
     " var r = g() + g(); var u = h(); var v = k(); var w = typeof h();",
        {"r", "u", "v", "w"}},
    {"function Q() { var t = new Object(); t.z = 5; return t; } var q = new Q(); var r = q.z;"
     " function R() { return 3; } var p = new R(); var t = typeof p;",
        {"r", "t"}},
    {"function f(a, b, c) { return a + '/' + b + '/' + c; } var r = f(1) + '|' + f(1, 2) + '|' + "
     "f(1, 2, 3, 4);",
        {"r"}},
    {"function f(n) { var i = 0; while (true) { i++; if (i > n) return i * 10; } } var r = f(3) + "
     "f(0);",
        {"r"}},
    {"var o = new Object(); o.m = function_holder; function function_holder(x) { return x * 2; } "
     "var r = o.m(21);",
        {"r"}},
    {"function f() { return missing_name; } var r = f();", {"r"}},
    {"function f() { return eval('1 + 2') + eval('var e = 5; e * 2'); } var r = f();", {"r"}},
    {"function f(s) { return s.length; } var r = f('abc') + f(new Object());", {"r"}},
    // Callers' operands waiting in nested calls while the callee takes the general step.
    {"function g(x) { var o = new Object(); o.v = x; return typeof o.v; } function f(y) { return "
     "'a' + g(y + 1) + 'b'; }"
     " var r = 'p' + f(2) + 'q';",
        {"r"}},
    {"function d(n) { if (n == 0) return 0; return 1 + d(n - 1); } var r = 5 + d(50);", {"r"}},
    {"function f(n) { return 1 + f(n + 1); } var r = 2 + f(0);", {"r"}},
    {"eval('function h(a) { return typeof a; }'); var t = 'x'; var r = t + 'w' + h('y') + 'z';",
        {"r"}},
    {"var o = new Object(); o.k = 3; function f(a) { return a * 2; } var r = o.k + f(o.k) + "
     "f(f(o.k + 1));",
        {"r"}},
    // An activation a function keeps (its scope) must outlive the call; the others are reused.
    {"var keep = new Object(); function g(v) { function h() { return v; } if (v == 2) keep.h = h; "
     "return v; }"
     " var s = 0; for (var i = 0; i < 5; i++) { s = s + g(i); } var r = keep.h() + '/' + s;",
        {"r"}},
    // Members by index and by text, methods updating `this`, built-in methods.
    {"var o = new Object(); var n = 60; for (var i = 2; i < n; i++) { o[i] = true; } var c = 0;"
     " for (var i = 2; i < n; i++) { if (o[i]) { c++; for (var j = i * i; j < n; j = j + i) {"
     " o[j] = false; } } } var r = c + '/' + o[59] + o['59'] + o[58.0];",
        {"r", "c"}},
    {"var o = new Object(); o[-1] = 'm'; o[1.5] = 'h'; o[true] = 't'; o['007'] = 's';"
     " var r = o[0 - 1] + o['1.5'] + o['true'] + o['007'] + o[-0] ;",
        {"r"}},
    {"var o = new Object(); var r = o[nothing_here];", {"r"}},
    {"var o = new Object(); o.x = 1; if (o.x) { var a = 1; } if (o.missing) { var b = 2; }",
        {"a", "b"}},
    {"var o = new Object(); var u; o.u = u; if (o.u) { var a = 1; }", {"a"}},
    {"function C() { this.n = 0; this.add = add; } function add(k) { this.n = this.n + k;"
     " return this.n; } var c = new C(); for (var i = 0; i < 5; i++) { c.add(i); } var r = c.n;",
        {"r"}},
    {"var s = 0; for (var i = 0; i < 5; i++) { s = s + Math.floor(Math.sqrt(i * 7)) +"
     " Math.max(i, 2) + Math.abs(i - 3) + Math.round(i / 2); } var p = Math.PI;",
        {"s", "p"}},
    {"var r = Math.floor(1, 2) + Math.max(3);", {"r"}},
    {"var r = Math.PI();", {"r"}},
    {"var r = Math.floor('2.5') + Math.min(true, 4) + Math.sqrt(new Object());", {"r"}},
    {"var t = 'the cat the dog'; var p = 0; var n = 0; while (p < t.length) {"
     " var q = t.indexOf(' ', p); if (q < 0) q = t.length; var w = t.substring(p, q);"
     " if (w == 'the') n++; p = q + 1; } var u = t.toUpperCase().charAt(4);",
        {"n", "u", "w"}},
    {"var d = new Date(2020, 1, 3); var y = d.getFullYear() + d.getMonth(); var k = 'ab'.nope();",
        {"y"}},
};

TEST(ScriptDirectPath, SameOutcomeAsGeneralStep)
{
    for (const Case& c : CASES) {
        // The budget of 20000 steps is needed as well as being a bound: the table holds scripts
        // with no end of their own, such as the empty for loop that only increments n, and they
        // must be cut off at the same count on both paths.
        std::string general = run_summary(c.source, false, 20000, c.names);
        std::string direct = run_summary(c.source, true, 20000, c.names);
        // A mismatch is recorded and the loop goes on, so one run of the test lists all the
        // scripts that differ.
        EXPECT_EQ(general, direct) << c.source;
    }
}

// The step budget ends both paths after exactly the same instructions.
TEST(ScriptDirectPath, StepBudgetEndsAtTheSameInstruction)
{
    // Index 0 is the plain summing loop and index 13 the loop that calls f thirty times. The
    // indexes from 38 to 43 are the scripts where a caller's operands wait during a call or where
    // a function keeps its scope.
    const Case& loop = CASES[0];
    const Case& calls = CASES[13];
    for (const Case* c : {&loop, &calls, &CASES[2], &CASES[7], &CASES[15], &CASES[30], &CASES[33],
             &CASES[38], &CASES[39], &CASES[40], &CASES[41], &CASES[42], &CASES[43]}) {
        // Budgets run 1, 8, 15 and so on up to 393. The stride of 7 keeps the sweep short while
        // the cut still lands at many different points of a loop body or a call, including between
        // pushing an argument and making the call.
        for (uint64_t budget = 1; budget < 400; budget += 7) {
            std::string general = run_summary(c->source, false, budget, c->names);
            std::string direct = run_summary(c->source, true, budget, c->names);
            // This stops the test at the first mismatch, so the message names the smallest budget
            // tried at which the two paths part.
            ASSERT_EQ(general, direct) << c->source << " budget " << budget;
        }
    }
}

// A run suspended after any instruction (values on the run stack, a call
// half made) and then resumed on the direct path ends as the general path
// ends it.
std::string suspended_then_resumed(const std::string& source, int suspend_after, bool direct,
    const std::vector<std::string>& names)
{
    // Each call builds its own box, so neither globals nor live values from an earlier suspend
    // point can leak into the comparison.
    ScriptBox box;
    box.engine.set_direct_path(direct);
    ScriptProgramRef p = ScriptProgram::make();
    EXPECT_TRUE(compile_script(ScriptText(u(source)), *p, box.compile_error));
    std::string out;
    {
        // The inner block ends the run's lifetime before globals_and_live is called in the return
        // statement. The live counts are therefore taken with the run gone on both paths, and
        // anything still counted is held elsewhere.
        ScriptRun run(box.heap);
        EXPECT_EQ(box.engine.start(run, box.scope, *p, box.global, nullptr), 0);
        // The countdown is shared with the callback through its void pointer, because a lambda
        // with captures could not be passed as a plain function pointer.
        struct Count {
            int left;
        } count {suspend_after};
        // Returning true asks execute to stop. With suspend_after 1 the first call already brings
        // the count to 0 and stops the run; with 4 the first three calls return false and the
        // fourth stops it.
        auto yield = [](void* a) { return --static_cast<Count*>(a)->left <= 0; };
        bool finished = false;
        // A script shorter than the countdown finishes here, and the resume below is then skipped.
        box.engine.execute(run, finished, yield, &count);
        if (!finished)
            box.engine.execute(run, finished); // the rest without a callback: the direct path
        // The step count is copied before finish_run closes the run, so it reflects execution
        // alone.
        uint64_t steps = run.steps;
        ScriptError err;
        box.engine.finish_run(run, err, nullptr);
        out = "status " + std::to_string(err.status) + " steps " + std::to_string(steps);
    }
    return out + box.globals_and_live(names);
}

TEST(ScriptDirectPath, ResumingASuspendedRunEndsAsTheGeneralPath)
{
    const char* source
        = "var o = new Object(); o.n = 0; function f(x) { o.n = o.n + x; return x * 2; }"
          " var s = 0; for (var i = 0; i < 6; i++) { s = s + f(i) - o.n; }";
    // Suspend points are 1, 4, 7 and so on up to 199. In the script, s is read before f(i) is
    // called and o.n after it, so some of these points fall inside the call while the old s waits
    // on the run stack. The rounds add 0, 1, 1, 0, -2 and -5, so a correct run leaves s at -5.
    for (int k = 1; k < 200; k += 3) {
        std::string general = suspended_then_resumed(source, k, false, {"s", "i", "o"});
        std::string direct = suspended_then_resumed(source, k, true, {"s", "i", "o"});
        EXPECT_EQ(general, direct) << "suspended after " << k;
        // Without this check the test would also pass if both paths failed in the same way after
        // resuming.
        EXPECT_NE(direct.find("status 0 "), std::string::npos) << direct;
    }
}

// A stored program may pop below its frame's depth (a conditional jump takes
// the caller's argument): both paths then fail at the same instruction.
TEST(ScriptDirectPath, FramePoppedBelowItsDepthEndsAlike)
{
    using namespace script_op;
    std::string outcome[2];
    // Index 0 holds the outcome of the general path and index 1 that of the direct path.
    for (int direct = 0; direct < 2; ++direct) {
        ScriptProgramRef p = ScriptProgram::make();
        // The first jump skips the function body in words 2 to 9 and lands on word 10. There the
        // main code pushes the name f, resolves it, pushes the argument 0 and calls with one
        // argument. The body begins with a conditional jump although it has pushed nothing itself,
        // so the value it pops is that 0.
        p->code
            = {code_word(JUMP, 1), 10, code_word(JUMP_IF_TRUE, 1), 10, // pops the caller's argument
                code_word(PUSH_INT, 1), 1, code_word(PUSH_INT, 1), 2, code_word(OPERATOR, 1),
                TOK_PLUS, code_word(PUSH_STRING_NAME, 1), 0, code_word(RESOLVE, 0),
                code_word(PUSH_INT, 1), 0, code_word(OPERATOR, 2), TOK_LPAREN, 1};
        p->functions = {{2, 10}};
        p->declarations = {{-1, DECL_FUNCTION, 0, 0}};
        p->strings = {ScriptText(u"f")};
        // The validity check accepts this program, so the bad pop has to be caught while running.
        // If the check ever starts to reject such code, the test stops here and needs another way
        // to reach that state.
        ASSERT_TRUE(script_code_is_valid(*p));
        ScriptBox box;
        box.engine.set_direct_path(direct != 0);
        ScriptRun run(box.heap);
        ASSERT_EQ(box.engine.start(run, box.scope, *p, box.global, nullptr), 0);
        bool finished = false;
        box.engine.execute(run, finished);
        // Status and steps are read from the run itself before finish_run, and joining them makes
        // the comparison cover the place of the failure as well as its kind.
        outcome[direct] = std::to_string(run.status) + " after " + std::to_string(run.steps);
        ScriptError err;
        box.engine.finish_run(run, err, nullptr);
    }
    EXPECT_EQ(outcome[0], outcome[1]);
    // Equal outcomes alone could mean that both runs succeeded, so the status is pinned too. The
    // trailing space makes sure that the whole number is 22.
    EXPECT_EQ(outcome[0].substr(0, 3), "22 ");
}

TEST(ScriptDirectPath, LoopResultsAreRight)
{
    ScriptBox box;
    ASSERT_EQ(0, box.run("var s = 0; for (var i = 0; i < 1000; i++) { s = s + i * 2 - 1; }"));
    // Twice the sum of 0 to 999 is 999000, and taking 1 off in each of 1000 rounds leaves 998000.
    // The prefix gives the kind of value: s went through arithmetic and is a number, while i was
    // only incremented and is still an integer.
    EXPECT_EQ("n:998000", box.get("s"));
    EXPECT_EQ("i:1000", box.get("i"));
}

} // namespace
} // namespace quil::test
