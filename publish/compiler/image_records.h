// Image records of a book: every media item of the book becomes records of
// the image part database, in the book's order. Pictures become one record
// each in a form the reader's own palette-image decoder shows (a
// single-frame GIF or a BMP of at most 8 bits, converted and scaled to fit
// one record, or a thumbnail in a box); other media (audio) are copied raw,
// split into records. A picture that cannot be used leaves a 4-byte zero
// record, so the media after it keep their record numbers.
//
// The e-book builder owns the part database, its status block and the byte
// filter files are read through; ImageRecordWriter borrows the three for
// the builder's add_image. One writer belongs to one thread.
//
//     ImageRecordWriter images(builder.image_part(), builder.status(), builder.file_filter());
//     MediaItem item {path, 0, 0, MEDIA_KIND_IMAGE};
//     if (!images.add_image(item, true)) ... // a record could not be added at all
#pragma once

#include "core/text/error_state.h"
#include "core/text/string.h"
#include "platform/image/picture.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quil {

class ByteFilter;
class RecordDatabase;

// Media kinds: an image as the publisher hands it, and the kinds of the
// records it became.
inline constexpr int32_t MEDIA_KIND_IMAGE = 34;
inline constexpr int32_t MEDIA_KIND_GIF_RECORD = 37;
inline constexpr int32_t MEDIA_KIND_BMP_RECORD = 39;

// Conditions of the image records (argument: the item's path).
inline constexpr int32_t EBOOK_COND_MEDIA_UNREADABLE = 72;
inline constexpr int32_t EBOOK_COND_IMAGE_UNUSABLE = 74;

// The size limit of one record when the publisher asks for it, else none.
inline constexpr uint32_t MEDIA_RECORD_LIMIT = 0xFC00; // 64512
inline constexpr uint32_t MEDIA_NO_LIMIT = 2147483647;
// What the reader's decoder adds to a GIF of 256 colours in its stored form
// (its palette map): pictures are made this much smaller than the record
// limit, so the stored record still fits in it.
inline constexpr uint32_t STORED_FORM_ROOM = 256 + 10;

// A media item of the book: its file, the thumbnail box (0: none) and its kind.
struct MediaItem {
    String path;
    int32_t thumbnail_width = 0;
    int32_t thumbnail_height = 0;
    int32_t kind = MEDIA_KIND_IMAGE;
    // The publisher's numbering: first record -1 when the file is missing
    // or empty; end record = first + record count.
    int32_t first_record = -1;
    int32_t end_record = -1;
    uint8_t pass_through = 0;
};

class ImageRecordWriter {
public:
    // part may be null (the part database could not be made): every record
    // then fails to be added.
    ImageRecordWriter(RecordDatabase* part, ErrorState& status, const ByteFilter* filter);

    // Kind 34 goes to store_image, any other kind is copied raw. False only
    // when a record could not be added to the part database (the media
    // record numbers after this item then no longer hold); an unreadable
    // or unusable file is a condition, with the result true.
    [[nodiscard]] bool add_image(MediaItem& item, bool record_limit);
    // Converts the picture or makes its thumbnail and stores one record;
    // the item's kind becomes 37 (GIF) or 39 (BMP).
    [[nodiscard]] bool store_image(MediaItem& item, bool record_limit);
    // The 4-byte zero record and condition 74.
    [[nodiscard]] bool report_missing_image(const MediaItem& item);

private:
    [[nodiscard]] bool copy_raw_media(const MediaItem& item, bool record_limit);
    // Appends a zeroed record of size bytes and lets fill write into it;
    // false (nothing added) when it cannot be added.
    [[nodiscard]] bool append_record(uint32_t size, const std::function<void(uint8_t*)>& fill);

    RecordDatabase* m_part;
    ErrorState& m_status;
    const ByteFilter* m_filter;
};

// The picture at path, read through the filter, as bytes to store: the file
// as it is (a single-frame GIF, or a BMP of at most 8 bits, within the
// limit), else a GIF of at most 8 bits scaled to fit the limit. False when
// the file's name gives no picture type or the file cannot be read or decoded.
[[nodiscard]] bool convert_image(const String& path, const ByteFilter* filter,
    std::vector<uint8_t>& bytes, platform::PictureType& type, uint32_t limit);
// The picture fitted into a width x height box (either 0: only the other
// side is given) as a GIF of at most 8 bits, padded to the box with a
// transparent index 255 when its shape differs; path becomes the
// thumbnail's name ("a.jpg" -> "a_thumb100x100.jpg"). False, path
// unchanged, when the picture cannot be read or the GIF exceeds the limit.
[[nodiscard]] bool make_thumbnail(String& path, const ByteFilter* filter,
    std::vector<uint8_t>& bytes, platform::PictureType& type, uint32_t limit, int32_t width,
    int32_t height);

} // namespace quil
