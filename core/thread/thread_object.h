// ThreadObject: every named worker thread of the program starts through it.
// Result sense: the thread operations return false on success and true on
// failure.
#pragma once

#include "platform/sys/sync_objects.h"

#include <cstdint>

namespace quil {

using SysHandle = platform::SysHandle;

class ThreadObject {
public:
    using Procedure = uint32_t (*)(void* parameter);

    explicit ThreadObject(Procedure proc = nullptr, void* parameter = nullptr);
    ThreadObject(const ThreadObject&) = delete;
    ThreadObject& operator=(const ThreadObject&) = delete;
    // Closes the handle; the thread itself goes on.
    virtual ~ThreadObject();

    void reset();
    // For worker classes derived from ThreadObject: the object is the parameter.
    void bind_self(Procedure proc);

    // A named thread starts suspended, gets its priority, then resumes; an
    // unnamed one runs at once and gets its priority after. False on success.
    bool start(const char* name, int priority);
    bool resume();
    bool suspend();
    // Only a thread that has not begun can be stopped from outside.
    bool terminate(uint32_t exit_code);
    // True while the exit code reads STILL_ACTIVE (259), and also when there
    // is no handle or the code cannot be read.
    bool is_running() const;
    // True when the priority was set.
    bool set_priority(int priority);
    bool exit_code(uint32_t* code) const;

    SysHandle handle() const { return m_handle; }
    uint32_t thread_id() const { return m_thread_id; }
    Procedure procedure() const { return m_procedure; }
    void* parameter() const { return m_parameter; }
    void close();

private:
    SysHandle m_handle = nullptr;
    uint32_t m_thread_id = 0xFFFFFFFFu;
    Procedure m_procedure = nullptr;
    void* m_parameter = nullptr;
};

} // namespace quil
