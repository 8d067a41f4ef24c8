// RunnableCall: a worker runs a function on the user-interface thread and
// waits for its result. The worker posts message 0x401 to a hidden window
// of class "InfiniteSleep" made on the user-interface thread, and a
// low-priority "Runnable" sleeper thread stands for the pending call: it
// ends, carrying the result, once the function has run there.
// Result sense: create_window, call, post and wait return false on success.
#pragma once

#include "core/thread/locks.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace quil {

class RunnableCall {
public:
    using Function = uint32_t (*)(RunnableCall* call, void* argument);

    static constexpr uint32_t MESSAGE = 0x401; // WM_USER + 1
    static constexpr const char* CLASS_NAME = "InfiniteSleep";

    RunnableCall() = default;
    RunnableCall(const RunnableCall&) = delete;
    RunnableCall& operator=(const RunnableCall&) = delete;
    ~RunnableCall() { shutdown(); }

    // On the user-interface thread, once per process (the class can be
    // registered only once).
    bool create_window(void* module_instance);
    // post, then wait. Callers on several workers take turns.
    bool call(Function function, void* argument, uint32_t* result, int32_t timeout_ms);
    bool post(Function function, void* argument);
    // A time-out leaves the call pending for the next post or shutdown.
    bool wait(uint32_t* result, int32_t timeout_ms);
    // Releases a call that will never run, waits for the sleeper and
    // destroys the window.
    void shutdown();

    platform::WindowHandle window() const { return m_window; }

private:
    struct Pending;
    static intptr_t window_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    static uint32_t sleeper_proc(void* pending);
    void collect_sleeper();

    ThreadObject* m_sleeper = nullptr;
    platform::WindowHandle m_window = nullptr;
    std::shared_ptr<Pending> m_pending;
    std::mutex m_turn; // one call() at a time
};

} // namespace quil
