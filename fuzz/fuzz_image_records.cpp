// A book's pictures from untrusted bytes: the file (named by the first
// byte as a GIF, JPEG, PNG or BMP, as a thumbnail or not) becomes exactly
// one record, either a picture the reader's decoder accepts within the
// record limit or the 4-byte zero record of an unusable picture.
#include "bookfile/open_record_database.h"
#include "bookfile/palette_image.h"
#include "core/files/path_text.h"
#include "publish/compiler/image_records.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const names[] = {".gif", ".jpg", ".png", ".bmp"};
    const uint8_t pick = data[0];
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;
    quil::platform::Picture info;
    const auto type = quil::platform::picture_type_from_extension(names[pick % 4]);
    if (quil::platform::read_picture_info(bytes, n, type, info)
            == quil::platform::PictureError::NONE
        && int64_t(info.width) * info.height > 1'000'000)
        return 0; // keeps each run small; the pixel limit has tests of its own
    const std::string path
        = "/tmp/quil-fuzz-image-records-" + std::to_string(::getpid()) + names[pick % 4];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(bytes, 1, n, f);
    std::fclose(f);
    auto part = quil::new_memory_database(0x5155494C, 0x54454D50);
    quil::ErrorState status;
    quil::ImageRecordWriter images(part.get(), status, nullptr);
    quil::MediaItem item {quil::path_from_utf8(path)};
    if (pick & 4)
        item.thumbnail_width = 1 + (pick >> 3) % 120;
    if (pick & 0x80)
        item.thumbnail_height = 1 + (pick >> 3) % 90;
    if (!images.add_image(item, true) || part->record_count() != 1)
        std::abort();
    quil::PdbRecord* r = part->get_record(0);
    const bool zero = r->size() == 4 && std::memcmp(r->data(), "\0\0\0\0", 4) == 0;
    if (zero != (status.condition() == quil::EBOOK_COND_IMAGE_UNUSABLE))
        std::abort();
    if (!zero) {
        // As the reader opens a picture: the header up to the first image.
        quil::PaletteImageDecoder d;
        if (!d.open(r->data(), r->size(), true) || !d.is_valid()
            || r->size() > quil::MEDIA_RECORD_LIMIT)
            std::abort();
    }
    part->release_record(r, false);
    std::remove(path.c_str());
    return 0;
}
