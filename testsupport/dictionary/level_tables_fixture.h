// A result set with levels for the lookup list's tests: a table of words
// and a table of groups whose entries list word numbers.
#pragma once

#include "bookfile/open_record_database.h"
#include "database/search_result_set.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quil::test {

// A table of the alphabet's words and a table of groups whose entries list
// word numbers, joined to the words by a key pair: a statement's "?" on the
// groups is a level where the user picks a group.
constexpr uint8_t TAG_GROUP_WORDS = 70;

struct LevelTables {
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    Ref<BookDatabase> words = Ref<BookDatabase>::adopt(new BookDatabase());
    Ref<BookDatabase> groups = Ref<BookDatabase>::adopt(new BookDatabase());
    const std::vector<std::string> word_list = {"alpha", "bravo", "charlie", "delta", "echo",
        "foxtrot", "golf", "hotel", "india", "juliet", "kilo", "lima", "mike"};
    const std::vector<std::pair<std::string, std::vector<uint32_t>>> group_list
        = {{"first", {0, 1, 2, 3}}, {"last", {10, 11, 12}}, {"plain", {4, 6}},
            {"second", {4, 5, 6, 7, 8, 9}}};
    LevelTables()
    {
        IndexWriter w;
        for (size_t i = 0; i < word_list.size(); ++i)
            w.add(word_list[i].c_str(), {{one(1), {uint32_t(100 * i)}}});
        const int32_t words_header = w.w.write(*db);
        IndexWriter g;
        for (const auto& [key, numbers] : group_list) {
            const int32_t entry = g.add(key.c_str(), {});
            for (uint32_t n : numbers)
                EXPECT_FALSE(g.w.add_values(entry, &n, one(TAG_GROUP_WORDS)));
        }
        const int32_t groups_header = g.w.write(*db);
        EXPECT_FALSE(words->open_index(db.get(), words_header));
        EXPECT_FALSE(groups->open_index(db.get(), groups_header));
        groups->allocate_pairs(1);
        groups->set_pair(0, words->table_number(), TAG_GROUP_WORDS);
    }
    ~LevelTables()
    {
        words.reset();
        groups.reset();
    }
    // The words of the groups, each marked by the condition "has an i"
    // (kind 2: the left operand lists, the right one marks).
    Ref<SearchResultSet> marking_set()
    {
        Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(words.get()));
        EXPECT_FALSE(set->add_filter(groups.get(), false));
        EXPECT_FALSE(set->add_text_condition(u"%i%", 3, PLAN_LIKE, false));
        EXPECT_FALSE(set->add_operator(PLAN_LEFT));
        return set;
    }
    Ref<SearchResultSet> plain_set()
    {
        Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(words.get()));
        EXPECT_FALSE(set->add_filter(groups.get(), false));
        return set;
    }
    std::string key(BookDatabase& table, const IndexPosition& p)
    {
        SharedWString k;
        table.key_text(p, k);
        std::string out;
        for (uint32_t i = 0; i < k.length(); ++i)
            out += char(k[i]);
        return out;
    }
};

} // namespace quil::test
