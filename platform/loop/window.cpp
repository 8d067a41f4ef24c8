// The window table: checked handles (slot and generation, so a stale handle
// is refused and never reaches freed memory), the class registry, window
// procedures and user data.
#include "platform/loop/loop_internal.h"
#include "platform/sys/thread_sys.h"

#include <atomic>
#include <map>

namespace quil::platform {

namespace {

// Maps window handles to window objects for the whole process and runs the creation and
// destruction of windows. A handle joins a slot number and a generation, and look-ups check both
// under the table lock. create_window fills a slot and then sends the creation messages;
// destroy_window sends the destroy messages, takes the children along, clears the queue and frees
// the slot last. Window procedures are called with the table lock released, so they can call back
// into these functions. Per-thread caches skip the lock for as long as the window epoch stands
// still.
struct WindowObject {
    std::string class_name;
    WindowProc proc = nullptr;
    intptr_t user_data = 0;
    uint32_t style = 0;
    WindowHandle parent = nullptr;
    uint32_t thread_id = 0;
    std::shared_ptr<MessageQueue> queue;
    bool destroying = false;
};

// The generation rises each time the slot is freed, which makes earlier handles to it fail. The
// window is null while the slot is free.
struct Slot {
    uint32_t generation = 1;
    std::shared_ptr<WindowObject> window;
};

struct Table {
    SpinThenBlockMutex lock;
    std::vector<Slot> slots;
    // Zero-based indexes of slots without a window. They are reused before the table grows, and
    // the table never shrinks.
    std::vector<uint32_t> free_slots;
    std::map<std::string, WindowClass> classes;
};

// May be null, so each user loads it once into a local and tests that.
std::atomic<WindowBackend*> g_backend {nullptr};
// Moves whenever a window goes or changes its procedure, so that per-thread
// caches of look-ups know when to look again.
std::atomic<uint64_t> g_window_epoch {1};

Table& table()
{
    static Table* t = new Table; // windows may be touched during process exit
    return *t;
}

WindowHandle make_handle(uint32_t index, uint32_t generation)
{
    // The low half is the index plus one, so slot 0 does not yield a null low half. Slot 0 at
    // generation 1 gives 0x100000001; after the window goes, the same slot gives 0x200000001.
    return reinterpret_cast<WindowHandle>((uintptr_t(generation) << 32) | (uintptr_t(index) + 1));
}

// Under table().lock.
WindowObject* find_locked(WindowHandle h)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    uint32_t index = uint32_t(v & 0xFFFFFFFFu);
    uint32_t generation = uint32_t(v >> 32);
    // The index counts from 1 here, so a value equal to the size is the last slot and 0 is
    // refused.
    if (index == 0 || index > table().slots.size())
        return nullptr;
    Slot& s = table().slots[index - 1];
    return s.generation == generation ? s.window.get() : nullptr;
}

// Returns a shared reference, which stays good after the lock is released; the bare pointer from
// find_locked holds only under the lock.
std::shared_ptr<WindowObject> find(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    uint32_t index = uint32_t(v & 0xFFFFFFFFu);
    if (!find_locked(h))
        return nullptr;
    return table().slots[index - 1].window;
}

void free_slot(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    if (!find_locked(h))
        return;
    uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(h) & 0xFFFFFFFFu);
    Slot& s = table().slots[index - 1];
    // destroy_window still holds a reference, so the object is not torn down under the table lock.
    s.window.reset();
    ++s.generation;
    g_window_epoch.fetch_add(1);
    table().free_slots.push_back(index - 1);
}

} // namespace

bool register_class(const WindowClass& cls)
{
    if (!cls.name || !*cls.name || !cls.proc)
        return false;
    std::lock_guard lk(table().lock);
    // An existing class of the same name is left as it is, and the result is then false.
    return table().classes.emplace(cls.name, cls).second;
}

bool unregister_class(const char* name)
{
    if (!name)
        return false;
    std::lock_guard lk(table().lock);
    // Windows of the class live on, since each one copied the procedure and the class name when it
    // was made.
    return table().classes.erase(name) > 0;
}

bool is_class_registered(const char* name)
{
    if (!name)
        return false;
    std::lock_guard lk(table().lock);
    return table().classes.count(name) > 0;
}

WindowHandle create_window(const char* class_name, const char* title, uint32_t style, int x, int y,
    int width, int height, WindowHandle parent, void* create_params)
{
    if (!class_name)
        return nullptr;
    auto w = std::make_shared<WindowObject>();
    WindowHandle h;
    WindowBackend* backend;
    // Fetched before the table lock is taken, because the first call on a thread builds its queue.
    w->queue = current_queue_ref();
    {
        std::lock_guard lk(table().lock);
        auto it = table().classes.find(class_name);
        if (it == table().classes.end())
            return nullptr;
        if (parent && !find_locked(parent))
            return nullptr;
        w->class_name = class_name;
        w->proc = it->second.proc;
        w->style = style;
        w->parent = parent;
        w->thread_id = current_thread_id();
        uint32_t index;
        if (!table().free_slots.empty()) {
            index = table().free_slots.back();
            table().free_slots.pop_back();
        } else {
            index = uint32_t(table().slots.size());
            table().slots.emplace_back();
        }
        // From here on the handle resolves for other threads too, although no creation message has
        // run yet.
        table().slots[index].window = w;
        h = make_handle(index, table().slots[index].generation);
    }
    backend = g_backend.load();
    // Lives on this stack frame, so the pointer passed in lparam is good only during the creation
    // messages.
    CreateStruct cs;
    cs.create_params = create_params;
    cs.parent = parent;
    cs.style = style;
    cs.x = x;
    cs.y = y;
    cs.width = width;
    cs.height = height;
    cs.class_name = class_name;
    cs.title = title;
    auto lp = reinterpret_cast<intptr_t>(&cs);
    if (backend)
        backend->window_created(h, cs);
    // WM_NCCREATE refuses with 0 and WM_CREATE with -1. A procedure that does not handle
    // WM_NCCREATE has to pass it to def_window_proc, whose 1 lets creation go on.
    if (!call_window_proc(h, WM_NCCREATE, 0, lp) || call_window_proc(h, WM_CREATE, 0, lp) == -1) {
        // A refused window goes through the full destruction, so its procedure still gets
        // WM_DESTROY and WM_NCDESTROY.
        destroy_window(h);
        return nullptr;
    }
    return h;
}

bool destroy_window(WindowHandle h)
{
    auto w = find(h);
    // Only the owning thread may destroy a window. The destroying flag stops a second pass when a
    // procedure calls this again from one of the destroy messages.
    if (!w || w->thread_id != current_thread_id() || w->destroying)
        return false;
    w->destroying = true;
    call_window_proc(h, WM_DESTROY, 0, 0);
    // The children are gathered first and destroyed after the lock is released, because
    // destroy_window takes the table lock itself and runs procedures that may change the slots.
    std::vector<WindowHandle> children;
    {
        std::lock_guard lk(table().lock);
        for (size_t i = 0; i < table().slots.size(); ++i) {
            auto& s = table().slots[i];
            if (s.window && s.window->parent == h)
                children.push_back(make_handle(uint32_t(i), s.generation));
        }
    }
    for (WindowHandle c : children)
        destroy_window(c);
    // Sent after the children have had both of their destroy messages, so a parent sees WM_DESTROY
    // before its children and WM_NCDESTROY after them.
    call_window_proc(h, WM_NCDESTROY, 0, 0);
    if (WindowBackend* backend = g_backend.load())
        backend->window_destroyed(h);
    // Messages and timers of a gone window are dropped with it.
    if (MessageQueue* q = w->queue.get()) {
        std::lock_guard lk(q->lock);
        // The taken list belongs to the queue's owner thread and has no lock; touching it is
        // allowed because the check at the top admits only that thread.
        for (auto* list : {&q->posted, &q->taken})
            for (auto it = list->begin(); it != list->end();)
                it = it->window == h ? list->erase(it) : it + 1;
        for (auto it = q->timers.begin(); it != q->timers.end();)
            it = it->window == h ? q->timers.erase(it) : it + 1;
    }
    // Comes last because the handle must still resolve for the messages and the backend call
    // above.
    free_slot(h);
    return true;
}

// Must run on the thread named by tid, since destroy_window refuses other callers. The table is
// scanned afresh for each window, as destroying one can remove others.
void destroy_thread_windows(uint32_t tid)
{
    for (;;) {
        WindowHandle top = nullptr;
        {
            std::lock_guard lk(table().lock);
            for (size_t i = 0; i < table().slots.size() && !top; ++i) {
                auto& s = table().slots[i];
                // A window whose parent is still in the table is passed over, so that a parent on
                // this thread goes first and takes its children along.
                if (s.window && s.window->thread_id == tid && !s.window->destroying
                    && !(s.window->parent && find_locked(s.window->parent)))
                    top = make_handle(uint32_t(i), s.generation);
            }
        }
        // A refusal ends the loop; otherwise the same window could be picked again and again.
        if (!top || !destroy_window(top))
            return;
    }
}

bool is_window(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    return find_locked(h) != nullptr;
}

uint32_t window_thread_id(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    return w ? w->thread_id : 0;
}

WindowHandle window_parent(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    return w ? w->parent : nullptr;
}

uint32_t window_style(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    return w ? w->style : 0;
}

std::string window_class_name(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    // Returns a copy, because the window may go as soon as the lock is released.
    return w ? w->class_name : std::string();
}

intptr_t set_window_user_data(WindowHandle h, intptr_t value)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    if (!w)
        return 0;
    intptr_t old = w->user_data;
    w->user_data = value;
    return old;
}

intptr_t window_user_data(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    return w ? w->user_data : 0;
}

WindowProc set_window_proc(WindowHandle h, WindowProc proc)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    if (!w || !proc)
        return nullptr;
    WindowProc old = w->proc;
    w->proc = proc;
    // Makes the threads drop a cached procedure, so that the next dispatch finds the new one.
    g_window_epoch.fetch_add(1);
    return old;
}

WindowProc window_proc(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    return w ? w->proc : nullptr;
}

intptr_t def_window_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        destroy_window(h);
        return 0;
    default:
        break;
    }
    WindowBackend* backend = g_backend.load();
    return backend ? backend->default_proc(h, message, wparam, lparam) : 0;
}

intptr_t call_window_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The procedure is copied out under the lock and called without it. For a window that is gone
    // the result is 0, which create_window reads as a refusal of WM_NCCREATE.
    WindowProc proc = window_proc(h);
    return proc ? proc(h, message, wparam, lparam) : 0;
}

void set_window_backend(WindowBackend* backend)
{
    g_backend.store(backend);
}

namespace {

// The last look-up of a thread, valid while no window went or changed its
// procedure since. Kept behind a plain pointer (freed by the thread's exit
// hook) because thread-local objects with destructors may already be gone
// when exit hooks post or dispatch.
struct LookupCache {
    WindowHandle posted_to = nullptr;
    // An epoch of 0 marks an unused entry, as the global count starts at 1.
    uint64_t posted_epoch = 0;
    std::shared_ptr<MessageQueue> queue;
    WindowHandle dispatched_to = nullptr;
    uint64_t dispatched_epoch = 0;
    WindowProc proc = nullptr;
};

thread_local LookupCache* t_cache = nullptr;

LookupCache& cache()
{
    if (!t_cache) {
        t_cache = new LookupCache;
        add_thread_exit_hook(
            [](void*) {
                delete t_cache;
                // Cleared so that a later call on the ending thread makes a new cache and does not
                // touch the deleted one.
                t_cache = nullptr;
            },
            nullptr);
    }
    return *t_cache;
}

} // namespace

// The cache is keyed by handle and epoch but not by tid, so a thread has to pass the same tid each
// time.
WindowProc window_proc_for_thread(WindowHandle h, uint32_t tid)
{
    LookupCache& c = cache();
    // Read before the look-up. If the epoch moves from 7 to 8 in between, the answer is stored
    // under 7 and the next call looks again; read afterwards, an old answer could pass as current.
    uint64_t epoch = g_window_epoch.load(std::memory_order_acquire);
    if (c.dispatched_to == h && c.dispatched_epoch == epoch)
        return c.proc;
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    WindowProc proc = w && w->thread_id == tid ? w->proc : nullptr;
    c.dispatched_to = h;
    c.dispatched_epoch = epoch;
    c.proc = proc;
    return proc;
}

// The reference is to this thread's cache entry, so the thread's next call with another window can
// change what it refers to.
const std::shared_ptr<MessageQueue>& window_queue_cached(WindowHandle h)
{
    LookupCache& c = cache();
    uint64_t epoch = g_window_epoch.load(std::memory_order_acquire);
    // A null queue is never served from the cache, so a failed look-up is repeated each time.
    if (c.posted_to == h && c.posted_epoch == epoch && c.queue)
        return c.queue;
    c.queue = window_queue(h);
    c.posted_to = h;
    c.posted_epoch = epoch;
    return c.queue;
}

std::shared_ptr<MessageQueue> window_queue(WindowHandle h)
{
    std::lock_guard lk(table().lock);
    WindowObject* w = find_locked(h);
    // The shared reference keeps the queue alive for the caller even if the window goes right
    // after.
    return w ? w->queue : nullptr;
}

} // namespace quil::platform
