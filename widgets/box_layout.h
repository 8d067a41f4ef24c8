// The box layout of composite widgets: a row or a column of items, each a
// caller's rectangle or another box. measure() sizes every item and the box;
// place() writes each item's position, aligned across the box's axis. The
// layout only computes positions; the caller hands the rectangles to its
// child widgets. Items are not owned. User-interface thread only.
#pragma once

#include "core/util/geometry.h"

#include <cstdint>
#include <memory>

namespace quil {

class LayoutItem {
public:
    virtual ~LayoutItem() = default;
    virtual Rect rect() const = 0;
    virtual void measure() = 0;
    virtual Size size() const = 0;
    virtual void place(const Point& at) = 0;
};

// A caller-owned rectangle: placing it moves its left and top only.
class RectItem : public LayoutItem {
public:
    explicit RectItem(Rect& r)
        : m_rect(r)
    {
    }
    Rect rect() const override { return m_rect; }
    void measure() override { }
    Size size() const override { return {m_rect.width, m_rect.height}; }
    void place(const Point& at) override
    {
        m_rect.x = at.x;
        m_rect.y = at.y;
    }

private:
    Rect& m_rect;
};

class BoxLayout : public LayoutItem {
public:
    // Where an item sits across the box's axis: leading is left in a column
    // and top in a row; trailing is right in a column and bottom in a row.
    static constexpr uint8_t ALIGN_CENTRE = 0, ALIGN_LEADING = 1, ALIGN_TRAILING = 2;

    BoxLayout(int32_t margin, int32_t spacing, bool vertical);
    ~BoxLayout() override;
    BoxLayout(const BoxLayout&) = delete;
    BoxLayout& operator=(const BoxLayout&) = delete;

    // False when the node cannot be allocated.
    bool add(LayoutItem* item, uint8_t alignment);

    Rect rect() const override { return m_rect; }
    void measure() override;
    Size size() const override { return {m_rect.width, m_rect.height}; }
    // Uses the size of the last measure (which the caller may have adjusted).
    void place(const Point& at) override;

private:
    struct Node {
        LayoutItem* item;
        uint8_t alignment;
        std::unique_ptr<Node> next;
    };

    std::unique_ptr<Node> m_first;
    Node* m_last = nullptr;
    uint8_t m_vertical;
    int32_t m_spacing;
    int32_t m_margin;
    Rect m_rect;
};

} // namespace quil
