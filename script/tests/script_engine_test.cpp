// The engine around runs: suspend and resume, run bounds, error reports,
// starting inside a named function, and timers on a fake timer service.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "script/script_timers.h"
#include "testsupport/script/script_harness.h"

using namespace quil;
using namespace quil::test;

namespace {

// Drives the engine from the outside: compiled scripts are started, stepped, run to a bound or
// called by name, and the tests then look at status, globals and error details. The timer tests
// add a page, which is a script box with the four timer functions on its global, and a fake
// service whose clock moves only when a test advances it. Script code starts a timer in the
// service, advancing the clock fires its callback, and the code comes back to the page through
// run_text. The last test checks the guard that bounds an engine's limits for a while.
ScriptProgramRef compiled(const std::string& text, const ScriptText* fname = nullptr)
{
    ScriptProgramRef p = ScriptProgram::make();
    ScriptCompileError e;
    // A given fname has the text compiled as the body of a function of that name, which is how a
    // test can use return at the top level of its text. A compile error is recorded, but the
    // program is still returned.
    EXPECT_TRUE(compile_script(ScriptText(u(text)), *p, e, fname)) << text;
    return p;
}

// Used as the yield callback, this makes execute hand back control after each instruction.
bool always(void*)
{
    return true;
}

struct Reporter : ScriptErrorReporter {
    std::vector<std::string> shown;
    void show_error(const ScriptText& m) override { shown.push_back(narrow(m.view())); }
};

// A timer table on a fake clock.
struct FakeTimers : ScriptTimerService {
    struct Timer {
        int64_t due;
        int32_t interval;
        bool repeat;
        // The table only borrows the callback, so whoever started the timer must stop it before
        // the callback object goes away.
        Callback* callback;
    };
    int64_t now = 0;
    // Ids start at 1 and are not reused, so a stale id cannot hit a newer timer, and -1 is free to
    // mean that none was found.
    int32_t next_id = 1;
    // When set, new timers are turned down and the id is left untouched, which lets a test reach
    // the path where the service has no timer to give.
    bool refuse = false;
    std::map<int32_t, Timer> timers;
    bool start_once(int32_t ms, Callback& c, int32_t& id) override
    {
        return start(ms, c, id, false);
    }
    bool start_repeating(int32_t ms, Callback& c, int32_t& id) override
    {
        return start(ms, c, id, true);
    }
    bool start(int32_t ms, Callback& c, int32_t& id, bool repeat)
    {
        if (refuse)
            return false;
        id = next_id++;
        timers[id] = {now + ms, ms, repeat, &c};
        return true;
    }
    void stop(int32_t id) override { timers.erase(id); }
    // Fires due timers in time order up to the new time. The table is searched afresh for each one
    // because a callback may start or stop timers. A timer that repeats within the span fires
    // several times: with an interval of 50, advancing from 0 to 100 fires it at 50 and at 100.
    void advance(int64_t ms)
    {
        int64_t end = now + ms;
        for (;;) {
            int32_t id = -1;
            // Starting one past the end lets a timer due exactly at the end still qualify. The
            // comparison is strict and the map is ordered by id, so of two timers due together the
            // one started first fires first.
            int64_t due = end + 1;
            for (auto& [k, t] : timers)
                if (t.due < due) {
                    due = t.due;
                    id = k;
                }
            if (id < 0 || due > end)
                break;
            // The clock stands at the due time during the callback, so a timer started from within
            // it counts from that moment and not from the end of the span.
            now = due;
            // This is a copy because the callback may stop its own timer, which erases the table
            // entry.
            Timer t = timers[id];
            // A repeating timer is put forward before it fires, by at least 1 ms, since an
            // interval of 0 would keep this loop at the same moment forever. A one-shot timer
            // stays in the table, so the loop relies on its callback calling stop; otherwise it
            // would be found due again.
            if (t.repeat)
                timers[id].due = now + (t.interval > 0 ? t.interval : 1);
            // Nothing touches the callback after this call, which matters when firing it destroys
            // the page that owns it.
            t.callback->fire(id);
        }
        now = end;
    }
};

// A page host that runs timer code in a script box whose global holds the timer object.
struct Page : ScriptTimerHost {
    ScriptBox box;
    ScriptTimerObject timers;
    FakeTimers service;
    Page()
    {
        timers.bind(&service, this);
        ScriptObject* g = box.heap.object_at(box.global).object;
        // Each timer function is looked up on the timer object, wrapped as a value and stored on
        // the global under the same name, so that scripts can call setTimeout and the others
        // without naming an object. The value made here is released once it has been stored.
        for (int32_t atom :
            {ATOM_SET_TIMEOUT, ATOM_CLEAR_TIMEOUT, ATOM_SET_INTERVAL, ATOM_CLEAR_INTERVAL}) {
            MemberRef tr;
            ScriptStatus st;
            timers.resolve_member(st, MemberName::from_atom(atom), tr, false);
            ScriptValue v;
            box.heap.new_object_ref(tr, v);
            MemberRef gr;
            g->resolve_member(st, MemberName::from_atom(atom), gr, true);
            g->set_value(st, gr, box.heap, v);
            box.heap.release(v);
        }
    }
    ~Page() override
    {
        // The timer object is a member of the page and not made by the heap, so the heap must drop
        // its references before the member is destroyed. Unbinding then stops the pending timers
        // while the service they belong to still exists.
        box.heap.forget_object(&timers);
        timers.bind(nullptr, nullptr);
    }
    // Reports success only for status 0, so code that fails at run time counts as a failure to the
    // timer object.
    bool run_text(const ScriptText& code) override { return box.run(narrow(code.view())) == 0; }
};

} // namespace

TEST(ScriptEngine, SuspendAndResumeOneInstructionAtATime)
{
    ScriptBox box;
    ScriptProgramRef p = compiled("x = 1; y = x + 1;");
    ScriptRun run(box.heap);
    ASSERT_EQ(box.engine.start(run, box.scope, *p, box.global, nullptr), 0);
    int calls = 0;
    bool finished = false;
    // The loop ends only when execute reports the end of the run, so the assertion inside is also
    // what stops it if an instruction fails.
    while (!finished) {
        ASSERT_EQ(box.engine.execute(run, finished, &always, nullptr), 0);
        ++calls;
        if (calls == 3) {
            EXPECT_EQ(box.get("x"), "<status 7>"); // "=" has not run yet
        }
        if (calls == 4) {
            EXPECT_EQ(box.get("x"), "i:1");
        }
    }
    ScriptError err;
    box.engine.finish_run(run, err, nullptr);
    EXPECT_EQ(calls, 14); // thirteen instructions, then the end of the body
    EXPECT_EQ(box.get("y"), "n:2");
}

TEST(ScriptEngine, RunsAreBounded)
{
    struct {
        const char* program;
        // Expected status: 14 where steps or call depth run out, 1 where a value or the heap grows
        // too large, and 0 for the nested eval, which is legal. Doubling a string needs a size
        // bound of its own, because 30 rounds already pass two billion characters in very few
        // steps.
        int status;
    } cases[] = {
        {"while (true) { }", 14},
        {"for (;;) x = 1;", 14},
        {"function f() { return f(); } f();", 14},
        {"function g(n) { return g(n + 1) + 1; } g(0);", 14},
        {"eval('eval(\\'x = 1\\')');", 0},
        {"s = 'ab'; while (true) s = s + s;", 1},
        {"s = 'ab'; for (i = 0; i < 40; i++) s = s.replace('a', 'aa', -1);", 1},
    };
    for (auto& c : cases) {
        // A fresh box for each program keeps one runaway's leftovers from changing how the next
        // one ends.
        ScriptBox box;
        box.engine.limits().max_steps = 200000;
        EXPECT_EQ(box.run(c.program), c.status) << c.program;
    }
    ScriptBox box;
    // With room for 1000 pooled values, the 3000 appends below can succeed only if replaced
    // strings give their places back.
    box.heap.set_pool_limit(1000);
    EXPECT_EQ(box.run("s = 'a'; for (i = 0; i < 3000; i++) s = s + 'b';"), 0); // values are reused
    // Here each new object is held by the one before it, so nothing can be reused. Status 1 also
    // shows that the pool ran out before the bound on nested calls, which would have given 14.
    EXPECT_EQ(box.run("function grow(o, n) { o.next = new Object(); if (n > 0) grow(o.next, n - "
                      "1); } o = new Object(); grow(o, 5000);"),
        1); // the heap bound
}

TEST(ScriptEngine, DefaultBoundsLetPageScriptsWorkAndEndRunaways)
{
    // With the engine's own bounds (nothing set here): a page script's real
    // work runs to its end, a runaway loop and a runaway recursion end with
    // status 14.
    {
        ScriptBox box;
        EXPECT_EQ(
            box.run("var t = ''; for (var i = 0; i < 100000; i++) { t = t + 'x'; } n = t.length;"),
            0);
        EXPECT_EQ(box.get("n"), "n:100000");
    }
    {
        ScriptBox box;
        EXPECT_EQ(box.run("var o = new Object(); o.total = 0; var cells = 0; var wide = 0;"
                          " var big = 0; for (var i = 0; i < 300000; i++) { var row = 'r' + i;"
                          " cells = cells + 1; if (row.length > 3) { wide = wide + 1; }"
                          " var half = i / 2; if (half > 10) { big = big + 1; }"
                          " o.total = o.total + i % 7; o.last = row; }"),
            0);
        EXPECT_EQ(box.get("cells"), "n:300000");
        // The text 'r' plus i is longer than 3 characters from i = 100 on, so 300000 less 100
        // rounds count.
        EXPECT_EQ(box.get("wide"), "n:299900");
        // Half of i exceeds 10 from i = 21 on, as 20 gives exactly 10, so 300000 less 21 rounds
        // count.
        EXPECT_EQ(box.get("big"), "n:299979");
    }
    {
        // A long text split at its blanks: each search is charged as far as
        // it looks, not the whole text.
        ScriptBox box;
        EXPECT_EQ(
            box.run("var t = ''; for (var i = 0; i < 60000; i++) { t = t + 'w' + i % 97 + ' '; }"
                    " var p = 0; var words = 0; while (p < t.length) {"
                    " var q = t.indexOf(' ', p); var w = t.substring(p, q); words++; p = q + 1; }"),
            0);
        // Each word is followed by a blank, so indexOf finds one in every round, and after the
        // last word p equals the length and the loop ends.
        EXPECT_EQ(box.get("words"), "i:60000");
    }
    {
        ScriptBox box;
        EXPECT_EQ(box.run("n = 0; for (;;) { n++; }"), 14);
        EXPECT_EQ(box.run("function f(n) { return f(n + 1); } f(0);"), 14);
        // The depth bound: 400 nested calls run, one more does not.
        EXPECT_EQ(
            box.run("function d(n) { if (n == 0) return 0; return d(n - 1) + 1; } x = d(399);"), 0);
        // d(399) makes calls for n = 399 down to 0, which is 400 nested calls, and each but the
        // innermost adds 1.
        EXPECT_EQ(box.get("x"), "n:399");
        EXPECT_EQ(box.run("y = d(400);"), 14);
    }
}

TEST(ScriptEngine, ErrorsAreReportedOnceWithNameAndLine)
{
    ScriptBox box;
    Reporter rep;
    box.engine.set_reporter(&rep);
    EXPECT_EQ(box.run("a = 1;\nb = 2;\nc = Math.nope;"), 4);
    ASSERT_EQ(rep.shown.size(), 1u);
    // The reporter gets only a general message. The details are in run_error, and format_arguments
    // turns them into the message, the function name and the line.
    EXPECT_EQ(rep.shown[0], "Some error happened while executing a script.");
    ScriptText args[3];
    ScriptError::format_arguments(box.run_error, args);
    EXPECT_EQ(narrow(args[0].view()), "Error: Member Unknown: nope");
    EXPECT_EQ(narrow(args[1].view()), "global text");
    EXPECT_EQ(narrow(args[2].view()), "3");
    EXPECT_EQ(box.run("function bad() {\n  return Math.nope;\n}\nbad();"), 4);
    EXPECT_EQ(narrow(box.run_error.name.view()), "bad");
    EXPECT_EQ(box.run_error.line, 2);
    EXPECT_EQ(box.run("ok = 1;"), 0);
    // One message for each of the two failures, and none for the run that succeeded.
    EXPECT_EQ(rep.shown.size(), 2u);
}

TEST(ScriptEngine, MakingTheGlobalsLinksMathToTheReporter)
{
    ScriptBox box;
    Reporter rep;
    EXPECT_EQ(box.engine.math().reporter(), nullptr);
    box.engine.set_reporter(&rep);
    ASSERT_EQ(box.engine.init_globals(box.heap, box.global, nullptr), 0);
    EXPECT_EQ(box.engine.math().reporter(), &rep);
}

TEST(ScriptEngine, StartInsideANamedFunction)
{
    ScriptBox box;
    ScriptText name(u"__widget_event");
    ScriptProgramRef p = compiled("seen = this.tag; return 'done';", &name);
    ScriptValue obj;
    ASSERT_EQ(box.heap.new_property_object(obj), 0);
    auto* po = static_cast<PropertyObject*>(box.heap.object_at(obj).object);
    MemberRef r;
    ScriptStatus st;
    po->resolve_member(st, MemberName::from_text(ScriptText(u"tag")), r, true);
    ScriptValue tag;
    box.heap.new_string(ScriptText(u"button"), tag);
    po->set_value(st, r, box.heap, tag);
    box.heap.release(tag);
    ScriptValue result = SCRIPT_NONE;
    ScriptError err;
    // The object is passed where other runs pass the global, and inside the body it is what this
    // refers to.
    EXPECT_EQ(box.engine.run(box.heap, *p, box.scope, obj, &name, &result, err), 0);
    EXPECT_EQ(box.text_of(result), "'done'");
    // A result handed out by the engine belongs to the caller, who has to release it.
    box.heap.release(result);
    EXPECT_EQ(box.get("__widget_event"), "<status 7>"); // taken out of the scope
    box.heap.release(obj);
}

TEST(ScriptEngine, CallingANamedFunctionWithArguments)
{
    ScriptBox box;
    // The functions declared by this run stay in the box's scope, and that is where call_function
    // finds them by name later.
    ASSERT_EQ(
        box.run("calls = 0;"
                "function join(a, b) { calls = calls + 1; return a + '-' + b + '-' + this.tag; }"
                "function loop() { for (;;) { calls = calls; } }"
                "plain = 5;"),
        0);
    ScriptValue tag = SCRIPT_NONE, one = SCRIPT_NONE, two = SCRIPT_NONE, obj = SCRIPT_NONE;
    ASSERT_EQ(box.heap.new_string(ScriptText(u"t"), tag), 0);
    ASSERT_EQ(box.heap.new_property_object(obj), 0);
    {
        auto* po = static_cast<PropertyObject*>(box.heap.object_at(obj).object);
        MemberRef r;
        ScriptStatus st;
        po->resolve_member(st, MemberName::from_text(ScriptText(u"tag")), r, true);
        po->set_value(st, r, box.heap, tag);
    }
    ASSERT_EQ(box.heap.new_string(ScriptText(u"x"), one), 0);
    ASSERT_EQ(box.heap.new_integer(7, two), 0);
    const ScriptValue arguments[] = {one, two};

    struct Case {
        const char* label;
        const char16_t* name;
        // How many of the two prepared arguments are passed. With 1, the parameter b gets no value
        // and reads as undefined.
        int32_t count;
        int32_t status;
        const char* result;
    } cases[] = {
        {"both arguments", u"join", 2, 0, "'x-7-t'"},
        {"a missing argument is undefined", u"join", 1, 0, "'x-undefined-t'"},
        {"a name that holds no function", u"plain", 0, SS_INVALID_TYPE, ""},
        {"a name nothing holds", u"absent", 0, SS_MEMBER_UNKNOWN, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptValue result = SCRIPT_NONE;
        ScriptError error;
        EXPECT_EQ(box.engine.call_function(box.heap, box.scope, ScriptText(c.name), obj, arguments,
                      c.count, &result, error),
            c.status);
        EXPECT_EQ(error.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(box.text_of(result), c.result);
        }
        if (result != SCRIPT_NONE)
            box.heap.release(result);
    }
    // The function stays where it was declared, and the caller's values
    // are its own still.
    auto calls = [&] { return box.get("calls").substr(2); }; // integer or number
    // Only the two successful cases entered join; the wrong names failed before any script code
    // ran.
    EXPECT_EQ(calls(), "2");
    EXPECT_EQ(box.text_of(one), "'x'");
    ScriptValue result = SCRIPT_NONE;
    ScriptError error;
    EXPECT_EQ(box.engine.call_function(
                  box.heap, box.scope, ScriptText(u"join"), obj, arguments, 2, &result, error),
        0);
    box.heap.release(result);
    EXPECT_EQ(calls(), "3");

    // A called function is held to the run bounds as any run is.
    box.engine.limits().max_steps = 5000;
    result = SCRIPT_NONE;
    EXPECT_EQ(box.engine.call_function(
                  box.heap, box.scope, ScriptText(u"loop"), obj, nullptr, 0, &result, error),
        SS_NO_RESOURCES);
    // The result was reset before the call, so this shows that a run stopped by its bound leaves
    // it alone and there is nothing to release.
    EXPECT_EQ(result, SCRIPT_NONE); // a failed call gives no value
    for (ScriptValue v : {tag, one, two, obj})
        box.heap.release(v);
}

TEST(ScriptTimers, TimeoutsIntervalsAndClearing)
{
    Page page;
    ASSERT_EQ(
        page.box.run("n = 0; t = setTimeout('n = n + 1', 100); i = setInterval('n = n + 10', 50);"),
        0);
    EXPECT_EQ(page.timers.pending(), 2u);
    page.service.advance(99);
    // The interval fired once, at 50, and the timeout is still 1 ms away.
    EXPECT_EQ(page.box.get("n"), "n:10");
    page.service.advance(1);
    // Both timers are due at 100, and together they add 1 and 10 to the 10 already there.
    EXPECT_EQ(page.box.get("n"), "n:21");
    EXPECT_EQ(page.timers.pending(), 1u); // the one-shot timer is gone
    ASSERT_EQ(page.box.run("clearTimeout(i);"), 0); // the id of an interval: nothing happens
    EXPECT_EQ(page.timers.pending(), 1u);
    ASSERT_EQ(page.box.run("clearInterval(i);"), 0);
    EXPECT_EQ(page.timers.pending(), 0u);
    page.service.advance(500);
    EXPECT_EQ(page.box.get("n"), "n:21");
    EXPECT_EQ(page.box.run("setTimeout('x');"), 13);
    EXPECT_EQ(page.box.run("clearTimeout();"), 13);
    page.service.refuse = true;
    // A service that turns the timer down reaches the script as status 14, while the calls above
    // that lack an argument give 13.
    EXPECT_EQ(page.box.run("setTimeout('x', 1);"), 14);
    page.service.refuse = false;
    // A code argument without a value fails before the delay is read; nothing starts.
    EXPECT_EQ(page.box.run("setTimeout(never_given, 1);"), 7);
    // None of the failed calls left an entry behind.
    EXPECT_EQ(page.timers.pending(), 0u);
}

TEST(ScriptTimers, FailingIntervalIsRemovedAndRebindingStopsAll)
{
    Page page;
    ASSERT_EQ(page.box.run(
                  "k = 0; setInterval('k = k + 1; Math.nope;', 10); setTimeout('k = 100', 1000);"),
        0);
    page.service.advance(10);
    // The code raises k before it fails, so 1 proves that it ran exactly once.
    EXPECT_EQ(page.box.get("k"), "n:1");
    EXPECT_EQ(page.timers.pending(), 1u);
    page.service.advance(50);
    // Had the interval survived its failure, these 50 ms would have fired it five more times.
    EXPECT_EQ(page.box.get("k"), "n:1");
    FakeTimers other;
    page.timers.bind(&other, &page);
    // Binding to another service stops the timers on the old one and does not carry them over, so
    // the timeout that would set k to 100 never runs.
    EXPECT_TRUE(page.service.timers.empty());
    EXPECT_EQ(page.timers.pending(), 0u);
    page.service.advance(2000);
    EXPECT_EQ(page.box.get("k"), "n:1");
}

TEST(ScriptTimers, ATimerWhoseCodeEndsItsPageLeavesThePageAlone)
{
    // The page's code "end" takes the page, and its timers, away.
    struct EndingPage : Page {
        // Points to the test's own pointer to this page, so that script code can destroy the page
        // while it is running.
        std::unique_ptr<EndingPage>* owner = nullptr;
        bool run_text(const ScriptText& code) override
        {
            if (narrow(code.view()) != "end")
                return Page::run_text(code);
            // This destroys the object whose method is running, so nothing after it may touch a
            // member; only a constant is returned.
            owner->reset();
            return true;
        }
    };
    // The service lives outside the page because its advance loop is still running when the page
    // is destroyed. The page's own service would vanish under that loop.
    FakeTimers window;
    auto page = std::make_unique<EndingPage>();
    page->owner = &page;
    page->timers.bind(&window, page.get());
    ASSERT_EQ(page->box.run("setTimeout('end', 10); setInterval('x = 1', 50);"), 0);
    ASSERT_EQ(window.timers.size(), 2u);
    window.advance(10);
    EXPECT_FALSE(page);
    // The page's timers went with it.
    EXPECT_TRUE(window.timers.empty());
    // This passes the moment when the interval was due, at 50. An entry left in the table would
    // now call into the destroyed page.
    window.advance(100);
}

TEST(ScriptBoundedLimits, AnUnboundedEngineIsBoundedForTheRunAndGetsItsLimitsBack)
{
    const ScriptLimits defaults;
    const struct {
        const char* label;
        ScriptLimits given;
        // The limits expected while the guard exists. Each field is judged by itself: a value of
        // zero or below is replaced by the default, and a positive one is kept.
        ScriptLimits during;
    } cases[] = {
        {"no bounds", {0, 0}, defaults},
        {"bounds of its own", {5000, 12}, {5000, 12}},
        {"only a depth", {0, 12}, {defaults.max_steps, 12}},
        {"a negative depth", {5000, -1}, {5000, defaults.max_depth}},
    };
    for (const auto& c : cases) {
        ScriptLimits limits = c.given;
        {
            // The guard changes the limits in place, and leaving the block puts them back,
            // including the zero or negative values it was given.
            const ScriptBoundedLimits bounded(limits);
            EXPECT_EQ(limits.max_steps, c.during.max_steps) << c.label;
            EXPECT_EQ(limits.max_depth, c.during.max_depth) << c.label;
        }
        EXPECT_EQ(limits.max_steps, c.given.max_steps) << c.label;
        EXPECT_EQ(limits.max_depth, c.given.max_depth) << c.label;
    }
}
