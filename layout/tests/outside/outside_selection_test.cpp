// The outside check of selection on HTML that nobody here wrote (the pages
// of the outside check set, sampled): on the first page of each, laid out
// with fixed metrics and drawn, a drag from the first word of the page's
// second text line to a word of its last text line selects text that
// equals the same range of offsets cut from the content document's own
// token stream, white space aside (extracted text puts one space between
// blocks where the tokens have tags).
#include "bookfile/text_file_source.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "layout/embedded_items.h"
#include "layout/tests/outside/outside_sets.h"
#include "layout/tests/selection_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil::test {
namespace {

constexpr size_t SAMPLED_PAGES = 6;

std::unique_ptr<DocumentSource> open_page(const std::string& path)
{
    auto file = std::make_unique<Win32File>();
    auto source = std::make_unique<TextFileSource>();
    if (!file->open(path_from_utf8(path), OPEN_READ_SHARED, 0)
        || !source->open(
            std::move(file), CODEPAGE_UTF8, CODEPAGE_UTF16, 0, -1, SharedWString(u"page")))
        return nullptr;
    return source;
}

std::u16string without_blanks(const char16_t* text, size_t n)
{
    std::u16string out;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f' && c != 0xAD)
            out += c;
    }
    return out;
}

// The text tokens of the document that start in [start, end), as layout
// sees them (the content of elements no line shows is skipped).
std::u16string document_range(const std::string& path, uint32_t start, uint32_t end)
{
    std::unique_ptr<DocumentSource> source = open_page(path);
    HtmlContentDocument document;
    document.set_inline_tables_only(false);
    document.attach(source.get(), 0);
    document.seek(0, false);
    std::u16string out;
    for (uint32_t tokens = 0;; ++tokens) {
        uint32_t at = 0;
        if (!document.current_offset(at) || at >= end)
            break;
        const int32_t kind = document.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_TEXT && at >= start && !document.in_hidden_text()) {
            const SharedWString& t = document.token_text();
            out += without_blanks(t.chars(), t.length());
        } else if (kind == CONTENT_TAG) {
            bool end_tag = false, empty = false;
            const uint32_t tag = document.tag_info(end_tag, empty);
            if (!end_tag
                && (tag == OBJECT_SCRIPT || tag == OBJECT_STYLE || tag == OBJECT_MAP
                    || tag == OBJECT_BUTTON || tag == OBJECT_INPUT || tag == OBJECT_SELECT
                    || tag == OBJECT_TEXTAREA || tag == OBJECT_LABEL))
                document.skip_element();
        }
        if (tokens % 256 == 0)
            document.release_buffers();
    }
    return out;
}

// The first text run of each line that has one.
std::vector<const TextRun*> line_starts(LaidOutPage& page, std::vector<const TextRun*>& lasts)
{
    std::vector<const TextRun*> firsts;
    bool fresh = false;
    for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE)
            fresh = true;
        if (c.kind() != FLOW_TEXT || c.text_run()->text.is_empty())
            continue;
        if (fresh) {
            firsts.push_back(c.text_run());
            lasts.push_back(c.text_run());
            fresh = false;
        } else {
            lasts.back() = c.text_run();
        }
    }
    return firsts;
}

TEST(OutsideSelection, DraggedTextEqualsTheDocumentsRange)
{
    const std::vector<std::string> pages = outside_pages();
    if (pages.empty())
        GTEST_SKIP() << "no outside pages installed";
    const size_t step = std::max<size_t>(1, pages.size() / SAMPLED_PAGES);
    size_t checked = 0;
    for (size_t i = 0; i < pages.size() && checked < SAMPLED_PAGES; i += step) {
        std::unique_ptr<DocumentSource> source = open_page(pages[i]);
        ASSERT_TRUE(source) << pages[i];
        SelectionPage p(std::move(source), {0, 0, 640, 480});
        if (!p.page)
            continue;
        std::vector<const TextRun*> lasts;
        std::vector<const TextRun*> firsts = line_starts(*p.page, lasts);
        if (firsts.size() < 3)
            continue;
        const TextRun& from = *firsts[1];
        const TextRun& to = *lasts.back();
        ASSERT_TRUE(p.drag({from.x + 1, from.y + 2}, {to.x + 1, to.y + 2})) << pages[i];
        TextRange range;
        p.selector.selection_offsets(range);
        ASSERT_LT(range.start, range.end) << pages[i];
        SharedWString text;
        uint16_t language = 0;
        ASSERT_TRUE(p.selector.selected_text(text, language));
        EXPECT_EQ(without_blanks(text.chars(), text.length()),
            document_range(pages[i], range.start, range.end))
            << pages[i] << " [" << range.start << ", " << range.end << ")";
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace quil::test
