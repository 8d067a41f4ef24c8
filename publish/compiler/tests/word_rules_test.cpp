// Word-form rules with the English and Spanish tables: rule encoding and
// the text checks of the loading step, segmentation, alternatives, short
// keys and index forms, segment and sequence scores.
#include "publish/compiler/word_rule_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quil {
namespace {

// Checks word rules by turning them into readable strings and numbers. Rules loads a language's
// tables, and TextRules sets a hand-written rule text on the English tables for the text checks.
// The helpers unpack the flat results of segment_word, short_key and word_key, so that a test can
// compare whole lists. In the expected segmentations vowel and consonant places alternate,
// beginning and ending on a vowel place, which is why empty segments such as [>] appear. The last
// tests score hand-made segments in pairs and then whole sequences.
const uint8_t* u8(const char* s)
{
    return reinterpret_cast<const uint8_t*>(s);
}

// Keeps the loaded set together with its first-rule table, and the two results of loading apart:
// failed for an error, no_tables for a language that got the English tables instead.
struct Rules {
    WordRuleSet set;
    uint8_t first_rule[FIRST_RULE_TABLE_SIZE];
    bool failed = false;
    bool no_tables = false;
    explicit Rules(int32_t language)
    {
        failed = load_word_rules(language, set, first_rule, no_tables);
    }
};

// "[input>output]" per segment, one string per segmentation.
std::vector<std::string> segmentations(
    const WordRuleSet& rules, const std::string& word, bool* overflow = nullptr)
{
    std::vector<WordSegment> segments;
    std::vector<uint32_t> counts;
    bool over = false;
    uint32_t n
        = rules.segment_word(u8(word.c_str()), uint32_t(word.size()), segments, counts, 4, over);
    if (overflow)
        *overflow = over;
    std::vector<std::string> out;
    // The segmentations lie one after the other in segments, and counts gives the length of each,
    // so this index has to move on by counts[s] to reach the next one.
    uint32_t at = 0;
    for (uint32_t s = 0; s < n; ++s) {
        std::string text;
        for (uint32_t j = 0; j < counts[s]; ++j) {
            const WordSegment& g = segments[at + j];
            text += "[" + std::string(reinterpret_cast<const char*>(g.input), g.input_count) + ">"
                + std::string(reinterpret_cast<const char*>(g.output), g.output_count) + "]";
        }
        out.push_back(text);
        at += counts[s];
    }
    return out;
}

std::vector<std::string> short_keys(const WordRuleSet& rules, const std::string& word)
{
    std::vector<WordSegment> segments;
    std::vector<uint32_t> counts;
    bool over = false;
    uint32_t n
        = rules.segment_word(u8(word.c_str()), uint32_t(word.size()), segments, counts, 4, over);
    std::vector<std::string> out;
    uint32_t at = 0;
    for (uint32_t s = 0; s < n; ++s) {
        uint8_t key[8];
        uint32_t length = 0;
        EXPECT_FALSE(rules.short_key(segments.data(), at, counts[s], key, sizeof key, length));
        out.emplace_back(reinterpret_cast<const char*>(key), length);
        at += counts[s];
    }
    return out;
}

// Unpacks the buffer of word_key, where each of the n keys is a length byte followed by that many
// characters: 2 z z 2 k z gives "zz" and "kz". A smaller capacity serves to force an overflow.
std::vector<std::string> forms(const WordRuleSet& rules, const std::string& word,
    bool* overflow = nullptr, uint32_t capacity = WORD_KEY_CAPACITY)
{
    std::vector<uint8_t> key(capacity);
    bool over = false;
    uint32_t n = rules.word_key(
        u8(word.c_str()), uint32_t(word.size()), key.data(), capacity, RULE_OUTPUT_NEXT_KEY, over);
    if (overflow)
        *overflow = over;
    std::vector<std::string> out;
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        out.emplace_back(reinterpret_cast<const char*>(key.data() + at + 1), key[at]);
        at += 1 + key[at];
    }
    return out;
}

// Walks the text rule by rule, each step as long as the parsed rule. A rule that does not parse
// gives 0 for the whole text, so a damaged text cannot pass for a shorter one.
uint32_t rule_count(const WordRuleSet& rules)
{
    uint32_t n = 0;
    for (uint32_t at = 0; at < rules.rule_length(); ++n) {
        RuleFields f;
        if (!rules.parse_rule(at, f))
            return 0;
        at += f.size;
    }
    return n;
}

// Entries are two bytes, high byte first, and hold the offset of a character's first rule in the
// rule text. 0xFFFF means that there is none, because 0 is a valid offset.
uint32_t first_rule_of(const Rules& r, uint8_t c)
{
    return uint32_t(r.first_rule[2 * c]) << 8 | r.first_rule[2 * c + 1];
}

TEST(WordRuleTables, LanguagesPickTheirTables)
{
    struct Case {
        int32_t language;
        const WordRuleTables* tables;
        bool no_tables;
    };
    // Regional variants share the tables of their language: 0x0409 and 0x0809 both end in 0x09 and
    // give English. A language without tables is no failure; it gets the English ones and sets
    // no_tables.
    const Case cases[]
        = {{0x0409, &english_word_rules(), false}, {0x0809, &english_word_rules(), false},
            {0x0C0A, &spanish_word_rules(), false}, {0x040A, &spanish_word_rules(), false},
            {0x040C, &english_word_rules(), true}, {-1, &english_word_rules(), true}};
    for (const Case& c : cases) {
        Rules r(c.language);
        EXPECT_FALSE(r.failed) << c.language;
        EXPECT_EQ(r.no_tables, c.no_tables) << c.language;
        EXPECT_EQ(r.set.rule_text(), c.tables->rules) << c.language;
        EXPECT_EQ(r.set.key_first_table(), c.tables->key_first);
        EXPECT_TRUE(r.set.loaded());
    }
}

TEST(WordRuleTables, TextSizesAndFirstRules)
{
    Rules en(9), es(10);
    EXPECT_EQ(en.set.rule_length(), 2317u);
    EXPECT_EQ(rule_count(en.set), 265u);
    EXPECT_EQ(es.set.rule_length(), 893u);
    EXPECT_EQ(rule_count(es.set), 110u);
    // The first rule is "201a1y0": an "a" before "y" sounds of nothing.
    EXPECT_EQ(first_rule_of(en, 'a'), 0u);
    EXPECT_EQ(first_rule_of(en, 'A'), 0xFFFFu);
    EXPECT_EQ(first_rule_of(en, '#'), 0xFFFFu);
    EXPECT_NE(first_rule_of(en, 0), 0xFFFFu); // the closing catch-all rule
    RuleFields f;
    ASSERT_TRUE(en.set.parse_rule(0, f));
    // The seven characters are a lead digit and four fields that each begin with their length: 0,
    // 1 with "a", 1 with "y", 0. The fields are what stands before, the letters taken, what stands
    // after and the replacement. The lead 2 is the sum of the four lengths.
    EXPECT_EQ(f.size, 7u);
    EXPECT_EQ(f.length[0], 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.field[1]), f.length[1]), "a");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.field[2]), f.length[2]), "y");
    EXPECT_EQ(f.length[3], 0u);
    EXPECT_TRUE(en.set.rule_is_consistent(0));
    // Fold and class tables: letters only, accents and case folded.
    const WordRuleTables& t = english_word_rules();
    EXPECT_EQ(t.fold['E'], 'e');
    EXPECT_EQ(t.fold[0xE9], 'e');
    EXPECT_EQ(t.fold[0x02], 'o');
    EXPECT_EQ(t.fold[' '], 0);
    EXPECT_EQ(t.fold['7'], 0);
    EXPECT_EQ(t.classes['e'], 'A');
    EXPECT_EQ(t.classes[0xDF], 'C');
    EXPECT_EQ(t.classes['-'], 0);
}

// A rule set over an arbitrary text with the English tables.
struct TextRules {
    std::vector<uint8_t> text;
    WordRuleSet set;
    uint8_t first_rule[FIRST_RULE_TABLE_SIZE];
    explicit TextRules(const std::string& source)
    {
        // Spaces only keep the rule strings readable and are dropped; a tilde stands for the zero
        // byte, which would end a C string early.
        for (char c : source)
            if (c != ' ')
                text.push_back(c == '~' ? 0 : uint8_t(c));
        const WordRuleTables& t = english_word_rules();
        // The pointer to the text is taken only after the last push_back, because a growing vector
        // can move its bytes.
        set.set_tables(t.fold, t.classes, t.key_first, t.key_next, text.data(), first_rule);
        set.set_text_info(uint32_t(text.size()), 'A', 'Z', '$', 4);
    }
};

// Every letter and the non-letters, each by a plain one-letter rule.
std::string complete_tail()
{
    std::string tail;
    for (char c = 'a'; c <= 'z'; ++c)
        tail += std::string("201") + c + "01" + c + " ";
    return tail + "101~00";
}

TEST(WordRuleTables, RuleTextChecks)
{
    struct Case {
        const char* rules;
        bool invalid;
    };
    // Fields are counted from one in these notes, so field 2 is field[1], the letters a rule
    // takes. In "302c101C" the lengths 0, 2, 0 and 1 add up to the lead 3, so it is the digit
    // inside "c1" that makes it invalid; "402ch01C" has the same lengths under a lead of 4.
    const Case cases[] = {
        {"", false}, // only the complete tail
        {"302ch01C", false}, // a plain consonant rule
        {"302c101C", true}, // a digit 1-8 inside a field
        {"402ch01C", true}, // lead does not match the field lengths
        {"31A1e1$0 201A01A", true}, // field 2 starting with a class letter
        {"201$01A", true}, // field 2 starting with the boundary mark
        {"302ch02kA", true}, // replacement mixing consonant and vowel
        {"402xc02ks", false}, // all-consonant replacement
    };
    for (const Case& c : cases) {
        TextRules r(std::string(c.rules) + " " + complete_tail());
        EXPECT_EQ(check_word_rule_text(r.set, r.first_rule), c.invalid) << c.rules;
    }
    // Incomplete: no plain rule for "q"; truncated: a length past the end.
    std::string tail = complete_tail();
    std::string without_q = tail;
    without_q.erase(without_q.find("201q01q"), 8);
    TextRules incomplete(without_q);
    EXPECT_TRUE(check_word_rule_text(incomplete.set, incomplete.first_rule));
    TextRules truncated(tail + " 302c");
    EXPECT_TRUE(check_word_rule_text(truncated.set, truncated.first_rule));
    TextRules bad_digit("3x2ch01C " + tail);
    EXPECT_TRUE(check_word_rule_text(bad_digit.set, bad_digit.first_rule));
}

TEST(WordRules, MatchRuleContexts)
{
    Rules en(9);
    const WordRuleSet& r = en.set;
    // 0 can stand for not found, since the rule at offset 0 is one for "a".
    uint32_t kn = 0;
    // "41$2kn01n": a "kn" at the start of a word sounds as "n".
    for (uint32_t at = first_rule_of(en, 'k'); at < r.rule_length();) {
        RuleFields f;
        ASSERT_TRUE(r.parse_rule(at, f));
        // The rule reads as lead 4, then "$", "kn", nothing and "n"; the search knows it by the
        // boundary mark before a two-letter match.
        if (f.length[0] == 1 && f.field[0][0] == '$' && f.length[1] == 2) {
            kn = at;
            break;
        }
        at += f.size;
    }
    ASSERT_NE(kn, 0u);
    uint8_t key[8];
    uint32_t key_length = 0;
    bool overflow = false;
    EXPECT_EQ(r.match_rule(
                  int32_t(kn), u8("knit"), 4, 0, RULE_OUTPUT_PLAIN, key, 8, key_length, overflow),
        2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), key_length), "n");
    // "unknown" has "kn" at position 2, but an "n" stands before it where the rule asks for the
    // word boundary, so no letters are taken.
    EXPECT_EQ(r.match_rule(
                  int32_t(kn), u8("unknown"), 7, 2, RULE_OUTPUT_NONE, key, 8, key_length, overflow),
        0u);
    // A replacement that does not fit writes nothing.
    key_length = 0;
    // The return value still gives the two letters matched; overflow alone tells that the output
    // was lost.
    EXPECT_EQ(r.match_rule(
                  int32_t(kn), u8("knit"), 4, 0, RULE_OUTPUT_PLAIN, key, 0, key_length, overflow),
        2u);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(key_length, 0u);
    // The same letters later in a word take the plain rules.
    EXPECT_EQ(segmentations(r, "knit"), std::vector<std::string> {"[>][kn>n][i>I][t>t][>]"});
    EXPECT_EQ(
        segmentations(r, "unknit"), std::vector<std::string> {"[un>N][k>k][>][n>n][i>I][t>t][>]"});
}

TEST(WordRules, EnglishSegmentation)
{
    Rules en(9);
    struct Case {
        const char* word;
        std::vector<std::string> expected;
    };
    // A place without letters of its kind still gets a segment. In "box" the "x" sounds as two
    // consonants, so it gives a k, an empty vowel place and an s with no input, and the word
    // closes on another empty vowel place.
    const Case cases[] = {
        {"a", {"[a>A]"}},
        {"box", {"[>][b>b][o>O][x>k][>][>s][>]"}},
        {"phone", {"[>][ph>f][o>O][n>n][e>]"}},
        {"knight", {"[>][kn>n][igh>I][t>t][>]"}},
        {"chat", {"[>][ch>C][a>A][t>t][>]", "[>][ch>k][a>A][t>t][>]"}},
        {"station", {"[>][s>s][>][t>t][a>A][t>S][io>I][n>n][>]"}},
        {"Box", {"[>][B>b][o>O][x>k][>][>s][>]"}},
        {"it's", {"[i>I][t>t]['>][s>s][>]"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(segmentations(en.set, c.word), c.expected) << c.word;
}

TEST(WordRules, SpanishSegmentation)
{
    Rules es(10);
    struct Case {
        const char* word;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"casa", {"[>][c>k][a>A][s>s][a>A]", "[>][c>c][a>A][s>s][a>A]"}},
        {"llave", {"[>][ll>j][a>A][v>b][e>E]", "[>][ll>l][a>A][v>b][e>E]"}},
        {"perro", {"[>][p>p][e>E][rr>R][o>O]"}},
        {"hola", {"[ho>O][l>l][a>A]"}}, // a silent "h" joins the vowel group
    };
    for (const Case& c : cases)
        EXPECT_EQ(segmentations(es.set, c.word), c.expected) << c.word;
}

TEST(WordRules, AlternativesAreBounded)
{
    Rules en(9);
    // Four places with an alternative: at most four segmentations.
    std::vector<WordSegment> segments;
    std::vector<uint32_t> counts;
    bool overflow = false;
    // Four "ch" with two readings each would make 16 segmentations. The limit of 4 cuts the list
    // without setting overflow, so a caller cannot tell from the flag that readings were left out.
    uint32_t n = en.set.segment_word(u8("chichichich"), 11, segments, counts, 4, overflow);
    EXPECT_EQ(n, 4u);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(en.set.segment_word(u8("chat"), 4, segments, counts, 1, overflow), 1u);
    EXPECT_EQ(en.set.segment_word(u8(""), 0, segments, counts, 4, overflow), 0u);
    EXPECT_FALSE(overflow);
}

TEST(WordRules, SegmentOverflowDropsTheWord)
{
    Rules en(9);
    bool overflow = false;
    // Fifteen vowels with no consonant between them fall into one vowel place, more than a segment
    // holds. The word then yields no segmentation rather than a shortened one.
    EXPECT_TRUE(segmentations(en.set, "aeiouaeiouaeiou", &overflow).empty());
    EXPECT_TRUE(overflow);
}

TEST(WordRules, ShortKeysAndForms)
{
    Rules en(9);
    // In these keys vowels leave no trace unless they open the word: "knight" keeps its n and its
    // t, the latter as z, while "apple" begins with an o for its first vowel. That is why
    // "station" and "stetion" share "zzzn".
    EXPECT_EQ(short_keys(en.set, "knight"), std::vector<std::string> {"nz"});
    EXPECT_EQ(short_keys(en.set, "phone"), std::vector<std::string> {"fn"});
    EXPECT_EQ(short_keys(en.set, "station"), std::vector<std::string> {"zzzn"});
    EXPECT_EQ(short_keys(en.set, "stetion"), std::vector<std::string> {"zzzn"});
    EXPECT_EQ(short_keys(en.set, "apple"), std::vector<std::string> {"obl"});
    EXPECT_EQ(short_keys(en.set, "psychology"), (std::vector<std::string> {"zzlZ", "zklZ"}));
    // The index forms: the same keys, every alternative, not cut to four.
    EXPECT_EQ(forms(en.set, "chat"), (std::vector<std::string> {"zz", "kz"}));
    EXPECT_EQ(forms(en.set, "station"), std::vector<std::string> {"zzzn"});
    EXPECT_EQ(forms(en.set, "psychology"), (std::vector<std::string> {"zzlZ", "zklZ"}));
    EXPECT_EQ(forms(en.set, "constitutional").size(), 1u);
    // A key that does not fit its room sets overflow.
    bool overflow = false;
    forms(en.set, "chichichichichichichichichichichichichich", &overflow, 40);
    EXPECT_TRUE(overflow);
    uint8_t key[2];
    uint32_t length = 0;
    std::vector<WordSegment> segments;
    std::vector<uint32_t> counts;
    en.set.segment_word(u8("station"), 7, segments, counts, 4, overflow);
    EXPECT_TRUE(en.set.short_key(segments.data(), 0, counts[0], key, sizeof key, length));
}

// Builds a segment from two C strings. The bytes are copied without a terminator, so the counts
// alone bound them, and both strings have to fit the arrays of WordSegment.
WordSegment segment(const char* input, const char* output)
{
    WordSegment s;
    s.input_count = uint8_t(std::strlen(input));
    std::memcpy(s.input, input, s.input_count);
    s.output_count = uint8_t(std::strlen(output));
    std::memcpy(s.output, output, s.output_count);
    return s;
}

TEST(WordRules, SegmentScores)
{
    Rules en(9);
    const WordRuleSet& r = en.set;
    struct Case {
        WordSegment a, b;
        bool first;
        int32_t score;
    };
    // The scores come in steps: 130 for equal letters and output, 120 when only case or accent
    // differs, 90 for the same output from other letters, 60 for outputs that share a first key, 0
    // for nothing alike. A consonant pair adds 1, and letters in common add a little to the 90, as
    // in 91 + 4 for "ph" and "gh". A pair of empty segments scores 120 at the first place and 130
    // elsewhere.
    const Case cases[] = {
        {segment("o", "O"), segment("o", "O"), false, 130}, // itself
        {segment("b", "b"), segment("b", "b"), false, 131}, // itself, consonant first
        {segment("", ""), segment("", ""), true, 120}, // empty first pair
        {segment("", ""), segment("", ""), false, 130},
        {segment("e", "E"), segment("\xE9", "E"), false, 120}, // accent only
        {segment("B", "b"), segment("b", "b"), false, 121}, // case only, consonant
        {segment("ph", "f"), segment("f", "f"), false, 91 + 0}, // same output, no affix
        {segment("ph", "f"), segment("gh", "f"), false, 91 + 4}, // same output, shared "h"
        {segment("igh", "I"), segment("ie", "I"), false, 90 + 4}, // shared "i" only
        {segment("igh", "I"), segment("ih", "I"), false, 90 + 7}, // shared "i" and "h"
        {segment("t", "t"), segment("d", "d"), false, 61}, // same under key_first
        {segment("io", "I"), segment("a", "A"), false, 60}, // vowels: first key "o"
        {segment("s", "s"), segment("k", "k"), false, 1}, // nothing alike
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.segment_score(c.a, c.b, c.first), c.score)
            << std::string(reinterpret_cast<const char*>(c.a.input), c.a.input_count) << " / "
            << std::string(reinterpret_cast<const char*>(c.b.input), c.b.input_count);
}

TEST(WordRules, SequenceScores)
{
    Rules en(9);
    const WordRuleSet& r = en.set;
    // Two unmatched segments with output at the end of the longer one cost
    // 2 x -90; with less matched the total clamps at 0.
    std::vector<WordSegment> a {segment("o", "O"), segment("b", "b")};
    std::vector<WordSegment> b {
        segment("o", "O"), segment("b", "b"), segment("a", "A"), segment("t", "t")};
    EXPECT_EQ(r.sequence_score(a.data(), 0, 2, b.data(), 0, 4), 130 + 131 - 180);
    std::vector<WordSegment> c {segment("o", "O")};
    // One match brings 130 and three unmatched segments would cost 270, so the result stops at 0
    // instead of -140.
    EXPECT_EQ(r.sequence_score(c.data(), 0, 1, b.data(), 0, 4), 0);

    // Compares just the first segmentation of each word, as the limit of 1 asks for no more. Both
    // words must give at least one, since cx[0] and cy[0] are read right away.
    auto score = [&](const char* x, const char* y) {
        std::vector<WordSegment> sx, sy;
        std::vector<uint32_t> cx, cy;
        bool overflow = false;
        r.segment_word(u8(x), uint32_t(std::strlen(x)), sx, cx, 1, overflow);
        r.segment_word(u8(y), uint32_t(std::strlen(y)), sy, cy, 1, overflow);
        return r.sequence_score(sx.data(), 0, cx[0], sy.data(), 0, cy[0]);
    };
    // A word scores best against itself; one edit costs little, a stranger much.
    EXPECT_GT(score("station", "station"), score("station", "stetion"));
    EXPECT_GT(score("station", "stetion"), score("station", "nation"));
    EXPECT_GT(score("station", "staton"), score("station", "bottle"));
    EXPECT_EQ(score("kitten", "sitting") < score("kitten", "kiten"), true);
}

} // namespace
} // namespace quil
