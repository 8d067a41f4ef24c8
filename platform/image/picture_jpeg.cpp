// JPEG through libjpeg (libjpeg-turbo's BGRA output, which is the surface's
// pixel layout). libjpeg reports errors by calling back; the callback jumps
// out of the decode, so no C++ object is created between the jump's target
// and the library calls.
#include "platform/image/picture_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <jerror.h> // after jpeglib.h, which it needs
#include <jpeglib.h>

namespace quil::platform::picture_codecs {

namespace {

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void fail_jpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

void quiet_jpeg(j_common_ptr, int)
{
}

// The data ends where the bytes end: a cut file is damaged, not padded.
boolean fill_jpeg_input(j_decompress_ptr info)
{
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}

void skip_jpeg_input(j_decompress_ptr info, long n)
{
    jpeg_source_mgr* src = info->src;
    if (n <= 0)
        return;
    if (size_t(n) > src->bytes_in_buffer)
        ERREXIT(info, JERR_INPUT_EOF);
    src->next_input_byte += n;
    src->bytes_in_buffer -= size_t(n);
}

void no_jpeg_op(j_decompress_ptr)
{
}

// The DCT scale (eighths) that still gives at least min pixels each way.
unsigned reduced_scale(const jpeg_decompress_struct& info, int32_t min_width, int32_t min_height)
{
    if (min_width <= 0 || min_height <= 0)
        return 8;
    unsigned scale = 1;
    while (scale < 8
        && (int64_t(info.image_width) * scale / 8 < min_width
            || int64_t(info.image_height) * scale / 8 < min_height))
        scale *= 2;
    return scale;
}

// Adobe's CMYK JPEGs store inverted inks.
uint32_t pixel_from_cmyk(const JSAMPLE* p)
{
    uint32_t k = p[3];
    uint32_t r = p[0] * k / 255, g = p[1] * k / 255, b = p[2] * k / 255;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

} // namespace

PictureError decode_jpeg(const uint8_t* data, size_t size, bool header_only, int32_t min_width,
    int32_t min_height, Picture& out)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    jpeg_source_mgr source;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = fail_jpeg;
    failure.manager.emit_message = quiet_jpeg;
    // What the jump may leave: the result so far, and whether the header
    // was read (a failure after it is damage in the data).
    volatile PictureError result = PictureError::DAMAGED;
    JSAMPLE* volatile cmyk_row = nullptr;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        delete[] cmyk_row;
        out.pixels.resize(0, 0);
        return result;
    }
    jpeg_create_decompress(&info);
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    source.init_source = no_jpeg_op;
    source.fill_input_buffer = fill_jpeg_input;
    source.skip_input_data = skip_jpeg_input;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = no_jpeg_op;
    info.src = &source;
    jpeg_read_header(&info, TRUE);
    if (!size_allowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return PictureError::TOO_LARGE;
    }
    out.width = int32_t(info.image_width);
    out.height = int32_t(info.image_height);
    out.bits_per_pixel = info.num_components == 1 ? 8 : 24;
    out.frame_count = 1;
    if (header_only) {
        jpeg_destroy_decompress(&info);
        return PictureError::NONE;
    }
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    info.scale_num = reduced_scale(info, min_width, min_height);
    info.scale_denom = 8;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    const int32_t w = int32_t(info.output_width), h = int32_t(info.output_height);
    if (!out.pixels.resize(w, h, 0xFF000000u)) {
        jpeg_destroy_decompress(&info);
        return PictureError::TOO_LARGE;
    }
    if (cmyk)
        cmyk_row = new JSAMPLE[size_t(w) * 4];
    while (info.output_scanline < info.output_height) {
        int32_t y = int32_t(info.output_scanline);
        if (cmyk) {
            JSAMPROW rows[1] = {cmyk_row};
            jpeg_read_scanlines(&info, rows, 1);
            uint32_t* target = out.pixels.row(y);
            for (int32_t x = 0; x < w; ++x)
                target[x] = pixel_from_cmyk(cmyk_row + size_t(x) * 4);
        } else {
            JSAMPROW rows[1] = {reinterpret_cast<JSAMPLE*>(out.pixels.row(y))};
            jpeg_read_scanlines(&info, rows, 1);
        }
    }
    // Every row is in: what follows (a missing end marker) does not matter.
    jpeg_destroy_decompress(&info);
    delete[] cmyk_row;
    return PictureError::NONE;
}

} // namespace quil::platform::picture_codecs
