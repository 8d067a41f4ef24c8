// Collation of index keys: the weight-table comparison that writer and
// reader share (the tables travel in the index header), the 1252 sort and
// ligature tables, and the ligature conversion between text and stored keys.
#pragma once

#include <cstdint>

namespace quil {

// Weight comparison of byte strings. Bytes below table_size whose weight is
// 0 are skipped; others compare by weight (bytes at or past table_size by
// their own value); at most limit significant pairs when limit is non-zero.
// -1, 0 or 1.
int collation_compare(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb,
    const uint8_t* table, uint32_t table_size, uint32_t limit);
// The same over big-endian 16-bit units with big-endian 16-bit weights;
// lengths and limit count units.
int code_collation_compare(const uint8_t* a, uint32_t units_a, const uint8_t* b, uint32_t units_b,
    const uint8_t* weights, uint32_t weight_count, uint32_t limit);
// The writer's form while its weights are still fold values: units past the
// table sort after every table character, as they do once the weights are
// replaced by ranks below the table size.
int code_collation_compare_raw_high(const uint8_t* a, uint32_t units_a, const uint8_t* b,
    uint32_t units_b, const uint8_t* weights, uint32_t weight_count, uint32_t limit);
inline int collation_compare_wide(const uint8_t* a, uint32_t units_a, const uint8_t* b,
    uint32_t units_b, const uint8_t* weights, uint32_t weight_count, uint32_t limit)
{
    return code_collation_compare(a, units_a, b, units_b, weights, weight_count, limit);
}

// The 256-byte 1252 sort table (the ORDT of 1252 indexes).
extern const uint8_t SORT_TABLE_1252[256];
// The five 1252 ligature entries {text 1, text 2 or 0, stored 1, stored 2 or 0}.
constexpr uint32_t LIGATURE_COUNT_1252 = 5;
extern const uint8_t LIGATURES_1252[LIGATURE_COUNT_1252 * 4];

constexpr int LIGATURES_TO_TEXT = 0;
constexpr int LIGATURES_TO_STORED = 1;
// Converts through 4-byte ligature entries {text 1, text 2, stored 1,
// stored 2}: direction 1 turns text into stored form, 0 the reverse. A pair
// is tried only while two output bytes are free; output stops at capacity,
// which comes back as the output length.
void convert_ligatures(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t& capacity,
    const uint8_t* table, uint32_t count, int direction);
inline void convert_ligatures_text_to_stored(const uint8_t* input, uint32_t length, uint8_t* output,
    uint32_t& capacity, const uint8_t* table, uint32_t count)
{
    convert_ligatures(input, length, output, capacity, table, count, LIGATURES_TO_STORED);
}
inline void apply_ligatures(const uint8_t* input, uint32_t length, uint8_t* output,
    uint32_t& capacity, const uint8_t* table, uint32_t count, int direction)
{
    convert_ligatures(input, length, output, capacity, table, count, direction);
}

} // namespace quil
