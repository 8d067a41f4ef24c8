// The outside checks of the line layout, with the real fonts: the pages of
// Debian's HTML manuals and long plain texts (licence texts, man pages)
// laid into columns of 200, 400 and 800 pixels lose no text, keep every
// line inside its column unless it is a single unit, and break only where
// the Unicode line breaking algorithm allows (libunibreak); the test prints
// how many allowed breaks the layout's own rules decline. Their references
// are checked first: the break opportunities of libunibreak, and the plain
// texts turned into pages that the content document reads word for word.
#include "layout/tests/memory_source.h"
#include "layout/tests/outside/break_oracle.h"
#include "layout/tests/outside/content_words.h"
#include "layout/tests/outside/line_checks.h"
#include "layout/tests/outside/outside_sets.h"
#include "layout/tools/column_input.h"
#include "layout/tools/column_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::BreakAfter;

std::u16string utf16_of_ascii(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

TEST(BreakOracle, AllowsBreaksAfterSpacesAndDashesNotInsideWordsOrBeforeClosingMarks)
{
    struct Case {
        std::u16string text;
        std::vector<size_t> allowed; // units after which a line may end (the last one aside)
    } cases[] = {
        {u"one two", {3}}, {u"well-known fact", {4, 10}}, {u"(see this) now.", {4, 10}},
        {u"end. \u00AB mot \u00BB next", {4, 6, 10, 12}}, {u"a\u200Bb", {1}},
        {u"\U0001F600 x", {2}}, // a surrogate pair answers on its second unit
    };
    for (const Case& c : cases) {
        std::vector<BreakAfter> breaks = test::uax14_breaks(c.text);
        ASSERT_EQ(breaks.size(), c.text.size());
        std::vector<size_t> allowed;
        for (size_t i = 0; i + 1 < breaks.size(); ++i)
            if (breaks[i] != BreakAfter::NONE)
                allowed.push_back(i);
        EXPECT_EQ(allowed, c.allowed) << std::string(c.text.begin(), c.text.end());
    }
    EXPECT_TRUE(test::uax14_breaks(u"").empty());
}

TEST(OutsideTexts, TheLicenceTextsAndManPagesAreThere)
{
    std::vector<test::PlainText> texts = test::plain_texts(100, 20);
    size_t licences = 0;
    size_t man_pages = 0;
    for (const test::PlainText& t : texts) {
        EXPECT_FALSE(t.text.empty()) << t.name;
        licences += t.name.find("common-licenses") != std::string::npos;
        man_pages += t.name.find("/man/") != std::string::npos;
    }
    EXPECT_GE(licences, 10u); // base-files
    EXPECT_EQ(man_pages, 20u); // from the packages that scripts/install-deps.sh installs
}

TEST(OutsideTexts, APlainTextPageHoldsTheTextsWordsOnly)
{
    const std::string text = "Terms <and> conditions &amp; more\n\n\n  indented\tline\n"
                             "a < b && c > d\n \nlast";
    std::string page = test::html_of_plain_text(text);
    test::MemorySource source(utf16_of_ascii(page));
    EXPECT_EQ(test::content_words(source), utf16_of_ascii(test::fold_white_space(text)));
}

// ---- the layout over the outside sets ----------------------------------------------

const int32_t COLUMN_WIDTHS[] = {200, 400, 800};
constexpr int32_t COLUMN_HEIGHT = 1080;
constexpr uint32_t MAX_COLUMNS = 200000;

// Every n-th page, so that the check stays quick under the sanitizers
// while it still meets pages of every kind in the two manuals.
constexpr size_t PAGE_STEP = 8;
// Man pages: every n-th of sections 1 and 8, at most this many.
constexpr size_t MAN_PAGE_STEP = 400;
constexpr size_t MAN_PAGES = 40;

struct Totals {
    size_t documents = 0, lines = 0, breaks = 0, splits = 0, wide_units = 0, declined = 0;
    size_t rules_over_reference = 0, closing_fallbacks = 0, below_column = 0;
    std::map<std::string, size_t> declined_after;
    size_t failures = 0;

    void add(const std::string& name, int32_t width, const test::LineCheck& check)
    {
        lines += check.lines;
        breaks += check.wrapped_breaks;
        splits += check.word_splits;
        wide_units += check.wide_units;
        rules_over_reference += check.rules_over_reference;
        closing_fallbacks += check.closing_fallbacks;
        below_column += check.below_column;
        declined += check.declined;
        for (const auto& [after, n] : check.declined_after)
            declined_after[after] += n;
        if (check.problems.empty() || failures >= 10)
            return;
        ++failures;
        std::string all;
        for (const std::string& p : check.problems)
            all += "\n  " + p;
        ADD_FAILURE() << name << " at " << width << " px:" << all;
    }
    void print(const char* what) const
    {
        std::cout << what << ": " << documents << " documents, " << lines << " lines, " << breaks
                  << " wrapped breaks checked (" << rules_over_reference
                  << " where the layout's tables allow what the reference does not, "
                  << closing_fallbacks
                  << " before closing punctuation with no allowed break before them on the line), "
                  << splits << " words split, " << wide_units
                  << " single units wider than their line, " << below_column
                  << " lines below the column (table rows taller than it); " << declined
                  << " breaks the reference allows are declined by the layout's rules";
        std::vector<std::pair<size_t, std::string>> most;
        for (const auto& [after, n] : declined_after)
            most.push_back({n, after});
        std::sort(most.rbegin(), most.rend());
        for (size_t i = 0; i < most.size() && i < 8; ++i)
            std::cout << (i ? ", " : " (after ") << "\"" << most[i].second << "\" "
                      << most[i].first;
        std::cout << (most.empty() ? "" : ")") << "\n";
    }
};

void check_document(
    Totals& totals, TextMeasure& measure, const std::string& name, DocumentSource& source)
{
    ++totals.documents;
    const std::u16string words = test::content_words(source);
    for (int32_t width : COLUMN_WIDTHS) {
        std::vector<ColumnLine> lines;
        uint32_t columns = 0;
        std::string error;
        if (!lay_out_column(
                source, measure, width, COLUMN_HEIGHT, MAX_COLUMNS, lines, columns, error)) {
            ADD_FAILURE() << name << " at " << width << " px: " << error;
            ++totals.failures;
            continue;
        }
        totals.add(name, width, test::check_lines(lines, words, width, COLUMN_HEIGHT));
    }
}

TEST(OutsideLines, ThePagesOfTheManualsLoseNoTextAndBreakWhereAllowed)
{
    ColumnMeasure fonts(false);
    ASSERT_NE(fonts.measure(), nullptr);
    std::vector<std::string> pages = test::outside_pages();
    ASSERT_FALSE(pages.empty());
    Totals totals;
    for (size_t p = 0; p < pages.size() && totals.failures < 10; p += PAGE_STEP) {
        ColumnInput input;
        std::string error;
        ASSERT_TRUE(input.open(pages[p], error)) << error;
        check_document(totals, *fonts.measure(), pages[p], *input.source());
    }
    totals.print("manual pages");
    EXPECT_GT(totals.breaks, 10000u);
}

TEST(OutsideLines, LongPlainTextsLoseNoTextAndBreakWhereAllowed)
{
    ColumnMeasure fonts(false);
    ASSERT_NE(fonts.measure(), nullptr);
    Totals totals;
    for (const test::PlainText& text : test::plain_texts(MAN_PAGE_STEP, MAN_PAGES)) {
        if (totals.failures >= 10)
            break;
        test::MemorySource source(test::utf16_of_utf8(test::html_of_plain_text(text.text)));
        check_document(totals, *fonts.measure(), text.name, source);
    }
    totals.print("plain texts");
    EXPECT_GT(totals.breaks, 10000u);
}

} // namespace
} // namespace quil
