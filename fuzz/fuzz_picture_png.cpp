// The PNG decoder of the picture layer from untrusted bytes.
#include "fuzz/fuzz_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_picture(data, size, quil::platform::PictureType::PNG);
}
