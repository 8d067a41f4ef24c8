// The document scanners: the plain one over the source's windows, the
// markup one over the word tokens, and the backward search both share.
#include "layout/document_scanner.h"

#include "core/chars/char_props.h"

#include <algorithm>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quil {

namespace {

// Whole words start again only where a word starts.
MatcherRestart restart_for(bool whole_words)
{
    return whole_words ? MatcherRestart::AT_WORD_START : MatcherRestart::ANYWHERE;
}

// Word tokens.
constexpr uint16_t WORD_REFERENCE = 16;
constexpr uint16_t WORD_TEXT = 17;
constexpr uint16_t WORD_SPACE = 18;
// The markup scanner gives windows back and asks its listener this often.
constexpr uint32_t TOKENS_PER_REPORT = 200;

// What a unit is to the word tokens where one may begin (between tokens and
// inside a word): the start of a tag, of a reference, of a run of white
// space or of control characters, or a character of a word. Inside a tag
// everything up to the next ">" is the tag's.
enum UnitClass : uint8_t {
    UNIT_WORD,
    UNIT_WHITE,
    UNIT_CONTROL,
    UNIT_REFERENCE,
    UNIT_TAG,
};

constexpr UnitClass ascii_class(char16_t c)
{
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
        return UNIT_WHITE;
    if (c < 32 || c == 127)
        return UNIT_CONTROL;
    if (c == '&')
        return UNIT_REFERENCE;
    if (c == '<')
        return UNIT_TAG;
    return UNIT_WORD;
}

struct AsciiClasses {
    UnitClass of[128];
    constexpr AsciiClasses()
        : of()
    {
        for (char16_t c = 0; c < 128; ++c)
            of[c] = ascii_class(c);
    }
};
constexpr AsciiClasses ASCII_CLASSES;

inline UnitClass unit_class(char16_t c)
{
    return c < 128 ? ASCII_CLASSES.of[c] : UNIT_WORD;
}

// The characters of a reference's name (and of a number).
inline bool is_name_unit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The units from U+0080 on that lower-casing changes, with their lower
// case; made once.
struct CaseChange {
    char16_t unit;
    char16_t lower;
};

struct CaseChanges {
    std::vector<CaseChange> list;
    bool complete = false; // false: memory ran out
};

const CaseChanges& wide_case_changes()
{
    static const CaseChanges changes = [] {
        CaseChanges out;
        try {
            for (uint32_t c = 0x80; c <= 0xFFFF; ++c) {
                const char16_t lower = char_to_lower(char16_t(c));
                if (lower != c)
                    out.list.push_back({char16_t(c), lower});
            }
            out.complete = true;
        } catch (const std::bad_alloc&) {
            out.list.clear();
        }
        return out;
    }();
    return changes;
}

// The units from U+0080 on that may begin the phrase the matcher was
// started for, at most room of them in out; many when there are more (or
// they cannot be told).
uint32_t wide_begins(
    const PhraseMatcher& matcher, bool fold_case, char16_t* out, uint32_t room, bool& many)
{
    uint32_t count = 0;
    many = false;
    auto add = [&](char16_t c) {
        if (!matcher.may_begin(c))
            return;
        if (count == room)
            many = true;
        else
            out[count++] = c;
    };
    // Folding, a unit begins the phrase when it lowers to its first
    // character: the first character itself or one that changes.
    const char16_t first = matcher.phrase_char(0);
    if (first >= 0x80)
        add(first);
    if (fold_case) {
        const CaseChanges& changes = wide_case_changes();
        many = many || !changes.complete; // every wide unit is checked then
        for (const CaseChange& change : changes.list)
            if (change.lower == first && change.unit != first)
                add(change.unit);
    }
    return count;
}

// A search for a few units (or, with high, any unit from U+0080 on): eight
// units a step where the processor has the instructions, the comparisons
// set up once for a pass.
class UnitSearch {
public:
    static constexpr uint32_t MAX_UNITS = 8;

    UnitSearch(const char16_t* units, uint32_t count, bool high)
        : m_count(count < MAX_UNITS ? count : MAX_UNITS)
        , m_high(high)
    {
        for (uint32_t j = 0; j < MAX_UNITS; ++j)
            m_units[j] = units[j < m_count ? j : 0];
#if defined(__SSE2__)
        for (uint32_t j = 0; j < MAX_UNITS; ++j)
            m_keys[j] = _mm_set1_epi16(int16_t(m_units[j]));
        m_high_bits = _mm_set1_epi16(int16_t(0xFF80));
#endif
    }

    // The first index in [i, end) of a unit looked for, or end.
    uint32_t find(const char16_t* chars, uint32_t i, uint32_t end) const
    {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= end; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
            __m128i hit = _mm_cmpeq_epi16(v, m_keys[0]);
            if (m_count > 1) {
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, m_keys[1]));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, m_keys[2]));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, m_keys[3]));
            }
            if (m_count > 4) {
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, m_keys[4]));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, m_keys[5]));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, m_keys[6]));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, m_keys[7]));
            }
            int mask = _mm_movemask_epi8(hit);
            if (m_high)
                mask |= ~_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, m_high_bits), zero))
                    & 0xFFFF;
            if (mask != 0)
                return i + uint32_t(__builtin_ctz(unsigned(mask))) / 2;
        }
#endif
        for (; i < end; ++i) {
            const char16_t c = chars[i];
            if (m_high && c >= 0x80)
                return i;
            for (uint32_t j = 0; j < m_count; ++j)
                if (c == m_units[j])
                    return i;
        }
        return end;
    }

private:
#if defined(__SSE2__)
    __m128i m_keys[MAX_UNITS];
    __m128i m_high_bits;
#endif
    char16_t m_units[MAX_UNITS];
    uint32_t m_count;
    bool m_high;
};

// The end of a tag: everything up to the next ">" is the tag's.
const char16_t TAG_END = '>';

enum Attempt {
    ATTEMPT_FAILS, // at chars[at] (a run of white space: its first)
    ATTEMPT_MATCHES, // ending where the token of its last character ends, chars[at]
    ATTEMPT_UNKNOWN, // the window cannot tell
};

// An attempt that begins at chars[i], read straight from the window.
// Tokens that begin at limit or later are not read.
Attempt attempt_at(const PhraseMatcher& matcher, const UnitSearch& tag_ends, const char16_t* chars,
    uint32_t i, uint32_t count, uint32_t limit, uint32_t& at, uint32_t& past_phrase)
{
    // The phrase against what the tokens would feed from chars[i] on: a
    // word's characters as they stand, a run of white space as one space,
    // control characters and tags nothing. A reference, the window's end,
    // or a token that would begin at the to offset (where reading stops)
    // is left to the tokens.
    const uint32_t length = matcher.length();
    bool one_word = true; // every character so far is of the word at i
    uint32_t q = i + 1;
    for (uint32_t k = 1; k < length;) {
        if (q >= count)
            return ATTEMPT_UNKNOWN;
        const char16_t c = chars[q];
        const UnitClass kind = unit_class(c);
        one_word = one_word && kind == UNIT_WORD;
        if (q >= limit && !one_word)
            return ATTEMPT_UNKNOWN;
        if (kind == UNIT_WORD) {
            if (matcher.folded(c) != matcher.phrase_char(k)) {
                at = q;
                return ATTEMPT_FAILS;
            }
            ++k;
            ++q;
        } else if (kind == UNIT_WHITE) {
            const uint32_t run = q;
            while (q < count && unit_class(chars[q]) == UNIT_WHITE)
                ++q;
            if (q >= count)
                return ATTEMPT_UNKNOWN; // the run may go on in the next window
            if (matcher.phrase_char(k) != matcher.folded(u' ')) {
                at = run;
                return ATTEMPT_FAILS;
            }
            ++k;
        } else if (kind == UNIT_CONTROL) {
            ++q;
        } else if (kind == UNIT_TAG) {
            q = tag_ends.find(chars, q + 1, count) + 1;
        } else {
            return ATTEMPT_UNKNOWN;
        }
    }
    // The whole phrase: the match ends where the token of its last
    // character ends (a run of white space ended above).
    past_phrase = q;
    if (unit_class(chars[q - 1]) == UNIT_WORD)
        while (q < count && unit_class(chars[q]) == UNIT_WORD)
            ++q;
    if (q >= count)
        return ATTEMPT_UNKNOWN; // the word may go on in the next window
    at = q;
    return ATTEMPT_MATCHES;
}

// After a match whose last character is chars[past - 1] and whose token
// ends at chars[token_end], with whole words.
enum WholeWord {
    WHOLE_WORD, // a boundary follows, or no token before the to offset
    WORD_GOES_ON, // at chars[past], which is no boundary
    WHOLE_UNKNOWN, // the window cannot tell
};

template <typename Boundary>
WholeWord whole_word_after(const UnitSearch& tag_ends, const char16_t* chars, uint32_t token_end,
    uint32_t past, uint32_t count, uint32_t limit, Boundary&& boundary)
{
    // A match waits for the next character fed: a boundary, or no more
    // tokens before the to offset, makes it a whole word.
    if (past < token_end)
        return boundary(chars[past]) ? WHOLE_WORD : WORD_GOES_ON;
    for (uint32_t q = past;;) {
        if (q >= count)
            return WHOLE_UNKNOWN;
        if (q >= limit)
            return WHOLE_WORD;
        const char16_t c = chars[q];
        switch (unit_class(c)) {
        case UNIT_WHITE:
            return WHOLE_WORD;
        case UNIT_CONTROL:
            ++q;
            break;
        case UNIT_TAG:
            q = tag_ends.find(chars, q + 1, count) + 1;
            break;
        case UNIT_WORD:
            return boundary(c) ? WHOLE_WORD : WHOLE_UNKNOWN;
        default:
            return WHOLE_UNKNOWN; // a reference
        }
    }
}

// The whole-word rules around a matcher: the phrase must begin at a word
// start (the matcher is not restartable and starts again at boundaries), and
// a completed match counts only when a boundary, or the end, follows it.
class WordRules {
public:
    WordRules(PhraseMatcher& matcher, bool whole)
        : m_matcher(matcher)
        , m_whole(whole)
    {
    }

    // Whether feeding c can change anything (the caller may pass over the
    // characters for which it cannot).
    bool wants(char16_t c)
    {
        if (m_waiting)
            return true;
        if (m_matcher.failed())
            return is_word_boundary(c);
        if (!m_matcher.idle() || m_matcher.may_begin(c))
            return true;
        // A word that cannot begin the phrase: nothing in it can.
        if (m_whole && !is_word_boundary(c))
            m_matcher.fail();
        return false;
    }

    // Feeds c (wants(c) answered true); end() gives the offset just past a
    // match that c completes. True when the search ends with a match: its
    // start and end are in start() and end().
    template <typename Feed, typename End> bool feed(char16_t c, Feed&& feed_matcher, End&& end)
    {
        if (!m_whole) {
            if (!feed_matcher(m_start))
                return false;
            m_end = end();
            return true;
        }
        const bool boundary = is_word_boundary(c);
        if (m_waiting) {
            if (boundary)
                return true;
            m_waiting = false;
            m_matcher.fail(); // the word goes on: not a whole word
            return false;
        }
        if (boundary && m_matcher.failed())
            m_matcher.reset();
        if (feed_matcher(m_start)) {
            m_waiting = true;
            m_end = end();
            return false;
        }
        if (boundary && m_matcher.failed())
            m_matcher.reset();
        return false;
    }

    // Nothing under way: no attempt, no match waiting for its boundary
    // (with whole words the matcher may stand failed).
    bool at_rest() const { return !m_waiting && (m_matcher.idle() || m_matcher.failed()); }
    // At the end of the range: a match waiting for its boundary counts.
    bool waiting() const { return m_waiting; }
    uint32_t start() const { return m_start; }
    uint32_t end() const { return m_end; }

private:
    PhraseMatcher& m_matcher;
    bool m_whole;
    bool m_waiting = false;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
};

} // namespace

// ---- the base: windows and the backward search ----------------------------------------

DocumentScanner::~DocumentScanner()
{
    release_windows();
}

void DocumentScanner::attach(DocumentSource* source)
{
    release_windows();
    m_source = source;
}

void DocumentScanner::release_windows()
{
    if (m_has_before && m_source)
        m_source->release_block(m_before.id);
    if (m_has_last && m_source)
        m_source->release_block(m_last.id);
    m_has_before = m_has_last = false;
}

bool DocumentScanner::hold_window(uint32_t offset, uint32_t& start)
{
    TextBlock block;
    if (!m_source || !m_source->get_block(offset, &block, 0, false))
        return false;
    if (m_has_before)
        m_source->release_block(m_before.id);
    m_before = m_last;
    m_has_before = m_has_last;
    m_last = block;
    m_has_last = true;
    start = block.start;
    // A window that does not hold the offset would never let the search
    // move back.
    return block.start <= offset;
}

bool DocumentScanner::find_backward(const SharedWString& phrase, uint32_t before,
    uint32_t& match_start, uint32_t& match_end, bool fold_case, bool whole_words)
{
    // Window by window towards the start: a forward pass from where the
    // window's text can be read, up to where a match beginning before the
    // limit can end; the last match that begins before the limit is the
    // answer. Starts from there on were searched, so that place becomes the
    // limit of the window before.
    uint32_t limit = before;
    uint32_t window_end = before;
    const uint32_t reach = phrase.length();
    while (window_end > 0 && limit > 0) {
        uint32_t window_start = 0;
        if (!hold_window(window_end - 1, window_start)) {
            m_cancelled = true;
            return false;
        }
        window_end = window_start;
        const uint32_t from = pass_start(window_start);
        if (from >= limit)
            continue; // nothing in this window can be read before the limit
        const uint32_t to = limit > UINT32_MAX - reach ? UINT32_MAX : limit + reach;
        bool found = false;
        for (uint32_t at = from;;) {
            uint32_t end = 0;
            uint32_t start = 0;
            bool stopped = false;
            if (!find_in_range(phrase, at, to, end, start, fold_case, whole_words, stopped)) {
                if (stopped) {
                    m_cancelled = true;
                    return false;
                }
                break;
            }
            if (start >= limit)
                break;
            found = true;
            match_start = start;
            match_end = end;
            if (end <= at)
                break;
            at = end;
        }
        if (found)
            return true;
        limit = from;
    }
    return false;
}

bool DocumentScanner::find(const SharedWString& phrase, uint32_t& from, uint32_t& to,
    uint32_t& match_end, bool fold_case, bool whole_words, int32_t& mode)
{
    m_cancelled = false;
    bool found = false;
    const uint32_t length = m_source ? m_source->text_length() : 0;
    if (mode == FIND_FROM_START || mode == FIND_FORWARD) {
        uint32_t start = mode == FIND_FROM_START ? 0 : from;
        uint32_t end = mode == FIND_FROM_START ? length : to;
        uint32_t match_start = 0;
        found = find_in_range(
            phrase, start, end, match_end, match_start, fold_case, whole_words, m_cancelled);
        if (found)
            from = match_start;
    } else if (mode == FIND_FROM_END || mode == FIND_BACKWARD) {
        uint32_t before = mode == FIND_FROM_END ? length : to;
        uint32_t match_start = 0;
        found = find_backward(phrase, before, match_start, match_end, fold_case, whole_words);
        if (found) {
            to = match_start;
            from = match_end;
        }
    }
    if (mode == FIND_FROM_START)
        mode = FIND_FORWARD;
    else if (mode == FIND_FROM_END)
        mode = FIND_BACKWARD;
    return found;
}

// ---- the plain scanner ---------------------------------------------------------------

void PlainScanner::attach(DocumentSource* source)
{
    DocumentScanner::attach(source);
    m_buffers.attach(source, 0);
}

bool PlainScanner::find_in_range(const SharedWString& phrase, uint32_t from, uint32_t to,
    uint32_t& match_end, uint32_t& match_start, bool fold_case, bool whole_words, bool& cancelled)
{
    cancelled = true;
    if (!m_matcher.start(phrase, fold_case, false, restart_for(whole_words))) {
        cancelled = false;
        return false;
    }
    const uint32_t length = m_matcher.length();
    const uint32_t text_end = m_source ? m_source->text_length() : 0;
    // The units that may begin the phrase, looked for eight at a time
    // while nothing is under way.
    char16_t begins[UnitSearch::MAX_UNITS] = {};
    bool wide_many = false;
    uint32_t begin_count = 0;
    bool searchable = true;
    for (char16_t c = 0; c < 128 && searchable; ++c) {
        if (!m_matcher.may_begin(c))
            continue;
        if (begin_count == UnitSearch::MAX_UNITS)
            searchable = false;
        else
            begins[begin_count++] = c;
    }
    begin_count += wide_begins(
        m_matcher, fold_case, begins + begin_count, UnitSearch::MAX_UNITS - begin_count, wide_many);
    searchable = searchable && begin_count > 0;
    const UnitSearch begin_search(begins, begin_count, wide_many);
    WordRules rules(m_matcher, whole_words);
    m_tail.clear();
    uint32_t offset = from;
    const BufferPiece* previous = nullptr;
    while (offset < to && offset < text_end) {
        if (!keep_going(offset - from))
            return false;
        BufferPiece* window = nullptr;
        uint32_t index = 0;
        if (!m_buffers.load(offset, window, index))
            return false; // a window that cannot be loaded stops the search
        uint32_t stop = window->character_count;
        if (to < window->end_offset())
            stop = m_buffers.offset_to_char(*window, to);
        const char16_t* chars = window->characters;
        for (uint32_t i = index; i < stop; ++i) {
            // Nothing under way: straight to a character that can begin it.
            if (!whole_words && m_matcher.idle()) {
                if (searchable) {
                    for (;; ++i) {
                        i = begin_search.find(chars, i, stop);
                        if (i >= stop || m_matcher.may_begin(chars[i]))
                            break; // (else a wide unit that begins nothing)
                    }
                } else {
                    while (i < stop && !m_matcher.may_begin(chars[i]))
                        ++i;
                }
                if (i == stop)
                    break;
            }
            const char16_t c = chars[i];
            if (!rules.wants(c))
                continue;
            auto feed = [&](uint32_t& start) {
                if (!m_matcher.feed(c))
                    return false;
                // The match began length - 1 characters back, perhaps in the
                // window before.
                int64_t first = int64_t(i) + 1 - length;
                if (first >= 0)
                    start = m_buffers.char_to_offset(*window, uint32_t(first));
                else if (uint64_t(-first) <= m_tail.size())
                    start = m_tail[size_t(int64_t(m_tail.size()) + first)];
                else
                    start = m_buffers.char_to_offset(*window, i + 1) - length;
                return true;
            };
            auto end = [&] { return m_buffers.char_to_offset(*window, i + 1); };
            if (rules.feed(c, feed, end)) {
                match_start = rules.start();
                match_end = rules.end();
                cancelled = false;
                return true;
            }
        }
        // Offsets of this window's last characters, for a match that began
        // in it and ends in the next one.
        m_tail.clear();
        uint32_t keep = length - 1 < stop ? length - 1 : stop;
        try {
            for (uint32_t k = stop - keep; k < stop; ++k)
                m_tail.push_back(m_buffers.char_to_offset(*window, k));
        } catch (const std::bad_alloc&) {
            return false;
        }
        previous = window;
        offset = window->end_offset();
        m_buffers.release_idle_buffers(previous);
    }
    cancelled = false;
    if (rules.waiting()) {
        match_start = rules.start();
        match_end = rules.end();
        return true;
    }
    return false;
}

// ---- the markup scanner --------------------------------------------------------------

MarkupScanner::MarkupScanner()
{
    m_text.load_tables(WORD_TOKENS);
}

void MarkupScanner::attach(DocumentSource* source)
{
    DocumentScanner::attach(source);
    m_text.attach(source, 0);
}

uint32_t MarkupScanner::pass_start(uint32_t window_start)
{
    if (window_start == 0)
        return 0;
    const uint32_t at = m_text.skip_window_to_tag(window_start);
    m_text.clear_pieces();
    return at;
}

bool MarkupScanner::prepare(const SharedWString& phrase, bool fold_case, bool whole_words)
{
    // The find dialog asks again and again for the same phrase: the tables
    // below are made once for it.
    if (!m_prepared.is_empty() && fold_case == m_prepared_fold && whole_words == m_prepared_whole
        && phrase.length() == m_prepared.length()
        && std::equal(phrase.chars(), phrase.chars() + phrase.length(), m_prepared.chars())) {
        m_matcher.reset();
        return true;
    }
    m_prepared.release();
    for (ReferenceVerdict& verdict : m_verdicts)
        verdict.length = 0;
    if (!m_matcher.start(phrase, fold_case, true, restart_for(whole_words)))
        return false;
    const bool space_begins = m_matcher.may_begin(u' ');
    for (char16_t c = 0; c < 128; ++c) {
        const UnitClass kind = ascii_class(c);
        m_stops[c] = kind == UNIT_TAG || kind == UNIT_REFERENCE
            || (kind == UNIT_WORD && m_matcher.may_begin(c))
            || (kind == UNIT_WHITE && space_begins);
    }
    const char16_t first = m_matcher.phrase_char(0);
    if (!m_wide_known || first != m_wide_first || fold_case != m_wide_fold) {
        m_wide_count = wide_begins(m_matcher, fold_case, m_wide_begins, WIDE_BEGINS, m_wide_many);
        m_wide_known = true;
        m_wide_first = first;
        m_wide_fold = fold_case;
    }
    // The units looked for eight at a time: the ASCII stops and the wide
    // units that may begin the phrase (or every wide unit, each checked).
    m_key_count = 0;
    m_keys_usable = true;
    m_keys_high = m_wide_many;
    for (char16_t c = 0; c < 128; ++c) {
        if (!m_stops[c])
            continue;
        if (m_key_count == MAX_KEYS)
            m_keys_usable = false;
        else
            m_keys[m_key_count++] = c;
    }
    for (uint32_t k = 0; k < m_wide_count && !m_wide_many; ++k) {
        if (m_key_count == MAX_KEYS)
            m_keys_high = true;
        else
            m_keys[m_key_count++] = m_wide_begins[k];
    }
    for (uint32_t k = m_key_count; k < MAX_KEYS; ++k)
        m_keys[k] = m_keys[0]; // "<" is always one
    m_prepared = phrase;
    m_prepared_fold = fold_case;
    m_prepared_whole = whole_words;
    return true;
}

uint32_t MarkupScanner::characters_before(uint32_t to, uint32_t count) const
{
    const BufferPiece& window = *m_text.current_window();
    if (to >= window.end_offset())
        return count;
    if (to <= m_text.current_offset())
        return 0;
    // The source's own conversion, checked against the offsets of the
    // characters on either side.
    const uint32_t base = m_text.char_index();
    const uint32_t total = window.character_count;
    uint32_t at
        = m_text.offset_to_char(window, to) - m_text.offset_to_char(window, window.start_offset);
    at = at < base ? base : at > total ? total : at;
    while (at < total && m_text.char_to_offset(window, at) < to)
        ++at;
    while (at > base && m_text.char_to_offset(window, at - 1) >= to)
        --at;
    return at - base;
}

bool MarkupScanner::reference_passes(const char16_t* chars, uint32_t i, uint32_t count,
    uint32_t& end, bool& feeds, bool& last_boundary) const
{
    // The extent of the reference token: "&", a "#", name characters and
    // a ";" that ends it; one that may go on in the next window is read by
    // the tokens.
    uint32_t q = i + 1;
    if (q < count && chars[q] == '#')
        ++q;
    while (q < count && is_name_unit(chars[q]))
        ++q;
    if (q >= count)
        return false;
    if (chars[q] == ';')
        ++q;
    const ReferenceVerdict* verdict = verdict_of(chars + i, q - i);
    if (!verdict || verdict->may_begin)
        return false;
    end = q;
    feeds = verdict->feeds;
    last_boundary = verdict->last_boundary;
    return true;
}

MarkupScanner::ReferenceVerdict* MarkupScanner::verdict_slot(
    const char16_t* chars, uint32_t length, uint64_t& key) const
{
    if (length - 1 >= 8)
        return nullptr;
    key = 0;
    for (uint32_t k = 0; k < length; ++k) {
        if (chars[k] >= 128)
            return nullptr;
        key |= uint64_t(chars[k]) << (8 * k);
    }
    const uint64_t mixed = (key ^ key >> 31 ^ length) * 0x9E3779B97F4A7C15ull;
    return &m_verdicts[mixed >> (64 - VERDICT_BITS)];
}

const MarkupScanner::ReferenceVerdict* MarkupScanner::verdict_of(
    const char16_t* chars, uint32_t length) const
{
    uint64_t key = 0;
    const ReferenceVerdict* slot = verdict_slot(chars, length, key);
    return slot && slot->length == length && slot->key == key ? slot : nullptr;
}

void MarkupScanner::remember_reference(
    const char16_t* written, uint32_t length, const char16_t* fed, uint32_t fed_length)
{
    uint64_t key = 0;
    ReferenceVerdict* slot = verdict_slot(written, length, key);
    if (!slot)
        return;
    bool may_begin = false;
    for (uint32_t k = 0; k < fed_length && !may_begin; ++k)
        may_begin = m_matcher.may_begin(fed[k]);
    *slot = ReferenceVerdict {
        key, length, may_begin, fed_length > 0, fed_length > 0 && boundary(fed[fed_length - 1])};
}

MarkupScanner::SkipResult MarkupScanner::skip_text(
    uint32_t from, uint32_t to, bool whole_words, bool& failed, SkipMatch& found)
{
    // Between tokens, or inside a word, everything up to the next "<", "&"
    // or character that may begin the phrase is words, white space and
    // control characters. Passed over, they change nothing unless an
    // attempt could begin in them; with whole words, the matcher then
    // stands failed exactly when the last character fed (control characters
    // feed nothing, a run of white space one space) is no boundary.
    //
    // What stands before chars[token_run]: a boundary between tokens, a
    // word's character (of the window before), or, at a read position with
    // no window loaded, nothing that the tokens would check against the to
    // offset: they compare the position itself (which may lie inside the
    // first character), so the token there is read in any case.
    enum { BEFORE_BOUNDARY, BEFORE_WORD, BEFORE_READ } before = BEFORE_BOUNDARY;
    const bool unloaded = !m_text.current_window();
    const uint32_t entry = m_text.current_offset();
    if (unloaded) {
        if (entry >= to)
            return SKIP_AT_END;
        before = BEFORE_READ;
    }
    const UnitSearch stops(m_keys, m_key_count, m_keys_high);
    const UnitSearch tag_ends(&TAG_END, 1, false);
    bool first_window = true;
    for (;; first_window = false) {
        uint32_t count = 0;
        const char16_t* chars = m_text.window_rest(count);
        if (!chars) {
            m_text.peek_char(); // loads the next window
            chars = m_text.window_rest(count);
            if (!chars)
                return SKIP_STOPPED; // the tokens tell the end from a failure
            // (Loading gives back idle windows once too many are loaded.)
            // A window that begins inside the first character may begin
            // before from.
            const uint32_t at = m_text.current_offset();
            if (!keep_going(at > from ? at - from : 0))
                return SKIP_CANCELLED;
        }
        // The read position goes to chars[at]; with nothing passed over,
        // back where it was, so that the tokens start from the same place.
        auto stop_at = [&](uint32_t at, SkipResult result) {
            if (at == 0 && first_window && unloaded)
                m_text.seek(entry);
            else
                m_text.skip_window_chars(at);
            return result;
        };
        // A match from chars[first] to the end of its last token, chars[end].
        auto answer = [&](uint32_t first, uint32_t end) {
            const BufferPiece& window = *m_text.current_window();
            const uint32_t base = m_text.char_index();
            found.start = m_text.char_to_offset(window, base + first);
            found.end = m_text.char_to_offset(window, base + end);
            return SKIP_FOUND;
        };
        const uint32_t limit = characters_before(to, count);
        uint32_t i = 0;
        uint32_t token_run = 0; // where the characters of the tokens passed over begin
        uint32_t state_run = 0; // failed tells the state at chars[state_run]
        auto failed_at = [&](uint32_t at) {
            while (at > state_run) {
                const char16_t c = chars[--at];
                const UnitClass kind = unit_class(c);
                if (kind != UNIT_CONTROL)
                    return kind == UNIT_WORD && !boundary(c);
            }
            return failed;
        };
        for (;;) {
            // The next unit to look at.
            if (m_keys_usable) {
                for (;; ++i) {
                    i = stops.find(chars, i, limit);
                    if (i >= limit || is_stop(chars[i]))
                        break; // (else a wide unit that begins nothing)
                }
            } else {
                while (i < limit && !is_stop(chars[i]))
                    ++i;
            }
            if (i >= limit) {
                if (i >= count)
                    break;
                // Tokens that begin from here on are not read; a word that
                // began before goes on to its end.
                const bool word = unit_class(chars[i]) == UNIT_WORD;
                const bool goes_on = i > token_run
                    ? word && unit_class(chars[i - 1]) == UNIT_WORD
                    : before == BEFORE_READ || (word && before == BEFORE_WORD);
                if (!goes_on)
                    return SKIP_AT_END;
                if (whole_words)
                    failed = failed_at(i);
                return stop_at(i, SKIP_FINISH_WORD);
            }
            const char16_t c = chars[i];
            const UnitClass kind = unit_class(c);
            if (kind == UNIT_TAG) {
                // Everything up to the next ">" is the tag's, fed nowhere.
                const uint32_t close = tag_ends.find(chars, i + 1, count);
                if (whole_words)
                    failed = failed_at(i);
                if (close == count)
                    return stop_at(i, SKIP_STOPPED); // a tag that goes on past the window
                i = token_run = state_run = close + 1;
                before = BEFORE_BOUNDARY;
                continue;
            }
            if (kind == UNIT_WORD) {
                if (whole_words) {
                    // A failed matcher waits for a boundary; an attempt
                    // that fails leaves the matcher as its last character
                    // does.
                    if (!boundary(c) && failed_at(i)) {
                        ++i;
                        continue;
                    }
                    uint32_t at = 0;
                    uint32_t past = 0;
                    const Attempt attempt
                        = attempt_at(m_matcher, tag_ends, chars, i, count, limit, at, past);
                    if (attempt == ATTEMPT_MATCHES) {
                        // What the tokens feed next tells a whole word.
                        const WholeWord whole = whole_word_after(tag_ends, chars, at, past, count,
                            limit, [this](char16_t u) { return boundary(u); });
                        if (whole == WHOLE_WORD)
                            return answer(i, at);
                        if (whole == WORD_GOES_ON) {
                            // The matcher fails on that character.
                            failed = true;
                            i = state_run = past + 1;
                            continue;
                        }
                    }
                    if (attempt != ATTEMPT_FAILS) {
                        failed = false;
                        return stop_at(i, SKIP_STOPPED);
                    }
                    // The matcher starts again at the next word start inside
                    // the attempt: the characters after its first are looked
                    // at again, as the rest of a word that began at i.
                    failed = !boundary(c);
                    i = state_run = i + 1;
                    continue;
                }
                // Most attempts fail on the next character of the word.
                if (i + 1 < count && m_matcher.length() > 1) {
                    const char16_t next = chars[i + 1];
                    if (unit_class(next) == UNIT_WORD
                        && m_matcher.folded(next) != m_matcher.phrase_char(1)) {
                        ++i;
                        continue;
                    }
                }
                uint32_t at = 0;
                uint32_t past = 0;
                const Attempt attempt
                    = attempt_at(m_matcher, tag_ends, chars, i, count, limit, at, past);
                if (attempt == ATTEMPT_FAILS) {
                    ++i; // the next attempt begins one character on
                    continue;
                }
                if (attempt == ATTEMPT_MATCHES)
                    return answer(i, at);
                return stop_at(i, SKIP_STOPPED);
            }
            if (kind == UNIT_REFERENCE) {
                // One that feeds nothing that may begin the phrase is passed
                // over as a word or a space would be.
                uint32_t end = 0;
                bool feeds = false;
                bool last_boundary = false;
                if (reference_passes(chars, i, count, end, feeds, last_boundary)) {
                    if (whole_words)
                        failed = feeds ? !last_boundary : failed_at(i);
                    i = token_run = state_run = end;
                    before = BEFORE_BOUNDARY;
                    continue;
                }
            }
            // A reference, or white space when the phrase begins with a space.
            if (whole_words)
                failed = failed_at(i);
            return stop_at(i, SKIP_STOPPED);
        }
        if (count > token_run)
            before = unit_class(chars[count - 1]) == UNIT_WORD ? BEFORE_WORD : BEFORE_BOUNDARY;
        if (whole_words)
            failed = failed_at(count);
        m_text.skip_window_chars(count);
    }
}

bool MarkupScanner::find_in_range(const SharedWString& phrase, uint32_t from, uint32_t to,
    uint32_t& match_end, uint32_t& match_start, bool fold_case, bool whole_words, bool& cancelled)
{
    cancelled = true;
    if (!prepare(phrase, fold_case, whole_words)) {
        cancelled = false;
        return false;
    }
    if (m_space.is_empty() && !m_space.append_chars(u" ", 1))
        return false;
    WordRules rules(m_matcher, whole_words);
    TokenScanner& scanner = m_text.scanner();
    m_text.seek(from);
    auto report = [&] {
        match_start = rules.start();
        match_end = rules.end();
        cancelled = false;
        m_text.clear_pieces();
        return true;
    };
    auto at_end = [&] {
        cancelled = false;
        m_text.clear_pieces();
        return rules.waiting() ? report() : false;
    };
    // A word that began before the to offset is read to its end.
    bool finish_word = false;
    for (uint32_t tokens = 0;; ++tokens) {
        if (m_skipping && rules.at_rest()) {
            bool failed = m_matcher.failed();
            SkipMatch found;
            const SkipResult skipped = skip_text(from, to, whole_words, failed, found);
            if (skipped == SKIP_CANCELLED) {
                m_text.clear_pieces();
                return false;
            }
            if (skipped == SKIP_FOUND) {
                match_start = found.start;
                match_end = found.end;
                cancelled = false;
                m_text.clear_pieces();
                return true;
            }
            if (skipped == SKIP_AT_END)
                return at_end();
            finish_word = skipped == SKIP_FINISH_WORD;
            if (whole_words && failed)
                m_matcher.fail();
            else if (whole_words)
                m_matcher.reset();
        }
        if (tokens % TOKENS_PER_REPORT == 0) {
            m_text.release_idle_buffers(m_text.current_window());
            if (!keep_going(m_text.current_offset() - from))
                return false;
        }
        const uint32_t token_start = m_text.current_offset();
        if (token_start >= to && !finish_word)
            return at_end();
        finish_word = false;
        int32_t code = -1;
        int32_t read = m_text.read_word(code, -1);
        // No window before the text's end: it could not be loaded, and the
        // search ends cancelled, not as a phrase that is not there.
        if (read == READ_NO_TEXT && m_source && m_text.current_offset() < m_source->text_length())
            return false;
        if (read == READ_NO_TEXT || read == READ_NO_TOKEN)
            return at_end(); // a "<" at the very end forms no token
        if (read != READ_TOKEN)
            return false;
        const TokenInfo* info = scanner.info(code);
        if (!info || info->skipped())
            continue; // tags and control characters feed nothing
        const uint32_t token_end = m_text.current_offset();
        // The offset is asked for only when the character is fed.
        auto feed_one = [&](char16_t c, auto&& offset_of) {
            if (!rules.wants(c))
                return false;
            auto feed = [&](uint32_t& start) { return m_matcher.feed_at(c, offset_of(), start); };
            return rules.feed(c, feed, [&] { return token_end; });
        };
        if (info->id == WORD_TEXT) {
            for (uint32_t p = 0; p < m_text.piece_count(); ++p) {
                const TokenPiece& piece = m_text.piece_at(p);
                const char16_t* chars = piece.chars;
                for (uint32_t i = 0; i < piece.length; ++i) {
                    if (feed_one(chars[i], [&] { return m_text.piece_char_offset(p, i); }))
                        return report();
                }
            }
        } else if (info->id == WORD_SPACE) {
            if (feed_one(u' ', [&] { return token_start; }))
                return report();
        } else if (info->id == WORD_REFERENCE) {
            int32_t decoded = m_text.decode_single_reference(m_reference, false);
            if (decoded == REFERENCE_FAILED)
                return false;
            const SharedWString& text = decoded == REFERENCE_TEXT && m_reference.length() == 1
                    && letter_kind(m_reference[0]) == KIND_SPACE
                ? m_space
                : m_reference;
            if (m_skipping && m_text.piece_count() == 1) {
                const TokenPiece& written = m_text.piece_at(0);
                remember_reference(written.chars, written.length,
                    decoded == REFERENCE_TEXT ? text.chars() : nullptr,
                    decoded == REFERENCE_TEXT ? text.length() : 0);
            }
            if (decoded != REFERENCE_TEXT)
                continue;
            for (uint32_t i = 0; i < text.length(); ++i) {
                if (feed_one(text[i], [&] { return token_start + i; }))
                    return report();
            }
        }
    }
}

DocumentScanner* make_document_scanner(bool markup, DocumentSource* source)
{
    DocumentScanner* scanner = markup
        ? static_cast<DocumentScanner*>(new (std::nothrow) MarkupScanner())
        : new (std::nothrow) PlainScanner();
    if (scanner)
        scanner->attach(source);
    return scanner;
}

} // namespace quil
