// ThreadManager: runs a queue of prepared worker threads with at most nine
// admitted or running at once, and hands each finished worker back to its
// owner. The owner adds its workers, then calls wait_next until it returns
// null: error 27 means all the work is done, any other error is a fault.
// The pool does not own the workers; the caller frees what it gets back.
#pragma once

#include "core/text/error_state.h"
#include "core/text/grow_array.h"
#include "core/thread/thread_object.h"

#include <cstdint>

namespace quil {

inline constexpr int32_t ERR_POOL_IDLE = 27; // nothing queued or running
inline constexpr int32_t ERR_POOL_TABLES = 61; // the tables disagree
inline constexpr int32_t ERR_POOL_NULL_WORKER = 62; // a null worker was added
inline constexpr int32_t ERR_POOL_WAIT = 63; // the wait failed
inline constexpr int32_t ERR_POOL_START = 64; // workers queued, none could start

inline constexpr int32_t WORKER_ADMITTED = 0;
inline constexpr int32_t WORKER_QUEUED = 1;
inline constexpr int32_t WORKER_RUNNING = 2;
inline constexpr int32_t WORKER_FINISHED = 3;

inline constexpr uint32_t POOL_LIMIT = 9;

// Pool priority setting (0 low, 1 normal, 2 high) to thread priority.
int thread_priority_of(int32_t setting);

class ThreadManager {
public:
    ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;
    virtual ~ThreadManager() = default;

    virtual ThreadObject* wait_next();
    virtual void admit();

    void add_thread(ThreadObject* worker);
    void remove_finished();

    void set_priority(int32_t setting) { m_priority = setting; }
    int32_t priority() const { return m_priority; }
    ErrorState& status() { return m_status; }
    const ErrorState& status() const { return m_status; }
    uint32_t count() const { return m_threads.count(); }
    int32_t state_at(uint32_t i) const { return m_states.at(i); }
    uint32_t running_count() const { return m_running_handles.count(); }

protected:
    // The pieces of wait_next, for pools that schedule otherwise.
    ThreadObject* thread_at(uint32_t i) const { return m_threads.at(i); }
    void set_state_at(uint32_t i, int32_t state) { m_states.at(i) = state; }
    // Starts every admitted worker; one that cannot start goes back to the
    // queue. With fill_places, queued workers not tried yet take the places
    // those leave. False (error set) when the tables disagree.
    bool start_admitted(bool fill_places);
    // Waits for one running worker to end, marks it finished and returns it
    // (null and error 63 or 61 on failure). Needs a running worker.
    ThreadObject* wait_running();

private:
    ErrorState m_status;
    GrowArray<ThreadObject*> m_threads;
    GrowArray<int32_t> m_states;
    GrowArray<SysHandle> m_running_handles;
    GrowArray<int32_t> m_running_entries;
    int32_t m_priority = 1;
};

} // namespace quil
