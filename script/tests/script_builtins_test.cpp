// Members of Math, String and Date, with their argument rules and statuses.
#include <gtest/gtest.h>

#include <memory>

#include "platform/sys/timezone_sys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/script/script_harness.h"

using namespace quil;
using namespace quil::test;

namespace {

// Runs small script expressions and compares the outcome as text. Each table row goes through
// check and eval_x into its own script box; the text read back also tells the kind of value, so
// "n:0" and "i:0" differ, and a failed run appears as "<status N>" in the same column. The parse
// functions are called on the math object directly with a heap and stack. The date tests depend on
// two outside settings, the clock and the time zone, which are fixed before the scripts run and
// put back afterwards.
double fixed_clock()
{
    return 1700000000000.0;
} // 2023-11-14 22:13:20 UTC

// Runs "x = <expression>;" and gives x as text, or the failing status.
std::string eval_x(const std::string& expr)
{
    // A new box for each expression keeps the variables of one case out of the next.
    ScriptBox box;
    int st = box.run("x = " + expr + ";");
    // The status becomes part of the text, so one table can hold both values and failures.
    if (st)
        return "<status " + std::to_string(st) + ">";
    return box.get("x");
}

struct Case {
    const char* expr;
    const char* want;
};

void check(const Case* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(eval_x(cases[i].expr), cases[i].want) << cases[i].expr;
}

} // namespace

TEST(ScriptMath, Members)
{
    // With NaN on one side the order of arguments decides: max gives its second argument and min
    // its first. Halves round upwards, so -2.5 gives -2 and 2.5 gives 3, while -2.6 gives -3.
    // Numbers show 15 significant digits without trailing zeros, which is why SQRT2 ends in 731.
    // Math.random can be tested by its range alone; it accepts two arguments but not three. A
    // wrong number of arguments gives status 13, an unknown member 4, and a call of a constant 9.
    static const Case cases[] = {
        {"Math.max(1, 0/0)", "n:NaN"},
        {"Math.max(0/0, 1)", "n:1"},
        {"Math.min(0/0, 1)", "n:NaN"},
        {"Math.min(1, 0/0)", "n:1"},
        {"Math.round(-2.5)", "n:-2"},
        {"Math.round(2.5)", "n:3"},
        {"Math.round(-2.6)", "n:-3"},
        {"Math.abs(-3)", "n:3"},
        {"Math.floor(2.7)", "n:2"},
        {"Math.ceil(2.1)", "n:3"},
        {"Math.sqrt(16)", "n:4"},
        {"Math.pow(2, 10)", "n:1024"},
        {"Math.atan2(1, 1) * 4", "n:3.14159265358979"},
        {"Math.atan(1) * 4", "n:3.14159265358979"},
        {"Math.PI", "n:3.14159265358979"},
        {"Math.E", "n:2.71828182845905"},
        {"Math.SQRT2", "n:1.4142135623731"},
        {"Math.LN2", "n:0.693147180559945"},
        {"Math.exp(0)", "n:1"},
        {"Math.log(1)", "n:0"},
        {"Math.cos(0)", "n:1"},
        {"Math.sin(0)", "n:0"},
        {"Math.tan(0)", "n:0"},
        {"Math.acos(1)", "n:0"},
        {"Math.asin(0)", "n:0"},
        {"Math.max(3, 7)", "n:7"},
        {"Math.min('3', 7)", "n:3"},
        {"Math.random() < 1", "b:true"},
        {"Math.random(1, 2) >= 0", "b:true"},
        {"Math.max(1)", "<status 13>"},
        {"Math.abs()", "<status 13>"},
        {"Math.abs(1, 2, 3)", "<status 13>"},
        {"Math.random(1, 2, 3)", "<status 13>"},
        {"Math.PI()", "<status 9>"},
        {"Math.abs.x", "<status 4>"},
        {"Math.nothing", "<status 4>"},
        {"Math.LN10", "n:2.30258509299405"},
        {"Math.LOG10E", "n:0.434294481903252"},
        {"Math.LOG2E", "n:1.44269504088896"},
        {"Math.SQRT1_2", "n:0.707106781186548"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST(ScriptMath, ParseAndTestsThroughTheMathObject)
{
    // The window object forwards these; the engine reaches them through call_atom.
    ScriptHeap heap;
    ScriptRunStack stack(heap);
    ScriptMathObject math;
    // Pushes the arguments as strings, calls the member by its atom and pops the same number again
    // whether the call succeeded or not. The arguments are text, so each number here comes from
    // parsing or conversion.
    auto call = [&](int32_t atom, std::initializer_list<const char16_t*> args) {
        for (auto* a : args) {
            ScriptValue v;
            heap.new_string(ScriptText(std::u16string(a)), v);
            stack.push_owned(v);
        }
        ScriptValue r = SCRIPT_UNDEFINED;
        ScriptStatus st;
        math.call_atom(st, atom, int32_t(args.size()), stack, r);
        stack.pop(int32_t(args.size()));
        std::string out = st.ok() ? "" : "<status " + std::to_string(st.code()) + ">";
        // A result is converted and released on success alone; a failure yields its status.
        if (st.ok()) {
            ScriptText t;
            heap.to_text(r, t);
            out = narrow(t.view());
            heap.release(r);
        }
        return out;
    };
    // Without a radix the prefix chooses it: "0x1F" is hexadecimal, and "017" is octal, 1 * 8 + 7
    // = 15. A given radix of 0 or 37 yields NaN, as does "0x" without digits. Parsing skips
    // leading blanks and stops at the first character that does not fit, so "  -42px" gives -42.
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"0x1F"}), "31");
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"017"}), "15");
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"17", u"0"}), "NaN");
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"ff", u"16"}), "255");
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"  -42px"}), "-42");
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"abc"}), "NaN");
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"0x"}), "NaN");
    EXPECT_EQ(call(ATOM_PARSE_INT, {u"12", u"37"}), "NaN");
    // The exponent is part of the number, so 3.5e2 is read as 350 before the "x" stops it.
    EXPECT_EQ(call(ATOM_PARSE_FLOAT, {u"3.5e2xyz"}), "350");
    EXPECT_EQ(call(ATOM_PARSE_FLOAT, {u" -.5"}), "-0.5");
    EXPECT_EQ(call(ATOM_PARSE_FLOAT, {u"x1"}), "NaN");
    EXPECT_EQ(call(ATOM_IS_NAN, {u"abc"}), "true");
    EXPECT_EQ(call(ATOM_IS_NAN, {u"12"}), "false");
    EXPECT_EQ(call(ATOM_IS_FINITE, {u"12"}), "true");
    EXPECT_EQ(call(ATOM_PARSE_INT, {}), "<status 13>");
}

TEST(ScriptString, Members)
{
    // Outside the string charAt gives an empty string but charCodeAt NaN. slice counts negative
    // positions from the end, so slice(1, -1) ends at 5 - 1 = 4 and gives 'ell'; substring instead
    // takes -3 as 0 and swaps positions given in the wrong order. replace changes one match unless
    // its third argument sets another limit, with -1 for no limit. An empty search text is found
    // at 2 but not at 5, the length. Character codes wrap at 16 bits: 65601 - 65536 = 65, an 'A'.
    static const Case cases[] = {
        {"'hello'.charAt(1)", "'e'"},
        {"'hello'.charAt(-1)", "''"},
        {"'hello'.charAt(9)", "''"},
        {"'hello'.charAt()", "'h'"},
        {"'hello'.charCodeAt(0)", "n:104"},
        {"'hello'.charCodeAt(-1)", "n:NaN"},
        {"'hello'.indexOf('l')", "n:2"},
        {"'hello'.indexOf('l', 3)", "n:3"},
        {"'hello'.indexOf('z')", "n:-1"},
        {"'hello'.indexOf('', 2)", "n:2"},
        {"'hello'.indexOf('', 5)", "n:-1"},
        {"'hello'.indexOf('h', -4)", "n:0"},
        {"'hello'.lastIndexOf('l')", "n:3"},
        {"'hello'.lastIndexOf('l', 2)", "n:2"},
        {"'hello'.lastIndexOf('z')", "n:-1"},
        {"'hello'.lastIndexOf('', 2)", "n:2"},
        {"'hello'.indexOf()", "<status 13>"},
        {"'hello'.slice(-2)", "'lo'"},
        {"'hello'.slice(1, 3)", "'el'"},
        {"'hello'.slice(3, 1)", "''"},
        {"'hello'.slice()", "'hello'"},
        {"'hello'.slice(1, -1)", "'ell'"},
        {"'hello'.slice(0, 99)", "'hello'"},
        {"'hello'.slice(1, 2, 3)", "<status 13>"},
        {"'hello'.substring(3, 1)", "'el'"},
        {"'hello'.substring(-3, 2)", "'he'"},
        {"'hello'.substring(2)", "'llo'"},
        {"'a-b-c'.replace('-', '+')", "'a+b-c'"},
        {"'a-b-c'.replace('-', '+', -1)", "'a+b+c'"},
        {"'a-b-c'.replace('-', '', 2)", "'abc'"},
        {"'abc'.replace('x')", "<status 13>"},
        {"'MiXed'.toLowerCase()", "'mixed'"},
        {"'MiXed'.toUpperCase()", "'MIXED'"},
        {"'\\u'.length", "<status -9>"},
        {"'abc'.toString()", "'abc'"},
        {"'a,b'.split(',')", "<status 9>"},
        {"String.fromCharCode(72, 105)", "'Hi'"},
        {"String.fromCharCode(65601)", "'A'"},
        {"String()", "''"},
        {"String(1, 'last')", "'last'"},
        {"typeof new String('a')", "'object'"},
        {"'abc'.nothing", "<status 4>"},
        {"String.charAt", "<status 4>"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST(ScriptString, FoldRemovesAccents)
{
    ScriptBox box;
    // The codes are an e with acute, a plain C and a c with cedilla. Folding takes the accents
    // away but keeps the capital letter.
    ASSERT_EQ(box.run("x = String.fromCharCode(233, 67, 231).fold();"), 0);
    EXPECT_EQ(box.get("x"), "'eCc'");
}

// Local dates and times of these cases are UTC's, whatever zone runs them.
class ScriptDate : public ::testing::Test {
protected:
    // The TZ variable is already set, as members are constructed before SetUp runs; the reload
    // makes the zone code take it up.
    void SetUp() override { platform::timezone_reload(); }
    void TearDown() override
    {
        // The variable must be put back before the reload, or the zone of this test would be read
        // again.
        m_zone.reset();
        platform::timezone_reload();
    }
    // Held by pointer so that TearDown can end it before the fixture itself is destroyed.
    std::unique_ptr<test::ScopedEnv> m_zone = std::make_unique<test::ScopedEnv>("TZ", "UTC0");
};

TEST_F(ScriptDate, Members)
{
    // Gives "new Date()" without arguments a known time.
    set_script_clock(&fixed_clock);
    // Year 99 means 1999, and days past the end of a month run on: February 30, 2024 is March 1,
    // month index 2. The sample 3723004 is 1 h 2 min 3 s 4 ms. Day 40 after January 1, 1970 is
    // February 10, and its weekday is (4 + 40) % 7 = 2, counted from Thursday as 4. An invalid
    // date gives NaN as "n:", where valid fields are "i:". The time 1e20 is out of range and
    // becomes NaN as well, but text that cannot be parsed fails with status 11.
    static const Case cases[] = {
        {"new Date(99, 0).getFullYear()", "i:1999"},
        {"new Date(99, 0).getMonth()", "i:0"},
        {"new Date(2024, 1, 29).getDate()", "i:29"},
        {"new Date(2024, 1, 30).getMonth()", "i:2"},
        {"Date.UTC(2000, 0, 1)", "n:946684800000"},
        {"Date.UTC(99, 11, 31, 23, 59, 59, 999)", "n:946684799999"},
        {"Date.UTC(2000)", "<status 13>"},
        {"new Date().getTime()", "n:1700000000000"},
        {"new Date(0).getDay()", "i:4"},
        {"new Date(0).getUTCHours()", "i:0"},
        {"new Date(1700000000000).getHours()", "i:22"},
        {"new Date(1700000000000).getMinutes()", "i:13"},
        {"new Date(1700000000000).getSeconds()", "i:20"},
        {"new Date(1700000000123).getMilliseconds()", "i:123"},
        {"new Date(0).getTimeZoneOffset()", "n:0"},
        {"new Date(0/0).getMonth()", "n:NaN"},
        {"new Date(1e20).getTime()", "n:NaN"},
        {"new Date(0).valueOf()", "n:0"},
        {"new Date(0).toString()", "'Thu Jan 1 00:00:00 UTC+0000 1970'"},
        {"new Date(0).toUTCString()", "'Thu, 1 Jan 1970 00:00:00 UTC'"},
        {"new Date(0).toDateString()", "'Thu Jan 1 1970'"},
        {"new Date(0).toTimeString()", "'00:00:00 UTC+0000'"},
        {"new Date(0/0).toString()", "'NaN'"},
        {"new Date('Sat, 3 Feb 2001').getDate()", "i:3"},
        {"new Date('Sat Feb 3 10:20:30 UTC+0000 2001').getHours()", "i:10"},
        {"new Date('not a date')", "<status 11>"},
        {"Date.parse('Sat, 3 Feb 2001 00:00:00 UTC')", "n:981158400000"},
        {"Date.parse(new Date(5000).toString())", "n:5000"},
        {"Date.parse('junk')", "<status 11>"},
        {"new Date(0).getTime(1)", "<status 13>"},
        {"new Date(1, 2, 3, 4, 5, 6, 7, 8)", "<status 13>"},
        {"new Date(0).nothing", "<status 4>"},
        {"typeof Date()", "'string'"},
        {"typeof new Date(0).toLocaleString()", "'string'"},
        {"typeof new Date(0).toLocaleDateString()", "'string'"},
        {"typeof new Date(0).toLocaleTimeString()", "'string'"},
        {"new Date(86400000 * 40).getUTCFullYear()", "i:1970"},
        {"new Date(86400000 * 40).getUTCMonth()", "i:1"},
        {"new Date(86400000 * 40).getUTCDate()", "i:10"},
        {"new Date(86400000 * 40).getUTCDay()", "i:2"},
        {"new Date(3723004).getUTCMinutes()", "i:2"},
        {"new Date(3723004).getUTCSeconds()", "i:3"},
        {"new Date(3723004).getUTCMilliseconds()", "i:4"},
        {"new Date(1e3) - new Date(0)", "n:1000"},
        {"Date.nothing", "<status 4>"},
        {"new Date(0)()", "<status 9>"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    ScriptBox box;
    // One date passes through the setters, and most results are read before the next setter
    // changes them, so the order of statements matters. For example, sec is read as 30 before
    // setMinutes(1, 2, 3) replaces the seconds by 2. An invalid date stays invalid after setMonth.
    ASSERT_EQ(
        box.run(
            "d = new Date(2010, 5, 15); r = d.setMonth(2); m = d.getMonth(); y = d.getFullYear();"
            "day = d.getDate(); t = d.setTime(86400000); after = d.getDate();"
            "d.setFullYear(5, 1, 2); yy = d.getFullYear(); d.setHours(7, 8); h = d.getHours();"
            "mi = d.getMinutes(); d.setUTCDate(9); ud = d.getUTCDate(); d.setUTCHours(3, 4, 5, 6);"
            "uh = d.getUTCHours(); ums = d.getUTCMilliseconds(); d.setUTCFullYear(2001, 0);"
            "uy = d.getUTCFullYear(); d.setUTCMonth(5); um = d.getUTCMonth(); d.setSeconds(30, 1);"
            "sec = d.getSeconds(); d.setMinutes(1, 2, 3); mn = d.getMinutes(); "
            "d.setMilliseconds(77);"
            "ms = d.getMilliseconds(); d.setUTCMinutes(9); umi = d.getUTCMinutes(); "
            "d.setUTCSeconds(8);"
            "us = d.getUTCSeconds(); d.setUTCMilliseconds(5); ums2 = d.getUTCMilliseconds(); "
            "d.setDate(4);"
            "dd = d.getDate(); bad = new Date(0/0); bad.setMonth(1); bm = bad.getMonth();"),
        0);
    // The setters return no value, as r here and t below show.
    EXPECT_EQ(box.get("r"), "undefined");
    EXPECT_EQ(box.get("m"), "i:2");
    EXPECT_EQ(box.get("y"), "i:2010");
    EXPECT_EQ(box.get("day"), "i:15");
    EXPECT_EQ(box.get("t"), "undefined");
    // 86400000 ms is one day, which leads to January 2, 1970.
    EXPECT_EQ(box.get("after"), "i:2");
    // setFullYear treats a short year like the constructor does: 5 becomes 1905.
    EXPECT_EQ(box.get("yy"), "i:1905");
    EXPECT_EQ(box.get("h"), "i:7");
    EXPECT_EQ(box.get("mi"), "i:8");
    EXPECT_EQ(box.get("ud"), "i:9");
    struct {
        const char* name;
        const char* want;
    } more[] = {
        {"uh", "i:3"},
        {"ums", "i:6"},
        {"uy", "i:2001"},
        {"um", "i:5"},
        {"sec", "i:30"},
        {"mn", "i:1"},
        {"ms", "i:77"},
        {"umi", "i:9"},
        {"us", "i:8"},
        {"ums2", "i:5"},
        {"dd", "i:4"},
        {"bm", "n:NaN"},
    };
    for (auto& m : more)
        EXPECT_EQ(box.get(m.name), m.want) << m.name;
    // The variable d is still there from the run before, since the box is the same. setMonth takes
    // one or two arguments, so none and three both fail.
    EXPECT_EQ(box.run("d.setMonth();"), 13);
    EXPECT_EQ(box.run("d.setMonth(1, 2, 3);"), 13);
    // Takes the fixed clock out again, so that tests running later do not see it.
    set_script_clock(nullptr);
}
