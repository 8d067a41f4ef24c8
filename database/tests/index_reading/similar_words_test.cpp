// The similar-word search: the candidate list and its final cut, the three
// generators over a small dictionary, failure without similarity tables; the
// lookup's list with the headwords within two edits after the search's own.
#include "database/near_words.h"
#include "database/similar_words.h"
#include "testsupport/dictionary/similar_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quil {
namespace {

using test::Dictionary;
using test::u8;

std::vector<int32_t> scores(const SimilarCandidateList& list)
{
    std::vector<int32_t> out;
    for (const SimilarCandidate& c : list.items())
        out.push_back(c.score);
    return out;
}

TEST(SimilarCandidates, KeepsTheBestSorted)
{
    SimilarCandidateList list(6);
    const int32_t added[] = {50, 70, 10, 90, 30, 60, 80};
    for (int32_t i = 0; i < 7; ++i) {
        std::string key(1, char('a' + i));
        list.add({1, i}, i, u8(key), 1, added[i]);
    }
    EXPECT_EQ(scores(list), (std::vector<int32_t> {90, 80, 70, 60, 50, 30}));
    // Equal to the lowest kept: dropped.
    list.add({1, 20}, 20, u8("z"), 1, 30);
    EXPECT_EQ(list.items().back().position, (IndexPosition {1, 4}));
    // A new candidate goes before an older one of equal score.
    list.add({1, 21}, 21, u8("y"), 1, 70);
    EXPECT_EQ(list.items()[2].position, (IndexPosition {1, 21}));
    EXPECT_EQ(list.items()[3].position, (IndexPosition {1, 1}));
    EXPECT_EQ(scores(list), (std::vector<int32_t> {90, 80, 70, 70, 60, 50}));
}

TEST(SimilarCandidates, IdenticalKeysMerge)
{
    SimilarCandidateList list(6);
    list.add({1, 5}, 5, u8("house"), 5, 100);
    list.add({1, 9}, 9, u8("mouse"), 5, 90);
    // The same key again, better scored and later: one element, best score,
    // the smaller entry number.
    list.add({1, 7}, 7, u8("house"), 5, 120);
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.items()[0].score, 120);
    EXPECT_EQ(list.items()[0].position, (IndexPosition {1, 5}));
    list.add({1, 2}, 2, u8("mouse"), 5, 10);
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.items()[1].score, 90);
    EXPECT_EQ(list.items()[1].position, (IndexPosition {1, 2}));
}

TEST(SimilarCandidates, FinalCut)
{
    EXPECT_EQ(similar_cut_bound(390, 400, 13, 50), 348);
    EXPECT_EQ(similar_cut_bound(1040, 400, 13, 50), 520);
    SimilarCandidateList list(6);
    const int32_t added[] = {400, 360, 348, 347, 200};
    for (int32_t i = 0; i < 5; ++i) {
        std::string key(1, char('a' + i));
        list.add({1, i}, i, u8(key), 1, added[i]);
    }
    list.cut(390, 13, 50);
    EXPECT_EQ(scores(list), (std::vector<int32_t> {400, 360, 348}));
    list.cut(1040, 13, 50);
    EXPECT_TRUE(list.items().empty());
}

// The cut removes no candidate one edit away; the others below the bound
// go wherever they stand in the list.
TEST(SimilarCandidates, FinalCutKeepsOneEditCandidates)
{
    struct Added {
        int32_t score;
        bool one_edit;
    };
    struct Case {
        const char* what;
        std::vector<Added> added;
        std::vector<int32_t> kept;
    } cases[] = {
        {"mixed", {{400, true}, {360, false}, {300, true}, {200, false}, {100, true}},
            {400, 360, 300, 100}},
        {"one edit each", {{400, true}, {300, true}, {100, true}}, {400, 300, 100}},
        {"none one edit", {{400, false}, {360, false}, {300, false}}, {400, 360}},
        {"the best further away", {{400, false}, {300, true}, {340, false}}, {400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimilarCandidateList list(6);
        for (size_t i = 0; i < c.added.size(); ++i) {
            std::string key(1, char('a' + i));
            list.add(
                {1, int32_t(i)}, int32_t(i), u8(key), 1, c.added[i].score, c.added[i].one_edit);
        }
        list.cut(390, 13, 50); // the bound is 348
        EXPECT_EQ(scores(list), c.kept);
    }
    // A key found both ways is one edit away.
    SimilarCandidateList list(6);
    list.add({1, 1}, 1, u8("k"), 1, 100, false);
    list.add({1, 2}, 2, u8("k"), 1, 90, true);
    list.add({1, 3}, 3, u8("m"), 1, 400, false);
    list.cut(390, 13, 50);
    EXPECT_EQ(scores(list), (std::vector<int32_t> {400, 100}));
}

std::vector<std::string> similar(Dictionary& d, const std::string& word, uint32_t n = 6)
{
    std::vector<SimilarCandidate> list;
    EXPECT_FALSE(d.table->similar_words(u8(word), uint32_t(word.size()), list, n, false)) << word;
    std::vector<std::string> out;
    for (const SimilarCandidate& c : list)
        out.push_back(d.key_of(d.table->position_to_number(c.position)));
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_GE(list[i - 1].score, list[i].score);
    return out;
}

const std::vector<std::string> WORDS = {"house", "houses", "mouse", "horse", "hose", "station",
    "nation", "stationery", "phone", "fone", "knight", "night", "psychology", "chat", "cat", "that",
    "cheat", "apple", "Paris", "parish", "theatre", "theater", "bottle", "battle"};

TEST(SimilarWords, FindsTheMeantWord)
{
    Dictionary d(WORDS, true, true);
    ASSERT_TRUE(d.built);
    struct Case {
        const char* query;
        const char* first;
    };
    const Case cases[] = {{"stetion", "station"}, {"hause", "house"}, {"psichology", "psychology"},
        {"knigt", "knight"}, {"aple", "apple"}, {"appel", "apple"}, {"staation", "station"},
        {"theatr", "theatre"}, {"botle", "bottle"}};
    for (const Case& c : cases) {
        std::vector<std::string> got = similar(d, c.query);
        ASSERT_FALSE(got.empty()) << c.query;
        EXPECT_EQ(got[0], c.first) << c.query;
    }
    // A word that sounds alike without one-letter edits: the sound keys.
    std::vector<std::string> got = similar(d, "fohne");
    EXPECT_NE(std::find(got.begin(), got.end(), "phone"), got.end());
}

TEST(SimilarWords, AllGeneratorsMeetOnAHeadword)
{
    Dictionary d(WORDS, true, true);
    // An insertion starts at the best possible score, which the word itself
    // misses by the first empty pair; the final cut keeps "mouse", one
    // letter away like the others.
    std::vector<std::string> got = similar(d, "house", 20);
    EXPECT_EQ(got, (std::vector<std::string> {"houses", "house", "hose", "horse", "mouse"}));
    for (const char* w : {"hose", "houses", "horse", "mouse"}) // deletion, insertion, replacements
        EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w;
    // Each key at most once.
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The UTF-16 entry point says the same.
    std::vector<SimilarCandidate> list;
    ASSERT_FALSE(d.table->similar_words_text(u"hause", 5, list, 6, false));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(d.key_of(d.table->position_to_number(list[0].position)), "house");
}

// The lower-case words of two to six letters of the system's word list.
const std::vector<std::string>& short_words()
{
    static std::vector<std::string> words;
    if (words.empty()) {
        std::ifstream in("/usr/share/dict/american-english");
        std::string line;
        while (std::getline(in, line)) {
            bool plain = line.size() >= 2 && line.size() <= 6;
            for (char c : line)
                plain = plain && c >= 'a' && c <= 'z';
            if (plain)
                words.push_back(line);
        }
    }
    return words;
}

struct Misspelling {
    const char* query;
    const char* meant;
};

// Each misspelling offers the word it is one edit away from.
void expect_offered(Dictionary& d, const std::vector<Misspelling>& cases)
{
    for (const Misspelling& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<SimilarCandidate> list;
        ASSERT_FALSE(
            d.table->similar_words(u8(c.query), uint32_t(std::strlen(c.query)), list, 6, false));
        std::string got;
        bool found = false;
        for (const SimilarCandidate& sc : list) {
            std::string key = d.key_of(d.table->position_to_number(sc.position));
            got += key + "(" + std::to_string(sc.score) + ") ";
            found = found || key == c.meant;
        }
        EXPECT_TRUE(found) << c.meant << " missing from " << got;
    }
}

// A misspelling one edit away from a word keeps that word among the
// candidates where longer or swapped candidates score better: the final cut
// used to drop every deletion and replacement behind them.
TEST(SimilarWords, OneEditCandidatesSurviveTheFinalCut)
{
    Dictionary small({"a", "an", "and", "any", "ant", "lane", "cane", "add", "added", "addend",
                         "adds", "here", "hero", "her", "heir", "there", "where", "the", "then"},
        true, true);
    ASSERT_TRUE(small.built);
    expect_offered(small, {{"heree", "here"}, {"addd", "add"}, {"ane", "and"}, {"teh", "the"}});

    ASSERT_GT(short_words().size(), 10000u) << "the word list (wamerican) is not installed";
    Dictionary d(short_words(), true, true);
    ASSERT_TRUE(d.built);
    expect_offered(d,
        {{"addd", "add"}, {"uimple", "simple"}, {"joner", "loner"}, {"yoses", "loses"},
            {"rigge", "ridge"}, {"edter", "eater"}, {"amplr", "amply"}, {"youst", "joust"},
            {"dlily", "lily"}, {"ebar", "bar"}, {"asty", "sty"}, {"comop", "coop"},
            {"dumly", "duly"}, {"admiu", "admit"}, {"commt", "comet"}, {"iuota", "quota"},
            {"teh", "the"}, {"wehn", "when"}, {"thier", "their"}, {"sitll", "still"}});
}

TEST(SimilarWords, FailsWithoutTables)
{
    std::vector<SimilarCandidate> list {SimilarCandidate {}};
    Dictionary plain(WORDS, false, false);
    EXPECT_TRUE(plain.table->similar_words(u8("hause"), 5, list, 6, false));
    EXPECT_TRUE(list.empty());
    Dictionary fragments(WORDS, true, false);
    EXPECT_TRUE(fragments.table->similar_words(u8("hause"), 5, list, 6, false));
    BookDatabase closed;
    EXPECT_TRUE(closed.similar_words(u8("hause"), 5, list, 6, false));
}

TEST(SimilarWords, FindSimilarAnswersWhetherAnyWordWasFound)
{
    Dictionary d(WORDS, true, true);
    Dictionary plain(WORDS, false, false);
    struct Case {
        const char* what;
        BookDatabase* table;
        const char16_t* text;
        uint32_t length;
        bool found;
    } cases[] = {
        {"a misspelt headword", d.table.get(), u"hause", 5, true},
        {"an empty text", d.table.get(), u"", 0, false},
        {"no text at all", d.table.get(), nullptr, 3, false},
        {"nothing near it", d.table.get(), u"aeiouaeiouaeiou", 15, false},
        {"a table without a similar-word index", plain.table.get(), u"hause", 5, false},
    };
    for (const Case& c : cases) {
        std::vector<SimilarCandidate> list {SimilarCandidate {}};
        EXPECT_EQ(c.table->find_similar(c.text, c.length, list, 6, false), c.found) << c.what;
        EXPECT_EQ(!list.empty(), c.found) << c.what;
        EXPECT_LE(list.size(), 6u) << c.what;
    }
    std::vector<SimilarCandidate> list;
    ASSERT_TRUE(d.table->find_similar(u"hause", 5, list, 6, false));
    EXPECT_EQ(d.key_of(d.table->position_to_number(list[0].position)), "house");
}

TEST(SimilarWords, CodeTableDictionary)
{
    Dictionary d({"caf\xC3\xA9", "station", "nation", "house", "mouse"}, true, true, CODEPAGE_UTF8);
    ASSERT_TRUE(d.built);
    std::vector<SimilarCandidate> list;
    ASSERT_FALSE(d.table->similar_words_text(u"stetion", 7, list, 6, false));
    ASSERT_FALSE(list.empty());
    SharedWString text;
    d.table->key_text(list[0].position, text);
    EXPECT_EQ(std::u16string(text.chars(), text.length()), u"station");
    ASSERT_FALSE(d.table->similar_words_text(u"cafe", 4, list, 6, false));
    ASSERT_FALSE(list.empty());
    d.table->key_text(list[0].position, text);
    EXPECT_EQ(std::u16string(text.chars(), text.length()), u"caf\u00e9");
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(SimilarWords, IdenticalKeysAndOverflowingWords)
{
    // Two entries with byte-identical keys: one candidate, the first entry.
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    test::TableWriter writer(1252, 0x409);
    ASSERT_FALSE(writer.enable_similar_words(true, true));
    for (const char* w : {"house", "house", "mouse", "horse"})
        ASSERT_FALSE(writer.add_entry(u8(w), uint32_t(std::strlen(w)), true, nullptr, 0, nullptr));
    ASSERT_EQ(writer.write(*db), 0);
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), 0));
    for (bool skip : {false, true}) {
        std::vector<SimilarCandidate> list;
        ASSERT_FALSE(table->similar_words(u8("hause"), 5, list, 6, skip));
        uint32_t houses = 0;
        for (const SimilarCandidate& c : list) {
            uint32_t length = 0;
            const uint8_t* key
                = table->entry_key_bytes(c.position.record, c.position.entry, length);
            if (std::string(reinterpret_cast<const char*>(key), length) == "house") {
                ++houses;
                EXPECT_EQ(table->position_to_number(c.position), 1) << skip; // after "horse"
            }
        }
        EXPECT_EQ(houses, 1u) << skip;
    }
    // A word that overflows a segment scores nothing but does not fail.
    std::vector<SimilarCandidate> list;
    EXPECT_FALSE(table->similar_words(u8("aeiouaeiouaeiou"), 15, list, 6, false));
    EXPECT_FALSE(table->similar_words(u8(""), 0, list, 6, false));
    EXPECT_TRUE(list.empty());
    table.reset();
}

// Replacements and insertions are found through the headwords' letter forms
// in tables of 8-bit weights and through the patterns over the keys in code
// tables: over the same words without ignored characters both give the
// same lists.
TEST(SimilarWords, LetterFormsFindWhatThePatternsFind)
{
    ASSERT_GT(short_words().size(), 10000u) << "the word list (wamerican) is not installed";
    Dictionary bytes(short_words(), true, true);
    Dictionary codes(short_words(), true, true, CODEPAGE_UTF8);
    ASSERT_TRUE(bytes.built && codes.built);
    ASSERT_TRUE(codes.table->collation().ordt_keys);
    auto listed = [](Dictionary& d, const std::string& q) {
        std::vector<SimilarCandidate> list;
        EXPECT_FALSE(d.table->similar_words(u8(q), uint32_t(q.size()), list, 6, false)) << q;
        std::vector<std::pair<std::u16string, int32_t>> out;
        for (const SimilarCandidate& c : list) {
            SharedWString text;
            d.table->key_text(c.position, text);
            out.push_back({std::u16string(text.chars(), text.length()), c.score});
        }
        return out;
    };
    // Every kind of one-letter slip, at every place of the word.
    const std::vector<std::string>& words = short_words();
    for (size_t i = 0; i < 240; ++i) {
        std::string q = words[(i * 7919) % words.size()];
        size_t at = i % q.size();
        switch (i % 4) {
        case 0:
            q[at] = char('a' + (i * 13) % 26);
            break;
        case 1:
            q.erase(at, 1);
            break;
        case 2:
            q.insert(at, 1, char('a' + (i * 5) % 26));
            break;
        default:
            q.push_back('e');
        }
        if (q.empty())
            continue;
        EXPECT_EQ(listed(bytes, q), listed(codes, q)) << q;
    }
}

// A letter replaced or added beside a character the weights ignore (an
// apostrophe, a hyphen) still finds the key: the patterns compared the
// ignored character with the word's letter in that place.
TEST(SimilarWords, IgnoredCharactersInsideKeys)
{
    Dictionary d(
        {"anchor's", "o'clock", "well-known", "ballroom", "balloon", "actors"}, true, true);
    ASSERT_TRUE(d.built);
    expect_offered(d,
        {{"achors", "anchor's"}, {"anchors", "anchor's"}, {"oclok", "o'clock"},
            {"welknown", "well-known"}, {"wellknowm", "well-known"}});
    // Found by an insertion, at the best possible score.
    std::vector<std::string> got = similar(d, "achors");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "anchor's");
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(SimilarWords, CodeTableWithWideUnits)
{
    // A character outside the folding tables makes the keys 16-bit units.
    Dictionary d({"station", "nation", "house", "\xD0\xB4\xD0\xBE\xD0\xBC", "stationd\xD0\xBE"},
        true, true, CODEPAGE_UTF8);
    ASSERT_TRUE(d.built);
    ASSERT_FALSE(d.table->header().ordt_one_byte);
    std::vector<SimilarCandidate> list;
    ASSERT_FALSE(d.table->similar_words_text(u"statoin", 7, list, 6, false));
    ASSERT_FALSE(list.empty());
    SharedWString text;
    d.table->key_text(list[0].position, text);
    EXPECT_EQ(std::u16string(text.chars(), text.length()), u"station");
    ASSERT_FALSE(d.table->similar_words_text(u"hous", 4, list, 6, false));
    ASSERT_FALSE(list.empty());
    d.table->key_text(list[0].position, text);
    EXPECT_EQ(std::u16string(text.chars(), text.length()), u"house");
    // Fragment keys are pairs of 16-bit ranks: "ho" exists and lists house.
    std::vector<uint32_t> values;
    uint32_t h = 0, o = 0;
    KeyCollation c = d.table->collation();
    for (uint32_t i = 0; i < c.ordt_count; ++i) {
        char16_t cp = char16_t(c.ordt_code_points[2 * i] << 8 | c.ordt_code_points[2 * i + 1]);
        uint32_t rank = uint32_t(c.ordt_weights[2 * i] << 8 | c.ordt_weights[2 * i + 1]);
        if (cp == u'h')
            h = rank;
        if (cp == u'o')
            o = rank;
    }
    std::string pair {char(h >> 8), char(h), char(o >> 8), char(o)};
    ASSERT_TRUE(test::similar_values(*d.similar, pair, 37, values));
    EXPECT_NE(
        std::find(values.begin(), values.end(), uint32_t(d.number_of("house"))), values.end());
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(EditDistance, CountsTranspositionsOnce)
{
    struct Case {
        const char* a;
        const char* b;
        uint32_t distance;
    } cases[] = {
        {"the", "the", 0},
        {"teh", "the", 1},
        {"hte", "the", 1},
        {"th", "the", 1},
        {"thee", "the", 1},
        {"tha", "the", 1},
        {"tommorow", "tomorrow", 2},
        {"beggining", "beginning", 2},
        {"ab", "ba", 1},
        {"abc", "ca", 3},
        {"", "abc", 3},
        {"station", "nation", 2},
        {"house", "mouse", 1},
        {"psichology", "psychology", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        const uint32_t la = uint32_t(std::strlen(c.a)), lb = uint32_t(std::strlen(c.b));
        EXPECT_EQ(edit_distance(u8(c.a), la, u8(c.b), lb, 9), c.distance);
        EXPECT_EQ(edit_distance(u8(c.b), lb, u8(c.a), la, 9), c.distance);
        // Past the limit the answer is one more than the limit.
        EXPECT_EQ(edit_distance(u8(c.a), la, u8(c.b), lb, 1), std::min<uint32_t>(c.distance, 2));
    }
}

// The lookup's list is the search's own list, in its order, followed by the
// headwords within two edits of the word that the search did not reach,
// most similar first, then the nearest.
TEST(LookupSimilarWords, NearWordsFollowTheSearchsOwn)
{
    ASSERT_GT(short_words().size(), 10000u) << "the word list (wamerican) is not installed";
    struct Case {
        const char* wrong;
        const char* meant;
    } cases[] = {{"tommorow", "tomorrow"}, {"beggining", "beginning"}, {"recieve", "receive"},
        {"wierd", "weird"}, {"freind", "friend"}, {"thier", "their"}, {"adress", "address"},
        {"untill", "until"}, {"becuase", "because"}, {"beleive", "believe"},
        {"occured", "occurred"}, {"seperate", "separate"}, {"definately", "definitely"},
        {"goverment", "government"}, {"neccessary", "necessary"}, {"truely", "truly"},
        {"acommodate", "accommodate"}, {"embarass", "embarrass"}, {"wich", "which"},
        {"enviroment", "environment"}, {"dissapoint", "disappoint"}, {"existance", "existence"}};
    std::vector<std::string> words = short_words();
    for (const Case& c : cases)
        words.push_back(c.meant);
    Dictionary d(words, true, true);
    ASSERT_TRUE(d.built);
    uint32_t added = 0, meant_by_search = 0, meant_by_lookup = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrong);
        std::vector<SimilarCandidate> own, lookup;
        const std::u16string text(c.wrong, c.wrong + std::strlen(c.wrong));
        ASSERT_FALSE(
            d.table->similar_words_text(text.data(), uint32_t(text.size()), own, 6, false));
        d.table->find_similar(text.data(), uint32_t(text.size()), lookup, 6, false);
        ASSERT_GE(lookup.size(), own.size());
        ASSERT_LE(lookup.size(), 6u);
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(lookup[i].position, own[i].position) << i;
            EXPECT_EQ(lookup[i].score, own[i].score) << i;
        }
        std::vector<std::string> own_keys;
        for (const SimilarCandidate& sc : own)
            own_keys.push_back(d.key_of(d.table->position_to_number(sc.position)));
        int32_t last_score = INT32_MAX;
        uint32_t last_distance = 0;
        for (size_t i = own.size(); i < lookup.size(); ++i) {
            std::string key = d.key_of(d.table->position_to_number(lookup[i].position));
            EXPECT_EQ(std::find(own_keys.begin(), own_keys.end(), key), own_keys.end()) << key;
            uint32_t distance = edit_distance(
                u8(c.wrong), uint32_t(std::strlen(c.wrong)), u8(key), uint32_t(key.size()), 9);
            EXPECT_GE(distance, 1u) << key;
            EXPECT_LE(distance, 2u) << key;
            EXPECT_TRUE(lookup[i].score < last_score
                || (lookup[i].score == last_score && distance >= last_distance))
                << key;
            last_score = lookup[i].score;
            last_distance = distance;
            ++added;
        }
        auto offers = [&](const std::vector<SimilarCandidate>& list) {
            for (const SimilarCandidate& sc : list)
                if (d.key_of(d.table->position_to_number(sc.position)) == c.meant)
                    return true;
            return false;
        };
        meant_by_search += offers(own);
        meant_by_lookup += offers(lookup);
    }
    EXPECT_GT(added, 0u);
    // Every word the search offered stays.
    EXPECT_GE(meant_by_lookup, meant_by_search);
    std::printf("[ lookup   ] meant word offered: search %u, lookup %u of %zu\n", meant_by_search,
        meant_by_lookup, std::size(cases));
}

// Words two edits away that share no sound key with the word: the search
// offers nothing or other words, the lookup offers them after its own.
TEST(LookupSimilarWords, WordsTheSearchDoesNotReach)
{
    Dictionary d(WORDS, true, true);
    ASSERT_TRUE(d.built);
    struct Case {
        const char* wrong;
        std::vector<std::string> own, lookup;
    } cases[] = {
        {"satiom", {}, {"nation", "station"}},
        {"knihgts", {}, {"knight"}},
        {"nitgh", {}, {"night"}},
        {"thaetre", {"theatre"}, {"theatre", "theater"}},
        {"mosue", {"mouse"}, {"mouse", "hose", "house"}},
        {"statn", {"station"}, {"station"}},
    };
    auto keys = [&](const std::vector<SimilarCandidate>& list) {
        std::vector<std::string> out;
        for (const SimilarCandidate& sc : list)
            out.push_back(d.key_of(d.table->position_to_number(sc.position)));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrong);
        const std::u16string text(c.wrong, c.wrong + std::strlen(c.wrong));
        std::vector<SimilarCandidate> own, lookup;
        ASSERT_FALSE(
            d.table->similar_words_text(text.data(), uint32_t(text.size()), own, 6, false));
        EXPECT_EQ(keys(own), c.own);
        EXPECT_EQ(d.table->find_similar(text.data(), uint32_t(text.size()), lookup, 6, false),
            !c.lookup.empty());
        EXPECT_EQ(keys(lookup), c.lookup);
    }
    // With room for one, the most similar of them.
    std::vector<SimilarCandidate> one;
    EXPECT_TRUE(d.table->find_similar(u"satiom", 6, one, 1, false));
    EXPECT_EQ(keys(one), (std::vector<std::string> {"nation"}));
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// What one search keeps for the next (the table's rules, the headwords'
// segmentations) changes no list: the same words searched again, in the
// other order, give the same candidates with the same scores.
TEST(SimilarWords, SearchesAgainGiveTheSameLists)
{
    ASSERT_GT(short_words().size(), 10000u) << "the word list (wamerican) is not installed";
    const char* queries[] = {"teh", "wehn", "thier", "hause", "addd", "comop", "recieve", "wierd",
        "freind", "untill", "becuase", "knihgts", "satiom", "mosue", "tatoo", "rythm"};
    std::vector<std::vector<std::pair<int32_t, int32_t>>> first, again;
    auto run = [&](Dictionary& d, const char* q) {
        std::vector<SimilarCandidate> list;
        EXPECT_FALSE(d.table->similar_words(u8(q), uint32_t(std::strlen(q)), list, 6, false)) << q;
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SimilarCandidate& c : list)
            out.push_back({d.table->position_to_number(c.position), c.score});
        return out;
    };
    Dictionary d(short_words(), true, true);
    ASSERT_TRUE(d.built);
    for (const char* q : queries)
        first.push_back(run(d, q));
    for (size_t i = std::size(queries); i-- > 0;)
        again.push_back(run(d, queries[i]));
    std::reverse(again.begin(), again.end());
    for (size_t i = 0; i < std::size(queries); ++i)
        EXPECT_EQ(first[i], again[i]) << queries[i];
    // A table opened afresh, each word its first search there.
    for (size_t i = 0; i < std::size(queries); i += 5) {
        Dictionary fresh(short_words(), true, true);
        EXPECT_EQ(run(fresh, queries[i]), first[i]) << queries[i];
    }
}

} // namespace
} // namespace quil
