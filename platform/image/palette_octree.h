// Octree colour quantizer: reduces the colours of a true-colour picture to
// a palette (the GIF encoder adds every pixel, reduces while there are too
// many leaves, then reads the palette and looks pixels up).
#pragma once

#include <cstdint>

namespace quil::platform {

class OctreeQuantizer {
public:
    static constexpr int32_t MAX_DEPTH = 8;

    OctreeQuantizer();
    OctreeQuantizer(const OctreeQuantizer&) = delete;
    OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;
    ~OctreeQuantizer();

    // False when a node could not be allocated.
    bool add_colour(uint8_t red, uint8_t green, uint8_t blue, uint8_t palette_index);
    // Merges the deepest reducible node; the change of the leaf count (0
    // when nothing is left to reduce).
    int32_t reduce();
    int32_t leaf_count() const { return m_leaf_count; }
    // Writes (red, green, blue, 0) per leaf, depth first; the entries written.
    int32_t palette(uint8_t* entries, int32_t max_entries);
    // Palette index of the leaf holding the colour; -1 when none.
    int32_t lookup(uint8_t red, uint8_t green, uint8_t blue) const;

private:
    struct Node {
        int32_t level = 0;
        bool leaf = false;
        uint8_t palette_index = 0;
        uint32_t pixel_count = 0;
        uint64_t red_sum = 0, green_sum = 0, blue_sum = 0; // 64-bit: large pictures overflow 32
        Node* children[8] = {};
        Node* next_reducible = nullptr;
    };
    Node* new_node(int32_t level);
    static void free_node(Node* node);
    void walk_palette(Node* node, uint8_t* entries, int32_t max_entries, int32_t& n);

    Node* m_root = nullptr;
    int32_t m_leaf_count = 0;
    Node* m_reducible[8] = {};
    int32_t m_max_depth = MAX_DEPTH;
};

} // namespace quil::platform
