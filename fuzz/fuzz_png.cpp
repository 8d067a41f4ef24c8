// PNG icons and pictures of the program's resources from untrusted bytes:
// the decoder into a surface, alpha kept; damage must leave it empty.
#include "platform/gfx/png_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::platform::Surface surface;
    if (quil::platform::decode_png(data, size, surface)) {
        if (surface.is_empty())
            std::abort(); // a success leaves a picture
    } else if (!surface.is_empty()) {
        std::abort(); // a failure leaves none
    }
    return 0;
}
