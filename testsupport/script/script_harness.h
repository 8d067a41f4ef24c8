// A small harness for tests: compiles and runs a script against a fresh
// global object and reads global variables back as text.
#pragma once

#include "script/script_engine.h"
#include "script/script_loops.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quil::test {

// ASCII text as UTF-16, and back with "?" for anything outside ASCII.
std::u16string u(const std::string& s);
std::string narrow(std::u16string_view s);

struct ScriptBox {
    ScriptHeap heap;
    ScriptEngine engine;
    ScriptValue global = SCRIPT_NONE;
    ScriptStack scope {heap};
    ScriptCompileError compile_error;
    ScriptError run_error;

    ScriptBox();
    ~ScriptBox();

    // Compile status as negative compile code, else the run status.
    int run(const std::string& text, ScriptValue* result = nullptr);

    // The text of a global variable (quoted for strings), or "<status N>".
    std::string get(const std::string& name);

    // " name=value" for each name, then " liveK=count" for each value kind.
    std::string globals_and_live(const std::vector<std::string>& names);

    // A value as text, integers, numbers and booleans after "i:", "n:" and "b:".
    std::string text_of(ScriptValue v);
};

// How a run of source ends: status, error line and detail, steps, the result,
// the named globals and the live values of each kind. loops: how often loops
// of the program ran in register form; functions: how often calls did.
std::string run_summary(const std::string& source, bool direct, uint64_t max_steps,
    const std::vector<std::string>& names, int32_t max_depth = 400, size_t* loops = nullptr,
    size_t* functions = nullptr);

} // namespace quil::test
