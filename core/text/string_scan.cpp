// Scanning a String with its own cursor: blanks, words, numbers, names,
// quoted and balanced texts, markup stripping and wildcard matching.
//
// Every token scanner starts at the cursor, skips blanks, selects the token
// as the range and puts cursor and char width back, so a caller can try
// several scanners at one position and moves on with cursor_to_range_end.
#include "core/text/text_scanner.h"

#include <algorithm>

namespace quil {

namespace {

// A walk over a text's characters from its cursor with a scratch status, so
// the text's own status only learns what the scan decides to report.
struct Walk {
    const String& text;
    uint32_t pos;
    uint8_t width;
    uint32_t ch = 0;
    ErrorState status;

    explicit Walk(const String& s)
        : text(s)
        , pos(s.cursor())
        , width(s.char_width())
    {
        ch = pos == NO_POSITION ? text.next_char(nullptr, pos, width, status)
                                : text.char_at(pos, width, status);
    }
    bool at_end() const { return status.condition() == COND_END_OF_TEXT; }
    // Byte offset of the current character (the text's length at the end).
    uint32_t here() const
    {
        return at_end() ? text.byte_length() : std::min(pos, text.byte_length());
    }
    void next(int32_t* lines = nullptr)
    {
        if (lines && ch == '\n')
            ++*lines;
        ch = text.next_char(nullptr, pos, width, status);
    }
    void skip_blanks(int32_t* lines)
    {
        while (!at_end() && is_blank_char(ch))
            next(lines);
    }
};

bool is_name_start(uint32_t c, bool strict)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!strict && c == ':');
}

bool is_name_char(uint32_t c, bool strict)
{
    return is_name_start(c, strict) || (c >= '0' && c <= '9')
        || (!strict && (c == '-' || c == '.'));
}

bool is_digit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

// Ends a token scan: selects [start, end), puts the cursor back, and applies
// the end-of-text rule (a non-empty token clears error and condition, an
// empty one leaves condition 2).
void finish_token(String& s, const Walk& w, uint32_t start, uint32_t end, uint32_t cursor,
    uint8_t width, bool touch_condition = true)
{
    s.set_range(start, end);
    s.set_cursor(cursor, width);
    if (!w.status.ok())
        s.set_error(w.status.error());
    if (touch_condition && w.at_end()) {
        if (end > start)
            s.status().clear();
        else
            s.set_condition(COND_END_OF_TEXT);
    }
}

// Steps over a quoted text whose opening quote is the current character.
// as_attribute: the quoted text also ends at '>' (which stays current).
// Returns the offset where the quoted text's content ends (the closing quote
// or the '>'), or NO_POSITION when the text ended first.
uint32_t skip_quoted(Walk& w, bool as_attribute, int32_t* lines, uint32_t* content_start = nullptr)
{
    uint32_t quote = w.ch;
    w.next(lines);
    if (content_start)
        *content_start = w.here();
    while (!w.at_end()) {
        if (w.ch == quote) {
            uint32_t end = w.here();
            w.next(lines);
            return end;
        }
        if (as_attribute && w.ch == '>')
            return w.here();
        if (!as_attribute && w.ch == '\\') {
            w.next(lines);
            if (w.at_end())
                break;
        }
        w.next(lines);
    }
    return NO_POSITION;
}

} // namespace

void String::skip_blanks(int32_t* lines)
{
    Walk w(*this);
    w.skip_blanks(lines);
    set_cursor(w.at_end() ? byte_length() : w.pos, w.at_end() ? 0 : w.width);
    if (!w.status.ok())
        set_error(w.status.error());
    if (w.at_end())
        set_condition(COND_END_OF_TEXT);
}

void String::scan_word(int32_t* lines)
{
    Walk w(*this);
    w.skip_blanks(lines);
    uint32_t start = w.here();
    while (!w.at_end() && !is_blank_char(w.ch))
        w.next(lines);
    finish_token(*this, w, start, w.here(), cursor(), char_width());
}

void String::scan_digits()
{
    Walk w(*this);
    w.skip_blanks(nullptr);
    uint32_t start = w.here();
    while (!w.at_end() && is_digit(w.ch))
        w.next();
    finish_token(*this, w, start, w.here(), cursor(), char_width());
}

void String::scan_signed_digits()
{
    Walk w(*this);
    w.skip_blanks(nullptr);
    uint32_t start = w.here();
    if (!w.at_end() && (w.ch == '+' || w.ch == '-')) {
        w.next();
        w.skip_blanks(nullptr);
    }
    while (!w.at_end() && is_digit(w.ch))
        w.next();
    finish_token(*this, w, start, w.here(), cursor(), char_width());
}

void String::scan_name(bool strict)
{
    Walk w(*this);
    w.skip_blanks(nullptr);
    uint32_t start = w.here();
    if (!w.at_end() && is_name_start(w.ch, strict)) {
        w.next();
        while (!w.at_end() && is_name_char(w.ch, strict))
            w.next();
    }
    finish_token(*this, w, start, w.here(), cursor(), char_width());
}

void String::scan_quoted(int32_t* lines)
{
    Walk w(*this);
    w.skip_blanks(lines);
    if (w.at_end() || (w.ch != '"' && w.ch != '\'')) {
        // Not a quoted text: the range stays; only the end is reported.
        if (w.at_end())
            set_condition(COND_END_OF_TEXT);
        return;
    }
    uint32_t start = 0;
    uint32_t end = skip_quoted(w, false, lines, &start);
    if (end == NO_POSITION) {
        uint32_t at = byte_length();
        finish_token(*this, w, at, at, cursor(), char_width());
        return;
    }
    finish_token(*this, w, std::min(start, end), end, cursor(), char_width());
}

void String::scan_attribute_value(int32_t* lines)
{
    Walk w(*this);
    w.skip_blanks(lines);
    uint32_t start = w.here();
    uint32_t end;
    if (!w.at_end() && (w.ch == '"' || w.ch == '\'')) {
        end = skip_quoted(w, true, lines, &start);
        if (end == NO_POSITION)
            start = end = byte_length();
    } else {
        while (!w.at_end() && !is_blank_char(w.ch) && w.ch != '>')
            w.next(lines);
        end = w.here();
    }
    finish_token(*this, w, std::min(start, end), end, cursor(), char_width(), false);
}

namespace {

// The body of scan_balanced and scan_balanced_quoted; quote_mode -1 means
// quotes are ordinary characters. Returns true on failure.
bool scan_nested(
    String& s, uint32_t open, uint32_t close, int quote_mode, bool stop_at_open, int32_t* lines)
{
    Walk w(s);
    w.skip_blanks(lines);
    uint32_t start = w.here();
    uint32_t previous = start; // offset of the character before the current one
    uint32_t depth = 1;
    bool failed = false;
    uint32_t stop = 0;
    for (;;) {
        if (w.at_end()) {
            failed = true;
            stop = w.here();
            break;
        }
        uint32_t c = w.ch;
        if (c == close) {
            if (--depth == 0) {
                stop = w.here();
                break;
            }
        } else if (c == open) {
            if (stop_at_open) {
                failed = true;
                stop = previous;
                break;
            }
            ++depth;
        } else if (quote_mode >= 0 && (c == '"' || c == '\'')) {
            previous = w.here();
            if (skip_quoted(w, quote_mode == 1, lines) == NO_POSITION) {
                failed = true;
                stop = w.here();
                break;
            }
            continue;
        }
        previous = w.here();
        w.next(lines);
    }
    if (failed)
        finish_token(s, w, stop, stop, s.cursor(), s.char_width());
    else
        finish_token(s, w, start, stop, s.cursor(), s.char_width());
    return failed;
}

} // namespace

int String::scan_balanced(uint32_t open, uint32_t close, bool stop_at_open, int32_t* lines)
{
    return scan_nested(*this, open, close, -1, stop_at_open, lines) ? 1 : 0;
}

bool String::scan_balanced_quoted(
    uint32_t open, uint32_t close, int quote_mode, bool stop_at_open, int32_t* lines)
{
    return scan_nested(*this, open, close, quote_mode == 1 ? 1 : 0, stop_at_open, lines);
}

// ---- TextScanner ----

void TextScanner::swap_range_and_mark()
{
    uint32_t start = range_start();
    uint32_t end = range_end();
    set_range(mark_start_pos(), mark_end_pos());
    set_marks(start, end);
}

void TextScanner::strip_markup(String& out)
{
    out.set_raw(nullptr, 0, unit_kind(), code_page());
    uint32_t start = range_start();
    uint32_t end = std::min(range_end(), byte_length());
    set_cursor(start, 0);
    clear_condition();
    mark_start();

    enum State { TEXT, TAG_OPEN, DECLARATION, DECLARATION_DASH, TAG, COMMENT };
    State state = TEXT;
    uint32_t dashes = 0;
    Walk w(*this);
    auto flush = [&](uint32_t upto) {
        uint32_t from = mark_start_pos();
        if (upto > from)
            out.append_raw(data() + from, upto - from);
    };
    while (!w.at_end() && w.pos < end) {
        uint32_t c = w.ch;
        uint32_t here = w.pos;
        w.next();
        uint32_t after = w.at_end() ? byte_length() : w.pos;
        bool closed = false;
        switch (state) {
        case TEXT:
            if (c == '<') {
                flush(here);
                state = TAG_OPEN;
            }
            break;
        case TAG_OPEN:
            if (c == '!')
                state = DECLARATION;
            else if (c == '>')
                closed = true;
            else
                state = TAG;
            break;
        case DECLARATION:
            if (c == '-')
                state = DECLARATION_DASH;
            else if (c == '>')
                closed = true;
            else
                state = TAG;
            break;
        case DECLARATION_DASH:
            if (c == '-') {
                state = COMMENT;
                dashes = 0;
            } else if (c == '>') {
                closed = true;
            } else {
                state = TAG;
            }
            break;
        case TAG:
            closed = c == '>';
            break;
        case COMMENT:
            if (c == '-')
                ++dashes;
            else if (c == '>' && dashes >= 2)
                closed = true;
            else
                dashes = 0;
            break;
        }
        if (closed) {
            state = TEXT;
            set_marks(after, mark_end_pos());
        }
    }
    if (state == TEXT)
        flush(std::min(w.at_end() ? byte_length() : w.pos, end));
    out.select_all();
    out.set_cursor(NO_POSITION, 1);
    if (out.is_empty()) {
        set_range(start, start);
        set_cursor(start, 0);
    } else {
        set_cursor(w.at_end() ? byte_length() : std::min(w.pos, end), 0);
    }
    if (!w.status.ok())
        set_error(w.status.error());
    clear_condition();
}

// ---- wildcard matching ----

WildcardState WildcardStateStack::pop()
{
    if (is_empty()) {
        set_condition(COND_STACK_EMPTY);
        return at(0); // the scratch slot
    }
    uint32_t last = count() - 1;
    WildcardState state = at(last);
    remove(last);
    return state;
}

namespace {

// A character position of a text or pattern walk.
struct CharPos {
    uint32_t pos = NO_POSITION;
    uint8_t width = 0;
    uint32_t ch = 0;
    bool end = false;
};

CharPos step(const String& s, CharPos p, uint32_t limit)
{
    ErrorState scratch;
    p.ch = s.next_char(nullptr, p.pos, p.width, scratch);
    p.end = scratch.condition() == COND_END_OF_TEXT || !scratch.ok() || p.pos >= limit;
    return p;
}

CharPos first_at(const String& s, uint32_t pos, uint8_t width, uint32_t limit)
{
    CharPos p;
    ErrorState scratch;
    if (pos == NO_POSITION) {
        p.pos = NO_POSITION;
        p.width = width;
        return step(s, p, limit);
    }
    p.pos = pos;
    p.width = width;
    p.ch = s.char_at(pos, width, scratch);
    p.end = scratch.condition() == COND_END_OF_TEXT || !scratch.ok() || pos >= limit;
    return p;
}

uint32_t byte_at(const String& s, const CharPos& p)
{
    return p.end ? s.byte_length() : p.pos;
}

} // namespace

uint32_t String::match_wildcard(const String& pattern, bool exact_case)
{
    if (!ok() || !pattern.ok())
        return 0;
    const uint32_t text_end = byte_length();
    const uint32_t pattern_end = std::min(pattern.range_end(), pattern.byte_length());
    CharPos text_first = first_at(*this, cursor(), char_width(), text_end);
    CharPos pattern_first = first_at(pattern, pattern.range_start(), 0, pattern_end);
    if (pattern.range_start() >= pattern_end)
        pattern_first.end = true;
    if (text_first.end || pattern_first.end) {
        set_range(0, 0);
        return 0;
    }
    auto folded = [exact_case](uint32_t c) { return exact_case ? c : ascii_lower(c); };

    WildcardStateStack choices;
    bool matched = false;
    uint32_t match_start = 0;
    uint32_t match_end = 0;
    uint32_t result = 0;
    // Leftmost match: try each start position in turn.
    for (CharPos start = text_first; !matched && !start.end; start = step(*this, start, text_end)) {
        choices.reset(5);
        CharPos t = start;
        CharPos p = pattern_first;
        uint32_t hash_char = 0;
        bool star_seen = false;
        for (;;) {
            if (p.end) {
                matched = true;
                match_start = start.pos;
                match_end = byte_at(*this, t);
                result = hash_char;
                break;
            }
            bool ok_step = false;
            uint32_t pc = p.ch;
            if (pc == '*') {
                // Runs of stars are one star; a final star takes the rest of the text.
                CharPos q = p;
                while (!q.end && q.ch == '*')
                    q = step(pattern, q, pattern_end);
                if (q.end) {
                    matched = true;
                    match_start = start.pos;
                    match_end = text_end;
                    result = hash_char;
                    break;
                }
                // An earlier star need never take more characters once a
                // later star is reached: placing each fixed stretch of the
                // pattern as early as possible is the best chance for the
                // rest (the end is not anchored). So only this choice stays,
                // which keeps matching linear per start instead of exponential.
                choices.reset(5);
                star_seen = true;
                WildcardState choice;
                choice.text_pos = t.pos;
                choice.text_width = t.width;
                choice.pattern_pos = q.pos;
                choice.pattern_width = q.width;
                choice.star_active = 1;
                choice.started = 1;
                choice.match_start = start.pos;
                choice.hash_char = hash_char;
                choice.text_exhausted = t.end ? 1 : 0;
                choices.push(choice);
                p = q;
                continue;
            }
            if (!t.end) {
                if (pc == '?' || pc == '#') {
                    if (pc == '#')
                        hash_char = t.ch;
                    ok_step = true;
                } else {
                    if (pc == '\\') {
                        CharPos lit = step(pattern, p, pattern_end);
                        if (!lit.end) {
                            p = lit;
                            pc = p.ch;
                        }
                    }
                    ok_step = folded(pc) == folded(t.ch);
                }
            }
            if (ok_step) {
                t = step(*this, t, text_end);
                p = step(pattern, p, pattern_end);
                continue;
            }
            // Mismatch: let the most recent star take one more character.
            bool resumed = false;
            while (!choices.is_empty()) {
                WildcardState choice = choices.pop();
                if (choice.text_exhausted)
                    continue;
                CharPos grown;
                grown.pos = choice.text_pos;
                grown.width = choice.text_width;
                grown = step(*this, grown, text_end);
                choice.text_pos = grown.pos;
                choice.text_width = grown.width;
                choice.text_exhausted = grown.end ? 1 : 0;
                choices.push(choice);
                t = grown;
                p = first_at(pattern, choice.pattern_pos, choice.pattern_width, pattern_end);
                hash_char = choice.hash_char;
                resumed = true;
                break;
            }
            if (!resumed)
                break;
        }
        if (!choices.ok())
            set_error(choices.error());
        // Past a star, a later start has less text for the same rest: no match.
        if (!matched && star_seen)
            break;
    }
    if (matched && match_end > match_start) {
        set_range(match_start, match_end);
        if (condition() == COND_END_OF_TEXT)
            clear_condition();
        return result;
    }
    if (matched) {
        set_range(match_start, match_end);
        return result;
    }
    uint32_t at = cursor() == NO_POSITION ? 0 : cursor();
    set_range(at, at);
    return 0;
}

} // namespace quil
