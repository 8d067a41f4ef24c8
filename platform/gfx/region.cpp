// Regions as bands of spans: the shapes they are made from, the three
// combinations, and filling and framing one on a device context.
#include "platform/gfx/region.h"

#include <algorithm>
#include <cmath>

namespace quil::platform {

namespace {

using Span = Region::Span;

// The spans of a row covered by a, b or both, as the operation keeps them.
template <typename Keep>
std::vector<Span> combine_spans(const std::vector<Span>& a, const std::vector<Span>& b, Keep keep)
{
    std::vector<int32_t> xs;
    xs.reserve(2 * (a.size() + b.size()));
    for (const auto* spans : {&a, &b})
        for (const Span& s : *spans) {
            xs.push_back(s.left);
            xs.push_back(s.right);
        }
    // Between two neighbouring edges neither input can change, so each such interval needs only
    // one decision. Subtracting [4, 6) from [0, 10) gives the edges 0, 4, 6, 10 and keeps [0, 4)
    // and [6, 10).
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<Span> out;
    size_t ia = 0, ib = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const int32_t x0 = xs[i], x1 = xs[i + 1];
        // The indices only move forward, which relies on both inputs being sorted and disjoint and
        // on x0 rising with each step.
        while (ia < a.size() && a[ia].right <= x0)
            ++ia;
        while (ib < b.size() && b[ib].right <= x0)
            ++ib;
        const bool in_a = ia < a.size() && a[ia].left <= x0;
        const bool in_b = ib < b.size() && b[ib].left <= x0;
        if (!keep(in_a, in_b))
            continue;
        // Kept intervals that touch become one span: uniting [0, 4) with [4, 8) must give [0, 8),
        // because bands are joined and regions compared by their exact span lists.
        if (!out.empty() && out.back().right == x0)
            out.back().right = x1;
        else
            out.push_back({x0, x1});
    }
    return out;
}

// Spans in any order, overlapping or touching, as sorted disjoint spans.
std::vector<Span> normalised(std::vector<Span> spans)
{
    std::sort(
        spans.begin(), spans.end(), [](const Span& l, const Span& r) { return l.left < r.left; });
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (s.left >= s.right)
            continue;
        // Touching counts as overlapping here. The max matters for a nested span: after [0, 10),
        // [2, 5) must not shorten the result.
        if (!out.empty() && s.left <= out.back().right)
            out.back().right = std::max(out.back().right, s.right);
        else
            out.push_back(s);
    }
    return out;
}

} // namespace

Region Region::rectangle(const IntRect& r)
{
    Region out;
    if (r.left < r.right && r.top < r.bottom)
        out.m_bands.push_back({r.top, r.bottom, {{r.left, r.right}}});
    return out;
}

Region Region::rounded_rectangle(const IntRect& r, int32_t corner_width, int32_t corner_height)
{
    const int32_t ew = std::min(corner_width, r.width()), eh = std::min(corner_height, r.height());
    // An empty rectangle also ends here, since its width or height is at most 0, and rectangle()
    // turns it into an empty region.
    if (ew <= 1 || eh <= 1)
        return rectangle(r);
    const double rx = ew / 2.0, ry = eh / 2.0;
    Region out;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // How far the row's centre is from the nearer of the top and bottom edges.
        const double d = std::min(y + 0.5 - r.top, r.bottom - (y + 0.5));
        int32_t inset = 0;
        if (d < ry) {
            const double t = (ry - d) / ry;
            // The inset is the ellipse's horizontal distance from the side at the row's centre,
            // rounded to whole pixels. With 4 by 4 corners, the first row has d = 0.5, t = 0.75
            // and an inset of about 0.68, so 1; the second has t = 0.25 and about 0.06, so 0.
            inset = int32_t(std::lround(rx - rx * std::sqrt(std::max(0.0, 1 - t * t))));
        }
        if (r.left + inset < r.right - inset)
            out.add_band(y, y + 1, {{r.left + inset, r.right - inset}});
    }
    return out;
}

// Each pixel row is scanned along its centre line, and the sorted crossings are taken in pairs as
// inside stretches. The last point connects back to the first, so the caller need not repeat it.
Region Region::polygon(const IntPoint* points, size_t count)
{
    Region out;
    if (!points || count < 3)
        return out;
    int32_t top = points[0].y, bottom = points[0].y;
    for (size_t i = 1; i < count; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    std::vector<double> crossings;
    for (int32_t y = top; y < bottom; ++y) {
        const double yc = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < count; ++i) {
            const IntPoint& p = points[i];
            const IntPoint& q = points[(i + 1) % count];
            // Vertices have whole coordinates and yc ends in .5, so no vertex lies on the scan
            // line and a closed outline crosses it an even number of times. Horizontal edges are
            // skipped here too, which keeps the division below from being by zero.
            if ((p.y <= yc) == (q.y <= yc))
                continue;
            crossings.push_back(p.x + (yc - p.y) * (q.x - p.x) / double(q.y - p.y));
        }
        std::sort(crossings.begin(), crossings.end());
        std::vector<Span> spans;
        // The pixels whose centres x + 0.5 lie in [x0, x1).
        for (size_t i = 0; i + 1 < crossings.size(); i += 2)
            spans.push_back({int32_t(std::ceil(crossings[i] - 0.5)),
                int32_t(std::ceil(crossings[i + 1] - 0.5))});
        // Rounding can leave spans empty or touching. For the triangle (0,0), (4,0), (0,4), row 0
        // crosses at 0 and 3.5 and gives [0, 3), while row 3 crosses at 0 and 0.5 and gives [0,
        // 0), which is dropped.
        spans = normalised(std::move(spans));
        if (!spans.empty())
            out.add_band(y, y + 1, std::move(spans));
    }
    return out;
}

// Callers go from top to bottom and pass sorted, disjoint, non-empty spans. spans_at() searches by
// that order, and bounds() reads the first and last span of a band without checking.
void Region::add_band(int32_t top, int32_t bottom, std::vector<Span> spans)
{
    if (!m_bands.empty() && m_bands.back().bottom == top && m_bands.back().spans == spans) {
        m_bands.back().bottom = bottom;
        return;
    }
    m_bands.push_back({top, bottom, std::move(spans)});
}

const std::vector<Span>* Region::spans_at(int32_t y) const
{
    // Finds the first band ending below y, which may still start below it. With bands [0, 5) and
    // [8, 10), y = 5 finds the second, whose top of 8 shows that the row lies in the gap.
    auto it = std::upper_bound(
        m_bands.begin(), m_bands.end(), y, [](int32_t v, const Band& b) { return v < b.bottom; });
    return it != m_bands.end() && it->top <= y ? &it->spans : nullptr;
}

// Cuts the plane at every band edge of both regions. Within one strip the spans of each are
// constant, so looking up the strip's top row is enough.
Region Region::combine(const Region& a, const Region& b, Op op)
{
    std::vector<int32_t> ys;
    for (const Region* r : {&a, &b})
        for (const Band& band : r->m_bands) {
            ys.push_back(band.top);
            ys.push_back(band.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    static const std::vector<Span> none;
    Region out;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const std::vector<Span>* sa = a.spans_at(ys[i]);
        const std::vector<Span>* sb = b.spans_at(ys[i]);
        if (!sa && !sb)
            continue;
        std::vector<Span> spans
            = combine_spans(sa ? *sa : none, sb ? *sb : none, [op](bool in_a, bool in_b) {
                  switch (op) {
                  case Op::unite:
                      return in_a || in_b;
                  case Op::intersect:
                      return in_a && in_b;
                  case Op::subtract:
                      return in_a && !in_b;
                  }
                  return false;
              });
        // A strip with nothing left adds no band; empty() depends on this, as it only tests for
        // the absence of bands.
        if (!spans.empty())
            out.add_band(ys[i], ys[i + 1], std::move(spans));
    }
    return out;
}

Region Region::united(const Region& other) const
{
    return combine(*this, other, Op::unite);
}

Region Region::intersected(const Region& other) const
{
    return combine(*this, other, Op::intersect);
}

Region Region::subtracted(const Region& other) const
{
    return combine(*this, other, Op::subtract);
}

// Shifting everything equally preserves order, gaps and joins, so the bands need no rebuilding.
Region Region::offset(int32_t dx, int32_t dy) const
{
    Region out = *this;
    for (Band& band : out.m_bands) {
        band.top += dy;
        band.bottom += dy;
        for (Span& s : band.spans) {
            s.left += dx;
            s.right += dx;
        }
    }
    return out;
}

Region Region::frame(int32_t width, int32_t height) const
{
    // A pixel is inner when the pixels width to its left and right and height above and below it
    // are all in the region. For [0, 10) and width 2, the shifted copies leave [2, 8), so the
    // frame's sides are [0, 2) and [8, 10).
    const Region inner = intersected(offset(-width, 0))
                             .intersected(offset(width, 0))
                             .intersected(offset(0, -height))
                             .intersected(offset(0, height));
    return subtracted(inner);
}

bool Region::contains(int32_t x, int32_t y) const
{
    const std::vector<Span>* spans = spans_at(y);
    if (!spans)
        return false;
    return std::any_of(
        spans->begin(), spans->end(), [x](const Span& s) { return x >= s.left && x < s.right; });
}

IntRect Region::bounds() const
{
    if (m_bands.empty())
        return {};
    IntRect r {m_bands.front().spans.front().left, m_bands.front().top,
        m_bands.front().spans.back().right, m_bands.back().bottom};
    // Top and bottom follow from the band order, but any band may reach furthest left or right.
    for (const Band& band : m_bands) {
        r.left = std::min(r.left, band.spans.front().left);
        r.right = std::max(r.right, band.spans.back().right);
    }
    return r;
}

std::vector<IntRect> Region::rectangles() const
{
    std::vector<IntRect> out;
    for (const Band& band : m_bands)
        for (const Span& s : band.spans)
            out.push_back({s.left, band.top, s.right, band.bottom});
    return out;
}

// Comparing bands is enough because equal pixel sets have equal bands: touching spans and equal
// adjoining bands are joined whenever a region is built.
bool Region::operator==(const Region& other) const
{
    if (m_bands.size() != other.m_bands.size())
        return false;
    for (size_t i = 0; i < m_bands.size(); ++i) {
        const Band &a = m_bands[i], &b = other.m_bands[i];
        if (a.top != b.top || a.bottom != b.bottom || a.spans != b.spans)
            return false;
    }
    return true;
}

// The rectangles are disjoint, so no pixel is passed to the brush twice.
void fill_region(DeviceContext& dc, const Region& region, const Brush& brush)
{
    for (const IntRect& r : region.rectangles())
        dc.fill_rect(r, brush);
}

void frame_region(
    DeviceContext& dc, const Region& region, const Brush& brush, int32_t width, int32_t height)
{
    fill_region(dc, region.frame(width, height), brush);
}

} // namespace quil::platform
