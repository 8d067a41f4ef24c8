// Text measures: the drawing context's real fonts, and metrics from the
// font size alone.
#include "layout/text_measure.h"

#include "layout/content_flow.h"
#include "layout/layout_style.h"
#include "widgets/drawing_context.h"

#include <cstdlib>

namespace quil {

// When the measure fails, the run keeps its earlier width and height, so the answer has to be
// checked before they are used.
bool measure_run(TextMeasure& measure, TextRun& run)
{
    Size size;
    if (!measure.measure_text(run.text.chars(), int32_t(run.text.length()), size))
        return false;
    run.width = size.width;
    run.height = size.height;
    return true;
}

int32_t char_width(TextMeasure& measure, char16_t c)
{
    Size size;
    return measure.measure_text(&c, 1, size) ? size.width : 0;
}

// ---- DrawingMeasure ----

void DrawingMeasure::set_font(const FontSpec& spec)
{
    m_context.set_font(spec);
}
const FontSpec& DrawingMeasure::font() const
{
    return m_context.font();
}
bool DrawingMeasure::measure_text(const char16_t* text, int32_t length, Size& out)
{
    if (length != 1)
        return m_context.measure_text(text, length, out);
    const FontSpec font = m_context.font();
    // The key only picks one of the slots. Different characters or fonts can land on the same one,
    // so a hit also needs the stored character and the whole font to match; otherwise the newer
    // size replaces the older.
    const uint32_t key = uint32_t(text[0]) ^ (uint32_t(uint8_t(font.size)) << 3)
        ^ (uint32_t(font.style) << 1) ^ font.face;
    CharSize& slot = m_char_sizes[key % CHAR_SIZES];
    if (slot.valid && slot.c == text[0] && slot.font == font) {
        out = slot.size;
        return true;
    }
    // A failed measurement leaves the slot as it was, so a failure is never kept as a size.
    if (!m_context.measure_text(text, 1, out))
        return false;
    slot = {font, text[0], true, out};
    return true;
}
int32_t DrawingMeasure::font_ascent()
{
    return m_context.font_ascent();
}
int32_t DrawingMeasure::font_descent()
{
    return m_context.font_descent();
}
void DrawingMeasure::set_text_colour(Colour colour)
{
    m_context.set_text_colour(colour);
}

// ---- FixedMeasure ----

namespace {

bool is_zero_width(char16_t c)
{
    return (c >= 0x200B && c <= 0x200F) || c == 0xFEFF || c == 0x00AD;
}

} // namespace

int32_t FixedMeasure::pixel_height() const
{
    // Sizes of 12 and -12 both give a height of 12.
    int32_t h = std::abs(int32_t(m_font.size));
    return h == 0 ? BASE_HEIGHT : h;
}

int32_t FixedMeasure::advance(char16_t c) const
{
    if (is_zero_width(c))
        return 0;
    return pixel_height() / 2 + (m_font.style & TEXT_BOLD ? 1 : 0);
}

bool FixedMeasure::measure_text(const char16_t* text, int32_t length, Size& out)
{
    out = {};
    if (length < 0 || (length > 0 && !text))
        return false;
    // The sum is kept in 64 bits, so the width of a very long text is clamped rather than
    // overflowing.
    int64_t width = 0;
    for (int32_t i = 0; i < length; ++i)
        width += advance(text[i]);
    out.width = clamp_to_int32(width);
    out.height = pixel_height();
    return true;
}

int32_t FixedMeasure::font_ascent()
{
    int32_t h = pixel_height();
    // Taking h / 4 away, instead of computing three quarters, keeps ascent plus descent equal to h
    // despite rounding: 15 gives 12 and 3. A superscript at height 16 gets 12 + 5 = 17.
    int32_t ascent = h - h / 4;
    return (m_font.style >> POSITION_SHIFT) == POSITION_SUPERSCRIPT ? ascent + h / 3 : ascent;
}

int32_t FixedMeasure::font_descent()
{
    int32_t h = pixel_height();
    return (m_font.style >> POSITION_SHIFT) == POSITION_SUBSCRIPT ? h / 4 + h / 3 : h / 4;
}

} // namespace quil
