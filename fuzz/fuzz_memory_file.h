// A file held in memory for the fuzz targets whose parser opens a path: each
// input is written into an anonymous memory file and the parser opens it by
// its /proc/self/fd name, so no run touches the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quil::fuzz {

class MemoryFile {
public:
    explicit MemoryFile(const char* name)
        : m_fd(memfd_create(name, 0))
    {
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    // Replaces the contents with the input; the path to open, empty when
    // the memory file cannot hold it.
    std::string hold(const uint8_t* data, size_t size)
    {
        if (m_fd < 0 || ftruncate(m_fd, 0) != 0)
            return {};
        for (size_t done = 0; done < size;) {
            const ssize_t n = pwrite(m_fd, data + done, size - done, off_t(done));
            if (n <= 0)
                return {};
            done += size_t(n);
        }
        return "/proc/self/fd/" + std::to_string(m_fd);
    }

private:
    int m_fd;
};

} // namespace quil::fuzz
