// The script test harness.
#include "testsupport/script/script_harness.h"

#include <stdexcept>

namespace quil::test {

// Each byte becomes one code unit with no decoding, so only ASCII text comes through unchanged.
std::u16string u(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::string narrow(std::u16string_view s)
{
    std::string o;
    for (char16_t c : s)
        o += c < 128 ? char(c) : '?';
    return o;
}

ScriptBox::ScriptBox()
{
    // Without its globals no script of a test can run: the test fails at once.
    if (int32_t st = engine.init_globals(heap, global, nullptr))
        throw std::runtime_error("script globals: status " + std::to_string(st));
    scope.push(global, true);
}

ScriptBox::~ScriptBox()
{
    scope.release_all();
    heap.release(global);
}

// The same scope and global serve every call on one box, so a later script works on the globals an
// earlier one left. A compile error returns before the engine is reached and leaves run_error as
// it was.
int ScriptBox::run(const std::string& text, ScriptValue* result)
{
    ScriptProgramRef p = ScriptProgram::make();
    bool ok = compile_script(ScriptText(u(text)), *p, compile_error);
    if (!ok)
        return -compile_error.code;
    return engine.run(heap, *p, scope, global, nullptr, result, run_error);
}

std::string ScriptBox::get(const std::string& name)
{
    ScriptObject* g = heap.object_at(global).object;
    MemberRef r;
    ScriptStatus st;
    g->resolve_member(st, MemberName::from_text(ScriptText(u(name))), r, false);
    if (!st.ok())
        return "<status " + std::to_string(st.code()) + ">";
    // Starts as none, so that the release below is skipped when the lookup yields no value.
    ScriptValue v = SCRIPT_NONE;
    g->get_value(st, r, heap, v, SV_ANY);
    if (!st.ok())
        return "<status " + std::to_string(st.code()) + ">";
    // The text is taken while v is still held; the release comes after it.
    std::string out = text_of(v);
    if (v != SCRIPT_NONE)
        heap.release(v);
    return out;
}

std::string ScriptBox::globals_and_live(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += " " + n + "=" + get(n);
    // Counted after the names are read: get releases each value it fetched, so reading the globals
    // does not raise these counts.
    for (int32_t kind : {SV_BOOLEAN, SV_NUMBER, SV_OBJECT, SV_INTEGER, SV_STRING})
        out += " live" + std::to_string(kind) + "=" + std::to_string(heap.live_count(kind));
    return out;
}

std::string ScriptBox::text_of(ScriptValue v)
{
    if (value_kind(v) == SV_UNDEFINED)
        return "undefined";
    ScriptText t;
    int s = heap.to_text(v, t, true);
    if (s)
        return "<text " + std::to_string(s) + ">";
    // The prefix keeps kinds apart whose text can look the same: an integer 1 gives "i:1", a
    // number 1 gives "n:1".
    std::string prefix;
    if (value_kind(v) == SV_INTEGER)
        prefix = "i:";
    if (value_kind(v) == SV_NUMBER)
        prefix = "n:";
    if (value_kind(v) == SV_BOOLEAN)
        prefix = "b:";
    return prefix + narrow(t.view());
}

// Takes the run through start, execute and finish_run itself, instead of ScriptBox::run, to set
// the limits and read the step count. When compiling fails it returns early and leaves loops and
// functions unwritten.
std::string run_summary(const std::string& source, bool direct, uint64_t max_steps,
    const std::vector<std::string>& names, int32_t max_depth, size_t* loops, size_t* functions)
{
    ScriptBox box;
    box.engine.set_direct_path(direct);
    box.engine.limits().max_steps = max_steps;
    box.engine.limits().max_depth = max_depth;
    ScriptProgramRef p = ScriptProgram::make();
    if (!compile_script(ScriptText(u(source)), *p, box.compile_error))
        return "compile " + std::to_string(box.compile_error.code);
    std::string out;
    {
        // The run ends with this block, before globals_and_live counts the live values below.
        ScriptRun run(box.heap);
        int st = box.engine.start(run, box.scope, *p, box.global, nullptr);
        if (!st) {
            bool finished = false;
            box.engine.execute(run, finished);
        } else {
            // A failed start skips execute but still goes through finish_run, so both ways end in
            // the same summary line.
            run.status = st;
        }
        // Copied before finish_run is handed the run.
        uint64_t steps = run.steps;
        ScriptValue result = SCRIPT_NONE;
        ScriptError err;
        box.engine.finish_run(run, err, &result);
        out = "status " + std::to_string(err.status) + " line " + std::to_string(err.line)
            + " detail " + narrow(err.detail.view()) + " steps " + std::to_string(steps)
            + " result " + (result == SCRIPT_NONE ? std::string("none") : box.text_of(result));
        // The box does not own the result, so it is released here, after its text is taken and
        // before the live values are counted.
        if (result != SCRIPT_NONE && value_kind(result) <= SV_STRING)
            box.heap.release(result);
    }
    if (loops)
        *loops = compiled_loop_entries(*p);
    if (functions)
        *functions = compiled_function_entries(*p);
    return out + box.globals_and_live(names);
}

} // namespace quil::test
