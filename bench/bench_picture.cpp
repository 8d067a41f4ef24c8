// Pictures at the sizes books and stores hand out: a 1,500 x 2,000 JPEG
// cover (a photograph-like plasma made by ImageMagick, quality 85) decoded
// and scaled into the preview pane's 170 x 100 box, beside its full decode.
#include "platform/image/picture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using quil::platform::Picture;
using quil::platform::PictureError;
using quil::platform::PictureType;

// A JPEG of that size made once per run; empty when ImageMagick is missing.
const std::vector<uint8_t>& photo_jpeg(int width, int height)
{
    // One picture is kept, with the size it was made for. Asking for another size refills the same
    // vector, so a reference returned earlier then sees the new bytes.
    static std::vector<uint8_t> bytes;
    static int made_w = 0, made_h = 0;
    if (made_w == width && made_h == height)
        return bytes;
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("quil-bench-picture-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    // The fixed seed makes the plasma repeatable, so that runs decode the same picture.
    std::string command = "convert -seed 7 -size " + std::to_string(width) + "x"
        + std::to_string(height) + " plasma:fractal -quality 85 " + path.string()
        + " > /dev/null 2>&1";
    bytes.clear();
    if (std::system(command.c_str()) == 0) {
        // The inner block closes the stream before the file is removed.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(path);
    // The size is noted even when the command failed, so the next call for it returns the empty
    // vector at once instead of running the command again.
    made_w = width;
    made_h = height;
    return bytes;
}

void BM_CoverJpegIntoPreviewBox(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = photo_jpeg(1500, 2000);
    if (jpeg.empty()) {
        state.SkipWithError("convert failed (imagemagick, from the package list)");
        return;
    }
    // The picture is declared inside the loop, so every iteration starts from an empty one and its
    // allocation and release are timed too.
    for (auto _ : state) {
        Picture cover;
        if (quil::platform::decode_picture_into_box(
                jpeg.data(), jpeg.size(), PictureType::JPEG, 170, 100, cover)
            != PictureError::NONE)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(cover.pixels.data());
    }
}
BENCHMARK(BM_CoverJpegIntoPreviewBox)->Unit(benchmark::kMillisecond);

// Decodes all 1,500 x 2,000 pixels first and resamples afterwards, the cost that the decode
// straight into the box is measured against.
void BM_CoverJpegWholeDecodeThenScale(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = photo_jpeg(1500, 2000);
    if (jpeg.empty()) {
        state.SkipWithError("convert failed (imagemagick, from the package list)");
        return;
    }
    for (auto _ : state) {
        Picture whole;
        quil::platform::Surface scaled;
        // The height limits the fit: 100 / 2000 = 0.05 is less than 170 / 1500 = 0.113, and 1500 x
        // 0.05 = 75, hence 75 x 100. The resampling runs just when the decode succeeded.
        if (quil::platform::decode_picture(jpeg.data(), jpeg.size(), PictureType::JPEG, whole)
                != PictureError::NONE
            || !quil::platform::resample(whole.pixels, 75, 100, scaled))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(scaled.data());
    }
}
BENCHMARK(BM_CoverJpegWholeDecodeThenScale)->Unit(benchmark::kMillisecond);

} // namespace
