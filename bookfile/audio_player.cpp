// Audio player over the wave-out device; see the header for the threads.
#include "bookfile/audio_player.h"

#include "core/thread/locks.h"

#include <new>

namespace quil {

namespace {
// Starts an item by taking its stream from the playlist, opening a device that accepts its format
// (or a converted one) and filling the slots through refill. From then on the device hands back
// each played buffer, and refill settles it, advances the clock, reads more of the stream and
// queues the slot again. The two threads meet in m_stream, m_stopping and m_queued: raising
// m_stopping makes refill read nothing more, so m_queued falls to 0 and the device can be paused
// or deleted. An output is opened before it can seek or resume, and slots are freed only once no
// device uses them.
AudioListener g_quiet_listener; // the listener whose operations do nothing

// Ends the hold that the player's atomic stream pointer had.
void drop_stream_hold(AudioStream* stream)
{
    Ref<AudioStream>::adopt(stream).reset();
}
} // namespace

AudioPlayer::AudioPlayer()
    : m_listener(&g_quiet_listener)
{
}

AudioPlayer::~AudioPlayer()
{
    // The device goes first, because its queued buffers point into the slots that free_slots
    // deletes.
    stop_output();
    free_slots();
}

void AudioPlayer::set_listener(AudioListener* listener)
{
    // m_listener is never null, so the calls through it need no check.
    m_listener = listener ? listener : &g_quiet_listener;
}

void AudioPlayer::set_playlist(AudioPlaylist* playlist)
{
    stop_output();
    m_playlist = playlist;
}

void AudioPlayer::clear_playlist(bool stop_first)
{
    // Without the stop the current stream plays on, since the player has its own hold on it and
    // only play reads m_playlist.
    if (stop_first)
        stop_output();
    m_playlist = nullptr;
}

void AudioPlayer::free_slots()
{
    delete[] m_slots;
    m_slots = nullptr;
    m_slot_count = 0;
}

void AudioPlayer::release_stream()
{
    drop_stream_hold(m_stream.exchange(nullptr));
}

void AudioPlayer::set_playing(bool playing)
{
    // The exchange lets the listener hear of a change once; setting the same value again tells it
    // nothing.
    bool was = m_playing.exchange(playing);
    if (was != playing)
        m_listener->playing_changed(playing);
}

bool AudioPlayer::play(int32_t item, bool start_paused, int32_t position)
{
    stop_output();
    if (!m_playlist || item < 0 || uint32_t(item) >= m_playlist->count())
        return false;
    // Set before item_started, which passes only the player: a listener that asks for current_item
    // there gets the new item.
    m_item = item;
    m_listener->item_started(this);
    Ref<AudioStream> stream = m_playlist->item(uint32_t(item));
    if (!stream)
        return false;
    // open_output takes its own hold. The start position is told before
    // the device plays: told after, it could come later than the times
    // the playing itself reports, and leave the listener at the start.
    if (!open_output(stream.get(), true))
        return false;
    // The output is open but not playing, so this seek has no buffers to drain, and resume then
    // reads from the new position.
    if (position > 0)
        seek(position);
    m_listener->time_changed(this, m_item, position > 0 ? position : 0);
    if (!start_paused)
        resume();
    return true;
}

static platform::WaveFormat pcm_wave_format(int32_t channels, int32_t rate, int32_t bits)
{
    platform::WaveFormat f;
    f.format_tag = 1;
    f.channels = uint16_t(channels);
    f.samples_per_second = uint32_t(rate);
    f.bits_per_sample = uint16_t(bits);
    // Two channels of 16 bits give 4 bytes per frame, and at 44100 Hz 176400 bytes per second.
    f.block_align = uint16_t(channels * bits / 8);
    f.average_bytes_per_second = uint32_t(rate) * f.block_align;
    return f;
}

// The fall-back rate among the device's 16-bit formats of one channel
// count (11025, 22050 and 44100 Hz bits); 0 when it has none.
static int32_t fallback_rate(uint32_t caps, int32_t rate, uint32_t f11, uint32_t f22, uint32_t f44)
{
    // Takes the lowest offered rate that is not below the stream's, and failing that the highest
    // offered: 8000 Hz gets 11025 when the device has it, 32000 Hz gets 44100 or, without that,
    // 22050.
    if ((caps & f11) && rate <= 11025)
        return 11025;
    if ((caps & f22) && rate <= 22050)
        return 22050;
    if (caps & f44)
        return 44100;
    if (caps & f22)
        return 22050;
    if (caps & f11)
        return 11025;
    return 0;
}

bool AudioPlayer::open_output(AudioStream* stream, bool paused)
{
    stop_output();
    PcmFormat own;
    if (!stream
        || !stream->format(&own.channels, &own.bytes_per_sample, &own.is_signed, &own.big_endian,
            &own.sample_rate))
        return false;
    if (own.channels <= 0 || own.channels > 8 || own.bytes_per_sample <= 0
        || own.bytes_per_sample > 2 || own.sample_rate <= 0)
        return false;
    // This hold keeps the stream alive while the output is set up, and ends by itself on each
    // early return below.
    Ref<AudioStream> playing(stream);
    platform::WaveFormat wf
        = pcm_wave_format(own.channels, own.sample_rate, 8 * own.bytes_per_sample);
    platform::WaveOut* device = platform::WaveOut::open(wf, device_callback, this);
    int32_t channels = own.channels;
    int32_t rate = own.sample_rate;
    if (!device) {
        // The device refused: a 16-bit format it has, the stream converted.
        using namespace platform;
        uint32_t caps = wave_out_supported_formats();
        int32_t chosen = 0;
        if (own.channels == 2) {
            chosen
                = fallback_rate(caps, rate, WAVE_FORMAT_1S16, WAVE_FORMAT_2S16, WAVE_FORMAT_4S16);
            channels = 2;
        }
        if (chosen == 0) {
            // One channel is the last resort for stereo and the first choice for other counts. A
            // stream of more than two channels ends up here too, but set_target then refuses it,
            // as the converter folds only two channels into one.
            chosen
                = fallback_rate(caps, rate, WAVE_FORMAT_1M16, WAVE_FORMAT_2M16, WAVE_FORMAT_4M16);
            channels = 1;
        }
        if (chosen == 0)
            return false;
        rate = chosen;
        Ref<ConvertedStream> converted = make_counted<ConvertedStream>(stream);
        PcmFormat target {rate, channels, true, false, 2};
        if (!converted || !converted->set_target(target))
            return false;
        playing = std::move(converted);
        device = WaveOut::open(pcm_wave_format(channels, rate, 16), device_callback, this);
        if (!device)
            return false;
    }
    m_bytes_per_frame = 2 * channels;
    m_rate = rate;
    // About a quarter of a second of sound: 44100 Hz stereo is 176400 bytes a second, 176400 /
    // 4096 + 2 = 45 slots of 1024 bytes. The 64-bit product keeps high rates from overflowing.
    uint32_t slots = uint32_t((int64_t(m_bytes_per_frame) * rate) / 4096 + 2);
    free_slots();
    m_slots = new (std::nothrow) Slot[slots];
    if (!m_slots) {
        // m_device is not set yet, so stop_output would not close this one.
        delete device;
        return false;
    }
    m_slot_count = slots;
    for (uint32_t i = 0; i < slots; ++i) {
        m_slots[i].header.prepared.store(false);
        m_slots[i].header.data = m_slots[i].data;
        m_slots[i].owner = this;
    }
    // Paused until resume has queued the slots, so that the sound starts with a full ring behind
    // it.
    device->pause();
    device->set_volume(m_volume);
    m_device = device;
    // leak passes the local hold to m_stream without ending it; release_stream ends it later.
    drop_stream_hold(m_stream.exchange(playing.leak()));
    m_queued.store(0);
    m_stopping.store(false);
    m_playing.store(false);
    m_frames_left.store(rate);
    m_seconds.store(0);
    m_total_length = -1;
    if (!paused) {
        m_listener->time_changed(this, m_item, 0);
        resume();
    }
    return true;
}

void AudioPlayer::device_callback(platform::WaveOut*, platform::WaveBuffer* buffer, void* user)
{
    auto* player = static_cast<AudioPlayer*>(user);
    // The header is the first member of its slot.
    player->refill(static_cast<Slot*>(buffer->user));
}

void AudioPlayer::refill(Slot* slot)
{
    // Read the flag before the count drops: once the count reaches 0 the
    // user-interface thread may go on and clear the flag.
    bool stopping = m_stopping.load();
    platform::WaveBuffer& h = slot->header;
    if (h.prepared.load()) {
        // Time advances by frames played, not by a clock. At 44100 Hz stereo a full buffer is 256
        // frames, so the 173rd takes the count from 68 to -188: one second is added and 43912
        // frames remain to the next.
        int32_t left = m_frames_left.load() - int32_t(h.length / uint32_t(m_bytes_per_frame));
        bool changed = false;
        while (left < 0) {
            left += m_rate;
            m_seconds.fetch_add(1);
            changed = true;
        }
        m_frames_left.store(left);
        if (changed)
            m_listener->time_changed(this, m_item, m_seconds.load());
        if (m_device)
            m_device->unprepare(&h);
        h.prepared.store(false);
        // Dropped only after the unprepare, because at 0 a waiting stop_output goes on to delete
        // the device.
        m_queued.fetch_sub(1);
    }
    AudioStream* stream = m_stream.load();
    if (stream && !stopping) {
        uint32_t got = 0;
        // What was read is played; an end or a failed read reads nothing.
        (void)stream->read(slot->data, BUFFER_BYTES, &got);
        // Only whole frames are queued, which also keeps the frame count above exact.
        got -= got % uint32_t(m_bytes_per_frame);
        if (got > 0 && m_device) {
            h.length = got;
            // device_callback finds the slot again through this pointer.
            h.user = slot;
            m_device->prepare(&h);
            // Counted before the write, since the device's thread may return the buffer before
            // write does; a refused write takes the count back.
            m_queued.fetch_add(1);
            if (!m_device->write(&h)) {
                h.prepared.store(false);
                m_queued.fetch_sub(1);
            } else {
                return;
            }
        }
    }
    // The stream has ended once nothing more was read and the last buffer is back. Releasing it
    // empties m_stream, so a later refill cannot report the end again.
    if (m_queued.load() == 0 && !stopping && m_stream.load()) {
        release_stream();
        m_listener->finished(this);
    }
}

void AudioPlayer::pause()
{
    if (!m_device || !m_playing.load())
        return;
    // Buffers already queued still play out and count towards the time; refill just adds no new
    // ones.
    m_stopping.store(true);
    while (m_queued.load() > 0)
        sleep_ms(10);
    m_device->pause();
    set_playing(false);
}

void AudioPlayer::resume()
{
    if (!m_device || m_playing.load())
        return;
    // Cleared before the refills, which would otherwise read nothing.
    m_stopping.store(false);
    set_playing(true);
    for (uint32_t i = 0; i < m_slot_count; ++i)
        refill(&m_slots[i]);
    m_device->restart();
}

void AudioPlayer::toggle_pause()
{
    if (m_playing.load())
        pause();
    else
        resume();
}

void AudioPlayer::stop_output()
{
    if (!m_device)
        return;
    if (!m_playing.load() && m_queued.load() > 0)
        m_device->restart(); // so that the queued buffers come back
    m_stopping.store(true);
    while (m_queued.load() > 0)
        sleep_ms(100);
    platform::WaveOut* device = m_device;
    m_device = nullptr; // the handle is cleared first
    delete device;
    release_stream();
    m_playing.store(false);
}

bool AudioPlayer::seek(int32_t seconds)
{
    // The device's thread reads the stream in refill, so a playing output is drained before the
    // stream moves and started again afterwards, even when the seek fails.
    bool was_playing = m_playing.load();
    if (was_playing)
        pause();
    bool moved = false;
    AudioStream* s = m_stream.load();
    if (s && s->is_valid() && s->seek_seconds(seconds)) {
        // The count to the next second starts afresh at the target.
        m_frames_left.store(m_rate);
        m_seconds.store(seconds);
        m_listener->time_changed(this, m_item, seconds);
        moved = true;
    }
    if (was_playing)
        resume();
    return moved;
}

bool AudioPlayer::is_playing() const
{
    return m_device && m_playing.load();
}

int32_t AudioPlayer::total_length()
{
    AudioStream* s = m_stream.load();
    // Asked of the stream once and kept; a negative answer is not kept as known, so the next call
    // asks again.
    if (m_total_length < 0 && s && s->is_valid())
        m_total_length = s->length_seconds();
    return s && s->is_valid() ? m_total_length : -1;
}

void AudioPlayer::set_volume(uint32_t level)
{
    // The same level goes to both halves of the word: 0x8000 becomes 0x80008000.
    level &= 0xFFFF;
    // Kept for the outputs opened later: a level set between tracks holds.
    m_volume = level | level << 16;
    if (m_device)
        m_device->set_volume(m_volume);
}

uint32_t AudioPlayer::volume() const
{
    return m_device ? m_device->volume() : 0;
}

} // namespace quil
