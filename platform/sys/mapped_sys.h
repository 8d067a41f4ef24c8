// Memory-mapped views of open files. A view may start at any offset (the
// mapping is aligned down to the page size internally) and is read-only or
// shared read-write; growing a file means setting its end and mapping again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quil::platform {

struct MappedView {
    uint8_t* data = nullptr; // the byte at the requested offset
    void* base = nullptr; // what the system mapped
    size_t mapped = 0; // bytes mapped from base
};

// False (view left empty) when the system refuses; length must be above 0.
bool map_view(int fd, uint64_t offset, size_t length, bool writable, MappedView& view);
void unmap_view(MappedView& view);
// Writes the view's dirty pages back to the file.
bool flush_view(const MappedView& view);

} // namespace quil::platform
