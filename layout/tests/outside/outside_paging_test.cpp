// The outside checks of the page formatter, with the real fonts: a spread
// sample of the pages of Debian's HTML manuals (every page with
// QUIL_OUTSIDE_ALL_PAGES=1) and long plain texts paged forward from the
// first page to the last, then backward to the first: both ways give the
// same page starts, and the pages' texts joined are the document's words
// (no line lost or shown twice across a page boundary). A formatter that
// restores a saved page in the middle pages on to the same breaks and back
// to the first page.
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/outside/content_words.h"
#include "layout/tests/outside/outside_sets.h"
#include "layout/tools/column_input.h"
#include "layout/tools/column_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

constexpr Rect VIEW = {0, 0, 640, 480};
// A book of more pages than the record cache holds is walked back in
// pieces; the checks stop a document at this many pages.
constexpr size_t MAX_PAGES = 400;

// The fonts' measure, already in its drawing pass.
class ColumnMeasuring : public MeasuringWidget {
public:
    explicit ColumnMeasuring(TextMeasure& measure)
        : m_measure(measure)
    {
    }
    TextMeasure* begin_measure() override { return &m_measure; }
    void end_measure() override { }

private:
    TextMeasure& m_measure;
};

struct Formatter {
    HtmlContentDocument document;
    ColumnMeasuring measuring;
    PageFormatter formatter;

    Formatter(DocumentSource& source, TextMeasure& measure)
        : measuring(measure)
    {
        document.set_inline_tables_only(false);
        document.attach(&source, 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(&measuring);
        formatter.set_view_rect(VIEW);
        formatter.set_margins(12, 12, 12, 12, true);
        formatter.set_default_style(StyleContext().initial, COLUMN_TEXT_SIZE);
    }
    bool start()
    {
        bool ok = formatter.start();
        formatter.relayout();
        return ok;
    }
    uint32_t current() { return uint32_t(formatter.current_page_offset()); }
    // The characters of the current page's text runs, white space left out.
    bool page_text(std::u16string& out)
    {
        return test::current_page_characters(
            formatter, [](char16_t c) { return c != u' ' && c != u'\u00A0'; }, out);
    }
};

struct Paging {
    std::vector<uint32_t> starts;
    std::vector<std::u16string> texts;
    bool ok = true;
};

Paging page_through(Formatter& f, int move, size_t max_pages)
{
    Paging p;
    for (size_t n = 0; n < max_pages; ++n) {
        std::u16string text;
        if (!f.page_text(text)) {
            p.ok = false;
            break;
        }
        p.starts.push_back(f.current());
        p.texts.push_back(std::move(text));
        if (!f.formatter.can_move(move))
            break;
        if (!f.formatter.move(move)) {
            p.ok = false;
            break;
        }
    }
    if (move < 0) {
        std::reverse(p.starts.begin(), p.starts.end());
        std::reverse(p.texts.begin(), p.texts.end());
    }
    return p;
}

std::u16string joined(const std::vector<std::u16string>& texts)
{
    std::u16string all;
    for (const std::u16string& t : texts)
        all += t;
    return all;
}

std::u16string without_spaces(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text)
        if (c != u' ' && c != u'\u00A0')
            out += c;
    return out;
}

// What went wrong with a document; empty when nothing did.
std::string check_document(DocumentSource& source, TextMeasure& measure)
{
    Formatter f(source, measure);
    if (!f.start())
        return "does not start";
    Paging forward = page_through(f, MOVE_NEXT, MAX_PAGES);
    if (!forward.ok)
        return "paging forward failed at page " + std::to_string(forward.starts.size() + 1);
    const bool whole = forward.starts.size() < MAX_PAGES;
    if (whole && joined(forward.texts) != without_spaces(test::content_words(source)))
        return "the pages' texts are not the document's words";
    if (!whole)
        return "";
    Paging backward = page_through(f, MOVE_PREVIOUS, MAX_PAGES);
    if (!backward.ok)
        return "paging backward failed";
    if (backward.starts != forward.starts)
        return "backward paging found other page starts (" + std::to_string(backward.starts.size())
            + " pages, forward " + std::to_string(forward.starts.size()) + ")";
    if (backward.texts != forward.texts)
        return "backward paging shows other texts";
    if (forward.starts.size() < 3)
        return "";
    // A saved page in the middle, restored by another formatter.
    size_t middle = forward.starts.size() / 2;
    if (!f.formatter.go_to_page(1))
        return "go_to_page(1) failed";
    for (size_t i = 0; i < middle; ++i)
        if (!f.formatter.move(MOVE_NEXT))
            return "paging to the middle failed";
    PagePosition saved;
    ByteStream block;
    if (!f.formatter.save_position(saved, block))
        return "save_position failed";
    Formatter again(source, measure);
    if (!again.start())
        return "the second formatter does not start";
    block.set_cursor(0);
    if (!again.formatter.restore_position(saved, &block)
        || again.current() != forward.starts[middle])
        return "the saved page is not restored";
    Paging on = page_through(again, MOVE_NEXT, MAX_PAGES);
    std::vector<uint32_t> tail(
        forward.starts.begin() + std::ptrdiff_t(middle), forward.starts.end());
    if (!on.ok || on.starts != tail) {
        size_t at = 0;
        while (at < on.starts.size() && at < tail.size() && on.starts[at] == tail[at])
            ++at;
        return "after the jump to " + std::to_string(tail[0])
            + ", paging forward found other page starts from page "
            + std::to_string(middle + at + 1) + ": "
            + (at < on.starts.size() ? std::to_string(on.starts[at]) : "none") + " for "
            + (at < tail.size() ? std::to_string(tail[at]) : "none");
    }
    Paging back = page_through(again, MOVE_PREVIOUS, MAX_PAGES);
    if (!back.ok || back.starts != forward.starts)
        return "after the jump, paging backward found other page starts";
    return "";
}

TEST(OutsidePaging, ThePagesOfTheManualsPageBothWaysAlike)
{
    ColumnMeasure fonts(false);
    ASSERT_NE(fonts.measure(), nullptr);
    std::vector<std::string> pages = test::sampled_outside_pages();
    ASSERT_FALSE(pages.empty());
    size_t failures = 0, checked = 0;
    for (const std::string& path : pages) {
        ColumnInput input;
        std::string error;
        ASSERT_TRUE(input.open(path, error)) << error;
        std::string problem = check_document(*input.source(), *fonts.measure());
        ++checked;
        if (!problem.empty()) {
            ADD_FAILURE() << path << ": " << problem;
            if (++failures >= 5)
                break;
        }
    }
    EXPECT_GT(checked, 0u);
}

TEST(OutsidePaging, LongPlainTextsPageBothWaysAlike)
{
    ColumnMeasure fonts(false);
    ASSERT_NE(fonts.measure(), nullptr);
    std::vector<test::PlainText> texts = test::plain_texts(400, 4);
    ASSERT_FALSE(texts.empty());
    size_t failures = 0;
    for (const test::PlainText& t : texts) {
        test::MemorySource source(test::utf16_of_utf8(test::html_of_plain_text(t.text)));
        std::string problem = check_document(source, *fonts.measure());
        if (!problem.empty()) {
            ADD_FAILURE() << t.name << ": " << problem;
            if (++failures >= 5)
                break;
        }
    }
}

} // namespace
} // namespace quil
