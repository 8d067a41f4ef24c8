// ControllerAudioNotices: what the audio player of a reader window tells
// its controller. The notices arrive on the sound device's thread; each
// only queues the reader command that answers it (a tick, the next track,
// a new track, a change of playing), which the controller runs on the
// window's thread.
//
// Held by ReaderController (audio_notices), the listener of its player.
#pragma once

#include "bookfile/audio_player.h"

#include <cstdint>

namespace quil {

class ReaderController;

class ControllerAudioNotices final : public AudioListener {
public:
    explicit ControllerAudioNotices(ReaderController& controller)
        : m_controller(controller)
    {
    }
    ControllerAudioNotices(const ControllerAudioNotices&) = delete;
    ControllerAudioNotices& operator=(const ControllerAudioNotices&) = delete;

    void time_changed(AudioPlayer* player, int32_t item, int32_t seconds) override;
    void finished(AudioPlayer* player) override;
    void item_started(AudioPlayer* player) override;
    void playing_changed(bool playing) override;

private:
    ReaderController& m_controller;
};

} // namespace quil
