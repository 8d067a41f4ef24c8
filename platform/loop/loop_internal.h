// Internal to platform/loop: the message queue of a thread and the window
// table entries that point at it.
#pragma once

#include "platform/loop/event_loop.h"
#include "platform/sys/sync_spin.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quil::platform {

struct MessageQueue;

struct SentMessage {
    WindowHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    intptr_t result = 0;
    bool done = false; // under sender->lock
    std::shared_ptr<MessageQueue> sender;
};

struct LoopTimer {
    WindowHandle window;
    uintptr_t id;
    uint32_t interval;
    int64_t due;
    TimerProc proc;
    uint64_t order; // ties between equal due times go by age
};

struct MessageQueue : std::enable_shared_from_this<MessageQueue> {
    explicit MessageQueue(uint32_t tid)
        : thread_id(tid)
    {
    }
    ~MessageQueue();

    const uint32_t thread_id;
    SpinThenBlockMutex lock;
    std::condition_variable_any cv;
    std::deque<Message> posted;
    // Posted messages the owner has already moved out of 'posted' in one go;
    // they come before everything in 'posted'. Owner thread only, no lock.
    std::deque<Message> taken;
    std::atomic<uint32_t> sent_pending {0};
    std::deque<SentMessage*> sent;
    std::vector<LoopTimer> timers;
    uint64_t timer_order = 0;
    uintptr_t next_thread_timer = 1;
    bool quit = false;
    int quit_code = 0;
    bool dead = false;
    int sleeping = 0; // owner blocked on cv
    // Counts notices, for the owner's spin; on a cache line of its own so the
    // spinning owner does not slow down the posters' lock.
    alignas(64) std::atomic<uint64_t> arrivals {0};
    char arrivals_pad[64 - sizeof(std::atomic<uint64_t>)] = {};
    int pump_waiters = 0; // owner blocked in msg_wait_for_multiple
    SysHandle input_event = nullptr;
    int wake_fd = -1;
    void (*wake_fn)(void*) = nullptr;
    void* wake_arg = nullptr;
    bool wake_armed = true;

    // Under lock: tell the owner something arrived; returns whether the
    // outside-loop notice must be sent once the lock is released.
    bool notify_locked();
    // Without lock: the outside-loop notice.
    void send_wake();
};

// The calling thread's queue, made on first use.
MessageQueue& current_queue();
std::shared_ptr<MessageQueue> current_queue_ref();
std::shared_ptr<MessageQueue> queue_of_thread(uint32_t tid);
void for_each_queue(void (*fn)(MessageQueue&));

// Window table look-ups (platform/loop/window.cpp).
std::shared_ptr<MessageQueue> window_queue(WindowHandle window);
// The same through the calling thread's last look-up (no table lock while no
// window went since). Returns a reference held by that cache.
const std::shared_ptr<MessageQueue>& window_queue_cached(WindowHandle window);
// The window's procedure when the window belongs to that thread, else null.
WindowProc window_proc_for_thread(WindowHandle window, uint32_t tid);
// Under no lock: destroys every window of the thread (thread end).
void destroy_thread_windows(uint32_t tid);

} // namespace quil::platform
