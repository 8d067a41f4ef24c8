// Message queues, sent messages, timers and the loop clock.
#include "platform/loop/loop_internal.h"
#include "platform/sys/clock_sys.h"
#include "platform/sys/sync_spin.h"
#include "platform/sys/thread_sys.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <map>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quil::platform {

namespace {

// The table of live queues by thread id. Its lock guards the map alone, and the functions here
// release it before they take a queue's own lock, so the two are not held together.
struct Queues {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<MessageQueue>> by_thread;
};

Queues& queues()
{
    static Queues* q = new Queues; // queues may be reached during process exit
    return *q;
}

// Null means the steady system clock. The clock is not owned here, so it must outlive its use by
// the loop.
std::atomic<LoopClock*> g_clock {nullptr};

// A plain pointer: thread-local objects with destructors may be gone by the
// time the thread's exit hooks run. The queue table holds the reference.
thread_local MessageQueue* t_queue = nullptr;

// A wake-up copied out of the queue under its lock and sent after the lock is released. The
// callback is foreign code that may call back into this queue, which would deadlock if the lock
// were still held.
struct Wake {
    int fd = -1;
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    bool fire = false;
    void send() const
    {
        if (!fire)
            return;
        if (fd >= 0) {
            uint64_t one = 1;
            // The result can be ignored: on a non-blocking eventfd the write fails when the
            // counter is full, and the descriptor is readable then anyway.
            [[maybe_unused]] ssize_t r = write(fd, &one, sizeof one);
        }
        if (fn)
            fn(arg);
    }
};

// Call this with q.lock held, then unlock, then send the result. Dropping the result would lose
// the wake-up, since notify_locked has already disarmed it.
Wake notify(MessageQueue& q)
{
    Wake w;
    if (q.notify_locked()) {
        w.fd = q.wake_fd;
        w.fn = q.wake_fn;
        w.arg = q.wake_arg;
        w.fire = true;
    }
    return w;
}

// Both limits at zero mean no filter at all; otherwise both ends are included. So 0 and 0 pass any
// message, while 0 and 5 pass only 0 to 5.
bool in_range(uint32_t m, uint32_t min, uint32_t max)
{
    return (min == 0 && max == 0) || (m >= min && m <= max);
}

// Under q.lock: the earliest due time of the queue's timers, -1 when none.
int64_t next_due_locked(const MessageQueue& q)
{
    int64_t due = -1;
    for (const LoopTimer& t : q.timers)
        if (due < 0 || t.due < due)
            due = t.due;
    return due;
}

// Under q.lock. Message filters play no part here, and a timer counts only once it is due.
bool has_input_locked(const MessageQueue& q, int64_t now)
{
    if (!q.sent.empty() || !q.taken.empty() || !q.posted.empty() || q.quit)
        return true;
    int64_t due = next_due_locked(q);
    return due >= 0 && due <= now;
}

// The message lives on the sender's stack and may vanish as soon as the sender sees done. The
// sender's queue is therefore copied out first, and the message is not touched after its lock is
// released.
void complete(SentMessage* s)
{
    auto sender = s->sender;
    std::lock_guard lk(sender->lock);
    s->done = true;
    sender->cv.notify_all();
}

// Runs the messages other threads have sent here, on the owning thread. Each is taken off the list
// before the lock is dropped, so a window procedure that gets back in here cannot run it a second
// time.
void process_sent(MessageQueue& q)
{
    std::unique_lock lk(q.lock);
    while (!q.sent.empty()) {
        SentMessage* s = q.sent.front();
        q.sent.pop_front();
        // This counter follows the length of the sent list, so that get_message can test it
        // without the lock.
        q.sent_pending.fetch_sub(1, std::memory_order_relaxed);
        // The window procedure runs without the lock, since it may post, send or set timers on
        // this same queue.
        lk.unlock();
        s->result = call_window_proc(s->window, s->message, s->wparam, s->lparam);
        complete(s);
        lk.lock();
    }
}

// Under q.lock: the next message that passes the filter.
bool take_locked(MessageQueue& q, Message& out, WindowHandle filter, uint32_t min, uint32_t max,
    bool remove, int64_t now)
{
    if (remove && !filter && min == 0 && max == 0 && q.taken.empty() && !q.posted.empty())
        q.taken.swap(q.posted); // the owner takes the whole batch at once
    // What is in taken is older than what is in posted, so this order of search keeps messages
    // first in, first out.
    for (auto* list : {&q.taken, &q.posted})
        for (auto it = list->begin(); it != list->end(); ++it)
            if ((!filter || it->window == filter) && in_range(it->message, min, max)) {
                out = *it;
                if (remove)
                    list->erase(it);
                return true;
            }
    // Quit is a flag and not a queued message, so it comes out only when no posted message passes
    // the filter. Several quit requests merge into one, with the last exit code.
    if (q.quit && in_range(WM_QUIT, min, max)) {
        out = Message {nullptr, WM_QUIT, uintptr_t(intptr_t(q.quit_code)), 0, uint32_t(now)};
        if (remove)
            q.quit = false;
        return true;
    }
    if (!in_range(WM_TIMER, min, max))
        return false;
    // Timers come last. The one due first wins, and among equals the one created first.
    LoopTimer* best = nullptr;
    for (LoopTimer& t : q.timers)
        if (t.due <= now && (!filter || t.window == filter)
            && (!best || t.due < best->due || (t.due == best->due && t.order < best->order)))
            best = &t;
    if (!best)
        return false;
    out = Message {
        best->window, WM_TIMER, best->id, reinterpret_cast<intptr_t>(best->proc), uint32_t(now)};
    // The next tick counts from now, not from the old due time: with an interval of 10, a tick due
    // at 100 but taken at 135 is next due at 145. A peek without removal leaves the timer due.
    if (remove)
        best->due = now + best->interval; // one pending tick at most, as the system does
    return true;
}

bool fake_clock()
{
    return g_clock.load() != nullptr;
}

// Under lock: sleeps until notified or the next timer is due. A producer
// that keeps posting usually delivers within the short spin, so the owner
// then returns without a system call on either side.
void sleep_locked(MessageQueue& q, std::unique_lock<SpinThenBlockMutex>& lk)
{
    // The count is read before unlocking, so an arrival during the spin changes it. It is compared
    // again under the lock, because a message may come between the end of the spin and the
    // locking. The caller must look at the queue again after the return, as waking promises
    // nothing.
    uint64_t seen = q.arrivals.load(std::memory_order_acquire);
    lk.unlock();
    bool arrived = spin_until([&] { return q.arrivals.load(std::memory_order_acquire) != seen; });
    lk.lock();
    if (arrived || q.arrivals.load() != seen)
        return;
    int64_t due = next_due_locked(q);
    ++q.sleeping;
    // Real time does not move a fake clock, so a timeout would be meaningless. The wait then ends
    // through a notification, which FakeClock::advance sends.
    if (due < 0 || fake_clock())
        q.cv.wait(lk);
    else
        q.cv.wait_for(lk, std::chrono::milliseconds(std::max<int64_t>(0, due - loop_now_ms())));
    --q.sleeping;
}

void queue_thread_end(void*)
{
    if (!t_queue)
        return;
    // This reference keeps the queue alive after the table entry, which may be the last other one,
    // is erased below.
    std::shared_ptr<MessageQueue> q = t_queue->shared_from_this();
    // Windows go first, while the queue still works, and messages already sent to them are then
    // handled.
    destroy_thread_windows(q->thread_id);
    process_sent(*q);
    std::deque<SentMessage*> orphans;
    {
        std::lock_guard lk(q->lock);
        // The flag is set and the sent list emptied under one lock. Senders test the flag under
        // the same lock, so none can add a message that would never be answered.
        q->dead = true;
        orphans.swap(q->sent);
        q->sent_pending = 0;
        q->posted.clear();
        q->taken.clear();
        q->timers.clear();
    }
    // These messages are not run, but their senders are waiting and must be released. They get the
    // initial result of 0. The lock is free by now, as complete takes the sender's.
    for (SentMessage* s : orphans)
        complete(s);
    {
        std::lock_guard lk(queues().lock);
        queues().by_thread.erase(q->thread_id);
    }
    t_queue = nullptr;
}

// Returns false when there is no queue or its thread has ended; the message is then dropped.
bool post_to(const std::shared_ptr<MessageQueue>& q, const Message& m)
{
    if (!q)
        return false;
    std::unique_lock lk(q->lock);
    if (q->dead)
        return false;
    q->posted.push_back(m);
    Wake w = notify(*q);
    lk.unlock();
    w.send();
    return true;
}

} // namespace

MessageQueue::~MessageQueue()
{
    close_handle(input_event);
    if (wake_fd >= 0)
        close(wake_fd);
}

// Call with the lock held. Each kind of waiter is signalled only if there is one, which saves
// system calls while the owner is busy. A true result obliges the caller to send the wake-up after
// unlocking.
bool MessageQueue::notify_locked()
{
    arrivals.fetch_add(1, std::memory_order_release);
    if (sleeping)
        cv.notify_all();
    if (pump_waiters)
        event_set(input_event);
    // One wake-up is sent for a whole burst: the first message disarms it, and later ones stay
    // silent until rearm_queue_wake.
    if (wake_armed && (wake_fd >= 0 || wake_fn)) {
        wake_armed = false;
        return true;
    }
    return false;
}

// A thread gets its queue on first use. The event is created before the queue enters the table, so
// other threads find it complete, and the exit hook later takes the queue out again.
std::shared_ptr<MessageQueue> current_queue_ref()
{
    if (!t_queue) {
        uint32_t tid = current_thread_id();
        auto q = std::make_shared<MessageQueue>(tid);
        q->input_event = event_create(true, false, nullptr, nullptr);
        {
            std::lock_guard lk(queues().lock);
            queues().by_thread[tid] = q;
        }
        t_queue = q.get();
        add_thread_exit_hook(queue_thread_end, nullptr);
        return q;
    }
    return t_queue->shared_from_this();
}

MessageQueue& current_queue()
{
    if (!t_queue)
        current_queue_ref();
    return *t_queue;
}

// Null for a thread that has not used its queue yet or has ended, so posting to such a thread
// fails.
std::shared_ptr<MessageQueue> queue_of_thread(uint32_t tid)
{
    std::lock_guard lk(queues().lock);
    auto it = queues().by_thread.find(tid);
    return it == queues().by_thread.end() ? nullptr : it->second;
}

void for_each_queue(void (*fn)(MessageQueue&))
{
    // The queues are copied out, so the callback runs without the table's lock and may take queue
    // locks. The copied references keep queues alive if their threads end meanwhile.
    std::vector<std::shared_ptr<MessageQueue>> all;
    {
        std::lock_guard lk(queues().lock);
        for (auto& [tid, q] : queues().by_thread)
            all.push_back(q);
    }
    for (auto& q : all)
        fn(*q);
}

int64_t loop_now_ms()
{
    LoopClock* c = g_clock.load();
    return c ? c->now_ms() : steady_ms();
}

void set_loop_clock(LoopClock* clock)
{
    // The new clock is stored before the threads are woken, since they work out their waiting time
    // anew from it.
    g_clock.store(clock);
    loop_clock_changed();
}

void loop_clock_changed()
{
    for_each_queue([](MessageQueue& q) {
        std::unique_lock lk(q.lock);
        Wake w = notify(q);
        lk.unlock();
        w.send();
    });
}

int64_t FakeClock::now_ms()
{
    return m_now.load();
}

void FakeClock::advance(int64_t ms)
{
    // Time moves first and the wake-up follows. The other way round, a thread could wake, still
    // see the old time and go back to sleep.
    m_now.fetch_add(ms);
    loop_clock_changed();
}

bool post_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Message m {window, message, wparam, lparam, uint32_t(loop_now_ms())};
    // Without a window the message goes to the calling thread's own queue.
    if (window)
        return post_to(window_queue_cached(window), m);
    return post_to(current_queue_ref(), m);
}

bool post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Message m {nullptr, message, wparam, lparam, uint32_t(loop_now_ms())};
    return post_to(queue_of_thread(thread_id), m);
}

intptr_t send_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // An unknown window or an ended thread gives 0, which a caller cannot tell from a procedure
    // that returned 0.
    std::shared_ptr<MessageQueue> target = window_queue(window);
    if (!target)
        return 0;
    // On the window's own thread the procedure is called directly, ahead of anything queued.
    // Queueing it would make the thread wait for itself.
    if (target->thread_id == current_thread_id())
        return call_window_proc(window, message, wparam, lparam);
    std::shared_ptr<MessageQueue> me = current_queue_ref();
    // The target's queue holds only a pointer to this local variable. That works because this
    // function does not return before done is set, either by process_sent or when the target
    // thread ends.
    SentMessage s {window, message, wparam, lparam, 0, false, me};
    {
        std::unique_lock lk(target->lock);
        if (target->dead)
            return 0;
        target->sent.push_back(&s);
        target->sent_pending.fetch_add(1, std::memory_order_relaxed);
        Wake w = notify(*target);
        lk.unlock();
        w.send();
    }
    std::unique_lock lk(me->lock);
    // The flag is tested and set under this queue's lock, so completion cannot slip in between the
    // test and the wait.
    while (!s.done) {
        if (!me->sent.empty()) {
            // Messages sent to us while we wait run now, so that two threads
            // sending to each other do not lock up.
            lk.unlock();
            process_sent(*me);
            lk.lock();
            continue;
        }
        ++me->sleeping;
        me->cv.wait(lk);
        --me->sleeping;
    }
    return s.result;
}

void post_quit_message(int exit_code)
{
    MessageQueue& q = current_queue();
    std::unique_lock lk(q.lock);
    q.quit = true;
    q.quit_code = exit_code;
    Wake w = notify(q);
    lk.unlock();
    w.send();
}

// Returns -1 for a window that does not exist, 0 for WM_QUIT and 1 for other messages, so a loop
// that tests only for non-zero would keep running on -1.
int get_message(Message& out, WindowHandle window, uint32_t min, uint32_t max)
{
    if (window && !is_window(window))
        return -1;
    MessageQueue& q = current_queue();
    // Fast path: a batch taken earlier, and nothing sent meanwhile.
    if (!window && min == 0 && max == 0 && !q.taken.empty()
        && q.sent_pending.load(std::memory_order_acquire) == 0) {
        // No lock is needed, because only the owning thread changes this list.
        out = q.taken.front();
        q.taken.pop_front();
        return out.message == WM_QUIT ? 0 : 1;
    }
    for (;;) {
        std::unique_lock lk(q.lock);
        // Sent messages run before a posted one is taken. The search then starts over, as their
        // procedures may have changed the queue.
        if (!q.sent.empty()) {
            lk.unlock();
            process_sent(q);
            continue;
        }
        if (take_locked(q, out, window, min, max, true, loop_now_ms()))
            return out.message == WM_QUIT ? 0 : 1;
        sleep_locked(q, lk);
    }
}

bool peek_message(Message& out, WindowHandle window, uint32_t min, uint32_t max, uint32_t remove)
{
    MessageQueue& q = current_queue();
    // Sent messages run even when the caller only looks without removing.
    process_sent(q);
    std::lock_guard lk(q.lock);
    return take_locked(q, out, window, min, max, (remove & PM_REMOVE) != 0, loop_now_ms());
}

namespace {

// Keys held down as of the key messages this thread dispatched.
thread_local std::bitset<256> t_keys_down;

void note_key(const Message& msg)
{
    constexpr uint32_t SYS_KEY_DOWN = 0x0104, SYS_KEY_UP = 0x0105;
    // The set has 256 places, and std::bitset throws for a position beyond them.
    if (msg.wparam > 0xFF)
        return;
    if (msg.message == WM_KEYDOWN || msg.message == SYS_KEY_DOWN)
        t_keys_down.set(msg.wparam);
    else if (msg.message == WM_KEYUP || msg.message == SYS_KEY_UP)
        t_keys_down.reset(msg.wparam);
}

} // namespace

bool is_key_down(uint32_t virtual_key)
{
    return virtual_key <= 0xFF && t_keys_down.test(virtual_key);
}

intptr_t dispatch_message(const Message& msg)
{
    note_key(msg);
    if (msg.message == WM_TIMER && msg.lparam) {
        // Only a procedure that belongs to a live timer of this thread is
        // called, so a forged WM_TIMER cannot jump to an arbitrary address.
        auto proc = reinterpret_cast<TimerProc>(msg.lparam);
        // The timer is looked up under the lock but its procedure runs after release, so it can
        // call set_timer or kill_timer. A tick taken before its timer was killed finds no match
        // and is dropped.
        bool known = false;
        {
            MessageQueue& q = current_queue();
            std::lock_guard lk(q.lock);
            for (const LoopTimer& t : q.timers)
                known = known || (t.window == msg.window && t.id == msg.wparam && t.proc == proc);
        }
        if (known)
            proc(msg.window, WM_TIMER, msg.wparam, uint32_t(loop_now_ms()));
        return 0;
    }
    if (!msg.window)
        return 0;
    WindowProc proc = window_proc_for_thread(msg.window, current_thread_id());
    return proc ? proc(msg.window, msg.message, msg.wparam, msg.lparam) : 0;
}

void wait_message()
{
    MessageQueue& q = current_queue();
    std::unique_lock lk(q.lock);
    // Nothing is taken from the queue. The loop is needed because a wake-up may come without
    // input, for example when the clock changes.
    while (!has_input_locked(q, loop_now_ms()))
        sleep_locked(q, lk);
}

bool queue_has_input()
{
    MessageQueue& q = current_queue();
    std::lock_guard lk(q.lock);
    return has_input_locked(q, loop_now_ms());
}

uint32_t msg_wait_for_multiple(const SysHandle* handles, size_t n, uint32_t timeout_ms)
{
    // One place must stay free for the queue's own event, so the caller may pass at most
    // MAX_WAIT_OBJECTS - 1 handles.
    if (n >= MAX_WAIT_OBJECTS || (n && !handles))
        return WAIT_FAILED;
    MessageQueue& q = current_queue();
    const int64_t start = steady_ms();
    std::vector<SysHandle> all(handles, handles + n);
    // The queue's event comes last, so its index is n, the value that tells the caller that input
    // has arrived.
    all.push_back(q.input_event);
    for (;;) {
        uint32_t slice = timeout_ms;
        {
            std::lock_guard lk(q.lock);
            int64_t now = loop_now_ms();
            if (has_input_locked(q, now))
                return WAIT_OBJECT_0 + uint32_t(n);
            // The check for input, the count and the reset share one lock. A message posted after
            // it sees the waiter and sets the event again, so it is not lost before the wait
            // begins.
            ++q.pump_waiters;
            event_reset(q.input_event);
            int64_t due = next_due_locked(q);
            // The wait is cut to the next timer: with a timeout of 1000 and a timer due in 30, it
            // lasts 30.
            if (due >= 0 && !fake_clock())
                slice = uint32_t(std::min<int64_t>(slice, std::max<int64_t>(0, due - now)));
        }
        if (timeout_ms != INFINITE_WAIT) {
            // The caller's timeout runs on the steady clock even under a fake one. Of a timeout of
            // 100 with 70 gone, 30 are left for this round.
            int64_t left = std::max<int64_t>(0, int64_t(timeout_ms) - (steady_ms() - start));
            slice = uint32_t(std::min<int64_t>(slice, left));
        }
        uint32_t r = wait_multiple(all.data(), all.size(), false, slice);
        {
            std::lock_guard lk(q.lock);
            --q.pump_waiters;
        }
        if (r == WAIT_OBJECT_0 + n || r == WAIT_FAILED)
            return r;
        if (r != WAIT_TIMEOUT)
            return r; // one of the caller's objects
        // A timed-out round may have ended only for a timer, so the whole timeout is checked here.
        // Input that became due in the last round still wins over WAIT_TIMEOUT.
        if (timeout_ms != INFINITE_WAIT && steady_ms() - start >= int64_t(timeout_ms)) {
            std::lock_guard lk(q.lock);
            return has_input_locked(q, loop_now_ms()) ? WAIT_OBJECT_0 + uint32_t(n) : WAIT_TIMEOUT;
        }
    }
}

uintptr_t allocate_timer_id()
{
    static std::atomic<uintptr_t> next {1};
    uintptr_t id = next.fetch_add(1, std::memory_order_relaxed);
    // Ids run from 1 to 0xFFFF and are not reused when a timer ends. After that the answer is 0,
    // meaning none is left.
    return id < 0x10000 ? id : 0;
}

uintptr_t set_timer(WindowHandle window, uintptr_t id, uint32_t interval_ms, TimerProc proc)
{
    // A thread can set timers only for its own windows, since the timer is kept in the calling
    // thread's queue.
    if (window && window_thread_id(window) != current_thread_id())
        return 0;
    MessageQueue& q = current_queue();
    uint32_t interval = std::clamp<uint32_t>(interval_ms, USER_TIMER_MINIMUM, 0x7FFFFFFFu);
    std::unique_lock lk(q.lock);
    int64_t now = loop_now_ms();
    LoopTimer* found = nullptr;
    // An existing timer with the same window and id is restarted in place and keeps its rank among
    // equals. Without a window, an id that is not found is ignored and a new one is handed out.
    if (window || id)
        for (LoopTimer& t : q.timers)
            if (t.window == window && t.id == id)
                found = &t;
    if (!found) {
        uintptr_t new_id = window ? id : q.next_thread_timer++;
        q.timers.push_back(LoopTimer {window, new_id, 0, 0, nullptr, q.timer_order++});
        found = &q.timers.back();
    }
    found->interval = interval;
    found->due = now + interval;
    found->proc = proc;
    // Zero means failure to the caller, so a window timer with id 0 reports 1 instead. It is still
    // stored, and killed, under 0.
    uintptr_t result = found->id ? found->id : 1;
    // The caller owns this queue and is not asleep in it. The wake-up is for an outer loop that
    // waits on the descriptor or callback and must learn of the new due time.
    Wake w = notify(q);
    lk.unlock();
    w.send();
    return result;
}

bool kill_timer(WindowHandle window, uintptr_t id)
{
    MessageQueue& q = current_queue();
    std::lock_guard lk(q.lock);
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it)
        if (it->window == window && it->id == id) {
            // Ticks are made from the timer list when a message is fetched, so none is left
            // waiting in the queue after this.
            q.timers.erase(it);
            return true;
        }
    return false;
}

int64_t next_timer_due_ms()
{
    MessageQueue& q = current_queue();
    std::lock_guard lk(q.lock);
    int64_t due = next_due_locked(q);
    // Gives -1 for no timer and 0 for one already due, so an outer loop must tell the two apart
    // before using the value as a timeout.
    return due < 0 ? -1 : std::max<int64_t>(0, due - loop_now_ms());
}

int queue_wake_fd()
{
    MessageQueue& q = current_queue();
    std::unique_lock lk(q.lock);
    if (q.wake_fd < 0) {
        // Non-blocking, so that the read in rearm_queue_wake returns at once when nothing was
        // signalled.
        q.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        q.wake_armed = true;
        // Input that was queued before the descriptor existed has signalled nobody, so it is
        // announced now.
        if (has_input_locked(q, loop_now_ms())) {
            Wake w = notify(q);
            lk.unlock();
            w.send();
            lk.lock();
        }
    }
    return q.wake_fd;
}

// The callback runs on the thread that causes the wake-up, often not the owner, and without the
// queue's lock.
void set_queue_wake_callback(void (*fn)(void*), void* arg)
{
    MessageQueue& q = current_queue();
    std::lock_guard lk(q.lock);
    q.wake_fn = fn;
    q.wake_arg = arg;
    q.wake_armed = true;
}

void rearm_queue_wake()
{
    MessageQueue& q = current_queue();
    std::unique_lock lk(q.lock);
    // Reading sets the counter back to zero, so the descriptor stops being readable before it is
    // armed again.
    if (q.wake_fd >= 0) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = read(q.wake_fd, &v, sizeof v);
    }
    q.wake_armed = true;
    // Input left in the queue signals at once. An outer loop may therefore handle a few messages,
    // rearm and be called again for the rest.
    if (has_input_locked(q, loop_now_ms())) {
        Wake w = notify(q);
        lk.unlock();
        w.send();
    }
}

} // namespace quil::platform
