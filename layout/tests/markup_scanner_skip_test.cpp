// The markup scanner's passing over of text that cannot begin a match: with
// it on and off the scanner gives the same finds, in the four find modes and
// in ranges that end anywhere (inside tags, references, words and
// characters of several bytes), over generated markup soups read in small
// windows, and over books opened for UTF-16 and for an 8-bit code page. The
// plain scanner's finds over the same soups are those of comparing at every
// character.
#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "core/chars/char_props.h"
#include "layout/document_scanner.h"
#include "layout/tests/memory_source.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::MemorySource;

struct Outcome {
    bool found;
    bool cancelled;
    uint32_t start;
    uint32_t end;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    if (!o.found)
        return out << (o.cancelled ? "cancelled" : "none");
    return out << "[" << o.start << "," << o.end << ")";
}

struct Range {
    uint32_t from;
    uint32_t to;
};

// Every match forward (modes 0 and 2), every match backward (3 and 1), and
// the first match of each range.
std::vector<Outcome> outcomes(DocumentScanner& s, const std::u16string& text, bool fold, bool whole,
    const std::vector<Range>& ranges)
{
    std::vector<Outcome> out;
    SharedWString phrase(text.data(), uint32_t(text.size()));
    for (int32_t first : {FIND_FROM_START, FIND_FROM_END}) {
        int32_t mode = first;
        uint32_t from = 0;
        uint32_t to = UINT32_MAX;
        for (int n = 0; n < 120; ++n) {
            uint32_t end = 0;
            const bool found = s.find(phrase, from, to, end, fold, whole, mode);
            out.push_back({found, s.cancelled(), found ? (mode == FIND_FORWARD ? from : to) : 0,
                found ? end : 0});
            if (!found)
                break;
            if (mode == FIND_FORWARD)
                from = end;
        }
    }
    for (const Range& r : ranges) {
        uint32_t end = 0;
        uint32_t start = 0;
        bool cancelled = false;
        const bool found
            = s.find_in_range(phrase, r.from, r.to, end, start, fold, whole, cancelled);
        out.push_back({found, cancelled, found ? start : 0, found ? end : 0});
    }
    return out;
}

std::string shown(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else
            out += "\\u" + std::to_string(unsigned(c));
    }
    return out;
}

// The same searches with and without the passing over; the index of the
// first outcome that differs, or -1.
struct Differ {
    DocumentSource& source;
    MarkupScanner skipping;
    MarkupScanner reading;

    explicit Differ(DocumentSource& s)
        : source(s)
    {
        skipping.attach(&s);
        reading.attach(&s);
        reading.set_skipping(false);
    }

    void check(const std::u16string& phrase, bool fold, bool whole,
        const std::vector<Range>& ranges, const std::string& where)
    {
        const std::vector<Outcome> fast = outcomes(skipping, phrase, fold, whole, ranges);
        const std::vector<Outcome> full = outcomes(reading, phrase, fold, whole, ranges);
        for (size_t i = 0; i < fast.size() && i < full.size(); ++i) {
            if (fast[i] == full[i])
                continue;
            ADD_FAILURE() << where << " phrase \"" << shown(phrase) << "\" fold " << fold
                          << " whole " << whole << ": outcome " << i << " is " << fast[i]
                          << ", reading every token gives " << full[i];
            return;
        }
        EXPECT_EQ(fast.size(), full.size()) << where << " \"" << shown(phrase) << "\"";
    }
};

// Pieces of markup soup: words in the phrases' letters, white space, tags
// (also inside words and phrases), references standing for letters of the
// phrases, contents that are no text elsewhere (scripts, styles, comments,
// CDATA), control characters, boundaries and wide characters.
const std::vector<std::u16string>& pieces()
{
    static const std::vector<std::u16string> all = {u"age", u"Age", u"AGE", u"of", u"wisdom", u"a",
        u"ag", u"aage", u"ageof", u"wis", u"dom", u"the", u"e.g.", u"k", u"K", u"x", u" ", u" ",
        u" ", u"  ", u"\t", u"\n", u"\r\n", u" \t ", u"<b>", u"</b>", u"<i>",
        u"<a href=\"age of\">", u"<p class='a&amp;b'>", u"<br/>", u"<", u"<>",
        u"<span\ntitle=\"x>y\">", u"<script>if (a<b) age = 1;</script>",
        u"<style>p { a: b }</style>", u"<!-- age of > wisdom -->", u"<![CDATA[ age <of> ]]>",
        u"<?xml version='1.0'?>", u"<!DOCTYPE html>", u"&#97;", u"&#x61;", u"&#X41;", u"&#65;",
        u"&#103;e", u"&amp;", u"&AMP;", u"&lt;", u"&gt;", u"&nbsp;", u"&#32;", u"&#9;", u"&eacute;",
        u"&Eacute;", u"&ge", u"&amp", u"&", u"&#", u"&#;", u"&;", u"&bogus;", u"&#0;", u"&zwnj;",
        u"&#x200C;", u"&#150;", u"&#8212;", u"&#x1F600;", u"&a", u"&ag", u"&a_b;", u"\x01", u"\x7F",
        u"\x0B", std::u16string(1, u'\0'), u".", u",", u"(", u")", u"'", u"-", u";", u">", u"#",
        u"_", u"\u00E9", u"\u00C9", u"\u00DF", u"\u212A", u"\u0130", u"\u00A0", u"\u3000",
        u"\u5E74", u"\u200C", u"\U0001F600", u"\u00C5", u"\u212B", u"\u0160", u"\u0161"};
    return all;
}

const std::vector<std::u16string>& phrases()
{
    static const std::vector<std::u16string> all = {u"age of wisdom", u"age", u"a", u"ag", u"of w",
        u" of", u"of ", u"a  b", u"&", u"& the", u"<b>", u"<", u">", u"a<b", u"\u00E9", u"\u00C9",
        u"k", u"K", u"\u00DF", u"\u5E74", u"\u00A0", u" ", u"age of", u"e.g.", u"-", u"wisdom,",
        u"AGE OF", u"a a", u"ageage", u"\U0001F600", u"\u0161", u"\u00E5", u"\t", u"a\u00A0"};
    return all;
}

std::u16string soup(uint32_t seed, size_t length)
{
    std::mt19937 random(seed);
    const std::vector<std::u16string>& all = pieces();
    std::u16string out;
    while (out.size() < length) {
        // Mostly words and spaces, so that phrases occur whole.
        const uint32_t r = uint32_t(random());
        if (r % 3 == 0)
            out += (r / 3) % 2 ? u"age of wisdom" : u" ";
        else
            out += all[(r / 3) % all.size()];
    }
    return out;
}

// Ranges from everywhere to everywhere (inside characters of several
// bytes too), some empty or reversed.
std::vector<Range> ranges_over(uint32_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<Range> out;
    for (int i = 0; i < 40; ++i) {
        const uint32_t from = length ? uint32_t(random() % (length + 1)) : 0;
        const uint32_t to = length ? uint32_t(random() % (length + 8)) : 0;
        out.push_back({from, i % 3 == 0 ? from + uint32_t(random() % 24) : to});
    }
    return out;
}

TEST(MarkupScannerSkip, SoupsGiveTheFindsOfReadingEveryToken)
{
    const uint32_t windows[] = {4096, 1, 3, 7, 64};
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const std::u16string text = soup(seed, 500 + 60 * seed);
        const uint32_t window = windows[seed % 5];
        const bool wide_offsets = seed % 2 == 0;
        MemorySource source(text, window, wide_offsets);
        const std::vector<Range> ranges = ranges_over(source.text_length(), seed);
        Differ differ(source);
        const std::string where = "soup " + std::to_string(seed) + " window "
            + std::to_string(window) + (wide_offsets ? " wide offsets" : "");
        for (const std::u16string& phrase : phrases())
            for (bool fold : {false, true})
                for (bool whole : {false, true})
                    differ.check(phrase, fold, whole, ranges, where);
    }
}

TEST(MarkupScannerSkip, PhrasesAcrossTagsReferencesAndWindowEnds)
{
    // Hand-made pages where the passing over meets each kind of place
    // right at the phrase, read in windows of many sizes, with ranges
    // from the start to everywhere and from everywhere to the end.
    const std::u16string pages[] = {
        u"<p>the a<b>g</b>e of <i>wis</i>dom</p>",
        u"x&#97;ge of wisdom &#x41;GE&#32;OF wisdom",
        u"ag<!-- age of wisdom -->e of wisdom, <script>age of wisdom</script>",
        u"<a title=\"age of wisdom\">age</a>\r\n\tof\x01 wisdom&nbsp;age of&amp;",
        u"aage of wisdomage of wisdom. (age of wisdom) age-of wisdom",
        u"\u212Age \u00C5GE age \u0130 a\u00A0age of wisdom\u3000age of wisdom",
        u"age of wisdom <b",
        u"age of wis&",
        u"<![CDATA[age]]>age<x y='<'>of wisdom>age of wisdom&#",
    };
    for (const std::u16string& page : pages) {
        for (uint32_t window : {1u, 2u, 3u, 4u, 5u, 7u, 11u, 16u, 4096u}) {
            for (bool wide_offsets : {false, true}) {
                MemorySource source(page, window, wide_offsets);
                std::vector<Range> ranges;
                for (uint32_t to = 0; to <= source.text_length() + 1; ++to)
                    ranges.push_back({0, to});
                for (uint32_t from = 0; from <= source.text_length(); ++from)
                    ranges.push_back({from, source.text_length()});
                Differ differ(source);
                const std::string where = "\"" + shown(page) + "\" window " + std::to_string(window)
                    + (wide_offsets ? " wide offsets" : "");
                for (const char16_t* phrase : {u"age of wisdom", u"age", u"wisdom", u"a", u"of"})
                    for (bool fold : {false, true})
                        for (bool whole : {false, true})
                            differ.check(phrase, fold, whole, ranges, where);
            }
        }
    }
}

// A UTF-8 book read as UTF-16 (byte offsets) and as code page 1252
// (widened windows), and a 1252 book read both ways.
TEST(MarkupScannerSkip, BooksInEveryTargetGiveTheSameFinds)
{
    std::string latin1;
    for (uint32_t seed = 100; latin1.size() < 10000; ++seed) {
        for (char16_t c : soup(seed, 400))
            if (c < 0x100 && c != 0)
                latin1 += char(c);
    }
    std::string utf8;
    for (unsigned char c : latin1) {
        if (c >= 0x80)
            utf8 += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else
            utf8 += char(c);
    }
    struct Case {
        const char* what;
        uint32_t encoding;
        const std::string* text;
    } cases[]
        = {{"a UTF-8 book", CODEPAGE_UTF8, &utf8}, {"a 1252 book", CODEPAGE_WINDOWS_1252, &latin1}};
    for (const Case& c : cases) {
        test::BookBuilder b;
        b.spec.encoding = c.encoding;
        b.text = *c.text;
        const test::Bytes file = b.image().build();
        for (int32_t target : {CODEPAGE_UTF16, CODEPAGE_WINDOWS_1252}) {
            auto database = std::make_unique<PdbReader>();
            ASSERT_TRUE(database->open_memory(file.data(), file.size()));
            BookFileReader book;
            ASSERT_EQ(
                book.open(std::move(database), nullptr, CODEPAGE_WINDOWS_1252, target), BOOK_OK);
            const std::vector<Range> ranges = ranges_over(book.text_length(), 7);
            Differ differ(book);
            const std::string where
                = std::string(c.what) + " for " + std::to_string(book.target_encoding());
            for (const char16_t* phrase : {u"age of wisdom", u"\u00E9", u"of ", u"&", u"a"})
                for (bool fold : {false, true})
                    for (bool whole : {false, true})
                        differ.check(phrase, fold, whole, ranges, where);
        }
    }
}

// The plain scanner looks for the units that may begin the phrase eight at
// a time; its finds are those of comparing at every character.
TEST(PlainScannerSkip, SoupsGiveTheFindsOfComparingEverywhere)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const std::u16string text = soup(seed, 700);
        for (uint32_t window : {4096u, 5u}) {
            MemorySource source(text, window, seed % 2 == 0);
            PlainScanner scanner;
            scanner.attach(&source);
            for (const std::u16string& phrase : phrases()) {
                for (bool fold : {false, true}) {
                    auto same = [&](char16_t a, char16_t b) {
                        return fold ? char_to_lower(a) == char_to_lower(b) : a == b;
                    };
                    std::vector<Outcome> expected;
                    for (size_t at = 0; at + phrase.size() <= text.size();) {
                        size_t k = 0;
                        while (k < phrase.size() && same(text[at + k], phrase[k]))
                            ++k;
                        if (k < phrase.size()) {
                            ++at;
                            continue;
                        }
                        expected.push_back({true, false, source.offset_of(at),
                            source.offset_of(at + phrase.size())});
                        at += phrase.size();
                    }
                    std::vector<Outcome> found;
                    SharedWString p(phrase.data(), uint32_t(phrase.size()));
                    int32_t mode = FIND_FROM_START;
                    uint32_t from = 0;
                    uint32_t to = UINT32_MAX;
                    uint32_t end = 0;
                    while (found.size() <= expected.size()
                        && scanner.find(p, from, to, end, fold, false, mode)) {
                        found.push_back({true, false, from, end});
                        from = end;
                    }
                    EXPECT_EQ(found, expected)
                        << "soup " << seed << " window " << window << " phrase \"" << shown(phrase)
                        << "\" fold " << fold;
                }
            }
        }
    }
}

} // namespace
} // namespace quil
