// The fuzz entry points of a test build, each under its target's name, so
// that one corpus runner drives them all (the table is made by the build).
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzEntry {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

extern const FuzzEntry FUZZ_ENTRIES[];
extern const size_t FUZZ_ENTRY_COUNT;
