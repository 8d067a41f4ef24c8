// Inflection index writer: edit scripts and rule programs of headword and
// form pairs, suffix keys, group keys and the finish steps.
#include "publish/compiler/inflection_index.h"

#include "core/text/string.h"
#include "publish/compiler/index_keys.h"
#include "publish/compiler/tests/record_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

// Views the string's own bytes without copying. Given a literal, it points into a temporary
// std::string that lives only until the end of the calling statement, so the result may be passed
// straight to a call but not stored. An array of pointers that outlives its statement has to cast
// the literals themselves. The length is not carried along and goes in as a separate argument.
const uint8_t* u8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

struct RuleCase {
    const char* headword;
    const char* form;
    const char* script;
    std::vector<uint8_t> rule;
};

// Scripts run from the word ends backwards: '.' keeps a letter, '+' adds one of the form, '-'
// drops one of the headword, 'x' replaces. For mouse and mice, e stays, s is dropped, u and o
// become c and i, m stays: ".-xx.". In the rules, the letters after 1 and 4 stand in reading order
// (went, go), those after 2 and 3 from the end backwards.
TEST(InflectionRules, ScriptsAndRulesOfWordPairs)
{
    const RuleCase cases[] = {
        {"walk", "walked", "++....", {2, 'd', 'e'}},
        {"mouse", "mice", ".-xx.", {2, 'e', 'c', 'i', 3, 'e', 's', 'u', 'o'}},
        {"go", "went", "++xx", {1, 'w', 'e', 'n', 't', 4, 'g', 'o'}},
        {"happy", "unhappy", ".....++", {1, 'u', 'n'}},
        {"sing", "sang", "..x.", {12, 2, 'a', 3, 'i'}},
        {"run", "running", "++++...", {2, 'g', 'n', 'i', 'n'}},
    };
    for (const RuleCase& c : cases) {
        std::string h = c.headword, f = c.form, script;
        edit_script(u8(h), uint32_t(h.size()), u8(f), uint32_t(f.size()), script);
        EXPECT_EQ(script, c.script) << h << " " << f;
        std::vector<uint8_t> rule;
        // The rule is built from the script just made for the same pair, so the two calls must
        // stay in this order.
        ASSERT_TRUE(build_inflection_rule(
            u8(h), uint32_t(h.size()), u8(f), uint32_t(f.size()), script, rule));
        EXPECT_EQ(rule, c.rule) << h << " " << f;
    }
}

// The returned distance counts the marks other than '.': kitten to sitting takes two replacements
// and one added g, so 3. The one string serves all calls, and each call replaces its old content.
TEST(InflectionRules, EditDistanceAndEmptyWords)
{
    std::string script;
    EXPECT_EQ(edit_script(u8("abc"), 3, u8(""), 0, script), 3u);
    EXPECT_EQ(script, "---");
    EXPECT_EQ(edit_script(u8(""), 0, u8("ab"), 2, script), 2u);
    EXPECT_EQ(script, "++");
    EXPECT_EQ(edit_script(u8("kitten"), 6, u8("sitting"), 7, script), 3u);
}

TEST(InflectionIndexWriter, RulesAreSharedAndCounted)
{
    InflectionIndex index(1252);
    // walk/walked and talk/talked both reduce to adding "ed", so they get one rule number and its
    // use count reaches 2.
    int32_t walked = index.add_inflection(u8("walk"), 4, u8("walked"), 6);
    int32_t talked = index.add_inflection(u8("talk"), 4, u8("talked"), 6);
    int32_t went = index.add_inflection(u8("go"), 2, u8("went"), 4);
    ASSERT_GE(walked, 0);
    EXPECT_EQ(walked, talked);
    EXPECT_NE(walked, went);
    EXPECT_EQ(index.rule_uses(walked), 2);
    EXPECT_EQ(index.rule_uses(went), 1);
    std::vector<uint8_t> long_rule(256, 'a');
    // A refused rule returns -1 and sets the condition, yet the index still accepts the inflection
    // added after it.
    EXPECT_EQ(index.add_rule(long_rule.data(), 256), -1);
    EXPECT_EQ(index.status().condition(), INFL_COND_TOO_LONG);
    // A character reference in the source text becomes its character.
    int32_t ref = index.add_inflection(u8("caf&#233;"), 9, u8("caf&#233;s"), 10);
    EXPECT_GE(ref, 0);
}

TEST(InflectionIndexWriter, SuffixKeysSkipEqualAndShortSharedStarts)
{
    InflectionIndex index(1252);
    bool handled = false;
    // The return value is true on failure, and handled tells separately whether the pair is
    // settled. Equal words are settled without a key; go/went, with no common start, and
    // mouse/mice, with only the m, are left unhandled, also without a failure.
    EXPECT_FALSE(index.add_suffix_key(u8("walk"), 4, u8("walk"), 4, handled, -1));
    EXPECT_TRUE(handled);
    EXPECT_EQ(index.node_count(), 0u);
    EXPECT_FALSE(index.add_suffix_key(u8("go"), 2, u8("went"), 4, handled, -1));
    EXPECT_FALSE(handled);
    EXPECT_FALSE(index.add_suffix_key(u8("mouse"), 5, u8("mice"), 4, handled, -1));
    EXPECT_FALSE(handled);
    EXPECT_EQ(index.node_count(), 0u);
    EXPECT_FALSE(index.add_suffix_key(u8("walk"), 4, u8("walked"), 6, handled, 3));
    EXPECT_TRUE(handled);
    ASSERT_EQ(index.node_count(), 1u);
    uint32_t length = 0;
    const uint8_t* key = index.key_at(0, length);
    // The key holds the form's ending from the last shared letter (ked), the headword's (k), then
    // the number as text, each after a zero byte. The literal is split because "\03" would be read
    // as one octal escape, and the length 8 is given because the zeros would otherwise end the
    // string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), length),
        std::string("\0ked\0k\0"
                    "3",
            8));
    // An empty headword is a failure, unlike a pair that merely shares too little.
    EXPECT_TRUE(index.add_suffix_key(u8("walk"), 0, u8("walked"), 6, handled, -1));
    // The variant sharing the longest start is taken.
    const uint8_t* variants[]
        = {reinterpret_cast<const uint8_t*>("colour"), reinterpret_cast<const uint8_t*>("color")};
    uint32_t lengths[] = {6, 5};
    EXPECT_FALSE(index.add_suffix_key_best(variants, lengths, 2, u8("colors"), 6, handled, -1));
    // color shares five letters with colors, colour only four, so the endings start at r: "rs" and
    // "r".
    EXPECT_GE(index.find("\0rs\0r", 5), 0);
}

TEST(InflectionIndexWriter, GroupKeyTooLongAddsNothing)
{
    InflectionIndex index(1252);
    std::vector<int32_t> rules(300, 0x7FFFFFF), names(300, 0x7FFFFFF);
    EXPECT_EQ(index.add_group(rules.data(), 300, names.data(), 300, 0, 0), -1);
    EXPECT_EQ(index.status().condition(), INFL_COND_TOO_LONG);
    EXPECT_EQ(index.node_count(), 0u);
}

// Both finish steps must run before write, which returns -1 until then without spoiling the index
// for a later write. Each step returns false when it does its work and leaves its warning set; a
// second call returns true.
TEST(InflectionIndexWriter, FinishStepsRunOnceAndGateTheWrite)
{
    auto db = test::memory_database();
    IndexRecordWriter dictionary(1252, 0x409);
    int32_t walk = -1;
    ASSERT_FALSE(dictionary.add_entry(u8("walk"), 4, false, nullptr, 0, &walk));
    InflectionIndex index(1252);
    int32_t rule = index.add_inflection(u8("walk"), 4, u8("walked"), 6);
    int32_t name = index.add_name(String("past", 1252));
    ASSERT_GE(name, 0);
    // The group is tied to the entry number that add_entry put in walk; finish_groups later needs
    // the same dictionary to tag that entry.
    ASSERT_GE(index.add_group(&rule, 1, &name, 1, 0, walk), 0);
    bool handled = false;
    index.add_suffix_key(u8("walk"), 4, u8("walked"), 6, handled, 7);
    EXPECT_EQ(index.write(*db), -1);
    IndexRecordWriter* dictionaries[] = {&dictionary};
    EXPECT_FALSE(index.finish_groups(dictionaries, 1));
    EXPECT_EQ(index.status().warning(), INFL_WARN_GROUPS);
    EXPECT_TRUE(index.finish_groups(dictionaries, 1));
    EXPECT_EQ(index.write(*db), -1);
    EXPECT_FALSE(index.finish_suffix_keys());
    EXPECT_EQ(index.status().warning(), INFL_WARN_SUFFIXES);
    EXPECT_TRUE(index.finish_suffix_keys());
    EXPECT_TRUE(dictionary.has_tag(walk, INFL_TAG_HEADWORD_GROUP));
    EXPECT_GE(index.write(*db), 0)
        << index.rule_writer().status().error() << " " << index.status().error();
}

TEST(InflectionIndexWriter, DecodeKeyText)
{
    uint8_t out[8];
    uint32_t cap = sizeof out;
    // cap holds the buffer size going in and the decoded length coming out, so it is set again
    // before each call. The nine source bytes fit the buffer of eight because they decode to four.
    EXPECT_FALSE(decode_key_text(u8("caf&#233;"), 9, out, cap, 1252));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), cap), "caf\xE9");
    cap = 3;
    // Text longer than the buffer is cut to fit and does not count as a failure.
    EXPECT_FALSE(decode_key_text(u8("abcdef"), 6, out, cap, 1252));
    EXPECT_EQ(cap, 3u);
    cap = sizeof out;
    // This character does not exist in Windows-1252, so the call fails.
    EXPECT_TRUE(decode_key_text(u8("&#x4e00;"), 8, out, cap, 1252));
}

} // namespace
} // namespace quil
