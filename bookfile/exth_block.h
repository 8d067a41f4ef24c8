// The metadata block behind the record-0 header of an e-book: a list of
// typed items. ExthBlock is the writer's in-memory list; the free functions
// read items straight out of a record 0, bounded by that record.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/string.h"

#include <cstdint>

namespace quil {

constexpr uint32_t EXTH_STORE_ID_1 = 1;
constexpr uint32_t EXTH_STORE_ID_2 = 2;
constexpr uint32_t EXTH_STORE_ID_3 = 3;
constexpr uint32_t EXTH_SHORT_NAME = 200;
constexpr uint32_t EXTH_FONT_SIGNATURE = 300;

class ExthBlock {
public:
    ExthBlock() = default;
    ~ExthBlock() { clear(); }
    ExthBlock(const ExthBlock&) = delete;
    ExthBlock& operator=(const ExthBlock&) = delete;

    void clear();
    int32_t find_item(uint32_t type) const;
    // False when the lists cannot grow.
    bool set_item(uint32_t type, const String& value);
    bool set_item_bytes(uint32_t type, const void* bytes, uint32_t length);
    // The block's bytes (owned here, replaced by the next build), or null.
    const uint8_t* build(uint32_t* length);

    uint32_t count() const { return m_types.count(); }

private:
    ChunkArray<uint32_t> m_types;
    ChunkArray<String> m_values;
    uint8_t* m_built = nullptr;
    uint32_t m_built_length = 0;
};

// Record-0 checks: with a creator given it must be QUIL and the type BOOK (a
// type without a creator fails); at least 224 bytes, magic QUIL at 16, file
// version 4 or later. True with the encoding (offset 28) when asked.
bool check_book_record0(const uint8_t* data, uint32_t size, const uint32_t* creator,
    const uint32_t* type, int32_t* encoding);

// The block of a record 0, with its stored total length and item count.
const uint8_t* find_metadata_block(
    const uint8_t* data, uint32_t size, uint32_t* total, uint32_t* count);

// Walks the items. At the block start (magic EXTH) it steps to the first item
// (remaining - 12); at an item it steps over it by its length. Reports the
// next item's type and whole length; null when fewer than 8 bytes remain, the
// next item lies beyond the data, or its length is below 8 or exceeds what
// remains.
const uint8_t* next_metadata_item(
    const uint8_t* pointer, uint32_t* remaining, uint32_t* type, uint32_t* length);

// The data of the first item of a type (at most the block's count of items
// are walked) and its data length; null and 0 when absent.
const uint8_t* find_metadata_item(
    uint32_t type, const uint8_t* data, uint32_t size, uint32_t* length);

// The store identifier items 3, 1 and 2 of a book file as UTF-16 texts
// (missing items give empty texts). True when the file is a book of this
// program with a metadata-capable record 0.
[[nodiscard]] bool read_book_store_ids(const String& path, String& id3, String& id1, String& id2);

} // namespace quil
