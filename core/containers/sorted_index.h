// Ordered set of byte strings: an AVL tree whose nodes live in a paged array
// (node indexes never change) and whose key bytes are copied into large pool
// blocks, so millions of keys cost few allocations. ByteStringMap adds one
// 32-bit value per node. Also the most-significant-group-first
// variable-length integers of index records and databases.
#pragma once

#include "core/containers/chunk_array.h"

#include <cstdint>

namespace quil {

// -1, 0 or 1. An empty key sorts before every other; with limit non-zero and
// below lb, b counts as its first limit bytes; bytes compare unsigned.
int compare_bytes(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, uint32_t limit = 0);

// Bytes used (0 when nothing could be read). Rejects, with 0, a number that
// runs past 5 bytes or does not fit in 32 bits.
uint32_t read_varint_be(const uint8_t* bytes, uint32_t& value, uint32_t available);
// Bytes written; 0 when the value does not fit in room.
uint32_t write_varint_be(uint8_t* buffer, uint32_t value, uint32_t room);

struct SortedIndexNode {
    uint16_t length = 0;
    int8_t balance = 0; // +1 left subtree higher, -1 right subtree higher
    const uint8_t* key = nullptr;
    int32_t left = -1;
    int32_t right = -1;
};

// The context is what the owner handed to set_comparator (its collation
// tables, say); the index never looks at it.
using SortedIndexCompare
    = int8_t (*)(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, const void* context);

class SortedIndex {
public:
    static constexpr uint32_t DEFAULT_BLOCK_SIZE = 0x20000;
    static constexpr uint32_t MAX_KEY_LENGTH = 0xFFFF;

    SortedIndex()
        : SortedIndex(DEFAULT_BLOCK_SIZE)
    {
    }
    explicit SortedIndex(uint32_t block_size);
    SortedIndex(const SortedIndex&) = delete;
    SortedIndex& operator=(const SortedIndex&) = delete;
    virtual ~SortedIndex();

    virtual void clear();
    // Sort criterion of build_sort_order: the base answers true when a's key
    // is not shorter than b's.
    virtual bool sort_before(int32_t a, int32_t b, uint32_t context);

    void set_comparator(SortedIndexCompare fn, const void* context)
    {
        m_compare = fn;
        m_compare_context = context;
    }

    // Node of the equal key, inserting it when new; -1 when memory runs out
    // or the key is longer than 65535 bytes or than a pool block.
    int32_t insert(const void* key, uint32_t length) { return insert_key(key, length, false); }
    // Always a new node; an equal key goes to the right of existing ones.
    int32_t insert_duplicate(const void* key, uint32_t length)
    {
        return insert_key(key, length, true);
    }
    // Node of the equal key in the subtree of from (root() for all), or -1.
    int32_t find(const void* key, uint32_t length, int32_t from) const;
    int32_t find(const void* key, uint32_t length) const { return find(key, length, m_root); }

    const uint8_t* key_at(int32_t node, uint32_t& length) const
    {
        const SortedIndexNode* n = m_nodes.at(uint32_t(node));
        length = n->length;
        return n->key;
    }
    int compare_keys(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb) const
    {
        return m_compare ? m_compare(a, la, b, lb, m_compare_context) : compare_bytes(a, la, b, lb);
    }

    uint8_t* const* key_pool(uint32_t& block_size, uint32_t& used) const;
    uint32_t key_block_count() const { return m_blocks.count(); }
    void key_location(int32_t node, uint32_t& block, uint32_t& offset) const;

    // True on failure.
    bool build_sort_order(uint32_t context);
    const int32_t* sort_order() const { return m_sort_order; }

    int32_t root() const { return m_root; }
    uint32_t node_count() const { return m_nodes.count(); }
    const SortedIndexNode& node(int32_t i) const { return *m_nodes.at(uint32_t(i)); }

private:
    int32_t insert_key(const void* key, uint32_t length, bool duplicate);
    bool insert_at(int32_t& link, const uint8_t* key, uint32_t length, bool duplicate,
        bool above_all, int32_t& result);
    const uint8_t* pool_key(const uint8_t* key, uint32_t length);
    void free_pool();

    ChunkArray<uint8_t*> m_blocks; // pages of 16
    uint32_t m_used = 0;
    uint32_t m_block_size;
    int32_t m_root = -1;
    int32_t m_greatest = -1; // a node whose key no other key exceeds
    SortedIndexCompare m_compare = nullptr;
    const void* m_compare_context = nullptr;
    int32_t* m_sort_order = nullptr;
    ChunkArray<SortedIndexNode> m_nodes {8};
};

// In-order walk without recursion.
class SortedIndexIterator {
public:
    void begin(const SortedIndex& index);
    // Next node index in ascending key order, then -1.
    int32_t next();

private:
    const SortedIndex* m_index = nullptr;
    ChunkArray<int32_t> m_nodes;
    ChunkArray<uint8_t> m_states; // 0 go left, 1 visit, 2 go right, 3 return
    bool m_finished = true;
};

class ByteStringMap : public SortedIndex {
public:
    ByteStringMap() = default;
    explicit ByteStringMap(uint32_t block_size)
        : SortedIndex(block_size)
    {
    }

    void clear() override;

    // All three return true on failure.
    bool insert_value(const void* key, uint32_t length, uint32_t value);
    bool increment(const void* key, uint32_t length);
    // A new key gets value; an existing key succeeds only when it holds value.
    bool insert_unique(const void* key, uint32_t length, uint32_t value);

    uint32_t value_at(int32_t node) const { return *m_values.at(uint32_t(node)); }
    // Value of key, or fallback when it is absent.
    uint32_t lookup(const void* key, uint32_t length, uint32_t fallback) const
    {
        int32_t n = find(key, length);
        return n < 0 ? fallback : value_at(n);
    }

private:
    // Node of key with a value slot, or -1; is_new tells a fresh key.
    int32_t slot_for(const void* key, uint32_t length, bool& is_new);

    ChunkArray<uint32_t> m_values {8};
};

} // namespace quil
