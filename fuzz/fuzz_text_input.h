// Shared by the fuzz targets that read their input as a flags byte, a state
// block and a text: bytes 1-2 give the block's length (big-endian, cut to
// what follows), the block comes next, and the rest is the text, where a
// byte from 0xF0 up takes the next byte with it as one UTF-16 unit, so
// every range of characters appears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The input as texts, one a line: a 0xFF byte takes the next two with it as
// one UTF-16 unit (low byte first); no more than max_texts + 1 texts.
template <typename Text>
std::vector<Text> texts_of_lines(const uint8_t* data, size_t size, size_t max_texts)
{
    std::vector<Text> texts(1);
    for (size_t i = 0; i < size && texts.size() <= max_texts; ++i) {
        char16_t unit = data[i];
        if (data[i] == '\n') {
            texts.emplace_back();
            continue;
        }
        if (data[i] == 0xFF && i + 2 < size) {
            unit = char16_t(data[i + 1] | data[i + 2] << 8);
            i += 2;
        }
        (void)texts.back().append_chars(&unit, 1);
    }
    return texts;
}

} // namespace quil::fuzz
