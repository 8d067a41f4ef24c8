// Canonical Huffman code construction.
#include "publish/compiler/huffman_code.h"

#include <algorithm>

namespace quil {

uint32_t BitWriter::flush()
{
    for (; m_pending >= 8; ++m_written) {
        m_pending -= 8;
        m_buffer.push_back(uint8_t(m_accumulator >> m_pending));
    }
    if (m_pending > 0) {
        m_buffer.push_back(uint8_t(m_accumulator << (8 - m_pending)));
        ++m_written;
        m_pending = 0;
    }
    m_accumulator = 0;
    uint32_t n = m_written;
    m_written = 0;
    return n;
}

void HuffmanCode::add_symbol(uint32_t frequency, uint32_t phrase, bool limited)
{
    if (frequency == 0)
        return;
    HuffmanSymbol s;
    s.frequency = frequency;
    s.phrase = phrase;
    s.limited = limited;
    m_symbols.push_back(s);
}

void HuffmanCode::clear()
{
    m_symbols.clear();
    m_longest = 0;
    std::fill(std::begin(m_code_table), std::end(m_code_table), 0);
    std::fill(std::begin(m_length_table), std::end(m_length_table), 0);
}

void HuffmanCode::build()
{
    const uint32_t m = uint32_t(m_symbols.size());
    m_longest = 0;
    if (m == 0)
        return;
    // Leaves 0..m-1, internal nodes after them; a heap, 1-based, of node
    // numbers that carry their frequencies, so a sift compares what it holds.
    struct Entry {
        uint64_t frequency;
        uint32_t node;
    };
    std::vector<uint32_t> parent(2 * size_t(m), 0);
    std::vector<Entry> heap(size_t(m) + 1);
    uint32_t size = m;
    for (uint32_t i = 0; i < m; ++i)
        heap[i + 1] = {m_symbols[i].frequency, i};
    auto sift_down = [&](uint32_t i) {
        const Entry moving = heap[i];
        for (;;) {
            uint32_t child = 2 * i;
            if (child > size)
                break;
            if (child + 1 <= size && heap[child + 1].frequency < heap[child].frequency)
                ++child;
            if (!(heap[child].frequency < moving.frequency))
                break;
            heap[i] = heap[child];
            i = child;
        }
        heap[i] = moving;
    };
    for (uint32_t i = size / 2; i >= 1; --i)
        sift_down(i);
    // The last entry moves to the top and sifts down. The smaller children
    // on its way down grow, and it stops above the first that is not
    // smaller than it: so all of them move up, and it then climbs back over
    // those not smaller, one comparison a level instead of two.
    auto remove_min = [&]() {
        const Entry top = heap[1];
        const Entry moving = heap[size--];
        uint32_t i = 1;
        for (uint32_t child; (child = 2 * i) <= size; i = child) {
            child += child + 1 <= size && heap[child + 1].frequency < heap[child].frequency;
            heap[i] = heap[child];
        }
        for (; i > 1 && !(heap[i / 2].frequency < moving.frequency); i /= 2)
            heap[i] = heap[i / 2];
        heap[i] = moving;
        return top;
    };
    uint32_t next = m;
    while (size > 1) {
        Entry a = remove_min();
        Entry b = remove_min();
        parent[a.node] = next;
        parent[b.node] = next;
        const Entry joined = {a.frequency + b.frequency, next};
        uint32_t i = ++size;
        for (; i > 1 && joined.frequency < heap[i / 2].frequency; i /= 2)
            heap[i] = heap[i / 2];
        heap[i] = joined;
        ++next;
    }
    // Depths: every node's parent was made after it, so walking down from
    // the root visits parents first.
    std::vector<uint32_t> depth(next, 0);
    for (uint32_t i = next - 1; i-- > 0;)
        depth[i] = depth[parent[i]] + 1;
    if (next == 1)
        depth[0] = 0;
    uint32_t longest = 0;
    for (uint32_t i = 0; i < m; ++i)
        longest = std::max(longest, depth[i]);
    std::vector<uint32_t> count(size_t(longest) + 1, 0);
    for (uint32_t i = 0; i < m; ++i)
        ++count[depth[i]];
    // Lengths in list order: the rarest symbols take the longest lengths.
    uint32_t current = longest;
    for (uint32_t i = 0; i < m; ++i) {
        while (count[current] == 0)
            --current;
        --count[current];
        m_symbols[i].length = uint8_t(std::min<uint32_t>(current, 255));
    }
    m_longest = longest;
    if (longest > LENGTHS)
        return;
    uint64_t code = 0;
    uint32_t i = 0;
    for (uint32_t length = longest; length >= 1; --length) {
        while (i < m && m_symbols[i].length == length)
            m_symbols[i++].code = uint32_t(code++);
        code >>= 1;
    }
    for (; i < m; ++i)
        m_symbols[i].code = 0;
}

uint64_t HuffmanCode::total_bytes() const
{
    uint64_t bits = 0;
    for (const HuffmanSymbol& s : m_symbols)
        bits += uint64_t(s.frequency) * s.length;
    return (bits + 7) / 8;
}

void HuffmanCode::build_tables()
{
    std::fill(std::begin(m_code_table), std::end(m_code_table), 0);
    std::fill(std::begin(m_length_table), std::end(m_length_table), 0);
    const uint32_t m = uint32_t(m_symbols.size());
    uint32_t previous_e = 1;
    uint32_t previous_length = 0;
    bool terminal = true;
    for (uint32_t p = 0; p < m; ++p) {
        const HuffmanSymbol& s = m_symbols[p];
        uint32_t length = s.length;
        if (length < 1 || length > LENGTHS)
            continue;
        uint32_t v = s.code;
        uint32_t top = v - p + m - 1;
        if (p == 0 || length != previous_length) {
            m_length_table[2 * (length - 1)] = v;
            m_length_table[2 * (length - 1) + 1] = top;
        }
        uint32_t e = uint32_t((uint64_t(v) << (32 - length)) >> 24) & 0xFF;
        if (previous_length != 0 && length < previous_length)
            terminal = e != previous_e;
        else if (e != previous_e)
            terminal = true;
        m_code_table[e] = terminal ? (length | 0x80 | (top << 8)) : length;
        previous_e = e;
        previous_length = length;
    }
    for (uint32_t e = 1; e < CODE_TABLE_ENTRIES; ++e)
        if (m_code_table[e] == 0)
            m_code_table[e] = m_code_table[e - 1];
    fill_length_gaps();
}

void HuffmanCode::fill_length_gaps()
{
    // A decoder goes on to the next length while the code's first bits lie
    // below the smallest code of the length it stands at. A length without
    // codes between the shortest and the longest must therefore hold the
    // code it would have started at; with 0 a longer code whose first bits
    // are all zero would be read as a code of that length.
    uint32_t count[LENGTHS + 1] = {};
    for (const HuffmanSymbol& s : m_symbols)
        if (s.length >= 1 && s.length <= LENGTHS)
            ++count[s.length];
    uint32_t shortest = 0;
    uint32_t longest = 0;
    for (uint32_t length = 1; length <= LENGTHS; ++length)
        if (count[length]) {
            shortest = shortest ? shortest : length;
            longest = length;
        }
    uint64_t next = 0;
    for (uint32_t length = longest; length > shortest; --length) {
        if (count[length])
            next = m_length_table[2 * (length - 1)] + uint64_t(count[length]);
        else
            m_length_table[2 * (length - 1)] = uint32_t(next);
        next >>= 1;
    }
}

} // namespace quil
