// RIFF WAVE files from untrusted bytes: the chunk walk to "fmt ", "fact" and
// "data", the format block and the samples read through the I/O buffer;
// then the same file opened for reading and writing, appended to and closed,
// which fixes up the chunk sizes.
#include "bookfile/wave_file.h"
#include "fuzz/fuzz_memory_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static quil::fuzz::MemoryFile file("fuzz-wave");
    std::string path = file.hold(data, size);
    if (path.empty())
        return 0;
    uint8_t buffer[3000];
    {
        quil::WaveFile wave;
        if (wave.open(path.c_str(), quil::WAVE_MODE_READ, nullptr)) {
            wave.format_tag();
            wave.extra_size();
            for (uint32_t total = 0; total <= wave.size() && total < (1u << 20);) {
                int32_t n = wave.read(buffer, sizeof buffer - size % 7);
                if (n <= 0)
                    break;
                total += uint32_t(n);
            }
        }
        wave.close();
    }
    {
        quil::WaveFile wave;
        if (wave.open(path.c_str(), quil::WAVE_MODE_READ_WRITE, nullptr)) {
            int32_t n = wave.read(buffer, 100);
            // Any count will do: the target looks for crashes and writes outside the data.
            (void)wave.write(buffer, n > 0 ? uint32_t(n) : 16);
        }
        wave.close();
    }
    return 0;
}
