// The lookup's indexes in memory over a WordNet dictionary: the rule search
// through the inflection rules in memory finds what the walk over the
// table's records finds, in the same order, and the hash of the headwords
// finds the first of the equal keys that a lower-bound search finds; entry
// numbers and positions convert as the walk over the records counts.
#include "database/inflection_rules.h"
#include "database/rule_index.h"
#include "testsupport/dictionary/wordnet_suite.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quil {
namespace {

using namespace testing_dictionary;

struct LookupIndexes : WordNetSuite<LookupIndexes> { };

std::vector<IndexPosition> positions(const PositionList& list)
{
    std::vector<IndexPosition> out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out.push_back(list[i]);
    return out;
}

TEST_F(LookupIndexes, RuleSearchInMemoryMatchesTheTableWalk)
{
    ASSERT_TRUE(dictionary->ok) << "wordnet-base data missing in " << wordnet_folder();
    BookDatabase& table = *dictionary->built.table;
    ASSERT_EQ(table.inflection_kind(), 2);
    ASSERT_NE(table.inflection_source()->rule_index(), nullptr);
    // Irregular and regular forms, their bases, words one letter off, and
    // words longer than the search keys hold.
    std::vector<std::string> words;
    for (size_t i = 0; i < dictionary->data.irregular.size(); i += 3)
        words.push_back(dictionary->data.irregular[i].form);
    for (size_t i = 0; i < regular->size(); i += 7) {
        const auto& [form, base] = (*regular)[i];
        words.push_back(form);
        words.push_back(base);
        words.push_back(form.substr(1));
        words.push_back(form + "s");
        words.push_back(form + form + form);
    }
    words.insert(words.end(), {"a", "s", "ed", "ing", "", "walked", "geese", "unhappiest"});
    IndexEntryReader reader(table);
    uint32_t found = 0;
    for (const std::string& w : words) {
        PositionList fast, walked;
        bool a = table.rule_search(bytes_of(w), uint32_t(w.size()), fast, reader, 1252);
        bool b = table.rule_search_in_table(bytes_of(w), uint32_t(w.size()), walked, reader, 1252);
        ASSERT_EQ(a, b) << w;
        ASSERT_EQ(positions(fast), positions(walked)) << w;
        found += a;
    }
    // The comparison says something only when most forms find their bases.
    EXPECT_GT(found, words.size() / 4) << "of " << words.size();
}

TEST_F(LookupIndexes, HeadwordHashFindsTheFirstEqualKey)
{
    ASSERT_TRUE(dictionary->ok);
    BookDatabase& table = *dictionary->built.table;
    uint32_t tried = 0;
    for (const auto& [lemma, pos] : dictionary->data.lemmas) {
        if (++tried % 13)
            continue;
        for (std::string text :
            {lemma, std::string(1, char(std::toupper(lemma[0]))) + lemma.substr(1), lemma + "qx"}) {
            std::vector<uint8_t> form
                = table.to_table_form(bytes_of(text), uint32_t(text.size()), 1252);
            IndexPosition hashed = POSITION_NONE, searched = POSITION_NONE;
            int r = table.find_hashed_key(form.data(), uint32_t(form.size()), hashed);
            ASSERT_GE(r, 0) << "the hash covers a 1252 table";
            bool exists = table.find_key(
                form.data(), uint32_t(form.size()), searched, false, 1252, true, true, false, 0);
            ASSERT_EQ(r == 1, exists) << text;
            if (exists) {
                EXPECT_EQ(hashed, searched) << text;
            }
            EXPECT_EQ(table.may_hold_key(form.data(), uint32_t(form.size())), exists) << text;
        }
    }
}

// Entry numbers and positions convert into each other through the records'
// first entry numbers as the walk from record to record does.
TEST_F(LookupIndexes, NumbersAndPositionsAgreeWithTheWalk)
{
    ASSERT_TRUE(dictionary->ok);
    BookDatabase& table = *dictionary->built.table;
    ASSERT_GT(table.data_record_count(), 3u);
    const int32_t total = int32_t(table.header().total_entries);
    IndexPosition second {2, 0};
    const int32_t before_second = table.position_to_number(second);
    ASSERT_GT(before_second, 0);
    for (int32_t n = 0; n < total; n += 37) {
        IndexPosition p = table.number_to_position(n);
        ASSERT_NE(p, POSITION_INVALID) << n;
        EXPECT_EQ(table.position_to_number(p), n);
        if (n >= before_second) {
            // The walk from the second record counts record by record.
            IndexPosition walked = second;
            ASSERT_EQ(table.move_position(walked, n - before_second), 0) << n;
            EXPECT_EQ(walked, p) << n;
        }
    }
    IndexPosition last = table.number_to_position(total - 1);
    EXPECT_NE(last, POSITION_INVALID);
    EXPECT_EQ(table.number_to_position(total), POSITION_INVALID);
    EXPECT_EQ(table.number_to_position(-1), POSITION_NONE);
    EXPECT_EQ(table.number_to_position(-5), POSITION_INVALID);
    IndexPosition start {1, 0};
    EXPECT_EQ(table.move_position(start, total + 4), 5);
}

} // namespace
} // namespace quil
