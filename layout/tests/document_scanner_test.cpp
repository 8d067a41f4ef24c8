// The document scanners: the phrase matcher's restart, the four find modes
// over small windows, whole words, case, markup (tags inside words,
// references), offsets that are not character indexes, and the listener.
#include "layout/document_scanner.h"
#include "layout/tests/memory_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::MemorySource;

struct Match {
    uint32_t start;
    uint32_t end;
    bool operator==(const Match& o) const { return start == o.start && end == o.end; }
};

std::ostream& operator<<(std::ostream& out, const Match& m)
{
    return out << "[" << m.start << "," << m.end << ")";
}

std::unique_ptr<DocumentScanner> scanner_over(bool markup, DocumentSource& source)
{
    return std::unique_ptr<DocumentScanner>(make_document_scanner(markup, &source));
}

// Every match, following the find modes forward (0, then 2 from each end).
std::vector<Match> forward(DocumentScanner& s, const std::u16string& phrase, bool fold, bool whole)
{
    std::vector<Match> out;
    SharedWString p(phrase.data(), uint32_t(phrase.size()));
    int32_t mode = FIND_FROM_START;
    uint32_t from = 0;
    uint32_t to = UINT32_MAX;
    for (int guard = 0; guard < 1000; ++guard) {
        uint32_t end = 0;
        if (!s.find(p, from, to, end, fold, whole, mode))
            break;
        EXPECT_EQ(mode, FIND_FORWARD);
        out.push_back({from, end});
        from = end;
    }
    return out;
}

// Every match, following the find modes backward (3, then 1).
std::vector<Match> backward(DocumentScanner& s, const std::u16string& phrase, bool fold, bool whole)
{
    std::vector<Match> out;
    SharedWString p(phrase.data(), uint32_t(phrase.size()));
    int32_t mode = FIND_FROM_END;
    uint32_t from = 0;
    uint32_t to = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        uint32_t end = 0;
        if (!s.find(p, from, to, end, fold, whole, mode))
            break;
        EXPECT_EQ(mode, FIND_BACKWARD);
        EXPECT_EQ(from, end);
        out.insert(out.begin(), {to, end});
    }
    return out;
}

TEST(PhraseMatcher, ARestartFindsThePhraseOneCharacterIn)
{
    PhraseMatcher m;
    ASSERT_TRUE(m.start(SharedWString(u"ab"), false, true, MatcherRestart::ANYWHERE));
    uint32_t start = 99;
    EXPECT_FALSE(m.feed_at(u'a', 10, start));
    EXPECT_FALSE(m.feed_at(u'a', 11, start));
    EXPECT_TRUE(m.feed_at(u'b', 12, start));
    EXPECT_EQ(start, 11u);
    // Without restarts the first mismatch ends every attempt.
    ASSERT_TRUE(m.start(SharedWString(u"ab"), false, false, MatcherRestart::NEVER));
    EXPECT_FALSE(m.feed(u'a'));
    EXPECT_FALSE(m.feed(u'a'));
    EXPECT_FALSE(m.feed(u'b'));
    EXPECT_TRUE(m.failed());
    m.reset();
    EXPECT_FALSE(m.feed(u'a'));
    EXPECT_TRUE(m.feed(u'b'));
    // A self-overlapping phrase.
    ASSERT_TRUE(m.start(SharedWString(u"aab"), true, false, MatcherRestart::ANYWHERE));
    int found = 0;
    for (char16_t c : std::u16string(u"AAaAaab"))
        found += m.feed(c);
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(m.start(SharedWString(), false, false, MatcherRestart::ANYWHERE));
}

TEST(DocumentScanner, PlainFindsEveryMatchBothWays)
{
    std::u16string text = u"the cat sat on the mat; then the other cat.";
    for (uint32_t window : {4096u, 5u, 1u}) {
        MemorySource source(text, window);
        auto s = scanner_over(false, source);
        std::vector<Match> expected;
        for (size_t at = text.find(u"the"); at != std::u16string::npos;
             at = text.find(u"the", at + 3))
            expected.push_back({uint32_t(at), uint32_t(at + 3)});
        EXPECT_EQ(forward(*s, u"the", false, false), expected) << window;
        EXPECT_EQ(backward(*s, u"the", false, false), expected) << window;
        // Whole words: "then" and "other" do not count.
        std::vector<Match> whole = {{0, 3}, {15, 18}, {29, 32}};
        EXPECT_EQ(forward(*s, u"the", false, true), whole) << window;
        EXPECT_EQ(backward(*s, u"the", false, true), whole) << window;
        // A phrase across a word boundary; a match at the very end counts.
        EXPECT_EQ(forward(*s, u"on the", false, true), (std::vector<Match> {{12, 18}}));
        EXPECT_EQ(forward(*s, u"cat.", false, true), (std::vector<Match> {{39, 43}}));
        EXPECT_EQ(forward(*s, u"cat", false, true), (std::vector<Match> {{4, 7}, {39, 42}}));
        EXPECT_LE(source.outstanding(), 4) << window; // few windows are held
        s.reset();
        EXPECT_EQ(source.outstanding(), 0) << window;
    }
}

// A phrase searched in a text read three characters a window, and every
// match it must give forward and backward.
struct FindCase {
    std::u16string text;
    std::u16string phrase;
    bool fold;
    bool whole;
    std::vector<Match> matches;
};

void expect_finds(bool markup, const FindCase& c)
{
    MemorySource source(c.text, 3);
    auto s = scanner_over(markup, source);
    const std::string label
        = std::string(c.text.begin(), c.text.end()) + " markup " + std::to_string(markup);
    EXPECT_EQ(forward(*s, c.phrase, c.fold, c.whole), c.matches) << label;
    EXPECT_EQ(backward(*s, c.phrase, c.fold, c.whole), c.matches) << label;
}

TEST(DocumentScanner, WholeWordsAndCase)
{
    const FindCase cases[] = {
        {u"an understatement", u"state", false, true, {}},
        {u"an understatement", u"state", false, false, {{8, 13}}},
        {u"a state.", u"state", false, true, {{2, 7}}},
        {u"state", u"state", false, true, {{0, 5}}},
        {u"States, STATES and states", u"states", true, false, {{0, 6}, {8, 14}, {19, 25}}},
        {u"States, STATES and states", u"states", false, false, {{19, 25}}},
        {u"Caf\u00C9 caf\u00E9", u"caf\u00E9", true, true, {{0, 4}, {5, 9}}},
        {u"aab", u"ab", false, false, {{1, 3}}},
        {u"abab", u"ab", false, true, {}},
    };
    for (const FindCase& c : cases)
        expect_finds(false, c);
}

// A phrase whose words repeat: an attempt that fails one word in starts
// again at the next word of the attempt, with whole words too. The matches
// end at word ends, where both scanners end them.
TEST(DocumentScanner, APhraseOfRepeatedWordsIsFoundAfterAFailedAttempt)
{
    const FindCase cases[] = {
        {u"one of of the", u"of the", false, false, {{7, 13}}},
        {u"one of of the", u"of the", false, true, {{7, 13}}},
        {u"out of of of the way", u"of of the", false, false, {{7, 16}}},
        {u"out of of of the way", u"of of the", false, true, {{7, 16}}},
        {u"out of Of of the way", u"of of the", true, true, {{7, 16}}},
        {u"the the the end", u"the the end", false, true, {{4, 15}}},
        {u"xa a a", u"a a", false, true, {{3, 6}}},
        {u"of ofof of the", u"of of the", false, true, {}},
    };
    for (bool markup : {false, true})
        for (const FindCase& c : cases)
            expect_finds(markup, c);
}

TEST(DocumentScanner, MarkupSkipsTagsAndDecodesReferences)
{
    std::u16string text = u"<p>A wor<b>d</b> and &amp; then&nbsp;more <i>word</i>s, word.</p>";
    for (uint32_t window : {4096u, 4u}) {
        MemorySource source(text, window);
        auto s = scanner_over(true, source);
        uint32_t w1 = uint32_t(text.find(u"wor<"));
        uint32_t w2 = uint32_t(text.find(u"word</i>"));
        uint32_t w3 = uint32_t(text.find(u"word."));
        // A match ends where the token that completes it ends.
        uint32_t after_d = w1 + 7;
        std::vector<Match> all = {{w1, after_d}, {w2, w2 + 4}, {w3, w3 + 5}};
        EXPECT_EQ(forward(*s, u"word", false, false), all) << window;
        EXPECT_EQ(backward(*s, u"word", false, false), all) << window;
        // Whole words: the word before the inline "s" is not one.
        EXPECT_EQ(
            forward(*s, u"word", false, true), (std::vector<Match> {{w1, after_d}, {w3, w3 + 5}}));
        uint32_t amp = uint32_t(text.find(u"&amp;"));
        EXPECT_EQ(
            forward(*s, u"and & then", false, false), (std::vector<Match> {{amp - 4, amp + 10}}));
        // A no-break space counts as a space.
        EXPECT_EQ(forward(*s, u"then more", false, true).size(), 1u);
        EXPECT_TRUE(forward(*s, u"p", false, true).empty()); // tag names are no text
    }
}

TEST(DocumentScanner, OffsetsAreTheSourcesOwn)
{
    // Two offsets for every character above U+007F.
    std::u16string text = u"\u00E9t\u00E9 \u00E0 l'\u00E9t\u00E9, \u00E9t\u00E9s";
    for (bool markup : {false, true}) {
        MemorySource source(text, 4, true);
        auto s = scanner_over(markup, source);
        // In markup a match ends with the word token that completes it.
        const size_t ends[2][3] = {{3, 11, 16}, {3, 12, 17}};
        const size_t starts[3] = {0, 8, 13};
        std::vector<Match> expected;
        for (int k = 0; k < 3; ++k)
            expected.push_back({source.offset_of(starts[k]), source.offset_of(ends[markup][k])});
        EXPECT_EQ(forward(*s, u"\u00E9t\u00E9", false, false), expected) << markup;
        EXPECT_EQ(backward(*s, u"\u00E9t\u00E9", false, false), expected) << markup;
    }
}

TEST(DocumentScanner, AWordThatEndsTheTextKeepsItsOffsets)
{
    // The last word goes on over several windows to the very end; its
    // characters keep their own offsets (two for each above U+007F), also
    // when the token is read through to the end.
    std::u16string text = u"<p>x \u00E9\u00E9\u00E9\u00E9\u00E9abc";
    MemorySource source(text, 2, true);
    const size_t a = text.find(u"abc");
    const std::vector<Match> expected = {{source.offset_of(a), source.text_length()}};
    for (bool skipping : {true, false}) {
        MarkupScanner s;
        s.attach(&source);
        s.set_skipping(skipping);
        EXPECT_EQ(forward(s, u"abc", false, false), expected) << skipping;
        EXPECT_EQ(backward(s, u"abc", false, false), expected) << skipping;
        EXPECT_EQ(forward(s, u"\u00E9abc", false, false),
            (std::vector<Match> {{source.offset_of(a - 1), source.text_length()}}))
            << skipping;
    }
}

struct Refusal : ScanProgress {
    uint32_t calls = 0;
    uint32_t allow;
    explicit Refusal(uint32_t n)
        : allow(n)
    {
    }
    bool keep_going(uint32_t) override { return calls++ < allow; }
};

// "x " count times, then "needle".
std::u16string needle_after(int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += u"x ";
    return text + u"needle";
}

// A search forward from the start; from is the match's start.
bool find_from_start(DocumentScanner& s, const char16_t* phrase, uint32_t& from)
{
    from = 0;
    uint32_t to = UINT32_MAX;
    uint32_t end = 0;
    int32_t mode = FIND_FROM_START;
    return s.find(SharedWString(phrase), from, to, end, false, false, mode);
}

// A window that cannot be loaded stops the search as cancelled, so that
// the reader tells a failure apart from a phrase that is not there.
TEST(DocumentScanner, AWindowThatCannotBeLoadedCancelsTheSearch)
{
    const std::u16string text = needle_after(500);
    for (bool markup : {false, true}) {
        MemorySource source(text, 64);
        source.fail_from(512);
        auto s = scanner_over(markup, source);
        uint32_t from = 0;
        EXPECT_FALSE(find_from_start(*s, u"needle", from));
        EXPECT_TRUE(s->cancelled()) << markup;
        // Not there, with every window read: not cancelled.
        source.fail_from(UINT32_MAX);
        EXPECT_FALSE(find_from_start(*s, u"haystack", from));
        EXPECT_FALSE(s->cancelled()) << markup;
    }
}

TEST(DocumentScanner, TheListenerStopsASearch)
{
    const std::u16string text = needle_after(5000);
    for (bool markup : {false, true}) {
        MemorySource source(text, 64);
        auto s = scanner_over(markup, source);
        Refusal stop(3);
        s->set_progress(&stop);
        uint32_t from = 0;
        EXPECT_FALSE(find_from_start(*s, u"needle", from));
        EXPECT_TRUE(s->cancelled()) << markup;
        Refusal go(1000000);
        s->set_progress(&go);
        EXPECT_TRUE(find_from_start(*s, u"needle", from));
        EXPECT_FALSE(s->cancelled());
        EXPECT_EQ(from, 10000u);
        // Not found is not cancelled.
        EXPECT_FALSE(find_from_start(*s, u"thread", from));
        EXPECT_FALSE(s->cancelled());
    }
}

} // namespace
} // namespace quil
