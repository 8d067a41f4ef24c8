// WindowTimers: the timer table of a window. It starts system timers on the
// window for handler objects (the handler's address is the timer id, so a
// handler has one timer per window), keeps one record per timer, and hands
// each timer message of the window to the handler that owns the timer.
// A client keeps its timer id in a variable of its own; -1 means no timer.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/util/weak_ref.h"
#include "platform/loop/window.h"

#include <cstdint>

namespace quil {

class WindowTimers;

using TimerId = intptr_t;
inline constexpr TimerId NO_TIMER = -1;

class TimerHandler {
public:
    virtual void on_timer(WindowTimers& timers, TimerId id) = 0;

protected:
    virtual ~TimerHandler() = default;
};

struct TimerRecord {
    TimerId timer_id = 0; // as the system returned it
    TimerHandler* handler = nullptr;
    int32_t repeating = 0; // 0 fires once
    uint32_t interval = 0; // milliseconds
    int32_t killed = 0;
};

class WindowTimers {
public:
    explicit WindowTimers(platform::WindowHandle window = nullptr);
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;
    ~WindowTimers();

    void attach_window(platform::WindowHandle window) { m_window = window; }
    platform::WindowHandle window() const { return m_window; }

    // Primitives: start the record's system timer (true when it started,
    // the id stored in the record) and stop it (marks it killed; always true).
    bool set_timer(TimerRecord& record);
    bool kill_timer(TimerRecord& record);

    bool start_once(TimerHandler* handler, uint32_t interval_ms, TimerId& id, bool stop_previous);
    bool start_repeating(TimerHandler* handler, uint32_t interval_ms, TimerId& id);
    // A timer under an id the caller chose (one from
    // platform::allocate_timer_id), for a handler that runs several timers
    // on the window at once; false when it could not start.
    bool start_with_id(TimerHandler* handler, TimerId id, uint32_t interval_ms, bool repeating);
    void stop(TimerId& id);
    // Called by the window for each of its timer messages.
    void on_timer(TimerId id);
    bool add(TimerRecord& record, TimerId& id);
    bool any_active() const;
    uint32_t count() const { return m_timers.count(); }
    TimerId free_id() const;

    void set_state(uint32_t state)
    {
        if (m_state != state)
            m_state = state;
    }
    uint32_t state() const { return m_state; }
    WeakRefList& weak_refs() { return m_weak_refs; }

private:
    int32_t find(TimerId id) const;

    WeakRefList m_weak_refs;
    ChunkArray<TimerRecord> m_timers;
    uint32_t m_state = 0;
    platform::WindowHandle m_window;
};

} // namespace quil
