// GIF through giflib's record interface: the first frame is decoded onto a
// canvas of the logical screen, the frames after it are only counted (their
// compressed blocks skipped), so an animation costs one frame of memory.
#include "platform/image/picture_codecs.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace quil::platform::picture_codecs {

namespace {

struct GifInput {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int read_gif_bytes(GifFileType* gif, GifByteType* buffer, int n)
{
    auto* in = static_cast<GifInput*>(gif->UserData);
    size_t take = std::min(size_t(n > 0 ? n : 0), in->size - in->position);
    std::memcpy(buffer, in->data + in->position, take);
    in->position += take;
    return int(take);
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// The transparent index of a graphic control extension, -1 when none.
int32_t transparent_of(const GifByteType* extension)
{
    GraphicsControlBlock gcb;
    if (!extension || extension[0] < 4
        || DGifExtensionToGCB(extension[0], extension + 1, &gcb) != GIF_OK)
        return -1;
    return gcb.TransparentColor;
}

int32_t depth_of(const ColorMapObject* map)
{
    int32_t bits = map->BitsPerPixel;
    return bits <= 1 ? 1 : bits <= 4 ? 4 : 8;
}

// Steps over an image's compressed blocks.
bool skip_image_data(GifFileType* gif)
{
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) != GIF_OK)
        return false;
    bool ok = true;
    while (block && ok)
        ok = DGifGetCodeNext(gif, &block) == GIF_OK;
    return ok;
}

// The first frame's size and depth, and (unless header_only) its indices
// placed on the canvas of the logical screen.
PictureError take_first_frame(GifFileType* gif, int32_t transparent, bool header_only, Picture& out)
{
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
        return PictureError::DAMAGED;
    int64_t canvas_w = std::max<int64_t>(gif->SWidth, int64_t(d.Left) + d.Width);
    int64_t canvas_h = std::max<int64_t>(gif->SHeight, int64_t(d.Top) + d.Height);
    if (!size_allowed(canvas_w, canvas_h))
        return PictureError::TOO_LARGE;
    out.width = int32_t(canvas_w);
    out.height = int32_t(canvas_h);
    out.bits_per_pixel = depth_of(map);
    out.transparent_index = transparent < map->ColorCount ? transparent : -1;
    if (header_only)
        return PictureError::NONE;
    out.palette.assign(size_t(map->ColorCount), 0);
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        out.palette[size_t(i)]
            = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
    // The canvas outside the frame: transparent where the frame has a
    // transparent index, else the background colour.
    uint8_t fill = out.transparent_index >= 0     ? uint8_t(out.transparent_index)
        : gif->SBackGroundColor < map->ColorCount ? uint8_t(gif->SBackGroundColor)
                                                  : 0;
    out.indices.assign(size_t(canvas_w) * size_t(canvas_h), fill);
    std::vector<GifPixelType> line(size_t(d.Width));
    auto put_row = [&](int32_t row) -> bool {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK)
            return false;
        uint8_t* target = out.indices.data() + size_t(d.Top + row) * size_t(canvas_w) + d.Left;
        std::memcpy(target, line.data(), size_t(d.Width));
        return true;
    };
    bool ok = true;
    if (d.Interlace) {
        static constexpr int32_t START[4] = {0, 4, 2, 1};
        static constexpr int32_t STEP[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
            for (int32_t row = START[pass]; row < d.Height && ok; row += STEP[pass])
                ok = put_row(row);
    } else {
        for (int32_t row = 0; row < d.Height && ok; ++row)
            ok = put_row(row);
    }
    return ok ? PictureError::NONE : PictureError::DAMAGED;
}

} // namespace

PictureError decode_gif(const uint8_t* data, size_t size, bool header_only, Picture& out)
{
    GifInput input {data, size, 0};
    int error = 0;
    GifCloser file {DGifOpen(&input, read_gif_bytes, &error)};
    GifFileType* gif = file.gif;
    if (!gif)
        return PictureError::DAMAGED;
    int32_t frames = 0;
    int32_t transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            break; // a file cut after its first frame still shows that frame
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                break;
            if (code == GRAPHICS_EXT_FUNC_CODE && frames == 0)
                transparent = transparent_of(block);
            bool ok = true;
            while (block && ok)
                ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
            if (!ok)
                break;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) != GIF_OK)
            break;
        ++frames;
        if (frames == 1) {
            PictureError e = take_first_frame(gif, transparent, header_only, out);
            if (e != PictureError::NONE)
                return e;
            if (!header_only)
                continue;
        }
        // Later frames (and the first, for the header alone) are counted, not decoded.
        if (!skip_image_data(gif)) {
            if (frames == 1)
                return PictureError::DAMAGED;
            break;
        }
    }
    if (frames == 0)
        return PictureError::DAMAGED;
    out.frame_count = frames;
    if (header_only)
        return PictureError::NONE;
    if (!out.pixels.resize(out.width, out.height, 0))
        return PictureError::TOO_LARGE;
    uint32_t* p = out.pixels.data();
    const size_t count = out.indices.size();
    for (size_t i = 0; i < count; ++i) {
        uint8_t index = out.indices[i];
        if (index >= out.palette.size()) {
            // An index past a short palette: black, as the kit shows it.
            p[i] = 0xFF000000u;
            continue;
        }
        p[i] = int32_t(index) == out.transparent_index ? 0u : out.palette[index];
    }
    return PictureError::NONE;
}

} // namespace quil::platform::picture_codecs
