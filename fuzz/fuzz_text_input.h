// Shared by the fuzz targets that read their input as a flags byte, a state
// block and a text: bytes 1-2 give the block's length (big-endian, cut to
// what follows), the block comes next, and the rest is the text, where a
// byte from 0xF0 up takes the next byte with it as one UTF-16 unit, so
// every range of characters appears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quil::fuzz {

struct TextInput {
    uint8_t flags = 0;
    const uint8_t* block = nullptr;
    size_t block_length = 0;
    std::u16string text;
};

// False when the input is too short to hold the flags and the length.
inline bool split_text_input(const uint8_t* data, size_t size, TextInput& in)
{
    if (size < 3)
        return false;
    in.flags = data[0];
    in.block_length = size_t(data[1]) << 8 | data[2];
    if (in.block_length > size - 3)
        in.block_length = size - 3;
    in.block = data + 3;
    in.text.clear();
    for (size_t i = 3 + in.block_length; i < size; ++i) {
        if (data[i] >= 0xF0 && i + 1 < size) {
            in.text += char16_t((data[i] & 0x0F) << 12 | data[i + 1] << 4 | (data[i] & 0x0F));
            ++i;
        } else {
            in.text += char16_t(data[i]);
        }
    }
    return true;
}

} // namespace quil::fuzz
