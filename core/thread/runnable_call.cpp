// Calls on the user-interface thread. The function's result travels in the
// pending record, not in the sleeper's exit code, so a result of 259 (the
// "still active" code) is an ordinary result and no thread is ever
// terminated to carry it.
#include "core/thread/runnable_call.h"

#include "platform/loop/event_loop.h"
#include "platform/sys/thread_sys.h"

namespace quil {

struct RunnableCall::Pending {
    Pending() { done.create(nullptr, nullptr); }
    Event done;
    std::mutex lock;
    bool has_result = false;
    uint32_t result = 0;
};

uint32_t RunnableCall::sleeper_proc(void* p)
{
    auto* pending = static_cast<Pending*>(p);
    pending->done.wait(-1);
    std::lock_guard lk(pending->lock);
    return pending->result;
}

intptr_t RunnableCall::window_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* call = platform::bound_window_object<RunnableCall>(window, message, lparam);
    if (call && message == platform::WM_CREATE) {
        call->m_window = window;
    } else if (message == MESSAGE) {
        auto function = reinterpret_cast<Function>(wparam);
        std::shared_ptr<Pending> pending = call ? call->m_pending : nullptr;
        if (call && function && pending) {
            uint32_t r = function(call, reinterpret_cast<void*>(lparam));
            {
                std::lock_guard lk(pending->lock);
                pending->result = r;
                pending->has_result = true;
            }
            pending->done.set();
        }
    }
    return platform::def_window_proc(window, message, wparam, lparam);
}

bool RunnableCall::create_window(void* module_instance)
{
    (void)module_instance;
    shutdown();
    platform::WindowClass cls;
    cls.name = CLASS_NAME;
    cls.proc = window_proc;
    cls.style = 0;
    cls.background = platform::BLACK_BRUSH;
    if (!platform::register_class(cls))
        return true;
    platform::create_window(CLASS_NAME, "", platform::WS_DISABLED, 0, 0, 0, 0, nullptr, this);
    return m_window == nullptr;
}

void RunnableCall::collect_sleeper()
{
    if (!m_sleeper)
        return;
    wait_for_handle(m_sleeper->handle(), -1);
    m_sleeper->close();
    delete m_sleeper;
    m_sleeper = nullptr;
    m_pending.reset();
}

bool RunnableCall::post(Function function, void* argument)
{
    if (!m_window)
        return true;
    collect_sleeper();
    auto pending = std::make_shared<Pending>();
    auto* sleeper = new ThreadObject(sleeper_proc, pending.get());
    m_pending = pending;
    if (sleeper->start("Runnable", platform::THREAD_PRIORITY_LOWEST)) {
        delete sleeper;
        m_pending.reset();
        return true;
    }
    m_sleeper = sleeper;
    if (!platform::post_message(m_window, MESSAGE, reinterpret_cast<uintptr_t>(function),
            reinterpret_cast<intptr_t>(argument))) {
        pending->done.set(); // the call will never run: let the sleeper go
        collect_sleeper();
        return true;
    }
    return false;
}

bool RunnableCall::wait(uint32_t* result, int32_t timeout_ms)
{
    if (!m_sleeper)
        return true;
    if (!wait_for_handle(m_sleeper->handle(), timeout_ms))
        return true;
    bool ok;
    {
        std::lock_guard lk(m_pending->lock);
        ok = m_pending->has_result;
        if (ok && result)
            *result = m_pending->result;
    }
    collect_sleeper();
    return !ok;
}

bool RunnableCall::call(Function function, void* argument, uint32_t* result, int32_t timeout_ms)
{
    std::lock_guard turn(m_turn);
    if (post(function, argument))
        return true;
    return wait(result, timeout_ms);
}

void RunnableCall::shutdown()
{
    if (m_window) {
        // Queued calls go with the window; their sleeper is released below.
        // The window forgets this object first, in case it outlives us
        // (shut down from a thread that cannot destroy it).
        platform::unbind_window_object(m_window);
        platform::destroy_window(m_window);
        m_window = nullptr;
    }
    if (m_pending)
        m_pending->done.set();
    collect_sleeper();
}

} // namespace quil
