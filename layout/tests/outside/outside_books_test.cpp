// The outside check of whole books: real texts of this machine made into
// PalmDoc books by txt2pdbdoc (compressed and not) and into markup books,
// opened as the reader opens a book file and laid out by the page formatter
// with the real fonts at three page sizes and two text sizes. Each book at
// each size is walked page by page from the first page to the last and
// back, and from the last page found with the page count unknown back to
// the first and forward again: each way the pages' letters joined are the
// source's letters (a PalmDoc book of a text that begins as markup shows as
// markup: the letters its content document hands to layout), every one
// once and in order, and a page has the same
// bounds however it is reached (paging on, going back, a jump to its start
// and Page Up and Page Down after the jump). Beyond a walk's reach of the
// first page, the last page with the count unknown and the page before a
// page jumped to are pages found to end where the page after them starts:
// they show the letters just before it, and the figures count those that
// paging did not start there. Nothing may crash, hang or hold memory in
// step with the pages walked.
//
// The test build runs a sample (the same texts on every run);
// QUIL_OUTSIDE_ALL_BOOKS=1 runs the whole set. Every case counts: the
// figures at the end give the texts, books, cases, pages, letters and
// failing cases.
#include "bookfile/document_source.h"
#include "layout/page_formatter.h"
#include "layout/tests/outside/content_words.h"
#include "layout/tests/outside/outside_books.h"
#include "layout/tests/outside/outside_sets.h"
#include "layout/tools/column_input.h"
#include "layout/tools/page_renderer.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the heap (its allocator stands in for
// malloc's, whose own figures stay empty).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::BookKind;
using test::SourceText;

struct PageSize {
    int32_t width, height;
    int8_t text_size;
};

// A handheld's screen, an e-reader's portrait page and a landscape window,
// each at a small and a large text size.
const PageSize SIZES[] = {{240, 320, 12}, {240, 320, 20}, {600, 800, 12}, {600, 800, 20},
    {1280, 720, 12}, {1280, 720, 20}};

const BookKind KINDS[]
    = {BookKind::PALMDOC_COMPRESSED, BookKind::PALMDOC_UNCOMPRESSED, BookKind::MARKUP};

bool whole_set()
{
    const char* all = std::getenv("QUIL_OUTSIDE_ALL_BOOKS");
    return all && std::string(all) == "1";
}

// A run by hand may take a part of the set: QUIL_OUTSIDE_BOOKS_MATCH keeps
// the texts whose name holds it, QUIL_OUTSIDE_BOOKS_SHARD=k/n every n-th
// text from the k-th (0 the first), so that n runs side by side share it.
std::vector<SourceText> chosen(std::vector<SourceText> texts)
{
    const char* match = std::getenv("QUIL_OUTSIDE_BOOKS_MATCH");
    unsigned k = 0, n = 1;
    if (const char* shard = std::getenv("QUIL_OUTSIDE_BOOKS_SHARD"))
        if (std::sscanf(shard, "%u/%u", &k, &n) != 2 || n == 0)
            k = 0, n = 1;
    std::vector<SourceText> out;
    for (size_t i = 0; i < texts.size(); ++i)
        if (i % n == k && (!match || texts[i].name.find(match) != std::string::npos))
            out.push_back(std::move(texts[i]));
    return out;
}

// Bytes the program holds on its heap now.
size_t live_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The book opened from its file as the reader opens one, its formatter on
// the first page.
struct OpenBook {
    ColumnInput input;
    PageRenderer renderer;
    std::string error;
    bool ok = false;

    OpenBook(const std::string& path, const PageSize& size)
        : renderer(size.width, size.height, false, size.text_size)
    {
        ok = input.open(path, error) && renderer.open(*input.source(), input.book(), error, path);
    }
    PageFormatter& f() { return renderer.formatter(); }
    uint32_t current() { return uint32_t(f().current_page_offset()); }
    // The letters of the current page's text runs, laid out as the view
    // asks for them.
    bool page_letters(std::u16string& out)
    {
        return test::current_page_characters(f(), test::is_letter, out);
    }
};

struct Walk {
    std::vector<uint32_t> starts;
    std::vector<std::u16string> letters;
    std::string fault;
    size_t peak_bytes = 0;
};

// Pages from the current one to the end (or the start) of the book, in book
// order. A move that fails, goes nowhere or turns the wrong way ends the walk
// with a fault; so do more pages than the text has characters (a walk that
// would not end).
Walk walk(OpenBook& book, int move, size_t max_pages)
{
    Walk w;
    const char* way = move > 0 ? "forward" : "backward";
    for (;;) {
        std::u16string letters;
        if (!book.page_letters(letters)) {
            w.fault = std::string("walking ") + way + ", page "
                + std::to_string(w.starts.size() + 1) + " is not laid out";
            break;
        }
        w.peak_bytes = std::max(w.peak_bytes, live_bytes());
        const uint32_t at = book.current();
        w.starts.push_back(at);
        w.letters.push_back(std::move(letters));
        if (!book.f().can_move(move))
            break;
        if (w.starts.size() > max_pages) {
            w.fault = std::string("walking ") + way + " does not end";
            break;
        }
        if (!book.f().move(move)) {
            w.fault = std::string("walking ") + way + ", the move from " + std::to_string(at)
                + " fails";
            break;
        }
        const uint32_t next = book.current();
        if (move > 0 ? next <= at : next >= at) {
            w.fault = std::string("walking ") + way + ", the move from " + std::to_string(at)
                + " goes to " + std::to_string(next);
            break;
        }
    }
    if (move < 0) {
        std::reverse(w.starts.begin(), w.starts.end());
        std::reverse(w.letters.begin(), w.letters.end());
    }
    return w;
}

std::string utf8_of(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Where the pages' letters part from the source's; empty when they do not.
std::string letters_fault(const Walk& w, const std::u16string& source, const char* way)
{
    std::u16string shown;
    std::vector<size_t> page_ends;
    for (const std::u16string& l : w.letters) {
        shown += l;
        page_ends.push_back(shown.size());
    }
    if (shown == source)
        return "";
    size_t at = 0;
    while (at < shown.size() && at < source.size() && shown[at] == source[at])
        ++at;
    const size_t page
        = size_t(std::upper_bound(page_ends.begin(), page_ends.end(), at) - page_ends.begin()) + 1;
    const size_t from = at > 30 ? at - 30 : 0;
    return std::string("walking ") + way + ", the pages show " + std::to_string(shown.size())
        + " letters of " + std::to_string(source.size()) + ", parting at letter "
        + std::to_string(at) + " on page " + std::to_string(page) + " (at "
        + (page <= w.starts.size() ? std::to_string(w.starts[page - 1]) : "the end")
        + "):\n    source: " + utf8_of(source.substr(from, 60))
        + "\n    pages:  " + utf8_of(shown.substr(from, 60));
}

// Where a page's letters part from those paging forward showed.
std::string letters_difference(const std::u16string& forward, const std::u16string& other)
{
    size_t at = 0;
    while (at < forward.size() && at < other.size() && forward[at] == other[at])
        ++at;
    const size_t from = at > 30 ? at - 30 : 0;
    return " (" + std::to_string(other.size()) + " letters, paging forward "
        + std::to_string(forward.size()) + ", parting at letter " + std::to_string(at)
        + "):\n    forward: " + utf8_of(forward.substr(from, 60))
        + "\n    this:    " + utf8_of(other.substr(from, 60));
}

// The first page whose start or letters differ; empty when none does.
std::string same_pages_fault(const Walk& forward, const Walk& other, const char* how)
{
    const size_t n = std::min(forward.starts.size(), other.starts.size());
    for (size_t i = 0; i < n; ++i) {
        if (forward.starts[i] != other.starts[i])
            return std::string(how) + ", page " + std::to_string(i + 1) + " starts at "
                + std::to_string(other.starts[i]) + ", paging forward at "
                + std::to_string(forward.starts[i]);
        if (forward.letters[i] != other.letters[i])
            return std::string(how) + ", page " + std::to_string(i + 1) + " (at "
                + std::to_string(forward.starts[i]) + ") shows other letters"
                + (i + 1 < n ? ", the next page starts at " + std::to_string(other.starts[i + 1])
                            + ", paging forward at " + std::to_string(forward.starts[i + 1])
                             : std::string())
                + letters_difference(forward.letters[i], other.letters[i]);
    }
    if (forward.starts.size() != other.starts.size())
        return std::string(how) + ", the book has " + std::to_string(other.starts.size())
            + " pages, paging forward " + std::to_string(forward.starts.size());
    return "";
}

struct Figures {
    size_t texts = 0, books = 0, cases = 0, pages = 0, letters = 0, failures = 0;
    size_t most_held = 0; // the largest growth of the heap over a walk, bytes
    // Pages found beyond a walk's reach of the first page (the last page
    // with the count unknown, the page before a page jumped to) that end
    // where they must but do not start where paging started them.
    size_t off_grid = 0;
};

// Whether the page paging met first lies within a walk's reach below an
// offset: the formatter then finds the page before any page there as paging
// forward met it. From further below it finds a page that ends where the
// page after it starts, not always the one paging met (the paging grid is
// known only to a walk from a page on it).
bool within_reach(const Walk& forward, uint32_t offset)
{
    return offset - forward.starts.front() <= PREVIOUS_WALK_REACH;
}

// Page i reached by a jump to its start, then Page Up and Page Down from it.
// letter_starts: where each page's letters begin among the source's.
std::string jump_fault(OpenBook& book, const Walk& forward, const std::u16string& source,
    const std::vector<size_t>& letter_starts, size_t i, Figures& figures)
{
    const size_t n = forward.starts.size();
    auto at_page = [&](size_t k, const char* how) -> std::string {
        std::u16string letters;
        if (!book.page_letters(letters))
            return std::string(how) + " page " + std::to_string(k + 1) + ", it is not laid out";
        if (book.current() != forward.starts[k])
            return std::string(how) + " page " + std::to_string(k + 1) + ", it starts at "
                + std::to_string(book.current()) + ", paging forward at "
                + std::to_string(forward.starts[k]);
        if (letters != forward.letters[k])
            return std::string(how) + " page " + std::to_string(k + 1) + " (at "
                + std::to_string(forward.starts[k]) + "), it shows other letters";
        return "";
    };
    // Beyond the reach: the page shown ends where page k + 1 starts.
    auto ends_before = [&](size_t k) -> std::string {
        std::u16string letters;
        if (!book.page_letters(letters))
            return "Page Up after a jump to page " + std::to_string(k + 2) + " shows no page";
        const size_t end = letter_starts[k + 1];
        if (book.current() >= forward.starts[k + 1] || letters.empty() || letters.size() > end
            || source.compare(end - letters.size(), letters.size(), letters) != 0)
            return "Page Up after a jump to page " + std::to_string(k + 2) + " shows a page at "
                + std::to_string(book.current()) + " that does not end where page "
                + std::to_string(k + 2) + " starts";
        if (book.current() != forward.starts[k])
            ++figures.off_grid;
        return "";
    };
    if (!book.f().go_to_offset(forward.starts[i]))
        return "the jump to page " + std::to_string(i + 1) + " fails";
    std::string fault = at_page(i, "after a jump to");
    if (fault.empty() && i > 0) {
        if (!book.f().can_move(MOVE_PREVIOUS) || !book.f().move(MOVE_PREVIOUS))
            return "Page Up after the jump to page " + std::to_string(i + 1) + " fails";
        fault = within_reach(forward, forward.starts[i])
            ? at_page(i - 1, "Page Up after a jump to the next page shows")
            : ends_before(i - 1);
    }
    if (fault.empty() && i + 1 < n) {
        if (!book.f().go_to_offset(forward.starts[i]))
            return "the jump to page " + std::to_string(i + 1) + " fails";
        if (!book.f().can_move(MOVE_NEXT) || !book.f().move(MOVE_NEXT))
            return "Page Down after the jump to page " + std::to_string(i + 1) + " fails";
        fault = at_page(i + 1, "Page Down after a jump to the page before shows");
    }
    return fault;
}

// Memory a walk may hold beyond what the open book held: the text the
// formatter reads a few times over, and the caches of a fixed number of
// pages.
size_t memory_bound(const SourceText& text)
{
    return 64u * 1024 * 1024 + 8 * text.bytes.size();
}

// The letters the pages of a book must show: the source's, or where a
// PalmDoc book's text begins as markup (a change log written in HTML), so
// that the reader shows it as markup, those its content document hands to
// layout (the content document is checked against libxml2's HTML parser by
// the outside pages check). Empty with a message when the book does not
// open.
std::u16string letters_to_show(
    const std::string& path, BookKind kind, const std::u16string& source, std::string& error)
{
    ColumnInput input;
    if (!input.open(path, error))
        return {};
    if (kind == BookKind::MARKUP || input.source()->content_kind() != SOURCE_MARKUP)
        return source;
    return test::letters_of(test::content_words(*input.source()));
}

// The faults of one book at one page size (the first of each check).
std::vector<std::string> check_case(const std::string& path, const PageSize& size,
    const SourceText& text, const std::u16string& source, size_t jumps, Figures& figures)
{
    std::vector<std::string> faults;
    auto note = [&faults](const std::string& fault) {
        if (!fault.empty())
            faults.push_back(fault);
    };
    const size_t max_pages = text.bytes.size() + 16;

    // Paging forward from the first page to the last, then back.
    OpenBook paged(path, size);
    if (!paged.ok)
        return {"the book does not open: " + paged.error};
    const size_t opened = live_bytes();
    const Walk forward = walk(paged, MOVE_NEXT, max_pages);
    figures.pages += forward.starts.size();
    figures.letters += source.size();
    note(forward.fault);
    note(letters_fault(forward, source, "forward"));
    const Walk back = walk(paged, MOVE_PREVIOUS, max_pages);
    note(back.fault);
    note(same_pages_fault(forward, back, "walking back from the last page paging met"));

    // From the last page with the page count unknown back to the first,
    // then forward again: every letter once each way, and the pages met
    // going back are those paging meets. Beyond a walk's reach of the first
    // page the last page is a page found to end where the text does, not
    // the one paging forward from the first page ends with; the figures
    // count those books.
    OpenBook ended(path, size);
    Walk from_end;
    if (!ended.ok)
        note("the book does not open again: " + ended.error);
    else if (!ended.f().go_to_page(-1))
        note("the last page with the page count unknown is not found");
    else
        from_end = walk(ended, MOVE_PREVIOUS, max_pages);
    if (ended.ok && !from_end.starts.empty()) {
        note(from_end.fault);
        note(letters_fault(from_end, source, "backward from the last page"));
        const Walk again = walk(ended, MOVE_NEXT, max_pages);
        note(again.fault);
        note(same_pages_fault(
            from_end, again, "paging forward after walking back from the last page"));
        if (from_end.starts != forward.starts) {
            if (within_reach(forward, ended.f().total_length()))
                note(same_pages_fault(forward, from_end, "walking back from the last page"));
            else
                ++figures.off_grid;
        }
    }

    const size_t held = std::max({forward.peak_bytes, back.peak_bytes, from_end.peak_bytes});
    const size_t growth = held > opened ? held - opened : 0;
    figures.most_held = std::max(figures.most_held, growth);
    if (growth > memory_bound(text))
        note("walking the book holds " + std::to_string(growth >> 20) + " MB beyond the open book");

    // Jumps to page starts spread over the book, the last page among them,
    // in an order that jumps both ways.
    if (!forward.starts.empty()) {
        std::vector<size_t> letter_starts;
        size_t letters_before = 0;
        for (const std::u16string& l : forward.letters) {
            letter_starts.push_back(letters_before);
            letters_before += l.size();
        }
        OpenBook jumping(path, size);
        if (!jumping.ok)
            note("the book does not open again: " + jumping.error);
        const size_t n = forward.starts.size();
        const size_t count = std::min(n, jumps);
        for (size_t k = 0; jumping.ok && k < count; ++k) {
            const size_t j = k % 2 ? k / 2 : count - 1 - k / 2;
            const size_t i = count == 1 ? 0 : j * (n - 1) / (count - 1);
            if (std::string f = jump_fault(jumping, forward, source, letter_starts, i, figures);
                !f.empty()) {
                note(f);
                break;
            }
        }
    }
    return faults;
}

TEST(OutsideBooks, EveryLetterOnceOnEveryPageHoweverItIsReached)
{
    const bool whole = whole_set();
    const std::vector<SourceText> set = test::outside_book_texts(whole);
    // Each kind of text is there (the packages of scripts/debian-packages.txt
    // bring them).
    for (const char* kind : {"/usr/share/common-licenses/", "man /usr/share/man/man1/",
             "man /usr/share/man/de/", "/usr/share/doc/", "(1252)"})
        EXPECT_TRUE(std::any_of(set.begin(), set.end(),
            [kind](const SourceText& t) { return t.name.find(kind) != std::string::npos; }))
            << "no text " << kind;
    if (whole) {
        EXPECT_TRUE(std::any_of(set.begin(), set.end(),
            [](const SourceText& t) { return t.name.rfind("/usr/share/dict/", 0) == 0; }));
    }
    const std::vector<SourceText> texts = chosen(set);
    ASSERT_FALSE(texts.empty());
    const std::filesystem::path folder = test::scratch_path("quil-outside-books");
    std::filesystem::create_directories(folder);
    Figures figures;
    const size_t jumps = whole ? 24 : 8;
    for (const SourceText& text : texts) {
        ++figures.texts;
        const std::u16string source = test::letters_of(test::decoded_text(text));
        for (BookKind kind : KINDS) {
            std::string error;
            const std::filesystem::path path = test::write_book(text, kind, folder, error);
            ++figures.books;
            if (path.empty()) {
                ++figures.failures;
                ADD_FAILURE() << text.name << " as a " << test::book_kind_name(kind) << ": "
                              << error;
                continue;
            }
            const std::u16string shown = letters_to_show(path.string(), kind, source, error);
            for (const PageSize& size : SIZES) {
                ++figures.cases;
                std::vector<std::string> faults = shown.empty() && !source.empty()
                    ? std::vector<std::string> {"the book does not open: " + error}
                    : check_case(path.string(), size, text, shown, jumps, figures);
                if (faults.empty())
                    continue;
                ++figures.failures;
                std::string all;
                for (const std::string& f : faults)
                    all += "\n  " + f;
                ADD_FAILURE() << text.name << " as a " << test::book_kind_name(kind) << " at "
                              << size.width << "x" << size.height << ", text size "
                              << int(size.text_size) << ":" << all;
            }
        }
        // The whole set runs for hours: each text says how far it is.
        if (whole)
            std::cout << figures.texts << "/" << texts.size() << " " << text.name << " ("
                      << text.bytes.size() << " bytes): " << figures.cases << " cases, "
                      << figures.pages << " pages, " << figures.letters << " letters, "
                      << figures.failures << " failing, " << figures.off_grid << " off the grid"
                      << std::endl;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::cout << "outside books (" << (whole ? "whole set" : "sample") << "): " << figures.texts
              << " texts, " << figures.books << " books, " << figures.cases << " cases, "
              << figures.pages << " pages, " << figures.letters << " letters, " << figures.failures
              << " failing cases; " << figures.off_grid
              << " pages found off the paging grid beyond a walk's reach; the most a walk held: "
              << (figures.most_held >> 20) << " MB\n";
}

} // namespace
} // namespace quil
