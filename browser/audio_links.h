// Audio links of pages: the "$audio" page marker, and the check by which
// linked data is recognised as Ogg Vorbis and handed to the audio player.
//
// The player reads its stream on the sound device's thread, while a page's
// data sources belong to the user-interface thread; so the stream is made
// over a copy of the linked bytes that the two threads may share, and the
// page's source is let go at once.
#pragma once

#include "bookfile/audio_player.h"
#include "bookfile/audio_stream.h"
#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "database/page_document.h"

#include <cstdint>
#include <vector>

namespace quil {

// The first four bytes of an Ogg stream, compared exactly.
inline constexpr uint8_t OGG_CAPTURE_PATTERN[4] = {'O', 'g', 'g', 'S'};

// The marker name of the audio page: exactly "audio".
bool is_audio_marker_name(const SharedWString& name);

// Holds the stream the audio page plays: a playlist of that one item. A
// new stream releases the one held before.
class AudioStreamHolder : public AudioPlaylist {
public:
    void set_stream(Ref<AudioStream> stream) { m_stream = std::move(stream); }
    AudioStream* stream() const { return m_stream.get(); }

    uint32_t count() override { return m_stream ? 1 : 0; }
    Ref<AudioStream> item(uint32_t index) override
    {
        return index == 0 ? m_stream : Ref<AudioStream>();
    }

private:
    Ref<AudioStream> m_stream;
};

// Bytes for an audio stream, shared with the sound device's thread.
class AudioBytes final : public AudioDataSource {
public:
    explicit AudioBytes(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    bool is_valid() override { return true; }
    [[nodiscard]] bool read(
        uint32_t position, void* buffer, uint32_t length, uint32_t* bytes_read) override;
    bool size(uint32_t* out) override;

private:
    ~AudioBytes() override = default;
    const std::vector<uint8_t> m_bytes;
};

// A Vorbis stream over a copy of the source's bytes when its first four
// bytes are "OggS"; none otherwise. The source is released in every case.
Ref<AudioStream> ogg_source_stream(Ref<DataSource> source);

// When the source's first four bytes are "OggS", a Vorbis stream over its
// bytes goes to the holder and the result is true; otherwise nothing is
// given. The source is released in every case.
bool play_ogg_source(Ref<DataSource> source, AudioStreamHolder& holder);

} // namespace quil
