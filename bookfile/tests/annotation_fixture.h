// Helpers of the annotation-file tests: record payloads in the file's own
// layout, UTF-16 texts, and a small independent parser of saved files.
#pragma once

#include "core/base/byte_order.h"
#include "testsupport/book_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace quil::test {

// One record in the annotation layout: tag, big-endian length, payload,
// rounded up to four bytes.
inline Bytes tagged_record(const char* tag, const Bytes& payload)
{
    Bytes r(8, 0);
    std::memcpy(r.data(), tag, 4);
    write_u32_be(&r[4], uint32_t(payload.size()));
    r.insert(r.end(), payload.begin(), payload.end());
    while (r.size() % 4)
        r.push_back(0);
    return r;
}

inline Bytes be_words(const std::vector<uint32_t>& words)
{
    Bytes out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        write_u32_be(&out[4 * i], words[i]);
    return out;
}

inline uint32_t word_at(const Bytes& payload, uint32_t offset)
{
    return read_be32(&payload[offset]);
}

struct SavedRecord {
    uint32_t id = 0;
    uint8_t attribute = 0;
    Bytes data;
    std::string tag() const
    {
        return data.size() >= 4 ? std::string(data.begin(), data.begin() + 4) : "";
    }
    Bytes payload() const
    {
        if (data.size() < 8)
            return {};
        uint32_t n = read_be32(&data[4]);
        return Bytes(data.begin() + 8, data.begin() + 8 + std::min<size_t>(n, data.size() - 8));
    }
};

struct SavedFile {
    std::string name, type, creator;
    std::vector<SavedRecord> records;
};

// Reads a file image the way the container lays it out; no checks beyond
// what the tests need (they only parse files the store wrote).
inline SavedFile parse_saved(const Bytes& image)
{
    SavedFile f;
    if (image.size() < 78)
        return f;
    f.name = std::string(reinterpret_cast<const char*>(image.data()));
    if (f.name.size() > 32)
        f.name.resize(32);
    f.type.assign(image.begin() + 60, image.begin() + 64);
    f.creator.assign(image.begin() + 64, image.begin() + 68);
    uint32_t n = read_be16(&image[76]);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = &image[78 + 8 * i];
        uint32_t start = read_be32(e);
        uint32_t end = i + 1 < n ? read_be32(e + 8) : uint32_t(image.size());
        SavedRecord r;
        r.attribute = e[4];
        r.id = uint32_t(e[5]) << 16 | uint32_t(e[6]) << 8 | e[7];
        r.data.assign(image.begin() + start, image.begin() + end);
        f.records.push_back(r);
    }
    return f;
}

inline std::u16string u16(const char* ascii)
{
    std::u16string s;
    while (*ascii)
        s.push_back(char16_t(uint8_t(*ascii++)));
    return s;
}

inline std::u16string units_of(const char16_t* p, const uint32_t& n)
{
    return p ? std::u16string(p, n) : u"<none>";
}

} // namespace quil::test
