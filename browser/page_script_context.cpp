// PageScriptContext: binding a window's script globals and running code in
// its scope.
#include "browser/page_script_context.h"

#include "script/script_compiler.h"

namespace quil {

int32_t PageScriptContext::attach(ScriptEngine& engine, ScriptHeap& heap, ScriptObject& window)
{
    release();
    m_engine = &engine;
    m_heap = &heap;
    m_window = &window;
    m_scope.set_heap(heap);
    int32_t status = engine.init_globals(heap, m_global, &window);
    if (!status)
        status = m_scope.push(m_global, true);
    if (status)
        release();
    return status;
}

void PageScriptContext::release()
{
    m_scope.release_all();
    if (m_heap && m_global != SCRIPT_NONE)
        m_heap->release(m_global);
    m_global = SCRIPT_NONE;
    m_heap = nullptr;
    m_engine = nullptr;
    m_window = nullptr;
}

int32_t PageScriptContext::run_code(const ScriptText& code, ScriptError& error)
{
    error = ScriptError();
    if (!m_heap)
        return SS_MEMBER_UNKNOWN;
    ScriptProgramRef program = ScriptProgram::make();
    if (!program)
        return SS_NO_MEMORY;
    ScriptCompileError compile_error;
    if (!compile_script(code, *program, compile_error)) {
        error.status = SS_CANNOT_PARSE;
        error.line = compile_error.line;
        return SS_CANNOT_PARSE;
    }
    const ScriptBoundedLimits bounded(m_engine->limits());
    return m_engine->run(*m_heap, *program, m_scope, m_global, nullptr, nullptr, error);
}

namespace {

// Keeps the engine's error reporter away while a run reports its status
// to its caller instead.
class QuietRuns {
public:
    explicit QuietRuns(ScriptEngine& engine)
        : m_engine(engine)
        , m_reporter(engine.reporter())
    {
        engine.set_reporter(nullptr);
    }
    ~QuietRuns() { m_engine.set_reporter(m_reporter); }
    QuietRuns(const QuietRuns&) = delete;
    QuietRuns& operator=(const QuietRuns&) = delete;

private:
    ScriptEngine& m_engine;
    ScriptErrorReporter* m_reporter;
};

} // namespace

int32_t PageScriptContext::call_page_function(const ScriptText& code, const ScriptText& name,
    const ScriptValue* arguments, int32_t count, ScriptValue* result)
{
    if (!m_heap)
        return SS_MEMBER_UNKNOWN;
    const QuietRuns quiet(*m_engine);
    ScriptError error;
    int32_t status = run_code(code, error);
    if (status)
        return status;
    const ScriptBoundedLimits bounded(m_engine->limits());
    return m_engine->call_function(
        *m_heap, m_scope, name, m_global, arguments, count, result, error);
}

int32_t PageScriptContext::set_window_member(const ScriptText& name, ScriptValue value)
{
    if (!m_heap || !m_window)
        return SS_MEMBER_UNKNOWN;
    ScriptStatus st;
    MemberRef ref;
    m_window->resolve_member(st, MemberName::from_text(name), ref, true);
    if (!st.ok())
        return st.code();
    m_window->set_value(st, ref, *m_heap, value);
    return st.code();
}

} // namespace quil
