// Waitable system objects for the program's thread layer: mutexes that
// remember their owner (and report abandonment), manual- or auto-reset
// events, counting semaphores, and waits on one or several of them (thread
// handles included) with time-outs. Handles are counted references; the
// results keep the Windows encoding the callers expect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quil::platform {

struct KernelObject;
using SysHandle = KernelObject*;

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED_0 = 0x80;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;
constexpr size_t MAX_WAIT_OBJECTS = 64;

// Drops one reference; the object goes when the last one does.
void close_handle(SysHandle h);
// Adds a reference and returns the same handle (null stays null).
SysHandle duplicate_handle(SysHandle h);

// Mutex: not owned at creation. A named one is shared within the process;
// 'existed' (optional) tells whether the name was already taken. Null on
// failure (also when the name belongs to an object of another kind).
SysHandle mutex_create(const char* name, bool* existed);
// Releases one level of ownership; false when the caller is not the owner.
bool mutex_release(SysHandle h);

SysHandle event_create(bool manual_reset, bool initially_set, const char* name, bool* existed);
bool event_set(SysHandle h);
bool event_reset(SysHandle h);

SysHandle semaphore_create(int32_t initial, int32_t maximum, const char* name, bool* existed);
// Adds 'count'; false (and nothing changes) when that would pass the maximum.
bool semaphore_release(SysHandle h, int32_t count, int32_t* previous);

// WAIT_OBJECT_0, WAIT_ABANDONED_0 (an owner ended holding the mutex),
// WAIT_TIMEOUT or WAIT_FAILED.
uint32_t wait_one(SysHandle h, uint32_t timeout_ms);
// Any: WAIT_OBJECT_0 + i or WAIT_ABANDONED_0 + i for the first ready object.
// All: WAIT_OBJECT_0 when every object was taken at once, WAIT_ABANDONED_0 +
// i when object i among them was abandoned. n must be 1..MAX_WAIT_OBJECTS.
uint32_t wait_multiple(const SysHandle* handles, size_t n, bool wait_all, uint32_t timeout_ms);

} // namespace quil::platform
