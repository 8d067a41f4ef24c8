// Palette image decoder: header parsing of GIF and BMP, output set-up,
// scaling and clipping maps, and the row processing shared by the LZW and
// BMP decoders (packing, transparency runs, interlace passes, notices).
#include "bookfile/palette_image.h"

#include "bookfile/bitmap_rows.h"
#include "core/base/byte_order.h"

#include <climits>
#include <cstring>
#include <new>

namespace quil {

// Turns the palette indices of a GIF or BMP held in memory into rows of a packed target bitmap,
// into callbacks, or both. Opening reads only the headers and keeps pointers into the caller's
// bytes, so those bytes must outlive the decoder. Output, scale, clip and options are set next,
// with fit after opening because it needs the image size, and decode comes last. Each row passes
// through process_row, write_row and write_run, while advance_row picks the next row; they share
// the current row and pass, the dirty rectangle and the stop flag. Setters and parsers return true
// for success, but decode returns true for failure and the row steps return true to end.
PaletteImageDecoder::PaletteImageDecoder() = default;

PaletteImageDecoder::PaletteImageDecoder(const uint8_t* data, size_t size)
{
    (void)open(data, size, false); // the maker asks is_valid()
}

PaletteImageDecoder::~PaletteImageDecoder()
{
    free_work();
}

// Clears only what parsing fills in. Output, scale, clip and option settings survive, so another
// image can be opened with the same set-up.
void PaletteImageDecoder::reset_header()
{
    m_data = nullptr;
    m_size = 0;
    m_source_kind = IMAGE_SOURCE_NONE;
    m_transparent = -1;
    m_palette_count = 0;
    m_palette = nullptr;
    m_pixels = nullptr;
    m_map_data = nullptr;
    m_map_length = m_map_length2 = 0;
    m_bmp_found = m_gif_found = m_interlaced = m_top_down = false;
    m_lzw_min = m_width = m_height = m_compression = m_source_bits = 0;
    m_pixel_count = 0;
    m_first_descriptor = 0;
}

// True means that a header was recognised, not that the image can be decoded: parse_bmp also
// succeeds when the palette or pixel pointer stays null. Ask is_valid for that.
bool PaletteImageDecoder::open(const uint8_t* data, size_t size, bool stop_after_first_image)
{
    reset_header();
    if (!data)
        return false;
    m_data = data;
    m_size = size;
    if (parse_gif(stop_after_first_image))
        return true;
    // A GIF can fail after its first image was already recorded, for instance when a later
    // extension is cut off. Without this clearing, the found flag, palette and pixels would make
    // is_valid accept the rejected file.
    m_palette_count = 0;
    m_palette = nullptr;
    m_pixels = nullptr;
    m_transparent = -1;
    m_map_data = nullptr;
    m_map_length = m_map_length2 = 0;
    m_gif_found = false;
    return parse_bmp();
}

bool PaletteImageDecoder::is_valid() const
{
    return (m_bmp_found || m_gif_found) && m_pixels && m_palette && m_palette_count >= 1
        && m_palette_count <= 256;
}

// Skips a run of sub-blocks starting at p; the position after the zero
// terminator, or 0 when they run past the data.
static size_t skip_sub_blocks(const uint8_t* data, size_t size, size_t p)
{
    // For the bytes 02 AA BB 00 read from position 0, the first step moves to 3, finds the zero
    // there and returns 4. A successful result is at least 1, which leaves 0 free to mean failure.
    while (p < size) {
        uint32_t n = data[p];
        if (n == 0)
            return p + 1;
        // Subtracting from size, which is known to exceed p, avoids the wrap-around that adding n
        // to a large p could cause.
        if (size - p - 1 < n)
            return 0;
        p += 1 + n;
    }
    return 0;
}

// Walks the blocks up to the trailer, but only the first image and the extensions before it set
// any fields. Once that image is found, broken image data or an unknown block that runs out still
// gives success, while a truncated extension or descriptor gives failure.
bool PaletteImageDecoder::parse_gif(bool stop_after_first_image)
{
    const uint8_t* d = m_data;
    size_t size = m_size;
    if (size <= 13 || std::memcmp(d, "GIF", 3) != 0)
        return false;
    size_t p = 13;
    uint8_t flags = d[10];
    if (flags & 0x80) {
        // The low three bits hold the exponent less one: a value of 7 gives 256 entries, or 768
        // bytes, and 0 gives 2 entries.
        uint32_t count = 1u << ((flags & 7) + 1);
        if (size - p < size_t(count) * 3)
            return false;
        m_palette = d + p;
        m_palette_count = int32_t(count);
        p += size_t(count) * 3;
    }
    bool found = false;
    while (p < size) {
        uint8_t kind = d[p++];
        if (kind == 0x21) {
            if (p >= size)
                return false;
            uint8_t label = d[p++];
            if (!found && label == 0xF9) {
                // block size, flags, delay (2), transparent index
                if (size - p < 5 || d[p] < 4)
                    return false;
                // p still points at the block's size byte, so the flags are at p + 1 and the index
                // at p + 4. A later control block before the first image replaces this value, also
                // with -1.
                m_transparent = (d[p + 1] & 1) ? d[p + 4] : -1;
            } else if (!found && label == 0xFF && size - p >= 6 && d[p] >= 4
                && std::memcmp(d + p + 1, "QSTW", 4) == 0) {
                size_t q = p + 1 + d[p];
                if (q >= size)
                    return false;
                uint32_t n = d[q];
                // The test uses <= because the byte just after the n data bytes is read too, as
                // m_map_length2.
                if (size - q - 1 <= n)
                    return false;
                m_map_data = d + q + 1;
                m_map_length = n;
                m_map_length2 = d[q + 1 + n];
            }
            // p was not moved past the fields read above, so every kind of extension is skipped
            // from its first size byte.
            size_t next = skip_sub_blocks(d, size, p);
            if (next == 0)
                return false;
            p = next;
        } else if (kind == 0x2C) {
            if (size - p < 9)
                return false;
            uint8_t iflags = d[p + 8];
            size_t q = p + 9;
            if (iflags & 0x80) {
                uint32_t count = 1u << ((iflags & 7) + 1);
                if (size - q < size_t(count) * 3)
                    return false;
                // A local palette replaces the global one for the first image only; those of later
                // images are just stepped over.
                if (!found) {
                    m_palette = d + q;
                    m_palette_count = int32_t(count);
                }
                q += size_t(count) * 3;
            }
            if (q >= size)
                return false;
            if (!found) {
                found = true;
                // p is already past the 0x2C mark, so this is the offset of the mark itself.
                m_first_descriptor = p - 1;
                m_width = read_le16(d + p + 4);
                m_height = read_le16(d + p + 6);
                m_interlaced = (iflags & 0x40) != 0;
                m_lzw_min = d[q];
                m_pixels = d + q + 1;
                m_source_bits = 8;
                m_gif_found = true;
                m_source_kind = IMAGE_SOURCE_GIF;
                // Both sides are at most 65535, so the product, at most 4294836225, still fits 32
                // unsigned bits.
                m_pixel_count = uint32_t(m_width) * uint32_t(m_height);
                // Returning here skips the walk over the pixel sub-blocks, so nothing has checked
                // that they are complete.
                if (stop_after_first_image)
                    return true;
            }
            size_t next = skip_sub_blocks(d, size, q + 1);
            if (next == 0)
                return found;
            p = next;
        } else if (kind == 0x3B) {
            return found;
        } else {
            size_t next = skip_sub_blocks(d, size, p);
            if (next == 0)
                return found;
            p = next;
        }
    }
    return found;
}

bool PaletteImageDecoder::parse_bmp()
{
    const uint8_t* d = m_data;
    size_t size = m_size;
    if (size < 14 + 40 || d[0] != 'B' || d[1] != 'M')
        return false;
    uint32_t pixel_offset = read_le32(d + 10);
    uint32_t info_size = read_le32(d + 14);
    // Bounding info_size by size - 14 also keeps size - palette_at below from wrapping.
    if (info_size < 40 || info_size > size - 14)
        return false;
    int32_t width = int32_t(read_le32(d + 18));
    int32_t height = int32_t(read_le32(d + 22));
    uint16_t planes = read_le16(d + 26);
    uint16_t bits = read_le16(d + 28);
    uint32_t compression = read_le32(d + 30);
    uint32_t used = read_le32(d + 46);
    // The height's magnitude must fit the 16-bit image size; INT_MIN has none.
    if (height == INT_MIN || height > 0xFFFF || height < -0xFFFF)
        return false;
    // A negative height marks rows stored from the top down, and the magnitude becomes the height.
    // Zero passes through here too but is refused below.
    m_top_down = height <= 0;
    m_height = height <= 0 ? -height : height;
    m_width = width & 0xFFFF;
    if (m_width == 0 || m_height == 0)
        return false;
    if (compression > 2 || bits > 8 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return false;
    // Run-length coding 1 is defined for 8-bit pixels and coding 2 for 4-bit pixels; other pairs
    // are refused.
    if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4))
        return false;
    m_compression = int32_t(compression);
    m_source_bits = bits;
    // The planes field doubles as the carrier of a transparent index: 1 means none, and 7 means
    // index 5.
    m_transparent = planes > 1 ? planes - 2 : -1;
    // A used count of zero stands for the full palette of the depth, so 4 bits give 16 entries.
    // The clamp below keeps a huge count from turning negative as int32_t, and is_valid then
    // refuses it for exceeding 256.
    uint32_t count = used ? used : (1u << bits);
    size_t palette_at = 14 + size_t(info_size);
    m_palette_count = count > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(count);
    // A palette that does not fit the file, or a pixel offset outside it,
    // leaves the image invalid rather than pointing past the data.
    if (count <= 256 && size - palette_at >= size_t(count) * 4)
        m_palette = d + palette_at;
    if (pixel_offset >= 14 && pixel_offset < size)
        m_pixels = d + pixel_offset;
    m_bmp_found = true;
    m_source_kind = IMAGE_SOURCE_BMP;
    m_pixel_count = uint32_t(m_width) * uint32_t(m_height);
    return true;
}

// A refused call leaves the earlier settings in place except m_packable, which is always updated;
// decode fails while it is false.
bool PaletteImageDecoder::configure_output(int32_t width, int32_t height, int32_t depth,
    uint8_t* target, int32_t stride, ImageRowCallback callback, void* user, bool raw_indices)
{
    m_packable = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    if ((!target && !callback && !raw_indices) || !m_packable || width < 0 || height < 0)
        return false;
    m_out_width = width;
    m_out_height = height;
    m_depth = depth;
    m_target = target;
    m_callback = callback;
    m_user = user;
    m_raw = raw_indices;
    // A zero stride asks for rows packed to whole bytes without further padding: 9 pixels take 2
    // bytes at 1 bit, and 5 pixels take 3 bytes at 4 bits.
    if (stride == 0 && width > 0) {
        switch (depth) {
        case 1:
            stride = ((width - 1) >> 3) + 1;
            break;
        case 2:
            stride = ((width - 1) >> 2) + 1;
            break;
        case 4:
            stride = width / 2 + width % 2;
            break;
        case 8:
            stride = width;
            break;
        default:
            stride = 2 * width;
            break;
        }
    }
    m_stride = stride;
    return true;
}

// Accepts only ratios from 0 to 1, since the maps can drop rows and columns but not repeat them. A
// refused ratio leaves the previous scale unchanged.
bool PaletteImageDecoder::set_scale(int32_t x_num, int32_t x_den, int32_t y_num, int32_t y_den)
{
    if (x_den <= 0 || y_den <= 0 || x_den < x_num || y_den < y_num || x_num < 0 || y_num < 0)
        return false;
    m_x_num = x_num;
    m_x_den = x_den;
    m_y_num = y_num;
    m_y_den = y_den;
    return true;
}

// The right and bottom edges are exclusive. Values outside the output are accepted here; decode
// clamps them and keeps the clamped values.
void PaletteImageDecoder::set_clip(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_clip_left = left;
    m_clip_top = top;
    m_clip_right = right;
    m_clip_bottom = bottom;
}

void PaletteImageDecoder::fit(int32_t target_width, int32_t target_height, int32_t left,
    int32_t top, int32_t right, int32_t bottom)
{
    // Only shrinks, and each axis on its own: a 100 by 50 GIF fitted to 40 by 80 gets 40/100
    // across and 50/50 down, so proportions may change. A BMP keeps the scale set before and takes
    // only the clip.
    if (m_source_kind != IMAGE_SOURCE_BMP && m_width > 0 && m_height > 0) {
        int32_t xn = target_width < m_width ? target_width : m_width;
        int32_t yn = target_height < m_height ? target_height : m_height;
        if (xn > 0 && yn > 0)
            set_scale(xn, m_width, yn, m_height);
    }
    set_clip(left, top, right, bottom);
}

void PaletteImageDecoder::set_options(
    bool progressive, bool shift, bool transparency, bool palette_mapping, bool fifth)
{
    m_opt_progressive = progressive;
    m_opt_shift = shift;
    m_opt_transparency = transparency;
    m_opt_mapping = palette_mapping;
    m_opt_fifth = fifth;
}

// Nulling the pointers lets this run repeatedly: decode calls it at its start and end, and the
// destructor calls it again.
void PaletteImageDecoder::free_work()
{
    delete[] m_out_map;
    delete[] m_map8;
    delete[] m_vmap;
    delete[] m_hmap;
    delete[] m_row_buffer;
    delete[] m_packed;
    m_out_map = m_map8 = m_row_buffer = m_packed = nullptr;
    m_vmap = m_hmap = nullptr;
}

// Shrinking map: one output index per source index, -1 for dropped ones.
static int32_t* make_scale_map(int32_t count, int32_t num, int32_t den)
{
    int32_t* map = new (std::nothrow) int32_t[size_t(count) + 1];
    if (!map)
        return nullptr;
    // Error accumulation spreads the kept entries evenly, and starting at half of den centres
    // them. With count 5, num 2 and den 5 the map is -1, 0, -1, 1, -1, and the extra last entry is
    // 2. Because num is at most den, one subtraction per step is enough.
    int32_t acc = den / 2;
    int32_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        acc += num;
        if (acc < den) {
            map[i] = -1;
        } else {
            map[i] = next++;
            acc -= den;
        }
    }
    map[count] = next; // the number of kept entries
    return map;
}

// Returns true on failure. An image or output that cannot be used fails, whereas an empty clip
// counts as success with nothing drawn. The work buffers exist only during the call.
bool PaletteImageDecoder::decode(int32_t first_column, int32_t first_row)
{
    if (!(m_gif_found || m_bmp_found) || !m_pixels || !m_palette || m_palette_count < 1
        || m_palette_count > 256 || !m_packable)
        return true;
    free_work();
    m_stop = false;
    m_first_column = first_column;
    m_first_row = first_row;
    m_row = 0;
    m_pass = 0;
    m_rows_done = 0;
    m_progressive = m_opt_progressive && m_interlaced;
    m_use_transparency = m_transparent >= 0 && m_opt_transparency;
    // Progressive drawing fills the rows below with copies of a coarse row. Transparent pixels of
    // later passes are not written, so those copies would remain visible through them.
    if (m_use_transparency)
        m_progressive = false;
    // After this clamping the clip lies inside the output, which is what keeps the columns and
    // rows chosen by write_row and process_row within the target's width and height.
    if (m_clip_left < 0)
        m_clip_left = 0;
    if (m_clip_top < 0)
        m_clip_top = 0;
    if (m_clip_right > m_out_width)
        m_clip_right = m_out_width;
    if (m_clip_bottom > m_out_height)
        m_clip_bottom = m_out_height;
    if (m_clip_left >= m_clip_right || m_clip_top >= m_clip_bottom)
        return false;

    bool failed = false;
    if (m_y_num < m_y_den && !(m_vmap = make_scale_map(m_height, m_y_num, m_y_den)))
        failed = true;
    if (!failed && m_x_num < m_x_den && !(m_hmap = make_scale_map(m_width, m_x_num, m_x_den)))
        failed = true;
    int kind = m_source_kind == IMAGE_SOURCE_GIF ? COLOUR_ENTRIES_RGB : COLOUR_ENTRIES_BGRX;
    if (!failed && m_opt_mapping && !m_raw) {
        // At depth 8 the indices themselves are the output, so no colour table is built.
        if (m_depth != 8
            && !(m_out_map
                = make_colour_table(uint32_t(m_depth), m_palette, uint32_t(m_palette_count), kind)))
            failed = true;
    }
    if (!failed && m_opt_mapping && m_callback && m_depth < 8) {
        // The callback sees 8-bit values: the grey level at full range.
        if (!(m_map8 = new (std::nothrow) uint8_t[256]))
            failed = true;
        else {
            // Indices beyond the palette give 0. Green counts twice: white gives 1020 >> 2 = 255,
            // and pure green gives 510 >> 2 = 127.
            std::memset(m_map8, 0, 256);
            uint32_t step = kind == COLOUR_ENTRIES_RGB ? 3 : 4;
            for (int32_t i = 0; i < m_palette_count; ++i) {
                const uint8_t* e = m_palette + size_t(i) * step;
                uint32_t r = kind == COLOUR_ENTRIES_RGB ? e[0] : e[2];
                uint32_t b = kind == COLOUR_ENTRIES_RGB ? e[2] : e[0];
                m_map8[i] = uint8_t((r + 2 * e[1] + b) >> 2);
            }
        }
    }
    if (!failed && !(m_row_buffer = new (std::nothrow) uint8_t[size_t(m_width) + 13]))
        failed = true;
    if (!failed && (m_use_transparency || m_depth == 16)) {
        size_t w = size_t(m_width);
        size_t n = m_depth == 1 ? w / 8 + 6
            : m_depth == 2      ? w / 4 + 7
            : m_depth == 4      ? w / 2 + 9
            : m_depth == 8      ? w + 13
                                : 2 * w + 25;
        m_packed = new (std::nothrow) uint8_t[n];
        if (!m_packed) {
            // Below 16 bits a failed allocation only gives up transparency, and the image is drawn
            // opaque if the allocation that follows succeeds.
            if (m_depth == 16)
                failed = true;
            m_use_transparency = false;
        }
    }
    // Sub-byte runs are packed in a buffer of their own in any case.
    if (!failed && !m_packed && !(m_packed = new (std::nothrow) uint8_t[2 * size_t(m_width) + 25]))
        failed = true;
    if (!failed) {
        std::memset(m_row_buffer, 0, size_t(m_width) + 13);
        m_dirty_rows = 0;
        m_rows_since_notice = 0;
        failed = m_source_kind == IMAGE_SOURCE_GIF ? decode_gif() : decode_bmp();
    }
    // Reports the rows drawn since the last notice, also after a failed decode. A stop answered
    // here no longer changes the result.
    notify(true);
    free_work();
    return failed;
}

// Hands the pending rectangle to the listener and starts a new one. With nothing pending, an
// ordinary call still flushes so that the listener can ask to stop, while the forced call at the
// end does nothing. A stop request is remembered in m_stop.
bool PaletteImageDecoder::notify(bool force)
{
    bool stop = false;
    if (m_listener && m_dirty_rows > 0) {
        m_listener->add_dirty_rect(m_dirty_x, m_dirty_y, m_dirty_w, m_dirty_rows);
        stop = m_listener->flush();
    } else if (m_listener && !force) {
        stop = m_listener->flush();
    }
    m_dirty_rows = 0;
    m_rows_since_notice = 0;
    if (stop)
        m_stop = true;
    return stop;
}

// Writes entries a up to but not including b of a row that is already scaled and clipped; a and b
// count from the image's first column, not from the target's.
void PaletteImageDecoder::write_run(const uint8_t* indices, int32_t a, int32_t b, int32_t out_row)
{
    int32_t x0 = m_first_column + a;
    int32_t count = b - a;
    uint8_t* row = m_target + size_t(out_row) * size_t(m_stride);
    if (m_raw || m_depth == 8) {
        std::memcpy(row + x0, indices + a, size_t(count));
        return;
    }
    if (m_depth == 16) {
        uint8_t* out = row + size_t(x0) * 2;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t v = indices[a + i];
            if (m_out_map) {
                out[2 * i] = m_out_map[2 * v];
                out[2 * i + 1] = m_out_map[2 * v + 1];
            } else {
                out[2 * i] = 0;
                out[2 * i + 1] = uint8_t(v);
            }
        }
        return;
    }
    // Sub-byte depths: pack from the bit offset of the first column so that
    // the packed bytes line up with the target's bytes.
    uint32_t depth = uint32_t(m_depth);
    uint32_t value_mask = (1u << depth) - 1;
    // Pixels fill each byte from its high bits. At depth 2 with x0 = 5 the run begins at bit 10 &
    // 7 = 2, so its first three values are shifted left by 4, 2 and 0.
    uint32_t bit = (uint32_t(x0) * depth) & 7;
    uint32_t total_bits = bit + uint32_t(count) * depth;
    uint32_t bytes = (total_bits + 7) / 8;
    std::memset(m_packed, 0, bytes);
    uint32_t pos = bit;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = indices[a + i];
        v = m_out_map ? m_out_map[v] : (v & value_mask);
        m_packed[pos >> 3] |= uint8_t(v << (8 - depth - (pos & 7)));
        pos += depth;
    }
    PackedBitmap bm;
    bm.bits_per_pixel = depth;
    bm.bytes_per_row = uint32_t(m_stride);
    bm.pixels = m_target;
    uint32_t end_bit = total_bits & 7;
    // first_mask marks the bits the run supplies in its first byte, while last_mask marks the bits
    // of the last byte that belong to the neighbouring pixels.
    bm.first_shared = bit != 0;
    bm.first_mask = uint8_t(0xFF >> bit);
    bm.last_shared = end_bit != 0;
    bm.last_mask = uint8_t(0xFF >> end_bit);
    // When one byte is both first and last, a single mask must describe it. At depth 1, x0 = 3 and
    // two pixels give 0x1F and 0x07, which combine to 0x18, exactly the run's two bits.
    if (bytes == 1 && bm.first_shared && bm.last_shared) {
        bm.first_mask = uint8_t(bm.first_mask & ~bm.last_mask);
        bm.last_shared = false;
    } else if (bytes == 1 && bm.last_shared) {
        bm.first_shared = true;
        bm.first_mask = uint8_t(~bm.last_mask);
        bm.last_shared = false;
    }
    bm.copy_row_span(m_packed, bytes, uint32_t(x0), uint32_t(out_row), 0);
}

void PaletteImageDecoder::write_row(const uint8_t* indices, int32_t out_row)
{
    // The scale map's extra entry holds the number of columns left after shrinking.
    int32_t n = m_hmap ? m_hmap[m_width] : m_width;
    // Moves the clip into image columns: with a clip of 10 to 20, first column 4 and 12 columns, a
    // is 6 and b is cut from 16 to 12.
    int32_t a = m_clip_left - m_first_column;
    int32_t b = m_clip_right - m_first_column;
    if (a < 0)
        a = 0;
    if (b > n)
        b = n;
    if (a >= b)
        return;
    if (!m_use_transparency) {
        write_run(indices, a, b, out_row);
    } else {
        // Only the stretches between transparent pixels are written, so the target keeps what it
        // held under them.
        uint8_t t = uint8_t(m_transparent);
        int32_t i = a;
        while (i < b) {
            while (i < b && indices[i] == t)
                ++i;
            int32_t start = i;
            while (i < b && indices[i] != t)
                ++i;
            if (i > start)
                write_run(indices, start, i, out_row);
        }
    }
    // The dirty rectangle is the bounding box of all spans since the last notice, including
    // transparent pixels and any rows between those drawn. m_dirty_rows at 0 means that it is
    // empty.
    int32_t x = m_first_column + a;
    int32_t w = b - a;
    if (m_dirty_rows == 0) {
        m_dirty_x = x;
        m_dirty_w = w;
        m_dirty_y = out_row;
        m_dirty_bottom = out_row + 1;
    } else {
        int32_t right = m_dirty_x + m_dirty_w > x + w ? m_dirty_x + m_dirty_w : x + w;
        if (x < m_dirty_x)
            m_dirty_x = x;
        m_dirty_w = right - m_dirty_x;
        if (out_row < m_dirty_y)
            m_dirty_y = out_row;
        if (out_row + 1 > m_dirty_bottom)
            m_dirty_bottom = out_row + 1;
    }
    m_dirty_rows = m_dirty_bottom - m_dirty_y;
}

// Returns true when decoding should end, also for a row outside the image. With a horizontal map
// and a target the indices are overwritten, so the caller cannot use them as source columns
// afterwards.
bool PaletteImageDecoder::process_row(uint8_t* indices)
{
    if (m_row < 0 || m_row >= m_height)
        return true;
    // Must come before the compaction below, since the callback receives the full source row at
    // its unscaled width.
    if (m_callback)
        m_callback(m_user, m_row, m_width, indices, m_map8);
    if (m_target) {
        if (m_hmap) {
            // The map only ever moves columns left, so compacting in place is safe.
            for (int32_t c = 0; c < m_width; ++c)
                if (m_hmap[c] >= 0)
                    indices[m_hmap[c]] = indices[c];
        }
        int32_t copies = 1;
        // The copies cover the gap down to the next row known so far: pass 0 has every eighth row,
        // and the later passes halve the gap to 4, 2 and 1.
        if (m_progressive)
            copies = m_pass == 0 ? 8 : m_pass == 1 ? 4 : m_pass == 2 ? 2 : 1;
        int32_t last_out = INT_MIN;
        for (int32_t k = 0; k < copies && m_row + k < m_height; ++k) {
            int32_t src = m_row + k;
            int32_t mapped = m_vmap ? m_vmap[src] : src;
            if (mapped < 0 || mapped == last_out)
                continue;
            last_out = mapped;
            int64_t out_row = int64_t(m_first_row) + mapped;
            if (out_row < m_clip_top || out_row >= m_clip_bottom)
                continue;
            write_row(indices, int32_t(out_row));
        }
    }
    // Rows that were clipped or dropped count too, so the listener is asked regularly even when
    // nothing is being drawn.
    if (++m_rows_since_notice >= 16 && notify(false))
        return true;
    return m_stop;
}

bool PaletteImageDecoder::advance_row()
{
    ++m_rows_done;
    if (m_source_kind == IMAGE_SOURCE_GIF && m_interlaced) {
        static const int32_t start[4] = {0, 4, 2, 1};
        static const int32_t step[4] = {8, 8, 4, 2};
        m_row += step[m_pass];
        // A loop, because small images have passes without rows: height 3 goes from row 0 past
        // pass 1, whose start is 4, to row 2 and then row 1. Each change of pass sends a notice,
        // so a finished coarse pass can be shown.
        while (m_row >= m_height && m_pass < 3) {
            ++m_pass;
            m_row = start[m_pass];
            if (notify(false))
                return true;
        }
        return m_row >= m_height;
    }
    // Run-length coded rows that are not top-down arrive from the bottom up, so the row number
    // falls and the image ends below 0.
    if (m_source_kind == IMAGE_SOURCE_BMP && m_compression != 0 && !m_top_down) {
        --m_row;
        return m_row < 0;
    }
    ++m_row;
    return m_row >= m_height;
}

} // namespace quil
