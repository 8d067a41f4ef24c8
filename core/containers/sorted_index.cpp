// AVL tree of pooled byte-string keys, its in-order walk, the secondary sort
// order, the valued map, and the big-endian variable-length integers.
#include "core/containers/sorted_index.h"

#include <cstring>
#include <new>

namespace quil {

// Zero lengths are settled before memcmp, so an empty key may come with a null pointer, which is
// how nodes store empty keys.
int compare_bytes(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, uint32_t limit)
{
    if (la == 0)
        return lb == 0 ? 0 : -1;
    if (lb == 0)
        return 1;
    // Only b is cut. With limit 2, "ab" equals "abc", but "abc" against that same b compares
    // lengths 3 and 2 and gives 1.
    if (limit && limit < lb)
        lb = limit;
    uint32_t n = la < lb ? la : lb;
    int c = std::memcmp(a, b, n);
    if (c)
        return c < 0 ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Each byte adds 7 bits below those already read, and the byte with its high bit set closes the
// number: 02 AC gives 2 * 128 + 44 = 300 and returns 2. A rejected number leaves value at 0.
uint32_t read_varint_be(const uint8_t* bytes, uint32_t& value, uint32_t available)
{
    value = 0;
    if (available > 8)
        available = 8;
    uint32_t v = 0;
    // After four bytes v holds 28 bits, and the fifth shifts it by 7 more, so v must be below 2^25
    // by then or high bits would be lost.
    for (uint32_t k = 0; k < available; ++k) {
        // A 32-bit value takes at most 5 bytes, the first holding 4 bits.
        if (k == 5 || (k == 4 && (v >> 25) != 0))
            return 0;
        v = v << 7 | (bytes[k] & 0x7F);
        if (bytes[k] & 0x80) {
            value = v;
            return k + 1;
        }
    }
    // No closing byte within the available bytes: the value read so far.
    value = v;
    // Empty input also ends here, giving 0 bytes and value 0.
    return available;
}

// Groups come off the value lowest first and are stored in reverse: 300 splits into 2C and 02 and
// is written as 02 AC. Nothing is written when room is too small.
uint32_t write_varint_be(uint8_t* buffer, uint32_t value, uint32_t room)
{
    uint8_t groups[5];
    uint32_t n = 0;
    // The body runs once even for 0, which therefore takes one byte, 80.
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    if (room < n)
        return 0;
    for (uint32_t k = 0; k < n; ++k)
        buffer[k] = groups[n - 1 - k];
    buffer[n - 1] |= 0x80;
    return n;
}

SortedIndex::SortedIndex(uint32_t block_size)
    : m_block_size(block_size ? block_size : DEFAULT_BLOCK_SIZE)
{
}

SortedIndex::~SortedIndex()
{
    free_pool();
    delete[] m_sort_order;
}

// m_blocks holds plain pointers, so each block is deleted before the array drops them. Node keys
// point into these blocks and are dead afterwards.
void SortedIndex::free_pool()
{
    for (uint32_t k = 0; k < m_blocks.count(); ++k)
        delete[] * m_blocks.at(k);
    m_blocks.clear();
    m_used = 0;
}

void SortedIndex::clear()
{
    m_root = -1;
    m_greatest = -1;
    m_nodes.clear();
    free_pool();
}

// The merge in build_sort_order takes the right element when this is true, so the base criterion
// gives ascending key length, with equal lengths in descending node index.
bool SortedIndex::sort_before(int32_t a, int32_t b, uint32_t)
{
    return m_nodes.at(uint32_t(a))->length >= m_nodes.at(uint32_t(b))->length;
}

// Copies a key whole into the current block, or into a new one when the rest is too short: with
// 100-byte blocks and 90 used, a 20-byte key starts a new block and 10 bytes stay idle. The caller
// has checked that length fits a block.
const uint8_t* SortedIndex::pool_key(const uint8_t* key, uint32_t length)
{
    // Without the is_empty test, m_used at 0 would look like free room in a block that does not
    // exist.
    if (m_blocks.is_empty() || m_block_size - m_used < length) {
        uint8_t* block = new (std::nothrow) uint8_t[m_block_size];
        if (!block)
            return nullptr;
        if (m_blocks.append(block) < 0) {
            delete[] block;
            return nullptr;
        }
        m_used = 0;
    }
    uint8_t* at = m_blocks.back() + m_used;
    if (length)
        std::memcpy(at, key, length);
    m_used += length;
    return at;
}

int32_t SortedIndex::insert_key(const void* key, uint32_t length, bool duplicate)
{
    // Node lengths are 16-bit and keys never span pool blocks: refuse rather
    // than store a cut key.
    if (length > MAX_KEY_LENGTH || length > m_block_size)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(key);
    // Keys often come in ascending order (sorted word lists, the entries of
    // a book being merged): a key above the greatest goes down the right
    // edge, where every comparison would lead it, without comparing again.
    bool above_all = m_root < 0;
    if (!above_all && m_greatest >= 0) {
        // The comparison must be strict: an equal key sent down the right edge unchecked would
        // miss its match and get a second node.
        const SortedIndexNode& greatest = *m_nodes.at(uint32_t(m_greatest));
        above_all = compare_keys(bytes, length, greatest.key, greatest.length) > 0;
    }
    const uint32_t before = m_nodes.count();
    int32_t result = -1;
    insert_at(m_root, bytes, length, duplicate, above_all, result);
    if (above_all && result >= 0 && uint32_t(result) >= before)
        m_greatest = result;
    return result;
}

// Returns whether the subtree under link grew in height.
bool SortedIndex::insert_at(int32_t& link, const uint8_t* key, uint32_t length, bool duplicate,
    bool above_all, int32_t& result)
{
    // link refers to m_root or to the parent's child field, so setting it attaches the node. It is
    // set only once both allocations have succeeded.
    if (link < 0) {
        uint32_t index = m_nodes.count();
        SortedIndexNode* fresh = m_nodes.append_new();
        if (!fresh)
            return false;
        *fresh = SortedIndexNode {};
        const uint8_t* copy = pool_key(key, length);
        if (!copy) {
            // Gives the slot back so that node indexes stay dense and match node_count().
            m_nodes.drop_back(1);
            return false;
        }
        fresh->length = uint16_t(length);
        fresh->key = length ? copy : nullptr;
        link = int32_t(index);
        result = link;
        return true;
    }
    // Nodes never move, so the reference stays valid while nodes are added.
    SortedIndexNode& p = *m_nodes.at(uint32_t(link));
    int c = above_all ? 1 : compare_keys(key, length, p.key, p.length);
    // With duplicate set, an equal key falls through to the right branch and so lands after its
    // equals in order.
    if (c == 0 && !duplicate) {
        result = link;
        return false;
    }
    if (c < 0) {
        // A failed insertion also reports no growth, so no balance changes on the way up.
        if (!insert_at(p.left, key, length, duplicate, above_all, result))
            return false;
        // The left side grew: -1 becomes 0 and the height is unchanged, 0 becomes 1 and the parent
        // must adjust too, 1 becomes 2 and a rotation is due.
        if (++p.balance == 0)
            return false;
        if (p.balance == 1)
            return true;
        SortedIndexNode& l = *m_nodes.at(uint32_t(p.left));
        int32_t old_root = link, left = p.left;
        // Left child heavy on its own left: one rotation lifts it. Inserting 3, 2, 1 makes 2 the
        // root over 1 and 3.
        if (l.balance == 1) {
            p.left = l.right;
            l.right = old_root;
            p.balance = l.balance = 0;
            link = left;
        } else {
            // Left child heavy on its right: the grandchild rises above both. Inserting 3, 1, 2
            // puts 2 over 1 and 3.
            int32_t grand = l.right;
            SortedIndexNode& g = *m_nodes.at(uint32_t(grand));
            l.right = g.left;
            p.left = g.right;
            g.left = left;
            g.right = old_root;
            // The grandchild's left subtree went to l and its right one to p, so whichever
            // received the shorter one leans the other way. g.balance is read here before it is
            // reset.
            p.balance = g.balance == 1 ? -1 : 0;
            l.balance = g.balance == -1 ? 1 : 0;
            g.balance = 0;
            link = grand;
        }
        // The rotation restores the height from before the insertion, so the ancestors need no
        // change.
        return false;
    }
    if (!insert_at(p.right, key, length, duplicate, above_all, result))
        return false;
    // Mirror of the left case: growth on the right lowers the balance, and -2 calls for a
    // rotation.
    if (--p.balance == 0)
        return false;
    if (p.balance == -1)
        return true;
    SortedIndexNode& r = *m_nodes.at(uint32_t(p.right));
    int32_t old_root = link, right = p.right;
    if (r.balance == -1) {
        p.right = r.left;
        r.left = old_root;
        p.balance = r.balance = 0;
        link = right;
    } else {
        int32_t grand = r.left;
        SortedIndexNode& g = *m_nodes.at(uint32_t(grand));
        r.left = g.right;
        p.right = g.left;
        g.right = right;
        g.left = old_root;
        p.balance = g.balance == -1 ? 1 : 0;
        r.balance = g.balance == 1 ? -1 : 0;
        g.balance = 0;
        link = grand;
    }
    return false;
}

// Among duplicates this returns the first one met on the way down, which need not be the first in
// key order.
int32_t SortedIndex::find(const void* key, uint32_t length, int32_t from) const
{
    auto k = static_cast<const uint8_t*>(key);
    while (from >= 0) {
        const SortedIndexNode& n = *m_nodes.at(uint32_t(from));
        int c = compare_keys(k, length, n.key, n.length);
        if (c == 0)
            return from;
        from = c < 0 ? n.left : n.right;
    }
    return -1;
}

// used counts the bytes taken in the last block only.
uint8_t* const* SortedIndex::key_pool(uint32_t& block_size, uint32_t& used) const
{
    block_size = m_block_size;
    used = m_used;
    return m_blocks.is_empty() ? nullptr : m_blocks.at(0);
}

void SortedIndex::key_location(int32_t node, uint32_t& block, uint32_t& offset) const
{
    block = offset = 0;
    const uint8_t* key = m_nodes.at(uint32_t(node))->key;
    // Empty keys are stored as null and report block 0, offset 0.
    if (!key)
        return;
    // The last block whose start lies at or below the key.
    for (uint32_t k = m_blocks.count(); k-- > 0;) {
        const uint8_t* start = *m_blocks.at(k);
        if (start <= key && key < start + m_block_size) {
            block = k;
            offset = uint32_t(key - start);
            return;
        }
    }
}

bool SortedIndex::build_sort_order(uint32_t context)
{
    // The old order goes first, so after a failure sort_order() is null rather than out of date.
    delete[] m_sort_order;
    m_sort_order = nullptr;
    uint32_t n = m_nodes.count();
    int32_t* order = new (std::nothrow) int32_t[n ? n : 1];
    int32_t* scratch = new (std::nothrow) int32_t[n ? n : 1];
    if (!order || !scratch) {
        delete[] order;
        delete[] scratch;
        return true;
    }
    for (uint32_t k = 0; k < n; ++k)
        order[k] = int32_t(k);
    // Top-down merge sort: the right run's element goes first whenever the
    // criterion says the left one sorts before it.
    struct Sorter {
        SortedIndex& index;
        int32_t* scratch;
        uint32_t context;
        // All levels can share one scratch buffer, because each merges only after both its halves
        // are done.
        void sort(int32_t* a, uint32_t n)
        {
            if (n < 2)
                return;
            uint32_t half = n / 2;
            sort(a, half);
            sort(a + half, n - half);
            uint32_t i = 0, j = half, o = 0;
            // Key lengths 3, 1, 3 for nodes 0, 1, 2 come out as 1, 2, 0: node 1 is shortest, and
            // on the tie node 2 goes before node 0.
            while (i < half && j < n) {
                if (index.sort_before(a[i], a[j], context))
                    scratch[o++] = a[j++];
                else
                    scratch[o++] = a[i++];
            }
            while (i < half)
                scratch[o++] = a[i++];
            while (j < n)
                scratch[o++] = a[j++];
            std::memcpy(a, scratch, sizeof(int32_t) * n);
        }
    };
    Sorter {*this, scratch, context}.sort(order, n);
    delete[] scratch;
    m_sort_order = order;
    return false;
}

// The two arrays form one stack, the path from the root with a state per node, and are pushed and
// popped together. Emptying them keeps their pages for the next walk.
void SortedIndexIterator::begin(const SortedIndex& index)
{
    m_index = &index;
    m_nodes.empty();
    m_states.empty();
    m_finished = index.root() < 0;
    if (!m_finished && m_nodes.append(index.root()) >= 0)
        m_states.append(0);
}

int32_t SortedIndexIterator::next()
{
    while (!m_finished && !m_nodes.is_empty()) {
        int32_t node = m_nodes.back();
        // This reference stays valid while children are pushed, since array pages never move.
        uint8_t& state = m_states.back();
        const SortedIndexNode& n = m_index->node(node);
        switch (state) {
        case 0:
            // The state advances before the child is pushed, so the walk resumes at the next step
            // once that subtree is popped.
            state = 1;
            if (n.left >= 0 && m_nodes.append(n.left) >= 0)
                m_states.append(0);
            break;
        case 1:
            state = 2;
            return node;
        case 2:
            state = 3;
            if (n.right >= 0 && m_nodes.append(n.right) >= 0)
                m_states.append(0);
            break;
        default:
            m_nodes.drop_back(1);
            m_states.drop_back(1);
            break;
        }
    }
    m_finished = true;
    return -1;
}

void ByteStringMap::clear()
{
    SortedIndex::clear();
    m_values.clear();
}

// Values sit at the same index as their nodes. is_new is not written when the insertion fails, so
// callers test the result first.
int32_t ByteStringMap::slot_for(const void* key, uint32_t length, bool& is_new)
{
    uint32_t before = node_count();
    int32_t node = insert(key, length);
    if (node < 0)
        return -1;
    is_new = node_count() != before;
    if (!m_values.reserve(uint32_t(node) + 1))
        return -1;
    // New pages hold uninitialised memory, so a fresh slot needs its zero before increment can add
    // to it.
    if (is_new)
        *m_values.at_extend(uint32_t(node)) = 0;
    return node;
}

// An existing key has its value overwritten.
bool ByteStringMap::insert_value(const void* key, uint32_t length, uint32_t value)
{
    bool is_new;
    int32_t node = slot_for(key, length, is_new);
    if (node < 0)
        return true;
    *m_values.at(uint32_t(node)) = value;
    return false;
}

// A fresh key starts at 0 and so ends at 1.
bool ByteStringMap::increment(const void* key, uint32_t length)
{
    bool is_new;
    int32_t node = slot_for(key, length, is_new);
    if (node < 0)
        return true;
    ++*m_values.at(uint32_t(node));
    return false;
}

// An existing value is never changed: a different one is reported as failure, the same one as
// success.
bool ByteStringMap::insert_unique(const void* key, uint32_t length, uint32_t value)
{
    int32_t existing = find(key, length);
    if (existing >= 0)
        return value_at(existing) != value;
    return insert_value(key, length, value);
}

} // namespace quil
