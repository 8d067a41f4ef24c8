// Image records: the conversion loop that shrinks a picture until its GIF
// fits a record, the thumbnail box, the reader decoder's stored form, raw
// media split into records.
#include "publish/compiler/image_records.h"

#include "bookfile/palette_image.h"
#include "bookfile/record_database.h"
#include "core/files/byte_filter.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/text_boundary.h"
#include "platform/image/picture_encode.h"
#include "publish/compiler/ebook_builder.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace quil {

namespace {

using platform::IndexedImage;
using platform::Picture;
using platform::PictureError;
using platform::PictureType;
using platform::Surface;

constexpr uint16_t APPEND_RECORD = 0xFFFF;
// The conversion loop ends after this many passes whatever the sizes (each
// pass shrinks the picture, so it ends long before).
constexpr int32_t MOST_PASSES = 32;

// Opens the file for reading (flags 41) with a copy of the filter.
bool open_through_filter(Win32File& file, const String& path, const ByteFilter* filter)
{
    if (!file.open(path, OPEN_READ_SHARED, FILE_ATTR_NORMAL))
        return false;
    if (filter)
        file.set_filter(filter->clone());
    return true;
}

// Reads exactly n bytes into buffer.
bool read_exactly(Win32File& file, uint8_t* buffer, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        uint32_t got = file.read(buffer + done, n - done);
        if (got == 0)
            return false;
        done += got;
    }
    return true;
}

// Step 1 of both conversions: the type from the name, the whole file, the
// picture. A picture about to be shrunk to at most shrink_to of its sides
// may be decoded at a reduced size still twice that (JPEG decodes by
// eighths at a fraction of the cost); its width and height stay the file's.
bool read_picture(const String& path, const ByteFilter* filter, std::vector<uint8_t>& bytes,
    PictureType& type, Picture& picture, const std::function<double(const Picture&)>& shrink_to)
{
    type = platform::picture_type_from_extension(path_to_utf8(path));
    if (type == PictureType::UNKNOWN)
        return false;
    Win32File file;
    if (!open_through_filter(file, path, filter))
        return false;
    const uint32_t size = file.file_size();
    if (size == 0 || size > platform::PICTURE_MAX_FILE_BYTES)
        return false;
    bytes.resize(size);
    if (!read_exactly(file, bytes.data(), size))
        return false;
    Picture info;
    if (platform::read_picture_info(bytes.data(), bytes.size(), type, info) != PictureError::NONE)
        return false;
    const double share = std::min(1.0, 2 * shrink_to(info));
    return platform::decode_picture_at_least(bytes.data(), bytes.size(), type,
               int32_t(std::ceil(share * info.width)), int32_t(std::ceil(share * info.height)),
               picture)
        == PictureError::NONE;
}

// Reduced to 8 bits with error diffusion and encoded; empty on failure.
std::vector<uint8_t> reduced_gif(const Surface& pixels)
{
    IndexedImage reduced;
    if (!platform::reduce_colours(pixels, 256, true, -1, reduced))
        return {};
    return platform::encode_gif(reduced);
}

int32_t scaled_side(double scale, int32_t side)
{
    return std::max<int32_t>(1, int32_t(scale * side));
}

// Rounded to the nearest integer as the box rule does it: plus 0.5, then the integer part.
int32_t rounded(double v)
{
    return std::max<int32_t>(1, int32_t(v + 0.5));
}

} // namespace

bool convert_image(const String& path, const ByteFilter* filter, std::vector<uint8_t>& bytes,
    PictureType& type, uint32_t limit)
{
    const double target = 0.9 * limit;
    // Only the general case's first scale is known before decoding: pictures
    // that are not GIFs, estimated at three pixels a byte.
    auto first_scale = [&](const Picture& info) {
        if (type == PictureType::GIF || type == PictureType::BMP)
            return 1.0;
        return std::sqrt(target / std::max(1.0, double(int64_t(info.width) * info.height / 3)));
    };
    Picture picture;
    if (!read_picture(path, filter, bytes, type, picture, first_scale))
        return false;
    // Already in a form the reader shows, and small enough: kept as it is.
    if (bytes.size() <= limit
        && ((type == PictureType::GIF && picture.frame_count == 1)
            || (type == PictureType::BMP && picture.bits_per_pixel <= 8)))
        return true;
    if (type == PictureType::GIF && picture.frame_count > 1) {
        IndexedImage first;
        if (platform::indexed_from_picture(picture, first)) {
            bytes = platform::encode_gif(first);
            if (!bytes.empty() && bytes.size() <= limit)
                return true;
        }
    }
    const Surface opaque = platform::flatten_to_24_bits(picture.pixels);
    const uint32_t minimum = uint32_t(0.8 * limit);
    double estimate;
    if (type != PictureType::GIF) {
        type = PictureType::GIF;
        estimate = double(int64_t(picture.width) * picture.height / 3);
    } else {
        estimate = double(bytes.size());
    }
    double scale = std::sqrt(target / std::max(estimate, 1.0));
    int32_t retries = 0;
    for (int32_t pass = 0; pass < MOST_PASSES; ++pass) {
        Surface copy;
        if (scale >= 1) {
            scale = 1;
            if (!platform::resample(opaque, picture.width, picture.height, copy))
                return false; // the whole picture (as decoded, when that was reduced)
        } else if (!platform::resample(opaque, scaled_side(scale, picture.width),
                       scaled_side(scale, picture.height), copy)) {
            return false;
        }
        bytes = reduced_gif(copy);
        if (bytes.empty())
            return false;
        const size_t size = bytes.size();
        if (size <= limit && (size >= minimum || scale == 1))
            break;
        if (retries == 2 && size <= limit)
            break; // the last result is kept however small; one over the limit never
        scale *= std::sqrt(target / double(size));
        if (size < minimum)
            ++retries;
    }
    return bytes.size() <= limit;
}

bool make_thumbnail(String& path, const ByteFilter* filter, std::vector<uint8_t>& bytes,
    PictureType& type, uint32_t limit, int32_t width, int32_t height)
{
    // The box decides the share of the sides kept.
    auto box_share = [&](const Picture& info) {
        double rw = width > 0 ? double(width) / info.width : 1.0;
        double rh = height > 0 ? double(height) / info.height : 1.0;
        return std::min({1.0, width > 0 ? rw : rh, height > 0 ? rh : rw});
    };
    Picture picture;
    if (!read_picture(path, filter, bytes, type, picture, box_share))
        return false;
    // Decoded whole whenever a side is kept as it is (a share of 1).
    const Surface opaque = platform::flatten_to_24_bits(picture.pixels);
    const int32_t w = picture.width, h = picture.height;
    Surface fitted;
    bool resampled = true;
    if (width <= 0) {
        if (!platform::resample(opaque, rounded(double(w) * height / h), height, fitted))
            return false;
    } else if (height <= 0) {
        if (!platform::resample(opaque, width, rounded(double(h) * width / w), fitted))
            return false;
    } else {
        const float rw = float(width) / float(w), rh = float(height) / float(h);
        if (rw < rh) {
            if (width == w) {
                fitted = opaque;
                resampled = false;
            } else if (!platform::resample(opaque, width, rounded(double(h) * rw), fitted))
                return false;
        } else {
            if (height == h) {
                fitted = opaque;
                resampled = false;
            } else if (!platform::resample(opaque, rounded(double(w) * rh), height, fitted))
                return false;
        }
    }
    if (fitted.is_empty())
        return false;
    IndexedImage image;
    if (resampled && width > 0 && height > 0
        && (fitted.width() != width || fitted.height() != height)) {
        // Padded to the box: index 255 is the transparent filler.
        if (!platform::reduce_colours(fitted, 256, true, 255, image)
            || !platform::expand_canvas(image, width, height, 255))
            return false;
        image.palette[255] = 0x00000000u; // black, alpha 0
        image.transparent_index = 255;
    } else if (!platform::reduce_colours(fitted, 256, true, -1, image)) {
        // An unresampled thumbnail is reduced as well, so the encoder gets 8 bits.
        return false;
    }
    type = PictureType::GIF;
    bytes = platform::encode_gif(image);
    if (bytes.empty() || bytes.size() > limit) {
        bytes.clear();
        return false;
    }
    // "a.jpg" -> "a_thumb100x100.jpg": the thumbnail's name beside the picture's.
    std::u16string name = utf16_of(path);
    size_t dot = name.rfind(u'.');
    size_t slash = name.find_last_of(u"/\\");
    if (dot == std::u16string::npos || (slash != std::u16string::npos && slash > dot))
        dot = name.size();
    std::u16string box = u"_thumb";
    for (char c : std::to_string(width) + "x" + std::to_string(height))
        box.push_back(char16_t(c));
    name.insert(dot, box);
    path = string_of(name);
    return true;
}

ImageRecordWriter::ImageRecordWriter(
    RecordDatabase* part, ErrorState& status, const ByteFilter* filter)
    : m_part(part)
    , m_status(status)
    , m_filter(filter)
{
}

bool ImageRecordWriter::append_record(uint32_t size, const std::function<void(uint8_t*)>& fill)
{
    if (!m_part)
        return false;
    PdbRecord* record = m_part->insert_record(APPEND_RECORD, size);
    if (!record)
        return false;
    uint8_t* data = record->writable_data(true);
    // A record not filled whole keeps its place, zeroed past what was filled.
    std::memset(data, 0, size);
    fill(data);
    m_part->release_record(record, true);
    return true;
}

bool ImageRecordWriter::add_image(MediaItem& item, bool record_limit)
{
    if (item.kind == MEDIA_KIND_IMAGE)
        return store_image(item, record_limit);
    return copy_raw_media(item, record_limit);
}

bool ImageRecordWriter::copy_raw_media(const MediaItem& item, bool record_limit)
{
    Win32File file;
    if (!open_through_filter(file, item.path, m_filter)) {
        m_status.set_condition(EBOOK_COND_MEDIA_UNREADABLE);
        return true;
    }
    uint32_t remaining = file.file_size();
    const uint32_t chunk = record_limit ? MEDIA_RECORD_LIMIT : remaining;
    while (remaining > 0) {
        const uint32_t n = std::min(remaining, chunk);
        bool read = false;
        if (!append_record(n, [&](uint8_t* data) { read = read_exactly(file, data, n); })) {
            m_status.set_condition(EBOOK_COND_MEDIA_UNREADABLE);
            return false;
        }
        if (!read) {
            // The read stopped early: the records already added stay.
            m_status.set_condition(EBOOK_COND_MEDIA_UNREADABLE);
            return true;
        }
        remaining -= n;
    }
    return true;
}

bool ImageRecordWriter::store_image(MediaItem& item, bool record_limit)
{
    const uint32_t limit = record_limit ? MEDIA_RECORD_LIMIT - STORED_FORM_ROOM : MEDIA_NO_LIMIT;
    std::vector<uint8_t> bytes;
    PictureType type = PictureType::UNKNOWN;
    const bool made = item.thumbnail_width > 0 || item.thumbnail_height > 0
        ? make_thumbnail(
            item.path, m_filter, bytes, type, limit, item.thumbnail_width, item.thumbnail_height)
        : convert_image(item.path, m_filter, bytes, type, limit);
    if (!made)
        return report_missing_image(item);
    item.kind = type == PictureType::BMP ? MEDIA_KIND_BMP_RECORD : MEDIA_KIND_GIF_RECORD;
    PaletteImageDecoder decoder;
    if (!decoder.parse_for_marking(bytes.data(), bytes.size()))
        return report_missing_image(item);
    const size_t stored = bytes.size() + decoder.marking_extra_size();
    bool written = false;
    if (!append_record(
            uint32_t(stored), [&](uint8_t* data) { written = decoder.write_marked(data); }))
        return false;
    if (!written) // only when the decoder went back on its acceptance: the record stays zeroed
        m_status.set_condition(EBOOK_COND_IMAGE_UNUSABLE);
    return true;
}

bool ImageRecordWriter::report_missing_image(const MediaItem& item)
{
    (void)item; // the path goes with the condition in the message registry, which keeps nothing
    m_status.set_condition(EBOOK_COND_IMAGE_UNUSABLE);
    return append_record(4, [](uint8_t*) {});
}

void EbookBuilder::add_image(MediaItem& item, bool record_limit)
{
    ImageRecordWriter images(image_part(), m_status, m_filter.get());
    if (!images.add_image(item, record_limit))
        m_status.set_error(EBOOK_ERR_RECORD);
}

} // namespace quil
