// The walk over a page's script objects and the runner of their scripts.
#include "layout/page_scripts.h"

#include "core/util/weak_ref.h"
#include "layout/page_formatter.h"

namespace quil {

// ---- the formatter's walk ----

void PageFormatter::run_page_scripts(PageScriptCallback& callback, int32_t value)
{
    LaidOutPage* page = nullptr;
    if (!find_laid_out_page(m_current_offset, page, MOVE_NONE))
        return;
    WeakRef alive(&m_weak_refs);
    const uint32_t offset = m_current_offset;
    const PageRecord* record = page->source;
    const uint32_t entries = page->flow.entry_count();
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() != FLOW_OBJECT)
            continue;
        // Both holds outlive the call, whatever the script does to the page.
        Ref<InlineObject> object = c.object_item()->object;
        ScriptObject* script = object ? object->script_object() : nullptr;
        if (!script)
            continue;
        Ref<Counted> hold(script->counted_host());
        callback.run_page_script(*this, *script, value);
        if (!alive)
            return; // the formatter went with its frame
        // A page laid out again holds other entries: the walk ends with it.
        if (m_current_offset != offset || page->source != record || !page->built
            || page->flow.entry_count() != entries)
            return;
    }
}

// ---- the runner ----

int32_t PageScriptRunner::run(PageFormatter& formatter, int32_t value)
{
    const uint32_t failures = m_failures;
    m_first_failure = 0;
    formatter.run_page_scripts(*this, value);
    return m_failures == failures ? 0 : m_first_failure;
}

void PageScriptRunner::run_page_script(PageFormatter&, ScriptObject& object, int32_t value)
{
    ScriptText code;
    if (!m_source.page_script(object, value, code) || code.is_empty())
        return;
    ++m_runs;
    m_last_status = run_code(code, object);
    if (m_last_status == SS_OK)
        return;
    ++m_failures;
    if (m_first_failure == 0)
        m_first_failure = m_last_status;
}

int32_t PageScriptRunner::run_code(const ScriptText& code, ScriptObject& object)
{
    m_error = ScriptError();
    ScriptProgramRef program = ScriptProgram::make();
    if (!program)
        return SS_NO_MEMORY;
    ScriptCompileError compile_error;
    if (!compile_script(code, *program, compile_error)) {
        m_error.status = SS_CANNOT_PARSE;
        m_error.line = compile_error.line;
        return SS_CANNOT_PARSE;
    }
    ScriptValue self = SCRIPT_NONE;
    if (int32_t st = m_heap.new_object(&object, self))
        return st;
    int32_t st = 0;
    {
        const ScriptBoundedLimits bounded(m_engine.limits());
        st = m_engine.run(m_heap, *program, m_scope, self, nullptr, nullptr, m_error);
    }
    m_heap.release(self);
    return st;
}

} // namespace quil
