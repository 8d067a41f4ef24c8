// Date texts written into a text with a picture in the user's locale (the
// test sets en_US).
#include "core/time/date_text.h"

#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include "testsupport/scoped_env.h"

using namespace quil;
using namespace quil::test;

TEST(DateText, DateTexts)
{
    const ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    struct Case {
        const char16_t* picture;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"", u"3/7/2026"},
        {u"dd.MM.yy", u"07.03.26"},
        {u"dddd, MMMM d, yyyy", u"Saturday, March 7, 2026"},
        {u"ddd MMM", u"Sat Mar"},
        {u"'day' d 'o''clock'", u"day 7 o'clock"},
    };
    for (const Case& c : cases) {
        String s;
        EXPECT_FALSE(set_date_text(s, String(c.picture), 2026, 3, 7));
        EXPECT_EQ(units_of(s), c.expected);
    }
    String s;
    EXPECT_TRUE(set_date_text(s, String(), 2026, 2, 30)); // true on failure
    EXPECT_FALSE(set_short_date_text(s));
    EXPECT_GE(s.byte_length(), 16u); // "M/d/yyyy" is at least 8 characters
}
