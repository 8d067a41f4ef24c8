// Inflection tables: the rule interpreter, the rule search over a table the
// inflection index writer made, the ending search over suffix entries,
// inflecting a headword by form name, and the stem search of ideographic
// words through linked entries.
#include "database/inflection_rules.h"

#include "database/rule_index.h"
#include "testsupport/dictionary/dictionary_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace quil {
namespace {

using namespace testing_dictionary;

std::string applied(RuleDirection direction, const std::string& word,
    const std::vector<uint8_t>& rule, bool check, bool* ok = nullptr)
{
    std::vector<uint8_t> out;
    bool r = apply_rule(direction, bytes_of(word), uint32_t(word.size()), rule.data(),
        uint32_t(rule.size()), out, check);
    if (ok)
        *ok = r;
    return std::string(out.begin(), out.end());
}

TEST(RuleProgram, AppliesInBothDirections)
{
    const std::vector<uint8_t> ed = {2, 'd', 'e'};
    EXPECT_EQ(applied(RuleDirection::inflect, "walk", ed, false), "walked");
    EXPECT_EQ(applied(RuleDirection::reduce, "walked", ed, true), "walk");
    bool ok = true;
    EXPECT_EQ(applied(RuleDirection::reduce, "talks", ed, true, &ok), "");
    EXPECT_FALSE(ok);
    const std::vector<uint8_t> ge = {1, 'g', 'e', 2, 't'};
    EXPECT_EQ(applied(RuleDirection::inflect, "mach", ge, false), "gemacht");
    EXPECT_EQ(applied(RuleDirection::reduce, "gemacht", ge, true), "mach");
    const std::vector<uint8_t> mice = {2, 'e', 'c', 'i', 3, 'e', 's', 'u', 'o'};
    EXPECT_EQ(applied(RuleDirection::reduce, "mice", mice, true), "mouse");
    EXPECT_EQ(applied(RuleDirection::inflect, "mouse", mice, false), "mice");
    const std::vector<uint8_t> went = {1, 'w', 'e', 'n', 't', 4, 'g', 'o'};
    EXPECT_EQ(applied(RuleDirection::reduce, "went", went, true), "go");
    EXPECT_EQ(applied(RuleDirection::inflect, "go", went, false), "went");
    const std::vector<uint8_t> sang = {12, 2, 'a', 3, 'i'};
    EXPECT_EQ(applied(RuleDirection::reduce, "sang", sang, true), "sing");
    EXPECT_EQ(applied(RuleDirection::inflect, "sing", sang, false), "sang");
}

TEST(RuleProgram, DamagedProgramsFail)
{
    struct Case {
        std::vector<uint8_t> rule;
        std::string word;
    };
    const Case cases[] = {
        {{2, 'a', 'b', 'c', 'd', 'e', 'f'}, "ab"}, // removes past the word's start
        {{19, 2, 'x'}, "abc"}, // keeps more than the word holds
        {{1, 'a', 'b', 'c', 'd', 2, 'x'}, "abcx"}, // prefix and ending overlap
        {{13, 'x'}, "abcdef"}, // a character under no code
        {{2, 'x', 1, 'a'}, "ax"}, // a prefix code in the ending part
    };
    for (const Case& c : cases) {
        bool ok = true;
        applied(RuleDirection::reduce, c.word, c.rule, true, &ok);
        EXPECT_FALSE(ok) << c.word;
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(apply_rule(RuleDirection::reduce, nullptr, 0, nullptr, 0, out, true));
    EXPECT_TRUE(out.empty());
}

// The rule index reads each program once and applies it to a word as the
// interpreter runs it: the same words pass, with the same results, for
// programs of every shape (damaged ones and ones too long to be read ahead
// among them).
TEST(RuleProgram, RuleIndexAppliesProgramsAsTheInterpreterRuns)
{
    std::mt19937 random(11);
    const uint8_t alphabet[]
        = {1, 2, 3, 4, 10, 11, 12, 13, 19, 'a', 'e', 's', 's', 'e', 'd', 'd', 0xE9};
    std::vector<std::vector<uint8_t>> programs = {{2, 'd', 'e'}, {1, 'g', 'e', 2, 't'},
        {2, 'e', 'c', 'i', 3, 'e', 's', 'u', 'o'}, {1, 'w', 'e', 'n', 't', 4, 'g', 'o'},
        {12, 2, 'a', 3, 'i'}, {19, 2, 'x'}, {2, 'x', 1, 'a'}, {13, 'x'}, {10}};
    std::vector<uint8_t> long_program = {19, 19, 19, 19, 2, 's'};
    programs.push_back(long_program); // keeps more than the index reads ahead
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> p(1 + random() % 10);
        for (uint8_t& b : p)
            b = alphabet[random() % sizeof alphabet];
        programs.push_back(p);
    }
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    test::TableWriter writer(1252, -1, 2);
    const uint32_t group = 1;
    for (const std::vector<uint8_t>& p : programs)
        ASSERT_FALSE(
            writer.add_entry(p.data(), uint32_t(p.size()), false, &group, 256 + 27, nullptr));
    int32_t header = writer.write(*db);
    ASSERT_GE(header, 0);
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), header));
    InflectionRuleIndex index;
    ASSERT_TRUE(index.build(*table));
    std::vector<std::string> words = {"", "a", "s", "sed", "eased", "seeds", "dessaes", "gemacht",
        "went", "mice", "sang", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"};
    for (int i = 0; i < 60; ++i) {
        std::string w(random() % 9, 'a');
        for (char& c : w)
            c = "aesd"[random() % 4];
        words.push_back(w);
    }
    RuleEdit edit, reference;
    InflectionRuleIndex::WordEnd end;
    InflectionRuleIndex::Reduced made;
    uint32_t passed = 0;
    for (uint32_t rule = 0; rule < table->header().total_entries; ++rule) {
        uint32_t length = 0;
        const uint8_t* program = index.program(rule, length);
        for (const std::string& w : words) {
            const uint8_t* word = bytes_of(w);
            const uint32_t n = uint32_t(w.size());
            bool expected = reference.run(RuleDirection::reduce, word, n, program, length, true);
            InflectionRuleIndex::read_end(word, n, end);
            ASSERT_EQ(index.reduce(rule, word, n, end, edit, made), expected)
                << "rule " << rule << " word " << w;
            if (!expected)
                continue;
            ++passed;
            std::vector<uint8_t> want, got(made.gained, made.gained + made.gained_count);
            reference.result(word, n, want);
            got.insert(got.end(), word + made.lost_count, word + n - made.cut);
            got.insert(got.end(), made.tail, made.tail + made.tail_count);
            ASSERT_EQ(got, want) << "rule " << rule << " word " << w;
            // The words are ASCII: a plain tail has no byte above 0x7F.
            bool plain = std::all_of(
                made.tail, made.tail + made.tail_count, [](uint8_t b) { return b < 0x80; });
            ASSERT_EQ(made.plain, plain) << "rule " << rule << " word " << w;
        }
    }
    EXPECT_GT(passed, 1000u);
}

// The keys the rule search walks for a word, in their order: the ending
// backwards, the fixed keys, the beginning, the ending with one to nine
// characters kept, and the kept-character keys; longer words give their
// first 29 bytes.
TEST(RuleProgram, SearchKeysOfAWord)
{
    auto keys_of_word = [](const std::string& w) {
        std::vector<std::pair<std::vector<uint8_t>, std::pair<uint32_t, bool>>> out;
        for_each_rule_key(bytes_of(w), uint32_t(w.size()),
            [&](const uint8_t* key, uint32_t length, uint32_t shortest, bool whole) {
                out.push_back({std::vector<uint8_t>(key, key + length), {shortest, whole}});
            });
        return out;
    };
    using K = std::vector<uint8_t>;
    auto got = keys_of_word("walks");
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[0].first, (K {2, 's', 'k', 'l', 'a', 'w'}));
    EXPECT_EQ(got[0].second, std::make_pair(2u, true));
    EXPECT_EQ(got[1].first, (K {3}));
    EXPECT_EQ(got[2].first, (K {1, 'w', 'a', 'l', 'k', 's'}));
    EXPECT_EQ(got[3].first, (K {4}));
    EXPECT_EQ(got[4].first, (K {10}));
    EXPECT_EQ(got[5].first, (K {11, 2, 'k', 'l', 'a', 'w'}));
    EXPECT_EQ(got[6].first, (K {12, 2, 'l', 'a', 'w'}));
    EXPECT_EQ(got[8].first, (K {14, 2, 'w'}));
    EXPECT_EQ(got[8].second, std::make_pair(3u, true));
    EXPECT_EQ(got[9].first, (K {11, 3}));
    EXPECT_EQ(got[17].first, (K {19, 3}));
    // 31 bytes: the first 29 of them, and no key holds the whole word.
    std::string long_word = "abcdefghijklmnopqrstuvwxyz012345";
    long_word.pop_back();
    got = keys_of_word(long_word);
    K first29 {2};
    for (int i = 28; i >= 0; --i)
        first29.push_back(uint8_t(long_word[size_t(i)]));
    EXPECT_EQ(got[0].first, first29);
    EXPECT_FALSE(got[0].second.second);
    EXPECT_EQ(got[5].first.size(), 2u + 28u); // one kept: 28 bytes of 30 left
    EXPECT_EQ(got[5].first[2], uint8_t(long_word[27]));
    EXPECT_FALSE(got[5].second.second);
    EXPECT_TRUE(got[7].second.second); // three kept: the 28 left fit whole
}

TEST(RuleProgram, WriterRulesInvertTheirPairs)
{
    const std::pair<const char*, const char*> pairs[]
        = {{"walk", "walked"}, {"mouse", "mice"}, {"go", "went"}, {"happy", "unhappy"},
            {"stand", "stood"}, {"sing", "sang"}, {"attorney_general", "attorneys_general"},
            {"machen", "gemacht"}, {"a", "abcdefghijklmnopqrstuvwxyz"}, {"criterion", "criteria"}};
    for (auto [head, form] : pairs) {
        std::string h = head, f = form, script;
        std::vector<uint8_t> rule;
        ASSERT_TRUE(test::inflection_rule(
            bytes_of(h), uint32_t(h.size()), bytes_of(f), uint32_t(f.size()), script, rule));
        EXPECT_EQ(applied(RuleDirection::inflect, h, rule, false), f) << h << " " << script;
        EXPECT_EQ(applied(RuleDirection::reduce, f, rule, true), h) << f << " " << script;
    }
}

struct EnglishDictionary : ::testing::Test {
    BuiltDictionary built;
    void SetUp() override
    {
        DictionaryBuilder b(1252, 0x409);
        int32_t walk = b.add_headword("walk");
        b.add_form(walk, "walked", "past");
        b.add_form(walk, "walks", "third");
        b.add_form(walk, "walking", "gerund");
        int32_t talk = b.add_headword("talk");
        b.add_form(talk, "talked", "past");
        int32_t go = b.add_headword("go");
        b.add_form(go, "went", "past");
        b.add_form(go, "gone", "participle");
        int32_t mouse = b.add_headword("mouse");
        b.add_form(mouse, "mice", "plural");
        int32_t happy = b.add_headword("happy");
        b.add_form(happy, "unhappy", "negative");
        b.add_headword("box"); // no group: its forms are not admitted
        b.add_headword("sing");
        ASSERT_TRUE(b.build(built));
    }
    std::vector<std::u16string> lookup(const std::u16string& word, bool inflections = true)
    {
        PositionList list;
        built.table->lookup_word(
            word.data(), uint32_t(word.size()), list, false, false, inflections);
        return keys_of(*built.table.get(), list);
    }
};

TEST_F(EnglishDictionary, RuleSearchFindsBaseForms)
{
    EXPECT_EQ(built.table->inflection_kind(), 2);
    EXPECT_EQ(lookup(u"walked"), std::vector<std::u16string> {u"walk"});
    EXPECT_EQ(lookup(u"Walking"), std::vector<std::u16string> {u"walk"});
    EXPECT_EQ(lookup(u"talked"), std::vector<std::u16string> {u"talk"});
    EXPECT_EQ(lookup(u"went"), std::vector<std::u16string> {u"go"});
    EXPECT_EQ(lookup(u"mice"), std::vector<std::u16string> {u"mouse"});
    EXPECT_EQ(lookup(u"unhappy"), std::vector<std::u16string> {u"happy"});
    // The rule of walks exists, but box's group does not admit it.
    EXPECT_TRUE(lookup(u"boxs").empty());
    // talk's group holds only the past tense.
    EXPECT_TRUE(lookup(u"talking").empty());
    EXPECT_TRUE(lookup(u"walked", false).empty());
    EXPECT_EQ(lookup(u"walk"), std::vector<std::u16string> {u"walk"});
}

TEST_F(EnglishDictionary, KeyFilterNeverMissesAKey)
{
    BookDatabase& table = *built.table;
    for (const char* key : {"walk", "WALK", "Talk", "go", "mouse", "happy", "box", "sing"})
        EXPECT_TRUE(table.may_hold_key(bytes_of(key), uint32_t(std::strlen(key)))) << key;
    uint32_t maybe = 0;
    for (int i = 0; i < 200; ++i) {
        std::string absent = "absent" + std::to_string(i);
        maybe += table.may_hold_key(bytes_of(absent), uint32_t(absent.size()));
    }
    EXPECT_LT(maybe, 20u);
}

TEST_F(EnglishDictionary, InflectsByFormName)
{
    IndexPosition go;
    ASSERT_TRUE(built.table->search_key(u"go", 2, go, false));
    SharedWString form;
    EXPECT_TRUE(built.table->inflected_form(go, u"past", 4, form));
    EXPECT_EQ(std::u16string(form.chars(), form.length()), u"went");
    EXPECT_TRUE(built.table->inflected_form(go, u"participle", 10, form));
    EXPECT_EQ(std::u16string(form.chars(), form.length()), u"gone");
    EXPECT_FALSE(built.table->inflected_form(go, u"plural", 6, form));
    EXPECT_EQ(form.length(), 0u);
    IndexPosition box;
    ASSERT_TRUE(built.table->search_key(u"box", 3, box, false));
    EXPECT_FALSE(built.table->inflected_form(box, u"past", 4, form));
    EXPECT_EQ(built.table->rule_number_for_text(0, u"nothing", 7), -1);
    EXPECT_FALSE(built.table->inflect(go, 1 << 20, form));
}

// Kind 1: endings with replacements, grammar codes on tag-11 groups.
struct EndingDictionary : ::testing::Test {
    BuiltDictionary built;
    void SetUp() override
    {
        DictionaryBuilder b(1252, 0x40C);
        int32_t chanter = b.add_headword("chanter");
        b.add_value(chanter, 1, 296); // grammar code 1 (verb), tag 40
        int32_t cheval = b.add_headword("cheval");
        b.add_value(cheval, 2, 296); // noun
        int32_t chevaux = b.add_headword("cheveux");
        b.add_value(chevaux, 2, 296);
        int32_t old_spelling = b.add_headword("parlerr");
        uint32_t target = uint32_t(chanter);
        b.writer().add_values(old_spelling, &target, 256 + 25); // redirects
        b.add_value(old_spelling, 1, 296);
        bool handled = false;
        // chantons: verb ending; chevaux: noun ending, only for code 2.
        b.add_suffix_key(bytes_of("chanter"), 7, bytes_of("chantons"), 8, handled, 1);
        b.add_suffix_key(bytes_of("parlerr"), 7, bytes_of("parlons"), 7, handled, 1);
        b.add_suffix_key(bytes_of("cheval"), 6, bytes_of("chevaux"), 7, handled, 2);
        ASSERT_TRUE(b.build(built));
    }
    std::vector<std::u16string> lookup(const std::u16string& word)
    {
        PositionList list;
        built.table->lookup_word(word.data(), uint32_t(word.size()), list, false, false, true);
        return keys_of(*built.table.get(), list);
    }
};

TEST_F(EndingDictionary, EndingSearchReplacesEndingsAndFiltersByCode)
{
    EXPECT_EQ(built.table->inflection_kind(), 1);
    EXPECT_EQ(lookup(u"chantons"), std::vector<std::u16string> {u"chanter"});
    EXPECT_EQ(lookup(u"chevaux"), std::vector<std::u16string> {u"cheval"});
    // The redirecting headword is never added by the ending search.
    EXPECT_TRUE(lookup(u"parlons").empty());
    // Two letters are too short to be split.
    EXPECT_TRUE(lookup(u"ch").empty());
}

TEST_F(EndingDictionary, CandidatesLongerThanTheLimitAreSkipped)
{
    std::string word(254, 'c');
    word += "ons"; // stem of 254 bytes plus "er" would pass 255
    PositionList list;
    IndexEntryReader reader(*built.table.get());
    EXPECT_FALSE(
        built.table->ending_search(bytes_of(word), uint32_t(word.size()), list, reader, 1252));
    EXPECT_EQ(list.count(), 0u);
}

// Base forms of ideographic words through linked entries of an inflection
// table named in a directory table.
TEST(LinkedBaseForms, StemSearchSkipsEntriesWithAnotherIdeograph)
{
    auto db = memory_database();
    // Headwords: 書く (write) and 書道 (calligraphy).
    test::TableWriter heads(CODEPAGE_UTF16, 0x411);
    int32_t kaku = -1, shodo = -1;
    heads.add_entry(bytes_of("\xE6\x9B\xB8\xE3\x81\x8F"), 6, false, nullptr, 0, &kaku);
    heads.add_entry(bytes_of("\xE6\x9B\xB8\xE9\x81\x93"), 6, false, nullptr, 0, &shodo);
    int32_t head_record = heads.write(*db);
    ASSERT_GE(head_record, 0);
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), head_record));
    table->set_base_record(0);
    IndexPosition p;
    uint32_t kaku_number = 0, shodo_number = 0;
    ASSERT_TRUE(table->search_key(u"\u66F8\u304F", 2, p, false));
    kaku_number = uint32_t(table->position_to_number(p));
    ASSERT_TRUE(table->search_key(u"\u66F8\u9053", 2, p, false));
    shodo_number = uint32_t(table->position_to_number(p));

    // Inflection entries: 書かない and 書き link to 書く; 書道家 to 書道.
    test::TableWriter infl(CODEPAGE_UTF16, 0x411);
    infl.set_name(String("conjugation", 1252));
    int32_t e = -1;
    infl.add_entry(bytes_of("\xE6\x9B\xB8\xE3\x81\x8B\xE3\x81\xAA\xE3\x81\x84"), 12, false,
        &kaku_number, 256 + 9, &e);
    infl.add_entry(bytes_of("\xE6\x9B\xB8\xE3\x81\x8D"), 6, false, &kaku_number, 256 + 9, &e);
    infl.add_entry(
        bytes_of("\xE6\x9B\xB8\xE9\x81\x93\xE5\xAE\xB6"), 9, false, &shodo_number, 256 + 9, &e);
    int32_t infl_record = infl.write(*db);
    ASSERT_GE(infl_record, 0);
    Ref<BookDatabase> inflection = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(inflection->open_index(db.get(), infl_record));

    // Directory: the inflection table's name, pair {headword table, tag 9}.
    test::TableWriter dir(1252, 0x409);
    uint32_t pair[2] = {uint32_t(head_record), 9};
    dir.add_entry(bytes_of("conjugation"), 11, false, pair, 512 + 6, &e);
    int32_t dir_record = dir.write(*db);
    ASSERT_GE(dir_record, 0);
    Ref<BookDatabase> directory = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(directory->open_index(db.get(), dir_record));
    EXPECT_EQ(directory_pair_value(
                  inflection->header().name, directory.get(), uint32_t(head_record), false),
        9u);
    EXPECT_EQ(directory_pair_value(inflection->header().name, directory.get(), 77, false), 255u);

    PositionList positions;
    ChunkArray<int32_t> kinds;
    // 書きます is no key: the stem 書 finds 書かない and 書き, not 書道家.
    ASSERT_TRUE(table->find_base_forms(
        u"\u66F8\u304D\u307E\u3059", 4, positions, kinds, inflection.get(), directory.get()));
    ASSERT_EQ(positions.count(), 2u);
    EXPECT_EQ(table->position_to_number(positions[0]), int32_t(kaku_number));
    EXPECT_EQ(table->position_to_number(positions[1]), int32_t(kaku_number));
    EXPECT_EQ(kinds[0], 0);
    // A key of the inflection table links directly.
    positions.clear();
    kinds.clear();
    ASSERT_TRUE(table->find_base_forms(
        u"\u66F8\u9053\u5BB6", 3, positions, kinds, inflection.get(), directory.get()));
    ASSERT_EQ(positions.count(), 1u);
    EXPECT_EQ(table->position_to_number(positions[0]), int32_t(shodo_number));
    // A headword itself comes with kind 1.
    positions.clear();
    kinds.clear();
    ASSERT_TRUE(table->find_base_forms(
        u"\u66F8\u304F", 2, positions, kinds, inflection.get(), directory.get()));
    EXPECT_EQ(kinds[0], 1);
    // No ideograph: no stem.
    positions.clear();
    EXPECT_FALSE(
        table->find_base_forms(u"abc", 3, positions, kinds, inflection.get(), directory.get()));
    directory.reset();
    inflection.reset();
    table.reset();
}

} // namespace
} // namespace quil
