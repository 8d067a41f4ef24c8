// A short busy wait before a thread goes to sleep. A hand-over between two
// busy threads then costs no system call and no wake-up latency, which is
// what makes message passing and short-lived workers cheap; the time bound
// keeps idle waiters from burning a core.
#pragma once

#include <chrono>
#include <thread>

namespace quil::platform {

inline constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(50);

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// True as soon as ready() is; false when the time ran out first.
template <class Ready>
bool spin_until(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
    for (unsigned i = 1;; ++i) {
        if (ready())
            return true;
        cpu_relax();
        if ((i & 63) == 0 && std::chrono::steady_clock::now() >= until)
            return false;
    }
}

}  // namespace quil::platform
