// Decodes an Ogg Vorbis file with the project's Tremor decoder and prints
// "channels rate seconds". A program of its own: Tremor exports the same
// symbol names as libvorbis, so it must not share a process with
// GStreamer's Vorbis encoder.
#include <cstdint>
#include <cstdio>

#include "platform/audio/vorbis_decoder.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    FILE* f = std::fopen(argv[1], "rb");
    if (!f)
        return 1;
    quil::platform::VorbisCallbacks callbacks {
        [](void* buffer, size_t size, size_t count, void* source) {
            return std::fread(buffer, size, count, static_cast<FILE*>(source));
        },
        [](void* source, int64_t offset, int whence) {
            return std::fseek(static_cast<FILE*>(source), long(offset), whence);
        },
        [](void* source) { return std::fclose(static_cast<FILE*>(source)); },
        [](void* source) { return std::ftell(static_cast<FILE*>(source)); },
    };
    quil::platform::VorbisDecoder decoder;
    if (!decoder.open(f, callbacks)) {
        std::fclose(f);
        return 1;
    }
    int32_t channels = 0, rate = 0;
    if (!decoder.info(&channels, &rate))
        return 1;
    char buffer[16384];
    int64_t bytes = 0;
    for (long n; (n = decoder.read(buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            return 1;
        bytes += n;
    }
    std::printf("%d %d %.4f\n", int(channels), int(rate), double(bytes) / (2.0 * channels) / rate);
    return 0;
}
