// Measuring and placing a row or column of layout items.
#include "widgets/box_layout.h"

#include <algorithm>
#include <new>

namespace quil {

BoxLayout::BoxLayout(int32_t margin, int32_t spacing, bool vertical)
    : m_vertical(vertical ? 1 : 0)
    , m_spacing(spacing)
    , m_margin(margin)
{
}

BoxLayout::~BoxLayout()
{
    // Unlink iteratively so that a long list never recurses deeply.
    while (m_first)
        m_first = std::move(m_first->next);
}

bool BoxLayout::add(LayoutItem* item, uint8_t alignment)
{
    std::unique_ptr<Node> node(new (std::nothrow) Node {item, alignment, nullptr});
    if (!node)
        return false;
    Node* raw = node.get();
    if (m_last)
        m_last->next = std::move(node);
    else
        m_first = std::move(node);
    m_last = raw;
    return true;
}

void BoxLayout::measure()
{
    int32_t along = 0, across = 0;
    for (Node* n = m_first.get(); n; n = n->next.get()) {
        n->item->measure();
        Size s = n->item->size();
        along += (m_vertical ? s.height : s.width) + m_spacing;
        across = std::max(across, m_vertical ? s.width : s.height);
    }
    across += 2 * m_margin;
    // The spacing after the last item is taken back; an empty box has no
    // length along its axis at all.
    if (m_first)
        along += 2 * m_margin - m_spacing;
    m_rect.width = m_vertical ? across : along;
    m_rect.height = m_vertical ? along : across;
}

void BoxLayout::place(const Point& at)
{
    m_rect.x = at.x;
    m_rect.y = at.y;
    const int32_t start = m_vertical ? at.x : at.y;
    const int32_t extent = m_vertical ? m_rect.width : m_rect.height;
    int32_t cursor = (m_vertical ? at.y : at.x) + m_margin;
    int32_t side = start + m_margin;
    for (Node* n = m_first.get(); n; n = n->next.get()) {
        Size s = n->item->size();
        int32_t across = m_vertical ? s.width : s.height;
        switch (n->alignment) {
        case ALIGN_CENTRE:
            side = start + (extent - across) / 2;
            break;
        case ALIGN_LEADING:
            side = start + m_margin;
            break;
        case ALIGN_TRAILING:
            side = start + extent - m_margin - across;
            break;
        default:
            break; // keeps the previous item's position
        }
        n->item->place(m_vertical ? Point {side, cursor} : Point {cursor, side});
        cursor += (m_vertical ? s.height : s.width) + m_spacing;
    }
}

} // namespace quil
