// Tremor's vorbisfile behind the platform layer.
#include "platform/audio/vorbis_decoder.h"

#include <tremor/ivorbisfile.h>

#include <cstring>
#include <new>

namespace quil::platform {

// Decodes Ogg Vorbis from a caller's data source by passing its callbacks to Tremor. A successful
// open allocates the decoder state, which the other calls use until clear or the destructor frees
// it; before that they report failure.
VorbisDecoder::VorbisDecoder() = default;

VorbisDecoder::~VorbisDecoder()
{
    clear();
}

bool VorbisDecoder::open(void* source, const VorbisCallbacks& callbacks)
{
    // Ends any earlier stream first, so a failed open leaves the object closed.
    clear();
    auto* vf = new (std::nothrow) OggVorbis_File;
    if (!vf)
        return false;
    std::memset(vf, 0, sizeof *vf);
    ov_callbacks cb;
    cb.read_func = callbacks.read;
    cb.seek_func = callbacks.seek;
    cb.close_func = callbacks.close;
    cb.tell_func = callbacks.tell;
    if (ov_open_callbacks(source, vf, nullptr, 0, cb) != 0) {
        // The decoder clears itself on most failures but not all of them;
        // clearing a cleared (zeroed) state again is harmless.
        ov_clear(vf);
        delete vf;
        return false;
    }
    m_file = vf;
    m_open = true;
    return true;
}

bool VorbisDecoder::info(int32_t* channels, int32_t* rate) const
{
    if (!m_open)
        return false;
    vorbis_info* vi = ov_info(static_cast<OggVorbis_File*>(m_file), -1);
    if (!vi || vi->channels <= 0 || vi->rate <= 0)
        return false;
    // Either pointer may be null when the caller wants only one value.
    if (channels)
        *channels = vi->channels;
    if (rate)
        *rate = int32_t(vi->rate);
    return true;
}

long VorbisDecoder::read(void* buffer, int32_t length)
{
    if (!m_open)
        return -1;
    // Tremor stores the number of the current logical stream here; it is not passed on. A read may
    // return less than length, so callers loop until 0.
    int bitstream = 0;
    return ov_read(
        static_cast<OggVorbis_File*>(m_file), static_cast<char*>(buffer), length, &bitstream);
}

int64_t VorbisDecoder::time_total_ms() const
{
    return m_open ? ov_time_total(static_cast<OggVorbis_File*>(m_file), -1) : -1;
}

int64_t VorbisDecoder::time_tell_ms() const
{
    return m_open ? ov_time_tell(static_cast<OggVorbis_File*>(m_file)) : -1;
}

bool VorbisDecoder::time_seek_ms(int64_t ms)
{
    return m_open && ov_time_seek(static_cast<OggVorbis_File*>(m_file), ms) == 0;
}

void VorbisDecoder::clear()
{
    if (m_file) {
        // Tremor also calls the source's close callback here, so the source must still exist.
        ov_clear(static_cast<OggVorbis_File*>(m_file));
        delete static_cast<OggVorbis_File*>(m_file);
    }
    m_file = nullptr;
    m_open = false;
}

} // namespace quil::platform
