// setTimeout, setInterval and their clearing, over a timer service.
#include "script/script_timers.h"

#include "script/script_engine.h"

namespace quil {

// Turns script calls into timers of the bound service and runs their code text through the host
// when they fire. call_method starts a timer and records its id, kind and text in m_entries; the
// service later calls fire, which finds the entry by id. Clearing goes through remove, while
// rebinding and destruction go through stop_all, so the service is told to stop before entries are
// dropped. Destruction during a run sets the flag m_ended points to, which tells the fire still on
// the stack to return.
ScriptTimerObject::~ScriptTimerObject()
{
    if (m_ended)
        *m_ended = true;
    stop_all();
}

void ScriptTimerObject::stop_all()
{
    if (m_service)
        for (auto& e : m_entries)
            m_service->stop(e.id);
    m_entries.clear();
}

void ScriptTimerObject::bind(ScriptTimerService* service, ScriptTimerHost* host)
{
    // The recorded ids belong to the old service, so they are stopped before m_service changes.
    stop_all();
    m_service = service;
    m_host = host;
}

void ScriptTimerObject::remove(int32_t id, bool one_shot)
{
    // Id and kind must both match: with a repeating timer 5, remove(5, true) finds nothing and the
    // timer goes on. An unknown id is ignored.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id && (m_entries[i].one_shot != 0) == one_shot) {
            if (m_service)
                m_service->stop(id);
            m_entries.erase(m_entries.begin() + long(i));
            return;
        }
}

void ScriptTimerObject::fire(int32_t id)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id != id)
            continue;
        // Copied because the run may erase the entry or move the vector's storage.
        ScriptText code = m_entries[i].code;
        bool one_shot = m_entries[i].one_shot != 0;
        // The code may end the page, and this object with it: then nothing
        // of it is touched again.
        bool ended = false;
        // Runs can nest, so the outer call's flag is kept; the destructor sets just the innermost
        // one, and each ended level passes it outward.
        bool* outer = m_ended;
        m_ended = &ended;
        bool ok = m_host && m_host->run_text(code);
        if (ended) {
            if (outer)
                *outer = true;
            return;
        }
        m_ended = outer;
        // The run may have cleared or added timers: find the entry again.
        if (one_shot || !ok)
            remove(id, one_shot);
        return;
    }
}

ScriptStatus& ScriptTimerObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool)
{
    // The range test needs the atoms of all four methods to lie between these two.
    int32_t a = name.is_index() ? 0 : name.atom_number();
    return answer_member_atom(
        st, this, name, ref, a >= ATOM_SET_TIMEOUT && a <= ATOM_CLEAR_INTERVAL);
}

ScriptStatus& ScriptTimerObject::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    ScriptHeap& heap = stack.heap();
    st.clear();
    if (ref.index != -1 || !m_service) {
        st.set(SS_BAD_MEMBER);
        return st;
    }
    // Gives the caller its own reference, to be released even when a later step fails.
    auto arg = [&](int32_t i, ScriptValue& v) -> int32_t {
        v = SCRIPT_NONE;
        int32_t s = heap.copy_value(stack.argument(argc, i), v);
        if (!s)
            s = heap.fetch_value_member(v);
        return s;
    };
    int32_t atom = int32_t(ref.atom);
    if (atom == ATOM_SET_TIMEOUT || atom == ATOM_SET_INTERVAL) {
        if (argc != 2) {
            st.set(SS_BAD_PARAM_COUNT);
            return st;
        }
        ScriptValue a = SCRIPT_NONE, b = SCRIPT_NONE; // b is let go also when a fails
        ScriptText code;
        int32_t delay = 0;
        int32_t s = arg(0, a);
        if (!s)
            s = heap.to_text(a, code);
        if (!s)
            s = arg(1, b);
        if (!s)
            s = heap.to_integer(b, delay);
        // Kinds 0 to 4 live in counted pools; atoms (6) and undefined (7) have no entry to
        // release.
        if (a != SCRIPT_NONE && value_kind(a) <= SV_STRING)
            heap.release(a);
        if (b != SCRIPT_NONE && value_kind(b) <= SV_STRING)
            heap.release(b);
        if (s) {
            st.set(s);
            return st;
        }
        bool once = atom == ATOM_SET_TIMEOUT;
        int32_t id = -1;
        bool started = once ? m_service->start_once(delay, *this, id)
                            : m_service->start_repeating(delay, *this, id);
        if (!started) {
            st.set(SS_NO_RESOURCES);
            return st;
        }
        m_entries.push_back({id, once ? 1 : 0, code});
        ScriptValue v;
        s = heap.new_integer(id, v);
        if (!s)
            heap.move_value(v, result);
        st.set(s);
        return st;
    }
    if (atom == ATOM_CLEAR_TIMEOUT || atom == ATOM_CLEAR_INTERVAL) {
        if (argc != 1) {
            st.set(SS_BAD_PARAM_COUNT);
            return st;
        }
        ScriptValue a;
        int32_t id = 0;
        int32_t s = arg(0, a);
        if (!s)
            s = heap.to_integer(a, id);
        if (a != SCRIPT_NONE && value_kind(a) <= SV_STRING)
            heap.release(a);
        if (s) {
            st.set(s);
            return st;
        }
        remove(id, atom == ATOM_CLEAR_TIMEOUT);
        return st;
    }
    st.set(SS_INVALID_TYPE);
    return st;
}

} // namespace quil
