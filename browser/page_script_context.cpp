// PageScriptContext: binding a window's script globals and running code in
// its scope.
#include "browser/page_script_context.h"

#include "platform/loop/event_loop.h"
#include "script/script_atoms.h"
#include "script/script_compiler.h"

#include <new>

namespace quil {

WindowScriptTimers::~WindowScriptTimers()
{
    for (auto& [id, callback] : m_running) {
        TimerId stopped = id;
        m_timers.stop(stopped);
    }
}

bool WindowScriptTimers::start(int32_t interval_ms, Callback& callback, int32_t& id, bool repeating)
{
    const uintptr_t chosen = platform::allocate_timer_id();
    if (!chosen)
        return false;
    // A zero or negative interval is asked for as 0, while 250 stays 250. Cast without this test,
    // -5 would become 4294967291.
    const uint32_t interval = interval_ms > 0 ? uint32_t(interval_ms) : 0;
    try {
        // Room for the new entry is made before the timer starts, so the emplace_back below has no
        // need to allocate and cannot leave a timer running that the list doesn't know.
        m_running.reserve(m_running.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!m_timers.start_with_id(this, TimerId(chosen), interval, repeating))
        return false;
    id = int32_t(chosen);
    // Only the callback's address is kept, so the callback has to outlive this entry.
    m_running.emplace_back(id, &callback);
    return true;
}

// Only ids found in the list reach m_timers, so an unknown id does nothing.
void WindowScriptTimers::stop(int32_t id)
{
    for (size_t i = 0; i < m_running.size(); ++i)
        if (m_running[i].first == id) {
            m_running.erase(m_running.begin() + std::ptrdiff_t(i));
            TimerId stopped = id;
            m_timers.stop(stopped);
            return;
        }
}

void WindowScriptTimers::on_timer(WindowTimers&, TimerId id)
{
    for (auto& [own, callback] : m_running)
        if (own == id) {
            // The callback may stop this timer or start others: nothing
            // of the list is touched after it.
            callback->fire(own);
            return;
        }
}

// Any earlier binding is dropped first, so this can be called again. The engine, heap, window and
// forms are kept as pointers and must outlive the binding; forms may be null. A nonzero status
// means failure.
int32_t PageScriptContext::attach(
    ScriptEngine& engine, ScriptHeap& heap, PropertyObject& window, ScriptObject* forms)
{
    release();
    m_engine = &engine;
    m_heap = &heap;
    m_window = &window;
    m_forms = forms;
    m_scope.set_heap(heap);
    int32_t status = engine.init_globals(heap, m_global, &window);
    if (!status && forms)
        status = m_scope.push_object(forms);
    if (!status)
        status = m_scope.push(m_global, true);
    // The members were set before the steps that can fail, so release() can undo whatever part was
    // done.
    if (status)
        release();
    return status;
}

// Needs a successful attach() first, since the method references are made on its heap.
int32_t PageScriptContext::bind_timers(WindowTimers& timers, ScriptTimerHost& host)
{
    if (!m_heap)
        return SS_MEMBER_UNKNOWN;
    // m_timers must let go of the old service before the reset below destroys it.
    m_timers.bind(nullptr, nullptr);
    m_window_timers = &timers;
    m_timer_host = &host;
    m_timer_service.reset(new (std::nothrow) WindowScriptTimers(timers));
    if (!m_timer_service)
        return SS_NO_MEMORY;
    m_timers.bind(m_timer_service.get(), &host);
    // The four names are the window's, each a reference to the timer
    // object's method.
    for (int32_t atom :
        {ATOM_SET_TIMEOUT, ATOM_CLEAR_TIMEOUT, ATOM_SET_INTERVAL, ATOM_CLEAR_INTERVAL}) {
        ScriptStatus st;
        MemberRef method;
        m_timers.resolve_member(st, MemberName::from_atom(atom), method, false);
        ScriptValue value = SCRIPT_NONE;
        int32_t status = st.ok() ? m_heap->new_object_ref(method, value) : st.code();
        if (status)
            return status;
        status = set_window_member(ScriptText(script_atom_name(atom)), value);
        // The window member has been set or refused by now, so the reference made here is given up
        // in both cases, ahead of the status check.
        m_heap->release(value);
        if (status)
            return status;
    }
    return SS_OK;
}

void PageScriptContext::release()
{
    // Unbinding comes before the reset, which destroys the service and thereby stops its running
    // timers.
    m_timers.bind(nullptr, nullptr);
    m_timer_service.reset();
    m_scope.release_all();
    if (m_heap) {
        if (m_global != SCRIPT_NONE)
            m_heap->release(m_global);
        // Values a script kept of the timer methods go dead with them.
        m_heap->forget_object(&m_timers);
    }
    m_global = SCRIPT_NONE;
    // A null m_heap marks the context as detached: the other methods test it, and a second
    // release() skips the heap work.
    m_heap = nullptr;
    m_engine = nullptr;
    m_window = nullptr;
    m_forms = nullptr;
    m_window_timers = nullptr;
    m_timer_host = nullptr;
}

int32_t PageScriptContext::renew()
{
    if (!m_heap)
        return SS_OK;
    // Copies are taken because release() clears the members that attach() and bind_timers() need
    // again.
    ScriptEngine& engine = *m_engine;
    ScriptHeap& heap = *m_heap;
    PropertyObject& window = *m_window;
    ScriptObject* forms = m_forms;
    WindowTimers* timers = m_window_timers;
    ScriptTimerHost* host = m_timer_host;
    release();
    window.clear_members();
    int32_t status = attach(engine, heap, window, forms);
    if (!status && timers && host)
        status = bind_timers(*timers, *host);
    // If only the timers failed, attach() has already succeeded, so this takes the whole binding
    // down.
    if (status)
        release();
    // What the closed document's scripts built that only holds itself (a
    // closure kept in an object of its own scope) goes now, not never.
    (void)heap.collect_cycles();
    return status;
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
    // The limits object lives until the return, so it spans the run but not the compile above.
    const ScriptBoundedLimits bounded(m_engine->limits());
    return m_engine->run(*m_heap, *program, m_scope, m_global, nullptr, nullptr, error);
}

namespace {

// Keeps the engine's error reporter away while a run reports its status
// to its caller instead.
class QuietRuns {
public:
    // The initializers save the current reporter before the body clears it; a null one is restored
    // as null.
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

// The code runs first so that a function it defines can be found by name: code defining f, then a
// call with name f.
int32_t PageScriptContext::call_page_function(const ScriptText& code, const ScriptText& name,
    const ScriptValue* arguments, int32_t count, ScriptValue* result)
{
    if (!m_heap)
        return SS_MEMBER_UNKNOWN;
    const QuietRuns quiet(*m_engine);
    ScriptError error;
    const WeakRef alive(&m_alive);
    int32_t status = run_code(code, error);
    // The code just run may have destroyed or released this context. The weak reference is tested
    // first because reading m_heap is valid only while the object exists.
    if (!alive || !m_heap)
        return SS_OBJECT_UNKNOWN;
    if (status)
        return status;
    // The limits object inside run_code() ended with that call, so the function call gets its own.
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
