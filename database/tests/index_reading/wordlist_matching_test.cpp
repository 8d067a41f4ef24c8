// LIKE, anagram and similar-word matching over a dictionary built from the
// system's American English word list, checked against references computed
// here: SQL LIKE semantics and sorted letters over the words' collation
// weights, and one-edit misspellings of sampled headwords.
#include "core/text/code_page.h"
#include "database/collation.h"
#include "database/pattern_match.h"
#include "database/similar_words.h"
#include "testsupport/dictionary/similar_fixture.h"
#include "testsupport/word_list_line.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>

namespace quil {
namespace {

using test::Dictionary;
using test::u8;

// Builds one dictionary from the word list on first use and lets the tests share it, each
// comparing the table's answers with answers computed here without its index. Keys and words are
// compared as strings of collation weights, because the table keeps one key for all spellings of
// equal weights. SetUp has to pass before a test touches the dictionary, whose pointer stays empty
// when the list gives too few words. The random generators have fixed seeds, so the same list
// always gives the same samples.
constexpr const char* WORD_LIST = "/usr/share/dict/american-english";

// Words of the list that are Windows-1252 text without characters of
// weight 0, every second one (keeps the sanitizer run short).
std::vector<std::string> read_words(uint32_t stride)
{
    std::vector<std::string> words;
    std::ifstream in(WORD_LIST);
    std::string line;
    uint32_t n = 0;
    while (std::getline(in, line)) {
        std::string bytes;
        bool ok = test::cp1252_word(line, bytes);
        for (size_t i = 0; ok && i < bytes.size(); ++i)
            ok = SORT_TABLE_1252[uint8_t(bytes[i])] != 0;
        // The counter moves only for accepted words, so a stride of 2 keeps the first, third and
        // fifth of them, whatever was rejected in between. The stride must not be 0.
        if (ok && n++ % stride == 0)
            words.push_back(bytes);
    }
    return words;
}

// One weight byte for each character, so an index into the word is also an index into its weights.
// The LIKE test relies on this when it puts the wildcards back.
std::string weights_of(const std::string& w)
{
    std::string out;
    for (char c : w)
        out.push_back(char(SORT_TABLE_1252[uint8_t(c)]));
    return out;
}

// SQL LIKE over weight strings: "_" one character, "%" any run (the
// usual matcher that backtracks to the last "%"). It reads plain pointers:
// test code is built without optimisation and runs it over every key.
bool sql_like(const std::string& pattern_text, const std::string& text_string)
{
    const char* pattern = pattern_text.data();
    const char* text = text_string.data();
    size_t pattern_size = pattern_text.size(), text_size = text_string.size();
    // star is the place of the last "%" and resume the text position from which the rest of the
    // pattern was last tried. With "%ab" on "aab", "a" fits at 0, "b" fails at 1, so resume
    // becomes 1 and "ab" is tried again from there and fits.
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text_size) {
        // "%" is excluded from the literal comparison, or a text byte of the same value would use
        // it up as an ordinary character.
        if (p < pattern_size && pattern[p] != '%' && (pattern[p] == '_' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern_size && pattern[p] == '%') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // A "%" left at the end stands for an empty run: "ab%" matches "ab".
    while (p < pattern_size && pattern[p] == '%')
        ++p;
    return p == pattern_size;
}

struct Fixture {
    std::vector<std::string> words;
    std::unique_ptr<Dictionary> dictionary;
    std::set<std::string> weight_set; // the table's keys, one per collation class
};

Fixture& fixture()
{
    static Fixture f;
    // The pointer also marks the fixture as built. Without a usable list it stays empty, and each
    // call reads the list again.
    if (!f.dictionary) {
        f.words = read_words(2);
        if (f.words.size() > 1000) {
            f.dictionary = std::make_unique<Dictionary>(f.words, true, true);
            for (const std::string& w : f.words)
                f.weight_set.insert(weights_of(w));
        }
    }
    return f;
}

class WordListMatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This returns from SetUp before the pointer is used below, and a fatal failure here keeps
        // the test body from running.
        if (!fixture().dictionary)
            GTEST_FAIL() << WORD_LIST << " is missing (wamerican; scripts/install-deps.sh)";
        ASSERT_TRUE(fixture().dictionary->built);
    }
};

// The patterns: fixed shapes, and words with letters turned into wildcards.
std::vector<std::string> like_patterns(const std::vector<std::string>& words)
{
    std::vector<std::string> patterns
        = {"ab%", "Qu%", "%tion", "%ness%", "c_t", "c_t%", "%a_e", "_r%n_", "%%", "%", "_", "__",
            "s%s%s%s", "%x%z%", "%q_", "un%able", "%\xE9%", "z%z", "%oo%oo%"};
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
        std::string w = words[random() % words.size()];
        std::string p;
        for (char c : w) {
            // Of ten values, two turn the letter into "_", one replaces it with "%", one puts "%"
            // before it and six leave it alone.
            uint32_t r = random() % 10;
            p += r < 2  ? std::string("_")
                : r < 3 ? std::string("%")
                : r < 4 ? std::string("%") + c
                        : std::string(1, c);
        }
        // About half the patterns lose their first half and start with "%", so they have no
        // literal prefix to jump to: "station" becomes "%tion".
        if (random() % 2)
            p = "%" + p.substr(p.size() / 2);
        patterns.push_back(p);
    }
    return patterns;
}

TEST_F(WordListMatching, LikeEqualsSqlLike)
{
    Fixture& f = fixture();
    BookDatabase& table = *f.dictionary->table;
    int32_t total = int32_t(table.header().total_entries);
    // The sets below can stand for the table only if it holds exactly one key for each weight
    // string.
    ASSERT_EQ(size_t(total), f.weight_set.size());
    for (const std::string& text : like_patterns(f.words)) {
        LikePattern pattern;
        ASSERT_FALSE(pattern.compile(
            u8(text), uint32_t(text.size()), LIKE_ONE_CHAR, LIKE_ANY_RUN, SORT_TABLE_1252, 256));
        // The weights of the wildcards themselves mean nothing to sql_like, so the loop below
        // restores both characters at their places.
        std::string reference = weights_of(text);
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '_' || text[i] == '%')
                reference[i] = text[i];
        std::set<std::string> expected;
        for (const std::string& w : f.weight_set)
            if (sql_like(reference, w))
                expected.insert(expected.end(), w);
        // A walk in key order that jumps to the prefix range and stops after it.
        std::set<std::string> got;
        IndexPosition p {1, 0};
        if (pattern.prefix_length())
            table.find_key(pattern.prefix(), pattern.prefix_length(), p, false, 0, true, true,
                false, pattern.prefix_length());
        uint32_t visited = 0;
        for (;;) {
            // 0 is a match, -1 ends the walk and 2 fails the test; after other values the walk
            // steps on to the next key.
            int r = table.match_like(pattern, p);
            ASSERT_NE(r, 2) << text;
            if (r == -1)
                break;
            ++visited;
            if (r == 0)
                got.insert(weights_of(f.dictionary->key_of(table.position_to_number(p))));
            if (table.move_position(p, 1) != 0)
                break;
        }
        EXPECT_EQ(got, expected) << text;
        // A walk over the whole table would find the same keys, so the count of visited keys is
        // what shows that the prefix narrows it.
        if (pattern.prefix_units() >= 2) {
            EXPECT_LT(visited, uint32_t(total) / 10) << text;
        }
    }
}

TEST_F(WordListMatching, AnagramsEqualSortedLetters)
{
    Fixture& f = fixture();
    BookDatabase& table = *f.dictionary->table;
    // Each key's letters sorted once, not once for every word tried.
    std::vector<std::pair<std::string, const std::string*>> sorted_keys;
    sorted_keys.reserve(f.weight_set.size());
    for (const std::string& w : f.weight_set) {
        std::string s = w;
        std::sort(s.begin(), s.end());
        // The pointers stay valid because set elements do not move and the set is not changed
        // after the fixture is built.
        sorted_keys.emplace_back(std::move(s), &w);
    }
    std::mt19937 random(11);
    for (int i = 0; i < 25; ++i) {
        std::string word = f.words[random() % f.words.size()];
        // Every third word may leave one to three letters unused; the others must use all of them.
        uint32_t leftover = i % 3 == 0 ? uint32_t(1 + random() % 3) : 0;
        std::string letters = weights_of(word);
        std::string sorted = letters;
        std::sort(sorted.begin(), sorted.end());
        std::set<std::string> expected;
        // Without leftovers the sorted letters must be equal. Otherwise the key's letters must be
        // contained in the word's, repeats counted: five letters with two left over admit keys of
        // three to five. Adding leftover to the key's size avoids an unsigned difference that
        // would wrap for short words.
        for (const auto& [s, w] : sorted_keys) {
            if (leftover == 0 ? s == sorted
                              : s.size() + leftover >= sorted.size()
                        && std::includes(sorted.begin(), sorted.end(), s.begin(), s.end()))
                expected.insert(expected.end(), *w);
        }
        LetterSet set;
        ASSERT_FALSE(
            set.compile(u8(word), uint32_t(word.size()), leftover, 0, SORT_TABLE_1252, 256));
        std::set<std::string> got;
        // Each search resumes one past the last hit, until a negative number says that no entry is
        // left.
        for (int32_t n = table.next_fitting_entry(set, 0); n >= 0;
             n = table.next_fitting_entry(set, n + 1))
            got.insert(weights_of(f.dictionary->key_of(n)));
        EXPECT_EQ(got, expected) << word << " %" << leftover;
        // The sampled word always fits its own letters, so an empty set would mean a broken
        // reference.
        EXPECT_FALSE(expected.empty());
    }
}

// One edit of a word: a letter dropped, doubled, swapped with the next one
// or replaced.
std::string misspell(const std::string& word, uint32_t kind, std::mt19937& random)
{
    std::string w = word;
    // The word must not be empty, and a swap needs two letters; the caller passes at least three.
    size_t p = random() % w.size();
    switch (kind) {
    case 0:
        w.erase(p, 1);
        break;
    case 1:
        w.insert(p, 1, w[p]);
        break;
    case 2:
        // Drawn again from a range one shorter, so that p + 1 is still inside the word.
        p = random() % (w.size() - 1);
        std::swap(w[p], w[p + 1]);
        break;
    default: {
        // Drawn until the weight differs, since a letter of equal weight would leave the key the
        // same.
        char c;
        do
            c = char('a' + random() % 26);
        while (SORT_TABLE_1252[uint8_t(c)] == SORT_TABLE_1252[uint8_t(w[p])]);
        w[p] = c;
    }
    }
    return w;
}

TEST_F(WordListMatching, MisspellingsFindTheirHeadword)
{
    Fixture& f = fixture();
    BookDatabase& table = *f.dictionary->table;
    std::mt19937 random(2024);
    uint32_t tried = 0, found = 0;
    // The first index is the kind of edit; the second is 0 for tried and 1 for found.
    uint32_t by_kind[4][2] = {};
    while (tried < 500) {
        const std::string& word = f.words[random() % f.words.size()];
        // tried grows only when a misspelling is accepted, so a rejected draw repeats its kind and
        // each kind gets 125 of the 500.
        uint32_t kind = tried % 4;
        // Swapping letters in a word whose weights are all equal cannot change its key.
        if (word.size() < 3
            || (kind == 2
                && weights_of(word).find_first_not_of(weights_of(word)[0]) == std::string::npos))
            continue;
        std::string wrong = misspell(word, kind, random);
        // A misspelling that is a headword itself is not searched for.
        if (wrong == word || f.weight_set.count(weights_of(wrong)))
            continue;
        ++tried;
        ++by_kind[kind][0];
        std::vector<SimilarCandidate> list;
        ASSERT_FALSE(table.similar_words(u8(wrong), uint32_t(wrong.size()), list, 6, false));
        for (const SimilarCandidate& c : list) {
            // Compared by weights, as the key stored for this word may be another spelling of it.
            if (weights_of(f.dictionary->key_of(table.position_to_number(c.position)))
                == weights_of(word)) {
                ++found;
                ++by_kind[kind][1];
                break;
            }
        }
    }
    double share = 100.0 * found / tried;
    std::printf(
        "similar words: %u of %u misspellings (%.1f%%) find their headword among the first 6"
        " (dropped %u/%u, doubled %u/%u, swapped %u/%u, replaced %u/%u)\n",
        found, tried, share, by_kind[0][1], by_kind[0][0], by_kind[1][1], by_kind[1][0],
        by_kind[2][1], by_kind[2][0], by_kind[3][1], by_kind[3][0]);
    // At least 450 of the 500 must be found.
    EXPECT_GE(share, 90.0);
}

} // namespace
} // namespace quil
