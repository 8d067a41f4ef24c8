// Decoder of Huffman/dictionary compressed text records (compression kind
// 17480): a bit stream of canonical Huffman codes, each selecting a phrase
// dictionary entry that is literal bytes or, nested, another compressed
// stream. Every table access is bounded by the record that holds it.
#pragma once

#include <cstdint>
#include <vector>

namespace quil {

// One dictionary record's entry-offset table: the record data behind its
// header, and the bytes of the record from there to its end.
struct HuffCdicTable {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The decoder's tables as a book keeps them: the HUFF record (its code
// table at the offset in bytes 16 to 19, its limits table at bytes 20 to 23)
// and the CDIC records after it (each one's table behind its header, the
// first one's entry bits at bytes 12 to 15).
struct HuffCdicTables {
    const uint8_t* code_table = nullptr;
    const uint8_t* limits_table = nullptr;
    uint32_t entry_bits = 0;
    std::vector<HuffCdicTable> dictionary;
};

// The tables out of count records (data and size each, the HUFF record
// first); false when a record is not what its tag and offsets say.
bool read_huff_cdic_tables(
    const uint8_t* const* records, const uint32_t* sizes, uint32_t count, HuffCdicTables& out);

class HuffCdicDecoder {
public:
    static constexpr int MAX_FRAMES = 32;
    static constexpr uint32_t CODE_TABLE_BYTES = 256 * 4;
    static constexpr uint32_t LIMITS_TABLE_BYTES = 32 * 8;

    // The code table (256 words) and the limits table (32 pairs) are stored
    // little-endian, as the book's writer left them; dictionary holds
    // table_count entries, record_count counts the HUFF record and the
    // dictionary records together.
    void init(const HuffCdicTable* dictionary, uint32_t table_count, uint32_t entry_bits,
        uint32_t record_count, const uint8_t* code_table, const uint8_t* limits_table);

    // The caller sets the output before each record; output stops at the
    // capacity, and overflowed() tells that it did.
    void set_output(uint8_t* base, uint32_t capacity)
    {
        m_output = base;
        m_capacity = capacity;
        m_count = 0;
        m_overflow = false;
        m_damaged = false;
    }

    // Decodes one record's compressed bytes (no trailing entries); returns the
    // output count.
    uint32_t decompress_record(const uint8_t* data, uint32_t length);

    // The decode core: pending bits (aligned to the top) come before data;
    // the window and bit count left at the end go back into the state.
    void decode(uint32_t* window, uint8_t* window_bits, uint32_t pending, uint8_t pending_bits,
        bool final, const uint8_t* data, uint32_t length);

    uint32_t output_count() const { return m_count; }
    bool overflowed() const { return m_overflow; }
    // An index, offset or code length outside its table ended the record.
    bool damaged() const { return m_damaged; }
    uint32_t record_count() const { return m_record_count; }

private:
    // A code of up to FAST_BITS bits that selects a literal of up to
    // FAST_COPY bytes, every table bound checked once when the table is
    // built: the decoder writes it with one copy and no checks of its own.
    static constexpr uint32_t FAST_BITS = 12;
    static constexpr uint32_t FAST_COPY = 16;
    // Bits 0-4: the code's length (0: the code takes the full steps); 5-9:
    // the literal's bytes; from 10: the offset of its FAST_COPY bytes in
    // m_fast_bytes.
    using FastCode = uint32_t;
    void build_fast_codes();
    // The entry a code selects with every bound checked; false when a bound
    // fails. literal and n describe it.
    bool entry_of(
        uint32_t code, uint32_t max, const uint8_t** bytes, uint32_t* n, bool* literal) const;

    std::vector<FastCode> m_fast;
    std::vector<uint8_t> m_fast_bytes;
    bool m_fast_built = false;

    // Coded dictionary entries, each expanded once and copied from then on
    // wherever the copy gives exactly what the nested decoding would: its
    // codes fit the record's budget and its nesting the frame limit.
    struct Expansion {
        uint32_t offset = 0; // in m_expanded
        uint32_t length = 0;
        uint32_t codes = 0; // the codes its decoding reads, nested ones too
        uint8_t need = 0; // the frames its decoding adds, its own included
        uint8_t state = 0; // EXPANSION_*
    };
    static constexpr uint8_t EXPANSION_UNKNOWN = 0, EXPANSION_READY = 1, EXPANSION_NONE = 2,
                             EXPANSION_RUNNING = 3;
    // Bounds that keep a damaged book's entries from costing more than a
    // fixed amount of work and memory over the decoder's life.
    static constexpr uint32_t EXPANSION_ENTRIES = 1u << 20;
    static constexpr uint32_t EXPANSION_BYTES = 8192;
    static constexpr uint64_t EXPANSION_TOTAL_BYTES = 32u << 20;
    static constexpr uint64_t EXPANSION_TOTAL_CODES = 64u << 20;
    // The ready expansion of entry e (its coded bytes and their count given),
    // expanded now when it never was; null when it has none.
    const Expansion* expansion(uint32_t e, const uint8_t* bytes, uint32_t n);
    // A literal entry's bytes kept the same way; null when they cannot be.
    const Expansion* remember_literal(uint32_t e, const uint8_t* bytes, uint32_t n);
    Expansion* slot(uint32_t e); // null past the bound or out of memory
    std::vector<Expansion> m_expansions;
    std::vector<uint8_t> m_expanded;
    uint64_t m_expansion_codes = 0;
    uint32_t m_expand_level = 0;
    // What the last decode call read: its codes, its deepest frame (cached
    // expansions counted by their need) and whether the frame limit cut it.
    uint64_t m_codes_read = 0;
    uint32_t m_deepest = 0;
    bool m_cut = false;
    uint64_t m_budget_limit = 0; // 0: the record's own budget

    uint8_t* m_output = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    const HuffCdicTable* m_dictionary = nullptr;
    uint32_t m_table_count = 0;
    uint32_t m_record_count = 0;
    uint32_t m_entry_bits = 0;
    const uint8_t* m_code_table = nullptr;
    const uint8_t* m_limits = nullptr;
    bool m_overflow = false;
    bool m_damaged = false;
};

} // namespace quil
