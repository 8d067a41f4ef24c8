// Page scripts: the script objects of a page's embedded objects (its form
// controls) run their scripts when the page is shown. The frame calls the
// formatter's run_page_scripts with a PageScriptCallback; PageScriptRunner
// is the callback that runs each object's script in the page's script box
// (the engine, the heap and the scope whose global is the window host
// object) with the object as `this`.
//
// Page scripts are outside input: each run is held to the engine's step and
// depth bounds (a bound even when the engine was given none), a script that
// fails ends with the engine's status and the next one still runs, and the
// page stays as it was laid out. Which script an object runs is the frame's
// to say (PageScriptSource), since the controls live above the layout
// engine. User-interface thread; a script may close the page or the frame,
// which run_page_scripts notices.
#pragma once

#include "script/script_engine.h"

#include <cstdint>

namespace quil {

class PageFormatter;

class PageScriptCallback {
public:
    // The object is held for the call.
    virtual void run_page_script(PageFormatter& formatter, ScriptObject& object, int32_t value) = 0;

protected:
    virtual ~PageScriptCallback() = default;
};

// The script an object of the page runs.
class PageScriptSource {
public:
    // The code the object runs for the value; false when it has none.
    virtual bool page_script(ScriptObject& object, int32_t value, ScriptText& code) = 0;

protected:
    virtual ~PageScriptSource() = default;
};

class PageScriptRunner : public PageScriptCallback {
public:
    // scope: the page's scope chain (the window host object outermost).
    PageScriptRunner(
        ScriptEngine& engine, ScriptHeap& heap, const ScriptStack& scope, PageScriptSource& source)
        : m_engine(engine)
        , m_heap(heap)
        , m_scope(scope)
        , m_source(source)
    {
    }

    // The scripts of the formatter's current page; the status of the first
    // that failed, 0 when none did.
    int32_t run(PageFormatter& formatter, int32_t value);
    void run_page_script(PageFormatter& formatter, ScriptObject& object, int32_t value) override;

    // Scripts run and scripts that failed since the runner was made.
    uint32_t run_count() const { return m_runs; }
    uint32_t failure_count() const { return m_failures; }
    // The status of the last script that ran (11 when it did not compile).
    int32_t last_status() const { return m_last_status; }
    int32_t first_failure() const { return m_first_failure; }
    const ScriptError& last_error() const { return m_error; }

private:
    int32_t run_code(const ScriptText& code, ScriptObject& object);

    ScriptEngine& m_engine;
    ScriptHeap& m_heap;
    const ScriptStack& m_scope;
    PageScriptSource& m_source;
    uint32_t m_runs = 0, m_failures = 0;
    int32_t m_last_status = 0, m_first_failure = 0;
    ScriptError m_error;
};

} // namespace quil
