// The event loop: one message queue per thread, created on first use, with
// posted and sent messages, the quit flag, and timers on the loop clock
// (the steady clock, or a fake clock in tests). An outside main loop can
// drive a thread's queue: it is told when input arrives (a file descriptor
// or a callback) and asks when the next timer is due.
#pragma once

#include "platform/loop/messages.h"
#include "platform/loop/window.h"
#include "platform/sys/sync_objects.h"

#include <atomic>
#include <cstdint>

namespace quil::platform {

struct Message {
    WindowHandle window = nullptr;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    uint32_t time = 0; // loop clock, milliseconds
};

constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;

// A null window posts to the calling thread's queue as a thread message.
bool post_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
bool post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Runs the window procedure on the window's thread and returns its result;
// while waiting the caller handles messages sent to itself. 0 when the
// window is gone or its thread ended.
intptr_t send_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void post_quit_message(int exit_code);

// Message filter: window null = any; min = max = 0 = any number.
// 1 for a message, 0 for WM_QUIT, -1 on error.
int get_message(Message& out, WindowHandle window, uint32_t min, uint32_t max);
bool peek_message(Message& out, WindowHandle window, uint32_t min, uint32_t max, uint32_t remove);
intptr_t dispatch_message(const Message& msg);
// Whether a key is held down as of the key messages the calling thread has
// dispatched (the keyboard state of the message being handled).
bool is_key_down(uint32_t virtual_key);
// Blocks until the calling thread's queue has something to handle.
void wait_message();
// Like wait_multiple (any), but also returns WAIT_OBJECT_0 + n as soon as
// the calling thread has a message to handle. n must be below 64.
uint32_t msg_wait_for_multiple(const SysHandle* handles, size_t n, uint32_t timeout_ms);
// True when the calling thread's queue has something to handle.
bool queue_has_input();

using TimerProc = void (*)(WindowHandle window, uint32_t message, uintptr_t id, uint32_t time);
constexpr uint32_t USER_TIMER_MINIMUM = 10;
// A window timer (the window must belong to the calling thread) keeps the
// given id and replaces an earlier timer with the same id; a thread timer
// (null window) gets a new id unless 'id' names an existing one. 0 on failure.
uintptr_t set_timer(WindowHandle window, uintptr_t id, uint32_t interval_ms, TimerProc proc);
bool kill_timer(WindowHandle window, uintptr_t id);
// A window timer id of its own for a client that shares a window's timers
// with others. The ids count up from 1 and stay below 0x10000, where no
// object lives (the lowest pages are never mapped), so they equal neither
// each other nor the ids that take an object's address (window timer
// tables); 0 once all are handed out.
uintptr_t allocate_timer_id();
// Milliseconds until the calling thread's next timer is due (0 when one is
// due now), -1 without timers.
int64_t next_timer_due_ms();

// Integration with an outside main loop (calling thread's queue). The
// descriptor becomes readable and the callback runs (on the posting thread)
// once when input arrives; rearm_queue_wake makes them fire again.
int queue_wake_fd();
void set_queue_wake_callback(void (*fn)(void*), void* arg);
void rearm_queue_wake();

// The loop clock.
class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual int64_t now_ms() = 0;
};
// Null restores the steady clock.
void set_loop_clock(LoopClock* clock);
int64_t loop_now_ms();
// Call after a fake clock moved, so that waiting loops look at their timers.
void loop_clock_changed();

class FakeClock : public LoopClock {
public:
    explicit FakeClock(int64_t start = 0)
        : m_now(start)
    {
    }
    int64_t now_ms() override;
    void advance(int64_t ms);

private:
    std::atomic<int64_t> m_now;
};

} // namespace quil::platform
