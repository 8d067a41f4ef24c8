// The similar-word index the writer puts behind a dictionary, read back
// through the index reader: fragment keys in weight space, the positional
// keys, the limit on frequent fragments, the alphabet keys and the word-rule
// keys.
#include "testsupport/dictionary/similar_fixture.h"

#include <algorithm>

namespace quil {
namespace {

using test::Dictionary;
using test::similar_has_key;
using test::similar_values;

bool lists(BookDatabase& similar, const std::string& key, uint8_t tag, int32_t number)
{
    std::vector<uint32_t> values;
    if (!similar_values(similar, key, tag, values))
        return false;
    return std::find(values.begin(), values.end(), uint32_t(number)) != values.end();
}

std::string start_key(char c, int p)
{
    return std::string(1, c) + "aaa" + char(0x65 + p);
}
std::string end_key(char c, int p)
{
    return std::string(1, c) + "bbb" + char(0x65 + p);
}

TEST(SimilarIndex, FragmentsOfOneWord)
{
    Dictionary d({"Paris", "London", "Rome", "a-b", "Oslo"}, true, false);
    ASSERT_TRUE(d.built);
    ASSERT_NE(d.similar, nullptr);
    int32_t paris = d.number_of("Paris");
    ASSERT_GE(paris, 0);
    // Case disappears in weight space.
    for (const char* unit : {"p", "a", "r", "i", "s"})
        EXPECT_TRUE(lists(*d.similar, unit, 37, paris)) << unit;
    for (const char* pair : {"pa", "ar", "ri", "is"})
        EXPECT_TRUE(lists(*d.similar, pair, 37, paris)) << pair;
    EXPECT_FALSE(lists(*d.similar, "ap", 37, paris));
    const char start[] = "aris";
    for (int p = 1; p <= 4; ++p)
        EXPECT_TRUE(lists(*d.similar, start_key(start[p - 1], p), 39, paris)) << p;
    EXPECT_FALSE(similar_has_key(*d.similar, start_key('p', 0)));
    const char end[] = "sirap";
    for (int p = 0; p <= 4; ++p)
        EXPECT_TRUE(lists(*d.similar, end_key(end[p], p), 39, paris)) << p;

    // The hyphen weighs 0: a unit key 0 and the open pairs around it.
    int32_t ab = d.number_of("a-b");
    EXPECT_TRUE(lists(*d.similar, std::string(1, '\0'), 37, ab));
    EXPECT_TRUE(lists(*d.similar, std::string("a\0", 2), 37, ab));
    EXPECT_TRUE(lists(*d.similar, std::string("\0b", 2), 37, ab));
    EXPECT_TRUE(lists(*d.similar, end_key('b', 0), 39, ab));
    EXPECT_TRUE(lists(*d.similar, end_key('\0', 1), 39, ab));
}

TEST(SimilarIndex, AlphabetKeysExistWithoutEntries)
{
    Dictionary d({"house", "mouse", "horse"}, true, false);
    ASSERT_NE(d.similar, nullptr);
    std::vector<uint32_t> values;
    // No headword holds these; they exist with tag 1 or 2 and the value 1.
    ASSERT_TRUE(similar_values(*d.similar, "zq", 1, values));
    EXPECT_EQ(values, std::vector<uint32_t> {1});
    ASSERT_TRUE(similar_values(*d.similar, "x", 1, values));
    ASSERT_TRUE(similar_values(*d.similar, std::string("x\0", 2), 1, values));
    ASSERT_TRUE(similar_values(*d.similar, start_key('z', 3), 2, values));
    ASSERT_TRUE(similar_values(*d.similar, end_key('q', 0), 2, values));
    EXPECT_FALSE(similar_values(*d.similar, "ho", 1, values));
    EXPECT_TRUE(similar_values(*d.similar, "ho", 37, values));
    // Every ordered pair of the alphabet is a key.
    for (char a : {'a', 'q', 'z', '7'})
        for (char b : {'e', 'j', 'z', ' '})
            EXPECT_TRUE(similar_has_key(*d.similar, std::string {a, b})) << a << b;
}

TEST(SimilarIndex, FrequentFragmentsKeepNoEntries)
{
    // 100 entries: a fragment in more than 5 of them keeps no entries; 1000
    // entries: the limit is 25.
    for (uint32_t total : {100u, 1000u}) {
        uint32_t limit = std::max<uint32_t>(5, total * 25 / 1000);
        std::vector<std::string> words;
        for (uint32_t i = 0; i < total; ++i) {
            std::string w;
            for (uint32_t v = i + 1; v; v /= 7)
                w.push_back(char('b' + v % 7)); // letters b to h
            if (i < limit)
                w += "q";
            if (i < limit + 1)
                w += "x";
            words.push_back(w);
        }
        Dictionary d(words, true, false);
        ASSERT_NE(d.similar, nullptr);
        std::vector<uint32_t> values;
        ASSERT_TRUE(similar_values(*d.similar, "q", 37, values)) << total;
        EXPECT_EQ(values.size(), limit);
        EXPECT_TRUE(similar_has_key(*d.similar, "x"));
        EXPECT_FALSE(similar_values(*d.similar, "x", 37, values)) << total;
        EXPECT_FALSE(similar_values(*d.similar, "x", 1, values)) << total;
    }
}

TEST(SimilarIndex, WordRuleKeys)
{
    Dictionary d({"station", "chat", "ox", "a", "psychology", "nation"}, true, true);
    ASSERT_NE(d.similar, nullptr);
    EXPECT_TRUE(lists(*d.similar, "zzzn", 38, d.number_of("station")));
    EXPECT_TRUE(lists(*d.similar, "zz", 38, d.number_of("chat")));
    EXPECT_TRUE(lists(*d.similar, "kz", 38, d.number_of("chat")));
    EXPECT_TRUE(lists(*d.similar, "zzlZ", 38, d.number_of("psychology")));
    EXPECT_TRUE(lists(*d.similar, "zklZ", 38, d.number_of("psychology")));
    // One- and two-letter headwords get fragments but no rule keys.
    EXPECT_FALSE(lists(*d.similar, "okz", 38, d.number_of("ox")));
    EXPECT_FALSE(lists(*d.similar, "o", 38, d.number_of("a")));
    EXPECT_TRUE(lists(*d.similar, "o", 37, d.number_of("ox")));
    EXPECT_TRUE(lists(*d.similar, start_key('x', 1), 39, d.number_of("ox")));
    EXPECT_TRUE(lists(*d.similar, end_key('a', 0), 39, d.number_of("a")));
}

TEST(SimilarIndex, CodeTableDictionary)
{
    Dictionary d(
        {"caf\xC3\xA9", "cafe", "station", "\xC3\xA9t\xC3\xA9"}, true, true, CODEPAGE_UTF8);
    ASSERT_TRUE(d.built);
    ASSERT_NE(d.similar, nullptr);
    EXPECT_GT(d.similar->header().total_entries, 10u);
}

} // namespace
} // namespace quil
