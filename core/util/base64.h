// Base64 codec (RFC 4648 alphabet, "=" padding on encoding). Its buffers
// grow in steps of 4096 bytes, zero-filled.
#pragma once

#include <cstdint>
#include <vector>

namespace quil {

class Base64Codec {
public:
    static constexpr uint32_t BUFFER_STEP = 4096;

    virtual ~Base64Codec() = default;

    // Each returns false when a buffer cannot be had; the result is in
    // output() / output_length() (followed by a zero byte).
    virtual bool encode(const void* data, uint32_t length);
    virtual bool encode_text(const char* text);
    // Bytes outside the alphabet are skipped; "=" reads as 0 and drops one
    // output byte per pad; a last group of fewer than 4 characters is
    // decoded as far as it goes.
    virtual bool decode(const void* data, uint32_t length);
    virtual bool decode_text(const char* text);

    const uint8_t* output() const { return m_output.data(); }
    uint32_t output_length() const { return m_output_length; }

private:
    static bool grow(std::vector<uint8_t>& buffer, uint64_t needed);

    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_output;
    uint32_t m_output_length = 0;
};

} // namespace quil
