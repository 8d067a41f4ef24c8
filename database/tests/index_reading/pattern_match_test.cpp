// LIKE patterns and anagram letter sets by collation weight, the prefix
// range test over a table, and the anagram scan that jumps over keys that
// cannot fit (it must return exactly what a full scan returns).
#include "database/collation.h"
#include "database/pattern_match.h"
#include "testsupport/dictionary/similar_fixture.h"

#include <random>

namespace quil {
namespace {

using test::Dictionary;
using test::u8;

LikePattern like(const std::string& text)
{
    LikePattern p;
    EXPECT_FALSE(p.compile(
        u8(text), uint32_t(text.size()), LIKE_ONE_CHAR, LIKE_ANY_RUN, SORT_TABLE_1252, 256))
        << text;
    return p;
}

TEST(LikePattern, CompiledFields)
{
    LikePattern p = like("'-Ab%c_d%'");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.prefix()), p.prefix_length()), "Ab");
    EXPECT_EQ(p.prefix_length_with_terminator(), 3u);
    EXPECT_EQ(p.prefix()[2], 0x01); // the first byte of non-zero weight (a ligature marker)
    EXPECT_FALSE(p.long_prefix());
    EXPECT_EQ(std::string(p.body().begin(), p.body().end()), "Abc_d");
    EXPECT_EQ(p.segments(), (std::vector<uint32_t> {2, 3, 0}));
    EXPECT_TRUE(like("abc_").long_prefix());
    EXPECT_EQ(like("_abc").prefix_length(), 0u);

    LikePattern none;
    for (const char* empty : {"", "'", "'-'"})
        EXPECT_TRUE(none.compile(u8(empty), uint32_t(std::strlen(empty)), LIKE_ONE_CHAR,
            LIKE_ANY_RUN, SORT_TABLE_1252, 256))
            << empty;
    // Without an 8-bit table the terminator is "a".
    EXPECT_FALSE(none.compile(u8("x%"), 2, LIKE_ONE_CHAR, LIKE_ANY_RUN, nullptr, 0));
    EXPECT_EQ(none.prefix()[1], 97);
}

TEST(LikePattern, MatchesByWeight)
{
    struct Case {
        const char* pattern;
        const char* key;
        bool match;
    };
    const Case cases[] = {
        {"a%", "apple", true},
        {"a%", "Apple", true},
        {"a%", "\xE0pple", true}, // accented a folds onto a
        {"a%", "banana", false},
        {"a%", "'apple", true}, // leading weight-0 characters are skipped
        {"%", "x", true},
        {"%", "anything at all", true},
        {"_", "a", true},
        {"_", "A'", true},
        {"_", "ab", false},
        {"__", "ab", true},
        {"%ab%", "cabd", true},
        {"%ab%", "acbd", false},
        {"%ab%", "ab", true},
        {"a%b", "ab", true},
        {"a%b", "axxb", true},
        {"a%b", "axxbc", false},
        {"a%b%b", "ab", false},
        {"a%b%b", "abb", true},
        {"ab%b", "ab", false}, // the last segment may not reuse the first's letters
        {"ab%ba", "aba", false},
        {"ab%ba", "abba", true},
        {"_a%", "ba", true},
        {"_a%", "ab", false},
        {"%a_", "bab", true},
        {"%a_", "ba", false},
        {"a%%b", "ab", true},
        {"%b%c%", "abxc", true},
        {"%b%c%", "acxb", false},
        {"c_t", "cat", true},
        {"c_t", "ct", false},
        {"c_t", "coat", false},
        {"c%t", "ct", true},
        {"cat", "cat's", false},
        {"cat", "Cat'", true}, // trailing weight-0 characters are ignored
        {"o'c%", "o'clock", true},
    };
    for (const Case& c : cases) {
        LikePattern p = like(c.pattern);
        EXPECT_EQ(p.matches(u8(c.key), uint32_t(std::strlen(c.key))), c.match)
            << c.pattern << " / " << c.key;
    }
}

TEST(LikePattern, WideCodes)
{
    // Codes 0-3 with 16-bit weights: code 1 weighs 0, codes 2 and 3 weigh alike.
    const uint8_t weights[] = {0, 5, 0, 0, 0, 7, 0, 7};
    const uint8_t pattern[] = {0, 2, 0, 95};
    LikePattern p;
    ASSERT_FALSE(p.compile_wide(pattern, 4, 95, 37, weights, 4));
    const uint8_t key[] = {0, 1, 0, 3, 0, 0};
    EXPECT_TRUE(p.matches(key, 6));
    EXPECT_FALSE(p.matches(key, 4));
    EXPECT_TRUE(p.compile_wide(pattern, 3, 95, 37, weights, 4)); // odd length
}

TEST(LikePattern, PrefixRangeOverATable)
{
    Dictionary d({"abacus", "abbey", "able", "about", "bake", "cab"}, false, false);
    LikePattern p = like("ab%e");
    std::vector<int> results;
    for (int32_t i = 0; i < 6; ++i)
        results.push_back(d.table->match_like(p, d.table->number_to_position(i)));
    // abacus abbey able about: in the range; bake, cab after it.
    EXPECT_EQ(results, (std::vector<int> {1, 1, 0, 1, -1, -1}));
    LikePattern q = like("b%");
    EXPECT_EQ(d.table->match_like(q, d.table->number_to_position(0)), 2);
    EXPECT_EQ(d.table->match_like(q, d.table->number_to_position(4)), 0);
    LikePattern infix = like("%ab%");
    EXPECT_EQ(d.table->match_like(infix, d.table->number_to_position(5)), 0);
    EXPECT_EQ(d.table->match_like(infix, POSITION_NONE), 1);
}

LetterSet letters(const std::string& text, uint32_t leftover, uint32_t wildcards)
{
    LetterSet s;
    EXPECT_FALSE(
        s.compile(u8(text), uint32_t(text.size()), leftover, wildcards, SORT_TABLE_1252, 256))
        << text;
    return s;
}

TEST(LetterSet, FitsWithLeftoversAndWildcards)
{
    struct Case {
        const char* letters;
        uint32_t leftover, wildcards;
        const char* key;
        bool fits;
    };
    const Case cases[] = {
        {"tea", 0, 0, "eat", true},
        {"tea", 0, 0, "ate", true},
        {"tea", 0, 0, "teas", false}, // the s has no letter and no wildcard
        {"tea", 0, 0, "at", false}, // every letter must be used
        {"tea", 1, 0, "at", true},
        {"tea", 1, 0, "ta", true},
        {"tea", 1, 0, "t", false},
        {"tea", 9, 0, "t", true}, // the limit is at most letters + wildcards
        {"ta", 0, 1, "tea", true}, // t?a
        {"ta", 0, 1, "toa", true},
        {"ta", 0, 1, "ta", false}, // the wildcard is left over
        {"ta", 1, 1, "ta", true},
        {"TEA", 0, 0,
            "\xE9"
            "at",
            true}, // by weight: case and accents
        {"t'ea", 0, 0, "eat", true}, // weight-0 letters are dropped
        {"tea", 0, 0, "e-a-t", true},
        {"aab", 0, 0, "aba", true},
        {"aab", 0, 0, "abb", false},
    };
    for (const Case& c : cases) {
        LetterSet s = letters(c.letters, c.leftover, c.wildcards);
        EXPECT_EQ(letters_fit(s, u8(c.key), uint32_t(std::strlen(c.key))), c.fits)
            << c.letters << " %" << c.leftover << " ?" << c.wildcards << " / " << c.key;
        EXPECT_EQ(
            letters_fit(s, u8(c.key), uint32_t(std::strlen(c.key)), SORT_TABLE_1252, 256), c.fits);
    }
    LetterSet s = letters("Tea", 0, 0);
    ASSERT_EQ(s.letters().size(), 3u);
    EXPECT_EQ(s.letters()[0].weight, uint32_t('a'));
    EXPECT_EQ(s.letters()[2].weight, uint32_t('t'));
    LetterSet none;
    EXPECT_TRUE(none.compile(u8("'-"), 2, 0, 0, SORT_TABLE_1252, 256));
    EXPECT_FALSE(none.compile(u8("'-"), 2, 0, 1, SORT_TABLE_1252, 256)); // a lone "?"
}

TEST(LetterSet, NextPossibleKey)
{
    LetterSet s = letters("tea", 0, 0);
    std::vector<uint8_t> next;
    bool end = false;
    // "eb" fails at b: the next key that could fit starts "et".
    ASSERT_TRUE(next_possible_key(s, u8("eb"), 2, next, end));
    EXPECT_EQ(std::string(next.begin(), next.end()), "et");
    // "ez": nothing above z at the second place, so "e" gives way to "t".
    ASSERT_TRUE(next_possible_key(s, u8("ez"), 2, next, end));
    EXPECT_EQ(std::string(next.begin(), next.end()), "t");
    EXPECT_FALSE(next_possible_key(s, u8("zz"), 2, next, end));
    EXPECT_TRUE(end);
    EXPECT_FALSE(next_possible_key(s, u8("ea"), 2, next, end)); // fails on leftovers only
    EXPECT_FALSE(end);
}

TEST(LetterSet, ScanEqualsFullScan)
{
    std::mt19937 random(42);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        int n = 1 + int(random() % 6);
        for (int j = 0; j < n; ++j)
            w.push_back(char("aeinrst'"[random() % 8]));
        words.push_back(w);
    }
    Dictionary d(words, false, false);
    ASSERT_TRUE(d.built);
    int32_t total = int32_t(d.table->header().total_entries);
    struct Set {
        const char* letters;
        uint32_t leftover, wildcards;
    };
    for (const Set& q : {Set {"tea", 0, 0}, Set {"stain", 2, 0}, Set {"rat", 0, 1}, Set {"e", 0, 0},
             Set {"nest", 4, 0}, Set {"aeinrst", 3, 0}}) {
        LetterSet s = letters(q.letters, q.leftover, q.wildcards);
        std::vector<int32_t> expected, got;
        for (int32_t i = 0; i < total; ++i) {
            std::string k = d.key_of(i);
            if (letters_fit(s, u8(k), uint32_t(k.size())))
                expected.push_back(i);
        }
        for (int32_t i = d.table->next_fitting_entry(s, 0); i >= 0;
             i = d.table->next_fitting_entry(s, i + 1))
            got.push_back(i);
        EXPECT_EQ(got, expected) << q.letters;
    }
    EXPECT_EQ(d.table->next_fitting_entry(letters("tea", 0, 0), total), -2);
}

} // namespace
} // namespace quil
