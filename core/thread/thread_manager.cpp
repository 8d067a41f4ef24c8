// The worker pool. A worker whose thread cannot be started goes back to the
// queue instead of holding one of the nine places, and the pool reports the
// end of the work (27) only when nothing is queued or running any more.
#include "core/thread/thread_manager.h"

#include "core/thread/locks.h"
#include "platform/sys/thread_sys.h"

#include <vector>

namespace quil {

// Worker pointers and their states sit in two parallel tables, and a second parallel pair holds
// the handles of running workers and their indexes into the first pair. wait_next drops finished
// rows, admits queued workers, starts them, then blocks until one handle signals and returns that
// worker. Each call yields at most one worker, so the owner loops until null and then reads the
// status.
int thread_priority_of(int32_t setting)
{
    switch (setting) {
    case 0:
        return platform::THREAD_PRIORITY_LOWEST;
    case 2:
        return platform::THREAD_PRIORITY_ABOVE_NORMAL;
    // Setting 1 and any value outside 0 to 2 get normal priority.
    default:
        return platform::THREAD_PRIORITY_NORMAL;
    }
}

ThreadManager::ThreadManager()
    : m_threads(51)
    , m_running_handles(31)
    , m_running_entries(31)
{
}

void ThreadManager::add_thread(ThreadObject* worker)
{
    if (!worker) {
        m_status.set_error(ERR_POOL_NULL_WORKER);
        return;
    }
    // Both tables grow together, because index i must mean the same worker in each.
    m_threads.append(worker);
    m_states.append(WORKER_QUEUED);
    if (m_threads.count() != m_states.count())
        m_status.set_error(ERR_POOL_TABLES);
}

void ThreadManager::admit()
{
    // Admitted workers count against the limit before they have started. With 7 running and 4
    // queued, the first two queued workers are admitted and two stay queued.
    uint32_t active = 0;
    for (uint32_t i = 0; i < m_threads.count(); ++i) {
        if (!m_threads.at(i)) {
            m_status.set_error(ERR_POOL_TABLES);
            return;
        }
        int32_t s = m_states.at(i);
        if (s == WORKER_RUNNING || s == WORKER_ADMITTED)
            ++active;
    }
    for (uint32_t i = 0; i < m_threads.count() && active < POOL_LIMIT; ++i)
        if (m_states.at(i) == WORKER_QUEUED) {
            m_states.at(i) = WORKER_ADMITTED;
            ++active;
        }
}

void ThreadManager::remove_finished()
{
    for (uint32_t i = 0; i < m_threads.count();) {
        if (m_states.at(i) != WORKER_FINISHED) {
            ++i;
            continue;
        }
        // The next row slides into place i, so i does not advance. Stored indexes above i drop by
        // one to keep pointing at their workers: with running entries 0, 2, 3, removing row 1
        // leaves 0, 1, 2.
        m_threads.remove(i);
        m_states.remove(i);
        for (uint32_t k = 0; k < m_running_entries.count(); ++k)
            if (m_running_entries.at(k) > int32_t(i))
                --m_running_entries.at(k);
    }
}

ThreadObject* ThreadManager::wait_next()
{
    // The worker returned last time is still in the tables as finished, and its owner may have
    // freed it, so its row goes first.
    remove_finished();
    admit();
    if (!start_admitted(true))
        return nullptr;
    if (m_running_handles.count() == 0) {
        bool queued = false;
        for (uint32_t i = 0; i < m_states.count() && !queued; ++i)
            queued = m_states.at(i) == WORKER_QUEUED;
        m_status.set_error(queued ? ERR_POOL_START : ERR_POOL_IDLE);
        return nullptr;
    }
    return wait_running();
}

bool ThreadManager::start_admitted(bool fill_places)
{
    if (m_threads.count() != m_states.count()) {
        m_status.set_error(ERR_POOL_TABLES);
        return false;
    }
    // Places left by workers that could not start go to the next queued
    // workers not tried yet in this call.
    std::vector<char> tried(m_threads.count(), 0);
    // Each further pass needs at least one untried worker, so the loop ends. With 10 queued, 9
    // admitted and one of those failing, 8 are running, and the tenth is tried in a second pass.
    for (;;) {
        bool failed = false;
        for (uint32_t i = 0; i < m_threads.count(); ++i) {
            ThreadObject* t = m_threads.at(i);
            if (!t) {
                m_status.set_error(ERR_POOL_TABLES);
                return false;
            }
            if (m_states.at(i) != WORKER_ADMITTED)
                continue;
            tried[i] = 1;
            // start returns true on failure. Its priority argument of 0 leaves the priority alone;
            // the pool's own setting is applied just after.
            if (t->start("ThreadManager", 0)) {
                // Back to the queue: tried again on the next call, without
                // keeping one of the places meanwhile.
                m_states.at(i) = WORKER_QUEUED;
                failed = true;
                continue;
            }
            t->set_priority(thread_priority_of(m_priority));
            m_running_handles.append(t->handle());
            m_running_entries.append(int32_t(i));
            if (m_running_handles.count() != m_running_entries.count()) {
                m_status.set_error(ERR_POOL_TABLES);
                return false;
            }
            m_states.at(i) = WORKER_RUNNING;
        }
        if (!failed || !fill_places)
            return true;
        // After a full pass no worker is left merely admitted, so the running handles alone give
        // the places taken.
        uint32_t active = m_running_handles.count();
        bool admitted = false;
        for (uint32_t i = 0; i < m_threads.count() && active < POOL_LIMIT; ++i)
            if (m_states.at(i) == WORKER_QUEUED && !tried[i]) {
                m_states.at(i) = WORKER_ADMITTED;
                ++active;
                admitted = true;
            }
        if (!admitted)
            return true;
    }
}

ThreadObject* ThreadManager::wait_running()
{
    int32_t k = wait_for_any(m_running_handles, -1);
    if (k < 0) {
        m_status.set_error(ERR_POOL_WAIT);
        return nullptr;
    }
    if (uint32_t(k) >= m_running_entries.count()) {
        m_status.set_error(ERR_POOL_TABLES);
        return nullptr;
    }
    // k is a position among the running handles; the entry at the same position leads to the
    // worker's row.
    int32_t index = m_running_entries.at(uint32_t(k));
    if (index < 0 || uint32_t(index) >= m_threads.count()) {
        m_status.set_error(ERR_POOL_TABLES);
        return nullptr;
    }
    ThreadObject* done = m_threads.at(uint32_t(index));
    // Closing the worker's handle makes the copy in the running table stale, so slot k leaves both
    // running tables before the next wait.
    done->close();
    m_states.at(uint32_t(index)) = WORKER_FINISHED;
    m_running_handles.remove(uint32_t(k));
    m_running_entries.remove(uint32_t(k));
    return done;
}

} // namespace quil
