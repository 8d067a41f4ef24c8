// The installed palette-image decoder.
#include "widgets/palette_image.h"

namespace quil {

namespace {
PaletteImageDecoder g_decoder = nullptr;
}

void set_palette_image_decoder(PaletteImageDecoder decoder)
{
    g_decoder = decoder;
}

bool decode_palette_image(const uint8_t* data, size_t size, PaletteImage& out)
{
    out = {};
    if (!g_decoder || !data || size == 0)
        return false;
    if (!g_decoder(data, size, out) || !out.is_valid()) {
        out = {};
        return false;
    }
    return true;
}

}  // namespace quil
