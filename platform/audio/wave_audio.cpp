// The waveaudio devices: capture on a thread of each recording device,
// playback through the wave-out device, wave files read with every chunk
// checked and saved through the save helper.
#include "platform/audio/wave_audio.h"

#include "platform/audio/wave_out.h"
#include "platform/sys/save_file.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quil::platform {

namespace {

// Implements recording, playback and saving of wave audio for devices known by number. A global
// map owns the devices, and the mci functions look one up and pass the call on. While a device
// records, its own thread appends to a separate capture buffer, and stop joins that thread and
// moves the bytes to the device's samples, which playback and saving use. Recording and playback
// exclude each other on one device. Beep stands apart: it opens its own output and waits for its
// tone to finish.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void tag(std::vector<uint8_t>& b, const char* four)
{
    b.insert(b.end(), four, four + 4);
}

// At 8-bit mono a frame is one byte, so the byte rate equals the sample rate.
WaveFormat recording_format()
{
    WaveFormat f;
    f.channels = 1;
    f.samples_per_second = RECORDING_RATE;
    f.bits_per_sample = 8;
    f.block_align = 1;
    f.average_bytes_per_second = RECORDING_RATE;
    return f;
}

// A PCM wave file: its format and samples. False for anything else, with
// every chunk length checked against the file.
bool parse_wave(const std::vector<uint8_t>& file, WaveFormat& format, std::vector<uint8_t>& data)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0
        || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    // Chunks are walked in file order and unknown ones skipped. Both a format and a data chunk
    // must turn up; if either repeats, the last one counts.
    bool have_format = false, have_data = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint8_t* chunk = file.data() + at;
        uint32_t length = le32(chunk + 4);
        // The loop condition guarantees 8 header bytes, so the subtraction cannot wrap. In a
        // 48-byte file with the data chunk at 36, 48 - 36 - 8 leaves 4 bytes, and a length of 5 is
        // refused.
        if (length > file.size() - at - 8)
            return false;
        const uint8_t* body = chunk + 8;
        // A format chunk under 16 bytes is passed over, so the file fails the final test unless
        // another one follows.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            format.format_tag = le16(body);
            format.channels = le16(body + 2);
            format.samples_per_second = le32(body + 4);
            format.average_bytes_per_second = le32(body + 8);
            format.block_align = le16(body + 12);
            format.bits_per_sample = le16(body + 14);
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data.assign(body, body + length);
            have_data = true;
        }
        // Chunks start at even distances, so an odd length is followed by a pad byte. If that byte
        // is absent at the end of the file, at lands one past the size and the loop ends.
        at += 8 + size_t(length) + (length & 1);
    }
    // Later code divides by block_align and scales by the rate, so zero in either is refused here.
    return have_format && have_data && format.format_tag == 1 && format.channels >= 1
        && format.block_align >= 1 && format.samples_per_second > 0
        && (format.bits_per_sample == 8 || format.bits_per_sample == 16);
}

std::vector<uint8_t> wave_file(const WaveFormat& f, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b;
    b.reserve(44 + data.size());
    tag(b, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 1000 data bytes give 1036 here, 1000 in the
    // data chunk and 1044 for the file.
    put32(b, uint32_t(36 + data.size()));
    tag(b, "WAVE");
    tag(b, "fmt ");
    put32(b, 16);
    put16(b, f.format_tag);
    put16(b, f.channels);
    put32(b, f.samples_per_second);
    // The byte rate is worked out from the rate and frame size; average_bytes_per_second is not
    // used.
    put32(b, f.samples_per_second * f.block_align);
    put16(b, f.block_align);
    put16(b, f.bits_per_sample);
    tag(b, "data");
    put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Nothing to do on completion, because is_playing looks at the buffer's done flag instead.
void ignore_buffer(WaveOut*, WaveBuffer*, void*)
{
}

class WaveAudioDevice {
public:
    WaveFormat format = recording_format();
    std::vector<uint8_t> samples;
    std::string capture_device = DEFAULT_CAPTURE_DEVICE;

    // A running thread must be joined before its std::thread is destroyed, and the player must go
    // before the buffer and samples it was given.
    ~WaveAudioDevice() { stop(); }

    // Opens the capture device and starts the thread. Refused while recording, and also while a
    // player exists, even one that has finished: stop has to be called first.
    uint32_t record()
    {
        if (m_recording || m_player)
            return MCIERR_NONAPPLICABLE_FUNCTION;
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, capture_device.c_str(), SND_PCM_STREAM_CAPTURE, 0) < 0)
            return MCIERR_WAVE_INPUTUNAVAILABLE;
        // The sample format matches recording_format. The last two arguments let ALSA resample and
        // ask for a latency of 250000 microseconds.
        if (snd_pcm_set_params(
                pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, RECORDING_RATE, 1, 250000)
            < 0) {
            snd_pcm_close(pcm);
            return MCIERR_WAVE_INPUTUNAVAILABLE;
        }
        m_pcm = pcm;
        // The previous stop left this set, and the new thread would end at once. It and m_pcm must
        // be set before the thread starts.
        m_stop.store(false);
        m_recording = true;
        m_thread = std::thread([this] { capture(); });
        return MCI_OK;
    }

    // Stops whatever the device is doing, then plays from the given time to the end. With no
    // samples it succeeds without opening an output.
    uint32_t play_from(uint32_t from_ms)
    {
        stop();
        if (samples.empty())
            return MCI_OK;
        WaveOut* out = WaveOut::open(format, ignore_buffer, nullptr);
        if (!out)
            return MCIERR_WAVE_OUTPUTUNAVAILABLE;
        m_player.reset(out);
        // Divides down to whole frames before scaling to bytes, so playback never starts inside a
        // frame. At 11025 Hz with 2-byte frames, 1 ms gives 11 frames and 22 bytes.
        uint64_t offset = uint64_t(from_ms) * format.samples_per_second / 1000 * format.block_align;
        // A start time past the end leaves a buffer of length 0.
        offset = std::min<uint64_t>(offset, samples.size());
        // Points into samples without copying, so samples must not change while the player exists;
        // record's refusal keeps to this.
        m_buffer.data = samples.data() + offset;
        m_buffer.length = uint32_t(samples.size() - offset);
        if (!m_player->prepare(&m_buffer) || !m_player->write(&m_buffer)) {
            m_player.reset();
            return MCIERR_WAVE_OUTPUTUNAVAILABLE;
        }
        return MCI_OK;
    }

    // Join comes first, since the thread uses the PCM handle until it ends. The captured bytes are
    // then added after any earlier samples, so a second recording extends the first.
    void stop()
    {
        if (m_recording) {
            m_stop.store(true);
            if (m_thread.joinable())
                m_thread.join();
            snd_pcm_close(static_cast<snd_pcm_t*>(m_pcm));
            m_pcm = nullptr;
            m_recording = false;
            // The thread is gone, but frames may be called from elsewhere; holding the lock over
            // the move keeps it from counting the bytes twice or not at all.
            std::lock_guard<std::mutex> g(m_lock);
            samples.insert(samples.end(), m_captured.begin(), m_captured.end());
            m_captured.clear();
        }
        m_player.reset();
    }

    bool is_recording() const { return m_recording; }
    bool is_playing() const { return m_player && !m_buffer.done.load(); }
    uint64_t frames()
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Counts the running capture too, so the figure grows before stop is called.
        return (samples.size() + m_captured.size()) / std::max<uint16_t>(1, format.block_align);
    }

private:
    // Reads until told to stop. A device that answers at once (the null
    // device) is held to the real rate, so a recording grows with time.
    void capture()
    {
        auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
        const auto start = std::chrono::steady_clock::now();
        uint64_t total = 0;
        uint8_t chunk[512];
        while (!m_stop.load()) {
            // The count is in frames, which here are single bytes, so the chunk size serves as it
            // is and n is also a byte count.
            snd_pcm_sframes_t n = snd_pcm_readi(pcm, chunk, sizeof chunk);
            if (n < 0) {
                // ALSA can recover from an overrun, a suspend or an interrupted call. On other
                // errors the thread ends, but m_recording stays true until stop is called.
                if (snd_pcm_recover(pcm, int(n), 1) < 0)
                    break;
                continue;
            }
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_captured.insert(m_captured.end(), chunk, chunk + n);
            }
            total += uint64_t(n);
            // The time by which this many frames should have arrived: once total equals
            // RECORDING_RATE, due is one second after start.
            auto due = start + std::chrono::microseconds(total * 1000000 / RECORDING_RATE);
            auto now = std::chrono::steady_clock::now();
            // Leads of up to 5 ms are let pass, and a sleep lasts at most 50 ms so that a stop
            // request is soon seen.
            if (due > now + std::chrono::milliseconds(5))
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    due - now, std::chrono::milliseconds(50)));
        }
    }

    void* m_pcm = nullptr;
    std::atomic<bool> m_stop {false};
    bool m_recording = false;
    std::thread m_thread;
    std::mutex m_lock;
    // Guarded by m_lock; the capture thread adds to it and stop empties it into samples.
    std::vector<uint8_t> m_captured;
    std::unique_ptr<WaveOut> m_player;
    WaveBuffer m_buffer;
};

// Guards both the map and the counter below. Numbers start at 1, which leaves 0 to mean no device.
std::mutex g_devices_lock;
std::map<uint32_t, std::unique_ptr<WaveAudioDevice>> g_devices;
uint32_t g_next_device = 1;

WaveAudioDevice* find(uint32_t id)
{
    std::lock_guard<std::mutex> g(g_devices_lock);
    auto it = g_devices.find(id);
    return it == g_devices.end() ? nullptr : it->second.get();
}

} // namespace

uint32_t mci_open_waveaudio(
    const std::string& element, uint32_t& device, const std::string& capture_device)
{
    // Set first so that each failure return leaves 0 with the caller.
    device = 0;
    auto d = std::make_unique<WaveAudioDevice>();
    if (!capture_device.empty())
        d->capture_device = capture_device;
    if (!element.empty()) {
        std::ifstream in(element, std::ios::binary);
        if (!in)
            return MCIERR_FILE_NOT_FOUND;
        std::vector<uint8_t> file(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A refused file may have left partial results in d, but d has not entered the map and is
        // destroyed on return.
        if (!parse_wave(file, d->format, d->samples))
            return MCIERR_INVALID_FILE;
    }
    std::lock_guard<std::mutex> g(g_devices_lock);
    // Identifiers are never handed out twice while the process lives.
    device = g_next_device++;
    g_devices.emplace(device, std::move(d));
    return MCI_OK;
}

std::string mci_capture_device(uint32_t device)
{
    WaveAudioDevice* d = find(device);
    return d ? d->capture_device : std::string();
}

uint32_t mci_record(uint32_t device)
{
    WaveAudioDevice* d = find(device);
    return d ? d->record() : MCIERR_INVALID_DEVICE_ID;
}

uint32_t mci_play_from(uint32_t device, uint32_t from_ms)
{
    WaveAudioDevice* d = find(device);
    return d ? d->play_from(from_ms) : MCIERR_INVALID_DEVICE_ID;
}

uint32_t mci_stop(uint32_t device)
{
    WaveAudioDevice* d = find(device);
    if (!d)
        return MCIERR_INVALID_DEVICE_ID;
    d->stop();
    return MCI_OK;
}

uint32_t mci_save(uint32_t device, const std::string& path)
{
    WaveAudioDevice* d = find(device);
    if (!d)
        return MCIERR_INVALID_DEVICE_ID;
    // Until stop runs, the new bytes are not in samples and the file would lack them.
    if (d->is_recording())
        return MCIERR_NONAPPLICABLE_FUNCTION;
    std::vector<uint8_t> file = wave_file(d->format, d->samples);
    return save_file(path, file.data(), file.size()) ? MCI_OK : MCIERR_FILE_NOT_SAVED;
}

uint32_t mci_close(uint32_t device)
{
    // Declared outside the locked block so that the device is destroyed after the lock is
    // released. Its destructor may wait for the capture thread, and calls on other devices need
    // not wait with it.
    std::unique_ptr<WaveAudioDevice> d;
    {
        std::lock_guard<std::mutex> g(g_devices_lock);
        auto it = g_devices.find(device);
        if (it == g_devices.end())
            return MCIERR_INVALID_DEVICE_ID;
        d = std::move(it->second);
        g_devices.erase(it);
    }
    return MCI_OK; // the device stops as it ends
}

uint64_t mci_frames(uint32_t device)
{
    WaveAudioDevice* d = find(device);
    return d ? d->frames() : 0;
}

bool mci_is_recording(uint32_t device)
{
    WaveAudioDevice* d = find(device);
    return d && d->is_recording();
}

bool mci_is_playing(uint32_t device)
{
    WaveAudioDevice* d = find(device);
    return d && d->is_playing();
}

uint32_t mci_open_count()
{
    std::lock_guard<std::mutex> g(g_devices_lock);
    return uint32_t(g_devices.size());
}

// Plays a sine tone and blocks until the output reports the buffer done. Returns false if the
// output cannot be opened, refuses the buffer or does not finish in time.
bool Beep(uint32_t frequency, uint32_t duration_ms)
{
    constexpr uint32_t RATE = 22050;
    WaveFormat f;
    f.channels = 1;
    f.samples_per_second = RATE;
    f.bits_per_sample = 16;
    f.block_align = 2;
    f.average_bytes_per_second = RATE * 2;
    // The tone is capped at 10 seconds. For 50 ms this gives 22050 * 50 / 1000 = 1102 samples, or
    // 2204 bytes.
    std::vector<int16_t> tone(size_t(RATE) * std::min<uint32_t>(duration_ms, 10000) / 1000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * double(frequency) * double(i) / RATE));
    struct Done {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
    } done;
    // Captures nothing, so it can serve as a plain callback; the shared state arrives through
    // user. The done flag covers a buffer that finishes before the wait begins.
    auto told = [](WaveOut*, WaveBuffer*, void* user) {
        auto* d = static_cast<Done*>(user);
        std::lock_guard<std::mutex> g(d->lock);
        d->done = true;
        d->cv.notify_all();
    };
    std::unique_ptr<WaveOut> out(WaveOut::open(f, told, &done));
    if (!out)
        return false;
    WaveBuffer buffer;
    buffer.data = reinterpret_cast<uint8_t*>(tone.data());
    buffer.length = uint32_t(tone.size() * 2);
    if (!out->prepare(&buffer) || !out->write(&buffer))
        return false;
    std::unique_lock<std::mutex> g(done.lock);
    // Never longer than the tone and a margin, whatever the device does.
    done.cv.wait_for(g, std::chrono::milliseconds(duration_ms + 1000), [&] { return done.done; });
    return done.done;
}

} // namespace quil::platform
