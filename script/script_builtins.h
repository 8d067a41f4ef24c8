// The built-in Math, String and Date objects.
#pragma once

#include <cstdint>

#include "script/script_value.h"

namespace quil {

class ScriptRunStack;

// A small generator for Math.random, seeded when made.
class ScriptRandom {
public:
    explicit ScriptRandom(uint64_t seed);
    uint32_t next();

private:
    uint64_t m_state;
};

class ScriptErrorReporter;

// The Math functions of numbers, by atom (abs 166 to pow 182; not random):
// how many arguments each takes (-1 for other atoms) and its value.
int32_t script_math_arity(int32_t atom);
double script_math_function(int32_t atom, double x, double y);

class ScriptMathObject : public ScriptObject {
public:
    ScriptMathObject();
    // A host-owned object: tells the heap it was bound to when it dies first.
    ~ScriptMathObject() override;
    void bind_heap(int32_t op, ScriptHeap& heap) override;
    void seed(uint64_t s) { m_random = ScriptRandom(s); }
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    // Calls a member by atom (the window object forwards parseInt and the like).
    ScriptStatus& call_atom(
        ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result);
    // The engine's error reporter, linked when the globals are made. The
    // functions are built in, so the missing-library status 8 never arises.
    void set_reporter(ScriptErrorReporter* reporter) { m_reporter = reporter; }
    ScriptErrorReporter* reporter() const { return m_reporter; }

private:
    ScriptRandom m_random;
    ScriptErrorReporter* m_reporter = nullptr;
    ScriptHeap* m_heap = nullptr;
};

class ScriptStringObject : public ScriptObject {
public:
    ScriptStringObject(const ScriptText& text, bool is_static)
        : m_text(text)
        , m_static(is_static)
    {
        set_plain_methods();
    }
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    const ScriptText& text() const { return m_text; }

private:
    ScriptText m_text;
    bool m_static;
};

class ScriptDateObject : public ScriptObject {
public:
    ScriptDateObject(double time, bool is_static)
        : m_time(time)
        , m_static(is_static)
    {
        set_plain_methods();
    }
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    double time() const { return m_time; }

private:
    double m_time;
    bool m_static;
};

// String and date objects, for the heap to own.
std::unique_ptr<ScriptObject> new_string_instance(const ScriptText& text);
std::unique_ptr<ScriptObject> new_static_string();
std::unique_ptr<ScriptObject> new_static_date();

// The clock of Date (milliseconds since 1970 UTC); tests set a fixed one.
using ScriptClock = double (*)();
void set_script_clock(ScriptClock clock);
double script_now();

} // namespace quil
