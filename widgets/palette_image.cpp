// The installed palette-image decoder.
#include "widgets/palette_image.h"

namespace quil {

#ifdef QUIL_WITH_BOOK_IMAGES
// Holds one decoder function for the whole program and runs it for decode_palette_image; with
// QUIL_WITH_BOOK_IMAGES it starts as the book-image decoder, otherwise as null, and decoding fails
// until set_palette_image_decoder installs one.
bool decode_with_book_images(const uint8_t* data, size_t size, PaletteImage& out);
#endif

namespace {
#ifdef QUIL_WITH_BOOK_IMAGES
PaletteImageDecodeFn g_decoder = decode_with_book_images;
#else
PaletteImageDecodeFn g_decoder = nullptr;  // no image code in this build: nothing decodes
#endif
}

PaletteImageDecodeFn default_palette_image_decoder()
{
#ifdef QUIL_WITH_BOOK_IMAGES
    return decode_with_book_images;
#else
    return nullptr;
#endif
}

void set_palette_image_decoder(PaletteImageDecodeFn decoder)
{
    g_decoder = decoder;
}

bool decode_palette_image(const uint8_t* data, size_t size, PaletteImage& out)
{
    out = {};
    if (!g_decoder || !data || size == 0)
        return false;
    // Success with an inconsistent image counts as failure, and a half-filled out is emptied.
    if (!g_decoder(data, size, out) || !out.is_valid()) {
        out = {};
        return false;
    }
    return true;
}

}  // namespace quil
