// RIFF file access in the manner of the multimedia file functions: an open
// file with an I/O buffer the caller can fill and drain directly (get_info,
// advance, set_info), plain reads, writes and seeks, and chunk navigation
// (descend into, ascend out of, create chunks; sizes fixed up on ascend).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quil::platform {

inline constexpr uint32_t MMIO_READ = 0x0;
inline constexpr uint32_t MMIO_WRITE = 0x1;
inline constexpr uint32_t MMIO_READWRITE = 0x2;
inline constexpr uint32_t MMIO_CREATE = 0x1000;
inline constexpr uint32_t MMIO_ALLOCBUF = 0x10000;
inline constexpr uint32_t MMIO_DIRTY = 0x10000000;

// What descend looks for, and what create_chunk makes: words of their own,
// since the system gives the same bit to a RIFF search and a RIFF creation.
enum class MmioFind : uint32_t {
    MMIO_FINDNEXT = 0, // the next chunk, whatever it is
    MMIO_FINDCHUNK = 0x10, // the next chunk of the id asked for
    MMIO_FINDRIFF = 0x20, // the next RIFF chunk of the form type asked for
};
using enum MmioFind;
enum class MmioCreate : uint32_t {
    MMIO_CREATECHUNK = 0,
    MMIO_CREATERIFF = 0x20,
};
using enum MmioCreate;

inline constexpr uint32_t mmio_fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16
        | uint32_t(uint8_t(d)) << 24;
}

struct MmioChunk {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t form_type = 0;
    uint32_t data_offset = 0;
    uint32_t flags = 0; // MMIO_DIRTY: created here, size fixed up on ascend
};

struct MmioInfo {
    uint32_t flags = 0; // MMIO_DIRTY when the caller wrote into the buffer
    uint8_t* buffer = nullptr;
    uint8_t* next = nullptr;
    uint8_t* end_read = nullptr;
    uint8_t* end_write = nullptr;
};

class MmioFile {
public:
    // Null when the file cannot be opened.
    static std::unique_ptr<MmioFile> open(const std::string& path, uint32_t flags);
    MmioFile(const MmioFile&) = delete;
    MmioFile& operator=(const MmioFile&) = delete;
    ~MmioFile();

    // The new position, -1 on failure. origin 0 start, 1 current, 2 end.
    int64_t seek(int64_t offset, int origin);
    int32_t read(void* buffer, int32_t count);
    int32_t write(const void* data, int32_t count);
    // 0 on success, non-zero on failure (as the system's error codes).
    int descend(MmioChunk* chunk, const MmioChunk* parent, MmioFind find);
    int ascend(MmioChunk* chunk);
    int create_chunk(MmioChunk* chunk, MmioCreate kind);
    int get_info(MmioInfo* info);
    int set_info(const MmioInfo* info);
    // Refills (reading) or flushes and empties (writing) the I/O buffer.
    int advance(MmioInfo* info, bool for_write);
    // Flushes and closes; 0 on success. Nothing may be done with the file
    // after it; the destructor closes without flushing.
    int close();

private:
    MmioFile() = default;
    bool flush_buffer();
    int64_t position() const;

    int m_fd = -1;
    bool m_writable = false;
    int64_t m_pos = 0; // position while the buffer is not in use
    bool m_buffer_active = false;
    int64_t m_buffer_pos = 0; // file offset of the buffer's first byte
    uint32_t m_next = 0, m_end_read = 0, m_dirty_end = 0;
    bool m_dirty = false;
    static constexpr uint32_t BUFFER_SIZE = 8192;
    uint8_t m_buffer[BUFFER_SIZE];
};

} // namespace quil::platform
