// Ogg Vorbis decoding through Tremor's stream-callback interface: the
// caller supplies read, seek, close and tell over its own data source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quil::platform {

struct VorbisCallbacks {
    size_t (*read)(void* buffer, size_t size, size_t count, void* source);
    int (*seek)(void* source, int64_t offset, int whence); // 0 ok, -1 not seekable
    int (*close)(void* source);
    long (*tell)(void* source);
};

class VorbisDecoder {
public:
    VorbisDecoder();
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;
    ~VorbisDecoder();

    // True when the stream's headers were read.
    bool open(void* source, const VorbisCallbacks& callbacks);
    bool is_open() const { return m_open; }
    // False without stream information.
    bool info(int32_t* channels, int32_t* rate) const;
    // 16-bit signed little-endian interleaved samples: bytes read, 0 at the
    // end, negative on a decoding error.
    long read(void* buffer, int32_t length);
    int64_t time_total_ms() const;
    int64_t time_tell_ms() const;
    bool time_seek_ms(int64_t ms);
    void clear();

private:
    void* m_file = nullptr; // the decoder's state (allocated at open)
    bool m_open = false;
};

} // namespace quil::platform
