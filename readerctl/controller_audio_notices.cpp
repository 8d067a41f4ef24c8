// The audio player's notices to a reader controller: each queues its
// reader command (schedule_command may be called from any thread).
#include "readerctl/controller_audio_notices.h"

#include "readerctl/reader_controller.h"

namespace quil {

void ControllerAudioNotices::time_changed(AudioPlayer*, int32_t, int32_t)
{
    m_controller.schedule_command(RC_AUDIO_TICK);
}

void ControllerAudioNotices::finished(AudioPlayer*)
{
    m_controller.schedule_command(RC_NEXT_TRACK);
}

void ControllerAudioNotices::item_started(AudioPlayer*)
{
    m_controller.schedule_command(RC_AUDIO_TRACK_CHANGED);
}

void ControllerAudioNotices::playing_changed(bool)
{
    m_controller.schedule_command(RC_AUDIO_EVENT);
}

} // namespace quil
