// Colour reduction: the octree quantizer picks the palette (reducing as it
// goes, so a picture of many colours never holds a node for each), then
// every pixel takes its nearest palette colour, its error spread over the
// pixels still to come (Floyd-Steinberg: 7/16 right, 3/16, 5/16 and 1/16 on
// the next row). Nearest colours are kept per 6-bit cell of the colour cube.
#include "platform/image/palette_octree.h"
#include "platform/image/picture_encode.h"

#include <algorithm>
#include <cstring>

namespace quil::platform {

namespace {

// Turns true-colour surfaces into palette images and prepares pictures for that. reduce_colours
// feeds each pixel to the octree, merges leaves whenever there are too many, reads the palette and
// then maps the pixels through NearestColour, with or without error diffusion. It ignores alpha,
// so a picture with see-through parts has to go through flatten_to_24_bits first if they are to
// blend into white. indexed_from_picture takes over a palette that already exists, and
// expand_canvas centres an indexed image on a larger area.
struct Rgb {
    int32_t r, g, b;
};

Rgb rgb_of(uint32_t p)
{
    return {int32_t(p >> 16 & 0xFF), int32_t(p >> 8 & 0xFF), int32_t(p & 0xFF)};
}

// The nearest palette entry by squared distance, remembered per cell.
class NearestColour {
public:
    // One cell for each of the 64 x 64 x 64 combinations, with -1 for "not looked up yet". The
    // palette is kept by reference and must outlive this object unchanged.
    explicit NearestColour(const std::vector<Rgb>& palette)
        : m_palette(palette)
        , m_cells(size_t(1) << 18, -1)
    {
    }
    // Channels must be within 0..255, or the cell index leaves the table. The first colour to
    // reach a cell decides for all 4 x 4 x 4 colours in it, so results near a boundary depend on
    // the order of the calls.
    uint8_t find(int32_t r, int32_t g, int32_t b)
    {
        int16_t& cell = m_cells[size_t(r >> 2) << 12 | size_t(g >> 2) << 6 | size_t(b >> 2)];
        if (cell < 0) {
            int32_t best = 0, best_distance = INT32_MAX;
            for (size_t i = 0; i < m_palette.size(); ++i) {
                const Rgb& c = m_palette[i];
                int32_t d = (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
                // On a tie the lower index stays.
                if (d < best_distance) {
                    best_distance = d;
                    best = int32_t(i);
                }
            }
            cell = int16_t(best);
        }
        return uint8_t(cell);
    }

private:
    const std::vector<Rgb>& m_palette;
    std::vector<int16_t> m_cells;
};

int32_t clamp_channel(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

} // namespace

bool indexed_from_picture(const Picture& picture, IndexedImage& out)
{
    // Cleared first, so an early return leaves an empty image and not the caller's old one.
    out = IndexedImage {};
    // Indices are single bytes, so a palette of more than 256 entries cannot be taken over.
    if (picture.indices.empty() || picture.palette.empty() || picture.palette.size() > 256)
        return false;
    out.width = picture.width;
    out.height = picture.height;
    out.indices = picture.indices;
    out.palette = picture.palette;
    out.transparent_index = picture.transparent_index;
    return out.is_valid();
}

Surface flatten_to_24_bits(const Surface& source)
{
    Surface out = source;
    uint32_t* p = out.data();
    const size_t n = size_t(out.width()) * size_t(out.height());
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = p[i] >> 24;
        if (a == 255)
            continue;
        Rgb c = rgb_of(p[i]);
        // The 127 rounds to nearest: black at alpha 128 gives (255 * 127 + 127) / 255 = 127. The
        // sum never passes 255 * 255 + 127, so the result fits its byte.
        auto over_white
            = [a](int32_t v) { return uint32_t((v * a + 255 * (255 - a) + 127) / 255); };
        p[i] = 0xFF000000u | over_white(c.r) << 16 | over_white(c.g) << 8 | over_white(c.b);
    }
    return out;
}

bool reduce_colours(const Surface& source, int32_t max_colours, bool diffuse, int32_t reserve_from,
    IndexedImage& out)
{
    out = IndexedImage {};
    if (source.is_empty() || max_colours < 1)
        return false;
    int32_t colours = std::min(max_colours, 256);
    // Keeps the indices from reserve_from upwards free of picture colours: a limit of 256 with
    // reserve_from 250 gives at most 250. At least one colour remains even for 0.
    if (reserve_from >= 0)
        colours = std::max(1, std::min(colours, reserve_from));
    const int32_t w = source.width(), h = source.height();
    OctreeQuantizer tree;
    const uint32_t* pixels = source.data();
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
        Rgb c = rgb_of(pixels[i]);
        if (!tree.add_colour(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 0))
            return false;
        // Merging after every pixel keeps the tree small throughout and leaves no more leaves than
        // palette places.
        while (tree.leaf_count() > colours)
            tree.reduce();
    }
    uint8_t entries[256 * 4];
    const int32_t n = tree.palette(entries, colours);
    if (n < 1)
        return false;
    std::vector<Rgb> palette(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        palette[size_t(i)] = {entries[i * 4], entries[i * 4 + 1], entries[i * 4 + 2]};
    NearestColour nearest(palette);
    out.width = w;
    out.height = h;
    out.indices.resize(count);
    if (!diffuse) {
        for (size_t i = 0; i < count; ++i) {
            Rgb c = rgb_of(pixels[i]);
            out.indices[i] = nearest.find(c.r, c.g, c.b);
        }
    } else {
        // Errors in sixteenths, one pixel of margin at each side.
        std::vector<int32_t> here(size_t(w + 2) * 3, 0), next(size_t(w + 2) * 3, 0);
        for (int32_t y = 0; y < h; ++y) {
            // After the swap this buffer still holds the errors of the row just finished.
            std::fill(next.begin(), next.end(), 0);
            const uint32_t* row = source.row(y);
            uint8_t* target = out.indices.data() + size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) {
                Rgb c = rgb_of(row[x]);
                // Slot x + 1, because of the margin. The margin takes the writes left of the first
                // and right of the last pixel without a test, and what lands there is dropped.
                int32_t* e = here.data() + size_t(x + 1) * 3;
                // Clamping keeps the lookup within its table and stops errors from growing without
                // bound where the palette cannot reach a colour.
                int32_t want[3] = {clamp_channel(c.r + e[0] / 16), clamp_channel(c.g + e[1] / 16),
                    clamp_channel(c.b + e[2] / 16)};
                uint8_t index = nearest.find(want[0], want[1], want[2]);
                target[x] = index;
                const Rgb& got = palette[index];
                const int32_t error[3] = {want[0] - got.r, want[1] - got.g, want[2] - got.b};
                int32_t* below = next.data() + size_t(x + 1) * 3;
                // The shares add up to 16: an error of 16 hands 7 to the right and 3, 5 and 1 to
                // the row below, once divided by 16 on use.
                for (int k = 0; k < 3; ++k) {
                    e[3 + k] += error[k] * 7;
                    below[k - 3] += error[k] * 3;
                    below[k] += error[k] * 5;
                    below[k + 3] += error[k];
                }
            }
            std::swap(here, next);
        }
    }
    // With a reserve the palette has all 256 entries, so the reserved indices exist and start as
    // opaque black.
    out.palette.resize(reserve_from >= 0 ? 256 : size_t(n), 0xFF000000u);
    for (int32_t i = 0; i < n; ++i) {
        const Rgb& c = palette[size_t(i)];
        out.palette[size_t(i)]
            = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    }
    return true;
}

bool expand_canvas(IndexedImage& image, int32_t width, int32_t height, uint8_t filler)
{
    if (!image.is_valid() || width < image.width || height < image.height)
        return false;
    if (width == image.width && height == image.height)
        return true;
    // Multiplied in 64 bits, so large sizes cannot wrap around and pass the limit.
    if (int64_t(width) * height > PICTURE_MAX_PIXELS)
        return false;
    // An odd remainder goes to the right and bottom: 8 columns in 11 leave 1 on the left and 2 on
    // the right.
    const int32_t left = (width - image.width) / 2, top = (height - image.height) / 2;
    std::vector<uint8_t> grown(size_t(width) * size_t(height), filler);
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(grown.data() + size_t(y + top) * size_t(width) + size_t(left),
            image.indices.data() + size_t(y) * size_t(image.width), size_t(image.width));
    // Indices and size change together, after the last check that can fail, so a refused call
    // leaves the image as it was.
    image.indices = std::move(grown);
    image.width = width;
    image.height = height;
    return true;
}

} // namespace quil::platform
