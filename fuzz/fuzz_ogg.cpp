// Opening an Ogg Vorbis stream from untrusted bytes: headers, a bounded
// amount of decoding, length, and seeks.
#include "bookfile/audio_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class BytesSource final : public quil::AudioDataSource {
public:
    BytesSource(const uint8_t* d, size_t n)
        : m_data(d)
        , m_size(n)
    {
    }
    bool is_valid() override { return true; }
    bool read(uint32_t pos, void* buffer, uint32_t length, uint32_t* got) override
    {
        if (pos > m_size)
            return false;
        size_t n = m_size - pos < length ? m_size - pos : length;
        if (n)
            std::memcpy(buffer, m_data + pos, n);
        *got = uint32_t(n);
        return true;
    }
    bool size(uint32_t* out) override
    {
        *out = uint32_t(m_size);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

#ifdef QUIL_LIBFUZZER
// The system's Vorbis decoder keeps 4 bytes of its own on some broken
// headers, after it was cleared as its interface asks; the leak is inside the
// library, and without this every such input would end the run. (The tests
// run with the suppressions file of the test build, which says so too.)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisidec.so\n";
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    BytesSource source(data, size);
    // The source on the stack keeps its maker's hold: the stream's hold never ends it.
    quil::Ref<quil::VorbisStream> stream = quil::make_counted<quil::VorbisStream>(&source);
    int32_t c, b, r;
    bool s, e;
    if (stream->format(&c, &b, &s, &e, &r)) {
        uint8_t buf[4096];
        uint32_t got = 0;
        for (int i = 0; i < 64 && stream->read(buf, sizeof buf, &got); ++i) { }
        stream->length_seconds();
        stream->seek_seconds(1);
        // Any answer will do: the target looks for crashes, hangs and leaks.
        (void)stream->read(buf, sizeof buf, &got);
        stream->position_seconds();
    }
    return 0;
}
