// Picture files written for the tests by other code than the decoders':
// giflib's encoder, libjpeg's compressor, the drawing layer's PNG save and
// the BMP writer, so each decoder meets files it did not make itself.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/image/picture_encode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil::platform::test {

using Bytes = std::vector<uint8_t>;

// A picture of smooth colour ramps with a few sharp edges, opaque.
Surface ramp_picture(int32_t width, int32_t height);

// Indexed picture: palette of 0xRRGGBB, one index a pixel.
struct IndexedPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
};
IndexedPicture indexed_ramp(int32_t width, int32_t height, int32_t colours);
// The same as the encoders take it (opaque palette).
IndexedImage indexed_image_of(const IndexedPicture& p);

// GIF through giflib: frames copies of the picture (each frame's indices
// shifted by its number), optionally interlaced, with a transparent index.
Bytes giflib_gif(
    const IndexedPicture& p, int32_t frames = 1, bool interlaced = false, int32_t transparent = -1);
Bytes libjpeg_jpeg(const Surface& s, int quality = 95, bool grey = false);
Bytes gfx_png(const Surface& s);
// 24-bit BMP, or the 8-bit palette form bottom-up or top-down.
Bytes plain_bmp24(const Surface& s);
Bytes plain_bmp8(const IndexedPicture& p, bool top_down);

std::string scratch_file(const std::string& name);
void write_bytes(const std::string& path, const Bytes& bytes);
Bytes read_bytes(const std::string& path);

// Largest difference of one channel between two surfaces of one size.
int32_t max_channel_difference(const Surface& a, const Surface& b);
// Mean absolute channel difference (red, green, blue).
double mean_channel_difference(const Surface& a, const Surface& b);

} // namespace quil::platform::test
