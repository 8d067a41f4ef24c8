// TextMeasure: what line composition asks of the page formatter's measuring
// context (select a font, measure a text, the font's ascent and descent,
// the text colour). DrawingMeasure passes each call to a DrawingContext
// with the real fonts; FixedMeasure answers from the font size alone, so
// that tests and the layout command can lay out text without any font
// installed and get the same lines on every machine.
//
// A measure belongs to the pass that uses it; user-interface thread.
#pragma once

#include "core/util/geometry.h"
#include "widgets/drawing_types.h"

#include <cstdint>

namespace quil {

class DrawingContext;
struct TextRun;

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual void set_font(const FontSpec& spec) = 0;
    virtual const FontSpec& font() const = 0;
    // Width and height of the text in the current font; false when it
    // cannot be measured (out is then empty).
    virtual bool measure_text(const char16_t* text, int32_t length, Size& out) = 0;
    // Both include the shift of superscript and subscript text.
    virtual int32_t font_ascent() = 0;
    virtual int32_t font_descent() = 0;
    virtual void set_text_colour(Colour colour) = 0;
    // The context behind the measure, for objects that measure themselves
    // (form controls); none for a measure without one.
    virtual DrawingContext* drawing_context() { return nullptr; }
};

// The text run's width and height in the measure's current font.
[[nodiscard]] bool measure_run(TextMeasure& measure, TextRun& run);
// The width of a single character in the current font (0 when it cannot
// be measured).
int32_t char_width(TextMeasure& measure, char16_t c);

// The real fonts of a drawing context; the context must be inside a
// drawing pass while it measures.
class DrawingMeasure : public TextMeasure {
public:
    explicit DrawingMeasure(DrawingContext& context)
        : m_context(context)
    {
    }
    void set_font(const FontSpec& spec) override;
    const FontSpec& font() const override;
    bool measure_text(const char16_t* text, int32_t length, Size& out) override;
    int32_t font_ascent() override;
    int32_t font_descent() override;
    void set_text_colour(Colour colour) override;
    DrawingContext* drawing_context() override { return &m_context; }

private:
    // Single characters (the space after every word, the dash of a
    // hyphenation, the letters of a word cut by width) are measured again
    // and again in the same few fonts: their sizes are kept per font.
    struct CharSize {
        FontSpec font;
        char16_t c = 0;
        bool valid = false;
        Size size;
    };
    static constexpr uint32_t CHAR_SIZES = 64;

    DrawingContext& m_context;
    CharSize m_char_sizes[CHAR_SIZES];
};

// Metrics from the font size alone. The pixel height h is the size's
// magnitude (a size of 0 counts as FixedMeasure::BASE_HEIGHT); every
// character is h / 2 wide (bold adds 1), zero-width characters 0; the
// ascent is h - h / 4 and the descent h / 4, and superscript and subscript
// add a third of h to the ascent and the descent.
class FixedMeasure : public TextMeasure {
public:
    static constexpr int32_t BASE_HEIGHT = 16;

    void set_font(const FontSpec& spec) override { m_font = spec; }
    const FontSpec& font() const override { return m_font; }
    bool measure_text(const char16_t* text, int32_t length, Size& out) override;
    int32_t font_ascent() override;
    int32_t font_descent() override;
    void set_text_colour(Colour colour) override { m_colour = colour; }
    Colour text_colour() const { return m_colour; }

    int32_t pixel_height() const;
    int32_t advance(char16_t c) const;

private:
    FontSpec m_font;
    Colour m_colour = Colour::none();
};

} // namespace quil
