// Ogg Vorbis stream over a data source, converted stream and the linear
// sample-rate converter (17.15 fixed point, fixed 2100-frame buffer).
#include "bookfile/audio_stream.h"

#include <cstring>
#include <new>

namespace quil {

// --- VorbisStream ---------------------------------------------------------

VorbisStream::VorbisStream(AudioDataSource* source)
    : m_source(source)
{
    // The decoder keeps this object's address for its callbacks, so the stream must stay where it
    // was built. Without a source nothing is opened and is_valid stays false.
    if (m_source) {
        platform::VorbisCallbacks cb {source_read, source_seek, source_close, source_tell};
        m_decoder.open(this, cb);
    }
}

VorbisStream::~VorbisStream()
{
    // Cleared while the members are still alive, as the decoder may call back into this object
    // when it closes.
    m_decoder.clear();
}

// Works like fread for the decoder: reads at m_position, moves it on by the bytes received and
// returns whole items. A failed read returns 0 and leaves the position alone.
size_t VorbisStream::source_read(void* buffer, size_t size, size_t count, void* self)
{
    auto* s = static_cast<VorbisStream*>(self);
    if (!s->m_source || size == 0 || count == 0)
        return 0;
    size_t want = size * count;
    // The division reveals a product that wrapped around; such a request, or one too large, is cut
    // to 0x7FFFFFFF bytes.
    if (want / size != count || want > 0x7FFFFFFF)
        want = 0x7FFFFFFF;
    uint32_t got = 0;
    if (!s->m_source->read(s->m_position, buffer, uint32_t(want), &got))
        return 0;
    if (got > want)
        got = uint32_t(want);
    s->m_position += got;
    return got / size;
}

// Moves only m_position; the next source_read uses it. whence follows fseek: 0 from the start, 1
// from the current position, 2 from the end.
int VorbisStream::source_seek(void* self, int64_t offset, int whence)
{
    auto* s = static_cast<VorbisStream*>(self);
    uint32_t size = 0;
    if (!s->m_source || !s->m_source->is_valid() || !s->m_source->size(&size))
        return -1;
    int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(s->m_position) : int64_t(size);
    if (whence < 0 || whence > 2)
        return -1;
    int64_t target = base + offset;
    // The target is held within the data: with 1000 bytes, -200 from the end gives 800 and +50
    // from the end gives 1000.
    if (target < 0)
        target = 0;
    if (target > int64_t(size))
        target = size;
    s->m_position = uint32_t(target);
    return 0;
}

int VorbisStream::source_close(void*)
{
    // Closing does nothing, so the decoder's clear leaves the data source as it is.
    return 0;
}

long VorbisStream::source_tell(void* self)
{
    return long(static_cast<VorbisStream*>(self)->m_position);
}

bool VorbisStream::format(
    int32_t* channels, int32_t* bytes_per_sample, bool* is_signed, bool* big_endian, int32_t* rate)
{
    int32_t c = 0, r = 0;
    if (!m_decoder.info(&c, &r))
        return false;
    if (channels)
        *channels = c;
    if (rate)
        *rate = r;
    if (bytes_per_sample)
        *bytes_per_sample = 2;
    if (is_signed)
        *is_signed = true;
    if (big_endian)
        *big_endian = false;
    return true;
}

bool VorbisStream::read(void* buffer, uint32_t length, uint32_t* bytes_read)
{
    uint32_t total = 0;
    bool error = false;
    auto* out = static_cast<uint8_t*>(buffer);
    // The decoder may give less than was asked, so it is called until the buffer is full, the
    // stream ends (0) or an error comes (negative).
    while (total < length) {
        uint32_t want = length - total;
        long n = m_decoder.read(out + total, int32_t(want > 0x7FFFFFFF ? 0x7FFFFFFF : want));
        if (n < 0) {
            error = true;
            break;
        }
        if (n == 0)
            break;
        total += uint32_t(n);
    }
    // The count is given even on an error, when the result is false: bytes decoded before it are
    // still usable, and AudioPlayer::refill goes by the count.
    if (bytes_read)
        *bytes_read = total;
    return total > 0 && !error;
}

bool VorbisStream::is_valid()
{
    return m_source && m_source->is_valid() && m_decoder.is_open();
}

int32_t VorbisStream::length_seconds()
{
    int64_t ms = m_decoder.time_total_ms();
    // Part seconds are cut off, so 61999 ms is 61; a negative time from the decoder becomes -1.
    return ms < 0 ? -1 : int32_t(ms / 1000);
}

int32_t VorbisStream::position_seconds()
{
    int64_t ms = m_decoder.time_tell_ms();
    return ms < 0 ? -1 : int32_t(ms / 1000);
}

bool VorbisStream::seek_seconds(int32_t seconds)
{
    if (!is_valid() || seconds < 0)
        return false;
    return m_decoder.time_seek_ms(int64_t(seconds) * 1000);
}

// --- SampleRateConverter --------------------------------------------------

static bool is_s16le(const PcmFormat& f)
{
    return f.bytes_per_sample == 2 && f.is_signed && !f.big_endian;
}

bool SampleRateConverter::setup(const PcmFormat& source, const PcmFormat& target)
{
    // Only signed 16-bit little-endian samples are handled, with equal channel counts or stereo
    // folded to mono.
    if (!is_s16le(source) || !is_s16le(target) || source.sample_rate <= 0 || target.sample_rate <= 0
        || source.channels <= 0 || target.channels <= 0)
        return false;
    if (source.channels != target.channels && !(source.channels == 2 && target.channels == 1))
        return false;
    // Sized by the source's channels, because stereo frames are read in whole before they are
    // folded.
    m_frames.reset(new (std::nothrow) int16_t[size_t(BUFFER_FRAMES) * size_t(source.channels)]);
    if (!m_frames)
        return false;
    m_source = source;
    m_target = target;
    m_ratio = double(source.sample_rate) / double(target.sample_rate);
    // The step is how far the source moves per output frame, in 1/32768 of a frame: 44100 to 22050
    // Hz gives 65536, exactly two frames, and 48000 to 44100 Hz gives 35665 after truncation.
    m_step = uint32_t(m_ratio * 0x8000);
    m_buffered = 0;
    m_position = 0;
    return true;
}

void SampleRateConverter::reset()
{
    m_buffered = 0;
    m_position = 0;
}

// Fills output by linear interpolation between neighbouring source frames and returns the bytes
// made, which may be fewer than length. Unused frames and the fraction of the position stay for
// the next call, so successive buffers join without a gap.
uint32_t SampleRateConverter::convert(
    uint32_t length, void* output, SampleReadFunction read, void* user)
{
    if (!m_frames || !output || !read)
        return 0;
    uint32_t channels = uint32_t(m_target.channels);
    uint32_t frame_size = 2 * channels;
    // A length that is not a whole number of target frames is refused with 0.
    if (length % frame_size != 0)
        return 0;
    uint32_t wanted = length / frame_size;
    // Source frames this call may still read, with a small margin. For 256 output frames at a
    // ratio of 2 and an empty buffer it is 2 * 257 + 10 = 524, which keeps the source from being
    // read far ahead.
    double need_d = m_ratio * (double(wanted) + 1) - double(m_buffered) + 10;
    uint32_t needed = need_d <= 0 ? 0 : need_d > 1e9 ? 1000000000u : uint32_t(need_d);
    uint32_t source_channels = uint32_t(m_source.channels);
    bool downmix = source_channels == 2 && channels == 1;
    auto* out = static_cast<int16_t*>(output);
    int16_t* s = m_frames.get();
    uint32_t made = 0;
    uint32_t read_so_far = 0;
    while (made < wanted) {
        uint32_t room = BUFFER_FRAMES - 1 - m_buffered;
        uint32_t ask = needed > read_so_far ? needed - read_so_far : 0;
        if (ask > room)
            ask = room;
        uint32_t got = 0;
        if (ask > 0) {
            // Raw frames are read behind the buffered ones; a stereo source
            // for a mono target is folded in place right after.
            int16_t* at = s + size_t(m_buffered) * channels;
            uint32_t bytes = read(user, at, ask * 2 * source_channels);
            got = bytes / (2 * source_channels);
            // Folding forward in place works because frame i is written no further along than the
            // pair it came from. Each sample is halved before the sum, so the result fits 16 bits.
            if (downmix)
                for (uint32_t i = 0; i < got; ++i)
                    at[i] = int16_t((at[2 * i] >> 1) + (at[2 * i + 1] >> 1));
            m_buffered += got;
            read_so_far += got;
        }
        uint32_t before = made;
        // Interpolation needs frame i + 1, so the last buffered frame serves only as a right-hand
        // neighbour until more arrive. The test for 0 keeps the unsigned subtraction from
        // wrapping.
        uint64_t limit = m_buffered > 0 ? uint64_t(m_buffered - 1) * 0x8000 : 0;
        while (m_position < limit && made < wanted) {
            uint32_t i = m_position >> 15;
            int32_t f = int32_t(m_position & 0x7FFF);
            for (uint32_t c = 0; c < channels; ++c) {
                int32_t a = s[size_t(i) * channels + c];
                int32_t b = s[size_t(i + 1) * channels + c];
                // Weights the two frames by the 15-bit fraction and rounds with 0x4000: a = 100, b
                // = 200 and f = 0x4000 give 150. The weights add up to 0x8000, so the sum fits 32
                // bits.
                int32_t v = (b * f + a * (0x8000 - f) + 0x4000) >> 15;
                if (v > 32767)
                    v = 32767;
                if (v < -32768)
                    v = -32768;
                out[size_t(made) * channels + c] = int16_t(v);
            }
            ++made;
            m_position += m_step;
        }
        uint32_t passed = m_position >> 15;
        if (passed > m_buffered)
            passed = m_buffered;
        // Frames already passed are dropped and the rest moved to the front; the ranges can
        // overlap, hence memmove. At position 0x1A000 (3.25 frames) three frames go and the
        // fraction 0x2000 remains.
        if (passed > 0) {
            std::memmove(
                s, s + size_t(passed) * channels, size_t(m_buffered - passed) * channels * 2);
            m_buffered -= passed;
        }
        m_position &= 0x7FFF;
        // Nothing read and nothing made means that another round would change nothing, as at the
        // end of the source.
        if (got == 0 && made == before)
            break;
    }
    return made * frame_size;
}

// --- ConvertedStream ------------------------------------------------------

ConvertedStream::ConvertedStream(AudioStream* source)
    : m_source(source)
{
}

ConvertedStream::~ConvertedStream() = default;

bool ConvertedStream::set_target(const PcmFormat& target)
{
    PcmFormat src;
    if (!m_source
        || !m_source->format(&src.channels, &src.bytes_per_sample, &src.is_signed, &src.big_endian,
            &src.sample_rate))
        return false;
    if (!m_converter.setup(src, target))
        return false;
    // Stored only after setup accepts it, since format reports whatever m_target has.
    m_target = target;
    return true;
}

bool ConvertedStream::format(
    int32_t* channels, int32_t* bytes_per_sample, bool* is_signed, bool* big_endian, int32_t* rate)
{
    if (m_target.sample_rate <= 0)
        return false;
    if (channels)
        *channels = m_target.channels;
    if (bytes_per_sample)
        *bytes_per_sample = m_target.bytes_per_sample;
    if (is_signed)
        *is_signed = m_target.is_signed;
    if (big_endian)
        *big_endian = m_target.big_endian;
    if (rate)
        *rate = m_target.sample_rate;
    return true;
}

uint32_t ConvertedStream::read_source(void* self, void* buffer, uint32_t length)
{
    // Starts at 0 so that a source which fails without setting the count reads as empty.
    uint32_t got = 0;
    // The converter goes by the count: a failed read gives it nothing.
    (void)static_cast<ConvertedStream*>(self)->m_source->read(buffer, length, &got);
    return got;
}

bool ConvertedStream::read(void* buffer, uint32_t length, uint32_t* bytes_read)
{
    uint32_t n = m_converter.convert(length, buffer, read_source, this);
    if (bytes_read)
        *bytes_read = n;
    return n > 0;
}

bool ConvertedStream::is_valid()
{
    return m_source && m_source->is_valid();
}

int32_t ConvertedStream::length_seconds()
{
    // Seconds do not depend on the sample rate, so the source's own length holds for the converted
    // stream.
    return m_source ? m_source->length_seconds() : -1;
}

int32_t ConvertedStream::position_seconds()
{
    // The source may be slightly ahead of what was given out, by the frames waiting in the
    // converter.
    return m_source ? m_source->position_seconds() : -1;
}

bool ConvertedStream::seek_seconds(int32_t seconds)
{
    // Frames buffered from the old place would otherwise be heard after the jump; they are dropped
    // even when the source's seek fails.
    m_converter.reset();
    return m_source && m_source->seek_seconds(seconds);
}

} // namespace quil
