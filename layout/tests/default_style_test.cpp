// The view's initial style as the page formatter takes it: a book that sets
// its own text size replaces the view's size, and the pages are laid out in
// that size.
#include "bookfile/document_source.h"
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/tests/memory_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quil::test {
namespace {

// A markup book whose source asks for a text size of its own.
struct SizedSource : MemorySource {
    SourceStyle style;
    SizedSource(std::u16string text, int32_t delta)
        : MemorySource(std::move(text))
    {
        style.font_size_delta = delta;
    }
    const SourceStyle* default_style() override { return &style; }
};

std::u16string many_words()
{
    std::u16string markup = u"<html><body><p>";
    for (int i = 0; i < 400; ++i)
        markup += u"word ";
    return markup + u"</p></body></html>";
}

// A formatter over the source, its view style of the given size step,
// started, on its second page.
struct SizedView {
    HtmlContentDocument document;
    FixedMeasuring measuring;
    PageFormatter formatter;

    SizedView(SizedSource& source, int8_t view_size)
    {
        document.attach(&source, 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(&measuring);
        formatter.set_view_rect({0, 0, 400, 200});
        LayoutStyle style = StyleContext().initial;
        style.text.font.size = view_size;
        formatter.set_default_style(style, 16);
    }
    int64_t second_page()
    {
        if (!formatter.start())
            return -1;
        formatter.relayout();
        return formatter.move(MOVE_NEXT) ? formatter.current_page_offset() : -1;
    }
};

TEST(DefaultStyle, TheBooksTextSizeReplacesTheViews)
{
    struct Case {
        const char* label;
        int32_t delta;
        int8_t view_size;
        int8_t expected;
    } cases[] = {
        {"no size of its own keeps the view's", 0, 3, 3},
        {"a larger size", 6, 0, 6},
        {"a smaller size", -3, 3, -3},
        {"past the step range stops at its end", 1000, 0, int8_t(SIZE_STEP_MAX)},
    };
    for (const Case& c : cases) {
        SizedSource source(many_words(), c.delta);
        SizedView view(source, c.view_size);
        EXPECT_EQ(view.formatter.style_context().initial.text.font.size, c.expected) << c.label;
        EXPECT_EQ(
            view.formatter.default_font_size(), std::min(std::abs(16 + c.expected), SIZE_STEP_MAX))
            << c.label;
        // The pages are those of a view of that size.
        SizedSource plain_source(many_words(), 0);
        SizedView plain(plain_source, c.expected);
        const int64_t second = view.second_page();
        EXPECT_GT(second, 0) << c.label;
        EXPECT_EQ(second, plain.second_page()) << c.label;
    }
}

} // namespace
} // namespace quil::test
