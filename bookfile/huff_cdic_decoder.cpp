// Huffman/dictionary decoding with an explicit frame stack (the record's own
// stream plus at most 31 nested dictionary entries). Each frame reads its
// bits through a 64-bit accumulator whose top 32 bits are the code window.
// Short codes of literals come from a table built once per dictionary, their
// bounds checked as it is built; other codes take the full steps.
#include "bookfile/huff_cdic_decoder.h"

#include "core/base/byte_order.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace {

struct Frame {
    const uint8_t* data;
    uint32_t left;
    uint64_t acc; // valid bits aligned to bit 63
    uint32_t bits; // number of valid bits in acc
};

// Fills the accumulator to at least 56 bits with one read where eight
// bytes are left; the rest as refill does.
inline void refill_wide(Frame& f)
{
    if (f.left >= 8) {
        const uint64_t next = uint64_t(read_be32(f.data)) << 32 | read_be32(f.data + 4);
        f.acc |= next >> f.bits;
        const uint32_t taken = (63 - f.bits) >> 3;
        f.data += taken;
        f.left -= taken;
        f.bits += taken * 8;
        return;
    }
    while (f.bits <= 56 && f.left > 0) {
        f.acc |= uint64_t(*f.data++) << (56 - f.bits);
        --f.left;
        f.bits += 8;
    }
}

inline void refill(Frame& f)
{
    // At least 32 valid bits after a refill, or everything that is left.
    if (f.bits > 32)
        return;
    if (f.left >= 4) {
        f.acc |= uint64_t(read_be32(f.data)) << (32 - f.bits);
        f.data += 4;
        f.left -= 4;
        f.bits += 32;
        return;
    }
    while (f.bits <= 56 && f.left > 0) {
        f.acc |= uint64_t(*f.data++) << (56 - f.bits);
        --f.left;
        f.bits += 8;
    }
}

} // namespace

bool read_huff_cdic_tables(
    const uint8_t* const* records, const uint32_t* sizes, uint32_t count, HuffCdicTables& out)
{
    out = HuffCdicTables();
    if (count < 2)
        return false;
    const uint8_t* huff = records[0];
    if (sizes[0] < 24 || std::memcmp(huff, "HUFF", 4) != 0)
        return false;
    uint32_t codes = read_be32(huff + 16);
    uint32_t limits = read_be32(huff + 20);
    if (uint64_t(codes) + HuffCdicDecoder::CODE_TABLE_BYTES > sizes[0]
        || uint64_t(limits) + HuffCdicDecoder::LIMITS_TABLE_BYTES > sizes[0])
        return false;
    out.code_table = huff + codes;
    out.limits_table = huff + limits;
    try {
        for (uint32_t i = 1; i < count; ++i) {
            if (sizes[i] < 16 || std::memcmp(records[i], "CDIC", 4) != 0)
                return false;
            uint32_t header = read_be32(records[i] + 4);
            if (header > sizes[i])
                return false;
            if (i == 1)
                out.entry_bits = read_be32(records[i] + 12);
            out.dictionary.push_back({records[i] + header, sizes[i] - header});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return out.entry_bits < 32;
}

void HuffCdicDecoder::init(const HuffCdicTable* dictionary, uint32_t table_count,
    uint32_t entry_bits, uint32_t record_count, const uint8_t* code_table,
    const uint8_t* limits_table)
{
    m_dictionary = dictionary;
    m_table_count = table_count;
    m_entry_bits = entry_bits;
    m_record_count = record_count;
    m_code_table = code_table;
    m_limits = limits_table;
    m_fast_built = false;
    m_expansions.clear();
    m_expanded.clear();
    m_expansion_codes = 0;
}

HuffCdicDecoder::Expansion* HuffCdicDecoder::slot(uint32_t e)
{
    if (e >= EXPANSION_ENTRIES)
        return nullptr;
    if (e >= m_expansions.size()) {
        try {
            m_expansions.resize(size_t(e) + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return &m_expansions[e];
}

const HuffCdicDecoder::Expansion* HuffCdicDecoder::remember_literal(
    uint32_t e, const uint8_t* bytes, uint32_t n)
{
    Expansion* x = slot(e);
    if (!x || x->state != EXPANSION_UNKNOWN || n > EXPANSION_BYTES
        || m_expanded.size() + n > EXPANSION_TOTAL_BYTES)
        return nullptr;
    try {
        m_expanded.insert(m_expanded.end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    x->offset = uint32_t(m_expanded.size() - n);
    x->length = n;
    x->codes = 0;
    x->need = 0;
    x->state = EXPANSION_READY;
    return x;
}

const HuffCdicDecoder::Expansion* HuffCdicDecoder::expansion(
    uint32_t e, const uint8_t* bytes, uint32_t n)
{
    if (!slot(e))
        return nullptr;
    if (m_expansions[e].state == EXPANSION_READY)
        return &m_expansions[e];
    if (m_expansions[e].state != EXPANSION_UNKNOWN || m_expand_level >= uint32_t(MAX_FRAMES)
        || m_expansion_codes >= EXPANSION_TOTAL_CODES
        || m_expanded.size() + EXPANSION_BYTES > EXPANSION_TOTAL_BYTES)
        return nullptr;
    m_expansions[e].state = EXPANSION_RUNNING;
    // The entry decoded on its own into a scratch output, as a record is.
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(EXPANSION_BYTES);
    } catch (const std::bad_alloc&) {
        m_expansions[e].state = EXPANSION_NONE;
        return nullptr;
    }
    uint8_t* const output = m_output;
    const uint32_t count = m_count, capacity = m_capacity;
    const bool overflow = m_overflow, damaged = m_damaged;
    const uint64_t limit = m_budget_limit;
    m_budget_limit = EXPANSION_TOTAL_CODES - m_expansion_codes;
    ++m_expand_level;
    set_output(scratch.data(), EXPANSION_BYTES);
    uint32_t window = 0;
    uint8_t window_bits = 0;
    decode(&window, &window_bits, 0, 0, true, bytes, n);
    --m_expand_level;
    const uint32_t made = m_count;
    const bool whole = !m_overflow && !m_damaged && !m_cut && m_deepest + 1 < uint32_t(MAX_FRAMES);
    const uint64_t codes = m_codes_read;
    const uint32_t deepest = m_deepest;
    m_expansion_codes += codes;
    m_output = output;
    m_count = count;
    m_capacity = capacity;
    m_overflow = overflow;
    m_damaged = damaged;
    m_budget_limit = limit;
    Expansion& x = m_expansions[e];
    x.state = EXPANSION_NONE;
    if (!whole || codes > UINT32_MAX)
        return nullptr;
    try {
        x.offset = uint32_t(m_expanded.size());
        m_expanded.insert(m_expanded.end(), scratch.begin(), scratch.begin() + made);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    x.length = made;
    x.codes = uint32_t(codes);
    x.need = uint8_t(deepest + 1);
    x.state = EXPANSION_READY;
    return &x;
}

bool HuffCdicDecoder::entry_of(
    uint32_t code, uint32_t max, const uint8_t** bytes, uint32_t* n, bool* literal) const
{
    if (code > max)
        return false;
    const uint32_t e = max - code;
    const uint32_t r = e >> m_entry_bits;
    if (r >= m_table_count)
        return false;
    const uint32_t k = e - (r << m_entry_bits);
    const HuffCdicTable& table = m_dictionary[r];
    if (!table.data || uint64_t(k) * 2 + 2 > table.size)
        return false;
    const uint32_t offset = read_be16(table.data + 2 * k);
    if (uint64_t(offset) + 2 > table.size)
        return false;
    const uint32_t word = read_be16(table.data + offset);
    *n = word & 0x7FFF;
    if (uint64_t(offset) + 2 + *n > table.size)
        return false;
    *bytes = table.data + offset + 2;
    *literal = (word & 0x8000) != 0;
    return true;
}

void HuffCdicDecoder::build_fast_codes()
{
    m_fast_built = true;
    m_fast.assign(size_t(1) << FAST_BITS, 0);
    m_fast_bytes.clear();
    if (!m_code_table || !m_limits || !m_dictionary || m_entry_bits >= 32)
        return;
    // Each window of FAST_BITS bits, its code found as the full steps find it.
    std::vector<uint32_t> slot_of_entry;
    for (uint32_t w = 0; w < m_fast.size(); ++w) {
        const uint32_t win = w << (32 - FAST_BITS);
        const uint32_t entry = read_le32(m_code_table + 4 * (win >> 24));
        uint32_t len = entry & 31;
        if (len == 0 || len > FAST_BITS)
            continue;
        uint32_t code = win >> (32 - len);
        uint32_t max = 0;
        if (entry & 0x80) {
            max = entry >> 8;
        } else {
            while (len <= FAST_BITS && code < read_le32(m_limits + 8 * (len - 1))) {
                ++len;
                code = win >> (32 - len);
            }
            if (len > FAST_BITS)
                continue;
            max = read_le32(m_limits + 8 * (len - 1) + 4);
        }
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        bool literal = false;
        if (!entry_of(code, max, &bytes, &n, &literal) || !literal || n > FAST_COPY)
            continue;
        // One copy of the literal's bytes for all the windows of its code.
        const uint32_t e = max - code;
        if (e >= slot_of_entry.size())
            slot_of_entry.resize(size_t(e) + 1, UINT32_MAX);
        if (slot_of_entry[e] == UINT32_MAX) {
            slot_of_entry[e] = uint32_t(m_fast_bytes.size());
            m_fast_bytes.insert(m_fast_bytes.end(), bytes, bytes + n);
            m_fast_bytes.resize(m_fast_bytes.size() + FAST_COPY - n, 0);
        }
        m_fast[w] = len | n << 5 | slot_of_entry[e] << 10;
    }
}

uint32_t HuffCdicDecoder::decompress_record(const uint8_t* data, uint32_t length)
{
    uint32_t window = 0;
    uint8_t bits = 0;
    if ((reinterpret_cast<uintptr_t>(data) & 1) && length > 0) {
        decode(&window, &bits, uint32_t(data[0]) << 24, 8, false, nullptr, 0);
        ++data;
        --length;
    }
    decode(&window, &bits, 0, 0, true, data, length);
    return m_count;
}

void HuffCdicDecoder::decode(uint32_t* window, uint8_t* window_bits, uint32_t pending,
    uint8_t pending_bits, bool, const uint8_t* data, uint32_t length)
{
    if (!m_code_table || !m_limits || !m_dictionary || m_entry_bits >= 32) {
        m_damaged = true;
        return;
    }
    Frame stack[MAX_FRAMES];
    int depth = 0;
    uint32_t wbits = *window_bits > 32 ? 32 : *window_bits;
    uint32_t pbits = pending_bits > 32 ? 32 : pending_bits;
    Frame& root = stack[0];
    root.data = data;
    root.left = data ? length : 0;
    // Only the caller's valid window bits count; the rest must be zero.
    root.acc = wbits ? (uint64_t(*window) << 32) & (~uint64_t(0) << (64 - wbits)) : 0;
    if (pbits)
        root.acc |= (uint64_t(pending) << 32) >> wbits;
    root.bits = wbits + pbits;
    // Entries that nest without writing could multiply the work of a record
    // without bound; a record never needs more codes than this.
    uint64_t budget = 64 * uint64_t(m_capacity) + 65536;
    if (m_budget_limit && m_budget_limit < budget)
        budget = m_budget_limit;
    const uint64_t budget_start = budget;
    uint32_t deepest = 0;
    bool cut = false;

    // The current frame, the output and the tables live in locals: writes
    // through the byte output could alias members and stack frames, which
    // would force reloads on every code.
    Frame f = root;
    uint8_t* const out = m_output;
    uint32_t count = m_count;
    const uint32_t capacity = m_capacity;
    const uint8_t* const codes = m_code_table;
    const uint8_t* const limits = m_limits;
    bool damaged = false;
    bool store_state = false;
    if (!m_fast_built)
        build_fast_codes();
    const FastCode* const fast = m_fast.data();
    const uint8_t* const fast_bytes = m_fast_bytes.data();

    for (;;) {
        refill_wide(f);
        // As many short literal codes as the bits held and the output's
        // room allow, without a check each; a code the table does not hold
        // takes the full steps below.
        uint32_t steps = f.bits / FAST_BITS;
        const uint32_t room = (capacity - count) / FAST_COPY;
        steps = steps < room ? steps : room;
        if (steps && budget > steps) {
            uint32_t done = 0;
            for (; done < steps; ++done) {
                const FastCode c = fast[f.acc >> (64 - FAST_BITS)];
                const uint32_t bits = c & 31;
                if (!bits)
                    break;
                std::memcpy(out + count, fast_bytes + (c >> 10), FAST_COPY);
                count += (c >> 5) & 31;
                f.acc <<= bits;
                f.bits -= bits;
            }
            budget -= done;
            if (done)
                continue;
        }
        refill(f);
        uint32_t win = uint32_t(f.acc >> 32);
        uint32_t entry = read_le32(codes + 4 * (win >> 24));
        uint32_t len = entry & 31;
        uint32_t code = 0;
        uint32_t max = 0;
        bool end_frame = f.bits == 0;
        if (!end_frame) {
            if (len == 0) {
                damaged = true;
                break;
            }
            code = win >> (32 - len);
            if (entry & 0x80) {
                max = entry >> 8;
            } else {
                // The extension stops at 32 bits; running out of bits first
                // is the ordinary end of a zero-padded stream.
                while (len <= f.bits && code < read_le32(limits + 8 * (len - 1))) {
                    if (++len > 32)
                        break;
                    code = win >> (32 - len);
                }
                if (len > 32 && f.bits >= 32) {
                    damaged = true;
                    break;
                }
                if (len <= 32)
                    max = read_le32(limits + 8 * (len - 1) + 4);
            }
            end_frame = len > f.bits;
        }
        if (end_frame) {
            if (depth == 0) {
                store_state = true;
                break;
            }
            f = stack[--depth];
            continue;
        }
        f.acc <<= len;
        f.bits -= len;
        if (--budget == 0 || code > max) {
            damaged = true;
            break;
        }
        // An entry met before is copied from its expansion (a literal's
        // bytes, or what its codes gave) wherever that gives exactly what
        // the nested decoding would.
        const uint32_t e = max - code;
        const Expansion* x = e < m_expansions.size() && m_expansions[e].state == EXPANSION_READY
            ? &m_expansions[e]
            : nullptr;
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        bool literal = false;
        if (!x) {
            if (!entry_of(code, max, &bytes, &n, &literal)) {
                damaged = true;
                break;
            }
            x = literal ? remember_literal(e, bytes, n) : expansion(e, bytes, n);
        }
        if (x && uint32_t(depth) + x->need < uint32_t(MAX_FRAMES) && budget > x->codes) {
            budget -= x->codes;
            deepest = std::max(deepest, uint32_t(depth) + x->need);
            bytes = m_expanded.data() + x->offset;
            n = x->length;
            literal = true;
        } else if (x && !entry_of(code, max, &bytes, &n, &literal)) {
            damaged = true;
            break;
        }
        if (literal) {
            if (n > capacity - count) {
                if (capacity > count)
                    std::memcpy(out + count, bytes, capacity - count);
                count = capacity;
                m_overflow = true;
                break;
            }
            if (n) {
                std::memcpy(out + count, bytes, n);
                count += n;
            }
        } else {
            if (depth + 1 >= MAX_FRAMES) {
                cut = true;
                break; // the record's decoding stops here
            }
            stack[depth++] = f;
            deepest = std::max(deepest, uint32_t(depth));
            f.data = bytes;
            f.left = n;
            f.acc = 0;
            f.bits = 0;
        }
    }
    m_count = count;
    m_codes_read = budget_start - budget;
    m_deepest = deepest;
    m_cut = cut;
    if (damaged)
        m_damaged = true;
    if (store_state) {
        uint32_t keep = f.bits > 32 ? 32 : f.bits;
        *window = keep ? uint32_t(f.acc >> 32) : 0;
        *window_bits = uint8_t(keep);
    }
}

} // namespace quil
