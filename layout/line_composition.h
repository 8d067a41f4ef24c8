// Line composition: one call of composeLine turns the items of a content
// flow, from a cursor on, into one line of a layout area. It pulls tokens
// from the document when the flow runs out, measures text runs in the
// current font, keeps the last three break opportunities, ends the line
// after the last word that fits, at a hard break, before an object that
// does not fit, or inside a word (hyphenation, or a forced split when no
// line could hold the word), and records the line's extents, height and
// baseline in the line box that stands before the line's items.
//
// The pieces are public for the table flow and the tests: the extents and
// vertical metrics of a line, the break-rule tables, the choice of break,
// hyphenation and the forced split. User-interface thread.
#pragma once

#include "core/containers/chunk_array.h"
#include "layout/content_flow.h"
#include "layout/layout_pass.h"
#include "layout/layout_style.h"

#include <cstdint>

namespace quil {

// ---- horizontal extents ----

constexpr uint8_t EXTENTS_BORDERED = 0x01; // 2 pixels reserved on each side

struct LineExtents {
    int32_t left = 0, right = 0, width = 0;
    uint8_t flags = 0;

    // Percentages of reference, em units of em.
    void set_indents(const BlockStyle& block, bool first_line, int32_t em, int32_t reference);
    int32_t available_width() const;
    // Takes the area's width; indents that leave no room become 0.
    int32_t fit_to_area(const LayoutArea& area);
};

// ---- vertical metrics ----

// Flag bits of LineMetrics.
constexpr uint8_t METRICS_TOP_BORDER = 0x01;
constexpr uint8_t METRICS_BOTTOM_BORDER = 0x02;
constexpr uint8_t METRICS_HAS_TEXT = 0x04;
constexpr uint8_t METRICS_COMPUTED = 0x08;
constexpr uint8_t METRICS_PLACEMENT_SHIFT = 4; // bits 4-5: where the tall object goes
constexpr uint8_t METRICS_PLACEMENT_BITS = 0x30;
enum TallPlacement : uint8_t { TALL_CENTRED = 0, TALL_TOP = 1, TALL_BOTTOM = 2 };

struct LineMetrics {
    int32_t text_ascent = 0, text_descent = 0;
    int32_t object_ascent = 0, object_descent = 0;
    int32_t tall_object = 0, middle_objects = 0, text_top_objects = 0;
    int32_t baseline_value = 0, line_height = 0;
    uint8_t flags = 0;
    int32_t space_before = 0, space_after = 0;
    int32_t factor = 0; // extra leading in quarters of the font height

    void reset();
    void add_font(int32_t ascent, int32_t descent);
    void add_object(uint32_t vertical_align, int32_t height, int32_t descent, int32_t vspace);
    // Height and baseline from the maxima; returns the smaller half of the
    // leading.
    int32_t compute();
    int32_t height();
    int32_t baseline();
    int32_t top_spacing() const { return space_before + (flags & METRICS_TOP_BORDER ? 1 : 0); }
    int32_t bottom_spacing() const { return space_after + (flags & METRICS_BOTTOM_BORDER ? 1 : 0); }
    uint8_t placement() const
    {
        return (flags & METRICS_PLACEMENT_BITS) >> METRICS_PLACEMENT_SHIFT;
    }
    void set_placement(uint8_t p)
    {
        flags = uint8_t((flags & ~METRICS_PLACEMENT_BITS) | (p << METRICS_PLACEMENT_SHIFT));
    }
};

// ---- working state and break candidates ----

enum CompositionMode : uint8_t {
    STATE_AFTER_SPACE = 2, // after a space, a break or at the line start
    STATE_IN_WORD = 7,
    STATE_AFTER_OBJECT = 9,
};

struct CompositionState {
    int32_t remaining_width = 0;
    int32_t pending_space = 0; // the last space consumed, given back when the line ends after it
    int32_t space_count = 0;
    FlowCursor cursor;
    uint8_t state = STATE_AFTER_SPACE;
    TextStyle text_style;
    BlockStyle block_style;
    LineMetrics metrics;
    uint8_t line_start = 1; // until the first word or object of the line
    char16_t first_char = u' ', last_char = u' '; // of the word that begins here
};
using BreakCandidate = CompositionState;

class BreakCandidateRing {
public:
    static constexpr uint32_t SIZE = 3;
    BreakCandidateRing();

    void write(const BreakCandidate& candidate);
    // Of the most recently written record.
    void set_last_char(char16_t c);
    uint32_t count() const { return m_count; }
    uint32_t next_slot() const { return m_next; }
    const BreakCandidate& slot(uint32_t i) const { return m_slots[i]; }
    // The most recent record (slot before the next one), and the one before
    // a slot.
    uint32_t latest() const { return previous(m_next); }
    static uint32_t previous(uint32_t i) { return i == 0 ? SIZE - 1 : i - 1; }

private:
    BreakCandidate m_slots[SIZE];
    uint32_t m_next = 0;
    uint32_t m_count = 0;
};

// ---- break rules ----

// Characters after which a line may not end, and before which it may not
// begin; both sorted.
constexpr uint32_t NO_LINE_END_COUNT = 40;
constexpr uint32_t NO_LINE_START_COUNT = 52;
extern const char16_t NO_LINE_END[NO_LINE_END_COUNT];
extern const char16_t NO_LINE_START[NO_LINE_START_COUNT];

// Binary search over a sorted table of code units, compared as they stand.
bool in_break_table(const char16_t* table, uint32_t length, char16_t c);

struct lineBreakClasses {
    // True unless the candidate stands on a text run whose word ends with a
    // character of NO_LINE_END.
    static bool may_end_line(const BreakCandidate& candidate);
    // True unless it stands on a text run whose word begins with a
    // character of NO_LINE_START.
    static bool may_begin_line(const BreakCandidate& candidate);
};

// Writes the chosen candidate over the state: the latest one unless one of
// the two before it avoids ending a line after an opening mark or starting
// one with a closing mark.
void choose_break(const BreakCandidateRing& ring, CompositionState& state);

// ---- languages ----

constexpr uint16_t LANGUAGE_PRIMARY_BITS = 0x03FF;
constexpr uint16_t LANG_CHINESE = 4, LANG_JAPANESE = 17, LANG_KOREAN = 18;
bool is_cjk_language(uint16_t language);

// ---- splitting words ----

// One character of a word being split.
struct CharCell {
    int32_t x = 0; // from the start of the word
    int32_t width = 0;
    char16_t character = 0;
    uint8_t hyphenation_point = 0; // the word may be split after this character
};

// The hyphenation points of a word (cells' characters set); none for the
// East Asian languages. True when any point is marked.
bool find_hyphenation_points(ChunkArray<CharCell>& cells, uint16_t language);

// Both split the word between word_start and word_end (a cursor after its
// last run) so that its head fits the remaining width: hyphenate_word at a
// dash or a hyphenation point, split_word_by_width after the last
// character that fits. start_style, when given, is the style at the word's
// start; style_out gets the style in effect at the split. On success the
// remaining width is lowered by what the head takes, word_end stands after
// the head (or its hyphen mark) and the result is true.
[[nodiscard]] bool hyphenate_word(LayoutPass& pass, uint16_t language, const FlowCursor& word_start,
    FlowCursor& word_end, int32_t& remaining_width, const TextStyle* start_style,
    TextStyle& style_out);
[[nodiscard]] bool split_word_by_width(LayoutPass& pass, uint16_t language,
    const FlowCursor& word_start, FlowCursor& word_end, int32_t& remaining_width,
    const TextStyle* start_style, TextStyle& style_out);

// Drops the spaces, hyphens, paragraph marks and superseded styles that
// follow a hard line end; sets the line box's paragraph flag and the
// metrics' bottom border. True on failure (the flow could not be extended).
[[nodiscard]] bool absorb_line_end(
    LayoutPass& pass, FlowCursor& cursor, bool bordered, LineBox& line, LineMetrics& metrics);

// ---- fonts ----

// The style's size byte plus the formatter's size adjustment, as a signed
// byte: the em of every length of the line.
int32_t em_size(const LayoutPass& pass, const TextStyle& style);
// Makes the style's font current in the measure (default face for face 0).
void set_font_from_style(LayoutPass& pass, const TextStyle& style);
// The formatter's default text colour for none.
void set_text_colour(LayoutPass& pass, Colour colour);

// ---- the line ----

// Composes one line of the area from the cursor. fits: the line was
// accepted (the driver goes on while it is); first_line: in, whether this is
// the area's first line, cleared after a line; not_table: 0 when a table
// item ended the line. table_failed tells that the table flow could not lay
// out the table at the cursor: its item is then dropped and its content
// composed as lines. On an accepted line the cursor moves to the first
// item of the next line. False only when the flow could not be extended or
// an item could not be inserted.
[[nodiscard]] bool composeLine(LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& fits,
    bool& first_line, uint8_t& not_table, bool table_failed = false);

} // namespace quil
