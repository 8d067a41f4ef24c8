// PageScriptContext: the script context of one reader window's pages. It
// binds the engine's globals on the session's script heap to the window's
// frame (the global object), keeps the scope chain its pages' code runs in
// and runs code there, each run held to the engine's step and
// depth bounds as page scripts are. The browser frame embeds one; start
// attaches it, close releases it.
//
// User-interface thread only; the windows of one session share its heap.
#pragma once

#include "script/script_engine.h"

#include <cstdint>

namespace quil {

class PageScriptContext {
public:
    PageScriptContext() = default;
    ~PageScriptContext() { release(); }
    PageScriptContext(const PageScriptContext&) = delete;
    PageScriptContext& operator=(const PageScriptContext&) = delete;

    // The engine's globals made on the heap with window as the global
    // object, which is also the innermost scope (names no scope knows are
    // created in the window). Status 0, or the engine's.
    int32_t attach(ScriptEngine& engine, ScriptHeap& heap, ScriptObject& window);
    // Gives up the global object and the heap.
    void release();
    bool is_attached() const { return m_heap != nullptr; }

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
    // 11 when the code did not compile, the engine's otherwise.
    int32_t call_page_function(const ScriptText& code, const ScriptText& name,
        const ScriptValue* arguments, int32_t count, ScriptValue* result);
    // Stores the value as the window's member of that name (SCRIPT_NONE:
    // no value). Status 0, or the object's.
    int32_t set_window_member(const ScriptText& name, ScriptValue value);

private:
    ScriptEngine* m_engine = nullptr;
    ScriptHeap* m_heap = nullptr;
    ScriptObject* m_window = nullptr;
    ScriptValue m_global = SCRIPT_NONE;
    ScriptStack m_scope;
};

} // namespace quil
