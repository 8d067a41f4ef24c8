// Key collation shared by the index writer and the index reader.
#include "database/collation.h"

#include <cstring>

namespace quil {

namespace {

// One side of a comparison: a cursor over units with their weights.
template <bool Wide> struct CollationSide {
    const uint8_t* data;
    // Counted in units, not bytes: a wide side reads 2 * count bytes from data.
    uint32_t count;
    uint32_t at = 0;
    const uint8_t* table;
    uint32_t table_size;
    // When set, units beyond the table sort after all those inside it.
    bool raw_high = false;

    uint32_t unit(uint32_t i) const
    {
        // Wide units are stored high byte first: 0x01 0x42 is unit 0x0142.
        if constexpr (Wide)
            return uint32_t(data[2 * i]) << 8 | data[2 * i + 1];
        else
            return data[i];
    }
    uint32_t weight_of(uint32_t u) const
    {
        // A unit beyond the table weighs its own value. With raw_high 0x10000 is added, which
        // lifts it above any 16-bit weight: unit 0x4E00 weighs 0x14E00.
        if (u >= table_size)
            return raw_high ? 0x10000 + u : u;
        if constexpr (Wide)
            return uint32_t(table[2 * u]) << 8 | table[2 * u + 1];
        else
            return table[u];
    }
    // Weight 0 means "skip" only inside the table. A unit 0 with no table still takes part in the
    // comparison.
    bool ignorable(uint32_t u) const { return u < table_size && weight_of(u) == 0; }
    void skip_ignorable()
    {
        while (at < count && ignorable(unit(at)))
            ++at;
    }
    bool left() const { return at < count; }
    uint32_t take() { return weight_of(unit(at++)); }
};

// Returns -1, 0 or 1. The sides are copies, so their cursors can move freely. limit counts
// compared pairs, skipped units not included, and 0 means no limit.
template <bool Wide>
int compare_through(CollationSide<Wide> a, CollationSide<Wide> b, uint32_t limit)
{
    if (a.count == 0 && b.count == 0)
        return 0;
    a.skip_ignorable();
    b.skip_ignorable();
    uint32_t va = 0, vb = 0;
    bool differed = false;
    uint32_t pairs = 0;
    bool limit_reached = false;
    while (a.left()) {
        if (!b.left())
            break;
        // A difference found in the last round is settled before the limit is looked at, so the
        // last allowed pair still counts.
        if (differed)
            return va < vb ? -1 : 1;
        if (limit && pairs == limit) {
            limit_reached = true;
            break;
        }
        va = a.take();
        vb = b.take();
        differed = va != vb;
        ++pairs;
        // Skipping right after each pair makes left() mean "a unit with weight remains", so
        // trailing ignorable units don't make a key longer.
        a.skip_ignorable();
        b.skip_ignorable();
    }
    if (differed)
        return va < vb ? -1 : 1;
    // Covers the loop ending because a side ran out exactly at the limit.
    if (limit && pairs == limit)
        limit_reached = true;
    // The sides aren't treated alike: with limit 2, a = "ab" against b = "abc" gives 0, but a =
    // "abc" against b = "ab" gives 1. For a match by prefix, the prefix has to be a.
    if (a.left())
        return 1;
    return (!b.left() || limit_reached) ? 0 : -1;
}

} // namespace

namespace {

// The length of the bytes a and b begin with alike, a word at a time.
uint32_t common_prefix(const uint8_t* a, const uint8_t* b, uint32_t n)
{
    uint32_t i = 0;
    while (n - i >= 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        // memcpy reads eight bytes at any alignment. The words are only tested for equality, so
        // byte order doesn't matter.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
        i += 8;
    }
    // Finds the exact byte inside a word that differed, and handles the last bytes that don't fill
    // a word: of 13 equal bytes, 5 are left to this loop.
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

int collation_compare(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb,
    const uint8_t* table, uint32_t table_size, uint32_t limit)
{
    // With size 0 the null table is never read; each byte weighs its own value and none is
    // skipped.
    if (!table)
        table_size = 0;
    // Over bytes both keys share, both sides skip and weigh alike: the
    // comparison starts where they first differ (a limit counts from the
    // start, so limited comparisons read the whole way).
    const uint32_t same = limit ? 0 : common_prefix(a, b, la < lb ? la : lb);
    // Identical keys leave two empty sides, which compare as 0.
    return compare_through<false>({a + same, la - same, 0, table, table_size},
        {b + same, lb - same, 0, table, table_size}, limit);
}

int code_collation_compare(const uint8_t* a, uint32_t units_a, const uint8_t* b, uint32_t units_b,
    const uint8_t* weights, uint32_t weight_count, uint32_t limit)
{
    if (!weights)
        weight_count = 0;
    return compare_through<true>(
        {a, units_a, 0, weights, weight_count}, {b, units_b, 0, weights, weight_count}, limit);
}

int code_collation_compare_raw_high(const uint8_t* a, uint32_t units_a, const uint8_t* b,
    uint32_t units_b, const uint8_t* weights, uint32_t weight_count, uint32_t limit)
{
    if (!weights)
        weight_count = 0;
    return compare_through<true>({a, units_a, 0, weights, weight_count, true},
        {b, units_b, 0, weights, weight_count, true}, limit);
}

namespace {

// Gives the sort weight of a byte: letters lose case and accent ('A' and 0xC0 both become 'a'),
// while space and digits keep their value.
constexpr uint8_t build_entry(uint32_t i)
{
    if (i == 0x20 || (i >= '0' && i <= '9') || (i >= 'a' && i <= 'z'))
        return uint8_t(i);
    if (i >= 'A' && i <= 'Z')
        return uint8_t(i + 0x20);
    // Bytes 0x01 to 0x05 begin the stored pairs of LIGATURES_1252. The pair 0x01 0x45 therefore
    // weighs 'o', 'e' and sorts like the two letters written out.
    if (i == 0x01 || i == 0x02)
        return 'o';
    if (i == 0x03 || i == 0x04)
        return 'a';
    if (i == 0x05 || i == 0x8A || i == 0x9A)
        return 's';
    if (i == 0x83)
        return 'f';
    if (i == 0x8E || i == 0x9E)
        return 'z';
    if (i == 0x9F || i == 0xDD || i == 0xFD || i == 0xFF)
        return 'y';
    if (i == 0xB5)
        return 'm';
    if ((i >= 0xC0 && i <= 0xC5) || (i >= 0xE0 && i <= 0xE5))
        return 'a';
    if (i == 0xC7 || i == 0xE7)
        return 'c';
    if ((i >= 0xC8 && i <= 0xCB) || (i >= 0xE8 && i <= 0xEB))
        return 'e';
    if ((i >= 0xCC && i <= 0xCF) || (i >= 0xEC && i <= 0xEF))
        return 'i';
    if (i == 0xD0 || i == 0xF0)
        return 'd';
    if (i == 0xD1 || i == 0xF1)
        return 'n';
    if ((i >= 0xD2 && i <= 0xD6) || i == 0xD8 || (i >= 0xF2 && i <= 0xF6) || i == 0xF8)
        return 'o';
    if ((i >= 0xD9 && i <= 0xDC) || (i >= 0xF9 && i <= 0xFC))
        return 'u';
    if (i == 0xDE || i == 0xFE)
        return 't';
    // All other bytes, punctuation among them, weigh 0 and are skipped when keys are compared.
    return 0;
}

struct SortTable {
    uint8_t bytes[256];
    constexpr SortTable()
        : bytes {}
    {
        for (uint32_t i = 0; i < 256; ++i)
            bytes[i] = build_entry(i);
    }
};
constexpr SortTable SORT_TABLE {};

} // namespace

// Each ROW copies eight weights, and the 32 rows cover the 256 bytes. The values are constants, so
// the table is ready before any start-up code runs.
const uint8_t SORT_TABLE_1252[256] = {
#define ROW(r)                                                                                     \
    SORT_TABLE.bytes[r], SORT_TABLE.bytes[r + 1], SORT_TABLE.bytes[r + 2],                         \
        SORT_TABLE.bytes[r + 3], SORT_TABLE.bytes[r + 4], SORT_TABLE.bytes[r + 5],                 \
        SORT_TABLE.bytes[r + 6], SORT_TABLE.bytes[r + 7]
    ROW(0),
    ROW(8),
    ROW(16),
    ROW(24),
    ROW(32),
    ROW(40),
    ROW(48),
    ROW(56),
    ROW(64),
    ROW(72),
    ROW(80),
    ROW(88),
    ROW(96),
    ROW(104),
    ROW(112),
    ROW(120),
    ROW(128),
    ROW(136),
    ROW(144),
    ROW(152),
    ROW(160),
    ROW(168),
    ROW(176),
    ROW(184),
    ROW(192),
    ROW(200),
    ROW(208),
    ROW(216),
    ROW(224),
    ROW(232),
    ROW(240),
    ROW(248),
#undef ROW
};

// A zero second byte marks a side that is one byte long.
const uint8_t LIGATURES_1252[LIGATURE_COUNT_1252 * 4] = {
    0x8C, 0, 0x01, 0x45, // OE
    0x9C, 0, 0x02, 0x65, // oe
    0xC6, 0, 0x03, 0x45, // AE
    0xE6, 0, 0x04, 0x65, // ae
    0xDF, 0, 0x05, 0x73, // sharp s
};

// On entry capacity is the room in output, on return the number of bytes written. Text that
// doesn't fit is cut off without notice. Converting to the stored form can double the length, so
// input and output must not overlap.
void convert_ligatures(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t& capacity,
    const uint8_t* table, uint32_t count, int direction)
{
    // Text side is bytes 0-1 of an entry, stored side bytes 2-3.
    uint32_t from = direction == LIGATURES_TO_STORED ? 0 : 2;
    uint32_t to = 2 - from;
    uint32_t out = 0;
    uint32_t cap = capacity;
    for (uint32_t i = 0; i < length && out < cap; ++i) {
        uint8_t c = input[i];
        bool matched = false;
        // An entry may write two bytes, so the table is consulted only while two are free; a byte
        // that goes into the last free place is copied as it is.
        if (table && cap - out >= 2) {
            for (uint32_t e = 0; e < count; ++e) {
                const uint8_t* entry = table + 4 * e;
                if (entry[from] != c)
                    continue;
                // On the way back to text both stored bytes have to match: 0x01 0x45 becomes 0x8C,
                // but 0x01 before any other byte is copied unchanged.
                bool needs_next = entry[from + 1] != 0;
                if (needs_next && (i + 1 >= length || input[i + 1] != entry[from + 1]))
                    continue;
                output[out++] = entry[to];
                if (entry[to + 1])
                    output[out++] = entry[to + 1];
                // The second byte of the pair was used up too, so the loop must not see it again.
                if (needs_next)
                    ++i;
                matched = true;
                break;
            }
        }
        if (!matched)
            output[out++] = c;
    }
    capacity = out;
}

} // namespace quil
