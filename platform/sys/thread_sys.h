// Threads for the program's thread layer. A thread is a counted handle that
// becomes signalled when its procedure returns and then holds its exit code
// (STILL_ACTIVE until then). Threads may be created suspended and get their
// name and priority before their first instruction. Operating-system
// threads are kept parked for a while after a thread ends and reused, so
// short-lived workers start cheaply.
#pragma once

#include "platform/sys/sync_objects.h"

#include <cstdint>

namespace quil::platform {

using ThreadProc = uint32_t (*)(void*);

constexpr uint32_t STILL_ACTIVE = 259;

// Thread priorities in the system's numbering (mapped to nice values, best
// effort: raising above normal usually needs privileges and is then ignored).
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Null on failure. 'name' (may be null) is cut to 15 bytes for the system.
SysHandle thread_create(
    ThreadProc proc, void* param, const char* name, bool suspended, uint32_t* id);
// True on success. A running thread cannot be suspended here (false).
bool thread_resume(SysHandle h);
bool thread_suspend(SysHandle h);
// Only a thread that has not begun can be ended from outside; true then.
bool thread_terminate(SysHandle h, uint32_t exit_code);
bool thread_set_priority(SysHandle h, int priority);
int thread_priority(SysHandle h);
bool thread_exit_code(SysHandle h, uint32_t* code);
uint32_t thread_id_of(SysHandle h);

// The calling thread's id (any thread, including ones not made here).
uint32_t current_thread_id();
// Runs fn(arg) on the calling thread when it ends (latest first).
void add_thread_exit_hook(void (*fn)(void*), void* arg);
// Names the calling thread for the system (cut to 15 bytes).
void set_current_thread_name(const char* name);

void sleep_ms(uint32_t ms);

} // namespace quil::platform
