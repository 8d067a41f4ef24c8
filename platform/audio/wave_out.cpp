// The wave-out device over ALSA: one thread per open device writes the
// queued buffers in order and hands each back through the callback.
#include "platform/audio/wave_out.h"

#include <alsa/asoundlib.h>

#include <cstring>
#include <vector>

namespace quil::platform {

namespace {

// Plays PCM buffers through ALSA from a worker thread that each open device owns. Process-wide
// settings, guarded by one lock, choose the ALSA device and the accepted formats, and are read
// when a device is opened. A buffer must be prepared before it is written; writing queues its
// pointer without copying, so the buffer and its data must stay alive until it is done. The worker
// takes buffers in order, plays each one, marks it done and then calls back.
std::mutex g_settings_lock;
std::string g_device = "default";
uint32_t g_mask = WAVE_FORMATS_ALL;

// The supported-format bit of a format; 0 for rates and sizes outside the table.
uint32_t format_bit(const WaveFormat& f)
{
    // Shifts pick the bit within a rate's group of four: 44100 Hz starts at 0x100, stereo makes it
    // 0x200, and 16 bits makes that 0x800, which is WAVE_FORMAT_4S16.
    uint32_t base;
    switch (f.samples_per_second) {
    case 11025:
        base = 0x1;
        break;
    case 22050:
        base = 0x10;
        break;
    case 44100:
        base = 0x100;
        break;
    default:
        return 0;
    }
    uint32_t bit = base;
    if (f.channels == 2)
        bit <<= 1;
    else if (f.channels != 1)
        return 0;
    if (f.bits_per_sample == 16)
        bit <<= 2;
    else if (f.bits_per_sample != 8)
        return 0;
    return bit;
}

} // namespace

void set_wave_out_device(const std::string& name)
{
    std::lock_guard<std::mutex> g(g_settings_lock);
    g_device = name.empty() ? "default" : name;
}

std::string wave_out_device()
{
    std::lock_guard<std::mutex> g(g_settings_lock);
    return g_device;
}

void set_wave_out_format_mask(uint32_t mask)
{
    std::lock_guard<std::mutex> g(g_settings_lock);
    g_mask = mask & WAVE_FORMATS_ALL;
}

uint32_t wave_out_supported_formats()
{
    std::lock_guard<std::mutex> g(g_settings_lock);
    return g_mask;
}

WaveOut* WaveOut::open(const WaveFormat& format, WaveOutCallback callback, void* user)
{
    if (format.format_tag != 1 || format.channels == 0 || format.channels > 8
        || (format.bits_per_sample != 8 && format.bits_per_sample != 16)
        || format.samples_per_second == 0 || format.block_align == 0)
        return nullptr;
    uint32_t mask = wave_out_supported_formats();
    // A full mask skips the table, so a rate such as 48000, which has no bit, is still put to
    // ALSA. Under a narrowed mask its 0 matches nothing and it is refused.
    if (mask != WAVE_FORMATS_ALL && !(format_bit(format) & mask))
        return nullptr;
    snd_pcm_t* pcm = nullptr;
    std::string device = wave_out_device();
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    snd_pcm_format_t sf = format.bits_per_sample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // No resampling by ALSA: a rate the device lacks is refused, as the
    // caller then falls back to a format of its own choosing.
    if (snd_pcm_set_params(pcm, sf, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
            format.samples_per_second, 0, 250000)
        < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    auto* w = new WaveOut;
    // The fields are filled in before the thread starts, because run and play read the format,
    // callback and handle without the lock.
    w->m_format = format;
    w->m_callback = callback;
    w->m_user = user;
    w->m_pcm = pcm;
    w->m_thread = std::thread([w] { w->run(); });
    return w;
}

WaveOut::~WaveOut()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_closing = true;
        // Buffers still queued get no callback, while one already being played is finished and
        // handed back before the join returns. The callback must not delete the device, since a
        // thread cannot join itself.
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_pcm) {
        snd_pcm_drop(static_cast<snd_pcm_t*>(m_pcm));
        snd_pcm_close(static_cast<snd_pcm_t*>(m_pcm));
    }
}

bool WaveOut::prepare(WaveBuffer* buffer)
{
    if (!buffer || !buffer->data)
        return false;
    buffer->done.store(false);
    buffer->prepared.store(true);
    return true;
}

bool WaveOut::unprepare(WaveBuffer* buffer)
{
    if (!buffer)
        return false;
    buffer->prepared.store(false);
    return true;
}

bool WaveOut::write(WaveBuffer* buffer)
{
    if (!buffer || !buffer->prepared.load())
        return false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_closing)
            return false;
        buffer->done.store(false);
        m_queue.push_back(buffer);
    }
    m_wake.notify_all();
    return true;
}

// Takes effect between buffers: the one being played runs to its end, and later ones wait in the
// queue until restart.
bool WaveOut::pause()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_paused = true;
    return true;
}

bool WaveOut::restart()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_paused = false;
    }
    m_wake.notify_all();
    return true;
}

void WaveOut::play(const WaveBuffer* buffer)
{
    auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
    uint32_t frame = m_format.block_align;
    const uint8_t* data = buffer->data;
    // Bytes after the last whole frame are not played.
    uint32_t frames = buffer->length / frame;
    std::vector<int16_t> scaled;
    uint32_t vol = m_volume.load();
    if (vol != 0xFFFFFFFF && m_format.bits_per_sample == 16) {
        // Software volume: low word left, high word right, as the device's word.
        scaled.resize(size_t(frames) * m_format.channels);
        uint32_t left = vol & 0xFFFF, right = vol >> 16;
        for (size_t i = 0; i < scaled.size(); ++i) {
            int16_t s;
            std::memcpy(&s, data + i * 2, 2);
            uint32_t v = (m_format.channels == 2 && (i & 1)) ? right : left;
            // The product fits 32 bits even at the extreme: -32768 * 65535 is -2147450880. A mono
            // stream takes the left volume.
            scaled[i] = int16_t((int32_t(s) * int32_t(v)) / 0xFFFF);
        }
        data = reinterpret_cast<const uint8_t*>(scaled.data());
    }
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, frames);
        if (n < 0) {
            // Recovery from an underrun or a suspend retries the same data; if it fails, the rest
            // of this buffer is given up, yet the buffer is still handed back.
            if (snd_pcm_recover(pcm, int(n), 1) < 0)
                break;
            continue;
        }
        frames -= uint32_t(n);
        data += size_t(n) * frame;
        m_frames_played.fetch_add(uint64_t(n));
    }
}

void WaveOut::run()
{
    while (true) {
        WaveBuffer* buffer = nullptr;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait(g, [this] { return m_closing || (!m_paused && !m_queue.empty()); });
            if (m_closing)
                return;
            buffer = m_queue.front();
            m_queue.pop_front();
        }
        // The lock is not held here or during the callback, so the callback may queue the next
        // buffer with write.
        play(buffer);
        buffer->done.store(true);
        if (m_callback)
            m_callback(this, buffer, m_user);
    }
}

} // namespace quil::platform
