// PageScriptContext: the script context of one reader window's pages. It
// binds the engine's globals on the session's script heap to the window's
// frame (the global object), keeps the scope chain its pages' code runs in
// (the page's form registry, then the window as the innermost scope) and
// runs code there, each run held to the engine's step and depth bounds as
// page scripts are. It also keeps the pages' timers (setTimeout and
// setInterval and their clearing), which run on the window's timer table.
// The browser frame embeds one; start attaches it, close releases it.
//
// User-interface thread only; the windows of one session share its heap.
#pragma once

#include "core/thread/window_timers.h"
#include "core/util/weak_ref.h"
#include "script/property_object.h"
#include "script/script_engine.h"
#include "script/script_timers.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quil {

// The script timers of a window's pages over the window's timer table. Each
// timer gets an id of its own from the event loop, so that any number of
// them share the window with its other timers (whose ids are their
// handlers' addresses).
class WindowScriptTimers : public ScriptTimerService, public TimerHandler {
public:
    explicit WindowScriptTimers(WindowTimers& timers)
        : m_timers(timers)
    {
    }
    ~WindowScriptTimers() override;
    WindowScriptTimers(const WindowScriptTimers&) = delete;
    WindowScriptTimers& operator=(const WindowScriptTimers&) = delete;

    bool start_once(int32_t delay_ms, Callback& callback, int32_t& id) override
    {
        return start(delay_ms, callback, id, false);
    }
    bool start_repeating(int32_t interval_ms, Callback& callback, int32_t& id) override
    {
        return start(interval_ms, callback, id, true);
    }
    void stop(int32_t id) override;
    void on_timer(WindowTimers& timers, TimerId id) override;
    size_t running() const { return m_running.size(); }

private:
    bool start(int32_t interval_ms, Callback& callback, int32_t& id, bool repeating);

    WindowTimers& m_timers;
    std::vector<std::pair<int32_t, Callback*>> m_running;
};

class PageScriptContext {
public:
    PageScriptContext() = default;
    ~PageScriptContext()
    {
        m_alive.kill();
        release();
    }
    PageScriptContext(const PageScriptContext&) = delete;
    PageScriptContext& operator=(const PageScriptContext&) = delete;

    // The engine's globals made on the heap with window as the global
    // object, which is also the innermost scope (names no scope knows are
    // created in the window); the forms, when given, are the scope outside
    // it. Status 0, or the engine's.
    int32_t attach(ScriptEngine& engine, ScriptHeap& heap, PropertyObject& window,
        ScriptObject* forms = nullptr);
    // The pages' timers run on the window's timer table, their code through
    // host. Status 0, or the heap's when the window cannot take the timer
    // names.
    int32_t bind_timers(WindowTimers& timers, ScriptTimerHost& host);
    // Stops the pages' timers.
    void clear_timers() { m_timers.stop_all(); }
    size_t pending_timers() const { return m_timers.pending(); }
    // Gives up the timers, the global object and the heap.
    void release();
    // A global scope made anew on the same window, heap and timers: what
    // the scripts of a closed document left in the window (their variables,
    // functions and timers) is gone, the engine's globals and the timer
    // names are there again. Status 0 (also when not attached), or that of
    // attach or bind_timers, after which the context is released.
    int32_t renew();
    bool is_attached() const { return m_heap != nullptr; }
    // Weak references to the context read null once it is gone.
    WeakRefList& alive() { return m_alive; }

    ScriptEngine* engine() const { return m_engine; }
    ScriptHeap* heap() const { return m_heap; }
    ScriptValue global() const { return m_global; }
    const ScriptStack& scope() const { return m_scope; }

    // Runs code in the window's scope with the window as `this`: status 0
    // when it ran, 11 when it did not compile, the engine's on failure.
    int32_t run_code(const ScriptText& code, ScriptError& error);
    // Runs code (a script of the page) in the window's scope, then calls
    // the script function of that name it left there with the arguments
    // (values of the heap; the caller keeps its references). Neither step
    // shows an error to the user: the status says what happened. Status 0,
    // 11 when the code did not compile, 3 when the code ended the context
    // (its window closed, or its scope could not be made again) before the
    // call, the engine's otherwise.
    int32_t call_page_function(const ScriptText& code, const ScriptText& name,
        const ScriptValue* arguments, int32_t count, ScriptValue* result);
    // Stores the value as the window's member of that name (SCRIPT_NONE:
    // no value). Status 0, or the object's.
    int32_t set_window_member(const ScriptText& name, ScriptValue value);

private:
    ScriptEngine* m_engine = nullptr;
    ScriptHeap* m_heap = nullptr;
    PropertyObject* m_window = nullptr;
    ScriptObject* m_forms = nullptr;
    // What bind_timers was given, for renew.
    WindowTimers* m_window_timers = nullptr;
    ScriptTimerHost* m_timer_host = nullptr;
    ScriptValue m_global = SCRIPT_NONE;
    ScriptStack m_scope;
    std::unique_ptr<WindowScriptTimers> m_timer_service;
    ScriptTimerObject m_timers;
    // What a run holds to know whether the context (and the frame that
    // holds it) outlived the run: a page's code may close its window.
    WeakRefList m_alive;
};

} // namespace quil
