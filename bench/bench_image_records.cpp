// A 4,000 x 3,000 JPEG (a photograph-like plasma made by ImageMagick,
// quality 85, about the size a camera hands out) turned into its image
// record: decoded, shrunk until its GIF of 256 colours fits one record,
// marked for the reader.
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "publish/compiler/image_records.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string photo_path()
{
    static std::string path;
    if (!path.empty())
        return path;
    std::filesystem::path p
        = std::filesystem::temp_directory_path() / "quil-bench-photo-4000x3000.jpg";
    std::string command = "convert -seed 5 -size 4000x3000 plasma:fractal -quality 85 " + p.string()
        + " > /dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
        path = p.string();
    return path;
}

void BM_PhotoJpegIntoItsRecord(benchmark::State& state)
{
    const std::string path = photo_path();
    if (path.empty()) {
        state.SkipWithError("convert failed (imagemagick, from the package list)");
        return;
    }
    size_t record_size = 0;
    for (auto _ : state) {
        auto part = quil::new_memory_database(0x5155494C, 0x54454D50);
        quil::ErrorState status;
        quil::ImageRecordWriter images(part.get(), status, nullptr);
        quil::MediaItem item {quil::path_from_utf8(path)};
        if (!images.add_image(item, true) || status.condition() != 0)
            state.SkipWithError("no record");
        uint32_t size = 0;
        part->record_size(0, &size);
        record_size = size;
    }
    state.counters["record_bytes"] = double(record_size);
}
BENCHMARK(BM_PhotoJpegIntoItsRecord)->Unit(benchmark::kMillisecond);

} // namespace
