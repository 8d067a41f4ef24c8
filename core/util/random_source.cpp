// Run-time generator state and the tick-seeded random source.
#include "core/util/random_source.h"

#include <chrono>

namespace quil {

namespace {

thread_local uint32_t t_state = 1;

uint32_t rotl(uint32_t v, int n)
{
    return v << n | v >> (32 - n);
}

} // namespace

void runtime_seed(uint32_t seed)
{
    t_state = seed;
}

int runtime_rand()
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. State 1 becomes 214013
    // + 2531011 = 2745024, whose bits 16 to 30 give the draw 41.
    t_state = t_state * 214013u + 2531011u;
    return int(t_state >> 16 & 0x7FFF);
}

uint32_t RandomSource::mix_seed(uint32_t ticks)
{
    uint32_t y = ticks ^ 1;
    uint32_t u = y ^ rotl(y, 3);
    uint32_t v = u ^ rotl(u, 5);
    return v ^ rotl(v, 7);
}

RandomSource::RandomSource()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // This replaces the state of the whole thread, so constructing another source restarts the
    // sequence for those already in use there.
    runtime_seed(mix_seed(uint32_t(ms.count())));
}

uint32_t RandomSource::next()
{
    uint32_t r1 = uint32_t(runtime_rand());
    uint32_t r2 = uint32_t(runtime_rand());
    uint32_t r3 = uint32_t(runtime_rand());
    // The shift keeps just the low two bits of r3, so the three fields fill bits 30-31, 15-29 and
    // 0-14 without overlap.
    return r3 << 30 | r1 << 15 | (r2 & 0x7FFF);
}

} // namespace quil
