// The icon table and its figures.
#include "resources/icons.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quil {

namespace {

// Draws small square pictures from code instead of loading image files. An id is looked up in a
// constant table that gives it a shape and one main colour; the shape is then painted by a
// sequence of rectangles, discs, rings, thick lines and triangles onto a new surface of the
// requested size. Each primitive is a point test run over the whole surface, so a later one paints
// over an earlier one, and the order of calls within a figure is part of its look. No state
// outlives a call except the constant tables.
enum class Figure : uint8_t {
    book,
    open_book,
    magnifier,
    scope_menu,
    page,
    folder,
    arrow_left,
    arrow_right,
    arrow_up,
    arrow_down,
    plus,
    minus,
    cross,
    star,
    disc,
    ring,
    handheld,
    globe,
    cart,
    speaker,
    lines,
    tray_idle,
    tray_busy,
    ribbon,
    pencil,
    chain,
    squiggle,
    sticky_note,
    marker,
    check_box,
    check_box_ticked,
    circled_arrow,
};

// The colour holds no alpha; load_icon_resource adds it. It is the figure's main colour only:
// white details, the marker's ink and the check box's frame and tick are fixed in draw_figure.
struct IconSpec {
    uint32_t id;
    Figure figure;
    uint32_t colour; // RGB
};

// The blue of the pictures: light enough to show on the main toolbar's
// dark blue, dark enough to show on white.
constexpr uint32_t BLUE = 0x6FA4E8;

// Sorted by id.
constexpr IconSpec ICONS[] = {
    {200, Figure::tray_idle, 0x2F5F9C},
    {203, Figure::globe, 0x2F7FC0},
    {208, Figure::tray_busy, 0xE08A1E},
    {211, Figure::circled_arrow, 0x2F7FC0}, // a list cell's link
    {214, Figure::globe, 0xE08A1E}, // a news subscription's file
    {215, Figure::book, BLUE},
    {215, Figure::book, BLUE},
    {216, Figure::arrow_right, 0x3C8C3C},
    {217, Figure::arrow_left, 0x3C8C3C},
    {219, Figure::open_book, BLUE},
    {220, Figure::page, 0x5A5A5A},
    {221, Figure::folder, 0xD8A53A},
    {222, Figure::plus, 0x3C8C3C},
    {223, Figure::minus, 0xB03A2E},
    {224, Figure::cross, 0xB03A2E},
    {225, Figure::arrow_up, BLUE},
    {226, Figure::arrow_down, BLUE},
    {227, Figure::star, 0xE0B020},
    {228, Figure::lines, 0x5A5A5A},
    {229, Figure::handheld, 0x404040},
    // The left pane's library node.
    {230, Figure::folder, 0xD8A53A},
    {231, Figure::cart, BLUE},
    {300, Figure::magnifier, 0x404040},
    {301, Figure::scope_menu, 0x404040},
    {304, Figure::pencil, 0xC06A1E},
    {305, Figure::chain, BLUE},
    {308, Figure::disc, 0x3C8C3C},
    {309, Figure::ring, BLUE},
    {310, Figure::speaker, 0x404040},
    {312, Figure::globe, 0x3C8C3C},
    {315, Figure::page, BLUE},
    {317, Figure::book, 0xB03A2E},
    {318, Figure::book, 0x3C8C3C},
    {319, Figure::open_book, 0xB03A2E},
    {321, Figure::folder, BLUE},
    {327, Figure::star, BLUE},
    // The left pane's online account and the branches of its category nodes.
    {328, Figure::globe, BLUE},
    // A list row's images: empty, the "updated" dot, the turning arrows of an update.
    {329, Figure::disc, 0xFFFFFF},
    {330, Figure::disc, 0x3C8C3C},
    {331, Figure::ring, 0x3C8C3C},
    {332, Figure::ring, 0x3C8C3C},
    {333, Figure::ring, 0x3C8C3C},
    {334, Figure::ring, 0x3C8C3C},
    {335, Figure::ring, 0x3C8C3C},
    {336, Figure::ring, 0x3C8C3C},
    // The tree branches of the left pane's category nodes.
    {337, Figure::lines, 0x999999},
    {338, Figure::lines, 0x999999},
    {341, Figure::handheld, 0x2F5F9C}, // a book the handheld's install tool had before
    {342, Figure::handheld, BLUE},
    {347, Figure::lines, BLUE},
    {348, Figure::cart, 0x3C8C3C},
    {350, Figure::disc, 0xB03A2E},
    // The boxes of page check boxes: unchecked, checked, pressed.
    {405, Figure::check_box, 0xFFFFFF},
    {406, Figure::check_box_ticked, 0xFFFFFF},
    {407, Figure::check_box_ticked, 0xC0C0C0},
    {408, Figure::check_box, 0xC0C0C0},
    // The word list's markers.
    {403, Figure::disc, BLUE},
    {404, Figure::star, 0x3C8C3C},
    {410, Figure::cross, 0xB03A2E},
    // The page list's scroll arrows (down, up).
    {412, Figure::arrow_down, 0x404040},
    {413, Figure::arrow_up, 0x404040},
    // The annotations pane's kinds: notes, highlights, drawings, bookmarks.
    {414, Figure::sticky_note, 0xD89A20},
    {415, Figure::marker, 0x404040},
    {416, Figure::squiggle, 0x3C8C3C},
    {417, Figure::ribbon, 0xB03A2E},
    // The watermark of the word-list rows.
    {425, Figure::open_book, 0xE4E4EC},
};

// The result points into the constant table, so it stays valid for the life of the program and
// must not be freed.
const IconSpec* find_icon(uint32_t id)
{
    // The search yields the first row whose id is not less than the one asked for. For 215, which
    // has two rows, that is the first of them.
    auto it = std::lower_bound(std::begin(ICONS), std::end(ICONS), id,
        [](const IconSpec& s, uint32_t v) { return s.id < v; });
    // The id is compared again because the search also stops at a neighbour: 218 has no row and
    // lands on 219, which gives null. The end test comes first, since an id above 425 ends past
    // the last row, where nothing may be read.
    return it != std::end(ICONS) && it->id == id ? it : nullptr;
}

// Serves both as the alpha bits added to a table colour and, used alone, as opaque black.
constexpr uint32_t OPAQUE = 0xFF000000u;
constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t MARKER_INK = 0xFFFFE040u;

// Figures are drawn on a grid of 16 units, scaled to the icon's size; a
// pixel is set when its centre lies inside the shape.
class Canvas {
public:
    // One scale, taken from the width, serves both axes, so the surface must be square to show the
    // whole grid undistorted. At width 32 a grid unit is two pixels. The canvas keeps a reference,
    // so the surface must outlive it.
    Canvas(platform::Surface& s)
        : m_s(s)
        , m_scale(double(s.width()) / 16.0)
    {
    }
    void rect(double x0, double y0, double x1, double y1, uint32_t c)
    {
        // The left and top edges belong to the shape and the right and bottom ones do not, so
        // rectangles that share an edge neither overlap nor leave a gap. At size 16, x from 3 to
        // 13 sets pixel columns 3 to 12.
        fill([&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, c);
    }
    // The border of width w grows inwards from the outer rectangle. Once 2w reaches the width or
    // height there is no interior left and the frame is solid.
    void frame(double x0, double y0, double x1, double y1, double w, uint32_t c)
    {
        fill(
            [&](double x, double y) {
                bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                bool inner = x >= x0 + w && x < x1 - w && y >= y0 + w && y < y1 - w;
                return in && !inner;
            },
            c);
    }
    void disc(double cx, double cy, double r, uint32_t c)
    {
        fill([&](double x, double y) { return std::hypot(x - cx, y - cy) <= r; }, c);
    }
    // The radius r is the outer one and the band runs inwards to r - w: the magnifier's ring, with
    // r 5 and w 2, covers distances 3 to 5 from its centre.
    void ring(double cx, double cy, double r, double w, uint32_t c)
    {
        fill(
            [&](double x, double y) {
                double d = std::hypot(x - cx, y - cy);
                return d <= r && d >= r - w;
            },
            c);
    }
    // Paints the points within w / 2 of the segment, which gives both ends round caps that reach
    // half the width beyond the given end points.
    void line(double x0, double y0, double x1, double y1, double w, uint32_t c)
    {
        fill(
            [&](double x, double y) {
                double dx = x1 - x0, dy = y1 - y0;
                double len2 = dx * dx + dy * dy;
                // t is the place of the nearest point along the segment, 0 at the start and 1 at
                // the end. For the line from (3, 3) to (13, 13), the point (15, 15) gives 240 /
                // 200 = 1.2, clamped to 1, so its distance is measured from the end point. A
                // segment of no length takes t = 0, which avoids dividing by zero and leaves a
                // round dot.
                double t
                    = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0.0;
                return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w / 2;
            },
            c);
    }
    // A filled triangle.
    void triangle(double ax, double ay, double bx, double by, double cx, double cy, uint32_t c)
    {
        fill(
            [&](double x, double y) {
                auto side = [&](double px, double py, double qx, double qy) {
                    // A cross product whose sign tells on which side of the edge from p to q the
                    // point lies; zero means on the edge's line.
                    return (qx - px) * (y - py) - (qy - py) * (x - px);
                };
                double s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy),
                       s3 = side(cx, cy, ax, ay);
                bool negative = s1 < 0 || s2 < 0 || s3 < 0;
                bool positive = s1 > 0 || s2 > 0 || s3 > 0;
                // A point is outside only when the signs are mixed, so the corners may be given in
                // either turning direction. In arrow_left, (6, 8) gives 30, 24 and 30; its mirror
                // image (10, 8) in arrow_right gives negative values and is inside too. Points on
                // an edge count as inside, unlike a rectangle's right and bottom edges.
                return !(negative && positive);
            },
            c);
    }

private:
    template <typename Inside> void fill(Inside inside, uint32_t c)
    {
        // Each shape visits the whole surface, so the cost grows with the square of the icon's
        // size. The half moves the test to the pixel's centre: at size 32, pixel 0 is tested at
        // 0.25. There is no smoothing, and a shape that holds no pixel centre leaves no mark: at
        // size 8 the centres fall on 1, 3, 5 and so on, so a bar from y 4 to 5 sets nothing.
        for (int32_t py = 0; py < m_s.height(); ++py)
            for (int32_t px = 0; px < m_s.width(); ++px)
                if (inside((px + 0.5) / m_scale, (py + 0.5) / m_scale))
                    m_s.set_pixel(px, py, c);
    }
    platform::Surface& m_s;
    double m_scale;
};

// The colour must already carry its alpha. The switch has no default, so a Figure added without a
// case here leaves the surface unpainted.
void draw_figure(Canvas& k, Figure figure, uint32_t c)
{
    switch (figure) {
    case Figure::book:
        k.rect(3, 1, 13, 15, c);
        k.rect(11, 2, 13, 14, WHITE);
        k.rect(5, 4, 10, 5, WHITE);
        break;
    case Figure::open_book:
        // Each page is a four-sided shape split into two triangles along a shared diagonal; as
        // edges count as inside, no seam shows between them. The white spine comes last, over the
        // edge where the pages meet.
        k.triangle(1, 4, 8, 6, 8, 14, c);
        k.triangle(1, 4, 1, 12, 8, 14, c);
        k.triangle(15, 4, 8, 6, 8, 14, c);
        k.triangle(15, 4, 15, 12, 8, 14, c);
        k.line(8, 6, 8, 14, 1, WHITE);
        break;
    case Figure::magnifier:
        k.ring(6.5, 6.5, 5, 2, c);
        k.line(10, 10, 14.5, 14.5, 2.5, c);
        break;
    case Figure::scope_menu:
        k.ring(6, 6, 4.5, 1.8, c);
        k.line(9, 9, 11.5, 11.5, 2.2, c);
        k.triangle(10, 12, 16, 12, 13, 15.5, c);
        break;
    case Figure::page:
        // The white sheet goes down first, so that the page has a face of its own and the frame,
        // corner and text lines stay visible on top.
        k.rect(3, 1, 13, 15, WHITE);
        k.frame(3, 1, 13, 15, 1, c);
        k.triangle(9, 1, 13, 1, 13, 5, c);
        k.rect(5, 6, 11, 7, c);
        k.rect(5, 9, 11, 10, c);
        k.rect(5, 12, 9, 13, c);
        break;
    case Figure::folder:
        k.rect(1, 3, 7, 5, c);
        k.rect(1, 5, 15, 14, c);
        k.rect(2, 7, 14, 8, WHITE);
        break;
    case Figure::arrow_left:
        k.triangle(1, 8, 8, 2, 8, 14, c);
        k.rect(8, 5.5, 15, 10.5, c);
        break;
    case Figure::arrow_right:
        k.triangle(15, 8, 8, 2, 8, 14, c);
        k.rect(1, 5.5, 8, 10.5, c);
        break;
    case Figure::arrow_up:
        k.triangle(8, 1, 2, 8, 14, 8, c);
        k.rect(5.5, 8, 10.5, 15, c);
        break;
    case Figure::arrow_down:
        k.triangle(8, 15, 2, 8, 14, 8, c);
        k.rect(5.5, 1, 10.5, 8, c);
        break;
    case Figure::plus:
        k.rect(6, 2, 10, 14, c);
        k.rect(2, 6, 14, 10, c);
        break;
    case Figure::minus:
        k.rect(2, 6, 14, 10, c);
        break;
    case Figure::cross:
        k.line(3, 3, 13, 13, 3, c);
        k.line(13, 3, 3, 13, 3, c);
        break;
    case Figure::star:
        k.triangle(8, 1, 5.5, 10, 10.5, 10, c);
        k.triangle(1, 6, 15, 6, 8, 11, c);
        k.triangle(8, 9, 3, 15, 6, 8, c);
        k.triangle(8, 9, 13, 15, 10, 8, c);
        break;
    case Figure::disc:
        k.disc(8, 8, 6.5, c);
        // The centre is painted white rather than left open, so a disc whose colour is white shows
        // as a plain dot.
        k.disc(8, 8, 1.5, WHITE);
        break;
    case Figure::circled_arrow:
        k.ring(8, 8, 7, 1.5, c);
        // The arrow's tip at x = 13 stays inside the ring's band, which begins 5.5 units from the
        // centre, at x = 13.5.
        k.triangle(13, 8, 8, 3.5, 8, 12.5, c);
        k.rect(3.5, 6.5, 8, 9.5, c);
        break;
    case Figure::ring:
        k.ring(8, 8, 6.5, 2.5, c);
        k.triangle(12, 1, 16, 5, 11, 6, c);
        break;
    case Figure::handheld:
        k.rect(4, 1, 12, 15, c);
        k.rect(5, 2.5, 11, 10, WHITE);
        k.disc(8, 12.5, 1.2, WHITE);
        break;
    case Figure::globe:
        k.disc(8, 8, 7, c);
        k.ring(8, 8, 4, 1, WHITE);
        // The two white bars span the disc's full diameter, from 8 - 7 to 8 + 7.
        k.rect(1, 7.5, 15, 8.5, WHITE);
        k.rect(7.5, 1, 8.5, 15, WHITE);
        break;
    case Figure::cart:
        k.line(1, 2, 4, 2, 1.5, c);
        k.line(4, 2, 5, 10, 1.5, c);
        k.rect(4.5, 4, 14, 9, c);
        k.disc(6, 13, 1.6, c);
        k.disc(12, 13, 1.6, c);
        break;
    case Figure::speaker:
        k.rect(2, 6, 6, 10, c);
        k.triangle(5, 8, 10, 2, 10, 14, c);
        k.line(12, 5, 12, 11, 1.2, c);
        k.line(14.5, 3, 14.5, 13, 1.2, c);
        break;
    case Figure::lines:
        for (double y : {3.0, 7.0, 11.0})
            k.rect(2, y, 14, y + 2, c);
        break;
    case Figure::tray_idle:
        k.rect(3, 1, 13, 15, c);
        k.rect(11, 2, 13, 14, WHITE);
        break;
    case Figure::tray_busy:
        k.rect(3, 1, 13, 15, c);
        k.rect(11, 2, 13, 14, WHITE);
        k.disc(7, 8, 2.5, WHITE);
        break;
    case Figure::ribbon:
        // A bookmark ribbon with the notch cut into its lower end.
        k.rect(4, 1, 12, 11, c);
        // The two triangles taper to the outer corners and leave the wedge below (8, 11)
        // unpainted; that wedge is the notch, and no white is drawn there.
        k.triangle(4, 11, 8, 11, 4, 15, c);
        k.triangle(8, 11, 12, 11, 12, 15, c);
        break;
    case Figure::pencil:
        k.line(4.5, 11.5, 12, 4, 3.5, c);
        k.triangle(1.5, 14.5, 2.5, 10.5, 5.5, 13.5, c);
        // The white stroke must come after the shaft and before the last stroke, which covers its
        // far part and leaves a band between shaft and end.
        k.line(11.5, 4.5, 13.5, 2.5, 3.5, WHITE);
        k.line(12.5, 3.5, 14, 2, 3.5, c);
        break;
    case Figure::chain:
        // The centres are about 7.07 units apart, less than the two outer radii together (8), so
        // the rings cross like links.
        k.ring(5.5, 10.5, 4, 1.7, c);
        k.ring(10.5, 5.5, 4, 1.7, c);
        break;
    case Figure::squiggle:
        k.line(2, 12, 6, 5, 2, c);
        k.line(6, 5, 10, 11, 2, c);
        k.line(10, 11, 14, 3, 2, c);
        break;
    case Figure::sticky_note:
        k.rect(2, 2, 14, 14, c);
        k.rect(4, 5, 12, 6, WHITE);
        k.rect(4, 8, 12, 9, WHITE);
        k.rect(4, 11, 9, 12, WHITE);
        break;
    case Figure::marker:
        // A marker over the stroke of colour it leaves.
        k.rect(1, 12, 15, 15, MARKER_INK);
        // The row's colour goes to the pen alone; the stroke under it keeps the fixed ink.
        k.line(6, 9, 12, 3, 4, c);
        k.triangle(3, 11.5, 4, 8, 7, 11, c);
        break;
    case Figure::check_box:
    case Figure::check_box_ticked:
        // A form's check box: its face in the colour, a black frame and,
        // ticked, a black check mark.
        k.rect(0, 0, 16, 16, c);
        // The frame must follow the face, which fills the whole grid and would cover it. At size
        // 32 the width of 1.5 units gives three black pixels on each side.
        k.frame(0, 0, 16, 16, 1.5, OPAQUE);
        if (figure == Figure::check_box_ticked) {
            k.line(3.5, 8, 6.5, 11.5, 2.2, OPAQUE);
            k.line(6.5, 11.5, 12.5, 4, 2.2, OPAQUE);
        }
        break;
    }
}

} // namespace

bool icon_resource_exists(uint32_t id)
{
    return find_icon(id) != nullptr;
}

// Draws a new surface on each call and keeps no copy, so a caller that needs an icon often should
// hold on to the result.
platform::SurfaceRef load_icon_resource(uint32_t id, int32_t size)
{
    const IconSpec* spec = find_icon(id);
    // Null answers both an unknown id and a size outside 1 to 256, so an id that
    // icon_resource_exists accepts can still give null here. The lower bound also keeps the canvas
    // scale above zero, as fill divides by it.
    if (!spec || size < 1 || size > 256)
        return nullptr;
    auto surface = std::make_shared<platform::Surface>(size, size, 0u);
    Canvas canvas(*surface);
    // The table's 0x6FA4E8, for example, becomes 0xFF6FA4E8. Pixels that no shape covers keep the
    // value the surface was created with.
    draw_figure(canvas, spec->figure, OPAQUE | spec->colour);
    return surface;
}

} // namespace quil
