// The lookup popup on a real display with its own pages in WebKit views:
// the top page fills its list of dictionaries from the popup's answers,
// which come later than its calls; a lookup shows the word in the top page
// and the matches in the result page, and choosing one shows its entry.
#include "browser/tests/frame_fixture.h"
#include "core/text/text_boundary.h"
#include "database/book_index_tables.h"
#include "platform/web/webkit/web_view_webkit.h"
#include "readerctl/lookup_popup.h"
#include "readerctl/tests/lookup_shelf_fixture.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/display_wait.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::lookup_dictionary;
using test::pump_until;
using test::wide_path;

class LookupPopupOnDisplay : public test::DisplaySuite<800, 600> {
protected:
    static void SetUpTestSuite()
    {
        DisplaySuite::SetUpTestSuite();
        install_book_index_tables();
    }
    void SetUp() override
    {
        DisplaySuite::SetUp();
        if (HasFatalFailure())
            return;
        platform::set_web_view_factory(platform::webkit_web_views());
        view.shelf.list.push_back(
            {wide_path(folder.write("a.prc", lookup_dictionary("Alpha"))), 9, 9});
        view.shelf.list.push_back(
            {wide_path(folder.write("c.prc", lookup_dictionary("Gamma", 4))), 12, 9});
    }
    void TearDown() override { platform::set_web_view_factory(nullptr); }

    // A page function's answer as text; nullopt when it could not be called.
    std::optional<std::u16string> ask(BrowserHost& page, const char16_t* function)
    {
        bool done = false, called = false;
        String text;
        if (!page.run_script_function(string_of(function), {}, [&](bool ok, const String& t) {
                done = true;
                called = ok;
                text = t;
            }))
            return std::nullopt;
        EXPECT_TRUE(pump_until("the page's answer", [&] { return done; }));
        return called ? std::optional<std::u16string>(utf16_of(text)) : std::nullopt;
    }
    // Waits until the page's own work is done (its ready() says so).
    bool ready(BrowserHost& page)
    {
        return pump_until("the page ready", [&] {
            std::optional<std::u16string> answer
                = page.document() ? ask(page, u"ready") : std::nullopt;
            return answer == std::optional<std::u16string>(u"true");
        });
    }

    test::BookFolder folder;
    test::ShelfView view;
    LookupWindow popup {view, u"" QUIL_RESOURCES_DIR};
};

TEST_F(LookupPopupOnDisplay, ThePagesTalkToThePopupThroughLaterAnswers)
{
    ASSERT_FALSE(popup.create(nullptr));
    ASSERT_TRUE(popup.activate(false));
    LookupTopPage& top = *popup.top_page();
    LookupResultPage& result = *popup.result_page();
    ASSERT_TRUE(ready(top));
    EXPECT_EQ(ask(top, u"dictionaries"), u"\"All dictionaries|Alpha|Gamma\"");

    EXPECT_TRUE(popup.look_up(SharedWString(u"bank")));
    ASSERT_TRUE(pump_until("the word in the top page",
        [&] { return ask(top, u"word") == std::optional<std::u16string>(u"\"bank\""); }));
    ASSERT_TRUE(ready(result));
    const std::optional<std::u16string> lines = ask(result, u"shown");
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->rfind(u"\"Alpha|bank", 0), 0u) << std::string(lines->begin(), lines->end());
    EXPECT_NE(lines->find(u"bank (verb)"), std::u16string::npos);
    EXPECT_NE(lines->find(u"|Gamma|bank"), std::u16string::npos);

    // Choosing the first match shows it in the reader view.
    bool chosen = false;
    ASSERT_TRUE(result.run_script_function(
        string_of(u"choose"), {string_of(u"0")}, [&](bool ok, const String&) { chosen = ok; }));
    ASSERT_TRUE(pump_until("the entry shown", [&] { return !view.shown.empty(); }));
    EXPECT_TRUE(chosen);
    EXPECT_NE(view.shown[0].first.find(u"a.prc"), std::u16string::npos);
    EXPECT_TRUE(view.visible);
}

} // namespace
} // namespace quil
