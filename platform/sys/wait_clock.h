// The clock a timed wait runs on. A wait whose length the program promises
// (the speech binding gives its plug-in at most 1.5 s to stop) takes one,
// so that a test checks the promise on a fake clock instead of the wall.
#pragma once

#include "platform/sys/sync_objects.h"

#include <cstdint>

namespace quil::platform {

class WaitClock {
public:
    virtual ~WaitClock() = default;
    // wait_one measured on this clock: WAIT_OBJECT_0 (WAIT_ABANDONED_0) when
    // h became ready within timeout_ms of it, else WAIT_TIMEOUT or WAIT_FAILED.
    virtual uint32_t wait_one(SysHandle h, uint32_t timeout_ms) = 0;
};

// Waits on the steady clock (platform::wait_one).
WaitClock& steady_wait_clock();

} // namespace quil::platform
