// Line composition: the extents and vertical metrics of a line, the break
// tables and the choice among the last three break opportunities,
// hyphenation and forced splits of words, the absorption of what follows a
// hard line end, and composeLine, which builds one line box.
#include "layout/line_composition.h"

#include "core/chars/char_props.h"
#include "layout/block_flow.h"
#include "layout/content_document.h"
#include "layout/inline_objects.h"
#include "layout/text_measure.h"

#include <algorithm>
#include <vector>

namespace quil {

namespace {

// Both operands arrive as 64-bit values, so the sum is exact before it is clamped; metrics built
// from extreme sizes stop at the ends of the 32-bit range instead of wrapping round.
int32_t add32(int64_t a, int64_t b)
{
    return clamp_to_int32(a + b);
}

} // namespace

// ---- extents ----

void LineExtents::set_indents(
    const BlockStyle& block, bool first_line, int32_t em, int32_t reference)
{
    // The indents are added in 64 bits and clamped once, so a negative first-line indent simply
    // pulls the line back: a left indent of 20 with a first-line indent of -10 gives 10.
    int64_t l = resolve_length(block.left_indent, em, reference);
    if (first_line)
        l += resolve_length(block.first_line_indent, em, reference);
    left = clamp_to_int32(l);
    right = resolve_length(block.right_indent, em, reference);
}

int32_t LineExtents::available_width() const
{
    // The border takes four times the flag bit from the width. Composer::run adds twice the bit to
    // each of the left and right indents of the box, so the two places must change together.
    return clamp_to_int32(int64_t(width) - 4 * (flags & EXTENTS_BORDERED) - right - left);
}

int32_t LineExtents::fit_to_area(const LayoutArea& area)
{
    width = area.width;
    // When indents and border together exceed the area, both indents are given up and only the
    // border still counts. With a width of 100, indents of 80 and 40 and no border, the difference
    // is -20, so the whole 100 becomes available.
    if (int64_t(width) - left - right - 4 * (flags & EXTENTS_BORDERED) < 0)
        left = right = 0;
    return available_width();
}

// ---- metrics ----

void LineMetrics::reset()
{
    text_ascent = text_descent = object_ascent = object_descent = 0;
    tall_object = middle_objects = text_top_objects = 0;
    space_before = space_after = 0;
    // The line spacing factor and the other flag bits survive a reset; only the borders, the text
    // mark and the computed mark are cleared.
    flags = uint8_t(flags
        & ~(METRICS_TOP_BORDER | METRICS_BOTTOM_BORDER | METRICS_HAS_TEXT | METRICS_COMPUTED));
}

void LineMetrics::add_font(int32_t ascent, int32_t descent)
{
    text_ascent = std::max(text_ascent, ascent);
    text_descent = std::max(text_descent, descent);
    // Dropping the computed mark makes the next call of height() or baseline() work the values out
    // again.
    flags &= uint8_t(~METRICS_COMPUTED);
}

void LineMetrics::add_object(
    uint32_t vertical_align, int32_t height, int32_t descent, int32_t vspace)
{
    // The vertical space counts above and below the object, so total is the room it needs whatever
    // its alignment.
    int32_t total = add32(height, 2 * int64_t(vspace));
    auto tall = [&](uint8_t placement) {
        // Only a strictly taller object replaces the current one, so of several equally tall
        // objects the first decides the placement.
        if (total > tall_object) {
            tall_object = total;
            set_placement(placement);
        }
    };
    switch (vertical_align) {
    case OBJECT_ALIGN_TOP:
        tall(TALL_TOP);
        break;
    case OBJECT_ALIGN_MIDDLE:
        middle_objects = std::max(middle_objects, total);
        break;
    case OBJECT_ALIGN_TEXT_TOP:
        text_top_objects = std::max(text_top_objects, total);
        break;
    case OBJECT_ALIGN_ABS_MIDDLE:
        tall(TALL_CENTRED);
        break;
    case OBJECT_ALIGN_ABS_BOTTOM:
        tall(TALL_BOTTOM);
        break;
    default:
        // A baseline object is split at the baseline, with its vertical space added on each side.
        // Height 20, descent 5 and vspace 2 give an ascent of 17 and a descent of 7, together the
        // same 24 as total.
        object_ascent = std::max(object_ascent, add32(int64_t(height) + vspace, -int64_t(descent)));
        object_descent = std::max(object_descent, add32(descent, vspace));
        break;
    }
    flags &= uint8_t(~METRICS_COMPUTED);
}

int32_t LineMetrics::compute()
{
    // c is the extent above the baseline, b the one below and d the extra line spacing, which is
    // the text height times factor in quarters. Ascent 10, descent 4 and factor 2 give d = 28 >> 2
    // = 7, a baseline at 10 + 7 - 3 = 14 and a height of 21 before spacing and borders. The result
    // returned is the lower half of d, here 3.
    int64_t c = 0, b = 0, d = 0;
    if (flags & METRICS_HAS_TEXT) {
        int64_t g = text_ascent, e = text_descent;
        c = std::max<int64_t>(object_ascent, g);
        b = std::max<int64_t>(object_descent, e);
        // A text-top object hangs from the text's ascent, so what exceeds it goes below the
        // baseline: with an ascent of 10, an object of 30 needs 20 below.
        if (g + b < text_top_objects)
            b = text_top_objects - g;
        d = ((g + e) * factor) >> 2;
        if (middle_objects > 0) {
            // The object is centred on the middle of the text, which lies (g - e) / 2 above the
            // baseline. For an object of 30 with ascent 10 and descent 4, half is 18 above and 12
            // below, and the centre is 3 above the baseline.
            int64_t half = (middle_objects + g - e) >> 1;
            c = std::max(c, half);
            b = std::max(b, middle_objects - half);
        }
    } else {
        // Without text there is nothing to align to, so text-top and middle objects compete with
        // the tall object instead. The font extents are then zeroed, so that a line holding just
        // an image is not made higher by the font. As this overwrites the stored fields, compute
        // must come after everything on the line has been added.
        if (text_top_objects > tall_object) {
            tall_object = text_top_objects;
            set_placement(TALL_TOP);
        }
        if (middle_objects > tall_object) {
            tall_object = middle_objects;
            set_placement(TALL_CENTRED);
        }
        text_ascent = text_descent = 0;
        c = object_ascent;
        b = object_descent;
    }
    int64_t t = tall_object;
    int64_t h = b + c;
    // A tall object only matters when it exceeds what the rest needs; its placement says where the
    // surplus goes. With c = 10, b = 4 and t = 30, the baseline extent stays 10 for top, becomes
    // 26 for bottom and 18 when centred.
    if (h < t) {
        switch (placement()) {
        case TALL_TOP:
            break;
        case TALL_BOTTOM:
            c = t - b;
            break;
        default:
            c += (t - b - c) / 2;
            break;
        }
        h = t;
    }
    // The upper part of the extra spacing gets the odd unit: of 7, 4 lie above the text and 3
    // below. Space before and borders are not part of the baseline, only of the line height.
    baseline_value = clamp_to_int32(c + d - d / 2);
    line_height = clamp_to_int32(d + space_before + space_after
        + (flags & METRICS_TOP_BORDER ? 1 : 0) + (flags & METRICS_BOTTOM_BORDER ? 1 : 0) + h);
    flags |= METRICS_COMPUTED;
    return clamp_to_int32(d / 2);
}

int32_t LineMetrics::height()
{
    if (!(flags & METRICS_COMPUTED))
        compute();
    return line_height;
}

int32_t LineMetrics::baseline()
{
    if (!(flags & METRICS_COMPUTED))
        compute();
    return baseline_value;
}

// ---- break candidates ----

BreakCandidateRing::BreakCandidateRing()
{
    for (auto& s : m_slots) {
        // A slot that was never written counts as the start of a line, so it cannot pass for a
        // break that leaves something on the line.
        s.line_start = 1;
        s.first_char = s.last_char = u' ';
    }
}

void BreakCandidateRing::write(const BreakCandidate& candidate)
{
    // Once the ring is full, the oldest candidate is overwritten and the count stays at SIZE.
    m_slots[m_next] = candidate;
    m_next = m_next + 1 == SIZE ? 0 : m_next + 1;
    if (m_count < SIZE)
        ++m_count;
}

void BreakCandidateRing::set_last_char(char16_t c)
{
    // A word may consist of several runs but has one candidate, written at its first run. Each
    // further run moves the last character on, so that may_end_line judges the real end of the
    // word. A candidate must have been written before.
    m_slots[latest()].last_char = c;
}

// The table must stay in ascending order, because in_break_table searches it by halving. The
// number of entries must equal the count as well: missing entries would be zeros at the end and
// break the order.
const char16_t NO_LINE_END[NO_LINE_END_COUNT] = {
    0x0028,
    0x005B,
    0x007B,
    0x00A1,
    0x00AB,
    0x00B6,
    0x00BF,
    0x2018,
    0x201A,
    0x201C,
    0x201E,
    0x2032,
    0x2033,
    0x2034,
    0x2039,
    0x203F,
    0x2045,
    0x207D,
    0x208D,
    0x2266,
    0x226A,
    0x3008,
    0x300A,
    0x300C,
    0x300E,
    0x3010,
    0x3014,
    0x3016,
    0x3018,
    0x301A,
    0x301D,
    0x302A,
    0x302C,
    0x309B,
    0x30FC,
    0xFF08,
    0xFF1C,
    0xFF3B,
    0xFF5B,
    0xFF62,
};

// This table needs ascending order and a matching count too. may_begin_line looks up the first
// character of a word in it.
const char16_t NO_LINE_START[NO_LINE_START_COUNT] = {
    0x0021,
    0x0029,
    0x002C,
    0x002E,
    0x003A,
    0x003B,
    0x003F,
    0x005D,
    0x007D,
    0x00BB,
    0x2019,
    0x201B,
    0x201D,
    0x201F,
    0x2027,
    0x2035,
    0x2036,
    0x2037,
    0x203A,
    0x2040,
    0x2046,
    0x207E,
    0x208E,
    0x2267,
    0x226B,
    0x3001,
    0x3002,
    0x3009,
    0x300B,
    0x300D,
    0x300F,
    0x3011,
    0x3015,
    0x3017,
    0x3019,
    0x301B,
    0x301E,
    0x302B,
    0x302D,
    0x309C,
    0x30FB,
    0xFF01,
    0xFF09,
    0xFF0C,
    0xFF0E,
    0xFF1A,
    0xFF1B,
    0xFF1E,
    0xFF1F,
    0xFF3D,
    0xFF5D,
    0xFF63,
};

bool in_break_table(const char16_t* table, uint32_t length, char16_t c)
{
    // The search range is half open, from lo up to but not including hi, so an empty table answers
    // false at once.
    uint32_t lo = 0, hi = length;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (table[mid] == c)
            return true;
        if (table[mid] < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

bool lineBreakClasses::may_end_line(const BreakCandidate& candidate)
{
    // The character tables apply to words only; a candidate standing at an object may always end a
    // line, whatever characters its state still carries.
    return candidate.cursor.kind() != FLOW_TEXT
        || !in_break_table(NO_LINE_END, NO_LINE_END_COUNT, candidate.last_char);
}

bool lineBreakClasses::may_begin_line(const BreakCandidate& candidate)
{
    return candidate.cursor.kind() != FLOW_TEXT
        || !in_break_table(NO_LINE_START, NO_LINE_START_COUNT, candidate.first_char);
}

void choose_break(const BreakCandidateRing& ring, CompositionState& state)
{
    if (ring.count() == 0)
        return;
    // Candidate a is a possible start of the next line. It is good when its first character may
    // begin a line and the candidate before it may end one; otherwise the search goes back one.
    // With "one", "two" and ")x" in the ring, ")x" may not begin a line, so the break falls before
    // "two".
    uint32_t latest = ring.latest();
    uint32_t a = latest;
    bool ok = lineBreakClasses::may_begin_line(ring.slot(a));
    for (uint32_t step = 0; step + 1 < ring.count(); ++step) {
        uint32_t j = BreakCandidateRing::previous(a);
        if (ok && lineBreakClasses::may_end_line(ring.slot(j)))
            break;
        a = j;
        ok = lineBreakClasses::may_begin_line(ring.slot(j));
    }
    // A candidate with line_start set would leave the line empty, so it is not chosen here. When
    // the search finds nothing usable, the latest candidate is taken regardless of the tables; the
    // caller must then look at line_start itself.
    state = ok && ring.slot(a).line_start == 0 ? ring.slot(a) : ring.slot(latest);
}

bool is_cjk_language(uint16_t language)
{
    // Only the primary language bits are compared, so regional variants of the three languages are
    // included.
    uint16_t primary = language & LANGUAGE_PRIMARY_BITS;
    return primary == LANG_CHINESE || primary == LANG_JAPANESE || primary == LANG_KOREAN;
}

// ---- hyphenation points ----

bool find_hyphenation_points(ChunkArray<CharCell>& cells, uint16_t language)
{
    uint32_t n = cells.count();
    // Old points are cleared before any early return, so a false result also leaves no points
    // behind.
    for (uint32_t i = 0; i < n; ++i)
        cells[i].hyphenation_point = 0;
    if (is_cjk_language(language) || n == 0)
        return false;
    auto kind = [&](uint32_t i) { return char_letter_kind(cells[i].character); };
    auto lower = [&](uint32_t i) { return char_to_lower(cells[i].character); };

    // Punctuation and spaces around the word are set aside. The leading and trailing flags record
    // punctuation only, since leading is taken before the spaces are skipped and trailing after
    // they are gone.
    uint32_t start = 0;
    while (start < n && kind(start) == KIND_PUNCTUATION)
        ++start;
    bool leading = start > 0;
    while (start < n && kind(start) == KIND_SPACE)
        ++start;
    uint32_t end = n;
    while (end > start && kind(end - 1) == KIND_SPACE)
        --end;
    uint32_t before_punctuation = end;
    while (end > start && kind(end - 1) == KIND_PUNCTUATION)
        --end;
    bool trailing = end < before_punctuation;

    // The word is read backwards, one vowel group a round. In "window" the first round passes "w"
    // and "o", leaves the "d" with them and marks the "n", giving "win-dow"; the second reaches
    // the start of the word and marks nothing. Both rounds count as boundaries, and a round
    // without a vowel ends the search.
    uint32_t boundaries = 0;
    uint32_t p = end;
    // With trailing punctuation the last boundary of the word is counted but not marked.
    bool marking = !trailing;
    for (;;) {
        uint32_t q = p;
        while (q > start && kind(q - 1) == KIND_CONSONANT)
            --q;
        uint32_t after_vowels = q;
        while (q > start && kind(q - 1) == KIND_VOWEL)
            --q;
        if (q == after_vowels)
            break;
        uint32_t d = q;
        bool cluster = false;
        // Consonants that belong together before l, n or r move to the later part as a pair. In
        // "program" the "gr" before the "a" is such a pair, so the break is "pro-gram" and not
        // "prog-ram". Other consonants before these letters stay behind, and only the one letter
        // moves.
        if (d >= 2) {
            char16_t x = lower(d - 2), y = lower(d - 1);
            auto one_of = [x](const char16_t* set) {
                for (; *set; ++set)
                    if (*set == x)
                        return true;
                return false;
            };
            if (y == u'l') {
                d -= one_of(u"bcfgp") ? 2 : 1;
                cluster = true;
            } else if (y == u'n') {
                d -= x == u'g' ? 2 : 1;
                cluster = true;
            } else if (y == u'r') {
                d -= one_of(u"bcdfgptv") ? 2 : 1;
                cluster = true;
            }
        }
        uint32_t e;
        // Pairs ending in h, and "sch", are kept whole, as in "kit-chen". The test also runs after
        // a cluster was found, so "thr" moves as one: the r is taken first, then the "th" before
        // it.
        if (d >= 2 && lower(d - 1) == u'h') {
            char16_t x = lower(d - 2);
            if (x == u'c')
                e = d >= 3 && lower(d - 3) == u's' ? d - 3 : d - 2;
            else if (x == u'p' || x == u's' || x == u't' || x == u'w')
                e = d - 2;
            else
                e = d - 1;
        } else if (cluster) {
            e = d;
        } else {
            e = d > 0 && kind(d - 1) == KIND_CONSONANT ? d - 1 : d;
        }
        // The point is set on the character after which the word may be cut, which is the one
        // before position e.
        if (e > 0 && marking)
            cells[e - 1].hyphenation_point = 1;
        marking = true;
        ++boundaries;
        if (e >= p)
            break;
        p = e;
    }

    bool any = false;
    // A word needs two boundaries, or three when punctuation stands on both sides. "strong" has a
    // single vowel group and therefore one boundary, so its point is cleared again.
    bool qualifies = boundaries + 1 >= (leading && trailing ? 4u : 3u);
    bool drop_first = leading;
    for (uint32_t i = 0; i < n; ++i) {
        CharCell& cell = cells[i];
        if (!cell.hyphenation_point)
            continue;
        // A point on one of the first two cells is dropped, so at least three characters stand
        // before a hyphen. After leading punctuation, the first point found is dropped as well.
        if (!qualifies || i < 2 || drop_first)
            cell.hyphenation_point = 0;
        else
            any = true;
        drop_first = false;
    }
    return any;
}

// ---- splitting words ----

namespace {

// Where a cell's character came from.
struct CellSource {
    uint32_t run = 0; // index into WordCells::runs
    uint32_t index = 0; // in the run's text
    uint32_t style = 0; // index into WordCells::styles
};

// Two pairs of arrays run in step: each cell has the source at the same index, and each style the
// dash width at the same index. The runs are kept as cursors, so a cut can go back to the flow
// item a cell came from.
struct WordCells {
    ChunkArray<CharCell> cells {6};
    std::vector<CellSource> sources;
    std::vector<FlowCursor> runs;
    std::vector<TextStyle> styles;
    std::vector<int32_t> dash_widths; // of "-" in each style's font
};

int32_t dash_width(TextMeasure& m)
{
    // The dash is measured in whatever font is set at the moment, so the wanted style must be set
    // first.
    return char_width(m, u'-');
}

// The cells of the word's runs; characters are measured (each alone) while
// they start before limit, further cells keep width 0. A run of one
// character takes its measured width.
bool build_cells(LayoutPass& pass, const FlowCursor& word_start, const FlowCursor& word_end,
    const TextStyle& first_style, int32_t limit, WordCells& out)
{
    TextMeasure& m = pass.measure();
    // The font of first_style must already be set by the caller; only style changes inside the
    // word set a font here.
    out.styles.push_back(first_style);
    out.dash_widths.push_back(dash_width(m));
    int64_t x = 0;
    for (FlowCursor c = word_start; c < word_end && !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_TEXT_STYLE) {
            out.styles.push_back(*c.text_style());
            set_font_from_style(pass, out.styles.back());
            out.dash_widths.push_back(dash_width(m));
            continue;
        }
        if (c.kind() != FLOW_TEXT)
            continue;
        const TextRun& run = *c.text_run();
        uint32_t run_index = uint32_t(out.runs.size());
        out.runs.push_back(c);
        uint32_t length = run.text.length();
        if (!out.cells.reserve_more(length))
            return false;
        for (uint32_t i = 0; i < length; ++i) {
            CharCell cell;
            cell.character = run.text[i];
            cell.x = clamp_to_int32(x);
            if (length == 1)
                cell.width = run.width;
            else if (x < limit)
                cell.width = char_width(m, cell.character);
            x += cell.width;
            out.cells.append(cell);
            out.sources.push_back({run_index, i, uint32_t(out.styles.size() - 1)});
        }
    }
    return true;
}

// Cuts the word after cell `split`: the head run keeps the characters up
// to it, the rest becomes a new run after it; a hyphen mark of the given
// width follows the head when hyphen > 0. word_end is left after the head
// (or the mark).
bool cut_after(LayoutPass& pass, WordCells& w, uint32_t split, int32_t hyphen, FlowCursor& word_end)
{
    ContentFlow& flow = *pass.flow;
    const CellSource& src = w.sources[split];
    FlowCursor head = w.runs[src.run];
    TextRun& run = *head.text_run();
    set_font_from_style(pass, w.styles[src.style]);
    FlowCursor after = head;
    after.advance();
    // The index counts from zero, so keep is the length of the head: a cut after index 2 of
    // "window" leaves "win" and makes "dow" the tail. A cut at the last character of a run needs
    // no new run.
    uint32_t keep = src.index + 1;
    if (keep < run.text.length()) {
        TextRun tail;
        tail.text.assign_tail(run.text, keep);
        if (!tail.text.make_unique() || !measure_run(pass.measure(), tail))
            return false;
        // The tail starts at its own first character: a page that begins
        // with it starts there, not where the head does.
        uint32_t offset = flow.entry(head.index()).offset + keep;
        // Runs with an offset for each character hand the tail its part of the list. For other
        // runs, the tail's offset is the head's plus the number of characters kept.
        if (run.char_offsets.size() > keep) {
            offset = run.char_offsets[keep];
            tail.char_offsets.assign(run.char_offsets.begin() + keep, run.char_offsets.end());
        }
        if (!flow.insert_text(after, tail, offset))
            return false;
        // The head is looked up again through its cursor, so the code does not rely on the old
        // reference after the insertion. It is shortened only now, because the tail's text was
        // taken from it.
        TextRun& head_run = *head.text_run();
        SharedWString kept;
        kept.assign_left(head_run.text, keep);
        head_run.text = kept;
        if (!head_run.char_offsets.empty())
            head_run.char_offsets.resize(keep);
        if (!measure_run(pass.measure(), head_run))
            return false;
    }
    if (hyphen > 0) {
        BreakMark mark;
        mark.code = BREAK_HYPHEN;
        // The mark stores its width in one byte, hence the limit of 255.
        mark.value = uint8_t(std::min(hyphen, 255));
        if (!flow.insert_record(after, mark, flow.entry(head.index()).offset))
            return false;
        // The mark was inserted between head and tail; stepping over it makes the next line begin
        // with the tail.
        after.advance();
    }
    word_end = after;
    return true;
}

bool has_letter_class(char16_t c)
{
    unsigned k = char_class(c);
    return k == 0 || k == 1 || k == 2;
}

// The forced split; with at_least_one a word whose first character does not
// fit keeps that character (without a hyphen) instead of failing.
bool split_by_width(LayoutPass& pass, uint16_t language, const FlowCursor& word_start,
    FlowCursor& word_end, int32_t& remaining_width, const TextStyle* start_style,
    TextStyle& style_out, bool at_least_one)
{
    TextMeasure& m = pass.measure();
    TextStyle first = start_style ? *start_style : pass.page->text_style;
    if (start_style)
        set_font_from_style(pass, *start_style);
    int32_t dash = dash_width(m);
    int64_t sum = 0;
    uint32_t kept = 0;
    FlowCursor last_run;
    bool have_run = false;
    uint32_t last_index = 0;
    char16_t last_char = 0;
    TextStyle current = first;
    TextStyle kept_style = first;
    int32_t kept_dash = dash;
    bool done = false;
    for (FlowCursor c = word_start; c < word_end && !c.at_end() && !done; c.advance()) {
        if (c.kind() == FLOW_TEXT_STYLE) {
            current = *c.text_style();
            set_font_from_style(pass, current);
            dash = dash_width(m);
            continue;
        }
        if (c.kind() != FLOW_TEXT)
            continue;
        const TextRun& run = *c.text_run();
        for (uint32_t i = 0; i < run.text.length(); ++i) {
            int32_t w = char_width(m, run.text[i]);
            // Each character must leave room for a dash after it. With 50 units left, characters
            // of 10 and a dash of 6, four characters fit (46) and the fifth does not (56).
            bool fits = sum + w + dash <= remaining_width;
            if (!fits && !(at_least_one && kept == 0)) {
                done = true;
                break;
            }
            sum += w;
            ++kept;
            last_run = c;
            have_run = true;
            last_index = i;
            last_char = run.text[i];
            kept_style = current;
            kept_dash = dash;
            // Only the forced first character gets here without fitting; nothing may follow it.
            if (!fits) {
                done = true;
                break;
            }
        }
    }
    if (kept == 0 || !have_run)
        return false;
    // This holds just for the forced first character, as every other kept character left room for
    // the dash. Such a split gets no hyphen.
    bool forced = sum + kept_dash > remaining_width;
    // Cells for the cut: only the run that holds the last kept character.
    WordCells w;
    // cut_after reads only the sources, runs and styles, so the cells stay empty. A single source
    // at index 0 describes the cut.
    w.styles.push_back(kept_style);
    w.runs.push_back(last_run);
    w.sources.push_back({0, last_index, 0});
    int32_t hyphen = 0;
    if (!forced && !is_cjk_language(language) && has_letter_class(last_char))
        hyphen = kept_dash;
    // The whole word kept: nothing to cut.
    FlowCursor after = last_run;
    after.advance();
    // If the last kept character ends its run and no text run follows before the word's end, the
    // word was kept whole and must not get a hyphen.
    bool whole = last_index + 1 == last_run.text_run()->text.length();
    if (whole) {
        bool more_text = false;
        for (FlowCursor c = after; c < word_end && !c.at_end(); c.advance())
            more_text |= c.kind() == FLOW_TEXT;
        if (!more_text)
            hyphen = 0;
    }
    if (!cut_after(pass, w, 0, hyphen, word_end))
        return false;
    // word_end, the remaining width and the style are changed only after a successful cut, so a
    // caller can try another way of splitting when this one fails.
    remaining_width = clamp_to_int32(int64_t(remaining_width) - sum - hyphen);
    style_out = kept_style;
    return true;
}

} // namespace

bool hyphenate_word(LayoutPass& pass, uint16_t language, const FlowCursor& word_start,
    FlowCursor& word_end, int32_t& remaining_width, const TextStyle* start_style,
    TextStyle& style_out)
{
    TextStyle first = start_style ? *start_style : pass.page->text_style;
    if (start_style)
        set_font_from_style(pass, *start_style);
    WordCells w;
    if (!build_cells(pass, word_start, word_end, first, remaining_width, w))
        return false;
    uint32_t n = w.cells.count();
    int64_t split = -1;
    bool at_dash = false;
    // A dash already in the word is the preferred cut: "well-known" is cut after "well-" and gets
    // no second hyphen. The first dash that ends before the remaining width is taken; one at the
    // very start of the word does not count.
    for (uint32_t i = 0; i < n; ++i) {
        const CharCell& cell = w.cells[i];
        if (int64_t(cell.x) + cell.width >= remaining_width)
            break;
        if (i >= 1 && char_class(cell.character) == CLASS_DASH) {
            split = i;
            at_dash = true;
            break;
        }
    }
    if (split < 0) {
        if (!find_hyphenation_points(w.cells, language))
            return false;
        // The loop goes on past the first match, so the last hyphenation point that still has room
        // for its dash wins. The comparison is strict, so a head and dash that fill the width
        // exactly are refused.
        for (uint32_t i = 0; i < n; ++i) {
            const CharCell& cell = w.cells[i];
            if (int64_t(cell.x) >= remaining_width)
                break;
            if (cell.hyphenation_point
                && int64_t(cell.x) + cell.width + w.dash_widths[w.sources[i].style]
                    < remaining_width)
                split = i;
        }
        if (split < 0)
            return false;
    }
    uint32_t s = uint32_t(split);
    int32_t hyphen = 0;
    if (!is_cjk_language(language) && !at_dash)
        hyphen = w.dash_widths[w.sources[s].style];
    int64_t head_width = int64_t(w.cells[s].x) + w.cells[s].width;
    if (!cut_after(pass, w, s, hyphen, word_end))
        return false;
    remaining_width = clamp_to_int32(int64_t(remaining_width) - hyphen - head_width);
    // The caller continues with the style at the cut, because later style changes inside the word
    // now belong to the next line.
    style_out = w.styles[w.sources[s].style];
    return true;
}

bool split_word_by_width(LayoutPass& pass, uint16_t language, const FlowCursor& word_start,
    FlowCursor& word_end, int32_t& remaining_width, const TextStyle* start_style,
    TextStyle& style_out)
{
    return split_by_width(
        pass, language, word_start, word_end, remaining_width, start_style, style_out, false);
}

// ---- the end of a line ----

bool absorb_line_end(
    LayoutPass& pass, FlowCursor& cursor, bool bordered, LineBox& line, LineMetrics& metrics)
{
    // Here true means that the flow could not be extended, the reverse of the other steps. The
    // first pass below finds the run of styles and marks after the line end and reads more tokens
    // as needed; the second removes what is superseded.
    ContentFlow& flow = *pass.flow;
    FlowCursor c = cursor;
    int64_t last_paragraph = -1, last_block = -1, last_text = -1;
    uint32_t scanned = 0;
    for (;;) {
        if (c.at_end()) {
            if (!read_next_token(pass))
                return true;
            if (pass.restyle) {
                pass.restyle = 0;
                set_font_from_style(pass, pass.page->text_style);
            }
            continue;
        }
        uint32_t kind = c.kind();
        if (kind == FLOW_BLOCK_STYLE) {
            last_block = scanned;
        } else if (kind == FLOW_TEXT_STYLE) {
            last_text = scanned;
        } else if (kind == FLOW_BREAK_MARK) {
            const BreakMark& mark = *c.item<BreakMark>();
            if (mark.code == BREAK_PARAGRAPH) {
                last_paragraph = scanned;
                // All paragraph marks of the run count towards the line just ended, so several in
                // a row close it once instead of making empty lines.
                line.flags |= LINE_ENDS_PARAGRAPH;
                if ((mark.flags & 1) && bordered)
                    metrics.flags |= METRICS_BOTTOM_BORDER;
            } else if (mark.code != BREAK_SPACE && mark.code != BREAK_HYPHEN) {
                break;
            }
        } else {
            break;
        }
        ++scanned;
        c.advance();
    }
    // Block styles before the last paragraph mark are superseded, except that the last block style
    // always stays. For block A, a paragraph mark, block B and block C the limit is min(1, 3) = 1,
    // so only A goes. Without a paragraph mark, all but the last block style go.
    int64_t block_limit = last_paragraph < 0 ? last_block : std::min(last_paragraph, last_block);
    FlowCursor r = cursor;
    // i counts the items as they were scanned, while r stands still after a removal because the
    // next item has moved into its place. This keeps i comparable with the indexes found above.
    for (uint32_t i = 0; i < scanned; ++i) {
        uint32_t kind = r.kind();
        bool drop = (kind == FLOW_BLOCK_STYLE && int64_t(i) < block_limit)
            || (kind == FLOW_BREAK_MARK && int64_t(i) < last_paragraph)
            || (kind == FLOW_TEXT_STYLE && int64_t(i) < last_text);
        if (drop)
            flow.remove_at(r);
        else
            r.advance();
    }
    return false;
}

// ---- fonts ----

int32_t em_size(const LayoutPass& pass, const TextStyle& style)
{
    // The result is a size step in the signed byte range with the view's adjustment included, so
    // the narrowing in set_font_from_style loses nothing.
    return clamp_size_step(int64_t(style.font.size) + pass.formatter->size_adjustment);
}

void set_font_from_style(LayoutPass& pass, const TextStyle& style)
{
    FontSpec spec = style.font;
    spec.size = int8_t(em_size(pass, style));
    // Face 0 stands for the view's default face, which is put in only for measuring; the style
    // itself keeps 0.
    if (spec.face == 0)
        spec.face = pass.formatter->default_face;
    pass.measure().set_font(spec);
}

void set_text_colour(LayoutPass& pass, Colour colour)
{
    pass.measure().set_text_colour(colour.is_none() ? pass.formatter->default_text_colour : colour);
}

// ---- composing a line ----

namespace {

// How the item loop ended.
// TABLE_END: a table's end mark, a hard end that absorbs nothing.
enum class LineEnd { NONE, HARD, WRAPPED, TABLE, TABLE_END };

// Builds one line and is then thrown away. run takes the items at the cursor one by one; each
// handler advances past its item, removes it, or leaves it for the next line and calls finish.
// m_state is what a break can roll back to, and m_ring holds its earlier copies. Box flags,
// extents and the close mark are outside it and are not rolled back by a break.
class Composer {
public:
    Composer(LayoutPass& pass, LayoutArea& area, bool first_line)
        : m_pass(pass)
        , m_flow(*pass.flow)
        , m_area(area)
        , m_first_line(first_line)
    {
    }

    // False when the flow could not be extended or an item not inserted.
    bool run(
        FlowCursor& cursor, bool& fits, bool& first_line, uint8_t& not_table, bool table_failed);

private:
    // Emptiness is judged by width alone. The word being read is not yet deducted, so a line
    // holding just that word still counts as empty.
    bool line_is_empty() const { return m_state.remaining_width == m_extents.available_width(); }
    void add_pending_font();
    // Steps of the item loop; each answers false on a failure of the flow.
    bool end_of_word();
    bool handle_block_style();
    bool handle_break_mark();
    bool handle_text_run();
    bool handle_object();
    // The word from m_word_start to the cursor cannot fit any line.
    bool split_long_word();
    void finish(LineEnd end) { m_end = end; }

    LayoutPass& m_pass;
    ContentFlow& m_flow;
    LayoutArea& m_area;
    bool m_first_line;
    CompositionState m_state;
    BreakCandidateRing m_ring;
    LineExtents m_extents;
    LineBox m_box;
    int32_t m_em = 0;
    // A font adds to the line height only when text or a break mark follows it, so a style change
    // at the very end of a line does not raise it.
    bool m_font_pending = true;
    bool m_close_area = false;
    bool m_drop_table = false;
    LineEnd m_end = LineEnd::NONE;
    // The word being read (state 7).
    FlowCursor m_word_start;
    // The width of the word's runs so far; end_of_word takes it from the remaining width once the
    // word is complete.
    int64_t m_word_width = 0;
    TextStyle m_word_style;
};

void Composer::add_pending_font()
{
    if (!m_font_pending)
        return;
    TextMeasure& m = m_pass.measure();
    m_state.metrics.add_font(m.font_ascent(), m.font_descent());
    m_font_pending = false;
}

bool Composer::end_of_word()
{
    if (m_state.state != STATE_IN_WORD)
        return true;
    uint32_t kind = m_state.cursor.kind();
    // Only an object or a break mark other than a hyphen ends a word. A style change or another
    // text run continues it.
    if (kind != FLOW_OBJECT
        && !(kind == FLOW_BREAK_MARK && m_state.cursor.item<BreakMark>()->code != BREAK_HYPHEN))
        return true;
    if (m_state.remaining_width >= m_word_width) {
        m_state.remaining_width = clamp_to_int32(m_state.remaining_width - m_word_width);
        // The space before the word now lies between two items, so it is no longer handed back as
        // trailing space.
        m_state.pending_space = 0;
        return true;
    }
    // A hyphen is tried only when at least a quarter of the line would stay empty: of 400 units,
    // 100 left are enough and 99 are not.
    if (int64_t(m_state.remaining_width) * 4 >= m_extents.available_width()) {
        FlowCursor end = m_state.cursor;
        TextStyle style_out;
        if (hyphenate_word(m_pass, m_state.text_style.language, m_word_start, end,
                m_state.remaining_width, &m_word_style, style_out)) {
            m_state.cursor = end;
            m_state.text_style = style_out;
            m_state.pending_space = 0;
            finish(LineEnd::WRAPPED);
            return true;
        }
    }
    // choose_break overwrites the state, so a copy is kept for the case that the only break would
    // leave the line empty.
    CompositionState at_word_end = m_state;
    choose_break(m_ring, m_state);
    if (m_state.line_start) {
        // Nothing would stay on the line: the word goes here, split.
        m_state = at_word_end;
        return split_long_word();
    }
    // The style that held at the chosen break is written into the flow there, because style items
    // after it have already been read.
    if (!m_flow.insert_style(m_state.cursor, m_state.text_style, m_state.cursor.offset()))
        return false;
    finish(LineEnd::WRAPPED);
    return true;
}

bool Composer::split_long_word()
{
    FlowCursor end = m_state.cursor;
    TextStyle style_out;
    // The style at the word's start is passed whether or not the style
    // changes inside the word, so the split measures in the right font.
    const TextStyle* start = &m_word_style;
    uint16_t language = m_state.text_style.language;
    bool empty = line_is_empty();
    // The ways to split are tried from the finest to the crudest: a dash or hyphenation point, a
    // cut by width, and on an empty line one character even if it is too wide. The last one makes
    // sure that a very narrow area still takes something from the word.
    if (hyphenate_word(
            m_pass, language, m_word_start, end, m_state.remaining_width, start, style_out)
        || split_word_by_width(
            m_pass, language, m_word_start, end, m_state.remaining_width, start, style_out)
        || (empty
            && split_by_width(m_pass, language, m_word_start, end, m_state.remaining_width, start,
                style_out, true))) {
        m_state.cursor = end;
        m_state.text_style = style_out;
        m_state.pending_space = 0;
    } else {
        // Not even one character fits after what the line holds: the line
        // ends before the word (the state written when it began).
        const BreakCandidate& before = m_ring.slot(m_ring.latest());
        // The latest candidate is used only if it was written for this very word; it holds the
        // state from before the word was read.
        if (m_ring.count() && before.cursor == m_word_start)
            m_state = before;
        m_state.cursor = m_word_start;
        m_state.text_style = m_word_style;
        if (!m_flow.insert_style(m_state.cursor, m_state.text_style, m_state.cursor.offset()))
            return false;
    }
    finish(LineEnd::WRAPPED);
    return true;
}

bool Composer::handle_block_style()
{
    const BlockStyle& block = *m_state.cursor.item<BlockStyle>();
    m_state.block_style = block;
    bool first = (block.flags & BLOCK_FIRST_LINE) != 0;
    // This must be worked out before the new indents change the available width. With 300
    // available and 260 remaining, 40 are used; if the new block leaves 250, then 210 remain.
    int64_t used = int64_t(m_extents.available_width()) - m_state.remaining_width;
    // A block style met inside a line keeps what the line already took.
    m_extents.set_indents(block, first, m_em, m_area.width);
    if (first) {
        m_state.metrics.space_before = add32(
            m_state.metrics.space_before, resolve_length(block.space_before, m_em, m_area.height));
        // A list item counts as having text even when it is empty, so its line gets the height of
        // the font.
        if (block.list_kind())
            m_state.metrics.flags |= METRICS_HAS_TEXT;
    }
    if ((block.flags & BLOCK_BORDERED) && (block.flags & BLOCK_OWN_BACKGROUND)) {
        m_box.flags |= LINE_TOP_BORDER;
        m_state.metrics.flags |= METRICS_TOP_BORDER;
    }
    // The flag is set before fit_to_area below, which subtracts the border from the width.
    if (block.flags & BLOCK_BORDERED)
        m_extents.flags |= EXTENTS_BORDERED;
    m_state.remaining_width = clamp_to_int32(m_extents.fit_to_area(m_area) - used);
    m_state.cursor.advance();
    return true;
}

bool Composer::handle_break_mark()
{
    add_pending_font();
    FlowCursor& c = m_state.cursor;
    BreakMark mark = *c.item<BreakMark>();
    // cut_after leaves the cursor behind the mark it inserts, so a hyphen met here was not put in
    // by this line. Removing it leaves the word open, and the two parts are read as one again.
    if (mark.code == BREAK_HYPHEN) {
        m_flow.remove_at(c);
        return true;
    }
    bool empty = line_is_empty();
    switch (mark.code) {
    case BREAK_PAGE: {
        // A page break with value 1 is passed over on an empty line if no content stands before it
        // or this is the first line, which avoids an empty page. Otherwise the line ends and the
        // area is closed.
        bool nothing_before = c.count(FLOW_TEXT) == 0 && c.count(FLOW_TABLE) == 0
            && c.count(FLOW_ROW) == 0 && c.count(FLOW_CELL) == 0 && c.count(FLOW_OBJECT) == 0;
        if (!(mark.value == 1 && empty && (nothing_before || m_first_line))) {
            m_close_area = true;
            finish(LineEnd::HARD);
        }
        c.advance();
        break;
    }
    case BREAK_PARAGRAPH:
        // A mark with value 1 does not end an empty line, yet its space after and bottom border
        // are still added to the line being built.
        if (!(mark.value == 1 && empty))
            finish(LineEnd::HARD);
        m_box.flags |= LINE_ENDS_PARAGRAPH;
        if ((mark.flags & 1) && (m_state.block_style.flags & BLOCK_BORDERED))
            m_state.metrics.flags |= METRICS_BOTTOM_BORDER;
        m_state.metrics.space_after = add32(m_state.metrics.space_after,
            resolve_length(m_state.block_style.space_after, m_em, m_area.height));
        c.advance();
        break;
    case BREAK_LINE:
        if (!(mark.value == 1 && empty))
            finish(LineEnd::HARD);
        // An explicit break on a line without a baseline object counts as text, so a line holding
        // nothing else still gets the height of the font.
        if (mark.value == 0 && m_state.metrics.object_ascent == 0)
            m_state.metrics.flags |= METRICS_HAS_TEXT;
        c.advance();
        break;
    case BREAK_TABLE_END:
        m_flow.remove_at(c);
        m_close_area = true;
        finish(LineEnd::TABLE_END);
        break;
    // The cursor stays on these marks, so whoever lays out the row or cell still finds them.
    case BREAK_ROW_END:
    case BREAK_CELL_END:
    case BREAK_END:
        m_close_area = true;
        finish(LineEnd::HARD);
        break;
    case BREAK_SPACE:
        // Repeated spaces are removed from the flow. As run starts in this state, spaces at the
        // start of a line go the same way.
        if (m_state.state == STATE_AFTER_SPACE) {
            m_flow.remove_at(c);
        } else {
            // The width may fall below zero here. With 3 left and a space of 5 it becomes -2, and
            // adding pending_space when the box is filled brings the free width back to 3 if the
            // line ends at that space.
            m_state.remaining_width -= mark.value;
            m_state.pending_space = mark.value;
            ++m_state.space_count;
            c.advance();
        }
        m_state.state = STATE_AFTER_SPACE;
        break;
    default:
        c.advance();
        break;
    }
    return true;
}

bool Composer::handle_text_run()
{
    add_pending_font();
    FlowCursor& c = m_state.cursor;
    TextRun& run = *c.text_run();
    if (!measure_run(m_pass.measure(), run))
        run.width = run.height = 0;
    uint32_t n = run.text.length();
    // A run of nothing but spaces does not make the line count as having text.
    for (uint32_t i = 0; i < n; ++i)
        if (char_class(run.text[i]) != CLASS_SPACE) {
            m_state.metrics.flags |= METRICS_HAS_TEXT;
            break;
        }
    char16_t first = n ? run.text[0] : u' ', last = n ? run.text[n - 1] : u' ';
    if (m_state.state == STATE_IN_WORD) {
        m_word_width += run.width;
        m_ring.set_last_char(last);
    } else {
        // The characters are set before the state is copied into the ring, and line_start is
        // cleared only afterwards. So the candidate of the first word still says that a break
        // before it would leave the line empty.
        m_state.first_char = first;
        m_state.last_char = last;
        m_ring.write(m_state);
        m_state.state = STATE_IN_WORD;
        m_word_start = c;
        m_word_width = run.width;
        m_word_style = m_state.text_style;
    }
    m_state.line_start = 0;
    c.advance();
    // A word wider than the whole line cannot be helped by wrapping, so it is split now without
    // reading to its end.
    if (m_word_width > m_extents.available_width())
        return split_long_word();
    return true;
}

bool Composer::handle_object()
{
    FlowCursor& c = m_state.cursor;
    if (m_state.remaining_width < 0) {
        m_state.remaining_width = add32(m_state.remaining_width, m_state.pending_space);
        finish(LineEnd::WRAPPED);
        return true;
    }
    bool empty = line_is_empty();
    // The state is kept from before the object, so a later break can send the object to the next
    // line.
    m_ring.write(m_state);
    m_state.line_start = 0;
    InlineObjectItem& item = *c.object_item();
    int64_t w0 = item.natural_width, h0 = item.natural_height;
    int64_t hspace2 = 2 * int64_t(item.hspace), vspace2 = 2 * int64_t(item.vspace);
    bool keep = (item.flags & OBJECT_KEEP_ASPECT) != 0;
    auto place = [&](int32_t w, int32_t h, int32_t descent) {
        item.display_width = w;
        item.display_height = h;
        item.descent = descent;
        m_state.metrics.add_object(item.vertical_align, h, descent, item.vspace);
        if (item.object)
            item.object->place((item.flags & OBJECT_INLINE) != 0, Size {w, h}, m_state.text_style);
        c.advance();
    };
    // An object without size takes no width and leaves the state as it is, so a space before it
    // still counts as the last thing on the line.
    if (w0 == 0 && h0 == 0) {
        place(0, 0, item.descent);
        return true;
    }
    int64_t w = w0, h = h0, descent = item.descent;
    if (item.flags & OBJECT_MAY_SCALE) {
        int64_t max_width = m_area.width - hspace2;
        // An object wider than the area is reduced to it, in proportion if it keeps its aspect:
        // 800 by 400 in an area of 500 without side space becomes 500 by 250, and the descent
        // shrinks alike.
        if (w0 > max_width && max_width > 0) {
            w = max_width;
            if (keep && w0 > 0) {
                h = h0 * max_width / w0;
                descent = descent * max_width / w0;
            }
        }
        int64_t room = int64_t(m_area.remaining_height()) - vspace2 - m_state.metrics.top_spacing()
            - m_state.metrics.bottom_spacing();
        // The height is reduced only on the first line or when at least three quarters of the area
        // are still free. In an area of 600 without vertical space, a picture 500 high is cut to
        // 450 if 450 are free; with 300 free it keeps its height.
        if ((m_first_line || room >= (int64_t(m_area.height) - vspace2) * 3 / 4) && room < h) {
            h = room;
            if (keep && h0 > 0)
                w = room * w0 / h0;
        }
        // The room may be zero or negative, so both sizes are held to at least 1.
        w = std::max<int64_t>(w, 1);
        h = std::max<int64_t>(h, 1);
    }
    if (empty && !(item.flags & OBJECT_INLINE))
        item.vertical_align = OBJECT_ALIGN_BASELINE;
    m_state.pending_space = 0;
    // A control that may shrink takes what is left of the line, down to its
    // least width, rather than going to the next line.
    if (m_state.remaining_width < w + hspace2 && item.minimum_width > 0
        && m_state.remaining_width >= int64_t(item.minimum_width) + hspace2)
        w = m_state.remaining_width - hspace2;
    if (m_state.remaining_width < w + hspace2) {
        // On an empty line the object is squeezed into what is left, because the next line might
        // offer no more. On any other line the cursor stays before the object, and the next line
        // takes it.
        if (empty) {
            int64_t narrow = std::max<int64_t>(m_state.remaining_width - hspace2, 1);
            if (keep && w0 > 0) {
                h = std::max<int64_t>(h0 * narrow / w0, 1);
                descent = item.descent * narrow / w0;
            }
            place(clamp_to_int32(narrow), clamp_to_int32(h), clamp_to_int32(descent));
            m_state.remaining_width = 0;
            m_state.state = STATE_AFTER_OBJECT;
        }
        finish(LineEnd::WRAPPED);
        return true;
    }
    m_state.remaining_width = clamp_to_int32(m_state.remaining_width - w - hspace2);
    m_state.state = STATE_AFTER_OBJECT;
    place(clamp_to_int32(w), clamp_to_int32(h), clamp_to_int32(descent));
    return true;
}

bool Composer::run(
    FlowCursor& cursor, bool& fits, bool& first_line, uint8_t& not_table, bool table_failed)
{
    PageRecord& page = *m_pass.page;
    not_table = 1;
    fits = false;
    m_state.metrics.factor = m_pass.formatter->line_spacing;
    m_state.text_style = page.text_style;
    m_state.block_style = page.block_style;
    m_state.remaining_width = m_state.pending_space = m_state.space_count = 0;
    set_font_from_style(m_pass, m_state.text_style);

    // The line box: reused when one stands at the cursor.
    if (cursor.at_end() || cursor.kind() != FLOW_LINE) {
        LineBox fresh;
        if (!m_flow.insert_record(cursor, fresh, m_pass.offset_at(cursor)))
            return false;
    }
    // This cursor keeps the place of the box while items behind it are inserted and removed; the
    // results are written through it at the end.
    FlowCursor box_at = cursor;
    m_box.width = m_area.width;
    *box_at.item<LineBox>() = m_box;
    m_state.cursor = cursor;
    m_state.cursor.advance();

    m_em = em_size(m_pass, m_state.text_style);
    // The page's block style was begun earlier, so its first-line indent is left out. It applies
    // only when a block style item is met on this line.
    m_extents.set_indents(page.block_style, false, m_em, m_area.width);
    m_extents.flags = page.block_style.flags & BLOCK_BORDERED ? EXTENTS_BORDERED : 0;
    m_state.remaining_width = m_extents.fit_to_area(m_area);
    m_state.state = STATE_AFTER_SPACE;
    m_state.line_start = 1;
    m_drop_table = table_failed;

    while (m_end == LineEnd::NONE) {
        FlowCursor& c = m_state.cursor;
        // The end of the flow does not end the line or the word: more tokens are read first, and
        // the word may go on in them.
        if (c.at_end()) {
            if (!read_next_token(m_pass))
                return false;
            if (m_pass.restyle) {
                m_pass.restyle = 0;
                set_font_from_style(m_pass, m_state.text_style);
            }
            continue;
        }
        // The item at the cursor may complete the word before it. If the word then ends the line,
        // the item is not handled here but left for a later line.
        if (!end_of_word())
            return false;
        if (m_end != LineEnd::NONE)
            break;
        switch (c.kind()) {
        case FLOW_BLOCK_STYLE:
            if (!handle_block_style())
                return false;
            break;
        case FLOW_SECTION_MARK: {
            const SectionMark& mark = *c.item<SectionMark>();
            if (mark.flag && m_flow.owner())
                m_flow.owner()->set_section_value(mark.value);
            c.advance();
            break;
        }
        case FLOW_BREAK_MARK:
            if (!handle_break_mark())
                return false;
            break;
        // These items come from layout and not from the content, so they are removed and what they
        // held is composed anew.
        case FLOW_LINE:
        case FLOW_ROW:
        case FLOW_CELL:
            m_flow.remove_at(c);
            break;
        case FLOW_TABLE:
            if (m_drop_table) {
                // The table flow could not lay this table out: its content
                // is composed as lines.
                m_drop_table = false;
                m_flow.remove_at(c);
                break;
            }
            // The table item stays at the cursor for the caller, which learns of it through
            // not_table.
            not_table = 0;
            m_state.metrics.reset();
            finish(LineEnd::TABLE);
            break;
        case FLOW_TEXT:
            if (!handle_text_run())
                return false;
            break;
        case FLOW_TEXT_STYLE:
            m_state.text_style = *c.text_style();
            set_font_from_style(m_pass, m_state.text_style);
            m_em = em_size(m_pass, m_state.text_style);
            m_font_pending = true;
            c.advance();
            break;
        case FLOW_OBJECT:
            if (!handle_object())
                return false;
            break;
        default:
            m_flow.remove_at(c);
            break;
        }
    }

    // Only a hard end absorbs what follows; after a wrapped line the same paragraph goes on, and a
    // table's end mark leaves the next items alone.
    bool hard = m_end == LineEnd::HARD;
    bool by_table = m_end == LineEnd::TABLE && !not_table;
    if (hard
        && absorb_line_end(m_pass, m_state.cursor,
            (m_state.block_style.flags & BLOCK_BORDERED) != 0, m_box, m_state.metrics))
        return false;

    LineMetrics& metrics = m_state.metrics;
    metrics.compute();
    // The first line is accepted even if it is higher than the area; otherwise a tall line would
    // never find a place.
    fits = first_line || m_area.remaining_height() >= metrics.height();
    // If the line does not fit, the cursor and the resume offset stay where they were, so the same
    // line can be composed again in another area.
    if (fits) {
        cursor = m_state.cursor;
        page.resume_offset = m_pass.offset_at(cursor);
    }
    m_pass.save_document_state();
    if (fits || by_table) {
        page.text_style = m_state.text_style;
        page.block_style = m_state.block_style;
    }

    LineBox& box = *box_at.item<LineBox>();
    LineBox filled = m_box;
    filled.block = m_state.block_style;
    // A table's box only marks the place: it has no height, the area is not advanced and
    // first_line keeps its value.
    if (by_table) {
        Point origin = m_area.line_origin(0);
        filled.x = origin.x;
        filled.y = origin.y;
        filled.height = 0;
        filled.top_spacing = filled.bottom_spacing = 0;
        box = filled;
        if (m_close_area)
            m_area.mark_full();
        return true;
    }
    int32_t border = 2 * (m_extents.flags & EXTENTS_BORDERED);
    Point origin = m_area.line_origin(add32(m_extents.left, border));
    filled.x = origin.x;
    filled.y = origin.y;
    filled.height = metrics.height();
    filled.width = m_extents.available_width();
    filled.free_width = add32(m_state.remaining_width, m_state.pending_space);
    // This counts the stretches of content between spaces. Three words with two spaces give 2 + 1
    // = 3; with a space at the end as well, the three spaces alone give 3.
    filled.gap_count = m_state.space_count + (m_state.state != STATE_AFTER_SPACE ? 1 : 0);
    filled.baseline = metrics.baseline();
    filled.text_top = add32(filled.baseline, -int64_t(metrics.text_ascent));
    filled.text_bottom = add32(filled.baseline, metrics.text_descent);
    filled.left_indent = add32(m_extents.left, border);
    filled.right_indent = add32(m_extents.right, border);
    filled.top_spacing = metrics.top_spacing();
    filled.bottom_spacing = metrics.bottom_spacing();
    filled.flags = uint8_t(filled.flags & (LINE_ENDS_PARAGRAPH | LINE_TOP_BORDER));
    if (metrics.flags & METRICS_BOTTOM_BORDER)
        filled.flags |= LINE_BOTTOM_BORDER;
    if (m_end == LineEnd::WRAPPED)
        filled.flags |= LINE_WRAPPED;
    if (!(metrics.flags & METRICS_HAS_TEXT))
        filled.flags |= LINE_NO_TEXT;
    box = filled;

    m_area.advance(filled.height);
    first_line = false;
    // The first-line indent and space before are used up once this line is placed, so the
    // following lines of the block do not get them.
    if (fits && not_table)
        page.block_style.flags &= uint8_t(~BLOCK_FIRST_LINE);
    if (m_close_area)
        m_area.mark_full();
    return true;
}

} // namespace

bool composeLine(LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& fits,
    bool& first_line, uint8_t& not_table, bool table_failed)
{
    // A fresh composer for each line starts with an empty ring and no line end set, so nothing
    // carries over but the page record, the area and the flow.
    Composer composer(pass, area, first_line);
    return composer.run(cursor, fits, first_line, not_table, table_failed);
}

} // namespace quil
