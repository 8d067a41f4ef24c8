// A short busy wait before a thread goes to sleep. A hand-over between two
// busy threads then costs no system call and no wake-up latency, which is
// what makes message passing and short-lived workers cheap; the time bound
// keeps idle waiters from burning a core.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace quil::platform {

inline constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(50);
// Parked worker threads spin less: several may be parked, and only the most
// recently parked one gets the next job.
inline constexpr auto SPIN_WHEN_PARKED = std::chrono::microseconds(30);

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
bool spin_until(Ready ready, std::chrono::microseconds budget = SPIN_BEFORE_SLEEP)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    for (unsigned i = 1;; ++i) {
        if (ready())
            return true;
        cpu_relax();
        if ((i & 63) == 0 && std::chrono::steady_clock::now() >= until)
            return false;
    }
}

} // namespace quil::platform

namespace quil::platform {

// A mutex that tries for a short while before it blocks: the locks of the
// thread layer are held for a few instructions, so a waiter that spins
// briefly almost always gets them without a system call.
class SpinThenBlockMutex {
public:
    void lock()
    {
        for (int i = 0; i < 256; ++i) {
            if (m_lock.try_lock())
                return;
            cpu_relax();
        }
        m_lock.lock();
    }
    bool try_lock() { return m_lock.try_lock(); }
    void unlock() { m_lock.unlock(); }

private:
    std::mutex m_lock;
};

} // namespace quil::platform
