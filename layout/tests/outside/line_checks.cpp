// The line checks, on the lines' own texts and widths.
#include "layout/tests/outside/line_checks.h"

#include "layout/tests/outside/break_oracle.h"
#include "layout/tests/utf8_text.h"

namespace quil::test {

namespace {

constexpr char16_t ZERO_WIDTH_SPACE = 0x200B;
constexpr char16_t OBJECT_REPLACEMENT = 0xFFFC;
constexpr size_t MAX_PROBLEMS = 8;

void problem(LineCheck& check, std::string text)
{
    if (check.problems.size() < MAX_PROBLEMS)
        check.problems.push_back(std::move(text));
}

std::string around(const std::u16string& text, size_t at)
{
    size_t from = at > 40 ? at - 40 : 0;
    std::u16string piece = text.substr(from, 80);
    for (char16_t& c : piece)
        if (c == ZERO_WIDTH_SPACE)
            c = u'|';
    return "\"" + utf8_of(piece.data(), piece.size()) + "\"";
}

// The text a line shows of the document: its hyphen dropped, zero-width
// opportunities and objects left out, spaces collapsed, none at its start.
// Written through plain pointers: test code is built unoptimised and the
// checks read every character of every line.
std::u16string shown_text(const ColumnLine& line)
{
    const char16_t* const text = line.text.data();
    size_t length = line.text.size();
    if (line.added_hyphen && length > 0 && text[length - 1] == u'-')
        --length;
    std::u16string out(length, u'\0');
    char16_t* const to = out.data();
    size_t n = 0;
    for (size_t k = 0; k < length; ++k) {
        char16_t c = text[k];
        if (c == ZERO_WIDTH_SPACE || c == OBJECT_REPLACEMENT)
            continue;
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f')
            c = u' ';
        if (c == u' ' && (n == 0 || to[n - 1] == u' '))
            continue;
        to[n++] = c;
    }
    out.resize(n);
    return out;
}

// Every character of the words once, in order: a line end may stand for a
// space of the words or for nothing, spaces at line ends are the words'.
void check_text(LineCheck& check, const std::vector<ColumnLine>& lines, const std::u16string& words)
{
    size_t i = 0;
    const char16_t* const w = words.data();
    const size_t count = words.size();
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::u16string text = shown_text(lines[n]);
        const char16_t* const t = text.data();
        const size_t length = text.size();
        if (n > 0 && i < count && w[i] == u' ' && (length == 0 || t[0] != u' '))
            ++i; // the space the line end stands for
        for (size_t k = 0; k < length; ++k) {
            if (t[k] == u' ' && k + 1 == length && (i == count || w[i] != u' '))
                break; // a space absorbed at the line end (the words' own space was dropped)
            if (i < count && w[i] == t[k]) {
                ++i;
                continue;
            }
            problem(check,
                "line " + std::to_string(n) + " (offset " + std::to_string(lines[n].offset)
                    + ") differs from the words at " + std::to_string(i) + ": line "
                    + around(text, k) + ", words " + around(words, i));
            return;
        }
    }
    if (i < words.size())
        problem(
            check, "the words from " + std::to_string(i) + " are on no line: " + around(words, i));
}

void check_widths(LineCheck& check, const std::vector<ColumnLine>& lines, int32_t column_width,
    int32_t column_height)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        const ColumnLine& line = lines[n];
        if (line.box.y >= column_height) {
            // A line of a table row taller than the column; what follows it
            // in the row stands in the flow without a line of its own.
            ++check.below_column;
            continue;
        }
        // A line of a table cell is as wide as its cell, which a table
        // wider than the column takes beyond it.
        bool wide = line.used_width > line.box.width;
        if (!wide)
            continue;
        if (line.inner_breaks == 0) {
            ++check.wide_units;
            continue;
        }
        problem(check,
            "line " + std::to_string(n) + " takes " + std::to_string(line.used_width)
                + " px of a line of " + std::to_string(line.box.width) + " at x "
                + std::to_string(line.box.x) + " in a column of " + std::to_string(column_width)
                + ": " + describe_line(line));
    }
}

bool is_opportunity(char16_t c)
{
    return c == u' ' || c == ZERO_WIDTH_SPACE || c == OBJECT_REPLACEMENT;
}

// A character before which the reference allows no break even after a
// space: closing punctuation and its kin (classes CL, CP, EX, IS and WJ),
// asked of the reference itself. The slash (class SY, which the reference
// keeps on the line before it too) begins a path, not a closing mark.
bool closes(char16_t c)
{
    if (c == u'/')
        return false;
    std::u16string probe = u"a ";
    probe += c;
    probe += u'a';
    return uax14_breaks(probe)[1] == BreakAfter::NONE;
}

// Whether one of the two break opportunities before 'at' on the line that
// starts at 'start' is one the reference allows: the layout goes back to
// one of those when the break at hand is not allowed by its tables.
bool earlier_break_allowed(
    const std::u16string& text, const std::vector<BreakAfter>& breaks, size_t start, size_t at)
{
    int seen = 0;
    for (size_t p = at; p > start + 1 && seen < 2; --p) {
        // p - 1 is the last unit of an opportunity that a word follows.
        if (!is_opportunity(text[p - 1]) || is_opportunity(text[p]))
            continue;
        ++seen;
        if (breaks[p - 1] != BreakAfter::NONE)
            return true;
    }
    return false;
}

bool is_word_char(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
        || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// The wrapped lines' breaks against the reference, over the lines' texts
// joined (hyphens of the layout dropped). The break rules of the layout
// decide where the reference and they differ; the reference catches a
// break inside a word and one before closing punctuation where one of the
// two opportunities before it on the line was allowed (without one the
// line breaks before the word that did not fit, whatever it begins with).
void check_breaks(LineCheck& check, const std::vector<ColumnLine>& lines)
{
    std::u16string text;
    std::vector<size_t> ends; // one past each line's last unit
    for (const ColumnLine& line : lines) {
        text += line.text;
        if (line.added_hyphen && !text.empty() && text.back() == u'-')
            text.pop_back();
        ends.push_back(text.size());
    }
    std::vector<BreakAfter> breaks = uax14_breaks(text);
    for (size_t n = 0; n + 1 < lines.size(); ++n) {
        const size_t end = ends[n];
        if (!(lines[n].box.flags & LINE_WRAPPED) || end == 0 || end >= text.size())
            continue;
        if (lines[n].added_hyphen
            || (!is_opportunity(text[end - 1]) && !is_opportunity(text[end]))) {
            ++check.word_splits; // hyphenation, a split at a dash, or a forced split
            continue;
        }
        ++check.wrapped_breaks;
        if (breaks[end - 1] != BreakAfter::NONE)
            continue;
        // The visible characters on either side of the opportunity.
        size_t before = end;
        while (before > 0 && is_opportunity(text[before - 1]))
            --before;
        size_t after = end;
        while (after < text.size() && is_opportunity(text[after]))
            ++after;
        const bool spaced
            = text.compare(before, after - before, std::u16string(after - before, ZERO_WIDTH_SPACE))
            != 0;
        if (after < text.size() && closes(text[after])) {
            if (!earlier_break_allowed(text, breaks, n == 0 ? 0 : ends[n - 1], before))
                ++check.closing_fallbacks; // nothing on the line to go back to
            else
                problem(check,
                    "line " + std::to_string(n)
                        + " ends before closing punctuation: " + around(text, end));
        } else if (!spaced && before > 0 && after < text.size() && is_word_char(text[before - 1])
            && is_word_char(text[after])) {
            problem(
                check, "line " + std::to_string(n) + " ends inside a word: " + around(text, end));
        } else {
            ++check.rules_over_reference;
        }
    }
    for (size_t k = 0; k + 1 < text.size(); ++k) {
        if (breaks[k] != BreakAfter::ALLOWED || is_opportunity(text[k])
            || is_opportunity(text[k + 1]))
            continue;
        ++check.declined;
        ++check.declined_after[utf8_of(&text[k], 1)];
    }
}

} // namespace

LineCheck check_lines(const std::vector<ColumnLine>& lines, const std::u16string& words,
    int32_t column_width, int32_t column_height)
{
    LineCheck check;
    check.lines = lines.size();
    check_text(check, lines, words);
    check_widths(check, lines, column_width, column_height);
    check_breaks(check, lines);
    return check;
}

} // namespace quil::test
