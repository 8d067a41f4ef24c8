// The text source: tokens across windows, the word limit and East Asian
// characters, offsets that are not character indexes, resynchronising,
// joining pieces, reference decoding, name look-up and giving windows back.
#include "layout/tests/memory_source.h"
#include "layout/text_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::MemorySource;
using test::to_u16;

struct Word {
    std::u16string text;
    int32_t code;
    uint32_t offset;
};

// Every token of the text under a table set (no table switches), with
// the limit given.
std::vector<Word> words(MemorySource& source, const TokenTableSet& set, int32_t limit)
{
    TextSource text;
    text.attach(&source, 0);
    text.load_tables(set);
    std::vector<Word> out;
    for (int guard = 0; guard < 10000; ++guard) {
        uint32_t offset = text.current_offset();
        int32_t code = -1;
        int32_t r = text.read_word(code, limit);
        if (r == READ_NO_TEXT)
            break;
        SharedWString joined;
        EXPECT_TRUE(text.join_pieces(joined, false, false, false));
        out.push_back({to_u16(joined), r == READ_TOKEN ? code : -1, offset});
    }
    return out;
}

std::vector<std::u16string> texts(const std::vector<Word>& w)
{
    std::vector<std::u16string> out;
    for (const Word& x : w)
        out.push_back(x.text);
    return out;
}

TEST(TextSource, RunsAreCutAtThirtyCharactersAcrossWindows)
{
    std::u16string letters(75, u'x');
    for (uint32_t window : {4096u, 7u, 30u}) {
        MemorySource source(letters, window);
        auto w = words(source, MARKUP_TOKENS, WORD_LIMIT);
        ASSERT_EQ(w.size(), 3u) << window;
        EXPECT_EQ(w[0].text.size(), 30u);
        EXPECT_EQ(w[1].text.size(), 30u);
        EXPECT_EQ(w[2].text.size(), 15u);
        EXPECT_EQ(w[1].offset, 30u);
        EXPECT_EQ(w[2].offset, 60u);
        // Without a limit the run is one token.
        EXPECT_EQ(words(source, MARKUP_TOKENS, -1).size(), 1u) << window;
        EXPECT_EQ(source.outstanding(), 0) << window;
    }
}

TEST(TextSource, EastAsianCharactersAreTokensOfTheirOwn)
{
    struct Case {
        std::u16string text;
        uint32_t window;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"\u4E00\u4E8C\u4E09", 4096, {u"\u4E00", u"\u4E8C", u"\u4E09"}},
        {u"ab\u4E2Dcd", 4096, {u"ab", u"\u4E2D", u"cd"}},
        {u"ab\u4E2Dcd", 2, {u"ab", u"\u4E2D", u"cd"}}, // the ideograph starts a window
        {u"abc\u4E2D", 2, {u"abc", u"\u4E2D"}}, // ... and further in a later window
        {u"ab\u200Ccd", 4096, {u"ab", u"\u200C", u"cd"}},
        {u"\uAC00\uAC01 x", 4096, {u"\uAC00", u"\uAC01", u" ", u"x"}},
    };
    for (const Case& c : cases) {
        MemorySource source(c.text, c.window);
        EXPECT_EQ(texts(words(source, MARKUP_TOKENS, WORD_LIMIT)), c.tokens)
            << std::string(c.text.begin(), c.text.end());
    }
    // With no limit an East Asian run is one token.
    MemorySource source(u"\u4E00\u4E8C\u4E09", 4096);
    EXPECT_EQ(words(source, MARKUP_TOKENS, -1).size(), 1u);
}

TEST(TextSource, OffsetsFollowTheSourceNotTheCharacters)
{
    // Characters above U+007F take two offsets here, as in a UTF-8 book.
    MemorySource source(u"a\u00E9b \u00E9\u00E9 c", 3, true);
    auto w = words(source, WORD_TOKENS, -1);
    ASSERT_EQ(
        texts(w), (std::vector<std::u16string> {u"a\u00E9b", u" ", u"\u00E9\u00E9", u" ", u"c"}));
    EXPECT_EQ(w[1].offset, 4u);
    EXPECT_EQ(w[2].offset, 5u);
    EXPECT_EQ(w[3].offset, 9u);
    EXPECT_EQ(w[4].offset, 10u);

    TextSource text;
    text.attach(&source, 0);
    text.load_tables(WORD_TOKENS);
    text.seek(5);
    int32_t code = 0;
    ASSERT_EQ(text.read_word(code, -1), READ_TOKEN);
    EXPECT_EQ(text.piece_char_offset(0, 0), 5u);
    EXPECT_EQ(text.piece_char_offset(0, 1), 7u);
    EXPECT_EQ(text.current_offset(), 9u);
}

TEST(TextSource, SkipToTagResynchronises)
{
    struct Case {
        const char16_t* text;
        uint32_t from;
        char16_t at; // the character read next, 0 at the end
        uint32_t offset;
    } cases[] = {
        {u"ab <img src=\"a.gif\"> cd", 8, u' ', 20}, // inside a tag: after its end
        {u"one two three", 5, u' ', 7}, // inside a word: at the next white space
        {u"one tw<b>o", 5, u'<', 6}, // a tag comes first
        {u"x <b>word", 5, u'w', 5}, // just after a tag: stays
        {u"x <b>word", 2, u'<', 2}, // at a tag: stays
        {u"abc def<i>", 1, u' ', 3}, // white space before the tag: back to it
        {u"abcdef", 2, 0, 6}, // no tag, no white space: the end
        {u"one two", 1, u' ', 3}, // no tag: at the white space all the same
    };
    for (uint32_t window : {4096u, 3u}) {
        for (const Case& c : cases) {
            MemorySource source(c.text, window);
            TextSource text;
            text.attach(&source, 0);
            text.seek(c.from);
            ASSERT_TRUE(text.skip_to_tag()) << window;
            EXPECT_EQ(text.peek_char(), c.at) << std::string(c.text, c.text + 10) << window;
            EXPECT_EQ(text.current_offset(), c.offset) << window;
        }
    }
    MemorySource empty(u"");
    TextSource text;
    text.attach(&empty, 0);
    EXPECT_FALSE(text.skip_to_tag());
}

// Reads the whole text as one token (raw text up to "</") and joins it.
std::u16string joined(const std::u16string& value, bool decode, bool strip, uint32_t window = 4096)
{
    MemorySource source(value + u"</", window);
    TextSource text;
    text.attach(&source, 0);
    text.load_tables(MARKUP_TOKENS);
    text.scanner().select_table(0);
    int32_t code = 0;
    EXPECT_EQ(text.read_word(code, -1), READ_TOKEN);
    // Cut the "</" off as the content document does.
    SharedWString out;
    EXPECT_TRUE(text.join_pieces(out, decode, strip, false));
    std::u16string s = to_u16(out);
    return s.substr(0, s.size() - 2);
}

TEST(TextSource, JoinPiecesDecodesAndStrips)
{
    struct Case {
        std::u16string in;
        bool decode;
        std::u16string out;
    } cases[] = {
        {u"caf&eacute; &amp; tea", true, u"caf\u00E9 & tea"},
        {u"caf&eacute; &amp; tea", false, u"caf&eacute; &amp; tea"},
        {u"&#65;&#x42;&#X43;", true, u"ABC"},
        {u"&#128;&#150;&#9;|&#32;|&#10;", true, u"\u20AC\u2013 | | "},
        {u"&#34;&#60;", true, u"\"<"}, // code points of entity characters
        {u"&#x1F600;", true, u"\U0001F600"},
        {u"&#1114112;&#;&#x;&#12a;", true, u"&#1114112;&#;&#x;&#12a;"},
        {u"&nosuch; &amp x &AMP;", true, u"&nosuch; &amp x &AMP;"},
        {u"a&", true, u"a&"},
        {u"&lt", true, u"&lt"}, // ends at "<" of the "</" here, which is counted into it
        {u"x", true, u"x"},
    };
    for (uint32_t window : {4096u, 3u}) {
        for (const Case& c : cases)
            EXPECT_EQ(joined(c.in, c.decode, false, window), c.out)
                << std::string(c.in.begin(), c.in.end()) << " window " << window;
    }
}

TEST(TextSource, QuotesAreStrippedFromBothEnds)
{
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"\"value\"", u"value"},
        {u"'v'", u"v"},
        {u"\"open", u"open"},
        {u"close'", u"close"},
        {u"\"", u""},
        {u"plain", u"plain"},
    };
    for (uint32_t window : {4096u, 1u}) {
        for (const Case& c : cases) {
            // The value is the whole text here: the "</" is read as a last piece
            // of its own with a window of 1, so strip on a text without it.
            MemorySource source(c.in, window);
            TextSource text;
            text.attach(&source, 0);
            text.load_tables(MARKUP_TOKENS);
            text.scanner().select_table(3); // up to a ">" that never comes
            int32_t code = 0;
            text.read_word(code, -1);
            SharedWString out;
            ASSERT_TRUE(text.join_pieces(out, true, true, false));
            EXPECT_EQ(to_u16(out), c.out) << std::string(c.in.begin(), c.in.end());
        }
    }
}

TEST(TextSource, OneWindowIsSharedSeveralAreCopied)
{
    MemorySource source(u"abcdef g hi", 4);
    TextSource text;
    text.attach(&source, 0);
    text.load_tables(WORD_TOKENS);
    int32_t code = 0;
    ASSERT_EQ(text.read_word(code, -1), READ_TOKEN);
    EXPECT_EQ(text.piece_count(), 2u);
    EXPECT_EQ(text.buffered_length(), 6u);
    SharedWString several;
    ASSERT_TRUE(text.join_pieces(several, false, false, false));
    EXPECT_NE(several.chars(), text.piece_at(0).chars);
    ASSERT_TRUE(text.join_pieces(several, false, false, true));
    EXPECT_EQ(to_u16(several), u"abcdefabcdef");
    ASSERT_EQ(text.read_word(code, -1), READ_TOKEN); // the space
    ASSERT_EQ(text.read_word(code, -1), READ_TOKEN);
    EXPECT_EQ(text.piece_count(), 1u);
    SharedWString one;
    ASSERT_TRUE(text.join_pieces(one, false, false, false));
    EXPECT_EQ(one.chars(), text.piece_at(0).chars); // the window itself
    EXPECT_EQ(to_u16(one), u"g");
}

TEST(TextSource, SingleReferences)
{
    struct Case {
        std::u16string in;
        int32_t result;
        std::u16string out;
    } cases[] = {
        {u"&zwnj;", REFERENCE_ZWNJ, u""},
        {u"&#8204;", REFERENCE_ZWNJ, u""},
        {u"&#0;", REFERENCE_NO_TEXT, u""},
        {u"&eacute;", REFERENCE_TEXT, u"\u00E9"},
        {u"&#x10000;", REFERENCE_TEXT, u"\U00010000"},
        {u"&bogus;", REFERENCE_TEXT, u"&bogus;"},
    };
    for (const Case& c : cases) {
        MemorySource source(c.in, 3);
        TextSource text;
        text.attach(&source, 0);
        text.load_tables(MARKUP_TOKENS);
        int32_t code = 0;
        ASSERT_EQ(text.read_word(code, -1), READ_TOKEN);
        SharedWString out;
        EXPECT_EQ(text.decode_single_reference(out, false), c.result)
            << std::string(c.in.begin(), c.in.end());
        if (c.result == REFERENCE_TEXT) {
            EXPECT_EQ(to_u16(out), c.out);
        }
    }
}

TEST(TextSource, NamesAreLookedUpOverThePieces)
{
    struct Case {
        const char16_t* name;
        uint32_t code;
    } cases[] = {{u"tAbLe", 44}, {u"TABLE", 44}, {u"tablex", 0}, {u"tab", 0},
        {u"qst:pagebreak", 121}, {u"dc:Title", 118}};
    for (uint32_t window : {4096u, 2u}) {
        for (const Case& c : cases) {
            MemorySource source(c.name, window);
            TextSource text;
            text.attach(&source, 0);
            text.load_tables(MARKUP_TOKENS);
            text.scanner().select_table(1);
            int32_t code = 0;
            ASSERT_EQ(text.read_word(code, -1), READ_TOKEN);
            EXPECT_EQ(text.lookup_token_name(), c.code) << std::string(c.name, c.name + 3);
        }
    }
}

TEST(TextSource, WindowsGoBackAndStayFew)
{
    std::u16string long_text;
    for (int i = 0; i < 2000; ++i)
        long_text += u"word" + std::u16string(1, char16_t(u'a' + i % 26)) + u" ";
    MemorySource source(long_text, 64);
    {
        TextSource text;
        text.attach(&source, 0);
        text.load_tables(WORD_TOKENS);
        int32_t code = 0;
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(text.read_word(code, -1), READ_TOKEN);
        EXPECT_GT(source.outstanding(), 0);
        while (text.read_word(code, -1) != READ_NO_TEXT) { }
        EXPECT_LE(source.max_outstanding(), 10);
    }
    EXPECT_EQ(source.outstanding(), 0);
}

// 8-bit windows are widened (eight_bit_target_test.cpp); windows of a
// code page of several bytes a character cannot be read one unit a
// character and are never asked for.
TEST(TextSource, SourcesThatServeSeveralBytesACharacterGiveNoText)
{
    MemorySource source(u"abc");
    source.set_target(CODEPAGE_UTF8);
    TextSource text;
    text.attach(&source, 0);
    text.load_tables(WORD_TOKENS);
    int32_t code = 0;
    EXPECT_EQ(text.read_word(code, -1), READ_NO_TEXT);
    EXPECT_EQ(text.peek_char(), 0);
    EXPECT_EQ(source.loads(), 0);
}

} // namespace
} // namespace quil
