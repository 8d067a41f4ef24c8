// Sound output in the manner of the wave-out device: open in a PCM format
// (refused when the device cannot take it), queue buffers, get each one back
// through a callback on the device's own thread, pause, restart, volume.
// Backed by ALSA; the device name is a setting ("default" unless changed,
// "null" in tests), and a format mask can narrow what the device accepts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace quil::platform {

struct WaveFormat {
    uint16_t format_tag = 1; // PCM
    uint16_t channels = 2;
    uint32_t samples_per_second = 44100;
    uint32_t average_bytes_per_second = 0;
    uint16_t block_align = 4;
    uint16_t bits_per_sample = 16;
};

// Supported-format bits (rate in kHz class, mono/stereo, 8/16 bits).
inline constexpr uint32_t WAVE_FORMAT_1M08 = 0x1, WAVE_FORMAT_1S08 = 0x2;
inline constexpr uint32_t WAVE_FORMAT_1M16 = 0x4, WAVE_FORMAT_1S16 = 0x8;
inline constexpr uint32_t WAVE_FORMAT_2M08 = 0x10, WAVE_FORMAT_2S08 = 0x20;
inline constexpr uint32_t WAVE_FORMAT_2M16 = 0x40, WAVE_FORMAT_2S16 = 0x80;
inline constexpr uint32_t WAVE_FORMAT_4M08 = 0x100, WAVE_FORMAT_4S08 = 0x200;
inline constexpr uint32_t WAVE_FORMAT_4M16 = 0x400, WAVE_FORMAT_4S16 = 0x800;
inline constexpr uint32_t WAVE_FORMATS_ALL = 0xFFF;

struct WaveBuffer {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    void* user = nullptr;
    std::atomic<bool> prepared {false};
    std::atomic<bool> done {false};
};

class WaveOut;
// Called on the device's thread for each buffer it has finished with.
using WaveOutCallback = void (*)(WaveOut* device, WaveBuffer* buffer, void* user);

// Device selection (process-wide): the ALSA device name and the mask of
// formats the device accepts (a format outside a non-full mask is refused).
void set_wave_out_device(const std::string& name);
std::string wave_out_device();
void set_wave_out_format_mask(uint32_t mask);
uint32_t wave_out_supported_formats();

class WaveOut {
public:
    // Null when the device refuses the format or cannot be opened.
    static WaveOut* open(const WaveFormat& format, WaveOutCallback callback, void* user);
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;
    // Stops the thread, drops what is queued and closes the device.
    ~WaveOut();

    bool prepare(WaveBuffer* buffer);
    bool unprepare(WaveBuffer* buffer);
    bool write(WaveBuffer* buffer);
    bool pause();
    bool restart();
    void set_volume(uint32_t volume) { m_volume.store(volume); }
    uint32_t volume() const { return m_volume.load(); }
    const WaveFormat& format() const { return m_format; }
    uint64_t frames_played() const { return m_frames_played.load(); }

private:
    WaveOut() = default;
    void run();
    void play(const WaveBuffer* buffer);

    WaveFormat m_format;
    WaveOutCallback m_callback = nullptr;
    void* m_user = nullptr;
    void* m_pcm = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<WaveBuffer*> m_queue;
    bool m_paused = false;
    bool m_closing = false;
    std::atomic<uint32_t> m_volume {0xFFFFFFFF};
    std::atomic<uint64_t> m_frames_played {0};
    std::thread m_thread;
};

} // namespace quil::platform
