// Bitmap faces: opening the font file, choosing a glyph set, measuring runs
// and copying glyph pixels into the drawing context's 8-bit target.
#include "widgets/bitmap_font_renderer.h"

#include "bookfile/open_record_database.h"
#include "core/text/string.h"

#include <algorithm>
#include <cstring>

namespace quil {
namespace {

uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p)
{
    // Each byte is widened before its shift; a plain int would overflow when a byte of 128 or more
    // is moved up 24 bits.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// The glyph count is stored least significant byte first.
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Fields of a glyph-set descriptor.
constexpr uint32_t D_CELL_HEIGHT = 64, D_ASCENT = 65, D_SLANT = 66, D_DEPTH = 67,
                   D_GLYPH_RECORD = 68, D_ITALIC = 69, D_BOLD = 70, D_SIZE = 174;
constexpr uint32_t H_DESCRIPTOR_COUNT = 328;
// Weighted so that matching the italic flag alone (8) beats matching the bold flag alone (1); only
// a set matching both reaches 9.
constexpr int SCORE_ITALIC = 8, SCORE_BOLD = 1, SCORE_EXACT = SCORE_ITALIC + SCORE_BOLD;
constexpr uint8_t UNDERLINE_INDEX = 255;
constexpr int32_t UNDERLINE_GAP = 2;

} // namespace

BitmapFontRenderer::~BitmapFontRenderer()
{
    close_font();
}

// Returns true on failure, as select_size and select_descriptor do. Whatever was open before is
// closed first, so a failed open leaves no font at all.
bool BitmapFontRenderer::open_font(const String& path)
{
    close_font();
    m_database = open_record_database(path, OPEN_READ_SHARED, 0, 0, nullptr);
    if (!m_database)
        return true;
    m_header_record = m_database->record_count() ? m_database->get_record(0) : nullptr;
    const uint8_t* data = m_header_record ? m_header_record->data() : nullptr;
    uint32_t size = m_header_record ? m_header_record->size() : 0;
    uint32_t count = data && size >= HEADER_SIZE ? be16(data + H_DESCRIPTOR_COUNT) : 0;
    // The whole descriptor table is proved to fit inside record 0 here, once; descriptor() later
    // relies on it and checks only the index.
    if (!data || size < HEADER_SIZE || std::memcmp(data, "CLFO", 4) != 0 || count == 0
        || size < HEADER_SIZE + uint64_t(DESCRIPTOR_SIZE) * count) {
        close_font();
        return true;
    }
    m_header = data;
    m_descriptor_count = count;
    return false;
}

// The order matters: both records are handed back through the database, so they must be released
// before it is reset. Pointers obtained from palette() or descriptor() point into the header
// record and must not be used after this.
void BitmapFontRenderer::close_font(bool keep_database)
{
    release_glyphs();
    if (m_header_record && m_database)
        m_database->release_record(m_header_record, false);
    m_header_record = nullptr;
    m_header = nullptr;
    m_descriptor_count = 0;
    if (!keep_database)
        m_database.reset();
    m_clip_left = m_clip_top = 0;
    m_clip_right = m_clip_bottom = CLIP_UNBOUNDED;
    // A bound target outlives the font. Binding it again brings the clip, just set to unbounded,
    // back to the target's edges, which the drawing loops need to stay inside the pixels.
    if (m_target)
        bind_target(m_target, m_pitch, m_target_height, m_bits_per_pixel);
    m_background_index = 0;
}

void BitmapFontRenderer::release_glyphs()
{
    if (m_glyph_record && m_database)
        m_database->release_record(m_glyph_record, false);
    m_glyph_record = nullptr;
    m_glyphs = nullptr;
    m_glyph_size = 0;
    m_glyph_count = 0;
    m_first_code = 0;
    m_descriptor = -1;
}

const uint8_t* BitmapFontRenderer::descriptor(uint32_t index) const
{
    if (!m_header || index >= m_descriptor_count)
        return nullptr;
    return m_header + HEADER_SIZE + size_t(index) * DESCRIPTOR_SIZE;
}

// Considers only sets of the asked depth that are no larger than the asked size, so a face is
// never replaced by a bigger one. An exact match in size and style ends the search; otherwise the
// best candidate so far is kept.
bool BitmapFontRenderer::select_size(uint32_t size, bool italic, bool bold, uint8_t depth)
{
    if (!m_database || !m_header || m_descriptor_count == 0)
        return true;
    // Forget the current set first: a failed choice leaves none selected.
    release_glyphs();
    int32_t choice = -1;
    uint32_t largest = 0;
    int best_score = 0;
    bool exact = false;
    for (uint32_t i = 0; i < m_descriptor_count; ++i) {
        const uint8_t* d = descriptor(i);
        uint32_t d_size = d[D_SIZE];
        if (d[D_DEPTH] != depth || d_size > size)
            continue;
        int score = (d[D_ITALIC] == uint8_t(italic) ? SCORE_ITALIC : 0)
            + (d[D_BOLD] == uint8_t(bold) ? SCORE_BOLD : 0);
        if (score == SCORE_EXACT && d_size == size) {
            choice = int32_t(i);
            // An exact match may be the very first descriptor, while largest is still 0; the flag
            // keeps the test after the loop from refusing it.
            exact = true;
            break;
        }
        // A strictly larger size takes over whatever its style, and its score becomes the one to
        // beat. Asked for 12, a size 10 set scoring 9 gives way to a size 12 set scoring 1, and
        // best_score drops to 1.
        if (d_size > largest) {
            choice = int32_t(i);
            largest = d_size;
            best_score = score;
        } else if (score > best_score) {
            choice = int32_t(i);
            best_score = score;
        }
    }
    if (choice < 0 || (!exact && largest == 0))
        return true;
    return select_descriptor(uint32_t(choice));
}

bool BitmapFontRenderer::select_descriptor(uint32_t index)
{
    release_glyphs();
    const uint8_t* d = descriptor(index);
    if (!d || !m_database || d[D_GLYPH_RECORD] >= m_database->record_count())
        return true;
    PdbRecord* record = m_database->get_record(d[D_GLYPH_RECORD]);
    if (!record)
        return true;
    const uint8_t* data = record->data();
    uint32_t size = record->size();
    uint32_t count = size >= GLYPH_TABLE_OFFSET ? le16(data + 6) : 0;
    // The entry table must lie inside the record; a short one is damage.
    if (!data || size < GLYPH_TABLE_OFFSET || std::memcmp(data, "GLYT", 4) != 0
        || size < GLYPH_TABLE_OFFSET + uint64_t(GLYPH_ENTRY_SIZE) * count) {
        m_database->release_record(record, false);
        return true;
    }
    // The members change only after every check has passed, so a damaged record leaves no set
    // selected rather than half of one.
    m_glyph_record = record;
    m_glyphs = data;
    m_glyph_size = size;
    m_first_code = be16(data + 4);
    m_glyph_count = count;
    m_descriptor = int32_t(index);
    return false;
}

uint8_t BitmapFontRenderer::selected_size() const
{
    const uint8_t* d = m_descriptor >= 0 ? descriptor(uint32_t(m_descriptor)) : nullptr;
    return d ? d[D_SIZE] : 0;
}

void BitmapFontRenderer::font_metrics(int32_t& height, int32_t& ascent) const
{
    const uint8_t* d = m_descriptor >= 0 ? descriptor(uint32_t(m_descriptor)) : nullptr;
    height = d ? d[D_CELL_HEIGHT] : 0;
    ascent = d ? d[D_ASCENT] : 0;
}

// Rows are taken to be as wide as the pitch, one byte per pixel. Binding resets the clip to the
// full target, so set_clip has to come after it to have an effect.
void BitmapFontRenderer::bind_target(
    uint8_t* pixels, int32_t pitch, int32_t height, uint8_t bits_per_pixel)
{
    if (!pixels || pitch <= 0 || height <= 0) {
        unbind_target();
        return;
    }
    m_target = pixels;
    m_pitch = pitch;
    m_target_width = pitch;
    m_target_height = height;
    m_bits_per_pixel = bits_per_pixel;
    m_clip_left = 0;
    m_clip_top = 0;
    m_clip_right = std::min(m_target_width, CLIP_UNBOUNDED);
    m_clip_bottom = std::min(m_target_height, CLIP_UNBOUNDED);
}

void BitmapFontRenderer::unbind_target()
{
    m_target = nullptr;
    m_pitch = m_target_width = m_target_height = 0;
    m_bits_per_pixel = 0;
}

// Left and top are clamped first because they are the lower bounds for right and bottom. A
// reversed rectangle becomes empty: left 50 and right 20 on a 100 pixel target give 50 to 50.
void BitmapFontRenderer::set_clip(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t width = m_target ? m_target_width : CLIP_UNBOUNDED;
    int32_t height = m_target ? m_target_height : CLIP_UNBOUNDED;
    m_clip_left = std::clamp(left, 0, width);
    m_clip_top = std::clamp(top, 0, height);
    m_clip_right = std::clamp(right, m_clip_left, width);
    m_clip_bottom = std::clamp(bottom, m_clip_top, height);
}

const uint8_t* BitmapFontRenderer::palette() const
{
    return m_header ? m_header + PALETTE_OFFSET : nullptr;
}

bool BitmapFontRenderer::glyph(char16_t c, Glyph& out) const
{
    if (!m_glyphs)
        return false;
    // Only the low byte of the character is looked up. A code below the first one wraps to a huge
    // unsigned value, so the single comparison rejects both ends: with first code 32, 'A' (65)
    // gives index 33, while 10 gives 4294967274.
    uint32_t index = uint32_t(int32_t(c & 0xFF) - int32_t(m_first_code));
    if (index >= m_glyph_count)
        return false;
    const uint8_t* e = m_glyphs + GLYPH_TABLE_OFFSET + size_t(index) * GLYPH_ENTRY_SIZE;
    out.offset = be32(e);
    out.width = e[4];
    out.height = e[5];
    out.x_offset = int8_t(e[6]);
    out.y_offset = int8_t(e[7]);
    out.left_bearing = int8_t(e[8]);
    out.body_width = e[9];
    out.right_bearing = int8_t(e[10]);
    return true;
}

// Splits the run's width into the outer bearings and the rest. Characters without a glyph add
// nothing, and one at either end leaves that bearing at 0. With advances 10 and 8, a first left
// bearing of 1 and a last right bearing of -1, inner_width is 18 - 1 + 1 = 18.
void BitmapFontRenderer::measure_run(const char16_t* text, int32_t count,
    int32_t& first_left_bearing, int32_t& inner_width, int32_t& last_right_bearing) const
{
    first_left_bearing = inner_width = last_right_bearing = 0;
    if (!text || count <= 0)
        return;
    Glyph g;
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        if (glyph(text[i], g))
            sum += g.advance();
    if (glyph(text[0], g))
        first_left_bearing = g.left_bearing;
    if (glyph(text[count - 1], g))
        last_right_bearing = g.right_bearing;
    inner_width = sum - first_left_bearing - last_right_bearing;
}

int32_t BitmapFontRenderer::run_width(const char16_t* text, int32_t count) const
{
    int32_t first = 0, inner = 0, last = 0;
    measure_run(text, count, first, inner, last);
    // The bearings subtracted by measure_run are added back, so this is the plain sum of the
    // advances, the same distance draw_run moves its pen.
    return first + inner + last;
}

void BitmapFontRenderer::draw_run(
    int32_t x, int32_t y, const char16_t* text, int32_t count, bool underline)
{
    const uint8_t* d = m_descriptor >= 0 ? descriptor(uint32_t(m_descriptor)) : nullptr;
    if (!d || !m_glyphs || d[D_DEPTH] != DRAWN_DEPTH || !m_target || m_bits_per_pixel != DRAWN_DEPTH
        || !text || count <= 0 || y < m_clip_top || y > m_clip_bottom)
        return;
    // 64 bits wide so that a long run or a far-off x cannot overflow; the value is narrowed only
    // for the underline.
    int64_t pen = x;
    Glyph g;
    for (int32_t i = 0; i < count; ++i) {
        if (!glyph(text[i], g))
            continue;
        draw_glyph(pen + g.x_offset + g.left_bearing, y + g.y_offset, g, y);
        pen += g.advance();
    }
    if (underline)
        draw_underline(x, int32_t(std::clamp<int64_t>(pen, INT32_MIN, INT32_MAX)), y);
}

// Relies on draw_run having checked the target, the depth and the selected descriptor. cell_top is
// the y of the run, from which the slant is counted, so that glyphs starting at different heights
// lean along the same line.
void BitmapFontRenderer::draw_glyph(int64_t left, int32_t top, const Glyph& g, int32_t cell_top)
{
    // A glyph whose pixels do not lie inside its record is not drawn.
    if (g.width == 0 || g.height == 0
        || uint64_t(g.offset) + uint32_t(g.width) * g.height > m_glyph_size)
        return;
    if (left + g.width <= m_clip_left || left >= m_clip_right)
        return;
    // Never partly drawn in the vertical direction.
    if (top < m_clip_top || int64_t(top) + g.height > m_clip_bottom)
        return;
    const uint8_t* d = descriptor(uint32_t(m_descriptor));
    const int32_t cell = d[D_CELL_HEIGHT], slant = d[D_SLANT];
    // The top of the cell stays upright; lower rows lean left by 'slant'
    // pixels over the cell height.
    int32_t acc = cell / 2, shift = 0;
    // Spreads the slant evenly over the rows without fractions, moving at most one pixel per row.
    // With cell 16 and slant 4, acc starts at 8, so shift grows after rows 2, 6, 10 and 14, making
    // 4 pixels over the cell.
    auto step = [&] {
        if (cell <= 0 || slant == 0)
            return;
        acc += slant;
        if (acc >= cell) {
            acc -= cell;
            ++shift;
        }
    };
    // Runs through the rows between the top of the cell and the glyph's first row, so a low glyph
    // starts with the shift already due at its height.
    for (int32_t r = cell_top; r < top; ++r)
        step();
    const uint8_t* source = m_glyphs + g.offset;
    for (int32_t row = 0; row < g.height; ++row, source += g.width) {
        int64_t row_left = left - shift;
        // The clip is worked out anew for each row because the shift moves it. A glyph 8 wide at
        // row_left -3 with the clip starting at 0 draws columns 3 to 7.
        int64_t from = std::max<int64_t>(0, m_clip_left - row_left);
        int64_t to = std::min<int64_t>(g.width, m_clip_right - row_left);
        uint8_t* target = m_target + size_t(top + row) * size_t(m_pitch);
        for (int64_t c = from; c < to; ++c)
            target[row_left + c] |= source[c];
        step();
    }
}

void BitmapFontRenderer::draw_underline(int32_t x_from, int32_t x_to, int32_t y)
{
    if (!m_target || m_bits_per_pixel != DRAWN_DEPTH)
        return;
    int32_t height = 0, ascent = 0;
    font_metrics(height, ascent);
    // With y 100 and ascent 12 the line falls on row 114. It is one pixel high, and x_to is
    // exclusive, so a run that moved the pen nowhere gets no line.
    int64_t row = int64_t(y) + ascent + UNDERLINE_GAP;
    if (row < m_clip_top || row >= m_clip_bottom)
        return;
    int32_t from = std::max(x_from, m_clip_left), to = std::min(x_to, m_clip_right);
    if (from < to)
        std::memset(
            m_target + size_t(row) * size_t(m_pitch) + from, UNDERLINE_INDEX, size_t(to - from));
}

} // namespace quil
