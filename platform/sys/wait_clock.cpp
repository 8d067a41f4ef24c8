// The steady wait clock: the waits of sync_objects.cpp as they are.
#include "platform/sys/wait_clock.h"

namespace quil::platform {

namespace {

class SteadyWaitClock final : public WaitClock {
public:
    uint32_t wait_one(SysHandle h, uint32_t timeout_ms) override
    {
        return platform::wait_one(h, timeout_ms);
    }
};

} // namespace

WaitClock& steady_wait_clock()
{
    static SteadyWaitClock clock;
    return clock;
}

} // namespace quil::platform
