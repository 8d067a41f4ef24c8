// The checks of laid-out lines against their references: no text lost (the
// lines' texts joined give the content document's words, each character
// once, apart from hyphens the layout adds and spaces it absorbs at line
// ends), no line wider than its column unless it is a single unit, and
// every break the layout makes allowed by the Unicode line breaking
// algorithm (libunibreak), with a count of the allowed breaks it declines.
#pragma once

#include "layout/tools/column_lines.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quil::test {

struct LineCheck {
    size_t lines = 0;
    size_t wrapped_breaks = 0; // breaks checked against the reference
    size_t word_splits = 0; // wrapped lines that end inside a word
    size_t rules_over_reference = 0; // breaks the layout's tables allow and the reference does not
    size_t closing_fallbacks = 0; // before closing punctuation, with no allowed break to go back to
    size_t wide_units = 0;
    size_t below_column = 0; // lines whose top lies below the column (rows taller than it) //
                             // single units wider than their line
    size_t declined = 0; // breaks the reference allows and the layout does not offer
    std::map<std::string, size_t> declined_after; // by the character before the break
    std::vector<std::string> problems; // the first few
};

// Checks the lines of a column width against the document's words.
LineCheck check_lines(const std::vector<ColumnLine>& lines, const std::u16string& words,
    int32_t column_width, int32_t column_height);

} // namespace quil::test
