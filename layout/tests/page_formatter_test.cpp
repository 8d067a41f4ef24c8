// The page formatter over markup held in memory, with fixed metrics (a
// 16-pixel face, 8 pixels a character): paging both ways, the moves, the
// record cache, the estimates and columns, and the saved page block.
#include "layout/page_formatter.h"

#include "layout/html_content_document.h"
#include "layout/table_flow.h"
#include "layout/tests/memory_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil::test {
namespace {

std::u16string numbered_paragraphs(int paragraphs, int words)
{
    std::u16string markup = u"<html><head><title>T</title></head><body>";
    int n = 0;
    for (int p = 0; p < paragraphs; ++p) {
        markup += u"<p>";
        for (int w = 0; w < words; ++w) {
            std::string word = "w" + std::to_string(n++);
            markup += std::u16string(word.begin(), word.end());
            markup += u' ';
        }
        markup += u"</p>";
    }
    return markup + u"</body></html>";
}

struct Listener : FrameListener {
    int loads = 0, changes = 0;
    void loaded() override { ++loads; }
    void position_changed() override { ++changes; }
};

struct Book {
    MemorySource source;
    HtmlContentDocument document;
    FixedMeasuring measuring;
    Listener listener;
    std::unique_ptr<PageFormatter> owned;
    PageFormatter& formatter;

    explicit Book(std::u16string markup, Rect view = {0, 0, 400, 200}, uint32_t columns = 1,
        std::unique_ptr<PageFormatter> kind = std::make_unique<PageFormatter>())
        : source(std::move(markup))
        , owned(std::move(kind))
        , formatter(*owned)
    {
        document.set_inline_tables_only(false);
        document.attach(&source, 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(&measuring);
        formatter.set_listener(&listener);
        formatter.set_view_rect(view);
        formatter.set_columns(columns);
        formatter.set_margins(10, 10, 10, 10, true);
        formatter.set_default_style(StyleContext().initial, 16);
    }
    bool start()
    {
        bool ok = formatter.start();
        formatter.relayout();
        return ok;
    }
    uint32_t current() { return uint32_t(formatter.current_page_offset()); }
    // The characters (no spaces) of the current page's laid-out lines.
    std::u16string page_text()
    {
        if (!formatter.ensure_next_record(current(), LAYOUT_DISPLAY))
            return u"<no page>";
        LaidOutPage* page = nullptr;
        if (!formatter.find_laid_out_page(current(), page, MOVE_NONE) || !page)
            return u"<no page>";
        std::u16string text;
        for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FLOW_TEXT)
                text.append(c.text_run()->text.chars(), c.text_run()->text.length());
        return text;
    }
};

// The characters of markup[from, to) outside tags, without spaces.
std::u16string characters_between(const std::u16string& markup, size_t from, size_t to)
{
    std::u16string out;
    bool in_tag = false;
    for (size_t i = from; i < to; ++i) {
        char16_t c = markup[i];
        if (c == u'<')
            in_tag = true;
        else if (c == u'>')
            in_tag = false;
        else if (!in_tag && c != u' ')
            out += c;
    }
    return out;
}

std::u16string document_characters(const std::u16string& markup)
{
    // The words of the body, without spaces.
    return characters_between(markup, markup.find(u"<body>"), markup.size());
}

struct Paging {
    std::vector<uint32_t> starts;
    std::u16string text;
    std::vector<std::u16string> pages; // walking forward: the text of each page
};

Paging page_forward(Book& book)
{
    Paging p;
    for (int guard = 0; guard < 10000; ++guard) {
        p.starts.push_back(book.current());
        p.pages.push_back(book.page_text());
        p.text += p.pages.back();
        if (!book.formatter.can_move(MOVE_NEXT) || !book.formatter.move(MOVE_NEXT))
            break;
    }
    return p;
}

Paging page_backward(Book& book)
{
    // Gathered last page first, then put in reading order.
    Paging p;
    std::vector<std::u16string> texts;
    for (int guard = 0; guard < 10000; ++guard) {
        p.starts.push_back(book.current());
        texts.push_back(book.page_text());
        if (!book.formatter.can_move(MOVE_PREVIOUS) || !book.formatter.move(MOVE_PREVIOUS))
            break;
    }
    std::reverse(p.starts.begin(), p.starts.end());
    for (auto t = texts.rbegin(); t != texts.rend(); ++t)
        p.text += *t;
    return p;
}

// ---- paging both ways ----

TEST(PageFormatterPaging, ForwardAndBackwardGiveTheSameBreaksAndEveryLineOnce)
{
    struct Case {
        const char* name;
        int paragraphs, words;
        Rect view;
        uint32_t columns;
        bool newspaper = false;
    };
    const Case cases[] = {
        {"a few pages", 6, 40, {0, 0, 400, 200}, 1},
        {"more pages than the cache holds", 60, 60, {0, 0, 300, 120}, 1},
        {"two columns", 20, 50, {0, 0, 600, 200}, 2},
        {"newspaper columns", 30, 50, {0, 0, 700, 200}, 2, true},
        {"columns narrower than a word", 10, 10, {0, 0, 84, 200}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string markup = numbered_paragraphs(c.paragraphs, c.words);
        Book book(markup, c.view, c.columns);
        book.formatter.set_newspaper_columns(c.newspaper);
        ASSERT_TRUE(book.start());
        if (c.newspaper) {
            ASSERT_EQ(book.formatter.column_count(), 3u);
        }
        Paging forward = page_forward(book);
        ASSERT_GT(forward.starts.size(), 2u);
        EXPECT_EQ(forward.text, document_characters(markup));
        EXPECT_FALSE(book.formatter.can_move(MOVE_NEXT));
        EXPECT_EQ(book.formatter.page_count(), int32_t(forward.starts.size()));
        Paging backward = page_backward(book);
        EXPECT_EQ(backward.starts, forward.starts);
        EXPECT_EQ(backward.text, forward.text);
        EXPECT_FALSE(book.formatter.can_move(MOVE_PREVIOUS));
        EXPECT_LE(book.formatter.cached_record_count(), MAX_CACHED_RECORDS);
    }
}

// Chapters of numbered paragraphs, each under a heading: lines of two
// heights, so that pages do not all hold as many lines.
std::u16string chapters(int count, int paragraphs, int words)
{
    std::u16string markup = u"<html><head><title>T</title></head><body>";
    int n = 0;
    for (int c = 0; c < count; ++c) {
        std::string heading = "<h1>c" + std::to_string(c) + "</h1>";
        markup += std::u16string(heading.begin(), heading.end());
        for (int p = 0; p < paragraphs; ++p) {
            markup += u"<p>";
            for (int w = 0; w < words; ++w) {
                std::string word = "w" + std::to_string(n++) + " ";
                markup += std::u16string(word.begin(), word.end());
            }
            markup += u"</p>";
        }
    }
    return markup + u"</body></html>";
}

// The current page's start and the start of the page after it.
std::pair<uint32_t, int64_t> page_span(Book& book)
{
    book.page_text();
    const int64_t length = book.formatter.current_page_length();
    return {book.current(), length < 0 ? -1 : book.current() + length};
}

TEST(PageFormatterPaging, ThePageBeforeAPageEndsWhereThatPageStarts)
{
    // However a page is reached, paging back from it to the first page and
    // on from it to the last shows every word once, in order, each page
    // ending where the next starts.
    const std::u16string plain = numbered_paragraphs(30, 40);
    const std::u16string headed = chapters(6, 5, 30);
    enum Jump { END, PAGE, INTO_A_LINE, BEFORE_A_HEADING };
    struct Case {
        const char* name;
        const std::u16string& markup;
        Jump jump;
        uint32_t columns;
    };
    const Case cases[] = {
        {"the last page with the count unknown", plain, END, 1},
        {"the last page of chapters", headed, END, 1},
        {"the last page in two columns", plain, END, 2},
        {"a page by its number", plain, PAGE, 1},
        {"a page by its number in chapters", headed, PAGE, 1},
        {"a jump into the middle of a line", plain, INTO_A_LINE, 1},
        {"a jump into the middle of a line in two columns", headed, INTO_A_LINE, 2},
        {"a jump to a heading", headed, BEFORE_A_HEADING, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect view = c.columns == 1 ? Rect {0, 0, 300, 200} : Rect {0, 0, 600, 200};
        Book book(c.markup, view, c.columns);
        ASSERT_TRUE(book.start());
        const uint32_t total = book.formatter.total_length();
        switch (c.jump) {
        case END:
            ASSERT_TRUE(book.formatter.go_to_page(-1));
            break;
        case PAGE:
            ASSERT_TRUE(book.formatter.go_to_page(book.formatter.page_count() * 2 / 3));
            break;
        case INTO_A_LINE:
            // "w1234 ": the page starts at a word that paging never starts
            // a page with.
            ASSERT_TRUE(book.formatter.go_to_offset(total * 2 / 3));
            break;
        case BEFORE_A_HEADING: {
            const size_t at = c.markup.find(u"<h1>c4</h1>");
            ASSERT_NE(at, std::u16string::npos);
            ASSERT_TRUE(book.formatter.go_to_offset(uint32_t(at)));
            break;
        }
        }
        const uint32_t jumped = book.current();
        ASSERT_LT(jumped, total);
        std::vector<std::pair<uint32_t, int64_t>> spans;
        std::vector<std::u16string> texts;
        for (int guard = 0; guard < 1000; ++guard) {
            spans.insert(spans.begin(), page_span(book));
            texts.insert(texts.begin(), book.page_text());
            if (!book.formatter.can_move(MOVE_PREVIOUS))
                break;
            ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS)) << book.current();
        }
        EXPECT_EQ(spans.front().first, book.formatter.first_page_offset());
        const size_t back = spans.size();
        ASSERT_TRUE(book.formatter.go_to_offset(jumped));
        ASSERT_EQ(book.current(), jumped);
        while (book.formatter.can_move(MOVE_NEXT) && spans.size() < 2000) {
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
            spans.push_back(page_span(book));
            texts.push_back(book.page_text());
        }
        EXPECT_EQ(spans.back().second, int64_t(total));
        for (size_t i = 0; i + 1 < spans.size(); ++i)
            EXPECT_EQ(spans[i].second, int64_t(spans[i + 1].first)) << "page " << i;
        std::u16string all;
        for (const std::u16string& t : texts)
            all += t;
        EXPECT_EQ(all, document_characters(c.markup));
        // Paging forward from the first page meets the same pages up to the
        // jump.
        ASSERT_TRUE(book.formatter.go_to_page(1));
        for (size_t i = 1; i < back; ++i) {
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
            EXPECT_EQ(book.current(), spans[i].first) << "page " << i;
        }
    }
}

TEST(PageFormatterPaging, AfterTheViewOrTheTextSizeChangesThePageBeforeAPageEndsWhereItStarts)
{
    // Pages laid out before the change end elsewhere after it: paging back
    // shows no page of before, whose end would skip words or repeat them.
    const std::u16string plain = numbered_paragraphs(30, 40);
    struct Case {
        const char* name;
        Rect view;
        int8_t text_size;
        bool from_the_end;
    };
    const Case cases[] = {
        {"a shorter view", {0, 0, 300, 120}, 16, false},
        {"a taller view", {0, 0, 300, 320}, 16, false},
        {"a narrower view from the last page", {0, 0, 200, 200}, 16, true},
        {"a wider view from the last page", {0, 0, 420, 200}, 16, true},
        {"a larger text", {0, 0, 300, 200}, 24, false},
        {"a smaller text from the last page", {0, 0, 300, 200}, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(plain, {0, 0, 300, 200});
        ASSERT_TRUE(book.start());
        {
            Book changed(plain, c.view);
            changed.formatter.set_default_style(StyleContext().initial, c.text_size);
            ASSERT_TRUE(changed.start());
            ASSERT_NE(page_span(changed).second, page_span(book).second)
                << "the change changes no page";
        }
        if (c.from_the_end) {
            ASSERT_TRUE(book.formatter.go_to_page(-1));
        } else {
            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
        }
        // Back and on again: the pages are linked both ways, and the page
        // shown is not the last.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
        const uint32_t at = book.current();
        book.formatter.set_view_rect(c.view);
        book.formatter.set_default_style(StyleContext().initial, c.text_size);
        book.formatter.relayout();
        ASSERT_EQ(book.current(), at);
        std::vector<std::pair<uint32_t, int64_t>> spans;
        std::vector<std::u16string> texts;
        for (int guard = 0; guard < 1000; ++guard) {
            spans.insert(spans.begin(), page_span(book));
            texts.insert(texts.begin(), book.page_text());
            if (!book.formatter.can_move(MOVE_PREVIOUS))
                break;
            ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS)) << book.current();
        }
        EXPECT_EQ(spans.front().first, book.formatter.first_page_offset());
        ASSERT_TRUE(book.formatter.go_to_offset(at));
        while (book.formatter.can_move(MOVE_NEXT) && spans.size() < 2000) {
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
            spans.push_back(page_span(book));
            texts.push_back(book.page_text());
        }
        for (size_t i = 0; i + 1 < spans.size(); ++i)
            EXPECT_EQ(spans[i].second, int64_t(spans[i + 1].first)) << "page " << i;
        std::u16string all;
        for (const std::u16string& t : texts)
            all += t;
        EXPECT_EQ(all, document_characters(plain));
    }
}

TEST(PageFormatterMoves, ABookShorterThanAPageEndsOnItsFirstPage)
{
    struct Case {
        const char* name;
        int paragraphs, words;
        size_t pages;
    };
    // 380 x 180 pixels: 47 characters by 9 lines of "wNN" words.
    const Case cases[] = {
        {"one word", 1, 1, 1},
        {"one line", 1, 8, 1},
        {"a few lines", 2, 12, 1},
        {"a page and some lines", 6, 20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string markup = numbered_paragraphs(c.paragraphs, c.words);
        Book book(markup);
        ASSERT_TRUE(book.start());
        ASSERT_FALSE(book.formatter.page_count_known());
        ASSERT_TRUE(book.formatter.go_to_page(-1));
        std::u16string last = book.page_text();
        EXPECT_FALSE(book.formatter.can_move(MOVE_NEXT));
        if (c.pages == 1) {
            EXPECT_EQ(book.current(), book.formatter.first_page_offset());
            EXPECT_EQ(last, document_characters(markup));
            EXPECT_FALSE(book.formatter.can_move(MOVE_PREVIOUS));
            EXPECT_FALSE(book.formatter.move(MOVE_PREVIOUS));
            EXPECT_EQ(book.formatter.page_count(), 1);
            continue;
        }
        ASSERT_TRUE(book.formatter.can_move(MOVE_PREVIOUS));
        ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS));
        EXPECT_EQ(book.current(), book.formatter.first_page_offset());
        EXPECT_EQ(book.page_text() + last, document_characters(markup));
    }
}

TEST(PageFormatterMoves, TheLastPageIsTheOnePagingForwardEndsTheBookWith)
{
    // With the page count unknown, "last page" in a book within a walk's
    // reach shows the page that paging forward ends with (not a full page
    // ending at the end, which would leave the page before it cut short),
    // and paging back from it meets the pages paging forward met.
    struct Case {
        const char* name;
        std::u16string markup;
        uint32_t columns;
        int paged_first; // pages turned before the jump
    };
    const Case cases[] = {
        {"paragraphs", numbered_paragraphs(30, 40), 1, 0},
        {"chapters", chapters(6, 5, 30), 1, 0},
        {"two columns", numbered_paragraphs(30, 40), 2, 0},
        {"after paging a few pages", chapters(6, 5, 30), 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect view = c.columns == 1 ? Rect {0, 0, 300, 200} : Rect {0, 0, 600, 200};
        Book paged(c.markup, view, c.columns);
        ASSERT_TRUE(paged.start());
        const Paging forward = page_forward(paged);
        ASSERT_GT(forward.starts.size(), 4u);
        ASSERT_LT(c.markup.size(), size_t(PREVIOUS_WALK_REACH));

        Book book(c.markup, view, c.columns);
        ASSERT_TRUE(book.start());
        for (int i = 0; i < c.paged_first; ++i)
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
        ASSERT_FALSE(book.formatter.page_count_known());
        ASSERT_TRUE(book.formatter.go_to_page(-1));
        EXPECT_EQ(book.current(), forward.starts.back());
        EXPECT_EQ(book.page_text(), forward.pages.back());
        const Paging backward = page_backward(book);
        EXPECT_EQ(backward.starts, forward.starts);
        EXPECT_EQ(backward.text, forward.text);
    }
}

TEST(PageFormatterPaging, APageThatEndsInsideAWordCutAtLineEndsShowsEachCharacterOnce)
{
    // A word far wider than a line (a rule of a text table, a long address)
    // is cut at line ends. A page jumped to inside it starts at that
    // character; the page before it, cut there, lays the word out from its
    // own start and cuts it at other places: it shows the word up to the
    // jump and not a character more.
    std::u16string word;
    for (int i = 0; i < 60; ++i)
        word += u"a-b:c|d" + std::u16string(1, char16_t(u'A' + i % 26));
    const std::u16string markup
        = u"<html><body><p>one two three four five six seven eight nine ten " + word
        + u" eleven twelve thirteen</p></body></html>";
    const size_t word_at = markup.find(word);
    ASSERT_NE(word_at, std::u16string::npos);
    for (size_t into : {size_t(37), word.size() / 3, word.size() / 2 + 5}) {
        SCOPED_TRACE(into);
        Book book(markup, {0, 0, 300, 100});
        ASSERT_TRUE(book.start());
        ASSERT_TRUE(book.formatter.go_to_offset(uint32_t(word_at + into)));
        ASSERT_EQ(book.current(), uint32_t(word_at + into));
        const Paging back = page_backward(book);
        ASSERT_TRUE(book.formatter.go_to_offset(uint32_t(word_at + into)));
        const Paging on = page_forward(book);
        // Both walks hold the page jumped to.
        EXPECT_EQ(back.text + on.text.substr(on.pages.front().size()), document_characters(markup));
    }
}

TEST(PageFormatterPaging, AJumpToASavedPositionPagesLikeTheStart)
{
    std::u16string markup = numbered_paragraphs(30, 50);
    Book book(markup, {0, 0, 300, 150});
    ASSERT_TRUE(book.start());
    Paging forward = page_forward(book);
    ASSERT_GT(forward.starts.size(), 10u);
    size_t middle = forward.starts.size() / 2;
    ASSERT_TRUE(book.formatter.go_to_page(1));
    for (size_t i = 0; i < middle; ++i)
        ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    PagePosition saved;
    ByteStream block;
    ASSERT_TRUE(book.formatter.save_position(saved, block));
    EXPECT_EQ(saved.offset, forward.starts[middle]);

    Book again(markup, {0, 0, 300, 150});
    ASSERT_TRUE(again.start());
    block.set_cursor(0);
    ASSERT_TRUE(again.formatter.restore_position(saved, &block));
    EXPECT_EQ(again.current(), forward.starts[middle]);
    Paging rest = page_forward(again);
    std::vector<uint32_t> tail(
        forward.starts.begin() + std::ptrdiff_t(middle), forward.starts.end());
    EXPECT_EQ(rest.starts, tail);
    Paging back = page_backward(again);
    EXPECT_EQ(back.starts, forward.starts);
}

TEST(PageFormatterPaging, APageThatBeginsWithTheRestOfACutWordIsTheSameWhenJumpedTo)
{
    struct Case {
        const char* name;
        std::u16string word;
        Rect view;
    };
    const Case cases[] = {
        // Pages of one line, each line a part of a word too long for it.
        {"split by width", std::u16string(130, u'x'), {0, 0, 200, 36}},
        // Words cut at a hyphenation point, a line a page.
        {"hyphenated", u"paragraphs", {0, 0, 156, 42}},
        // Words longer than the line, with references inside.
        {"after references", u"caf&eacute;s&amp;r&eacute;sum&eacute;s&amp;caf&eacute;s",
            {0, 0, 156, 42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string markup = u"<html><body><p>";
        for (int i = 0; i < 12; ++i)
            markup += c.word + u" ";
        markup += u"</p></body></html>";
        Book book(markup, c.view);
        ASSERT_TRUE(book.start());
        const Paging forward = page_forward(book);
        const std::vector<uint32_t>& starts = forward.starts;
        ASSERT_GT(starts.size(), 3u);
        bool inside_a_word = false;
        for (size_t i = 1; i < starts.size(); ++i) {
            // The page starts at its first character, not at the word's.
            const uint32_t at = starts[i];
            inside_a_word = inside_a_word || (markup[at - 1] != u' ' && markup[at - 1] != u'>');
            EXPECT_TRUE(markup[at] != u' ' && markup[at] != u'<') << "page " << i;
            Book jumped(markup, c.view);
            ASSERT_TRUE(jumped.start());
            ASSERT_TRUE(jumped.formatter.go_to_offset(at)) << "page " << i;
            EXPECT_EQ(jumped.current(), at) << "page " << i;
            EXPECT_EQ(jumped.page_text(), forward.pages[i]) << "page " << i;
        }
        EXPECT_TRUE(inside_a_word);
        EXPECT_EQ(page_backward(book).starts, starts) << "walking back";
        if (c.word.find(u'&') == std::u16string::npos) {
            EXPECT_EQ(forward.text, document_characters(markup)) << "every letter once";
        }
    }
}

TEST(PageFormatterPaging, AJumpToAPageInsideATableShowsItsRows)
{
    // The table around the page start is built again for the jump: its
    // rows are laid out as rows, and nothing of the table is lost.
    std::u16string tall;
    for (int i = 0; i < 40; ++i)
        tall += u"w" + std::u16string(1, char16_t(u'a' + i % 26)) + u" ";
    struct Case {
        const char* name;
        std::u16string cell;
        bool same_pages;
    } cases[] = {
        {"a table cut between its rows", u"wa wb wc", true},
        // A row taller than the page is laid out as lines; a jump into its
        // last cell lays the rest of the row out as a row again.
        {"a row taller than the page", tall, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string markup = u"<html><body><p>intro</p><table border=1><tr><td>" + c.cell
            + u"</td><td>second cell text</td></tr><tr><td>next</td><td>row</td></tr></table>"
              u"<p>after</p></body></html>";
        const Rect view {0, 0, 100, 70};
        Book book(markup, view);
        ASSERT_TRUE(book.start());
        const Paging forward = page_forward(book);
        ASSERT_GT(forward.starts.size(), 2u);
        EXPECT_EQ(forward.text, document_characters(markup));
        for (size_t i = 1; i < forward.starts.size(); ++i) {
            Book jumped(markup, view);
            ASSERT_TRUE(jumped.start());
            ASSERT_TRUE(jumped.formatter.go_to_offset(forward.starts[i])) << "page " << i;
            EXPECT_EQ(jumped.current(), forward.starts[i]) << "page " << i;
            std::u16string rest;
            for (size_t k = i; k < forward.pages.size(); ++k)
                rest += forward.pages[k];
            const Paging from_there = page_forward(jumped);
            EXPECT_EQ(from_there.text, rest) << "page " << i;
            if (c.same_pages) {
                EXPECT_EQ(from_there.pages.front(), forward.pages[i]) << "page " << i;
            }
        }
    }
}

// The current page's lines: the height of each and its words.
TEST(PageFormatterPaging, APageMadeForAnOffsetStartsAlikeWhateverRecordItReplaysFrom)
{
    // Change-log paragraphs: hashes longer than a line, so that a page's
    // record carries the rest of a cut word and the paragraph end after it.
    // A page made for an offset from such a record (a jump, or a page laid
    // out again after its record left the cache) starts where the same
    // page made by a replay from the first page starts: after the marks
    // that the end of the page before consumes.
    std::u16string markup = u"<html><body>";
    for (int k = 0; k < 8; ++k) {
        const std::u16string n(1, char16_t(u'a' + k));
        markup += u"<p>commit 6f369fde3c676e2b1a67bd71923b61942991d72" + n
            + u"\nMerge: 922cb61 f090da9\n</p>\n<p>    Only set flags " + n
            + u" if set. Use its warning flag.\n</p>\n";
    }
    markup += u"</body></html>";
    struct Case {
        const char* name;
        Rect view;
    };
    const Case cases[] = {
        {"a line a page", {0, 0, 160, 40}},
        {"two lines a page", {0, 0, 160, 60}},
        {"four lines a page", {0, 0, 160, 100}},
        {"wider lines", {0, 0, 220, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book paged(markup, c.view);
        ASSERT_TRUE(paged.start());
        ASSERT_GT(page_forward(paged).starts.size(), 8u);
        size_t differing = 0;
        for (uint32_t at = 0; at < paged.formatter.total_length(); ++at) {
            Book fresh(markup, c.view);
            ASSERT_TRUE(fresh.start());
            if (!fresh.formatter.go_to_offset(at))
                continue;
            ASSERT_TRUE(paged.formatter.go_to_offset(at)) << at;
            if (paged.current() != fresh.current() && differing++ < 5)
                ADD_FAILURE() << "for " << at << " the page starts at " << paged.current()
                              << ", from the first page at " << fresh.current();
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(PageFormatterPaging, ThePageBeforeAPageInsideALongWordShowsEveryLetterUpToIt)
{
    // Change-log lines: a short word, then a path longer than a line that
    // line ends split. A page that starts inside such a path (a jump, a
    // bookmark, a search hit) has a page before it that ends there, cut
    // out of the page paging lays out: its lines break where paging breaks
    // them, and it shows every letter up to the page after it.
    std::u16string markup = u"<html><body>";
    for (int k = 0; k < 10; ++k) {
        const std::u16string n(1, char16_t(u'a' + k));
        markup += u"<p>" + n + u"+++---- .../secrets/api/org.freedesktop.Secrets.Item" + n
            + u".xml | 65 " + n + u"+++++--</p>";
    }
    markup += u"</body></html>";
    for (int height : {40, 56, 72, 88}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        const Rect view {0, 0, 160, height};
        size_t pages = 0;
        for (uint32_t at = 1; at < markup.size(); ++at) {
            Book book(markup, view);
            ASSERT_TRUE(book.start());
            if (!book.formatter.go_to_offset(at) || book.current() != at
                || at <= book.formatter.first_page_offset())
                continue;
            ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS)) << at;
            ++pages;
            EXPECT_EQ(book.page_text(), characters_between(markup, book.current(), at))
                << "the page before the page at " << at << " starts at " << book.current();
        }
        EXPECT_GT(pages, 20u);
    }
}

std::vector<std::string> page_lines(Book& book)
{
    std::vector<std::string> out;
    LaidOutPage* page = nullptr;
    if (!book.formatter.ensure_next_record(book.current(), LAYOUT_DISPLAY)
        || !book.formatter.find_laid_out_page(book.current(), page, MOVE_NONE) || !page)
        return {"<no page>"};
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE) {
            out.push_back(std::to_string(c.item<LineBox>()->height) + ":");
        } else if (c.kind() == FLOW_TEXT && !out.empty()) {
            const TextRun& run = *c.text_run();
            out.back() += " " + std::string(run.text.chars(), run.text.chars() + run.text.length());
        }
    }
    return out;
}

// Pages through the book, then jumps to each page's start in a view of its
// own: the jump makes the page that paging made. The pages' lines.
std::vector<std::vector<std::string>> expect_jumps_make_pages_as_paging(
    const std::u16string& markup, const Rect& view, const LayoutStyle* style = nullptr)
{
    auto open = [&](Book& book) {
        if (style)
            book.formatter.set_default_style(*style, 16);
        return book.start();
    };
    std::vector<uint32_t> starts;
    std::vector<std::vector<std::string>> pages;
    Book book(markup, view);
    if (!open(book)) {
        ADD_FAILURE() << "no first page";
        return pages;
    }
    for (int guard = 0; guard < 100; ++guard) {
        starts.push_back(book.current());
        pages.push_back(page_lines(book));
        if (!book.formatter.can_move(MOVE_NEXT) || !book.formatter.move(MOVE_NEXT))
            break;
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        Book jumped(markup, view);
        if (!open(jumped) || !jumped.formatter.go_to_offset(starts[i])) {
            ADD_FAILURE() << "no jump to page " << i;
            continue;
        }
        EXPECT_EQ(jumped.current(), starts[i]) << "page " << i;
        EXPECT_EQ(page_lines(jumped), pages[i]) << "page " << i;
    }
    return pages;
}

TEST(PageFormatterPaging, APageAfterAHeadingIsTheSameHoweverItIsReached)
{
    // Headings end some of these pages; the page after starts with the
    // same spacing whether paging or a jump reaches it.
    std::u16string markup = u"<html><body>";
    for (int s = 0; s < 6; ++s) {
        markup += u"<h2>Heading " + std::u16string(1, char16_t(u'A' + s)) + u"</h2>";
        for (int p = 0; p < 2; ++p) {
            markup += u"<p>";
            for (int w = 0; w < 12; ++w)
                markup += u"word" + std::u16string(1, char16_t(u'a' + w)) + u" ";
            markup += u"</p>";
        }
    }
    markup += u"</body></html>";
    for (int32_t space_after : {0, 7}) {
        LayoutStyle style = StyleContext().initial;
        style.block.space_after = LayoutLength::pixels(space_after);
        for (int32_t height : {100, 110, 120, 130}) {
            SCOPED_TRACE(testing::Message() << "height " << height << ", space " << space_after);
            EXPECT_GT(
                expect_jumps_make_pages_as_paging(markup, {0, 0, 200, height}, &style).size(), 5u);
        }
    }
}

TEST(PageFormatterPaging, APageInsidePreformattedTextIsTheSameHoweverItIsReached)
{
    // Lines of a program: each stays a line with its indentation and tabs,
    // on a page that paging or a jump to its start makes alike.
    std::u16string markup = u"<html><body><p>Before the listing.</p><pre>\n";
    for (int i = 0; i < 40; ++i) {
        markup += std::u16string(size_t(i % 4) * 2, u' ') + u"line"
            + std::u16string(1, char16_t(u'a' + i % 26));
        markup += i % 3 == 0 ? u"\tx\n" : i % 7 == 0 ? u"\n\n" : u"\n";
    }
    markup += u"</pre><p>After the listing.</p></body></html>";
    for (int32_t height : {100, 130}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        const auto pages = expect_jumps_make_pages_as_paging(markup, {0, 0, 200, height});
        ASSERT_GT(pages.size(), 5u);
        // The second page is all listing: one line of it a line of the page.
        ASSERT_GT(pages[1].size(), 2u);
        EXPECT_NE(pages[1][0].find("line"), std::string::npos);
    }
    // A line wider than the page wraps over pages of one line each (at its
    // spaces, at a tab, inside a word); a tab on a later one goes to the
    // stop its column gives.
    SCOPED_TRACE("one line a page");
    for (const char16_t* line :
        {u"aaaa bbbb cccc dd\tx\ty", u"aaaa bbbbb c\td", u"aaaaaaaaaaaa\tb"}) {
        const auto lines = expect_jumps_make_pages_as_paging(
            u"<html><body><pre>" + std::u16string(line) + u"</pre></body></html>", {0, 0, 68, 40});
        EXPECT_GE(lines.size(), 3u);
    }
}

// ---- go_to_page and moves ----

TEST(PageFormatterMoves, GoToPageEdges)
{
    std::u16string markup = numbered_paragraphs(20, 40);
    Book reference(markup);
    ASSERT_TRUE(reference.start());
    Paging forward = page_forward(reference);
    ASSERT_GT(forward.starts.size(), 4u);

    Book book(markup);
    ASSERT_TRUE(book.start());
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    ASSERT_TRUE(book.formatter.go_to_page(0));
    EXPECT_EQ(book.current(), forward.starts.front());
    ASSERT_TRUE(book.formatter.go_to_page(1));
    EXPECT_EQ(book.current(), forward.starts.front());
    // The count is unknown: the last page is found backwards from the end,
    // a full page that ends there (the last page paged to may be shorter).
    EXPECT_FALSE(book.formatter.page_count_known());
    ASSERT_TRUE(book.formatter.go_to_page(-1));
    EXPECT_LE(book.current(), forward.starts.back());
    EXPECT_GT(book.current(), forward.starts[forward.starts.size() - 3]);
    book.page_text();
    EXPECT_FALSE(book.formatter.can_move(MOVE_NEXT));

    // With a known count, a number beyond it is the last page.
    ASSERT_TRUE(reference.formatter.go_to_page(1000));
    EXPECT_EQ(reference.current(), forward.starts.back());
    ASSERT_TRUE(reference.formatter.go_to_page(-1));
    EXPECT_EQ(reference.current(), forward.starts.back());
    EXPECT_EQ(reference.listener.loads, 1);
    EXPECT_GT(reference.listener.changes, 3);
}

TEST(PageFormatterMoves, TheLastPageOfShortLinesIsFound)
{
    // A page of one-word lines holds a small part of what the estimate of
    // a page's length supposes, so the search for the last page walks
    // more pages than one walk lays out: it is found all the same, and
    // paging back from it shows every word once.
    const std::u16string markup = numbered_paragraphs(600, 1);
    const Rect view {0, 0, 600, 800};
    for (bool laid_out : {true, false}) {
        SCOPED_TRACE(laid_out ? "from the first page shown" : "before a page is shown");
        Book book(markup, view);
        ASSERT_TRUE(laid_out ? book.start() : book.formatter.start());
        ASSERT_TRUE(book.formatter.go_to_page(-1));
        EXPECT_EQ(page_span(book).second, int64_t(book.formatter.total_length()));
        EXPECT_FALSE(book.formatter.can_move(MOVE_NEXT));
        Paging back = page_backward(book);
        EXPECT_GT(back.starts.size(), 2 * ENDING_WALK_PAGES);
        EXPECT_EQ(back.text, document_characters(markup));
    }
}

TEST(PageFormatterMoves, ThreePagesLandWhereThreeSingleMovesLand)
{
    std::u16string markup = numbered_paragraphs(20, 40);
    Book one(markup), three(markup);
    ASSERT_TRUE(one.start());
    ASSERT_TRUE(three.start());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(one.formatter.move(MOVE_NEXT));
    ASSERT_TRUE(three.formatter.move(MOVE_NEXT_THREE));
    EXPECT_EQ(three.current(), one.current());
    ASSERT_TRUE(one.formatter.move(MOVE_NEXT));
    ASSERT_TRUE(one.formatter.move(MOVE_NEXT_THREE));
    ASSERT_TRUE(one.formatter.move(MOVE_PREVIOUS_THREE));
    ASSERT_TRUE(three.formatter.move(MOVE_NEXT));
    EXPECT_EQ(three.current(), one.current());
}

TEST(PageFormatterMoves, ContinuingAndEndingPages)
{
    std::u16string markup = numbered_paragraphs(20, 40);
    Book book(markup);
    ASSERT_TRUE(book.start());
    uint32_t first = book.current();
    book.page_text();
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT_DISPLAYED));
    uint32_t second = book.current();
    EXPECT_GT(second, first);
    book.page_text();
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT_DISPLAYED));
    uint32_t third = book.current();
    // The page that ends where the shown one starts.
    ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS_ENDING));
    EXPECT_EQ(book.current(), second);
    // Without any link, the backward search finds a full page that ends
    // there.
    Book fresh(markup);
    ASSERT_TRUE(fresh.start());
    ASSERT_TRUE(fresh.formatter.go_to_offset(third));
    ASSERT_EQ(fresh.current(), third);
    ASSERT_TRUE(fresh.formatter.move(MOVE_PREVIOUS_ENDING));
    EXPECT_LE(fresh.current(), second);
    EXPECT_GT(fresh.current(), first);
    fresh.page_text();
    EXPECT_EQ(fresh.formatter.page_offset(2), third);
}

TEST(PageFormatterMoves, QueriesAtTheEnds)
{
    std::u16string markup = numbered_paragraphs(10, 40);
    Book book(markup);
    ASSERT_TRUE(book.start());
    EXPECT_FALSE(book.formatter.can_move(MOVE_PREVIOUS));
    EXPECT_FALSE(book.formatter.move(MOVE_PREVIOUS));
    EXPECT_EQ(book.formatter.page_offset(3), -1);
    EXPECT_EQ(book.formatter.page_offset(-3), -1);
    // Laid out but the next page never was: its start is the end offset.
    book.page_text();
    EXPECT_EQ(book.formatter.page_offset(2), book.formatter.page_offset(1));
    EXPECT_EQ(book.formatter.page_offset(2),
        int64_t(book.formatter.current_page_offset()) + book.formatter.current_page_length());
    EXPECT_EQ(book.formatter.current_page_number(), 1);
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    EXPECT_EQ(book.formatter.current_page_number(), 2);
    EXPECT_EQ(book.formatter.page_offset(-1), book.formatter.first_page_offset());
    // Offsets past the text are refused.
    EXPECT_FALSE(book.formatter.go_to_offset(book.formatter.total_length()));
    EXPECT_FALSE(book.formatter.go_to_offset_in_page(book.formatter.total_length() + 5));
}

// The tops and offsets of the lines of a laid-out page.
std::vector<std::pair<int32_t, uint32_t>> line_tops(Book& book, uint32_t start)
{
    std::vector<std::pair<int32_t, uint32_t>> lines;
    LaidOutPage* page = nullptr;
    if (!book.formatter.ensure_next_record(start, LAYOUT_DISPLAY)
        || !book.formatter.find_laid_out_page(start, page, MOVE_NONE) || !page)
        return lines;
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance())
        if (c.kind() == FLOW_LINE)
            lines.emplace_back(c.item<LineBox>()->y, c.offset());
    return lines;
}

TEST(PageFormatterMoves, ScrollToLineStartsAtAPageFromThatLineOn)
{
    const std::u16string markup = numbered_paragraphs(20, 40);
    Book reference(markup);
    ASSERT_TRUE(reference.start());
    const Paging forward = page_forward(reference);
    ASSERT_GT(forward.starts.size(), 4u);
    const auto first = line_tops(reference, forward.starts[0]);
    const auto second = line_tops(reference, forward.starts[1]);
    ASSERT_GT(first.size(), 3u);
    ASSERT_GT(second.size(), 3u);
    ASSERT_GT(first[2].second, forward.starts[0]);

    struct Case {
        const char* name;
        int selector;
        int32_t pixels;
        size_t page; // index into forward.starts
    };
    const Case cases[] = {
        {"the first line of the page on show", MOVE_NONE, first[0].first, 1},
        {"a later line of the page on show", MOVE_NONE, first[2].first, 1},
        {"below every line", MOVE_NONE, 100000, 1},
        {"the first line of the next page", MOVE_NEXT_DISPLAYED, second[0].first, 1},
        {"a later line of the next page", MOVE_NEXT_DISPLAYED, second[2].first, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(markup);
        ASSERT_TRUE(book.start());
        book.page_text();
        const int changes = book.listener.changes;
        ASSERT_TRUE(book.formatter.scroll_to_line(c.pixels, c.selector));
        EXPECT_EQ(book.current(), forward.starts[c.page]);
        EXPECT_EQ(book.listener.changes, changes + 1);
    }

    // On the last page there is nothing to scroll to.
    ASSERT_TRUE(reference.formatter.go_to_page(-1));
    reference.page_text();
    const uint32_t last = reference.current();
    EXPECT_FALSE(reference.formatter.scroll_to_line(0, MOVE_NONE));
    EXPECT_EQ(reference.current(), last);
}

// Numbered lines of one short word each: a page holds far fewer
// characters than the estimate counts on, so the book has more pages than
// the estimate says; long lines have fewer.
std::u16string short_lines(int lines)
{
    std::u16string markup = u"<html><body>";
    for (int i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        markup += u"<p>" + std::u16string(n.begin(), n.end()) + u"</p>";
    }
    return markup + u"</body></html>";
}

TEST(PageFormatterNumbers, AfterTheViewOrTheTextSizeChangesPagesAreNumberedInTheNewLayout)
{
    // Page 9 reached by paging, then the view or the text size changes:
    // the numbers of the old pages are no numbers of the new ones. Paging
    // back to the first page the numbers fall (to 2 at least) and the first
    // page is 1; paging on from it they grow one a page.
    const std::u16string plain = numbered_paragraphs(30, 40);
    struct Case {
        const char* name;
        Rect view;
        int8_t text_size;
    };
    const Case cases[] = {
        {"a larger text", {0, 0, 300, 200}, 24},
        {"a smaller text", {0, 0, 300, 200}, 10},
        {"a shorter view", {0, 0, 300, 120}, 16},
        {"a wider view", {0, 0, 420, 200}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(plain, {0, 0, 300, 200});
        ASSERT_TRUE(book.start());
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
        ASSERT_EQ(book.formatter.current_page_number(), 9);
        book.formatter.set_view_rect(c.view);
        book.formatter.set_default_style(StyleContext().initial, c.text_size);
        book.formatter.relayout();
        const int32_t shown = book.formatter.current_page_number();
        EXPECT_GE(shown, 2);
        EXPECT_LE(shown, book.formatter.page_count());
        std::vector<int32_t> back {shown};
        while (book.formatter.can_move(MOVE_PREVIOUS) && back.size() < 200) {
            ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS));
            back.push_back(book.formatter.current_page_number());
        }
        EXPECT_EQ(back.back(), 1);
        for (size_t i = 1; i + 1 < back.size(); ++i)
            EXPECT_TRUE(back[i] < back[i - 1] || back[i] == 2)
                << "paging back, " << back[i - 1] << " then " << back[i];
        for (int32_t n = 2; n <= 7; ++n) {
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
            EXPECT_EQ(book.formatter.current_page_number(), n);
        }
    }
}

TEST(PageFormatterNumbers, TheCountFollowsThePagesPagingMeets)
{
    struct Case {
        const char* name;
        std::u16string markup;
    };
    const Case cases[] = {
        {"more pages than the estimate", short_lines(400)},
        {"fewer pages than the estimate", numbered_paragraphs(12, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Walking forward from the first page: each page's number is one
        // more, never above the count, and at the end the count is the
        // number of pages met.
        Book walk(c.markup);
        ASSERT_TRUE(walk.start());
        const int32_t estimate = walk.formatter.page_count();
        int32_t pages = 1;
        EXPECT_EQ(walk.formatter.current_page_number(), 1);
        for (; pages < 5000; ++pages) {
            walk.page_text();
            if (!walk.formatter.can_move(MOVE_NEXT_DISPLAYED)
                || !walk.formatter.move(MOVE_NEXT_DISPLAYED))
                break;
            ASSERT_EQ(walk.formatter.current_page_number(), pages + 1);
            ASSERT_LE(walk.formatter.current_page_number(), walk.formatter.page_count());
        }
        walk.page_text();
        EXPECT_EQ(walk.formatter.page_count(), pages);
        EXPECT_NE(pages, estimate); // the fixture is one the estimate misses
        // Laid out again (as every layout of the view does), the count is
        // still no less than the pages met.
        walk.formatter.relayout();
        EXPECT_GE(walk.formatter.page_count(), pages);
        EXPECT_EQ(walk.formatter.current_page_number(), pages);
        // Back from there the count stays what paging found.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(walk.formatter.move(MOVE_PREVIOUS_ENDING));
        EXPECT_EQ(walk.formatter.current_page_number(), pages - 3);
        EXPECT_EQ(walk.formatter.page_count(), pages);
        // The last page, reached again, is the count.
        ASSERT_TRUE(walk.formatter.go_to_page(-1));
        EXPECT_EQ(walk.formatter.current_page_number(), pages);

        // The last page of a book opened afresh: its number is the count.
        Book end(c.markup);
        ASSERT_TRUE(end.start());
        ASSERT_TRUE(end.formatter.go_to_page(-1));
        end.page_text();
        EXPECT_EQ(end.formatter.current_page_number(), end.formatter.page_count());
        ASSERT_TRUE(end.formatter.move(MOVE_PREVIOUS_ENDING));
        EXPECT_EQ(end.formatter.current_page_number(), end.formatter.page_count() - 1);
    }
}

TEST(PageFormatterMoves, AJumpInsideAWordStartsThePageThere)
{
    // A find's match inside a word (a quoted or a longer word), reached
    // afresh, after a jump to the word's start and after paging onto the
    // page that holds it: the page starts at the match, not after the word.
    std::u16string markup = u"<html><body>";
    for (int k = 0; k < 60; ++k)
        markup += u"<p>Paragraph runs over a few lines so that a page holds only some of them, "
                  u"and the reader turns to the next page for the rest.</p>";
    markup += u"<p>The closing word is Zanzibar, and to &quot;convey&quot; ends it.</p>"
              u"</body></html>";
    struct Case {
        const char* name;
        const char16_t* word;
        uint32_t into;
        int before; // 0 nothing, 1 a jump to the word, 2 paging onto it
    };
    const Case cases[] = {
        {"afresh", u"Zanzibar", 1, 0},
        {"after a jump to the word", u"Zanzibar", 1, 1},
        {"after paging onto it", u"Zanzibar", 1, 2},
        {"a reference's word after a jump", u"&quot;convey", 6, 1},
        {"a reference's word after paging", u"&quot;convey", 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(markup);
        ASSERT_TRUE(book.start());
        const uint32_t word = uint32_t(markup.find(c.word));
        const uint32_t hit = word + c.into;
        if (c.before == 1) {
            ASSERT_TRUE(book.formatter.go_to_offset(word));
        }
        while (c.before == 2 && book.formatter.page_offset(MOVE_NEXT_DISPLAYED) <= int64_t(hit)) {
            book.page_text();
            if (book.formatter.page_offset(MOVE_NEXT_DISPLAYED) > int64_t(hit))
                break;
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT_DISPLAYED));
        }
        book.page_text();
        ASSERT_TRUE(book.formatter.go_to_offset(hit));
        EXPECT_EQ(book.current(), hit);
        const std::u16string text = book.page_text();
        EXPECT_EQ(text.find(u"convey") == 0 || text.find(u"anzibar") == 0, true)
            << std::string(text.begin(), text.begin() + std::min<size_t>(text.size(), 20));
    }
}

TEST(PageFormatterMoves, ScrollingBackToALineKeepsWhatWasOnScreen)
{
    // Reading stops while the second page slides in: the first page's
    // lines from the pixels scrolled on are on screen, then the second
    // page's head. The page shown starts at the first whole line on screen.
    const std::u16string markup = numbered_paragraphs(20, 40);
    Book reference(markup);
    ASSERT_TRUE(reference.start());
    const Paging forward = page_forward(reference);
    ASSERT_GT(forward.starts.size(), 4u);
    const size_t last = forward.starts.size() - 1;
    const auto first = line_tops(reference, forward.starts[0]);
    const auto before_last = line_tops(reference, forward.starts[last - 1]);
    ASSERT_GT(first.size(), 3u);
    ASSERT_GT(before_last.size(), 3u);

    // The page starts at the line's offset or after the markup that opens
    // it (below the next line's offset).
    struct Case {
        const char* name;
        size_t page; // the page slid in, an index into forward.starts
        int32_t pixels;
        uint32_t from, below;
    };
    const Case cases[] = {
        {"a few lines scrolled", 1, first[2].first, first[2].second, first[3].second},
        {"a pixel past a line's top", 1, first[1].first + 1, first[2].second, first[3].second},
        {"nothing of a line scrolled", 1, first[0].first, forward.starts[0], forward.starts[0] + 1},
        {"every line scrolled away", 1, 100000, forward.starts[1], forward.starts[1] + 1},
        {"the last page sliding in", last, before_last[2].first, before_last[2].second,
            before_last[3].second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(markup);
        ASSERT_TRUE(book.start());
        for (size_t i = 0; i < c.page; ++i)
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT_DISPLAYED));
        ASSERT_EQ(book.current(), forward.starts[c.page]);
        book.page_text();
        const int changes = book.listener.changes;
        ASSERT_TRUE(book.formatter.scroll_to_line(c.pixels, MOVE_PREVIOUS_ENDING));
        EXPECT_GE(book.current(), c.from);
        EXPECT_LT(book.current(), c.below);
        EXPECT_EQ(book.listener.changes, changes + 1);
        book.page_text();
        // Paging on from there shows every word once: the next page starts
        // where this one ends.
        const int64_t end = book.formatter.page_offset(MOVE_NEXT_DISPLAYED);
        if (book.current() < forward.starts[last]) {
            ASSERT_TRUE(book.formatter.move(MOVE_NEXT_DISPLAYED));
            EXPECT_EQ(int64_t(book.current()), end);
        }
    }
}

TEST(PageFormatterMoves, GoToOffsetInPageKeepsTheCachedPage)
{
    std::u16string markup = numbered_paragraphs(10, 40);
    Book book(markup);
    ASSERT_TRUE(book.start());
    Paging forward = page_forward(book);
    ASSERT_GT(forward.starts.size(), 3u);
    // An offset on the first page shows the first page.
    ASSERT_TRUE(book.formatter.go_to_offset_in_page(forward.starts[1] - 3));
    EXPECT_EQ(book.current(), forward.starts[0]);
    // Inside a cached page: a page starts at the offset, numbered as that page.
    ASSERT_TRUE(book.formatter.go_to_offset_in_page(forward.starts[2] + 20));
    EXPECT_GE(book.current(), forward.starts[2] + 20);
    EXPECT_EQ(book.formatter.current_page_number(), 3);
}

TEST(PageFormatterMoves, AViewWithoutHeightCannotBeLaidOut)
{
    Book book(numbered_paragraphs(5, 40), {0, 0, 400, 0});
    ASSERT_TRUE(book.start());
    EXPECT_FALSE(book.formatter.ensure_next_record(book.current(), LAYOUT_DISPLAY));
    EXPECT_FALSE(book.formatter.move(MOVE_NEXT));
    EXPECT_EQ(book.current(), book.formatter.first_page_offset());
}

// ---- the cache ----

TEST(PageFormatterCache, TheLeastRecentlyUsedRecordIsReplaced)
{
    Book book(numbered_paragraphs(80, 60), {0, 0, 300, 100});
    ASSERT_TRUE(book.start());
    for (uint32_t i = 0; i < MAX_CACHED_RECORDS + 5; ++i)
        ASSERT_TRUE(book.formatter.move(MOVE_NEXT)) << i;
    PageFormatter& f = book.formatter;
    EXPECT_EQ(f.cached_record_count(), MAX_CACHED_RECORDS);
    uint32_t oldest = UINT32_MAX, oldest_start = 0;
    for (uint32_t i = 0; i < f.cached_record_count(); ++i) {
        EXPECT_NE(f.cached_record(i).page_number, 1);
        if (f.cached_record(i).use_stamp < oldest) {
            oldest = f.cached_record(i).use_stamp;
            oldest_start = f.cached_record(i).start_offset;
        }
    }
    ASSERT_TRUE(f.move(MOVE_NEXT));
    bool still = false;
    for (uint32_t i = 0; i < f.cached_record_count(); ++i)
        still = still || f.cached_record(i).start_offset == oldest_start;
    EXPECT_FALSE(still);
    EXPECT_EQ(f.cached_record_count(), MAX_CACHED_RECORDS);
}

TEST(PageFormatterCache, TheSecondPageFindsTheFirstThroughItsBackLink)
{
    Book book(numbered_paragraphs(10, 40));
    ASSERT_TRUE(book.start());
    uint32_t first = book.current();
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    EXPECT_EQ(book.formatter.first_record().origin_offset, book.current());
    EXPECT_EQ(book.formatter.first_record().move, -MOVE_NEXT);
    uint32_t start = 0;
    ASSERT_TRUE(book.formatter.find_page(start, book.current(), MOVE_PREVIOUS));
    EXPECT_EQ(start, first);
    ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS));
    EXPECT_EQ(book.current(), first);
}

TEST(PageFormatterCache, APageFoundByBothLayoutsIsOneRecord)
{
    Book book(numbered_paragraphs(10, 40));
    ASSERT_TRUE(book.start());
    const uint32_t first = book.current();
    // A navigation layout finds the second page, a display layout of the
    // first page finds it again.
    ASSERT_TRUE(book.formatter.ensure_next_record(first, LAYOUT_NAVIGATION));
    ASSERT_EQ(book.formatter.cached_record_count(), 1u);
    const uint32_t second = book.formatter.cached_record(0).start_offset;
    ASSERT_TRUE(book.formatter.ensure_next_record(first, LAYOUT_DISPLAY));
    ASSERT_EQ(book.formatter.cached_record_count(), 1u);
    EXPECT_EQ(book.formatter.cached_record(0).start_offset, second);
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    EXPECT_EQ(book.current(), second);
}

TEST(PageFormatterCache, ALongWalkBackKeepsResumePointsSpreadOverIt)
{
    // Far more pages than the cache holds: the steps back past the cached
    // pages find their pages among the records kept beside the cache.
    std::u16string markup = numbered_paragraphs(100, 60);
    Book book(markup, {0, 0, 300, 100});
    ASSERT_TRUE(book.start());
    Paging forward = page_forward(book);
    const size_t pages = forward.starts.size();
    ASSERT_GT(pages, 3 * size_t(MAX_CACHED_RECORDS));
    for (uint32_t i = 0; i < MAX_CACHED_RECORDS; ++i)
        ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS)) << i;
    const size_t reached = pages - 1 - MAX_CACHED_RECORDS;
    EXPECT_EQ(book.current(), forward.starts[reached]);
    // Resume points stay in the first quarter of the way walked, cached or
    // kept.
    uint32_t early = 0;
    for (uint32_t i = 0; i < book.formatter.cached_record_count(); ++i)
        early += book.formatter.cached_record(i).start_offset < forward.starts[reached / 4];
    for (uint32_t i = 0; i < book.formatter.kept_record_count(); ++i)
        early += book.formatter.kept_record(i).start_offset < forward.starts[reached / 4];
    EXPECT_GE(early, 2u);
    EXPECT_LE(book.formatter.cached_record_count(), MAX_CACHED_RECORDS);
    // Paging on back to the start meets every page forward met.
    Paging backward = page_backward(book);
    std::vector<uint32_t> head(
        forward.starts.begin(), forward.starts.begin() + std::ptrdiff_t(reached + 1));
    EXPECT_EQ(backward.starts, head);
}

// Page Up presses times from the current page, then Page Down as often:
// Page Down meets the pages Page Up met.
void page_back_and_on_again(Book& book, uint32_t presses)
{
    std::vector<uint32_t> back;
    for (uint32_t i = 0; i < presses; ++i) {
        back.push_back(book.current());
        ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS)) << i;
    }
    std::reverse(back.begin(), back.end()); // in reading order
    std::vector<uint32_t> on;
    while (on.size() < back.size() && book.formatter.move(MOVE_NEXT))
        on.push_back(book.current());
    for (size_t i = 0; i < on.size(); ++i)
        ASSERT_EQ(on[i], back[i]) << "page " << i;
    ASSERT_EQ(on.size(), back.size());
}

TEST(PageFormatterCache, PagingBackAVeryLongWayMeetsThePagesPagingMet)
{
    // One line a page, far more pages than the cache and the kept records
    // hold: the records kept while paging forward stay spread over the
    // whole way, so that paging back to the start meets the pages paging
    // met; and pages cut short while paging back from the last page (found
    // with the count unknown, beyond a walk's reach) stay cut when paging
    // forward again, so that it meets the pages paging back met.
    const std::u16string markup = numbered_paragraphs(120, 330);
    const Rect view = {0, 0, 300, 40};
    enum Walk { FORWARD_THEN_BACK, BACK_FROM_THE_END_THEN_FORWARD };
    for (Walk walk : {FORWARD_THEN_BACK, BACK_FROM_THE_END_THEN_FORWARD}) {
        SCOPED_TRACE(walk == FORWARD_THEN_BACK ? "forward then back" : "back from the end");
        Book book(markup, view);
        ASSERT_TRUE(book.start());
        ASSERT_GT(book.formatter.total_length(), 3 * PREVIOUS_WALK_REACH);
        if (walk == FORWARD_THEN_BACK) {
            const Paging forward = page_forward(book);
            ASSERT_GT(forward.starts.size(), 6u * MAX_KEPT_RECORDS);
            const Paging backward = page_backward(book);
            EXPECT_EQ(backward.starts, forward.starts);
            continue;
        }
        ASSERT_TRUE(book.formatter.go_to_page(-1));
        page_back_and_on_again(book, 2 * MAX_KEPT_RECORDS);
    }
}

TEST(PageFormatterMoves, PagesFoundBeyondAWalksReachStartAtAWord)
{
    // Beyond a walk's reach of the pages paging met, the page before a page
    // is searched for from a point a few pages back: wherever that point
    // falls, the pages found start where a word does, as every page that
    // paging makes here does (each word fits on a line).
    const std::u16string markup = numbered_paragraphs(80, 400);
    enum Jump { END, OFFSET, PAGE_NUMBER };
    for (Jump jump : {END, OFFSET, PAGE_NUMBER}) {
        SCOPED_TRACE(jump == END ? "the last page"
                : jump == OFFSET ? "an offset"
                                 : "a page number");
        Book book(markup, {0, 0, 300, 120});
        ASSERT_TRUE(book.start());
        const uint32_t total = book.formatter.total_length();
        ASSERT_GT(total, 2 * PREVIOUS_WALK_REACH);
        bool jumped = false;
        switch (jump) {
        case END:
            jumped = book.formatter.go_to_page(-1);
            break;
        case OFFSET: {
            const size_t at = markup.find(u" w", total / 4 * 3);
            jumped = book.formatter.go_to_offset(uint32_t(at + 1));
            break;
        }
        case PAGE_NUMBER:
            jumped = book.formatter.go_to_page(book.formatter.page_count() * 2 / 3);
            break;
        }
        ASSERT_TRUE(jumped);
        for (int i = 0; i < 40; ++i) {
            const uint32_t at = book.current();
            ASSERT_GT(at, 0u);
            const char16_t before = markup[at - 1];
            EXPECT_TRUE(before == u' ' || before == u'>') << "page " << i << " starts at " << at;
            ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS)) << i;
        }
    }
}

TEST(PageFormatterCache, PagingBackAmongWordsLongerThanALineMeetsThePagesPagingOnMeets)
{
    // Every third word is longer than a line (a path, an address), so that
    // pages start inside words cut at line ends and a point a few pages
    // back may fall inside such a word. From the last page, found with the
    // count unknown far beyond a walk's reach, Page Up goes back page by
    // page, and Page Down then meets the pages Page Up met.
    std::u16string markup = u"<html><body>";
    for (int p = 0; p < 400; ++p) {
        markup += u"<p>";
        for (int w = 0; w < 40; ++w) {
            const std::string word = "w" + std::to_string(p * 100 + w)
                + (w % 3 == 0 ? "-abcdefghijklmnopqrstuvwxyz0123456789" : "");
            markup += std::u16string(word.begin(), word.end()) + u" ";
        }
        markup += u"</p>";
    }
    markup += u"</body></html>";
    // One, two and four lines of 17 characters a page.
    for (int height : {40, 60, 100}) {
        SCOPED_TRACE(height);
        Book book(markup, {0, 0, 160, height});
        ASSERT_TRUE(book.start());
        ASSERT_GT(book.formatter.total_length(), 3 * PREVIOUS_WALK_REACH);
        ASSERT_TRUE(book.formatter.go_to_page(-1));
        page_back_and_on_again(book, 2 * MAX_KEPT_RECORDS);
    }
}

TEST(PageFormatterCache, EvictionKeepsTheCurrentPage)
{
    Book book(numbered_paragraphs(20, 40));
    ASSERT_TRUE(book.start());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    uint32_t current = book.current();
    while (book.formatter.evict_records()) { }
    EXPECT_EQ(book.formatter.current_page_offset(), int64_t(current));
    bool kept = false;
    book.formatter.drop_records_except(current, kept);
    EXPECT_TRUE(kept);
    ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS));
    EXPECT_LT(book.current(), current);
}

// ---- estimates and columns ----

TEST(PageFormatterColumns, GapsAndColumnRects)
{
    struct Case {
        int8_t base_size;
        int32_t gap;
    };
    for (const Case& c : {Case {12, 15}, Case {20, 20}}) {
        Book book(numbered_paragraphs(2, 10), {0, 0, 630, 300}, 2);
        book.formatter.set_margins(10, 0, 20, 0, true);
        book.formatter.set_default_style(StyleContext().initial, c.base_size);
        ASSERT_TRUE(book.start());
        EXPECT_EQ(book.formatter.column_gap(1), c.gap);
        EXPECT_EQ(book.formatter.column_gap(0), 15);
        EXPECT_EQ(book.formatter.column_gap(2), 15);
        Rect first = book.formatter.column_rect(0), second = book.formatter.column_rect(1);
        EXPECT_EQ(first.x, 10);
        EXPECT_EQ(first.width, (600 - c.gap) / 2);
        EXPECT_EQ(second.x, 10 + first.width + c.gap);
        Rect out;
        EXPECT_EQ(book.formatter.column_at({second.x + 1, 5, 2, 2}, out), 1);
        EXPECT_EQ(out.x, second.x);
        EXPECT_EQ(book.formatter.column_at({-50, 5, 2, 2}, out), -1);
        EXPECT_TRUE(out.is_empty());
    }
}

TEST(PageFormatterColumns, NewspaperColumnsFollowThePageWidth)
{
    // A 16-pixel face: columns of at least 192 pixels with 16 between them,
    // inside margins of 10 on either side.
    struct Case {
        int32_t view_width;
        uint32_t set, newspaper;
    };
    const Case cases[] = {
        {300, 2, 2}, // too narrow for two: two all the same
        {560, 2, 2},
        {700, 2, 3},
        {1120, 2, 4},
        {2400, 2, 4}, // never more than the page keeps
        {2400, 1, 4},
        {300, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_width);
        Book book(numbered_paragraphs(20, 40), {0, 0, c.view_width, 300}, c.set);
        ASSERT_TRUE(book.start());
        EXPECT_EQ(book.formatter.column_count(), c.set);
        book.formatter.set_newspaper_columns(true);
        book.formatter.relayout();
        EXPECT_EQ(book.formatter.column_count(), c.newspaper);
        const Rect last = book.formatter.column_rect(c.newspaper - 1);
        EXPECT_LE(last.x + last.width, c.view_width - 10);
        if (c.newspaper > c.set) {
            EXPECT_GE(book.formatter.column_rect(0).width, NEWSPAPER_COLUMN_EMS * 16);
        }
        EXPECT_TRUE(book.formatter.column_rect(c.newspaper).is_empty());
        // Back to the set count.
        book.formatter.set_newspaper_columns(false);
        book.formatter.relayout();
        EXPECT_EQ(book.formatter.column_count(), c.set);
    }
    // The count follows the page as it widens and narrows.
    Book book(numbered_paragraphs(20, 40), {0, 0, 560, 300}, 2);
    book.formatter.set_newspaper_columns(true);
    ASSERT_TRUE(book.start());
    EXPECT_EQ(book.formatter.column_count(), 2u);
    book.formatter.set_view_rect({0, 0, 1120, 300});
    book.formatter.relayout();
    EXPECT_EQ(book.formatter.column_count(), 4u);
    EXPECT_EQ(book.formatter.column_gap(4), 10);
    book.formatter.set_view_rect({0, 0, 700, 300});
    book.formatter.relayout();
    EXPECT_EQ(book.formatter.column_count(), 3u);
}

TEST(PageFormatterColumns, AViewTooNarrowForItsColumnsTakesFewer)
{
    struct Case {
        int32_t view_width;
        uint32_t set, columns;
    };
    // Margins of 10 and gaps of 16 at a 16-pixel face.
    const Case cases[] = {
        {84, 2, 2}, // (64 - 16) / 2 = 24 pixels a column
        {66, 2, 1}, // 15 pixels: narrower than the font size
        {30, 4, 1}, {120, 4, 3}, // (100 - 48) / 4 = 13, (100 - 32) / 3 = 22
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_width);
        std::u16string markup = numbered_paragraphs(4, 10);
        Book book(markup, {0, 0, c.view_width, 200}, c.set);
        ASSERT_TRUE(book.start());
        EXPECT_EQ(book.formatter.column_count(), c.columns);
        EXPECT_GT(book.formatter.column_rect(0).width, 0);
        // The text is all there, page after page.
        EXPECT_EQ(page_forward(book).text, document_characters(markup));
    }
}

TEST(PageFormatterColumns, APageOfTwoColumnsHoldsTheTextOfTwoPagesOfOne)
{
    // Columns as wide as the single page: 280 pixels each, 16 between them.
    std::u16string markup = numbered_paragraphs(40, 40);
    Book single(markup, {0, 0, 300, 200}, 1);
    Book spread(markup, {0, 0, 596, 200}, 2);
    ASSERT_TRUE(single.start());
    ASSERT_TRUE(spread.start());
    ASSERT_EQ(spread.formatter.column_rect(1).width, single.formatter.column_rect(0).width);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        // The spread starts where two single pages start.
        EXPECT_EQ(spread.current(), single.current());
        const std::u16string both = spread.page_text();
        std::u16string two = single.page_text();
        ASSERT_TRUE(single.formatter.move(MOVE_NEXT_DISPLAYED));
        two += single.page_text();
        EXPECT_EQ(both, two);
        ASSERT_TRUE(single.formatter.move(MOVE_NEXT_DISPLAYED));
        // The next spread starts after the second column.
        const int64_t end = spread.formatter.page_offset(MOVE_NEXT_DISPLAYED);
        ASSERT_TRUE(spread.formatter.move(MOVE_NEXT_DISPLAYED));
        EXPECT_EQ(spread.formatter.current_page_offset(), end);
    }
}

TEST(PageFormatterColumns, EstimatesNeverDivideByANonPositiveSize)
{
    for (int8_t size : {int8_t(0), int8_t(-16), int8_t(-128), int8_t(16)}) {
        Book book(numbered_paragraphs(2, 10));
        LayoutStyle style = StyleContext().initial;
        style.text.font.size = 0;
        book.formatter.set_default_style(style, size);
        ASSERT_TRUE(book.start());
        EXPECT_GE(book.formatter.default_font_size(), 1);
        EXPECT_GE(book.formatter.estimated_chars_per_page(), 1u);
        EXPECT_EQ(book.formatter.estimated_page_number(0), 1);
    }
    Book book(numbered_paragraphs(2, 10), {0, 0, 400, 200});
    ASSERT_TRUE(book.start());
    // 380 x 180 at 16 px: 47 characters by 11 lines.
    EXPECT_EQ(book.formatter.estimated_chars_per_page(), 47u * 11u);
    uint32_t first = uint32_t(book.formatter.first_page_offset());
    EXPECT_EQ(book.formatter.estimated_page_number(first + 1), 2);
    EXPECT_EQ(book.formatter.estimated_page_number(first + 2 * 517), 3);
    EXPECT_EQ(book.formatter.estimated_page_offset(3), first + 2 * 517);
    // Two such columns side by side hold twice as much, and a page number
    // of two columns is half of that of one.
    Book spread(numbered_paragraphs(2, 10), {0, 0, 796, 200}, 2);
    ASSERT_TRUE(spread.start());
    ASSERT_EQ(spread.formatter.column_rect(1).width, 380);
    EXPECT_EQ(spread.formatter.estimated_chars_per_page(), 2u * 517u);
    EXPECT_EQ(spread.formatter.estimated_page_number(first + 4 * 517), 3);
}

TEST(PageFormatterColumns, BodyMarginsReplaceTheViewsUnlessFixed)
{
    const std::u16string markup = u"<body topmargin=20 leftmargin=30>text";
    Book from_body(markup, {0, 0, 400, 200});
    from_body.formatter.set_margins(5, 5, 5, 5, false);
    ASSERT_TRUE(from_body.start());
    EXPECT_EQ(from_body.formatter.content_rect().x, 30);
    EXPECT_EQ(from_body.formatter.content_rect().y, 20);
    Book fixed(markup, {0, 0, 400, 200});
    fixed.formatter.set_margins(5, 5, 5, 5, true);
    ASSERT_TRUE(fixed.start());
    EXPECT_EQ(fixed.formatter.content_rect().x, 5);
}

// ---- starting ----

TEST(PageFormatterStart, FirstPages)
{
    struct Case {
        const char* name;
        std::u16string markup;
        bool starts;
        std::u16string first_text;
    };
    std::u16string long_head = u"<html><head>";
    for (int i = 0; i < 300; ++i)
        long_head += u"<meta name=a content=b>";
    long_head += u"</head><body>late body";
    const Case cases[] = {
        {"body after a long head", long_head, true, u"latebody"},
        {"plain text", u"just some words", true, u"justsomewords"},
        {"no body", u"<p>para text</p>", true, u"paratext"},
        {"empty", u"", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(c.markup);
        ASSERT_EQ(book.start(), c.starts);
        if (!c.starts) {
            EXPECT_NE(book.formatter.last_error(), PageFormatter::StartError::NO_MEMORY);
            continue;
        }
        EXPECT_EQ(book.page_text(), c.first_text);
    }
}

// ---- the saved page block ----

ByteStream view_block(const std::vector<uint32_t>& words)
{
    ByteStream s;
    s.write_u32_array_be(words.data(), uint32_t(words.size()));
    s.set_cursor(0);
    return s;
}

TEST(PageFormatterViewState, BlocksAreCheckedLikeOutsideInput)
{
    std::u16string markup = numbered_paragraphs(20, 40);
    Book book(markup);
    ASSERT_TRUE(book.start());
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    PagePosition saved;
    ByteStream good;
    ASSERT_TRUE(book.formatter.save_position(saved, good));
    EXPECT_EQ(saved.page_number, 3);
    // Magic, version, identifier, no reading state, L, focus, no tables.
    good.set_cursor(0);
    uint32_t head[7] = {};
    good.read_u32_be_checked(head, 7);
    EXPECT_EQ(head[0], VIEW_STATE_MAGIC);
    EXPECT_EQ(head[1], VIEW_STATE_VERSION);
    EXPECT_EQ(head[3], 0u);
    EXPECT_EQ(head[4], 8u);
    const uint32_t id = head[2];
    const uint32_t swapped
        = (id >> 24) | ((id >> 8) & 0xFF00) | ((id << 8) & 0xFF0000) | (id << 24);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        int32_t focused; // -1 also where the block is rejected
    };
    const Case cases[] = {
        {"good with a focus and a table", {VIEW_STATE_MAGIC, 4, id, 0, 20, 3, 1, 7, 8, 9}, 3},
        {"identifier in the other byte order", {VIEW_STATE_MAGIC, 4, swapped, 0, 8, 2, 0}, 2},
        {"another book's identifier", {VIEW_STATE_MAGIC, 4, id + 1, 0, 8, 2, 0}, -1},
        {"wrong magic", {0x45425654, 4, id, 0, 8, 2, 0}, -1},
        {"state flag above 1", {VIEW_STATE_MAGIC, 4, id, 2, 8, 2, 0}, -1},
        {"table count beyond L", {VIEW_STATE_MAGIC, 4, id, 0, 8, 2, 5}, -1},
        {"L beyond the block", {VIEW_STATE_MAGIC, 4, id, 0, 4000, 2, 0}, -1},
        {"short block", {VIEW_STATE_MAGIC, 4, id, 0, 20, 2}, -1},
        {"huge table count", {VIEW_STATE_MAGIC, 4, id, 0, 8, 2, 0xFFFFFFFF}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book fresh(markup);
        ASSERT_TRUE(fresh.start());
        // The fresh formatter takes the saving one's identifier.
        ByteStream own;
        PagePosition unused;
        ASSERT_TRUE(fresh.formatter.save_position(unused, own));
        own.set_cursor(8);
        uint32_t fresh_id = 0;
        own.read_u32_be_checked(&fresh_id, 1);
        std::vector<uint32_t> words = c.words;
        for (uint32_t& w : words) {
            if (w == id)
                w = fresh_id;
            else if (w == swapped)
                w = (fresh_id >> 24) | ((fresh_id >> 8) & 0xFF00) | ((fresh_id << 8) & 0xFF0000)
                    | (fresh_id << 24);
            else if (w == id + 1)
                w = fresh_id + 1;
        }
        ByteStream block = view_block(words);
        ASSERT_TRUE(fresh.formatter.restore_position(saved, &block));
        EXPECT_EQ(fresh.current(), saved.offset);
        EXPECT_EQ(fresh.formatter.current_page_number(), 3);
        PageRecord* r = fresh.formatter.current_page_record();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->focused_item, c.focused);
        // The page is laid out afresh either way and pages on as before.
        ASSERT_TRUE(fresh.formatter.move(MOVE_PREVIOUS));
    }
}

TEST(PageFormatterViewState, HostilePositionsShowAPageThatPagesAndCounts)
{
    // Saved positions come from annotation files: whatever page number and
    // offset they hold, a page of the book is shown, it pages both ways and
    // the count taken at the end is that of the pages met.
    const std::u16string markup = numbered_paragraphs(30, 40);
    Book reference(markup);
    ASSERT_TRUE(reference.start());
    const Paging forward = page_forward(reference);
    const int32_t pages = int32_t(forward.starts.size());
    ASSERT_GT(pages, 8);
    const uint32_t first = forward.starts.front();
    const uint32_t middle = forward.starts[size_t(pages) / 2];
    const uint32_t total = reference.formatter.total_length();
    // "w123 ": two characters into a word.
    const uint32_t in_word = middle + 2;
    struct Case {
        const char* name;
        PagePosition position;
        uint32_t shown; // the start of the page shown
    };
    const Case cases[] = {
        {"the largest page number", {INT32_MAX, middle}, middle},
        {"the smallest page number", {INT32_MIN, middle}, middle},
        {"page 0 in the middle", {0, middle}, middle},
        {"page 1 in the middle", {1, middle}, middle},
        {"more pages than the offset holds", {int32_t(middle) + 2, middle}, middle},
        {"a page far beyond the book's", {pages * 100, middle}, middle},
        {"the end of the text", {7, total}, first},
        {"past the end", {7, total + 100}, first},
        {"the largest offset", {7, UINT32_MAX}, first},
        {"the largest offset and page number", {INT32_MAX, UINT32_MAX}, first},
        {"before the first page", {5, 0}, first},
        {"inside a word", {3, in_word}, in_word},
        {"inside a word with the largest page number", {INT32_MAX, in_word}, in_word},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool with_block : {false, true}) {
            SCOPED_TRACE(with_block ? "with a block" : "without a block");
            Book book(markup);
            ASSERT_TRUE(book.start());
            ByteStream block;
            if (with_block) {
                PagePosition unused;
                ASSERT_TRUE(book.formatter.save_position(unused, block));
                block.set_cursor(0);
            }
            ASSERT_TRUE(book.formatter.restore_position(c.position, with_block ? &block : nullptr));
            const uint32_t shown = book.current();
            // (Inside a word the page starts at that character, as a jump
            // into a word does.)
            EXPECT_EQ(shown, c.shown);
            EXPECT_NE(book.page_text(), u"");
            EXPECT_FALSE(book.formatter.page_count_known());
            const int32_t number = book.formatter.current_page_number();
            EXPECT_GE(number, shown == first ? 1 : 2);
            EXPECT_LE(number, book.formatter.page_count());
            // One page back and forth.
            if (shown != first) {
                ASSERT_TRUE(book.formatter.can_move(MOVE_PREVIOUS));
                ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS));
                EXPECT_LT(book.current(), shown);
                ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
            }
            // On to the end: the count is the last page's number, as many
            // pages on as were met, or the book's where the pages met were
            // numbered from the first.
            int32_t met = 0;
            while (book.formatter.can_move(MOVE_NEXT) && met < 1000) {
                ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
                ++met;
                book.page_text();
            }
            EXPECT_TRUE(book.formatter.page_count_known());
            EXPECT_EQ(book.formatter.page_count(), book.formatter.current_page_number());
            const int32_t count = book.formatter.page_count();
            EXPECT_TRUE(count == number + met || count == pages) << count;
            EXPECT_EQ(book.current(), forward.starts.back());
            // And back to the first page.
            for (int32_t back = 0; book.formatter.can_move(MOVE_PREVIOUS) && back < 1000; ++back)
                ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS));
            EXPECT_EQ(book.current(), first);
        }
    }
}

// A document source whose reading state holds at any offset (saved page
// blocks carry the reading state), with an identifier of its own.
struct SeekingFormatter : PageFormatter {
    bool needs_replay() override { return false; }
    int32_t document_identifier() override { return 77; }
};

std::u16string long_table()
{
    std::u16string markup = u"<html><body><p>Before the table.</p><table border=1>";
    for (int r = 0; r < 40; ++r) {
        std::string row
            = "<tr><td>r" + std::to_string(r) + "a</td><td>r" + std::to_string(r) + "b</td></tr>";
        markup += std::u16string(row.begin(), row.end());
    }
    return markup + u"</table><p>After the table.</p></body></html>";
}

bool has_table_item(const ContentFlow& flow)
{
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end(); c.advance())
        if (c.kind() == FLOW_TABLE)
            return true;
    return false;
}

TEST(PageFormatterViewState, APageRestoredInsideATableLaysItsRowsOutAsATable)
{
    const std::u16string markup = long_table();
    Book book(markup, {0, 0, 400, 200}, 1, std::make_unique<SeekingFormatter>());
    ASSERT_TRUE(book.start());
    Paging forward;
    std::vector<std::u16string> texts;
    size_t inside = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        forward.starts.push_back(book.current());
        texts.push_back(book.page_text());
        PageRecord* r = book.formatter.current_page_record();
        ASSERT_NE(r, nullptr);
        if (!inside && forward.starts.size() > 1
            && r->open_elements.find_tag(uint16_t(TAG_TABLE), true) >= 0)
            inside = forward.starts.size() - 1;
        if (!book.formatter.can_move(MOVE_NEXT) || !book.formatter.move(MOVE_NEXT))
            break;
    }
    ASSERT_GT(inside, 0u) << "no page starts inside the table";
    ASSERT_TRUE(book.formatter.go_to_page(1));
    for (size_t i = 0; i < inside; ++i)
        ASSERT_TRUE(book.formatter.move(MOVE_NEXT));
    PagePosition saved;
    ByteStream block;
    ASSERT_TRUE(book.formatter.save_position(saved, block));
    block.set_cursor(12);
    uint32_t with_state = 0;
    block.read_u32_be_checked(&with_state, 1);
    ASSERT_EQ(with_state, 1u);

    Book again(markup, {0, 0, 400, 200}, 1, std::make_unique<SeekingFormatter>());
    ASSERT_TRUE(again.start());
    block.set_cursor(0);
    ASSERT_TRUE(again.formatter.restore_position(saved, &block));
    ASSERT_EQ(again.current(), forward.starts[inside]);
    PageRecord* restored = again.formatter.current_page_record();
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(has_table_item(restored->carried));
    EXPECT_EQ(again.page_text(), texts[inside]);
    LaidOutPage* page = nullptr;
    ASSERT_TRUE(again.formatter.find_laid_out_page(again.current(), page, MOVE_NONE));
    EXPECT_TRUE(has_table_item(page->flow));
    // The pages after it break as they did.
    Paging rest = page_forward(again);
    std::vector<uint32_t> tail(
        forward.starts.begin() + std::ptrdiff_t(inside), forward.starts.end());
    EXPECT_EQ(rest.starts, tail);
}

} // namespace
} // namespace quil::test

namespace quil::test {
namespace {

// ---- content that never fits ----

TEST(PageFormatterBadInput, PagesWhoseContentNeverFitsStillAdvance)
{
    // Columns 4 pixels high hold no line of a 16-pixel face.
    Book book(numbered_paragraphs(3, 10), {0, 0, 400, 24});
    ASSERT_TRUE(book.start());
    uint32_t moves = 0;
    uint32_t last = book.current();
    for (; moves < 1000; ++moves) {
        book.page_text();
        if (!book.formatter.can_move(MOVE_NEXT))
            break;
        ASSERT_TRUE(book.formatter.move(MOVE_NEXT)) << moves;
        EXPECT_GT(book.current(), last);
        last = book.current();
    }
    EXPECT_LT(moves, 1000u);
    EXPECT_GT(moves, 0u);
    while (book.formatter.can_move(MOVE_PREVIOUS) && moves < 2000) {
        ASSERT_TRUE(book.formatter.move(MOVE_PREVIOUS)) << moves;
        ++moves;
    }
    EXPECT_EQ(book.formatter.current_page_offset(), book.formatter.first_page_offset());
}

} // namespace
} // namespace quil::test
