// The audio player: plays the items of a playlist through the wave-out
// device in a ring of 1024-byte buffers refilled from the device's thread,
// counts whole seconds for the display, pauses, resumes, seeks, stops and
// sets the volume. The user-interface thread never touches the queue while
// buffers are out: it sets the stopping flag and polls the queued count
// (10 ms before a pause, 100 ms before closing); the flags and the count
// are atomics because both threads write them.
#pragma once

#include "bookfile/audio_stream.h"
#include "platform/audio/wave_out.h"

#include <atomic>
#include <cstdint>

namespace quil {

class AudioPlaylist {
public:
    virtual ~AudioPlaylist() = default;
    virtual uint32_t count() = 0;
    // A hold on the item's stream, or null.
    virtual Ref<AudioStream> item(uint32_t index) = 0;
};

class AudioPlayer;

class AudioListener {
public:
    virtual ~AudioListener() = default;
    virtual void time_changed(AudioPlayer* player, int32_t item, int32_t seconds) { }
    virtual void finished(AudioPlayer* player) { }
    virtual void item_started(AudioPlayer* player) { }
    virtual void playing_changed(bool playing) { }
};

class AudioPlayer {
public:
    static constexpr uint32_t BUFFER_BYTES = 1024;

    AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    ~AudioPlayer();

    // Null restores the listener that does nothing.
    void set_listener(AudioListener* listener);
    void set_playlist(AudioPlaylist* playlist);
    void clear_playlist(bool stop_first);

    // True when the item started. position < 0: from the start.
    bool play(int32_t item, bool start_paused, int32_t position_seconds);
    void toggle_pause();
    void pause();
    void resume();
    void stop_output();
    bool seek(int32_t seconds);
    bool is_playing() const;
    int32_t total_length();
    void set_volume(uint32_t level);
    uint32_t volume() const;

    // What tests and the display look at.
    int32_t current_item() const { return m_item; }
    int32_t seconds() const { return m_seconds.load(); }
    uint32_t slot_count() const { return m_slot_count; }
    int32_t queued() const { return m_queued.load(); }
    bool is_open() const { return m_device != nullptr; }
    int32_t output_rate() const { return m_rate; }
    int32_t output_channels() const { return m_bytes_per_frame / 2; }
    // The stream being played (the converted one when the device needed it).
    AudioStream* stream() const { return m_stream.load(); }

private:
    struct Slot {
        platform::WaveBuffer header;
        uint8_t data[BUFFER_BYTES];
        AudioPlayer* owner;
    };
    [[nodiscard]] bool open_output(AudioStream* stream, bool paused);
    void refill(Slot* slot);
    static void device_callback(
        platform::WaveOut* device, platform::WaveBuffer* buffer, void* user);
    void set_playing(bool playing);
    void release_stream();
    void free_slots();

    AudioPlaylist* m_playlist = nullptr;
    int32_t m_item = -1;
    std::atomic<int32_t> m_seconds {0};
    std::atomic<int32_t> m_frames_left {0};
    int32_t m_total_length = -1;
    int32_t m_rate = 0;
    int32_t m_bytes_per_frame = 4;
    std::atomic<bool> m_playing {false};
    // One hold on the stream that plays (given up to the atomic pointer,
    // which both threads read; release_stream takes it back).
    std::atomic<AudioStream*> m_stream {nullptr};
    AudioListener* m_listener;
    platform::WaveOut* m_device = nullptr;
    // The volume word every output takes (both channels), full at first.
    uint32_t m_volume = 0xFFFFFFFF;
    std::atomic<bool> m_stopping {false};
    Slot* m_slots = nullptr;
    uint32_t m_slot_count = 0;
    std::atomic<int32_t> m_queued {0};
};

} // namespace quil
