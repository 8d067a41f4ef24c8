// Building and reading the metadata block of record 0.
#include "bookfile/exth_block.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

// Metadata items are written and read by two independent halves. ExthBlock keeps types and values
// in parallel arrays, and build serialises them into one big-endian block that the object owns.
// The reading functions own nothing: find_metadata_item locates the block with
// find_metadata_block, then steps through it with next_metadata_item. The pointers they return
// lead into the caller's record and last only as long as its bytes.
constexpr uint32_t MIN_METADATA_RECORD0 = 224;

// The minimum size also covers the fixed offsets that callers read afterwards, the highest being
// the word at 128.
bool has_book_magic(const uint8_t* data, uint32_t size)
{
    return data && size >= MIN_METADATA_RECORD0 && std::memcmp(data + 16, "QUIL", 4) == 0
        && read_be32(data + 36) >= 4;
}

} // namespace

// Frees the built block as well, so a pointer obtained from build is invalid afterwards.
void ExthBlock::clear()
{
    delete[] m_built;
    m_built = nullptr;
    m_built_length = 0;
    m_types.clear();
    m_values.clear();
}

int32_t ExthBlock::find_item(uint32_t type) const
{
    for (uint32_t i = 0; i < m_types.count(); ++i) {
        if (m_types[i] == type)
            return int32_t(i);
    }
    return -1;
}

bool ExthBlock::set_item(uint32_t type, const String& value)
{
    int32_t at = find_item(type);
    if (at >= 0) {
        // Replacing in place keeps one entry per type and its position in the block. The old value
        // is gone even when the copy fails.
        m_values[uint32_t(at)] = value;
        return m_values[uint32_t(at)].ok();
    }
    uint32_t* t = m_types.append_new();
    if (!t)
        return false;
    String* v = m_values.append_new();
    if (!v) {
        // Types and values are paired by index, so the new type is taken back to keep both arrays
        // equally long.
        m_types.drop_back(1);
        return false;
    }
    *t = type;
    *v = value;
    return true;
}

bool ExthBlock::set_item_bytes(uint32_t type, const void* bytes, uint32_t length)
{
    String value;
    value.assign(bytes, length, CODEPAGE_ASCII7);
    return set_item(type, value);
}

const uint8_t* ExthBlock::build(uint32_t* length)
{
    // The block head takes 12 bytes and each item 8 plus its value: values of 5 and 0 bytes give
    // 12 + 13 + 8 = 33. The sum is kept in 64 bits so that a total too large for the 32-bit field
    // is noticed.
    uint64_t total = 12;
    for (uint32_t i = 0; i < m_values.count(); ++i)
        total += 8 + uint64_t(m_values[i].byte_length());
    if (total > 0xFFFFFFFFu)
        return nullptr;
    auto* block = new (std::nothrow) uint8_t[total];
    if (!block)
        return nullptr;
    std::memcpy(block, "EXTH", 4);
    write_u32_be(block + 4, uint32_t(total));
    write_u32_be(block + 8, m_types.count());
    uint8_t* p = block + 12;
    for (uint32_t i = 0; i < m_types.count(); ++i) {
        const String& v = m_values[i];
        write_u32_be(p, m_types[i]);
        write_u32_be(p + 4, 8 + v.byte_length());
        if (v.byte_length())
            std::memcpy(p + 8, v.data(), v.byte_length());
        p += 8 + v.byte_length();
    }
    // The earlier block is freed only once the new one is complete; a failed build leaves it in
    // place.
    delete[] m_built;
    m_built = block;
    m_built_length = uint32_t(total);
    if (length)
        *length = m_built_length;
    return m_built;
}

bool check_book_record0(const uint8_t* data, uint32_t size, const uint32_t* creator,
    const uint32_t* type, int32_t* encoding)
{
    if (creator) {
        if (*creator != four_cc("QUIL") || !type || *type != four_cc("BOOK"))
            return false;
    } else if (type) {
        return false;
    }
    if (!has_book_magic(data, size))
        return false;
    // Written only on success; otherwise the caller's value stays.
    if (encoding)
        *encoding = int32_t(read_be32(data + 28));
    return true;
}

const uint8_t* find_metadata_block(
    const uint8_t* data, uint32_t size, uint32_t* total, uint32_t* count)
{
    if (!has_book_magic(data, size) || !(read_be32(data + 128) & 0x40))
        return nullptr;
    // The stored header length counts from offset 16, so 232 puts the block at 248 and requires at
    // least 260 bytes. The 64-bit sum cannot wrap on a huge stored length.
    uint64_t start = 16 + uint64_t(read_be32(data + 20));
    if (size < start + 12)
        return nullptr;
    const uint8_t* block = data + start;
    if (std::memcmp(block, "EXTH", 4) != 0)
        return nullptr;
    if (total)
        *total = read_be32(block + 4);
    if (count)
        *count = read_be32(block + 8);
    return block;
}

const uint8_t* next_metadata_item(
    const uint8_t* pointer, uint32_t* remaining, uint32_t* type, uint32_t* length)
{
    if (!pointer || *remaining < 8)
        return nullptr;
    uint32_t step = 0;
    if (*remaining >= 12 && std::memcmp(pointer, "EXTH", 4) == 0) {
        step = 12;
    } else {
        step = read_be32(pointer + 4);
        // An item shorter than its own head would report a negative data
        // length or never move on.
        if (step < 8)
            return nullptr;
    }
    // Checked before the subtraction, which would otherwise wrap around to a huge remainder.
    if (step > *remaining)
        return nullptr;
    // The caller's remaining is updated only once the next item is accepted. For a 33-byte block
    // with items of 13 and 8 bytes, it goes from 33 to 21 and then to 8.
    uint32_t left = *remaining - step;
    if (left < 8)
        return nullptr;
    const uint8_t* next = pointer + step;
    uint32_t item_length = read_be32(next + 4);
    if (item_length < 8 || item_length > left)
        return nullptr;
    *remaining = left;
    if (type)
        *type = read_be32(next);
    if (length)
        *length = item_length;
    return next;
}

const uint8_t* find_metadata_item(
    uint32_t type, const uint8_t* data, uint32_t size, uint32_t* length)
{
    if (length)
        *length = 0;
    uint32_t total = 0;
    uint32_t count = 0;
    const uint8_t* block = find_metadata_block(data, size, &total, &count);
    if (!block)
        return nullptr;
    // The walk stays inside both the stored total and record 0.
    uint32_t remaining = uint32_t(data + size - block);
    if (total < remaining)
        remaining = total;
    // Starting at the block itself makes the first step pass the 12-byte head and land on item
    // one.
    const uint8_t* p = block;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t item_type = 0;
        uint32_t item_length = 0;
        p = next_metadata_item(p, &remaining, &item_type, &item_length);
        if (!p)
            return nullptr;
        if (item_type == type) {
            // The 8-byte item head is left out, so an item of 13 bytes reports 5. An empty item
            // gives length 0 with a non-null pointer, which tells it from an absent one.
            if (length)
                *length = item_length - 8;
            return p + 8;
        }
    }
    return nullptr;
}

} // namespace quil
