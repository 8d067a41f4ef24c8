// The timer table of a window over the event loop's window timers.
#include "core/thread/window_timers.h"

#include "platform/loop/event_loop.h"

namespace quil {

// Pairs each system timer of a window with a record in a table, looked up by timer id. The start
// functions fill a record and pass it to add, which starts the timer before storing the record. A
// timer message enters through on_timer, which finds the record and calls its handler. A one-shot
// record stays in the table, marked killed, until stop erases it or the table goes away.
WindowTimers::WindowTimers(platform::WindowHandle window)
    : m_window(window)
{
}

WindowTimers::~WindowTimers()
{
    // Timers still running would otherwise keep ticking for a gone table.
    for (uint32_t i = 0; i < m_timers.count(); ++i)
        if (!m_timers[i].killed)
            kill_timer(m_timers[i]);
    m_timers.clear();
    m_weak_refs.kill();
}

bool WindowTimers::set_timer(TimerRecord& record)
{
    // A record without an id of its own takes its handler's address.
    const uintptr_t wanted = record.timer_id ? uintptr_t(record.timer_id)
                                             : reinterpret_cast<uintptr_t>(record.handler);
    uintptr_t id = platform::set_timer(m_window, wanted, record.interval, nullptr);
    // On failure this stores 0 in the record, and add then leaves the table and the client's id
    // unchanged.
    record.timer_id = TimerId(id);
    return id != 0;
}

bool WindowTimers::kill_timer(TimerRecord& record)
{
    platform::kill_timer(m_window, uintptr_t(record.timer_id));
    record.killed = 1;
    return true;
}

bool WindowTimers::add(TimerRecord& record, TimerId& id)
{
    if (!set_timer(record))
        return false;
    if (m_timers.append(record) < 0) {
        // Without a record no message could reach the handler, so the timer just started is
        // stopped again.
        kill_timer(record);
        return false;
    }
    id = record.timer_id;
    return true;
}

bool WindowTimers::start_once(
    TimerHandler* handler, uint32_t interval_ms, TimerId& id, bool stop_previous)
{
    if (stop_previous && id != NO_TIMER)
        stop(id);
    TimerRecord record;
    record.handler = handler;
    record.repeating = 0;
    record.interval = interval_ms;
    return add(record, id);
}

bool WindowTimers::start_repeating(TimerHandler* handler, uint32_t interval_ms, TimerId& id)
{
    // The client's previous timer goes first, since the same handler gets the same id again and
    // find returns only the first match.
    if (id != NO_TIMER)
        stop(id);
    TimerRecord record;
    record.handler = handler;
    record.repeating = 1;
    record.interval = interval_ms;
    return add(record, id);
}

bool WindowTimers::start_with_id(
    TimerHandler* handler, TimerId id, uint32_t interval_ms, bool repeating)
{
    // A fired one-shot still counts as present, so its id can be used again only after stop has
    // erased the record.
    if (id <= 0 || find(id) >= 0)
        return false;
    TimerRecord record;
    record.timer_id = id;
    record.handler = handler;
    record.repeating = repeating ? 1 : 0;
    record.interval = interval_ms;
    TimerId started = NO_TIMER;
    return add(record, started);
}

int32_t WindowTimers::find(TimerId id) const
{
    for (uint32_t i = 0; i < m_timers.count(); ++i)
        if (m_timers[i].timer_id == id)
            return int32_t(i);
    return -1;
}

void WindowTimers::stop(TimerId& id)
{
    if (id == NO_TIMER)
        return;
    int32_t i = find(id);
    // An id without a record keeps its value; only a successful stop sets it to NO_TIMER.
    if (i < 0)
        return;
    TimerRecord& r = m_timers[uint32_t(i)];
    if (!r.killed)
        kill_timer(r);
    m_timers.erase(uint32_t(i), 1);
    id = NO_TIMER;
}

void WindowTimers::on_timer(TimerId id)
{
    int32_t i = find(id);
    // A tick that arrives after stop has erased its record ends here.
    if (i < 0)
        return;
    TimerRecord& r = m_timers[uint32_t(i)];
    // Killing comes before the handler call. A handler that restarts its timer gets the same id,
    // so a kill afterwards would stop the new timer.
    if (!r.repeating && !r.killed)
        kill_timer(r);
    // The handler may stop its timer, so the record is not touched after.
    TimerHandler* handler = r.handler;
    if (handler)
        handler->on_timer(*this, id);
}

bool WindowTimers::any_active() const
{
    for (uint32_t i = 0; i < m_timers.count(); ++i)
        if (!m_timers[i].killed)
            return true;
    return false;
}

TimerId WindowTimers::free_id() const
{
    // Killed records count as taken too. Ids 4 and 9 give 0; ids 0, 4 and 9 give 10.
    if (find(0) < 0)
        return 0;
    TimerId largest = 0;
    for (uint32_t i = 0; i < m_timers.count(); ++i)
        if (m_timers[i].timer_id > largest)
            largest = m_timers[i].timer_id;
    return largest + 1;
}

} // namespace quil
