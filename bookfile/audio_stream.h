// Audio items as streams of PCM samples: the data-source interface over an
// item's bytes, the stream interface the player reads, the Ogg Vorbis
// stream, and the converted stream with its sample-rate converter for
// devices that refuse a stream's own format.
#pragma once

#include "core/base/counted.h"
#include "platform/audio/vorbis_decoder.h"

#include <cstdint>
#include <memory>

namespace quil {

// An item's bytes (implemented by the page browser); its holders share it
// with the player's thread.
class AudioDataSource : public AtomicCounted {
public:
    virtual bool is_valid() = 0;
    [[nodiscard]] virtual bool read(
        uint32_t position, void* buffer, uint32_t length, uint32_t* bytes_read)
        = 0;
    virtual bool size(uint32_t* out) = 0;

protected:
    ~AudioDataSource() override = default;
};

struct PcmFormat {
    int32_t sample_rate = 0;
    int32_t channels = 0;
    bool is_signed = true;
    bool big_endian = false;
    int32_t bytes_per_sample = 2;
};

// One interface with the stream's two faces: the reader (format, read) and
// the control (validity, length, position, seek, owner). Its holders share
// it with the player's thread.
class AudioStream : public AtomicCounted {
public:
    // reader face
    virtual bool format(int32_t* channels, int32_t* bytes_per_sample, bool* is_signed,
        bool* big_endian, int32_t* rate)
        = 0;
    [[nodiscard]] virtual bool read(void* buffer, uint32_t length, uint32_t* bytes_read) = 0;
    // control face
    virtual bool is_valid() = 0;
    virtual int32_t length_seconds() = 0;
    virtual int32_t position_seconds() = 0;
    virtual bool seek_seconds(int32_t seconds) = 0;
    virtual AudioStream* owner() { return this; }

protected:
    ~AudioStream() override = default;
};

class VorbisStream final : public AudioStream {
public:
    // Takes a hold on the source and opens the decoder over it.
    explicit VorbisStream(AudioDataSource* source);

    bool format(int32_t* channels, int32_t* bytes_per_sample, bool* is_signed, bool* big_endian,
        int32_t* rate) override;
    [[nodiscard]] bool read(void* buffer, uint32_t length, uint32_t* bytes_read) override;
    bool is_valid() override;
    int32_t length_seconds() override;
    int32_t position_seconds() override;
    bool seek_seconds(int32_t seconds) override;

    // Decoder callbacks (the stream is their data-source argument).
    static size_t source_read(void* buffer, size_t size, size_t count, void* self);
    static int source_seek(void* self, int64_t offset, int whence);
    static int source_close(void* self);
    static long source_tell(void* self);

private:
    ~VorbisStream() override;

    uint32_t m_position = 0;
    Ref<AudioDataSource> m_source;
    platform::VorbisDecoder m_decoder;
};

// Reads source frames for the converter: (user, buffer, bytes) -> bytes read.
using SampleReadFunction = uint32_t (*)(void* user, void* buffer, uint32_t length);

class SampleRateConverter {
public:
    static constexpr uint32_t BUFFER_FRAMES = 2100;

    bool setup(const PcmFormat& source, const PcmFormat& target);
    // Bytes produced into output (0 when length is not a whole number of frames).
    uint32_t convert(uint32_t length, void* output, SampleReadFunction read, void* user);
    void reset();

private:
    PcmFormat m_source;
    PcmFormat m_target;
    std::unique_ptr<int16_t[]> m_frames; // BUFFER_FRAMES source frames
    uint32_t m_buffered = 0; // frames, already in target channels
    uint32_t m_position = 0; // 17.15 fixed point
    double m_ratio = 1.0;
    uint32_t m_step = 0x8000;
};

class ConvertedStream final : public AudioStream {
public:
    // Takes a hold on the wrapped stream.
    explicit ConvertedStream(AudioStream* source);
    bool set_target(const PcmFormat& target);

    bool format(int32_t* channels, int32_t* bytes_per_sample, bool* is_signed, bool* big_endian,
        int32_t* rate) override;
    [[nodiscard]] bool read(void* buffer, uint32_t length, uint32_t* bytes_read) override;
    bool is_valid() override;
    int32_t length_seconds() override;
    int32_t position_seconds() override;
    bool seek_seconds(int32_t seconds) override;

private:
    ~ConvertedStream() override;
    static uint32_t read_source(void* self, void* buffer, uint32_t length);

    SampleRateConverter m_converter;
    Ref<AudioStream> m_source;
    PcmFormat m_target;
};

} // namespace quil
