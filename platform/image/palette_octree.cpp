// Octree quantizer: one node per allocation, reducible nodes listed per
// level so that reduce always merges at the deepest level first.
#include "platform/image/palette_octree.h"

#include <cstddef>
#include <new>

namespace quil::platform {

// Builds a tree of colours, shrinks it and turns its leaves into palette entries. add_colour
// descends from the root, creating missing nodes, and adds the pixel to one leaf's sums; new_node
// also links interior nodes into m_reducible, from which reduce takes a node to fold its children
// into it. palette averages the sums and stores the entry number in the leaf, so it has to run
// after the last reduce and before lookup for lookup to return palette positions.
OctreeQuantizer::OctreeQuantizer() = default;

OctreeQuantizer::~OctreeQuantizer()
{
    free_node(m_root);
}

// Children go before their parent because the pointers to them live in it. Nothing is unlinked
// from m_reducible here, so while the tree is still in use only leaves may be freed.
void OctreeQuantizer::free_node(Node* node)
{
    if (!node)
        return;
    for (Node* c : node->children)
        free_node(c);
    delete node;
}

OctreeQuantizer::Node* OctreeQuantizer::new_node(int32_t level)
{
    Node* n = new (std::nothrow) Node;
    if (!n)
        return nullptr;
    n->level = level;
    // m_reducible has slots for levels 0 to 7, so a node at level 8 has to become a leaf here or
    // the index below would run past the array.
    if (level >= m_max_depth) {
        n->leaf = true;
        ++m_leaf_count;
    } else {
        n->next_reducible = m_reducible[level];
        m_reducible[level] = n;
    }
    return n;
}

// Level 0 tests no bit (every colour goes to child 0); levels 1 to 7 test
// bits 7 to 1, red most significant.
static inline int child_index(int32_t level, uint8_t r, uint8_t g, uint8_t b)
{
    if (level == 0)
        return 0;
    int shift = 8 - level;
    return ((r >> shift) & 1) << 2 | ((g >> shift) & 1) << 1 | ((b >> shift) & 1);
}

bool OctreeQuantizer::add_colour(uint8_t red, uint8_t green, uint8_t blue, uint8_t palette_index)
{
    if (!m_root && !(m_root = new_node(0)))
        return false;
    Node* node = m_root;
    while (!node->leaf) {
        int i = child_index(node->level, red, green, blue);
        // A failed allocation leaves the path built so far in the tree, still owned through the
        // root, but no pixel is counted.
        if (!node->children[i] && !(node->children[i] = new_node(node->level + 1)))
            return false;
        node = node->children[i];
    }
    node->pixel_count += 1;
    node->red_sum += red;
    node->green_sum += green;
    node->blue_sum += blue;
    node->palette_index = palette_index;
    return true;
}

int32_t OctreeQuantizer::reduce()
{
    int level = 7;
    while (level >= 0 && !m_reducible[level])
        --level;
    if (level < 0)
        return 0;
    Node* node = m_reducible[level];
    m_reducible[level] = node->next_reducible;
    node->next_reducible = nullptr;
    int32_t children = 0;
    for (Node*& c : node->children) {
        if (!c)
            continue;
        node->pixel_count += c->pixel_count;
        node->red_sum += c->red_sum;
        node->green_sum += c->green_sum;
        node->blue_sum += c->blue_sum;
        ++children;
        free_node(c); // a leaf: deeper levels were reduced first
        c = nullptr;
    }
    node->leaf = true;
    // Three leaves merged into one give 1 - 3 = -2. A node with a single child gives 0 too, so 0
    // alone does not prove that nothing is left to reduce.
    int32_t change = 1 - children;
    m_leaf_count += change;
    return change;
}

void OctreeQuantizer::walk_palette(Node* node, uint8_t* entries, int32_t max_entries, int32_t& n)
{
    if (!node)
        return;
    if (node->leaf) {
        if (n < max_entries && node->pixel_count > 0) {
            uint8_t* e = entries + size_t(n) * 4;
            e[0] = uint8_t(node->red_sum / node->pixel_count);
            e[1] = uint8_t(node->green_sum / node->pixel_count);
            e[2] = uint8_t(node->blue_sum / node->pixel_count);
            e[3] = 0;
            node->palette_index = uint8_t(n);
            ++n;
        }
        return;
    }
    for (Node* c : node->children)
        walk_palette(c, entries, max_entries, n);
}

int32_t OctreeQuantizer::palette(uint8_t* entries, int32_t max_entries)
{
    int32_t n = 0;
    if (entries)
        walk_palette(m_root, entries, max_entries, n);
    return n;
}

int32_t OctreeQuantizer::lookup(uint8_t red, uint8_t green, uint8_t blue) const
{
    const Node* node = m_root;
    while (node && !node->leaf) {
        const Node* next = node->children[child_index(node->level, red, green, blue)];
        // A colour that was not added may lack its exact child; the first child present is taken
        // instead, which need not be the nearest colour.
        for (int i = 0; !next && i < 8; ++i)
            next = node->children[i];
        if (!next)
            return -1;
        node = next;
    }
    return node ? node->palette_index : -1;
}

} // namespace quil::platform
