// Status merging, the default object protocol, value pools and reference
// counts, conversions, number formatting and scanning, string quoting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/property_object.h"
#include "script/script_value.h"
#include "testsupport/script/script_harness.h"

using namespace quil;
using namespace quil::test;

namespace {

class CountingHost : public ScriptObject {
public:
    int bound = 0, unbound = 0;
    void bind_heap(int32_t op, ScriptHeap&) override { (op == 0 ? bound : unbound)++; }
};

std::string fmt(double d)
{
    return narrow(format_script_number(d).view());
}

// The host object as a global variable of the box's scripts.
bool define_global_host(ScriptBox& box, const char16_t* name, ScriptObject& host)
{
    ScriptValue hv = SCRIPT_NONE;
    if (box.heap.new_object(&host, hv))
        return false;
    ScriptObject* g = box.heap.object_at(box.global).object;
    MemberRef r;
    ScriptStatus st;
    g->resolve_member(st, MemberName::from_text(ScriptText(name)), r, true);
    if (st.ok())
        g->set_value(st, r, box.heap, hv);
    box.heap.release(hv);
    return st.ok();
}

double num(const char16_t* s)
{
    return text_to_number(ScriptText(std::u16string(s)));
}

} // namespace

TEST(ScriptStatus, MergeKeepsTheFirstFailure)
{
    ScriptStatus s(4);
    s.merge(ScriptStatus(0));
    EXPECT_EQ(s.code(), 4);
    s.merge(ScriptStatus(6));
    EXPECT_EQ(s.code(), 4);
    ScriptStatus z;
    z.merge(ScriptStatus(6));
    EXPECT_EQ(z.code(), 6);
    z.clear();
    EXPECT_TRUE(z.ok());
    z.keep_first(3);
    z.keep_first(9);
    EXPECT_EQ(z.code(), 3);
    EXPECT_STREQ(script_error_text(0), "No Error");
    EXPECT_STREQ(script_error_text(3), "Error: Object Unknown: ");
    EXPECT_STREQ(script_error_text(4), "Error: Member Unknown: ");
    EXPECT_STREQ(script_error_text(28), "Error: exception not handled");
    EXPECT_STREQ(script_error_text(29), "");
}

TEST(ScriptObjectProtocol, DefaultsAnswerUnsupported)
{
    ScriptHeap heap;
    ScriptRunStack stack(heap);
    ScriptObject o;
    ScriptStatus st;
    MemberRef r;
    ScriptText name;
    ScriptValue v = SCRIPT_NONE;
    EXPECT_EQ(o.object_kind(), 0);
    EXPECT_EQ(o.resolve_member(st, MemberName::from_atom(23), r, true).code(), 4);
    EXPECT_EQ(o.member_at(st, 0, r, name).code(), 4);
    EXPECT_EQ(o.call_method(st, r, 0, stack, v).code(), 9);
    EXPECT_EQ(o.set_value(st, r, heap, v).code(), 6);
    EXPECT_EQ(o.get_value(st, r, heap, v, SV_ANY).code(), 7);
    EXPECT_FALSE(o.query_flag(0));
}

TEST(ScriptHeap, PoolsReuseSlotsAndStartAfresh)
{
    ScriptHeap heap;
    ScriptValue a, b, c;
    ASSERT_EQ(heap.new_boolean(true, a), 0);
    ASSERT_EQ(heap.new_boolean(false, b), 0);
    EXPECT_EQ(value_slot(a), 0u);
    EXPECT_EQ(value_slot(b), 1u);
    heap.release(a);
    EXPECT_EQ(a, SCRIPT_NONE);
    ASSERT_EQ(heap.new_boolean(true, c), 0);
    EXPECT_EQ(value_slot(c), 0u); // the freed slot comes back
    heap.release(b);
    heap.release(c);
    EXPECT_EQ(heap.live_count(SV_BOOLEAN), 0u);
    EXPECT_EQ(heap.pool_size(SV_BOOLEAN), 0u); // emptied
    ASSERT_EQ(heap.new_boolean(true, a), 0);
    EXPECT_EQ(value_slot(a), 0u);
    ScriptValue d = SCRIPT_NONE;
    heap.add_reference(a, d);
    EXPECT_EQ(heap.count_of(a), 2u);
    EXPECT_EQ(heap.live_count(SV_BOOLEAN), 2u);
    heap.release(d);
    EXPECT_EQ(heap.count_of(a), 1u);
    heap.release(a);
}

TEST(ScriptHeap, ObjectBindingFollowsTheLastValue)
{
    ScriptHeap heap;
    CountingHost host;
    ScriptValue a, b;
    heap.new_object(&host, a);
    heap.new_object(&host, b);
    EXPECT_EQ(host.bound, 2);
    heap.release(a);
    EXPECT_EQ(host.unbound, 0);
    heap.release(b);
    EXPECT_EQ(host.unbound, 1);
    // A host that dies first makes its values null objects.
    heap.new_object(&host, a);
    heap.forget_object(&host);
    EXPECT_EQ(heap.object_at(a).object, nullptr);
    ScriptText t;
    EXPECT_EQ(heap.to_text(a, t), 0);
    EXPECT_EQ(t, std::u16string_view(u"null"));
    CountingHost other;
    heap.release(a);
    heap.new_object(&host, a);
    heap.replace_object(&host, &other);
    EXPECT_EQ(heap.object_at(a).object, &other);
    EXPECT_EQ(other.bound, 1);
    heap.release(a);
    EXPECT_EQ(other.unbound, 1);
}

TEST(ScriptHeap, NumberFormatting)
{
    struct {
        double d;
        const char* text;
    } cases[] = {
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {1.5e22, "1.5e22"},
        {123456789012345678.0, "123456789012346000"},
        {2147483647, "2147483647"},
        {-0.0, "0"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::nan(""), "NaN"},
        {-12.5, "-12.5"},
        {2147483648.0, "2147483648"},
        {1e21, "1000000000000000000000"},
        {1e22, "1e22"},
        {3.14159, "3.14159"},
        {9.999999999999998, "10"},
        {1000, "1000"},
        {0.5, "0.5"},
        {1.0 / 3, "0.333333333333333"},
        {123.456, "123.456"},
        {1e-6 * 1.5, "0.0000015"},
    };
    for (auto& c : cases)
        EXPECT_EQ(fmt(c.d), c.text) << c.text;
}

TEST(ScriptHeap, TextToNumberAndScanning)
{
    EXPECT_EQ(num(u" -12,5 "), -12.5);
    EXPECT_EQ(num(u""), 0);
    EXPECT_TRUE(std::isnan(num(u"1,234.5")));
    EXPECT_EQ(num(u"5e"), 5);
    EXPECT_EQ(num(u".5"), 0.5);
    EXPECT_TRUE(std::isnan(num(u".")));
    EXPECT_EQ(num(u"1.5e3"), 1500);
    EXPECT_EQ(num(u"- 3"), -3);
    EXPECT_TRUE(std::isnan(num(u"abc")));
    EXPECT_TRUE(std::isnan(num(u"0x10")));
    EXPECT_EQ(num(u"2E-2"), 0.02);

    bool is_int;
    int32_t iv;
    double dv;
    EXPECT_TRUE(parse_radix_digits(u"0x1F", 4, 0, is_int, iv, dv));
    EXPECT_TRUE(is_int);
    EXPECT_EQ(iv, 31);
    EXPECT_TRUE(parse_radix_digits(u"017", 3, 0, is_int, iv, dv));
    EXPECT_EQ(iv, 15);
    EXPECT_TRUE(parse_radix_digits(u"0000", 4, 10, is_int, iv, dv));
    EXPECT_TRUE(is_int);
    EXPECT_EQ(iv, 0);
    EXPECT_TRUE(parse_radix_digits(u"12345678901234567890", 20, 10, is_int, iv, dv));
    EXPECT_FALSE(is_int);
    EXPECT_DOUBLE_EQ(dv, 12345678901234567890.0);
    EXPECT_TRUE(parse_radix_digits(u"zzzzzzzzzz", 10, 36, is_int, iv, dv));
    EXPECT_DOUBLE_EQ(dv, std::pow(36.0, 10) - 1);
    EXPECT_FALSE(parse_radix_digits(u"12a", 3, 10, is_int, iv, dv));
    EXPECT_FALSE(parse_radix_digits(u"8", 1, 8, is_int, iv, dv));
    EXPECT_EQ(power_of_ten(0), 1);
    EXPECT_EQ(power_of_ten(3), 1000);
    EXPECT_TRUE(std::isinf(power_of_ten(600)));
    EXPECT_EQ(power_of_ten(-600), 0);

    int32_t radix = 0;
    EXPECT_EQ(scan_number_prefix(u"  -0x1Fg", 8, radix, false), 7);
    EXPECT_EQ(radix, 16);
    radix = 0;
    EXPECT_EQ(scan_number_prefix(u"12.5e+3x", 8, radix, true), 7);
    EXPECT_EQ(scan_number_prefix(u"12.5ex", 6, radix, true), 4);
    radix = 0;
    EXPECT_EQ(scan_number_prefix(u"0789", 4, radix, false), 2);
    EXPECT_EQ(radix, 8);
}

TEST(ScriptHeap, ConversionsByKind)
{
    ScriptHeap heap;
    auto with = [&](auto make, auto check) {
        ScriptValue v;
        make(v);
        check(v);
        heap.release(v);
    };
    bool b;
    int32_t i;
    with([&](ScriptValue& v) { heap.new_number(std::nan(""), v); },
        [&](ScriptValue v) {
            EXPECT_EQ(heap.to_boolean(v, b), 0);
            EXPECT_FALSE(b);
        });
    with([&](ScriptValue& v) { heap.new_string(ScriptText(u"0"), v); },
        [&](ScriptValue v) {
            heap.to_boolean(v, b);
            EXPECT_TRUE(b);
        });
    with([&](ScriptValue& v) { heap.new_string(ScriptText(), v); },
        [&](ScriptValue v) {
            heap.to_boolean(v, b);
            EXPECT_FALSE(b);
        });
    struct {
        double d;
        int32_t want;
    } nums[] = {{2.9, 2}, {-2.9, -2}};
    for (auto& n : nums)
        with([&](ScriptValue& v) { heap.new_number(n.d, v); },
            [&](ScriptValue v) {
                EXPECT_EQ(heap.to_integer(v, i), 0);
                EXPECT_EQ(i, n.want);
            });
    struct {
        const char16_t* s;
        int status;
        int32_t want;
    } texts[] = {
        {u"12a", 1, 0},
        {u"2147483648", 1, 0},
        {u" 12", 1, 0},
        {u"- 12", 0, -12},
        {u"+7", 0, 7},
        {u"", 1, 0},
    };
    for (auto& t : texts)
        with([&](ScriptValue& v) { heap.new_string(ScriptText(std::u16string(t.s)), v); },
            [&](ScriptValue v) {
                i = 0;
                EXPECT_EQ(heap.to_integer(v, i), t.status);
                if (!t.status) {
                    EXPECT_EQ(i, t.want);
                }
            });
    EXPECT_EQ(heap.to_boolean(SCRIPT_UNDEFINED, b), 26);
    double d = 0;
    EXPECT_EQ(heap.to_number(SCRIPT_UNDEFINED, d), 0);
    EXPECT_TRUE(std::isnan(d));
    ScriptText t;
    EXPECT_EQ(heap.to_text(SCRIPT_UNDEFINED, t), 0);
    EXPECT_EQ(t, std::u16string_view(u"undefined"));
    with([&](ScriptValue& v) { heap.new_string(ScriptText(u"a'b\n"), v); },
        [&](ScriptValue v) {
            heap.to_text(v, t, true);
            EXPECT_EQ(t, std::u16string_view(u"'a\\'b\\n'"));
        });
    with([&](ScriptValue& v) { heap.new_integer(-5, v); },
        [&](ScriptValue v) {
            EXPECT_EQ(heap.ensure_kind(v, SV_STRING), 0);
            EXPECT_EQ(value_kind(v), SV_STRING);
            EXPECT_EQ(heap.string_at(v), std::u16string_view(u"-5"));
        });
}

TEST(ScriptHeap, QuotingAndAtoms)
{
    EXPECT_EQ(unescape_script_string(u"\\q", 2), std::u16string_view(u"q"));
    EXPECT_EQ(unescape_script_string(u"\\\\n", 3), std::u16string_view(u"\\n"));
    EXPECT_EQ(unescape_script_string(u"a\\nb\\r\\\"\\", 9), std::u16string_view(u"a\nb\r\""));
    EXPECT_EQ(escape_script_string(ScriptText(u"plain")), std::u16string_view(u"plain"));
    EXPECT_EQ(escape_script_string(ScriptText(u"\\\"\r")), std::u16string_view(u"\\\\\\\"\\r"));
    EXPECT_TRUE(script_atom_name(317).empty());
    MemberName n = MemberName::from_text(ScriptText(u"length"));
    EXPECT_EQ(n.atom, 281u);
    EXPECT_EQ(MemberName::from_text(ScriptText(u"nosuch")).atom, 0u);
    MemberName idx = MemberName::from_index(3);
    EXPECT_TRUE(idx.is_index());
    EXPECT_EQ(idx.index(), 3);
    // A negative index keeps its sign (the atom word's bit 31 marks an index).
    MemberName negative = MemberName::from_index(-1);
    EXPECT_TRUE(negative.is_index());
    EXPECT_EQ(negative.index(), -1);
    EXPECT_EQ(negative.atom_number(), 0);
}

TEST(ScriptHeap, EscapesNameTheirCharacters)
{
    struct {
        const char16_t* inside; // between the quotes of a literal
        std::u16string_view text;
    } cases[] = {
        {u"a\\tb", u"a\tb"},
        {u"\\b\\f\\v\\a", u"\b\f\v\a"},
        {u"\\x41\\x4a", u"AJ"},
        {u"\\x4g", u"\x04g"}, // one digit
        {u"\\101\\60\\0", std::u16string_view(u"A0\0", 3)},
        {u"\\377\\400", u"\xff\x20\x30"}, // \400 is \40 then 0
        {u"\\?\\'\\\"\\\\", u"?'\"\\"},
        {u"\\q", u"q"},
    };
    for (auto& c : cases) {
        std::u16string in(c.inside);
        EXPECT_EQ(unescape_script_string(in.data(), int32_t(in.size())).view(), c.text)
            << narrow(in);
    }
}

TEST(ScriptHeap, ReleasingALongChainUsesNoDeepRecursion)
{
    // Each object holds the next: releasing the head ends them all one after
    // the other, however long the chain (a nested release per object would
    // overrun the machine stack). Both with the head dropped by the script
    // and left for the global object's end.
    const char* chain = "var head = 0; for (var i = 0; i < 200000; i++) { var n = new Object(); "
                        "n.next = head; head = n; }";
    {
        ScriptBox box;
        ASSERT_EQ(box.run("var head = 0; var n = 0; var i = 0;"), 0);
        uint32_t before = box.heap.live_count(SV_OBJECT);
        ASSERT_EQ(box.run(std::string(chain) + " head = 0; n = 0;"), 0);
        EXPECT_EQ(box.heap.live_count(SV_OBJECT), before); // the whole chain is gone
    }
    {
        ScriptBox box;
        ASSERT_EQ(box.run(chain), 0);
    }
}

TEST(PropertyObjects, MembersDeclareAndScopes)
{
    ScriptHeap heap;
    ScriptValue ov;
    ASSERT_EQ(heap.new_property_object(ov), 0);
    auto* o = static_cast<PropertyObject*>(heap.object_at(ov).object);
    ScriptStatus st;
    MemberRef r;
    o->resolve_member(st, MemberName::from_text(ScriptText(u"k")), r, true);
    ASSERT_TRUE(st.ok());
    ScriptValue out = SCRIPT_NONE;
    EXPECT_EQ(o->get_value(st, r, heap, out, SV_ANY).code(), 7); // created without a value
    ScriptValue v;
    heap.new_integer(5, v);
    o->set_value(st, r, heap, v);
    heap.release(v);
    EXPECT_EQ(o->get_value(st, r, heap, out, SV_ANY).code(), 0);
    EXPECT_EQ(heap.integer_at(out), 5);
    heap.release(out);
    MemberRef bad = r;
    bad.index = 99;
    EXPECT_EQ(o->get_value(st, bad, heap, out, SV_ANY).code(), 25);
    MemberRef r2;
    EXPECT_EQ(o->resolve_member(st, MemberName::from_text(ScriptText(u"K")), r2, false).code(), 4);
    EXPECT_EQ(o->resolve_member(st, MemberName::from_text(ScriptText(u"k")), r, false).code(),
        4); // r designates a member
    // Declaring with renew appends a fresh member and hides the old slot.
    EXPECT_TRUE(o->declare(ScriptText(u"p"), false));
    EXPECT_TRUE(o->declare(ScriptText(u"p"), true));
    EXPECT_EQ(o->member_count(), 3);
    EXPECT_EQ(o->find(ScriptText(u"p")), 2);
    EXPECT_FALSE(o->declare(ScriptText(), false));
    MemberRef m;
    ScriptText name;
    EXPECT_EQ(o->member_at(st, 0, m, name).code(), 0);
    EXPECT_EQ(name, std::u16string_view(u"k"));
    EXPECT_EQ(o->member_at(st, 3, m, name).code(), 4);

    ScriptStack empty(heap);
    ScriptValue found;
    EXPECT_EQ(empty.lookup(MemberName::from_text(ScriptText(u"x")), found), 4);
    ScriptStack chain(heap);
    chain.push(ov, true);
    EXPECT_EQ(chain.top_object(), o);
    EXPECT_EQ(chain.lookup(MemberName::from_text(ScriptText(u"fresh")), found), 0);
    EXPECT_EQ(o->find(ScriptText(u"fresh")), 3);
    heap.release(found);
    ScriptStack copy(heap);
    copy.copy_from(chain);
    EXPECT_EQ(heap.count_of(ov), 3u);
    ScriptStack taken;
    taken.take_from(copy);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_EQ(copy.heap(), nullptr);
    EXPECT_EQ(heap.count_of(ov), 3u);
    taken.release_all();
    chain.release_all();
    heap.release(ov);
    EXPECT_EQ(heap.live_count(SV_OBJECT), 0u);
}

TEST(PropertyObjects, HostFlagsKeepUndefinedAndNoThis)
{
    // A host object built on a property object: new members start undefined,
    // and methods called through it receive a null `this`.
    ScriptBox box;
    PropertyObject host;
    host.keep_undefined = true;
    host.no_this = true;
    ASSERT_TRUE(define_global_host(box, u"host", host));
    EXPECT_EQ(box.run("x = typeof host.fresh;"), 0);
    EXPECT_EQ(box.get("x"), "'undefined'");
    EXPECT_EQ(
        box.run("function m() { return typeof this; } host.m = m; t = host.m(); u = m();"), 0);
    EXPECT_EQ(box.get("t"), "'object'"); // null object value
    EXPECT_EQ(box.run("function k() { return this.anything; } host.k = k; n = host.k();"),
        9); // null this
    box.heap.forget_object(&host);
}

TEST(ScriptHeap, CallsWithInnerFunctionsLeaveNothingBehind)
{
    // A function declared inside a call holds the call's activation, which
    // holds the function: when neither escapes, the call's end lets both go.
    ScriptBox box;
    ASSERT_EQ(box.run("function f(n) { function g() { return n; } var a = g(); return a; }"
                      " var i = 0; var r = 0;"),
        0);
    uint32_t before = box.heap.live_count(SV_OBJECT);
    ASSERT_EQ(box.run("for (i = 0; i < 1000; i++) { r = f(i); }"), 0);
    EXPECT_EQ(box.get("r"), "i:999");
    EXPECT_EQ(box.heap.live_count(SV_OBJECT), before);
    // One that escapes keeps its scope.
    ASSERT_EQ(box.run("function mk() { var c = 0; function inc() { c = c + 1; return c; }"
                      " return inc; } var h = mk(); h(); var x = h();"),
        0);
    EXPECT_EQ(box.get("x"), "n:2");
}

TEST(PropertyObjects, ManyMembersAreFoundByNameAndByNumber)
{
    ScriptBox box;
    ASSERT_EQ(
        box.run("o = new Object(); for (var i = 0; i < 3000; i++) { o['k' + i] = i; o[i] = -i; }"
                " o['007'] = 'text'; o[7] = 'number'; a = o['k2999']; b = o[2999];"
                " c = o['007']; d = o[7]; e = o['7']; f = o[1e9 - 999999000];"),
        0);
    EXPECT_EQ(box.get("a"), "i:2999");
    EXPECT_EQ(box.get("b"), "i:-2999");
    EXPECT_EQ(box.get("c"), "'text'");
    EXPECT_EQ(box.get("d"), "'number'");
    EXPECT_EQ(box.get("e"), "'number'");
    EXPECT_EQ(box.get("f"), "i:-1000");
    // A renewed member is found at its fresh slot, also among many.
    PropertyObject o;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(o.declare(ScriptText::from_ascii("m" + std::to_string(i)), false));
    ASSERT_TRUE(o.declare(ScriptText(u"m5"), true));
    EXPECT_EQ(o.find(ScriptText(u"m5")), 40);
    EXPECT_EQ(o.find(ScriptText(u"m39")), 39);
    EXPECT_EQ(o.find(ScriptText(u"m40")), -1);
    EXPECT_EQ(o.find(ScriptText()), -1);
    EXPECT_EQ(o.member_name(5), std::u16string_view(u""));
}

// Members named by numbers far from the member count are kept by name only:
// a number look-up then searches by text, before them and after.
TEST(PropertyObjects, FarNumberedMembersAreFoundByNumber)
{
    ScriptBox box;
    ASSERT_EQ(box.run("o = new Object(); o[7] = 0; o[5000000] = 1; o['40000000'] = 2;"
                      " o[1234567890] = 3; o[2] = 4; o['3'] = 5; o[-1] = 6; o[6] = 8;"
                      " a = o[5000000]; b = o[40000000]; c = o['1234567890']; d = o[2]; e = o[3];"
                      " f = o[6]; g = o['-1']; p = new Object(); p['5'] = 7; h = p[5];"
                      " p[4] = 9; k = p[4]; m = o[7];"),
        0);
    EXPECT_EQ(box.get("a"), "i:1");
    EXPECT_EQ(box.get("b"), "i:2");
    EXPECT_EQ(box.get("c"), "i:3");
    EXPECT_EQ(box.get("d"), "i:4");
    EXPECT_EQ(box.get("e"), "i:5");
    EXPECT_EQ(box.get("f"), "i:8");
    EXPECT_EQ(box.get("g"), "i:6");
    EXPECT_EQ(box.get("h"), "i:7");
    EXPECT_EQ(box.get("k"), "i:9");
    EXPECT_EQ(box.get("m"), "i:0");
}

TEST(PropertyObjects, MembersAreFoundInConstantTime)
{
    // An object used as an array and as a map with 300,000 members each,
    // within the default bounds: a search that went through the members one by
    // one would make this run take hours.
    ScriptBox box;
    ASSERT_EQ(box.run("var o = new Object(); var m = new Object(); var n = 300000;"
                      " for (var i = 0; i < n; i++) { o[i] = i; m['w' + i] = 1; }"
                      " var s = 0; for (var i = 0; i < n; i++) { s = s + o[i] + m['w' + i]; }"),
        0);
    EXPECT_EQ(box.get("s"), "n:45000150000");
}

namespace {

// A host whose method asks the heap for a collection while the run that
// called it is under way.
class CollectingHost : public ScriptObject {
public:
    uint32_t freed = 0;
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool) override
    {
        return answer_member_atom(st, this, name, ref, true);
    }
    ScriptStatus& call_method(
        ScriptStatus& st, const MemberRef&, int32_t, ScriptRunStack& stack, ScriptValue&) override
    {
        freed = stack.heap().collect_cycles();
        st.clear();
        return st;
    }
};

} // namespace

TEST(ScriptHeap, GroupsThatHoldOnlyOneAnotherAreFreed)
{
    // Each script builds a group whose members hold one another, then lets
    // go of its last outside name: counts alone keep the group for ever.
    struct Case {
        const char* what;
        const char* build;
    };
    const Case cases[] = {
        {"an object holding itself", "var s = new Object(); s.me = s; s.text = 'kept'; s = 0;"},
        {"two objects holding each other",
            "var a = new Object(); var b = new Object(); a.b = b; b.a = a; a = 0; b = 0;"},
        {"a closure kept in an object of its own scope", "k = keeper(); k = 0;"},
        {"a closure that escaped its call", "h = counter(); h(); h = 0;"},
        {"a ring of many objects",
            "var first = new Object(); var at = first; for (var i = 0; i < 500; i++) {"
            " var n = new Object(); n.i = i; at.next = n; at = n; } at.next = first;"
            " first = 0; at = 0; n = 0;"},
    };
    for (const Case& c : cases) {
        ScriptBox box;
        ASSERT_EQ(box.run("var s = 0; var a = 0; var b = 0; var k = 0; var h = 0; var first = 0;"
                          " var at = 0; var n = 0; var i = 0;"
                          " function keeper() { var o = new Object(); function get() { return o; }"
                          " o.get = get; return o; }"
                          " function counter() { var c = 1; function inc() { c = c + 1;"
                          " return c; } return inc; }"),
            0);
        const uint32_t objects = box.heap.live_count(SV_OBJECT);
        const uint32_t strings = box.heap.live_count(SV_STRING);
        ASSERT_EQ(box.run(c.build), 0) << c.what;
        EXPECT_GT(box.heap.live_count(SV_OBJECT), objects) << c.what << ": held by counts";
        EXPECT_GT(box.heap.collect_cycles(), 0u) << c.what;
        EXPECT_EQ(box.heap.live_count(SV_OBJECT), objects) << c.what;
        EXPECT_LE(box.heap.live_count(SV_STRING), strings + 1) << c.what;
        // Nothing the globals still hold was touched.
        ASSERT_EQ(box.run("s = new Object(); s.me = s; s.x = 5; t = s.me.me.x;"), 0) << c.what;
        EXPECT_EQ(box.get("t"), "i:5") << c.what;
    }
}

TEST(ScriptHeap, WhatAnOutsideHolderReachesStaysThroughACollection)
{
    ScriptBox box;
    ASSERT_EQ(box.run("function mk() { var c = 10; function inc() { c = c + 1; return c; }"
                      " var o = new Object(); o.inc = inc; o.self = o; return o; }"
                      " var kept = mk(); var other = mk(); var r = 0;"),
        0);
    // A handle held by C++ code counts as outside: what it reaches stays
    // while it is held.
    ScriptValue held = SCRIPT_NONE;
    ScriptObject* g = box.heap.object_at(box.global).object;
    ScriptStatus st;
    MemberRef ref;
    g->resolve_member(st, MemberName::from_text(ScriptText(u"other")), ref, false);
    g->get_value(st, ref, box.heap, held, SV_ANY);
    ASSERT_TRUE(st.ok());
    ASSERT_EQ(value_kind(held), SV_OBJECT);
    ASSERT_EQ(box.run("other = 0;"), 0);
    EXPECT_EQ(box.heap.collect_cycles(), 0u);
    ASSERT_EQ(box.run("r = kept.inc() + kept.self.inc();"), 0);
    EXPECT_EQ(box.get("r"), "n:23");
    // A host object's hold counts as outside too.
    PropertyObject host;
    ScriptValue hv = SCRIPT_NONE;
    ASSERT_EQ(box.heap.new_object(&host, hv), 0);
    ref = MemberRef();
    host.resolve_member(st, MemberName::from_text(ScriptText(u"keep")), ref, true);
    ASSERT_TRUE(st.ok());
    host.set_value(st, ref, box.heap, held);
    box.heap.release(held);
    EXPECT_EQ(box.heap.collect_cycles(), 0u);
    ScriptValue back = SCRIPT_NONE;
    host.get_value(st, ref, box.heap, back, SV_ANY);
    ASSERT_TRUE(st.ok());
    ScriptObject* object = box.heap.object_at(back).object;
    ASSERT_NE(object, nullptr);
    box.heap.release(back);
    // Once the host lets go, the group it held goes with the next collection.
    const uint32_t before = box.heap.live_count(SV_OBJECT);
    host.clear_members();
    EXPECT_EQ(box.heap.collect_cycles(), 3u); // the object, its function, the call
    EXPECT_LT(box.heap.live_count(SV_OBJECT), before);
    box.heap.release(hv);
    ASSERT_EQ(box.run("r = kept.inc();"), 0);
    EXPECT_EQ(box.get("r"), "n:13");
}

TEST(ScriptHeap, ACollectionAskedForDuringARunWaitsForItsEnd)
{
    ScriptBox box;
    CollectingHost host;
    ASSERT_TRUE(define_global_host(box, u"host", host));
    ASSERT_EQ(box.run("var s = 0; var t = 0;"), 0);
    const uint32_t objects = box.heap.live_count(SV_OBJECT);
    // The group is unreachable before the call; the run's own values are
    // in use all the while and come through whole.
    ASSERT_EQ(box.run("s = new Object(); s.me = s; s = 0; var u = new Object(); u.me = u;"
                      " u.x = 7; host.collect(); t = u.me.x; u = 0;"),
        0);
    EXPECT_EQ(host.freed, 0u);
    EXPECT_EQ(box.get("t"), "i:7");
    // The end of the run collected what was owed.
    EXPECT_EQ(box.heap.live_count(SV_OBJECT), objects);
    box.heap.forget_object(&host);
}

TEST(ScriptHeap, GrowthByCyclesCollectsAtTheEndOfARun)
{
    // A page that builds groups over and over without its book closing
    // keeps a bounded heap: the end of a run collects once the object
    // values have grown far enough.
    ScriptBox box;
    ASSERT_EQ(box.run("var i = 0; var s = 0;"), 0);
    const uint32_t objects = box.heap.live_count(SV_OBJECT);
    for (int run = 0; run < 40; ++run) {
        ASSERT_EQ(box.run("for (i = 0; i < 500; i++) { s = new Object(); s.me = s; } s = 0;"), 0);
        EXPECT_LT(box.heap.live_count(SV_OBJECT), objects + 3 * ScriptHeap::COLLECT_GROWTH) << run;
    }
    EXPECT_GT(box.heap.collect_cycles(), 0u);
    EXPECT_EQ(box.heap.live_count(SV_OBJECT), objects);
}
