// The cursor over a book's navigation tree; BookFileReader::tree_node_at
// places it on the node that covers a position (book_navigation_tree.cpp).
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

class BookFileReader;

// Node words.
constexpr uint16_t TREE_HAS_CHILDREN = 0x0100;
constexpr uint16_t TREE_FLAG = 0x0800;
constexpr uint32_t TREE_NODE_SIZE = 16;
constexpr uint32_t TREE_NO_TEXT = 0xFFFFFFFF;

// One node of a book's navigation tree, read in place from the tree record
// the reader holds; valid until the reader's next tree look-up or close.
// A node is 16 bytes: word, value, position, text reference, child count
// and the in-record offset just past its children.
class BookTreeCursor {
public:
    bool valid() const { return m_data != nullptr; }
    bool has_children() const { return word() & TREE_HAS_CHILDREN; }
    uint16_t word() const;
    // The node's position, its 16-bit value and the further flag (bit 11).
    void values(uint32_t* position, uint32_t* count, bool* flag) const;
    uint32_t offset() const;
    // The node's text in the target encoding; empty for a node without one.
    // False when the text reference points outside the tree's strings.
    bool text(SharedWString& text) const;
    // To the next sibling (over the children of a node that has some);
    // false at the end of the list or of the record.
    bool next();
    // To the first child; false when the node has none.
    bool enter();

private:
    friend class BookFileReader;
    void set(BookFileReader* reader, const uint8_t* data, uint32_t size, uint32_t at)
    {
        m_reader = reader;
        m_data = data;
        m_size = size;
        m_at = at;
        m_remaining = -1;
    }
    uint32_t u32(uint32_t at) const;
    uint16_t u16(uint32_t at) const;

    BookFileReader* m_reader = nullptr;
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_at = 0;
    int32_t m_remaining = -1; // siblings after this one; -1 unknown (top level)
};

} // namespace quil
