// RIFF WAVE files: finds or writes the "fmt ", "fact" and "data" chunks,
// keeps the file's wave format block (WAVEFORMATEX layout: tag, channels,
// rate, byte rate, block align, bits, extra size, extra bytes) and moves
// sample bytes through the file's I/O buffer.
#pragma once

#include "platform/audio/mmio_file.h"

#include <cstdint>
#include <memory>

namespace quil {

inline constexpr int32_t WAVE_MODE_READ = 1;
inline constexpr int32_t WAVE_MODE_READ_WRITE = 2;
inline constexpr int32_t WAVE_MODE_CREATE = 3;

class WaveFile {
public:
    WaveFile() = default;
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;
    ~WaveFile();

    // True when open and standing at the first sample byte. The format
    // block (18 + extra size bytes) is used in mode 3 only.
    [[nodiscard]] bool open(const char* file_name, int32_t mode, const uint8_t* format);
    // Bytes copied (short at the end of the data), -1 without a file or buffer.
    [[nodiscard]] int32_t read(uint8_t* buffer, uint32_t count);
    // Bytes written; -1 in mode 1, without data or a file.
    [[nodiscard]] int32_t write(const uint8_t* data, uint32_t count);
    uint32_t size() const { return m_size; }
    // 0 when no file was open, else the close result.
    int32_t close();

    // The format block read from the file (null when none).
    const uint8_t* format() const { return m_format; }
    uint16_t format_tag() const;
    uint16_t extra_size() const;

private:
    [[nodiscard]] bool read_header(uint8_t** block);
    [[nodiscard]] bool write_header(const uint8_t* format);
    bool find_data();

    uint8_t* m_format = nullptr;
    std::unique_ptr<platform::MmioFile> m_file;
    uint32_t m_size = 0;
    platform::MmioChunk m_data_chunk;
    platform::MmioChunk m_riff_chunk;
    int32_t m_mode = WAVE_MODE_READ;
    bool m_data_created = false;
    uint32_t m_read_left = 0; // bytes of the data chunk not read yet
};

} // namespace quil
