// The fault switches of the file layer: one slot per operation.
#include "platform/sys/file_fault.h"

#include <atomic>
#include <mutex>

namespace quil::platform {

namespace {

// RENAME must stay the last enumerator, since its value plus one sizes the slot table.
constexpr int OPERATIONS = int(FileFault::RENAME) + 1;

// An error of 0 means unarmed. It is atomic so that it can be tested without g_lock, which guards
// skip.
struct Slot {
    std::atomic<int> error {0};
    int skip = 0;
};

Slot g_slots[OPERATIONS];
std::mutex g_lock;

} // namespace

void inject_file_fault(FileFault operation, int error, int skip)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Slot& slot = g_slots[int(operation)];
    slot.skip = skip < 0 ? 0 : skip;
    slot.error.store(error);
}

void clear_file_faults()
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (Slot& slot : g_slots) {
        slot.error.store(0);
        slot.skip = 0;
    }
}

int take_file_fault(FileFault operation)
{
    Slot& slot = g_slots[int(operation)];
    // The value is read again under the lock, because another thread may take the fault in
    // between.
    if (slot.error.load(std::memory_order_relaxed) == 0)
        return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    int error = slot.error.load();
    if (error == 0)
        return 0;
    // With a skip of 2, two calls pass and the third fails.
    if (slot.skip > 0) {
        --slot.skip;
        return 0;
    }
    slot.error.store(0);
    return error;
}

} // namespace quil::platform
