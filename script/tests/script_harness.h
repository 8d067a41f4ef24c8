// A small harness for tests: compiles and runs a script against a fresh
// global object and reads global variables back as text.
#pragma once

#include <string>

#include "script/script_engine.h"

namespace quil::test {

inline std::u16string u(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string narrow(std::u16string_view s)
{
    std::string o;
    for (char16_t c : s) o += c < 128 ? char(c) : '?';
    return o;
}

struct ScriptBox {
    ScriptHeap heap;
    ScriptEngine engine;
    ScriptValue global = SCRIPT_NONE;
    ScriptStack scope{heap};
    ScriptCompileError compile_error;
    ScriptError run_error;

    ScriptBox()
    {
        engine.init_globals(heap, global, nullptr);
        scope.push(global, true);
    }
    ~ScriptBox()
    {
        scope.release_all();
        heap.release(global);
    }

    // Compile status as negative compile code, else the run status.
    int run(const std::string& text, ScriptValue* result = nullptr)
    {
        ScriptProgram* p = new ScriptProgram();
        bool ok = compile_script(ScriptText(u(text)), *p, compile_error);
        if (!ok) {
            p->release();
            return -compile_error.code;
        }
        int st = engine.run(heap, *p, scope, global, nullptr, result, run_error);
        p->release();
        return st;
    }

    // The text of a global variable (quoted for strings), or "<status N>".
    std::string get(const std::string& name)
    {
        ScriptObject* g = heap.object_at(global).object;
        MemberRef r;
        ScriptStatus st;
        g->resolve_member(st, MemberName::from_text(ScriptText(u(name))), r, false);
        if (!st.ok()) return "<status " + std::to_string(st.code()) + ">";
        ScriptValue v = SCRIPT_NONE;
        g->get_value(st, r, heap, v, SV_ANY);
        if (!st.ok()) return "<status " + std::to_string(st.code()) + ">";
        std::string out = text_of(v);
        if (v != SCRIPT_NONE) heap.release(v);
        return out;
    }

    std::string text_of(ScriptValue v)
    {
        if (value_kind(v) == SV_UNDEFINED) return "undefined";
        ScriptText t;
        int s = heap.to_text(v, t, true);
        if (s) return "<text " + std::to_string(s) + ">";
        std::string prefix;
        if (value_kind(v) == SV_INTEGER) prefix = "i:";
        if (value_kind(v) == SV_NUMBER) prefix = "n:";
        if (value_kind(v) == SV_BOOLEAN) prefix = "b:";
        return prefix + narrow(t.view());
    }
};

} // namespace quil::test
