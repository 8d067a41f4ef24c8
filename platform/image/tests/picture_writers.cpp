// Test pictures written by giflib, libjpeg, the PNG save and by hand.
#include "platform/image/tests/picture_writers.h"

#include "platform/gfx/png_io.h"
#include "platform/image/picture_encode.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quil::platform::test {

// Red grows from left to right and green from top to bottom, while blue jumps between 40 and 200
// in squares of 8 pixels. The picture thus has many colours and hard edges at once.
Surface ramp_picture(int32_t width, int32_t height)
{
    Surface s(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The divisor is kept at one or more for a picture one pixel wide, whose only column
            // then gets red 0. At width 256 the red value equals x.
            uint32_t r = uint32_t(x * 255 / std::max(1, width - 1));
            uint32_t g = uint32_t(y * 255 / std::max(1, height - 1));
            uint32_t b = (x / 8 + y / 8) % 2 ? 200 : 40; // sharp edges every 8 pixels
            s.row(y)[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return s;
}

// The number of colours must be from 1 to 256: zero would divide by zero below, and larger indices
// do not fit a byte.
IndexedPicture indexed_ramp(int32_t width, int32_t height, int32_t colours)
{
    IndexedPicture p;
    p.width = width;
    p.height = height;
    // 37 is odd, so green differs for all entries up to 256 and no two are alike. Entry 1 of 3 has
    // red 127, green 37 and blue 128, or 0x7F2580.
    for (int32_t i = 0; i < colours; ++i)
        p.palette.push_back(uint32_t(i * 255 / std::max(1, colours - 1)) << 16
            | uint32_t((i * 37) % 256) << 8 | uint32_t(255 - i * 255 / std::max(1, colours - 1)));
    p.indices.resize(size_t(width) * height);
    // Each row starts three indices further on, so swapped rows show up: with 16 colours row 1
    // begins at index 3. With 1 or 3 colours all rows are alike.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.indices[size_t(y) * width + x] = uint8_t((x + 3 * y) % colours);
    return p;
}

namespace {

// giflib hands over its output in pieces, and UserData is the buffer given to EGifOpen. The full
// count must be returned, since giflib takes a smaller one as a failed write.
int write_gif_bytes(GifFileType* gif, const GifByteType* data, int n)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

} // namespace

Bytes giflib_gif(const IndexedPicture& p, int32_t frames, bool interlaced, int32_t transparent)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_gif_bytes, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen");
    // giflib accepts only colour maps whose size is a power of two, so 3 colours get a map of 4
    // and 200 a map of 256.
    int size = 2;
    while (size < int(p.palette.size()))
        size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    for (size_t i = 0; i < p.palette.size(); ++i)
        map->Colors[i] = {GifByteType(p.palette[i] >> 16), GifByteType(p.palette[i] >> 8),
            GifByteType(p.palette[i])};
    // The version is chosen before the screen descriptor, because that call writes the file's
    // signature.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map);
    for (int32_t f = 0; f < frames; ++f) {
        // A graphics control block applies to the one image after it, so it is written again
        // before each frame.
        if (transparent >= 0) {
            GraphicsControlBlock gcb {};
            gcb.TransparentColor = transparent;
            GifByteType ext[4];
            size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        }
        EGifPutImageDesc(gif, 0, 0, p.width, p.height, interlaced, nullptr);
        std::vector<GifPixelType> line(size_t(p.width));
        auto put = [&](int32_t y) {
            // Frame 1 of a four-colour picture turns index 3 into (3 + 1) % 4 = 0. The transparent
            // index does not move along, so different pixels are transparent in each frame.
            for (int32_t x = 0; x < p.width; ++x)
                line[size_t(x)] = GifPixelType(
                    (p.indices[size_t(y) * p.width + x] + f) % int32_t(p.palette.size()));
            EGifPutLine(gif, line.data(), p.width);
        };
        if (interlaced) {
            // giflib stores lines in the order they arrive, so the interlaced order is made here.
            // Eight rows go out as 0, 4, 2, 6, 1, 3, 5, 7.
            const int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int32_t y = start[pass]; y < p.height; y += step[pass])
                    put(y);
        } else {
            for (int32_t y = 0; y < p.height; ++y)
                put(y);
        }
    }
    // Closing writes the trailer into the buffer and frees the encoder. The screen descriptor took
    // its own copy of the colour map, so ours is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes libjpeg_jpeg(const Surface& s, int quality, bool grey)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error handler must be in place before the compressor is created. The standard one ends
    // the process on a fatal error, so no error return is checked below.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and may move it as it grows. Pointer
    // and size are final only after jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(s.width());
    info.image_height = JDIMENSION(s.height());
    info.input_components = 4;
    // A pixel 0xAARRGGBB lies in little-endian memory as blue, green, red, alpha, so rows can be
    // passed without conversion.
    info.in_color_space = JCS_EXT_BGRA;
    // The defaults depend on the input colour space and overwrite later settings, so this call
    // stands between the two.
    jpeg_set_defaults(&info);
    if (grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-size colour samples: the pixels come back close at sharp edges too.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines moves next_scanline on, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row[1] = {
            reinterpret_cast<JSAMPLE*>(const_cast<uint32_t*>(s.row(int32_t(info.next_scanline))))};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes gfx_png(const Surface& s)
{
    std::string path = scratch_file("picture.png");
    if (!save_png(s, path))
        throw std::runtime_error("save_png");
    Bytes b = read_bytes(path);
    std::filesystem::remove(path);
    return b;
}

Bytes plain_bmp24(const Surface& s)
{
    return encode_bmp(s);
}

IndexedImage indexed_image_of(const IndexedPicture& p)
{
    IndexedImage image;
    image.width = p.width;
    image.height = p.height;
    image.indices = p.indices;
    // Test palettes carry no alpha, so 0x7F2580 becomes the opaque 0xFF7F2580.
    for (uint32_t c : p.palette)
        image.palette.push_back(0xFF000000u | c);
    return image;
}

Bytes plain_bmp8(const IndexedPicture& p, bool top_down)
{
    Bytes b = encode_bmp(indexed_image_of(p));
    if (!top_down)
        return b;
    // The same rows in the other order, under a negative height.
    const size_t offset = b[10] | size_t(b[11]) << 8, stride = (size_t(p.width) + 3) & ~size_t(3);
    // Headers and palette are copied as they are, up to the pixel offset stored at byte 10. Its
    // two low bytes are enough, as even 256 palette entries take only about a kilobyte.
    Bytes flipped(b.begin(), b.begin() + ptrdiff_t(offset));
    // The file holds the bottom row first, so walking backwards puts the top row first. Rows move
    // with their padding: a width of 33 has a stride of 36.
    for (int32_t y = p.height - 1; y >= 0; --y)
        flipped.insert(flipped.end(), b.begin() + ptrdiff_t(offset + size_t(y) * stride),
            b.begin() + ptrdiff_t(offset + size_t(y + 1) * stride));
    // The height is a signed 32-bit field at byte 22, low byte first: -21 is 0xFFFFFFEB and is
    // written as EB FF FF FF.
    const uint32_t height = uint32_t(-p.height);
    for (int i = 0; i < 4; ++i)
        flipped[22 + size_t(i)] = uint8_t(height >> (8 * i));
    return flipped;
}

// The process id keeps parallel test runs apart and the counter separates calls within one run.
// Only a name is made, no file, and the given name comes last so that its extension survives.
std::string scratch_file(const std::string& name)
{
    static std::atomic<unsigned> serial {0};
    return (std::filesystem::temp_directory_path()
        / ("quil-image-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-"
            + name))
        .string();
}

void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty result, not an error.
Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

namespace {

// Calls take(difference) for each of the channels below top_shift of every pixel.
template <typename Take>
void each_channel_difference(const Surface& a, const Surface& b, int top_shift, Take take)
{
    // The size of the first surface drives the loops, so the second must be at least as large.
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < top_shift; shift += 8) {
                // The channels are made signed before subtracting, because 10 - 20 would wrap
                // round in unsigned arithmetic.
                int32_t d
                    = int32_t(a.row(y)[x] >> shift & 0xFF) - int32_t(b.row(y)[x] >> shift & 0xFF);
                take(d < 0 ? -d : d);
            }
}

} // namespace

int32_t max_channel_difference(const Surface& a, const Surface& b)
{
    int32_t most = 0;
    // The limit of 32 takes in alpha, unlike the mean below, which stops at 24 and divides by
    // three channels.
    each_channel_difference(a, b, 32, [&](int32_t d) { most = std::max(most, d); });
    return most;
}

double mean_channel_difference(const Surface& a, const Surface& b)
{
    double sum = 0;
    each_channel_difference(a, b, 24, [&](int32_t d) { sum += d; });
    return sum / (3.0 * a.width() * a.height());
}

} // namespace quil::platform::test
