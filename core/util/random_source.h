// Pseudo-random 32-bit numbers from three 15-bit draws of the run-time
// generator. The generator is the classic linear congruential one with
// 15-bit results; its state is per thread and shared by every user in it.
#pragma once

#include <cstdint>

namespace quil {

// The run-time generator: runtime_seed sets its state, runtime_rand draws
// 15 bits (0 to 0x7FFF).
void runtime_seed(uint32_t seed);
int runtime_rand();

class RandomSource {
public:
    // Seeds from the tick count, mixed.
    RandomSource();
    ~RandomSource() = default;

    void seed(uint32_t value) { runtime_seed(value); }
    // r3 << 30 | r1 << 15 | (r2 & 0x7FFF) of three draws r1, r2, r3.
    uint32_t next();

    // The mix of the constructor, for a given tick count.
    static uint32_t mix_seed(uint32_t ticks);
};

} // namespace quil
