// The boxes of a page table: the common LayoutBox (rectangle, size specs,
// decoration) that begins the table, row and cell records of the content
// flow (item kinds 4, 5 and 6), the box decoration with its four sides and
// the operations that pass borders and paddings from table to row to cell,
// and SizeArray, the list of flagged sizes the table arithmetic works on.
//
// Boxes are plain records: the content flow copies them as bytes, and the
// table layout points at the copies the flow keeps. User-interface thread.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/util/geometry.h"
#include "layout/layout_length.h"
#include "widgets/drawing_types.h"

#include <cstdint>

namespace quil {

// Bit 30 of a size: content-sized (row heights) or not fixed by a width
// attribute (preferred column widths).
constexpr int32_t SIZE_AUTO = 0x40000000;
constexpr uint32_t SIZE_MASK = 0xbfffffffu;

// The size without its flag.
inline int32_t strip_auto(int32_t size)
{
    return int32_t(uint32_t(size) & SIZE_MASK);
}
inline bool is_percent(LayoutLength length)
{
    return length.is_percent();
}

// VALIGN codes of the attribute value parser, and the unset mark.
enum VerticalAlign : uint32_t {
    VALIGN_TOP = 0,
    VALIGN_MIDDLE = 1,
    VALIGN_BOTTOM = 2,
    VALIGN_BASELINE = 3,
    VALIGN_TEXTTOP = 4,
    VALIGN_NOT_SET = 8,
    VALIGN_ABSMIDDLE = 9,
    VALIGN_ABSBOTTOM = 10,
};

// Side indexes of a decoration and their bits in a side mask.
enum BoxSideIndex : uint32_t { SIDE_TOP = 0, SIDE_LEFT = 1, SIDE_BOTTOM = 2, SIDE_RIGHT = 3 };
constexpr uint32_t ALL_SIDES = 0xF;

struct BoxSide {
    // The widest border a side holds (the width has 12 bits beside the style).
    static constexpr int32_t MAX_BORDER_WIDTH = 0x0FFF;

    Colour border_colour = Colour::none();
    uint16_t border = 0; // width in pixels << 4 | style in the low 4 bits
    LayoutLength padding = LayoutLength::auto_length();
    LayoutLength spacing = LayoutLength::auto_length();

    int32_t border_width() const { return border >> 4; }
    uint32_t border_style() const { return border & 15u; }
    // The other side's border and colour when it is wider, or as wide with
    // a greater style number.
    void take_stronger(const BoxSide& other);
};

struct BoxDecoration {
    Colour background = Colour::none();
    uint32_t vertical_align = VALIGN_NOT_SET;
    BoxSide sides[4]; // top, left, bottom, right

    // Every side gets width * 16 + (style & 15) (the width clamped to what a
    // side holds) and the colour.
    void set_borders(uint32_t style, int32_t width, Colour colour);
    void set_paddings(LayoutLength length);
    void set_spacings(LayoutLength length);
    // Replaces every auto padding.
    void default_paddings(LayoutLength length);
    // A background that is none and an unset alignment come from the parent;
    // the sides in the mask (bit 0 top, 1 left, 2 bottom, 3 right) take the
    // stronger border.
    void inherit_from(const BoxDecoration& parent, uint32_t side_mask);
};

// The beginning of every table, row and cell record.
struct LayoutBox {
    int32_t x = 0, y = 0, width = 0, height = 0; // relative to the table
    LayoutLength width_spec = LayoutLength::auto_length();
    LayoutLength height_spec = LayoutLength::auto_length();
    BoxDecoration decoration;
};

// Item kind 4. The placement is where the table stands on the page.
struct TableBox {
    LayoutBox box;
    LayoutLength cell_padding = LayoutLength::auto_length(1); // CELLPADDING
    Rect placement;
};

// Item kind 5.
struct RowBox {
    LayoutBox box;
    uint32_t first_cell = 0; // index in the table's cell list
    uint32_t cell_count = 0;
};

// Item kind 6.
struct CellBox {
    LayoutBox box;
    uint32_t column = 0, row = 0; // set by the grid placement
    int32_t content_width = 0, content_height = 0;
    uint32_t column_span = 1, row_span = 1; // COLSPAN, ROWSPAN (0 or absent: 1)
    uint32_t flow_word = 0; // kept by the table flow
};

// Signed sizes in pages of 16; bit 30 of an element is SIZE_AUTO.
class SizeArray {
public:
    SizeArray()
        : m_sizes(4)
    {
    }
    SizeArray(const SizeArray&) = delete;
    SizeArray& operator=(const SizeArray&) = delete;

    uint32_t count() const { return m_sizes.count(); }
    // Room for n elements; false when memory runs out.
    [[nodiscard]] bool reserve(uint32_t n) { return m_sizes.reserve(n); }
    // Writes element i (raising the count to i + 1); false when memory runs out.
    [[nodiscard]] bool set(uint32_t i, int32_t size);
    [[nodiscard]] bool append(int32_t size) { return m_sizes.append(size) >= 0; }
    // The element with its flag, and without.
    int32_t at(uint32_t i) const { return m_sizes[i]; }
    int32_t size_at(uint32_t i) const { return strip_auto(m_sizes[i]); }
    bool is_auto(uint32_t i) const { return (m_sizes[i] & SIZE_AUTO) != 0; }
    void clear() { m_sizes.clear(); }

    // The masked sizes of all elements, and of the first n.
    int64_t sum_sizes() const { return sum_sizes_prefix(count()); }
    int64_t sum_sizes_prefix(uint32_t n) const;

    // Copying adopts the source's page size; false when memory runs out.
    [[nodiscard]] bool copy_from(const SizeArray& other)
    {
        return m_sizes.copy_from(other.m_sizes);
    }
    // Takes the pages; other is left empty.
    void take_from(SizeArray& other) { m_sizes.take_from(other.m_sizes); }

private:
    ChunkArray<int32_t> m_sizes;
};

} // namespace quil
