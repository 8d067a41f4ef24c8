// Audio links: the marker name and the Ogg check.
#include "browser/audio_links.h"

#include <algorithm>
#include <cstring>

namespace quil {

// Compares a page name with the audio marker and turns linked Ogg data into a stream for the
// player. play_ogg_source gets the stream from ogg_source_stream, which checks the first four
// bytes, copies the whole source into an AudioBytes and builds a VorbisStream over it. Reads then
// go to that copy and no longer to the page's source.
bool is_audio_marker_name(const SharedWString& name)
{
    static constexpr char16_t AUDIO[] = u"audio";
    return name.compare_chars(AUDIO, 5, false) == 0;
}

bool AudioBytes::read(uint32_t position, void* buffer, uint32_t length, uint32_t* bytes_read)
{
    // A position equal to the size is allowed and yields 0 bytes. With 10 bytes held, 4 asked for
    // at position 8 give 2.
    if (position > m_bytes.size())
        return false;
    uint32_t n = std::min<uint32_t>(length, uint32_t(m_bytes.size() - position));
    if (n > 0)
        std::memcpy(buffer, m_bytes.data() + position, n);
    *bytes_read = n;
    return true;
}

bool AudioBytes::size(uint32_t* out)
{
    *out = uint32_t(m_bytes.size());
    return true;
}

Ref<AudioStream> ogg_source_stream(Ref<DataSource> source)
{
    Ref<DataSource> held = std::move(source);
    if (!held)
        return nullptr;
    uint8_t head[4];
    uint32_t got = 0;
    if (!held->read_range(0, head, 4, &got) || got != 4
        || std::memcmp(head, OGG_CAPTURE_PATTERN, 4) != 0)
        return nullptr;
    uint32_t length = 0;
    if (!held->length(&length) || length < 4)
        return nullptr;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // A source that delivers less than its stated length is refused, not played in part.
    if (!held->read_range(0, bytes.data(), length, &got) || got != length)
        return nullptr;
    held.reset();
    Ref<AudioBytes> data = make_counted<AudioBytes>(std::move(bytes));
    if (!data)
        return nullptr;
    return make_counted<VorbisStream>(data.get());
}

bool play_ogg_source(Ref<DataSource> source, AudioStreamHolder& holder)
{
    Ref<AudioStream> stream = ogg_source_stream(std::move(source));
    // On failure the holder keeps the stream it had.
    if (!stream)
        return false;
    holder.set_stream(std::move(stream));
    return true;
}

} // namespace quil
