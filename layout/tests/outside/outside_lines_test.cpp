// The outside checks of the line layout. Their references first: the
// break opportunities of libunibreak, and the plain texts turned into
// pages that the content document reads word for word.
#include "layout/tests/memory_source.h"
#include "layout/tests/outside/break_oracle.h"
#include "layout/tests/outside/content_words.h"
#include "layout/tests/outside/outside_sets.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace quil
