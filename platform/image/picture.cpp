// Picture types, the dispatch to the decoders, whole-file reading and the
// box fit of covers.
#include "platform/image/picture.h"

#include "platform/image/picture_codecs.h"
#include "platform/sys/file_posix.h"

#include <algorithm>
#include <cstring>

namespace quil::platform {

using namespace picture_codecs;

namespace {

// Turns a path or a block of bytes into a Picture, if wanted already shrunk to a box. The load
// functions take the type from the name and read the file, then hand the bytes to the matching
// decode function. Decoding and header reading all end in decode_as, which checks the signature,
// calls one decoder and leaves out empty on failure. The box variant goes through decode_as twice,
// first for the size in the header and then for the pixels, and resamples what does not fit
// exactly. Letter case is folded for A to Z only, independent of the locale.
char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equals_without_case(std::string_view a, std::string_view b)
{
    // Equal lengths are settled first, so the index taken from a is valid in b as well.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}

// The whole file, at most PICTURE_MAX_FILE_BYTES.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes)
{
    int fd = file_open(path, true, false, FileDisposition::OPEN_EXISTING, false);
    if (fd == INVALID_FILE)
        return false;
    int64_t size = file_size_of(fd);
    // The limit is tested before the resize, so an oversized file costs no memory, and it keeps
    // the uint32_t cast below from cutting the count. An empty file passes with no bytes and fails
    // later, when no signature is found.
    bool ok = size >= 0 && size <= PICTURE_MAX_FILE_BYTES;
    if (ok) {
        bytes.resize(size_t(size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            int64_t n = file_read(fd, bytes.data() + done, uint32_t(bytes.size() - done));
            // A read may deliver less than was asked, so the loop continues from done. A result of
            // 0 before the end, as when the file has shrunk meanwhile, counts as failure.
            ok = n > 0;
            if (ok)
                done += size_t(n);
        }
    }
    file_close(fd);
    return ok;
}

// The type from the name, then the whole file.
PictureError read_typed_file(
    const std::string& path, PictureType& type, std::vector<uint8_t>& bytes)
{
    // The name is judged before the file is opened, so an unsupported extension is reported as
    // UNKNOWN_TYPE even when the file does not exist.
    type = picture_type_from_extension(path);
    if (type == PictureType::UNKNOWN)
        return PictureError::UNKNOWN_TYPE;
    return read_whole_file(path, bytes) ? PictureError::NONE : PictureError::UNREADABLE;
}

PictureError decode_as(const uint8_t* data, size_t size, PictureType type, bool header_only,
    int32_t min_width, int32_t min_height, Picture& out)
{
    out = Picture {};
    if (type == PictureType::UNKNOWN)
        type = picture_type_from_bytes(data, size);
    if (type == PictureType::UNKNOWN)
        return PictureError::UNKNOWN_TYPE;
    // The signature must match a type the caller named: PNG data in a file called a.jpg ends here
    // with WRONG_TYPE and does not reach the JPEG decoder.
    if (picture_type_from_bytes(data, size) != type)
        return PictureError::WRONG_TYPE;
    PictureError e = PictureError::UNKNOWN_TYPE;
    switch (type) {
    case PictureType::GIF:
        e = decode_gif(data, size, header_only, out);
        break;
    case PictureType::JPEG:
        e = decode_jpeg(data, size, header_only, min_width, min_height, out);
        break;
    case PictureType::PNG:
        e = decode_png_picture(data, size, header_only, out);
        break;
    case PictureType::BMP:
        e = decode_bmp(data, size, header_only, out);
        break;
    case PictureType::UNKNOWN:
        break;
    }
    // A decoder can fail after filling part of out, as decode_bmp does when it sets the size
    // before the pixels; the reset keeps such leftovers from the caller.
    if (e != PictureError::NONE)
        out = Picture {};
    else
        out.type = type;
    return e;
}

} // namespace

PictureType picture_type_from_extension(std::string_view path)
{
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a directory. In "/a.png/b" the dot is at 2 and
    // the slash at 6, so the name has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot))
        return PictureType::UNKNOWN;
    std::string_view ext = path.substr(dot + 1);
    if (equals_without_case(ext, "gif"))
        return PictureType::GIF;
    if (equals_without_case(ext, "jpg") || equals_without_case(ext, "jpeg"))
        return PictureType::JPEG;
    if (equals_without_case(ext, "png"))
        return PictureType::PNG;
    if (equals_without_case(ext, "bmp"))
        return PictureType::BMP;
    return PictureType::UNKNOWN;
}

PictureType picture_type_from_bytes(const uint8_t* data, size_t size)
{
    if (!data)
        return PictureType::UNKNOWN;
    // The size test stands first in each condition, so short input is not read past its end.
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return PictureType::GIF;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return PictureType::JPEG;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PictureType::PNG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return PictureType::BMP;
    return PictureType::UNKNOWN;
}

const char* picture_error_text(PictureError error)
{
    switch (error) {
    case PictureError::NONE:
        return "no error";
    case PictureError::UNREADABLE:
        return "the file cannot be read";
    case PictureError::UNKNOWN_TYPE:
        return "not a picture type that can be read";
    case PictureError::WRONG_TYPE:
        return "the data is not of the picture type its name gives";
    case PictureError::DAMAGED:
        return "truncated or damaged picture data";
    case PictureError::TOO_LARGE:
        return "the picture claims more pixels than are allowed";
    }
    // Reached only by a value outside the enumerators, for instance a number cast to PictureError.
    return "unknown picture error";
}

PictureError decode_picture(const uint8_t* data, size_t size, PictureType type, Picture& out)
{
    return decode_as(data, size, type, false, 0, 0, out);
}

PictureError decode_picture_at_least(const uint8_t* data, size_t size, PictureType type,
    int32_t min_width, int32_t min_height, Picture& out)
{
    return decode_as(data, size, type, false, min_width, min_height, out);
}

PictureError read_picture_info(const uint8_t* data, size_t size, PictureType type, Picture& out)
{
    return decode_as(data, size, type, true, 0, 0, out);
}

PictureError load_picture(const std::string& path, Picture& out)
{
    // read_typed_file does not touch out, so it is emptied here for the case where reading fails
    // and no decoder runs.
    out = Picture {};
    PictureType type;
    std::vector<uint8_t> bytes;
    PictureError e = read_typed_file(path, type, bytes);
    return e != PictureError::NONE ? e : decode_picture(bytes.data(), bytes.size(), type, out);
}

PictureSize fit_into_box(int32_t width, int32_t height, int32_t box_width, int32_t box_height)
{
    if (width <= 0 || height <= 0)
        return {};
    if (width <= box_width && height <= box_height)
        return {width, height};
    // From here a box side of 0 or less counts as 1, so neither the products nor the returned size
    // can become 0 or negative.
    box_width = std::max(box_width, 1);
    box_height = std::max(box_height, 1);
    // The smaller ratio decides, compared exactly: box_w / w < box_h / h.
    if (int64_t(box_width) * height < int64_t(box_height) * width)
        return {box_width, std::max<int32_t>(1, int32_t(int64_t(height) * box_width / width))};
    // For 400 x 300 in a 170 x 100 box, 170 * 300 = 51000 is not below 100 * 400 = 40000, so the
    // height decides: 400 * 100 / 300 = 133, giving 133 x 100. The products are 64-bit because two
    // int32_t sides can overflow 32 bits.
    return {std::max<int32_t>(1, int32_t(int64_t(width) * box_height / height)), box_height};
}

PictureError decode_picture_into_box(const uint8_t* data, size_t size, PictureType type,
    int32_t box_width, int32_t box_height, Picture& out)
{
    Picture info;
    PictureError e = read_picture_info(data, size, type, info);
    if (e != PictureError::NONE) {
        out = Picture {};
        return e;
    }
    PictureSize fit = fit_into_box(info.width, info.height, box_width, box_height);
    // The fitted size is passed as the minimum, so a decoder that can reduce stays at or above it
    // and the resampler only has to shrink the rest. decode_as has already emptied out if this
    // fails.
    e = decode_as(data, size, info.type, false, fit.width, fit.height, out);
    if (e != PictureError::NONE)
        return e;
    // The indices describe the unscaled pixels and would not match a resampled surface, so the
    // palette form is dropped in both cases, even when no scaling follows.
    out.indices.clear();
    out.palette.clear();
    out.transparent_index = -1;
    if (out.pixels.width() == fit.width && out.pixels.height() == fit.height)
        return PictureError::NONE;
    Surface scaled;
    if (!resample(out.pixels, fit.width, fit.height, scaled)) {
        out = Picture {};
        return PictureError::TOO_LARGE;
    }
    out.pixels = std::move(scaled);
    return PictureError::NONE;
}

PictureError load_picture_into_box(
    const std::string& path, int32_t box_width, int32_t box_height, Picture& out)
{
    out = Picture {};
    PictureType type;
    std::vector<uint8_t> bytes;
    PictureError e = read_typed_file(path, type, bytes);
    return e != PictureError::NONE
        ? e
        : decode_picture_into_box(bytes.data(), bytes.size(), type, box_width, box_height, out);
}

} // namespace quil::platform
